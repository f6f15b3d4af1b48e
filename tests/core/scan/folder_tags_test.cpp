#include "core/scan/folder_tags.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::scan {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A WAV of a few exact samples: small enough to copy thousands of times.
fs::path tiny_wav(const fs::path& path) {
  return test::write_wav(path, 48000, 1, audio::SampleFormat::I16, test::exact_signal(16, 1, 1));
}

std::vector<std::string> rel_paths(const std::vector<metadata::FileTags>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.rel_path);
  return out;
}

Result<std::vector<metadata::FileTags>> read_folder(const fs::path& root) {
  const std::atomic<bool> cancel{false};
  return read_folder_tags(root, cancel);
}

TEST(FolderTagRead, ListsAudioInPathOrderIgnoringCaseAndLeavesOtherFilesOut) {
  const TempDir dir;
  tiny_wav(dir / "B.wav");
  tiny_wav(dir / "a.wav");
  tiny_wav(dir / "Sub/C.wav");
  dir.write("notes.txt", "Mix notes: louder vocals.\n");
  dir.write("cover.png", "\x89PNG\r\n\x1a\n not really a picture");
  dir.write("song.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14));
  dir.write("stems.zip", std::string("PK\x03\x04", 4) + std::string(26, '\0'));

  const auto rows = read_folder(dir.path());
  ASSERT_TRUE(rows) << core_error_message(rows.error());
  EXPECT_EQ(rel_paths(*rows), (std::vector<std::string>{"a.wav", "B.wav", "Sub/C.wav"}));
  const auto& c = rows->back();
  EXPECT_EQ(c.file_name, "C.wav");
  EXPECT_EQ(c.abs_path, dir / "Sub/C.wav");
  EXPECT_EQ(c.format, metadata::TagFormat::Wav);
  EXPECT_FALSE(c.error) << *c.error;
  EXPECT_TRUE(c.meta.empty());
}

TEST(FolderTagRead, SkipsTheFoldersTheScanSkipsButNotTheChosenFolderItself) {
  const TempDir dir;
  tiny_wav(dir / "Song.wav");
  // The chosen folder is walked even when it is one of our own outputs.
  dir.write("kelm-build.json", "{}");
  for (const char* skipped : {".Trashes/Old.wav", ".hidden/Take.wav", "__MACOSX/Song.wav", "Bounce/Mix.wav",
                              "Samples/Kick.wav", "Package/Song.wav", ".Song.wav", "._Song.wav"}) {
    tiny_wav(dir / skipped);
  }
  dir.write("Bounce/kelm-build.json", "{}");
  fs::create_directories(dir / "Samples/.vorn");
  dir.write("Samples/.vorn/samples.json", "{}");
  fs::create_directories(dir / "Package/.vorn");
  dir.write("Package/.vorn/Vorn Audio metadata.json", "{}");
  // Links are never followed, to folders or to files.
  const TempDir elsewhere;
  tiny_wav(elsewhere / "Far.wav");
  fs::create_directory_symlink(elsewhere.path(), dir / "Linked");
  fs::create_symlink(elsewhere / "Far.wav", dir / "Far Link.wav");

  const auto rows = read_folder(dir.path());
  ASSERT_TRUE(rows) << core_error_message(rows.error());
  EXPECT_EQ(rel_paths(*rows), (std::vector<std::string>{"Song.wav"}));
}

TEST(FolderTagRead, AFileWhoseTagsCantBeReadKeepsItsRowWithTheReason) {
  const TempDir dir;
  tiny_wav(dir / "Good.wav");
  // A CAF file is audio with nowhere we can read tags; a WAV whose chunk claims more bytes than the file holds is
  // damaged.
  dir.write("Loop.caf", std::string("caff\0\x01\0\0desc", 12) + std::string(32, '\0'));
  std::string wav = test::slurp(tiny_wav(dir / "source.tmp.wav"));
  fs::remove(dir / "source.tmp.wav");
  wav += std::string("LIST\xff\xff\x00\x00INFO", 12);
  // The form counts the chunk as far as it claims to run, so the chunk is the form's and not bytes after it.
  const auto claimed = static_cast<std::uint32_t>(wav.size() - 8 - 4 + 0xFFFF);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  dir.write("Damaged.wav", wav);

  const auto rows = read_folder(dir.path());
  ASSERT_TRUE(rows) << core_error_message(rows.error());
  ASSERT_EQ(rel_paths(*rows), (std::vector<std::string>{"Damaged.wav", "Good.wav", "Loop.caf"}));
  const auto& damaged = (*rows)[0];
  ASSERT_TRUE(damaged.error);
  EXPECT_NE(damaged.error->find("This file doesn't look like valid audio: "), std::string::npos) << *damaged.error;
  EXPECT_FALSE(damaged.format);
  EXPECT_TRUE(damaged.meta.empty());
  EXPECT_FALSE((*rows)[1].error);
  EXPECT_EQ((*rows)[2].error, "CAF files can't be tagged yet.");
}

TEST(FolderTagRead, KeepsTheFirstFiveThousandRowsByPath) {
  const TempDir dir;
  const fs::path one = tiny_wav(dir / "source" / "one.wav");
  const std::string bytes = test::slurp(one);
  fs::remove_all(dir / "source");
  // Written from the end, so the walk doesn't meet them in path order; a text file sorts first but is no row.
  dir.write("0000 readme.txt", "not audio");
  for (int i = 5999; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.wav", i);
    dir.write(name, bytes);
  }
  const auto rows = read_folder(dir.path());
  ASSERT_TRUE(rows) << core_error_message(rows.error());
  ASSERT_EQ(rows->size(), kMaxFolderTagRows);
  EXPECT_EQ(rows->front().rel_path, "0000.wav");
  EXPECT_EQ(rows->back().rel_path, "4999.wav");
}

TEST(FolderTagRead, RefusesWhatIsNoFolderAFolderWithoutAudioAndACancel) {
  const TempDir dir;
  tiny_wav(dir / "Song.wav");
  const TempDir no_audio;
  no_audio.write("notes.txt", "text");
  no_audio.write("cover.jpg", "\xff\xd8\xff\xe0 not really a picture");
  const TempDir empty;

  struct Case {
    const char* what;
    fs::path root;
    bool cancel;
    std::string message;
  };
  const std::vector<Case> cases{
      {"a file", dir / "Song.wav", false, core_error_message(not_a_folder(dir / "Song.wav"))},
      {"nothing there", dir / "Missing", false, core_error_message(not_a_folder(dir / "Missing"))},
      {"only text and a picture", no_audio.path(), false, "There's no audio in this folder."},
      {"an empty folder", empty.path(), false, "There's no audio in this folder."},
      {"a cancel before the call", dir.path(), true, "Stopped before finishing. Nothing was changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::atomic<bool> cancel{c.cancel};
    const auto rows = read_folder_tags(c.root, cancel);
    ASSERT_FALSE(rows);
    EXPECT_EQ(core_error_message(rows.error()), c.message);
  }
  // The flag belongs to the caller and stays set.
  std::atomic<bool> cancel{true};
  ignore_failure(read_folder_tags(dir.path(), cancel), "only the flag matters here");
  EXPECT_TRUE(cancel.load());
}

}  // namespace
}  // namespace vorn::scan
