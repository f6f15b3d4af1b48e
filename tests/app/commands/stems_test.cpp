/*
 * Takes a two-track song through planning and sending stems, with real WAV files, a real scan and
 * a destination folder on disk. The plan and the run both depend on a stored scan, because the
 * tracks in a request are named by the asset ids that the scan gave them. The tests check what is
 * written, what the audit log records and which paths the page may open afterwards. They also
 * check that a refused or stopped run leaves the destination empty. The preset list is tested
 * last, through the application's full command registration.
 */
#include "app/commands/stems.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <nlohmann/json.hpp>

#include "app/commands/files.hpp"
#include "app/commands/register.hpp"
#include "app/commands/scan.hpp"
#include "app/context.hpp"
#include "app/store/audit.hpp"
#include "core/audio/wav_writer.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

void write_tone(const fs::path& path, double hertz) {
  // A quarter of a second at 48 kHz in two channels: 12000 frames, so 24000 interleaved values.
  std::vector<float> samples(48000 / 4 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The whole-number division i / 2 gives the frame, so values 0 and 1 both belong to frame 0
    // and the two channels carry the same tone.
    samples[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i / 2) / 48000));
  }
  test::write_wav(path, 48000, 2, audio::SampleFormat::I24, samples);
}

// The result already has its quotes and escapes, so it is pasted into JSON text without adding
// any.
std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

class StemsCommandsOnAFolder : public ::testing::Test {
 protected:
  // Nothing is scanned yet, so a test can check the refusal that comes before a scan. The
  // destination is a sibling of the song folder and starts empty, which lets later checks treat
  // any entry in it as the run's work.
  void SetUp() override {
    register_scan_commands(dispatcher_);
    register_cancel_commands(dispatcher_);
    register_stems_commands(dispatcher_);
    root_ = folders_.dir() / "Song";
    write_tone(root_ / "Kick.wav", 60);
    write_tone(root_ / "Bass.wav", 110);
    destination_ = folders_.dir() / "Deliveries";
    fs::create_directories(destination_);
  }

  Answer call(const std::string& name, const std::string& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, name, args, std::move(channels));
  }

  void scan() {
    const auto answer = call("scan_folder", R"({"root":)" + quoted(root_) + R"(,"onEvent":"__CHANNEL__:1"})");
    ASSERT_TRUE(answer.ok) << answer.json;
  }

  // Builds the arguments for both commands; plan_stems is called without a channel and run_stems
  // with one. The destination is plain text, not a path, so that a relative one can be sent as it
  // stands.
  std::string args(const std::string& destination, bool with_channel = true, bool zip = false) {
    std::map<std::string, std::string> ids;
    if (auto stored = stored_scan(app_.state, root_)) {
      for (const auto& [rel, asset] : *stored) ids[rel] = asset.id;
    }
    // Before a scan there are no ids to look up. The placeholder keeps the request well formed, so
    // the answer is about the missing scan and not about the arguments.
    const auto id = [&](const std::string& rel) { return ids.contains(rel) ? ids.at(rel) : std::string("none"); };
    const std::string request = R"({"projectName":"Song","destination":)" + nlohmann::json(destination).dump() +
                                R"(,"format":"i24","mode":"allChannels","zip":)" + (zip ? "true" : "false") +
                                R"(,"tracks":[{"assetId":")" + id("Kick.wav") +
                                R"(","name":"Kick","group":"drums"},{"assetId":")" + id("Bass.wav") +
                                R"(","name":"Bass","group":"bass"}]})";
    return R"({"root":)" + quoted(root_) + R"(,"request":)" + request +
           (with_channel ? R"(,"onEvent":"__CHANNEL__:3"})" : "}");
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  fs::path root_;
  fs::path destination_;
};

TEST_F(StemsCommandsOnAFolder, RefuseBeforeLookingFurtherWhenPathsOrTheScanAreMissing) {
  EXPECT_EQ(sentence(call("plan_stems", args(destination_.string(), false))), "Scan the folder first.");
  // No scan is stored here either, so this answer shows that the destination is checked before the
  // scan is looked for.
  EXPECT_EQ(sentence(call("plan_stems", args("Deliveries", false))), "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call("run_stems", args(destination_.string()))), "Scan the folder first.");
  EXPECT_TRUE(fs::is_empty(destination_));
}

TEST_F(StemsCommandsOnAFolder, PlanThenSendWritesTheDeliveryAndRecordsIt) {
  scan();
  const Answer planned = call("plan_stems", args(destination_.string(), false));
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  EXPECT_EQ(plan["folderName"], "Song Stems (Vorn Audio)");
  EXPECT_EQ(plan["stems"].size(), 2u);
  // The number in front is the track's place in the request: Kick is first and becomes 01, Bass
  // follows as 02.
  EXPECT_EQ(plan["stems"][0]["file"], "01 Kick.wav");
  // Planning only answers what would be written; the destination must still be empty.
  EXPECT_TRUE(fs::is_empty(destination_));

  const Answer sent = call("run_stems", args(destination_.string()));
  ASSERT_TRUE(sent.ok) << sent.json;
  const auto result = nlohmann::json::parse(sent.json);
  EXPECT_EQ(result["outDir"], (destination_ / "Song Stems (Vorn Audio)").string());
  EXPECT_EQ(result["files"], 2);
  EXPECT_TRUE(result["zipPath"].is_null());
  EXPECT_TRUE(fs::exists(destination_ / "Song Stems (Vorn Audio)/02 Bass.wav"));
  const auto entries = test::audit_entries();
  // A single entry shows that the run was recorded and the plan before it was not.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::SendStems);
  EXPECT_EQ(entries[0].summary, "2 stem files written from bar 1");
  EXPECT_FALSE(app_.state.build_running.load());
}

TEST_F(StemsCommandsOnAFolder, ThePageOpensTheSheetTheStemsAndTheZipItWrote) {
  register_file_commands(dispatcher_);
  // The opener is replaced by a recording one, so the calls below are noted and don't start a
  // program on the machine.
  app_.opener = std::make_unique<test::RecordingOpener>();
  scan();
  const Answer sent = call("run_stems", args(destination_.string(), true, true));
  ASSERT_TRUE(sent.ok) << sent.json;
  const auto result = nlohmann::json::parse(sent.json);
  ASSERT_TRUE(result["zipPath"].is_string()) << sent.json;
  const fs::path out_dir = result["outDir"].get<std::string>();
  // Covers the sheet at its reported path, the PDF sheet, one stem, the output folder itself and
  // the zip.
  for (const fs::path& written : {fs::path(result["sheetPath"].get<std::string>()), out_dir / "Info sheet.pdf",
                                  out_dir / "02 Bass.wav", out_dir, fs::path(result["zipPath"].get<std::string>())}) {
    EXPECT_EQ(call("open_file", R"({"path":)" + quoted(written) + "}"), (Answer{true, "null"})) << written;
  }
  // Only what the run wrote: the folder the stems went into is the user's.
  std::ofstream(destination_ / "Notes.txt") << "the user's own";
  // Notes.txt lies beside the output folder, not in it. Writing into the destination must not open
  // the rest of that folder to the page.
  EXPECT_EQ(sentence(call("open_file", R"({"path":)" + quoted(destination_ / "Notes.txt") + "}")),
            "Vorn opens only the files and folders you chose or it made.");
}

TEST_F(StemsCommandsOnAFolder, AStopLeavesNothingAndOneWritingJobRunsAtATime) {
  scan();
  auto channels = std::make_shared<test::ActingChannels>();
  // The stop is sent from within the delivery of the started message, so it reaches the run at a
  // known point and needs no timing. The handler captures by reference and is used only while this
  // test's locals are alive.
  channels->on_message = [&](const nlohmann::json& m) {
    if (m["type"] == "started") call_and_wait(dispatcher_, app_, "cancel_build", "{}");
  };
  EXPECT_EQ(sentence(call("run_stems", args(destination_.string()), channels)),
            "Stopped before finishing. Nothing was changed.");
  // Both checks matter: no partly written folder may remain, and a stopped run must not appear in
  // the audit log as a delivery.
  EXPECT_TRUE(fs::is_empty(destination_));
  EXPECT_TRUE(test::audit_entries().empty());

  // Set by hand to stand for another job that is writing; the second request must be refused
  // before it creates anything.
  app_.state.build_running = true;
  EXPECT_EQ(sentence(call("run_stems", args(destination_.string()))), "A build is already running.");
  EXPECT_TRUE(fs::is_empty(destination_));
  app_.state.build_running = false;
}

TEST(StemsCommands, StemPresetsAnswersTheSixPresetsInOrder) {
  Dispatcher dispatcher;
  register_commands(dispatcher);  // the app's own list of commands offers it
  AppContext app;
  const Answer answer = call_and_wait(dispatcher, app, "stem_presets", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto presets = nlohmann::json::parse(answer.json);
  ASSERT_TRUE(presets.is_array());
  std::vector<std::string> ids;
  for (const auto& preset : presets) ids.push_back(preset["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"library", "sync", "dub", "mixEngineer", "mastering", "dj"}));
  // Positions follow the ids compared above, so 3 is mixEngineer, 0 is library and 5 is dj.
  const auto& mix_engineer = presets[3];
  EXPECT_EQ(mix_engineer["alternates"], nlohmann::json::array());
  EXPECT_EQ(mix_engineer["altNaming"], "");
  EXPECT_TRUE(mix_engineer["sampleRate"].is_null());
  EXPECT_EQ(presets[0]["alternates"][4]["groups"],
            nlohmann::json::parse(R"(["drums","percussion","bass","guitars","keys"])"));
  EXPECT_EQ(presets[5]["layout"][2]["name"], "Music");
  // The spec comes last, and the DJ pack's allows 44.1 and 48 kHz, 24-bit, stereo WAV only.
  const auto ordered = nlohmann::ordered_json::parse(answer.json);
  // The ordered parser keeps the keys as they stand in the text, so the one before the end is the
  // last one written. The default parser sorts them and couldn't show this.
  EXPECT_EQ(std::prev(ordered[5].end()).key(), "spec");
  EXPECT_EQ(ordered[5]["spec"]["audio"].dump(),
            R"({"sampleRates":[44100,48000],"bitDepths":[24],"formats":["wav"],"channels":[2]})");
}

}  // namespace
}  // namespace vorn::app
