/*
 * Builds real folders on disk, walks them, hands the resulting list to the scan workers, and
 * checks the files listed, the assets made and the events sent. One large session folder is built
 * and scanned once, and its tests compare that single scan with a table of expected rows; the
 * other tests make small folders of their own. The walk must finish before the workers start,
 * since they take its file list and its counts of equal sizes, and a later scan can also be given
 * earlier assets to reuse. Events arrive from several threads, so they are gathered under a lock
 * and sorted where their order isn't fixed. Further tests call the name rules, the MP4 box reader,
 * the labelling and the single-file scan directly.
 */
#include "core/scan/folder.hpp"
#include "core/scan/video.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

#include <gtest/gtest.h>

#include "core/audio/wav_writer.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::scan {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// These sentences are compared whole with what the walk reports, so a change of wording there has
// to be made here as well.
const std::string kLinkReason = "Shortcuts and links aren't followed, so the scan stays inside the folder you chose.";
const std::string kNotAFileReason = "This isn't a regular file (a pipe, device or socket), so Vorn doesn't read it.";
const std::string kInvalidNameReason =
    "This file's name isn't valid text, so Vorn can't list it. Rename the file, then scan again.";

// ---------------------------------------------------------------------------------------------------------------
// Fixture builders

void copy_into(const fs::path& from, const fs::path& to) {
  // Missing parent folders are made on the way, but an existing target is not replaced: copy_file
  // throws, so planting one name twice stops the test.
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
}

// The bytes are written by their count, so zero bytes inside them survive. A file already there is
// emptied first.
void make_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Interleaved samples; `value(frame, channel)` gives each one.
template <class F>
std::vector<float> signal(std::uint32_t frames, std::uint16_t channels, F value) {
  // Frame by frame, channel by channel: two channels come out as frame 0 left, frame 0 right,
  // frame 1 left. The count is widened before multiplying, so a long signal isn't reckoned in 32
  // bits.
  std::vector<float> out;
  out.reserve(std::size_t{frames} * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(value(i, c));
  }
  return out;
}

// The product is a double before the division, so no fraction is lost: frame 5 of 440 Hz at 8,000
// Hz lies 0.275 of the way through a period and gives 0.494 at amplitude 0.5. Amplitudes above 1
// are allowed, which the clipped file uses.
float tone(std::uint32_t frame, double hz, std::uint32_t rate, double amplitude) {
  return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * frame / rate));
}

void write_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, audio::SampleFormat format,
               const std::vector<float>& samples) {
  fs::create_directories(path.parent_path());
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  auto writer = audio::WavWriter::create(path, spec);
  // An ASSERT leaves only this function. A write that fails is recorded as a failure, but the
  // caller carries on without the file.
  ASSERT_TRUE(writer) << core_error_message(writer.error());
  ASSERT_TRUE(writer->write(samples));
  ASSERT_TRUE(std::move(*writer).finish());
}

// Half a second of a tone per channel: 220 Hz, 440 Hz, …
void write_tone_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, audio::SampleFormat format) {
  // Integer division sets the length: 22,050 frames at 44.1 kHz, 4,000 at 8 kHz. Several tests
  // count on these numbers.
  write_wav(path, rate, channels, format, signal(rate / 2, channels, [&](std::uint32_t i, std::uint16_t c) {
              return tone(i, 220.0 * (c + 1), rate, 0.5);
            }));
}

// Little-endian 16-bit PCM bytes of the samples.
std::string pcm16(const std::vector<float>& samples) {
  std::string out;
  // Rounds to the nearest step: 0.5 becomes 16,383.5 and so 16,384. The second cast keeps the bit
  // pattern of negative values, so -0.5 is stored as 0xC000. Samples must stay within -1 and 1 to
  // fit 16 bits.
  for (float v : samples) out += le16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))));
  return out;
}

// A format-0 Standard MIDI File of one note.
std::string tiny_midi() {
  const std::string track = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  // The track's length is taken from the string just built, so its bytes can be changed without
  // counting them again.
  return "MThd" + be32(6) + be16(0) + be16(1) + be16(96) + "MTrk" + be32(static_cast<std::uint32_t>(track.size())) +
         track;
}

std::string video_source(std::string_view size, std::string_view rate) {
  return "testsrc=size=" + std::string(size) + ":rate=" + std::string(rate) + ":duration=0.5";
}

// Half a second of test picture; the sound track is left out when `with_sound` is false.
void write_video(const fs::path& path, std::string_view size, std::string_view rate, bool with_sound) {
  fs::create_directories(path.parent_path());
  // Picture and sound both come from ffmpeg's own generators, so no media file is needed as input.
  std::vector<std::string> args = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", video_source(size, rate)};
  if (with_sound) {
    // In ffmpeg's arguments, options ahead of an input belong to that input. The audio codec
    // therefore has to follow the second input, or it would be taken as describing the generated
    // sine instead of the output.
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "aac"});
  }
  // With -shortest the output ends with the shorter of the two tracks, and the path comes last
  // because options in front of it apply to it.
  args.insert(args.end(), {"-c:v", "mpeg4", "-shortest", path.string()});
  tool_output("ffmpeg", args);
}

// ---------------------------------------------------------------------------------------------------------------
// Running a scan

// Every event a scan sent, copied out under a lock because the workers send from several threads.
class EventLog {
 public:
  // The returned function keeps a pointer to this log, so the log must stay at one address and
  // outlive each scan that sends to it.
  ScanSink sink() {
    return [this](const ScanEvent& event) {
      std::lock_guard lock(mutex_);
      // The type of the event picks the matching overload of record, so an event type without an
      // overload doesn't compile.
      std::visit([this](const auto& e) { record(e); }, event);
    };
  }

  // The getters copy without taking the lock, so they are meant for the time after a walk or the
  // workers have returned.
  std::vector<std::string> sequence() const { return sequence_; }  // walk events, as "stage finding", "found 50"
  std::vector<std::pair<std::string, std::string>> skipped() const { return skipped_; }
  std::vector<std::string> assets() const { return assets_; }
  std::vector<std::uint64_t> found() const { return found_; }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() const { return progress_; }

 private:
  // Stages and counts go into one list, so a test can check the order between them, such as the
  // last count coming before "stage reading".
  void record(const scan_event::Stage& e) { sequence_.push_back("stage " + e.stage); }
  void record(const scan_event::Found& e) {
    sequence_.push_back("found " + std::to_string(e.count));
    found_.push_back(e.count);
  }
  void record(const scan_event::Skipped& e) { skipped_.emplace_back(e.path, e.reason); }
  void record(const scan_event::AssetReady& e) { assets_.push_back(e.asset->rel_path); }
  void record(const scan_event::Progress& e) { progress_.emplace_back(e.done, e.total); }

  std::mutex mutex_;
  std::vector<std::string> sequence_;
  std::vector<std::pair<std::string, std::string>> skipped_;
  std::vector<std::string> assets_;
  std::vector<std::uint64_t> found_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

// The log and the counters live on the heap because a mutex and atomics can't be moved. Through
// the pointers a scan can be returned by value while the sink's pointer to the log stays right.
struct FolderScan {
  WalkResult walk;
  std::vector<std::optional<Asset>> outcomes;
  std::unique_ptr<EventLog> events = std::make_unique<EventLog>();
  std::unique_ptr<ScanCounters> counters = std::make_unique<ScanCounters>();

  // Files without an asset, as after a Stop, are passed over, and an unknown path gives null. The
  // pointer leads into the outcomes, so it is good only as long as the scan itself.
  const Asset* asset(std::string_view rel) const {
    for (const auto& a : outcomes) {
      if (a && a->rel_path == rel) return &*a;
    }
    return nullptr;
  }
};

// The walk and the workers, as the folder-scan driver runs them.
FolderScan scan_folder(const fs::path& root, const ScanOptions& options = {},
                       const std::unordered_map<std::string, Asset>& previous = {}) {
  FolderScan scan;
  const std::atomic<bool> cancel{false};
  auto walked = walk_scan_folder(root, options, cancel, scan.events->sink());
  EXPECT_TRUE(walked) << core_error_message(walked.error());
  // The failure has been recorded by now; the empty scan keeps the helper from reading a list that
  // doesn't exist. Callers then see no files and no outcomes.
  if (!walked) return scan;
  // The list gets its final place before the workers are given it, so the files a test compares
  // are the ones the workers were started with.
  scan.walk = std::move(*walked);
  scan.outcomes = scan_folder_worker({.files = scan.walk.files,
                                      .previous = previous,
                                      .size_counts = scan.walk.size_counts,
                                      .options = options,
                                      .cancel = cancel,
                                      .counters = *scan.counters,
                                      .sink = scan.events->sink()});
  return scan;
}

std::vector<std::string> rel_paths(const std::vector<WalkedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.rel_path);
  return out;
}

std::vector<std::string> codes(const Asset& asset) {
  std::vector<std::string> out;
  for (const auto& issue : asset.issues) out.push_back(issue.code);
  return out;
}

// What b3sum, an outside BLAKE3, makes of some bytes: its first `digits` hex digits.
std::string b3sum_of_file(const fs::path& path, std::size_t digits) {
  // b3sum prints 64 digits. The tests take the first 16 for an asset's id and the first 32 for a
  // file hash.
  return tool_output("b3sum", {"--no-names", path.string()}).substr(0, digits);
}

// ---------------------------------------------------------------------------------------------------------------
// The stem folder: one of every kind of file a session folder holds, and everything the walk must pass over.

enum class Quality { Plain, Silent, Clipped, DcOffset, TwinChannels };

// One row states everything checked about one listed file. An empty rate means that the file isn't
// decoded, and the test then expects no audio facts, statistics, waveform, loudness, hash or sound
// features.
struct Expected {
  std::string rel;
  AssetKind kind;
  audio::AudioContainer container;
  std::optional<std::uint32_t> rate;
  std::optional<std::uint16_t> channels;
  std::optional<std::uint64_t> frames;  // as the probe states them; a cut WAV states what it holds
  std::vector<std::string> issues;
  // Unknown doesn't demand an unknown label: if the sound suggested a group, the test expects that
  // guess instead.
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::optional<std::string> instrument;
  Quality quality = Quality::Plain;
};

constexpr auto Audio = AssetKind::Audio;
constexpr auto Video = AssetKind::Video;
constexpr auto Midi = AssetKind::Midi;
constexpr auto Archive = AssetKind::Archive;
constexpr auto Unknown = AssetKind::Unknown;
using C = audio::AudioContainer;
using G = lexicon::TrackGroup;

// Ends with a slash, so a file name can be added directly: 3 gives "d1/d2/d3/". With 31 folders
// the file itself stands on level 32, the deepest one walked.
std::string deep_folder(int folders) {
  std::string path;
  for (int i = 1; i <= folders; ++i) path += "d" + std::to_string(i) + "/";
  return path;
}

// The rows must stay sorted by lower-cased path, since one test compares them with the scan's list
// as they stand. A digit sorts before a letter, so "d1/" comes before "Damaged/", and a space
// before a dot, so "Piano Riff.mid" comes before "Piano.m4a". A new file needs its row in the
// right place.
const std::vector<Expected>& stem_folder_expectations() {
  static const std::vector<Expected> rows = {
      {"Bass DI.aiff", Audio, C::Aiff, 44100, 2, 22050, {}, G::Bass, "Bass DI"},
      {deep_folder(31) + "level32.txt", Unknown, C::Unknown, {}, {}, {}, {}, G::Unknown, {}},
      {"Damaged/Corrupt.mp3", Audio, C::Mp3, 44100, 2, 44100, {"damaged-packets"}, G::Unknown, {}},
      {"Damaged/Cut.flac", Audio, C::Flac, 44100, 2, std::nullopt, {"truncated"}, G::Unknown, {}},
      {"Damaged/Truncated.wav", Audio, C::Wav, 8000, 1, 8000, {"truncated"}, G::Unknown, {}},
      {"Empty.wav", Unknown, C::Unknown, {}, {}, {}, {"empty"}, G::Unknown, {}},
      {"Kick.wav", Audio, C::Wav, 48000, 1, 24000, {}, G::Drums, "Kick"},
      {"Lead Vox.mp3", Audio, C::Mp3, 44100, 2, 22050, {}, G::Vocals, "Lead Vocal"},
      {"Loops.zip", Archive, C::Zip, {}, {}, {}, {}, G::Unknown, {}},
      {"Notes.txt", Unknown, C::Unknown, {}, {}, {}, {}, G::Unknown, {}},
      {"Piano Riff.mid", Midi, C::Midi, {}, {}, {}, {}, G::Keys, "Piano"},
      {"Piano.m4a", Audio, C::M4a, 44100, 2, 22050, {}, G::Keys, "Piano"},
      {"Quality/Clipped.wav", Audio, C::Wav, 44100, 1, 22050, {}, G::Unknown, {}, Quality::Clipped},
      {"Quality/DC.wav", Audio, C::Wav, 44100, 1, 22050, {}, G::Unknown, {}, Quality::DcOffset},
      {"Quality/Silence.wav", Audio, C::Wav, 48000, 2, 24000, {}, G::Unknown, {}, Quality::Silent},
      {"Quality/Twin.wav", Audio, C::Wav, 44100, 2, 22050, {}, G::Unknown, {}, Quality::TwinChannels},
      {"Session.caf", Audio, C::Caf, {}, {}, {}, {"unsupported"}, G::Unknown, {}},
      {"Snare.flac", Audio, C::Flac, 44100, 2, 22050, {}, G::Drums, "Snare"},
      {"song.WMA", Audio, C::Unknown, {}, {}, {}, {"unsupported"}, G::Unknown, {}},
      {"Stems/Tom.wav", Audio, C::Wav, 44100, 2, 22050, {}, G::Drums, "Toms"},
      {"Strings.ogg", Audio, C::Ogg, 44100, 2, 22050, {}, G::StringsBrass, "Strings"},
      {"system volume information/Room.wav", Audio, C::Wav, 44100, 2, 22050, {}, G::Drums, "Room"},
      {"take.aiff", Audio, C::Wav, 44100, 2, 22050, {"extension-mismatch"}, G::Unknown, {}},
      {"Video/Mute.mp4", Video, C::M4a, {}, {}, {}, {}, G::Unknown, {}},
      {"Video/Promo.mp4", Video, C::M4a, {}, {}, {}, {}, G::Unknown, {}},
  };
  return rows;
}

// Things planted in the stem folder that must not be listed, each for its own reason.
const std::vector<std::string> kNeverListed = {
    ".DS_Store",
    "._Kick.wav",
    "Thumbs.db",
    "desktop.ini",  // junk and dot names, silently
    ".hidden/Hat.wav",
    ".git/Kick.wav",
    "Build/Out.wav",  // dot folders, a folder of our own build
    "__MACOSX/Kick.wav",
    "System Volume Information/Room.wav",  // system folders
    "Kick Link.wav",
    "Stems Link/Tom.wav",
    "Gone.wav",  // links, reported
    "Pipe.wav",
    "Bad\xEF\xBF\xBD.wav",            // a pipe and an invalid name, reported
    deep_folder(32) + "level33.txt",  // deeper than 32 levels
};

void build_stem_folder(const fs::path& root, const fs::path& work) {
  // The compressed files are all made from one half second of 44.1 kHz stereo, so all have 22,050 frames.
  const auto source = work / "source.wav";
  write_tone_wav(source, 44100, 2, audio::SampleFormat::I16);
  // The command-line encoders make no folders, so the root has to exist before this runs. The
  // helpers further down make their own parents.
  tool_output("sox", {source.string(), (root / "Bass DI.aiff").string()});
  tool_output("flac", {"--silent", "-o", (root / "Snare.flac").string(), source.string()});
  tool_output("lame", {"--quiet", "--noreplaygain", "-b", "128", source.string(), (root / "Lead Vox.mp3").string()});
  tool_output("ffmpeg", {"-v", "error", "-nostdin", "-i", source.string(), "-c:a", "aac", "-b:a", "128k",
                         (root / "Piano.m4a").string()});
  tool_output("oggenc", {"--quiet", "-o", (root / "Strings.ogg").string(), source.string()});
  // The two videos differ in size, frame rate and sound, so facts taken from the wrong file would
  // show. The rate 30000/1001 is about 29.97.
  write_video(root / "Video/Promo.mp4", "96x64", "30000/1001", true);
  write_video(root / "Video/Mute.mp4", "64x48", "25", false);

  write_tone_wav(root / "Kick.wav", 48000, 1, audio::SampleFormat::I24);
  write_tone_wav(root / "Stems/Tom.wav", 44100, 2, audio::SampleFormat::I16);
  write_tone_wav(root / "system volume information/Room.wav", 44100, 2, audio::SampleFormat::I16);
  // The bytes stay those of a WAV under an .aiff name, so the container found is WAV and the name
  // is what gets reported.
  copy_into(source, root / "take.aiff");
  make_file(root / "Piano Riff.mid", tiny_midi());
  make_file(root / "Notes.txt", "Bridge needs a new guitar take.\n");
  make_file(root / "Empty.wav", "");
  // A row of one letter carries no audio signature, so the scan has only the name to tell it that
  // this is Windows Media Audio.
  make_file(root / "song.WMA", std::string(700, 'w'));
  fs::copy_file(fixture_dir() / "archive.zip", root / "Loops.zip");
  fs::copy_file(fixture_dir() / "caf_s16.caf", root / "Session.caf");

  // 8 kHz mono 16-bit declaring four seconds and holding one.
  make_file(root / "Damaged/Truncated.wav",
            wav_file(riff_chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)) +
                     riff_chunk_sized("data", 64000, pcm16(signal(8000, 1, [](std::uint32_t i, std::uint16_t) {
                                        return tone(i, 440, 8000, 0.5);
                                      })))));
  copy_into(fixture_dir() / "mp3_corrupt.mp3", root / "Damaged/Corrupt.mp3");
  copy_into(fixture_dir() / "flac_truncated.flac", root / "Damaged/Cut.flac");

  write_wav(root / "Quality/Silence.wav", 48000, 2, audio::SampleFormat::I24, std::vector<float>(2 * 24000, 0.0f));
  // The tone asks for 1.6 where 16 bits end at 1.0. The sine stays above 0.625 for some 57 % of
  // each half wave of 220.5 frames, so about 126 frames in a row lie past full scale.
  write_wav(root / "Quality/Clipped.wav", 44100, 1, audio::SampleFormat::I16,
            signal(22050, 1, [](std::uint32_t i, std::uint16_t) { return tone(i, 100, 44100, 1.6); }));
  // In half a second 440 Hz completes 220 whole periods and averages to zero, so the mean of the
  // file is the 0.25 added. The peak stays near 0.35, so nothing clips.
  write_wav(root / "Quality/DC.wav", 44100, 1, audio::SampleFormat::I24,
            signal(22050, 1, [](std::uint32_t i, std::uint16_t) { return 0.25f + tone(i, 440, 44100, 0.1); }));
  // The channel number is ignored, so both channels get the same samples, unlike in the tone
  // files, where the second channel has twice the frequency.
  write_wav(root / "Quality/Twin.wav", 44100, 2, audio::SampleFormat::I16,
            signal(22050, 2, [](std::uint32_t i, std::uint16_t) { return tone(i, 330, 44100, 0.4); }));

  for (const char* junk : {".DS_Store", "._Kick.wav", "Thumbs.db", "desktop.ini"}) make_file(root / junk, "junk");
  copy_into(source, root / ".hidden/Hat.wav");
  copy_into(source, root / ".git/Kick.wav");
  // This file marks Build as an output of the program, which keeps the perfectly readable WAV
  // beside it out of the list.
  make_file(root / "Build/.vorn/build.json", "{}");
  copy_into(source, root / "Build/Out.wav");
  fs::create_directories(root / "Stems/.vorn/build.json");  // a folder of that name marks nothing
  copy_into(source, root / "__MACOSX/Kick.wav");
  copy_into(source, root / "System Volume Information/Room.wav");
  fs::create_symlink(root / "Kick.wav", root / "Kick Link.wav");
  fs::create_directory_symlink(root / "Stems", root / "Stems Link");
  // The target doesn't exist. The link must be reported for being a link, in the same words as one
  // that leads somewhere.
  fs::create_symlink(root / "Nowhere.wav", root / "Gone.wav");
  fs::create_symlink(root / "Kick.wav", root / ".hidden link.wav");  // a dot name: passed over, not reported
  // Opening a pipe for reading waits until something opens it for writing, and nothing here does,
  // so a scan that tried to read it would hang.
  ASSERT_EQ(::mkfifo((root / "Pipe.wav").c_str(), 0644), 0) << std::strerror(errno);
  // The byte FF occurs nowhere in UTF-8, so the name can't be valid text. The report shows the
  // replacement character in its place.
  make_file(root / "Bad\xFF.wav", "RIFF");
  // These two files stand on either side of the depth limit: level 32 is listed and level 33 is
  // passed over.
  make_file(root / (deep_folder(31) + "level32.txt"), "thirty-two");
  make_file(root / (deep_folder(32) + "level33.txt"), "thirty-three");
}

// Building and scanning the folder is slow, so it happens once for all the tests of this class.
// They share the one scan and must only read it.
class StemFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    work_ = new TempDir;
    // The root is a folder inside the first temporary one, and the working files lie in the
    // second, so the source WAV never appears in the scan.
    fs::create_directories(root());
    build_stem_folder(root(), work_->path());
    scan_ = new FolderScan(scan_folder(root()));
  }
  static void TearDownTestSuite() {
    // The scan goes before the folders it describes, in the reverse of the order in which they
    // were made.
    delete scan_;
    delete work_;
    delete folder_;
  }
  static fs::path root() { return folder_->path() / "Session"; }
  static const FolderScan& scan() { return *scan_; }

 private:
  static inline TempDir* folder_ = nullptr;
  static inline TempDir* work_ = nullptr;
  static inline FolderScan* scan_ = nullptr;
};

TEST_F(StemFolder, ListsExactlyTheFilesToScanInLowerCaseOrder) {
  std::vector<std::string> expected;
  for (const auto& row : stem_folder_expectations()) expected.push_back(row.rel);
  // The table is in the order the scan must give: by lower-cased path.
  EXPECT_EQ(rel_paths(scan().walk.files), expected);
  // The comparison above already proves that the scan lists only the table's rows. This loop
  // guards the table itself against a row that should never be there.
  for (const auto& absent : kNeverListed) {
    EXPECT_EQ(std::count(expected.begin(), expected.end(), absent), 0) << absent;
  }
}

TEST_F(StemFolder, EachFileBecomesTheAssetItIs) {
  const auto& rows = stem_folder_expectations();
  // Outcomes are matched to files by position, so there is one for each listed file, and the loop
  // below may use a single index for both.
  ASSERT_EQ(scan().outcomes.size(), scan().walk.files.size());
  for (std::size_t i = 0; i < scan().outcomes.size(); ++i) {
    ASSERT_TRUE(scan().outcomes[i]) << "no asset for " << scan().walk.files[i].rel_path;
    EXPECT_EQ(scan().outcomes[i]->rel_path, scan().walk.files[i].rel_path) << "outcomes follow the list's order";
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rel);
    const Asset* a = scan().asset(row.rel);
    ASSERT_NE(a, nullptr);
    // Kinds, containers and groups are compared by name, so that a failure prints a word rather
    // than the bytes of an enum.
    EXPECT_EQ(asset_kind_name(a->kind), asset_kind_name(row.kind));
    EXPECT_EQ(audio::container_display_name(a->container), audio::container_display_name(row.container));
    EXPECT_EQ(codes(*a), row.issues);
    // A name that says nothing takes the sound's guess, when the sound suggested one.
    if (row.group == lexicon::TrackGroup::Unknown && a->features && a->features->guess) {
      EXPECT_EQ(a->label, *a->features->guess);
      EXPECT_EQ(a->label.source, lexicon::LabelSource::Audio);
    } else {
      EXPECT_EQ(lexicon::track_group_name(a->label.group), lexicon::track_group_name(row.group));
      EXPECT_EQ(a->label.instrument, row.instrument);
    }
    EXPECT_EQ(a->abs_path, root() / row.rel);
    EXPECT_EQ(a->size_bytes, fs::file_size(root() / row.rel));
    EXPECT_TRUE(a->modified_unix);

    // Six fields stand or fall together: a file either was decoded and has all of them, or it has
    // none.
    const bool decoded = row.rate.has_value();
    EXPECT_EQ(a->audio.has_value(), decoded);
    EXPECT_EQ(a->stats.has_value(), decoded);
    EXPECT_EQ(a->waveform.has_value(), decoded);
    EXPECT_EQ(a->loudness.has_value(), decoded);
    EXPECT_EQ(a->audio_hash.has_value(), decoded);
    EXPECT_EQ(a->features.has_value(), decoded);
    if (decoded && a->audio) {
      EXPECT_EQ(a->audio->sample_rate, row.rate);
      EXPECT_EQ(a->audio->channels, row.channels);
      // The cut FLAC leaves its frame count open in the table, as the number depends on how far
      // decoding gets; another test compares it with the frames read.
      if (row.frames) {
        EXPECT_EQ(a->audio->frames, row.frames);
      }
      ASSERT_TRUE(a->stats);
      EXPECT_EQ(a->stats->silent, row.quality == Quality::Silent);
      EXPECT_EQ(a->stats->clipped_runs > 0, row.quality == Quality::Clipped);
      // The limit of 0.1 lies well below the 0.25 of the offset file and well above the mean of a
      // plain tone, which is near zero.
      EXPECT_EQ(a->stats->dc_offset > 0.1f, row.quality == Quality::DcOffset);
      EXPECT_EQ(a->stats->identical_channels, row.quality == Quality::TwinChannels);
      // Silence has nothing above the loudness gate and no peak, but was measured.
      EXPECT_EQ(a->loudness->integrated_lufs.has_value(), row.quality != Quality::Silent);
      EXPECT_EQ(a->loudness->true_peak_dbtp.has_value(), row.quality != Quality::Silent);
      EXPECT_FALSE(a->waveform->mins.empty());
      EXPECT_EQ(a->waveform->mins.size(), a->waveform->maxs.size());
    }
    EXPECT_EQ(a->video.has_value(), row.kind == Video);
  }
}

TEST_F(StemFolder, StatisticsDescribeTheQualityFiles) {
  const Asset* dc = scan().asset("Quality/DC.wav");
  ASSERT_TRUE(dc && dc->stats);
  EXPECT_NEAR(dc->stats->dc_offset, 0.25f, 0.01f);
  const Asset* cut = scan().asset("Damaged/Truncated.wav");
  ASSERT_TRUE(cut && cut->stats);
  EXPECT_EQ(cut->stats->frames_read, 8000u);  // what the file holds, where the header promises 32,000
  const Asset* flac = scan().asset("Damaged/Cut.flac");
  ASSERT_TRUE(flac && flac->stats && flac->audio);
  EXPECT_EQ(flac->audio->frames, flac->stats->frames_read);  // the FLAC's length is corrected to what decoded
}

TEST_F(StemFolder, VideosAreToldApartBySizeRateAndSound) {
  struct Case {
    std::string rel;
    std::uint32_t width, height;
    double frame_rate;
    bool has_audio;
  };
  for (const auto& c :
       std::vector<Case>{{"Video/Promo.mp4", 96, 64, 29.97, true}, {"Video/Mute.mp4", 64, 48, 25.0, false}}) {
    SCOPED_TRACE(c.rel);
    const Asset* a = scan().asset(c.rel);
    ASSERT_TRUE(a && a->video);
    EXPECT_EQ(a->video->width, c.width);
    EXPECT_EQ(a->video->height, c.height);
    // Exact equality holds only for a rounded rate: 30000/1001 is 29.97003, which must arrive here
    // as 29.97.
    EXPECT_EQ(a->video->frame_rate, c.frame_rate);
    EXPECT_EQ(a->video->has_audio, c.has_audio);
    ASSERT_TRUE(a->video->duration_secs);
    // A video lasts a whole number of frames, and half a second at 25 frames a second would be
    // 12.5 of them, so the length can't be met exactly.
    EXPECT_NEAR(*a->video->duration_secs, 0.5, 0.1);
    EXPECT_EQ(a->label, lexicon::Classification{});
  }
}

TEST_F(StemFolder, IssuesCarryTheirSeverityAndSentence) {
  struct Case {
    std::string rel;
    Severity severity;
    std::string message;  // with "{decoder's words}" where the decoder names the format
  };
  const std::string unsupported_tail = " yet. The file is listed but won't be analysed.";
  const std::vector<Case> cases = {
      {"Empty.wav", Severity::Warning, "The file is empty (0 bytes). It may be a failed download or export."},
      {"song.WMA", Severity::Warning, "Vorn can't read Windows Media Audio (WMA)" + unsupported_tail},
      {"Session.caf", Severity::Warning, "Vorn can't read {decoder's words}" + unsupported_tail},
      {"take.aiff", Severity::Info, "The file is named .aiff but contains WAV audio."},
      {"Damaged/Truncated.wav", Severity::Critical,
       "The file is shorter than its header says. It may be an incomplete download or copy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const Asset* a = scan().asset(c.rel);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->issues.size(), 1u);
    EXPECT_EQ(a->issues[0].severity, c.severity);
    EXPECT_TRUE(a->issues[0].measured);
    const auto hole = c.message.find("{decoder's words}");
    // Where the table has the placeholder, the message is checked only around it, since those
    // words come from the decoder.
    if (hole == std::string::npos) {
      EXPECT_EQ(a->issues[0].message, c.message);
    } else {
      EXPECT_TRUE(a->issues[0].message.starts_with(c.message.substr(0, hole))) << a->issues[0].message;
      EXPECT_TRUE(a->issues[0].message.ends_with(unsupported_tail)) << a->issues[0].message;
      // The right side is the length of the fixed text alone, so the message must have at least
      // one character of its own between its beginning and its end.
      EXPECT_GT(a->issues[0].message.size(), c.message.size() - std::string("{decoder's words}").size());
    }
  }
}

TEST_F(StemFolder, LinksPipesAndUnnamableFilesAreReportedOnceEach) {
  auto skipped = scan().events->skipped();
  // The walk meets entries in the file system's order, so the reports are sorted before comparing.
  // The linked folder gives one report, and nothing inside it is mentioned.
  std::sort(skipped.begin(), skipped.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Bad\xEF\xBF\xBD.wav", kInvalidNameReason},
      {"Gone.wav", kLinkReason},
      {"Kick Link.wav", kLinkReason},
      {"Pipe.wav", kNotAFileReason},
      {"Stems Link", kLinkReason},
  };
  EXPECT_EQ(skipped, expected);
  // The count covers reported entries only; junk files, dot names and the program's own folders
  // are passed over without being counted.
  EXPECT_EQ(scan().walk.skipped, expected.size());
}

TEST_F(StemFolder, EveryAssetIsSentOnceAndProgressEndsAtTheTotal) {
  auto sent = scan().events->assets();
  std::sort(sent.begin(), sent.end());
  auto listed = rel_paths(scan().walk.files);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(sent, listed);
  const auto progress = scan().events->progress();
  const std::uint64_t total = listed.size();
  // The table has 25 files, no multiple of ten, so this report comes from reaching the total and
  // not from the usual step. It must come exactly once, whichever worker finishes last.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), std::pair{total, total}), 1);
  EXPECT_EQ(scan().counters->done.load(), total);
  EXPECT_EQ(scan().counters->reused.load(), 0u);
}

TEST_F(StemFolder, IdIsTheBlake3OfTheRelativePath) {
  for (const auto& row : stem_folder_expectations()) {
    const Asset* a = scan().asset(row.rel);
    ASSERT_TRUE(a);
    TempDir scratch;
    // The path's bytes are written to a file without a line end, because b3sum hashes files. The
    // id rests on the path below the root alone, so moving the whole folder keeps it and renaming
    // a file changes it.
    EXPECT_EQ(a->id, b3sum_of_file(scratch.write("rel", row.rel), 16)) << row.rel;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The walk's own rules

TEST(ScanWalk, NameRules) {
  struct Case {
    std::string name;
    bool skipped_folder;
    bool junk_file;
  };
  // Each name is tried against both rules, so a folder name must not pass for a junk file or the
  // reverse. Case counts throughout, and the bare prefix "._" is already junk while a single dot
  // is not.
  const std::vector<Case> cases = {
      {".git", true, false},
      {".svn", true, false},
      {"__MACOSX", true, false},
      {".Trashes", true, false},
      {".fseventsd", true, false},
      {"$RECYCLE.BIN", true, false},
      {".Spotlight-V100", true, false},
      {"System Volume Information", true, false},
      {"system volume information", false, false},  // exact case only
      {".GIT", false, false},
      {"git", false, false},
      {".DS_Store", false, true},
      {".ds_store", false, false},
      {"Thumbs.db", false, true},
      {"thumbs.db", false, false},
      {"desktop.ini", false, true},
      {"Desktop.ini", false, false},
      {"._Kick.wav", false, true},
      {"._", false, true},
      {"_", false, false},
      {".", false, false},
      {"Kick.wav", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_skipped_folder_name(c.name), c.skipped_folder) << c.name;
    EXPECT_EQ(is_junk_file_name(c.name), c.junk_file) << c.name;
  }
}

TEST(ScanWalk, RelativeComponents) {
  struct Case {
    fs::path root;
    fs::path path;
    std::string rel;
  };
  // Paths are compared by component, not as text: "/music/Session2" begins with the letters of the
  // root but isn't below it. A ".." is kept as it stands and not resolved, and a trailing slash on
  // the root changes nothing.
  const std::vector<Case> cases = {
      {"/music/Session", "/music/Session/Drums/Kick.wav", "Drums/Kick.wav"},
      {"/music/Session/", "/music/Session/Drums/Kick.wav", "Drums/Kick.wav"},
      {"/music/Session", "/music/Session", ""},
      {"/music/Session", "/music/Session2/Kick.wav", "music/Session2/Kick.wav"},  // not below: the whole path
      {"/music/Session", "/other/Kick.wav", "other/Kick.wav"},
      {"/music/Session", "/music/Session/../Kick.wav", "../Kick.wav"},
      {"/music/Session", "/music/Session/Bad\xFF.wav", "Bad\xEF\xBF\xBD.wav"},
      {"Session", "Session/a/b.wav", "a/b.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_components(c.root, c.path), c.rel) << c.root << " " << c.path;
  }
}

TEST(ScanWalk, EmptyRootSendsFindingFoundZeroAndReading) {
  TempDir root;
  EventLog events;
  const std::atomic<bool> cancel{false};
  auto walked = walk_scan_folder(root.path(), {}, cancel, events.sink());
  ASSERT_TRUE(walked);
  EXPECT_TRUE(walked->files.empty());
  EXPECT_FALSE(walked->cancelled);
  // Even an empty folder gets its closing count of 0, and the reading stage is announced although
  // nothing will be read.
  EXPECT_EQ(events.sequence(), (std::vector<std::string>{"stage finding", "found 0", "stage reading"}));
  ScanCounters counters;
  // With an empty list the workers have to return at once, without even a progress report of 0 out
  // of 0.
  auto outcomes = scan_folder_worker({.files = walked->files,
                                      .previous = {},
                                      .size_counts = walked->size_counts,
                                      .options = {},
                                      .cancel = cancel,
                                      .counters = counters,
                                      .sink = events.sink()});
  EXPECT_TRUE(outcomes.empty());
  EXPECT_TRUE(events.assets().empty());
  EXPECT_TRUE(events.progress().empty());
}

TEST(ScanWalk, FoundEveryFiftyAndProgressEveryTen) {
  TempDir root;
  // Each file is one byte longer than the one before, so no size repeats and no file needs a hash.
  for (int i = 0; i < 120; ++i) make_file(root / ("f" + std::to_string(i) + ".txt"), std::string(i + 1, 'x'));
  auto scan = scan_folder(root.path());
  // The last count isn't a multiple of 50: the walk sends the final number when it ends, so 120
  // follows 100.
  EXPECT_EQ(scan.events->found(), (std::vector<std::uint64_t>{50, 100, 120}));
  auto progress = scan.events->progress();
  std::sort(progress.begin(), progress.end());  // the workers send in completion order
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  // Here the total is itself a multiple of ten, and it must still be sent only once: twelve
  // reports, from 10 to 120.
  for (std::uint64_t done = 10; done <= 120; done += 10) expected.emplace_back(done, 120);
  EXPECT_EQ(progress, expected);
}

TEST(ScanWalk, SortsByLowerCasedPathKeepingTheWalkersOrderForTies) {
  TempDir root;
  // The accented name is written as two literals because the letter c after the escape is a hex
  // digit and would be read as part of it.
  for (const char* name : {"b.wav", "A.wav", "a.wav", "C.wav", "Zebra.wav", "yak.wav",
                           "\xC3\x89"
                           "cho.wav",
                           "Take", "take2", "ab.wav", "a/b.wav", "A-B.wav"}) {
    make_file(root / name, name);
  }
  // Names equal once lower-cased keep the order the file system lists them in.
  std::vector<std::string> ties;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    const auto name = entry.path().filename().string();
    if (name == "A.wav" || name == "a.wav") ties.push_back(name);
  }
  // On a file system that ignores case the two names are one file. The test then has to stop here,
  // before the second tie is read.
  ASSERT_EQ(ties.size(), 2u);
  auto scan = scan_folder(root.path());
  // The order is that of the lower-cased bytes: hyphen, dot and slash come in that order and
  // before letters, so "a-b.wav", "a.wav", "a/b.wav" and "ab.wav" follow each other. The accented
  // name starts with a byte above all of ASCII and goes last.
  const std::vector<std::string> expected = {
      "A-B.wav",
      ties[0],
      ties[1],
      "a/b.wav",
      "ab.wav",
      "b.wav",
      "C.wav",
      "Take",
      "take2",
      "yak.wav",
      "Zebra.wav",
      "\xC3\x89"
      "cho.wav",
  };
  EXPECT_EQ(rel_paths(scan.walk.files), expected);
}

TEST(ScanWalk, RootErrors) {
  TempDir dir;
  make_file(dir / "file.wav", "RIFF");
  fs::create_directories(dir / "real");
  make_file(dir / "real/Kick.wav", "RIFF");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directories(dir / "Bad\xFF Session");
  struct Case {
    fs::path root;
    // No value means that the walk must succeed and list Kick.wav, which here only the link to the
    // real folder does.
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {dir / "missing", "Couldn't access " + (dir / "missing").string() +
                            ": it isn't there any more (moved, renamed, or its drive was disconnected)."},
      {dir / "file.wav", (dir / "file.wav").string() + " isn't a folder Vorn can open"},
      {dir / "link", std::nullopt},  // the root itself is followed
      // its assets could never be kept, so the whole scan is refused up front
      {dir / "Bad\xFF Session",
       "The chosen folder's path isn't valid text, so Vorn can't keep what it finds there. Rename the folder, then "
       "try again."},
  };
  for (const auto& c : cases) {
    EventLog events;
    const std::atomic<bool> cancel{false};
    auto walked = walk_scan_folder(c.root, {}, cancel, events.sink());
    if (c.error) {
      ASSERT_FALSE(walked) << c.root;
      EXPECT_EQ(core_error_message(walked.error()), *c.error);
      EXPECT_TRUE(events.sequence().empty()) << "a failed root sends nothing";
    } else {
      ASSERT_TRUE(walked) << core_error_message(walked.error());
      EXPECT_EQ(rel_paths(walked->files), std::vector<std::string>{"Kick.wav"});
    }
  }
}

TEST(ScanWalk, FolderWithAnUnnamableNameIsReportedOnceAndNotEntered) {
  TempDir root;
  make_file(root / "Take \xFE/Kick.wav", "RIFF");
  make_file(root / "Take \xFE/Snare.wav", "RIFF");
  make_file(root / "Good/Hat.wav", "RIFF");
  // The two files inside the badly named folder must not add reports of their own: the folder is
  // named once, with the replacement character, and the walk goes on to its neighbour.
  auto scan = scan_folder(root.path());
  EXPECT_EQ(rel_paths(scan.walk.files), std::vector<std::string>{"Good/Hat.wav"});
  EXPECT_EQ(scan.events->skipped(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Take \xEF\xBF\xBD",
                 "This folder's name isn't valid text, so Vorn can't list what is in it. Rename the folder, then scan "
                 "again."}}));
}

TEST(ScanWalk, UnreadableFolderIsReportedAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions don't bind the superuser";
  TempDir root;
  make_file(root / "Locked/Kick.wav", "RIFF");
  make_file(root / "Open/Snare.wav", "RIFF");
  fs::permissions(root / "Locked", fs::perms::none);
  auto scan = scan_folder(root.path());
  // Put back straight after the scan and before any check, so that the temporary folder can be
  // removed even if a comparison fails.
  fs::permissions(root / "Locked", fs::perms::owner_all);
  EXPECT_EQ(rel_paths(scan.walk.files), std::vector<std::string>{"Open/Snare.wav"});
  EXPECT_EQ(scan.events->skipped(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Locked", "Vorn doesn't have permission to read this, or it is no longer there."}}));
}

TEST(ScanWalk, CancelBeforeTheWalkListsNothing) {
  TempDir root;
  make_file(root / "Kick.wav", "RIFF");
  EventLog events;
  const std::atomic<bool> cancel{true};
  auto walked = walk_scan_folder(root.path(), {}, cancel, events.sink());
  // Being stopped is no error: the result is there, flagged as cancelled. The first stage has
  // already been announced, but neither a count nor the reading stage follows.
  ASSERT_TRUE(walked);
  EXPECT_TRUE(walked->cancelled);
  EXPECT_TRUE(walked->files.empty());
  EXPECT_EQ(events.sequence(), std::vector<std::string>{"stage finding"});
}

// A file the walk listed may be a pipe by the time it is measured: it is reported as unreadable, not waited on.
TEST(ScanFile, AFileThatBecameAPipeAfterTheWalkIsReportedAtOnce) {
  TempDir root;
  const LonelyPipe pipe(root / "Kick.wav");
  // This is the record the walk would have left while the name was still a file of 1,024 bytes, so
  // the scan starts out with facts that no longer hold.
  const WalkedFile walked{pipe.path(), "Kick.wav", 1024, std::nullopt, std::nullopt};
  // Opening a pipe without a writer can wait for ever, so the call gets ten seconds to come back.
  const Asset asset = ends_within(std::chrono::seconds(10), {&pipe}, [&] { return scan_file(walked, {}, true); });
  ASSERT_EQ(asset.issues.size(), 1u);
  EXPECT_EQ(asset.issues[0].code, "unreadable");
  EXPECT_EQ(asset.issues[0].message, pipe.path().string() + " isn't a regular file, so Vorn doesn't read it.");
}

TEST(ScanWalk, OptionsWidenOrNarrowTheWalk) {
  TempDir root;
  for (const char* name : {"Kick.wav", ".Hat.wav", ".hidden/Snare.wav", ".git/Tom.wav", ".DS_Store", "._Kick.wav",
                           "Drums/Room.wav", "Drums/Close/Ride.wav"}) {
    make_file(root / name, name);
  }
  struct Case {
    std::string what;
    bool include_dot_names;
    std::uint32_t max_depth;
    std::vector<std::string> listed;
  };
  // Walking dot names lets in .Hat.wav and .hidden, but .git, .DS_Store and the "._" file stay
  // out, as the name rules apply either way. Depth counts from the root's own entries: 1 takes
  // only them, 2 also what lies directly in its folders.
  const std::vector<Case> cases = {
      {"the usual walk", false, 32, {"Drums/Close/Ride.wav", "Drums/Room.wav", "Kick.wav"}},
      {"dot names walked",
       true,
       32,
       {".Hat.wav", ".hidden/Snare.wav", "Drums/Close/Ride.wav", "Drums/Room.wav", "Kick.wav"}},
      {"the root's own entries only", false, 1, {"Kick.wav"}},
      {"two levels", false, 2, {"Drums/Room.wav", "Kick.wav"}},
  };
  for (const auto& c : cases) {
    ScanOptions options;
    options.include_dot_names = c.include_dot_names;
    options.max_depth = c.max_depth;
    EventLog events;
    const std::atomic<bool> cancel{false};
    auto walked = walk_scan_folder(root.path(), options, cancel, events.sink());
    ASSERT_TRUE(walked);
    EXPECT_EQ(rel_paths(walked->files), c.listed) << c.what;
    // In the ordinary walk a folder beyond the depth limit is passed over silently, as are the dot
    // names.
    EXPECT_TRUE(events.skipped().empty()) << c.what;
  }
}

TEST(ScanWalk, WalkingEveryFolderTakesTheProgramsOwnAndTellsWhatIsTooDeep) {
  TempDir root;
  for (const char* name : {"Kick.wav", "Session/Bass.wav", "Session/.vorn/build.json", "Drums/Close/Ride.wav"}) {
    make_file(root / name, name);
  }
  const std::string too_deep =
      "This folder lies too many folders deep for Vorn to read what is in it. Move it nearer "
      "the top, then try again.";
  struct Case {
    bool walk_every_folder;
    std::uint32_t max_depth;
    std::vector<std::string> listed;
    std::vector<std::pair<std::string, std::string>> skipped;
  };
  // Walking every folder changes two things: a folder marked as the program's own is entered, and
  // one lying too deep is reported instead of silently dropped. With a depth of 2, Drums/Close
  // could be seen but its contents would be on level 3, so that folder is named. The marker file
  // itself is never listed.
  const std::vector<Case> cases = {
      {false, 32, {"Drums/Close/Ride.wav", "Kick.wav"}, {}},
      {false, 2, {"Kick.wav"}, {}},
      {true, 32, {"Drums/Close/Ride.wav", "Kick.wav", "Session/Bass.wav"}, {}},
      {true, 2, {"Kick.wav", "Session/Bass.wav"}, {{"Drums/Close", too_deep}}},
      {true, 1, {"Kick.wav"}, {{"Drums", too_deep}, {"Session", too_deep}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.walk_every_folder ? "every folder" : "a source") + ", depth " +
                 std::to_string(c.max_depth));
    ScanOptions options;
    options.walk_every_folder = c.walk_every_folder;
    options.max_depth = c.max_depth;
    EventLog events;
    const std::atomic<bool> cancel{false};
    auto walked = walk_scan_folder(root.path(), options, cancel, events.sink());
    ASSERT_TRUE(walked);
    EXPECT_EQ(rel_paths(walked->files), c.listed);
    auto skipped = events.skipped();
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(walked->skipped, c.skipped.size());
  }
}

TEST(ScanWalk, CancelDuringTheWalkStopsAtOnce) {
  TempDir root;
  for (int i = 0; i < 120; ++i) make_file(root / ("f" + std::to_string(i) + ".txt"), "x");
  EventLog events;
  std::atomic<bool> cancel{false};
  const ScanSink inner = events.sink();
  // The flag is raised inside the call that reports 50 files. The walk must notice it before
  // taking another file, so exactly 50 are listed and neither a closing count nor the reading
  // stage is sent.
  const ScanSink cancel_at_fifty = [&](const ScanEvent& e) {
    inner(e);
    if (const auto* found = std::get_if<scan_event::Found>(&e); found && found->count == 50) cancel.store(true);
  };
  auto walked = walk_scan_folder(root.path(), {}, cancel, cancel_at_fifty);
  ASSERT_TRUE(walked);
  EXPECT_TRUE(walked->cancelled);
  EXPECT_EQ(walked->files.size(), 50u);
  EXPECT_EQ(events.sequence(), (std::vector<std::string>{"stage finding", "found 50"}));
}

TEST(ScanWalk, ModifiedTimeIsTheFileSystemsOwnSeconds) {
  // Times a file system may hold; each is compared with what stat reads back, since a file system that can't
  // store one keeps the nearest time it can.
  const std::vector<timespec> times = {
      {1'700'000'000, 0},   {1'700'000'000, 999'999'999}, {0, 0},
      {-1, 500'000'000},     // half a second before 1970 lies in its second -1
      {-315'619'200, 0},     // 1960
      {-11'644'473'600, 0},  // 1601, how an NTFS volume shows a time never set
      {10'413'792'000, 0},   // 2300
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.tv_sec);
    TempDir root;
    const auto path = root / "Old.wav";
    make_file(path, "RIFF");
    // The call takes the access time and the modified time as a pair; both are set to the same
    // value.
    const timespec both[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    auto scan = scan_folder(root.path());
    ASSERT_EQ(scan.walk.files.size(), 1u);
    // Whole seconds are compared as stat gives them, so the fraction is dropped and not rounded:
    // 1,700,000,000 s and 999,999,999 ns stay 1,700,000,000.
    EXPECT_EQ(scan.walk.files[0].modified_unix, std::int64_t{st.st_mtim.tv_sec});
    ASSERT_TRUE(scan.outcomes[0]);
    EXPECT_EQ(scan.outcomes[0]->modified_unix, scan.walk.files[0].modified_unix);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The workers

TEST(ScanWorker, FileHashOnlyForSizesThatRepeat) {
  TempDir root;
  const auto wav = root / "a.wav";
  write_tone_wav(wav, 8000, 1, audio::SampleFormat::I16);
  // The size is read from the finished WAV, so the other files can be made to match it, or to miss
  // it by 7 bytes, without knowing how long the header is.
  const auto size = fs::file_size(wav);
  fs::copy_file(wav, root / "a copy.wav");
  make_file(root / "b.bin", std::string(size, 'b'));  // the same size, other bytes
  make_file(root / "lone.bin", std::string(size + 7, 'l'));
  make_file(root / "z1.wav", "");
  make_file(root / "z2.wav", "");
  make_file(root / "x.wma", std::string(99, 'x'));  // unsupported formats end before hashing
  make_file(root / "y.wma", std::string(99, 'y'));
  auto scan = scan_folder(root.path());
  struct Case {
    std::string rel;
    bool hashed;
  };
  // Three files share a size and are hashed. The two empty files also share theirs, but an empty
  // file is settled before the hashing step, so they go without, like the unsupported pair.
  const std::vector<Case> cases = {{"a.wav", true},   {"a copy.wav", true}, {"b.bin", true},  {"lone.bin", false},
                                   {"z1.wav", false}, {"z2.wav", false},    {"x.wma", false}, {"y.wma", false}};
  for (const auto& c : cases) {
    const Asset* a = scan.asset(c.rel);
    ASSERT_TRUE(a) << c.rel;
    EXPECT_EQ(a->file_hash.has_value(), c.hashed) << c.rel;
    if (c.hashed && a->file_hash) {
      EXPECT_EQ(*a->file_hash, b3sum_of_file(root / c.rel, 32)) << c.rel;
    }
  }
  EXPECT_EQ(scan.asset("a.wav")->file_hash, scan.asset("a copy.wav")->file_hash);
  // An equal size only makes a file worth hashing. The hash then tells the real copy from the file
  // that merely has the same length.
  EXPECT_NE(scan.asset("a.wav")->file_hash, scan.asset("b.bin")->file_hash);
}

TEST(ScanWorker, UnchangedFilesAreReusedWithTheirLabelRecomputed) {
  TempDir dir;
  const auto root = dir / "Session";
  // The word in these names has no group until a user term gives it one below. The copy has the
  // same size as the take, so both get a file hash.
  write_tone_wav(root / "Zorp Take.wav", 22050, 1, audio::SampleFormat::I16);
  fs::copy_file(root / "Zorp Take.wav", root / "Zorp Copy.wav");
  write_video(root / "Zorp Promo.mp4", "32x32", "25", false);
  const auto first = scan_folder(root);
  ASSERT_EQ(first.outcomes.size(), 3u);

  // The first scan ran without these terms, so a label from them on a reused record proves that
  // the label was worked out again.
  const std::vector<lexicon::UserTerm> terms = {{"zorp", lexicon::TrackGroup::Synths, "Zorp Synth"}};
  ScanOptions options;
  options.terms = terms;
  const std::string marker = "from the earlier scan";

  struct Case {
    std::string what;
    std::function<void(Asset&)> change;  // applied to the earlier asset of Zorp Take.wav
    bool reused;
  };
  // Size, modified time and absolute path all have to agree, and a time unknown before never does.
  // A different file number alone doesn't rule out reuse: the file hash then decides. A record
  // without a file number is accepted, and one that says the file couldn't be read is always made
  // again.
  const std::vector<Case> cases = {
      {"nothing changed", [](Asset&) {}, true},
      {"no file hash before, its size is shared", [](Asset& a) { a.file_hash.reset(); }, true},
      {"size differs", [](Asset& a) { a.size_bytes += 1; }, false},
      {"modified time differs", [](Asset& a) { *a.modified_unix += 1; }, false},
      {"modified time unknown before", [](Asset& a) { a.modified_unix.reset(); }, false},
      {"absolute path differs", [&](Asset& a) { a.abs_path = dir / "Elsewhere" / "Zorp Take.wav"; }, false},
      {"another file number, the same bytes (a drive mounted again)", [](Asset& a) { a.file_id = *a.file_id + "0"; },
       true},
      {"another file number and other bytes",
       [](Asset& a) {
         a.file_id = *a.file_id + "0";
         a.file_hash = std::string(32, '0');
       },
       false},
      {"no file number before (an older record)", [](Asset& a) { a.file_id.reset(); }, true},
      // A permission fixed since, or a drive back that had dropped out: neither changes the size or the time.
      {"it couldn't be read then",
       [](Asset& a) {
         a.issues.push_back(
             Issue{"unreadable", "Couldn't access it: Vorn isn't allowed to.", Severity::Critical, true});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unordered_map<std::string, Asset> previous;
    for (const auto& a : first.outcomes) {
      Asset earlier = *a;
      earlier.audio_hash = marker;  // shows whether the record was copied or made again
      if (earlier.rel_path == "Zorp Take.wav") c.change(earlier);
      previous.emplace(earlier.rel_path, std::move(earlier));
    }
    const auto again = scan_folder(root, options, previous);
    // Only the take's record is altered, so the copy and the video are reused in every case: three
    // in all, or two when the take is measured again.
    EXPECT_EQ(again.counters->reused.load(), c.reused ? 3u : 2u);
    const Asset* take = again.asset("Zorp Take.wav");
    ASSERT_TRUE(take);
    EXPECT_EQ(take->audio_hash == marker, c.reused);
    // This holds also for the case whose earlier record had no hash: a reused record gets the one
    // it lacks, because its size is shared.
    EXPECT_EQ(take->file_hash, b3sum_of_file(root / "Zorp Take.wav", 32));
    EXPECT_EQ(take->label.group, lexicon::TrackGroup::Synths);
    EXPECT_EQ(take->label.instrument, "Zorp Synth");
    EXPECT_EQ(take->label.source, lexicon::LabelSource::UserLexicon);
    // A video is reused as it was: the naming terms don't label videos.
    const Asset* promo = again.asset("Zorp Promo.mp4");
    ASSERT_TRUE(promo);
    EXPECT_EQ(promo->audio_hash, marker);
    EXPECT_EQ(promo->label, lexicon::Classification{});
  }
}

// Two stems of one length written in the same second, their names then traded (by hand, or by a tidy's undo in a
// later session), or one deleted and the other renamed to its name: each record must follow its file, not its name.
TEST(ScanWorker, RecordsOfFilesThatTradedNamesAreNotReused) {
  struct Case {
    std::string what;
    bool delete_kick;  // delete Kick.wav and rename Bass.wav to it, instead of trading the names
  };
  for (const Case& c : {Case{"names traded", false}, Case{"one deleted, the other renamed to its name", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto root = dir / "Session";
    write_tone_wav(root / "Kick.wav", 22050, 1, audio::SampleFormat::I16);
    write_wav(root / "Bass.wav", 22050, 1, audio::SampleFormat::I16,
              signal(22050 / 2, 1, [](std::uint32_t i, std::uint16_t) { return tone(i, 55.0, 22050, 0.5); }));
    // Both files have 11,025 frames in one format and now one modified time, so neither size nor
    // time can tell them apart. Only what stays with the file through a rename, or its contents,
    // is left to do so.
    const auto when = fs::last_write_time(root / "Kick.wav");
    fs::last_write_time(root / "Bass.wav", when);
    const auto first = scan_folder(root);
    ASSERT_EQ(first.outcomes.size(), 2u);
    std::unordered_map<std::string, Asset> previous;
    for (const auto& a : first.outcomes) {
      ASSERT_TRUE(a->file_id);
      previous.emplace(a->rel_path, *a);
    }
    ASSERT_EQ(previous.at("Kick.wav").size_bytes, previous.at("Bass.wav").size_bytes);

    std::map<std::string, std::string> was;  // each name now, and the name its file had
    if (c.delete_kick) {
      fs::remove(root / "Kick.wav");
      fs::rename(root / "Bass.wav", root / "Kick.wav");
      was = {{"Kick.wav", "Bass.wav"}};
    } else {
      // A rename onto an existing name replaces that file, so the trade needs a third name to hold
      // one of them meanwhile.
      fs::rename(root / "Kick.wav", root / "swap");
      fs::rename(root / "Bass.wav", root / "Kick.wav");
      fs::rename(root / "swap", root / "Bass.wav");
      was = {{"Kick.wav", "Bass.wav"}, {"Bass.wav", "Kick.wav"}};
    }
    const auto again = scan_folder(root, {}, previous);
    EXPECT_EQ(again.counters->reused.load(), 0u);
    ASSERT_EQ(again.outcomes.size(), was.size());
    for (const auto& [name, old_name] : was) {
      const Asset* now = again.asset(name);
      ASSERT_TRUE(now);
      // The sound now found under a name must be the one recorded earlier under the name its file
      // had then, so a record reused by name would fail here.
      EXPECT_EQ(now->audio_hash, previous.at(old_name).audio_hash) << name;
      // After the deletion a single file is left, so no size repeats and there may be no file hash
      // to compare.
      if (now->file_hash) {
        EXPECT_EQ(*now->file_hash, b3sum_of_file(root / name, 32)) << name;
      }
    }
  }
}

TEST(ScanWorker, CancelBeforeTheWorkersLeavesEveryFileWithoutAsset) {
  TempDir root;
  for (int i = 0; i < 5; ++i) make_file(root / ("f" + std::to_string(i) + ".txt"), "x");
  EventLog events;
  // The walk gets a flag of its own that stays down, so that a full list exists when the workers
  // start with theirs already raised.
  const std::atomic<bool> go{false};
  auto walked = walk_scan_folder(root.path(), {}, go, events.sink());
  ASSERT_TRUE(walked);
  const std::atomic<bool> cancel{true};
  ScanCounters counters;
  auto outcomes = scan_folder_worker({.files = walked->files,
                                      .previous = {},
                                      .size_counts = walked->size_counts,
                                      .options = {},
                                      .cancel = cancel,
                                      .counters = counters,
                                      .sink = events.sink()});
  // There is still one place for each listed file, only without an asset in it, so positions go on
  // matching the list.
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_TRUE(std::none_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }));
  EXPECT_TRUE(events.assets().empty());
  EXPECT_TRUE(events.progress().empty());
  EXPECT_EQ(counters.done.load(), 0u);
}

// Scans `root` on two workers, raising the Stop as soon as the first asset has been sent.
std::vector<std::optional<Asset>> scan_stopped_at_first_asset(const TempDir& root, EventLog& events,
                                                              ScanCounters& counters) {
  std::atomic<bool> cancel{false};
  auto walked = walk_scan_folder(root.path(), {}, cancel, events.sink());
  // An EXPECT and a return, since ASSERT isn't possible in a function with a result. The caller
  // gets an empty list if the walk failed.
  EXPECT_TRUE(walked);
  if (!walked) return {};
  ScanOptions options;
  // The number of workers is fixed because the tests reckon with it: after the Stop at most one
  // more file can be in hand.
  options.threads = 2;
  const ScanSink inner = events.sink();
  // The asset is recorded first and the flag raised after, so the one that triggered the Stop is
  // in the log. The references captured here stay good because the workers have returned before
  // this function does.
  const ScanSink cancelling = [&](const ScanEvent& e) {
    inner(e);
    if (std::holds_alternative<scan_event::AssetReady>(e)) cancel.store(true);
  };
  return scan_folder_worker({.files = walked->files,
                             .previous = {},
                             .size_counts = walked->size_counts,
                             .options = options,
                             .cancel = cancel,
                             .counters = counters,
                             .sink = cancelling});
}

TEST(ScanWorker, CancelWhileWorkingKeepsWhatWasSent) {
  TempDir root;
  for (int i = 0; i < 40; ++i) make_file(root / ("f" + std::to_string(i) + ".txt"), "x");
  EventLog events;
  ScanCounters counters;
  auto outcomes = scan_stopped_at_first_asset(root, events, counters);
  std::vector<std::string> kept;
  for (const auto& o : outcomes) {
    if (o) kept.push_back(o->rel_path);
  }
  auto sent = events.assets();
  std::sort(sent.begin(), sent.end());
  std::sort(kept.begin(), kept.end());
  // Sent and kept must be the same set: no asset may be announced and then dropped, and none kept
  // without being announced.
  EXPECT_EQ(kept, sent);
  EXPECT_GE(kept.size(), 1u);
  EXPECT_LE(kept.size(), 2u);  // at most the file each worker already held
  EXPECT_EQ(counters.done.load(), kept.size());
}

TEST(ScanWorker, AStopWhileALongFileIsReadLeavesThatFileOut) {
  TempDir root;
  // The two workers take a file each at once; the Stop raised when the short one is done finds the long one,
  // which takes far longer, part-way.
  write_tone_wav(root / "a short take.wav", 8000, 1, audio::SampleFormat::I16);
  // A minute at 8 kHz is 480,000 frames against the 4,000 of the short file, 120 times as much to
  // read.
  write_wav(root / "b long take.wav", 8000, 1, audio::SampleFormat::I16,
            signal(8000 * 60, 1, [](std::uint32_t i, std::uint16_t) { return tone(i, 220.0, 8000, 0.5); }));
  EventLog events;
  ScanCounters counters;
  auto outcomes = scan_stopped_at_first_asset(root, events, counters);
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[0].has_value());
  EXPECT_EQ(outcomes[0]->rel_path, "a short take.wav");
  // A file stopped part-way leaves no asset at all, rather than one with half its measurements,
  // and it isn't counted as done.
  EXPECT_FALSE(outcomes[1].has_value()) << "the long file was read to its end";
  EXPECT_EQ(events.assets(), std::vector<std::string>{"a short take.wav"});
  EXPECT_EQ(counters.done.load(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------
// The video test of MP4 files, on boxes laid out by hand

std::string be64(std::uint64_t v) {
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}
// The size field counts its own eight bytes of header, so a box without payload has size 8.
std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
// A full box starts its payload with one version byte and three bytes of flags, which are zero
// here.
std::string full_box(std::string_view type, std::uint8_t version, std::string_view rest) {
  return box(type, std::string(1, static_cast<char>(version)) + zeros(3) + std::string(rest));
}
std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2mp41"); }
// Two times come first, then the timescale and the duration, whose quotient is the length: 5,000
// units at 1,000 a second are 5 s.
std::string mvhd(std::uint32_t timescale, std::uint32_t duration) {
  return full_box("mvhd", 0, be32(0) + be32(0) + be32(timescale) + be32(duration) + zeros(80));
}
// Version 1 widens the two times and the duration to 64 bits but not the timescale, which moves
// from byte 12 of the payload to byte 20. A reader that ignored the version would pick up the
// wrong fields. Here 96,000 units at 48,000 a second are 2 s.
std::string mvhd_v1(std::uint32_t timescale, std::uint64_t duration) {
  return full_box("mvhd", 1, be64(0) + be64(0) + be32(timescale) + be64(duration) + zeros(80));
}
// Width and height are 16.16 fixed point and close the box.
std::string tkhd(std::uint32_t width, std::uint32_t height) {
  // Shifting by 16 puts the number into the whole part, so 640 is stored as 0x02800000; sizes have
  // to stay below 65,536.
  return full_box("tkhd", 0, zeros(72) + be32(width << 16) + be32(height << 16));
}
// The media header's duration is always 1,000 units, which at 30,000 a second is a thirtieth of a
// second. The expected 5 s can therefore come only from the movie header.
std::string mdhd(std::uint32_t timescale, std::uint8_t version = 0) {
  if (version == 1) return full_box("mdhd", 1, be64(0) + be64(0) + be32(timescale) + be64(1000) + zeros(4));
  return full_box("mdhd", 0, be32(0) + be32(0) + be32(timescale) + be32(1000) + zeros(4));
}
// The handler's four letters tell a picture track, "vide", from a sound track, "soun".
std::string hdlr(std::string_view handler) { return full_box("hdlr", 0, be32(0) + std::string(handler) + zeros(13)); }
// One entry says that 10 samples last delta units each. The frame rate is the track's timescale
// divided by delta: 30000/1001 gives 29.97 and 12800/512 gives 25.
std::string stts(std::uint32_t delta) { return full_box("stts", 0, be32(1) + be32(10) + be32(delta)); }
// The facts lie at different depths: the picture size directly in the track, the timescale and the
// handler one level further in, and the frame durations in the sample table below that. A reader
// has to go down through all of them.
std::string trak(std::uint32_t width, std::uint32_t height, std::string_view handler, std::uint32_t timescale,
                 std::uint32_t delta, std::uint8_t mdhd_version = 0) {
  return box("trak", tkhd(width, height) + box("mdia", mdhd(timescale, mdhd_version) + hdlr(handler) +
                                                           box("minf", box("stbl", stts(delta)))));
}
std::string moov(std::string_view children) { return box("moov", children); }
std::string video_trak() { return trak(640, 360, "vide", 30000, 1001); }

VideoInfo video(std::optional<double> duration, std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                std::optional<double> rate, bool has_audio) {
  return VideoInfo{duration, width, height, rate, has_audio};
}

TEST(Mp4Video, BoxesGiveTheVideoFacts) {
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<VideoInfo> expected;
  };
  // One box more than the 10,000 allowed, each only eight bytes long, stands in front of the
  // track, so the limit is met before the video is found.
  const std::string free_flood = [] {
    std::string s;
    for (int i = 0; i < 10'001; ++i) s += box("free", "");
    return s;
  }();
  const auto sound = trak(0, 0, "soun", 44100, 1024);
  const auto usual = video(5.0, 640, 360, 29.97, false);
  // A size field of 1 means that the real size follows the type in 64 bits, so the header is 16
  // bytes and any smaller size is impossible. A size of 0 runs to the end of the file. Lengths and
  // rates that make no sense, such as a zero timescale, half a frame a second or 30,000 frames a
  // second, leave only that one fact empty, while a broken list of boxes or a missing handler
  // gives no video at all.
  const std::vector<Case> cases = {
      {"a video track", ftyp() + moov(mvhd(1000, 5000) + video_trak()), usual},
      {"video and sound", ftyp() + moov(mvhd(1000, 5000) + video_trak() + sound), video(5.0, 640, 360, 29.97, true)},
      {"sound listed first", ftyp() + moov(mvhd(1000, 5000) + sound + video_trak()), video(5.0, 640, 360, 29.97, true)},
      {"sound only", ftyp() + moov(mvhd(1000, 5000) + sound), std::nullopt},
      {"no movie box", ftyp() + box("mdat", "xxxx"), std::nullopt},
      {"version 1 movie header", ftyp() + moov(mvhd_v1(48000, 96000) + video_trak()),
       video(2.0, 640, 360, 29.97, false)},
      {"duration unknown", ftyp() + moov(mvhd(1000, 0xFFFFFFFF) + video_trak()), video({}, 640, 360, 29.97, false)},
      {"duration unknown, 64-bit", ftyp() + moov(mvhd_v1(1000, ~0ull) + video_trak()),
       video({}, 640, 360, 29.97, false)},
      {"duration 0", ftyp() + moov(mvhd(1000, 0) + video_trak()), video({}, 640, 360, 29.97, false)},
      {"timescale 0", ftyp() + moov(mvhd(0, 5000) + video_trak()), video({}, 640, 360, 29.97, false)},
      {"a later movie header wins", ftyp() + moov(mvhd(1000, 5000) + video_trak() + mvhd(1000, 7500)),
       video(7.5, 640, 360, 29.97, false)},
      {"no picture size", ftyp() + moov(mvhd(1000, 5000) + trak(0, 0, "vide", 30000, 1001)),
       video(5.0, {}, {}, 29.97, false)},
      {"25 frames a second", ftyp() + moov(mvhd(1000, 5000) + trak(64, 48, "vide", 12800, 512)),
       video(5.0, 64, 48, 25.0, false)},
      {"version 1 media header", ftyp() + moov(mvhd(1000, 5000) + trak(640, 360, "vide", 30000, 1001, 1)), usual},
      {"rate below 1", ftyp() + moov(mvhd(1000, 5000) + trak(640, 360, "vide", 1, 2)), video(5.0, 640, 360, {}, false)},
      {"rate above 1000", ftyp() + moov(mvhd(1000, 5000) + trak(640, 360, "vide", 30000, 1)),
       video(5.0, 640, 360, {}, false)},
      {"frame delta 0", ftyp() + moov(mvhd(1000, 5000) + trak(640, 360, "vide", 30000, 0)),
       video(5.0, 640, 360, {}, false)},
      {"only the first video track counts",
       ftyp() + moov(mvhd(1000, 5000) + video_trak() + trak(1920, 1080, "vide", 50, 1)), usual},
      {"64-bit box size",
       ftyp() + be32(1) + "moov" + be64(16 + mvhd(1000, 5000).size() + video_trak().size()) + mvhd(1000, 5000) +
           video_trak(),
       usual},
      {"a box of size 0 runs to the end", ftyp() + be32(0) + "moov" + mvhd(1000, 5000) + video_trak(), usual},
      {"a box longer than the file ends with it", ftyp() + be32(100'000) + "moov" + mvhd(1000, 5000) + video_trak(),
       usual},
      {"a 64-bit size below 16 ends the list",
       ftyp() + be32(1) + "free" + be64(8) + moov(mvhd(1000, 5000) + video_trak()), std::nullopt},
      {"a size below 8 ends the list", ftyp() + be32(4) + "free" + moov(mvhd(1000, 5000) + video_trak()), std::nullopt},
      {"more than 10,000 boxes", ftyp() + moov(free_flood + video_trak()), std::nullopt},
      {"a track without handler",
       ftyp() + moov(mvhd(1000, 5000) + box("trak", tkhd(640, 360) + box("mdia", mdhd(30000)))), std::nullopt},
      {"a sample table cut short",
       ftyp() + moov(mvhd(1000, 5000) +
                     box("trak", tkhd(640, 360) + box("mdia", mdhd(30000) + hdlr("vide") +
                                                                  box("minf", box("stbl", box("stts", zeros(8))))))),
       video(5.0, 640, 360, {}, false)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir.write("v.mp4", c.bytes);
    EXPECT_EQ(mp4_video_info(path), c.expected) << c.what;
  }
  // A file that can't be opened gives the same empty answer as one without video, not an error.
  EXPECT_EQ(mp4_video_info(dir / "missing.mp4"), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------------
// One file

TEST(LabelWithTerms, TheSoundOverrulesOnlyANameThatSaysLittle) {
  // Makes features that hold nothing but a guess from the sound, so only its group and confidence
  // can sway the label.
  const auto heard = [](lexicon::TrackGroup group, lexicon::Confidence confidence) {
    analysis::SoundFeatures features;
    lexicon::Classification guess;
    guess.group = group;
    guess.confidence = confidence;
    guess.source = lexicon::LabelSource::Audio;
    features.guess = guess;
    return std::optional<analysis::SoundFeatures>(features);
  };
  const std::vector<lexicon::UserTerm> terms = {{"gtr", lexicon::TrackGroup::Guitars, std::nullopt}};
  struct Case {
    std::string name;
    std::optional<analysis::SoundFeatures> features;
    lexicon::TrackGroup group;
    lexicon::LabelSource source;
  };
  // A name without meaning takes even an unsure guess from the sound. A user's term stands against
  // a guess of high confidence, and so does the built-in word in "Kick.wav". Features without a
  // guess count as no features.
  const std::vector<Case> cases = {
      {"Track 07.wav", std::nullopt, lexicon::TrackGroup::Unknown, lexicon::LabelSource::None},
      {"Track 07.wav", analysis::SoundFeatures{}, lexicon::TrackGroup::Unknown, lexicon::LabelSource::None},
      {"Track 07.wav", heard(lexicon::TrackGroup::Keys, lexicon::Confidence::Low), lexicon::TrackGroup::Keys,
       lexicon::LabelSource::Audio},
      {"My gtr.wav", heard(lexicon::TrackGroup::Keys, lexicon::Confidence::High), lexicon::TrackGroup::Guitars,
       lexicon::LabelSource::UserLexicon},
      {"Kick.wav", heard(lexicon::TrackGroup::Keys, lexicon::Confidence::High), lexicon::TrackGroup::Drums,
       lexicon::LabelSource::Filename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const lexicon::Classification label = label_with_terms(c.name, c.features, terms);
    EXPECT_EQ(label.group, c.group);
    EXPECT_EQ(label.source, c.source);
  }
  // A built-in word below high confidence gives way to a sure guess of another group, not to a guess of its own.
  const lexicon::Classification by_name = lexicon::label_from_name("Lead.wav", {});
  // These two checks state what the rest depends on: if the built-in words changed so that "Lead"
  // became a sure match, the comparisons below would no longer test the rule.
  ASSERT_EQ(by_name.source, lexicon::LabelSource::Filename);
  ASSERT_LT(by_name.confidence, lexicon::Confidence::High);
  // The rival group is picked from what the name gives, so it differs from the name's own group
  // whatever that is.
  const lexicon::TrackGroup other =
      by_name.group == lexicon::TrackGroup::Keys ? lexicon::TrackGroup::Bass : lexicon::TrackGroup::Keys;
  EXPECT_EQ(label_with_terms("Lead.wav", heard(other, lexicon::Confidence::High), {}).group, other);
  EXPECT_EQ(label_with_terms("Lead.wav", heard(other, lexicon::Confidence::Medium), {}), by_name);
  EXPECT_EQ(label_with_terms("Lead.wav", heard(by_name.group, lexicon::Confidence::High), {}), by_name);
}

// A sure guess from the sound overrules a weaker built-in word such as "Lead". Names for a mix,
// master, bounce or print are the exception and keep the whole label their name gives, whatever
// the sound suggests.
TEST(LabelWithTerms, ANameThatSaysMixKeepsItsGroupWhateverTheSoundIsSureOf) {
  analysis::SoundFeatures synths;
  synths.guess = lexicon::Classification{.group = lexicon::TrackGroup::Synths,
                                         .instrument = std::nullopt,
                                         .confidence = lexicon::Confidence::High,
                                         .source = lexicon::LabelSource::Audio,
                                         .matched = std::nullopt};
  for (const char* name : {"Mix_v2_FINAL.wav", "Mix_v3.wav", "Night Drive_Full Mix.wav", "Night Drive Master.wav",
                           "Night Drive Bounce.wav", "Night Drive print.wav", "Rough Mix 3.wav"}) {
    SCOPED_TRACE(name);
    const lexicon::Classification label = label_with_terms(name, synths, {});
    EXPECT_EQ(label, lexicon::label_from_name(name, {}));
    EXPECT_EQ(label.group, lexicon::TrackGroup::Reference);
    EXPECT_EQ(label.source, lexicon::LabelSource::Filename);
  }
}

TEST(ScanFile, NameFacts) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
  };
  // The extension is what follows the last dot, lower-cased beyond ASCII too. A name that only
  // starts with a dot has none, while a dot at the very end gives an empty extension, which is not
  // the same as none.
  const std::vector<Case> cases = {
      {"Kick.WAV", "wav"}, {"take.final.Flac", "flac"}, {"noext", std::nullopt}, {".hidden", std::nullopt},
      {"take.", ""},       {"ÉCHO.ÀIFF", "àiff"},       {"a.b.c", "c"},
  };
  for (const auto& c : cases) {
    // None of these files is made by the test, so the asset has to come from the walk's record
    // alone. Kind, container and label stay at their defaults, even for "Kick.WAV".
    const Asset a = new_asset(WalkedFile{fs::path("/music") / c.name, c.name, 10, 5, {}});
    EXPECT_EQ(a.file_name, c.name);
    EXPECT_EQ(a.extension, c.extension) << c.name;
    EXPECT_EQ(a.kind, AssetKind::Unknown);
    EXPECT_EQ(a.container, audio::AudioContainer::Unknown);
    EXPECT_EQ(a.label, lexicon::Classification{});
  }
  const Asset tempo = new_asset(WalkedFile{"/music/Loop 120bpm Am.wav", "Loop 120bpm Am.wav", 1, std::nullopt, {}});
  // Tempo and key are read from the name: "120bpm" gives 120 and "Am" gives A minor.
  EXPECT_EQ(tempo.tempo_bpm, 120.0f);
  EXPECT_EQ(tempo.key, (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}));
}

// Memory that runs out while a long file is read (many files at once on a small machine) is said as that: the file
// isn't called damaged, which would send a good file back to whoever delivered it.
TEST(ScanFile, MemoryRunningOutIsNotCalledDamage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own allocator needs more room than the limit this test sets";
#endif
  // In this style the child process runs the test again from its start in a fresh program, so the
  // memory limit set below binds only the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  constexpr std::uint32_t kRate = 44100;
  // Four minutes of stereo are 21,168,000 samples, some 42 MB as 16-bit audio and twice that as
  // floats, far more than the single megabyte left free.
  write_wav(
      dir / "Long mix.wav", kRate, 2, audio::SampleFormat::I16,
      signal(kRate * 240, 2, [](std::uint32_t i, std::uint16_t c) { return tone(i, 220.0 * (c + 1), kRate, 0.5); }));
  const WalkedFile walked{dir / "Long mix.wav", "Long mix.wav", fs::file_size(dir / "Long mix.wav"), 0, {}};
  const auto scan_with_little_room = [&walked] {
    // Room for this process as it stands and a megabyte more: not for the file's audio.
    std::ifstream status("/proc/self/status");
    std::uint64_t kib = 0;
    for (std::string line; std::getline(status, line);) {
      // The seven characters of the label are cut off. The number is parsed after the spaces in
      // front of it, and parsing stops at the unit.
      if (line.starts_with("VmSize:")) kib = std::stoull(line.substr(7));
    }
    rlimit room{};
    // The system states the size in units of 1,024 bytes, so a megabyte is added as 1,024 units
    // before turning the sum into bytes: 200,000 becomes 201,024 units, or 205,848,576 bytes. The
    // limit is on address space, so a large allocation fails instead of the process being killed.
    room.rlim_cur = room.rlim_max = (kib + 1024) * 1024;
    ::setrlimit(RLIMIT_AS, &room);
    const Asset asset = scan_file(walked, {}, false);
    // The message goes to the error stream because that is where the exit check looks for its
    // text.
    std::fprintf(stderr, "%s\n", asset.issues.empty() ? "no issue" : asset.issues.front().message.c_str());
    // Exit code 0 tells a scan that came back with an issue from one that crashed, which the check
    // would reject.
    std::exit(0);
  };
  EXPECT_EXIT(scan_with_little_room(), ::testing::ExitedWithCode(0), "Vorn ran out of memory while reading this file");
}

TEST(ScanFile, AskedForAHashButEndedEarly) {
  TempDir dir;
  const std::vector<std::string> names = {"x.wav", "song.WMA"};
  make_file(dir / "x.wav", "");
  make_file(dir / "song.WMA", std::string(64, 'w'));
  for (const auto& name : names) {
    // A hash is asked for here, yet an empty file and an unsupported one are settled before that
    // step. Each ends with its one issue, without a hash and without a label.
    const Asset a = scan_file(WalkedFile{dir / name, name, fs::file_size(dir / name), 0, {}}, {}, true);
    EXPECT_FALSE(a.file_hash) << name;
    EXPECT_EQ(a.label, lexicon::Classification{}) << name;
    EXPECT_EQ(a.issues.size(), 1u) << name;
  }
}

TEST(ScanFile, WavWithoutExtensionHasNoMismatch) {
  TempDir dir;
  write_tone_wav(dir / "take", 8000, 1, audio::SampleFormat::I16);
  // Without an extension there is nothing for the contents to contradict, so the WAV is recognised
  // by its bytes and no mismatch is reported.
  const Asset a = scan_file(WalkedFile{dir / "take", "take", fs::file_size(dir / "take"), 0, {}}, {}, false);
  EXPECT_EQ(a.kind, AssetKind::Audio);
  EXPECT_TRUE(a.issues.empty());
  EXPECT_TRUE(a.stats);
}

TEST(ScanFile, OptionsChooseWhatIsMeasured) {
  TempDir dir;
  write_tone_wav(dir / "Kick.wav", 8000, 1, audio::SampleFormat::I16);
  struct Case {
    std::string what;
    bool measure_audio;
    bool sample_mode;
    bool measured;
    bool loudness;
  };
  // Turning measuring off also turns loudness off, while sample mode leaves out only the loudness
  // and keeps statistics and hash.
  const std::vector<Case> cases = {
      {"folder scan", true, false, true, true},
      {"sample library scan: no loudness", true, true, true, false},
      {"probe only", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanOptions options;
    options.measure_audio = c.measure_audio;
    options.sample_mode = c.sample_mode;
    const Asset a =
        scan_file(WalkedFile{dir / "Kick.wav", "Kick.wav", fs::file_size(dir / "Kick.wav"), 0, {}}, options, false);
    ASSERT_TRUE(a.audio);
    // The length comes from probing, so it is there in all three cases: half a second at 8 kHz is
    // 4,000 frames.
    EXPECT_EQ(a.audio->frames, 4000u);
    EXPECT_EQ(a.stats.has_value(), c.measured);
    EXPECT_EQ(a.audio_hash.has_value(), c.measured);
    EXPECT_EQ(a.loudness.has_value(), c.loudness);
    // The label comes from the file's name, so it doesn't depend on any measuring.
    EXPECT_EQ(a.label.group, lexicon::TrackGroup::Drums);
  }
}

TEST(ScanFile, FileThatVanishedAfterTheWalkIsUnreadable) {
  TempDir dir;
  // The record still claims 100 bytes, but nothing lies at the path. The scan answers with an
  // asset that carries a critical issue, so a lost file doesn't break off the rest, and the hash
  // asked for stays empty.
  const Asset a = scan_file(WalkedFile{dir / "Gone.wav", "Gone.wav", 100, 0, {}}, {}, true);
  EXPECT_EQ(codes(a), std::vector<std::string>{"unreadable"});
  EXPECT_EQ(a.issues[0].severity, Severity::Critical);
  EXPECT_FALSE(a.file_hash);
}

}  // namespace
}  // namespace vorn::scan
