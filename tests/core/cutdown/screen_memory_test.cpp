/*
 * Saving the state of a screen for a song folder, and reading it back, is tested here against real
 * files in a temporary folder. A record is either saved through the program or written by hand at
 * the path the program would use, then loaded. Loading gives nothing for a record it can't accept,
 * and gives the state with a reason when the build or the stems have changed. The remaining tests
 * cover the size limit, forgetting, failed saves and the pruning of old files.
 */
#include "core/cutdown/screen_memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/structure/structure_cache.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::cutdown {
namespace {

namespace fs = std::filesystem;

// A track folder of two stems beside an empty screens folder's place.
struct Screens {
  // This must stay the first member: the two paths below are built from it, and members are
  // initialised in the order they are declared.
  test::TempDir dir;
  fs::path screens = dir / "cutdown-screens";
  fs::path song = dir / "Song";
  // Only the song folder is created. The screens folder is left out so that tests can see whether
  // a save makes it.
  Screens() {
    fs::create_directories(song);
    for (const char* name : {"Bass.wav", "Drums.wav"}) dir.write(std::string("Song/") + name, "RIFF");
  }
  fs::path memory() const { return cutdown_memory_path(screens, song); }
  // A memory file written by hand.
  void keep(const std::string& text) const {
    fs::create_directories(screens);
    // The path is turned back into one relative to the temporary folder, which is how files are
    // written there.
    dir.write(fs::relative(memory(), dir.path()).string(), text);
  }
};

const nlohmann::json kState = nlohmann::json::parse(R"({"edits":[{"length":30,"kind":"intro"}],"open":true})");

// The last argument starts with a comma and closes the record's brace itself, so a case can drop,
// repeat or add keys at the end. The texts go in unescaped and must not need escaping in JSON.
std::string kept_text(const std::string& build, const std::string& folder, const std::string& key,
                      const std::string& rest = R"(,"savedUnix":5,"state":{"a":1}})") {
  return R"({"format":1,"build":")" + build + R"(","folder":")" + folder + R"(","stemsKey":")" + key + "\"" + rest;
}

TEST(ScreenMemory, AScreenSavedForUntouchedStemsComesBackAsItWas) {
  const Screens s;
  const std::string key = folder_stems_key(s.song);
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, key, kState));

  const fs::path file = s.memory();
  EXPECT_EQ(file.parent_path(), s.screens);
  // 32 characters of name and the 5 of ".json".
  EXPECT_EQ(file.filename().string().size(), 32u + 5u);
  EXPECT_TRUE(file.filename().string().ends_with(".json"));
  const std::string text = test::slurp(file);
  // The text is compared from both ends because the time in the middle differs from run to run.
  // This also fixes the order of the keys and the absence of spaces.
  EXPECT_TRUE(text.starts_with(R"({"format":1,"build":")" + std::string(structure::build_text()) + R"(","folder":")" +
                               s.song.string() + R"(","stemsKey":")" + key + R"(","savedUnix":)"))
      << text;
  // The state was given with length before kind; nlohmann's objects sort their keys, so it is
  // written with kind first.
  EXPECT_TRUE(text.ends_with(R"(,"state":{"edits":[{"kind":"intro","length":30}],"open":true}})")) << text;
  // After a good save nothing may be left under the temporary name.
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".vorn-partial")));

  const auto loaded = load_cutdown_memory(s.screens, s.song);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->state, kState);
  EXPECT_FALSE(loaded->stale);
  // A screen that isn't stale is written with an explicit null, not with the key left out.
  EXPECT_EQ(*json::write_compact(*loaded),
            R"({"state":{"edits":[{"kind":"intro","length":30}],"open":true},"stale":null})");
}

TEST(ScreenMemory, AStemSavedAgainMakesTheScreenStale) {
  const Screens s;
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, folder_stems_key(s.song), kState));
  const fs::path bass = s.song / "Bass.wav";
  // Only the time changes, not the contents or the size. Three whole seconds show even where file
  // times are coarse.
  fs::last_write_time(bass, fs::last_write_time(bass) + std::chrono::seconds(3));

  const auto loaded = load_cutdown_memory(s.screens, s.song);
  ASSERT_TRUE(loaded);
  // Stale is a remark beside the state; the state itself still comes back whole.
  EXPECT_EQ(loaded->state, kState);
  EXPECT_EQ(loaded->stale, std::string(kStaleStems));
}

TEST(ScreenMemory, AScreenOfAnotherBuildIsStaleWhateverTheStems) {
  const Screens s;
  // The first key matches the stems and the second doesn't. Both must report the build, so the
  // build's reason goes before the stems' reason.
  for (const std::string key : {folder_stems_key(s.song), std::string("00000000000000000000000000000000")}) {
    s.keep(kept_text("0.0.9+" + std::string(40, 'a'), s.song.string(), key));
    const auto loaded = load_cutdown_memory(s.screens, s.song);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->state, nlohmann::json::parse(R"({"a":1})"));
    EXPECT_EQ(loaded->stale, std::string(kStaleBuild));
  }
}

TEST(ScreenMemory, OnlyAWholeRecordOfAKnownFormatForThisFolderIsRemembered) {
  const Screens s;
  const std::string build(structure::build_text());
  const std::string key = folder_stems_key(s.song);
  const std::string song = s.song.string();
  struct Case {
    std::string name;
    std::string text;
    bool remembered;
  };
  // Cutting 11 characters removes the opening brace, the format key and its value 1, so the text
  // before it can put another number there. Format 0 is still read and format 2 is not. A state of
  // null counts as present, while a record with no state key is refused.
  const Case cases[] = {
      {"the record as saved", kept_text(build, song, key), true},
      {"format 0", R"({"format":0)" + kept_text(build, song, key).substr(11), true},
      {"format 2", R"({"format":2)" + kept_text(build, song, key).substr(11), false},
      {"an unknown key", kept_text(build, song, key, R"(,"savedUnix":5,"state":null,"mood":1})"), true},
      {"keys in another order",
       R"({"state":[],"savedUnix":0,"stemsKey":")" + key + R"(","folder":")" + song + R"(","build":")" + build +
           R"(","format":1})",
       true},
      {"the six values as an array", R"([1,")" + build + R"(",")" + song + R"(",")" + key + R"(",5,"x"])", true},
      {"the folder with a trailing and a doubled separator", kept_text(build, s.dir.path().string() + "//Song/", key),
       true},
      {"another folder", kept_text(build, song + " 2", key), false},
      {"the folder in other letters", kept_text(build, s.dir.path().string() + "/SONG", key), false},
      {"without savedUnix", kept_text(build, song, key, R"(,"state":1})"), false},
      {"without state", kept_text(build, song, key, R"(,"savedUnix":5})"), false},
      {"a key twice", kept_text(build, song, key, R"(,"savedUnix":5,"savedUnix":6,"state":1})"), false},
      {"a negative savedUnix", kept_text(build, song, key, R"(,"savedUnix":-1,"state":1})"), false},
      {"text after the record", kept_text(build, song, key) + " x", false},
      {"white space around it", " \n" + kept_text(build, song, key) + "\n", true},
      {"not JSON", "format=1", false},
  };
  for (const auto& c : cases) {
    s.keep(c.text);
    const auto loaded = load_cutdown_memory(s.screens, s.song);
    EXPECT_EQ(loaded.has_value(), c.remembered) << c.name;
    // The remembered cases all carry the current build and stems key, so none may be stale,
    // whatever the layout of the text.
    if (loaded) EXPECT_FALSE(loaded->stale) << c.name;
  }
  fs::remove(s.memory());
  // A missing file means nothing is remembered, just like a record that is refused.
  EXPECT_FALSE(load_cutdown_memory(s.screens, s.song)) << "no memory file";
}

TEST(ScreenMemory, ARecordOfEightMebibytesIsKeptAndOneByteMoreIsRefused) {
  const Screens s;
  const std::string key = folder_stems_key(s.song);
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, key, nlohmann::json("")));
  // The saved record with an empty text as its state: what a longer state adds to is all else in it.
  const std::size_t rest = test::slurp(s.memory()).size();

  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, key, nlohmann::json(std::string(kMaxKeptBytes - rest, 'a'))));
  EXPECT_EQ(fs::file_size(s.memory()), kMaxKeptBytes);
  const std::string before = test::slurp(s.memory());

  const auto refused =
      save_cutdown_memory(s.screens, s.song, key, nlohmann::json(std::string(kMaxKeptBytes - rest + 1, 'b')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "The Cutdowns screen is too large to remember: it will be found again next time.");
  // A refused save must leave the earlier record as it was, byte for byte.
  EXPECT_EQ(test::slurp(s.memory()), before);
  EXPECT_FALSE(fs::exists(fs::path(s.memory().string() + ".vorn-partial")));
}

TEST(ScreenMemory, SavingWithoutAStateForgetsTheFolder) {
  const Screens s;
  // No state means forget. The key "k" belongs to no real stems, which doesn't matter where only
  // the file's presence is tested.
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, "k", std::nullopt));
  EXPECT_FALSE(fs::exists(s.screens)) << "forgetting creates nothing";

  // An empty object is still a state and is kept, unlike a missing one.
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, "k", nlohmann::json::object()));
  ASSERT_TRUE(load_cutdown_memory(s.screens, s.song));
  ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, "k", std::nullopt));
  EXPECT_FALSE(fs::exists(s.memory()));
  EXPECT_FALSE(load_cutdown_memory(s.screens, s.song));
  EXPECT_TRUE(save_cutdown_memory(s.screens, s.song, "k", std::nullopt)) << "twice is no error";
}

TEST(ScreenMemory, AFailedSaveNamesWhatFailedAndLeavesNoPartialFile) {
  {
    const Screens s;
    // A plain file with the folder's name makes it impossible to create the folder.
    s.dir.write("cutdown-screens", "a file where the folder goes");
    const auto saved = save_cutdown_memory(s.screens, s.song, "k", kState);
    ASSERT_FALSE(saved);
    // Only the name is looked for, since the rest of the message may hold the system's own words.
    EXPECT_NE(core_error_message(saved.error()).find("cutdown-screens"), std::string::npos)
        << core_error_message(saved.error());
  }
  {
    // A folder in the memory file's place: the partial file is written, the rename can't replace the folder.
    const Screens s;
    // Creating a folder inside also creates one at the memory file's own path, and it isn't empty,
    // so a file can't be renamed over it.
    fs::create_directories(s.memory() / "inside");
    const auto saved = save_cutdown_memory(s.screens, s.song, "k", kState);
    ASSERT_FALSE(saved);
    EXPECT_NE(core_error_message(saved.error()).find(s.memory().filename().string()), std::string::npos)
        << core_error_message(saved.error());
    EXPECT_FALSE(fs::exists(fs::path(s.memory().string() + ".vorn-partial")));
  }
}

void write_file(const fs::path& path, std::string_view text) {
  // The stream closes when the function returns, before a caller sets the file's time; a later
  // flush could otherwise change that time again.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// `count` memory files named 0000…, 0001…, the first written longest ago.
void fill_screens(const fs::path& screens, int count, fs::file_time_type start) {
  fs::create_directories(screens);
  for (int i = 0; i < count; ++i) {
    char name[40];
    // Padding to 32 digits gives these names the length of real memory file names. With ".json"
    // and the closing zero that is 38 characters, within the 40 reserved.
    std::snprintf(name, sizeof name, "%032d.json", i);
    const fs::path file = screens / name;
    write_file(file, "{}");
    // Setting times one second apart gives a definite order of age, however fast the files are
    // written.
    fs::last_write_time(file, start + std::chrono::seconds(i));
  }
}

TEST(ScreenMemory, PruningKeepsTheTwoHundredNewestMemoryFiles) {
  struct Case {
    int held;
    int deleted;  // the oldest this many go
  };
  // The save adds one file before the count is made: 199 + 1 is just 200 and nothing goes, 200 + 1
  // loses 1, and 250 + 1 loses 51.
  for (const Case c : {Case{199, 0}, Case{200, 1}, Case{250, 51}}) {
    const Screens s;
    // Starting a day back keeps even the last filler, 249 seconds later, older than the file the
    // save writes.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fill_screens(s.screens, c.held, start);
    // Files that aren't memory files, older than all: never counted, never deleted.
    for (const char* name : {"OLD.JSON", ".json", "notes.json.vorn-partial", "readme.txt"}) {
      write_file(s.screens / name, "x");
      fs::last_write_time(s.screens / name, start - std::chrono::hours(1));
    }
    ASSERT_TRUE(save_cutdown_memory(s.screens, s.song, "k", kState));
    EXPECT_TRUE(fs::exists(s.memory()));
    for (int i = 0; i < c.held; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "%032d.json", i);
      // With 250 held, files 0 to 50 must be gone and file 51 is the oldest that stays.
      EXPECT_EQ(fs::exists(s.screens / name), i >= c.deleted) << c.held << " held, file " << i;
    }
    for (const char* name : {"OLD.JSON", ".json", "notes.json.vorn-partial", "readme.txt"}) {
      EXPECT_TRUE(fs::exists(s.screens / name)) << name;
    }
  }
}

}  // namespace
}  // namespace vorn::cutdown
