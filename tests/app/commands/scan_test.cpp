/*
 * Runs scan_folder on folders of generated tones and checks its summary, the messages on its
 * channel, the records left in the application state and the cache on disk. A scan is expected to
 * reuse records from memory, or from the cache when a fresh AppContext stands for a restarted
 * program, and to measure only what changed. Refused and stopped scans must leave the earlier
 * results and the running flag as they should be for the next scan. The flags for a running scan
 * and for moving files are set by hand, so those tests need no second thread.
 */
#include "app/commands/scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/register.hpp"
#include "app/store/analysis_cache.hpp"
#include "core/audio/wav_writer.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;
using test::TempDir;

// The data folders of the program, pointed at a folder of the test's own for its whole run.
class ScanFolderCommand : public ::testing::Test {
 protected:
  // The environment is changed before any test body creates an AppContext, so the program's files
  // land in data_. The cancel commands share the dispatcher because StopAtFirstAsset needs
  // cancel_scan from it.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (data_ / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (data_ / "cache").c_str(), 1);
    register_scan_commands(dispatcher_);
    register_cancel_commands(dispatcher_);
  }

  // A stem: a short tone, different for every index.
  static void write_stem(const fs::path& path, int index, double seconds = 0.3) {
    fs::create_directories(path.parent_path());
    audio::WavSpec spec;
    spec.sample_rate = 22050;
    spec.channels = 1;
    spec.format = audio::SampleFormat::I16;
    auto writer = audio::WavWriter::create(path, spec);
    ASSERT_TRUE(writer.has_value());
    std::vector<float> samples(static_cast<std::size_t>(seconds * 22050));
    // The pitch is 200 Hz plus 20 Hz per index: Stem 0 sounds at 200 Hz, and the same file
    // rewritten with index 40 sounds at 1000 Hz. The highest index used, 79, gives 1780 Hz, well
    // below half the sample rate.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<float>(
          0.3 * std::sin(2 * std::numbers::pi * (200.0 + 20 * index) * static_cast<double>(i) / 22050.0));
    }
    ASSERT_TRUE(writer->write(samples).has_value());
    // The writer is used up by finish, hence the move. These ASSERTs return from the helper only,
    // not from the test that called it.
    ASSERT_TRUE(std::move(*writer).finish().has_value());
  }

  fs::path stem_folder(int files) {
    const fs::path root = folder_ / "Song";
    // Even numbers go to Keys and odd ones to Drums, so 23 files split into 12 and 11. Stem 0 is
    // always in Keys, where later tests look for it by path.
    for (int i = 0; i < files; ++i)
      write_stem(root / (i % 2 ? "Drums" : "Keys") / ("Stem " + std::to_string(i) + ".wav"), i);
    return root;
  }

  Answer scan(AppContext& app, const fs::path& root, std::shared_ptr<test::RecordingChannels> channels,
              const std::string& extra = "") {
    // The extra text is pasted in straight after the root's value, so it must be empty or begin
    // with a comma. Events go to channel 7, the number the tests pass to parsed.
    const std::string args =
        R"({"root":)" + nlohmann::json(root.string()).dump() + extra + R"(,"onEvent":"__CHANNEL__:7"})";
    return call_and_wait(dispatcher_, app, "scan_folder", args, std::move(channels));
  }

  // A failed or unreadable answer is reported here and then replaced by a default summary, because
  // ASSERT can't be used in a function that returns a value.
  static ScanSummary summary_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    auto summary = json::read_text<ScanSummary>(answer.json);
    EXPECT_TRUE(summary.has_value()) << answer.json;
    return summary.value_or(ScanSummary{});
  }

  // Flattens each message to a short text so a whole sequence can be compared at once: a progress
  // message with done 10 becomes "progress:10", and a type without a number or stage, such as
  // asset, keeps its bare name.
  static std::vector<std::string> kinds(const std::vector<nlohmann::json>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
      const std::string type = m["type"];
      out.push_back(type == "stage"      ? "stage:" + m["stage"].get<std::string>()
                    : type == "found"    ? "found:" + std::to_string(m["count"].get<int>())
                    : type == "progress" ? "progress:" + std::to_string(m["done"].get<int>())
                                         : type);
    }
    return out;
  }

  TempDir data_;
  TempDir folder_;
  Dispatcher dispatcher_;
};

TEST_F(ScanFolderCommand, EmptyFolderSendsTheStagesAndCountsNothing) {
  AppContext app;
  fs::create_directories(folder_ / "Empty");
  auto channels = std::make_shared<test::RecordingChannels>();
  const ScanSummary summary = summary_of(scan(app, folder_ / "Empty", channels));
  // Only the root is filled in. Comparing the whole struct then checks that every other member
  // still has its default.
  ScanSummary empty;
  empty.root = fs::canonical(folder_ / "Empty").string();
  EXPECT_EQ(summary, empty);
  // With no files the reading stage is still announced, but no progress or asset message follows
  // it.
  EXPECT_EQ(kinds(channels->parsed(7)),
            (std::vector<std::string>{"stage:finding", "found:0", "stage:reading", "stage:done"}));
  EXPECT_FALSE(app.state.scan_running.load());
}

TEST_F(ScanFolderCommand, MeasuresOnceThenReusesFromMemoryAndAfterARestartFromTheCache) {
  // A count of 23 is not a multiple of ten, so it shows both progress rules: a message after every
  // tenth file, and one at the end for the remaining three.
  const fs::path root = stem_folder(23);
  {
    AppContext app;
    auto channels = std::make_shared<test::RecordingChannels>();
    const ScanSummary first = summary_of(scan(app, root, channels));
    EXPECT_EQ(first.files, 23u);
    EXPECT_EQ(first.audio, 23u);
    EXPECT_EQ(first.reused, 0u);
    const auto messages = kinds(channels->parsed(7));
    std::vector<std::string> progress;
    for (const auto& m : messages) {
      if (m.starts_with("progress")) progress.push_back(m);
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"progress:10", "progress:20", "progress:23"}));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "asset"), 23);
    EXPECT_EQ(messages.back(), "stage:done");
    // The asset messages carry the sound's features without the onset strip; the kept records keep it.
    for (const auto& m : channels->parsed(7)) {
      if (m["type"] == "asset" && m["asset"].contains("features")) {
        // The default passed to value makes a missing onsets key count the same as an empty one;
        // either form is accepted.
        EXPECT_EQ(m["asset"]["features"].value("onsets", nlohmann::json("")), "") << m["asset"]["features"].dump();
      }
    }
    const auto stored = scan_results(app.state, root);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 23u);
    EXPECT_TRUE(
        std::ranges::any_of(*stored, [](const scan::Asset& a) { return a.features && !a.features->onsets.empty(); }));

    // The same context still holds the first scan's records, so no file needs measuring again.
    EXPECT_EQ(summary_of(scan(app, root, std::make_shared<test::RecordingChannels>())).reused, 23u);
  }
  // The cache is written in the background after the answer; wait for it to land.
  const fs::path cache = analysis_cache_file(data_ / "share" / "audio.vorn.desktop", fs::canonical(root));
  // Waits at most 4 seconds, in 200 steps of 20 ms, and the assertion below fails if the file
  // still isn't there.
  for (int i = 0; i < 200 && !fs::exists(cache); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(cache));

  // A new run of the program: nothing in memory, the cache on disk. A rewritten file is measured again.
  write_stem(root / "Keys" / "Stem 0.wav", 40, 0.5);
  // Of the 23 files, the one just rewritten with another pitch and length is measured again, which
  // leaves 22 to take from the cache.
  AppContext restarted;
  const ScanSummary again = summary_of(scan(restarted, root, std::make_shared<test::RecordingChannels>()));
  EXPECT_EQ(again.files, 23u);
  EXPECT_EQ(again.reused, 22u);
}

TEST_F(ScanFolderCommand, OneScanAtATimeAndNoneWhileFilesMove) {
  AppContext app;
  const fs::path root = stem_folder(2);
  app.state.scan_running = true;
  EXPECT_EQ(sentence(scan(app, root, nullptr)), "A scan is already running. Stop it or wait for it to finish.");
  EXPECT_TRUE(app.state.scan_running.load()) << "the running scan keeps its flag";
  app.state.scan_running = false;

  // The two refusals are told apart by their sentence. This one must also leave scan_running
  // clear, or the last scan in this test would be refused too.
  app.state.moving_in_place = true;
  EXPECT_EQ(sentence(scan(app, root, nullptr)), "Vorn is moving files in place. Scan again once it has finished.");
  EXPECT_FALSE(app.state.scan_running.load());
  app.state.moving_in_place = false;
  EXPECT_EQ(summary_of(scan(app, root, nullptr)).files, 2u);
}

// Stops the scan when the first file's record arrives, as a user pressing Stop would.
class StopAtFirstAsset : public test::RecordingChannels {
 public:
  // Keeps references only, so the dispatcher and the context have to live longer than the
  // recorder.
  StopAtFirstAsset(const Dispatcher& dispatcher, AppContext& app) : dispatcher_(dispatcher), app_(app) {}
  void send(std::uint32_t channel, std::string json) override {
    // Looked up first, because the call below moves the text out.
    const bool asset = json.find("\"type\":\"asset\"") != std::string::npos;
    test::RecordingChannels::send(channel, std::move(json));
    // Asset messages keep coming after the first, perhaps from more than one thread. The atomic
    // exchange makes sure that a single cancel is sent.
    if (asset && !stopped_.exchange(true)) {
      EXPECT_TRUE(call_and_wait(dispatcher_, app_, "cancel_scan", "{}").ok);
    }
  }

 private:
  const Dispatcher& dispatcher_;
  AppContext& app_;
  std::atomic<bool> stopped_{false};
};

TEST_F(ScanFolderCommand, AStoppedScanAnswersItsPartialCountsAndKeepsTheEarlierResults) {
  AppContext app;
  const fs::path root = stem_folder(40);
  ASSERT_EQ(summary_of(scan(app, root, nullptr)).files, 40u);
  // The 40 new files bring the folder to 80, while the results kept from the first scan cover 40.
  // The two numbers show afterwards which scan's records are in place.
  for (int i = 40; i < 80; ++i) write_stem(root / "More" / ("Stem " + std::to_string(i) + ".wav"), i);

  auto stopper = std::make_shared<StopAtFirstAsset>(dispatcher_, app);
  const ScanSummary stopped = summary_of(scan(app, root, stopper));
  EXPECT_TRUE(stopped.cancelled);
  // How far the scan gets before the stop takes hold can vary, so only limits are checked: at
  // least the one file whose record triggered the stop, and fewer than all 80.
  EXPECT_LT(stopped.files, 80u);
  EXPECT_GE(stopped.files, 1u);
  EXPECT_EQ(kinds(stopper->parsed(7)).back(), "stage:done");
  const auto kept = scan_results(app.state, root);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 40u) << "the stopped scan's records are dropped";

  // The Stop belonged to that scan only: the next one runs to its end.
  const ScanSummary next = summary_of(scan(app, root, nullptr));
  EXPECT_FALSE(next.cancelled);
  EXPECT_EQ(next.files, 80u);
}

TEST_F(ScanFolderCommand, ArgumentsAndRootsThatCannotBeScanned) {
  AppContext app;
  const fs::path root = stem_folder(1);
  const fs::path file = root / "Keys" / "Stem 0.wav";
  // The name appears only in the trace of a failure; args is the raw JSON sent, and sentence is
  // the exact error expected.
  struct Case {
    std::string name;
    std::string args;
    std::string sentence;
  };
  // The first four cases fail on the arguments themselves and the last three on the path. Several
  // of the former give "/" as the root, so they also rely on the arguments being refused before
  // any folder is walked.
  const std::vector<Case> cases = {
      {"no root", R"({"onEvent":"__CHANNEL__:1"})",
       "invalid args `root` for command `scan_folder`: command scan_folder missing required key root"},
      {"no channel", R"({"root":"/"})",
       "invalid args `onEvent` for command `scan_folder`: command scan_folder missing required key onEvent"},
      {"a channel of another form", R"({"root":"/","onEvent":"7"})",
       "invalid args `onEvent` for command `scan_folder`: invalid channel value `7`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"terms that are not terms", R"({"root":"/","terms":"drums","onEvent":"__CHANNEL__:1"})",
       "invalid args `terms` for command `scan_folder`: invalid type: string \"drums\", expected a sequence"},
      {"an empty root", R"({"root":"","onEvent":"__CHANNEL__:1"})", "That location isn't a full path Vorn can open."},
      {"a relative root", R"({"root":"Music/Stems","onEvent":"__CHANNEL__:1"})",
       "That location isn't a full path Vorn can open."},
      {"a missing root", R"({"root":")" + (folder_ / "Gone").string() + R"(","onEvent":"__CHANNEL__:1"})",
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "scan_folder", c.args)), c.sentence);
    // Checked after every case, since a flag left set by one refusal would change the answer to
    // the next.
    EXPECT_FALSE(app.state.scan_running.load());
  }
  // This time the path exists but is a file. Only a part of the sentence is compared.
  const std::string not_folder = sentence(scan(app, file, nullptr));
  EXPECT_NE(not_folder.find("isn't a folder"), std::string::npos) << not_folder;
  EXPECT_FALSE(app.state.scan_running.load());

  // No terms, null terms and an empty list are the same scan.
  for (const std::string terms : {"", R"(,"terms":null)", R"(,"terms":[])"}) {
    // The first form adds no terms key at all, the second sends null and the third an empty list.
    EXPECT_EQ(summary_of(scan(app, root, nullptr, terms)).files, 1u) << terms;
  }
}

TEST_F(ScanFolderCommand, UserTermsRelabelReusedRecords) {
  AppContext app;
  const fs::path root = folder_ / "Named";
  write_stem(root / "zorp.wav", 1);
  ASSERT_EQ(summary_of(scan(app, root, nullptr)).files, 1u);
  // The file itself is unchanged, so its record is reused, yet the label must follow the term sent
  // with this scan. Reuse therefore covers the measurements, while the label is worked out again
  // from the request.
  const ScanSummary again =
      summary_of(scan(app, root, nullptr, R"(,"terms":[{"term":"zorp","group":"bass","instrument":null}])"));
  EXPECT_EQ(again.reused, 1u);
  const auto stored = scan_results(app.state, root);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front().label.group, lexicon::TrackGroup::Bass);
  EXPECT_EQ(stored->front().label.source, lexicon::LabelSource::UserLexicon);
}

}  // namespace
}  // namespace vorn::app
