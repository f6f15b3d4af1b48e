/*
 * Runs the cutdown command from request to files on disk and back through the undo. A run measures
 * the track, renders the lengths, writes the mixes, tags and fingerprints them, and with a spec
 * also checks the folder and leaves a receipt. The cases follow this through the reply, the events
 * on the page's channel, the audit log and the output folder. The fixture generates a new song for
 * each case, so a case may write into the track folder. The last test only asks the dispatcher
 * where the undo commands run.
 */
#include "app/commands/cutdown_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "core/analysis/beats.hpp"
#include "core/base/sha256.hpp"
#include "core/spec/spec_write.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A granted track folder of a short generated song (forty bars at 120 BPM, a sung lead), its cutdowns made beside
// it.
class CutdownRun : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    vorn::test::use_shipped_beat_model();
    song_ = test::make_song(
        dir_.path(),
        test::SongPlan{
            .bpm = 120,
            .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
            .ending = test::SongEnding::RingingHit,
            .seed = 11,
            .title = "Song"});
    ASSERT_TRUE(song_);
    // Made canonical once, because the paths in the replies are compared with ones built from this
    // folder as plain strings.
    folder_ = fs::canonical(song_->folder);
    app_.grants.allow_folder(folder_);
  }

  // Asks for 30 and 15 seconds, in that order. The number at the end of "onEvent" is the channel
  // the run reports on, which is why the events are read back from channel 3.
  json run_args(const json& mix_types) const {
    return {{"folder", folder_.string()},
            {"options", {{"choices", json::array({{{"length", 30}}, {{"length", 15}}})}, {"mixTypes", mix_types}}},
            {"onEvent", "__CHANNEL__:3"}};
  }

  // Waits up to five minutes, since a run renders real audio. The failure is added by hand because
  // an ASSERT can't be used in a function that returns a value.
  Answer call(const std::string& name, const json& args) {
    auto answer = test::send_call(dispatcher_, app_, name, args.dump(), channels_);
    if (answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return answer.get();
  }

  test::AppFolders folders_;
  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
  std::shared_ptr<test::RecordingChannels> channels_ = std::make_shared<test::RecordingChannels>();
  std::optional<test::Song> song_;
  fs::path folder_;
};

TEST_F(CutdownRun, MakesEachLengthInEachMixIntoTheTracksCutdownFolderAndTheUndoTakesItAllBack) {
  // Taken before the run, so that after the undo it can show that neither step altered the stems.
  const auto stems_before = test::tree_digest(folder_);
  const Answer answer = call("cutdown_run", run_args(json::array({"instrumental", "full"})));
  ASSERT_TRUE(answer.ok) << answer.json;

  const json reply = json::parse(answer.json);
  EXPECT_EQ(reply["verdict"], nullptr);
  EXPECT_EQ(reply["passed"], nullptr);
  EXPECT_EQ(reply["receipt"], nullptr);
  // The positions are compared in the raw text, because the parsed object sorts its keys and no
  // longer knows which came first.
  EXPECT_LT(answer.json.find("\"result\""), answer.json.find("\"verdict\"")) << "the result comes first";
  const json& result = reply["result"];
  // With no destination given, the cutdowns go beside the track folder, under its name with
  // "Cutdowns" added.
  const fs::path out = folder_.parent_path() / "Song Cutdowns";
  ASSERT_EQ(result["outDir"], out.string());
  EXPECT_EQ(result["refused"], json::array());
  ASSERT_EQ(result["edits"].size(), 2u) << result;

  // Each length in the user's order, full before instrumental whatever order the page named them in.
  const std::vector<double> lengths = {30.0, 15.0};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const json& edit = result["edits"][i];
    EXPECT_EQ(edit["length"], lengths[i]);
    ASSERT_EQ(edit["files"].size(), 2u) << edit;
    for (const auto& name : edit["files"]) {
      const auto wav = test::decode_wav(out / name.get<std::string>());
      ASSERT_EQ(wav.info.sample_rate, song_->rate);
      // Samples are interleaved, so dividing by the channel count gives frames and dividing by the
      // rate gives seconds. The tolerance is a millisecond, which at 48,000 Hz would be 48 frames.
      EXPECT_NEAR(static_cast<double>(wav.samples.size() / wav.channels) / song_->rate, lengths[i], 0.001) << name;
    }
    const std::string full = edit["files"][0];
    const std::string instrumental = edit["files"][1];
    EXPECT_EQ(full.find("Instrumental"), std::string::npos) << full;
    EXPECT_NE(instrumental.find("Instrumental"), std::string::npos) << instrumental;
  }

  for (const auto& file : result["files"]) EXPECT_TRUE(fs::is_regular_file(out / file.get<std::string>())) << file;

  // What the page heard: measuring first, a rendering per length, a writing per mix file.
  const auto events = channels_->parsed(3);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), json({{"type", "measuring"}}));
  std::size_t rendering = 0;
  std::size_t writing = 0;
  for (const auto& event : events) {
    rendering += event["type"] == "rendering" ? 1 : 0;
    writing += event["type"] == "writing" ? 1 : 0;
  }
  // Two lengths give two renderings; two lengths in two mixes give 2 x 2 = 4 writings.
  EXPECT_EQ(rendering, 2u);
  EXPECT_EQ(writing, 4u);
  EXPECT_TRUE(app_.grants.allowed(out / result["files"][0].get<std::string>()));

  const auto entries = test::audit_entries();
  // The run is logged once as a whole, with both lengths in its summary, and not once per length
  // or file.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::Cutdowns);
  EXPECT_EQ(entries[0].summary, "Made cutdowns: 30 s, 15 s");
  EXPECT_EQ(entries[0].files, result["files"].size());
  EXPECT_EQ(entries[0].output, out.string());

  const Answer undone = call("cutdown_undo", {{"folder", out.string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  // Nothing but the run's own files is in the folder, so the undo removes the folder too and says
  // that it wasn't kept.
  EXPECT_EQ(json::parse(undone.json)["folderKept"], false);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(test::tree_digest(folder_), stems_before) << "the stems stay byte for byte";
}

TEST_F(CutdownRun, TheSourcesTagsGoIntoEveryMadeFileAsTheVersionItIsBeforeItIsFingerprinted) {
  // The options as their array of eight values: choices, mix types, stems, full length, pattern, title, format, tags.
  const json tags = {
      {"title", "Theme"}, {"artist", "Vorn Band"}, {"isrc", "GB-AYE-06-01498"}, {"vocals", "With vocals"}};
  json args = run_args(json::array({"full", "instrumental"}));
  // Here the options go by position instead of by name. The third value turns the stems on, which
  // the checks on the Stems folder below depend on.
  args["options"] = json::array({json::array({{{"length", 30}}}), json::array({"full", "instrumental"}), true, false,
                                 nullptr, nullptr, "i24", tags});
  const Answer answer = call("cutdown_run", args);
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json)["result"];
  const fs::path out = result["outDir"].get<std::string>();

  // An empty optional means that the tag must be missing from the file, not that it is left
  // unchecked.
  struct Expected {
    std::string version_type;
    std::optional<std::string> vocals;
    std::optional<std::string> instrumentation;
  };
  // The keys are paths relative to the output folder with forward slashes, the same form the
  // record uses, so one key finds both the file and its fingerprint.
  std::map<std::string, Expected> wanted;
  const auto& files = result["edits"][0]["files"];
  ASSERT_EQ(files.size(), 2u) << result;
  wanted[files[0]] = {"30 s \u00b7 Full", "With vocals", std::nullopt};
  // The source says "With vocals", but an instrumental must not carry that over: the version
  // decides this tag, and only the full mix keeps the source's wording.
  wanted[files[1]] = {"30 s \u00b7 Instrumental", "Instrumental", std::nullopt};
  // Three of the cut's stems, each with what its role says of it.
  const std::string cut = fs::path(files[0].get<std::string>()).stem().string();
  wanted["Stems/" + cut + "/Drums.wav"] = {"30 s \u00b7 Stem \u00b7 Drums", "Instrumental", "Drums"};
  wanted["Stems/" + cut + "/Bass.wav"] = {"30 s \u00b7 Stem \u00b7 Bass", "Instrumental", "Bass"};
  wanted["Stems/" + cut + "/Lead Vocal.wav"] = {"30 s \u00b7 Stem \u00b7 Lead Vocal", "With vocals", "Vocals"};

  const json record = json::parse(test::slurp(out / ".vorn" / "Vorn Cutdowns.json"));
  std::map<std::string, std::string> prints;
  for (const auto& print : record["fingerprints"]) prints[print["path"]] = print["sha256"];
  for (const auto& [rel, expected] : wanted) {
    SCOPED_TRACE(rel);
    const auto read = metadata::read_tags(out / rel);
    ASSERT_TRUE(read) << core_error_message(read.error());
    const auto value = [&](metadata::TagField field) -> std::optional<std::string> {
      const auto it = read->tags.find(field);
      return it == read->tags.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(value(metadata::TagField::Title), "Theme");
    EXPECT_EQ(value(metadata::TagField::Artist), "Vorn Band");
    EXPECT_EQ(value(metadata::TagField::Isrc), std::nullopt) << "a cut is not the recording the code names";
    EXPECT_EQ(value(metadata::TagField::VersionType), expected.version_type);
    EXPECT_EQ(value(metadata::TagField::Vocals), expected.vocals);
    EXPECT_EQ(value(metadata::TagField::Instrumentation), expected.instrumentation);
    // The record fingerprints the file as it was tagged.
    EXPECT_EQ(prints[rel], lower_hex(sha256(test::slurp(out / rel))));
  }
}

TEST_F(CutdownRun, WithASpecChecksTheFolderAndKeepsItsReceiptWhereTheUndoFindsIt) {
  const fs::path spec = dir_ / "Cuts.vornspec";
  // The spec holds just a name and a revision. The case is about the check being run and recorded,
  // so it accepts either value of "passed".
  ASSERT_TRUE(delivery::save_spec(spec, delivery::DeliverySpec{.name = "Cuts", .revision = 1}));
  json args = run_args(json::array({"full"}));
  args["specPath"] = spec.string();
  const Answer answer = call("cutdown_run", args);
  ASSERT_TRUE(answer.ok) << answer.json;
  const json reply = json::parse(answer.json);
  const fs::path out = reply["result"]["outDir"].get<std::string>();
  ASSERT_TRUE(reply["passed"].is_boolean()) << reply;
  ASSERT_TRUE(reply["verdict"].is_string()) << reply;
  // An unfinished check also gives a verdict sentence, so the wording has to be ruled out to know
  // that the check ran to its end.
  EXPECT_EQ(reply["verdict"].get<std::string>().find("didn't finish"), std::string::npos) << reply["verdict"];
  const fs::path receipt = reply["receipt"].get<std::string>();
  EXPECT_EQ(receipt.parent_path(), out);
  ASSERT_TRUE(fs::is_regular_file(receipt));
  const json kept = json::parse(test::slurp(receipt));
  // The receipt repeats the edits exactly as the reply gave them.
  EXPECT_EQ(kept["cutdowns"], reply["result"]["edits"]);

  // The receipt and its twin come last in the build record, so the undo takes them with the rest.
  const std::string listed = test::slurp(out / ".vorn" / "build.json");
  EXPECT_NE(listed.find(receipt.filename().string()), std::string::npos);
  EXPECT_LT(listed.find("Vorn Cutdowns.json"), listed.find(receipt.filename().string()));
  const Answer undone = call("cutdown_undo", {{"folder", out.string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(json::parse(undone.json)["folderKept"], false);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CutdownRun, AStopWhileItRendersLeavesNothingBehindAndNoAuditEntry) {
  auto stopping = std::make_shared<test::ActingChannels>();
  stopping->on_message = [&](const json& message) {
    // The stop is sent from within the run's own "rendering" message, so it lands in the middle of
    // the work without any timing. The callback waits for the answer, so the cancel command must
    // be able to finish while the run is still going.
    if (message["type"] == "rendering") EXPECT_TRUE(test::call_and_wait(dispatcher_, app_, "cutdown_cancel", "{}").ok);
  };
  channels_ = nullptr;
  auto answer = test::send_call(dispatcher_, app_, "cutdown_run", run_args(json::array({"full"})).dump(), stopping);
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(5)), std::future_status::ready);
  EXPECT_EQ(test::sentence(answer.get()), "Stopped before finishing. Nothing was changed.");
  // The whole parent folder is listed, so a leftover under any name would be noticed, not just the
  // expected output folder.
  for (const auto& entry : fs::directory_iterator(folder_.parent_path())) {
    EXPECT_EQ(entry.path(), folder_) << "only the track folder stays beside itself";
  }
  EXPECT_TRUE(test::audit_entries().empty());
  EXPECT_EQ(app_.state.cutdown_cancel.running(), 0u) << "the run's flag leaves with it";
}

// The cutdowns are made by the time the check runs: a stop that lands on it must not be told with the stop's own
// "Nothing was changed", while any other failure keeps its own sentence.
TEST(CutdownRunVerdict, ACheckThatDidntFinishSaysWhyAndAStopIsTheUsers) {
  struct Case {
    CoreError error;
    std::string verdict;
  };
  // A stop is reworded as the user's own doing. Any other error goes into the brackets word for
  // word, full stop included, which is why the second sentence has two of them around the bracket.
  const Case cases[] = {
      {cancelled(),
       "The cutdowns were made, but the check against the spec didn't finish (you stopped it). Check the folder on "
       "the Delivery screen."},
      {message_error("The drive was disconnected."),
       "The cutdowns were made, but the check against the spec didn't finish (The drive was disconnected.). Check "
       "the folder on the Delivery screen."},
  };
  for (const auto& c : cases) EXPECT_EQ(unfinished_check_verdict(c.error), c.verdict);
}

TEST_F(CutdownRun, CutdownsSavedInsideTheTrackFolderAreNotMixedIntoTheNextRun) {
  json args = run_args(json::array({"full", "instrumental"}));
  args["options"]["choices"] = json::array({{{"length", 30}}});
  args["options"]["stems"] = true;
  args["options"]["fullLength"] = true;
  // Saving into the track folder puts the first run's mixes and stems where the second run looks
  // for its own stems.
  args["destination"] = folder_.string();
  // Each run as the page makes it: the edits found for the folder, then the cutdowns made.
  std::vector<json> found;
  std::vector<json> results;
  for (int run = 0; run < 2; ++run) {
    const Answer preview = call("cutdown_preview", {{"folder", folder_.string()}, {"lengths", {30}}});
    ASSERT_TRUE(preview.ok) << preview.json;
    found.push_back(json::parse(preview.json));
    const Answer answer = call("cutdown_run", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    results.push_back(json::parse(answer.json)["result"]);
  }
  // The second preview was made with the first run's output already in the folder. Equal lists
  // show that those files were neither taken as stems nor reported as left out.
  EXPECT_EQ(found[1]["stems"], found[0]["stems"]);
  EXPECT_EQ(found[1]["leftOut"], found[0]["leftOut"]);
  ASSERT_EQ(results[0]["outDir"], (folder_ / "Song Cutdowns").string());
  // The second run doesn't write into the first one's folder but takes a numbered name beside it.
  ASSERT_EQ(results[1]["outDir"], (folder_ / "Song Cutdowns 2").string());
  // The same stems cut the same way: only the record, which fingerprints its own folder's files, may differ.
  EXPECT_EQ(results[1]["files"], results[0]["files"]);
  EXPECT_EQ(results[1]["edits"], results[0]["edits"]);
  EXPECT_EQ(results[1]["notes"], results[0]["notes"]) << "no more went over full scale";

  // Mean power in decibels: a steady 0.5 squares to 0.25, which is about -6 dB. The divisor is at
  // least 1, so a file without samples doesn't divide by zero.
  const auto level = [](const test::DecodedWav& wav) {
    double sum = 0;
    for (const float sample : wav.samples) sum += static_cast<double>(sample) * sample;
    return 10 * std::log10(sum / static_cast<double>(std::max<std::size_t>(wav.samples.size(), 1)));
  };
  // The cut and the whole track, whose first half minute the earlier cut's stems would play in.
  for (const auto& file : results[0]["files"]) {
    const std::string mix = file;
    // The list also names stems and files that aren't audio; the comparison is for the mixes
    // alone.
    if (mix.starts_with("Stems/") || !mix.ends_with(".wav")) continue;
    const auto first = test::decode_wav(results[0]["outDir"].get<std::string>() / fs::path(mix));
    const auto second = test::decode_wav(results[1]["outDir"].get<std::string>() / fs::path(mix));
    EXPECT_EQ(second.info.codec, first.info.codec) << mix;
    EXPECT_EQ(second.samples.size(), first.samples.size()) << mix;
    // Stems played twice would raise the level by several dB where they overlap, far beyond this
    // tolerance of 0.01.
    EXPECT_NEAR(level(second), level(first), 0.01) << mix;
  }
}

TEST_F(CutdownRun, RefusesMixWordsThatNameNoneBeforeAnythingIsWritten) {
  // Words that name no mix are passed over; with none left nothing is analysed or written.
  const auto before = test::tree_digest(dir_.path());
  // Mix words are matched by their exact case: "Full" is not "full", so neither word here names a
  // mix.
  const Answer answer = call("cutdown_run", run_args(json::array({"Full", "karaoke"})));
  EXPECT_EQ(test::sentence(answer), "Choose at least one mix: Full, Instrumental or Underscore.");
  EXPECT_EQ(test::tree_digest(dir_.path()), before);
  // A missing cache folder shows that the refusal came before the analysis, which would have
  // stored its results there.
  EXPECT_FALSE(fs::exists(folders_.cache())) << "not even the analysis cache";
  EXPECT_TRUE(channels_->messages().empty()) << "refused before measuring";
}

// The undoing commands read and hash every file they list before removing it, which can take minutes on a share:
// none of them may hold the window's thread.
TEST(UndoCommands, RunOffTheWindowsThread) {
  Dispatcher dispatcher;
  register_commands(dispatcher);
  for (const char* name : {"cutdown_undo", "undo_build", "fix_undo"}) {
    SCOPED_TRACE(name);
    // The lookup gives nothing for a name that isn't registered, so the ASSERT also proves that
    // the three commands exist. None of them is run, so no files are needed.
    const auto runs_on = dispatcher.runs_on(name);
    ASSERT_TRUE(runs_on);
    EXPECT_NE(*runs_on, RunsOn::MainThread);
  }
  EXPECT_FALSE(dispatcher.runs_on("no_such_command"));
}

}  // namespace
}  // namespace vorn::app
