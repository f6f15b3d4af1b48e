#include "core/session/share.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/formats/zip_writer.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::session {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// What Python's zipfile module makes of an archive: every entry with its name, size, date, whether it carries a
// ZIP64 extra field, and whether the stored CRCs check out.
nlohmann::json zip_contents(const fs::path& zip) {
  const std::string script = R"(
import json, struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = []
    for i in z.infolist():
        ids = []
        extra = i.extra
        while len(extra) >= 4:
            tag, size = struct.unpack('<HH', extra[:4])
            ids.append(tag)
            extra = extra[4 + size:]
        entries.append({'name': i.filename, 'size': i.file_size, 'stored': i.compress_type == 0,
                        'date': list(i.date_time), 'zip64': 1 in ids})
    print(json.dumps({'bad': bad, 'entries': entries}))
)";
  return nlohmann::json::parse(test::tool_output("python3", {"-c", script, zip.string()}));
}

TEST(ZipWriter, ComputesTheZipCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(formats::zip_crc32(0, std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
  // Split anywhere, the same value.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
  EXPECT_EQ(formats::zip_crc32(formats::zip_crc32(0, std::span(bytes, 3)), std::span(bytes + 3, 6)), 0xCBF43926u);
}

TEST(ZipSession, PacksTheFolderUnderItsOwnNameBesideAnEarlierZip) {
  TempDir dir;
  const fs::path mix = dir / "Mix";
  write_file(mix / "Audio/01 Kick.wav", "kick");
  write_file(mix / "Audio/.DS_Store", "clutter");
  write_file(mix / ".vorn/build.json", "{}");
  write_file(mix / "Thumbs.db", "clutter");
  write_file(mix / "Clutter only/.DS_Store", "x");
  fs::create_directories(mix / "Empty/Inner");
  fs::create_symlink(mix / "Audio/01 Kick.wav", mix / "Link.wav");
  write_file(dir / "Mix.zip", "someone else's zip");

  const std::atomic<bool> cancel{false};
  std::vector<std::string> messages;
  const auto zip = zip_session(mix, cancel, [&](std::string_view m) {
    messages.emplace_back(m);
    return true;
  });
  ASSERT_TRUE(zip) << core_error_message(zip.error());
  EXPECT_EQ(*zip, dir / "Mix 2.zip");
  EXPECT_EQ(test::slurp(dir / "Mix.zip"), "someone else's zip");

  const auto contents = zip_contents(*zip);
  EXPECT_TRUE(contents["bad"].is_null());
  std::vector<std::string> names;
  for (const auto& entry : contents["entries"]) {
    names.push_back(entry["name"]);
    EXPECT_TRUE(entry["stored"].get<bool>());
    EXPECT_TRUE(entry["zip64"].get<bool>()) << entry["name"];
    EXPECT_EQ(entry["date"], nlohmann::json::parse("[1980,1,1,0,0,0]"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Mix/Empty/Inner/", "Mix/.vorn/build.json", "Mix/Audio/01 Kick.wav"}));
  EXPECT_EQ(messages, std::vector<std::string>{R"({"done":6,"total":6})"});
  // Nothing but the two zips beside the folder.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"Mix", "Mix 2.zip", "Mix.zip"}));
}

TEST(ZipSession, ReportsProgressEveryEightMebibytesAndAtTheEnd) {
  TempDir dir;
  write_file(dir / "Big/stem.wav", std::string(20'000'000, 'x'));
  const std::atomic<bool> cancel{false};
  std::vector<nlohmann::json> messages;
  const auto zip = zip_session(dir / "Big", cancel, [&](std::string_view m) {
    messages.push_back(nlohmann::json::parse(m));
    return true;
  });
  ASSERT_TRUE(zip);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["done"], 8 * 1048576);
  EXPECT_EQ(messages[1]["done"], 16 * 1048576);
  EXPECT_EQ(messages[2]["done"], 20'000'000);
  EXPECT_EQ(messages[2]["total"], 20'000'000);
  EXPECT_EQ(zip_contents(*zip)["entries"][0]["size"], 20'000'000);
}

TEST(ZipSession, AFolderOfEmptyFoldersSendsNoProgress) {
  TempDir dir;
  fs::create_directories(dir / "Only/A");
  fs::create_directories(dir / "Only/B");
  const std::atomic<bool> cancel{false};
  int messages = 0;
  const auto zip = zip_session(dir / "Only", cancel, [&](std::string_view) { return ++messages > 0; });
  ASSERT_TRUE(zip);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(zip_contents(*zip)["entries"].size(), 2u);
}

TEST(ZipSession, AStopOrAFailureLeavesNoZipAndNoStagedFile) {
  TempDir dir;
  write_file(dir / "Mix/stem.wav", std::string(3'000'000, 'x'));
  std::atomic<bool> cancel{false};
  cancel = true;
  const auto cancelled = zip_session(dir / "Mix", cancel, {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(core_error_message(cancelled.error()), "Zipping was stopped.");

  // A folder where the staged archive would be written.
  cancel = false;
  fs::create_directories(dir / ".Mix.zip.vorn-partial");
  const auto failed = zip_session(dir / "Mix", cancel, {});
  ASSERT_FALSE(failed);
  EXPECT_NE(core_error_message(failed.error()).find(".Mix.zip.vorn-partial"), std::string::npos);
  fs::remove(dir / ".Mix.zip.vorn-partial");

  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Mix"});
}

TEST(ZipSession, ListsFilesInPathOrderWithoutLinksOrClutter) {
  TempDir dir;
  write_file(dir / "F/b/x.txt", "1");
  write_file(dir / "F/a b.txt", "2");
  write_file(dir / "F/a/z.txt", "3");
  const auto listing = list_folder_files(dir / "F");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->files, (std::vector<fs::path>{"a/z.txt", "a b.txt", "b/x.txt"}));
  EXPECT_FALSE(list_folder_files(dir / "missing"));
}

}  // namespace
}  // namespace vorn::session
