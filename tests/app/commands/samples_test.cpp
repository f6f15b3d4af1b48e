/*
 * Runs the sample library commands from end to end: short WAV files are written to a temporary
 * folder and scanned through the dispatcher, then the summary, the channel messages, the duplicate
 * groups and the path grants are checked. Each AppContext holds one run's memory, so a second one
 * stands for a restarted program that shares only the disk with the first. The tests for refusals
 * set the state flags by hand instead of racing two jobs. Stopping is done from inside the scan's
 * own message delivery, which fixes the moment at which it happens.
 */
#include "app/commands/samples.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/register.hpp"
#include "app/store/sample_cache.hpp"
#include "core/audio/wav_writer.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;
using test::TempDir;

// Presses Stop once the walk has counted the files, as a user would while the files are read.
class StopOnceFound : public test::RecordingChannels {
 public:
  // Both references are kept, so the dispatcher and the context must outlive this object. The test
  // declares its context before the stopper for that reason.
  StopOnceFound(const Dispatcher& dispatcher, AppContext& app) : dispatcher_(dispatcher), app_(app) {}
  void send(std::uint32_t channel, std::string json) override {
    // The text has to be searched before the next line moves it away.
    const bool items = json.find("\"type\":\"found\"") != std::string::npos;
    test::RecordingChannels::send(channel, std::move(json));
    // The exchange lets one cancel through, even if more matching messages arrive or send is
    // entered from several threads. The command is called within the delivery, after the message
    // has been recorded.
    if (items && !stopped_.exchange(true)) {
      EXPECT_TRUE(call_and_wait(dispatcher_, app_, "cancel_scan", "{}").ok);
    }
  }

 private:
  const Dispatcher& dispatcher_;
  AppContext& app_;
  std::atomic<bool> stopped_{false};
};

class SampleCommands : public ::testing::Test {
 protected:
  // The variables are set before any test body creates its AppContext, so the program's data,
  // config and cache folders all fall inside data_. The cancel commands are registered too,
  // because StopOnceFound calls cancel_scan through this same dispatcher.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (data_ / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (data_ / "cache").c_str(), 1);
    register_sample_commands(dispatcher_);
    register_cancel_commands(dispatcher_);
  }

  // A short decaying tone, different for every index.
  static void write_hit(const fs::path& path, int index, double seconds = 0.25) {
    fs::create_directories(path.parent_path());
    audio::WavSpec spec;
    spec.sample_rate = 22050;
    spec.channels = 1;
    spec.format = audio::SampleFormat::I16;
    auto writer = audio::WavWriter::create(path, spec);
    ASSERT_TRUE(writer.has_value());
    // The length is cut to whole samples: 0.25 s gives 5512.5, so 5512 are written.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 22050));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The pitch is 80 Hz plus 7 Hz per index, so index 1 is 87 Hz and index 2 is 94 Hz. The same
      // index and length give the same samples, which the duplicates test relies on.
      const double t = static_cast<double>(i) / 22050.0;
      samples[i] =
          static_cast<float>(0.5 * std::exp(-t * 10) * std::sin(2 * std::numbers::pi * (80.0 + 7 * index) * t));
    }
    ASSERT_TRUE(writer->write(samples).has_value());
    // Finishing consumes the writer, hence the move. A failed ASSERT here leaves only this helper;
    // the calling test carries on.
    ASSERT_TRUE(std::move(*writer).finish().has_value());
  }

  // Messages are addressed to channel 3, the number to ask for when reading them back with
  // parsed(3). Null channels mean the test doesn't look at the messages. Dumping the root as JSON
  // adds its quotes and escapes.
  Answer scan(AppContext& app, const fs::path& root, std::shared_ptr<test::RecordingChannels> channels) {
    const std::string args = R"({"root":)" + nlohmann::json(root.string()).dump() + R"(,"onEvent":"__CHANNEL__:3"})";
    return call_and_wait(dispatcher_, app, "scan_samples", args, std::move(channels));
  }

  Answer duplicates(AppContext& app, const fs::path& root) {
    return call_and_wait(dispatcher_, app, "sample_duplicates",
                         R"({"root":)" + nlohmann::json(root.string()).dump() + "}");
  }

  // EXPECT is used because ASSERT can't be used in a function that returns a value. An unreadable
  // answer becomes a default summary, so the caller's own checks still run.
  static samples::SampleScanSummary summary_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    auto summary = json::read_text<samples::SampleScanSummary>(answer.json);
    EXPECT_TRUE(summary.has_value()) << answer.json;
    return summary.value_or(samples::SampleScanSummary{});
  }

  // Kept apart from folder_, so that the cache and settings the program writes never turn up among
  // the scanned samples.
  TempDir data_;
  TempDir folder_;
  Dispatcher dispatcher_;
};

TEST_F(SampleCommands, ScanStreamsItemsKeepsThemAndReusesThemInMemoryAndAfterARestart) {
  const fs::path root = folder_ / "Library";
  for (int i = 0; i < 6; ++i) write_hit(root / "Kicks" / ("kick " + std::to_string(i) + ".wav"), i);
  write_hit(root / "texture.wav", 9, 1.0);
  {
    // This context ends with the block, so nothing it held in memory can reach the restarted one
    // below.
    AppContext app;
    auto channels = std::make_shared<test::RecordingChannels>();
    const auto first = summary_of(scan(app, root, channels));
    EXPECT_EQ(first.root, fs::canonical(root).string());
    EXPECT_EQ(first.files, 7u);
    EXPECT_EQ(first.samples, 7u);
    EXPECT_EQ(first.reused, 0u);
    std::size_t items = 0;
    std::vector<std::string> stages;
    // Items may come in several batches, so their sizes are added up: six kicks and one texture
    // make 7.
    for (const auto& m : channels->parsed(3)) {
      if (m["type"] == "items") items += m["items"].size();
      if (m["type"] == "stage") stages.push_back(m["stage"]);
    }
    EXPECT_EQ(items, 7u);
    EXPECT_EQ(stages, (std::vector<std::string>{"finding", "reading", "done"}));
    EXPECT_FALSE(app.state.scan_running.load());
    EXPECT_EQ(summary_of(scan(app, root, nullptr)).reused, 7u);
    EXPECT_EQ(duplicates(app, root).json, "[]");
  }
  const fs::path cache = sample_cache_file(data_ / "share" / "audio.vorn.desktop", fs::canonical(root));
  // Polls for at most 4 seconds, 200 waits of 20 ms, since the cache file may land after the scan
  // has answered.
  for (int i = 0; i < 200 && !fs::exists(cache); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(cache));
  write_hit(root / "texture.wav", 10, 1.5);  // changed since: read again
  // A new context starts with empty memory, so the 6 reused items can come only from the cache
  // file. The seventh, the rewritten texture, is read again.
  AppContext restarted;
  const auto again = summary_of(scan(restarted, root, nullptr));
  EXPECT_EQ(again.samples, 7u);
  EXPECT_EQ(again.reused, 6u);
}

TEST_F(SampleCommands, DuplicatesAnswerTheGroupsOfTheLastScan) {
  AppContext app;
  const fs::path root = folder_ / "Library";
  // Both kicks use index 1 and the default length, so they hold the same sound under two names.
  // The snare has another pitch and must stay out of the group.
  write_hit(root / "kick.wav", 1);
  write_hit(root / "Old" / "kick again.wav", 1);
  write_hit(root / "snare.wav", 2);
  EXPECT_EQ(sentence(duplicates(app, root)), "Scan the library first.");
  ASSERT_TRUE(scan(app, root, nullptr).ok);
  const auto answer = duplicates(app, root);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto groups = nlohmann::json::parse(answer.json);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["exact"], true);
  EXPECT_EQ(groups[0]["members"].size(), 2u);
  EXPECT_EQ(groups[0]["keep"], test::scanned_id("kick.wav"));
}

TEST_F(SampleCommands, RefusesWhatIsNoFolderAndASecondScan) {
  AppContext app;
  const fs::path file = folder_.write("one.wav", "x");
  EXPECT_EQ(sentence(scan(app, file, nullptr)), "Choose a folder or drive of samples.");
  EXPECT_EQ(sentence(scan(app, folder_ / "gone", nullptr)),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  // Stands in for a scan that is under way. The refused call must leave the flag set, because it
  // belongs to the other scan.
  app.state.scan_running = true;
  EXPECT_EQ(sentence(scan(app, folder_.path(), nullptr)),
            "A scan is already running. Stop it or wait for it to finish.");
  EXPECT_TRUE(app.state.scan_running.load());
  app.state.scan_running = false;
  app.state.moving_in_place = true;
  EXPECT_EQ(sentence(scan(app, folder_.path(), nullptr)),
            "Vorn is moving files in place. Scan again once it has finished.");
  // A refusal because of moving files must not leave scan_running set, or later scans would be
  // turned away as well.
  EXPECT_FALSE(app.state.scan_running.load());
}

TEST_F(SampleCommands, RefusesTheWholeDiskAndTheHomeFolderAndGrantsNothing) {
  test::AppFolders folders;  // its own home
  const fs::path samples = folders.home() / "Samples";
  write_hit(samples / "hit.wav", 1);
  AppContext app;
  const std::string refused =
      "Vorn won't scan a whole disk or your home folder itself. Choose the folder of samples in it.";
  // The root of the file system last: a scan that wrongly went ahead stops the test at the home folder first.
  for (const fs::path& root : {folders.home(), samples / "..", fs::path("/")}) {
    // The second root, Samples/.., is the home folder spelled another way, so comparing the text
    // of the path alone would let it through.
    ASSERT_EQ(sentence(scan(app, root, nullptr)), refused) << root;
    EXPECT_FALSE(app.state.scan_running.load()) << root;
  }
  // A refused root opens nothing to the page, neither a sample below the home folder nor a file
  // elsewhere on the disk.
  EXPECT_FALSE(app.grants.allowed(samples / "hit.wav"));
  EXPECT_FALSE(app.grants.allowed("/etc/hostname"));

  // A folder inside the home folder is scanned and opened to the page.
  EXPECT_EQ(summary_of(scan(app, samples, nullptr)).samples, 1u);
  EXPECT_TRUE(app.grants.allowed(samples / "hit.wav"));
  EXPECT_FALSE(app.grants.allowed(folders.home() / "notes.txt"));
}

// A library on a drive of its own is often the drive's whole root. The drive is mounted in a mount namespace of the
// child's own, so nothing of the machine's is touched; where the system allows no such namespace the test is skipped.
TEST_F(SampleCommands, ScansTheRootOfAMountedDrive) {
  // A trial run of the unshare tool shows whether a namespace can be made. A missing tool also
  // gives a non-zero status and skips the test.
  if (std::system("unshare -m true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace can be made here";
  // In this style the child runs the test program afresh instead of continuing from a bare fork,
  // so the lines above the EXPECT_EXIT run again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path drive = folder_ / "SAMPLES";
  fs::create_directories(drive);
  // The child makes all its mounts private before adding the tmpfs, since a shared mount would
  // pass the new drive on to the parent's namespace. It exits with 0 only if the scan succeeds,
  // counts one sample and opens that sample to the page; otherwise it exits with 1.
  EXPECT_EXIT(
      {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=4m") != 0) {
          // A code of its own tells a failed mount from a wrong scan result. _Exit ends the child
          // at once, without destructors or exit handlers.
          std::_Exit(3);
        }
        write_hit(drive / "Kick 01.wav", 1);
        AppContext app;
        const Answer answer = scan(app, drive, nullptr);
        std::_Exit(answer.ok && summary_of(answer).samples == 1 && app.grants.allowed(drive / "Kick 01.wav") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SampleCommands, AStoppedScanLeavesTheEarlierItemsAndNoCache) {
  AppContext app;
  const fs::path root = folder_ / "Library";
  for (int i = 0; i < 3; ++i) write_hit(root / ("hit " + std::to_string(i) + ".wav"), i);
  ASSERT_EQ(summary_of(scan(app, root, nullptr)).samples, 3u);
  for (int i = 3; i < 40; ++i) write_hit(root / ("hit " + std::to_string(i) + ".wav"), i);
  auto stopper = std::make_shared<StopOnceFound>(dispatcher_, app);
  const auto stopped = summary_of(scan(app, root, stopper));
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(app.state.scan_running.load());
  // Exactly 3 proves two things: the earlier scan's items survived the stop, and none of the 37
  // files added afterwards were kept from the stopped scan.
  EXPECT_EQ(summary_of(scan(app, root, nullptr)).reused, 3u) << "the stopped scan's items are not kept";
}

}  // namespace
}  // namespace vorn::app
