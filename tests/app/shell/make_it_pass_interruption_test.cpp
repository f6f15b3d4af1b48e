// Make it pass killed with SIGKILL at each of its progress messages and at each of its writes, as a power cut would
// stop it: no folder is left under a name the user sees unless it is the whole copy, and the delivery is byte for
// byte what it was. The run left alone finishes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/spec/spec_json.hpp"
#include "tests/support/failing_deliveries.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The one answer of a run of the program that must succeed.
json only_result(const test::ProgramRun& run) {
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_EQ(run.results.size(), 1u) << run.errors;
  return run.results.empty() ? json() : run.results[0];
}

// A copy under its final name is a whole one: its marker, its build record and its receipt are all there.
bool is_whole_copy(const fs::path& folder) {
  return fs::is_regular_file(folder / ".vorn/Make it pass.json") && fs::is_regular_file(folder / ".vorn/build.json") &&
         fs::is_regular_file(folder / "Vorn check receipt.vorncheck") &&
         fs::is_regular_file(folder / "Vorn check receipt.txt");
}

// The delivery "Song" that fails on its rate and depth, checked and planned into the folder "Out" beside it, and the
// arguments of the run that makes its copy.
struct PlannedRun {
  test::TempDir home;
  test::TempDir work;
  fs::path root = work / "Song";
  fs::path destination = work / "Out";
  std::map<std::string, std::string> originals;
  json plan;
  std::vector<std::string> args;

  PlannedRun() {
    const test::FailingDelivery failing = test::wrong_rate_and_depth();
    failing.make(root);
    fs::create_directories(destination);
    originals = test::tree_digest(root);
    const json spec = json::parse(*vorn::json::write_compact(failing.spec));
    const json report = only_result(test::invoke_program(
        VORN_PROGRAM, home.path(),
        {"delivery_check", json{{"root", root.string()}, {"spec", spec}, {"onEvent", "channel"}}.dump()}));
    json options = failing.options;
    options["destination"] = destination.string();
    plan = only_result(test::invoke_program(VORN_PROGRAM, home.path(),
                                            {"fix_plan", json{{"report", report}, {"options", options}}.dump()}));
    args = {"fix_run", json{{"report", report}, {"options", options}, {"plan", plan}, {"onEvent", "channel"}}.dump()};
  }
};

TEST(MakeItPassInterruption, AKillAtAnyWriteLeavesNoVisibleFolderButAWholeCopyAndTheDeliveryUntouched) {
  PlannedRun planned;
  ASSERT_TRUE(planned.plan.is_object()) << planned.plan;
  std::size_t whole_copies = 0;
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, planned.home.path(), [&] { return planned.args; },
      [&](std::uint64_t) {
        EXPECT_EQ(test::tree_digest(planned.root), planned.originals);
        const auto visible = test::visible_entries(planned.destination);
        if (visible.empty()) return;
        // Only the writes after the copy got its name (the audit trail's) can leave it behind, and then it is whole.
        ASSERT_EQ(visible, std::vector<std::string>{"Song (fixed)"});
        EXPECT_TRUE(is_whole_copy(planned.destination / visible[0]));
        ++whole_copies;
        fs::remove_all(planned.destination / visible[0]);
      });
  EXPECT_GT(kills, 10u) << "the run writes more than that before its copy is whole";
  EXPECT_LT(whole_copies, kills) << "most kills stop the run before its copy has a name";
  EXPECT_EQ(test::visible_entries(planned.destination), std::vector<std::string>{"Song (fixed)"});
  EXPECT_TRUE(is_whole_copy(planned.destination / "Song (fixed)"));
}

TEST(MakeItPassInterruption, AKillAtAnyProgressMessageLeavesNoVisibleFolderAndTheDeliveryUntouched) {
  const test::TempDir home;
  const test::TempDir work;
  const test::FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path root = work / "Song";
  const fs::path destination = work / "Out";
  failing.make(root);
  fs::create_directories(destination);
  const auto originals = test::tree_digest(root);

  const json spec = json::parse(*vorn::json::write_compact(failing.spec));
  const json report = only_result(test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"delivery_check", json{{"root", root.string()}, {"spec", spec}, {"onEvent", "channel"}}.dump()}));
  ASSERT_TRUE(report.is_object()) << report;
  json options = failing.options;
  options["destination"] = destination.string();
  const json plan = only_result(test::invoke_program(
      VORN_PROGRAM, home.path(), {"fix_plan", json{{"report", report}, {"options", options}}.dump()}));
  ASSERT_TRUE(plan.is_object()) << plan;
  const std::vector<std::string> args = {
      "fix_run", json{{"report", report}, {"options", options}, {"plan", plan}, {"onEvent", "channel"}}.dump()};

  std::multiset<std::string> killed_at;
  for (std::size_t point = 0;; ++point) {
    std::size_t seen = 0;
    std::string type;
    const auto run = test::run_and_kill(VORN_PROGRAM, home.path(), args, [&](const json& line) {
      type = line["message"].value("type", "");
      return seen++ == point;
    });
    if (!run.killed) {
      EXPECT_EQ(run.exit_code, 0) << "the run failed on its own before message " << point << ": " << run.errors;
      break;
    }
    SCOPED_TRACE("killed at message " + std::to_string(point) + " (" + type + ")");
    killed_at.insert(type);
    const auto visible = test::visible_entries(destination);
    if ((type == "checking" || type == "receipt") && !visible.empty()) {
      // After the check of the copy and the receipt's message the run only names its copy: on a loaded machine a
      // child may get that far before the kill reaches it, and then the copy is whole.
      EXPECT_EQ(visible, std::vector<std::string>{"Song (fixed)"});
      EXPECT_TRUE(is_whole_copy(destination / "Song (fixed)"));
      fs::remove_all(destination / "Song (fixed)");
    } else {
      EXPECT_EQ(visible, std::vector<std::string>{});
    }
    EXPECT_EQ(test::tree_digest(root), originals);
    ASSERT_LT(point, 50u) << "the run never finished";
  }

  EXPECT_EQ(killed_at.count("file"), plan["files"].size());
  EXPECT_EQ(killed_at.count("checking"), 1u);
  EXPECT_EQ(killed_at.count("receipt"), 1u);
  EXPECT_EQ(test::visible_entries(destination), std::vector<std::string>{"Song (fixed)"});
  EXPECT_EQ(test::tree_digest(root), originals);
}

}  // namespace
}  // namespace vorn
