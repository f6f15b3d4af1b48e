/*
 * Feeds hand-written manifests to read_pt_manifest and checks what comes back: the refusal
 * sentences, and the defaults and conversions for values that are absent or odd. Each test writes
 * its text through bounce_with into a temporary folder laid out like a bounce, reads that folder,
 * and compares either the fields or, through error_of, the outcome as one string. The sample rate
 * must be usable before the tracks are considered, and an output path may not climb out of the
 * folder.
 */
#include "core/ptsl/manifest.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::ptsl {
namespace {

namespace fs = std::filesystem;
using lexicon::TrackGroup;

// A bounce folder whose manifest is `text`.
fs::path bounce_with(const test::TempDir& dir, std::string_view text, std::string_view name = "Song - Pro Tools") {
  // The folder's name matters to callers: without a session file in the manifest it becomes the
  // session's name.
  const fs::path bounce = dir / std::string(name);
  fs::create_directories(bounce / ".vorn");
  dir.write(std::string(name) + "/.vorn/Vorn Audio manifest.json", text);
  return bounce;
}

// Success is turned into the word "read", so a table can hold accepted and refused cases in one
// column of strings.
std::string error_of(const Result<PtManifest>& read) { return read ? "read" : core_error_message(read.error()); }

TEST(ReadPtManifest, RefusesWhatIsNoUsableBounce) {
  test::TempDir dir;
  const std::string damaged = "Vorn's record of that bounce is damaged.";
  EXPECT_EQ(error_of(read_pt_manifest(dir.path())),
            "That folder isn't a Vorn bounce, so there's nothing to build. Bounce the session for Pro Tools first.");
  // The rate is judged before the tracks: `{}` lacks both and counts as damaged, while a good rate
  // with a missing, empty or non-list "tracks" gets the sentence about tracks. 4294967296 is 2^32,
  // one more than a 32-bit rate can hold, and must be refused, not wrapped to 0.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", damaged},
      {"[1]", damaged},
      {"{\"sampleRate\": 48000", damaged},
      {R"({"sampleRate": 0, "tracks": [{}]})", damaged},
      {R"({"sampleRate": -1, "tracks": [{}]})", damaged},
      {R"({"sampleRate": 48000.5, "tracks": [{}]})", damaged},
      {R"({"sampleRate": "48000", "tracks": [{}]})", damaged},
      {R"({"sampleRate": 4294967296, "tracks": [{}]})", damaged},
      {R"({"sampleRate": 48000})", "That bounce has no tracks to build."},
      {R"({"sampleRate": 48000, "tracks": {}})", "That bounce has no tracks to build."},
      {R"({"sampleRate": 48000, "tracks": []})", "That bounce has no tracks to build."},
  };
  for (const auto& [text, sentence] : cases) {
    test::TempDir one;
    EXPECT_EQ(error_of(read_pt_manifest(bounce_with(one, text))), sentence) << text;
  }
}

TEST(ReadPtManifest, ReadsFormatAndStartPositions) {
  struct Case {
    std::string members;
    std::uint16_t bits;
    bool is_float;
  };
  // The match is exact and an unknown format is no error: "F32" isn't "f32", so it falls back to
  // 24-bit integer like a manifest that names no format.
  const Case formats[] = {{"", 24, false},
                          {R"(,"format":"i16")", 16, false},
                          {R"(,"format":"f32")", 32, true},
                          {R"(,"format":"F32")", 24, false},
                          {R"(,"format":"i24")", 24, false}};
  for (const auto& c : formats) {
    test::TempDir dir;
    const auto read = read_pt_manifest(bounce_with(dir, R"({"sampleRate":48000,"tracks":[{}])" + c.members + "}"));
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read->bits, c.bits) << c.members;
    EXPECT_EQ(read->is_float, c.is_float) << c.members;
  }

  // Seconds times rate, rounded to the nearest sample: 0.00001 × 44100 = 0.441 gives 0, and
  // 0.00002 × 44100 = 0.882 gives 1. Negative or non-numeric positions become 0, and a product too
  // large for 64 bits stops at the maximum.
  const std::tuple<std::uint32_t, std::string, std::uint64_t> starts[] = {
      {48000, "1.5", 72000}, {44100, "0.00001", 0}, {44100, "0.00002", 1},       {48000, "-3", 0},
      {48000, "2", 96000},   {48000, "\"1\"", 0},   {48000, "1e300", UINT64_MAX}};
  for (const auto& [rate, secs, samples] : starts) {
    test::TempDir dir;
    const auto read = read_pt_manifest(
        bounce_with(dir, fmt::format(R"({{"sampleRate":{},"tracks":[{{"positionSecs":{}}}]}})", rate, secs)));
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read->tracks[0].position, samples) << secs << " at " << rate;
  }
}

TEST(ReadPtManifest, ReadsEachTrackWithItsDefaults) {
  test::TempDir dir;
  const fs::path bounce = bounce_with(dir, R"({"sampleRate":48000,"sessionFile":"Big Mix.ptx","template":"",
    "tracks":[
      {"groupId":"leadVocal","group":"Drums","name":"Lead","output":"Audio Files/Lead.wav","channels":2},
      {"group":"Strings and Brass","channels":2.0},
      {"group":"drums","channels":65538},
      7,
      {"groupId":"nonsense","group":"Bass","output":"Audio Files/../Bass.wav"}
    ]})");
  const auto read = read_pt_manifest(bounce);
  ASSERT_TRUE(read) << error_of(read);
  EXPECT_EQ(read->session_name, "Big Mix");
  EXPECT_EQ(read->template_path, std::nullopt);
  EXPECT_EQ(read->location, bounce);
  ASSERT_EQ(read->tracks.size(), 5u);
  // A known groupId wins over the group's name, so this track is Vocals despite "Drums". The last
  // track shows the fallback: "nonsense" is no known id, so its name "Bass" decides.
  EXPECT_EQ(read->tracks[0].group, TrackGroup::Vocals);
  EXPECT_EQ(read->tracks[0].name, "Lead");
  EXPECT_EQ(read->tracks[0].path, bounce / "Audio Files/Lead.wav");
  EXPECT_EQ(read->tracks[0].channels, 2);
  EXPECT_EQ(read->tracks[1].group, TrackGroup::StringsBrass);
  // 2.0 is written as a floating-point number, not an integer, so the default of one channel
  // applies.
  EXPECT_EQ(read->tracks[1].channels, 1);
  EXPECT_EQ(read->tracks[2].group, TrackGroup::Unknown);
  // 65538 is 65536 + 2, and the 16-bit count keeps the 2.
  EXPECT_EQ(read->tracks[2].channels, 2);
  EXPECT_EQ(read->tracks[3].group, TrackGroup::Unknown);
  EXPECT_EQ(read->tracks[3].name, "");
  // Appending an empty path adds a trailing separator, so the expected value is written the same
  // way; plain `bounce` would compare unequal. Even the entry `7`, which is no object, keeps its
  // place in the list.
  EXPECT_EQ(read->tracks[3].path, bounce / "");
  EXPECT_EQ(read->tracks[4].group, TrackGroup::Bass);
  EXPECT_EQ(read->tracks[4].path, bounce / "Audio Files/../Bass.wav");
}

TEST(ReadPtManifest, RefusesAnOutputThatLeadsOutOfTheBounceFolder) {
  // What counts is whether the path ever steps above its start. "Audio Files/../../b.wav" goes one
  // down, back to the start, then above it, and is refused; "Audio Files/../Lead.wav" only returns
  // to the start. A "." adds no depth, so "./../b.wav" climbs out too.
  const std::pair<std::string, bool> outputs[] = {
      {"/elsewhere/b.wav", false},
      {"../b.wav", false},
      {"Audio Files/../../b.wav", false},
      {"./../b.wav", false},
      {"..", false},
      {"Audio Files/./Lead.wav", true},
      {"Audio Files/../Lead.wav", true},
      {"..Lead.wav", true},  // a name that starts with dots climbs nowhere
  };
  for (const auto& [output, kept] : outputs) {
    test::TempDir dir;
    // The escaping track comes second: one good track doesn't vouch for the rest.
    const auto read = read_pt_manifest(bounce_with(
        dir, fmt::format(R"({{"sampleRate":48000,"tracks":[{{"output":"Audio Files/Kick.wav"}},{{"output":"{}"}}]}})",
                         output)));
    EXPECT_EQ(error_of(read), kept ? "read" : "Vorn's record of that bounce is damaged.") << output;
  }
}

TEST(ReadPtManifest, NamesTheSessionAfterTheFolderWithoutASessionFile) {
  test::TempDir dir;
  const auto read = read_pt_manifest(
      bounce_with(dir, R"({"sampleRate":44100,"template":"/t/Band.ptx","tracks":[{}]})", "Demo Bounce"));
  ASSERT_TRUE(read) << error_of(read);
  EXPECT_EQ(read->session_name, "Demo Bounce");
  EXPECT_EQ(read->template_path, fs::path("/t/Band.ptx"));
}

}  // namespace
}  // namespace vorn::ptsl
