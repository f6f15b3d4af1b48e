#include "core/edits/choice_history.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/error.hpp"
#include "core/edits/preferences.hpp"
#include "core/json/json.hpp"
#include "core/json/text_reader.hpp"
#include "core/os/disk.hpp"
#include "core/os/file_lock.hpp"
#include "core/os/out_file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::edits {

namespace {

namespace fs = std::filesystem;

// 2000 records of a handful of offered texts each stay far below this; a store grown past it by some other hand
// reads as none rather than being taken into memory whole.
constexpr std::uint64_t kMaxStoreBytes = 64ull << 20;

constexpr std::string_view kFadeMark = " (fade)";
constexpr std::string_view kArrow = " \u2192 ";

// The store's name with its extension replaced: the part file a rewrite goes through, the lock appends share.
fs::path beside_store(const fs::path& store, std::string_view extension) {
  fs::path path = store;
  path.replace_extension(extension);
  return path;
}

Result<std::string> record_lines(std::span<const ChoiceRecord> records) {
  std::string text;
  for (const auto& record : records) {
    auto line = json::write_compact(record);
    if (!line) return std::unexpected(internal_error(line.error().text()));
    text += *line;
    text += '\n';
  }
  return text;
}

// The newest records through the part file, then renamed over the store: a rewrite cut short leaves the old store.
Result<void> rewrite_store(const fs::path& store, std::span<const ChoiceRecord> records) {
  const std::string text = VORN_TRY(record_lines(records));
  const fs::path part = beside_store(store, "part");
  auto file = VORN_TRY(os::OutFile::create(part));
  VORN_TRY(file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  VORN_TRY(file.flush());
  ignore_failure(file.sync(), "the rename still replaces the store whole; only a power cut could cost the lines");
  VORN_TRY(file.close());
  return os::rename_replacing(part, store);
}

}  // namespace

std::string description_text(std::string_view kind) {
  while (kind.ends_with(kFadeMark)) kind.remove_suffix(kFadeMark.size());
  std::string out;
  for (bool first = true;; first = false) {
    const auto cut = kind.find(kArrow);
    const std::string_view piece = kind.substr(0, cut);
    if (!first) out += kArrow;
    if (piece.starts_with("from bar")) {
      out += "from a later bar";
    } else if (piece.starts_with("bars ")) {
      out += "a middle stretch";
    } else {
      out += piece;
    }
    if (cut == std::string_view::npos) break;
    kind.remove_prefix(cut + kArrow.size());
  }
  return out;
}

std::vector<ChoiceRecord> read_choice_history(const fs::path& store) {
  std::vector<ChoiceRecord> records;
  const auto text = os::read_whole_file(store, kMaxStoreBytes);
  if (!text || !json::is_utf8(*text)) return records;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto record = json::read_text<ChoiceRecord>(line)) records.push_back(std::move(*record));
  }
  return records;
}

Result<void> append_choice_records(const fs::path& store, std::span<const ChoiceRecord> records) {
  if (records.empty()) return {};
  if (store.has_parent_path()) VORN_TRY(os::make_folders(store.parent_path()));
  // Held from the reading to the last write: a rewrite by one writer between another's reading and its append
  // would otherwise drop that other writer's lines, or its own.
  const auto lock = VORN_TRY(os::FileLock::take(beside_store(store, "lock")));
  auto history = read_choice_history(store);
  if (history.size() + records.size() <= kMaxChoiceRecords) {
    const std::string text = VORN_TRY(record_lines(records));
    return os::append_to_file(store, text);
  }
  history.insert(history.end(), records.begin(), records.end());
  const auto dropped = static_cast<std::ptrdiff_t>(history.size() - kMaxChoiceRecords);
  return rewrite_store(store, std::span(history).subspan(static_cast<std::size_t>(dropped)));
}

bool apply_learnt_order(std::vector<cutdown::Candidate>& offered, std::vector<cutdown::Candidate>& further,
                        const ChoicePreferences& preferences) {
  if (preferences.records < kLearntFromRecords || offered.empty()) return false;
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> before;
  before.reserve(offered.size());
  for (const auto& candidate : offered) before.push_back(candidate.segments);
  const auto order = [&](const cutdown::Candidate& a, const cutdown::Candidate& b) {
    return ranks_before(preferences, a, b);
  };
  if (offered.size() >= 2) std::stable_sort(offered.begin(), offered.end(), order);
  if (further.size() >= 2) std::stable_sort(further.begin(), further.end(), order);
  return !std::equal(offered.begin(), offered.end(), before.begin(),
                     [](const cutdown::Candidate& now, const auto& segments) { return now.segments == segments; });
}

}  // namespace vorn::edits
