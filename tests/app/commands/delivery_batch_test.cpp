/*
 * Runs the batch and watch commands through a dispatcher on temporary delivery folders, and checks
 * the JSON answers, the progress messages, the audit entries and what is left on disk. A batch
 * judges the folders it is given and is audited once as a whole. A watch look finds the deliveries
 * under a root by itself, audits them one by one and remembers what it has judged, so the next
 * look passes over them. Looks into one reports folder exclude each other, within the process
 * through a claim in the app state and between processes through a lock file. Batches and looks
 * are stopped separately.
 */
#include "app/commands/delivery_batch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/spec/spec_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

// Sent in the arguments as "__CHANNEL__:7". The recorded messages are then fetched under the same
// number, so the two must agree.
constexpr std::uint32_t kChannel = 7;

// The spec goes through the program's own writer and comes back as `json`, so the arguments have
// the field names its reader expects. The one audio rule, 48 kHz, is met by the files `delivery`
// writes.
json broadcast() {
  delivery::DeliverySpec spec{.name = "Broadcast", .revision = 3};
  spec.audio.sample_rates = {48000};
  return json::parse(*vorn::json::write_compact(spec));
}

// A delivery of one 48 kHz file, dated long enough ago to count as settled in a watch folder.
fs::path delivery(const fs::path& folder) {
  test::plain_wav(folder / "Mix.wav");
  // Set after the file is written, since writing would bring the time back to now.
  fs::last_write_time(folder / "Mix.wav", fs::file_time_type::clock::now() - std::chrono::minutes(10));
  return folder;
}

class BatchCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_delivery_batch_commands(dispatcher_); }

  Answer call(const std::string& name, const json& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, name, args.dump(), std::move(channels));
  }

  // A watch look of `watched` into the reports folder that checks every delivery there, settled or not.
  json look_at_everything(const fs::path& watched) const {
    return {{"root", watched.string()},
            {"output", reports_.path().string()},
            {"spec", broadcast()},
            {"includeExisting", true},
            {"settleSecs", 0}};
  }

  // First of the members, so the app's folders are in place before the context is built and until
  // after it is gone.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir deliveries_;
  test::TempDir reports_;
};

TEST_F(BatchCommands, ListsTheDeliveryFoldersOfAParentInCheckOrder) {
  // Made in the reverse of the expected order, so an answer in order of creation would fail.
  delivery(deliveries_ / "b");
  delivery(deliveries_ / "A");
  fs::create_directories(deliveries_ / ".hidden");
  const Answer answer = call("batch_list", {{"parent", deliveries_.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // Two plain strings in braces make a JSON array. An object would need pairs that each start with
  // a string.
  EXPECT_EQ(json::parse(answer.json), (json{(deliveries_ / "A").string(), (deliveries_ / "b").string()}));
  EXPECT_EQ(sentence(call("batch_list", {{"parent", "relative"}})), "That location isn't a full path Vorn can open.");
}

TEST_F(BatchCommands, ABatchRunsWithProgressAnswersItsResultAndIsAuditedOnce) {
  const fs::path a = delivery(deliveries_ / "A");
  const fs::path b = deliveries_ / "B";
  // Left empty: a delivery with nothing in it can't be checked, so it counts under `errors` and
  // not as failed. The batch as a whole still answers ok.
  fs::create_directories(b);
  auto channels = std::make_shared<test::RecordingChannels>();
  const Answer answer = call("batch_run",
                             {{"folders", {a.string(), b.string()}},
                              {"options", {{"spec", broadcast()}, {"output", reports_.path().string()}}},
                              {"onEvent", "__CHANNEL__:" + std::to_string(kChannel)}},
                             channels);
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json);
  EXPECT_EQ(result["passed"], 1);
  EXPECT_EQ(result["errors"], 1);
  EXPECT_EQ(result["stopped"], false);
  ASSERT_EQ(result["items"].size(), 2u);
  // No receipt came with A, which is an outcome to report and doesn't keep it from passing. B
  // never got that far and has no `intake` key at all.
  EXPECT_EQ(result["items"][0]["intake"]["outcome"], "noReceipt");
  EXPECT_FALSE(result["items"][1].contains("intake"));

  // Just the first and last messages have a fixed place. A "check" message has to be among them,
  // wherever it falls.
  std::vector<std::string> types;
  for (const auto& message : channels->parsed(kChannel)) types.push_back(message["type"]);
  EXPECT_EQ(types.front(), "delivery");
  EXPECT_EQ(types.back(), "done");
  EXPECT_NE(std::find(types.begin(), types.end(), "check"), types.end());

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::BatchCheck);
  EXPECT_EQ(entries[0].summary,
            "2 deliveries checked against Broadcast (revision 3): 1 passed, 0 failed, 1 couldn't be checked");
  // The audit names the folder this batch wrote its reports into, as the answer gives it in
  // `outDir`.
  EXPECT_EQ(entries[0].folder, result["outDir"].get<std::string>());
  // The one file of A, as B had none.
  EXPECT_EQ(entries[0].files, 1u);
}

TEST_F(BatchCommands, ADeliveryGoneSinceItWasListedIsNotedAndTheBatchGoesOn) {
  const fs::path a = delivery(deliveries_ / "A");
  // Never created, which to the command looks the same as a folder removed after it was listed. It
  // is named first, to show that the delivery after it is still judged.
  const fs::path gone = deliveries_ / "Gone";
  const json options = {{"spec", broadcast()}, {"output", reports_.path().string()}};
  const Answer answer =
      call("batch_run", {{"folders", {gone.string(), a.string()}}, {"options", options}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json);
  ASSERT_EQ(result["items"].size(), 2u);
  EXPECT_EQ(result["items"][0]["name"], "Gone");
  EXPECT_EQ(result["items"][0]["verdict"], "Couldn't be checked");
  EXPECT_EQ(result["items"][1]["outcome"], "passed");
  EXPECT_EQ(result["passed"], 1);
  EXPECT_EQ(result["errors"], 1);

  // A name through a link and back out of it ("link/../R") is read by the system through the link: a folder not
  // there is refused as not found, and the folder of the same name beside the link is never written into.
  fs::create_directories(reports_ / "elsewhere" / "deep");
  fs::create_directory_symlink(reports_ / "elsewhere" / "deep", reports_ / "cur");
  fs::create_directories(reports_ / "R");
  // Read by the system, "cur" leads to elsewhere/deep, ".." from there to elsewhere, and "R" is
  // not in it. Shortening the name as text would give the R beside the link, which exists and
  // would wrongly be written into.
  const json through = {{"spec", broadcast()}, {"output", (reports_ / "cur" / ".." / "R").string()}};
  EXPECT_EQ(
      sentence(call("batch_run", {{"folders", {a.string()}}, {"options", through}, {"onEvent", "__CHANNEL__:1"}})),
      "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_TRUE(fs::is_empty(reports_ / "R"));

  // The same gone delivery named with and without a trailing slash, and through a link, is one delivery.
  fs::create_directory_symlink(deliveries_.path(), reports_ / "deliveries");
  const fs::path gone_through_link = reports_ / "deliveries" / "Gone";
  // Four names, two deliveries: three spellings of Gone and one of A. As Gone doesn't exist, its
  // own path can't be resolved to compare it, though its parent can.
  const Answer twice =
      call("batch_run", {{"folders", {gone.string(), gone.string() + "/", gone_through_link.string(), a.string()}},
                         {"options", options},
                         {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(twice.ok) << twice.json;
  EXPECT_EQ(json::parse(twice.json)["items"].size(), 2u);

  // A reports folder gone is refused with the sentence that says which folder to choose again.
  const json moved = {{"spec", broadcast()}, {"output", (reports_ / "moved").string()}};
  EXPECT_EQ(sentence(call("batch_run", {{"folders", {a.string()}}, {"options", moved}, {"onEvent", "__CHANNEL__:1"}})),
            "The reports folder can't be found. Choose it again.");
}

TEST_F(BatchCommands, BadArgumentsAreRefusedBeforeAnythingRuns) {
  const json options = {{"spec", broadcast()}, {"output", reports_.path().string()}};
  struct Case {
    json args;
    std::string sentence;
  };
  // Each case goes wrong in its own way. The second and fourth also have an empty list of folders,
  // yet are answered about `options`, so the arguments are read in full before the run looks at
  // the list. The last shows that an explicit null for `reply` is refused, though the key may be
  // left out.
  const Case cases[] = {
      {{{"options", options}, {"onEvent", "__CHANNEL__:1"}},
       "invalid args `folders` for command `batch_run`: command batch_run missing required key folders"},
      {{{"folders", json::array()}, {"options", {{"spec", broadcast()}}}, {"onEvent", "__CHANNEL__:1"}},
       "invalid args `options` for command `batch_run`: missing field `output`"},
      {{{"folders", {"relative"}}, {"options", options}, {"onEvent", "__CHANNEL__:1"}},
       "That location isn't a full path Vorn can open."},
      {{{"folders", json::array()},
        {"options", {{"spec", broadcast()}, {"output", reports_.path().string()}, {"reply", nullptr}}},
        {"onEvent", "__CHANNEL__:1"}},
       "invalid args `options` for command `batch_run`: invalid type: null, expected struct ReplyRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(call("batch_run", c.args)), c.sentence);
  // An empty list reaches the run, which refuses it.
  EXPECT_EQ(
      sentence(call("batch_run", {{"folders", json::array()}, {"options", options}, {"onEvent", "__CHANNEL__:1"}})),
      "Add at least one delivery folder to the batch.");
  // Holds after the refusals above, the empty list included: no report folder is made and nothing
  // is audited for a batch that didn't start.
  EXPECT_TRUE(fs::is_empty(reports_.path()));
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(BatchCommands, StoppingAWatchNeverStopsABatchNorTheOtherWayRound) {
  // Stand in for a running batch and a running look. A registration holds the flag its work would
  // watch, so the test can see which one a cancel reaches.
  const CancelRegistration batch(app_.state.batch_cancel, "batch");
  const CancelRegistration look(app_.state.watch_cancel, "watch");
  ASSERT_TRUE(call("batch_cancel", json::object()).ok);
  EXPECT_TRUE(batch.flag()->load());
  EXPECT_FALSE(look.flag()->load());
  // A new registration is needed, as the first batch's flag is already set. Its own flag starts
  // clear, so an earlier stop doesn't carry over to later work.
  const CancelRegistration next_batch(app_.state.batch_cancel, "batch");
  ASSERT_TRUE(call("watch_cancel", json::object()).ok);
  EXPECT_TRUE(look.flag()->load());
  EXPECT_FALSE(next_batch.flag()->load());
}

TEST_F(BatchCommands, EachDeliveryAWatchLookChecksIsAuditedOnItsOwn) {
  test::TempDir watched;
  delivery(watched / "Album A");
  delivery(watched / "Album B");
  const json options = look_at_everything(watched.path());
  const Answer answer = call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json);
  EXPECT_EQ(result["checked"].size(), 2u);
  EXPECT_EQ(result["deliveries"], 2);
  EXPECT_EQ(result["error"], nullptr);
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, AuditAction::WatchCheck);
  EXPECT_EQ(entries[0].folder, (watched / "Album A").string());
  EXPECT_TRUE(entries[0].summary.starts_with("Album A against Broadcast (revision 3): ")) << entries[0].summary;
  EXPECT_EQ(entries[0].output, reports_.path().string());

  // The next look finds nothing new and records nothing.
  const json next = json::parse(call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}}).json);
  EXPECT_EQ(next["checked"], json::array());
  EXPECT_EQ(test::audit_entries().size(), 2u);

  // A negative wait is refused while the options are read. Zero is fine, as the looks above use
  // it.
  json negative = options;
  negative["settleSecs"] = -1;
  EXPECT_TRUE(sentence(call("watch_tick", {{"options", negative}, {"onEvent", "__CHANNEL__:1"}}))
                  .starts_with("invalid args `options` for command `watch_tick`: "));
}

TEST_F(BatchCommands, OneLookAtATimeWritesIntoAReportsFolder) {
  test::TempDir watched;
  // Takes the place of a look in progress. The claim goes by the reports folder, not the watched
  // one, and has to be released by hand below.
  ASSERT_TRUE(app_.state.watching.claim(reports_.path()));
  const json options = {{"root", watched.path().string()}, {"output", reports_.path().string()}, {"spec", broadcast()}};
  EXPECT_EQ(sentence(call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}})),
            "A look at this watch folder is still running. The next one follows when it has finished.");
  app_.state.watching.release(reports_.path());
  // The same call now goes through, so the claim was all that stood in its way.
  EXPECT_TRUE(call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}}).ok);
}

// Another Vorn looking into the same reports folder (a second window, a served page) holds the folder's lock file:
// this look waits its turn instead of judging every delivery a second time and writing over the other's reports.
TEST_F(BatchCommands, OneLookAtATimeAcrossProcesses) {
  test::TempDir watched;
  delivery(watched / "Album A");
  const json options = look_at_everything(watched.path());
  // One pipe for each direction: on `ready` the child tells whether it has the lock, on `done` the
  // parent tells it to let go.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The lock file the program keeps for this reports folder, found as the first look leaves it.
  ASSERT_TRUE(call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}}).ok);
  // With its record and log gone, the folder looks as if never watched, so Album A counts as new
  // again. Otherwise the last look would have nothing to check.
  fs::remove(reports_ / ".vorn-watch.json");
  fs::remove(reports_ / "Watch log.csv");
  std::vector<fs::path> locks;
  for (const auto& entry : fs::directory_iterator(folders_.local_folder() / "watch-locks"))
    locks.push_back(entry.path());
  ASSERT_EQ(locks.size(), 1u);
  // Turned into a string before the fork, so the child needs no memory from the heap.
  const std::string lock = locks.front().string();
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other process, with system calls only (this one has threads): it holds the lock until told to let go.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Without waiting, so a lock already taken comes back as 'n' and fails the test instead of
    // hanging it.
    const char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    [[maybe_unused]] const auto wrote = ::write(ready[1], &byte, 1);
    char go = 0;
    // Blocks until the parent writes, and keeps the lock for that long.
    [[maybe_unused]] const auto got = ::read(done[0], &go, 1);
    // Leaves without running destructors or exit handlers, which in the child would delete the
    // temp folders the parent still uses. Ending the process also closes the file and so frees the
    // lock.
    std::_Exit(0);
  }
  char byte = 0;
  // Waits for the child's word, as a look started earlier could get to the lock first.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(sentence(call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}})),
            "A look at this watch folder is still running. The next one follows when it has finished.");
  EXPECT_FALSE(fs::exists(reports_ / "Watch log.csv")) << "nothing was judged";
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  // Once the child has been reaped its lock is gone for certain, so the next look can't be refused
  // by chance.
  ASSERT_EQ(::waitpid(other, &status, 0), other);

  const Answer answer = call("watch_tick", {{"options", options}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // The refused look didn't mark Album A as judged, so it is still there to be checked.
  EXPECT_EQ(json::parse(answer.json)["checked"].size(), 1u);
}

}  // namespace
}  // namespace vorn::app
