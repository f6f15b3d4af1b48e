#pragma once

// The user's choice history: for every length a cutdown run settled, the edits offered and the one taken, each
// edit named by its description text (its kind without bar numbers). Kept as "cutdown-choices.jsonl", one compact
// record a line, at most `kMaxChoiceRecords` of them; read back as the learnt preferences (preferences.hpp) that
// move the descriptions the user tends to take up the list offered next time.
//
// Entry points, in the order a caller uses them:
//   description_text       the words of a candidate's kind that the history counts
//   append_choice_records  adds the records of one run (under the store's lock, so writers take turns)
//   read_choice_history    every record of the store, in store order
//   apply_learnt_order     orders offered candidates by score and learnt preference

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/json/form.hpp"

namespace vorn::edits {

struct ChoicePreferences;

inline constexpr std::string_view kChoiceHistoryFile = "cutdown-choices.jsonl";
// Past this many records the oldest are dropped, which also bounds what every append reads.
inline constexpr std::size_t kMaxChoiceRecords = 2000;

// One length settled by one run.
struct ChoiceRecord {
  std::int64_t at_unix = 0;          // when the run made the record, whole seconds since 1970
  double length = 0;                 // seconds, as the run's choice gives it
  std::vector<std::string> offered;  // description texts in the order offered
  std::string chosen;                // the description text taken
  std::uint64_t rank = 0;            // where `chosen` stands in `offered`, from 0
  bool nudged = false;               // the user laid the edit out by hand in bars
  bool operator==(const ChoiceRecord&) const = default;
};

// Every key is required; a length the writer turned into null (it wasn't finite) reads back as NaN.
inline auto json_form(json::For<ChoiceRecord>) {
  return json::record<ChoiceRecord>(
      "ChoiceRecord", json::field("atUnix", &ChoiceRecord::at_unix),
      json::field("length", &ChoiceRecord::length).null_when_not_measured(),
      json::field("offered", &ChoiceRecord::offered), json::field("chosen", &ChoiceRecord::chosen),
      json::field("rank", &ChoiceRecord::rank), json::field("nudged", &ChoiceRecord::nudged));
}

// The kind of a candidate with its bar numbers taken out: trailing " (fade)" marks dropped, a piece "bars a-b"
// read as "a middle stretch" and a piece "from bar n" as "from a later bar", so that two edits built the same way
// from different bars read the same.
[[nodiscard]] std::string description_text(std::string_view kind);

// The records of the store at `store`, in file order. A line that isn't one whole record is skipped; a store that
// is missing, can't be read or isn't UTF-8 as a whole reads as none. Never fails.
[[nodiscard]] std::vector<ChoiceRecord> read_choice_history(const std::filesystem::path& store);

// Adds `records` to the store, creating it and its folder when missing: appended as one line each, or, when the
// store would pass `kMaxChoiceRecords`, rewritten with its newest records through "cutdown-choices.part" beside it.
// Appends take turns through a lock file beside the store, so that two processes appending at once lose nothing.
// An empty list touches nothing. Errors are the I/O errors of the folder, the lock, the store or the part file.
[[nodiscard]] Result<void> append_choice_records(const std::filesystem::path& store,
                                                 std::span<const ChoiceRecord> records);

// Sorts `offered` and `further` stably by score plus learnt preference, highest first, once the preferences were
// built from at least five records; answers whether the bar segments of `offered` changed their order. Nothing is
// sorted when `offered` is empty, and neither list is sorted when it holds fewer than two candidates.
[[nodiscard]] bool apply_learnt_order(std::vector<cutdown::Candidate>& offered,
                                      std::vector<cutdown::Candidate>& further, const ChoicePreferences& preferences);

}  // namespace vorn::edits
