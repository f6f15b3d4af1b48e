// Make it pass killed with SIGKILL at each of its progress messages, as a power cut would stop it: no folder is
// left under a name the user sees, and the delivery is byte for byte what it was. The run left alone finishes.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/delivery/spec_json.hpp"
#include "core/json/json.hpp"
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
    EXPECT_EQ(test::visible_entries(destination), std::vector<std::string>{});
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
