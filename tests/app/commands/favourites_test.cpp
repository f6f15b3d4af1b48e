/*
 * Drives the favourite and collection commands through a dispatcher and checks the JSON they
 * answer, the files they store and the grants they give. Each test gets a new context, redirected
 * data folders and a folder of sounds, so nothing carries over from one test to the next. A
 * request is a command name with JSON arguments; a success is parsed back into JSON, while a
 * refusal is compared as a sentence. Inside a test the order of steps matters, because grants and
 * stored files build up from call to call.
 */
#include "app/commands/favourites.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/store/favourites.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The favourites and collections commands behind a dispatcher, with the data folders in a temporary folder and a
// folder of sounds.
class FavouriteCommands : public ::testing::Test {
 protected:
  FavouriteCommands() {
    register_favourite_commands(dispatcher_);
    // Made canonical so that paths built from it hold no symbolic link; a temporary folder reached
    // through a link would otherwise give one file two spellings.
    sounds_ = fs::canonical(music_.path());
  }

  // Waits for the answer, so a test can look at the disk and the grants straight after the call.
  // It works on app_; a test that needs another context calls call_and_wait itself.
  Answer send(std::string name, const Json& args) {
    return test::call_and_wait(dispatcher_, app_, std::move(name), args.dump());
  }

  // EXPECT_TRUE doesn't end the test, so a refused command prints its answer here and is still
  // parsed.
  static Json answer_json(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    return Json::parse(answer.json);
  }

  // The id is "a1" whatever the path, so tests tell sounds apart by path or audio hash. The file
  // need not exist: "exists" is sent as true even for a path that was never written.
  Json entry(const fs::path& path, Json audio_hash = nullptr) const {
    return {{"id", "a1"},
            {"root", sounds_.string()},
            {"relPath", path.filename().string()},
            {"absPath", path.string()},
            {"fileName", path.filename().string()},
            {"group", "drums"},
            {"confidence", "high"},
            {"sizeBytes", 12},
            {"audioHash", std::move(audio_hash)},
            {"exists", true},
            {"trackName", "Kick In"}};
  }

  fs::path favourites_file() const { return folders_.roaming_folder() / "favourites.json"; }
  fs::path collections_file() const { return folders_.roaming_folder() / "collections.json"; }

  // Members are built in this order and destroyed in reverse, so the redirected folders outlive
  // the context and the dispatcher.
  test::AppFolders folders_;
  test::TempDir music_;
  fs::path sounds_;
  AppContext app_;
  Dispatcher dispatcher_;
};

TEST_F(FavouriteCommands, SetAnswersTheStoredListAndListTellsWhetherTheFileIsStillThere) {
  const fs::path kick = music_.write("kick.wav", "RIFF");
  // Asked before anything is granted: the refusal must come before the store is touched, so no
  // favourites file may appear.
  EXPECT_EQ(test::sentence(send("favourite_set", {{"entry", entry(kick, "h1")}, {"on", true}})),
            "Vorn opens only the files and folders you chose or it made.")
      << "a star would open the sound's folder to the page";
  EXPECT_FALSE(fs::exists(favourites_file()));
  // A grant for this one file is enough to let the same request through.
  app_.grants.allow_file(kick);
  const auto set = answer_json(send("favourite_set", {{"entry", entry(kick, "h1")}, {"on", true}}));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]["absPath"], kick.string());
  EXPECT_EQ(set[0]["trackName"], "Kick In");
  // entry() sends neither field: the time is added by the command, while a look that wasn't sent
  // is left out rather than stored as null.
  EXPECT_TRUE(set[0].contains("addedUnix"));
  EXPECT_FALSE(set[0].contains("look"));
  EXPECT_EQ(read_favourites(favourites_file()).size(), 1u);

  // After a restart nothing is granted: listing opens each favourite's own file to the page, so it can play it,
  // and nothing beside it.
  const fs::path neighbour = music_.write("snare.wav", "RIFF");
  // A second context over the same data folders plays the restart, since grants live in the
  // context and favourites on disk.
  AppContext restarted;
  const Answer first = test::call_and_wait(dispatcher_, restarted, "favourites_list", "{}");
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(Json::parse(first.json), set);
  EXPECT_TRUE(restarted.grants.allowed(kick));
  EXPECT_FALSE(restarted.grants.allowed(neighbour));
  auto listed = answer_json(send("favourites_list", Json::object()));
  EXPECT_EQ(listed, set);

  // A folder, even a granted one, is no sound: starring it would open its parent folder to the page.
  app_.grants.allow_folder(sounds_);
  // The folder is granted by now, so only a check of what kind of item the path names can refuse
  // it.
  EXPECT_EQ(test::sentence(send("favourite_set", {{"entry", entry(sounds_, "h2")}, {"on", true}})),
            "Vorn opens only the files and folders you chose or it made.");

  // Whether the file exists is worked out at each listing, not read from the store: it turns false
  // when the file goes and true again when one of that name comes back.
  fs::remove(kick);
  listed = answer_json(send("favourites_list", Json::object()));
  EXPECT_EQ(listed[0]["exists"], false);
  music_.write("kick.wav", "RIFF");
  EXPECT_EQ(answer_json(send("favourites_list", Json::object()))[0]["exists"], true);

  // Off by audio hash from another path.
  const auto off = answer_json(send("favourite_set", {{"entry", entry(sounds_ / "moved.wav", "h1")}, {"on", false}}));
  EXPECT_EQ(off, Json::array());
  EXPECT_TRUE(read_favourites(favourites_file()).empty());
}

TEST_F(FavouriteCommands, BadArgumentsAnswerTheInvalidArgumentsSentence) {
  Json no_id = entry(sounds_ / "a.wav");
  no_id.erase("id");
  // Complete but for its part, which is neither of the two accepted words.
  Json bad_part = {{"absPath", "/a.wav"}, {"fileName", "a.wav"}, {"part", "lead"}};
  // Each case breaks one argument. A key missing at the top level and a field missing inside the
  // entry are worded differently: compare `on` in the first case with `id` in the second.
  const struct {
    std::string name;
    Json args;
    std::string sentence;
  } cases[] = {
      {"favourite_set",
       {{"entry", entry(sounds_ / "a.wav")}},
       "invalid args `on` for command `favourite_set`: command favourite_set missing required key on"},
      {"favourite_set",
       {{"entry", no_id}, {"on", true}},
       "invalid args `entry` for command `favourite_set`: missing field `id`"},
      {"collection_save",
       {{"id", nullptr}, {"name", "x"}, {"sounds", Json::array({bad_part})}},
       "invalid args `sounds` for command `collection_save`: unknown variant `lead`, expected `reference` or "
       "`added`"},
      {"collection_remove",
       {{"id", 3}},
       "invalid args `id` for command `collection_remove`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::sentence(send(c.name, c.args)), c.sentence) << c.name;
  EXPECT_FALSE(fs::exists(favourites_file()));
}

TEST_F(FavouriteCommands, ADamagedFavouritesStoreListsEmptyAndIsNeverOverwritten) {
  fs::create_directories(favourites_file().parent_path());
  // Cut off inside the first item, so it can't be parsed.
  const std::string damaged = "{\"version\":1,\"items\":[{";
  { std::ofstream(favourites_file()) << damaged; }
  // Reading takes a damaged store as empty, but writing must refuse: saving a list that starts
  // from empty would wipe out what the file still holds.
  EXPECT_EQ(answer_json(send("favourites_list", Json::object())), Json::array());
  app_.grants.allow_folder(sounds_);
  music_.write("a.wav", "RIFF");
  const auto refused = test::sentence(send("favourite_set", {{"entry", entry(sounds_ / "a.wav")}, {"on", true}}));
  EXPECT_TRUE(refused.starts_with("Couldn't save your favourites: the favourites file ")) << refused;
  std::ifstream in(favourites_file());
  // The stream iterator skips no whitespace, so every byte of the file is compared.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

TEST_F(FavouriteCommands, CollectionsAreSavedListedAndRemovedWithTheirOwnFailureSentences) {
  // The first sound leaves out audioHash and off, which must come back as null and false; the
  // second sets off, which must be kept.
  const Json sounds = Json::array({{{"absPath", "/a.wav"}, {"fileName", "a.wav"}, {"part", "reference"}},
                                   {{"absPath", "/b.wav"}, {"fileName", "b.wav"}, {"part", "added"}, {"off", true}}});
  // No id is sent, and the name is stored trimmed: " Beat " becomes "Beat".
  const auto saved = answer_json(send("collection_save", {{"name", " Beat "}, {"sounds", sounds}}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["name"], "Beat");
  EXPECT_EQ(saved[0]["sounds"][0], (Json{{"absPath", "/a.wav"},
                                         {"audioHash", nullptr},
                                         {"fileName", "a.wav"},
                                         {"part", "reference"},
                                         {"off", false}}));
  EXPECT_EQ(saved[0]["sounds"][1]["off"], true);
  EXPECT_EQ(answer_json(send("collections_list", Json::object())), saved);

  // The null id is accepted, so what is refused here is the empty list of sounds.
  EXPECT_EQ(test::sentence(send("collection_save", {{"id", nullptr}, {"name", "x"}, {"sounds", Json::array()}})),
            "Couldn't save the collection: A collection needs at least one sound.");

  // The request that saved it gave no id, so the one to remove has to come from the answer.
  const auto removed = answer_json(send("collection_remove", {{"id", saved[0]["id"]}}));
  EXPECT_EQ(removed, Json::array());
  EXPECT_EQ(answer_json(send("collections_list", Json::object())), Json::array());
}

TEST_F(FavouriteCommands, WithoutADataFolderEveryCommandSaysSo) {
  folders_.set("HOME", std::nullopt);
  folders_.set("XDG_CONFIG_HOME", std::nullopt);
  // Some of these would be refused for other reasons too: the sound isn't granted and the
  // collection is empty. The missing data folder must be reported ahead of both.
  const struct {
    std::string name;
    Json args;
  } cases[] = {
      {"favourite_set", {{"entry", entry(sounds_ / "a.wav")}, {"on", true}}},
      {"favourites_list", Json::object()},
      {"collections_list", Json::object()},
      {"collection_save", {{"name", "x"}, {"sounds", Json::array()}}},
      {"collection_remove", {{"id", "x"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::sentence(send(c.name, c.args)), "Vorn couldn't find its data folder.") << c.name;
  }
}

}  // namespace
}  // namespace vorn::app
