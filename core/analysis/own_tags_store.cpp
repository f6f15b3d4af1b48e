#include "core/analysis/own_tags_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include "core/analysis/features_json.hpp"
#include "core/analysis/music_listening.hpp"
#include "core/analysis/music_model_json.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

namespace {

constexpr std::string_view kOwnTagsFile = "own-tags.json";
constexpr std::string_view kFeedbackJournal = "style-feedback.jsonl";
// A learnt model is a few megabytes at most (512 weights per layer); anything far larger isn't one of ours.
constexpr std::uint64_t kMaxStoreBytes = 256ull << 20;
constexpr std::uint64_t kMaxJournalBytes = 64ull << 20;

// The store folder is set once; it and the copy in memory are read, replaced and dropped under one lock, which is
// never held while the store is read or written.
struct LearntTags {
  std::optional<std::filesystem::path> folder;
  std::mutex mutex;
  std::optional<OwnTags> loaded;
  // Counts the models kept and forgotten: a file read that began before one of them must not put back what it read.
  std::uint64_t generation = 0;
  // Held across a store's file change and the matching change in memory, so the two always agree.
  std::mutex writing;
};

LearntTags& learnt() {
  static LearntTags state;
  return state;
}

bool accepted(const OwnTags& tags) {
  return tags.format == kOwnTagsFormat && tags.mean.size() == kHeardValues && tags.scale.size() == kHeardValues;
}

}  // namespace

std::optional<OwnTags> read_own_tags_store(const std::filesystem::path& folder) {
  auto text = os::read_whole_file(folder / kOwnTagsFile, kMaxStoreBytes);
  if (!text) return std::nullopt;
  auto tags = json::read_text<OwnTags>(*text);
  if (!tags || !accepted(*tags)) return std::nullopt;
  return std::move(*tags);
}

static_assert(kMusicLargestEmbedding == kHeardValues, "a learnt layer reads every value the model can give");

std::optional<Listener> music_model_listener() {
  auto model = music_model();
  if (!model) return std::nullopt;
  return Listener([model = std::move(model)](const std::filesystem::path& file) -> Result<std::vector<float>> {
    auto hearing = VORN_TRY(model->hear_file(file));
    // A model with a smaller embedding fills the rest with zeros: values that never change, which the
    // normalising keeps at zero and every layer then ignores.
    auto heard = std::move(hearing.embedding);
    heard.resize(kHeardValues, 0.0f);
    return heard;
  });
}

std::string music_model_ear() {
  const auto model = music_model();
  return model ? model->identity() : std::string();
}

bool offer_own_tags_folder(const std::filesystem::path& data_dir) {
  auto& state = learnt();
  const std::lock_guard lock(state.mutex);
  if (state.folder) return false;
  state.folder = data_dir;
  return true;
}

std::optional<std::filesystem::path> own_tags_folder() {
  auto& state = learnt();
  const std::lock_guard lock(state.mutex);
  return state.folder;
}

std::optional<OwnTags> read_own_tags() {
  auto& state = learnt();
  std::optional<std::filesystem::path> folder;
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(state.mutex);
    if (state.loaded) return state.loaded;
    folder = state.folder;
    generation = state.generation;
  }
  if (!folder) return std::nullopt;
  auto tags = read_own_tags_store(*folder);
  if (!tags) return std::nullopt;
  const std::lock_guard lock(state.mutex);
  // A model learnt or forgotten while the file was read wins over what was read.
  if (state.generation != generation) return state.loaded;
  if (!state.loaded) state.loaded = std::move(tags);
  return state.loaded;
}

Result<void> keep_own_tags(const std::filesystem::path& data_dir, const OwnTags& tags) {
  auto text = json::write_compact(tags);
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(io_error_errno(data_dir, ec.value()));
  auto& state = learnt();
  const std::lock_guard writing(state.writing);
  VORN_TRY(json::save_text(data_dir / kOwnTagsFile, *text));
  const std::lock_guard lock(state.mutex);
  state.loaded = tags;
  ++state.generation;
  return {};
}

Result<void> forget_own_tags(const std::filesystem::path& data_dir) {
  auto& state = learnt();
  const std::lock_guard writing(state.writing);
  // The file goes first: a read that finds it still there began before the count below moves on, and is dropped.
  const auto store = data_dir / kOwnTagsFile;
  std::error_code ec;
  std::filesystem::remove(store, ec);
  {
    const std::lock_guard lock(state.mutex);
    state.loaded.reset();
    ++state.generation;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error_errno(store, ec.value()));
  return {};
}

std::vector<StyleFeedback> read_style_feedback(const std::filesystem::path& data_dir) {
  std::vector<StyleFeedback> out;
  auto text = os::read_whole_file(data_dir / kFeedbackJournal, kMaxJournalBytes);
  if (!text) return out;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (auto feedback = json::read_text<StyleFeedback>(line)) out.push_back(std::move(*feedback));
  }
  return out;
}

OwnTags own_tags_for_ear(OwnTags tags, std::string_view ear) {
  if (ear.empty() || tags.ear == ear) return tags;
  for (auto& layer : tags.tags) {
    layer.used = false;
    layer.why_not = std::string(kLearntByAnotherEar);
  }
  return tags;
}

OwnTags own_tags_for_page(OwnTags tags) {
  tags.ear.clear();
  tags.mean.clear();
  tags.scale.clear();
  for (auto& layer : tags.tags) layer.w.clear();
  return tags;
}

std::vector<float> layer_scores(const OwnTags& tags, std::span<const float> heard) {
  std::vector<float> scores;
  if (heard.size() != tags.mean.size() || heard.size() != tags.scale.size()) return scores;
  std::vector<double> normalised(heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const double scale = tags.scale[i] > 0 ? tags.scale[i] : 1.0;
    normalised[i] = (static_cast<double>(heard[i]) - tags.mean[i]) / scale;
  }
  scores.reserve(tags.tags.size());
  for (const auto& layer : tags.tags) {
    double sum = std::isfinite(layer.b) ? layer.b : 0.0;
    const std::size_t n = std::min(layer.w.size(), normalised.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isfinite(layer.w[i])) sum += layer.w[i] * normalised[i];
    }
    scores.push_back(static_cast<float>(1.0 / (1.0 + std::exp(-sum))));
  }
  return scores;
}

}  // namespace vorn::analysis
