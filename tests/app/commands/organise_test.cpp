/*
 * Plans, runs and undoes the sorting of a generated sample library, in place and as a copy,
 * through the dispatcher. The commands work from a finished scan kept in the app state, so a test
 * stores one first unless it is about the scan being absent. A run in place moves the files and
 * has to carry the scan, the sample cache and the suggested names along with them; its undo takes
 * them back. A copy leaves the library alone and is undone by its output folder. The flags for a
 * scan, a build and a move in place are shared state, and the tests check that a run gives back
 * what it claims.
 */
#include "app/commands/organise.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/state/sample_scans.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/sample_cache.hpp"
#include "core/samples/corrections.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/sample_library.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

class OrganiseCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_organise_commands(dispatcher_);
    root_ = folders_.dir() / "Library";
    layout_ = test::generated_library_layout(2);
    test::write_generated_library(root_, layout_);
    fs::create_directories(destination_);
  }

  // What a finished sample scan of the library leaves in the state.
  void store_scan() {
    StoredSampleScan scan;
    for (auto& item : test::generated_items(root_, layout_)) scan[item.rel_path] = item;
    // Stored under root_key, which the commands must also use to find it. Under the raw path, a
    // root spelt another way would miss its scan.
    app_.state.sample_scans.with([&](auto& scans) { scans[root_key(root_.string())] = std::move(scan); });
  }

  // The two modes differ in shape as well as in type: a copy carries a destination, a move in
  // place has none. Duplicates are set aside in both, which several counts below depend on.
  json request(bool in_place) const {
    json mode = in_place ? json{{"type", "inPlace"}} : json{{"type", "copy"}, {"destination", destination_.string()}};
    return {{"mode", mode}, {"byType", true}, {"keepPacks", false}, {"rename", false}, {"setAsideDuplicates", true}};
  }
  // Serves both plan_organise and run_organise. The plan has no need of onEvent, as another test
  // leaves it out, and accepts it when given.
  std::string args(bool in_place) const {
    return json{{"root", root_.string()}, {"request", request(in_place)}, {"onEvent", "__CHANNEL__:1"}}.dump();
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  fs::path root_;
  // Its initialiser calls folders_.dir(), so folders_ must stay declared above it.
  fs::path destination_ = folders_.dir() / "Sorted";
  std::vector<test::GeneratedSample> layout_;
};

TEST_F(OrganiseCommands, NothingIsPlannedBeforeTheLibraryIsScanned) {
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "plan_organise", args(true))), "Scan the library first.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "run_organise", args(true))), "Scan the library first.");
  // A run refused for want of a scan must not keep the claim, or later moves in place would be
  // turned away.
  EXPECT_FALSE(app_.state.moving_in_place.load());
}

TEST_F(OrganiseCommands, ARootGivenAnotherWayFindsItsScan) {
  store_scan();
  // "/./" at the end names the same folder with different text, so the scan is found only if both
  // spellings lead to one key.
  const json other = {{"root", root_.string() + "/./"}, {"request", request(true)}};
  const auto plan = call_and_wait(dispatcher_, app_, "plan_organise", other.dump());
  ASSERT_TRUE(plan.ok) << plan.json;
  const auto value = json::parse(plan.json);
  EXPECT_EQ(value.at("inPlace"), true);
  EXPECT_TRUE(value.at("outDir").is_null());
  // Each file of the library has somewhere to go, the duplicates included, since they are moved
  // aside instead of staying put.
  EXPECT_EQ(value.at("moves").size(), layout_.size());
}

// The two flags are raised one after the other, with the first lowered in between, so each refusal
// has a single cause. Each time, the claim on moving in place must be free again afterwards.
TEST_F(OrganiseCommands, AnInPlaceOrganiseWaitsForAScanAndAnyOtherWriter) {
  store_scan();
  app_.state.scan_running = true;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "run_organise", args(true))),
            "A scan is reading files. Try again once it has finished.");
  EXPECT_FALSE(app_.state.moving_in_place.load());
  app_.state.scan_running = false;
  app_.state.build_running = true;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "run_organise", args(true))),
            "Vorn is already writing files. Wait for it to finish.");
  EXPECT_FALSE(app_.state.moving_in_place.load());
  app_.state.build_running = false;
}

TEST_F(OrganiseCommands, InPlaceTheScanFollowsTheMovesAndTheUndoPutsThemBack) {
  store_scan();
  const auto before = test::tree_digest(root_);
  const auto run = call_and_wait(dispatcher_, app_, "run_organise", args(true));
  ASSERT_TRUE(run.ok) << run.json;
  const auto answer = json::parse(run.json);
  EXPECT_EQ(answer.at("type"), "inPlace");
  EXPECT_EQ(answer.at("result").at("moved"), layout_.size());
  EXPECT_FALSE(app_.state.moving_in_place.load());
  // A run in place answers to both flags, so both must be down when it ends.
  EXPECT_FALSE(app_.state.build_running.load());

  auto scanned = sample_scan_results(app_.state, root_);
  ASSERT_TRUE(scanned);
  // The stored scan must name the files where they now are. With the old paths, the next plan
  // would be made for files that are gone.
  for (const auto& item : *scanned) EXPECT_TRUE(fs::is_regular_file(root_ / item.rel_path)) << item.rel_path;
  // Planned from the updated scan, so an empty list also shows that a second run straight after
  // the first would have nothing to move.
  const auto replan = json::parse(call_and_wait(dispatcher_, app_, "plan_organise", args(true)).json);
  EXPECT_TRUE(replan.at("moves").empty()) << "everything is where it belongs now";

  const auto undo = call_and_wait(dispatcher_, app_, "undo_organise", json{{"root", root_.string()}}.dump());
  ASSERT_TRUE(undo.ok) << undo.json;
  EXPECT_EQ(json::parse(undo.json).at("restored"), layout_.size());
  auto after = test::tree_digest(root_);
  // The app's own records lie in the library under names starting with ".vorn" and may outlast the
  // undo. They are dropped so that the samples alone are compared.
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".vorn"); });
  EXPECT_EQ(after, before);
  // Fetched again, because the results read earlier describe the library as it was before the
  // undo.
  scanned = sample_scan_results(app_.state, root_);
  ASSERT_TRUE(scanned);
  for (const auto& item : *scanned) EXPECT_TRUE(fs::is_regular_file(root_ / item.rel_path)) << item.rel_path;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "undo_organise", json{{"root", root_.string()}}.dump())),
            "There's no tidy to undo in this folder.");
}

// The names Vorn suggested are kept by a run that left the file names alone and by an undo, which only puts
// files back; only a run that renamed to them makes the new names the suggested ones.
TEST_F(OrganiseCommands, TheSuggestedNamesSurviveAnOrganiseWithoutRenamingAndAnUndo) {
  struct Case {
    const char* name;
    bool rename;
    bool undo;
  };
  const Case cases[] = {{"moved without renaming", false, false}, {"renamed, then undone", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a library of its own, so the files moved by the first can't affect the second.
    root_ = folders_.dir() / c.name;
    test::write_generated_library(root_, layout_);
    StoredSampleScan scan;
    std::map<std::string, std::string> suggested;
    for (auto& item : test::generated_items(root_, layout_)) {
      // The prefix sets these apart from the names the library was generated with, so a suggestion
      // that was replaced by a file name would be noticed.
      item.suggested_name = "Vorn " + item.suggested_name;
      // Kept by id, because the relative path changes when a file is moved or renamed.
      suggested[item.id] = item.suggested_name;
      scan[item.rel_path] = item;
    }
    app_.state.sample_scans.with([&](auto& scans) { scans[root_key(root_.string())] = std::move(scan); });

    auto asked = request(true);
    asked["rename"] = c.rename;
    const auto run =
        call_and_wait(dispatcher_, app_, "run_organise",
                      json{{"root", root_.string()}, {"request", asked}, {"onEvent", "__CHANNEL__:1"}}.dump());
    ASSERT_TRUE(run.ok) << run.json;
    if (c.undo) {
      ASSERT_TRUE(call_and_wait(dispatcher_, app_, "undo_organise", json{{"root", root_.string()}}.dump()).ok);
    }
    const auto scanned = sample_scan_results(app_.state, root_);
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->size(), layout_.size());
    for (const auto& item : *scanned) EXPECT_EQ(item.suggested_name, suggested.at(item.id)) << item.rel_path;
    // Asked for now, renaming to Vorn's names still has every file but the set-aside copies to rename.
    if (!c.rename) {
      asked["rename"] = true;
      const auto replan =
          call_and_wait(dispatcher_, app_, "plan_organise", json{{"root", root_.string()}, {"request", asked}}.dump());
      ASSERT_TRUE(replan.ok) << replan.json;
      EXPECT_EQ(json::parse(replan.json).at("moves").size(), layout_.size() - 2);
    }
  }
}

TEST_F(OrganiseCommands, AnUndoAfterARestartStillPutsTheSampleCacheBack) {
  store_scan();
  ASSERT_TRUE(call_and_wait(dispatcher_, app_, "run_organise", args(true)).ok);
  const fs::path data = folders_.local_folder();
  const std::string build = analysis_cache_build(models_fingerprint({}));
  // Read from disk and not from the app state, so this shows what a later start of the program
  // would find. The build must be the same in both reads, as it is part of what the cache is
  // looked up by.
  const auto organised = read_sample_cache(data, root_, build);
  ASSERT_EQ(organised.size(), layout_.size());
  EXPECT_TRUE(organised.contains("Kicks/Kick 1.wav"));

  AppContext restarted;  // no scan of the library in this run
  // The new context has no scan to correct, so the undo has to bring the cache back from what is
  // stored on disk.
  const auto undo = call_and_wait(dispatcher_, restarted, "undo_organise", json{{"root", root_.string()}}.dump());
  ASSERT_TRUE(undo.ok) << undo.json;
  const auto cached = read_sample_cache(data, root_, build);
  ASSERT_EQ(cached.size(), layout_.size());
  // With the sizes equal and each original path present, no organised path can be left over in the
  // cache.
  for (const auto& sample : layout_) EXPECT_TRUE(cached.contains(sample.rel_path)) << sample.rel_path;
}

TEST_F(OrganiseCommands, ACopyIsMadeAndTakenAwayAgainLeavingWhatTheUserChanged) {
  store_scan();
  auto channels = std::make_shared<test::RecordingChannels>();
  const auto run = call_and_wait(dispatcher_, app_, "run_organise", args(false), channels);
  ASSERT_TRUE(run.ok) << run.json;
  const auto answer = json::parse(run.json);
  EXPECT_EQ(answer.at("type"), "copy");
  const fs::path out_dir = answer.at("result").at("outDir").get<std::string>();
  // Named after the library's own folder, inside the destination.
  EXPECT_EQ(out_dir, destination_ / "Library (Vorn Audio)");
  EXPECT_EQ(answer.at("result").at("files"),
            layout_.size() - 2);  // the planted copies are left out
  const auto messages = channels->parsed(1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().at("type"), "started");
  EXPECT_EQ(messages.back().at("done"), layout_.size() - 2);

  // Changes one copy after the run, so that the undo has a file it must leave alone.
  test::write_file(out_dir / "Kicks/Kick 1.wav", "edited by the user");
  const auto undo = call_and_wait(dispatcher_, app_, "undo_organise_copy", json{{"outDir", out_dir.string()}}.dump());
  ASSERT_TRUE(undo.ok) << undo.json;
  // Three fewer than the library: two duplicates were never copied and the edited file is kept.
  // For a library of 10, 8 would be copied and 7 removed. The doubled braces are how fmt writes a
  // single one.
  EXPECT_EQ(undo.json, fmt::format(R"({{"removed":{},"folderKept":true}})", layout_.size() - 3));
  // Folders left empty are removed along with their files, and so is the record of the copy, which
  // is why a second undo no longer takes the folder for one Vorn made.
  EXPECT_EQ(test::tree_of(out_dir), (std::set<std::string>{"Kicks/", "Kicks/Kick 1.wav"}));
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app_, "undo_organise_copy", json{{"outDir", out_dir.string()}}.dump())),
            "This folder wasn't made by Vorn, so it won't be changed.");
}

// The classes the user chose are learnt by a run that succeeds, in place as in a copy; a run that fails teaches
// nothing.
TEST_F(OrganiseCommands, ARunThatSucceedsLearnsTheClassesTheUserChoseInEitherMode) {
  struct Case {
    const char* name;
    bool in_place;
    bool sample_gone;  // a sample is removed after the scan, so that the copy fails
  };
  const Case cases[] = {{"in place", true, false}, {"a copy", false, false}, {"a copy that fails", false, true}};
  const std::string ear(100, 'a');
  const fs::path learnt = folders_.roaming_folder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root_ = folders_.dir() / c.name;
    test::write_generated_library(root_, layout_);
    auto items = test::generated_items(root_, layout_);
    // The user's choice must differ from the scanned class to count as a correction, so the test
    // relies on this sample having been taken for a kick.
    ASSERT_EQ(items[0].sample_class, samples::SampleClass::Kick);
    items[0].ear = ear;
    StoredSampleScan scan;
    for (auto& item : items) scan[item.rel_path] = item;
    app_.state.sample_scans.with([&](auto& scans) { scans[root_key(root_.string())] = std::move(scan); });
    // Removed from disk but still in the stored scan, so the run sets out to copy it and fails.
    if (c.sample_gone) fs::remove(root_ / layout_[2].rel_path);
    // Clears what the previous case taught, or the failing case would find that correction and
    // seem to have learnt it.
    fs::remove(learnt / samples::kSampleTypesFile);

    auto asked = request(c.in_place);
    asked["classes"] = {{items[0].id, "snare"}};
    const auto run =
        call_and_wait(dispatcher_, app_, "run_organise",
                      json{{"root", root_.string()}, {"request", asked}, {"onEvent", "__CHANNEL__:1"}}.dump());
    EXPECT_EQ(run.ok, !c.sample_gone) << run.json;
    // Lets work that is still running after the answer finish, so the file of learnt types isn't
    // read too early.
    wait_for_tasks();
    // The class the user chose comes first and the scanned one second, so this records a kick
    // corrected to a snare.
    const samples::Correction taught{ear, samples::SampleClass::Snare, samples::SampleClass::Kick, items[0].file_name};
    EXPECT_EQ(samples::read_sample_types(learnt),
              c.sample_gone ? std::vector<samples::Correction>{} : std::vector<samples::Correction>{taught});
  }
}

}  // namespace
}  // namespace vorn::app
