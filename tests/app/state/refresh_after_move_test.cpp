/*
 * Moves one file in name only and checks that what the app remembers under its old path follows:
 * the scan in memory, the analysis cache on disk, the favourites and the collections. Each test
 * sets up its state through the stores' own functions, calls refresh_after_move with a list of
 * moves, and reads the state back. No audio file is created or moved, so the refresh has to work
 * from the list alone. The AppFolders comes first in each test, before any store path is asked
 * for.
 */
#include "app/state/refresh_after_move.hpp"

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/favourites.hpp"
#include "tests/support/app_folders.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/music/Song";

// The id is built from the path the record is made with, so after a move it still names the old
// path. That shows whether the record itself was carried over or a new one made for the new path.
scan::Asset record(const std::string& rel) {
  scan::Asset asset;
  asset.id = "id of " + rel;
  asset.rel_path = rel;
  asset.abs_path = kRoot / rel;
  asset.file_name = fs::path(rel).filename().string();
  asset.label.group = lexicon::TrackGroup::Drums;
  return asset;
}

StoredScan scan_of(std::initializer_list<std::string> rels) {
  StoredScan scan;
  for (const auto& rel : rels) scan.emplace(rel, record(rel));
  return scan;
}

// The expected lists below are in byte order, in which the capital D of "Drums/Kick.wav" comes
// before the p of "pad.wav".
std::vector<std::string> keys(const StoredScan& scan) {
  std::vector<std::string> out;
  for (const auto& [rel, asset] : scan) out.push_back(rel);
  return out;
}

// A cache is read back only under the build it was written with, so this has to give the same text
// that refresh_after_move uses. An empty resource_dir is passed on as an empty path, because
// joining it would give the relative path "models".
std::string build_of(const AppContext& app) {
  return analysis_cache_build(models_fingerprint(app.resource_dir.empty() ? fs::path() : app.resource_dir / "models"));
}

// The id matches the one record() gives "kick.wav". Both the folder and the spelling of the name
// change, so the relative path, the absolute path and the file name all have to be updated.
const std::vector<tidy::TidyMove> kMoves{{"id of kick.wav", "kick.wav", "Drums/Kick.wav", 0, false}};

TEST(RefreshAfterMove, TheStoredScanAndTheCacheFollowTheMovedFiles) {
  test::AppFolders folders;
  AppContext app;
  store_scan(app.state, kRoot, scan_of({"kick.wav", "pad.wav"}));
  refresh_after_move(app, kRoot, kMoves);

  const auto stored = stored_scan(app.state, kRoot);
  ASSERT_TRUE(stored);
  EXPECT_EQ(keys(*stored), (std::vector<std::string>{"Drums/Kick.wav", "pad.wav"}));
  EXPECT_EQ(stored->at("Drums/Kick.wav").id, "id of kick.wav");
  EXPECT_EQ(stored->at("Drums/Kick.wav").abs_path, kRoot / "Drums/Kick.wav");

  const auto data = app_data_dir();
  ASSERT_TRUE(data);
  // store_scan leaves no cache file by itself, as the last test shows, so what is read here was
  // written by the refresh.
  EXPECT_EQ(keys(read_analysis_cache(*data, kRoot, build_of(app))), keys(*stored));
}

// An undo in a later session has no scan in memory; the library is built from the cache, which has to follow too.
TEST(RefreshAfterMove, WithoutAStoredScanTheCacheOnDiskFollowsTheMovedFiles) {
  test::AppFolders folders;
  AppContext app;
  const auto data = app_data_dir();
  ASSERT_TRUE(data);
  write_analysis_cache(*data, kRoot, build_of(app), scan_of({"kick.wav", "pad.wav"}));
  // Makes sure the cache is readable before the move; a wrong build would read as empty and look
  // like a fault of the refresh.
  ASSERT_EQ(keys(read_analysis_cache(*data, kRoot, build_of(app))), (std::vector<std::string>{"kick.wav", "pad.wav"}));
  refresh_after_move(app, kRoot, kMoves);

  const auto cached = read_analysis_cache(*data, kRoot, build_of(app));
  EXPECT_EQ(keys(cached), (std::vector<std::string>{"Drums/Kick.wav", "pad.wav"}));
  ASSERT_TRUE(cached.contains("Drums/Kick.wav"));
  EXPECT_EQ(cached.at("Drums/Kick.wav").id, "id of kick.wav");
  EXPECT_EQ(cached.at("Drums/Kick.wav").abs_path, kRoot / "Drums/Kick.wav");
  EXPECT_FALSE(stored_scan(app.state, kRoot)) << "the cache is brought up to date, not loaded";
}

TEST(RefreshAfterMove, FavouritesFollowTheirFiles) {
  test::AppFolders folders;
  AppContext app;
  const auto store = favourites_path();
  ASSERT_TRUE(store);
  LibraryEntry kick;
  kick.abs_path = (kRoot / "kick.wav").string();
  kick.rel_path = "kick.wav";
  kick.file_name = "kick.wav";
  // The copy keeps the same relative path and file name, so only the absolute path tells the two
  // favourites apart.
  LibraryEntry elsewhere = kick;
  elsewhere.abs_path = "/music/Other/kick.wav";
  ASSERT_TRUE(set_favourite(*store, elsewhere, true, 100));
  ASSERT_TRUE(set_favourite(*store, kick, true, 200));
  store_scan(app.state, kRoot, scan_of({"kick.wav"}));
  refresh_after_move(app, kRoot, kMoves);

  const auto favourites = read_favourites(*store);
  ASSERT_EQ(favourites.size(), 2u);
  // Favourites are read newest first: the one added at 200 is at index 0, the one added at 100 at
  // index 1. The time stays 200, so a move does not count as adding the file again.
  EXPECT_EQ(favourites[0].abs_path, (kRoot / "Drums/Kick.wav").string());
  EXPECT_EQ(favourites[0].rel_path, "Drums/Kick.wav");
  EXPECT_EQ(favourites[0].file_name, "Kick.wav");
  EXPECT_EQ(favourites[0].added_unix, 200);
  EXPECT_EQ(favourites[1].abs_path, "/music/Other/kick.wav") << "a file of the same name in another folder stays";
}

// A collection's sounds are dragged out by their paths, so they follow their files as the favourites do, with or
// without a scan of the folder in memory.
TEST(RefreshAfterMove, CollectionsFollowTheirFiles) {
  test::AppFolders folders;
  AppContext app;
  const auto store = collections_path();
  ASSERT_TRUE(store);
  CollectionSound kick;
  kick.abs_path = (kRoot / "kick.wav").string();
  kick.file_name = "kick.wav";
  CollectionSound elsewhere = kick;
  elsewhere.abs_path = "/music/Other/kick.wav";
  ASSERT_TRUE(save_collection(*store, std::nullopt, "Kicks", std::vector{kick, elsewhere}, 100));
  refresh_after_move(app, kRoot, kMoves);

  const auto collections = read_collections(*store);
  ASSERT_EQ(collections.size(), 1u);
  ASSERT_EQ(collections[0].sounds.size(), 2u);
  EXPECT_EQ(collections[0].sounds[0].abs_path, (kRoot / "Drums/Kick.wav").string());
  EXPECT_EQ(collections[0].sounds[0].file_name, "Kick.wav");
  EXPECT_EQ(collections[0].sounds[1].abs_path, "/music/Other/kick.wav") << "a file of the same name elsewhere stays";
}

TEST(RefreshAfterMove, WithoutAStoredScanOrMovesNothingChanges) {
  test::AppFolders folders;
  AppContext app;
  // With neither a scan nor a cache there is nothing to rename, and the refresh must not create
  // either of them.
  refresh_after_move(app, kRoot, kMoves);
  EXPECT_FALSE(stored_scan(app.state, kRoot));
  const auto data = app_data_dir();
  ASSERT_TRUE(data);
  EXPECT_FALSE(fs::exists(analysis_cache_file(*data, kRoot)));

  store_scan(app.state, kRoot, scan_of({"kick.wav"}));
  // An empty list of moves does not even write the cache, whereas the same call with a move does
  // so in the first test.
  refresh_after_move(app, kRoot, {});
  EXPECT_EQ(keys(*stored_scan(app.state, kRoot)), std::vector<std::string>{"kick.wav"});
  EXPECT_FALSE(fs::exists(analysis_cache_file(*data, kRoot)));
}

}  // namespace
}  // namespace vorn::app
