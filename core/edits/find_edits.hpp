#pragma once

// Find edits: the candidates the search found for one length rendered one by one in their ranked order, each
// render's join checks read and, with the join detector, each join listened to and fixes tried, until one passes.
// When none of the search's own candidates passes, the search is asked again on a finer grid and with button
// endings; when candidates were heard but none cleanly, the one whose loudest join is the quietest is made. The
// answer is one made cutdown in every mix type, or one sentence saying why there is none (a value, not an error).
//
//   const MadeCutdown made = find_edits(data, planner, planner.similarity(), 48000, found.summary, listener);
//   if (made.refused) show(*made.refused);
//
// Runs on the calling thread; only the renders go parallel. Nothing is written to disk.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/cutdown/endings.hpp"
#include "core/cutdown/join_checks.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/join_report.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/search.hpp"
#include "core/json/error.hpp"

namespace vorn::edits {

// The note of an edit made on request: the sentence for the user, and whether its ending is not one Vorn's own
// choices would use.
struct AskedNote {
  std::string say;
  bool made_ending = false;
  bool operator==(const AskedNote&) const = default;
};

// How one of the mixes beside the full one came out.
struct MixCheck {
  bool made = false;                      // the mix has stems of its own and was rendered
  std::optional<std::string> why;         // why it was not made
  bool joins_ok = false;                  // made, and every join passes its checks (a mix without joins passes)
  std::vector<cutdown::JoinCheck> joins;  // its render's join checks, in join order; empty when not made
  bool operator==(const MixCheck&) const = default;
};

// One rendered mix as the made cutdown keeps it: its name, its audio and each of its stems' own render (what a
// delivery with the stems of every cut writes), nothing else of the render.
struct MadeRender {
  std::string mix;                           // "full", "instrumental" or "underscore"
  std::vector<float> audio;                  // interleaved stereo
  std::vector<cutdown::RenderedStem> stems;  // in the mix's stem order
  bool operator==(const MadeRender&) const = default;
};

// What find edits answers for one length.
struct MadeCutdown {
  double length = 0;                            // the search's target length, seconds
  std::optional<std::string> refused;           // why there is no edit; present exactly when `renders` is absent
  std::uint64_t candidate_rank = 0;             // place among the candidates rendered, from 1; 0 in a refusal
  std::optional<cutdown::Candidate> candidate;  // the chosen edit
  std::vector<cutdown::JoinCheck> joins;        // the full mix's check of every join
  std::vector<std::string> fixes;               // the notes of the chosen render, a kept fix's "(by ear)" line last
  std::optional<cutdown::FinalHit> final_hit;   // the full mix's ending facts
  std::uint64_t samples = 0;                    // frames of the full mix; 0 without one
  std::uint32_t rate = 0;                       // Hz the edit was rendered at
  std::vector<std::pair<std::string, MixCheck>> mix_types;  // "instrumental", then "underscore"
  std::optional<JoinReport> judge;                          // what the join detector heard; absent without it
  std::vector<std::string> passed_over;            // refusal notes of the candidates rendered before, at most 8
  std::vector<std::string> facts;                  // the sentences about how the edit ends and was made
  std::optional<double> peak_db;                   // sample peak of the full mix, dBFS to 0.01
  std::optional<AskedNote> asked;                  // filled only for an edit made on request
  std::optional<std::vector<MadeRender>> renders;  // one per mix rendered; never written as JSON
};

// The made cutdown as the page reads it: compact JSON in field order, `renders` never written, `judge`,
// `passed_over`, `facts`, `peak_db` and `asked` left out when absent or empty, `candidate` and `final_hit` null
// when absent, `mix_types` as an array of [name, check] pairs.
[[nodiscard]] std::expected<std::string, json::Error> made_cutdown_json(const MadeCutdown& made);

// The refusal notes of the tried log's entries ranked below `bound`, in log order, at most 8.
inline constexpr std::uint64_t kAllRanks = std::numeric_limits<std::uint64_t>::max();
using TriedLog = std::vector<std::pair<std::uint64_t, std::string>>;
[[nodiscard]] std::vector<std::string> passed_over_before(const TriedLog& log, std::uint64_t bound);

// The candidates of a stage: `picks` in order, then those of `top` that don't equal a pick in segments, kind and
// score, at most 16 in all, each a copy.
[[nodiscard]] std::vector<cutdown::Candidate> first_stage_candidates(const EditSearch& search);
// The same merge of a fresh search, cut after 16, keeping only those whose identity is not in `tried` (the
// skipped ones count towards the 16).
[[nodiscard]] std::vector<cutdown::Candidate> fresh_candidates(const EditSearch& search, std::span<const EditId> tried);

// The stages after the first, in the order they are tried.
enum class FindStage : std::uint8_t {
  FinerOwnEnding = 1,  // `search_own_ending_first` on half the step; when the step is 2 or 4
  Buttons = 2,         // `search_summary` on the step itself; when the song has a real ending
  FinerButtons = 3,    // `cutdown_search` with buttons on half the step; when both hold
};
// The stages a search of `step` bars on a song whose ending kind is `ending_kind` may take, in order.
[[nodiscard]] std::vector<FindStage> later_stages(std::uint64_t step, std::string_view ending_kind);

// One rendering of a candidate: the crossfade factors and carry flag to render with give the mixes, notes, ok flag
// and the settings finally used.
using RenderFn =
    std::function<cutdown::CandidateRenders(const cutdown::Candidate&, std::span<const double> factors, bool carry)>;

// What listening to a candidate leaves: the settings its kept render was asked for, that render, its fixes and
// what the detector heard in it.
struct KeptRender {
  std::vector<double> factors;
  bool carry = true;
  cutdown::CandidateRenders render;
  std::vector<std::string> fixes;
  JoinReport report;
};

// How find edits listens: the refusal note of a render that failed its checks, and, when the join detector is
// available, its judgement of a render and the fixes it tries where it hears a join.
class Listener {
 public:
  virtual ~Listener() = default;
  // The note naming `candidate` and what failed in `render` (whose ok flag is not set).
  [[nodiscard]] virtual std::string refusal_note(const cutdown::Candidate& candidate,
                                                 const cutdown::CandidateRenders& render) const = 0;
  // Whether the join detector is there to judge at all.
  [[nodiscard]] virtual bool has_detector() const = 0;
  // What the detector hears in the full mix of `render` at `rate` (a report without joins when there is none).
  [[nodiscard]] virtual JoinReport judge_render(const cutdown::CandidateRenders& render, std::uint32_t rate) const = 0;
  // The fixes tried for `candidate`, whose first render (with its notes as `fixes`) the detector heard in.
  [[nodiscard]] virtual KeptRender try_fixes(const RenderFn& render, std::uint32_t rate,
                                             const cutdown::Candidate& candidate, cutdown::CandidateRenders first,
                                             std::vector<std::string> fixes, JoinReport report) const = 0;
};

// Where find edits keeps its outcomes between calls for one track: a failed search's notes, or the edit it made
// with the settings, fixes and report to make it again. Locked only inside each call.
struct RememberedEdit {
  std::uint64_t rank = 0;
  cutdown::Candidate candidate;
  std::vector<double> factors;
  bool carry = true;
  std::vector<std::string> fixes;
  std::optional<JoinReport> judge;
  std::vector<std::string> notes;  // the passed-over notes
};
struct RememberedOutcome {
  std::optional<RememberedEdit> made;  // absent: every candidate failed
  std::vector<std::string> failed;     // the refusal's notes when nothing was made
};
class FindEditsMemory {
 public:
  virtual ~FindEditsMemory() = default;
  [[nodiscard]] virtual std::optional<RememberedOutcome> look_up(const EditSearch& search, bool detector) const = 0;
  virtual void remember(const EditSearch& search, bool detector, RememberedOutcome outcome) = 0;
};

// The track's render data as find edits reads it: what renders read, the mixes' same-as-full marks (in the
// prepared stems), the job's cancel flag and the track's memory of earlier outcomes, each optional.
struct FindEditsData {
  cutdown::RenderSource source;
  const std::atomic<bool>* cancel = nullptr;  // set means stop; read without a lock before each first render
  FindEditsMemory* memory = nullptr;
  std::optional<std::uint64_t> memory_budget;  // handed to every render; none reads the machine's
};

// The searches the later stages ask; the planner's own by default.
struct StageSearches {
  std::function<SearchResult(std::uint64_t step)> finer_own_ending;
  std::function<EditSearch(std::uint64_t step)> buttons;
  std::function<SearchResult(std::uint64_t step)> finer_buttons;
};

// The made cutdown for `search`'s length, or its refusal; see the top of this file. `render` and `searches`
// default to rendering from `data` and searching `planner`'s map with `similarity`.
[[nodiscard]] MadeCutdown find_edits(const FindEditsData& data, const CutdownPlanner& planner,
                                     const std::vector<std::vector<double>>& similarity, std::uint32_t rate,
                                     const EditSearch& search, const Listener& listener, const RenderFn& render = {},
                                     const StageSearches& searches = {});

// Finishes `prepared` (length and rate set, not refused) as the made cutdown of `candidate` ranked `rank`, from
// the renders of its final rendering, its fixes and its report: the full mix's joins, ending facts, frames and
// peak, the other mixes' checks, the sentences about its ending and the renders' audio.
[[nodiscard]] MadeCutdown complete_made_cutdown(const FindEditsData& data, const CutdownPlanner& planner,
                                                MadeCutdown prepared, std::uint64_t rank, cutdown::Candidate candidate,
                                                std::vector<cutdown::MixRender> renders, std::vector<std::string> fixes,
                                                std::optional<JoinReport> judge);

// Why the track's mix of `type` is not made as a mix of its own: "no stems left" when no stem plays in it, "same as
// the full mix (no … stems found)" when nothing would be taken out; none when it is made. The words follow "not
// made, " in the notes of a run.
[[nodiscard]] std::optional<std::string> mix_not_made_reason(const cutdown::RenderSource& source,
                                                             cutdown::MixType type);

// The sample peak of interleaved `audio` in dBFS, rounded to 0.01 (NaN samples passed over); -240 for no frames.
[[nodiscard]] double peak_db(std::span<const float> audio);

}  // namespace vorn::edits
