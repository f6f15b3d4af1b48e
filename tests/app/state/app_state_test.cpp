/*
 * Checks the shared state that commands work on: folder keys, stored scan results, the flag that
 * admits one in-place move at a time, and the stop flags of running jobs. Each test builds the
 * state it needs afresh, so none depends on another having run. Refusals are compared by their
 * whole sentence, so changed wording fails here as well as changed behaviour.
 */
#include "app/state/app_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::app {
namespace {

TEST(RootKey, ComparesRootsAsPaths) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"/music/song", "/music/song/"},
      {"/music/song", "/music//song"},
      {"/music/song", "/music/./song"},
      {"/", "//"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(root_key(a), root_key(b)) << a << " vs " << b;
  // Letter case counts, a longer name or a parent folder is no match, and a backslash is part of a
  // name, not a separator.
  const std::vector<std::pair<std::string, std::string>> different = {
      {"/music/song", "/Music/song"},
      {"/music/song", "/music/song2"},
      {"/music/song", "/music"},
      {"/music/song", "/music\\song"},
  };
  for (const auto& [a, b] : different) EXPECT_NE(root_key(a), root_key(b)) << a << " vs " << b;
}

TEST(StoredScans, LookUpByPathAndReportWhatIsMissing) {
  AppState state;
  // A folder with nothing stored gives an error, not an empty scan.
  EXPECT_EQ(core_error_message(scan_results(state, "/music/song").error()), "Scan the folder first.");
  StoredScan scan;
  scan["a.wav"].rel_path = "a.wav";
  scan["b.wav"].rel_path = "b.wav";
  store_scan(state, "/music/song", scan);
  // Stored as "/music/song" and asked as "/music//song/": both give one root key, so the two files
  // are found.
  const auto found = scan_results(state, "/music//song/");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 2u);
  EXPECT_EQ(core_error_message(scan_results(state, "/music/other").error()), "Scan the folder first.");
}

TEST(StoredScans, AFailureWhileHoldingTheLockMakesTheResultsUnavailable) {
  AppState state;
  store_scan(state, "/music/song", StoredScan{{"a.wav", scan::Asset{}}});
  // The exception still reaches the caller, but from then on the scans count as unavailable, even
  // for the folder stored before it.
  EXPECT_THROW(state.scans.with([](auto&) { throw std::runtime_error("fault"); }), std::runtime_error);
  EXPECT_EQ(core_error_message(scan_results(state, "/music/song").error()),
            "Vorn's scan results are unavailable. Scan the folder again.");
  store_scan(state, "/music/song", StoredScan{});  // skipped silently
  EXPECT_FALSE(stored_scan(state, "/music/song"));
}

TEST(InPlaceMoves, OneAtATimeAndNeverDuringAScan) {
  AppState state;
  ASSERT_TRUE(begin_in_place_move(state).has_value());
  EXPECT_EQ(core_error_message(begin_in_place_move(state).error()),
            "Vorn is already moving files. Wait for it to finish.");
  EXPECT_TRUE(state.moving_in_place.load()) << "the flag still belongs to the first move";
  // The move's owner lowers the flag by hand; a successful begin leaves it raised.
  state.moving_in_place = false;

  state.scan_running = true;
  EXPECT_EQ(core_error_message(begin_in_place_move(state).error()),
            "A scan is reading files. Try again once it has finished.");
  // A begin refused because of a scan must leave the flag down, or the begin after the scan would
  // be told that files are already moving.
  EXPECT_FALSE(state.moving_in_place.load());
  state.scan_running = false;
  EXPECT_TRUE(begin_in_place_move(state).has_value());
}

TEST(CancelFamily, AStopReachesOnlyTheJobsRunningWhenItCame) {
  CancelFamily family;
  family.cancel();  // nothing runs: nothing to stop, and nothing left raised for the next job
  const CancelFlag build = family.start("build");
  const CancelFlag zip = family.start("zip");
  EXPECT_FALSE(build->load());
  family.cancel("zip");
  EXPECT_FALSE(build->load()) << "a Stop aimed at the zip leaves the build alone";
  EXPECT_TRUE(zip->load());
  // With the zip finished, the unnamed cancel below has only the build left to reach.
  family.finish(zip);
  family.cancel();
  EXPECT_TRUE(build->load());
  family.finish(build);
  const CancelFlag next = family.start("build");
  EXPECT_FALSE(next->load()) << "a job started after the Stop runs";
  family.finish(next);
  EXPECT_EQ(family.running(), 0u);
}

TEST(CancelFamily, RegistrationEndsWithItsScope) {
  CancelFamily family;
  {
    const CancelRegistration job(family, "scan");
    EXPECT_EQ(family.running(), 1u);
  }
  EXPECT_EQ(family.running(), 0u);
}

// A job registered as its call was queued hears a Stop sent before its body runs, and only one aimed at it.
TEST(CancelFamily, AJobQueuedBeforeItsBodyRunsHearsAStopSentMeanwhile) {
  CancelFamily family;
  // The job counts as running from here, and what start_queued returns is handed to
  // CancelRegistration once the body starts.
  const auto test = family.start_queued("proToolsTest");
  const auto build = family.start_queued("proTools");
  EXPECT_NE(test, build);
  family.cancel("proToolsTest");
  {
    const CancelRegistration tested(family, "proToolsTest", test);
    const CancelRegistration built(family, "proTools", build);
    EXPECT_TRUE(tested.flag()->load());
    EXPECT_FALSE(built.flag()->load()) << "a Stop aimed at the test leaves the build alone";
    EXPECT_EQ(family.running(), 2u) << "taking the job up registers nothing more";
    // A call queued without a ticket gets a fresh flag, as a job that registers in its body does.
    const CancelRegistration unqueued(family, "proToolsTest", std::nullopt);
    EXPECT_FALSE(unqueued.flag()->load());
  }
  // Leaving the block ended all three registrations, the two queued beforehand included.
  EXPECT_EQ(family.running(), 0u);
}

}  // namespace
}  // namespace vorn::app
