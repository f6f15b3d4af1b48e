// The audiobook rules for one file, end to end on spoken narration: files made by espeak-ng, sox and lame go through
// the whole delivery check, and each rule asked must come out with its outcome and its sentences.
//
// The numbers in the sentences are held against what the narration was made to be and against outside readings of
// the file (ffmpeg's decode, ffprobe's frames, the file system's size), never against what the check itself
// printed. An MP3's length is the length laid out: lame records its delay and padding, and a decoder that honours
// them gives back exactly the samples it was given. Levels and lengths are made to sit in the middle of the step they
// are printed to, so a reading a little off can't round either way; where a reading depends on where espeak's words
// rise above the speech threshold (room tone, pauses, the noise floor's quietest half second), the sentence must have
// its exact shape and its numbers must lie within a stated slack of the layout.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "tests/support/narration.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::Narration;
using test::NarrationCodec;

// The meter reads times in 50 ms blocks, and a word's first and last block may or may not clear the speech
// threshold: two blocks either way.
constexpr double kTimeSlack = 0.1;
// The quietest half second of pink noise reads a little under the noise's average level.
constexpr double kFloorSlackDb = 1.0;

const std::vector<Narration>& narrations() {
  static const std::vector<Narration> all = {
      {.name = "Clean WAV"},
      {.name = "Clean CBR 128", .codec = NarrationCodec::Mp3Cbr, .lame_setting = 128},
      {.name = "Quiet CBR 64", .rms_db = -30, .room_tone_db = -65, .codec = NarrationCodec::Mp3Cbr, .lame_setting = 64},
      {.name = "Loud CBR 192",
       .rms_db = -17.5,
       .room_tone_db = -45,
       .rate = 48000,
       .channels = 2,
       .codec = NarrationCodec::Mp3Cbr,
       .lame_setting = 192},
      {.name = "Long pause VBR",
       .head_secs = 0.5,
       .pause_secs = 4.0,
       .tail_secs = 6.0,
       .rate = 22050,
       .codec = NarrationCodec::Mp3Vbr,
       .lame_setting = 2},
      {.name = "Dead air WAV", .head_secs = 2.0, .zeros_secs = 1.0, .rate = 48000, .channels = 2},
      {.name = "Room tone only", .sentences = {}, .head_secs = 3.0, .codec = NarrationCodec::Mp3Cbr},
      {.name = "Blank WAV", .sentences = {}, .head_secs = 3.0, .room_tone_db = std::nullopt},
  };
  return all;
}

// What the outside tools say of a made file.
struct Reading {
  double rms_db = 0;
  double peak_db = 0;
  double room_db = 0;  // the room tone in the middle of the tail
  double duration_secs = 0;
  std::uint64_t bytes = 0;
  std::optional<Mp3Rate> mp3;  // from ffprobe's frames
};

struct Made {
  Narration asked;
  test::NarrationFile file;
  Reading reading;
};

// The bit rate of a Layer III frame of `bytes` at `rate`: 144000 × kbit/s ÷ rate bytes (72000 at the lower MPEG-2
// rates), rounded down, plus a padding byte.
std::uint32_t kbps_of(std::uint64_t bytes, double rate) {
  const double per_kbps = rate >= 32000 ? 144000.0 : 72000.0;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(bytes) * rate / per_kbps));
}

// The frames as ffprobe lists them, the encoder's delay left in: at the lower rates a frame is shorter than the
// delay, and the decoder would otherwise skip the first frame whole and leave it out.
Mp3Rate ffprobe_rate(const fs::path& path, double rate) {
  const auto listed = nlohmann::json::parse(
      test::tool_output("ffprobe", {"-v", "error", "-flags2", "+skip_manual", "-select_streams", "a:0", "-show_frames",
                                    "-show_entries", "frame=pkt_size", "-of", "json", path.string()}));
  std::map<std::uint32_t, std::uint64_t> counts;
  std::uint64_t frames = 0;
  for (const auto& f : listed.at("frames")) {
    ++counts[kbps_of(std::stoull(f.at("pkt_size").get<std::string>()), rate)];
    ++frames;
  }
  Mp3Rate found{.constant = counts.size() == 1,
                .min_kbps = counts.begin()->first,
                .max_kbps = counts.rbegin()->first,
                .frames = frames};
  std::uint64_t most = 0;
  for (const auto& [kbps, count] : counts) {
    if (count >= most) {
      most = count;
      found.kbps = kbps;
    }
  }
  return found;
}

Reading read_outside(const Made& made) {
  const auto& path = made.file.path;
  const auto probed = nlohmann::json::parse(
      test::tool_output("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "stream=sample_rate,channels:format=duration", "-of", "json", path.string()}));
  const double rate = std::stod(probed.at("streams").at(0).at("sample_rate").get<std::string>());
  const auto channels = probed.at("streams").at(0).at("channels").get<std::size_t>();
  const auto samples = test::ffmpeg_samples(path);
  Reading r;
  r.duration_secs = std::stod(probed.at("format").at("duration").get<std::string>());
  r.bytes = fs::file_size(path);
  r.rms_db = test::power_db(test::mean_square(samples, channels, 0, samples.size()));
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  r.peak_db = 20 * std::log10(static_cast<double>(peak));
  const auto& tail = made.file.room.back();
  r.room_db =
      test::power_db(test::mean_square(samples, channels, static_cast<std::size_t>((tail.start_secs + 0.3) * rate),
                                       static_cast<std::size_t>((tail.end_secs - 0.3) * rate)));
  if (made.asked.codec != NarrationCodec::Wav) r.mp3 = ffprobe_rate(path, rate);
  return r;
}

// Each narration is made the first time a test asks for it and kept for the rest of the program: the tests run one
// to a process under ctest, so a test makes only what it reads.
std::unique_ptr<test::TempDir> g_dir;
std::map<std::string, Made> g_made;

// Makes the narrations of these names, and checks that each came out as described, so that a failure in a test is
// the check's and not the tools'. False when one couldn't be made; a missing tool fails the test that asked.
bool made(const std::vector<std::string>& names) {
  if (!g_dir) g_dir = std::make_unique<test::TempDir>();
  for (const auto& name : names) {
    if (g_made.contains(name)) continue;
    const auto& all = narrations();
    const auto n = std::find_if(all.begin(), all.end(), [&](const Narration& one) { return one.name == name; });
    if (n == all.end()) {
      ADD_FAILURE() << "no narration called " << name;
      return false;
    }
    auto file = test::make_narration(*g_dir / ("work/" + name), *g_dir / ("out/" + name), *n);
    if (!file) return false;
    Made one{*n, std::move(*file), {}};
    one.reading = read_outside(one);
    const Reading& r = one.reading;
    if (!n->sentences.empty()) {
      EXPECT_NEAR(r.rms_db, n->rms_db, 0.02) << name;
    }
    if (n->room_tone_db) {
      EXPECT_NEAR(r.room_db, *n->room_tone_db, 0.5) << name;
    }
    EXPECT_LT(r.peak_db, -0.05) << name << ": the speech clips";
    EXPECT_EQ(one.file.speech.size(), n->sentences.size()) << name;
    if (n->codec == NarrationCodec::Wav) {
      EXPECT_DOUBLE_EQ(r.duration_secs, one.file.laid_out_secs) << name;
    }
    g_made.emplace(name, std::move(one));
  }
  return true;
}

bool made_all() {
  std::vector<std::string> names;
  for (const auto& n : narrations()) names.push_back(n.name);
  return made(names);
}

const Made& narration(const std::string& name) { return g_made.at(name); }

class BookNarration : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    g_made.clear();
    g_dir.reset();
  }
};

// A reading printed to `step` (0.1 or 0.01) as the report prints it, once it's clear that it can't round the other
// way: it must lie well inside its step.
std::string printed(double value, double step) {
  const double steps = value / step;
  const double from_edge = std::abs(steps - std::floor(steps) - 0.5);
  EXPECT_GT(from_edge, 0.1) << value << " lies too near a rounding edge to tell how it prints";
  return step < 0.05 ? fmt::format("{:.2f}", value) : fmt::format("{:.1f}", value);
}

// "0:04.3": minutes, then seconds to a tenth.
std::string clock(double secs) {
  const double tenths = std::round(secs * 10);
  const auto minutes = static_cast<long>(tenths / 600);
  return fmt::format("{}:{:04.1f}", minutes, (tenths - static_cast<double>(minutes) * 600) / 10);
}

double clock_secs(const std::string& minutes, const std::string& secs) {
  return std::stod(minutes) * 60 + std::stod(secs);
}

using Check = std::function<void(const RuleResult&)>;

Check exactly(std::string found, std::string evidence) {
  return [=](const RuleResult& r) {
    EXPECT_EQ(r.found, found);
    EXPECT_EQ(r.evidence, evidence);
  };
}

// Room tone at one side: "{t} s before the first word.{remark}", t within the slack of the layout.
Check room_tone(const std::string& side, double secs, const std::string& remark) {
  return [=](const RuleResult& r) {
    const std::string words = side == "head" ? "before the first word" : "after the last word";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.evidence, m, std::regex(R"((\d+\.\d\d) s )" + words + R"(\.(.*))"))) << r.evidence;
    EXPECT_NEAR(std::stod(m[1]), secs, kTimeSlack) << r.evidence;
    EXPECT_EQ(m[2].str(), remark);
    EXPECT_EQ(r.found, m[1].str() + " s (" + side + ")");
  };
}

// "The longest pause between words is {q} s at {clock}{remark}.", q and its place within the slack of the layout.
Check longest_pause(double secs, double at, bool over) {
  return [=](const RuleResult& r) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.evidence, m, std::regex(R"(The longest pause between words is (\d+\.\d) s at (\d+):(\d\d\.\d)(.*)\.)")))
        << r.evidence;
    EXPECT_NEAR(std::stod(m[1]), secs, kTimeSlack) << r.evidence;
    EXPECT_NEAR(clock_secs(m[2], m[3]), at, kTimeSlack + 0.05) << r.evidence;
    EXPECT_EQ(m[4].str(), over ? ": check nothing's missing there" : "");
    EXPECT_EQ(r.found, m[1].str() + " s");
  };
}

// "The noise floor measures {f} dB RMS (quietest half second at {clock}){remark}.": f near the room tone's level,
// and the half second inside room tone.
Check noise_floor(const Made& made, bool over) {
  return [=, &made](const RuleResult& r) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.evidence, m,
        std::regex(R"(The noise floor measures (-\d+\.\d) dB RMS \(quietest half second at (\d+):(\d\d\.\d)\)(.*)\.)")))
        << r.evidence;
    EXPECT_NEAR(std::stod(m[1]), made.reading.room_db, kFloorSlackDb) << r.evidence;
    const double at = clock_secs(m[2], m[3]);
    const bool in_room = std::any_of(made.file.room.begin(), made.file.room.end(), [&](const test::Stretch& s) {
      return at >= s.start_secs - kTimeSlack && at + 0.5 <= s.end_secs + kTimeSlack;
    });
    EXPECT_TRUE(in_room) << "the quietest half second at " << at << " s isn't in room tone";
    EXPECT_EQ(m[4].str(), over ? ": too much background noise" : "");
    EXPECT_EQ(r.found, m[1].str() + " dB");
  };
}

// The result carries these spans of `kind`, each end within `slack` seconds of the layout's.
Check with_spans(Check sentences, SpanKind kind, std::vector<test::Stretch> expected, double slack) {
  return [=](const RuleResult& r) {
    sentences(r);
    ASSERT_EQ(r.spans.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r.spans[i].kind, kind);
      EXPECT_NEAR(r.spans[i].start_secs, expected[i].start_secs, slack);
      EXPECT_NEAR(r.spans[i].end_secs, expected[i].end_secs, slack);
    }
  };
}

struct Case {
  std::string what;
  std::string narration;
  AudiobookRules rules;
  RuleId rule;
  Outcome outcome;
  Check check;
};

const RuleResult* result_for(const DeliveryReport& report, RuleId rule) {
  for (const auto& result : report.results) {
    if (result.rule == rule) return &result;
  }
  return nullptr;
}

Result<DeliveryReport> checked(const Made& made, const AudiobookRules& rules) {
  DeliverySpec spec;
  spec.name = "Narration";
  spec.audiobook = rules;
  const std::atomic<bool> cancel{false};
  return run_delivery_check(made.file.path.parent_path(), spec, {}, cancel);
}

Check level(const std::string& unit, double db, const std::string& sentence_start, const std::string& remark) {
  const auto shown = printed(db, 0.1);
  return exactly(shown + " " + unit, sentence_start + shown + remark);
}

std::vector<Case> cases() {
  using R = RuleId;
  constexpr auto kPass = Outcome::Pass;
  constexpr auto kFail = Outcome::Fail;
  const auto& clean = narration("Clean WAV");
  const auto& clean_mp3 = narration("Clean CBR 128");
  const auto& quiet = narration("Quiet CBR 64");
  const auto& loud = narration("Loud CBR 192");
  const auto& paused = narration("Long pause VBR");
  const auto& dead_air = narration("Dead air WAV");
  const auto& no_speech = narration("Room tone only");
  const auto& blank = narration("Blank WAV");
  constexpr auto kNotChecked = Outcome::NotChecked;
  const std::string no_words =
      "Couldn't measure: no speech found in the file, so there's no first or last word to measure from.";
  const std::string all_zero = "Every sample is zero: the file is blank.";
  const AudiobookRules window{.rms_min_db = -23, .rms_max_db = -18};
  const auto rms = [](const Made& m, const std::string& remark) {
    return level("dB", m.reading.rms_db, "The whole file measures ", " dB RMS" + remark + ".");
  };
  const auto peak = [](const Made& m, bool over) {
    return level("dBFS", m.reading.peak_db, "The highest sample is ",
                 std::string(" dBFS") + (over ? ", over the limit." : "."));
  };
  const auto head = [](std::optional<double> min, std::optional<double> max) {
    return AudiobookRules{.head_room_tone = SecsRange{.min = min, .max = max}};
  };
  const auto tail = [](std::optional<double> min, std::optional<double> max) {
    return AudiobookRules{.tail_room_tone = SecsRange{.min = min, .max = max}};
  };
  const auto head_of = [](const Made& m) { return m.file.room.front().end_secs; };
  const auto tail_of = [](const Made& m) { return m.file.room.back().end_secs - m.file.room.back().start_secs; };
  const auto pause_after_first = [](const Made& m) { return m.file.speech.at(0).end_secs; };
  const auto bit_rate = [](const Made& m, const std::string& remarks) {
    const Mp3Rate& r = *m.reading.mp3;
    const auto found =
        r.constant ? fmt::format("CBR {} kbps", r.kbps) : fmt::format("VBR {}\u2013{} kbps", r.min_kbps, r.max_kbps);
    return exactly(found, fmt::format("Read from {} frame headers: {}.{}", r.frames, found, remarks));
  };
  const auto length = [](const Made& m, const std::string& remark) {
    const double secs = m.file.laid_out_secs;
    return exactly(printed(secs / 60, 0.1) + " min", "The file is " + clock(secs) + " long" + remark + ".");
  };
  const auto size = [](const Made& m, const std::string& remark) {
    const auto mb = printed(static_cast<double>(m.reading.bytes) / 1e6, 0.1);
    return exactly(mb + " MB", "The file is " + mb + " MB" + remark + ".");
  };
  const std::string too_quiet = ": too quiet";
  const std::string varies = " The bit rate varies; retailers ask for a constant one.";
  const std::string below = " Some or all of it is below the lowest rate allowed.";
  return {
      {"RMS inside the window", clean.asked.name, window, R::Rms, kPass, rms(clean, "")},
      {"RMS inside the window, MP3", clean_mp3.asked.name, window, R::Rms, kPass, rms(clean_mp3, "")},
      {"RMS too quiet", quiet.asked.name, window, R::Rms, kFail, rms(quiet, too_quiet)},
      {"RMS too loud", loud.asked.name, window, R::Rms, kFail, rms(loud, ": too loud")},
      {"RMS of a blank file", blank.asked.name, window, R::Rms, kFail, exactly("no sound", all_zero)},
      {"peak under", clean.asked.name, {.peak_max_db = -1}, R::PeakLevel, kPass, peak(clean, false)},
      {"peak over", loud.asked.name, {.peak_max_db = -3}, R::PeakLevel, kFail, peak(loud, true)},
      {"peak of a blank file",
       blank.asked.name,
       {.peak_max_db = -3},
       R::PeakLevel,
       kFail,
       exactly("no sound", all_zero)},
      {"quiet room", clean.asked.name, {.noise_floor_max_db = -55}, R::NoiseFloor, kPass, noise_floor(clean, false)},
      {"very quiet room, MP3",
       quiet.asked.name,
       {.noise_floor_max_db = -60},
       R::NoiseFloor,
       kPass,
       noise_floor(quiet, false)},
      {"noisy room", loud.asked.name, {.noise_floor_max_db = -60}, R::NoiseFloor, kFail, noise_floor(loud, true)},
      {"nothing but zeros",
       blank.asked.name,
       {.noise_floor_max_db = -55},
       R::NoiseFloor,
       kNotChecked,
       exactly("couldn't measure",
               "Couldn't measure: every quiet stretch is digital silence, so there's no room tone "
               "to read the noise floor from.")},
      {"room tone throughout",
       clean.asked.name,
       {.no_digital_silence = true},
       R::DigitalSilence,
       kPass,
       with_spans(exactly("0.0 s", "No stretch of exact zeros (0.25 s or longer)."), SpanKind::DigitalSilence, {}, 0)},
      {"room tone throughout, MP3",
       clean_mp3.asked.name,
       {.no_digital_silence = true},
       R::DigitalSilence,
       kPass,
       with_spans(exactly("0.0 s", "No stretch of exact zeros (0.25 s or longer)."), SpanKind::DigitalSilence, {}, 0)},
      // The layout puts one second of zeros at the very start, twenty whole blocks.
      {"dead air at the start",
       dead_air.asked.name,
       {.no_digital_silence = true},
       R::DigitalSilence,
       kFail,
       with_spans(exactly("1.0 s", "1.0 s of exact zeros, first at 0:00.0: retailers want room tone, not dead air."),
                  SpanKind::DigitalSilence, {*dead_air.file.zeros}, 1e-9)},
      // Three seconds of zeros, sixty whole blocks.
      {"a blank file",
       blank.asked.name,
       {.no_digital_silence = true},
       R::DigitalSilence,
       kFail,
       with_spans(exactly("3.0 s", "3.0 s of exact zeros, first at 0:00.0: retailers want room tone, not dead air."),
                  SpanKind::DigitalSilence, {{0, 3.0}}, 1e-9)},
      {"head in range", clean.asked.name, head(1, 5), R::RoomTone, kPass, room_tone("head", head_of(clean), "")},
      {"head too short", paused.asked.name, head(1, 5), R::RoomTone, kFail,
       room_tone("head", head_of(paused), " Too short.")},
      {"head too long", quiet.asked.name, head(std::nullopt, 1), R::RoomTone, kFail,
       room_tone("head", head_of(quiet), " Too long.")},
      {"head with dead air", dead_air.asked.name, head(1, 5), R::RoomTone, kFail,
       room_tone("head", head_of(dead_air), " Part of it is digital silence, not room tone.")},
      {"tail in range", clean_mp3.asked.name, tail(1, 5), R::RoomTone, kPass,
       room_tone("tail", tail_of(clean_mp3), "")},
      {"tail too long", paused.asked.name, tail(1, 5), R::RoomTone, kFail,
       room_tone("tail", tail_of(paused), " Too long.")},
      {"tail too short", loud.asked.name, tail(3, std::nullopt), R::RoomTone, kFail,
       room_tone("tail", tail_of(loud), " Too short.")},
      {"no words at the head", no_speech.asked.name, head(1, 5), R::RoomTone, kNotChecked,
       exactly("couldn't measure", no_words)},
      {"no words at the tail", no_speech.asked.name, tail(1, 5), R::RoomTone, kNotChecked,
       exactly("couldn't measure", no_words)},
      {"pauses short",
       clean.asked.name,
       {.max_pause_secs = 3},
       R::Pauses,
       kPass,
       with_spans(longest_pause(clean.asked.pause_secs, pause_after_first(clean), false), SpanKind::LongPause, {}, 0)},
      {"a pause too long",
       paused.asked.name,
       {.max_pause_secs = 3},
       R::Pauses,
       kFail,
       with_spans(longest_pause(paused.asked.pause_secs, pause_after_first(paused), true), SpanKind::LongPause,
                  {paused.file.room.at(1)}, kTimeSlack)},
      {"no words to pause between",
       no_speech.asked.name,
       {.max_pause_secs = 3},
       R::Pauses,
       kNotChecked,
       exactly("couldn't measure", "Couldn't measure: no speech found in the file.")},
      {"CBR under the minimum",
       quiet.asked.name,
       {.mp3_constant_bit_rate = true, .mp3_min_kbps = 128},
       R::BitRate,
       kFail,
       bit_rate(quiet, below)},
      {"CBR at the minimum",
       clean_mp3.asked.name,
       {.mp3_constant_bit_rate = true, .mp3_min_kbps = 128},
       R::BitRate,
       kPass,
       bit_rate(clean_mp3, "")},
      {"CBR over the minimum",
       loud.asked.name,
       {.mp3_constant_bit_rate = true, .mp3_min_kbps = 128},
       R::BitRate,
       kPass,
       bit_rate(loud, "")},
      {"VBR", paused.asked.name, {.mp3_constant_bit_rate = true}, R::BitRate, kFail, bit_rate(paused, varies)},
      // The encoder spends its lowest rate on the room tone.
      {"VBR under a minimum", paused.asked.name, {.mp3_min_kbps = 32}, R::BitRate, kFail, bit_rate(paused, below)},
      {"short enough", clean.asked.name, {.max_file_secs = 600}, R::FileLength, kPass, length(clean, "")},
      {"too long",
       paused.asked.name,
       {.max_file_secs = 10},
       R::FileLength,
       kFail,
       length(paused, ": split it into shorter parts")},
      {"small enough", clean.asked.name, {.max_file_mb = 2}, R::FileSize, kPass, size(clean, "")},
      {"too big", loud.asked.name, {.max_file_mb = 0.1}, R::FileSize, kFail, size(loud, ": over the cap")},
  };
}

TEST_F(BookNarration, EachRuleJudgesSpokenNarrationWithItsSentences) {
  ASSERT_TRUE(made_all()) << "the narrations couldn't be made";
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what + " (" + c.narration + ")");
    const auto report = checked(narration(c.narration), c.rules);
    ASSERT_TRUE(report) << core_error_message(report.error());
    ASSERT_EQ(report->files.size(), 1U);
    const RuleResult* result = result_for(*report, c.rule);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->subject, report->files[0].rel_path);
    EXPECT_EQ(result->outcome, c.outcome) << result->evidence;
    c.check(*result);
  }
}

TEST_F(BookNarration, TheMp3FramesWalkedAgreeWithFfprobe) {
  ASSERT_TRUE(made({"Quiet CBR 64", "Long pause VBR"})) << "the narrations couldn't be made";
  for (const auto* name : {"Quiet CBR 64", "Long pause VBR"}) {
    SCOPED_TRACE(name);
    const Made& made = narration(name);
    const auto report = checked(made, {.mp3_constant_bit_rate = true});
    ASSERT_TRUE(report) << core_error_message(report.error());
    ASSERT_EQ(report->files.size(), 1U);
    Mp3Rate expected = *made.reading.mp3;
    expected.tag = made.asked.codec == NarrationCodec::Mp3Cbr ? "Info" : "Xing";  // what lame writes first
    EXPECT_EQ(report->files[0].mp3, expected);
  }
}

TEST_F(BookNarration, AWavFileGetsNoBitRateResult) {
  ASSERT_TRUE(made({"Clean WAV"})) << "the narration couldn't be made";
  const auto report = checked(narration("Clean WAV"), {.mp3_constant_bit_rate = true, .mp3_min_kbps = 128});
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(result_for(*report, RuleId::BitRate), nullptr);
  ASSERT_EQ(report->files.size(), 1U);
  EXPECT_FALSE(report->files[0].mp3.has_value());
}

}  // namespace
}  // namespace vorn::delivery
