/*
 * Packs small delivery folders into real zips in a temporary directory and reads them back to
 * check names, contents, modes, times and progress messages. The other zip tests cover a name that
 * is already taken, a stop, a missing folder and folders with no bytes to report. Each call takes
 * a cancel flag, a counter of reported bytes and a progress callback, which may be empty. The last
 * test stands apart: it checks the sentence that refuses a zip for want of disk space, from plain
 * numbers and without touching a drive.
 */
#include "core/stems/zip.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/session/share.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::stems {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A finished grouped delivery as the stems run leaves it, with the hidden build record and a clutter file.
fs::path grouped_delivery(const fs::path& parent) {
  // The contents add up to 5 + 8 + 5 + 2 + 4 = 24 bytes, the total the progress test expects, so a
  // change to a text here changes that number too.
  const fs::path folder = parent / "My Song Stems (Vorn Audio)";
  write_file(folder / "Stems/Drums.wav", "drums");
  write_file(folder / "Stems/Full Mix.wav", "full mix");
  write_file(folder / "Info sheet.txt", "sheet");
  write_file(folder / ".vorn/build.json", "{}");
  write_file(folder / ".DS_Store", "kept");
  // An empty folder shows up in a zip only through an entry of its own, and a link shows whether
  // the walk follows it: the expected entries include "Reference/" but no "Link.wav".
  fs::create_directories(folder / "Reference");
  fs::create_symlink(folder / "Stems/Drums.wav", folder / "Link.wav");
  return folder;
}

// Whether anything zip-like, finished or staged, lies in or below `folder`.
bool holds_a_zip(const fs::path& folder) {
  for (const auto& name : test::tree_of(folder)) {
    // The second test catches staged names, which carry something more after ".zip".
    if (name.ends_with(".zip") || name.find(".zip.") != std::string::npos) return true;
  }
  return false;
}

TEST(ZipDelivery, PacksEveryFolderAndFileUnderTheFolderName) {
  TempDir dir;
  const fs::path folder = grouped_delivery(dir.path());
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> reported{0};
  std::vector<std::string> messages;
  const auto zip = zip_delivery(folder, cancel, reported, [&](std::string_view m) {
    messages.emplace_back(m);
    return true;
  });
  ASSERT_TRUE(zip) << core_error_message(zip.error());
  EXPECT_EQ(*zip, dir / "My Song Stems (Vorn Audio).zip");
  // A second, independent reader: unzip checks the archive's checksums and exits with 0 when they
  // hold. The quotes are needed because the name has spaces and parentheses.
  EXPECT_EQ(std::system(("unzip -tqq '" + zip->string() + "' >/dev/null").c_str()), 0);

  const std::string top = "My Song Stems (Vorn Audio)/";
  struct Expected {
    std::string name;
    std::string content;
    std::uint32_t mode;
  };
  // Entries come in a fixed order, folders before files and sorted by name within both, so the
  // comparison goes by position. The modes are octal and include the file type: 040000 for a
  // directory, 0100000 for a regular file.
  const Expected expected[] = {
      {top + ".vorn/", "", 040755},
      {top + "Reference/", "", 040755},
      {top + "Stems/", "", 040755},
      {top + ".DS_Store", "kept", 0100644},
      {top + ".vorn/build.json", "{}", 0100644},
      {top + "Info sheet.txt", "sheet", 0100644},
      {top + "Stems/Drums.wav", "drums", 0100644},
      {top + "Stems/Full Mix.wav", "full mix", 0100644},
  };
  const auto entries = test::read_zip_entries(*zip);
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].content, expected[i].content) << entries[i].name;
    EXPECT_EQ(entries[i].mode, expected[i].mode) << entries[i].name;
    EXPECT_EQ(entries[i].method, ZIP_CM_STORE) << entries[i].name;
    struct tm stamp {};
    localtime_r(&entries[i].mtime, &stamp);
    // Midnight on 1 January 1980, the earliest time a zip's DOS stamp can hold; tm_year counts
    // from 1900 and tm_mon from 0. The stamp has no time zone, hence localtime_r.
    EXPECT_EQ(std::tuple(stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min),
              std::tuple(80, 0, 1, 0, 0))
        << entries[i].name;
  }
  // 24 bytes never reach the eight-mebibyte step, so the one message is the closing one, with done
  // equal to total.
  EXPECT_EQ(messages, std::vector<std::string>{R"({"type":"zipping","done":24,"total":24})"});
  EXPECT_EQ(reported.load(), 24u);
}

TEST(ZipDelivery, TakesTheNextFreeNameBesideAnEarlierZip) {
  TempDir dir;
  const fs::path folder = grouped_delivery(dir.path());
  write_file(dir / "My Song Stems (Vorn Audio).zip", "earlier");
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> reported{0};
  const auto zip = zip_delivery(folder, cancel, reported, {});
  ASSERT_TRUE(zip);
  // The number goes before the extension, and the earlier file keeps its content.
  EXPECT_EQ(zip->filename(), "My Song Stems (Vorn Audio) 2.zip");
  EXPECT_EQ(test::slurp(dir / "My Song Stems (Vorn Audio).zip"), "earlier");
}

TEST(ZipDelivery, ReportsBytesEveryEightMebibytesAndAtTheEnd) {
  TempDir dir;
  write_file(dir / "Big/Stems/Drums.wav", std::string(20 * 1048576, 'x'));
  write_file(dir / "Big/Empty.txt", "");
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> reported{0};
  std::vector<nlohmann::json> messages;
  ASSERT_TRUE(zip_delivery(dir / "Big", cancel, reported, [&](std::string_view m) {
    messages.push_back(nlohmann::json::parse(m));
    return true;
  }));
  std::vector<std::uint64_t> done;
  for (const auto& m : messages) done.push_back(m["done"]);
  // 20 MiB cross the step at 8 and 16, and the rest is reported at the end. The empty file adds
  // neither bytes nor a message.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{8 * 1048576, 16 * 1048576, 20 * 1048576}));
  EXPECT_EQ(messages.back()["total"], 20 * 1048576);
}

TEST(ZipDelivery, AFolderWithoutContentSendsNoProgress) {
  TempDir dir;
  fs::create_directories(dir / "Quiet/Stems");
  write_file(dir / "Quiet/Empty.wav", "");
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> reported{0};
  int messages = 0;
  // The count is above 0 after the increment, so the callback returns true, like those in the
  // other tests, while it counts.
  const auto zip = zip_delivery(dir / "Quiet", cancel, reported, [&](std::string_view) { return ++messages > 0; });
  ASSERT_TRUE(zip);
  EXPECT_EQ(messages, 0);
  // The entries are the "Stems" folder and the empty file; the packed folder itself gets none.
  EXPECT_EQ(test::read_zip_entries(*zip).size(), 2u);
}

TEST(ZipDelivery, AStopLeavesNeitherAPartialFileNorAZip) {
  TempDir dir;
  const fs::path folder = grouped_delivery(dir.path());
  // Taken before the call, so the last check can show that the delivery itself was left as it was.
  const auto delivered = test::tree_of(folder);
  // Set before the call, so the stop doesn't depend on timing.
  const std::atomic<bool> cancel{true};
  std::atomic<std::uint64_t> reported{0};
  const auto zip = zip_delivery(folder, cancel, reported, {});
  ASSERT_FALSE(zip);
  EXPECT_EQ(core_error_message(zip.error()), "Zipping was stopped.");
  EXPECT_FALSE(holds_a_zip(dir.path()));
  EXPECT_EQ(test::tree_of(folder), delivered);
}

TEST(ZipDelivery, AMissingFolderFailsWithTheWalkError) {
  TempDir dir;
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> reported{0};
  const auto zip = zip_delivery(dir / "Gone", cancel, reported, {});
  ASSERT_FALSE(zip);
  EXPECT_NE(core_error_message(zip.error()).find("Gone"), std::string::npos);
  EXPECT_TRUE(test::tree_of(dir.path()).empty());
}

TEST(ZipSpaceRefusal, NamesTheNeedAndTheFreeSpace) {
  struct Case {
    std::optional<std::uint64_t> free;
    std::uint64_t content;
    std::optional<std::string> sentence;
  };
  // The need is more than the content: 100,000,000 bytes ask for about 169 MB, so 150 MB free is
  // refused although the files alone would fit, and 169,108,864 bytes free is enough. Sizes are
  // decimal, in MB or GB. When the free space is unknown there is no refusal, however large the
  // content.
  const Case cases[] = {
      {150'000'000, 100'000'000,
       "Not enough space to make the zip: it needs about 169 MB, and the drive has 150 MB free. Nothing was written."},
      {169'108'864, 100'000'000, std::nullopt},
      {2'000'000'000, 3'000'000'000,
       "Not enough space to make the zip: it needs about 3.1 GB, and the drive has 2.0 GB free. Nothing was "
       "written."},
      {std::nullopt, 3'000'000'000, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto refusal = session::zip_space_refusal(c.free, c.content);
    EXPECT_EQ(refusal ? std::optional(core_error_message(*refusal)) : std::nullopt, c.sentence) << c.content;
  }
}

}  // namespace
}  // namespace vorn::stems
