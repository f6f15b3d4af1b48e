#pragma once

// Listening to a rendered candidate: the note that says which joins failed their checks and what was heard there,
// the join detector's report on the full mix (every join, the very start and the very end), and the fixes tried
// where the detector hears a join: longer crossfades, tails not carried, or both, a fix kept only when it makes
// the loudest join quieter, and then named in one "(by ear)" line among the edit's fixes.
//
//   const JoinDetectorListener listener(join_detector());
//   const MadeCutdown made = find_edits(data, planner, planner.similarity(), rate, search, listener);
//
// Everything here runs on the calling thread; the detector is shared read-only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/cutdown/join_checks.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/join_detector.hpp"
#include "core/edits/join_report.hpp"

namespace vorn::edits {

// What a failed join check is called in a note, in the order the note names them: a click, a level jump, a tone
// change, a word cut in two (the lead still sounding at the cut).
inline constexpr std::array<std::string_view, 4> kProblemWords{"clicks", "level jumps", "tone changes", "cuts a word"};

// Whether `check` passes all four: no click, the level holds, the tone holds, no word cut.
[[nodiscard]] bool join_passes(const cutdown::JoinCheck& check);

// The note of `candidate` whose `render` did not pass: its kind, ": ", then per join index up to the most joins any
// mix has, "join N " and the problems any mix has there ("join 2 clicks, cuts a word"), "the final hit would be
// faded" when the render says so, all joined by "; "; "failed its join checks" when nothing names a cause.
[[nodiscard]] std::string refusal_note(const cutdown::Candidate& candidate, const cutdown::CandidateRenders& render);

// How likely a listener is to hear an edit at `at` seconds of interleaved stereo `audio` of `frames` frames at
// `rate` Hz; none when that moment can't be judged. `judge_join_at` on the loaded detector, or a stand-in.
using MomentJudge = std::function<std::optional<float>(std::span<const float> audio, std::uint64_t frames,
                                                       std::uint32_t rate, double at)>;

// What is heard at every join of `joins` (those that can't be judged left out), at the start and at the end of
// `audio`; a moment is heard when its probability is above `line` (as 32-bit floats, before any rounding). Times
// and probabilities are kept to 0.001, the line to 0.0001.
[[nodiscard]] JoinReport judge_render(const MomentJudge& judge, float line, std::span<const float> audio,
                                      std::uint64_t frames, std::uint32_t rate,
                                      std::span<const cutdown::JoinCheck> joins);
// The same with the loaded detector.
[[nodiscard]] JoinReport judge_render(const JoinDetector& detector, std::span<const float> audio, std::uint64_t frames,
                                      std::uint32_t rate, std::span<const cutdown::JoinCheck> joins);
// The report on the mix named full of `render`; without one, a report with no moments and `line` as it is.
[[nodiscard]] JoinReport judge_full_mix(const MomentJudge& judge, float line, const cutdown::CandidateRenders& render,
                                        std::uint32_t rate);

// One rendering to try on a heard candidate.
struct JoinFixPlan {
  std::vector<double> factors;  // one crossfade factor per join; 1 is the normal crossfade
  bool carry = true;            // tails carried across the joins
  std::string label;            // "a longer crossfade", "tails not carried" or "a longer crossfade, tails not carried"
  bool operator==(const JoinFixPlan&) const = default;
};

// The plans to try, in order, from the `factors` and `carry` the first render reports and the positions of the
// heard joins: the heard joins' factors below 6 tripled; then, only while tails are carried, the reported factors
// without tails, and the tripled ones without tails.
[[nodiscard]] std::vector<JoinFixPlan> fix_plans(std::span<const double> factors, bool carry,
                                                 std::span<const std::uint64_t> heard);

// Judges one render as `try_fixes` compares them: the report on its full mix.
using RenderJudge = std::function<JoinReport(const cutdown::CandidateRenders& render)>;

// The fixes tried on `candidate`, whose `first` render passed its checks and whose `report` has a heard join:
// each plan not equal to the first render's own settings is rendered and judged, and kept when its loudest join is
// strictly quieter than the loudest so far (a kept fix that leaves a join heard is followed by the next plan). The
// fixes of a kept plan drop every earlier "(by ear)" line, add the render's notes and end in "join 2, 3: a longer
// crossfade (by ear)", naming the joins heard in `report`. When the last render tried was not kept, the kept
// settings are rendered once more so that their render is at hand (rendering is deterministic, so it is the render
// that passed before). Only one render is held at a time.
[[nodiscard]] KeptRender try_fixes(const RenderFn& render, const RenderJudge& judge,
                                   const cutdown::Candidate& candidate, cutdown::CandidateRenders first,
                                   std::vector<std::string> fixes, JoinReport report);

// Find edits' listener on a join detector, or without one (`has_detector` false; nothing is judged then).
class JoinDetectorListener final : public Listener {
 public:
  explicit JoinDetectorListener(std::shared_ptr<const JoinDetector> detector);
  // A stand-in for the detector: `judge` answers each moment, `line` is the detector's line.
  JoinDetectorListener(MomentJudge judge, float line);

  [[nodiscard]] std::string refusal_note(const cutdown::Candidate& candidate,
                                         const cutdown::CandidateRenders& render) const override;
  [[nodiscard]] bool has_detector() const override;
  [[nodiscard]] JoinReport judge_render(const cutdown::CandidateRenders& render, std::uint32_t rate) const override;
  [[nodiscard]] KeptRender try_fixes(const RenderFn& render, std::uint32_t rate, const cutdown::Candidate& candidate,
                                     cutdown::CandidateRenders first, std::vector<std::string> fixes,
                                     JoinReport report) const override;

 private:
  std::shared_ptr<const JoinDetector> detector_;
  MomentJudge judge_;
  float line_ = 0.5f;
};

}  // namespace vorn::edits
