#include "core/edits/choice_history.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/error.hpp"
#include "core/edits/preferences.hpp"
#include "core/json/lines_store.hpp"

namespace vorn::edits {

namespace {

namespace fs = std::filesystem;

// 2000 records of a handful of offered texts each stay far below this; a store grown past it by some other hand
// reads as none rather than being taken into memory whole.
constexpr std::uint64_t kMaxStoreBytes = 64ull << 20;

constexpr std::string_view kFadeMark = " (fade)";
constexpr std::string_view kArrow = " \u2192 ";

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
  return json::read_store_records<ChoiceRecord>(store, kMaxStoreBytes);
}

Result<void> append_choice_records(const fs::path& store, std::span<const ChoiceRecord> records) {
  return json::append_store_records(store, kMaxChoiceRecords, records, read_choice_history);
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
