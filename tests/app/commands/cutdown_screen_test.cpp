/*
 * Drives the cutdown commands through a real dispatcher, from JSON arguments to the answer and to
 * the files left in the data folder. The fixture makes a folder of two stub stems, grants it and
 * places a finished analysis in the app state, so a mark can be turned into a note without any
 * audio being analysed. Marks go into a notes file and come back through the notes and export
 * commands, while a screen's state is saved and loaded beside a key made from the stems. Both
 * depend on the stems as they are now, so several tests shift a stem's modification time and look
 * again.
 */
#include "app/commands/cutdown_screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/clock.hpp"
#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/notes_store.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

// A granted track folder of two stems whose analysis the program holds already, as finding edits leaves it:
// bar lines every two seconds.
class CutdownScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    // Canonical, because the kept analysis below is filed under `root_key` of this very spelling.
    // A temp folder reached through a link would otherwise have two names.
    song_ = fs::canonical(make_song(dir_, "Song"));
    app_.grants.allow_folder(song_);
    structure::TrackStems stems = structure::collect_track_stems(song_);
    cutdown::AnalysedTrack track;
    // A copy, as `stems` is still needed for the key below, while `track` is moved into the
    // planner.
    track.track = stems;
    // Six lines, so bar index n lies at 2n seconds and the last one, index 5, at 10.0. The
    // expected `sourceSecs` of a note are worked out from these.
    track.map.bars = {0.0, 2.0, 4.0, 6.0, 8.0, 10.0};
    // Folder and stems key together say which track the analysis belongs to. Both must be made as
    // here, from the stems on disk, and after the files are written, since the key follows their
    // state.
    app_.state.cutdown_analyses.kept = CutdownAnalyses::Kept{
        root_key(song_.string()), structure::stems_key(stems.stems, structure::kCutdownStemsKeyKind),
        std::make_shared<const edits::CutdownPlanner>(std::move(track))};
  }

  // The four bytes in a stem are no playable audio. That is enough for listing and keying the
  // stems, but a test that needs sound read from them must write real files.
  static fs::path make_song(const test::TempDir& dir, const std::string& name) {
    fs::create_directories(dir / name);
    for (const char* stem : {"Bass.wav", "Drums.wav"}) dir.write(name + "/" + stem, "RIFF");
    return dir / name;
  }

  Answer call(const std::string& name, const json& args) { return call_and_wait(dispatcher_, app_, name, args.dump()); }
  // Builds the arguments of a mark on a 30 second cutdown. A null `word` or `at_unix` leaves that
  // key out altogether instead of sending null, which is how the tests reach the defaults.
  json mark(double time, const json& word = nullptr, const json& at_unix = 7) {
    const json heard = {{"length", 30.0},
                        {"candidate", json::parse(R"({"segments":[[0,2],[3,9]],"end_kind":"real","score":0.8})")},
                        {"joins", json::parse(R"([{"edit_at":4.0004}])")},
                        {"final_hit", nullptr}};
    json args = {{"folder", song_.string()}, {"heard", heard}, {"mixType", "full"}, {"time", time}};
    if (!word.is_null()) args["word"] = word;
    if (!at_unix.is_null()) args["atUnix"] = at_unix;
    return args;
  }

  // Declared first, so it is set up before the context and taken down after it: members are built
  // in order of declaration and destroyed in reverse.
  test::AppFolders folders_;
  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
  fs::path song_;
};

TEST_F(CutdownScreen, AMarkIsStoredAndAnswersTheTracksNotesWithTheNewOneLast) {
  // The word is given with spaces and a capital, and the note below holds it as "join".
  const Answer first = call("cutdown_mark", mark(3.0, " Join "));
  ASSERT_TRUE(first.ok) << first.json;
  // One second past the end of the 30 second cutdown: still accepted, and stored as 30.0. A mark
  // at 31.5 is refused further down, so the tolerance ends somewhere between the two.
  const Answer second = call("cutdown_mark", mark(31.0, nullptr, 8));
  ASSERT_TRUE(second.ok) << second.json;

  const json notes = json::parse(second.json);
  ASSERT_EQ(notes.size(), 2u);
  // Notes carry a key of a kind of their own, `kNotesStemsKeyKind`, not the kind the kept analysis
  // is filed under.
  const std::string key =
      structure::stems_key(structure::collect_track_stems(song_).stems, cutdown::kNotesStemsKeyKind);
  EXPECT_EQ(
      notes[0],
      json::parse(R"({"atUnix":7,"track":")" + key +
                  R"(","length":30.0,"mixType":"full","segments":[[0,2],[3,9]],"sourceSecs":[[0.0,4.0],[6.0,10.0]],)"
                  R"("joinsAt":[4.0],"endKind":"real","finalHitAt":null,"time":3.0,"word":"join"})"));
  EXPECT_EQ(notes[1]["atUnix"], 8);
  EXPECT_EQ(notes[1]["time"], 30.0);
  EXPECT_EQ(notes[1]["word"], nullptr);
  EXPECT_TRUE(fs::exists(folders_.roaming_folder() / "cutdown-notes.jsonl"));

  // The folder's notes are those of its stems as they are now, and the export holds them all.
  EXPECT_EQ(json::parse(call("cutdown_notes", {{"folder", song_.string()}}).json), notes);
  const Answer text = call("cutdown_notes_text", json::object());
  ASSERT_TRUE(text.ok) << text.json;
  EXPECT_EQ(json::parse(text.json)["count"], 2);
  // Parsed twice: the answer is JSON whose `text` is itself a JSON document held in a string.
  EXPECT_EQ(json::parse(json::parse(text.json)["text"].get<std::string>())["notes"], notes);
}

TEST_F(CutdownScreen, AMarkWithoutATimeStampTakesTheClocks) {
  // The clock is read before and after the call, so the stamp is checked against a range and the
  // test holds even when the second turns over in between.
  const auto before = now_unix_secs();
  const Answer marked = call("cutdown_mark", mark(1.0, nullptr, nullptr));
  ASSERT_TRUE(marked.ok) << marked.json;
  const auto at = json::parse(marked.json)[0]["atUnix"].get<std::int64_t>();
  EXPECT_GE(at, before);
  EXPECT_LE(at, now_unix_secs());
  // Zero is a time stamp like any other and mustn't be taken for a missing one. The note is at
  // index 1 because the first mark is still in the store.
  EXPECT_EQ(json::parse(call("cutdown_mark", mark(2.0, nullptr, 0)).json)[1]["atUnix"], 0);
}

TEST_F(CutdownScreen, RefusedMarksAnswerTheirSentenceAndStoreNothing) {
  // Without a candidate nothing counts as heard, which the user is told in a plain sentence. A
  // candidate without its length is a malformed argument instead, and is answered as invalid
  // `heard` below.
  json unheard = mark(1.0);
  unheard["heard"].erase("candidate");
  json no_length = mark(1.0);
  no_length["heard"].erase("length");
  // Complete and valid but for its folder, which exists by the time of the call and was never
  // granted, so the refusal can come from the grant alone.
  const json elsewhere = {
      {"folder", (dir_ / "Other").string()}, {"heard", mark(1.0)["heard"]}, {"mixType", "full"}, {"time", 1.0}};
  make_song(dir_, "Other");
  struct Case {
    json args;
    std::string sentence;
  };
  const Case cases[] = {
      {unheard, "Listen to the cutdown first, then mark the moment."},
      {mark(31.5), "That moment isn't inside the cutdown."},
      {mark(-1.0), "That moment isn't inside the cutdown."},
      {mark(1.0, "chorus"), "The word is one of: join, section, ending, level, repeats, mix."},
      {elsewhere, "Vorn opens only the files and folders you chose or it made."},
  };
  for (const auto& c : cases) {
    const Answer refused = call("cutdown_mark", c.args);
    EXPECT_FALSE(refused.ok) << c.sentence;
    EXPECT_EQ(sentence(refused), c.sentence);
  }
  // Wrong shapes, not wrong choices: a length left out, and a number where the word should be
  // text. Just the start of the sentence is compared, up to the command's name.
  for (const auto& [args, key] : {std::pair{no_length, "heard"}, std::pair{mark(1.0, 5), "word"}}) {
    const Answer invalid = call("cutdown_mark", args);
    EXPECT_FALSE(invalid.ok) << key;
    EXPECT_TRUE(sentence(invalid).starts_with("invalid args `" + std::string(key) + "` for command `cutdown_mark`"))
        << sentence(invalid);
  }
  EXPECT_FALSE(fs::exists(folders_.roaming_folder() / "cutdown-notes.jsonl"));
}

TEST_F(CutdownScreen, NotesOfStemsSinceChangedAreNotShownButStayInTheExport) {
  ASSERT_TRUE(call("cutdown_mark", mark(1.0)).ok);
  const fs::path bass = song_ / "Bass.wav";
  // Moved on from the file's own time, so the change is certain without waiting for the clock. The
  // bytes stay the same: the time alone is enough to change the key.
  fs::last_write_time(bass, fs::last_write_time(bass) + std::chrono::seconds(5));

  EXPECT_EQ(call("cutdown_notes", {{"folder", song_.string()}}).json, "[]");
  EXPECT_EQ(json::parse(call("cutdown_notes_text", json::object()).json)["count"], 1);
}

TEST_F(CutdownScreen, WithoutAStoreTheNotesAreNoneAndTheExportIsEmpty) {
  EXPECT_EQ(call("cutdown_notes", {{"folder", song_.string()}}).json, "[]");
  const json text = json::parse(call("cutdown_notes_text", json::object()).json);
  EXPECT_EQ(text["count"], 0);
  // Compared as exact text, so indentation, key order and the version are all part of what is
  // checked here.
  EXPECT_EQ(text["text"], "{\n  \"vornCutdownNotes\": 1,\n  \"appVersion\": \"0.1.0\",\n  \"notes\": []\n}");
}

TEST_F(CutdownScreen, AScreenSavedWithTheStemsKeyComesBackUntilAStemChanges) {
  const Answer key = call("cutdown_stems_key", {{"folder", song_.string()}});
  ASSERT_TRUE(key.ok) << key.json;
  const std::string stems_key = json::parse(key.json).get<std::string>();
  EXPECT_EQ(stems_key, structure::stems_key(structure::collect_track_stems(song_).stems, 4));
  EXPECT_EQ(call("cutdown_stems_key", {{"folder", song_.string()}}).json, key.json);

  const json state = {{"lengths", {60, 30}}, {"found", true}};
  // The folder as the page may spell it: resolved before anything is kept.
  const Answer saved =
      call("cutdown_memory_save", {{"folder", song_.string() + "/"}, {"stemsKey", stems_key}, {"state", state}});
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.json, "null");
  // The keys come back sorted by name, "found" before "lengths", whatever order they were saved
  // in, because nlohmann's `json` keeps objects sorted. A null `stale` means the stems still match
  // the saved key.
  EXPECT_EQ(call("cutdown_memory_load", {{"folder", song_.string()}}).json,
            R"({"state":{"found":true,"lengths":[60,30]},"stale":null})");

  const fs::path bass = song_ / "Bass.wav";
  fs::last_write_time(bass, fs::last_write_time(bass) + std::chrono::seconds(5));
  EXPECT_NE(json::parse(call("cutdown_stems_key", {{"folder", song_.string()}}).json), stems_key);
  EXPECT_EQ(json::parse(call("cutdown_memory_load", {{"folder", song_.string()}}).json)["stale"],
            "The stems in this folder have changed since these edits were found: press Find edits again.");

  // Null forgets, as does leaving the state out, twice over.
  ASSERT_TRUE(
      call("cutdown_memory_save", {{"folder", song_.string()}, {"stemsKey", stems_key}, {"state", nullptr}}).ok);
  EXPECT_EQ(call("cutdown_memory_load", {{"folder", song_.string()}}).json, "null");
  EXPECT_TRUE(call("cutdown_memory_save", {{"folder", song_.string()}, {"stemsKey", stems_key}}).ok);
}

TEST_F(CutdownScreen, AnEmptyObjectIsAStateLikeAnyOther) {
  // An empty object mustn't be treated like null, which forgets the screen. The key "k" isn't made
  // from the stems, so just the `state` of the answer is compared.
  ASSERT_TRUE(
      call("cutdown_memory_save", {{"folder", song_.string()}, {"stemsKey", "k"}, {"state", json::object()}}).ok);
  EXPECT_EQ(json::parse(call("cutdown_memory_load", {{"folder", song_.string()}}).json)["state"], json::object());
}

TEST_F(CutdownScreen, FolderCommandsRefuseFoldersThePageWasNotGranted) {
  const fs::path other = fs::canonical(make_song(dir_, "Other"));
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"cutdown_notes", {{"folder", other.string()}}},
           {"cutdown_stems_key", {{"folder", other.string()}}},
           {"cutdown_memory_load", {{"folder", other.string()}}},
           {"cutdown_memory_save", {{"folder", other.string()}, {"stemsKey", "k"}, {"state", 1}}}}) {
    const Answer refused = call(name, args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(sentence(refused), "Vorn opens only the files and folders you chose or it made.") << name;
  }
  // A relative path gets a sentence of its own, about its form and not about grants.
  EXPECT_EQ(sentence(call("cutdown_notes", {{"folder", "Song"}})), "That location isn't a full path Vorn can open.");
  EXPECT_FALSE(fs::exists(folders_.roaming_folder() / "cutdown-screens"));
}

TEST_F(CutdownScreen, WithoutADataFolderTheWritersRefuseAndTheReadersAnswerNothing) {
  // Both have to go, for the data folder to have no place left. The song's grant is already held
  // in the context, so the folder commands still get past that check.
  folders_.set("XDG_CONFIG_HOME", std::nullopt);
  folders_.set("HOME", std::nullopt);
  const std::string no_folder = "Vorn's data folder isn't available.";
  EXPECT_EQ(sentence(call("cutdown_mark", mark(1.0))), no_folder);
  EXPECT_EQ(sentence(call("cutdown_notes_text", json::object())), no_folder);
  EXPECT_EQ(sentence(call("cutdown_memory_save", {{"folder", song_.string()}, {"stemsKey", "k"}, {"state", 1}})),
            no_folder);
  // These two answer as they do when nothing was ever stored, so a page can open without a data
  // folder. The export above refuses, although it too just reads.
  EXPECT_EQ(call("cutdown_notes", {{"folder", song_.string()}}).json, "[]");
  EXPECT_EQ(call("cutdown_memory_load", {{"folder", song_.string()}}).json, "null");
}

}  // namespace
}  // namespace vorn::app
