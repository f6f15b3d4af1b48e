/*
 * Drives `stems_plan` and `send_stems` over small generated WAV sessions in temporary folders and
 * checks what they promise and what lands on disk: files, samples, null tests, build record,
 * sheets, zip and tags. Many tests start from `multitrack`, which writes four tones and two
 * bounces that are their sums, and `grouped_request`, which turns them into a request that each
 * test then alters. Expected audio can be computed because `part_sample` depends only on part,
 * frame and channel. Stops and rival folders are brought in through the progress callback, at a
 * known point of the run. A destination has to exist before a run, so tests create it first. The
 * naming tests near the end call `stem_file_name` alone.
 */
#include "core/stems/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audio/probe.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/check/check.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/os/digest.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/progress/stems.hpp"
#include "core/session/record.hpp"
#include "core/stems/plan.hpp"
#include "core/stems/records_json.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/name_taken.hpp"
#include "tests/support/stem_assets.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"
#include "tests/support/zips.hpp"

namespace vorn::stems {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;
// The length of the whole song: 96000 frames at `kRate`, which is also what every delivered file
// of the multitrack must last.
constexpr double kSeconds = 2.0;
constexpr double kVocalStart = 0.5;  // the vocal's own time stamp puts it half a second in
// Start and length add up to `kSeconds`, so the vocal ends with the other parts and doesn't make
// the delivery longer.
constexpr double kVocalSeconds = 1.5;

// The known signal of each part of the multitrack: a tone of its own frequency.
struct Part {
  // The path below the session's root, with forward slashes. It may hold a folder, as the kick's
  // does.
  std::string rel;
  std::string name;
  lexicon::TrackGroup group;
  double hertz;
  // Seconds after bar one. A part that starts at 0 is written without a time stamp, and one that
  // starts later gets one.
  double start = 0;
  double seconds = kSeconds;
};

// Each tone completes a whole number of cycles in the time it sounds (55 Hz makes 110 in two
// seconds, 1320 Hz makes 1980 in 1.5), so over the full length the tones cancel out in each
// other's `tone_level`. The order matters too: it sets the numbers in delivered file names, and
// one test picks the vocal as `parts()[3]`.
const std::vector<Part>& parts() {
  static const std::vector<Part> list = {
      {"Drums/Kick.wav", "Kick", lexicon::TrackGroup::Drums, 55},
      {"Bass.wav", "Bass", lexicon::TrackGroup::Bass, 110},
      {"Keys.wav", "Keys", lexicon::TrackGroup::Keys, 440},
      {"Lead Vox.wav", "Lead Vox", lexicon::TrackGroup::Vocals, 1320, kVocalStart, kVocalSeconds},
  };
  return list;
}

// Takes a frame of the song, not of the part's own file. The vocal is silent up to frame 23999 and
// begins at 24000, where `t` is 0.
double part_sample(const Part& part, std::size_t frame, std::uint16_t channel) {
  const double t = static_cast<double>(frame) / kRate - part.start;
  if (t < 0 || t >= part.seconds) return 0;
  // At 0.2 each, the four parts can reach 0.8 at most when summed, so the mixes don't clip. The
  // phase shift per channel makes left and right differ, so swapped or merged channels would show
  // up.
  return 0.2 * std::sin(2 * std::numbers::pi * part.hertz * t + channel * 0.3);
}

// Fills an interleaved buffer, asking `sample` for each frame and channel, and writes it as 24-bit
// at `kRate`. `stamp` is the file's start on the timeline, counted in frames.
void write_wav(const fs::path& path, std::uint16_t channels, std::size_t frames, std::optional<std::uint64_t> stamp,
               const std::function<double(std::size_t, std::uint16_t)>& sample) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::uint16_t c = 0; c < channels; ++c) samples[i * channels + c] = static_cast<float>(sample(i, c));
  }
  test::write_wav(path, kRate, channels, audio::SampleFormat::I24, samples, stamp);
}

// Reads the file from disk, so it has to be written before this is called. A file without audio
// details fails here, close to the cause, rather than later inside a plan.
scan::Asset asset_of(const fs::path& root, const std::string& rel) {
  auto a = test::probed_wav_asset(root, rel);
  EXPECT_TRUE(a.audio) << rel;
  return a;
}

// A generated multitrack: drums, bass, keys and a lead vocal that starts late, each a tone of its own, with the
// full mix and an instrumental bounce that are exactly their sums.
struct Multitrack {
  fs::path root;
  // Assets and tracks run in the same order: the four parts, then `Mix`, then `Instrumental
  // bounce`. Track ids are `id-` followed by the path below the root, which tests rely on when
  // they set `compare_with` or `group_of`.
  std::vector<scan::Asset> assets;
  std::vector<lexicon::BuildTrack> tracks;
};

// Writes the six files first, then probes them into assets. The returned paths point into `dir`,
// so the temporary folder must outlive the result.
Multitrack multitrack(const TempDir& dir) {
  Multitrack m{dir / "Song", {}, {}};
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  for (const auto& part : parts()) {
    // The file holds only the part itself: the vocal's has 72000 frames and a stamp of 24000, not
    // two seconds with silence in front.
    const auto own = static_cast<std::size_t>(part.seconds * kRate);
    const std::optional<std::uint64_t> stamp =
        part.start > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(part.start * kRate)) : std::nullopt;
    // `part_sample` counts from bar one while the file counts from its own first frame. Without
    // this shift the vocal's file would open with its silence and the stamp would then delay it a
    // second time.
    const auto offset = static_cast<std::size_t>(part.start * kRate);
    write_wav(m.root / part.rel, 2, own, stamp,
              [&](std::size_t i, std::uint16_t c) { return part_sample(part, i + offset, c); });
  }
  const auto sum_of = [&](bool with_vocal) {
    // `with_vocal` is copied because it is a parameter of the outer lambda, which has returned by
    // the time this one is called. The rest is captured by reference, which is enough while
    // `multitrack` is running.
    return [&, with_vocal](std::size_t i, std::uint16_t c) {
      double total = 0;
      for (const auto& part : parts()) {
        if (part.group != lexicon::TrackGroup::Vocals || with_vocal) total += part_sample(part, i, c);
      }
      return total;
    };
  };
  // The sum is rounded to 24 bits once, while each part was rounded by itself. Stems made from the
  // parts therefore null against it almost, but not exactly.
  write_wav(m.root / "Mix.wav", 2, frames, std::nullopt, sum_of(true));
  write_wav(m.root / "Instrumental bounce.wav", 2, frames, std::nullopt, sum_of(false));
  for (const auto& part : parts()) {
    m.assets.push_back(asset_of(m.root, part.rel));
    m.tracks.push_back({"id-" + part.rel, part.name, part.group, std::nullopt});
  }
  m.assets.push_back(asset_of(m.root, "Mix.wav"));
  // Only the group marks these two as references. They are there to compare against and stay out
  // of every sum, or the song would be counted twice.
  m.tracks.push_back({"id-Mix.wav", "Mix", lexicon::TrackGroup::Reference, std::nullopt});
  m.assets.push_back(asset_of(m.root, "Instrumental bounce.wav"));
  m.tracks.push_back(
      {"id-Instrumental bounce.wav", "Instrumental bounce", lexicon::TrackGroup::Reference, std::nullopt});
  return m;
}

// Gives two mixes, the full mix at index 0 and the instrumental at 1, and tests reach them by
// those positions. It sets no `null_against`, which leaves the choice of mix to the plan. The
// destination isn't created here.
StemsRequest grouped_request(const Multitrack& m, const fs::path& destination) {
  StemsRequest request;
  request.project_name = "Night Drive";
  request.destination = destination;
  request.sample_rate = kRate;
  request.format = audio::SampleFormat::I24;
  request.tracks = m.tracks;
  request.mode = StemsMode::Grouped;
  request.tempo = 120;
  request.key = lexicon::MusicalKey{"A", lexicon::KeyMode::Minor};
  // The optionals are dereferenced unchecked because both keys are among the built-in ones.
  request.alternates = {*alt_mix_for_key("fullMix"), *alt_mix_for_key("instrumental")};
  request.alternates[1].compare_with = "id-Instrumental bounce.wav";
  return request;
}

// The level of one frequency in the left channel, by correlation with a tone of that frequency (Goertzel-like).
double tone_level(const test::DecodedWav& s, double hertz) {
  double re = 0;
  double im = 0;
  const std::size_t frames = s.samples.size() / s.channels;
  for (std::size_t i = 0; i < frames; ++i) {
    const double phase = 2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate;
    re += s.samples[i * s.channels] * std::cos(phase);
    im += s.samples[i * s.channels] * std::sin(phase);
  }
  // Over whole cycles a sine of amplitude A correlates to A times half the frame count, so twice
  // the sum over the frames gives A back. A part at 0.2 reads 0.2. The vocal sounds for 1.5 of the
  // 2 seconds and reads 0.15, which is why the test below asks for more than 0.1 of it.
  return 2 * std::hypot(re, im) / static_cast<double>(frames);
}

// Lists files at any depth, but no empty folders. `generic_string` keeps forward slashes on every
// platform, so the expected names can be written one way.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return out;
}

// Looks one level deep and includes folders, so staging leftovers beside a delivery are seen too.
// The iterator gives no set order, hence the sort.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Events {
  std::vector<std::string> types;
  std::vector<std::uint64_t> done;  // of every `file` message, in the order sent
  // Held by `recorder` around both lists, as messages about tracks may come from several threads
  // at once. It also makes the struct impossible to copy.
  std::mutex mutex;
};

// The returned channel keeps a reference, so `events` must live until the run has returned.
// Parsing is done before the lock is taken, as it touches nothing shared.
progress::ProgressChannel recorder(Events& events) {
  return [&events](std::string_view text) {
    const auto message = nlohmann::json::parse(text);
    std::lock_guard lock(events.mutex);
    events.types.push_back(message["type"]);
    if (message["type"] == "file") events.done.push_back(message["done"]);
    return true;
  };
}

// The full path through a grouped run, checked from several sides: the answer, the folder, the
// sound, the build record, the progress messages and the sheet.
TEST(StemsRun, GroupedStemsNullAgainstTheMixAndTheInstrumentalHasNoVocal) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  const std::atomic<bool> cancel{false};
  Events events;
  auto result = send_stems(grouped_request(m, out), m.assets, m.root, cancel, recorder(events));
  ASSERT_TRUE(result) << core_error_message(result.error());

  const fs::path folder = out / "Night Drive Stems (Vorn Audio)";
  EXPECT_EQ(result->out_dir, folder);
  // The delivery is the sole entry in the destination, so nothing staged along the way stays
  // behind.
  EXPECT_EQ(entries_of(out), std::vector<std::string>{"Night Drive Stems (Vorn Audio)"});

  // Two null tests: the grouped stems against the marked mix, Vorn's instrumental against the bounce.
  ASSERT_EQ(result->null_tests.size(), 2u);
  EXPECT_EQ(result->null_tests[0].what, "The grouped stems against Mix");
  ASSERT_TRUE(result->null_tests[0].residual_db);
  // Silence isn't expected, as the stems and the mix were rounded to 24 bits separately. The
  // leftover is tiny all the same, and a missing part or a shift by one frame would rise far above
  // this limit.
  EXPECT_LT(*result->null_tests[0].residual_db, -90);
  EXPECT_EQ(result->null_tests[0].passed, true);
  EXPECT_EQ(result->null_tests[1].what, "Vorn's Instrumental against Instrumental bounce");
  ASSERT_TRUE(result->null_tests[1].residual_db);
  EXPECT_LT(*result->null_tests[1].residual_db, -90);

  // Four stems in their folder and two mixes beside it, named with order, title, part, tempo and key; nothing
  // clipped.
  const std::set<std::string> expected_audio = {
      "01 Night Drive - Full Mix - 120 BPM - A minor.wav",    "02 Night Drive - Instrumental - 120 BPM - A minor.wav",
      "Stems/03 Night Drive - Drums - 120 BPM - A minor.wav", "Stems/04 Night Drive - Bass - 120 BPM - A minor.wav",
      "Stems/05 Night Drive - Keys - 120 BPM - A minor.wav",  "Stems/06 Night Drive - Vocals - 120 BPM - A minor.wav",
  };
  // The audio is kept as a set of its own because the sheets and the record are files in the
  // folder but aren't counted in `result->files`, which stays at six.
  std::set<std::string> expected = expected_audio;
  expected.insert({"Info sheet.txt", "Info sheet.pdf", ".vorn/build.json"});
  EXPECT_EQ(files_below(folder), expected);
  // Four stems and two mixes: every audio file of a grouped delivery without kept references is a
  // sum.
  ASSERT_EQ(result->sums.size(), 6u);
  for (const auto& sum : result->sums) EXPECT_EQ(sum.over_samples, 0u) << sum.file;
  EXPECT_EQ(result->files, 6u);

  // The instrumental holds every part but the vocal; the full mix holds the vocal too.
  const test::DecodedWav instrumental =
      test::decode_wav(folder / "02 Night Drive - Instrumental - 120 BPM - A minor.wav");
  const test::DecodedWav full = test::decode_wav(folder / "01 Night Drive - Full Mix - 120 BPM - A minor.wav");
  // Samples are interleaved, so 96000 frames of stereo make 192000.
  EXPECT_EQ(instrumental.samples.size(), static_cast<std::size_t>(kSeconds * kRate) * 2);
  EXPECT_LT(tone_level(instrumental, 1320), 1e-4);
  EXPECT_GT(tone_level(full, 1320), 0.1);
  // The keys read about 0.2. This guards against an instrumental that lacks the vocal merely
  // because it is silent.
  EXPECT_GT(tone_level(instrumental, 440), 0.15);

  // The record lists exactly the files that are there, with their sizes and digests: an undo removes only a file it
  // can tell is unchanged, the sheets too.
  auto text = os::read_whole_file(folder / ".vorn/build.json", 1 << 20);
  ASSERT_TRUE(text);
  auto record = session::read_build_record(*text);
  ASSERT_TRUE(record);
  std::set<std::string> listed;
  for (const auto& file : record->files) {
    listed.insert(file.path);
    ASSERT_TRUE(fs::exists(folder / file.path)) << file.path;
    EXPECT_EQ(fs::file_size(folder / file.path), file.bytes) << file.path;
    // The digest is optional in the record, so its presence is checked before it is read.
    ASSERT_TRUE(file.hash) << file.path;
    EXPECT_EQ(*file.hash, *os::file_blake3_hex(folder / file.path)) << file.path;
  }
  std::set<std::string> listed_expected = expected;
  // The record can't list itself: writing its own digest into the file would change that digest.
  listed_expected.erase(".vorn/build.json");
  EXPECT_EQ(listed, listed_expected);

  // One message per track counting 1 to 6, then one per sum carrying the track count.
  EXPECT_EQ(events.types.front(), "started");
  EXPECT_EQ(events.types.back(), "finishing");
  // Every track is finished before the first sum starts.
  ASSERT_EQ(events.done.size(), 12u);
  // Sorted before comparing because tracks worked on side by side may report in any order. What
  // has to hold is that each count comes once and that all six come before the sums.
  std::vector<std::uint64_t> tracks(events.done.begin(), events.done.begin() + 6);
  std::sort(tracks.begin(), tracks.end());
  EXPECT_EQ(tracks, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  // Round brackets make this six elements of value 6; braces would make a list of two.
  EXPECT_EQ(std::vector<std::uint64_t>(events.done.begin() + 6, events.done.end()), std::vector<std::uint64_t>(6, 6));

  // The sheet names every file with what went into it.
  auto sheet = os::read_whole_file(folder / "Info sheet.txt", 1 << 20);
  ASSERT_TRUE(sheet);
  EXPECT_NE(sheet->find("Instrumental: Kick, Bass, Keys"), std::string::npos) << *sheet;
  EXPECT_NE(sheet->find("03 Night Drive - Drums - 120 BPM - A minor.wav"), std::string::npos);
}

// Turns the grouped request into one file per track. Clearing the tempo and key leaves them out of
// the names, giving `01 Kick.wav`.
TEST(StemsRun, EveryChannelStartsAtBarOneWithOneLength) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  StemsRequest request = grouped_request(m, out);
  request.mode = StemsMode::AllChannels;
  request.alternates.clear();
  request.tempo.reset();
  request.key.reset();
  const std::atomic<bool> cancel{false};
  auto result = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());

  const fs::path folder = result->out_dir;
  // In this mode the references are delivered as numbered channels like the rest, 05 and 06,
  // instead of serving as something to compare with.
  EXPECT_EQ(files_below(folder), (std::set<std::string>{"01 Kick.wav", "02 Bass.wav", "03 Keys.wav", "04 Lead Vox.wav",
                                                        "05 Mix.wav", "06 Instrumental bounce.wav", "Info sheet.txt",
                                                        "Info sheet.pdf", ".vorn/build.json"}));
  EXPECT_TRUE(result->sums.empty());
  EXPECT_TRUE(result->null_tests.empty());
  // A source already at bar 1, the full length, the delivery's format and without a time stamp is moved as it is.
  auto copied = os::read_whole_file(folder / "01 Kick.wav", 1 << 24);
  auto source = os::read_whole_file(m.root / "Drums/Kick.wav", 1 << 24);
  ASSERT_TRUE(copied && source);
  // Compared byte for byte, header included, which proves more than equal samples would: the file
  // wasn't decoded and written again.
  EXPECT_EQ(*copied, *source);
  // The vocal is laid at its time stamp: silence first, then the tone, and the same length as the rest.
  const test::DecodedWav vocal = test::decode_wav(folder / "04 Lead Vox.wav");
  ASSERT_EQ(vocal.samples.size(), static_cast<std::size_t>(kSeconds * kRate) * 2);
  const auto lead = static_cast<std::size_t>(kVocalStart * kRate);
  // 24000 frames of two channels must be exactly zero. ASSERT stops at the first wrong sample
  // instead of reporting up to 48000 of them.
  for (std::size_t i = 0; i < lead * 2; ++i) ASSERT_EQ(vocal.samples[i], 0.0f) << i;
  // Looks ten frames past the start because the left channel's tone begins at zero, where silence
  // would pass as well. The tolerance leaves room for 24-bit rounding.
  EXPECT_NEAR(vocal.samples[(lead + 10) * 2], part_sample(parts()[3], lead + 10, 0), 1e-5);
}

// A stopped run has to look as if it had not taken place: one fixed sentence, and an empty
// destination without any partly written folder.
TEST(StemsRun, AStopLeavesNothingInTheDestination) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  std::atomic<bool> cancel{false};
  // Stopped when the first track is finished, while the others are still being written.
  const progress::ProgressChannel stop_after_first = [&](std::string_view text) {
    // The quotes are part of the search, so only the message type `file` matches and not a longer
    // word that contains it.
    if (text.find("\"file\"") != std::string_view::npos) cancel = true;
    return true;
  };
  auto result = send_stems(grouped_request(m, out), m.assets, m.root, cancel, stop_after_first);
  ASSERT_FALSE(result);
  EXPECT_EQ(core_error_message(result.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(entries_of(out).empty());
}

// A hot 32-bit float kick peaking at +6 dBFS, the only drum, and a quiet 24-bit bass; `overs` counts the kick's
// samples over full scale.
struct HotDrums {
  fs::path root;
  std::vector<scan::Asset> assets;
  std::vector<lexicon::BuildTrack> tracks;
  // Counted while the signal is made, so the tests compare the run's figure with one found
  // independently.
  std::uint64_t overs = 0;
};

HotDrums hot_drums(const TempDir& dir) {
  HotDrums d{dir / "Hot", {}, {}, 0};
  // Half a second, 24000 mono frames, at a peak of 2.0. Twice full scale is 6 dB above it, and
  // only the float format can store that.
  std::vector<float> kick(kRate / 2);
  for (std::size_t i = 0; i < kick.size(); ++i) {
    kick[i] = static_cast<float>(2.0 * std::sin(2 * std::numbers::pi * 60 * static_cast<double>(i) / kRate));
    // Adds the comparison as 0 or 1. A sample at exactly full scale isn't over, and the value
    // tested is the float that goes into the file.
    d.overs += std::abs(kick[i]) > 1.0f;
  }
  test::write_wav(d.root / "Kick.wav", kRate, 1, audio::SampleFormat::F32, kick);
  write_wav(d.root / "Bass.wav", 1, kRate / 2, std::nullopt, [](std::size_t i, std::uint16_t) {
    return 0.1 * std::sin(2 * std::numbers::pi * 50 * static_cast<double>(i) / kRate);
  });
  for (const auto& [name, group] :
       {std::pair{"Kick", lexicon::TrackGroup::Drums}, {"Bass", lexicon::TrackGroup::Bass}}) {
    d.assets.push_back(asset_of(d.root, std::string(name) + ".wav"));
    d.tracks.push_back({fmt::format("id-{}.wav", name), name, group, std::nullopt});
  }
  return d;
}

// Runs both modes in both formats. Clipping happens when a float track is turned into 24-bit, so
// the two 24-bit runs must report it and the two float runs must not.
TEST(StemsRun, ATrackClippedOnItsWayTo24BitSaysSoAndSoDoesEveryStemMadeFromIt) {
  TempDir dir;
  const HotDrums drums = hot_drums(dir);
  // The count goes through `grouped_digits`, as the expected sentence shows it with its digits
  // grouped.
  const std::string kick_note = fmt::format(
      "Kick goes over full scale in {} samples, so it's clipped in its 24-bit file. Turn it down a little, or choose "
      "32-bit float, and send again.",
      grouped_digits(drums.overs));
  for (const auto mode : {StemsMode::AllChannels, StemsMode::Grouped}) {
    for (const auto format : {audio::SampleFormat::I24, audio::SampleFormat::F32}) {
      const bool grouped = mode == StemsMode::Grouped;
      SCOPED_TRACE(fmt::format("{} {}", grouped ? "grouped" : "every channel", audio::sample_format_name(format)));
      // Each combination gets a destination of its own. In a shared one the second delivery would
      // find its name taken and go under another.
      const fs::path out = dir / fmt::format("Out {} {}", grouped, audio::sample_format_name(format));
      fs::create_directories(out);
      StemsRequest request;
      request.project_name = "Hot";
      request.destination = out;
      request.format = format;
      request.mode = mode;
      request.tracks = drums.tracks;
      const std::atomic<bool> cancel{false};
      auto result = send_stems(request, drums.assets, drums.root, cancel, {});
      ASSERT_TRUE(result) << core_error_message(result.error());
      auto sheet = os::read_whole_file(result->out_dir / "Info sheet.txt", 1 << 20);
      ASSERT_TRUE(sheet);
      const bool noted = std::find(result->notes.begin(), result->notes.end(), kick_note) != result->notes.end();
      if (format == audio::SampleFormat::F32) {
        EXPECT_FALSE(noted) << "a float file keeps what is over full scale";
        continue;
      }
      if (!grouped) {
        EXPECT_TRUE(noted) << nlohmann::json(result->notes).dump();
        EXPECT_EQ(result->notes.size(), 1u) << "the bass isn't clipped";
        EXPECT_NE(sheet->find(kick_note), std::string::npos) << *sheet;
        continue;
      }
      // The stem is summed from the clipped kick, so its own meter sees nothing over: the report must still say it.
      ASSERT_EQ(result->sums.size(), 2u);
      // Found by file name, so the test doesn't depend on which of the two sums comes first.
      const auto drums_sum = std::find_if(result->sums.begin(), result->sums.end(), [](const StemSum& sum) {
        return sum.file.find("Drums") != std::string::npos;
      });
      ASSERT_NE(drums_sum, result->sums.end());
      // The figure is the kick's own count from before it was clipped. The finished stem tops out
      // at full scale, so metering it would give 0.
      EXPECT_EQ(drums_sum->over_samples, drums.overs);
      EXPECT_EQ(drums_sum->said,
                fmt::format("Kick goes over full scale on its own ({} samples), so Drums holds it clipped. Turn those "
                            "tracks down a little, or choose 32-bit float, and send again.",
                            grouped_digits(drums.overs)));
      // The reassuring line has to give way as well, or the sheet would contradict the sentence
      // about the stem.
      EXPECT_EQ(sheet->find("No sum goes over full scale."), std::string::npos) << *sheet;
      EXPECT_NE(sheet->find(drums_sum->said), std::string::npos) << *sheet;
    }
  }
}

// A file that keeps 24-bit samples in four-byte words has to come out packed in three bytes,
// without the sound changing by a single bit.
TEST(StemsRun, TwentyFourBitsIn32BitWordsGoOutAsA24BitFile) {
  TempDir dir;
  const fs::path root = dir / "Wide";
  std::string data;
  // Makes 9600 samples, 4800 stereo frames. The shift puts each 24-bit value in the upper three
  // bytes and leaves the lowest byte zero: for `i` = 1 the word is 7919 times 256, or 2027264. The
  // product stays below 2 to the power 32, so nothing wraps.
  for (std::uint32_t i = 0; i < 2 * kRate / 10; ++i) data += test::le32(((i * 7919u) % 0xFFFFFFu) << 8);
  fs::create_directories(root);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when it is probed below.
  std::ofstream(root / "Keys.wav", std::ios::binary) << test::wav_file(
      test::riff_chunk("fmt ", test::extensible_fmt_body(1, 2, kRate, 8, 32, 24)) + test::riff_chunk("data", data));
  StemsRequest request;
  request.project_name = "Wide";
  request.destination = dir.path();
  request.sample_rate = kRate;
  request.format = audio::SampleFormat::I24;
  request.tracks = {{"id-Keys.wav", "Keys", lexicon::TrackGroup::Keys, std::nullopt}};
  const std::vector<scan::Asset> assets = {asset_of(root, "Keys.wav")};
  const std::atomic<bool> cancel{false};
  auto result = send_stems(request, assets, root, cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());
  const fs::path delivered = result->out_dir / "01 Keys.wav";
  auto header = audio::read_pcm_header(delivered, audio::AudioContainer::Wav);
  ASSERT_TRUE(header) << core_error_message(header.error());
  EXPECT_EQ(header->bytes_per_sample, 3u);
  EXPECT_EQ(header->bits_per_sample, 24u);
  // Exact equality is fair here, as the byte dropped from each word is zero.
  EXPECT_EQ(test::decode_wav(delivered).samples, test::decode_wav(root / "Keys.wav").samples);
}

// A grouped stem is as wide as its widest tracks, which feed its channels one to one: their speakers are its own
// when they agree (a 5.1 with side surrounds and one with back surrounds agree: the first's are named), and it names
// none when they don't.
TEST(StemsRun, AGroupedStemKeepsTheSpeakersOfItsWidestTracks) {
  struct Case {
    // Describes the second track only. The first is the same 5.1 with side surrounds in all four
    // cases.
    const char* name;
    std::uint16_t second_channels;
    std::uint32_t second_mask;
    std::uint32_t stem_mask;
  };
  // A mask has one bit per speaker. 0x60F and 0x3F share front left, front right, centre and low
  // frequency and differ in the last pair, side or back. 0x707 has six channels too, but its
  // fourth is the back centre where 5.1 has the low-frequency channel, so feeding them one to one
  // would mix different speakers. A mask of 0 names none, and the mono track has no say because it
  // isn't among the widest.
  const Case cases[] = {{"both 5.1 with side surrounds", 6, 0x60F, 0x60F},
                        {"with a mono track", 1, 0, 0x60F},
                        {"5.1 with side and with back surrounds", 6, 0x3F, 0x60F},
                        {"5.1 and 6.0", 6, 0x707, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir / "Surround";
    test::write_wav(root / "Kick.wav", kRate, 6, audio::SampleFormat::I24, std::vector<float>(6 * 4800, 0.1f),
                    std::nullopt, 0x60F);
    test::write_wav(root / "Snare.wav", kRate, c.second_channels, audio::SampleFormat::I24,
                    std::vector<float>(c.second_channels * 4800u, 0.1f), std::nullopt, c.second_mask);
    StemsRequest request;
    request.project_name = "Surround";
    request.destination = dir.path();
    request.sample_rate = kRate;
    request.format = audio::SampleFormat::I24;
    request.mode = StemsMode::Grouped;
    request.tracks = {{"id-Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                      {"id-Snare.wav", "Snare", lexicon::TrackGroup::Drums, std::nullopt}};
    const std::vector<scan::Asset> assets = {asset_of(root, "Kick.wav"), asset_of(root, "Snare.wav")};
    const std::atomic<bool> cancel{false};
    auto result = send_stems(request, assets, root, cancel, {});
    ASSERT_TRUE(result) << core_error_message(result.error());
    // Both tracks are drums, so they make one stem and `sums[0]` is the file to look at.
    ASSERT_EQ(result->sums.size(), 1u);
    auto header = audio::read_pcm_header(result->out_dir / result->sums[0].file, audio::AudioContainer::Wav);
    ASSERT_TRUE(header) << core_error_message(header.error());
    EXPECT_EQ(header->channels, 6u);
    EXPECT_EQ(header->channel_mask, c.stem_mask);
  }
}

// A 96 kHz session with a mono bass and a 5.1 pad, sent with a spec that takes only some rates, depths and widths:
// the plan says what of the spec the files it will write would fail, before anything is written.
TEST(StemsPlan, SaysWhatOfTheSpecThatGoesWithItTheFilesWouldFail) {
  const nlohmann::json stereo_spec = {
      {"vornspec", 5},
      {"name", "Pack"},
      {"audio", {{"sampleRates", {44100, 48000}}, {"bitDepths", {24}}, {"channels", {2}}}}};
  // The same limits as `stereo_spec`, but by position. The empty list stands for a setting that
  // the object form leaves out.
  const nlohmann::json stereo_array =
      nlohmann::json::array({5, "Pack", 1, "", "",
                             nlohmann::json::array({nlohmann::json::array({44100, 48000}), nlohmann::json::array({24}),
                                                    nlohmann::json::array(), nlohmann::json::array({2})})});
  const nlohmann::json any_spec = {{"vornspec", 5}, {"name", "Any"}, {"audio", nlohmann::json::object()}};
  const std::string rate_note =
      "The delivery spec takes 44.1 kHz or 48 kHz, and these files will be at 96 kHz, so they won't pass its check: "
      "choose a rate it takes.";
  const std::string depth_note =
      "The delivery spec takes 24-bit files, and these will be 32-bit float, so they won't pass its check: choose a "
      "depth it takes.";
  const std::string wide_note =
      "Synths and Full Mix will be 6 channels, as Pad is, and the delivery spec takes stereo, so they won't pass its "
      "check: export Pad again as stereo, or leave it out.";
  struct Case {
    const char* name;
    nlohmann::json spec;
    StemsMode mode;
    std::optional<std::uint32_t> rate;
    audio::SampleFormat format;
    // The full list in order, compared as a whole, so an extra warning fails the test just like a
    // missing one.
    std::vector<std::string> notes;
  };
  // An unset rate keeps the session's 96 kHz, which brings the rate note; asking for 48000 removes
  // it. In grouped mode the mono bass isn't mentioned, because a stem of mono tracks can be
  // widened to stereo. In the mode with one file per track nothing is summed, so the bass stays
  // mono and is reported beside the pad.
  const Case cases[] = {
      {"the session's own rate",
       stereo_spec,
       StemsMode::Grouped,
       std::nullopt,
       audio::SampleFormat::I24,
       {rate_note, wide_note}},
      {"a depth the spec doesn't take",
       stereo_spec,
       StemsMode::Grouped,
       48000,
       audio::SampleFormat::F32,
       {depth_note, wide_note}},
      {"the spec as an array", stereo_array, StemsMode::Grouped, 48000, audio::SampleFormat::I24, {wide_note}},
      {"a spec that takes anything", any_spec, StemsMode::Grouped, std::nullopt, audio::SampleFormat::F32, {}},
      {"every channel",
       stereo_spec,
       StemsMode::AllChannels,
       48000,
       audio::SampleFormat::I24,
       {"Bass will be mono, and the delivery spec takes stereo, so it won't pass its check: export it again as "
        "stereo, or leave it out.",
        "Pad will be 6 channels, and the delivery spec takes stereo, so it won't pass its check: export it again as "
        "stereo, or leave it out."}},
  };
  TempDir dir;
  const fs::path root = dir / "Song";
  constexpr std::uint32_t kSessionRate = 96000;
  constexpr std::size_t kFrames = 4800;
  for (const auto& [rel, channels] : {std::pair{"Kick.wav", 2}, std::pair{"Bass.wav", 1}, std::pair{"Pad.wav", 6}}) {
    const auto width = static_cast<std::uint16_t>(channels);
    // The channel count is an int in the pairs and has to be narrowed for the writer.
    test::write_wav(root / rel, kSessionRate, width, audio::SampleFormat::I24,
                    std::vector<float>(kFrames * width, 0.05f), std::nullopt);
  }
  const std::vector<scan::Asset> assets = {asset_of(root, "Kick.wav"), asset_of(root, "Bass.wav"),
                                           asset_of(root, "Pad.wav")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StemsRequest request;
    request.project_name = "Pack";
    request.destination = dir.path();
    request.sample_rate = c.rate;
    request.format = c.format;
    request.mode = c.mode;
    request.tracks = {{"id-Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                      {"id-Bass.wav", "Bass", lexicon::TrackGroup::Bass, std::nullopt},
                      {"id-Pad.wav", "Pad", lexicon::TrackGroup::Synths, std::nullopt}};
    // The full mix holds the pad and takes on its six channels, which is why the wide note names
    // Synths and Full Mix together.
    if (c.mode == StemsMode::Grouped) request.alternates = {*alt_mix_for_key("fullMix")};
    request.spec = c.spec;

    auto plan = stems_plan(request, assets);
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    std::vector<std::string> told;
    for (const auto& note : plan->notes) {
      // Keeps only the notes about what the spec takes, in either wording. The plan may add
      // others, such as the one on mono stems made stereo, and those belong to other tests.
      if (note.find("the delivery spec takes") != std::string::npos || note.starts_with("The delivery spec takes")) {
        told.push_back(note);
      }
    }
    EXPECT_EQ(told, c.notes);
  }
}

// A mono kick and a mono vocal beside a stereo bass: the stems of the mono tracks and the a cappella are as wide as
// the spec that travels with them allows, the same sound on both sides when it asks for stereo.
TEST(StemsRun, AStemOfMonoTracksIsStereoWhenTheSpecAsksForStereo) {
  struct Case {
    const char* name;
    std::optional<nlohmann::json> spec;
    // The width expected of Drums, Vocals and A Cappella. Bass and Full Mix hold a stereo track
    // and are two channels wide in every case.
    std::uint16_t mono_stem_channels;
  };
  // Limits nothing but the channels, so rate and depth can't influence the outcome.
  const auto with_channels = [](nlohmann::json channels) {
    return nlohmann::json{{"vornspec", 1}, {"name", "Sync"}, {"audio", {{"channels", std::move(channels)}}}};
  };
  // Mono is widened only when the spec leaves no other choice: with 1 and 2 both allowed the stem
  // stays mono, and an empty list allows any width.
  const Case cases[] = {
      {"no spec", std::nullopt, 1},
      {"stereo only", with_channels({2}), 2},
      {"stereo only, as an array",
       nlohmann::json::array({1, "Sync", 1, "", "",
                              nlohmann::json::array({nlohmann::json::array(), nlohmann::json::array(),
                                                     nlohmann::json::array(), nlohmann::json::array({2})})}),
       2},
      {"mono or stereo", with_channels({1, 2}), 1},
      {"any width", with_channels(nlohmann::json::array()), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir / "Song";
    const std::size_t frames = 4800;
    std::vector<float> kick(frames);
    std::vector<float> vocal(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      kick[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 55 * static_cast<double>(i) / kRate));
      vocal[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 660 * static_cast<double>(i) / kRate));
    }
    test::write_wav(root / "Kick.wav", kRate, 1, audio::SampleFormat::I24, kick, std::nullopt);
    test::write_wav(root / "Lead Vox.wav", kRate, 1, audio::SampleFormat::I24, vocal, std::nullopt);
    test::write_wav(root / "Bass.wav", kRate, 2, audio::SampleFormat::I24, std::vector<float>(2 * frames, 0.1f),
                    std::nullopt);
    StemsRequest request;
    request.project_name = "Mono";
    request.destination = dir.path();
    request.sample_rate = kRate;
    request.format = audio::SampleFormat::I24;
    request.mode = StemsMode::Grouped;
    request.tracks = {{"id-Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                      {"id-Lead Vox.wav", "Lead Vox", lexicon::TrackGroup::Vocals, std::nullopt},
                      {"id-Bass.wav", "Bass", lexicon::TrackGroup::Bass, std::nullopt}};
    request.alternates = {AltMix{"A Cappella", {StemGroup::Vocals}, false, std::nullopt}, *alt_mix_for_key("fullMix")};
    request.spec = c.spec;
    const std::vector<scan::Asset> assets = {asset_of(root, "Kick.wav"), asset_of(root, "Lead Vox.wav"),
                                             asset_of(root, "Bass.wav")};

    auto plan = stems_plan(request, assets);
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    const bool told = std::any_of(plan->notes.begin(), plan->notes.end(), [](const std::string& note) {
      return note ==
             "Drums, Vocals and A Cappella hold only mono tracks, so they're written as stereo with the same sound on "
             "both sides, as the delivery spec asks for stereo.";
    });
    // The note has to be there exactly when the stems are widened, so this also catches a note
    // given for nothing.
    EXPECT_EQ(told, c.mono_stem_channels == 2);

    const std::atomic<bool> cancel{false};
    auto result = send_stems(request, assets, root, cancel, {});
    ASSERT_TRUE(result) << core_error_message(result.error());
    std::map<std::string, std::uint16_t> widths;
    for (const auto& sum : result->sums) {
      auto header = audio::read_pcm_header(result->out_dir / sum.file, audio::AudioContainer::Wav);
      ASSERT_TRUE(header) << core_error_message(header.error());
      // Each sum's sentence begins with its name followed by " peaks", so the text before that
      // serves as the key: "Drums peaks ..." gives "Drums".
      widths[sum.said.substr(0, sum.said.find(" peaks"))] = header->channels;
    }
    // Indexing the map with an absent name yields 0, so a stem that wasn't made fails here instead
    // of being skipped.
    EXPECT_EQ(widths["Drums"], c.mono_stem_channels);
    EXPECT_EQ(widths["Vocals"], c.mono_stem_channels);
    EXPECT_EQ(widths["A Cappella"], c.mono_stem_channels);
    EXPECT_EQ(widths["Bass"], 2u);
    EXPECT_EQ(widths["Full Mix"], 2u);

    // Both sides of a widened stem carry the mono track as it is, so it still adds up to the mix.
    const auto drums = std::find_if(result->sums.begin(), result->sums.end(),
                                    [](const StemSum& sum) { return sum.said.starts_with("Drums"); });
    ASSERT_NE(drums, result->sums.end());
    const auto decoded = test::decode_wav(result->out_dir / drums->file);
    ASSERT_EQ(decoded.samples.size(), frames * c.mono_stem_channels);
    // Taking every 97th frame gives 50 checks spread over the 4800 frames. The tolerance is wider
    // than a 24-bit rounding step but far below any change of level: a stem turned down when
    // widened would fail.
    for (std::size_t i = 0; i < frames; i += 97) {
      for (std::uint16_t ch = 0; ch < c.mono_stem_channels; ++ch) {
        EXPECT_NEAR(decoded.samples[i * c.mono_stem_channels + ch], kick[i], 1e-6) << i;
      }
    }
  }
}

// The zip stands next to the folder, and its entries begin with the folder's name, so unpacking it
// gives the same delivery again.
TEST(StemsRun, ZipsTheFinishedDeliveryBesideIt) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  StemsRequest request = grouped_request(m, out);
  request.zip = true;
  request.alt_naming = "{title}_{mix}_{bpm}_{key}";
  const std::atomic<bool> cancel{false};
  auto result = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());
  ASSERT_TRUE(result->zip_path);
  EXPECT_EQ(*result->zip_path, out / "Night Drive Stems (Vorn Audio).zip");
  // Lets an independent program test the archive, so `unzip` has to be installed. The quotes are
  // needed because the name contains spaces and brackets.
  EXPECT_EQ(std::system(("unzip -tqq '" + result->zip_path->string() + "' >/dev/null").c_str()), 0);
  std::set<std::string> names;
  for (const auto& entry : test::read_zip_entries(*result->zip_path)) names.insert(entry.name);
  // The pattern replaces the numbered names. For a stem, `{mix}` becomes `Drums Stem`, and `{key}`
  // is the short `Amin` rather than "A minor".
  EXPECT_TRUE(names.contains("Night Drive Stems (Vorn Audio)/Night Drive_Full Mix_120_Amin.wav"));
  EXPECT_TRUE(names.contains("Night Drive Stems (Vorn Audio)/Stems/Night Drive_Drums Stem_120_Amin.wav"));
  EXPECT_TRUE(names.contains("Night Drive Stems (Vorn Audio)/Info sheet.txt"));
}

// By the time the zip is made the delivery is finished and saved. Trouble with the zip must
// therefore turn into a note on a successful answer, and must not lose the folder.
TEST(StemsRun, AZipThatFailsOrIsStoppedStillAnswersTheDeliveryWithANote) {
  struct Case {
    std::string what;
    bool block_the_staged_zip;  // a folder where the zip is staged stops it from being written
    bool stop_while_zipping;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"a folder at the staged name", true, false, "The folder is saved, but its zip wasn't made: Couldn't access "},
      {"a Stop during the zip", false, true, "The folder is saved, but its zip wasn't made: Zipping was stopped."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Multitrack m = multitrack(dir);
    const fs::path out = dir / "Out";
    fs::create_directories(out);
    const fs::path staged = os::staged_file_path(out, "Night Drive Stems (Vorn Audio).zip");
    // A folder in that place can't be opened as a file for writing, which makes the zip fail in a
    // repeatable way.
    if (c.block_the_staged_zip) fs::create_directory(staged);
    StemsRequest request = grouped_request(m, out);
    request.zip = true;
    std::atomic<bool> cancel{false};
    // Nothing reads the flag between "finishing" and the zip, so a Stop here is seen by the zip alone.
    const progress::ProgressChannel stop_at_finishing = [&](std::string_view text) {
      if (c.stop_while_zipping && text.find("finishing") != std::string_view::npos) cancel = true;
      return true;
    };
    auto result = send_stems(request, m.assets, m.root, cancel, stop_at_finishing);
    ASSERT_TRUE(result) << c.what << ": " << core_error_message(result.error());
    EXPECT_EQ(result->out_dir, out / "Night Drive Stems (Vorn Audio)") << c.what;
    EXPECT_FALSE(result->zip_path) << c.what;
    ASSERT_FALSE(result->notes.empty()) << c.what;
    // Compared by its beginning only, as the rest of the access message depends on the path and
    // the system. The zip's note is expected last because it is added after all others.
    EXPECT_TRUE(result->notes.back().starts_with(c.note)) << c.what << ": " << result->notes.back();
    EXPECT_TRUE(fs::exists(out / "Night Drive Stems (Vorn Audio)" / "Info sheet.pdf")) << c.what;
    std::vector<std::string> expected{"Night Drive Stems (Vorn Audio)"};
    // The blocking folder belongs to the test and has to be still there; a cleanup after the
    // failure must not remove what the run didn't make.
    if (c.block_the_staged_zip) expected.push_back(staged.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(out), expected) << c.what << ": no zip and no partial zip";
    if (c.block_the_staged_zip) {
      EXPECT_TRUE(fs::is_empty(staged)) << c.what;
    }
  }
}

TEST(StemsRun, AFolderThatAppearsDuringTheRunIsLeftAloneAndTheDeliveryGoesBesideIt) {
  // The folder comes while the stems are summed, or only once the delivery is whole and about to take its name
  // (another run of the same song finishing first).
  for (const bool at_the_rename : {false, true}) {
    // Both moments lie after the plan has found the name free, so a check made at planning time
    // can't be enough.
    SCOPED_TRACE(at_the_rename ? "just before the rename" : "while finishing");
    TempDir dir;
    const Multitrack m = multitrack(dir);
    const fs::path out = dir / "Out";
    fs::create_directories(out);
    const fs::path taken = out / "Night Drive Stems (Vorn Audio)";
    const std::atomic<bool> cancel{false};
    // Acts as the other run by putting a file under the wanted name as soon as the finishing
    // message arrives.
    const progress::ProgressChannel squatter = [&](std::string_view text) {
      if (!at_the_rename && text.find("finishing") != std::string_view::npos) {
        test::write_file(taken / "theirs.txt", "another run's");
      }
      return true;
    };
    // Optional so that it exists in the second round only, and declared out here so that it lives
    // until the run has ended.
    std::optional<test::NameTakenBeforeRename> last_moment;
    if (at_the_rename) last_moment.emplace(taken);
    auto result = send_stems(grouped_request(m, out), m.assets, m.root, cancel, squatter);
    ASSERT_TRUE(result) << core_error_message(result.error());
    // Confirms that the name really was taken at the last moment, so the round can't pass without
    // having tested that.
    if (last_moment) EXPECT_TRUE(last_moment->happened());
    const fs::path folder = out / "Night Drive Stems (Vorn Audio) 2";
    EXPECT_EQ(result->out_dir, folder);
    // Paths in the answer have to follow the delivery to its new name and not point into the other
    // run's folder.
    EXPECT_EQ(result->sheet_path, folder / "Info sheet.pdf");
    EXPECT_EQ(test::tree_of(taken), (std::set<std::string>{"theirs.txt"}));
    EXPECT_EQ(entries_of(out), (std::vector<std::string>{"Night Drive Stems (Vorn Audio)", folder.filename()}));
    const auto record = session::read_build_record(test::slurp(folder / ".vorn/build.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->files.size(), files_below(folder).size() - 1) << "every file but the record listed";
    // The record stores paths relative to the folder, so they hold whatever name the folder ends
    // up with.
    for (const auto& file : record->files) EXPECT_TRUE(fs::is_regular_file(folder / file.path)) << file.path;
  }
}

TEST(StemsRun, RefusesBeforeWritingAnything) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  const std::atomic<bool> cancel{false};

  StemsRequest none = grouped_request(m, out);
  none.tracks.clear();
  auto empty = send_stems(none, m.assets, m.root, cancel, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(core_error_message(empty.error()), "There are no audio tracks to send. Add some on the Arrange screen.");

  // `Nowhere` isn't created, and the run doesn't create it either: a destination that is missing
  // is refused as not being a folder.
  StemsRequest missing = grouped_request(m, dir / "Nowhere");
  auto refused = send_stems(missing, m.assets, m.root, cancel, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error::NotAFolder>());
  EXPECT_TRUE(entries_of(out).empty());
}

// The spec's name holds a colon and a slash, which can't go into a file name everywhere. They
// become hyphens in the name on disk, while the name inside the file stays as given.
TEST(StemsRun, ASpecGoesWithTheDeliveryAndSetsTheNullLimit) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  StemsRequest request = grouped_request(m, out);
  request.spec = nlohmann::json{{"vornspec", 1}, {"name", "Dub: music/stems"}, {"nullTest", {{"maxResidualDb", -150}}}};
  const std::atomic<bool> cancel{false};
  auto result = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());
  ASSERT_TRUE(result->spec_path);
  EXPECT_EQ(*result->spec_path, result->out_dir / "Dub- music-stems.vornspec");
  auto saved = os::read_whole_file(*result->spec_path, 1 << 20);
  ASSERT_TRUE(saved);
  // Checks the raw text for its layout and key order. `nlohmann::json` sorts keys by name, which
  // would put `name` ahead of `vornspec`, so the saved text has to come from a writer that keeps
  // the spec's own order.
  EXPECT_TRUE(saved->starts_with("{\n  \"vornspec\": 1,\n  \"name\": \"Dub: music/stems\""));
  // 24-bit stems can't null to -150 dB: the spec's limit is the one applied.
  ASSERT_FALSE(result->null_tests.empty());
  // The same stems pass in the first test, where no spec is given, so this failure can only come
  // from the limit of -150.
  EXPECT_EQ(result->null_tests[0].passed, false);
}

// A spec is included so that its file has to be undone as well. Any file the record missed would
// stay behind and keep the folder alive, and the last three checks would notice.
TEST(StemsRun, AnUndoTakesTheWholeDeliveryBack) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  StemsRequest request = grouped_request(m, out);
  request.spec = nlohmann::json{{"vornspec", 1}, {"name", "Dub"}};
  const std::atomic<bool> cancel{false};
  auto result = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());
  const auto undone = session::build_undo(result->out_dir);
  ASSERT_TRUE(undone) << core_error_message(undone.error());
  EXPECT_EQ(undone->left, std::vector<std::string>{});
  EXPECT_FALSE(undone->folder_kept);
  EXPECT_FALSE(fs::exists(result->out_dir));
}

// The track details the page sends with a delivery: a sung track with an ISRC that no derived file may carry.
nlohmann::json night_drive_details() {
  return nlohmann::json{{"title", "Night Drive"}, {"artist", "The Late Shift"},
                        {"isrc", "GBABC2600012"}, {"instrumentation", "Piano, Lead Vocal"},
                        {"vocals", "yes"},        {"genre", "Synthwave"}};
}

// What one delivered file should say it is.
struct DeliveredTags {
  // Relative to the delivery folder. The same path must exist in the untagged delivery too, as the
  // audio of both is compared.
  std::string file;
  std::string version;
  std::string instrumentation;
  // Leaving this unset means that the tag must be absent, since `value` gives nothing for a field
  // the file doesn't have.
  std::optional<std::string> vocals;
};

// Every delivered file carries the details with its own version, instruments and vocals; its audio is what an
// untagged delivery holds, and the build record lists it as it ends up, tags included.
void expect_delivered_tags(StemsRequest request, const Multitrack& m, const fs::path& parent,
                           const std::vector<DeliveredTags>& expected) {
  const std::atomic<bool> cancel{false};
  // Two parent folders let both deliveries take the same folder and file names, so they can be
  // matched file by file.
  fs::create_directories(parent / "Plain");
  fs::create_directories(parent / "Tagged");
  // The request was passed by value, so changing its destination and tags here doesn't touch the
  // caller's.
  request.destination = parent / "Plain";
  auto plain = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(plain) << core_error_message(plain.error());
  request.destination = parent / "Tagged";
  request.tags = night_drive_details();
  auto tagged = send_stems(request, m.assets, m.root, cancel, {});
  ASSERT_TRUE(tagged) << core_error_message(tagged.error());

  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    const fs::path file = tagged->out_dir / e.file;
    auto read = metadata::read_tags(file);
    ASSERT_TRUE(read) << core_error_message(read.error());
    const auto& tags = read->tags;
    const auto value = [&](metadata::TagField field) -> std::optional<std::string> {
      const auto found = tags.find(field);
      return found == tags.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(value(metadata::TagField::Title), "Night Drive");
    EXPECT_EQ(value(metadata::TagField::Artist), "The Late Shift");
    EXPECT_EQ(value(metadata::TagField::Genre), "Synthwave");
    EXPECT_EQ(value(metadata::TagField::Isrc), std::nullopt);
    EXPECT_EQ(value(metadata::TagField::VersionType), e.version);
    EXPECT_EQ(value(metadata::TagField::Instrumentation), e.instrumentation);
    EXPECT_EQ(value(metadata::TagField::Vocals), e.vocals);
    auto tagged_audio = metadata::audio_content_hash(file);
    auto plain_audio = metadata::audio_content_hash(plain->out_dir / e.file);
    ASSERT_TRUE(tagged_audio && plain_audio);
    // This hash looks at the audio and not at the tags, so it is equal only if writing the tags
    // left the sound alone. The hash of the whole file would differ.
    EXPECT_EQ(*tagged_audio, *plain_audio);
  }

  auto text = os::read_whole_file(tagged->out_dir / ".vorn/build.json", 1 << 20);
  ASSERT_TRUE(text);
  auto record = session::read_build_record(*text);
  ASSERT_TRUE(record);
  for (const auto& file : record->files) {
    // The digest is optional, and entries without one have nothing to compare.
    if (!file.hash) continue;
    // Tags change both size and digest, so these match only when the record's figures are taken
    // after the tags are written. Otherwise an undo would take each file for one that was changed.
    EXPECT_EQ(*file.hash, *os::file_blake3_hex(tagged->out_dir / file.path)) << file.path;
    EXPECT_EQ(file.bytes, fs::file_size(tagged->out_dir / file.path)) << file.path;
  }
  // The details still have their own section on the sheet.
  auto sheet = os::read_whole_file(tagged->out_dir / "Info sheet.txt", 1 << 20);
  ASSERT_TRUE(sheet);
  EXPECT_NE(sheet->find("Title: Night Drive"), std::string::npos) << *sheet;
  // The sources the delivery was made from are never tagged.
  auto kick = metadata::read_tags(m.root / "Drums/Kick.wav");
  ASSERT_TRUE(kick);
  EXPECT_FALSE(kick->tags.contains(metadata::TagField::Title));
}

// Ties two parts of the program together: the check has to recognise versions and stems from what
// a delivery writes, under either way of naming.
TEST(StemsRun, ADeliveryCheckFindsTheTrackItsMixesAndItsStems) {
  // Both ways of naming the files: with order, title, part, tempo and key, and by a preset's pattern.
  for (const std::string naming : {"", "{title}_{mix}_{bpm}_{key}"}) {
    SCOPED_TRACE(naming);
    TempDir dir;
    const Multitrack m = multitrack(dir);
    StemsRequest request = grouped_request(m, dir / "Out");
    request.alt_naming = naming;
    // `grouped_request` only names the folder, so it has to be made before the run.
    fs::create_directories(request.destination);
    const std::atomic<bool> cancel{false};
    const auto sent = send_stems(request, m.assets, m.root, cancel, {});
    ASSERT_TRUE(sent) << core_error_message(sent.error());

    delivery::DeliverySpec spec;
    spec.name = "Stems with their mixes";
    spec.versions = {delivery::VersionKind::FullMix, delivery::VersionKind::Instrumental};
    spec.require_stems = true;
    const auto report = delivery::run_delivery_check(sent->out_dir, spec, {}, cancel);
    ASSERT_TRUE(report) << core_error_message(report.error());
    // The message is put together only when the check fails, and then the list has an entry, so
    // `front()` isn't called on an empty one.
    EXPECT_TRUE(report->loose_stems.empty()) << report->loose_stems.front();
    // Six files must be understood as one song with four stems and two mixes, not as several
    // songs.
    ASSERT_EQ(report->tracks.size(), 1u);
    EXPECT_EQ(report->tracks[0].stems.size(), 4u);
    EXPECT_TRUE(report->tracks[0].missing.empty());
    for (const auto& result : report->results) {
      EXPECT_EQ(result.outcome, delivery::Outcome::Pass) << result.subject << ": " << result.evidence;
    }
  }
}

TEST(StemsRun, GroupedStemsAndMixesCarryTheTrackDetailsForWhatTheyHold) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  StemsRequest request = grouped_request(m, dir / "Out");
  // Brings the `Reference` folder into the delivery, so that its tags can be checked beside those
  // of stems and mixes.
  request.keep_reference = true;
  // Instruments come from the groups a file holds, listed in group order, and "With vocals" from
  // whether the vocals group is among them. The full mix therefore reads "Drums, Bass, Keys,
  // Vocals" instead of the "Piano, Lead Vocal" sent with the request.
  const std::vector<DeliveredTags> expected = {
      {"01 Night Drive - Full Mix - 120 BPM - A minor.wav", "Full Mix", "Drums, Bass, Keys, Vocals", "With vocals"},
      {"02 Night Drive - Instrumental - 120 BPM - A minor.wav", "Instrumental", "Drums, Bass, Keys", "Instrumental"},
      {"Stems/03 Night Drive - Drums - 120 BPM - A minor.wav", "Stem \u00b7 Drums", "Drums", "Instrumental"},
      {"Stems/06 Night Drive - Vocals - 120 BPM - A minor.wav", "Stem \u00b7 Vocals", "Vocals", "With vocals"},
      // A reference is the whole track: the source's own instruments and vocals.
      {"Reference/Mix.wav", "Reference", "Piano, Lead Vocal", "With vocals"},
  };
  expect_delivered_tags(request, m, dir / "Out", expected);
}

TEST(StemsRun, EveryChannelCarriesTheTrackDetailsForItsGroup) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  StemsRequest request = grouped_request(m, dir / "Out");
  request.mode = StemsMode::AllChannels;
  request.alternates.clear();
  request.tempo.reset();
  request.key.reset();
  // The user put the keys among the synths: the chosen group wins over the track's own.
  request.group_of["id-Keys.wav"] = StemGroup::Synths;
  // A channel's version carries the track's name and its instruments the group's. `Mix` belongs to
  // no stem group, so it counts as a reference even though it is delivered as a numbered file.
  const std::vector<DeliveredTags> expected = {
      {"01 Kick.wav", "Stem \u00b7 Kick", "Drums", "Instrumental"},
      {"03 Keys.wav", "Stem \u00b7 Keys", "Synths", "Instrumental"},
      {"04 Lead Vox.wav", "Stem \u00b7 Lead Vox", "Vocals", "With vocals"},
      {"05 Mix.wav", "Reference", "Piano, Lead Vocal", "With vocals"},
  };
  expect_delivered_tags(request, m, dir / "Out", expected);
}

TEST(StemsRun, TrackDetailsThatCantBeReadAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  const std::atomic<bool> cancel{false};
  // Three ways to be unreadable: a number where text belongs, a field that isn't known, and a list
  // where an object is needed. They are set on the request directly, so the JSON reader has no
  // chance to refuse them first.
  const std::vector<nlohmann::json> unreadable = {
      nlohmann::json{{"title", 5}},
      nlohmann::json{{"colour", "red"}},
      nlohmann::json::array({"Night Drive"}),
  };
  for (const auto& details : unreadable) {
    SCOPED_TRACE(details.dump());
    StemsRequest request = grouped_request(m, out);
    request.tags = details;
    auto result = send_stems(request, m.assets, m.root, cancel, {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(
        core_error_message(result.error()).starts_with("The track details to write into the files can't be read: "))
        << core_error_message(result.error());
    // Checked after each round in the same folder, so no earlier refusal can have left anything
    // behind either.
    EXPECT_TRUE(entries_of(out).empty());
  }
}

struct SizeCase {
  // Used in failure messages only.
  std::string what;
  StemsMode mode;
  bool keep_reference;
};

// The size the preview shows is the audio the finished delivery holds, not what the run writes on its way.
TEST(StemsPlan, TheSizeShownIsTheSizeOfTheFinishedDelivery) {
  const std::vector<SizeCase> cases = {
      {"grouped stems and mixes", StemsMode::Grouped, false},
      {"grouped with the references kept", StemsMode::Grouped, true},
      {"every channel", StemsMode::AllChannels, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Multitrack m = multitrack(dir);
    const fs::path out = dir / "Out";
    fs::create_directories(out);
    StemsRequest request = grouped_request(m, out);
    request.mode = c.mode;
    request.keep_reference = c.keep_reference;
    if (c.mode == StemsMode::AllChannels) request.alternates.clear();
    // The plan is made before the run, while the folder name is still free, so both work from the
    // same state of the destination.
    auto plan = stems_plan(request, m.assets);
    ASSERT_TRUE(plan) << c.what << ": " << core_error_message(plan.error());
    const std::atomic<bool> cancel{false};
    auto result = send_stems(request, m.assets, m.root, cancel, {});
    ASSERT_TRUE(result) << c.what << ": " << core_error_message(result.error());
    const double shown = static_cast<double>(plan->total_bytes);
    const double written = static_cast<double>(result->bytes);
    // Each file holds 96000 stereo frames of three bytes, 576000 bytes, and six come to about 3.46
    // million. One percent is about 35000, enough for headers and far less than a file, so a file
    // missed or counted twice is noticed.
    EXPECT_NEAR(shown, written, written * 0.01) << c.what;
  }
}

TEST(StemsPlan, ASumThatWouldClipIsReportedBeforeTheRun) {
  TempDir dir;
  const fs::path root = dir / "Loud";
  for (const std::string name : {"Kick A.wav", "Kick B.wav"}) {
    write_wav(root / name, 1, kRate / 2, std::nullopt, [](std::size_t i, std::uint16_t) {
      // Neither file clips by itself, but the tones are identical and in phase, so their sum peaks
      // at 1.4. Twenty times the base-ten logarithm of 1.4 is 2.9, the figure expected in the
      // note.
      return 0.7 * std::sin(2 * std::numbers::pi * 100 * static_cast<double>(i) / kRate);
    });
  }
  StemsRequest request;
  request.project_name = "Loud";
  request.destination = dir.path();
  request.format = audio::SampleFormat::I24;
  request.mode = StemsMode::Grouped;
  std::vector<scan::Asset> assets = {asset_of(root, "Kick A.wav"), asset_of(root, "Kick B.wav")};
  request.tracks = {{"id-Kick A.wav", "Kick A", lexicon::TrackGroup::Drums, std::nullopt},
                    {"id-Kick B.wav", "Kick B", lexicon::TrackGroup::Drums, std::nullopt}};
  auto plan = stems_plan(request, assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  // Both kicks share one group, so there is a single sum that can go over.
  ASSERT_EQ(plan->grouped.size(), 1u);
  const bool warned = std::any_of(plan->notes.begin(), plan->notes.end(), [](const std::string& note) {
    return note.starts_with("Drums goes over full scale when its tracks are summed (peak +2.9 dBFS");
  });
  EXPECT_TRUE(warned) << nlohmann::json(plan->notes).dump();
}

// The custom layout replaces the usual one stem per group. No stem in it takes the vocals, so the
// lead vocal ends up in none, and the keys reach the rhythm stem only because `group_of` moves
// them to bass.
TEST(StemsPlan, GroupsAndMixesFollowTheRequest) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  StemsRequest request = grouped_request(m, dir.path());
  request.layout = {{"Rhythm section", {StemGroup::Drums, StemGroup::Bass}}, {"Strings", {StemGroup::StringsBrass}}};
  request.group_of["id-Keys.wav"] = StemGroup::Bass;
  request.alternates.push_back(*alt_mix_for_key("noLead"));
  request.keep_reference = true;
  auto plan = stems_plan(request, m.assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_EQ(plan->grouped.size(), 1u);
  EXPECT_EQ(plan->grouped[0].name, "Rhythm section");
  // Tracks are listed in the order of the request, not grouped by the order of the layout.
  EXPECT_EQ(plan->grouped[0].tracks, (std::vector<std::string>{"Kick", "Bass", "Keys"}));
  ASSERT_EQ(plan->alternates.size(), 3u);
  EXPECT_EQ(plan->alternates[2].tracks, (std::vector<std::string>{"Kick", "Bass", "Keys"}));  // no lead vocal
  EXPECT_EQ(plan->alternates[1].compare_with, "Instrumental bounce");
  // The request named no mix to compare with; the plan picked the track called Mix itself.
  EXPECT_EQ(plan->null_against, "Mix");
  EXPECT_EQ(plan->tempo_source, "you confirmed it");
  // The references go in their own folder under their own names; the mix is never summed into a stem.
  ASSERT_EQ(plan->references.size(), 2u);
  // References are kept as pairs, and the second member is the path inside the delivery.
  EXPECT_EQ(plan->references[0].second, "Reference/Mix.wav");
  const auto strings_note =
      std::find(plan->notes.begin(), plan->notes.end(), "No track goes into the Strings stem, so it's left out.");
  EXPECT_NE(strings_note, plan->notes.end());
  // The page gets the plan without the run's own fields.
  const auto page = nlohmann::json::parse(json::write_compact(*plan).value());
  EXPECT_EQ(page["stems"][0]["goesInto"], "Rhythm section");
  // Index 3 is the lead vocal, which goes into no stem of this layout. Its key is left out rather
  // than written as null, so the page can simply test for it.
  EXPECT_FALSE(page["stems"][3].contains("goesInto"));
}

// One disk file on Windows and macOS: two references named alike but for how the accent is written, or for case.
TEST(StemsPlan, NamesThatOneDiskWouldTakeForOneFileAreTwoFiles) {
  TempDir dir;
  Multitrack m = multitrack(dir);
  StemsRequest request = grouped_request(m, dir.path());
  request.keep_reference = true;
  for (auto& track : request.tracks) {
    // The first name uses the single character for é, the second a plain E followed by a combining
    // accent. Compared as bytes they differ, so the clash shows only once accents and case are
    // evened out.
    if (track.asset_id == "id-Mix.wav") track.name = "Caf\u00e9 Mix";
    if (track.asset_id == "id-Instrumental bounce.wav") track.name = "CAFE\u0301 MIX";
  }
  auto plan = stems_plan(request, m.assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_EQ(plan->references.size(), 2u);
  EXPECT_EQ(plan->references[0].second, "Reference/Caf\u00e9 Mix.wav");
  // The first reference keeps its name and the later one gets the number, placed before the
  // extension. The spelling is left as it was given: evening out serves the comparison only.
  EXPECT_EQ(plan->references[1].second, "Reference/CAFE\u0301 MIX 2.wav");
}

struct NameCase {
  // In order: title, part, tempo, key and number. The part is filled in every case below; the
  // others may be empty or unset.
  StemNameParts parts;
  // Empty selects the house naming. Otherwise it is a template with fields in curly braces.
  std::string pattern;
  std::string expected;
};

TEST(StemFileName, FillsThePatternOrTheHouseNaming) {
  const lexicon::MusicalKey fsharp{"F#", lexicon::KeyMode::Major};
  // A piece that is missing takes its separator along: without a tempo the name is `Song_Full
  // Mix_F#maj`, with no doubled underscore. Whole tempos lose their decimals while 92.5 keeps
  // them. The last row shows that field names ignore case, that the number has two digits, that a
  // slash becomes a hyphen, and that an unknown field stays in the name as typed.
  const std::vector<NameCase> cases = {
      {{"Night Drive", "Drums", 120.f, lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}, 3},
       "",
       "03 Night Drive - Drums - 120 BPM - A minor"},
      {{"", "Kick", std::nullopt, std::nullopt, 1}, "", "01 Kick"},
      {{"Song", "Bass", 92.5f, std::nullopt, std::nullopt}, "", "Song - Bass - 92.5 BPM"},
      {{"Song", "Full Mix", 120.f, fsharp, 2}, "{title}_{mix}_{bpm}_{key}", "Song_Full Mix_120_F#maj"},
      {{"Song", "Full Mix", std::nullopt, fsharp, 2}, "{title}_{mix}_{bpm}_{key}", "Song_Full Mix_F#maj"},
      {{"Song", "Full Mix", std::nullopt, std::nullopt, 2}, "{title}_{mix}_{bpm}_{key}", "Song_Full Mix"},
      {{"", "Full Mix", 120.f, std::nullopt, 2}, "{title}_{mix}", "Full Mix"},
      {{"A/B", "Mix", std::nullopt, std::nullopt, 7}, "{n} {TITLE} {mix} {other}", "07 A-B Mix {other}"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_file_name(c.parts, c.pattern), c.expected) << c.pattern;
}

// Cutting an overlong name at its end would remove the part, and all stems of the song would then
// share one name. The title has to be shortened instead.
TEST(StemFileName, ALongTitleGivesWaySoTheStemsPartStaysInTheName) {
  const std::string title =
      "Symphony No. 9 in D minor, Op. 125 Choral: IV. Presto - Allegro assai (Live at the Royal Albert Hall 2026)";
  std::string japanese;
  // Three characters of three bytes each, repeated 24 times. At 216 bytes the title alone is over
  // the limit of 200, although it counts only 72 characters, so a limit measured in characters
  // wouldn't catch it.
  for (int i = 0; i < 24; ++i) japanese += "\u591C\u660E\u3051";  // 72 characters, 216 bytes
  for (const auto& [name, pattern] : std::vector<std::pair<std::string, std::string>>{
           {title, "{title}_{mix}"}, {title, ""}, {japanese, ""}, {japanese, "{title}_{mix}_{bpm}"}}) {
    std::set<std::string> made;
    for (const char* part : {"Drums", "Bass", "Keys", "Vox"}) {
      const auto file = stem_file_name({name, part, 120.f, std::nullopt, 1}, pattern);
      EXPECT_NE(file.find(part), std::string::npos) << file;
      // Nine bytes are three whole characters of the Japanese title and nine letters of the other,
      // so the expected beginning doesn't split a character.
      EXPECT_TRUE(file.starts_with(pattern.empty() ? "01 " + name.substr(0, 9) : name.substr(0, 9))) << file;
      EXPECT_LE(file.size(), 200u);
      made.insert(file);
    }
    // A set drops repeats, so four entries mean that no two stems were given the same name.
    EXPECT_EQ(made.size(), 4u) << pattern;
  }
}

TEST(StemFileName, AChannelNamedWithATrackNumberIsNotNumberedAgain) {
  // A track number at the front gives way to the delivery's own: `01 Snare` in second place
  // becomes `02 Snare`, and `3) Hats` loses its bracket. `808 Sub` keeps its number, which is part
  // of the name. With no number to add, or with a title in front, the channel's name is left as it
  // is.
  const std::vector<NameCase> cases = {
      {{"", "01 Kick", std::nullopt, std::nullopt, 1}, "", "01 Kick"},
      {{"", "01 Snare", std::nullopt, std::nullopt, 2}, "", "02 Snare"},
      {{"", "3) Hats", 120.f, std::nullopt, 3}, "", "03 Hats - 120 BPM"},
      {{"", "808 Sub", std::nullopt, std::nullopt, 4}, "", "04 808 Sub"},
      {{"", "01 Kick", std::nullopt, std::nullopt, std::nullopt}, "", "01 Kick"},
      {{"Night Drive", "01 Kick", std::nullopt, std::nullopt, 2}, "", "02 Night Drive - 01 Kick"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_file_name(c.parts, c.pattern), c.expected) << c.parts.part;
}

}  // namespace
}  // namespace vorn::stems

namespace vorn::stems {
namespace {

TEST(StemsPlan, APictureLengthNoPictureHasIsLeftOutWithANote) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  // Far too long, negative and not finite: three values a comparison with only one bound would not
  // all catch.
  for (const double length : {1e16, -5.0, std::numeric_limits<double>::infinity()}) {
    StemsRequest request = grouped_request(m, dir.path());
    request.picture = PictureInfo{length, "01:00:00:00", "25"};
    auto plan = stems_plan(request, m.assets);
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    // The length falls back to that of the tracks, two seconds, as if no picture had been given.
    EXPECT_NEAR(plan->length_secs, kSeconds, 1e-9) << length;
    // Taken at its word, the huge length would call for more space than any disk has, and the plan
    // would warn of a shortage that isn't real.
    EXPECT_FALSE(plan->space_short) << length;
    EXPECT_TRUE(std::any_of(plan->notes.begin(), plan->notes.end(), [](const std::string& n) {
      return n.starts_with("The picture's length (");
    })) << length;
  }
}

// A check that follows links reports a broken one as not existing, and the name would look free
// although an entry already holds it. The plan has to look at the link itself.
TEST(StemsPlan, ABrokenLinkUnderTheDeliverysNameIsPassedOver) {
  TempDir dir;
  const Multitrack m = multitrack(dir);
  const fs::path out = dir / "Out";
  fs::create_directories(out);
  // The target `gone` is not created, which is what makes the link a broken one.
  fs::create_symlink(dir / "gone", out / "Night Drive Stems (Vorn Audio)");
  auto plan = stems_plan(grouped_request(m, out), m.assets);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->folder_name, "Night Drive Stems (Vorn Audio) 2");
}

}  // namespace
}  // namespace vorn::stems
