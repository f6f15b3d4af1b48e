/*
 * Opens delivery specs from text and from files, and checks the values of records built in code,
 * comparing the exact sentences a user would see. The expected outcomes show the order of the
 * stages: size and encoding of the file, then JSON syntax, then the format number, then the
 * fields, and last the limits on their values. A failure at one stage hides whatever later stages
 * would have said, whereas the value checks collect all their problems. Tests that need files each
 * write into their own temporary directory, and the rest work on fresh records.
 */
#include "core/spec/spec_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

constexpr std::string_view kValid = R"({"vornspec":1,"name":"Library"})";
// Covers every failure to parse the text, including a repeated key, a byte that isn't UTF-8 and
// nesting that is too deep. `kNotASpec` is for valid JSON without a usable format number at its
// top level.
constexpr std::string_view kNotJson = "This isn't a Vorn delivery spec (the file isn't valid JSON).";
constexpr std::string_view kNotASpec = "This isn't a Vorn delivery spec.";
// Neither value can be written in JSON, so the checks against them are tried on records built in
// code and not on parsed text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Given for any format number above 5 that fits in 64 bits.
constexpr std::string_view kNewer = "This spec was made by a newer version of Vorn. Update Vorn to open it.";

// The sentence `parse_spec` refuses the text with, or "read".
std::string parse_outcome(std::string_view text) {
  // One string stands for both outcomes, so the table can mix accepted and refused texts. "read"
  // can't be mistaken for a refusal, since those are full sentences.
  const auto spec = parse_spec(text);
  return spec ? "read" : core_error_message(spec.error());
}

// A spec whose `nesting` key holds arrays nested so deep that the file's values nest `depth` levels in all.
std::string spec_nested(std::size_t depth) {
  // The outer object counts as one level, so it takes `depth - 1` arrays to reach `depth`: 127
  // gives 126 opening brackets inside the object. `depth` must be at least 1, because the
  // subtraction is unsigned.
  return R"({"vornspec":1,"name":"x","nesting":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(ParseSpec, EachRefusalHasItsSentence) {
  struct Case {
    std::string text;
    std::string_view outcome;
  };
  // Whitespace after the value is fine, but a byte order mark, a comment or any other trailing
  // text isn't. 127 levels of nesting pass and 128 don't. The array form is refused here although
  // the record reader takes it, because the format number is looked up by key. It must be a
  // positive whole number: 5.0 is refused, and 18446744073709551616 no longer fits in 64 bits,
  // while one less is merely "newer". That check comes before the fields, so version 1000 without
  // a name still gets the advice to update. The preset `bbc` is unknown but doesn't stop the
  // reading.
  const Case cases[] = {
      {"", kNotJson},
      {R"({"vornspec":1,"name":"x")", kNotJson},
      {"\xEF\xBB\xBF" + std::string(kValid), kNotJson},
      {std::string(kValid) + " x", kNotJson},
      {std::string(kValid) + "\r\n\t ", "read"},
      {R"({"vornspec":1,"name":"x", /* note */ "author":""})", kNotJson},
      {R"({"vornspec":1,"name":"a","name":"b"})", kNotJson},
      {"{\"vornspec\":1,\"name\":\"caf\xE9\"}", kNotJson},
      {spec_nested(127), "read"},
      {spec_nested(128), kNotJson},
      {R"([1,"x"])", kNotASpec},
      {"{}", kNotASpec},
      {"5", kNotASpec},
      {R"({"name":"x","audio":{"vornspec":1}})", kNotASpec},
      {R"({"vornspec":"5","name":"x"})", kNotASpec},
      {R"({"vornspec":5.0,"name":"x"})", kNotASpec},
      {R"({"vornspec":5e0,"name":"x"})", kNotASpec},
      {R"({"vornspec":-1,"name":"x"})", kNotASpec},
      {R"({"vornspec":0,"name":"x"})", kNotASpec},
      {R"({"vornspec":null,"name":"x"})", kNotASpec},
      {R"({"Vornspec":1,"name":"x"})", kNotASpec},
      {R"({"vornspec":18446744073709551616,"name":"x"})", kNotASpec},
      {R"({"vornspec":18446744073709551615,"name":"x"})", kNewer},
      {R"({"vornspec":6,"name":"x"})", kNewer},
      {R"({"vornspec":1000})", kNewer},
      {R"({"vornspec":5,"name":"x"})", "read"},
      {R"({"vornspec":1})", "This delivery spec is damaged or incomplete: missing field `name`."},
      {R"({"vornspec":1,"name":"x","revision":"two"})",
       "This delivery spec is damaged or incomplete: invalid type: string \"two\", expected u32."},
      {R"({"vornspec":1,"name":"x","audio":{"formats":["aif"]}})",
       "This delivery spec is damaged or incomplete: unknown variant `aif`, expected one of `wav`, `aiff`, `flac`, "
       "`mp3`, `m4a`, `ogg`."},
      {R"({"vornspec":1,"name":"   ","loudness":{"targetLufs":-70,"toleranceLu":1}})",
       "Give the spec a name. The loudness target must be between -60 and 0 LUFS."},
      {R"({"vornspec":1,"name":"x","audio":{"bitDepths":[12]}})", "Bit depths can be 8, 16, 24, 32 or 64."},
      {R"({"vornspec":1,"name":"x","loudness":{"preset":"bbc","targetLufs":-23,"toleranceLu":1}})", "read"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_outcome(c.text), c.outcome) << c.text;
}

TEST(ParseSpec, KeepsTheFormatNumberAsTheFileGaveIt) {
  // An older format number isn't raised to the current one on reading, so code that uses the
  // record can still tell which format the file had.
  EXPECT_EQ(parse_spec(R"({"vornspec":4,"name":"a"})")->vornspec, 4u);
}

TEST(OpenSpec, ReadsAFileUpToTheSizeLimitAndRefusesALongerOneUnread) {
  test::TempDir dir;
  // Spaces after the closing brace are valid JSON, so the file can be filled to exactly
  // `kMaxSpecFileBytes` and remain a readable spec. The limit itself is allowed.
  std::string at_limit(kValid);
  at_limit.append(kMaxSpecFileBytes - at_limit.size(), ' ');
  const auto spec = open_spec(dir.write("limit.vornspec", at_limit));
  ASSERT_TRUE(spec) << core_error_message(spec.error());
  EXPECT_EQ(spec->name, "Library");
  // A single extra space is the only difference, so the refusal can come from nothing but the
  // size.
  const auto over = open_spec(dir.write("over.vornspec", at_limit + " "));
  ASSERT_FALSE(over);
  EXPECT_EQ(core_error_message(over.error()), "That file is too big to be a delivery spec.");
}

TEST(OpenSpec, AFileItCantReadOrThatIsntUtf8IsAnErrorOfThatPath) {
  test::TempDir dir;
  // A file that isn't there is reported as an I/O error that carries the path, so the caller can
  // name the file in its message.
  const auto missing = open_spec(dir / "missing.vornspec");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<error::Io>());
  EXPECT_EQ(missing.error().as<error::Io>()->path, dir / "missing.vornspec");

  // `parse_spec` calls these same bytes invalid JSON. Opened as a file, they give an I/O error
  // with the path, because the encoding is checked before the text is parsed. 0xE9 followed by a
  // quote is an incomplete UTF-8 sequence.
  const auto latin1 = dir.write("latin1.vornspec", "{\"vornspec\":1,\"name\":\"caf\xE9\"}");
  const auto not_utf8 = open_spec(latin1);
  ASSERT_FALSE(not_utf8);
  ASSERT_TRUE(not_utf8.error().is<error::Io>());
  EXPECT_EQ(not_utf8.error().as<error::Io>()->path, latin1);
  EXPECT_NE(core_error_message(not_utf8.error()).find("isn't UTF-8"), std::string::npos);

  // The byte order mark is valid UTF-8, so this file passes the encoding check and fails only as
  // JSON, with the same sentence as the bare text.
  const auto bom = open_spec(dir.write("bom.vornspec", "\xEF\xBB\xBF" + std::string(kValid)));
  ASSERT_FALSE(bom);
  EXPECT_EQ(core_error_message(bom.error()), kNotJson);
}

DeliverySpec named_spec() {
  // The smallest record without problems, as the "nothing set" case confirms. Any sentence that
  // appears after a change is therefore due to that change.
  DeliverySpec spec;
  spec.name = "Library";
  return spec;
}

LoudnessRule loudness(double target, double tolerance) {
  // The optional limits and the preset stay unset, so only the target and the tolerance can cause
  // a problem until a case sets more.
  LoudnessRule rule;
  rule.target_lufs = target;
  rule.tolerance_lu = tolerance;
  return rule;
}

TEST(ValidateSpec, EachCheckAddsItsSentenceAtMostOnce) {
  // `problems` is the complete expected list in order, so an extra sentence fails a case just as a
  // missing one does. `what` only labels the failure.
  struct Case {
    std::string_view what;
    std::function<void(DeliverySpec&)> change;
    std::vector<std::string> problems;
  };
  // Turns a change to the audiobook rules into a change to a spec. `emplace` creates the rules
  // with nothing set and hands them over to be filled in. The inner function is captured by copy
  // because the returned lambda is called later, when the parameter no longer exists.
  const auto book = [](std::function<void(AudiobookRules&)> change) {
    return [change](DeliverySpec& s) { change(s.audiobook.emplace()); };
  };
  const std::string sample_rate = "A sample rate is outside 8 kHz to 768 kHz.";
  const std::string bit_depth = "Bit depths can be 8, 16, 24, 32 or 64.";
  const std::string channels = "Channel counts must be between 1 and 64.";
  const std::string range = "The loudness range must be between 0 and 40 LU.";
  const std::string range_order = "The loudness range's lowest is above its highest.";
  const std::string caps = "File length and size caps must be above zero.";
  const std::string mp3 = "The MP3 bit rate must be between 8 and 320 kbps.";
  const std::string finite = "Audiobook lengths and sizes must be finite numbers.";
  // The ends of a range belong to it: rates of 8000 and 768000 pass, 7999 and 768001 don't. NaN
  // and infinity need care, as comparisons with NaN are false: a check asking only whether a value
  // is below or above its limits would let a NaN target through. The blank name includes U+3000, a
  // wide space outside ASCII, so trimming ASCII whitespace alone isn't enough.
  const Case cases[] = {
      {"nothing set", [](DeliverySpec&) {}, {}},
      {"blank name", [](DeliverySpec& s) { s.name = " \t\xE3\x80\x80"; }, {"Give the spec a name."}},
      {"empty name", [](DeliverySpec& s) { s.name.clear(); }, {"Give the spec a name."}},
      {"rates",
       [](DeliverySpec& s) {
         // Two of the three rates are out of range, yet the sentence appears once: it speaks of
         // the whole list, not of each entry.
         s.audio.sample_rates = {44100, 5000, 1000000};
       },
       {sample_rate}},
      {"rate ends",
       [](DeliverySpec& s) {
         s.audio.sample_rates = {8000, 768000};
       },
       {}},
      {"rate below", [](DeliverySpec& s) { s.audio.sample_rates = {7999}; }, {sample_rate}},
      {"rate above", [](DeliverySpec& s) { s.audio.sample_rates = {768001}; }, {sample_rate}},
      {"depths",
       [](DeliverySpec& s) {
         s.audio.bit_depths = {8, 16, 24, 32, 64};
       },
       {}},
      {"depth 20",
       [](DeliverySpec& s) {
         // 20 lies between two allowed depths, which shows that depths are matched against a list
         // and not a range.
         s.audio.bit_depths = {24, 20};
       },
       {bit_depth}},
      {"channel ends",
       [](DeliverySpec& s) {
         s.audio.channels = {1, 64};
       },
       {}},
      {"channel 0", [](DeliverySpec& s) { s.audio.channels = {0}; }, {channels}},
      {"channel 65",
       [](DeliverySpec& s) {
         // One value is above the range and one below it, and they still share a single sentence.
         s.audio.channels = {65, 0};
       },
       {channels}},
      {"target ends", [](DeliverySpec& s) { s.loudness = loudness(-60, 0); }, {}},
      {"target 0", [](DeliverySpec& s) { s.loudness = loudness(0, 10); }, {}},
      {"target low",
       [](DeliverySpec& s) { s.loudness = loudness(-60.5, 1); },
       {"The loudness target must be between -60 and 0 LUFS."}},
      {"target not a number",
       [](DeliverySpec& s) { s.loudness = loudness(kNaN, 1); },
       {"The loudness target must be between -60 and 0 LUFS."}},
      {"tolerance",
       [](DeliverySpec& s) { s.loudness = loudness(-23, 10.5); },
       {"The loudness tolerance must be between 0 and 10 LU."}},
      {"short term",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         s.loudness->max_short_term_lufs = 1;
       },
       {"The short-term loudness maximum must be between -60 and 0 LUFS."}},
      {"lowest above highest",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         s.loudness->max_range_lu = 5;
         // Both ends are within 0 to 40, so only their order is wrong.
         s.loudness->min_range_lu = 8;
       },
       {range_order}},
      {"highest out of range",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         s.loudness->max_range_lu = 50;
         // Both ends are out of range but in the right order, and the range sentence is given once
         // for the pair.
         s.loudness->min_range_lu = 45;
       },
       {range}},
      {"both out of range and crossed",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         s.loudness->max_range_lu = -1;
         // The order is checked even when the ends are out of range: 45 is above -1, so both
         // sentences appear.
         s.loudness->min_range_lu = 45;
       },
       {range, range_order}},
      {"lowest alone out of range",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         // With no highest value there is nothing to compare the order with, so only the range
         // sentence appears.
         s.loudness->min_range_lu = -2;
       },
       {range}},
      {"known preset",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         s.loudness->preset = "ebu-r128";
       },
       {}},
      {"preset in capitals",
       [](DeliverySpec& s) {
         s.loudness = loudness(-23, 1);
         // Presets are matched by exact case, so this one counts as unknown even though the
         // lower-case spelling is accepted.
         s.loudness->preset = "EBU-R128";
       },
       {"The loudness preset \"EBU-R128\" isn't one this version of Vorn knows. Its numbers are still used."}},
      {"ceiling",
       [](DeliverySpec& s) {
         s.true_peak = TruePeakRule{3.5, 0, AppliesTo::Mixes};
       },
       {"The true-peak ceiling must be between -20 and +3 dBTP."}},
      {"ceiling ends",
       [](DeliverySpec& s) {
         // This tries two ends at once, the lowest ceiling of -20 and the largest tolerance of 3.
         s.true_peak = TruePeakRule{-20, 3, AppliesTo::All};
       },
       {}},
      {"peak tolerance",
       [](DeliverySpec& s) {
         s.true_peak = TruePeakRule{-1, -0.5, AppliesTo::Mixes};
       },
       {"The true-peak tolerance must be between 0 and 3 dB."}},
      {"length allowance",
       [](DeliverySpec& s) { s.max_length_variance_secs = 61; },
       {"The length allowance must be between 0 and 60 seconds."}},
      {"endless length allowance",
       [](DeliverySpec& s) { s.max_length_variance_secs = kInf; },
       {"The length allowance must be between 0 and 60 seconds."}},
      {"null test",
       [](DeliverySpec& s) { s.null_test = NullRule{0.5}; },
       {"The null-test limit must be between -150 and 0 dB."}},
      {"frames at limit", [](DeliverySpec& s) { s.max_length_variance_frames = 2880000; }, {}},
      {"frames over",
       [](DeliverySpec& s) { s.max_length_variance_frames = 2880001; },
       {"The length allowance in frames is too big (more than a minute)."}},
      {"levels",
       book([](AudiobookRules& b) {
         // One level is too low and another too high. All audiobook levels share one sentence, so
         // it doesn't say which of them is wrong.
         b.rms_min_db = -121;
         b.noise_floor_max_db = 1;
       }),
       {"Audiobook levels must be between -120 and 0 dB."}},
      {"rms crossed",
       book([](AudiobookRules& b) {
         b.rms_min_db = -18;
         b.rms_max_db = -23;
       }),
       {"The RMS range's lowest is above its highest."}},
      {"head room tone",
       book([](AudiobookRules& b) {
         // The shortest and the longest are both negative, which gives one sentence, and -1 is
         // above -2, which gives the other.
         b.head_room_tone = SecsRange{-1.0, -2.0};
       }),
       {"The head room tone can't be negative.", "The head room tone's shortest is above its longest."}},
      {"tail and retail",
       book([](AudiobookRules& b) {
         // Each range is checked on its own and its sentences name it. The retail sample has no
         // shortest length, so its order isn't checked and only the negative length is reported.
         b.tail_room_tone = SecsRange{3.0, 2.0};
         b.retail_sample = SecsRange{std::nullopt, -1.0};
       }),
       {"The tail room tone's shortest is above its longest.", "The retail sample length can't be negative."}},
      {"empty range", book([](AudiobookRules& b) { b.retail_sample = SecsRange{}; }), {}},
      {"pause",
       book([](AudiobookRules& b) { b.max_pause_secs = 601; }),
       {"The longest pause must be between 0 and 600 seconds."}},
      {"mp3 ends", book([](AudiobookRules& b) { b.mp3_min_kbps = 8; }), {}},
      {"mp3 320", book([](AudiobookRules& b) { b.mp3_min_kbps = 320; }), {}},
      {"mp3 7", book([](AudiobookRules& b) { b.mp3_min_kbps = 7; }), {mp3}},
      {"mp3 321", book([](AudiobookRules& b) { b.mp3_min_kbps = 321; }), {mp3}},
      {"file length 0", book([](AudiobookRules& b) { b.max_file_secs = 0; }), {caps}},
      {"book size negative",
       book([](AudiobookRules& b) {
         b.max_file_mb = 10;
         // The file cap of 10 is fine and the book cap alone brings the sentence. Zero isn't
         // allowed either, as the case above shows.
         b.max_book_mb = -1;
       }),
       {caps}},
      {"spread",
       book([](AudiobookRules& b) { b.max_rms_spread_db = 41; }),
       {"The level spread between files must be between 0 and 40 dB."}},
      {"endless file", book([](AudiobookRules& b) { b.max_file_mb = kInf; }), {finite}},
      {"range not a number",
       book([](AudiobookRules& b) {
         // NaN is reported only as not finite. It is neither negative nor below 0.5, so the other
         // range sentences don't appear. An endless file size likewise gets this sentence and not
         // the one about caps.
         b.head_room_tone = SecsRange{0.5, kNaN};
       }),
       {finite}},
      {"dc offset",
       [](DeliverySpec& s) { s.quality = QualityRules{.max_dc_offset_pct = 51}; },
       {"The DC offset limit must be between 0% and 50%."}},
      {"headroom",
       [](DeliverySpec& s) { s.quality = QualityRules{.min_headroom_db = -1}; },
       {"Headroom must be between 0 and 40 dB."}},
      {"correlation ends", [](DeliverySpec& s) { s.quality = QualityRules{.min_correlation = -1}; }, {}},
      {"correlation +1", [](DeliverySpec& s) { s.quality = QualityRules{.min_correlation = 1}; }, {}},
      {"correlation over",
       [](DeliverySpec& s) { s.quality = QualityRules{.min_correlation = 1.01}; },
       {"The phase limit (correlation) must be between -1 and +1."}},
  };
  for (const auto& c : cases) {
    // A new record for each case, so that no change carries over into the next one.
    auto spec = named_spec();
    c.change(spec);
    EXPECT_EQ(validate_spec(spec), c.problems) << c.what;
  }
}

TEST(ValidateSpec, ProblemsComeInTheOrderOfTheChecks) {
  DeliverySpec spec;
  // Almost every check is made to fail at once, because the order of the sentences is what users
  // read and can only be seen when they appear together.
  spec.name = "";
  spec.audio = {{1}, {1}, {}, {0}};
  // `{title}` is a known word and `{mix}` isn't, so only the second is named in the sentence.
  spec.naming = NamingRule{"{title}_{mix}", false};
  // By position the numbers are target 1, tolerance 11, short-term maximum 1, highest range 41 and
  // lowest range 42. The last two are both out of range and crossed, so this one rule gives six
  // sentences, counting the preset.
  spec.loudness = LoudnessRule{"nope", 1, 11, AppliesTo::Mixes, false, 1, 41, 42};
  spec.true_peak = TruePeakRule{4, 4, AppliesTo::Mixes};
  spec.max_length_variance_secs = -1;
  spec.null_test = NullRule{-151};
  // The frame allowance is reported after the null test, although a written spec has it before.
  // Quality problems likewise come after those of the audiobook, so the order of the checks isn't
  // the order of the keys.
  spec.max_length_variance_frames = 3000000;
  AudiobookRules book;
  book.rms_min_db = 1;
  book.rms_max_db = -1;
  book.head_room_tone = SecsRange{-1.0, -2.0};
  // The three ranges fail differently: the head room tone in both ways, the tail room tone only by
  // being negative, and the retail sample only by its order.
  book.tail_room_tone = SecsRange{-1.0, std::nullopt};
  book.retail_sample = SecsRange{2.0, 1.0};
  book.max_pause_secs = -1;
  book.mp3_min_kbps = 0;
  book.max_file_secs = 0;
  book.max_rms_spread_db = -1;
  spec.audiobook = book;
  spec.quality = QualityRules{.max_dc_offset_pct = -1, .min_headroom_db = 41, .min_correlation = -2};
  // Compared as a whole list, so moving a check or adding one that this spec fails means changing
  // the list too.
  const std::vector<std::string> all = {
      "Give the spec a name.",
      "A sample rate is outside 8 kHz to 768 kHz.",
      "Bit depths can be 8, 16, 24, 32 or 64.",
      "Channel counts must be between 1 and 64.",
      "The naming pattern uses {mix}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any.",
      "The loudness target must be between -60 and 0 LUFS.",
      "The loudness tolerance must be between 0 and 10 LU.",
      "The short-term loudness maximum must be between -60 and 0 LUFS.",
      "The loudness range must be between 0 and 40 LU.",
      "The loudness range's lowest is above its highest.",
      "The loudness preset \"nope\" isn't one this version of Vorn knows. Its numbers are still used.",
      "The true-peak ceiling must be between -20 and +3 dBTP.",
      "The true-peak tolerance must be between 0 and 3 dB.",
      "The length allowance must be between 0 and 60 seconds.",
      "The null-test limit must be between -150 and 0 dB.",
      "The length allowance in frames is too big (more than a minute).",
      "Audiobook levels must be between -120 and 0 dB.",
      "The RMS range's lowest is above its highest.",
      "The head room tone can't be negative.",
      "The head room tone's shortest is above its longest.",
      "The tail room tone can't be negative.",
      "The retail sample length's shortest is above its longest.",
      "The longest pause must be between 0 and 600 seconds.",
      "The MP3 bit rate must be between 8 and 320 kbps.",
      "File length and size caps must be above zero.",
      "The level spread between files must be between 0 and 40 dB.",
      "The DC offset limit must be between 0% and 50%.",
      "Headroom must be between 0 and 40 dB.",
      "The phase limit (correlation) must be between -1 and +1.",
  };
  EXPECT_EQ(validate_spec(spec), all);
  // Only the unknown preset is dropped to decide whether the spec can be used.
  auto usable = all;
  // Index 10 is the eleventh sentence, the one about the preset. A sentence added before it would
  // shift this number. The preset is only reported because the rule's own numbers are still used,
  // which is why `parse_spec` accepts a spec with an unknown preset.
  usable.erase(usable.begin() + 10);
  EXPECT_EQ(spec_problems(spec), usable);
  // The sentences are joined with one space and nothing else, which gives the text `parse_spec`
  // refuses with when a spec has several problems.
  EXPECT_EQ(joined_problems({"One.", "Two."}), "One. Two.");
}

}  // namespace
}  // namespace vorn::delivery
