/*
 * Checks how a tidy's moves are carried over into scan records. The remap tests build records in
 * memory under a root they never create, pass them with a list of moves to remap_scan_after_tidy,
 * and look at the returned map's keys and fields. Where a whole record or scan has to match, its
 * JSON text is compared. The records_as_in_folder test writes real files, because there sizes and
 * names come from the disk.
 */
#include "core/tidy/remap.hpp"

#include <gtest/gtest.h>

#include "core/scan/asset_json.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::tidy {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/music/Song";

// Id and hash are built from the old path, so after a move they still tell which record landed at
// a key.
scan::Asset record(const std::string& rel) {
  scan::Asset asset;
  asset.id = "id of " + rel;
  asset.rel_path = rel;
  asset.abs_path = kRoot / rel;
  asset.file_name = fs::path(rel).filename().string();
  asset.size_bytes = 100;
  asset.audio_hash = "hash of " + rel;
  return asset;
}

std::map<std::string, scan::Asset> scan_of(std::initializer_list<std::string> rels) {
  std::map<std::string, scan::Asset> scan;
  for (const auto& rel : rels) scan.emplace(rel, record(rel));
  return scan;
}

// The records in their JSON form: every field, so two scans compare whole.
std::string text(const std::map<std::string, scan::Asset>& scan) {
  return json::write_compact(scan).value_or("unwritable");
}
std::string text(const scan::Asset& asset) { return json::write_compact(asset).value_or("unwritable"); }

// The asset id stays empty and the size 0, so a move can match a record here by its path alone.
TidyMove move(std::string from, std::string to) { return TidyMove{"", std::move(from), std::move(to), 0, false}; }

TEST(RemapScanAfterTidy, NoMovesCopiesEveryRecord) {
  const auto scan = scan_of({"Kick.wav", "Bass/Bass.wav"});
  EXPECT_EQ(text(remap_scan_after_tidy(kRoot, scan, {})), text(scan));
}

TEST(RemapScanAfterTidy, AMovedRecordPointsAtItsNewPlaceAndKeepsItsId) {
  const auto scan = scan_of({"Kick.wav", "snare.wav"});
  // "Nothing.wav" names no record and must add none: two records go in and two come out, with no
  // "X.wav".
  const std::vector<TidyMove> moves{move("Kick.wav", "Drums/Kick.wav"), move("Nothing.wav", "X.wav"),
                                    move("SNARE.wav", "Drums/Snare.wav")};
  const auto moved = remap_scan_after_tidy(kRoot, scan, moves);
  ASSERT_EQ(moved.size(), 2u);
  const scan::Asset& kick = moved.at("Drums/Kick.wav");
  EXPECT_EQ(kick.rel_path, "Drums/Kick.wav");
  EXPECT_EQ(kick.file_name, "Kick.wav");
  EXPECT_EQ(kick.abs_path, kRoot / "Drums/Kick.wav");
  EXPECT_EQ(kick.id, "id of Kick.wav");
  EXPECT_EQ(kick.audio_hash, "hash of Kick.wav");
  EXPECT_EQ(text(moved.at("snare.wav")), text(scan.at("snare.wav")))
      << "a move differing in letter case matches nothing";
}

TEST(RemapScanAfterTidy, AMoveToTheTopLevelNamesTheWholePath) {
  const auto moved =
      remap_scan_after_tidy(kRoot, scan_of({"Old/take.wav"}), std::vector{move("Old/take.wav", "Take.wav")});
  EXPECT_EQ(moved.at("Take.wav").file_name, "Take.wav");
}

TEST(RemapScanAfterTidy, TheLaterOfTwoMovesFromOnePlaceWins) {
  // Both moves start at the place the scan recorded. If the first took effect before the second
  // was looked up, "a.wav" would be gone and "First.wav" would win.
  const auto moved = remap_scan_after_tidy(kRoot, scan_of({"a.wav"}),
                                           std::vector{move("a.wav", "First.wav"), move("a.wav", "Second.wav")});
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_TRUE(moved.contains("Second.wav"));
}

TEST(RemapScanAfterTidy, UndoMovesBringRecordsBack) {
  const auto scan = scan_of({"kick.wav", "Old/take.wav"});
  const std::vector<TidyMove> tidy{move("kick.wav", "Drums/Kick.wav"), move("Old/take.wav", "Set aside/Old/take.wav")};
  std::vector<TidyMove> undo;
  // Undo runs backwards with the ends swapped, so the first undo move is "Set aside/Old/take.wav"
  // to "Old/take.wav".
  for (auto it = tidy.rbegin(); it != tidy.rend(); ++it) undo.push_back(move(it->to, it->from));
  EXPECT_EQ(text(remap_scan_after_tidy(kRoot, remap_scan_after_tidy(kRoot, scan, tidy), undo)), text(scan));
}

TEST(RemapScanAfterTidy, ARecordStandingInForItsPlaceKeepsTheFileItNames) {
  auto scan = scan_of({"keys.aif"});
  scan::Asset& converted = scan.at("keys.aif");
  // abs_path no longer equals root / rel_path. The key and rel_path follow the move, while
  // abs_path and file_name must go on naming the converted file.
  converted.abs_path = "/music/Song (48 kHz)/keys.wav";
  converted.file_name = "keys.wav";
  const auto moved = remap_scan_after_tidy(kRoot, scan, std::vector{move("keys.aif", "Keys/Pad.aif")});
  const scan::Asset& pad = moved.at("Keys/Pad.aif");
  EXPECT_EQ(pad.rel_path, "Keys/Pad.aif");
  EXPECT_EQ(pad.abs_path, "/music/Song (48 kHz)/keys.wav");
  EXPECT_EQ(pad.file_name, "keys.wav");
  EXPECT_EQ(pad.id, "id of keys.aif");
}

TEST(RecordsAsInFolder, ARecordStandingInForItsPlaceIsPlannedAsTheFileThere) {
  test::TempDir dir;
  const fs::path root = dir / "Song";
  fs::create_directories(root);
  dir.write("Song/keys.aif", "twelve bytes");
  dir.write("Song/kick.wav", "kick");
  scan::Asset converted = record("keys.aif");
  converted.abs_path = dir / "Song (48 kHz)" / "keys.wav";
  converted.file_name = "keys.wav";
  converted.size_bytes = 5000;
  scan::Asset kick = record("kick.wav");
  kick.abs_path = root / "kick.wav";
  kick.size_bytes = 99;  // as scanned: the run, not this, finds it changed
  // "keys.aif" gets its name and size from the folder, 12 bytes instead of 5000. kick's abs_path
  // is the file in the folder, so its record stays untouched at 99 although 4 bytes are there.
  const auto seen = records_as_in_folder(root, {converted, kick});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].file_name, "keys.aif");
  EXPECT_EQ(seen[0].size_bytes, 12u);
  EXPECT_EQ(seen[0].abs_path, converted.abs_path);
  EXPECT_EQ(text(seen[1]), text(kick));
}

TEST(RemapScanAfterTidy, TwoRecordsUnderOnePathLeaveOne) {
  // "b.wav" has no move of its own, so both records end up under its key.
  const auto moved = remap_scan_after_tidy(kRoot, scan_of({"a.wav", "b.wav"}), std::vector{move("a.wav", "b.wav")});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.at("b.wav").id, "id of b.wav") << "the later record in the map's order";
}

}  // namespace
}  // namespace vorn::tidy
