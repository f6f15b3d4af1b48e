#include "core/batch/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/clock.hpp"
#include "core/batch/watch_state.hpp"
#include "core/reports/dates.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// A file of a delivery, dated `age` seconds ago, as a finished copy leaves it.
void old_file(const fs::path& path, std::chrono::seconds age = std::chrono::seconds(600)) {
  fs::create_directories(path.parent_path());
  test::plain_wav(path);
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> names_of(const std::vector<BatchItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

class WatchTick : public ::testing::Test {
 protected:
  WatchOptions options(std::uint64_t settle = 1, bool include_existing = false) const {
    WatchOptions o;
    o.root = watched_.path();
    o.output = reports_.path();
    o.spec = DeliverySpec{.name = "Broadcast", .revision = 3};
    o.settle_secs = settle;
    o.include_existing = include_existing;
    o.formats = ReportFormats{true, false, false};
    return o;
  }

  WatchTickResult look(const WatchOptions& o) {
    auto result = run_watch_tick(o, {}, cancel_);
    EXPECT_TRUE(result) << core_error_message(result.error());
    return result ? *result : WatchTickResult{};
  }

  test::TempDir watched_;
  test::TempDir reports_;
  std::atomic<bool> cancel_{false};
};

TEST_F(WatchTick, ChecksADeliveryOnceWhenItHasSettledAndNeverAgainWhileItStaysTheSame) {
  old_file(watched_ / "Old" / "Mix.wav");
  const WatchOptions o = options();

  const auto first = look(o);
  EXPECT_TRUE(first.checked.empty());
  EXPECT_TRUE(first.waiting.empty());
  EXPECT_EQ(first.deliveries, 1u);
  ASSERT_TRUE(read_watch_state(reports_.path()));

  // A delivery being copied in: seen first, then seen growing; it waits until it has kept still.
  old_file(watched_ / "New" / "Mix.wav");
  EXPECT_EQ(look(o).waiting, std::vector<std::string>{"New"});
  old_file(watched_ / "New" / "Stems" / "Bass.wav");
  const auto growing = look(o);
  EXPECT_EQ(growing.waiting, std::vector<std::string>{"New"});
  EXPECT_TRUE(growing.checked.empty());

  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The report folder is named for the day of the check; a look made across midnight may take either day.
  const std::string day_before = reports::local_date_text(now_unix_secs(), 0);
  const auto settled = look(o);
  const std::string day_after = reports::local_date_text(now_unix_secs(), 0);
  EXPECT_EQ(names_of(settled.checked), std::vector<std::string>{"New"});
  EXPECT_TRUE(settled.waiting.empty());
  EXPECT_EQ(settled.deliveries, 2u);
  ASSERT_EQ(settled.checked.size(), 1u);
  const BatchItem& item = settled.checked[0];
  EXPECT_EQ(item.folder, watched_ / "New");
  ASSERT_EQ(item.reports.size(), 1u);
  const fs::path folder = item.reports[0].parent_path();
  EXPECT_TRUE(folder == reports_ / day_before || folder == reports_ / day_after) << folder;
  EXPECT_TRUE(item.reports[0].filename().string().ends_with(" New - delivery report.html")) << item.reports[0];
  EXPECT_TRUE(fs::is_regular_file(item.reports[0]));

  const auto log = lines_of(reports_ / "Watch log.csv");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("Delivery,Result,")) << log[0];
  EXPECT_TRUE(log[1].starts_with("New,")) << log[1];

  const auto again = look(o);
  EXPECT_TRUE(again.checked.empty());
  EXPECT_TRUE(again.waiting.empty());
  EXPECT_EQ(lines_of(reports_ / "Watch log.csv").size(), 2u);
  // Nothing of the watch is written into the watched folder.
  EXPECT_FALSE(fs::exists(watched_ / ".vorn-watch.json"));
  EXPECT_FALSE(fs::exists(watched_ / "New" / "Vorn check receipt.vorncheck"));
}

TEST_F(WatchTick, ADeliveryWhoseNameIsntUtf8IsLookedAtWhereItWasFoundAndOnlyOnce) {
  const fs::path odd = watched_.path() / fs::path(std::string("Album \xff"));
  old_file(odd / "Mix.wav");
  const auto first = look(options(0, true));
  ASSERT_EQ(first.checked.size(), 1u);
  EXPECT_EQ(first.checked[0].folder, odd);
  // The check itself refuses such a folder with its own sentence, not as a folder that has gone.
  EXPECT_EQ(first.checked[0].error,
            "The chosen folder's path isn't valid text, so Vorn can't keep what it finds "
            "there. Rename the folder, then try again.");
  EXPECT_TRUE(look(options(0, true)).checked.empty());
}

TEST_F(WatchTick, AFirstLookThatIncludesWhatIsThereChecksWhatHasSettledAndLetsTheRestWait) {
  old_file(watched_ / "Old" / "Mix.wav");
  old_file(watched_ / "Fresh" / "Mix.wav", std::chrono::seconds(0));
  const auto first = look(options(60, true));
  EXPECT_EQ(names_of(first.checked), std::vector<std::string>{"Old"});
  EXPECT_EQ(first.waiting, std::vector<std::string>{"Fresh"});
}

TEST_F(WatchTick, AStateKeptForAnotherWatchFolderIsALookForTheFirstTime) {
  old_file(watched_ / "Old" / "Mix.wav");
  test::TempDir elsewhere;
  WatchState other{1, elsewhere.path(), {}};
  ASSERT_TRUE(write_watch_state(reports_.path(), other));
  EXPECT_TRUE(look(options(0)).checked.empty());  // taken as already there, not checked
  const auto kept = read_watch_state(reports_.path());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->root, watched_.path());
  ASSERT_EQ(kept->seen.count("Old"), 1u);
  EXPECT_TRUE(kept->seen.at("Old").checked);
}

TEST_F(WatchTick, RefusesFoldersItCantWorkWithBeforeWritingAnything) {
  WatchOptions gone = options();
  gone.root = watched_ / "gone";
  WatchOptions no_reports = options();
  no_reports.output = reports_ / "gone";
  WatchOptions holding = options();
  holding.output = watched_.path();
  WatchOptions above = options();
  above.root = reports_ / "Inbox";
  fs::create_directories(above.root);
  const std::pair<WatchOptions, std::string_view> cases[] = {
      {gone, "The watch folder can't be found. It may have been moved or its drive disconnected."},
      {no_reports, "The reports folder can't be found. Choose it again."},
      {holding, "The reports folder can't hold the watch folder. Choose another reports folder."},
      {above, "The reports folder can't hold the watch folder. Choose another reports folder."},
  };
  for (const auto& [o, sentence] : cases) {
    const auto result = run_watch_tick(o, {}, cancel_);
    ASSERT_FALSE(result) << sentence;
    EXPECT_EQ(core_error_message(result.error()), sentence);
  }
  EXPECT_FALSE(fs::exists(reports_ / ".vorn-watch.json"));
}

TEST_F(WatchTick, AReportsFolderInsideTheWatchFolderIsNoDelivery) {
  old_file(watched_ / "Album" / "Mix.wav");
  WatchOptions inside = options(0, true);
  inside.output = watched_ / "Reports";
  fs::create_directories(inside.output);
  const auto result = run_watch_tick(inside, {}, cancel_);
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->deliveries, 1u);
  EXPECT_EQ(names_of(result->checked), std::vector<std::string>{"Album"});
}

TEST_F(WatchTick, ALogThatCantBeWrittenEndsTheLookButWhatWasCheckedStillComesBack) {
  old_file(watched_ / "A" / "Mix.wav");
  old_file(watched_ / "B" / "Mix.wav");
  fs::create_directories(reports_ / "Watch log.csv");
  const auto result = look(options(0, true));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(names_of(result.checked), std::vector<std::string>{"A"});
  // The state was saved, and A, never logged, isn't taken as done: it is checked again once the log can be written.
  const auto kept = read_watch_state(reports_.path());
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->seen.at("A").checked);
  fs::remove(reports_ / "Watch log.csv");
  EXPECT_EQ(names_of(look(options(0, true)).checked), (std::vector<std::string>{"A", "B"}));
}

TEST_F(WatchTick, AStopBetweenDeliveriesLeavesTheRestForTheNextLook) {
  old_file(watched_ / "A" / "Mix.wav");
  old_file(watched_ / "B" / "Mix.wav");
  const BatchEventSink stop_after_first = [this](const BatchEvent& event) {
    if (std::holds_alternative<batch_event::Done>(event)) cancel_.store(true);
  };
  const auto stopped = run_watch_tick(options(0, true), stop_after_first, cancel_);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(names_of(stopped->checked), std::vector<std::string>{"A"});
  cancel_.store(false);
  EXPECT_EQ(names_of(look(options(0, true)).checked), std::vector<std::string>{"B"});
}

// A memory cut short or damaged no longer says what was checked; a delivery that was still waiting is checked
// once it settles rather than taken as one that was there before the watch began.
TEST_F(WatchTick, AMemoryThatCantBeReadLeavesNoWaitingDeliveryUnchecked) {
  old_file(watched_ / "D1" / "Mix.wav");
  EXPECT_TRUE(look(options(0)).checked.empty()) << "the first look takes what is there as there";
  test::plain_wav(watched_ / "D2" / "Mix.wav");
  EXPECT_EQ(look(options(3600)).waiting, std::vector<std::string>{"D2"});

  const fs::path state = reports_ / ".vorn-watch.json";
  const std::string text = test::slurp(state);
  ASSERT_GT(text.size(), 40u);
  fs::resize_file(state, text.size() / 2);

  const auto names = names_of(look(options(0)).checked);
  EXPECT_NE(std::ranges::find(names, "D2"), names.end()) << "the waiting delivery is checked";
  EXPECT_TRUE(look(options(0)).checked.empty()) << "and the memory is whole again";
}

// A look ended part-way by the program being killed keeps what it logged as checked: the next look checks only
// the deliveries the killed one never reached, and logs each delivery once.
TEST_F(WatchTick, ALookKilledPartWayLeavesWhatItLoggedCheckedForTheNext) {
  for (const char* name : {"A", "B", "C"}) old_file(watched_ / name / "Mix.wav");
  const fs::path state = reports_ / ".vorn-watch.json";
  const fs::path log = reports_ / "Watch log.csv";
  const fs::path killed = watched_.path().parent_path() / (watched_.path().filename().string() + "-killed");
  fs::create_directories(killed);
  // What stands on disk the moment B is done: had the program died then, this is all it would have left.
  const BatchEventSink kill_after_b = [&](const BatchEvent& event) {
    const auto* done = std::get_if<batch_event::Done>(&event);
    if (done == nullptr || done->item.name != "B") return;
    for (const fs::path& file : {state, log}) {
      if (fs::exists(file)) fs::copy_file(file, killed / file.filename());
    }
  };
  ASSERT_TRUE(run_watch_tick(options(0, true), kill_after_b, cancel_));
  for (const fs::path& file : {state, log}) {
    fs::remove(file);
    if (fs::exists(killed / file.filename())) fs::copy_file(killed / file.filename(), file);
  }
  fs::remove_all(killed);

  EXPECT_EQ(names_of(look(options(0, true)).checked), std::vector<std::string>{"C"});
  EXPECT_EQ(lines_of(log).size(), 4u) << "the header and one row per delivery";
}

TEST_F(WatchTick, ADeliveryThatChangesWhileTheLookChecksOthersWaitsInsteadOfBeingCheckedHalfCopied) {
  old_file(watched_ / "A" / "Mix.wav");
  old_file(watched_ / "B" / "Mix.wav");
  old_file(watched_ / "C" / "Mix.wav");
  // While A is checked, the sender starts copying into B again; while C is checked, into C itself.
  const BatchEventSink copy_in = [this](const BatchEvent& event) {
    const auto* started = std::get_if<batch_event::Delivery>(&event);
    if (started == nullptr) return;
    if (started->name == "A") test::plain_wav(watched_ / "B" / "Vox.wav");
    if (started->name == "C") test::plain_wav(watched_ / "C" / "Vox.wav");
  };
  const auto first = run_watch_tick(options(0, true), copy_in, cancel_);
  ASSERT_TRUE(first) << core_error_message(first.error());
  EXPECT_EQ(names_of(first->checked), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(first->waiting, std::vector<std::string>{"B"});
  // Once both have settled, each is checked as it now is, C a second time; A stays done.
  const auto second = look(options(0, true));
  EXPECT_EQ(names_of(second.checked), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(second.checked.at(0).files, 2u);
  EXPECT_TRUE(look(options(0, true)).checked.empty());
}

// A sender's upload kept to their own account shows no files, as an empty folder does: the look says it couldn't
// be checked, once while it stays shut, and checks it as any other once it is opened.
TEST_F(WatchTick, ADeliveryThatCantBeOpenedIsLoggedOnceAsOneThatCouldntBeCheckedUntilItIsOpened) {
  old_file(watched_ / "Open" / "Mix.wav");
  old_file(watched_ / "Shut" / "Mix.wav");
  fs::permissions(reports_.path(), fs::perms::all);
  const auto look_as_user = [&] {
    return test::answer_without_privileges([&] {
      const auto result = run_watch_tick(options(0, true), {}, cancel_);
      if (!result) return "failed: " + core_error_message(result.error());
      std::string told;
      for (const auto& item : result->checked) {
        told += item.name + (item.error ? " couldn't be checked: " + *item.error : std::string(" checked")) + "\n";
      }
      for (const auto& name : result->waiting) told += name + " waiting\n";
      return told;
    });
  };

  fs::permissions(watched_ / "Shut", fs::perms::none);
  const auto first = look_as_user();
  ASSERT_TRUE(first) << "the look couldn't be run without the superuser's rights";
  EXPECT_EQ(*first, "Open checked\nShut couldn't be checked: " + (watched_ / "Shut").string() +
                        " isn't a folder Vorn can open\n");
  EXPECT_EQ(look_as_user(), "") << "a delivery still shut is not logged again at every look";
  ASSERT_EQ(lines_of(reports_ / "Watch log.csv").size(), 3u);
  EXPECT_TRUE(lines_of(reports_ / "Watch log.csv")[2].starts_with("Shut,Couldn't be checked,"));

  fs::permissions(watched_ / "Shut", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const auto opened = look_as_user();
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "Shut checked\n");
}

TEST(DeliveryItemCheck, ADeliveryThatIsGoneIsTakenAsUnreadable) {
  const test::TempDir reports;
  const std::atomic<bool> cancel{false};
  const BatchOptions options{.spec = DeliverySpec{.name = "S"}, .output = reports.path()};
  const auto checked = check_delivery_item(reports / "gone", options, {},
                                           {reports.path(), "gone", "gone - delivery report", nullptr}, {}, cancel);
  ASSERT_TRUE(checked);
  ASSERT_TRUE(checked->item);
  EXPECT_TRUE(checked->unreadable);
  EXPECT_EQ(checked->item->outcome, BatchVerdict::Error);
  EXPECT_EQ(checked->item->verdict, "Couldn't be checked");
}

}  // namespace
}  // namespace vorn::delivery
