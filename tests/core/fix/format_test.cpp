/*
 * Checks how the facts a report holds about a file become either a WAV rewrite or a note telling
 * the user what to do by hand. The first two tests edit a report with one 48 kHz 24-bit WAV, plan
 * the delivery through FixDelivery and compare the result with the expected conversion and manual
 * fixes. The last test calls plan_gain and plan_format directly on one PlanState, to look at the
 * set of answered failures they share. Gain has to come first there: the format pass either
 * carries a planned gain out by rewriting the file or withdraws it when it can't write a file the
 * spec accepts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "core/fix/planner.hpp"
#include "tests/support/fix_deliveries.hpp"

namespace vorn::fix {
namespace {

using audio::SampleFormat;
using delivery::DeliveryFormat;
using delivery::RuleId;
using test::FixDelivery;

// Expected at the end of a depth change when the target has more bits than the source: 20-bit →
// 24-bit carries it, 20-bit → 16-bit and 32-bit float → 24-bit don't. A source of unknown depth
// doesn't get it either, since there is nothing to compare.
constexpr std::string_view kPadded = " (padded: it won't sound better)";
// Expected as the explanation when the spec's format list has no WAV in it, even for a file that
// already has the right format but would need rewriting for a gain.
constexpr std::string_view kWavOnly = "Vorn writes WAV only: export this format from your DAW or encoder.";
// Expected when the spec allows none of 16, 24 and 32. One writable depth in the list is enough to
// avoid it: {8} ends here, {8, 32} converts.
constexpr std::string_view kDepthWhy =
    "Vorn writes 16-bit, 24-bit or 32-bit float: export the depth the spec asks for from your DAW.";

// Sets both facts together, because 32 bits alone could be integer or float and the step text
// tells them apart. Leaving out is_float turns a float file back into an integer one.
void set_depth(delivery::FileFacts& facts, std::uint16_t bits, bool is_float = false) {
  facts.bit_depth = bits;
  facts.is_float = is_float;
}

// Clears the bit depth, as an MP3 has no fixed sample depth; its conversion is expected to come
// out as 24-bit. Call this before needs_gain, which copies the current path into the failure it
// adds.
void as_mp3(delivery::FileFacts& facts) {
  facts.rel_path = "Song.mp3";
  facts.file_name = "Song.mp3";
  facts.format = DeliveryFormat::Mp3;
  facts.format_label = "MP3";
  facts.bit_depth.reset();
}

// A loudness failure that a gain of +4.3 dB fixes (target -14 LUFS, true peak at most -1 dBTP).
void needs_gain(delivery::DeliveryReport& report) {
  report.spec.loudness = delivery::LoudnessRule{.target_lufs = -14.0, .tolerance_lu = 1.0};
  report.spec.true_peak = delivery::TruePeakRule{.max_dbtp = -1.0};
  auto& facts = report.files.front();
  // The gain is the target minus the measured loudness, -14.0 - (-18.3) = 4.3 dB. The peak rises
  // by as much, -6.2 + 4.3 = -1.9 dBTP, which stays under the -1.0 limit, so the gain needs no
  // limiting.
  facts.lufs = -18.3;
  facts.true_peak_dbtp = -6.2;
  // The loudness failure has to be listed in the report by hand. The cases for rate, depth and
  // format add no such result, because the format pass compares the facts with the spec itself.
  report.results.push_back(test::failed(RuleId::Loudness, facts.rel_path));
}

// The complete step text of a file that is rewritten for its gain alone: the change of container
// from FLAC to WAV adds no words and no second step when no format rule asks for it.
constexpr std::string_view kGainStep = "Whole file +4.3 dB (gain only): -18.3 → -14.0 LUFS, true peak -6.2 → -1.9 dBTP";

// One row of the table below. The defaults describe a file that keeps its name and needs nothing,
// so a row that leaves out steps or manual still asserts that there are none.
struct FormatCase {
  std::string name;
  std::function<void(delivery::DeliveryReport&)> setup;  // on a report holding one 48 kHz 24-bit WAV "Song.wav"
  // The whole target, not just what changes: a file that fails on depth alone still lists its
  // 48000 Hz here. Empty means the file isn't rewritten.
  std::optional<Conversion> convert;
  std::string out = "Song.wav";
  std::vector<FixStep> steps{};
  std::vector<ManualFix> manual{};
};

// A file gets a single convert step however many properties change. Its rule is the first that
// fails in the order rate, depth, format, and the text lists the changes in that same order.
FixStep convert_step(RuleId rule, std::string out, std::string what) {
  return FixStep{FixStepKind::Convert, rule, std::move(out), std::move(what)};
}

TEST(FormatPass, ConvertsToAWavTheSpecAcceptsOrSaysWhyNot) {
  const std::vector<FormatCase> cases = {
      {.name = "depths 16, 24 and 32 choose 24-bit",
       .setup =
           [](auto& r) {
             // The file's own 20 bits aren't in the list, so a depth must be chosen: 24 is
             // preferred, then 16, then 32-bit float. The order of the spec's list doesn't matter
             // for depths.
             set_depth(r.files[0], 20), r.spec.audio.bit_depths = {16, 24, 32};
           },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", fmt::format("20-bit → 24-bit{}", kPadded))}},
      {.name = "depths 16 and 32 choose 16-bit",
       .setup =
           [](auto& r) {
             // 32 is listed first on purpose: 16-bit still wins, although it holds fewer bits than
             // the source.
             set_depth(r.files[0], 20), r.spec.audio.bit_depths = {32, 16};
           },
       .convert = Conversion{48000, SampleFormat::I16},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", "20-bit → 16-bit")}},
      {.name = "depth 32 chooses float",
       .setup = [](auto& r) { set_depth(r.files[0], 20), r.spec.audio.bit_depths = {32}; },
       .convert = Conversion{48000, SampleFormat::F32},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", fmt::format("20-bit → 32-bit float{}", kPadded))}},
      {.name = "depths 8 and 32 choose the one it can write",
       .setup =
           [](auto& r) {
             // The 8 is passed over because it can't be written, and the remaining 32 always means
             // float on output.
             set_depth(r.files[0], 20), r.spec.audio.bit_depths = {8, 32};
           },
       .convert = Conversion{48000, SampleFormat::F32},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", fmt::format("20-bit → 32-bit float{}", kPadded))}},
      {.name = "depth 8 can't be written",
       .setup = [](auto& r) { set_depth(r.files[0], 20), r.spec.audio.bit_depths = {8}; },
       .convert = std::nullopt,
       .manual = {{RuleId::BitDepth, "Song.wav", "The spec asks for a bit depth Vorn can't write",
                   std::string(kDepthWhy)}}},
      {.name = "depth 64 can't be written",
       .setup = [](auto& r) { r.spec.audio.bit_depths = {64}; },
       .convert = std::nullopt,
       .manual = {{RuleId::BitDepth, "Song.wav", "The spec asks for a bit depth Vorn can't write",
                   std::string(kDepthWhy)}}},
      {.name = "float to 24-bit isn't padding",
       .setup = [](auto& r) { set_depth(r.files[0], 32, true), r.spec.audio.bit_depths = {24}; },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", "32-bit float → 24-bit")}},
      {.name = "16-bit to float is padding",
       .setup = [](auto& r) { set_depth(r.files[0], 16), r.spec.audio.bit_depths = {32}; },
       .convert = Conversion{48000, SampleFormat::F32},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", fmt::format("16-bit → 32-bit float{}", kPadded))}},
      {.name = "32-bit integer meets a 32-bit rule",
       .setup = [](auto& r) { set_depth(r.files[0], 32), r.spec.audio.bit_depths = {32}; },
       .convert = std::nullopt},
      {.name = "no depth at all fails a depth rule",
       .setup = [](auto& r) { r.files[0].bit_depth.reset(), r.spec.audio.bit_depths = {24}; },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::BitDepth, "Song.wav", "unknown depth → 24-bit")}},
      {.name = "the first rate of the spec's list",
       .setup =
           [](auto& r) {
             // Unlike depths, rates follow the spec's order: 96 kHz is taken because it comes
             // first, although 48 kHz is nearer to 44.1. The depth has no rule here and stays at
             // 24-bit.
             r.files[0].sample_rate = 44100, r.spec.audio.sample_rates = {96000, 48000};
           },
       .convert = Conversion{96000, SampleFormat::I24},
       .steps = {convert_step(RuleId::SampleRate, "Song.wav", "44.1 kHz → 96 kHz")}},
      {.name = "a rate written with one decimal",
       .setup = [](auto& r) { r.files[0].sample_rate = 88200, r.spec.audio.sample_rates = {48000}; },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::SampleRate, "Song.wav", "88.2 kHz → 48 kHz")}},
      {.name = "a rate the report doesn't give counts as 48 kHz",
       .setup = [](auto& r) { r.files[0].sample_rate.reset(), r.spec.audio.sample_rates = {48000}; },
       .convert = std::nullopt},
      {.name = "rate and depth in one step",
       .setup =
           [](auto& r) {
             // Both properties fail, yet one step is expected, filed under the rate.
             r.files[0].sample_rate = 44100, set_depth(r.files[0], 16);
             r.spec.audio.sample_rates = {48000}, r.spec.audio.bit_depths = {24};
           },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::SampleRate, "Song.wav",
                              fmt::format("44.1 kHz → 48 kHz, 16-bit → 24-bit{}", kPadded))}},
      {.name = "an MP3 where FLAC or WAV is asked for",
       .setup =
           [](auto& r) {
             // WAV is second in the list and still chosen, since it is the one format here that
             // can be written.
             as_mp3(r.files[0]), r.spec.audio.formats = {DeliveryFormat::Flac, DeliveryFormat::Wav};
           },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::Format, "Song.wav", "MP3 → WAV")}},
      {.name = "a container no format rule names",
       .setup =
           [](auto& r) {
             // With no known format the step can't name one, so the text falls back on the
             // report's label, "CAF". A missing format counts as failing the rule.
             r.files[0].format.reset(), r.files[0].format_label = "CAF", r.files[0].rel_path = "Song.caf";
             r.spec.audio.formats = {DeliveryFormat::Wav};
           },
       .convert = Conversion{48000, SampleFormat::I24},
       .steps = {convert_step(RuleId::Format, "Song.wav", "CAF → WAV")}},
      {.name = "rate, depth and format of an AIFF",
       .setup =
           [](auto& r) {
             auto& f = r.files[0];
             // The name has two dots to show that just the last extension is replaced: Song.v2.aif
             // becomes Song.v2.wav, in the same folder.
             f.rel_path = "Mixes/Song.v2.aif", f.format = DeliveryFormat::Aiff, f.format_label = "AIFF";
             f.sample_rate = 44100, set_depth(f, 16);
             // Replaces the whole audio part of the spec, so rules set on it earlier would be
             // lost.
             r.spec.audio = {.sample_rates = {48000}, .bit_depths = {24}, .formats = {DeliveryFormat::Wav}};
           },
       .convert = Conversion{48000, SampleFormat::I24},
       .out = "Mixes/Song.v2.wav",
       .steps = {convert_step(RuleId::SampleRate, "Mixes/Song.v2.wav",
                              fmt::format("44.1 kHz → 48 kHz, 16-bit → 24-bit{}, AIFF → WAV", kPadded))}},
      {.name = "a WAV where only MP3 is asked for",
       .setup = [](auto& r) { r.spec.audio.formats = {DeliveryFormat::Mp3}; },
       .convert = std::nullopt,
       .manual = {{RuleId::Format, "Song.wav", "The spec asks for MP3", std::string(kWavOnly)}}},
      {.name = "an AIFF where MP3 or M4A is asked for, at the wrong rate",
       .setup =
           [](auto& r) {
             // The rate could be converted, but the result would be a WAV and still fail the
             // format rule. So nothing is converted, and the format is the one thing the user is
             // told about.
             r.files[0].format = DeliveryFormat::Aiff, r.files[0].sample_rate = 44100;
             r.spec.audio.formats = {DeliveryFormat::Mp3, DeliveryFormat::M4a}, r.spec.audio.sample_rates = {48000};
           },
       .convert = std::nullopt,
       .manual = {{RuleId::Format, "Song.wav", "The spec asks for MP3 or M4A/AAC", std::string(kWavOnly)}}},
      {.name = "an MP3 that fails loudness where only MP3 is asked for",
       .setup = [](auto& r) { as_mp3(r.files[0]), needs_gain(r), r.spec.audio.formats = {DeliveryFormat::Mp3}; },
       .convert = std::nullopt,
       .out = "Song.mp3",
       .manual = {{RuleId::Loudness, "Song.mp3", "The spec asks for MP3", std::string(kWavOnly)}}},
      {.name = "a FLAC with a gain and no format rules is rewritten as a WAV at its own rate",
       .setup =
           [](auto& r) {
             auto& f = r.files[0];
             // No rule asks for another format, but applying a gain means writing the file anew,
             // and that gives a WAV. The rate of 44.1 kHz must be carried over; falling back on 48
             // kHz would resample the file for no reason.
             f.rel_path = "Song.flac", f.format = DeliveryFormat::Flac, f.format_label = "FLAC", f.sample_rate = 44100;
             needs_gain(r);
           },
       .convert = Conversion{44100, SampleFormat::I24},
       .steps = {{FixStepKind::Gain, RuleId::Loudness, "Song.wav", std::string(kGainStep)}}},
      {.name = "a 16-bit file with a gain stays 16-bit",
       .setup = [](auto& r) { set_depth(r.files[0], 16), needs_gain(r); },
       .convert = Conversion{48000, SampleFormat::I16},
       .steps = {{FixStepKind::Gain, RuleId::Loudness, "Song.wav", std::string(kGainStep)}}},
      {.name = "a gain is withdrawn when the depth can't be written",
       .setup = [](auto& r) { needs_gain(r), r.spec.audio.bit_depths = {8}; },
       .convert = std::nullopt,
       .manual = {{RuleId::BitDepth, "Song.wav", "The spec asks for a bit depth Vorn can't write",
                   std::string(kDepthWhy)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new delivery for each row, so that one row's edits to the spec or the facts can't reach
    // the next.
    FixDelivery delivery;
    delivery.add(test::wav_facts("Song.wav"));
    // Runs after the file is added, because the setups edit files[0] in place.
    c.setup(delivery.report);
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].convert, c.convert);
    EXPECT_EQ(plan.files[0].out, c.out);
    // Derives the expected gain from the steps: a row whose single step is a gain must have one,
    // and the others must not, which also covers withdrawn gains. A row that expects a gain next
    // to a convert step would need this condition changed.
    EXPECT_EQ(plan.files[0].gain_db.has_value(), c.steps.size() == 1 && c.steps[0].kind == FixStepKind::Gain);
    EXPECT_EQ(test::file_steps(plan), c.steps) << test::lines(plan.steps);
    EXPECT_EQ(test::specific_fixes(plan), c.manual) << test::lines(plan.manual);
  }
}

// A wrong channel count goes to the user, while a wrong rate in the same file is still converted:
// the second row, mono at 44.1 kHz, expects both. An unknown channel count isn't treated as a
// failure.
TEST(FormatPass, NeverChangesTheChannelCount) {
  struct Case {
    std::optional<std::uint16_t> channels;
    bool rate_fails;
    bool manual;
  };
  for (const auto& c : std::vector<Case>{
           {1, false, true}, {1, true, true}, {6, false, true}, {2, false, false}, {std::nullopt, false, false}}) {
    FixDelivery delivery;
    auto& facts = delivery.add(test::wav_facts("Song.wav"));
    facts.channels = c.channels;
    if (c.rate_fails) facts.sample_rate = 44100;
    delivery.report.spec.audio.channels = {2};
    delivery.report.spec.audio.sample_rates = {48000};
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].convert.has_value(), c.rate_fails);
    std::vector<ManualFix> expected;
    if (c.manual) {
      // Rows with manual set have a channel count, so the optional holds a value here. The advice
      // is the same for mono and for six channels.
      expected.push_back({RuleId::Channels, "Song.wav", fmt::format("{} channel(s)", *c.channels),
                          "Mono to stereo (or back) is a mix choice: bounce it with the channels the spec asks for."});
    }
    EXPECT_EQ(plan.manual, expected) << test::lines(plan.manual);
  }
}

// What the passes of one file leave answered, for the closing pass that tells every failure nobody answered.
TEST(FormatPass, AnswersTheFailuresItFixesAndOnlyThose) {
  using Handled = std::set<std::pair<RuleId, std::string>>;
  // The handled set can hold more than the steps show: converting rate, depth and format gives one
  // step under SampleRate but must answer all three rules, or the other two would be reported
  // again as unanswered.
  struct Case {
    std::string name;
    std::function<void(delivery::DeliveryReport&)> setup;
    Handled handled;
  };
  const std::vector<Case> cases = {
      // The gain is planned only when it meets both level rules, so it answers a true-peak failure as well.
      {"a gain carried out by the rewrite",
       [](auto& r) { needs_gain(r); },
       {{RuleId::Loudness, "Song.wav"}, {RuleId::TruePeak, "Song.wav"}}},
      {"a gain withdrawn for a depth it can't write",
       [](auto& r) { needs_gain(r), r.spec.audio.bit_depths = {8}; },
       {{RuleId::BitDepth, "Song.wav"}}},
      {"rate, depth and format converted",
       [](auto& r) {
         r.files[0].format = DeliveryFormat::Aiff, r.files[0].sample_rate = 44100, set_depth(r.files[0], 16);
         r.spec.audio = {.sample_rates = {48000}, .bit_depths = {24}, .formats = {DeliveryFormat::Wav}};
       },
       {{RuleId::SampleRate, "Song.wav"}, {RuleId::BitDepth, "Song.wav"}, {RuleId::Format, "Song.wav"}}},
      {"only the rate converted",
       [](auto& r) { r.files[0].sample_rate = 44100, r.spec.audio.sample_rates = {48000}; },
       {{RuleId::SampleRate, "Song.wav"}}},
      {"nothing to do", [](auto&) {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delivery::DeliveryReport report;
    report.files.push_back(test::wav_facts("Song.wav"));
    c.setup(report);
    const FixOptions options;
    const auto cutdowns = no_cutdowns();
    // Built after the setup has run, so the passes start from the edited report with nothing
    // answered yet.
    PlanState state{.report = report, .options = options, .cutdowns = cutdowns};
    FilePlan file{.facts = report.files[0], .out = "Song.wav"};
    // The order matters: plan_format needs to see the gain to keep or withdraw it. In the 8-bit
    // case the loudness and true-peak answers must be gone afterwards, leaving just the bit depth.
    plan_gain(state, file);
    plan_format(state, file);
    EXPECT_EQ(state.handled, c.handled);
  }
}

}  // namespace
}  // namespace vorn::fix
