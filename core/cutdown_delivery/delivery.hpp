#pragma once

// Cutdown delivery: the user's choice for one length made into an edit, and the audition files the Cutdowns screen
// plays. A choice names the candidate the user took (by its place in the offered list or by its identity), an edit
// laid out by hand in bars, or an edit another edit offered; the delivery puts the candidates find edits is to try
// in order and hands them over, and the made cutdown comes back. An audition is one mix of it written as a WAV.
//
// Entry points, in the order a caller uses them:
//   offered_candidates    a length's candidates in the order the user was offered them
//   choice_position       where in that list a choice points
//   deliver_cutdowns      the made cutdown of one choice (the cutdown run calls it once per length)
//   refusal_sentence      why a made cutdown holds no edit, in one sentence
//   write_audition        one mix of a made cutdown written as a WAV file
//   cutdown_audition_job  a choice delivered and its audition written
//   cutdown_another_job   another edit of a length, its audition written when one is made
//
//   Result<edits::MadeCutdown> made = cutdown_audition_job(planner, choice, "instrumental", path, preferences);

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/cutdown/pool.hpp"
#include "core/edits/another_edit.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"
#include "core/json/form.hpp"

namespace vorn::cutdown_delivery {

using BarSegment = std::pair<std::uint64_t, std::uint64_t>;

// One length the user settled on, as the page sends it. Which edit it names, first match wins: `edit` without
// `segments` (an edit another edit offered, found again), `segments` (laid out by hand), `pick` (an offered
// candidate by identity), `candidate` (an offered candidate by place); with none, Vorn's own first choice.
struct Choice {
  double length = 0;                                // seconds
  std::optional<std::uint64_t> candidate;           // place in the offered list, from 0
  std::optional<std::vector<BarSegment>> segments;  // bars [start, end) in playing order
  std::optional<edits::EditId> pick;                // an offered candidate named by its identity
  std::optional<edits::EditId> edit;                // an edit another edit returned for this length
  bool chose = false;                               // the user made this choice themselves
  bool operator==(const Choice&) const = default;
};

// {"length":30,"candidate":1,"segments":[[0,8],[16,24]],"pick":{...},"edit":{...},"chose":true}; only `length` is
// required, the optional ones may be null, and unknown keys are skipped. The array form may stop after any value:
// those left off take what an absent key does.
inline auto json_form(json::For<Choice>) {
  using SegmentsCodec = json::OptionalCodec<edits::json_detail::SegmentsCodec>;
  return json::record<Choice>(
      "Choice", json::field("length", &Choice::length), json::field("candidate", &Choice::candidate).or_default(),
      json::field("segments", &Choice::segments).or_default().with_codec<SegmentsCodec>(),
      json::field("pick", &Choice::pick).or_default(), json::field("edit", &Choice::edit).or_default(),
      json::field("chose", &Choice::chose).or_value(false));
}

// The sentences a delivery fails with.
inline constexpr std::string_view kLengthOutOfRange = "A cutdown can be 5 to 300 seconds long.";
inline constexpr std::string_view kChoiceGone = "That edit isn't one of the choices any more: press Find edits again.";

// The shortest and longest cutdown, seconds.
inline constexpr double kShortestCutdown = 5;
inline constexpr double kLongestCutdown = 300;

// `length` held to whole milliseconds, or the length sentence when it isn't finite or lies outside 5 to 300 s.
[[nodiscard]] Result<double> delivered_length(double length);

// How the edits are made beside the planner and its prepared stems.
struct DeliveryTools {
  const edits::Listener* listener = nullptr;   // the program's join detector when null
  const std::atomic<bool>* cancel = nullptr;   // set means stop; none never stops
  std::optional<std::uint64_t> memory_budget;  // handed to every render; none reads the machine's
};

// The candidates of `length` (already whole milliseconds) as the user is offered them: the picks of
// `edits::ranked_candidates` (the planner's memo copied, in the learnt order once five choices teach it).
[[nodiscard]] edits::RankedCandidates offered_candidates(const edits::CutdownPlanner& planner, double length,
                                                         const edits::ChoicePreferences& preferences);

// Where `choice` points among `offered`: by `pick` when given (the first offered candidate with the same
// segments and, unless the pick's end kind is empty, the same end kind; past the end when none matches), else by
// `candidate`; none when the choice names neither. A place may lie past the end of the list.
[[nodiscard]] std::optional<std::uint64_t> choice_position(std::span<const cutdown::Candidate> offered,
                                                           const Choice& choice);

// The made cutdown of `choice`, or why the choice can't be delivered (its length, a place that is gone, a
// hand-laid edit that breaks the bar rules, an edit from another edit that can't be found again). A made cutdown
// without renders is a refusal, not an error.
[[nodiscard]] Result<edits::MadeCutdown> deliver_cutdowns(const edits::CutdownPlanner& planner,
                                                          const cutdown::PreparedStems& prepared, const Choice& choice,
                                                          const edits::ChoicePreferences& preferences,
                                                          const DeliveryTools& tools = {});

// Why `made` holds no edit: "No 30 s cutdown.", "No 30 s edit passed every join check (…), so none was made." or
// "No 30 s cutdown: {reason}.", the length in its shortest form.
[[nodiscard]] std::string refusal_sentence(const edits::MadeCutdown& made);

// The description in the bext chunk of every audition file.
inline constexpr std::string_view kAuditionDescription = "Vorn cutdown audition";

// Writes the render of mix `mix` (or the full mix when there is none of that name) at `path`, replacing any file
// there and creating its folder: stereo at the planner's render rate, 24-bit unless a sample passes full scale,
// then 32-bit float. Fails with "no mix rendered" when there is neither mix.
[[nodiscard]] Result<void> write_audition(const edits::CutdownPlanner& planner,
                                          std::span<const edits::MadeRender> renders, std::string_view mix,
                                          const std::filesystem::path& path);

// `choice` delivered with the planner's prepared stems and mix `mix` of it written at `path`. A refusal fails with
// its sentence and writes nothing, as does a `mix` that isn't a mix's word ("full", "instrumental", "underscore").
[[nodiscard]] Result<edits::MadeCutdown> cutdown_audition_job(const edits::CutdownPlanner& planner,
                                                              const Choice& choice, std::string_view mix,
                                                              const std::filesystem::path& path,
                                                              const edits::ChoicePreferences& preferences,
                                                              const DeliveryTools& tools = {});

// Another edit for `ask`, stopped by `cancel`; when one is made, mix `mix` of it is written at `path`. A `mix` that
// isn't a mix's word is refused before anything is searched.
[[nodiscard]] Result<edits::TriedEdit> cutdown_another_job(const edits::CutdownPlanner& planner, const edits::Ask& ask,
                                                           const edits::ChoicePreferences& preferences,
                                                           const std::atomic<bool>& cancel, std::string_view mix,
                                                           const std::filesystem::path& path,
                                                           const DeliveryTools& tools = {});

}  // namespace vorn::cutdown_delivery
