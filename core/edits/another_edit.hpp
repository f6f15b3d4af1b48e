#pragma once

// Another edit of a length, on request: any other, one that starts elsewhere, one that ends another way, or one
// with fewer joins. The variant lists are walked in a fixed order of passes (fresh ones for candidates new in the
// asked respect, then repeat ones), known and failed edits skipped, and the first candidate that answers is made
// and offered with the sentence why; a candidate whose joins are heard is held while a clean one is looked for.
// When nothing can be offered the answer is one sentence saying why (a value, not an error).
//
//   Result<TriedEdit> tried = another_edit(planner, asked_edit_maker(planner, making), ask, preferences, stop);

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"
#include "core/edits/variants.hpp"
#include "core/json/form.hpp"

namespace vorn::edits {

enum class AskChange : std::uint8_t { Any = 0, Start = 1, Ending = 2, FewerJoins = 3 };

// What the user asks for.
struct Ask {
  double length = 0;                  // seconds, as the page sent it
  AskChange change = AskChange::Any;  // what should differ
  EditId current{};                   // the edit being listened to
  std::vector<EditId> seen{};         // edits already offered for this length
  std::vector<EditId> failed{};       // edits that failed their checks before
};

inline auto json_form(json::For<AskChange>) {
  return json::enumeration(json::named(AskChange::Any, "any"), json::named(AskChange::Start, "start"),
                           json::named(AskChange::Ending, "ending"), json::named(AskChange::FewerJoins, "fewerJoins"));
}

// {"length":30,"change":"start","current":{...},"seen":[...],"failed":[...]}; `length` and `current` required.
inline auto json_form(json::For<Ask>) {
  return json::record<Ask>("Ask", json::field("length", &Ask::length),
                           json::field("change", &Ask::change).or_value(AskChange::Any),
                           json::field("current", &Ask::current), json::field("seen", &Ask::seen).or_default(),
                           json::field("failed", &Ask::failed).or_default());
}

// The answer: an offered edit with its made cutdown (whose renders travel apart), or the sentence why none is.
struct TriedEdit {
  std::optional<cutdown::Candidate> edit;  // the offered candidate, shown as an asked edit
  std::optional<MadeCutdown> made;         // its made cutdown without renders
  std::optional<std::string> none;         // why nothing is offered
  std::vector<EditId> failed{};            // candidates made in this request and refused by find edits, in order
  std::optional<std::vector<MadeRender>> renders;  // the made edit's renders, for the audition
};

// The last bars an edit plays, last first (2 of them up to 15 s, else 4), with whether it ends on a button.
struct EndingSignature {
  bool button = false;
  std::vector<std::uint64_t> bars;
  bool operator==(const EndingSignature&) const = default;
};
[[nodiscard]] EndingSignature ending_signature(std::span<const BarSegment> segments, bool button, double length);

// The answer offering `candidate` made as `made`.
[[nodiscard]] TriedEdit offered_edit(const cutdown::Candidate& candidate, MadeCutdown made, std::vector<EditId> failed);

// Another edit for `ask`; fails only for a length outside 5 to 300 s or a current edit whose bars don't run in
// order. `stop` is read before each candidate is made.
[[nodiscard]] Result<TriedEdit> another_edit(const CutdownPlanner& planner, const AskedEditMaker& make, const Ask& ask,
                                             const ChoicePreferences& preferences, const std::atomic<bool>& stop,
                                             const VariantSearch& variant_search = {},
                                             const LengthSearch& length_search = {});

}  // namespace vorn::edits
