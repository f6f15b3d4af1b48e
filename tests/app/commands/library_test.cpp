/*
 * Checks the commands that write the sample project and build the library index from cache files,
 * along with the rules for which folders may be opened whole. The tests write caches as JSON into
 * the Samples folder, ask for the index, and then look at its entries and at the grants the
 * listing left in the context. What a cache says about its root isn't enough to open that folder
 * whole. The favourite commands are registered too, because an entry of the index has to pass into
 * them as it stands.
 */
#include "app/commands/library.hpp"

#include "app/commands/favourites.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "core/sample_project/sample_project.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;

class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_library_commands(dispatcher_);
    register_favourite_commands(dispatcher_);
  }
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(LibraryCommands, TheSampleProjectIsWrittenOnceInTheLocalDataFolder) {
  const auto first = call_and_wait(dispatcher_, app_, "sample_project", "{}");
  ASSERT_TRUE(first.ok) << first.json;
  // The answer is a JSON string, so it is parsed before it is used as a path.
  const fs::path folder = json::parse(first.json).get<std::string>();
  EXPECT_EQ(folder, folders_.local_folder() / sample_project::kProjectFolder);
  EXPECT_TRUE(fs::is_regular_file(folder / "Midnight Drive rough mix.wav"));
  // The second call must find the folder from the first and answer the same path, not make another
  // copy.
  const auto second = call_and_wait(dispatcher_, app_, "sample_project", "{}");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.json, first.json);
}

TEST_F(LibraryCommands, TheIndexListsTheSamplesOfEveryCacheAndOpensTheirFolder) {
  // With no cache written yet the index is an empty list, not an error.
  EXPECT_EQ(call_and_wait(dispatcher_, app_, "library_index", "{}").json, "[]");

  const fs::path library = folders_.dir() / "Library";
  test::write_file(library / "Kicks/Kick.wav", "x");
  // nlohmann turns a braced list of pairs that begin with strings into an object, so items is
  // keyed by relative path here and isn't an array. The index reshapes the fields: class "kick"
  // becomes group "drums" and instrument "Kick", and bpm 120 becomes tempoBpm 120.0.
  const json cache = {{"root", library.string()},
                      {"items",
                       {{"Kicks/Kick.wav",
                         {{"id", "k"},
                          {"relPath", "Kicks/Kick.wav"},
                          {"absPath", (library / "Kicks/Kick.wav").string()},
                          {"fileName", "Kick.wav"},
                          {"class", "kick"},
                          {"confidence", "high"},
                          {"bpm", 120}}}}}};
  test::write_file(folders_.local_folder() / "Samples" / "library.json", cache.dump());
  // A forged cache that names the whole disk and the home folder as its roots.
  for (const fs::path& root : {fs::path("/"), folders_.home()}) {
    fs::create_directories(root);
    const json forged = {{"root", root.string()},
                         {"items", {{"x", {{"absPath", (root / "x.wav").string()}, {"class", "hat"}}}}}};
    // Each root gets a cache file of its own, so with library.json the index has three caches to
    // read.
    test::write_file(folders_.local_folder() / "Samples" / (root == "/" ? "disk.json" : "home.json"), forged.dump());
  }
  // It lies under the forged home root but no cache lists it, so it could be reached only if the
  // home folder were opened whole.
  test::write_file(folders_.home() / "private.wav", "x");

  const auto answer = call_and_wait(dispatcher_, app_, "library_index", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto entries = json::parse(answer.json);
  // One entry from each cache: the forged ones are still listed, and what they must not bring is a
  // grant for their root.
  ASSERT_EQ(entries.size(), 3U);
  // Looked up by id, so the test doesn't depend on the order of the caches. The lookup reads each
  // id with at, which throws if an entry it passes has none.
  const auto kick = std::ranges::find(entries, "k", [](const json& e) { return e.at("id").get<std::string>(); });
  ASSERT_NE(kick, entries.end());
  EXPECT_EQ(kick->at("group"), "drums");
  EXPECT_EQ(kick->at("instrument"), "Kick");
  EXPECT_EQ(kick->at("tempoBpm"), 120.0);
  EXPECT_EQ(kick->at("exists"), true);
  EXPECT_FALSE(kick->contains("look"));
  EXPECT_TRUE(app_.grants.allowed(library / "Kicks/Kick.wav"));
  EXPECT_FALSE(app_.grants.allowed(folders_.home() / "private.wav"));
  EXPECT_FALSE(app_.grants.allowed("/etc/hostname"));
}

TEST_F(LibraryCommands, TheSoundsOfAProjectAtTheTopOfADriveAreOpenedOneByOne) {
  // /dev/shm is a file system of its own, as a USB drive's top folder is.
  const fs::path drive = "/dev/shm";
  // Skipped where /dev/shm isn't a mount of its own or can't be written to, since the case can't
  // be set up there.
  if (!mounted_disk_folder(drive) || ::access(drive.c_str(), W_OK) != 0) GTEST_SKIP() << "no writable tmpfs";
  const test::TempDir outside;
  // The whole machine shares this folder, so the process id keeps runs at the same time from
  // touching each other's files.
  const std::string tag = fmt::format("vorn-drive-{}", ::getpid());
  const fs::path kick = drive / (tag + "-kick.wav");
  const fs::path unlisted = drive / (tag + "-unlisted.wav");
  const fs::path link = drive / (tag + "-link.wav");
  test::write_file(kick, "x");
  test::write_file(unlisted, "x");
  test::write_file(outside / "private.wav", "x");
  fs::create_symlink(outside / "private.wav", link);
  const auto item = [](const fs::path& file) {
    return json{{"absPath", file.string()}, {"relPath", file.filename().string()}, {"class", "kick"}};
  };
  // The cache lists kick and the link but not the third file, which would therefore be granted
  // only if the drive were opened whole.
  const json cache = {{"root", drive.string()}, {"items", {{"k", item(kick)}, {"l", item(link)}}}};
  test::write_file(folders_.local_folder() / "Samples" / "drive.json", cache.dump());

  const auto answer = call_and_wait(dispatcher_, app_, "library_index", "{}");
  // Cleared away before the first ASSERT, which would end the test early and leave the files in
  // the shared folder. Removing the link leaves its target alone.
  for (const fs::path& file : {kick, unlisted, link}) fs::remove(file);
  ASSERT_TRUE(answer.ok) << answer.json;
  // The link is listed like any other sound; only the grant for its target is withheld.
  EXPECT_EQ(json::parse(answer.json).size(), 2U);
  EXPECT_TRUE(app_.grants.allowed(kick));
  EXPECT_FALSE(app_.grants.allowed(unlisted)) << "the drive is not opened whole";
  EXPECT_FALSE(app_.grants.allowed(outside / "private.wav")) << "a link off the drive opens nothing";
}

TEST_F(LibraryCommands, AnEntryOfTheIndexIsStarredAndCollectedAsItStands) {
  const fs::path library = folders_.dir() / "Library";
  test::write_file(library / "Snare.wav", "x");
  const json cache = {{"root", library.string()},
                      {"items",
                       {{"Snare.wav",
                         {{"id", "s"},
                          {"relPath", "Snare.wav"},
                          {"absPath", (library / "Snare.wav").string()},
                          {"fileName", "Snare.wav"},
                          {"class", "snare"},
                          {"audioHash", "h1"},
                          {"look", "0a0b"}}}}}};
  test::write_file(folders_.local_folder() / "Samples" / "library.json", cache.dump());
  const auto index = json::parse(call_and_wait(dispatcher_, app_, "library_index", "{}").json);
  ASSERT_EQ(index.size(), 1U);

  // The test grants nothing itself: listing the index has already opened the library folder, and
  // without that the star would be refused.
  const auto starred =
      call_and_wait(dispatcher_, app_, "favourite_set", json{{"entry", index[0]}, {"on", true}}.dump());
  ASSERT_TRUE(starred.ok) << starred.json;
  const auto listed = json::parse(call_and_wait(dispatcher_, app_, "favourites_list", "{}").json);
  ASSERT_EQ(listed.size(), 1U);
  json favourite = listed[0];
  // The time is the one field the store adds, so with it gone the favourite must equal the index
  // entry, look and audio hash included.
  favourite.erase("addedUnix");
  EXPECT_EQ(favourite, index[0]);

  const json sound = {{"absPath", index[0].at("absPath")},
                      {"audioHash", index[0].at("audioHash")},
                      {"fileName", index[0].at("fileName")},
                      {"part", "reference"}};
  // The same sound is sent twice and must be kept once.
  const auto saved = call_and_wait(dispatcher_, app_, "collection_save",
                                   json{{"id", nullptr}, {"name", "Snares"}, {"sounds", {sound, sound}}}.dump());
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(json::parse(saved.json).at(0).at("sounds").size(), 1U);
}

TEST(GrantableFolder, NeverTheWholeDiskOrTheHomeFolderItself) {
  // Redirects the home folder, so the rules are tried against a temporary home and not the real
  // one.
  test::AppFolders folders;
  fs::create_directories(folders.home() / "Samples");
  EXPECT_FALSE(grantable_folder("/"));
  EXPECT_FALSE(grantable_folder(folders.home()));
  // Samples/.. is the home folder again once resolved, so comparing the text of the paths would
  // let it through.
  EXPECT_FALSE(grantable_folder(folders.home() / "Samples" / ".."));
  EXPECT_TRUE(grantable_folder(folders.home() / "Samples"));
  EXPECT_FALSE(grantable_folder("/proc"));  // a file system of its own
  // The two checks part the cases: a mount's top folder such as /proc isn't opened whole but is
  // recognised as a drive, the root and home are neither, and a folder inside home may be opened
  // whole.
  EXPECT_TRUE(mounted_disk_folder("/proc"));
  EXPECT_FALSE(mounted_disk_folder("/"));
  EXPECT_FALSE(mounted_disk_folder(folders.home()));
  EXPECT_FALSE(mounted_disk_folder(folders.home() / "Samples"));
}

}  // namespace
}  // namespace vorn::app
