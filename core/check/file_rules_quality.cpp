/*
 * Judges the signal quality of a file from facts measured earlier: clipping, DC offset, silence,
 * headroom, limiting, and for stereo files whether the two sides differ and stay in phase.
 * judge_quality leaves at once for a file the rules don't cover, records NotChecked for each rule
 * asked when there are no quality facts, and otherwise calls one judge for each rule that is set.
 * Each judge records its result first and then attaches the places it concerns, if it has any.
 * quality_rules_asked lists the same rules under the same conditions and in the same order, so a
 * new rule belongs in both.
 */
#include "core/check/file_rules_quality.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "core/check/file_rules.hpp"
#include "core/spec/spec_text.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kNotStereo = "Doesn't apply: the file isn't stereo.";

// An unknown channel count compares unequal to 2, so such a file is treated as not stereo.
bool is_stereo(const FileFacts& file) { return file.channels == 2; }

// The whole-file correlation is left out only when a channel holds nothing but zeros; in a file with sound in it
// that is one dead channel, most often a bounce or routing mistake, and never a stretch too quiet to read.
bool one_channel_silent(const FileFacts& file, const QualityFacts& quality) {
  // The blank and silent tests rule out files where neither side has sound. Without them, a
  // missing correlation would be blamed on one dead channel in a file that is empty throughout.
  return is_stereo(file) && !quality.blank && !quality.silent && !quality.correlation;
}

// Has no capital and no full stop because it is set into longer sentences, after "because" in
// judge_dual_mono and after "Couldn't measure:" in judge_phase.
constexpr std::string_view kOneChannelSilent =
    "one channel is silent from start to end (every sample is zero). Check the bounce or the routing";

// The count of runs alone decides the verdict. The spans only add where the first one starts and
// are attached afterwards.
void judge_clipping(const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  const auto runs = quality.clipped_runs;
  auto clipped = spans_of_kind(file.spans, SpanKind::Clipping);
  const auto plural = runs == 1 ? "" : "s";
  // Starts as a pass, so the two branches below without runs only have to fill in the evidence.
  FileVerdict verdict{.outcome = Outcome::Pass, .expected = "no clipped samples", .found = "none"};
  if (runs > 0) {
    verdict.outcome = Outcome::Fail;
    verdict.found = fmt::format("{} place{}", runs, plural);
    // A file whose peak shows below 0.0 dBFS has no sample at full scale: its runs are flat at its own peak.
    const auto peak = quality.sample_peak_dbfs;
    // A peak of -0.3 gives "flat at its -0.3 dBFS peak". A peak of 0 or above, or none at all,
    // gives the full-scale wording.
    const std::string how = peak && *peak < 0
                                ? fmt::format(
                                      "3 or more samples in a row flat at its {:.1f} dBFS peak: clipped, then turned "
                                      "down",
                                      *peak)
                                : std::string("3 or more samples in a row at full scale");
    // The number of places comes from the count, not from the list of spans, so it holds even when
    // the list is empty and the start time is left out.
    verdict.evidence = fmt::format("Clips in {} place{}{} ({}).", runs, plural, first_at_text(clipped), how);
  } else if (quality.float_overs > 0) {
    verdict.evidence =
        "No clipping. It goes over full scale in places, but it's a 32-bit float file, so nothing is lost yet: it "
        "will clip if converted to 16 or 24-bit as it is.";
  } else {
    verdict.evidence = "No clipped samples.";
  }
  record_file_result(recorder, file, RuleId::Clipping, std::move(verdict));
  // The spans can be moved here because the evidence has already taken its start time from them.
  recorder.attach_spans(std::move(clipped));
}

void judge_dc_offset(double limit, const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  // With a limit of 0.1, an offset of 0.104 rounds to 0.10 and passes, and 0.106 rounds to 0.11
  // and fails. An offset that is not a number stays so through the rounding and fails.
  const double offset = quality.dc_offset_pct;
  // Judged as it is shown, to the hundredth of a percent, as the loudness and peak readings are judged to the tenth
  // they are shown in: a file reading "0.10%" failed "at most 0.1%" when it sat a few thousandths over.
  // The limit is shown and held to the hundredth too, so a limit of 0.05% reads and counts as 0.05.
  const double shown = std::round(offset * 100.0) / 100.0;
  record_file_result(recorder, file, RuleId::DcOffset,
                     {.outcome = meets_upper_limit(shown, shown_dc_offset_limit(limit)) ? Outcome::Pass : Outcome::Fail,
                      .expected = fmt::format("at most {}%", dc_offset_limit_text(limit)),
                      .found = fmt::format("{}%", decimals(offset, 2)),
                      .evidence = fmt::format("The waveform sits {}% off centre.", decimals(offset, 2))});
}

void judge_silence(const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  // Starts as a failure, and only the last branch turns it into a pass.
  FileVerdict verdict{.outcome = Outcome::Fail, .expected = "sound in every file"};
  // Blank is asked before silent because it is the narrower finding: a file marked as both is
  // reported as having nothing but zeros, which points to the render and not to a quiet recording.
  if (quality.blank) {
    verdict.found = "blank";
    verdict.evidence = "Every sample is zero: an empty or failed render.";
  } else if (quality.silent) {
    verdict.found = "silent";
    verdict.evidence = "Below -60 dBFS for its whole length.";
  } else {
    verdict.outcome = Outcome::Pass;
    verdict.found = "has sound";
    verdict.evidence = "The file has sound in it.";
  }
  record_file_result(recorder, file, RuleId::Silence, std::move(verdict));
}

// Headroom is given as a positive number and compared as a negative ceiling. Asking for 6 dB means
// peaks at or below -6: a peak of -7.2 passes with 7.2 dB left, and one of -4 fails with 4.
void judge_headroom(double headroom, const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  auto expected =
      fmt::format("peaks at or below {} dB ({} dB headroom)", decimals(-headroom, 1), decimals(headroom, 1));
  // The true peak is the truer reading; a file measured without it is judged on its sample peak.
  const auto peak = file.true_peak_dbtp ? file.true_peak_dbtp : quality.sample_peak_dbfs;
  // Follows the same choice as the peak above. If the two tests came apart, a sample peak could be
  // labelled as a true peak.
  const std::string_view unit = file.true_peak_dbtp ? "dBTP" : "dBFS";
  // With neither kind of peak there is nothing that could use up the headroom, so this is a pass
  // and not NotChecked.
  if (!peak) {
    record_file_result(recorder, file, RuleId::Headroom,
                       {.outcome = Outcome::Pass,
                        .expected = std::move(expected),
                        .found = "silent",
                        .evidence = "The file is silent, so it has all the headroom there is."});
    return;
  }
  // A peak above zero leaves a negative amount: +0.5 reads as "-0.5 dB headroom".
  record_file_result(recorder, file, RuleId::Headroom,
                     {.outcome = meets_upper_limit(*peak, -headroom) ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = fmt::format("{} {} ({} dB headroom)", decimals(*peak, 1), unit, decimals(-*peak, 1)),
                      .evidence = fmt::format("The loudest peak is {} {}, leaving {} dB of headroom. Headroom is the "
                                              "space above the peaks, not how loud the file sounds.",
                                              decimals(*peak, 1), unit, decimals(-*peak, 1))});
}

void judge_limiting(const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  FileVerdict verdict{.expected = "no master limiting"};
  // The answer has three states. This test asks whether there is an answer at all, and the next
  // one looks at the answer itself; dropping its asterisk would let a plain "no" fall through to
  // the failure.
  if (!quality.looks_limited) {
    verdict.outcome = Outcome::NotChecked;
    verdict.found = std::string(kCouldntMeasure);
    verdict.evidence = "Couldn't measure: the file is too short or too quiet to judge.";
  } else if (!*quality.looks_limited) {
    verdict.outcome = Outcome::Pass;
    verdict.found = "doesn't look limited";
    verdict.evidence = "The peaks move freely, as they do without a limiter (a guess from the shape of the peaks).";
    // Marks the result as a guess, as the failing branch does too. The NotChecked branch leaves
    // the mark alone, since nothing was guessed there.
    verdict.measured = false;
  } else {
    verdict.outcome = Outcome::Fail;
    verdict.found = "looks limited";
    verdict.evidence = fmt::format(
        "Looks limited: the peaks sit pinned at one level most of the time, only {} dB above the loudness. This is a "
        "guess from the shape of the peaks: listen to confirm.",
        decimals(quality.plr_db.value_or(0), 1));
    verdict.measured = false;
  }
  record_file_result(recorder, file, RuleId::Limiting, std::move(verdict));
}

void judge_dual_mono(const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  // Starts as NotChecked with its found text filled in, so the first two branches below add only
  // the reason.
  FileVerdict verdict{.outcome = Outcome::NotChecked,
                      .expected = "real stereo (left and right differ)",
                      .found = std::string(kCouldntMeasure)};
  // Asked first, so that a mono file is told the rule doesn't apply instead of being called silent
  // for want of a left and right comparison.
  if (!is_stereo(file)) {
    verdict.evidence = std::string(kNotStereo);
  } else if (!quality.dual_mono || quality.silent || quality.blank) {
    // Silent channels are alike without being a copy of each other: nothing can be told from them either way.
    verdict.evidence = "Couldn't measure: the file is silent.";
  } else if (*quality.dual_mono) {
    verdict.outcome = Outcome::Fail;
    verdict.found = "dual mono";
    verdict.evidence = "Left and right are the same: it's mono in a stereo file.";
  } else {
    // One dead channel passes this rule, because the two sides do differ. The evidence says so
    // openly, so the pass isn't taken for real stereo.
    verdict.outcome = Outcome::Pass;
    verdict.found = "stereo";
    verdict.evidence = one_channel_silent(file, quality)
                           ? fmt::format("Left and right differ, but only because {}.", kOneChannelSilent)
                           : std::string("Left and right differ.");
  }
  record_file_result(recorder, file, RuleId::DualMono, std::move(verdict));
}

void judge_phase(double limit, const FileFacts& file, const QualityFacts& quality, ResultRecorder& recorder) {
  auto expected = fmt::format("correlation at least {} throughout", signed_decimals(limit, 2));
  // The verdict rests on the worst stretch and not on the whole file, where a short passage out of
  // phase could be outweighed by the rest.
  const auto lowest = quality.min_window_correlation;
  if (!is_stereo(file) || !lowest) {
    // The reasons run from the plainest to the most general: not stereo, then a dead channel, then
    // no stretch loud enough. The last would mislead in the first two cases, so it has to stay
    // last.
    std::string evidence = !is_stereo(file)                    ? std::string(kNotStereo)
                           : one_channel_silent(file, quality) ? fmt::format("Couldn't measure: {}.", kOneChannelSilent)
                                                               : "Couldn't measure: no stretch is loud enough to read.";
    record_file_result(recorder, file, RuleId::Phase,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = std::string(kCouldntMeasure),
                        .evidence = std::move(evidence)});
    return;
  }
  // With a limit of -0.2, a lowest reading of -0.15 passes and one of -0.35 fails.
  const bool within = meets_lower_limit(*lowest, limit);
  auto against = spans_of_kind(file.spans, SpanKind::OutOfPhase);
  // A pass quotes the whole-file figure too, falling back on the lowest one where it is missing. A
  // failure gives the start of the first bad stretch instead.
  auto evidence =
      within ? fmt::format("Left and right stay in phase (lowest correlation {}; whole file {}).",
                           signed_decimals(*lowest, 2), signed_decimals(quality.correlation.value_or(*lowest), 2))
             : fmt::format(
                   "Left and right work against each other in places (lowest correlation {}{}): those parts "
                   "get quieter or vanish in mono.",
                   signed_decimals(*lowest, 2), first_at_text(against));
  record_file_result(recorder, file, RuleId::Phase,
                     {.outcome = within ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = fmt::format("lowest {}", signed_decimals(*lowest, 2)),
                      .evidence = std::move(evidence)});
  // Runs for a pass as well, so stretches noted in the file are kept with the result whatever the
  // verdict.
  recorder.attach_spans(std::move(against));
}

}  // namespace

// For the rules with a limit, the test is whether one is set and not what it is: a lowest
// correlation of 0 is still a rule that gets asked.
std::vector<RuleId> quality_rules_asked(const QualityRules& rules) {
  std::vector<RuleId> asked;
  if (rules.no_clipping) asked.push_back(RuleId::Clipping);
  if (rules.max_dc_offset_pct) asked.push_back(RuleId::DcOffset);
  if (rules.no_silent_files) asked.push_back(RuleId::Silence);
  if (rules.min_headroom_db) asked.push_back(RuleId::Headroom);
  if (rules.no_limiting) asked.push_back(RuleId::Limiting);
  if (rules.no_dual_mono) asked.push_back(RuleId::DualMono);
  if (rules.min_correlation) asked.push_back(RuleId::Phase);
  return asked;
}

void judge_quality(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  if (!spec.quality || !covers_file(spec.quality->applies_to, file.is_stem)) return;
  const auto& rules = *spec.quality;
  // Without quality facts each rule asked still gets a result of its own, so none goes missing
  // from the report. The limits aren't put into words here and the expected text stays empty.
  if (!file.quality) {
    for (const auto rule : quality_rules_asked(rules)) {
      record_file_result(recorder, file, rule,
                         {.outcome = Outcome::NotChecked,
                          .found = std::string(kCouldntMeasure),
                          .evidence = "Couldn't measure: the audio couldn't be decoded."});
    }
    return;
  }
  const auto& quality = *file.quality;
  // The order from here on is the order in which the results are recorded. The limits can be
  // dereferenced because each call is made only when its limit is set.
  if (rules.no_clipping) judge_clipping(file, quality, recorder);
  if (rules.max_dc_offset_pct) judge_dc_offset(*rules.max_dc_offset_pct, file, quality, recorder);
  if (rules.no_silent_files) judge_silence(file, quality, recorder);
  if (rules.min_headroom_db) judge_headroom(*rules.min_headroom_db, file, quality, recorder);
  if (rules.no_limiting) judge_limiting(file, quality, recorder);
  if (rules.no_dual_mono) judge_dual_mono(file, quality, recorder);
  if (rules.min_correlation) judge_phase(*rules.min_correlation, file, quality, recorder);
}

}  // namespace vorn::delivery
