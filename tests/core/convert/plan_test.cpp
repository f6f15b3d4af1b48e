/*
 * Checks how plan_conversions turns scanned assets and a request into a plan: what is copied,
 * converted or skipped, under which names and sizes, and in which new folder. The helpers build
 * assets and requests in memory, with source paths under "/music" that needn't exist; the
 * destination is a real TempDir, since the planner looks at it for taken names and free space.
 * Audio facts from info go into source or measured, and request_to completes the input. Failures
 * are mostly read through message_of, which makes the user's wording part of what is tested.
 */
#include "core/convert/plan.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::convert {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// Stereo throughout, and by default 48000 frames, one second at 48 kHz, so expected sizes can be
// worked out by hand. The codec name matters just where it shows up in the list of changes.
audio::AudioInfo info(audio::SampleFormatKind kind, std::uint32_t rate, std::optional<std::uint16_t> bits,
                      std::uint64_t frames = 48000, std::string codec = "") {
  audio::AudioInfo a;
  a.codec = std::move(codec);
  a.sample_rate = rate;
  a.channels = 2;
  a.bits_per_sample = bits;
  a.sample_format = kind;
  a.frames = frames;
  return a;
}

// The id is derived from the path, so a test can select a file as "id-z.wav" without looking it
// up.
scan::Asset source(std::string rel_path, audio::AudioContainer container, std::optional<audio::AudioInfo> audio,
                   std::vector<std::string> issue_codes = {}) {
  scan::Asset s;
  s.id = "id-" + rel_path;
  s.rel_path = rel_path;
  s.abs_path = "/music/" + rel_path;
  s.file_name = fs::path(rel_path).filename().string();
  // An arbitrary size that no calculated output here equals, which shows whether a plan took the
  // file's own size or worked one out.
  s.size_bytes = 123456;
  s.kind = scan::AssetKind::Audio;
  s.container = container;
  s.audio = std::move(audio);
  // Issues differ in their code alone, with severity and text the same, so a skipped file in these
  // tests was skipped for its code.
  for (auto& code : issue_codes)
    s.issues.push_back(scan::measured_issue(std::move(code), scan::Severity::Warning, "…"));
  return s;
}

// An empty rate or format means that the source's own is kept. The list of selected ids stays
// empty, which means the whole scan.
ConvertRequest request_to(const fs::path& destination, std::optional<std::uint32_t> rate,
                          std::optional<audio::SampleFormat> format) {
  ConvertRequest r;
  r.destination = destination;
  r.sample_rate = rate;
  r.format = format;
  return r;
}

// Folds both outcomes into one string, so a table can expect "copy" or the exact list of changes
// in a single column.
std::string changes_of(const audio::ConvertItem& item) {
  const auto* convert = std::get_if<audio::convert_action::Convert>(&item.action);
  return convert ? convert->changes : "copy";
}

// Appends whole strings, so a character of several bytes is repeated intact.
std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Gives "ok" for a success, so a test that expects an error fails with a readable difference.
std::string message_of(const Result<ConvertPlan>& r) { return r ? "ok" : core_error_message(r.error()); }

// A file is copied just when container, rate and depth already fit and its header is sound. RF64
// with matching audio is still converted, and a truncated file is rewritten although its format
// stays the same.
TEST(PlanConversions, DecidesCopyOrConversionAndNamesTheChanges) {
  struct Case {
    const char* name;
    scan::Asset source;
    std::optional<std::uint32_t> rate;
    std::optional<audio::SampleFormat> format;
    std::string changes;
    std::uint32_t target_rate;
    audio::SampleFormat target_format;
  };
  using K = audio::SampleFormatKind;
  using C = audio::AudioContainer;
  // With no format requested, 16-bit, 24-bit and float sources keep theirs, while compressed
  // audio, 32-bit integers and an unknown depth become 24-bit. The container change is named when
  // nothing else changes, as in "AIFF → WAV"; the FLAC row lists just rate and depth. Rates are
  // rounded to one decimal, so 22050 Hz reads "22.1 kHz".
  const Case cases[] = {
      {"matching WAV", source("a.wav", C::Wav, info(K::Int, 48000, 24)), 48000, audio::SampleFormat::I24, "copy", 48000,
       audio::SampleFormat::I24},
      {"matching RF64", source("a.wav", C::Rf64, info(K::Int, 48000, 24)), 48000, audio::SampleFormat::I24,
       "RF64 → WAV", 48000, audio::SampleFormat::I24},
      {"rate only", source("a.wav", C::Wav, info(K::Int, 44100, 16)), 48000, std::nullopt, "44.1 kHz → 48 kHz", 48000,
       audio::SampleFormat::I16},
      {"float to 24-bit", source("a.wav", C::Wav, info(K::Float, 48000, 32)), std::nullopt, audio::SampleFormat::I24,
       "32-bit float → 24-bit", 48000, audio::SampleFormat::I24},
      {"float kept", source("a.wav", C::Wav, info(K::Float, 96000, 32)), std::nullopt, std::nullopt, "copy", 96000,
       audio::SampleFormat::F32},
      {"mp3", source("a.mp3", C::Mp3, info(K::Compressed, 44100, std::nullopt, 1000, "MP3")), std::nullopt,
       std::nullopt, "MP3 → 24-bit", 44100, audio::SampleFormat::I24},
      {"truncated", source("a.wav", C::Wav, info(K::Int, 48000, 24), {"truncated"}), std::nullopt, std::nullopt,
       "rewritten with a correct header", 48000, audio::SampleFormat::I24},
      {"aiff", source("a.aif", C::Aiff, info(K::Int, 44100, 16)), std::nullopt, std::nullopt, "AIFF → WAV", 44100,
       audio::SampleFormat::I16},
      {"32-bit integer", source("a.wav", C::Wav, info(K::Int, 48000, 32)), std::nullopt, std::nullopt,
       "32-bit → 24-bit", 48000, audio::SampleFormat::I24},
      {"unknown depth", source("a.wav", C::Wav, info(K::Int, 48000, std::nullopt)), std::nullopt, std::nullopt,
       "0-bit → 24-bit", 48000, audio::SampleFormat::I24},
      {"both", source("a.flac", C::Flac, info(K::Int, 22050, 16, 1000, "FLAC")), 44100, audio::SampleFormat::F32,
       "22.1 kHz → 44.1 kHz, 16-bit → 32-bit float", 44100, audio::SampleFormat::F32},
  };
  // One folder can serve all the rows because planning writes nothing into it, so no earlier row
  // takes a name from a later one.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const scan::Asset sources[] = {c.source};
    auto plan = plan_conversions("/music", sources, request_to(dir.path(), c.rate, c.format));
    ASSERT_TRUE(plan) << message_of(plan);
    ASSERT_EQ(plan->items.size(), 1u);
    const audio::ConvertItem& item = plan->items[0];
    EXPECT_EQ(changes_of(item), c.changes);
    EXPECT_EQ(item.rate, c.target_rate);
    EXPECT_EQ(item.format, c.target_format);
    EXPECT_EQ(plan->copies, c.changes == "copy" ? 1u : 0u);
    EXPECT_EQ(plan->converts, c.changes == "copy" ? 0u : 1u);
  }
}

// Uses one second of mono at 44.1 kHz, so each scaled figure can be checked by eye: 44100 frames
// become 48000 and the duration stays 1.0.
TEST(PlanConversions, ItemCarriesWhatTheConversionNeeds) {
  TempDir dir;
  auto audio = info(audio::SampleFormatKind::Int, 44100, 16, 44100);
  // A start position counted in samples, one hour in. It has to be scaled with the rate, from
  // 158,760,000 to 172,800,000, or the converted file would land at another time on a timeline.
  audio.time_reference = 44100ull * 3600;
  audio.channels = 1;
  const scan::Asset sources[] = {source("Drums/Kick.wav", audio::AudioContainer::Wav, audio)};
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), 48000, audio::SampleFormat::I24));
  ASSERT_TRUE(plan) << message_of(plan);
  const audio::ConvertItem& item = plan->items[0];
  EXPECT_EQ(item.asset_id, "id-Drums/Kick.wav");
  EXPECT_EQ(item.source_rel, "Drums/Kick.wav");
  EXPECT_EQ(item.file, "Drums/Kick.wav");
  EXPECT_EQ(item.frames, 48000u);
  EXPECT_DOUBLE_EQ(item.duration_secs, 1.0);
  EXPECT_EQ(item.channels, 1u);
  // Channels × bytes per sample × planned frames, plus 1024 bytes allowed for everything but the
  // samples: 1 × 3 × 48000 + 1024 = 145,024.
  EXPECT_EQ(item.bytes, 1u * 3 * 48000 + 1024);
  EXPECT_EQ(item.time_reference, 48000ull * 3600);
  EXPECT_EQ(item.source_path, fs::path("/music/Drums/Kick.wav"));
  EXPECT_EQ(item.source_container, audio::AudioContainer::Wav);
  EXPECT_EQ(item.source_rate, 44100u);
  EXPECT_EQ(item.file_name, "Kick.wav");
  EXPECT_FALSE(item.pair_path);
  EXPECT_EQ(plan->total_bytes, item.bytes);
}

TEST(PlanConversions, SizesAndCountsFollowTheSourceFacts) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint32_t> rate;
    std::optional<std::uint64_t> frames;
    std::uint16_t planned_channels;
    std::uint64_t planned_frames;
  };
  // Requested: 48 kHz, 16-bit.
  const Case cases[] = {
      {"known", 2, 48000, 1000, 2, 1000},
      {"no channel count", std::nullopt, 48000, 1000, 2, 1000},
      {"no rate is 48 kHz", 1, std::nullopt, 1000, 1, 1000},
      {"no length", 1, 96000, std::nullopt, 1, 0},
      {"rounded half up", 1, 44100, 3, 1, 3},        // 3 × 48000 / 44100 = 3.27
      {"rounded half up at .5", 1, 96000, 1, 1, 1},  // 1 × 48000 / 96000 = 0.5
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled in by hand because info has no way to leave out the channels, rate or frames.
    audio::AudioInfo audio;
    audio.sample_rate = c.rate;
    audio.channels = c.channels;
    audio.frames = c.frames;
    audio.sample_format = audio::SampleFormatKind::Int;
    // 24-bit differs from the requested 16-bit, which forces a conversion; a copy would report the
    // file's own size instead of the calculated one.
    audio.bits_per_sample = 24;
    const scan::Asset sources[] = {source("a.wav", audio::AudioContainer::Wav, audio)};
    auto plan = plan_conversions("/music", sources, request_to(dir.path(), 48000, audio::SampleFormat::I16));
    ASSERT_TRUE(plan) << message_of(plan);
    const audio::ConvertItem& item = plan->items[0];
    EXPECT_EQ(item.channels, c.planned_channels);
    EXPECT_EQ(item.frames, c.planned_frames);
    EXPECT_EQ(item.bytes, std::uint64_t{c.planned_channels} * 2 * c.planned_frames + 1024);
  }
}

// The request keeps the rate and asks for 24-bit, so a.wav already fits and b.wav doesn't. A copy
// brings its whole file along, 123,456 bytes, while the conversion is estimated at 2 × 3 × 1000 +
// 1024 = 7,024, which makes 130,480 in total.
TEST(PlanConversions, CopiesCountTheSourceFileSize) {
  TempDir dir;
  const scan::Asset sources[] = {
      source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24)),
      source("b.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 16, 1000))};
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), std::nullopt, audio::SampleFormat::I24));
  ASSERT_TRUE(plan) << message_of(plan);
  EXPECT_EQ(plan->items[0].bytes, 123456u);
  EXPECT_EQ(plan->items[1].bytes, 2u * 3 * 1000 + 1024);
  EXPECT_EQ(plan->total_bytes, 123456u + 2 * 3 * 1000 + 1024);
  EXPECT_EQ(plan->copies, 1u);
  EXPECT_EQ(plan->converts, 1u);
}

// Each output ends in .wav, so sources that differed in extension or case can collide. On a disk
// that ignores case, the second would overwrite the first.
TEST(PlanConversions, OutputNamesAreUniqueWithoutRegardToCase) {
  TempDir dir;
  const auto audio = info(audio::SampleFormatKind::Int, 48000, 24);
  // Names are handed out in path order. "TAKE.flac" gets "TAKE.wav", so "Take.wav" becomes "Take
  // 2.wav". That blocks "take 2.wav", which turns into "take 2 2.wav", and "take.aiff" finds the
  // plain name and 2 gone and gets 3. In "Loops.v2/groove" the dot belongs to the folder, so .wav
  // is added and nothing is cut off.
  const scan::Asset sources[] = {
      source("take.aiff", audio::AudioContainer::Aiff, audio),
      source("Take.wav", audio::AudioContainer::Wav, audio),
      source("TAKE.flac", audio::AudioContainer::Flac, audio),
      source("Loops.v2/groove", audio::AudioContainer::Wav, audio),
      source("Ämne/Ö.wav", audio::AudioContainer::Wav, audio),
      source("ämne/ö.aif", audio::AudioContainer::Aiff, audio),
      source("take 2.wav", audio::AudioContainer::Wav, audio),
      source("Cafe\u0301.aiff", audio::AudioContainer::Aiff, audio),
      source("Caf\u00E9.wav", audio::AudioContainer::Wav, audio),
  };
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), std::nullopt, std::nullopt));
  ASSERT_TRUE(plan) << message_of(plan);
  // Pairs kept in plan order, so the one comparison below checks the sorting as well as the names.
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& item : plan->items) names.emplace_back(item.source_rel, item.file);
  // Path order compares bytes: upper case before lower case, ASCII before "Ä".
  const std::vector<std::pair<std::string, std::string>> expected = {
      // Accents written apart or composed are one name on disks that ignore how they are written.
      {"Cafe\u0301.aiff", "Cafe\u0301.wav"},
      {"Caf\u00E9.wav", "Caf\u00E9 2.wav"},
      {"Loops.v2/groove", "Loops.v2/groove.wav"},
      {"TAKE.flac", "TAKE.wav"},
      {"Take.wav", "Take 2.wav"},
      {"take 2.wav", "take 2 2.wav"},
      {"take.aiff", "take 3.wav"},
      {"Ämne/Ö.wav", "Ämne/Ö.wav"},
      {"ämne/ö.aif", "ämne/ö 2.wav"},
  };
  EXPECT_EQ(names, expected);
}

// The suffix holds what was requested, not what the sources are; with nothing requested it is
// "(WAV)". A trailing slash doesn't empty the name, and the root folder, which has none, becomes
// "Converted".
TEST(PlanConversions, OutputFolderIsNamedFromRootAndRequest) {
  struct Case {
    fs::path root;
    std::optional<std::uint32_t> rate;
    std::optional<audio::SampleFormat> format;
    std::string folder;
  };
  // In the last row each "ü" takes two bytes. All 120 with the 18-byte suffix would make 258, over
  // the 255 bytes many file systems allow; 110 of them make 238. Cutting by bytes without regard
  // to characters could split one in half.
  const Case cases[] = {
      {"/music/Session", 48000, audio::SampleFormat::I24, "Session (48 kHz 24-bit)"},
      {"/music/Session/", 44100, std::nullopt, "Session (44.1 kHz)"},
      {"/music/Session", 22050, std::nullopt, "Session (22.1 kHz)"},
      {"/music/Session", std::nullopt, audio::SampleFormat::F32, "Session (32-bit float)"},
      {"/music/Session", std::nullopt, audio::SampleFormat::I16, "Session (16-bit)"},
      {"/music/Session", std::nullopt, std::nullopt, "Session (WAV)"},
      {"/", 96000, std::nullopt, "Converted (96 kHz)"},
      // A source folder whose name takes nearly all a name may gives way to the suffix, cut between characters.
      {"/music/" + repeated("\u00FC", 120), 44100, audio::SampleFormat::I16,
       repeated("\u00FC", 110) + " (44.1 kHz 16-bit)"},
  };
  const scan::Asset sources[] = {
      source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24))};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir dir;
    auto plan = plan_conversions(c.root, sources, request_to(dir.path(), c.rate, c.format));
    ASSERT_TRUE(plan) << message_of(plan);
    EXPECT_EQ(plan->folder_name, c.folder);
    EXPECT_EQ(plan->out_dir, dir / c.folder);
    // A plan can still be turned down by the user, so making one must not leave a folder behind.
    EXPECT_FALSE(fs::exists(plan->out_dir));
  }
}

// Numbering starts at 2, and any entry of that name blocks it. Checking for folders alone would
// pick "Session (WAV) 2" and then run into the file there.
TEST(PlanConversions, OutputFolderTakesTheFirstFreeName) {
  TempDir dir;
  fs::create_directory(dir / "Session (WAV)");
  dir.write("Session (WAV) 2", "a file counts too");
  const scan::Asset sources[] = {
      source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24))};
  auto plan = plan_conversions("/music/Session", sources, request_to(dir.path(), std::nullopt, std::nullopt));
  ASSERT_TRUE(plan) << message_of(plan);
  EXPECT_EQ(plan->folder_name, "Session (WAV) 3");
  EXPECT_EQ(plan->out_dir, dir / "Session (WAV) 3");
}

// The codes "empty", "unsupported" and "unreadable" rule a file out, even next to a harmless one;
// "clipping" alone doesn't. A file without audio facts gets the shorter reason. Items and skipped
// files are both sorted by path, whatever order the scan gave.
TEST(PlanConversions, SelectsAndSkipsAudioInPathOrder) {
  TempDir dir;
  const auto audio = info(audio::SampleFormatKind::Int, 48000, 24);
  auto midi = source("song.mid", audio::AudioContainer::Midi, std::nullopt);
  // source marks its assets as audio. Left that way, the MIDI file would be reported as unreadable
  // like c.wav, when it should be passed over in silence.
  midi.kind = scan::AssetKind::Midi;
  const scan::Asset sources[] = {
      source("z.wav", audio::AudioContainer::Wav, audio),
      source("c.wav", audio::AudioContainer::Wav, std::nullopt),
      source("b.wav", audio::AudioContainer::Wav, audio, {"clipping", "empty"}),
      source("d.ogg", audio::AudioContainer::Ogg, audio, {"unsupported"}),
      source("e.wav", audio::AudioContainer::Wav, audio, {"unreadable"}),
      midi,
      source("a.wav", audio::AudioContainer::Wav, audio, {"clipping"}),
  };
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), std::nullopt, std::nullopt));
  ASSERT_TRUE(plan) << message_of(plan);
  ASSERT_EQ(plan->items.size(), 2u);
  EXPECT_EQ(plan->items[0].source_rel, "a.wav");
  EXPECT_EQ(plan->items[1].source_rel, "z.wav");
  const std::vector<SkippedAsset> skipped = {{"b.wav", "Can't be read or has no audio"},
                                             {"c.wav", "Can't be read"},
                                             {"d.ogg", "Can't be read or has no audio"},
                                             {"e.wav", "Can't be read or has no audio"}};
  EXPECT_EQ(plan->skipped, skipped);

  auto only = request_to(dir.path(), std::nullopt, std::nullopt);
  // Selecting by id narrows what is reported too: b, d and e no longer appear as skipped. A
  // selected file that can't be read is still named, and a selected MIDI file is still ignored.
  only.only = {"id-z.wav", "id-c.wav", "id-song.mid"};
  auto chosen = plan_conversions("/music", sources, only);
  ASSERT_TRUE(chosen) << message_of(chosen);
  ASSERT_EQ(chosen->items.size(), 1u);
  EXPECT_EQ(chosen->items[0].source_rel, "z.wav");
  EXPECT_EQ(chosen->skipped, (std::vector<SkippedAsset>{{"c.wav", "Can't be read"}}));
}

// A scanned file whose decoded samples peak at `peak` and whose crests between them reach `true_peak_dbtp`.
scan::Asset measured(std::string rel_path, audio::AudioInfo audio, float peak, double true_peak_dbtp) {
  auto s = source(std::move(rel_path), audio::AudioContainer::Wav, std::move(audio));
  // stats has to hold a value before peak can be written through it. source leaves both
  // measurements out, so its files are planned as if they were quiet enough.
  s.stats = audio::AudioStats{};
  s.stats->peak = peak;
  s.loudness = scan::Loudness{-9.0, true_peak_dbtp};
  return s;
}

// Two measurements decide, depending on the rate. At the source's own rate the samples keep their
// values, so the sample peak counts; resampling computes new points between them, so the true peak
// counts. A float output can hold values above full scale and is planned either way.
TEST(PlanConversions, AFileWhoseCopyWouldClipIsLeftOutWithWhy) {
  const auto float_48k = info(audio::SampleFormatKind::Float, 48000, 32);
  const auto master_44k = info(audio::SampleFormatKind::Int, 44100, 16);
  struct Case {
    const char* what;
    audio::AudioInfo audio;
    float peak;
    double true_peak_dbtp;
    std::optional<std::uint32_t> rate;
    std::optional<audio::SampleFormat> format;
    std::optional<int> clipped_bits;  // none: planned
  };
  // A peak of exactly 1.0 isn't over. The 16-bit master peaks at 1.0 with crests of 0.4 dBTP,
  // about 1.05 of full scale: at 44.1 kHz it is planned, at 48 kHz it is left out. With the depth
  // kept, the limit is the source's own, hence 16 in that row.
  const Case cases[] = {
      {"float over full scale to 24-bit", float_48k, 1.4f, 3.2, 48000, audio::SampleFormat::I24, 24},
      {"float over full scale to 16-bit at another rate", float_48k, 1.4f, 3.2, 44100, audio::SampleFormat::I16, 16},
      {"float over full scale kept as float", float_48k, 1.4f, 3.2, 44100, audio::SampleFormat::F32, std::nullopt},
      {"float over full scale, depth kept", float_48k, 1.4f, 3.2, 44100, std::nullopt, std::nullopt},
      {"float at full scale", float_48k, 1.0f, -0.1, 48000, audio::SampleFormat::I16, std::nullopt},
      {"master with crests over full scale, resampled", master_44k, 1.0f, 0.4, 48000, audio::SampleFormat::I24, 24},
      {"the same, depth kept", master_44k, 1.0f, 0.4, 48000, std::nullopt, 16},
      {"the same at its own rate", master_44k, 1.0f, 0.4, 44100, audio::SampleFormat::I24, std::nullopt},
      {"master under full scale, resampled", master_44k, 0.99f, -0.3, 48000, audio::SampleFormat::I16, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The quiet file keeps the plan from running empty, which would be an error and hide the
    // reason given for hot.wav.
    const scan::Asset sources[] = {measured("hot.wav", c.audio, c.peak, c.true_peak_dbtp),
                                   source("quiet.wav", audio::AudioContainer::Wav, master_44k)};
    auto plan = plan_conversions("/music", sources, request_to(dir.path(), c.rate, c.format));
    ASSERT_TRUE(plan) << message_of(plan);
    if (!c.clipped_bits) {
      EXPECT_EQ(plan->items.size(), 2u);
      EXPECT_TRUE(plan->skipped.empty());
      continue;
    }
    ASSERT_EQ(plan->items.size(), 1u);
    EXPECT_EQ(plan->items[0].source_rel, "quiet.wav");
    // The message names the depth of the output, since choosing another one is a way out for the
    // user.
    const std::vector<SkippedAsset> skipped = {
        {"hot.wav", fmt::format("Goes over full scale, so as {}-bit it would be clipped: lower its level first, or "
                                "choose 32-bit float",
                                *c.clipped_bits)}};
    EXPECT_EQ(plan->skipped, skipped);
  }
}

// Files that would clip have to be dropped before names are handed out. "Mix.aiff" sorts first, so
// if it still claimed "Mix.wav", the other file would be written as "mix 2.wav" for no visible
// reason.
TEST(PlanConversions, AFileLeftOutForClippingLeavesItsNameAndAloneIsRefused) {
  TempDir dir;
  const auto master = info(audio::SampleFormatKind::Int, 44100, 16);
  const auto request = request_to(dir.path(), 48000, audio::SampleFormat::I16);
  const scan::Asset sources[] = {measured("Mix.aiff", master, 1.0f, 0.8),
                                 source("mix.wav", audio::AudioContainer::Wav, master)};
  auto plan = plan_conversions("/music", sources, request);
  ASSERT_TRUE(plan) << message_of(plan);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(plan->items[0].file, "mix.wav") << "no copy is written under Mix.wav";

  // With nothing left, the error explains the clipping instead of saying that there is no audio,
  // because here the user can do something about it.
  const scan::Asset only_hot[] = {sources[0]};
  EXPECT_EQ(message_of(plan_conversions("/music", only_hot, request)),
            "Every file here would go over full scale as 16-bit, so it would be clipped. Lower their level first, or "
            "choose 32-bit float.");
}

// A scan without audio, one where each audio file is skipped and an empty one all end in the same
// message.
TEST(PlanConversions, NothingToConvertIsAnError) {
  TempDir dir;
  auto midi = source("song.mid", audio::AudioContainer::Midi, std::nullopt);
  // Has to be set by hand, since source makes an audio asset; this case is about a scan with no
  // audio in it at all.
  midi.kind = scan::AssetKind::Midi;
  const scan::Asset only_midi[] = {midi};
  const scan::Asset all_skipped[] = {
      source("a.wav", audio::AudioContainer::Wav, std::nullopt),
      source("b.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24), {"empty"})};
  const auto request = request_to(dir.path(), std::nullopt, std::nullopt);
  EXPECT_EQ(message_of(plan_conversions("/music", only_midi, request)), "There's no audio here to convert.");
  EXPECT_EQ(message_of(plan_conversions("/music", all_skipped, request)), "There's no audio here to convert.");
  EXPECT_EQ(message_of(plan_conversions("/music", {}, request)), "There's no audio here to convert.");
}

// An existing file and a path that doesn't exist are refused alike; the planner doesn't create a
// missing destination.
TEST(PlanConversions, DestinationMustBeAFolder) {
  TempDir dir;
  const auto file = dir.write("file", "x");
  const scan::Asset sources[] = {
      source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24))};
  for (const fs::path& destination : {file, dir / "missing"}) {
    auto plan = plan_conversions("/music", sources, request_to(destination, std::nullopt, std::nullopt));
    ASSERT_FALSE(plan);
    const auto* not_folder = plan.error().as<error::NotAFolder>();
    // A null pointer means that the plan failed for some other reason, so the actual message is
    // printed and the path isn't read.
    ASSERT_NE(not_folder, nullptr) << message_of(plan);
    EXPECT_EQ(not_folder->path, destination);
  }
}

// Zero isn't the same as no rate: an empty value keeps the source's rate, while 0 is a request
// that has to be refused before anything is divided by it or written.
TEST(PlanConversions, ZeroHzRequestIsRefused) {
  TempDir dir;
  const scan::Asset sources[] = {
      source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24))};
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), 0, std::nullopt));
  EXPECT_EQ(message_of(plan), "A sample rate of 0 Hz can't be written.");
}

// The first argument is the free space, the second the planned bytes.
TEST(PlanConversions, SpaceIsShortWithoutTwoPercentAnd64MiBOfHeadroom) {
  constexpr std::uint64_t total = 5'000'000'000;
  // 5,000,000,000 + 100,000,000 + 67,108,864 = 5,167,108,864 bytes. Exactly this much is enough,
  // and one byte less is short.
  constexpr std::uint64_t needed = total + total / 50 + 67'108'864;
  EXPECT_FALSE(space_is_short(needed, total));
  EXPECT_TRUE(space_is_short(needed - 1, total));
  // Free space that can't be found out doesn't count as short, so it raises no false warning.
  EXPECT_FALSE(space_is_short(std::nullopt, total));
  // The fixed 64 MiB applies even to a plan of zero bytes, so a full disk is short for it too.
  EXPECT_TRUE(space_is_short(0, 0));
  // Adding headroom to the largest 64-bit number would wrap round to a small one, and the space
  // would seem ample.
  EXPECT_TRUE(space_is_short(std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max()));

  TempDir dir;
  auto huge = source("a.wav", audio::AudioContainer::Wav, info(audio::SampleFormatKind::Int, 48000, 24));
  // The file already fits the request and is copied, so this size goes into the total unchanged.
  // At 2^62 bytes it is beyond the free space of any ordinary disk, which makes the result
  // independent of the machine.
  huge.size_bytes = std::uint64_t{1} << 62;
  const scan::Asset sources[] = {huge};
  auto plan = plan_conversions("/music", sources, request_to(dir.path(), std::nullopt, std::nullopt));
  // Too little space doesn't fail the plan; it comes back complete with a flag, and the caller
  // decides what to do.
  ASSERT_TRUE(plan) << message_of(plan);
  EXPECT_TRUE(plan->space_short);
}

}  // namespace
}  // namespace vorn::convert
