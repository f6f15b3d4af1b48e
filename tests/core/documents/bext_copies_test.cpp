#include "core/documents/bext_copies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/bext_copy.hpp"
#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

struct RiffChunk {
  std::string id;
  std::string body;
};

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::int16_t get16(const std::string& body, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(body[at]) |
                                   (static_cast<std::uint8_t>(body[at + 1]) << 8));
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string riff(const std::vector<RiffChunk>& chunks) {
  std::string body = "WAVE";
  for (const auto& c : chunks) {
    body += c.id;
    put32(body, static_cast<std::uint32_t>(c.body.size()));
    body += c.body;
    if (c.body.size() % 2) body += '\0';
  }
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// Reads the chunks of a RIFF file back, checking the RIFF size on the way.
std::vector<RiffChunk> chunks_of(const std::string& bytes) {
  std::vector<RiffChunk> out;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const auto size = get32(bytes, at + 4);
    out.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
    at += 8 + size + size % 2;
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

RiffChunk fmt_chunk() {
  std::string b;
  put16(b, 1);       // PCM
  put16(b, 2);       // stereo
  put32(b, 48000);   // rate
  put32(b, 192000);  // bytes per second
  put16(b, 4);       // block align
  put16(b, 16);      // bits
  return {"fmt ", b};
}

RiffChunk data_chunk(std::size_t frames, int seed) {
  std::string b;
  for (std::size_t i = 0; i < frames * 2; ++i) put16(b, static_cast<std::uint16_t>((i * 7919 + seed * 31) & 0xFFFF));
  return {"data", b};
}

// A version-1 bext chunk with a description and a coding history.
RiffChunk bext_v1(const std::string& history) {
  std::string b(602, '\0');
  b.replace(0, 9, "The tune.");
  b[346] = 1;
  b[412] = 0x11;  // stale loudness bytes of a version-1 writer
  return {"bext", b + history};
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

const RiffChunk* find(const std::vector<RiffChunk>& chunks, const std::string& id) {
  for (const auto& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST(BextCopies, LoudnessFieldsAreHundredthsRoundedAwayFromZeroAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::optional<double>, std::int16_t>> cases = {
      {-23.0, -2300}, {-1.04, -104},  {-23.004, -2300}, {400.0, 32766},         {-400.0, -32767},
      {0.125, 13},    {-0.125, -13},  {0.0, 0},         {std::nullopt, 0x7FFF}, {nan, 0x7FFF},
      {inf, 0x7FFF},  {-inf, 0x7FFF}, {327.66, 32766},  {-327.67, -32767},
  };
  for (const auto& [value, stored] : cases) {
    EXPECT_EQ(metadata::bext_loudness_field(value), stored) << (value ? std::to_string(*value) : "absent");
  }
}

TEST(BextCopies, AWavWithoutBextGetsAVersion2ChunkBeforeItsData) {
  test::TempDir dir;
  const auto data = data_chunk(1000, 1);
  const RiffChunk list{"LIST", std::string("INFOISFT\x03\0\0\0ab\0", 15)};  // an odd size, padded
  const auto source = dir.write("in.wav", riff({fmt_chunk(), list, data}));
  metadata::BextLoudness loudness{-23.0, std::nullopt, -1.04, std::nullopt, -20.5};
  ASSERT_TRUE(metadata::write_wav_bext_copy(source, dir / "out.wav", loudness));

  const auto chunks = chunks_of(slurp(dir / "out.wav"));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].id, "fmt ");
  EXPECT_EQ(chunks[1].body, list.body);
  EXPECT_EQ(chunks[2].id, "bext");
  EXPECT_EQ(chunks[3].id, "data");
  EXPECT_EQ(chunks[3].body, data.body);
  const auto& bext = chunks[2].body;
  ASSERT_EQ(bext.size(), 602u);
  EXPECT_EQ(get16(bext, 346), 2);
  EXPECT_EQ(get16(bext, 412), -2300);
  EXPECT_EQ(get16(bext, 414), 0x7FFF);
  EXPECT_EQ(get16(bext, 416), -104);
  EXPECT_EQ(get16(bext, 418), 0x7FFF);
  EXPECT_EQ(get16(bext, 420), -2050);
  EXPECT_EQ(bext.substr(0, 346), std::string(346, '\0'));
  EXPECT_EQ(audio::exact_audio_digest(source).value(), audio::exact_audio_digest(dir / "out.wav").value());
}

TEST(BextCopies, AnExistingBextKeepsEveryOtherByteAndItsHistory) {
  test::TempDir dir;
  const auto old = bext_v1("A=PCM,F=48000,W=16,M=stereo\r\n");
  const auto source = dir.write("in.wav", riff({fmt_chunk(), old, data_chunk(10, 2)}));
  ASSERT_TRUE(metadata::write_wav_bext_copy(source, dir / "out.wav", {-14.0, 6.5, 0.5, -9.0, -11.0}));
  const auto chunks = chunks_of(slurp(dir / "out.wav"));
  ASSERT_EQ(chunks.size(), 3u);
  const auto& bext = chunks[1].body;
  ASSERT_EQ(bext.size(), old.body.size());
  EXPECT_EQ(get16(bext, 346), 2);
  EXPECT_EQ(bext.substr(0, 346), old.body.substr(0, 346));
  EXPECT_EQ(bext.substr(348, 412 - 348), old.body.substr(348, 412 - 348));
  EXPECT_EQ(
      (std::vector<int>{get16(bext, 412), get16(bext, 414), get16(bext, 416), get16(bext, 418), get16(bext, 420)}),
      (std::vector<int>{-1400, 650, 50, -900, -1100}));
  EXPECT_EQ(bext.substr(422), old.body.substr(422));  // reserved bytes and the coding history
}

TEST(BextCopies, AHashTellsApartCopiesWhoseAudioDiffers) {
  test::TempDir dir;
  const auto a = dir.write("a.wav", riff({fmt_chunk(), data_chunk(50, 1)}));
  const auto b = dir.write("b.wav", riff({fmt_chunk(), bext_v1("x"), data_chunk(50, 1)}));
  const auto c = dir.write("c.wav", riff({fmt_chunk(), data_chunk(50, 2)}));
  EXPECT_EQ(audio::exact_audio_digest(a).value(), audio::exact_audio_digest(b).value());
  EXPECT_NE(audio::exact_audio_digest(a).value(), audio::exact_audio_digest(c).value());
}

class BextDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    spill(root() / "Stems" / "Bass.wav", riff({fmt_chunk(), data_chunk(400, 3)}));
    spill(root() / "Mixes" / "Song.wav", riff({fmt_chunk(), bext_v1("history\r\n"), data_chunk(300, 4)}));
    spill(root() / "Mixes" / "Song.mp3", "not really an mp3");
    spill(root() / "quiet.wav", riff({fmt_chunk(), data_chunk(5, 5)}));
    spill(root() / "broken.wav", "RIFX....WAVE");
    fs::create_directories(out());
  }

  fs::path root() const { return dir_.path() / "Album"; }
  fs::path out() const { return dir_.path() / "Out"; }

  static FileFacts facts(std::string rel, std::optional<DeliveryFormat> format, std::optional<double> lufs) {
    FileFacts f;
    f.rel_path = std::move(rel);
    f.format = format;
    f.lufs = lufs;
    return f;
  }

  DeliveryReport report() const {
    DeliveryReport r;
    r.root = root();
    auto bass = facts("Stems/Bass.wav", DeliveryFormat::Wav, -23.004);
    bass.true_peak_dbtp = 400;
    bass.quality = QualityFacts{};
    bass.quality->loudness_range_lu = 7.2;
    bass.quality->momentary_max_lufs = -15.0;
    bass.quality->short_term_max_lufs = -18.26;
    auto song = facts("Mixes/Song.wav", DeliveryFormat::Wav, -14.0);
    song.true_peak_dbtp = -1.04;
    r.files = {facts("Mixes/Song.mp3", DeliveryFormat::Mp3, -14.0), song, facts("quiet.wav", DeliveryFormat::Wav, {}),
               facts("broken.wav", DeliveryFormat::Wav, -20.0), bass};
    return r;
  }

  test::TempDir dir_;
};

TEST_F(BextDelivery, CopiesKeepTheLayoutTheAudioAndTellWhatWasSkipped) {
  fs::create_directory(out() / "Album with loudness");
  const auto bass_before = slurp(root() / "Stems" / "Bass.wav");
  auto result = write_bext_copies(report(), out());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  const auto folder = out() / "Album with loudness 2";
  EXPECT_EQ(result->folder, folder);
  EXPECT_EQ(result->written, (std::vector<std::string>{"Mixes/Song.wav", "Stems/Bass.wav"}));
  ASSERT_EQ(result->skipped.size(), 3u);
  EXPECT_EQ(result->skipped[0],
            (std::pair<std::string, std::string>{"Mixes/Song.mp3", "not a WAV (bext is a WAV chunk)"}));
  EXPECT_EQ(result->skipped[1],
            (std::pair<std::string, std::string>{
                "quiet.wav", "loudness wasn't measured (too quiet, or the spec has no loudness rules)"}));
  EXPECT_EQ(result->skipped[2].first, "broken.wav");
  EXPECT_FALSE(result->skipped[2].second.empty());

  // The delivered file is untouched; the copy holds the same audio and the loudness; nothing staged is left.
  EXPECT_EQ(slurp(root() / "Stems" / "Bass.wav"), bass_before);
  const auto copy = chunks_of(slurp(folder / "Stems" / "Bass.wav"));
  const auto original = chunks_of(bass_before);
  ASSERT_NE(find(copy, "data"), nullptr);
  EXPECT_EQ(find(copy, "data")->body, find(original, "data")->body);
  const auto& bext = find(copy, "bext")->body;
  EXPECT_EQ(
      (std::vector<int>{get16(bext, 412), get16(bext, 414), get16(bext, 416), get16(bext, 418), get16(bext, 420)}),
      (std::vector<int>{-2300, 720, 32766, -1500, -1826}));
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder));
  }
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<fs::path>{"Mixes/Song.wav", "Stems/Bass.wav"}));
}

// A drive that can't hold the copies is told before the first one is written, not found out copy by copy and
// reported as skipped files under a folder that went out incomplete.
TEST_F(BextDelivery, ADriveTooSmallForTheCopiesIsRefusedBeforeAnything) {
  const auto needed_before = [&] {
    std::uint64_t total = 0;
    for (const auto& rel : {"Mixes/Song.wav", "Stems/Bass.wav"}) total += fs::file_size(root() / rel);
    return total;
  }();
  const auto little_room = [&](const fs::path&) -> std::optional<std::uint64_t> { return needed_before / 2; };
  auto refused = write_bext_copies(report(), out(), little_room);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(core_error_message(refused.error()).find("Not enough space for the copies"), std::string::npos)
      << core_error_message(refused.error());
  EXPECT_TRUE(fs::is_empty(out()));

  // Room enough, or a drive that can't say, and the copies are made as before.
  for (const auto& room : {FreeSpaceAt([](const fs::path&) -> std::optional<std::uint64_t> { return 1ull << 40; }),
                           FreeSpaceAt([](const fs::path&) -> std::optional<std::uint64_t> { return std::nullopt; })}) {
    auto made = write_bext_copies(report(), out(), room);
    ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
    EXPECT_EQ(made->written, (std::vector<std::string>{"Mixes/Song.wav", "Stems/Bass.wav"}));
  }
}

// The copies' folder is made hidden first; a destination the user may not write to is told under the folder's own
// name, the one the user will look for.
TEST_F(BextDelivery, ADestinationThatRefusesTheFolderIsToldUnderTheFoldersName) {
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const auto answer = test::answer_without_privileges([&] {
    const auto made = write_bext_copies(report(), out());
    return made ? std::string("made") : core_error_message(made.error());
  });
  fs::permissions(out(), fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find((out() / "Album with loudness").string()), std::string::npos) << *answer;
  EXPECT_EQ(answer->find("vorn-partial"), std::string::npos) << *answer;
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(BextDelivery, ExiftoolReadsTheLoudnessOfACopy) {
  if (!os::system_command("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps adds it)";
  ASSERT_TRUE(write_bext_copies(report(), out()));
  const auto text = test::tool_output(
      "exiftool", {"-s", "-BWFVersion", "-LoudnessValue", "-MaxTruePeakLevel", "-LoudnessRange", "-CodingHistory",
                   (out() / "Album with loudness" / "Mixes" / "Song.wav").string()});
  // The copy is a broadcast WAV of version 2 with its coding history kept.
  EXPECT_NE(text.find("BWFVersion                      : 2"), std::string::npos) << text;
  EXPECT_NE(text.find("history"), std::string::npos) << text;
  // Older exiftool releases (Debian 12's) don't name the loudness fields; where the tool knows them, they read back.
  if (text.find("LoudnessValue") != std::string::npos) {
    EXPECT_NE(text.find("-14"), std::string::npos) << text;
    EXPECT_NE(text.find("-1.04"), std::string::npos) << text;
  }
}

// The delivery's Stop ends the copies: nothing under the new name and no hidden folder left behind.
TEST_F(BextDelivery, AStopEndsTheCopiesAndLeavesNothing) {
  std::atomic<bool> cancel{true};
  auto stopped = write_bext_copies(report(), out(), os_free_space_at, &cancel);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().is<error::Cancelled>()) << core_error_message(stopped.error());
  EXPECT_TRUE(fs::is_empty(out()));

  cancel = false;
  auto made = write_bext_copies(report(), out(), os_free_space_at, &cancel);
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  EXPECT_EQ(made->written, (std::vector<std::string>{"Mixes/Song.wav", "Stems/Bass.wav"}));
}

// Measured again before its copy, a file whose figures aren't the report's, or that can't be read, is left out; a
// Stop raised while one is measured ends the run with nothing left.
TEST_F(BextDelivery, AFileNoLongerAsCheckedIsLeftOutAndAStopWhileMeasuringLeavesNothing) {
  const MeasureAgain measure_again = [](const FileFacts& checked, const fs::path&) -> std::optional<FileFacts> {
    FileFacts now = checked;
    // The same integrated loudness and peak, a wider range: a master bounced again to the same level.
    if (checked.rel_path == "Stems/Bass.wav") now.quality->loudness_range_lu = 12.0;
    return now;
  };
  auto made = write_bext_copies(report(), out(), os_free_space_at, nullptr, measure_again);
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  EXPECT_EQ(made->written, (std::vector<std::string>{"Mixes/Song.wav"}));
  const std::pair<std::string, std::string> changed{"Stems/Bass.wav", std::string(kChangedSinceCheck)};
  EXPECT_EQ(std::ranges::count(made->skipped, changed), 1);
  EXPECT_FALSE(fs::exists(made->folder / "Stems" / "Bass.wav"));

  // A copy that can't be measured is no proof of its figures either.
  fs::remove_all(out());
  fs::create_directories(out());
  const MeasureAgain unreadable = [](const FileFacts&, const fs::path&) { return std::optional<FileFacts>(); };
  auto none = write_bext_copies(report(), out(), os_free_space_at, nullptr, unreadable);
  ASSERT_TRUE(none.has_value()) << core_error_message(none.error());
  EXPECT_TRUE(none->written.empty());
  EXPECT_TRUE(fs::is_empty(out()));

  std::atomic<bool> cancel{false};
  const MeasureAgain stopped_meanwhile = [&cancel](const FileFacts& checked, const fs::path&) {
    cancel = true;
    return std::optional<FileFacts>(checked);
  };
  fs::remove_all(out());
  fs::create_directories(out());
  auto stopped = write_bext_copies(report(), out(), os_free_space_at, &cancel, stopped_meanwhile);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().is<error::Cancelled>());
  EXPECT_TRUE(fs::is_empty(out()));
}

// A file name legal on the drive but near its 255 bytes (some 80 CJK characters) is copied like any other.
TEST_F(BextDelivery, AFileNameNearTheMostANameMayTakeIsCopied) {
  std::string name;
  while (name.size() + 3 + 4 <= 250) name += "\u66f2";
  name += ".wav";
  spill(root() / name, riff({fmt_chunk(), data_chunk(10, 4)}));
  auto r = report();
  r.files = {facts(name, DeliveryFormat::Wav, -20.0)};
  const auto made = write_bext_copies(r, out());
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  EXPECT_EQ(made->written, std::vector<std::string>{name});
  EXPECT_TRUE(made->skipped.empty()) << made->skipped[0].second;
  EXPECT_TRUE(fs::is_regular_file(out() / "Album with loudness" / name));
}

TEST_F(BextDelivery, OnlyMp3FilesWriteNoFolder) {
  auto r = report();
  r.files = {facts("Mixes/Song.mp3", DeliveryFormat::Mp3, -14.0)};
  auto result = write_bext_copies(r, out());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->written.empty());
  EXPECT_EQ(result->folder, out() / "Album with loudness");
  EXPECT_FALSE(fs::exists(result->folder));
}

// Two deliveries of one name written into one folder, or one written twice by a double click, run side by side:
// neither run may take, empty or publish the other's copies.
TEST_F(BextDelivery, RunsAtOnceIntoOneDestinationEachEndWhole) {
  auto r = report();
  for (int i = 0; i < 24; ++i) {
    const std::string rel = "Takes/Take " + std::to_string(i) + ".wav";
    spill(root() / rel, riff({fmt_chunk(), data_chunk(20000, 10 + i)}));
    r.files.push_back(facts(rel, DeliveryFormat::Wav, -20.0));
  }
  std::vector<std::string> copies;
  for (const auto& file : r.files) {
    if (file.rel_path != "Mixes/Song.mp3" && file.rel_path != "quiet.wav" && file.rel_path != "broken.wav") {
      copies.push_back(file.rel_path);
    }
  }
  std::ranges::sort(copies);

  constexpr int kRuns = 4;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(out());
    fs::create_directories(out());
    std::vector<Result<BextCopyResult>> results(kRuns);
    std::latch start(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.emplace_back([&, i] {
        start.arrive_and_wait();
        results[static_cast<std::size_t>(i)] = write_bext_copies(r, out());
      });
    }
    for (auto& run : runs) run.join();

    std::set<fs::path> folders;
    for (const auto& result : results) {
      ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
      auto written = result->written;
      std::ranges::sort(written);
      EXPECT_EQ(written, copies);
      folders.insert(result->folder);
      std::vector<std::string> files;
      for (const auto& e : fs::recursive_directory_iterator(result->folder)) {
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), result->folder).generic_string());
      }
      std::ranges::sort(files);
      EXPECT_EQ(files, copies) << result->folder;
      for (const auto& rel : files) {
        EXPECT_EQ(audio::exact_audio_digest(result->folder / rel).value(),
                  audio::exact_audio_digest(root() / rel).value())
            << rel;
      }
    }
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kRuns));
    // Every run's folder took its name; no staging folder is left.
    std::set<fs::path> entries;
    for (const auto& e : fs::directory_iterator(out())) entries.insert(e.path());
    EXPECT_EQ(entries, folders);
  }
}

TEST_F(BextDelivery, AHostileOrMisplacedReportIsRefusedAndNothingIsWritten) {
  spill(dir_.path() / "Secret" / "x.wav", riff({fmt_chunk(), data_chunk(5, 6)}));
  fs::create_directory_symlink(dir_.path() / "Secret", root() / "Link");
  const std::string refused_end = ", which isn't a file inside the delivery folder, so nothing was written.";
  const std::vector<std::string> hostile = {"../Secret/x.wav", (dir_.path() / "Secret" / "x.wav").string(),
                                            "Link/x.wav", "Stems/../../Secret/x.wav"};
  for (const auto& rel : hostile) {
    auto r = report();
    r.files.push_back(facts(rel, DeliveryFormat::Wav, -14.0));
    auto result = write_bext_copies(r, out());
    ASSERT_FALSE(result.has_value()) << rel;
    EXPECT_EQ(core_error_message(result.error()), "The report names \"" + rel + "\"" + refused_end);
  }
  for (const auto& inside : {root(), root() / "Stems", dir_.path() / "Out" / ".." / "Album"}) {
    auto result = write_bext_copies(report(), inside);
    ASSERT_FALSE(result.has_value()) << inside;
    EXPECT_EQ(core_error_message(result.error()), "Choose a folder outside the delivery: Vorn never writes into it.");
  }
  EXPECT_TRUE(fs::is_empty(out()));
  EXPECT_FALSE(fs::exists(root() / "Album with loudness"));
  EXPECT_FALSE(fs::exists(root() / "Stems" / "Album with loudness"));
}

}  // namespace
}  // namespace vorn::delivery
