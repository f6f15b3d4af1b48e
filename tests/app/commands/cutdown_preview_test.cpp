/*
 * Drives the preview, audition and "another edit" commands through the dispatcher against one
 * generated song shared by the whole suite. A preview analyses the track and leaves that analysis
 * in the app state; the audition and another-edit calls then work from it and are refused once the
 * stems no longer match. The fixture is new for each case, so the kept analysis and the grants
 * start afresh, while the song's folder carries over and has to be left as it was found. Failures
 * come back as a JSON string holding the sentence the user reads, and the cases compare those
 * sentences.
 */
#include "app/commands/cutdown_preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/cutdown_files.hpp"
#include "core/analysis/beats.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;

constexpr std::string_view kStopped = "Stopped before finishing. Nothing was changed.";
// Which of the two stale sentences comes back depends on the request: this one answers a call that
// sent a stems key, kStaleAnalysis one that sent none.
constexpr std::string_view kStaleKey =
    "The stems in this folder have changed since these edits were found: press Find edits again.";
constexpr std::string_view kStaleAnalysis = "The stems in this folder have changed: press Find edits again.";

// One song for every case, 36 bars at 120 bpm: long enough for a minute's edit, quick to make and analyse.
const fs::path& song_folder() {
  // Kept by value so the made song is removed when the tests end.
  static const test::TempDir dir;
  // The folder is built from dir, so dir has to be declared first; statics are destroyed in
  // reverse order, which keeps the directory alive as long as the path to it.
  static const fs::path folder = [] {
    auto song = test::make_song(
        dir.path(),
        test::SongPlan{
            .bpm = 120,
            .sections = {{"intro", 2}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 2}},
            .ending = test::SongEnding::RingingHit,
            .seed = 31,
            .title = "Previewed Song"});
    // An ASSERT can't be used in a lambda that returns a value. The empty path returned instead is
    // what SetUp checks for, so each case then stops there.
    EXPECT_TRUE(song) << "the song could not be made";
    if (!song) return fs::path();
    // A return of the vocal, which plays only while it sings and sounds like it: a stem with a role to explain.
    // Sent at a lower level, as a return is: a sample-for-sample copy would be left out as a copy of the vocal.
    auto vocal = test::decode_wav(song->folder / "Lead Vocal.wav");
    // Half the amplitude is about 6 dB down: a sample of 0.8 becomes 0.4, with the shape of the
    // sound unchanged.
    for (float& sample : vocal.samples) sample *= 0.5f;
    test::write_wav(song->folder / "Throw FX.wav", *vocal.info.sample_rate, static_cast<std::uint16_t>(vocal.channels),
                    audio::SampleFormat::I24, vocal.samples);
    return fs::canonical(song->folder);
  }();
  return folder;
}

// The keys of a JSON object in the order its text gives them.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A folder that doesn't exist gives an empty list rather than an exception, since errors go to ec
// and end the loop. The cases that expect no audition rely on this, as the audition folder may
// never have been made. Paths stay in the order the iterator gives them, unsorted.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) found.push_back(it->path());
  }
  return found;
}

class CutdownPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The beat model is read once a process; ctest gives each suite its own.
    vorn::test::use_shipped_beat_model();
    ASSERT_NE(analysis::beat_model_state(), analysis::BeatModelState::Unavailable)
        << "an earlier suite of this process asked for the beat model without its path: run this suite alone";
    register_commands(dispatcher_);
    song_ = song_folder();
    ASSERT_FALSE(song_.empty());
    // Without this grant the commands refuse the folder, as the ungranted folder in the refusal
    // case shows.
    app_.grants.allow_folder(song_);
  }

  Answer call(const std::string& name, const json& args) { return call_and_wait(dispatcher_, app_, name, args.dump()); }
  // A null argument leaves "lengths" out of the request, so the command picks its own. An empty
  // array is still sent and means something else: no lengths at all.
  Answer preview_answer(const json& lengths = nullptr) {
    json args = {{"folder", song_.string()}};
    if (!lengths.is_null()) args["lengths"] = lengths;
    return call("cutdown_preview", args);
  }
  // After a failed call this returns a null value, having already recorded the failure with the
  // command's own answer.
  json preview(const json& lengths = nullptr) {
    const Answer answer = preview_answer(lengths);
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? json::parse(answer.json) : json();
  }
  // Expects a failed answer. Its JSON must be a plain string, because get throws on any other
  // type.
  static std::string sentence(const Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    return json::parse(answer.json).get<std::string>();
  }
  fs::path auditions() const { return folders_.cache() / "audio.vorn.desktop" / "cutdowns" / "audition"; }
  // Works the key out afresh from the folder, so it can be held against the one the command
  // reported.
  std::string stems_key() const {
    return structure::stems_key(structure::collect_track_stems(song_).stems, structure::kCutdownStemsKeyKind);
  }

  // Declared first, so the test's own app folders are in place before the dispatcher and context
  // are constructed and go away after them.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  fs::path song_;
};

TEST_F(CutdownPreview, FindsTheCandidatesOfAMinuteHalfAMinuteAndFifteenSecondsWithTheTrackMap) {
  const Answer answer = preview_answer();
  ASSERT_TRUE(answer.ok) << answer.json;
  const json map = json::parse(answer.json);
  // The page reads the map's keys in this order.
  EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(answer.json)),
            (std::vector<std::string>{"track", "duration", "tempo", "meter", "key", "grid", "bars", "sections",
                                      "ending", "stems", "roles", "leftOut", "lengths", "mixTypes", "stemsKey"}));
  // No lengths were sent, so these three are the command's default: 60, 30 and 15 seconds, longest
  // first.
  ASSERT_EQ(map["lengths"].size(), 3u) << map["lengths"];
  const std::vector<double> lengths = {60, 30, 15};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const json& entry = map["lengths"][i];
    SCOPED_TRACE(entry.dump());
    EXPECT_EQ(entry["length"], lengths[i]);
    EXPECT_EQ(entry["refused"], nullptr);
    ASSERT_FALSE(entry["candidates"].empty());
    EXPECT_TRUE(entry["candidates"][0]["segments"].is_array());
  }
  EXPECT_EQ(map["stemsKey"], stems_key());
  EXPECT_GE(map["stems"].size(), 2u);

  // The roles are those the prepared stems settled, in their order, the same the renders use.
  ASSERT_TRUE(app_.state.cutdown_analyses.kept);
  // Reads the analysis the preview left behind, so the roles the page is told can be compared with
  // the planner's own reasons, as pairs of stem and why.
  const edits::CutdownPlanner& planner = *app_.state.cutdown_analyses.kept->track;
  json roles = json::array();
  for (const auto& reason : planner.prepared(cutdown::spectral_shape_measures()).roles.why) {
    roles.push_back({reason.stem, reason.why});
  }
  EXPECT_EQ(map["roles"], roles);
  ASSERT_FALSE(map["roles"].empty());
  EXPECT_EQ(map["roles"].back()[0], "Throw FX") << map["roles"];

  // Lengths of the page's own, in its order, from the same analysis; an empty list asks for none.
  const edits::CutdownPlanner* kept = &planner;
  const json asked = preview(json::array({20, 12.5}));
  ASSERT_EQ(asked["lengths"].size(), 2u);
  EXPECT_EQ(asked["lengths"][0]["length"], 20.0);
  EXPECT_EQ(asked["lengths"][1]["length"], 12.5);
  EXPECT_EQ(preview(json::array())["lengths"], json::array());
  EXPECT_EQ(app_.state.cutdown_analyses.kept->track.get(), kept) << "the track was analysed once";
}

TEST_F(CutdownPreview, RefusesLengthsThatAreNotNumbersOrOutsideFiveToThreeHundredSeconds) {
  // The text "15" isn't converted to a number. The sentence has to name both the argument and the
  // command, so a wrong call can be traced.
  const std::string words = sentence(call("cutdown_preview", {{"folder", song_.string()}, {"lengths", {30, "15"}}}));
  EXPECT_NE(words.find("lengths"), std::string::npos) << words;
  EXPECT_NE(words.find("cutdown_preview"), std::string::npos) << words;
  // One length out of range refuses the whole request, although 30 alone would be accepted; 301 is
  // the first whole second past the upper limit.
  EXPECT_EQ(sentence(call("cutdown_preview", {{"folder", song_.string()}, {"lengths", {30, 301}}})),
            "A cutdown can be 5 to 300 seconds long.");

  const test::TempDir elsewhere;
  // The folder is really created, so the refusal is about the missing grant and not about a
  // missing folder.
  fs::create_directories(elsewhere / "Other");
  EXPECT_EQ(sentence(call("cutdown_preview", {{"folder", fs::canonical(elsewhere / "Other").string()}})),
            "Vorn opens only the files and folders you chose or it made.");
}

TEST_F(CutdownPreview, AnAuditionIsWrittenOnlyInsideTheAuditionFolderAndGrantedToThePage) {
  // Listed before anything is rendered, to be compared after the audition and again after the
  // refused call.
  const std::vector<fs::path> song_files = files_in(song_);
  const json map = preview(json::array({30}));
  const json offered = map["lengths"][0]["candidates"];
  ASSERT_FALSE(offered.empty());

  const Answer heard = call("cutdown_audition", {{"folder", song_.string()},
                                                 {"choice", {{"length", 30}, {"candidate", 0}}},
                                                 {"mixType", "full"},
                                                 {"stemsKey", map["stemsKey"]}});
  ASSERT_TRUE(heard.ok) << heard.json;
  const json answer = json::parse(heard.json);
  EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(heard.json)), (std::vector<std::string>{"path", "made"}));
  const fs::path path = answer["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), auditions());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // name begins with this prefix.
  EXPECT_EQ(path.filename().string().rfind("audition-full-", 0), 0u) << path;
  EXPECT_EQ(path.extension(), ".wav");
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_TRUE(app_.grants.allowed(path)) << "the page's player may open it";
  EXPECT_EQ(answer["made"]["length"], 30.0);
  // The audition must play the very edit that was offered: candidate 0 in the request is the first
  // entry of the preview's list for that length.
  EXPECT_EQ(answer["made"]["candidate"]["segments"], offered[0]["segments"]);
  EXPECT_EQ(files_in(song_), song_files) << "nothing beside the stems";

  // A mix word that would lead out of the folder names no file at all.
  const std::vector<fs::path> before = files_in(folders_.dir().path());
  const std::string refused = sentence(call(
      "cutdown_audition", {{"folder", song_.string()}, {"choice", {{"length", 30}}}, {"mixType", "../../escaped"}}));
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(files_in(folders_.dir().path()), before);
  EXPECT_EQ(files_in(song_), song_files);
}

TEST_F(CutdownPreview, ListeningToStemsChangedSinceThePreviewIsRefusedAndWritesNothing) {
  const json map = preview(json::array({15}));
  const std::string key = map["stemsKey"];
  const fs::path stem = structure::collect_track_stems(song_).stems.front().path;
  const auto written = fs::last_write_time(stem);
  // Moves the stem's modification time on by five seconds and leaves its audio alone. That alone
  // has to count as a change of the stems.
  fs::last_write_time(stem, written + std::chrono::seconds(5));

  const json choice = {{"length", 15}, {"candidate", 0}};
  const json ask = {{"length", 15}, {"current", {{"segments", map["lengths"][0]["candidates"][0]["segments"]}}}};
  struct Case {
    const char* command;
    json args;
    std::string_view said;
  };
  // Both commands are tried with the preview's key and without it. The key catches a page that is
  // out of date, and the kept analysis is checked even when the page sends no key.
  const std::vector<Case> cases = {
      {"cutdown_audition", {{"choice", choice}, {"stemsKey", key}}, kStaleKey},
      {"cutdown_another", {{"ask", ask}, {"stemsKey", key}}, kStaleKey},
      // Without a key the kept analysis of the other stems is still no analysis of these.
      {"cutdown_audition", {{"choice", choice}}, kStaleAnalysis},
      {"cutdown_another", {{"ask", ask}}, kStaleAnalysis},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["folder"] = song_.string();
    args["mixType"] = "full";
    SCOPED_TRACE(std::string(c.command) + " " + args.dump());
    EXPECT_EQ(sentence(call(c.command, args)), c.said);
  }
  // The song is shared with the other cases, so the old time has to go back. The checks in the
  // loop are EXPECTs, which let the test run on to this line after a mismatch.
  fs::last_write_time(stem, written);
  EXPECT_TRUE(files_in(auditions()).empty());
}

TEST_F(CutdownPreview, AnotherEditWithFewerJoinsThanNoneIsNoEditAndWritesNoAudition) {
  // The preview comes first because the call below sends no stems key and works from the analysis
  // this one keeps.
  ASSERT_FALSE(preview(json::array({30})).is_null());
  // The current edit is a single segment, 0 to 15, and so has no join. Fewer than none can't be
  // met, which makes the outcome certain.
  const json ask = {
      {"length", 30}, {"change", "fewerJoins"}, {"current", {{"segments", {{0, 15}}}, {"endKind", "real"}}}};
  const Answer tried = call("cutdown_another", {{"folder", song_.string()}, {"ask", ask}, {"mixType", "full"}});
  // Finding no edit is a successful answer, not an error: the path, the edit and what was made are
  // null, and "none" holds the reason as a sentence.
  ASSERT_TRUE(tried.ok) << tried.json;
  const json answer = json::parse(tried.json);
  EXPECT_EQ(answer["path"], nullptr);
  EXPECT_EQ(answer["tried"]["edit"], nullptr);
  EXPECT_EQ(answer["tried"]["made"], nullptr);
  EXPECT_TRUE(answer["tried"]["none"].is_string() && !answer["tried"]["none"].get<std::string>().empty()) << answer;
  EXPECT_TRUE(files_in(auditions()).empty());
}

TEST_F(CutdownPreview, AnotherEditIsADifferentEditWithItsAuditionOrTheSentenceWhyNone) {
  const json map = preview(json::array({30}));
  const json offered = map["lengths"][0]["candidates"];
  ASSERT_FALSE(offered.empty());
  const json current = {{"segments", offered[0]["segments"]}, {"endKind", offered[0]["endKind"]}};

  // The edit on screen is also listed as seen. The extra "note" key is the page's own, and the
  // command has to accept the request with it.
  const json ask = {{"length", 30}, {"current", current}, {"seen", json::array({current})}, {"note", "page's own"}};
  const Answer tried = call("cutdown_another", {{"folder", song_.string()}, {"ask", ask}, {"mixType", "instrumental"}});
  ASSERT_TRUE(tried.ok) << tried.json;
  const json answer = json::parse(tried.json);
  const auto in_order = nlohmann::ordered_json::parse(tried.json);
  EXPECT_EQ(keys_of(in_order), (std::vector<std::string>{"path", "tried"}));
  EXPECT_EQ(keys_of(in_order["tried"]), (std::vector<std::string>{"edit", "made", "none", "failed"}));
  const json& edit = answer["tried"]["edit"];
  // Whether another edit exists is up to the search, so both outcomes pass. What is fixed is that
  // the fields agree: no edit goes with a reason and no file, an edit goes with a file and no
  // reason.
  if (edit.is_null()) {
    EXPECT_EQ(answer["path"], nullptr);
    EXPECT_TRUE(answer["tried"]["none"].is_string());
    EXPECT_TRUE(files_in(auditions()).empty());
  } else {
    EXPECT_NE(edit["segments"], current["segments"]);
    EXPECT_EQ(edit["asked"], true);
    EXPECT_EQ(answer["tried"]["none"], nullptr);
    const fs::path path = answer["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), auditions());
    EXPECT_EQ(path.filename().string().rfind("audition-instrumental-", 0), 0u) << path;
    EXPECT_TRUE(fs::is_regular_file(path));
  }
  for (const json& failed : answer["tried"]["failed"]) {
    EXPECT_TRUE(failed.contains("segments")) << failed;
  }

  // What to change must be one of the four; the edit on screen must be named.
  const json middle = {{"length", 30}, {"change", "middle"}, {"current", current}};
  const std::string words =
      sentence(call("cutdown_another", {{"folder", song_.string()}, {"ask", middle}, {"mixType", "full"}}));
  EXPECT_NE(words.find("ask"), std::string::npos) << words;
  EXPECT_NE(words.find("cutdown_another"), std::string::npos) << words;
  EXPECT_FALSE(
      call("cutdown_another", {{"folder", song_.string()}, {"ask", {{"length", 30}}}, {"mixType", "full"}}).ok);
}

TEST_F(CutdownPreview, AStopWhileTheTrackIsAnalysedEndsThePreviewAndKeepsNothing) {
  // Sent without waiting, so that the stop can be given while the preview is still at work.
  auto answer = test::send_call(dispatcher_, app_, "cutdown_preview", json({{"folder", song_.string()}}).dump());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A stop reaches only jobs already registered, so the test waits for the preview to appear in
  // the count before cancelling. The deadline keeps a preview that never starts from hanging the
  // suite.
  while (app_.state.cutdown_cancel.running() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(app_.state.cutdown_cancel.running(), 1u) << "the preview never started";
  ASSERT_TRUE(call("cutdown_cancel", json::object()).ok);
  // The wait is bounded because get would block for as long as a job that ignored its flag kept
  // running.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(sentence(answer.get()), kStopped);
  EXPECT_FALSE(app_.state.cutdown_analyses.kept);
  EXPECT_EQ(app_.state.cutdown_cancel.running(), 0u);
}

}  // namespace
}  // namespace vorn::app
