/*
 * Judges a file's loudness and true peak from readings taken earlier and records what it finds.
 * judge_loudness first asks whether the rule covers the file, then judges the integrated loudness,
 * and after it the short-term loudness and the range where their limits are set; judge_true_peak
 * does the same for its own separate rule. Places that went over a limit are attached straight
 * after their result is recorded: the call names no rule, so nothing else may be recorded in
 * between. loudness_rules_asked repeats the conditions of judge_loudness and has to be kept in
 * step with it.
 */
#include "core/check/file_rules_levels.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "core/check/file_rules.hpp"

namespace vorn::delivery {

namespace {

void judge_integrated(const LoudnessRule& rule, const FileFacts& file, ResultRecorder& recorder) {
  // Built up front because all three outcomes below show it. Each of them moves it away, which is
  // fine only because the first two return straight after.
  auto expected = fmt::format("{} LUFS ±{} LU{}", decimals(rule.target_lufs, 1), decimals(rule.tolerance_lu, 1),
                              rule.dialogue_gated ? " (dialogue)" : "");
  // Comes before the test for a missing reading, so a dialogue target is NotChecked for this
  // reason whether or not the file has a reading. It never gives a pass or a fail.
  if (rule.dialogue_gated) {
    // The whole-programme reading is no verdict on a dialogue target, but it helps the person who has to measure.
    const auto reference =
        file.lufs ? fmt::format(
                        " The whole programme measures {} LUFS, for reference; dialogue can sit well above "
                        "or below that.",
                        decimals(*file.lufs, 1))
                  : std::string();
    record_file_result(recorder, file, RuleId::Loudness,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = std::string(kCouldntMeasure),
                        .evidence = "Couldn't measure: this spec asks for dialogue-gated loudness, and Vorn can't "
                                    "pick out the dialogue yet." +
                                    reference});
    return;
  }
  // Having no reading is not a failure: nothing was measured that could miss the target.
  if (!file.lufs) {
    record_file_result(
        recorder, file, RuleId::Loudness,
        {.outcome = Outcome::NotChecked,
         .expected = std::move(expected),
         .found = std::string(kCouldntMeasure),
         .evidence = "Couldn't measure: the file is too quiet (or too short) for an integrated loudness reading."});
    return;
  }
  const double lufs = *file.lufs;
  // The tolerance works both ways because the distance has its sign taken off. With a target of
  // -14 and a tolerance of 1, both -15 and -13 are exactly 1 away and pass; -12.5 is 1.5 away and
  // fails.
  const bool within = meets_upper_limit(std::abs(lufs - rule.target_lufs), rule.tolerance_lu);
  record_file_result(recorder, file, RuleId::Loudness,
                     {.outcome = within ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = fmt::format("{} LUFS", decimals(lufs, 1)),
                      .evidence = fmt::format("Measured {} LUFS integrated: {}.", decimals(lufs, 1),
                                              loudness_gap_text(lufs, rule.target_lufs))});
}

void judge_short_term(double limit, const FileFacts& file, ResultRecorder& recorder) {
  auto expected = fmt::format("loudest 3 s at most {} LUFS (short-term)", decimals(limit, 1));
  // Missing quality facts and a missing reading among them end up as the same empty value, so the
  // one test below answers for both.
  const auto loudest = file.quality ? file.quality->short_term_max_lufs : std::nullopt;
  if (!loudest) {
    record_file_result(recorder, file, RuleId::ShortTermLoudness,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = std::string(kCouldntMeasure),
                        .evidence = "Couldn't measure: the file is shorter than 3 s, silent or couldn't be decoded."});
    return;
  }
  const bool within = meets_upper_limit(*loudest, limit);
  // Gathered before the evidence is written, since a failure quotes the start of the first one.
  const auto overs = spans_of_kind(file.spans, SpanKind::ShortTermOver);
  // With a limit of -9 and a loudest stretch of -7.5, the text says "1.5 LU over" and then where
  // that first happens. If no places were noted, the sentence simply ends after the amount.
  auto evidence = within ? fmt::format("The loudest 3 s measures {} LUFS.", decimals(*loudest, 1))
                         : fmt::format("The loudest 3 s measures {} LUFS, {} LU over{}.", decimals(*loudest, 1),
                                       decimals(*loudest - limit, 1), first_at_text(overs));
  record_file_result(recorder, file, RuleId::ShortTermLoudness,
                     {.outcome = within ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = fmt::format("{} LUFS", decimals(*loudest, 1)),
                      .evidence = std::move(evidence)});
  // Done for a pass as well as a fail, with whatever spans of this kind the file has.
  recorder.attach_spans(overs);
}

// Must be called with at least one bound set, as judge_loudness makes sure. The last wording below
// can then count on an upper bound, and its fallback of 0 is never shown.
void judge_range(const LoudnessRule& rule, const FileFacts& file, ResultRecorder& recorder) {
  std::string expected;
  if (rule.min_range_lu && rule.max_range_lu) {
    expected = fmt::format("{} to {} LU", decimals(*rule.min_range_lu, 1), decimals(*rule.max_range_lu, 1));
  } else if (rule.min_range_lu) {
    expected = fmt::format("at least {} LU", decimals(*rule.min_range_lu, 1));
  } else {
    expected = fmt::format("at most {} LU", decimals(rule.max_range_lu.value_or(0), 1));
  }
  // As in judge_short_term, an undecoded file and one without this reading both come out empty and
  // are NotChecked.
  const auto range = file.quality ? file.quality->loudness_range_lu : std::nullopt;
  if (!range) {
    record_file_result(recorder, file, RuleId::LoudnessRange,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = std::string(kCouldntMeasure),
                        .evidence = "Couldn't measure: the file is too short or too quiet for a loudness range."});
    return;
  }
  // Written as "meets every set bound" so that a range that is not a number fails rather than slipping through.
  const bool within = (!rule.min_range_lu || meets_lower_limit(*range, *rule.min_range_lu)) &&
                      (!rule.max_range_lu || meets_upper_limit(*range, *rule.max_range_lu));
  // With bounds of 4 and 12, a range of 3.5 fails the lower one and 12 itself passes. The evidence
  // reads the same for a pass and a fail; the bounds stand in the expected text.
  record_file_result(recorder, file, RuleId::LoudnessRange,
                     {.outcome = within ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = fmt::format("{} LU", decimals(*range, 1)),
                      .evidence = fmt::format("The loudness range (LRA: how much the level moves between quiet and "
                                              "loud parts) measures {} LU.",
                                              decimals(*range, 1))});
}

}  // namespace

// Loudness is listed without a condition because a loudness rule always has a target to judge. The
// rule's coverage isn't looked at here, so the caller has to ask covers_file first.
std::vector<RuleId> loudness_rules_asked(const LoudnessRule& rule) {
  std::vector<RuleId> rules{RuleId::Loudness};
  if (rule.max_short_term_lufs) rules.push_back(RuleId::ShortTermLoudness);
  if (rule.min_range_lu || rule.max_range_lu) rules.push_back(RuleId::LoudnessRange);
  return rules;
}

void judge_loudness(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  // Returning here records nothing, so a file outside the rule doesn't show up as NotChecked.
  if (!spec.loudness || !covers_file(spec.loudness->applies_to, file.is_stem)) return;
  const auto& rule = *spec.loudness;
  judge_integrated(rule, file, recorder);
  if (rule.max_short_term_lufs) judge_short_term(*rule.max_short_term_lufs, file, recorder);
  // Either bound on its own is enough. This test is also what lets judge_range assume that one of
  // them is there.
  if (rule.min_range_lu || rule.max_range_lu) judge_range(rule, file, recorder);
}

void judge_true_peak(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  if (!spec.true_peak || !covers_file(spec.true_peak->applies_to, file.is_stem)) return;
  const auto& rule = *spec.true_peak;
  // The allowance is mentioned only when there is one: a ceiling of -1 with 0.2 reads "at most
  // -1.0 dBTP (+0.2 dB allowed)", and with 0 the bracket is dropped.
  auto expected = rule.tolerance_db > 0 ? fmt::format("at most {} dBTP (+{} dB allowed)", decimals(rule.max_dbtp, 1),
                                                      decimals(rule.tolerance_db, 1))
                                        : fmt::format("at most {} dBTP", decimals(rule.max_dbtp, 1));
  if (!file.true_peak_dbtp) {
    // A missing peak can mean two things. A silent or blank file has nothing that could go over
    // the ceiling and passes; without such a sign the peak is unknown, and so is the verdict.
    const bool silent = file.quality && (file.quality->silent || file.quality->blank);
    // Both arms name FileVerdict because a bare braced list can't be an operand of a conditional.
    // Only the chosen arm runs, so the expected text is moved once.
    record_file_result(recorder, file, RuleId::TruePeak,
                       silent ? FileVerdict{.outcome = Outcome::Pass,
                                            .expected = std::move(expected),
                                            .found = "silent",
                                            .evidence = "The file is silent, so it has no peaks."}
                              : FileVerdict{.outcome = Outcome::NotChecked,
                                            .expected = std::move(expected),
                                            .found = std::string(kCouldntMeasure),
                                            .evidence = "Couldn't measure: the audio couldn't be decoded."});
    return;
  }
  const double peak = *file.true_peak_dbtp;
  // The tolerance widens the ceiling for the verdict only; an overshoot is told from the ceiling itself.
  const bool within = meets_upper_limit(peak, rule.max_dbtp + rule.tolerance_db);
  // With a ceiling of -1 and a tolerance of 0.2 the verdict turns at -0.8. A peak of -0.9 passes;
  // one of -0.7 fails and is told as 0.3 dB over, counted from -1.
  if (within) {
    record_file_result(recorder, file, RuleId::TruePeak,
                       {.outcome = Outcome::Pass,
                        .expected = std::move(expected),
                        .found = fmt::format("{} dBTP", decimals(peak, 1)),
                        .evidence = fmt::format("The highest true peak is {} dBTP.", decimals(peak, 1))});
    return;
  }
  // Wanted only for a failure, so a peak within the tolerance is recorded without any places, even
  // if some were noted.
  auto overs = spans_of_kind(file.spans, SpanKind::TruePeakOver);
  record_file_result(
      recorder, file, RuleId::TruePeak,
      {.outcome = Outcome::Fail,
       .expected = std::move(expected),
       .found = fmt::format("{} dBTP", decimals(peak, 1)),
       .evidence = fmt::format("The highest true peak is {} dBTP, {} dB over the ceiling{}.", decimals(peak, 1),
                               decimals(peak - rule.max_dbtp, 1), first_at_text(overs))});
  // Moved only now, after first_at_text has read the first span for the evidence.
  recorder.attach_spans(std::move(overs));
}

}  // namespace vorn::delivery
