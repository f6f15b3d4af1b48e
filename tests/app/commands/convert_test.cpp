/*
 * Runs folder conversion end to end: real audio made with sox, flac and lame, commands sent as
 * JSON through a dispatcher, and results checked in the answers, on disk and in the app's state.
 * The usual path is to make a folder, scan it into an AppContext, plan or run a conversion, then
 * compare the stored scan, the events on channel 9, the audit log or the library index. The scan
 * has to come first, because both convert commands refuse a folder that hasn't been scanned. Much
 * of it concerns which file a record stands for after a run: a converted file takes its source's
 * place in the open folder, while the source stays where it was and is still what later
 * conversions and the library go by.
 */
#include "app/commands/convert.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/build.hpp"
#include "app/commands/register.hpp"
#include "app/commands/review.hpp"
#include "app/commands/scan.hpp"
#include "app/commands/tidy.hpp"
#include "app/state/app_state.hpp"
#include "app/store/library_index.hpp"
#include "core/audio/resample.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/ffprobe.hpp"
#include "tests/support/tools.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

// GoogleTest builds a new fixture for each test, so the folders and the dispatcher aren't shared
// between tests. The AppContext is left to the test body, since some tests need a second one with
// no scan in it yet.
class ConvertCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests go beyond converting: they also scan, cancel, check, build and tidy through this
    // one dispatcher, so the commands have to be registered before a test body makes its first
    // call.
    register_scan_commands(dispatcher_);
    register_convert_commands(dispatcher_);
    register_cancel_commands(dispatcher_);
    register_review_commands(dispatcher_);
    register_build_commands(dispatcher_);
    register_tidy_commands(dispatcher_);
    // The destination must exist before a run, which otherwise answers that the folder can't be
    // found. destination_listing() needs it too, as directory_iterator throws on a missing folder.
    fs::create_directories(destination());
  }

  fs::path destination() const { return folders_.dir() / "Out"; }

  // A stereo tone by sox: `seconds` long at `rate` and `bits`.
  static void tone(const fs::path& path, int rate, int bits, double seconds, int hertz) {
    // With -R sox uses a repeatable random sequence for dither, so the same arguments give the
    // same samples. -n stands for no input file, the sound coming from synth, and a volume of 0.5
    // leaves the peak at half of full scale.
    test::tool_output(
        "sox", {"-R", "-n", "-r", std::to_string(rate), "-b", std::to_string(bits), "-c", "2", path.string(), "synth",
                std::to_string(seconds), "sine", std::to_string(hertz), "vol", "0.5"});
  }

  // Three sources at 44.1 kHz: a 16-bit WAV, a FLAC and an MP3.
  fs::path mixed_folder() {
    // The WAVs that the FLAC and the MP3 are encoded from lie beside this folder, not in it. A
    // scan of the folder therefore finds three files, the number the tests expect in totals and
    // events.
    const fs::path root = folders_.dir() / "Mixed";
    fs::create_directories(root);
    tone(root / "guitar.wav", 44100, 16, 1.5, 440);
    tone(folders_.dir() / "keys source.wav", 44100, 16, 1.25, 330);
    test::tool_output("flac", {"--silent", "--force", "-o", (root / "keys.flac").string(),
                               (folders_.dir() / "keys source.wav").string()});
    tone(folders_.dir() / "vocal source.wav", 44100, 16, 2.0, 550);
    test::tool_output("lame", {"--quiet", "--noreplaygain", "-b", "192", (folders_.dir() / "vocal source.wav").string(),
                               (root / "vocal.mp3").string()});
    // Resolves symlinks and relative parts, so the scan, the requests and the stored_scan lookups
    // all use one spelling of the root. The folder has to exist by now, because canonical throws
    // on a missing path.
    return fs::canonical(root);
  }

  // Dumping through the JSON library adds the quotes and escapes what needs it: a backslash in a
  // path comes out doubled. The result is spliced into hand-written JSON as it is, with no further
  // quotes around it.
  static std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

  // The extra text lands right after the destination's value, inside the request object, so it
  // must be empty or start with a comma. Passing it replaces the default entirely: with only a
  // `,"only":[...]` the request names neither a rate nor a format.
  std::string args(const fs::path& root,
                   const std::string& request_extra = R"(,"sampleRate":48000,"format":"i24")") const {
    return R"({"root":)" + quoted(root) + R"(,"request":{"destination":)" + quoted(destination()) + request_extra +
           R"(},"onEvent":"__CHANNEL__:9"})";
  }

  void scan(AppContext& app, const fs::path& root) {
    const Answer scanned =
        call_and_wait(dispatcher_, app, "scan_folder", R"({"root":)" + quoted(root) + R"(,"onEvent":"__CHANNEL__:1"})",
                      std::make_shared<test::RecordingChannels>());
    // A failed ASSERT returns from this helper but not from the test that called it. The test then
    // goes on without a scan and fails again at its next command.
    ASSERT_TRUE(scanned.ok) << scanned.json;
  }

  std::vector<std::string> audit_summaries() const {
    std::vector<std::string> out;
    // If no log was written the stream doesn't open, getline fails at once and the list is empty.
    // The tests for stopped and refused runs rely on that to show that nothing was logged.
    std::ifstream in(folders_.local_folder() / "audit-log.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(nlohmann::json::parse(line)["summary"].get<std::string>());
    return out;
  }

  std::vector<std::string> destination_listing() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(destination())) out.push_back(entry.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted before they are
    // compared. The listing covers one level and includes folders, which is how a leftover working
    // folder would show up.
    std::sort(out.begin(), out.end());
    return out;
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
};

// The frames ffmpeg decodes from a file: the length the conversion must keep, at the new rate.
std::uint64_t decoded_frames(const fs::path& path) {
  // The decoder returns one flat list of samples with the two channels interleaved, and halving
  // its size gives frames. That holds because the tones are made in stereo: 1.5 s at 44.1 kHz is
  // 132,300 samples and so 66,150 frames. A failed decode is reported and counts as 0.
  const auto samples = test::ffmpeg_decode_f32(path);
  EXPECT_TRUE(samples.has_value()) << path;
  return samples ? samples->size() / 2 : 0;
}

TEST_F(ConvertCommands, AMixedFolderBecomes48kHz24BitWavs) {
  AppContext app;
  const fs::path root = mixed_folder();
  scan(app, root);

  const Answer planned = call_and_wait(dispatcher_, app, "plan_convert", args(root));
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  EXPECT_EQ(plan["folderName"], "Mixed (48 kHz 24-bit)");
  EXPECT_EQ(plan["converts"], 3);
  EXPECT_EQ(plan["spaceShort"], false);
  EXPECT_EQ(destination_listing(), std::vector<std::string>{}) << "a plan writes nothing";

  auto channels = std::make_shared<test::RecordingChannels>();
  const Answer ran = call_and_wait(dispatcher_, app, "run_convert", args(root), channels);
  ASSERT_TRUE(ran.ok) << ran.json;
  const fs::path out = destination() / "Mixed (48 kHz 24-bit)";
  auto answer = nlohmann::json::parse(ran.json);
  std::vector<std::pair<std::string, std::string>> placed;
  for (const auto& asset : answer["assets"]) placed.emplace_back(asset["relPath"], asset["absPath"]);
  EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::string>>{{"guitar.wav", (out / "guitar.wav").string()},
                                                                      {"keys.flac", (out / "keys.wav").string()},
                                                                      {"vocal.mp3", (out / "vocal.wav").string()}}))
      << "every converted file stands in for its source";
  // With the assets already checked above, removing them lets the rest be compared as one object,
  // so a missing, changed or additional field fails here.
  answer.erase("assets");
  EXPECT_EQ(answer, (nlohmann::json{{"outDir", out.string()}, {"files", 3}, {"converted", 3}, {"verified", 3}}));
  // The parsed object keeps its keys sorted, so the comparison above can't see their order. The
  // raw text can: its first 10 characters must be the opening brace, the quoted outDir and the
  // colon.
  EXPECT_EQ(ran.json.substr(0, 10), R"({"outDir":)");
  EXPECT_EQ(destination_listing(), std::vector<std::string>{"Mixed (48 kHz 24-bit)"}) << "no working folder left";
  EXPECT_FALSE(app.state.build_running.load());
  EXPECT_TRUE(app.grants.allowed(out / "guitar.wav")) << "the page opens what the run wrote";
  EXPECT_FALSE(app.grants.allowed(destination())) << "and nothing else";

  std::vector<nlohmann::json> expected_events;
  const std::vector<std::string> names{"guitar.wav", "keys.flac", "vocal.mp3"};
  // A file event is sent as work on that file begins, so its done value counts the files before
  // it: 0 for guitar.wav, 2 for vocal.mp3. The closing event has done equal to total and an empty
  // name.
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected_events.push_back({{"type", "file"}, {"done", i}, {"total", 3}, {"name", names[i]}});
  }
  expected_events.push_back({{"type", "file"}, {"done", 3}, {"total", 3}, {"name", ""}});
  // Then the open folder's measuring of the three, from none to all.
  expected_events.push_back({{"type", "measure"}, {"done", 0}, {"total", 3}});
  expected_events.push_back({{"type", "measure"}, {"done", 3}, {"total", 3}});
  EXPECT_EQ(channels->parsed(9), expected_events);

  for (const auto& [source, output] : std::vector<std::pair<std::string, std::string>>{
           {"guitar.wav", "guitar.wav"}, {"keys.flac", "keys.wav"}, {"vocal.mp3", "vocal.wav"}}) {
    const auto probed = test::FfprobeStream::of(out / output);
    ASSERT_TRUE(probed.has_value()) << output;
    EXPECT_EQ(probed->text("codec_name"), "pcm_s24le") << output;
    EXPECT_EQ(probed->number("sample_rate"), 48000u) << output;
    EXPECT_EQ(probed->number("channels"), 2u) << output;
    EXPECT_EQ(probed->number("bits_per_sample"), 24u) << output;
    // The expected length comes from decoding the source rather than from the seconds asked of
    // sox, since MP3 encoding can add padding. For guitar.wav, 66,150 frames at 44.1 kHz become
    // 72,000 at 48 kHz.
    const std::uint64_t expected = audio::resampled_length(decoded_frames(root / source), 44100, 48000);
    const auto frames = probed->number("duration_ts");
    ASSERT_TRUE(frames.has_value()) << output;
    // Both counts are unsigned, so the smaller is taken from the larger to keep the difference
    // from wrapping round. One frame either way is accepted, which leaves room for rounding in the
    // length.
    EXPECT_LE(std::max(*frames, expected) - std::min(*frames, expected), 1u) << output << ": " << *frames << " frames";
  }
  // A plan and a run were both made, yet one line is expected: the run is logged and the plan
  // isn't.
  EXPECT_EQ(audit_summaries(), std::vector<std::string>{"3 files written (3 converted)"});
}

// The tone is already 48 kHz and 24-bit, the form args() asks for by default. The file still
// counts as written but not as converted, and comparing whole files covers the header as well as
// the samples.
TEST_F(ConvertCommands, AFileAlreadyInTheWantedFormIsCopiedExactly) {
  AppContext app;
  const fs::path root = folders_.dir() / "Ready";
  fs::create_directories(root);
  tone(root / "mix.wav", 48000, 24, 0.5, 300);
  scan(app, fs::canonical(root));
  const Answer ran = call_and_wait(dispatcher_, app, "run_convert", args(fs::canonical(root)));
  ASSERT_TRUE(ran.ok) << ran.json;
  EXPECT_EQ(nlohmann::json::parse(ran.json)["converted"], 0);
  EXPECT_EQ(test::slurp(destination() / "Ready (48 kHz 24-bit)" / "mix.wav"), test::slurp(root / "mix.wav"));
  EXPECT_EQ(audit_summaries(), std::vector<std::string>{"1 files written (0 converted)"});
}

// A folder of 48 kHz stems with one at 44.1 kHz, as a mix engineer is often sent.
fs::path stems_with_one_at_44k(const fs::path& parent) {
  // All three stems are 24-bit and differ only in rate, so the request decides how many are
  // converted. 48 kHz at 24-bit changes Keys.wav alone, 44.1 kHz at 24-bit changes the other two,
  // and any 16-bit form changes all three.
  const fs::path root = parent / "Stems";
  fs::create_directories(root);
  for (const auto& [name, rate, hertz] : std::vector<std::tuple<std::string, int, int>>{
           {"Kick.wav", 48000, 60}, {"Bass.wav", 48000, 110}, {"Keys.wav", 44100, 330}}) {
    test::tool_output("sox", {"-R", "-n", "-r", std::to_string(rate), "-b", "24", "-c", "2", (root / name).string(),
                              "synth", "1.5", "sine", std::to_string(hertz), "vol", "0.5"});
  }
  return fs::canonical(root);
}

// The codes of the review's findings about one file.
std::vector<std::string> finding_codes(const nlohmann::json& review, const std::string& asset_id) {
  std::vector<std::string> codes;
  for (const auto& finding : review["findings"]) {
    if (finding["assetId"] == asset_id) codes.push_back(finding["code"]);
  }
  return codes;
}

bool has_code(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(ConvertCommands, TheOpenFolderGoesOnWithTheFileCheckAskedToConvert) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  // The id is read before the conversion and used throughout the test. The later checks depend on
  // it staying the same when the record moves on to the converted file.
  const std::string keys_id = stored_scan(app.state, root)->at("Keys.wav").id;
  const std::string root_args = R"({"root":)" + quoted(root) + "}";

  const Answer before = call_and_wait(dispatcher_, app, "review_session", root_args);
  ASSERT_TRUE(before.ok) << before.json;
  // The finding has to be there first, otherwise its absence after the conversion would prove
  // nothing.
  ASSERT_TRUE(has_code(finding_codes(nlohmann::json::parse(before.json), keys_id), "sample-rate")) << before.json;

  // What Check hands Convert: the session's rate, each file's own depth, only the flagged file.
  const std::string preset = R"(,"sampleRate":48000,"format":null,"only":[")" + keys_id + R"("])";
  const Answer ran = call_and_wait(dispatcher_, app, "run_convert", args(root, preset));
  ASSERT_TRUE(ran.ok) << ran.json;
  // With a null format the output folder is named by the rate alone. Asking for i24 as well would
  // give "Stems (48 kHz 24-bit)".
  const fs::path converted = destination() / "Stems (48 kHz)" / "Keys.wav";

  const Answer after = call_and_wait(dispatcher_, app, "review_session", root_args);
  ASSERT_TRUE(after.ok) << after.json;
  const auto review = nlohmann::json::parse(after.json);
  EXPECT_FALSE(has_code(finding_codes(review, keys_id), "sample-rate")) << after.json;
  EXPECT_EQ(review["session"]["sampleRate"], 48000);
  const Answer offered = call_and_wait(dispatcher_, app, "plan_convert", args(root, preset));
  ASSERT_TRUE(offered.ok) << offered.json;
  EXPECT_EQ(nlohmann::json::parse(offered.json)["converts"], 0) << "nothing is left to convert";

  // The session takes the converted file as it is: a copy, not a second conversion of the source.
  std::string tracks;
  const auto stored = *stored_scan(app.state, root);
  for (const auto& [rel, asset] : stored) {
    // The comma goes before every track but the first, which keeps the array valid. Cutting four
    // characters removes the extension, so "Keys.wav" becomes "Keys"; this works because the stems
    // all end in ".wav".
    tracks += std::string(tracks.empty() ? "" : ",") + R"({"assetId":")" + asset.id + R"(","name":")" +
              rel.substr(0, rel.size() - 4) + R"(","group":"keys"})";
  }
  const fs::path sessions = folders_.dir() / "Sessions";
  fs::create_directories(sessions);
  const std::string build_request =
      R"({"root":)" + quoted(root) + R"(,"request":{"projectName":"Song","destination":)" + quoted(sessions) +
      R"(,"profile":{"daw":"bitwig","sampleRate":48000,"format":"i24","numberFiles":true},"tracks":[)" + tracks +
      R"(]},"onEvent":"__CHANNEL__:3"})";
  const Answer planned = call_and_wait(dispatcher_, app, "plan_build", build_request);
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  EXPECT_EQ(plan["conversions"], 0) << planned.json;
  // The build chooses the file names itself, with numbering switched on in this request, so the
  // track's file is looked up by its id and not assumed from its name.
  std::string keys_file;
  for (const auto& item : plan["items"]) {
    EXPECT_EQ(item["action"]["type"], "copy") << item["sourceRel"];
    if (item["assetId"] == keys_id) keys_file = item["file"];
  }
  ASSERT_FALSE(keys_file.empty()) << planned.json;

  const Answer built = call_and_wait(dispatcher_, app, "run_build", build_request);
  ASSERT_TRUE(built.ok) << built.json;
  const fs::path out_dir = nlohmann::json::parse(built.json)["outDir"].get<std::string>();
  EXPECT_EQ(test::slurp(out_dir / keys_file), test::slurp(converted)) << "the build copied the converted file";

  // The page takes the same record in place of the one it holds.
  const auto placed = nlohmann::json::parse(ran.json).value("assets", nlohmann::json::array());
  // If the answer had no assets, value() above would supply an empty array, and the test would
  // stop here with the whole answer printed instead of failing on a lookup below.
  ASSERT_EQ(placed.size(), 1u) << ran.json;
  EXPECT_EQ(placed[0]["id"], keys_id) << "the arrangement's choices for the file still apply";
  EXPECT_EQ(placed[0]["relPath"], "Keys.wav");
  EXPECT_EQ(placed[0]["absPath"], converted.string());
  EXPECT_EQ(placed[0]["audio"]["sampleRate"], 48000) << "measured from the converted file";
  EXPECT_EQ(placed[0]["sizeBytes"], fs::file_size(converted));
  EXPECT_EQ(stored_scan(app.state, root)->at("Kick.wav").abs_path, root / "Kick.wav") << "the others stay";
}

// The open folder goes on with the converted files, but they aren't the folder's: the library lists the files that
// lie in it, and so does a later session that opens the folder from its cache, each where it is and as it is.
TEST_F(ConvertCommands, TheLibraryKeepsListingTheFolderItsOwnFilesAfterAConversion) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  ASSERT_TRUE(call_and_wait(dispatcher_, app, "run_convert", args(root)).ok);
  ASSERT_EQ(stored_scan(app.state, root)->at("Keys.wav").audio->sample_rate, 48000u) << "the open folder goes on";

  // The index is built from the folders on disk and is given no AppContext. It therefore shows
  // what was saved for later sessions, which can differ from what the open folder holds in memory.
  const auto entries =
      build_library_index({folders_.local_folder() / "Analysis", folders_.roaming_folder() / "Projects",
                           folders_.local_folder() / "Samples"});
  std::map<std::string, LibraryEntry> listed;
  for (const auto& entry : entries) {
    // Entries are kept by relative path for this root alone. emplace ignores a second entry with
    // the same path, so the first one is what gets checked.
    if (entry.root == root.string()) listed.emplace(entry.rel_path, entry);
  }
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& [rel, entry] : listed) {
    EXPECT_EQ(entry.abs_path, (root / rel).string()) << rel;
    EXPECT_TRUE(entry.exists) << rel;
  }
  EXPECT_EQ(listed.at("Keys.wav").sample_rate, 44100u) << "the file in the folder, not its converted copy";
}

// Measuring the converted files for the open folder is a step of its own, with its progress after the last file's,
// and a Stop there leaves the open folder as it was scanned rather than half on the copies.
TEST_F(ConvertCommands, MeasuringTheConvertedFilesShowsItsProgressAndAStopThereLeavesTheFolderAsScanned) {
  struct Case {
    const char* what;
    bool stop;
  };
  for (const Case c : {Case{"to the end", false}, Case{"stopped while measuring", true}}) {
    SCOPED_TRACE(c.what);
    AppContext app;
    // Both cases run in one fixture and share its folders, so each gets a parent folder of its
    // own, along with a new AppContext that has no scan or stop left from the case before.
    const fs::path parent = folders_.dir() / (c.stop ? "stopped" : "whole");
    fs::create_directories(parent);
    const fs::path root = stems_with_one_at_44k(parent);
    scan(app, root);
    // A copy by value, because the run changes the stored scan. The comparison at the end needs
    // the paths as they were before it.
    const StoredScan before = *stored_scan(app.state, root);

    class StopWhileMeasuring : public test::RecordingChannels {
     public:
      StopWhileMeasuring(const Dispatcher& dispatcher, AppContext& app, bool stop)
          : dispatcher_(dispatcher), app_(app), stop_(stop) {}
      void send(std::uint32_t channel, std::string json) override {
        // The type is read before the text is moved into the recorder, as the string can't be
        // relied on after that.
        const bool measuring = nlohmann::json::parse(json)["type"] == "measure";
        test::RecordingChannels::send(channel, std::move(json));
        // The first measure event has done at 0, so the stop arrives before progress on any file
        // is reported. The exchange lets one call through even if events come from several
        // threads. The cancel is answered inside send(), before the run gets control back.
        if (stop_ && measuring && !stopped_.exchange(true)) {
          EXPECT_TRUE(call_and_wait(dispatcher_, app_, "cancel_build", "{}").ok);
        }
      }

     private:
      const Dispatcher& dispatcher_;
      AppContext& app_;
      bool stop_;
      std::atomic<bool> stopped_{false};
    };
    auto channels = std::make_shared<StopWhileMeasuring>(dispatcher_, app, c.stop);
    // At 16-bit all three stems need converting, so all three have to be measured. With the
    // default 24-bit form Keys.wav would be the only one, and the totals of 3 below wouldn't hold.
    const Answer ran =
        call_and_wait(dispatcher_, app, "run_convert", args(root, R"(,"sampleRate":48000,"format":"i16")"), channels);
    // A stop this late isn't a failed run. The files are already written and the answer is ok with
    // a count of 3; what the stop drops is the replacing of the records, so the list of assets is
    // empty.
    ASSERT_TRUE(ran.ok) << ran.json;
    EXPECT_EQ(nlohmann::json::parse(ran.json)["files"], 3) << "every file was written";

    std::vector<nlohmann::json> measures;
    bool after_last_file = false;
    for (const auto& event : channels->parsed(9)) {
      // The closing file event is the one whose done equals its total. Each measure event must
      // come after it, which shows that measuring starts once the writing is over.
      if (event["type"] == "file" && event["done"] == event["total"]) after_last_file = true;
      if (event["type"] == "measure") {
        EXPECT_TRUE(after_last_file) << event;
        measures.push_back(event);
      }
    }
    // The checks inside the loop pass trivially if no measure event came, and front() and back()
    // need at least one element.
    ASSERT_FALSE(measures.empty());
    EXPECT_EQ(measures.front(), (nlohmann::json{{"type", "measure"}, {"done", 0}, {"total", 3}}));
    const StoredScan after = *stored_scan(app.state, root);
    if (c.stop) {
      EXPECT_EQ(nlohmann::json::parse(ran.json)["assets"], nlohmann::json::array());
      for (const auto& [rel, asset] : after) EXPECT_EQ(asset.abs_path, before.at(rel).abs_path) << rel;
    } else {
      EXPECT_EQ(measures.back(), (nlohmann::json{{"type", "measure"}, {"done", 3}, {"total", 3}}));
      for (const auto& [rel, asset] : after) EXPECT_NE(asset.abs_path, before.at(rel).abs_path) << rel;
    }
  }
}

// After a conversion the open folder goes on with its copies, but converting it to another form starts from the
// folder's own files: a file already in that form is copied exactly, never converted back from its copy.
TEST_F(ConvertCommands, ConvertingAgainStartsFromTheFolderItsOwnFilesNotFromTheCopies) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  ASSERT_TRUE(call_and_wait(dispatcher_, app, "run_convert", args(root)).ok);
  ASSERT_EQ(stored_scan(app.state, root)->at("Keys.wav").audio->sample_rate, 48000u);

  const std::string back = R"(,"sampleRate":44100,"format":"i24")";
  const Answer planned = call_and_wait(dispatcher_, app, "plan_convert", args(root, back));
  ASSERT_TRUE(planned.ok) << planned.json;
  std::map<std::string, std::string> actions;
  const auto plan = nlohmann::json::parse(planned.json);
  for (const auto& item : plan["items"]) actions[item["sourceRel"]] = item["action"]["type"];
  // Keys.wav is 44.1 kHz and 24-bit in the folder, which is the form asked for, so it is copied.
  // Its 48 kHz copy would have needed converting. The other two are 48 kHz in the folder and have
  // to be converted.
  EXPECT_EQ(actions, (std::map<std::string, std::string>{
                         {"Bass.wav", "convert"}, {"Keys.wav", "copy"}, {"Kick.wav", "convert"}}))
      << planned.json;

  const Answer ran = call_and_wait(dispatcher_, app, "run_convert", args(root, back));
  ASSERT_TRUE(ran.ok) << ran.json;
  const fs::path out = nlohmann::json::parse(ran.json)["outDir"].get<std::string>();
  EXPECT_EQ(test::slurp(out / "Keys.wav"), test::slurp(root / "Keys.wav")) << "the folder's own file, copied exactly";
  const StoredScan now = *stored_scan(app.state, root);
  EXPECT_EQ(now.at("Keys.wav").abs_path, root / "Keys.wav") << "copied exactly, the file stands for itself again";
  EXPECT_EQ(now.at("Kick.wav").abs_path, out / "Kick.wav") << "converted, its copy stands in for it";
  EXPECT_EQ(now.at("Kick.wav").audio->sample_rate, 44100u);

  // The same form again finds the copies already right.
  const Answer again = call_and_wait(dispatcher_, app, "plan_convert", args(root, back));
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(nlohmann::json::parse(again.json)["converts"], 0) << again.json;
}

// A tidy after a conversion moves the folder's own records with their files: a later conversion still starts from
// the file itself, and the library lists every file of the folder at its new name.
TEST_F(ConvertCommands, AfterATidyTheFolderItsOwnFilesAreStillWhatIsConvertedAndListed) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  // 44.1 kHz at 16-bit differs from every stem, so all three records stand for converted copies
  // when the tidy starts. That is the state in which a tidy could confuse a copy with the folder's
  // own file.
  ASSERT_TRUE(call_and_wait(dispatcher_, app, "run_convert", args(root, R"(,"sampleRate":44100,"format":"i16")")).ok);

  const std::string kick_id = stored_scan(app.state, root)->at("Kick.wav").id;
  std::string tracks;
  const StoredScan converted = *stored_scan(app.state, root);
  for (const auto& [rel, asset] : converted) {
    // Only Kick.wav gets a new name. The other tracks keep theirs, so one file is seen to move
    // while the rest stay in place.
    const std::string name = rel == "Kick.wav" ? "Kick In" : rel.substr(0, rel.size() - 4);
    tracks += std::string(tracks.empty() ? "" : ",") + R"({"assetId":")" + asset.id + R"(","name":")" + name +
              R"(","group":"drums"})";
  }
  const std::string tidy = R"({"root":)" + quoted(root) + R"(,"request":{"tracks":[)" + tracks +
                           R"(],"setAside":[],"groupFolders":false,"numberFiles":false}})";
  const Answer tidied = call_and_wait(dispatcher_, app, "run_tidy", tidy);
  ASSERT_TRUE(tidied.ok) << tidied.json;
  ASSERT_TRUE(fs::exists(root / "Kick In.wav"));

  const Answer planned =
      call_and_wait(dispatcher_, app, "plan_convert", args(root, R"(,"sampleRate":48000,"format":"i16")"));
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  bool kick_seen = false;
  for (const auto& item : plan["items"]) {
    if (item["assetId"] != kick_id) continue;
    kick_seen = true;
    EXPECT_EQ(item["sourceRel"], "Kick In.wav");
    // Kick.wav itself is 48 kHz and 24-bit, so going to 48 kHz at 16-bit changes the depth alone.
    // From its copy, at 44.1 kHz and 16-bit, the rate would have changed and the depth would not.
    EXPECT_EQ(item["action"]["changes"], "24-bit → 16-bit") << "from the 48 kHz file itself, not its 44.1 kHz copy";
  }
  // Without this the test would pass if the plan had no item with the kick's id, since the loop
  // would then skip all its checks.
  EXPECT_TRUE(kick_seen) << planned.json;

  std::map<std::string, LibraryEntry> listed;
  for (const auto& entry :
       build_library_index({folders_.local_folder() / "Analysis", folders_.roaming_folder() / "Projects",
                            folders_.local_folder() / "Samples"})) {
    if (entry.root == root.string()) listed.emplace(entry.rel_path, entry);
  }
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.at("Kick In.wav").abs_path, (root / "Kick In.wav").string());
  EXPECT_EQ(listed.at("Kick In.wav").sample_rate, 48000u);
  EXPECT_TRUE(listed.at("Kick In.wav").exists);
}

// A rate the request keeps is the rate the open folder holds now, its copy's, even where the file itself has
// another; and a copy whose folder was deleted since no longer stands in for its file.
TEST_F(ConvertCommands, AKeptRateIsTheOpenFoldersAndACopyThatIsGoneGivesWayToTheFile) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  // The null format keeps the 24-bit depth. Kick.wav and Bass.wav get 44.1 kHz copies, and
  // Keys.wav, already at that rate, needs no conversion.
  const Answer first =
      call_and_wait(dispatcher_, app, "run_convert", args(root, R"(,"sampleRate":44100,"format":null)"));
  ASSERT_TRUE(first.ok) << first.json;

  const Answer kept =
      call_and_wait(dispatcher_, app, "plan_convert", args(root, R"(,"sampleRate":null,"format":"i16")"));
  ASSERT_TRUE(kept.ok) << kept.json;
  const auto plan = nlohmann::json::parse(kept.json);
  ASSERT_EQ(plan["items"].size(), 3u) << kept.json;
  // A null rate is worked out from the open folder's records, which are at 44.1 kHz after the
  // first run. Kick.wav and Bass.wav are still 48 kHz in the folder, so reading the rate from
  // there would give 48000 for them.
  for (const auto& item : plan["items"]) EXPECT_EQ(item["rate"], 44100) << item["sourceRel"] << ": " << kept.json;

  // Check's follow-up converts the one file; its copy, already right, would be copied again, but it is gone.
  AppContext other;
  const fs::path parent = folders_.dir() / "gone";
  fs::create_directories(parent);
  const fs::path song = stems_with_one_at_44k(parent);
  scan(other, song);
  const std::string keys_id = stored_scan(other.state, song)->at("Keys.wav").id;
  const std::string preset = R"(,"sampleRate":48000,"format":null,"only":[")" + keys_id + R"("])";
  const Answer converted = call_and_wait(dispatcher_, other, "run_convert", args(song, preset));
  ASSERT_TRUE(converted.ok) << converted.json;
  // The stored record still names the file deleted here, so the next run has to notice that it is
  // gone instead of taking its form from the record.
  fs::remove_all(nlohmann::json::parse(converted.json)["outDir"].get<std::string>());
  const Answer again = call_and_wait(dispatcher_, other, "run_convert", args(song, preset));
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(nlohmann::json::parse(again.json)["converted"], 1) << "from the file itself, at 44.1 kHz";
  EXPECT_EQ(stored_scan(other.state, song)->at("Keys.wav").audio->sample_rate, 48000u);
}

TEST_F(ConvertCommands, ACopyLeavesItsSourceInTheFolder) {
  AppContext app;
  const fs::path root = stems_with_one_at_44k(folders_.dir().path());
  scan(app, root);
  const StoredScan before = *stored_scan(app.state, root);

  const Answer ran =
      call_and_wait(dispatcher_, app, "run_convert", args(root, R"(,"sampleRate":48000,"format":"i24")"));
  ASSERT_TRUE(ran.ok) << ran.json;
  const StoredScan after = *stored_scan(app.state, root);
  for (const std::string rel : {"Kick.wav", "Bass.wav"}) {
    // The run writes all three files to the destination, but the records of the two that were
    // merely copied keep pointing into the folder. A record moves to the output only when its file
    // was converted, so the answer lists Keys.wav alone.
    EXPECT_EQ(after.at(rel).abs_path, before.at(rel).abs_path) << rel << ": a copy's bytes are its source's";
    EXPECT_EQ(after.at(rel).audio_hash, before.at(rel).audio_hash) << rel;
  }
  EXPECT_EQ(after.at("Keys.wav").abs_path, destination() / "Stems (48 kHz 24-bit)" / "Keys.wav");
  EXPECT_EQ(after.at("Keys.wav").label, before.at("Keys.wav").label) << "the label the scan gave the name stays";
  const auto answer = nlohmann::json::parse(ran.json);
  EXPECT_EQ(answer["converted"], 1);
  const auto placed = answer.value("assets", nlohmann::json::array());
  ASSERT_EQ(placed.size(), 1u) << ran.json;
  EXPECT_EQ(placed[0]["relPath"], "Keys.wav");
}

TEST_F(ConvertCommands, TheFolderCanBeTidiedAfterAConversionAndItsSourcesAreMoved) {
  AppContext app;
  const fs::path root = mixed_folder();
  scan(app, root);
  ASSERT_TRUE(call_and_wait(dispatcher_, app, "run_convert", args(root)).ok);
  const fs::path out = destination() / "Mixed (48 kHz 24-bit)";

  std::string tracks;
  for (const auto& [rel, name] : std::vector<std::pair<std::string, std::string>>{
           {"guitar.wav", "Guitar"}, {"keys.flac", "Pad"}, {"vocal.mp3", "Vocal"}}) {
    // The ids are looked up after the conversion under the sources' relative paths: a record keeps
    // its key, such as "keys.flac", even while it stands for keys.wav in the output folder.
    tracks += std::string(tracks.empty() ? "" : ",") + R"({"assetId":")" + stored_scan(app.state, root)->at(rel).id +
              R"(","name":")" + name + R"(","group":"keys"})";
  }
  const std::string request = R"({"root":)" + quoted(root) + R"(,"request":{"tracks":[)" + tracks +
                              R"(],"setAside":[],"groupFolders":false,"numberFiles":false}})";
  const Answer planned = call_and_wait(dispatcher_, app, "plan_tidy", request);
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& move : plan["moves"]) {
    moves.emplace_back(move["from"], move["to"]);
    // The record describes the converted file by now, but the tidy moves the source. The size in
    // the plan must be that of the file in the folder, not the one held in the record.
    EXPECT_EQ(move["size"], fs::file_size(root / move["from"].get<std::string>())) << "the size of the file there";
  }
  EXPECT_EQ(moves, (std::vector<std::pair<std::string, std::string>>{
                       {"guitar.wav", "Guitar.wav"}, {"keys.flac", "Pad.flac"}, {"vocal.mp3", "Vocal.mp3"}}))
      << "each file in the folder keeps its own extension";

  const Answer ran = call_and_wait(dispatcher_, app, "run_tidy", request);
  ASSERT_TRUE(ran.ok) << ran.json;
  std::vector<std::string> listing;
  for (const auto& entry : fs::directory_iterator(root)) listing.push_back(entry.path().filename().string());
  std::sort(listing.begin(), listing.end());
  // The run leaves a file of its own in the tidied folder. Its name sorts first because a dot
  // comes before the letters.
  EXPECT_EQ(listing, (std::vector<std::string>{".vorn-tidy.json", "Guitar.wav", "Pad.flac", "Vocal.mp3"}));
  // The records still stand for the converted files, now at the sources' new places.
  const StoredScan after = *stored_scan(app.state, root);
  // The tidy changes the record's key from "keys.flac" to "Pad.flac" and leaves the rest pointing
  // at the output. The converted file isn't renamed, so file_name still says keys.wav and differs
  // from the key.
  EXPECT_EQ(after.at("Pad.flac").abs_path, out / "keys.wav");
  EXPECT_EQ(after.at("Pad.flac").file_name, "keys.wav");
  EXPECT_EQ(after.at("Pad.flac").size_bytes, fs::file_size(out / "keys.wav"));
}

// Presses Stop when the first file is announced.
class StopAtFirstFile : public test::RecordingChannels {
 public:
  // The dispatcher and the app are held by reference, so both must outlive this object. The test
  // declares the app before it, and the fixture owns the dispatcher.
  StopAtFirstFile(const Dispatcher& dispatcher, AppContext& app) : dispatcher_(dispatcher), app_(app) {}
  void send(std::uint32_t channel, std::string json) override {
    test::RecordingChannels::send(channel, std::move(json));
    // The first event of any type triggers the stop, and later ones are just recorded. The cancel
    // command is waited for inside send(), so it has to be answered while the run is still under
    // way.
    if (!stopped_.exchange(true)) {
      EXPECT_TRUE(call_and_wait(dispatcher_, app_, "cancel_build", "{}").ok);
    }
  }

 private:
  const Dispatcher& dispatcher_;
  AppContext& app_;
  std::atomic<bool> stopped_{false};
};

TEST_F(ConvertCommands, AStoppedRunLeavesNothingBehind) {
  AppContext app;
  const fs::path root = mixed_folder();
  scan(app, root);
  auto stopper = std::make_shared<StopAtFirstFile>(dispatcher_, app);
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_convert", args(root), stopper)),
            "Stopped before finishing. Nothing was changed.");
  EXPECT_EQ(destination_listing(), std::vector<std::string>{});
  EXPECT_TRUE(audit_summaries().empty());
  EXPECT_FALSE(app.state.build_running.load());
  // The same AppContext is used again, so this also shows that neither the running flag nor the
  // request to stop carries over into the next run.
  EXPECT_TRUE(call_and_wait(dispatcher_, app, "run_convert", args(root)).ok) << "the next run starts at once";
}

TEST_F(ConvertCommands, Refusals) {
  AppContext app;
  const fs::path root = folders_.dir() / "Ready";
  fs::create_directories(root);
  tone(root / "mix.wav", 44100, 16, 0.2, 300);
  const fs::path real_root = fs::canonical(root);
  // These two come before the scan on purpose, since the refusal depends on the folder being
  // unknown to this AppContext. The flag check after them shows that a refused run doesn't leave
  // the app marked as busy.
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "plan_convert", args(real_root))), "Scan the folder first.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_convert", args(real_root))), "Scan the folder first.");
  EXPECT_FALSE(app.state.build_running.load());

  scan(app, real_root);
  const std::string missing_destination =
      R"({"root":)" + quoted(real_root) + R"(,"request":{"destination":"/no/such/folder"},"onEvent":"__CHANNEL__:9"})";
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_convert", missing_destination)),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  // A fractional rate is refused while the request is being read, before any planning, so the
  // message names the argument and the type expected.
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "plan_convert", args(real_root, R"(,"sampleRate":48000.5)"))),
            "invalid args `request` for command `plan_convert`: invalid type: floating point `48000.5`, expected u32");
  // An id that matches no scanned file leaves an empty selection. That is refused, not taken as a
  // request for the whole folder.
  EXPECT_EQ(
      sentence(call_and_wait(dispatcher_, app, "plan_convert", args(real_root, R"(,"only":["nothing scanned"])"))),
      "There's no audio here to convert.");

  // Setting the flag by hand imitates a job in progress without having to time a real one. The
  // refused run must leave it set, because it belongs to the other job, and the test then clears
  // it itself.
  app.state.build_running = true;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_convert", args(real_root))),
            "A build or conversion is already running.");
  EXPECT_TRUE(app.state.build_running.load()) << "the running job keeps its flag";
  app.state.build_running = false;
  EXPECT_EQ(destination_listing(), std::vector<std::string>{});
}

TEST_F(ConvertCommands, ARateVornDoesntWriteIsRefusedBeforeAnythingIsWritten) {
  AppContext app;
  const fs::path root = folders_.dir() / "Ready";
  fs::create_directories(root);
  tone(root / "mix.wav", 44100, 16, 0.2, 300);
  const fs::path real_root = fs::canonical(root);
  scan(app, real_root);
  for (const std::string command : {"plan_convert", "run_convert"}) {
    // 7 is a whole number and so reads as a valid rate, unlike 48000.5 in the test above; it is
    // the range check that turns it away. Plan and run must give the same sentence apart from the
    // command's name.
    EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, command, args(real_root, R"(,"sampleRate":7)"))),
              "invalid args `request` for command `" + command +
                  "`: The sample rate 7 Hz is outside what Vorn writes (8,000 to 768,000 Hz).");
  }
  EXPECT_EQ(destination_listing(), std::vector<std::string>{});
  EXPECT_TRUE(audit_summaries().empty());
  EXPECT_FALSE(app.state.build_running.load());
}

}  // namespace
}  // namespace vorn::app
