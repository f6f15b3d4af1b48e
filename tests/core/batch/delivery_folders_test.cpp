#include "core/batch/delivery_folders.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/text.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// A parent folder holding `entries`: a name ending in "/" is an empty folder, any other a small file.
fs::path parent_with(const test::TempDir& dir, const std::vector<std::string_view>& entries) {
  const fs::path parent = dir / "Deliveries";
  fs::create_directories(parent);
  for (const std::string_view entry : entries) {
    if (entry.ends_with('/')) {
      fs::create_directories(parent / entry.substr(0, entry.size() - 1));
    } else {
      test::write_file(parent / entry, "bytes");
    }
  }
  return parent;
}

// What the listing gave, each path relative to the parent ("." for the parent itself).
std::vector<std::string> listed(const fs::path& parent, const std::optional<fs::path>& leave_out = std::nullopt) {
  auto folders = list_delivery_folders(parent, leave_out);
  EXPECT_TRUE(folders) << core_error_message(folders.error());
  std::vector<std::string> out;
  if (folders) {
    for (const auto& folder : *folders) out.push_back(folder.lexically_relative(parent).generic_string());
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(ListDeliveryFolders, TakesTheSubfoldersThatAreDeliveriesInLowerCaseOrder) {
  struct Case {
    std::vector<std::string_view> entries;
    Names expected;
  };
  const std::vector<Case> cases{
      {{"b/", "A/", "c/"}, {"A", "b", "c"}},
      // Lower case is Unicode's, not only A to Z: "Été" lower-cased sorts after "éclair".
      {{"\u00c9t\u00e9/", "Zed/", "\u00e9clair/"}, {"Zed", "\u00e9clair", "\u00c9t\u00e9"}},
      {{"Mix 2/", "Mix/"}, {"Mix", "Mix 2"}},
      {{"Album/", "cover.jpg"}, {"Album"}},  // loose files beside deliveries change nothing
      {{"take.wav", "notes.txt"}, {"."}},    // a folder of files is itself the one delivery
      {{"desktop.ini"}, {"."}},
      {{".git/", ".DS_Store"}, {}},
      {{}, {}},
      {{"Vorn reports/", "Album/"}, {"Album"}},
      {{"Vorn reports/"}, {}},  // earlier versions' reports folder is neither a delivery nor a loose file
      {{"vorn reports/"}, {"vorn reports"}},
      {{".Album/", "Single/"}, {"Single"}},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    std::string label;
    for (const auto entry : c.entries) label += fmt::format("\"{}\" ", entry);
    EXPECT_EQ(listed(parent_with(dir, c.entries)), c.expected) << label;
  }
}

TEST(ListDeliveryFolders, NamesEqualInLowerCaseKeepTheOrderOfTheListing) {
  const test::TempDir dir;
  const fs::path parent = parent_with(dir, {"a/", "B/", "A/"});
  Names listing_order;
  for (const auto& entry : fs::directory_iterator(parent)) {
    const auto name = entry.path().filename().string();
    if (name == "a" || name == "A") listing_order.push_back(name);
  }
  ASSERT_EQ(listing_order.size(), 2u);
  EXPECT_EQ(listed(parent), (Names{listing_order[0], listing_order[1], "B"}));
}

TEST(ListDeliveryFolders, FollowsNoLinkOutOfTheParentButMayBeGivenOneAsTheParent) {
  const test::TempDir dir;
  const fs::path parent = parent_with(dir, {"Album/"});
  test::write_file(dir / "Elsewhere" / "Outside" / "take.wav", "bytes");
  fs::create_directory_symlink(dir / "Elsewhere" / "Outside", parent / "Linked folder");
  fs::create_symlink(dir / "Elsewhere" / "Outside" / "take.wav", parent / "Linked file.wav");
  EXPECT_EQ(listed(parent), (Names{"Album"}));

  // Links alone are no loose files either, so the parent isn't its own delivery.
  const fs::path only_links = dir / "Only links";
  fs::create_directories(only_links);
  fs::create_directory_symlink(dir / "Elsewhere" / "Outside", only_links / "Linked folder");
  fs::create_symlink(dir / "Elsewhere" / "Outside" / "take.wav", only_links / "Linked file.wav");
  EXPECT_EQ(listed(only_links), Names{});

  fs::create_directory_symlink(parent, dir / "Link to deliveries");
  auto through_link = list_delivery_folders(dir / "Link to deliveries");
  ASSERT_TRUE(through_link);
  EXPECT_EQ(*through_link, (std::vector<fs::path>{dir / "Link to deliveries" / "Album"}));
}

TEST(ListDeliveryFolders, LeavesOutTheReportsFolderAndEveryFolderThatHoldsIt) {
  const test::TempDir dir;
  const fs::path parent = parent_with(dir, {"One/Reports/", "Two/", "Reports/", "Three/Deep/Reports/"});
  EXPECT_EQ(listed(parent), (Names{"One", "Reports", "Three", "Two"}));
  EXPECT_EQ(listed(parent, parent / "One" / "Reports"), (Names{"Reports", "Three", "Two"}));
  EXPECT_EQ(listed(parent, parent / "Reports"), (Names{"One", "Three", "Two"}));
  EXPECT_EQ(listed(parent, parent / "Three" / "Deep" / "Reports"), (Names{"One", "Reports", "Two"}));
  // A reports folder spelt through a link is still found where it really is.
  fs::create_directory_symlink(parent / "Two", dir / "Reports link");
  EXPECT_EQ(listed(parent, dir / "Reports link"), (Names{"One", "Reports", "Three"}));
  // Reports kept outside the parent leave every delivery in.
  EXPECT_EQ(listed(parent, dir / "Elsewhere"), (Names{"One", "Reports", "Three", "Two"}));
}

TEST(ListDeliveryFolders, RefusesAParentThatIsNoFolderNamingIt) {
  const test::TempDir dir;
  for (const fs::path& parent : {dir.write("take.wav", "bytes"), dir / "Missing"}) {
    auto folders = list_delivery_folders(parent);
    ASSERT_FALSE(folders) << parent;
    EXPECT_TRUE(folders.error().is<error::NotAFolder>());
    EXPECT_EQ(core_error_message(folders.error()), path_text(parent) + " isn't a folder Vorn can open");
  }
}

TEST(CompareDeliveryFolders, ComparesLowerCaseDisplayNamesByteByByte) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  };
  const std::vector<Case> cases{
      {"x/A", "x/b", true},
      {"x/b", "x/A", false},
      {"x/a", "x/A", false},  // equal in lower case: neither comes first
      {"x/A", "x/a", false},
      {"x/Mix", "x/Mix 2", true},  // a prefix first
      {"x/b/", "x/C", true},       // a trailing separator doesn't hide the name
      {"y/Zed", "x/\u00e9clair", true},
      {"x/\u00e9clair", "x/\u00c9t\u00e9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_delivery_folders(c.a, c.b), c.before) << c.a << " < " << c.b;
}

TEST(PathIsWithin, ComparesWholePartsOfResolvedPaths) {
  const test::TempDir dir;
  fs::create_directories(dir / "In");
  fs::create_directories(dir / "Inbox" / "Sub");
  fs::create_directory_symlink(dir / "Inbox", dir / "Link");
  struct Case {
    fs::path a;
    fs::path b;
    bool within;
  };
  const std::vector<Case> cases{
      {dir / "In", dir / "Inbox", false},
      {dir / "Inbox", dir / "In", false},
      {dir / "Inbox", dir / "Inbox", true},
      {dir / "Inbox" / "Sub", dir / "Inbox", true},
      {dir / "Inbox", dir / "Inbox" / "Sub", false},
      {dir / "Inbox" / "", dir / "Inbox", true},
      {dir / "Inbox" / "Sub" / "..", dir / "Inbox", true},
      {dir / "Inbox" / "Sub" / "..", dir / "Inbox" / "Sub", false},
      {dir / "Link" / "Sub", dir / "Inbox", true},
      {dir / "Inbox" / "Sub", dir / "Link", true},
      {dir / "Link", dir / "In", false},
      {dir / "Missing", dir / "In", false},
      {dir / "Inbox", dir / "Missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_is_within(c.a, c.b), c.within) << c.a << " within " << c.b;
}

TEST(DeliveryFileName, MakesADeliveryNameSafeForFileNames) {
  struct Case {
    std::string name;
    std::string safe;
  };
  const std::vector<Case> cases{
      {"Mix: take 2/final?", "Mix- take 2-final-"},
      {"\"Quoted\" <a>|b\\c*", "-Quoted- -a--b-c-"},
      {"  ..Album..  ", "Album"},
      {". Album .", "Album"},  // white space, then dots, then white space again
      {".hidden", "hidden"},
      {"...", "Delivery"},
      {" . ", "Delivery"},
      {"", "Delivery"},
      {"\u3000\u00a0", "Delivery"},  // Unicode white space, not only ASCII
      {"Mix\ttake", "Mix take"},
      {"Mix\x7ftake\u0085two", "Mix take two"},  // delete and the C1 controls too
      {"\nAlbum\r", "Album"},                    // controls become spaces, then go with the trimming
      {"Caf\u00e9 \u97f3\u697d", "Caf\u00e9 \u97f3\u697d"},
      {"A\xff"
       "B",
       "A\ufffd"
       "B"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "\u00e9\u00e9", std::string(79, 'a') + "\u00e9"},  // characters, not bytes
      {std::string(79, 'a') + " b", std::string(79, 'a') + " "},                 // the cut isn't trimmed again
  };
  for (const auto& c : cases) EXPECT_EQ(delivery_file_name(c.name), c.safe) << c.name;

  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  const std::string cut = delivery_file_name(accents);
  EXPECT_EQ(code_point_count(cut), 80u);
  EXPECT_EQ(cut.size(), 160u);

  // A name in a script of three bytes a character is cut by its bytes first, between characters, so that
  // "{name} - delivery report.html" and its staging name still fit a file name's 255 bytes.
  std::string kana;
  for (int i = 0; i < 76; ++i) kana += "\u97f3";
  const std::string kana_cut = delivery_file_name(kana);
  EXPECT_EQ(code_point_count(kana_cut), 53u);
  EXPECT_EQ(kana_cut.size(), 159u);
}

TEST(WriteAtomically, ReplacesTheTargetWholeAndLeavesNothingElse) {
  const test::TempDir dir;
  const fs::path target = dir.write("Batch summary.csv", "old,old,old,old\n");
  ASSERT_TRUE(write_atomically(target, "new\n"));
  EXPECT_EQ(test::slurp(target), "new\n");
  ASSERT_TRUE(write_atomically(dir / "Watch log.csv", ""));
  EXPECT_EQ(test::slurp(dir / "Watch log.csv"), "");
  EXPECT_EQ(test::tree_of(dir.path()), (std::set<std::string>{"Batch summary.csv", "Watch log.csv"}));
}

// Each write stages under a hidden name of its own, so nothing already in the folder (a leftover of a write cut
// short, a link planted there, a folder) is ever written through, taken away or in the way; the sweep takes stale
// leftovers.
TEST(WriteAtomically, NothingAtAStagingNameIsWrittenThroughOrInTheWay) {
  const test::TempDir dir;
  const fs::path kept = dir.write("kept.txt", "untouched");
  fs::create_directories(dir / "Reports");
  dir.write("Reports/.Batch summary.csv.vorn-partial", "a write that never finished, and was longer than this one");
  fs::create_symlink(kept, dir / "Reports" / ".Watch log.csv.vorn-partial");
  fs::create_symlink(dir / "created.txt", dir / "Reports" / ".Batch summary.csv-1-1.vorn-partial");
  test::write_file(dir / "Reports" / ".Cover sheet.txt.vorn-partial" / "someone's.txt", "kept");
  const std::set<std::string> before = test::tree_of(dir / "Reports");

  for (const char* name : {"Watch log.csv", "Batch summary.csv", "Cover sheet.txt"}) {
    ASSERT_TRUE(write_atomically(dir / "Reports" / name, "new\n")) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "Reports" / name))) << name;
    EXPECT_EQ(test::slurp(dir / "Reports" / name), "new\n") << name;
  }
  EXPECT_EQ(test::slurp(kept), "untouched");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "created.txt")));
  std::set<std::string> after = before;
  after.insert({"Watch log.csv", "Batch summary.csv", "Cover sheet.txt"});
  EXPECT_EQ(test::tree_of(dir / "Reports"), after) << "only the three reports are new";
}

TEST(WriteAtomically, AWriteThatCantBeginNamesItsHiddenStagedFile) {
  const test::TempDir dir;
  const fs::path target = dir / "Missing" / "Watch log.csv";
  auto written = write_atomically(target, "new\n");
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(written.error());
  EXPECT_EQ(io->path.parent_path(), target.parent_path());
  const std::string staged = io->path.filename().string();
  EXPECT_TRUE(staged.starts_with(".Watch log.csv") && staged.ends_with(".vorn-partial")) << staged;
  EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST(WriteAtomically, AFailedRenameNamesTheTargetAndTakesTheTemporaryFileAway) {
  const test::TempDir dir;
  const fs::path target = dir / "Batch summary.csv";
  test::write_file(target / "inside.txt", "kept");
  auto written = write_atomically(target, "new\n");
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(written.error());
  EXPECT_EQ(io->path, target);
  EXPECT_EQ(test::tree_of(dir.path()), (std::set<std::string>{"Batch summary.csv/", "Batch summary.csv/inside.txt"}));
}

}  // namespace
}  // namespace vorn::delivery
