// The Cutdowns screen's notes and memory as scripts reach them, through `vorn-audio invoke`: a folder prepared
// (and so granted), its stems key, a remembered screen saved and loaded, a moment marked on the analysed track,
// the track's notes and the export of them all.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/structure/stems_key.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tones.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Two stems of a steady twenty seconds: enough for the analysis to lay its bar lines.
fs::path two_stem_song(const test::TempDir& dir) {
  const fs::path song = dir / "Song";
  test::write_wav(song / "Bass.wav", 48'000, 2, audio::SampleFormat::I16, test::sine(48'000, 2, 20.0, {.hz = 110.0}));
  test::write_wav(song / "Keys.wav", 48'000, 2, audio::SampleFormat::I16, test::sine(48'000, 2, 20.0, {.hz = 440.0}));
  // The path must exist before it can be made canonical, so this comes after the writing.
  return fs::canonical(song);
}

std::string args(const json& value) { return value.dump(); }

TEST(CutdownScreenProgram, KeepsAScreenAndTheNotesOfAMarkedMoment) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path song = two_stem_song(dir);
  const json folder = {{"folder", song.string()}};
  // The same stems give two keys, one for the remembered screen and one for the notes, because the
  // kind number differs. Both are taken before the stem is touched further down.
  const std::string key = structure::stems_key(structure::collect_track_stems(song).stems, 4);
  const std::string notes_key = structure::stems_key(structure::collect_track_stems(song).stems, 2);
  // The program gives this back just as it was saved; the test relies on no meaning inside it.
  const json state = {{"found", {{"30", "intro"}}}};
  // Describes the edit the user was hearing. Its single segment and its final hit at 29.0 reappear
  // in the stored note.
  const json heard = {{"length", 30.0},
                      {"candidate", json::parse(R"({"segments":[[0,2]],"end_kind":"real"})")},
                      {"joins", json::array()},
                      {"final_hit", {{"at", 29.0}}}};

  // Seven commands in one process, so results[n] answers the command at place n, counting from 0:
  // the key is 1, the mark 4 and the exported text 6.
  const auto run = test::invoke_program_within(
      std::chrono::seconds(300), VORN_PROGRAM, home.path(),
      {"prepare_source", args({{"path", song.string()}}), "cutdown_stems_key", args(folder), "cutdown_memory_save",
       args({{"folder", song.string()}, {"stemsKey", key}, {"state", state}}), "cutdown_memory_load", args(folder),
       "cutdown_mark",
       args({{"folder", song.string()},
             {"heard", heard},
             {"mixType", "full"},
             {"time", 2.5},
             {"word", "Ending"},
             {"atUnix", 42}}),
       "cutdown_notes", args(folder), "cutdown_notes_text", "{}"});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 7u);
  EXPECT_EQ(run.results[1], key);
  EXPECT_EQ(run.results[2], nullptr);
  // The stems are unchanged since the save, so "stale" is null.
  EXPECT_EQ(run.results[3], json({{"state", state}, {"stale", nullptr}}));

  const json& marked = run.results[4];
  ASSERT_EQ(marked.size(), 1u) << marked;
  // The time was passed in, which keeps the note the same on every run.
  EXPECT_EQ(marked[0]["atUnix"], 42);
  EXPECT_EQ(marked[0]["track"], notes_key);
  EXPECT_EQ(marked[0]["segments"], json::parse("[[0,2]]"));
  // One source time for each segment, and there is one segment.
  EXPECT_EQ(marked[0]["sourceSecs"].size(), 1u);
  EXPECT_EQ(marked[0]["finalHitAt"], 29.0);
  EXPECT_EQ(marked[0]["time"], 2.5);
  // Sent as "Ending": the word is stored in lower case.
  EXPECT_EQ(marked[0]["word"], "ending");
  // The mark answers with the track's list of notes, the same list that asking for the notes
  // gives.
  EXPECT_EQ(run.results[5], marked);
  EXPECT_EQ(run.results[6]["count"], 1);
  const json exported = json::parse(run.results[6]["text"].get<std::string>());
  EXPECT_EQ(exported["vornCutdownNotes"], 1);
  EXPECT_EQ(exported["notes"], marked);

  // Another run, after a stem was saved again: the screen comes back stale and the notes are another track's.
  const fs::path bass = song / "Bass.wav";
  // Only the modification time moves, and the sound stays the same; that is enough to give the
  // stems another key.
  fs::last_write_time(bass, fs::last_write_time(bass) + std::chrono::seconds(5));
  // The second save carries no "state", which clears the memory, so the last load answers null.
  const auto later =
      test::invoke_program(VORN_PROGRAM, home.path(),
                           {"prepare_source", args({{"path", song.string()}}), "cutdown_memory_load", args(folder),
                            "cutdown_notes", args(folder), "cutdown_memory_save",
                            args({{"folder", song.string()}, {"stemsKey", key}}), "cutdown_memory_load", args(folder)});
  ASSERT_EQ(later.code, 0) << later.errors;
  ASSERT_EQ(later.results.size(), 5u);
  // The old screen still comes back beside the warning, so stale does not mean lost.
  EXPECT_EQ(later.results[1]["state"], state);
  EXPECT_EQ(later.results[1]["stale"],
            "The stems in this folder have changed since these edits were found: press Find edits again.");
  // Notes are looked up by the key of the stems, so under the new key there are none.
  EXPECT_EQ(later.results[2], json::array());
  EXPECT_EQ(later.results[4], nullptr);
}

TEST(CutdownScreenProgram, RefusesAFolderThePageWasNotGivenAndAMarkOutsideTheCutdown) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path song = two_stem_song(dir);
  // No prepare_source comes first here, so the folder was never granted and even asking for its
  // key is refused.
  const auto ungranted =
      test::invoke_program(VORN_PROGRAM, home.path(), {"cutdown_stems_key", args({{"folder", song.string()}})});
  EXPECT_NE(ungranted.code, 0);
  EXPECT_NE(ungranted.errors.find("Vorn opens only the files and folders you chose or it made."), std::string::npos)
      << ungranted.errors;

  // The cutdown lasts 15 seconds and the mark below is at 16.5, which is 1.5 seconds past its end.
  const json heard = {{"length", 15.0}, {"candidate", json::parse(R"({"segments":[[0,1]],"end_kind":"real"})")}};
  const auto outside = test::invoke_program_within(
      std::chrono::seconds(300), VORN_PROGRAM, home.path(),
      {"prepare_source", args({{"path", song.string()}}), "cutdown_mark",
       args({{"folder", song.string()}, {"heard", heard}, {"mixType", "full"}, {"time", 16.5}})});
  EXPECT_NE(outside.code, 0);
  // The wording matters as well as the exit code: it shows that the mark itself was refused, not
  // the folder.
  EXPECT_NE(outside.errors.find("That moment isn't inside the cutdown."), std::string::npos) << outside.errors;
  // A refused mark must not even create the notes file.
  EXPECT_FALSE(fs::exists(home / "config" / "audio.vorn.desktop" / "cutdown-notes.jsonl"));
}

}  // namespace
}  // namespace vorn
