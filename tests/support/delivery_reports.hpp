/*
 * Builds results, tracks and a whole report from fixed values, without measuring audio.
 * rule_result passes its values through the real ResultRecorder, and result_of is a shorthand over
 * it for cases where the texts don't matter. mixed_report makes its results with rule_result, then
 * derives the counts from them and the verdict from the counts, so the results have to be in place
 * first.
 */
#pragma once

// Check reports as the delivery check leaves them, for the tests of what is made from a finished report.

#include <string>
#include <utility>
#include <vector>

#include "core/verdict/report.hpp"

namespace vorn::test {

// A result as the recorder makes it, with its severity, advice and spans set afterwards.
inline delivery::RuleResult rule_result(delivery::NewResult values,
                                        delivery::RuleSeverity severity = delivery::RuleSeverity::MustPass,
                                        std::string fix = {}, std::vector<delivery::Span> spans = {}) {
  // The recorder is given a severity for this one rule, read from `values` before the next line
  // moves it away.
  delivery::ResultRecorder recorder({{values.rule, severity}});
  recorder.record_result(std::move(values));
  recorder.attach_spans(std::move(spans));
  // Taking the results uses the recorder up, so the spans must be attached before this. One result
  // was recorded, which is why front() is the one to finish.
  auto results = std::move(recorder).take_results();
  results.front().fix = std::move(fix);
  return results.front();
}

// A result with the outcome, severity and spans a case needs, and placeholder texts.
inline delivery::RuleResult result_of(delivery::RuleId rule, delivery::Outcome outcome, std::string subject,
                                      delivery::RuleSeverity severity = delivery::RuleSeverity::MustPass,
                                      std::vector<delivery::Span> spans = {}) {
  // The one-letter texts stand where mixed_report puts the expected value, the found value and the
  // explanation. No track is named and the fix stays empty.
  return rule_result({rule, outcome, std::move(subject), std::nullopt, "e", "f", "w", true}, severity, "",
                     std::move(spans));
}

// A track with the versions found for it and `stems` stems named "stem N.wav".
inline delivery::TrackVersions track_of(std::string name, std::vector<delivery::FoundVersion> found,
                                        std::size_t stems = 0) {
  delivery::TrackVersions track;
  track.track = std::move(name);
  track.found = std::move(found);
  // Numbering starts at 0: `stems` = 2 gives "stem 0.wav" and "stem 1.wav".
  for (std::size_t i = 0; i < stems; ++i) track.stems.push_back("stem " + std::to_string(i) + ".wav");
  return track;
}

// A report with every outcome, both severities, spans, texts that need quoting and texts that a spreadsheet would
// take for formulas; its counts and verdict are those of its results.
inline delivery::DeliveryReport mixed_report() {
  using namespace delivery;
  DeliveryReport report;
  report.root = "/deliveries/Album";
  report.spec.name = "Mix, final";
  report.spec.revision = 3;
  report.spec.origin = Origin{OriginKind::Customer, "Acme", "", false, "", std::nullopt};
  // Agrees with the WarningOnly passed for the Loudness result below. That result takes its
  // severity from its own argument, not from this map, so change both together.
  report.spec.severity = {{RuleId::Loudness, RuleSeverity::WarningOnly}};

  FileFacts song;
  song.rel_path = "Mixes/Song A.wav";
  song.file_name = "Song A.wav";
  song.format = DeliveryFormat::Wav;
  song.format_label = "WAV";
  song.sample_rate = 48000;
  song.bit_depth = 24;
  song.channels = 2;
  song.duration_secs = 183.5;
  // 183.5 s × 48000 frames a second = 8,808,000; keep the three fields in step.
  song.frames = 8808000;
  song.lufs = -9.2;
  song.true_peak_dbtp = 0.3;
  song.quality = QualityFacts{.sample_peak_dbfs = -0.1, .dc_offset_pct = 0.01, .dual_mono = false};
  song.spans = {Span{SpanKind::TruePeakOver, 12.0, 12.05, "0.3 dBTP"}};
  song.version =
      VersionGuess{{VersionKind::FullMix}, lexicon::Confidence::Medium, "no other version named", "Song A", "song a"};
  FileFacts caf;
  // An unreadable file: only its names, label and error are filled in, and the measured fields
  // keep their defaults.
  caf.rel_path = "Extras/Loop.caf";
  caf.file_name = "Loop.caf";
  caf.format_label = "CAF";
  caf.error = "Vorn can't read this kind of file yet.";
  report.files = {caf, song};

  // Song A has a full mix and lacks an instrumental, which is what the Versions warning below
  // reports.
  report.tracks = {
      TrackVersions{"Song A",
                    "song a",
                    {FoundVersion{VersionKind::FullMix, {"Mixes/Song A.wav"}, lexicon::Confidence::Medium}},
                    {VersionKind::Instrumental},
                    {}}};
  report.loose_stems = {"@stem.wav"};

  // Times chosen for how they print: 62.5 lies past the first minute, and 119.96 rounds to 120.0
  // at one decimal, so minutes split off before rounding would give 1:60.0 instead of 2:00.0.
  const std::vector<Span> peaks = {
      {SpanKind::TruePeakOver, 3.5, 3.6, "0.3 dBTP"},     {SpanKind::TruePeakOver, 62.5, 64.0, "0.1 dBTP"},
      {SpanKind::TruePeakOver, 83.2, 83.25, "0.2 dBTP"},  {SpanKind::TruePeakOver, 119.96, 125.0, "0.3 dBTP"},
      {SpanKind::TruePeakOver, 130.0, 131.0, "0.1 dBTP"}, {SpanKind::TruePeakOver, 140.0, 141.0, "0.1 dBTP"},
  };
  // One pass, three fails, two warnings and one not checked. Of the fails, Loudness is
  // WarningOnly, leaving TruePeak and MetadataCodes as must-pass failures, both on "Mixes/Song
  // A.wav". The awkward texts are spread over different fields: a comma in "a,b.wav", quotes and a
  // line break in the TruePeak texts, a tab and carriage return in the ISRC one, and openings of
  // =, @, + and - elsewhere. Tests of exported text lose cases if these are tidied.
  report.results = {
      rule_result({RuleId::Readable, Outcome::Pass, "Mixes/Song A.wav", "Song A", "a complete, readable file",
                   "readable", "The file reads to its end.", true}),
      rule_result({RuleId::Loudness, Outcome::Fail, "a,b.wav", std::nullopt, "-14.0 LUFS \u00b1 1.0 LU", "-9.2 LUFS",
                   "It's 4.8 LU louder than the target.", true},
                  RuleSeverity::WarningOnly, "Turn it down by 4.8 dB."),
      rule_result({RuleId::TruePeak, Outcome::Fail, "Mixes/Song A.wav", "Song A", "at most -1.0 dBTP", "+0.3 dBTP",
                   "The \"true\" peak goes over the ceiling.", true},
                  RuleSeverity::MustPass, "Lower the limiter's ceiling\nand render again.", peaks),
      rule_result({RuleId::Limiting, Outcome::NotChecked, "=HYPERLINK(\"x\")", std::nullopt, "no master limiting",
                   "couldn't measure", "Too short to judge.", false}),
      rule_result({RuleId::Versions, Outcome::Warn, "Song A", "Song A", "fullMix, instrumental", "fullMix",
                   "No instrumental was found.", false},
                  RuleSeverity::MustPass, "Add the instrumental."),
      rule_result({RuleId::Stems, Outcome::Warn, "@stem.wav", std::nullopt, "a stem that belongs to a track",
                   "no matching track", "This stem matches no track.", true}),
      rule_result({RuleId::MetadataCodes, Outcome::Fail, "Mixes/Song A.wav", "Song A", "a valid ISRC", "-1+2",
                   "\tThe ISRC isn't one.\r", true}),
  };
  // The null test's figures are set by hand, `passed` included; nothing here works it out from the
  // residual. Both timelines have two values, so they stay the same length.
  audio::NullResult null_result;
  null_result.mix = "Song A.wav";
  null_result.stems = {"Song A Drums.wav", "Song A Bass.wav"};
  null_result.sample_rate = 48000;
  null_result.length_secs = 183.5;
  null_result.residual_db = -62.4;
  null_result.passed = true;
  null_result.timeline = {-90.5f, -120.0f};
  null_result.mix_timeline = {-12.25f, -14.0f};
  null_result.differences = {audio::DiffSpan{1.0, 1.5, -40.2}};
  report.null_tests = {TrackNull{"Song A", null_result}};
  // Derived rather than typed in, so adding or changing a result above keeps both right; passed_by
  // needs the counts first.
  report.counts = count_outcomes(report.results);
  report.passed = passed_by(report.counts);
  report.notes = {"1 item couldn't be read and were left out."};
  // The plain texts are fixed and don't follow the results: "2 problems" in "1 file" are the two
  // must-pass failures, and "0:03.5" is the start of the first peak span, 3.5 s. Edit them by hand
  // when those change.
  report.plain.headline = "Not ready to send: 2 problems to fix in 1 file or track.";
  report.plain.files = {PlainFile{"Mixes/Song A.wav",
                                  "Fails: 2 things to fix",
                                  {PlainItem{"True peak: The \"true\" peak goes over the ceiling.", "0:03.5",
                                             "Lower the limiter's ceiling", true, "fail"}}}};
  return report;
}

}  // namespace vorn::test
