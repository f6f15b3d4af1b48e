/*
 * Sends review_session and review_archive through a dispatcher and compares their JSON answers or
 * error sentences. Scans are not run here: scanned_folder creates a real directory, then places
 * hand-built asset records in the application state, so the audio files those records name never
 * exist on disk. Refusals are tested first, then the contents and the ordering of a successful
 * answer from each command.
 */
#include "app/commands/review.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/context.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/stem_assets.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

class ReviewCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_review_commands(dispatcher_); }

  std::string root_args(const fs::path& root) const { return nlohmann::json{{"root", root.string()}}.dump(); }

  // A folder on disk whose stored scan holds these records.
  fs::path scanned_folder(const std::string& name, std::vector<scan::Asset> assets) {
    // The directory has to exist before the scan is stored, because fs::canonical throws on a
    // missing path. The records are filed under that canonical path, while callers get the plain
    // one back to pass as the root.
    const fs::path root = folder_ / name;
    fs::create_directories(root);
    StoredScan scan;
    for (auto& a : assets) scan.emplace(a.rel_path, std::move(a));
    store_scan(app_.state, fs::canonical(root), std::move(scan));
    return root;
  }

  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir folder_;
};

TEST_F(ReviewCommands, PathsAndMissingScansAnswerWithOneSentence) {
  fs::create_directories(folder_ / "Never scanned");
  // Each case gets a step further than the last: a path that isn't full, an empty one, a full path
  // with nothing there, and a real folder that has no stored scan.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"root":"Song"})", "That location isn't a full path Vorn can open."},
      {R"({"root":""})", "That location isn't a full path Vorn can open."},
      {root_args(folder_ / "Gone"),
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
      {root_args(folder_ / "Never scanned"), "Scan the folder first."},
  };
  for (const char* command : {"review_session", "review_archive"}) {
    for (const auto& [args, expected] : cases) {
      EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, command, args)), expected) << command << " " << args;
    }
    const Answer no_root = call_and_wait(dispatcher_, app_, command, "{}");
    EXPECT_FALSE(no_root.ok);
    EXPECT_NE(sentence(no_root).find("root"), std::string::npos) << sentence(no_root);
  }
}

TEST_F(ReviewCommands, UnavailableScanResultsAreSaidSo) {
  const fs::path root = scanned_folder("Song", {test::stem_asset("Bass.wav")});
  // The folder does have a stored scan. Throwing inside the callback makes the holder fail, and
  // from then on both commands must report that instead of answering from the records. The catch
  // is empty because the exception is only the means to get there.
  try {
    app_.state.scans.with([](auto&) { throw std::runtime_error("a holder failed"); });
  } catch (const std::runtime_error&) {
  }
  for (const char* command : {"review_session", "review_archive"}) {
    EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, command, root_args(root))),
              "Vorn's scan results are unavailable. Scan the folder again.");
  }
}

TEST_F(ReviewCommands, ReviewSessionAnswersTheReviewWithFindingsInPathOrder) {
  std::vector<scan::Asset> assets = {test::stem_asset("b.wav"), test::stem_asset("B.wav"), test::stem_asset("A/c.wav"),
                                     test::stem_asset("Vox 1.wav"), test::stem_asset("Vox 3.wav")};
  // One clipped run on otherwise clean statistics gives each of the five files a clipping finding,
  // so the order of the findings can be read from their asset ids.
  for (auto& a : assets) {
    a.stats = test::clean_stats();
    a.stats->clipped_runs = 1;
  }
  const fs::path root = scanned_folder("Song", assets);
  const Answer answer = call_and_wait(dispatcher_, app_, "review_session", root_args(root));
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto review = nlohmann::json::parse(answer.json);
  ASSERT_TRUE(review.is_object());
  // The parsed tree sorts its keys; the text keeps the answer's own order.
  EXPECT_EQ(answer.json.find(R"({"groups":)"), 0u);
  EXPECT_LT(answer.json.find(R"("findings":)"), answer.json.find(R"("session":)"));
  EXPECT_LT(answer.json.find(R"("session":)"), answer.json.find(R"("pairs":)"));

  std::vector<std::string> order;
  for (const auto& f : review["findings"]) {
    if (f["code"] == "clipping") order.push_back(f["assetId"]);
  }
  // The order is by character code, so capitals come before small letters: B.wav is near the front
  // and b.wav is last, although b.wav was the first record given.
  EXPECT_EQ(order, (std::vector<std::string>{"A/c.wav", "B.wav", "Vox 1.wav", "Vox 3.wav", "b.wav"}));
  EXPECT_EQ(review["findings"].back()["code"], "missing-stem");
  EXPECT_EQ(review["findings"].back()["message"], "Vox 2 seems to be missing: there's Vox 1 and Vox 3.");
  EXPECT_EQ(review["session"]["sampleRate"], 48000);
}

TEST_F(ReviewCommands, ReviewArchiveNamesTheProjectInTheFolderAfterIt) {
  std::vector<scan::Asset> assets = {test::stem_asset("Bounces/Mix.wav", lexicon::TrackGroup::Reference),
                                     test::stem_asset("Bounces/Mix copy.wav", lexicon::TrackGroup::Reference)};
  // Equal hashes make the two bounces duplicates of each other. Mix.wav is then the final bounce,
  // and the copy is the project's single item.
  assets[0].file_hash = assets[1].file_hash = "same";
  const fs::path root = scanned_folder("My Song", assets);
  const Answer answer = call_and_wait(dispatcher_, app_, "review_archive", root_args(root));
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto review = nlohmann::json::parse(answer.json);
  ASSERT_EQ(review["projects"].size(), 1u);
  const auto& project = review["projects"][0];
  EXPECT_EQ(project["name"], "My Song");
  EXPECT_EQ(project["folder"], "");
  EXPECT_EQ(project["finalBounce"]["relPath"], "Bounces/Mix.wav");
  ASSERT_EQ(project["items"].size(), 1u);
  EXPECT_EQ(project["items"][0]["kind"], "duplicateBounce");
  EXPECT_EQ(review["suggestedBytes"], 1000);
  EXPECT_EQ(answer.json.find(R"({"projects":[{"name":"My Song","folder":"","files":2,"finalBounce":{)"), 0u)
      << answer.json;
}

}  // namespace
}  // namespace vorn::app
