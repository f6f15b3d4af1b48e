/*
 * Judges delivery rules against file facts built in memory, so no audio is read, and checks the
 * outcome, order and exact wording of the results. A case starts from one well-measured mix, or
 * its stem form, changes the readings it is about and pairs that with a spec that switches on
 * chosen rules. The naming pattern is compiled first, then spec, facts and pattern go to the
 * evaluator, which writes into a recorder whose results are taken out at the end. The table tests
 * pick one rule's result per row and compare all its texts, so a reworded message breaks them. The
 * last two tests call the text and limit helpers directly.
 */
#include "core/check/file_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// A NaN compares false with any number, so a limit written as "fail when over" would let it
// through. The tests use it to hold the rules to the opposite: pass only when the reading is shown
// to meet the limit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 48 kHz, 24-bit stereo WAV mix of the track "Song", measured throughout with nothing wrong in it.
FileFacts measured_mix() {
  FileFacts file;
  file.rel_path = "Song/Song_Full.wav";
  file.file_name = "Song_Full.wav";
  file.format = DeliveryFormat::Wav;
  file.format_label = "WAV";
  file.sample_rate = 48000;
  file.bit_depth = 24;
  file.channels = 2;
  file.duration_secs = 180;
  // Frames are the length times the rate: 180 s at 48000 Hz is 8,640,000. Cases that change the
  // sample rate leave this count as it is, so it no longer agrees with the rate there.
  file.frames = 180 * 48000;
  file.lufs = -14.0;
  file.true_peak_dbtp = -1.5;
  // Fills the optional, which the helpers below rely on: they reach through it without a test, so
  // a mix built here must have quality readings unless a case drops them on purpose.
  auto& quality = file.quality.emplace();
  quality.sample_peak_dbfs = -1.6;
  quality.dual_mono = false;
  quality.correlation = 0.6;
  quality.min_window_correlation = 0.2;
  quality.short_term_max_lufs = -9.0;
  quality.momentary_max_lufs = -7.0;
  quality.loudness_range_lu = 6.0;
  quality.looks_limited = false;
  // Agrees with the readings above: a true peak of -1.5 less a loudness of -14.0 gives 12.5.
  // Changing one of those in a case doesn't update this one.
  quality.plr_db = 12.5;
  // The track given here is what results carry as their track. Cases that clear the version expect
  // results with no track.
  file.version = VersionGuess{.kinds = {VersionKind::FullMix},
                              .confidence = lexicon::Confidence::High,
                              .reason = "the name says full",
                              .track = "Song",
                              .track_key = "song"};
  return file;
}

// Hands the callback its own new copy, so a change made for one case can't leak into the next. The
// callback runs before this returns, which is why callers may capture their arguments by
// reference. It must not be empty: calling an empty std::function throws.
FileFacts mix_where(const std::function<void(FileFacts&)>& change) {
  auto file = measured_mix();
  change(file);
  return file;
}

// The same measured file, delivered as a stem of the track (stems carry no version guess).
FileFacts stem_where(const std::function<void(FileFacts&)>& change) {
  auto file = measured_mix();
  file.rel_path = "Song/Stems/Bass.wav";
  file.file_name = "Bass.wav";
  file.is_stem = true;
  // Cleared before the callback runs, so a case could still put a version back. Without a version
  // the results are expected to have no track, which the stem test checks.
  file.version.reset();
  change(file);
  return file;
}

// A default spec asks for nothing and yields no results, so the rules in play are just those the
// callback sets. The name is only a label and appears in none of the texts compared here.
DeliverySpec spec_where(const std::function<void(DeliverySpec&)>& change) {
  DeliverySpec spec;
  spec.name = "Test spec";
  change(spec);
  return spec;
}

// The one route from a spec and a file to results. The order matters: the pattern must be compiled
// and the recorder must have the spec's severities before the rules run, since each result comes
// out with its severity already set.
std::vector<RuleResult> evaluated(const DeliverySpec& spec, const FileFacts& file) {
  std::optional<NamingPattern> naming;
  if (spec.naming) {
    // A pattern that doesn't compile leaves naming empty and raises no failure here, so a mistyped
    // pattern in a test shows up later as an unexpected or absent naming result.
    if (auto compiled = compile_naming_pattern(spec.naming->pattern)) naming = *compiled;
  }
  ResultRecorder recorder(spec.severity);
  evaluate_file_rules(spec, file, naming, recorder);
  // Taking the results needs an rvalue recorder, hence the move. The recorder is a local that
  // isn't used again, so giving up its contents costs nothing.
  return std::move(recorder).take_results();
}

// Keeps both order and repeats, so comparing against a list also catches a rule that was judged
// twice or out of turn.
std::vector<RuleId> rules_of(const std::vector<RuleResult>& results) {
  std::vector<RuleId> rules;
  for (const auto& result : results) rules.push_back(result.rule);
  return rules;
}

// The one result of `rule`; fails the test when there isn't exactly one.
RuleResult only(const std::vector<RuleResult>& results, RuleId rule) {
  std::vector<RuleResult> found;
  for (const auto& result : results) {
    if (result.rule == rule) found.push_back(result);
  }
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return from the function without
  // a value and so don't compile in one that returns a result.
  EXPECT_EQ(found.size(), 1u) << display_name(rule);
  // With no match a default result is returned, so the caller's own comparisons go on and fail
  // readably instead of reading the front of an empty vector. With several matches the first is
  // used, after the failure above.
  return found.empty() ? RuleResult{} : found.front();
}

// Each span lasts one second. The texts tested here quote only the start, so the end matters just
// for comparing whole spans with one another.
Span span_at(SpanKind kind, double start, std::string worst) {
  return Span{.kind = kind, .start_secs = start, .end_secs = start + 1.0, .worst = std::move(worst)};
}

// One rule judged for one file: its outcome and its three texts exactly.
struct RuleCase {
  // A view, not a copy: it must point at text that outlives the table, which the string literals
  // used in the rows do.
  std::string_view what;
  DeliverySpec spec;
  FileFacts file;
  RuleId rule;
  Outcome outcome;
  std::string expected;
  std::string found;
  std::string evidence;
};

// Runs each row on its own through evaluated. A spec may ask for more than the rule under test, as
// a loudness spec with a range limit does; only picks out the row's rule and the other results are
// ignored.
void expect_cases(const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    // Puts the row's description into the failure message. Without it a mismatch in a long table
    // would give no hint of which row it came from.
    SCOPED_TRACE(c.what);
    const auto result = only(evaluated(c.spec, c.file), c.rule);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.expected, c.expected);
    EXPECT_EQ(result.found, c.found);
    EXPECT_EQ(result.evidence, c.evidence);
  }
}

// These specs are built once, before the tests run, and are const, so rows can share them without
// affecting each other.
const auto kWav = spec_where([](DeliverySpec& s) { s.audio.formats = {DeliveryFormat::Wav}; });
const auto kWavOrAiff = spec_where([](DeliverySpec& s) {
  s.audio.formats = {DeliveryFormat::Wav, DeliveryFormat::Aiff};
});
const auto k48k = spec_where([](DeliverySpec& s) { s.audio.sample_rates = {48000}; });
// The order of this list is the order in which the expected text names the rates: "44.1 kHz, 48
// kHz or 88.2 kHz".
const auto kThreeRates = spec_where([](DeliverySpec& s) { s.audio.sample_rates = {44100, 48000, 88200}; });
const auto kThreeDepths = spec_where([](DeliverySpec& s) { s.audio.bit_depths = {16, 24, 32}; });
const auto k24Bit = spec_where([](DeliverySpec& s) { s.audio.bit_depths = {24}; });
const auto kStereo = spec_where([](DeliverySpec& s) { s.audio.channels = {2}; });
const auto kMonoOrStereo = spec_where([](DeliverySpec& s) { s.audio.channels = {1, 2}; });
const auto kTitleVersion = spec_where([](DeliverySpec& s) { s.naming = NamingRule{.pattern = "{title}_{version}"}; });

// The outcome of the format rule comes from the format field and its wording from the label. That
// is how an "RF64" label still passes under WAV: the format stays Wav and only the text changes.
TEST(FileRules, FormatRateDepthAndChannelsAreJudgedFromTheHeader) {
  // Rates are compared as whole hertz while the text is rounded. 48001 Hz fails under 48000 and
  // prints as "48.0 kHz", and the odd decimal is what tells it apart from the "48 kHz" asked for.
  // A rate or channel count that is absent gives NotChecked, not Fail.
  expect_cases({
      {"a WAV file under WAV or AIFF", kWavOrAiff, measured_mix(), RuleId::Format, Outcome::Pass, "WAV or AIFF", "WAV",
       "The file is WAV (read from its contents)."},
      {"an RF64 file counts as WAV", kWav, mix_where([](FileFacts& f) { f.format_label = "RF64"; }), RuleId::Format,
       Outcome::Pass, "WAV", "RF64", "The file is RF64 (read from its contents)."},
      {"an unknown format fails", kWav, mix_where([](FileFacts& f) {
         // A container that maps to no known format has an empty format but still a label. The
         // rule must fail it and name it by that label instead of leaving it unchecked.
         f.format.reset();
         f.format_label = "CAF";
       }),
       RuleId::Format, Outcome::Fail, "WAV", "CAF", "The file is CAF; the spec asks for WAV."},
      {"a FLAC file under WAV or AIFF", kWavOrAiff, mix_where([](FileFacts& f) {
         f.format = DeliveryFormat::Flac;
         f.format_label = "FLAC";
       }),
       RuleId::Format, Outcome::Fail, "WAV or AIFF", "FLAC", "The file is FLAC; the spec asks for WAV or AIFF."},
      {"44.1 kHz under 48 kHz", k48k, mix_where([](FileFacts& f) { f.sample_rate = 44100; }), RuleId::SampleRate,
       Outcome::Fail, "48 kHz", "44.1 kHz", "The header says 44.1 kHz (44100 Hz)."},
      {"88.2 kHz among three rates", kThreeRates, mix_where([](FileFacts& f) { f.sample_rate = 88200; }),
       RuleId::SampleRate, Outcome::Pass, "44.1 kHz, 48 kHz or 88.2 kHz", "88.2 kHz",
       "The header says 88.2 kHz (88200 Hz)."},
      {"a rate is compared in whole hertz, not as its kHz text", k48k,
       mix_where([](FileFacts& f) { f.sample_rate = 48001; }), RuleId::SampleRate, Outcome::Fail, "48 kHz", "48.0 kHz",
       "The header says 48.0 kHz (48001 Hz)."},
      {"no sample rate in the header", k48k, mix_where([](FileFacts& f) { f.sample_rate.reset(); }), RuleId::SampleRate,
       Outcome::NotChecked, "48 kHz", "unknown", "The file doesn't say its sample rate."},
      {"a 32-bit float file under 16, 24 or 32", kThreeDepths, mix_where([](FileFacts& f) {
         f.bit_depth = 32;
         // Being float doesn't enter into the match: 32 is in the allowed list, so the file
         // passes, and the flag only turns the found text into "32-bit float".
         f.is_float = true;
       }),
       RuleId::BitDepth, Outcome::Pass, "16-bit, 24-bit or 32-bit (float or integer)", "32-bit float",
       "The file is 32-bit float."},
      {"16-bit under 24-bit", k24Bit, mix_where([](FileFacts& f) { f.bit_depth = 16; }), RuleId::BitDepth,
       Outcome::Fail, "24-bit", "16-bit", "The file is 16-bit."},
      {"a compressed file has no depth to pass", k24Bit, mix_where([](FileFacts& f) {
         f.format = DeliveryFormat::Mp3;
         f.format_label = "MP3";
         // An absent depth in a compressed format is a failure, since such a format can't meet a
         // bit-depth demand at all. This differs from an absent sample rate, which is merely
         // unknown and gives NotChecked.
         f.bit_depth.reset();
       }),
       RuleId::BitDepth, Outcome::Fail, "24-bit", "no fixed bit depth",
       "MP3 is a compressed format with no fixed bit depth."},
      {"mono under stereo", kStereo, mix_where([](FileFacts& f) { f.channels = 1; }), RuleId::Channels, Outcome::Fail,
       "stereo", "mono", "The file is mono."},
      {"six channels under mono or stereo", kMonoOrStereo, mix_where([](FileFacts& f) { f.channels = 6; }),
       RuleId::Channels, Outcome::Fail, "mono or stereo", "6 channels", "The file is 6 channels."},
      {"stereo under mono or stereo", kMonoOrStereo, measured_mix(), RuleId::Channels, Outcome::Pass, "mono or stereo",
       "stereo", "The file is stereo."},
      {"no channel count", kStereo, mix_where([](FileFacts& f) { f.channels.reset(); }), RuleId::Channels,
       Outcome::NotChecked, "stereo", "couldn't measure",
       "Couldn't measure: the file doesn't say how many channels it has."},
  });
}

TEST(FileRules, NamesAreHeldAgainstThePatternWithoutTheirExtension) {
  // Sets only the file name and leaves the relative path as it was, so these rows also show that
  // the name is judged from file_name. The reference capture is fine because mix_where calls the
  // change at once.
  const auto named = [](std::string name) { return mix_where([&](FileFacts& f) { f.file_name = name; }); };
  // The pattern ends in no extension, so one is cut from the name at its last dot: "song_a.b.wav"
  // is matched as "song_a.b". A dot in first place has no name before it and isn't a cut point, so
  // ".wav" is matched whole and fails for want of an underscore. Matching ignores letter case, but
  // the found text keeps the name's own.
  expect_cases({
      {"fits", kTitleVersion, named("song_instrumental.wav"), RuleId::Naming, Outcome::Pass, "{title}_{version}",
       "song_instrumental", "\"song_instrumental\" fits {title}_{version}."},
      {"letter case aside", kTitleVersion, named("SONG_Clean.WAV"), RuleId::Naming, Outcome::Pass, "{title}_{version}",
       "SONG_Clean", "\"SONG_Clean\" fits {title}_{version}."},
      {"only the last extension goes", kTitleVersion, named("song_a.b.wav"), RuleId::Naming, Outcome::Pass,
       "{title}_{version}", "song_a.b", "\"song_a.b\" fits {title}_{version}."},
      {"doesn't fit", kTitleVersion, named("Song Full.wav"), RuleId::Naming, Outcome::Fail, "{title}_{version}",
       "Song Full", "\"Song Full\" doesn't fit {title}_{version}."},
      {"a leading dot is part of the name", kTitleVersion, named(".wav"), RuleId::Naming, Outcome::Fail,
       "{title}_{version}", ".wav", "\".wav\" doesn't fit {title}_{version}."},
  });
}

TEST(FileRules, APatternThatWritesTheExtensionIsHeldAgainstTheWholeName) {
  const auto named = [](std::string name) { return mix_where([&](FileFacts& f) { f.file_name = name; }); };
  // Takes the pattern as its own string and copies it into the rule, so the spec that comes back
  // holds no reference to the argument.
  const auto pattern = [](std::string text) {
    return spec_where([&](DeliverySpec& s) { s.naming = NamingRule{.pattern = text}; });
  };
  const auto wav = pattern("{title}_{version}.wav");
  // Whether the name keeps its extension depends on how the pattern ends. With ".wav" or ".aif"
  // the whole name is matched; ".mix" isn't an audio extension, so "Song.mix.wav" loses its ".wav"
  // and "Song.mix" fits "{title}.mix". A mismatch is explained further when the extensions differ
  // or the name has none, but "Alpha.wav" under ".wav" gets just the short sentence, as its
  // extension is right.
  expect_cases({
      {"fits", wav, named("Bravo_Full Mix.wav"), RuleId::Naming, Outcome::Pass, "{title}_{version}.wav",
       "Bravo_Full Mix.wav", "\"Bravo_Full Mix.wav\" fits {title}_{version}.wav."},
      {"letter case aside", pattern("{title}_{version}.WAV"), named("song_clean.wav"), RuleId::Naming, Outcome::Pass,
       "{title}_{version}.WAV", "song_clean.wav", "\"song_clean.wav\" fits {title}_{version}.WAV."},
      {"another audio extension", pattern("{title}_{version}.aif"), named("Song_Clean.AIF"), RuleId::Naming,
       Outcome::Pass, "{title}_{version}.aif", "Song_Clean.AIF", "\"Song_Clean.AIF\" fits {title}_{version}.aif."},
      {"the name doesn't fit", wav, named("Alpha.wav"), RuleId::Naming, Outcome::Fail, "{title}_{version}.wav",
       "Alpha.wav", "\"Alpha.wav\" doesn't fit {title}_{version}.wav."},
      {"the extension differs", wav, named("Song_Clean.aif"), RuleId::Naming, Outcome::Fail, "{title}_{version}.wav",
       "Song_Clean.aif",
       "\"Song_Clean.aif\" doesn't fit {title}_{version}.wav: the pattern ends in .wav and the name in .aif."},
      {"no extension", wav, named("Song_Clean"), RuleId::Naming, Outcome::Fail, "{title}_{version}.wav", "Song_Clean",
       "\"Song_Clean\" doesn't fit {title}_{version}.wav: the pattern ends in .wav and the name has no extension."},
      {"a dot that isn't an audio extension stays the name's", pattern("{title}.mix"), named("Song.mix.wav"),
       RuleId::Naming, Outcome::Pass, "{title}.mix", "Song.mix", "\"Song.mix\" fits {title}.mix."},
      // No name holds a "/": the pattern is at fault, not the file, whatever its extension.
      {"a pattern no name can fit", pattern("{title}/{version}.wav"), named("Song_Main.aif"), RuleId::Naming,
       Outcome::Fail, "{title}/{version}.wav", "Song_Main.aif",
       "\"Song_Main.aif\" doesn't fit {title}/{version}.wav: the pattern puts a \"/\" in file names, which no file "
       "name can hold."},
  });
}

// Range and short-term limits live inside the loudness rule, so a target and tolerance must be
// given even when a test is about one of those. The optional callback adds them.
DeliverySpec loudness_spec(double target, double tolerance, const std::function<void(LoudnessRule&)>& change = {}) {
  return spec_where([&](DeliverySpec& s) {
    s.loudness = LoudnessRule{.target_lufs = target, .tolerance_lu = tolerance};
    // The callback defaults to an empty function, and calling one throws, so it is tested first.
    // It runs after the rule has been filled, because it edits the rule in place.
    if (change) change(*s.loudness);
  });
}

// The tolerance is added on top of the ceiling: -1 with 0.5 accepts peaks up to -0.5.
DeliverySpec true_peak_spec(double ceiling, double tolerance) {
  return spec_where(
      [&](DeliverySpec& s) { s.true_peak = TruePeakRule{.max_dbtp = ceiling, .tolerance_db = tolerance}; });
}

// An empty value stands for a file with no integrated reading, which is a different case from a
// very low one: it gives NotChecked, not Fail.
FileFacts mix_at_lufs(std::optional<double> lufs) {
  return mix_where([&](FileFacts& f) { f.lufs = lufs; });
}

TEST(FileRules, IntegratedLoudnessIsHeldToTheTargetAndItsTolerance) {
  // Accepts -15 to -13 LUFS. The limits are tested on the unrounded reading, with a tiny margin
  // for floating-point error.
  const auto target = loudness_spec(-14, 1);
  // Near the lower edge, -15.0000000005 is 5e-10 past it and passes, while -15.00001 is 1e-5 past
  // it and fails, though both print as -15.0. The gap is rounded as well: -14.96 is 0.96 from the
  // target and reads "1.0 LU quieter". A dialogue target is left unchecked even at -23.9 against
  // -24, since the programme reading measures something else and is only quoted.
  expect_cases({
      {"just inside, rounds to the edge", target, mix_at_lufs(-14.96), RuleId::Loudness, Outcome::Pass,
       "-14.0 LUFS ±1.0 LU", "-15.0 LUFS", "Measured -15.0 LUFS integrated: 1.0 LU quieter than the target."},
      {"within 0.05 is on target", target, mix_at_lufs(-14.02), RuleId::Loudness, Outcome::Pass, "-14.0 LUFS ±1.0 LU",
       "-14.0 LUFS", "Measured -14.0 LUFS integrated: on target."},
      {"louder, inside the tolerance", target, mix_at_lufs(-13.2), RuleId::Loudness, Outcome::Pass,
       "-14.0 LUFS ±1.0 LU", "-13.2 LUFS", "Measured -13.2 LUFS integrated: 0.8 LU louder than the target."},
      {"too quiet", target, mix_at_lufs(-16.5), RuleId::Loudness, Outcome::Fail, "-14.0 LUFS ±1.0 LU", "-16.5 LUFS",
       "Measured -16.5 LUFS integrated: 2.5 LU quieter than the target."},
      {"the margin lets a reading that equals the edge pass", target, mix_at_lufs(-15.0000000005), RuleId::Loudness,
       Outcome::Pass, "-14.0 LUFS ±1.0 LU", "-15.0 LUFS",
       "Measured -15.0 LUFS integrated: 1.0 LU quieter than the target."},
      {"past the margin fails, though it reads the same", target, mix_at_lufs(-15.00001), RuleId::Loudness,
       Outcome::Fail, "-14.0 LUFS ±1.0 LU", "-15.0 LUFS",
       "Measured -15.0 LUFS integrated: 1.0 LU quieter than the target."},
      {"no reading", target, mix_at_lufs(std::nullopt), RuleId::Loudness, Outcome::NotChecked, "-14.0 LUFS ±1.0 LU",
       "couldn't measure",
       "Couldn't measure: the file is too quiet (or too short) for an integrated loudness reading."},
      {"a dialogue target is never measured, the programme reading given for reference",
       loudness_spec(-24, 2, [](LoudnessRule& r) { r.dialogue_gated = true; }), mix_at_lufs(-23.9), RuleId::Loudness,
       Outcome::NotChecked, "-24.0 LUFS ±2.0 LU (dialogue)", "couldn't measure",
       "Couldn't measure: this spec asks for dialogue-gated loudness, and Vorn can't pick out the dialogue yet. The "
       "whole programme measures -23.9 LUFS, for reference; dialogue can sit well above or below that."},
      {"a dialogue target without a programme reading",
       loudness_spec(-24, 2, [](LoudnessRule& r) { r.dialogue_gated = true; }), mix_at_lufs(std::nullopt),
       RuleId::Loudness, Outcome::NotChecked, "-24.0 LUFS ±2.0 LU (dialogue)", "couldn't measure",
       "Couldn't measure: this spec asks for dialogue-gated loudness, and Vorn can't pick out the dialogue yet."},
  });
}

TEST(FileRules, ShortTermAndRangeLimitsAreJudgedOnTheQualityReadings) {
  const auto short_term = loudness_spec(-14, 1, [](LoudnessRule& r) { r.max_short_term_lufs = -5; });
  // Sets the reading and the spans separately; neither is worked out from the other. The same
  // spans therefore stay in place for the passing and unmeasured rows, whose texts must not
  // mention a place.
  const auto loud_at = [](std::optional<double> lufs) {
    return mix_where([&](FileFacts& f) {
      f.quality->short_term_max_lufs = lufs;
      // The clipping span comes first in the list on purpose. The text must skip it and take the
      // first span of its own kind, at 83.4 s, which reads "1:23.4".
      f.spans = {span_at(SpanKind::Clipping, 10.0, "full scale"), span_at(SpanKind::ShortTermOver, 83.4, "-3.2 LUFS"),
                 span_at(SpanKind::ShortTermOver, 130.0, "-4.0 LUFS")};
    });
  };
  const auto range_at = [](std::optional<double> lu) {
    return mix_where([&](FileFacts& f) { f.quality->loudness_range_lu = lu; });
  };
  const auto at_most_12 = loudness_spec(-14, 1, [](LoudnessRule& r) { r.max_range_lu = 12; });
  const auto at_least_4 = loudness_spec(-14, 1, [](LoudnessRule& r) { r.min_range_lu = 4; });
  // With both bounds set the expected text becomes one span of values, "4.0 to 12.0 LU", in place
  // of "at least" or "at most".
  const auto from_4_to_12 = loudness_spec(-14, 1, [](LoudnessRule& r) {
    r.min_range_lu = 4;
    r.max_range_lu = 12;
  });
  // The overshoot is measured from the limit: -3.2 against -5.0 is 1.8 LU. Range limits use the
  // unrounded reading, so 3.96 fails a minimum of 4 although both print as 4.0. The DC offset rule
  // works the other way and compares at the precision it prints.
  expect_cases({
      {"loudest 3 s over the limit", short_term, loud_at(-3.2), RuleId::ShortTermLoudness, Outcome::Fail,
       "loudest 3 s at most -5.0 LUFS (short-term)", "-3.2 LUFS",
       "The loudest 3 s measures -3.2 LUFS, 1.8 LU over, first at 1:23.4."},
      {"loudest 3 s under the limit", short_term, loud_at(-6), RuleId::ShortTermLoudness, Outcome::Pass,
       "loudest 3 s at most -5.0 LUFS (short-term)", "-6.0 LUFS", "The loudest 3 s measures -6.0 LUFS."},
      {"no short-term reading", short_term, loud_at(std::nullopt), RuleId::ShortTermLoudness, Outcome::NotChecked,
       "loudest 3 s at most -5.0 LUFS (short-term)", "couldn't measure",
       "Couldn't measure: the file is shorter than 3 s, silent or couldn't be decoded."},
      {"range above a maximum", at_most_12, range_at(14.3), RuleId::LoudnessRange, Outcome::Fail, "at most 12.0 LU",
       "14.3 LU", "The loudness range (LRA: how much the level moves between quiet and loud parts) measures 14.3 LU."},
      {"range just below a minimum, though it reads as the minimum", at_least_4, range_at(3.96), RuleId::LoudnessRange,
       Outcome::Fail, "at least 4.0 LU", "4.0 LU",
       "The loudness range (LRA: how much the level moves between quiet and loud parts) measures 4.0 LU."},
      {"range exactly the minimum", at_least_4, range_at(4), RuleId::LoudnessRange, Outcome::Pass, "at least 4.0 LU",
       "4.0 LU", "The loudness range (LRA: how much the level moves between quiet and loud parts) measures 4.0 LU."},
      {"range inside both bounds", from_4_to_12, range_at(8.2), RuleId::LoudnessRange, Outcome::Pass, "4.0 to 12.0 LU",
       "8.2 LU", "The loudness range (LRA: how much the level moves between quiet and loud parts) measures 8.2 LU."},
      {"no range reading", from_4_to_12, range_at(std::nullopt), RuleId::LoudnessRange, Outcome::NotChecked,
       "4.0 to 12.0 LU", "couldn't measure",
       "Couldn't measure: the file is too short or too quiet for a loudness range."},
  });
}

TEST(FileRules, TruePeakIsHeldToTheCeilingWithItsAllowance) {
  // The pass line is -0.5 dBTP, the ceiling of -1 plus 0.5 allowed.
  const auto allowed = true_peak_spec(-1, 0.5);
  const auto peak_at = [](std::optional<double> dbtp) {
    return mix_where([&](FileFacts& f) { f.true_peak_dbtp = dbtp; });
  };
  // The allowance decides the outcome but not the wording. A peak of -0.6 is over the ceiling yet
  // passes, and its text says nothing of it; -0.3 fails and is reported as 0.7 dB over, counted
  // from -1.0 and not from -0.5.
  expect_cases({
      {"inside the allowance", allowed, peak_at(-0.6), RuleId::TruePeak, Outcome::Pass,
       "at most -1.0 dBTP (+0.5 dB allowed)", "-0.6 dBTP", "The highest true peak is -0.6 dBTP."},
      {"over the allowance, told from the ceiling", allowed, peak_at(-0.3), RuleId::TruePeak, Outcome::Fail,
       "at most -1.0 dBTP (+0.5 dB allowed)", "-0.3 dBTP",
       "The highest true peak is -0.3 dBTP, 0.7 dB over the ceiling."},
      {"no allowance", true_peak_spec(-2, 0), peak_at(-2.0000000001), RuleId::TruePeak, Outcome::Pass,
       "at most -2.0 dBTP", "-2.0 dBTP", "The highest true peak is -2.0 dBTP."},
      {"a silent file has no peaks", allowed, mix_where([](FileFacts& f) {
         f.true_peak_dbtp.reset();
         // The silent flag is what makes an absent peak a pass. The next row also has no peak, but
         // no quality readings either, so nothing shows that the file is silent and it stays
         // NotChecked.
         f.quality->silent = true;
       }),
       RuleId::TruePeak, Outcome::Pass, "at most -1.0 dBTP (+0.5 dB allowed)", "silent",
       "The file is silent, so it has no peaks."},
      {"a file that couldn't be decoded", allowed, mix_where([](FileFacts& f) {
         f.true_peak_dbtp.reset();
         f.quality.reset();
       }),
       RuleId::TruePeak, Outcome::NotChecked, "at most -1.0 dBTP (+0.5 dB allowed)", "couldn't measure",
       "Couldn't measure: the audio couldn't be decoded."},
  });
}

// Covers the rules that hold a number against a limit, one row each. If a comparison were turned
// round to look for a breach, NaN would make it false and the file would pass on a reading that
// means nothing.
TEST(FileRules, AReadingThatIsNotANumberFailsItsLimit) {
  // Leaves out the texts, because what a NaN prints as isn't fixed. Only the outcome and the lack
  // of a sign are checked.
  struct NaNCase {
    std::string_view what;
    DeliverySpec spec;
    FileFacts file;
    RuleId rule;
  };
  const std::vector<NaNCase> cases = {
      {"loudness", loudness_spec(-14, 1), mix_at_lufs(kNaN), RuleId::Loudness},
      {"short-term", loudness_spec(-14, 1, [](LoudnessRule& r) { r.max_short_term_lufs = -5; }),
       mix_where([](FileFacts& f) { f.quality->short_term_max_lufs = kNaN; }), RuleId::ShortTermLoudness},
      {"range",
       loudness_spec(-14, 1,
                     [](LoudnessRule& r) {
                       // Both bounds are set so that the two comparisons are both exercised: NaN
                       // is neither below 4 nor above 12, and must still not count as inside.
                       r.min_range_lu = 4;
                       r.max_range_lu = 12;
                     }),
       mix_where([](FileFacts& f) { f.quality->loudness_range_lu = kNaN; }), RuleId::LoudnessRange},
      {"true peak", true_peak_spec(-1, 0.5), mix_where([](FileFacts& f) { f.true_peak_dbtp = kNaN; }),
       RuleId::TruePeak},
      {"DC offset", spec_where([](DeliverySpec& s) { s.quality = QualityRules{.max_dc_offset_pct = 0.5}; }),
       mix_where([](FileFacts& f) { f.quality->dc_offset_pct = kNaN; }), RuleId::DcOffset},
      {"headroom", spec_where([](DeliverySpec& s) { s.quality = QualityRules{.min_headroom_db = 1}; }),
       mix_where([](FileFacts& f) { f.true_peak_dbtp = kNaN; }), RuleId::Headroom},
      {"phase", spec_where([](DeliverySpec& s) { s.quality = QualityRules{.min_correlation = -0.2}; }),
       mix_where([](FileFacts& f) { f.quality->min_window_correlation = kNaN; }), RuleId::Phase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = only(evaluated(c.spec, c.file), c.rule);
    EXPECT_EQ(result.outcome, Outcome::Fail);
    // Some C libraries print a NaN whose sign bit is set as "-nan". Changing the sign of a
    // reading, as going from a peak to its headroom does, can set that bit, so the text is
    // searched for it.
    EXPECT_EQ(result.found.find("-nan"), std::string::npos) << result.found;
  }
}

// Takes the rules by value so that callers can write them in place with designated initialisers,
// naming only the ones they switch on.
DeliverySpec quality_spec(QualityRules rules) {
  return spec_where([&](DeliverySpec& s) { s.quality = rules; });
}

// Changes fields inside the quality readings but can't remove the readings themselves. Cases about
// audio that couldn't be decoded use mix_where and reset the optional there.
FileFacts quality_where(const std::function<void(QualityFacts&)>& change) {
  return mix_where([&](FileFacts& f) { change(*f.quality); });
}

TEST(FileRules, ClippingDcOffsetAndSilenceAreJudgedOnTheQualityReadings) {
  const auto no_clipping = quality_spec({.no_clipping = true});
  // Runs at full scale leave the file's peak there; runs flat at a lower peak are a clipped file turned down.
  const auto clipped = [](std::uint64_t runs, double peak_dbfs = 0.0) {
    return mix_where([&](FileFacts& f) {
      f.quality->clipped_runs = runs;
      // The peak decides the wording. At 0.0 dBFS the runs are described as being at full scale;
      // at -6.0 they are runs flat at a lower peak, described as clipped and then turned down.
      // Both fail, since the count of runs settles the outcome.
      f.quality->sample_peak_dbfs = peak_dbfs;
      // The true-peak span is both first in the list and earlier in time, at 1 s. The evidence
      // must still say 0:05.0, from the clipping span.
      f.spans = {span_at(SpanKind::TruePeakOver, 1.0, "-0.2 dBTP"), span_at(SpanKind::Clipping, 5.0, "full scale")};
    });
  };
  const auto dc_half = quality_spec({.max_dc_offset_pct = 0.5});
  const auto no_silence = quality_spec({.no_silent_files = true});
  // DC offset and its limit are both rounded to hundredths before they are compared, so what is
  // printed agrees with the outcome. Against 0.5, an offset of 0.504 becomes 0.50 and passes while
  // 0.506 becomes 0.51 and fails. A limit of 0.125 becomes 0.13, which lets 0.128 pass although
  // the raw number is larger.
  expect_cases({
      {"one clipped run", no_clipping, clipped(1), RuleId::Clipping, Outcome::Fail, "no clipped samples", "1 place",
       "Clips in 1 place, first at 0:05.0 (3 or more samples in a row at full scale)."},
      {"three clipped runs", no_clipping, clipped(3), RuleId::Clipping, Outcome::Fail, "no clipped samples", "3 places",
       "Clips in 3 places, first at 0:05.0 (3 or more samples in a row at full scale)."},
      {"clipped, then turned down", no_clipping, clipped(920, -6.0), RuleId::Clipping, Outcome::Fail,
       "no clipped samples", "920 places",
       "Clips in 920 places, first at 0:05.0 (3 or more samples in a row flat at its -6.0 dBFS peak: clipped, then "
       "turned down)."},
      {"a float file over full scale isn't clipped yet", no_clipping,
       quality_where([](QualityFacts& q) { q.float_overs = 12; }), RuleId::Clipping, Outcome::Pass,
       "no clipped samples", "none",
       "No clipping. It goes over full scale in places, but it's a 32-bit float file, so nothing is lost yet: it will "
       "clip if converted to 16 or 24-bit as it is."},
      {"nothing at full scale", no_clipping, measured_mix(), RuleId::Clipping, Outcome::Pass, "no clipped samples",
       "none", "No clipped samples."},
      {"an offset a few thousandths over the limit reads as the limit and meets it", dc_half,
       quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.504; }), RuleId::DcOffset, Outcome::Pass, "at most 0.5%",
       "0.50%", "The waveform sits 0.50% off centre."},
      {"an offset that reads over the limit", dc_half, quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.506; }),
       RuleId::DcOffset, Outcome::Fail, "at most 0.5%", "0.51%", "The waveform sits 0.51% off centre."},
      {"an offset of exactly the limit", dc_half, quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.5; }),
       RuleId::DcOffset, Outcome::Pass, "at most 0.5%", "0.50%", "The waveform sits 0.50% off centre."},
      {"a limit of hundredths reads and counts as given", quality_spec({.max_dc_offset_pct = 0.05}),
       quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.1; }), RuleId::DcOffset, Outcome::Fail, "at most 0.05%",
       "0.10%", "The waveform sits 0.10% off centre."},
      {"an offset at a limit of hundredths meets it", quality_spec({.max_dc_offset_pct = 0.05}),
       quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.054; }), RuleId::DcOffset, Outcome::Pass,
       "at most 0.05%", "0.05%", "The waveform sits 0.05% off centre."},
      {"a limit finer than hundredths reads and counts as its hundredth", quality_spec({.max_dc_offset_pct = 0.125}),
       quality_where([](QualityFacts& q) { q.dc_offset_pct = 0.128; }), RuleId::DcOffset, Outcome::Pass,
       "at most 0.13%", "0.13%", "The waveform sits 0.13% off centre."},
      {"a whole-number limit keeps one decimal", quality_spec({.max_dc_offset_pct = 1}),
       quality_where([](QualityFacts& q) { q.dc_offset_pct = 1.006; }), RuleId::DcOffset, Outcome::Fail, "at most 1.0%",
       "1.01%", "The waveform sits 1.01% off centre."},
      {"every sample zero", no_silence, quality_where([](QualityFacts& q) {
         // Blank and silent are both true for a file of zeros, so the rule must look at blank
         // first. In the other order this file would get the milder "Below -60 dBFS" text.
         q.blank = true;
         q.silent = true;
       }),
       RuleId::Silence, Outcome::Fail, "sound in every file", "blank",
       "Every sample is zero: an empty or failed render."},
      {"below -60 dBFS throughout", no_silence, quality_where([](QualityFacts& q) { q.silent = true; }),
       RuleId::Silence, Outcome::Fail, "sound in every file", "silent", "Below -60 dBFS for its whole length."},
      {"sound in it", no_silence, measured_mix(), RuleId::Silence, Outcome::Pass, "sound in every file", "has sound",
       "The file has sound in it."},
  });
}

TEST(FileRules, HeadroomIsJudgedOnTheTruePeakOrElseTheSamplePeak) {
  // Headroom is the distance from the peak up to 0 dB, so asking for 1 dB means a peak of -1.0 or
  // lower.
  const auto one_db = quality_spec({.min_headroom_db = 1});
  // The headroom in the texts is the peak with its sign changed: -0.4 leaves 0.4, and 0.3 leaves
  // -0.3. Changing the sign of zero yields minus zero in floating point, so the last row checks
  // that a demand of 0 and a peak of -0.0 both print as "0.0".
  expect_cases({
      {"a true peak too high", one_db, mix_where([](FileFacts& f) { f.true_peak_dbtp = -0.4; }), RuleId::Headroom,
       Outcome::Fail, "peaks at or below -1.0 dB (1.0 dB headroom)", "-0.4 dBTP (0.4 dB headroom)",
       "The loudest peak is -0.4 dBTP, leaving 0.4 dB of headroom. Headroom is the space above the peaks, not how "
       "loud the file sounds."},
      {"no true peak: the sample peak, in dBFS", one_db, mix_where([](FileFacts& f) {
         // With no true peak the sample peak takes over, and the unit in the text moves from dBTP
         // to dBFS with it, so a reader can tell which reading was used.
         f.true_peak_dbtp.reset();
         f.quality->sample_peak_dbfs = -1.2;
       }),
       RuleId::Headroom, Outcome::Pass, "peaks at or below -1.0 dB (1.0 dB headroom)", "-1.2 dBFS (1.2 dB headroom)",
       "The loudest peak is -1.2 dBFS, leaving 1.2 dB of headroom. Headroom is the space above the peaks, not how "
       "loud the file sounds."},
      {"a peak above full scale", one_db, mix_where([](FileFacts& f) { f.true_peak_dbtp = 0.3; }), RuleId::Headroom,
       Outcome::Fail, "peaks at or below -1.0 dB (1.0 dB headroom)", "0.3 dBTP (-0.3 dB headroom)",
       "The loudest peak is 0.3 dBTP, leaving -0.3 dB of headroom. Headroom is the space above the peaks, not how "
       "loud the file sounds."},
      {"no peak at all", one_db, mix_where([](FileFacts& f) {
         f.true_peak_dbtp.reset();
         // Having neither peak is enough for this rule to call the file silent and pass it. The
         // silent flag isn't set in this row.
         f.quality->sample_peak_dbfs.reset();
       }),
       RuleId::Headroom, Outcome::Pass, "peaks at or below -1.0 dB (1.0 dB headroom)", "silent",
       "The file is silent, so it has all the headroom there is."},
      {"no headroom asked and a peak at full scale: no minus zero", quality_spec({.min_headroom_db = 0}),
       mix_where([](FileFacts& f) { f.true_peak_dbtp = -0.0; }), RuleId::Headroom, Outcome::Pass,
       "peaks at or below 0.0 dB (0.0 dB headroom)", "0.0 dBTP (0.0 dB headroom)",
       "The loudest peak is 0.0 dBTP, leaving 0.0 dB of headroom. Headroom is the space above the peaks, not how "
       "loud the file sounds."},
  });
}

TEST(FileRules, LimitingDualMonoAndPhaseAreJudgedForStereoFiles) {
  const auto no_limiting = quality_spec({.no_limiting = true});
  const auto no_dual_mono = quality_spec({.no_dual_mono = true});
  const auto phase = quality_spec({.min_correlation = -0.2});
  // Only the channel count changes; the stereo readings stay in place and would pass. The rules
  // must therefore look at the channel count before the readings, or a mono file would be judged
  // as stereo.
  const auto mono = mix_where([](FileFacts& f) { f.channels = 1; });
  expect_cases({
      {"looks limited", no_limiting, quality_where([](QualityFacts& q) {
         q.looks_limited = true;
         // Chosen to show the rounding: 6.04 is written as 6.0. The number is only quoted in the
         // text, and the outcome follows the flag above.
         q.plr_db = 6.04;
       }),
       RuleId::Limiting, Outcome::Fail, "no master limiting", "looks limited",
       "Looks limited: the peaks sit pinned at one level most of the time, only 6.0 dB above the loudness. This is a "
       "guess from the shape of the peaks: listen to confirm."},
      {"looks limited without a peak-to-loudness ratio", no_limiting, quality_where([](QualityFacts& q) {
         q.looks_limited = true;
         q.plr_db.reset();
       }),
       RuleId::Limiting, Outcome::Fail, "no master limiting", "looks limited",
       "Looks limited: the peaks sit pinned at one level most of the time, only 0.0 dB above the loudness. This is a "
       "guess from the shape of the peaks: listen to confirm."},
      {"peaks move freely", no_limiting, measured_mix(), RuleId::Limiting, Outcome::Pass, "no master limiting",
       "doesn't look limited",
       "The peaks move freely, as they do without a limiter (a guess from the shape of the peaks)."},
      {"too short to judge", no_limiting, quality_where([](QualityFacts& q) { q.looks_limited.reset(); }),
       RuleId::Limiting, Outcome::NotChecked, "no master limiting", "couldn't measure",
       "Couldn't measure: the file is too short or too quiet to judge."},
      {"left and right differ", no_dual_mono, measured_mix(), RuleId::DualMono, Outcome::Pass,
       "real stereo (left and right differ)", "stereo", "Left and right differ."},
      {"left and right the same", no_dual_mono, quality_where([](QualityFacts& q) { q.dual_mono = true; }),
       RuleId::DualMono, Outcome::Fail, "real stereo (left and right differ)", "dual mono",
       "Left and right are the same: it's mono in a stereo file."},
      {"no dual-mono reading", no_dual_mono, quality_where([](QualityFacts& q) { q.dual_mono.reset(); }),
       RuleId::DualMono, Outcome::NotChecked, "real stereo (left and right differ)", "couldn't measure",
       "Couldn't measure: the file is silent."},
      {"a silent stereo file never passes as differing", no_dual_mono, quality_where([](QualityFacts& q) {
         // Silence outranks the reading below it. Two silent channels say nothing about real
         // stereo, so the rule gives NotChecked even though dual_mono is false, which alone would
         // be a pass.
         q.silent = true;
         q.dual_mono = false;
       }),
       RuleId::DualMono, Outcome::NotChecked, "real stereo (left and right differ)", "couldn't measure",
       "Couldn't measure: the file is silent."},
      {"dual mono doesn't apply to mono", no_dual_mono, mono, RuleId::DualMono, Outcome::NotChecked,
       "real stereo (left and right differ)", "couldn't measure", "Doesn't apply: the file isn't stereo."},
      {"out of phase in places", phase, mix_where([](FileFacts& f) {
         f.quality->min_window_correlation = -0.45;
         // The start of 62.3 s becomes "1:02.3", with the seconds padded to two digits. The
         // correlation in the text comes from the reading above, not from the span's own wording.
         f.spans = {span_at(SpanKind::OutOfPhase, 62.3, "correlation -0.45")};
       }),
       RuleId::Phase, Outcome::Fail, "correlation at least -0.20 throughout", "lowest -0.45",
       "Left and right work against each other in places (lowest correlation -0.45, first at 1:02.3): those parts "
       "get quieter or vanish in mono."},
      {"in phase, a correlation of 0 written with its sign", phase, quality_where([](QualityFacts& q) {
         q.min_window_correlation = 0.0;
         q.correlation = 0.35;
       }),
       RuleId::Phase, Outcome::Pass, "correlation at least -0.20 throughout", "lowest +0.00",
       "Left and right stay in phase (lowest correlation +0.00; whole file +0.35)."},
      {"a correlation rounded from just below zero", phase, quality_where([](QualityFacts& q) {
         // Correlations are written with a sign, so minus zero would otherwise print as "-0.00".
         // The expected text is "+0.00", the same as for plain zero.
         q.min_window_correlation = -0.0;
         q.correlation.reset();
       }),
       RuleId::Phase, Outcome::Pass, "correlation at least -0.20 throughout", "lowest +0.00",
       "Left and right stay in phase (lowest correlation +0.00; whole file +0.00)."},
      {"no stretch loud enough", phase, quality_where([](QualityFacts& q) { q.min_window_correlation.reset(); }),
       RuleId::Phase, Outcome::NotChecked, "correlation at least -0.20 throughout", "couldn't measure",
       "Couldn't measure: no stretch is loud enough to read."},
      {"phase doesn't apply to mono", phase, mono, RuleId::Phase, Outcome::NotChecked,
       "correlation at least -0.20 throughout", "couldn't measure", "Doesn't apply: the file isn't stereo."},
  });
}

// The measured flag separates a guess from a reading. Limiting is inferred from the shape of the
// peaks, while dual mono, asked in the same spec, is there as the contrast.
TEST(FileRules, OnlyTheLimitingGuessIsMarkedUnmeasured) {
  const auto spec = quality_spec({.no_limiting = true, .no_dual_mono = true});
  // Goes through both answers, because a guess is still a guess whether it fails the file or
  // passes it.
  for (const std::optional<bool> limited : {std::optional<bool>(true), std::optional<bool>(false)}) {
    const auto results = evaluated(spec, quality_where([&](QualityFacts& q) { q.looks_limited = limited; }));
    EXPECT_FALSE(only(results, RuleId::Limiting).measured);
    EXPECT_TRUE(only(results, RuleId::DualMono).measured);
  }
  // With nothing to judge the rule gives NotChecked, so no guess has been made and the flag keeps
  // its ordinary value of true.
  const auto unjudged = evaluated(spec, quality_where([](QualityFacts& q) { q.looks_limited.reset(); }));
  EXPECT_TRUE(only(unjudged, RuleId::Limiting).measured);
}

TEST(FileRules, EachRuleCarriesOnlyItsOwnKindOfSpans) {
  // One span of each kind, with different starts and texts, so that comparing whole spans shows up
  // any that reach the wrong rule.
  const auto clip = span_at(SpanKind::Clipping, 5, "full scale");
  const auto peak = span_at(SpanKind::TruePeakOver, 6, "-0.2 dBTP");
  const auto loud = span_at(SpanKind::ShortTermOver, 7, "-3.0 LUFS");
  const auto phase = span_at(SpanKind::OutOfPhase, 8, "correlation -0.50");
  const auto spec = spec_where([](DeliverySpec& s) {
    s.loudness = LoudnessRule{.target_lufs = -14, .tolerance_lu = 1, .max_short_term_lufs = -5};
    s.true_peak = TruePeakRule{.max_dbtp = -1};
    s.quality = QualityRules{.no_clipping = true, .min_correlation = -0.2};
  });
  // Pushes all four readings past their limits at once: a peak of -0.2 over -1, one clipped run,
  // -3 LUFS over -5 and a correlation of -0.5 under -0.2. Each failing rule must then pick its own
  // span out of the same list of four.
  const auto failing = evaluated(spec, mix_where([&](FileFacts& f) {
                                   f.spans = {clip, peak, loud, phase};
                                   f.true_peak_dbtp = -0.2;
                                   f.quality->clipped_runs = 1;
                                   f.quality->short_term_max_lufs = -3;
                                   f.quality->min_window_correlation = -0.5;
                                 }));
  EXPECT_EQ(only(failing, RuleId::Clipping).spans, std::vector<Span>{clip});
  EXPECT_EQ(only(failing, RuleId::TruePeak).spans, std::vector<Span>{peak});
  EXPECT_EQ(only(failing, RuleId::ShortTermLoudness).spans, std::vector<Span>{loud});
  EXPECT_EQ(only(failing, RuleId::Phase).spans, std::vector<Span>{phase});
  // Integrated loudness is one figure for the whole file and has no place to point to, so it takes
  // no spans even when other loudness spans are there.
  EXPECT_TRUE(only(failing, RuleId::Loudness).spans.empty());

  // A passing true peak shows no places; the other three keep theirs whether they pass or fail.
  const auto passing = evaluated(spec, mix_where([&](FileFacts& f) { f.spans = {clip, peak, loud, phase}; }));
  EXPECT_TRUE(only(passing, RuleId::TruePeak).spans.empty());
  EXPECT_EQ(only(passing, RuleId::Clipping).spans, std::vector<Span>{clip});
  EXPECT_EQ(only(passing, RuleId::ShortTermLoudness).spans, std::vector<Span>{loud});
  EXPECT_EQ(only(passing, RuleId::Phase).spans, std::vector<Span>{phase});
}

// A spec asking every per-file rule this file can get.
DeliverySpec every_file_rule() {
  return spec_where([](DeliverySpec& s) {
    s.audio =
        AudioRules{.sample_rates = {48000}, .bit_depths = {24}, .formats = {DeliveryFormat::Wav}, .channels = {2}};
    s.naming = NamingRule{.pattern = "{title}_{version}"};
    // The limits are chosen so that the measured mix meets them: -14.0 is on target, its
    // short-term maximum of -9.0 is under -5, and its range of 6.0 is under 12. A change to the
    // base readings can break the tests that use this spec.
    s.loudness = LoudnessRule{.target_lufs = -14, .tolerance_lu = 1, .max_short_term_lufs = -5, .max_range_lu = 12};
    s.true_peak = TruePeakRule{.max_dbtp = -1};
    s.quality = QualityRules{.no_clipping = true,
                             .max_dc_offset_pct = 0.5,
                             .no_silent_files = true,
                             .min_headroom_db = 1,
                             .no_limiting = true,
                             .no_dual_mono = true,
                             .min_correlation = -0.2};
    // Adds PeakLevel as the last result. The base mix isn't metered for it, so the tests below
    // treat that final entry apart from the rest.
    s.audiobook = AudiobookRules{.peak_max_db = -3};
    // Lowers the severity of one rule only, which lets a test show that the change reaches that
    // rule while the others keep the default of MustPass.
    s.severity = {{RuleId::Loudness, RuleSeverity::WarningOnly}};
  });
}

TEST(FileRules, AMeasuredFileGetsEveryRuleInOrderForItsTrack) {
  const auto results = evaluated(every_file_rule(), measured_mix());
  // The order is part of what is promised: audio properties, the name, loudness and peaks,
  // quality, then audiobook rules. The loops below rely on it when they leave out the last entry.
  EXPECT_EQ(rules_of(results),
            (std::vector<RuleId>{RuleId::Format, RuleId::SampleRate, RuleId::BitDepth, RuleId::Channels, RuleId::Naming,
                                 RuleId::Loudness, RuleId::ShortTermLoudness, RuleId::LoudnessRange, RuleId::TruePeak,
                                 RuleId::Clipping, RuleId::DcOffset, RuleId::Silence, RuleId::Headroom,
                                 RuleId::Limiting, RuleId::DualMono, RuleId::Phase, RuleId::PeakLevel}));
  for (const auto& result : results) {
    EXPECT_EQ(result.subject, "Song/Song_Full.wav");
    EXPECT_EQ(result.track, std::optional<std::string>("Song"));
    // Checks that the severity map is looked up per rule: loudness is a warning here and the
    // remaining results must pass.
    EXPECT_EQ(result.severity, result.rule == RuleId::Loudness ? RuleSeverity::WarningOnly : RuleSeverity::MustPass);
    EXPECT_TRUE(result.fix.empty());
    EXPECT_NE(result.outcome, Outcome::Warn);
  }
  // Drops PeakLevel, which is last by the order checked above. The mix has no metering for it, so
  // it can't be expected to pass with the others.
  const auto file_rules = std::vector<RuleResult>(results.begin(), results.end() - 1);
  for (const auto& result : file_rules) EXPECT_EQ(result.outcome, Outcome::Pass) << display_name(result.rule);
}

TEST(FileRules, AFileThatCouldntBeReadIsFailedOnceAndNotJudgedFurther) {
  // Has an error and none of the readings, as for a file whose header broke off. The format and
  // name are still set, yet format must not be judged and naming gives no result at all.
  const auto unreadable = mix_where([](FileFacts& f) {
    f.error = "The file ends in the middle of its header.";
    f.sample_rate.reset();
    f.bit_depth.reset();
    f.channels.reset();
    f.lufs.reset();
    f.true_peak_dbtp.reset();
    f.quality.reset();
    f.version.reset();
  });
  const auto results = evaluated(every_file_rule(), unreadable);
  // Readable comes first, and the rest follow in their usual order so that a reader sees what was
  // asked but couldn't be checked. Naming is absent, which keeps the count at 17 even with
  // Readable added.
  EXPECT_EQ(
      rules_of(results),
      (std::vector<RuleId>{RuleId::Readable, RuleId::Format, RuleId::SampleRate, RuleId::BitDepth, RuleId::Channels,
                           RuleId::Loudness, RuleId::ShortTermLoudness, RuleId::LoudnessRange, RuleId::TruePeak,
                           RuleId::Clipping, RuleId::DcOffset, RuleId::Silence, RuleId::Headroom, RuleId::Limiting,
                           RuleId::DualMono, RuleId::Phase, RuleId::PeakLevel}));
  const auto& readable = results.front();
  EXPECT_EQ(readable.outcome, Outcome::Fail);
  EXPECT_EQ(readable.expected, "a complete, readable file");
  EXPECT_EQ(readable.found, "unreadable");
  EXPECT_EQ(readable.evidence, "The file ends in the middle of its header.");
  // The version was cleared, so there is no track to report.
  EXPECT_EQ(readable.track, std::nullopt);
  // Skips Readable at the front and PeakLevel at the back. Writing the bound as i + 1 < size
  // avoids subtracting from an unsigned size, which would wrap round if there were no results.
  for (std::size_t i = 1; i + 1 < results.size(); ++i) {
    SCOPED_TRACE(display_name(results[i].rule));
    EXPECT_EQ(results[i].outcome, Outcome::NotChecked);
    // No expected text is given for a rule that wasn't judged, while the reason from the error is
    // repeated in the evidence of each one.
    EXPECT_EQ(results[i].expected, "");
    EXPECT_EQ(results[i].found, "couldn't measure");
    EXPECT_EQ(results[i].evidence,
              "Couldn't measure: the file couldn't be read (The file ends in the middle of its header.).");
  }
  // The audiobook rule is held only to its outcome here; its texts are left to the audiobook test
  // below.
  EXPECT_EQ(results.back().outcome, Outcome::NotChecked);
}

TEST(FileRules, AFileCutShortIsFailedAndStillJudgedOnWhatWasRead) {
  // Has an error like the unreadable file but keeps its readings. The sample rate is what tells
  // them apart: an error with a rate is a file cut short, and an error without one is unreadable.
  const auto cut_short = mix_where([](FileFacts& f) {
    f.error = "The file stops before the end its header gives.";
    // Set to a wrong rate so that the result must be a Fail. A pass or NotChecked would show that
    // the header value had not been compared.
    f.sample_rate = 44100;
  });
  const auto results = evaluated(every_file_rule(), cut_short);
  EXPECT_EQ(results.front().rule, RuleId::Readable);
  EXPECT_EQ(results.front().outcome, Outcome::Fail);
  EXPECT_EQ(only(results, RuleId::SampleRate).outcome, Outcome::Fail);
  EXPECT_EQ(only(results, RuleId::Naming).outcome, Outcome::Pass);
  EXPECT_EQ(only(results, RuleId::Loudness).outcome, Outcome::Pass);
  // The 17 results of a complete file plus Readable. Naming is included this time, unlike for a
  // file that couldn't be read.
  EXPECT_EQ(results.size(), 18u);
}

TEST(FileRules, AFileWithoutErrorGetsNoReadableResultAndUnsetRulesGiveNothing) {
  EXPECT_TRUE(evaluated(DeliverySpec{}, measured_mix()).empty());
  // Absent quality readings matter only to rules that ask for them, so with an empty spec they
  // must add nothing, not even a NotChecked.
  EXPECT_TRUE(evaluated(DeliverySpec{}, mix_where([](FileFacts& f) { f.quality.reset(); })).empty());
}

TEST(FileRules, StemsGetTheRulesThatCoverThem) {
  struct ScopeCase {
    std::string_view what;
    DeliverySpec spec;
    bool is_stem;
    std::vector<RuleId> rules;
  };
  // One applies_to covers both the integrated target and the range limit, as they belong to the
  // same rule. The true-peak rule has its own, set here to the same value.
  const auto loudness = [](AppliesTo applies) {
    return spec_where([&](DeliverySpec& s) {
      s.loudness = LoudnessRule{.target_lufs = -14, .tolerance_lu = 1, .applies_to = applies, .min_range_lu = 3};
      s.true_peak = TruePeakRule{.max_dbtp = -1, .applies_to = applies};
    });
  };
  const auto quality = [](QualityScope scope) {
    return quality_spec({.no_clipping = true, .min_headroom_db = 1, .applies_to = scope});
  };
  const auto naming = [](bool include_stems) {
    // The pattern is beside the point: only whether a naming result appears is checked, not its
    // outcome.
    return spec_where(
        [&](DeliverySpec& s) { s.naming = NamingRule{.pattern = "{any}", .include_stems = include_stems}; });
  };
  // In the order the evaluator gives them, since the lists are compared element by element.
  const std::vector<RuleId> levels{RuleId::Loudness, RuleId::LoudnessRange, RuleId::TruePeak};
  const std::vector<RuleId> checks{RuleId::Clipping, RuleId::Headroom};
  const std::vector<ScopeCase> cases = {
      {"levels for mixes, a stem", loudness(AppliesTo::Mixes), true, {}},
      {"levels for mixes, a mix", loudness(AppliesTo::Mixes), false, levels},
      {"levels for all, a stem", loudness(AppliesTo::All), true, levels},
      {"quality for stems, a mix", quality(QualityScope::Stems), false, {}},
      {"quality for stems, a stem", quality(QualityScope::Stems), true, checks},
      {"quality for mixes, a stem", quality(QualityScope::Mixes), true, {}},
      {"quality for mixes, a mix", quality(QualityScope::Mixes), false, checks},
      {"quality for all, a stem", quality(QualityScope::All), true, checks},
      {"naming without stems, a stem", naming(false), true, {}},
      {"naming with stems, a stem", naming(true), true, {RuleId::Naming}},
      {"naming without stems, a mix", naming(false), false, {RuleId::Naming}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = c.is_stem ? stem_where([](FileFacts&) {}) : measured_mix();
    const auto results = evaluated(c.spec, file);
    EXPECT_EQ(rules_of(results), c.rules);
    // A mix has a version and so a track; a stem has none. Looping over the results means the rows
    // that expect no rules pass this check without testing anything.
    for (const auto& result : results) EXPECT_EQ(result.track.has_value(), !c.is_stem);
    auto asked = c.rules;
    // file_rules_asked leaves naming out of its answer, so it is taken from a copy of the list
    // before the two are compared. The rows are const, hence the copy.
    std::erase(asked, RuleId::Naming);
    // Works out the rules from the spec alone, without a file. It must agree with what evaluation
    // really gives, so a new rule or scope has to be handled in both places.
    EXPECT_EQ(file_rules_asked(c.spec, c.is_stem), asked);
  }
}

TEST(FileRules, UndecodedAudioLeavesEveryQualityRuleUnmeasured) {
  const auto spec = quality_spec({.no_clipping = true, .min_headroom_db = 1});
  const auto results = evaluated(spec, mix_where([](FileFacts& f) {
                                   f.quality.reset();
                                   // A peak of -3 would leave 3 dB of headroom and pass on its
                                   // own. The rule must still give NotChecked, because without the
                                   // quality readings the audio counts as not decoded.
                                   f.true_peak_dbtp = -3;
                                 }));
  // ASSERT stops the test here when the rules are wrong. An empty result list would otherwise skip
  // the loop below and hide that nothing was checked.
  ASSERT_EQ(rules_of(results), (std::vector<RuleId>{RuleId::Clipping, RuleId::Headroom}));
  for (const auto& result : results) {
    EXPECT_EQ(result.outcome, Outcome::NotChecked);
    EXPECT_EQ(result.expected, "");
    EXPECT_EQ(result.found, "couldn't measure");
    EXPECT_EQ(result.evidence, "Couldn't measure: the audio couldn't be decoded.");
  }
}

TEST(FileRules, AudiobookRulesAreAskedOfEveryFileAndJudgedOnWhatWasMeasured) {
  const auto spec = spec_where([](DeliverySpec& s) {
    // Four limits give four rules: RMS level, noise floor, pauses and file size. The first three
    // need the audio to be metered; the last needs only the size in bytes.
    s.audiobook = AudiobookRules{.rms_max_db = -18, .noise_floor_max_db = -60, .max_pause_secs = 5, .max_file_mb = 170};
  });
  // Megabytes are counted in millions of bytes: 31,750,000 is 31.75, written as 31.8 and well
  // under the 170 allowed.
  const auto sized = [](FileFacts& f) { f.size_bytes = 31'750'000; };
  struct Case {
    std::string name;
    FileFacts file;
    std::string unmeasured;  // the evidence of the level rules, which no file here was metered for
  };
  const std::vector<Case> cases = {
      {"mix", mix_where(sized), "Couldn't measure: the audio couldn't be decoded."},
      {"stem", stem_where(sized), "Couldn't measure: the audio couldn't be decoded."},
      {"unreadable", mix_where([&](FileFacts& f) {
         sized(f);
         f.error = "Not audio.";
         // An error alone isn't enough to count as unreadable. Without a sample rate as well, the
         // evidence takes the "couldn't be read" wording, even though other readings are still
         // set.
         f.sample_rate.reset();
       }),
       "Couldn't measure: the file couldn't be read (Not audio.)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = evaluated(spec, c.file);
    // A file with an error gets Readable in front. Removing it lets the three cases share one
    // expected list and the same positions in the loop below.
    if (c.file.error) results.erase(results.begin());
    // Must stop the test on a mismatch, since the code below takes the last result to be the file
    // size and calls back(), which needs a vector that isn't empty.
    ASSERT_EQ(rules_of(results),
              (std::vector<RuleId>{RuleId::Rms, RuleId::NoiseFloor, RuleId::Pauses, RuleId::FileSize}));
    for (std::size_t i = 0; i + 1 < results.size(); ++i) {
      EXPECT_EQ(results[i].outcome, Outcome::NotChecked);
      EXPECT_EQ(results[i].found, "couldn't measure");
      EXPECT_EQ(results[i].evidence, c.unmeasured);
      EXPECT_EQ(results[i].subject, c.file.rel_path);
    }
    // Holds for the unreadable file too: its size is known without opening the audio, so this rule
    // is judged while the three before it are not.
    EXPECT_EQ(results.back().outcome, Outcome::Pass) << "the size needs no metering";
    EXPECT_EQ(results.back().evidence, "The file is 31.8 MB.");
  }
}

TEST(FileRulesText, ListsChannelCountsAndFirstTimes) {
  using Texts = std::vector<std::string>;
  // An empty list means that nothing was restricted, so it reads as "any". The word "or" comes
  // only before the last item, with commas between the ones before it.
  EXPECT_EQ(or_list_text(Texts{}), "any");
  EXPECT_EQ(or_list_text(Texts{"WAV"}), "WAV");
  EXPECT_EQ(or_list_text(Texts{"WAV", "AIFF"}), "WAV or AIFF");
  EXPECT_EQ(or_list_text(Texts{"WAV", "AIFF", "FLAC"}), "WAV, AIFF or FLAC");

  EXPECT_EQ(channel_count_word(1), "mono");
  EXPECT_EQ(channel_count_word(2), "stereo");
  EXPECT_EQ(channel_count_word(6), "6 channels");
  EXPECT_EQ(channel_count_word(0), "0 channels");

  // Times are rounded to tenths before they are split into minutes and seconds. 59.96 becomes 60.0
  // and then 1:00.0; splitting first would give 0:60.0. Likewise 119.97 becomes 2:00.0, and 754 s
  // is 12 minutes and 34 s.
  const std::vector<std::pair<double, std::string>> firsts = {
      {83.4, ", first at 1:23.4"},  {5, ", first at 0:05.0"},    {119.97, ", first at 2:00.0"},
      {59.96, ", first at 1:00.0"}, {754, ", first at 12:34.0"}, {0, ", first at 0:00.0"},
  };
  for (const auto& [start, text] : firsts) {
    // The second span starts at 1.0, earlier than most of the starts tried. The text must use the
    // first span in the list, not the smallest start, so callers have to keep spans in time order.
    const std::vector<Span> spans{span_at(SpanKind::Clipping, start, "full scale"),
                                  span_at(SpanKind::Clipping, 1.0, "full scale")};
    EXPECT_EQ(first_at_text(spans), text) << start;
  }
  EXPECT_EQ(first_at_text({}), "");

  const std::vector<Span> mixed{span_at(SpanKind::Clipping, 1, "a"), span_at(SpanKind::OutOfPhase, 2, "b"),
                                span_at(SpanKind::Clipping, 3, "c")};
  // The filter keeps the original order, which first_at_text depends on, and returns an empty list
  // when no span is of the kind asked for.
  EXPECT_EQ(spans_of_kind(mixed, SpanKind::Clipping), (std::vector<Span>{mixed[0], mixed[2]}));
  EXPECT_TRUE(spans_of_kind(mixed, SpanKind::LongPause).empty());
}

TEST(FileRulesText, LoudnessGapsAndNumbersReadAsPeopleWriteThem) {
  // A gap of 0.04 would round to 0.0, so it is worded as "on target"; 0.1 is the first gap that
  // gets a number and a direction.
  EXPECT_EQ(loudness_gap_text(-14.04, -14), "on target");
  EXPECT_EQ(loudness_gap_text(-13.9, -14), "0.1 LU louder than the target");
  EXPECT_EQ(loudness_gap_text(-23, -16), "7.0 LU quieter than the target");
  // Rounding -0.04 to one decimal leaves minus zero, and the sign must be dropped. -0.06 rounds to
  // -0.1, which is a real value and keeps it.
  EXPECT_EQ(decimals(-0.04, 1), "0.0");
  EXPECT_EQ(decimals(-0.06, 1), "-0.1");
  EXPECT_EQ(signed_decimals(0.35, 2), "+0.35");
  EXPECT_EQ(signed_decimals(-0.1, 2), "-0.10");
  // The signed form has the same problem with zero and settles it with a plus sign.
  EXPECT_EQ(signed_decimals(-0.001, 2), "+0.00");
  // Pins the margin for floating-point error: 5e-10 past the limit is accepted and 2e-9 past it
  // isn't, in both directions. That is far finer than the decimals printed, so it absorbs rounding
  // error without loosening a limit.
  EXPECT_TRUE(meets_upper_limit(1.0 + 5e-10, 1.0));
  EXPECT_FALSE(meets_upper_limit(1.0 + 2e-9, 1.0));
  EXPECT_TRUE(meets_lower_limit(1.0 - 5e-10, 1.0));
  EXPECT_FALSE(meets_lower_limit(1.0 - 2e-9, 1.0));
  // The comparison has to be one that is true for a good reading, as the margin can't help here:
  // adding it to a limit still leaves NaN comparing false.
  EXPECT_FALSE(meets_upper_limit(kNaN, 1.0));
  EXPECT_FALSE(meets_lower_limit(kNaN, 1.0));
}

}  // namespace
}  // namespace vorn::delivery
