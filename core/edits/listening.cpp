/*
 * Turns check results and a judge's probabilities into notes, reports and a choice between
 * renders. Judging goes from the listener through judge_full_mix, which picks the full mix, to
 * judge_render, which asks about the joins, the start and the end. Fixing starts from such a
 * report: fix_plans lists settings, and try_fixes renders them in order and holds the best so far
 * in a KeptRender, whose fields must change together. The listener forwards to the free functions,
 * and an empty judge_ means nothing can be judged.
 */
#include "core/edits/listening.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/cutdown/mix_type.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::edits {

namespace {

constexpr double kMostTripled = 6.0;  // a factor this large is not raised again (1 → 3 → 9)
// by_ear_line writes this mark and try_fixes searches for it, so both must use the one constant.
constexpr std::string_view kByEar = "(by ear)";

// The pointer leads into `render` and is good only while that render stays in place; null without
// a full mix.
const cutdown::MixRender* full_mix(const cutdown::CandidateRenders& render) {
  for (const auto& mix : render.renders) {
    if (mix.type == cutdown::MixType::Full) return &mix;
  }
  return nullptr;
}

bool same_factors(std::span<const double> a, std::span<const double> b) {
  return std::ranges::equal(a, b, [](double x, double y) { return x == y; });
}

// `heard` compares the unrounded values: at a line of 0.5, a probability of 0.5004 is stored as
// 0.5 and still counts as heard.
HeardMoment moment(double at, float probability, float line) {
  return HeardMoment{.at = structure::round_to(at, 3),
                     .audibility = structure::round_to(static_cast<double>(probability), 3),
                     .heard = probability > line};
}

std::string by_ear_line(std::span<const std::uint64_t> heard, std::string_view label) {
  std::string line = "join ";
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (i > 0) line += ", ";
    line += std::to_string(heard[i] + 1);
  }
  line += ": ";
  line += label;
  line += " ";
  line += kByEar;
  return line;
}

}  // namespace

bool join_passes(const cutdown::JoinCheck& check) {
  return !check.clicks && check.level_ok && check.tone_ok && !check.lead_sounding;
}

std::string refusal_note(const cutdown::Candidate& candidate, const cutdown::CandidateRenders& render) {
  std::size_t joins = 0;
  for (const auto& mix : render.renders) joins = std::max(joins, mix.checks.size());
  std::vector<std::string> lines;
  for (std::size_t j = 0; j < joins; ++j) {
    // The slots follow the order of kProblemWords, so the two must be changed together. A problem
    // in one mix is enough: a click in one mix and a level jump in another, both at index 1, give
    // "join 2 clicks, level jumps".
    std::array<bool, 4> failed{};
    for (const auto& mix : render.renders) {
      if (j >= mix.checks.size()) continue;
      const auto& check = mix.checks[j];
      failed[0] = failed[0] || check.clicks;
      failed[1] = failed[1] || !check.level_ok;
      failed[2] = failed[2] || !check.tone_ok;
      failed[3] = failed[3] || check.lead_sounding;
    }
    std::string words;
    for (std::size_t w = 0; w < failed.size(); ++w) {
      if (!failed[w]) continue;
      if (!words.empty()) words += ", ";
      words += kProblemWords[w];
    }
    if (!words.empty()) lines.push_back("join " + std::to_string(j + 1) + " " + words);
  }
  // Compares the whole note, so a different wording in the render's notes would drop this cause
  // from the text.
  if (std::ranges::find(render.notes, "final hit would be faded") != render.notes.end()) {
    lines.emplace_back("the final hit would be faded");
  }
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  if (text.empty()) text = "failed its join checks";
  return candidate.kind + ": " + text;
}

JoinReport judge_render(const MomentJudge& judge, float line, std::span<const float> audio, std::uint64_t frames,
                        std::uint32_t rate, std::span<const cutdown::JoinCheck> joins) {
  JoinReport report{.line = structure::round_to(static_cast<double>(line), 4), .joins = {}, .start = {}, .ending = {}};
  for (const auto& check : joins) {
    if (const auto q = judge(audio, frames, rate, check.time)) report.joins.push_back(moment(check.time, *q, line));
  }
  if (const auto q = judge(audio, frames, rate, 0.0)) report.start = moment(0.0, *q, line);
  // Divided as doubles to keep the fraction: 1,000,000 frames at 48,000 Hz end at about 20.833 s,
  // where integers would give 20.
  const double end = static_cast<double>(frames) / static_cast<double>(rate);
  if (const auto q = judge(audio, frames, rate, end)) report.ending = moment(end, *q, line);
  return report;
}

JoinReport judge_render(const JoinDetector& detector, std::span<const float> audio, std::uint64_t frames,
                        std::uint32_t rate, std::span<const cutdown::JoinCheck> joins) {
  const MomentJudge judge = [&detector](std::span<const float> a, std::uint64_t f, std::uint32_t r, double at) {
    return judge_join_at(detector, a, f, r, at);
  };
  return judge_render(judge, detector.line, audio, frames, rate, joins);
}

JoinReport judge_full_mix(const MomentJudge& judge, float line, const cutdown::CandidateRenders& render,
                          std::uint32_t rate) {
  const auto* full = full_mix(render);
  if (full == nullptr) return JoinReport{.line = static_cast<double>(line), .joins = {}, .start = {}, .ending = {}};
  const auto& audio = full->render.audio;
  return judge_render(judge, line, audio, audio.size() / 2, rate, full->checks);
}

std::vector<JoinFixPlan> fix_plans(std::span<const double> factors, bool carry, std::span<const std::uint64_t> heard) {
  std::vector<double> longer(factors.begin(), factors.end());
  for (const auto position : heard) {
    // The limit is tested before tripling, so {1, 3, 9} with all three heard becomes {3, 9, 9}. A
    // position past the end of the list is ignored.
    if (position < longer.size() && longer[position] < kMostTripled) longer[position] *= 3.0;
  }
  std::vector<JoinFixPlan> plans;
  plans.push_back({.factors = longer, .carry = carry, .label = "a longer crossfade"});
  if (carry) {
    plans.push_back({.factors = {factors.begin(), factors.end()}, .carry = false, .label = "tails not carried"});
    plans.push_back({.factors = std::move(longer), .carry = false, .label = "a longer crossfade, tails not carried"});
  }
  return plans;
}

KeptRender try_fixes(const RenderFn& render, const RenderJudge& judge, const cutdown::Candidate& candidate,
                     cutdown::CandidateRenders first, std::vector<std::string> fixes, JoinReport report) {
  // Copied before `first` is moved into `kept`; the plans are built from these settings and
  // compared with them.
  const std::vector<double> reported = first.crossfade_factors;
  const bool reported_carry = first.carry_tails;
  std::vector<std::uint64_t> heard;
  for (std::size_t i = 0; i < report.joins.size(); ++i) {
    if (report.joins[i].heard) heard.push_back(i);
  }
  // The empty case is split off because the unsigned subtraction would wrap to a huge count.
  const std::size_t joins = candidate.segments.empty() ? 0 : candidate.segments.size() - 1;
  // The held settings start at factor 1 with tails carried, not at the reported ones; when no plan
  // is kept, the closing render uses these.
  KeptRender kept{.factors = std::vector<double>(joins, 1.0),
                  .carry = true,
                  .render = std::move(first),
                  .fixes = std::move(fixes),
                  .report = std::move(report)};
  bool last_kept = true;  // the render held is the last one made
  for (const auto& plan : fix_plans(reported, reported_carry, heard)) {
    // A plan can equal the reported settings, as when the heard joins' factors are already 6 or
    // more.
    if (same_factors(plan.factors, reported) && plan.carry == reported_carry) continue;
    if (last_kept) kept.render = {};  // only one render is held at a time
    cutdown::CandidateRenders tried = render(candidate, plan.factors, plan.carry);
    last_kept = false;
    // A render without a full mix must go before it is judged: its report would have no joins, so
    // a loudest of 0, and would seem quieter than a real one.
    if (!tried.clean || full_mix(tried) == nullptr) continue;
    JoinReport judged = judge(tried);
    // The values compared are already rounded, and a tie isn't enough: 0.6201 after 0.6204 is 0.62
    // against 0.62, so the plan is dropped.
    if (!(loudest_join(judged) < loudest_join(kept.report))) continue;
    std::vector<std::string> lines;
    for (auto& line : kept.fixes) {
      if (line.find(kByEar) == std::string::npos) lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), tried.notes.begin(), tried.notes.end());
    lines.push_back(by_ear_line(heard, plan.label));
    kept.factors = plan.factors;
    kept.carry = plan.carry;
    kept.render = std::move(tried);
    kept.fixes = std::move(lines);
    kept.report = std::move(judged);
    last_kept = true;
    if (!any_join_heard(kept.report)) break;
  }
  // After a rejected plan the held render is empty while the other fields still describe the kept
  // settings; this fills it again.
  if (!last_kept) kept.render = render(candidate, kept.factors, kept.carry);
  return kept;
}

JoinDetectorListener::JoinDetectorListener(std::shared_ptr<const JoinDetector> detector)
    : detector_(std::move(detector)) {
  if (detector_ == nullptr) return;
  line_ = detector_->line;
  // The closure holds its own share of the detector, so a copied listener doesn't depend on this
  // object.
  judge_ = [detector = detector_](std::span<const float> audio, std::uint64_t frames, std::uint32_t rate, double at) {
    return judge_join_at(*detector, audio, frames, rate, at);
  };
}

JoinDetectorListener::JoinDetectorListener(MomentJudge judge, float line) : judge_(std::move(judge)), line_(line) {}

std::string JoinDetectorListener::refusal_note(const cutdown::Candidate& candidate,
                                               const cutdown::CandidateRenders& render) const {
  return edits::refusal_note(candidate, render);
}

// Asks judge_, not detector_, because the constructor that takes a judge leaves detector_ null.
bool JoinDetectorListener::has_detector() const { return static_cast<bool>(judge_); }

JoinReport JoinDetectorListener::judge_render(const cutdown::CandidateRenders& render, std::uint32_t rate) const {
  // Calling an empty std::function throws, so this case returns before the judge is used.
  if (!judge_) return JoinReport{.line = static_cast<double>(line_), .joins = {}, .start = {}, .ending = {}};
  return judge_full_mix(judge_, line_, render, rate);
}

KeptRender JoinDetectorListener::try_fixes(const RenderFn& render, std::uint32_t rate,
                                           const cutdown::Candidate& candidate, cutdown::CandidateRenders first,
                                           std::vector<std::string> fixes, JoinReport report) const {
  const RenderJudge judge = [this, rate](const cutdown::CandidateRenders& tried) { return judge_render(tried, rate); };
  // Qualified because the member of the same name hides the free function here.
  return edits::try_fixes(render, judge, candidate, std::move(first), std::move(fixes), std::move(report));
}

}  // namespace vorn::edits
