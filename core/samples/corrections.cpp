/*
 * Remembers the classes a user chose for sounds and gives them to sounds whose ears are close.
 * Choices become Correction records, which record_class_corrections merges into the store file
 * before marking the list in memory as stale. The next class_by_corrections reads the store again
 * and searches it for the nearest ear. Lookups read the folder given to set_sample_types_dir, so
 * corrections have to be recorded in that same folder to be found.
 */
#include "core/samples/corrections.hpp"

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/base/text.hpp"
#include "core/json/lines_store.hpp"
#include "core/samples/descriptors.hpp"
#include "core/samples/names.hpp"

namespace vorn::samples {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxStoreBytes = 64ull << 20;

// The mutex guards loaded and ears; folder is written once, under folder_once.
struct Learned {
  std::once_flag folder_once;
  fs::path folder;
  std::mutex mutex;
  bool loaded = false;
  std::vector<LearnedEar> ears;
};

Learned& learned() {
  static Learned* state = new Learned();  // never destroyed: workers may look up until the process ends
  return *state;
}

fs::path store_path(const fs::path& folder) { return folder / std::string(kSampleTypesFile); }

// Only the plain ear of kEarBytes passes, not the longer ones with shape, pitch or ring.
bool ear_is_whole(std::string_view text) {
  const auto bytes = decode_hex_text(text);
  return bytes && bytes->size() == kEarBytes;
}

}  // namespace

void set_sample_types_dir(fs::path folder) {
  auto& state = learned();
  std::call_once(state.folder_once, [&] { state.folder = std::move(folder); });
}

std::vector<Correction> read_sample_types(const fs::path& folder) {
  return json::read_store_records<Correction>(store_path(folder), kMaxStoreBytes);
}

std::optional<SampleClass> nearest_correction(std::span<const LearnedEar> learned_ears,
                                              std::span<const std::uint8_t> ear) {
  std::optional<SampleClass> best;
  float best_distance = 0;
  for (const auto& [stored, sample_class] : learned_ears) {
    const std::size_t n = std::min(stored.size(), ear.size());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(int{stored[i]} - int{ear[i]}));
    // The mean absolute difference per byte, scaled to 0 to 1: two 50-byte ears that differ by 51
    // in every byte give 2550 / 12750 = 0.2.
    const float d = static_cast<float>(sum) / (static_cast<float>(std::max<std::size_t>(stored.size(), 1)) * 255.0f);
    if (!(d <= kCorrectionDistance)) continue;
    // Strictly nearer is required, so of two equally near ears the earlier in the span wins.
    if (!best || std::strong_order(d, best_distance) == std::strong_ordering::less) {
      best = sample_class;
      best_distance = d;
    }
  }
  return best;
}

std::optional<SampleClass> class_by_corrections(std::span<const std::uint8_t> ear) {
  auto& state = learned();
  std::vector<LearnedEar> ears;
  {
    // Held during the file read as well, so threads that arrive together wait for one load instead
    // of each reading the store.
    const std::lock_guard lock(state.mutex);
    if (!state.loaded) {
      state.ears.clear();
      if (!state.folder.empty()) {
        for (const Correction& c : read_sample_types(state.folder)) {
          auto bytes = decode_hex_text(c.input);
          if (bytes && bytes->size() == kEarBytes) state.ears.emplace_back(std::move(*bytes), c.sample_class);
        }
      }
      // Set even when no folder is known or nothing could be read; the store is then not tried
      // again until a correction has been recorded.
      state.loaded = true;
    }
    if (state.ears.empty()) return std::nullopt;
    // A copy, so the search runs without the lock and a reload by another thread can't change the
    // list under it.
    ears = state.ears;
  }
  return nearest_correction(ears, ear);
}

std::optional<Correction> make_correction(std::string_view ear, SampleClass chosen, SampleClass was,
                                          std::string_view file_name) {
  if (chosen == was || !ear_is_whole(ear)) return std::nullopt;
  return Correction{std::string(ear), chosen, was, std::string(file_name)};
}

Result<void> record_class_corrections(const fs::path& folder, std::span<const Correction> corrections) {
  std::vector<Correction> added;
  for (const Correction& c : corrections) {
    if (ear_is_whole(c.input)) added.push_back(c);
  }
  // Nothing usable counts as success and leaves the store untouched.
  if (added.empty()) return {};
  const fs::path store = store_path(folder);
  VORN_TRY(json::lines_detail::with_store_turn(store, [&]() -> Result<void> {
    // The views point into `added`, which must not change while this set is in use.
    std::set<std::string_view> new_inputs;
    for (const Correction& c : added) new_inputs.insert(c.input);
    // Rewriting a store that is there but couldn't be read just now would throw away every class learnt so far.
    const std::string text = VORN_TRY(json::read_store_text_to_rewrite(store, kMaxStoreBytes));
    std::vector<Correction> kept;
    for (Correction& c : json::store_records_in<Correction>(text)) {
      // A stored record with the same ear text gives way to the new one, so changing one's mind
      // replaces the earlier choice.
      if (!new_inputs.contains(c.input)) kept.push_back(std::move(c));
    }
    kept.insert(kept.end(), added.begin(), added.end());
    // New records go to the end and the cut takes from the front: with kMaxSampleTypes records
    // stored and 3 new ears, the 3 oldest drop out.
    const std::span<const Correction> newest =
        std::span<const Correction>(kept).last(std::min(kMaxSampleTypes, kept.size()));
    return json::lines_detail::rewrite_text(store, VORN_TRY(json::lines_detail::record_lines(newest)));
  }));
  auto& state = learned();
  const std::lock_guard lock(state.mutex);
  // Cleared only after the rewrite has succeeded; cleared earlier, a lookup in between could load
  // the old store and keep it.
  state.loaded = false;
  return {};
}

// Goes through the samples, so the result follows their order and a chosen id without a sample is
// ignored.
std::vector<Correction> collect_class_corrections(const std::map<std::string, SampleClass>& classes,
                                                  std::span<const SampleItem> samples) {
  std::vector<Correction> out;
  if (classes.empty()) return out;
  for (const SampleItem& item : samples) {
    const auto chosen = classes.find(item.id);
    if (chosen == classes.end()) continue;
    if (auto c = make_correction(item.ear, chosen->second, item.sample_class, item.file_name))
      out.push_back(std::move(*c));
  }
  return out;
}

std::string taught_class_reason(SampleClass sample_class) {
  return "Like sounds you typed as " + unicode_lower(sample_class_display_name(sample_class));
}

// Loops, items with a problem and items whose reason starts with "Named" keep their class. That
// makes the wording of the reason part of the logic: rewording it where it is written would let
// taught classes replace those.
void relearn_sample_class(SampleItem& item) {
  if (item.ear.empty() || item.sample_class == SampleClass::Loop || item.problem || item.reason.starts_with("Named")) {
    return;
  }
  const auto ear = decode_hex_text(item.ear);
  if (!ear || ear->size() != kEarBytes) return;
  const auto taught = class_by_corrections(*ear);
  // When the taught class agrees, the item keeps its present confidence and reason.
  if (!taught || *taught == item.sample_class) return;
  item.sample_class = *taught;
  item.confidence = lexicon::Confidence::Medium;
  item.reason = taught_class_reason(*taught);
  // Has to follow the change of sample_class, since the suggested name is built from it.
  item.suggested_name = suggest_sample_name({item.file_name, item.sample_class, item.loop_part, item.bpm,
                                             item.bpm_confidence, item.key, item.key_confidence});
}

}  // namespace vorn::samples
