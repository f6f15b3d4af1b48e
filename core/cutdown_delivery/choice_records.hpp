#pragma once

// The choice records a cutdown run leaves: for each length the user did something with (took a candidate, laid an
// edit out by hand, asked for another edit) and the run made, what was offered and what was taken, named by the
// description texts the choice history counts. The run appends them to the history (core/edits/choice_history.hpp).
//
//   const auto records = choice_records_for_run(planner, options.choices, made, preferences);
//   VORN_TRY(edits::append_choice_records(store, records));

#include <span>
#include <string>
#include <vector>

#include "core/cutdown_delivery/delivery.hpp"
#include "core/edits/choice_history.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"

namespace vorn::cutdown_delivery {

// What the record of one made edit of the run says about it here.
struct RunEdit {
  double length = 0;  // seconds
  std::string kind;   // the made candidate's kind
};

// One record per choice, in order, that a made edit has the length of (within a microsecond), that the user did
// something with (`segments`, `chose` or `edit`, but not both `segments` and `edit`), whose length lies within 5 to
// 300 s and whose offered list isn't empty. All of them carry the same moment, read once.
[[nodiscard]] std::vector<edits::ChoiceRecord> choice_records_for_run(const edits::CutdownPlanner& planner,
                                                                      std::span<const Choice> choices,
                                                                      std::span<const RunEdit> made,
                                                                      const edits::ChoicePreferences& preferences);

}  // namespace vorn::cutdown_delivery
