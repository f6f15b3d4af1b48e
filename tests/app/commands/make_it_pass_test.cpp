// The frame of the Make it pass commands: what they read, in which order they refuse, which spec they plan
// against, and that planning, refusing and undoing what isn't a fixed copy leave every file as it was.

#include "app/commands/make_it_pass.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/delivery_check.hpp"
#include "app/paths.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/failing_deliveries.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

// The two path refusals that several tests share: this one is for a path that isn't absolute, the
// next for an absolute path where nothing exists.
constexpr std::string_view kNotFull = "That location isn't a full path Vorn can open.";
constexpr std::string_view kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";

// Parsed back into JSON so that a test can alter single members, such as the name, before the spec
// is written to a file.
json spec_json(const delivery::DeliverySpec& spec) { return json::parse(*vorn::json::write_compact(spec)); }

// Fills in just the root and the spec and leaves the rest of the report at its defaults, which is
// enough for a receipt that is only read for its spec. The version and the time are fixed, so the
// text doesn't depend on when the test runs.
std::string receipt_holding(const delivery::DeliverySpec& spec) {
  delivery::DeliveryReport report;
  report.root = "/deliveries/Song";
  report.spec = spec;
  return *vorn::json::write_indented(delivery::build_receipt(report, {}, "0.1.0", "2026-03-07 09:05"));
}

// One delivery that fails on its rate and depth, "Song" inside the folder "Work", checked through the command the
// page uses, so that the report comes to the Make it pass commands as the page sends it.
class MakeItPassCommands : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on `report_`
  // being a real, failed report. The audit entries are counted last, after the check has added its
  // own.
  void SetUp() override {
    register_delivery_check_commands(dispatcher_);
    register_make_it_pass_commands(dispatcher_);
    failing_ = test::wrong_rate_and_depth();
    failing_.make(root());
    const Answer checked =
        call("delivery_check",
             {{"root", root().string()}, {"spec", spec_json(failing_.spec)}, {"onEvent", "__CHANNEL__:1"}});
    ASSERT_TRUE(checked.ok) << checked.json;
    report_ = json::parse(checked.json);
    ASSERT_FALSE(report_["passed"].get<bool>());
    checks_audited_ = test::audit_entries().size();
  }

  // Whether nothing but the check was recorded in the audit trail.
  bool only_the_check_audited() const { return test::audit_entries().size() == checks_audited_; }

  fs::path parent() const { return work_ / "Work"; }
  fs::path root() const { return parent() / "Song"; }
  Answer call(const std::string& name, const json& args) { return call_and_wait(dispatcher_, app_, name, args.dump()); }
  // Builds a new object on each call, so a test can change its arguments freely. It has no
  // `specPath`, which means planning against the spec inside the report.
  json plan_args() const { return {{"report", report_}, {"options", json::object()}}; }

  // Declared first, so the app folders are in place before the app state is built and outlast it.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir work_;
  test::FailingDelivery failing_;
  json report_;
  std::size_t checks_audited_ = 0;
};

TEST_F(MakeItPassCommands, APlanIsTheSameForTheSameInputsAndWritesNothing) {
  const auto before = test::tree_digest(work_.path());
  const Answer first = call("fix_plan", plan_args());
  ASSERT_TRUE(first.ok) << first.json;
  json null_spec = plan_args();
  // A null `specPath` has to mean the same as none at all. The two answers are compared as text
  // below, so even another order of members would show.
  null_spec["specPath"] = nullptr;
  const Answer second = call("fix_plan", null_spec);
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_EQ(first.json, second.json);

  const json plan = json::parse(first.json);
  EXPECT_EQ(plan["root"], root().string());
  // The copy takes the delivery folder's name with " (fixed)" added: "Song" becomes "Song
  // (fixed)".
  EXPECT_EQ(plan["folderName"], "Song (fixed)");
  EXPECT_EQ(plan["outDir"], (parent() / "Song (fixed)").string()) << "no destination: beside the delivery";
  EXPECT_EQ(plan["specName"], "Broadcast");
  EXPECT_EQ(plan["specRevision"], 2);
  EXPECT_EQ(test::tree_digest(work_.path()), before);
  EXPECT_TRUE(only_the_check_audited()) << "a plan changes nothing, so it isn't audited";
}

TEST_F(MakeItPassCommands, ASecondRunWhileOneIsMakingACopyIsRefusedAndWritesNothing) {
  const Answer planned = call("fix_plan", plan_args());
  ASSERT_TRUE(planned.ok) << planned.json;
  json args = plan_args();
  args["plan"] = json::parse(planned.json);
  args["onEvent"] = "__CHANNEL__:2";
  const auto before = test::tree_digest(work_.path());

  // Set by hand in place of a second thread, so the refusal doesn't depend on timing.
  app_.state.fix_running = true;  // as a run still at work would hold it
  const Answer refused = call("fix_run", args);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(sentence(refused), "A fixed copy is already being made. Wait for it to finish, then try again.");
  EXPECT_EQ(test::tree_digest(work_.path()), before);
  EXPECT_TRUE(app_.state.fix_running) << "the refused run doesn't release the other run's claim";

  // The arguments stay the same, so the success that follows shows the flag was the only reason
  // for the refusal. The run then has to clear the flag itself.
  app_.state.fix_running = false;
  const Answer run = call("fix_run", args);
  ASSERT_TRUE(run.ok) << run.json;
  EXPECT_FALSE(app_.state.fix_running) << "a finished run lets the next one start";
}

TEST_F(MakeItPassCommands, ASpecFileOrAReceiptNamedForThePlanTakesThePlaceOfTheReportsSpec) {
  // The report still carries the spec named "Broadcast" at revision 2, so "Given broadcast" and 7
  // can only come from the named file.
  auto given = failing_.spec;
  given.name = "Given broadcast";
  given.revision = 7;
  const fs::path spec_file = work_ / "Given.vornspec";
  ASSERT_TRUE(delivery::save_spec(spec_file, given));
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the command reads it.
  std::ofstream(work_ / "Check.vorncheck") << receipt_holding(given);

  for (const fs::path& path : {spec_file, work_ / "Check.vorncheck"}) {
    SCOPED_TRACE(path.filename().string());
    json args = plan_args();
    args["specPath"] = path.string();
    const Answer answer = call("fix_plan", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(json::parse(answer.json)["specName"], "Given broadcast");
    EXPECT_EQ(json::parse(answer.json)["specRevision"], 7);
  }
}

TEST_F(MakeItPassCommands, ASpecWithProblemsEndsThePlanWithItsSentence) {
  auto unnamed = failing_.spec;
  unnamed.name = "";
  std::ofstream(work_ / "Unnamed.vorncheck") << receipt_holding(unnamed);
  // The text is altered and written directly, so the empty name gets into the file without going
  // through save_spec.
  auto spec_text = spec_json(failing_.spec);
  spec_text["name"] = "";
  spec_text["vornspec"] = 1;
  std::ofstream(work_ / "Unnamed.vornspec") << spec_text.dump();

  // A run reads its plan before anything is prepared, so it is given one that reads.
  const Answer plan = call("fix_plan", plan_args());
  ASSERT_TRUE(plan.ok) << plan.json;
  json run_args = plan_args();
  run_args["plan"] = json::parse(plan.json);
  run_args["onEvent"] = "__CHANNEL__:1";

  const auto before = test::tree_digest(work_.path());
  // The same sentence is expected from a receipt and from a spec file, and from planning and
  // running. The run's plan is a good one, so the spec is the only thing wrong.
  for (const char* name : {"Unnamed.vorncheck", "Unnamed.vornspec"}) {
    SCOPED_TRACE(name);
    json args = plan_args();
    args["specPath"] = (work_ / name).string();
    EXPECT_EQ(sentence(call("fix_plan", args)), "Give the spec a name.");
    run_args["specPath"] = (work_ / name).string();
    EXPECT_EQ(sentence(call("fix_run", run_args)), "Give the spec a name.");
  }
  EXPECT_EQ(test::tree_digest(work_.path()), before);
  EXPECT_TRUE(only_the_check_audited());
}

TEST_F(MakeItPassCommands, ArgumentsAndPathsAreRefusedInTheirOrderWithTheirSentences) {
  json no_options = plan_args();
  // `options` is required, unlike `specPath`, which may be missing or null but, as the next case
  // shows, not a number.
  no_options.erase("options");
  // Only the start is compared; the rest of the message is left open here.
  EXPECT_TRUE(sentence(call("fix_plan", no_options)).starts_with("invalid args `options` for command `fix_plan`"));

  json spec_number = plan_args();
  spec_number["specPath"] = 3;
  EXPECT_TRUE(sentence(call("fix_plan", spec_number)).starts_with("invalid args `specPath` for command `fix_plan`"));

  // `change` spoils fresh arguments and `sentence` is the exact refusal expected. The lambdas that
  // build paths from the fixture capture by reference, which is fine as they are called within
  // this test.
  struct Case {
    std::string what;
    std::function<void(json&)> change;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {"a relative spec path", [](json& a) { a["specPath"] = "Given.vornspec"; }, kNotFull},
      {"a spec path that isn't there", [&](json& a) { a["specPath"] = (work_ / "Gone.vornspec").string(); }, kNotFound},
      {"a relative root", [](json& a) { a["report"]["root"] = "Song"; }, kNotFull},
      // The root is looked at before the destination.
      {"a moved root",
       [&](json& a) {
         // Both are wrong here: the root doesn't exist and the destination is relative. Looking at
         // the destination first would give the "full path" sentence, so getting the "can't be
         // found" one proves the order.
         a["report"]["root"] = (parent() / "Moved").string();
         a["options"]["destination"] = "Out";
       },
       kNotFound},
      {"a relative destination", [](json& a) { a["options"]["destination"] = "Out"; }, kNotFull},
      {"a destination that isn't there", [&](json& a) { a["options"]["destination"] = (work_ / "Out").string(); },
       kNotFound},
      {"a destination inside the delivery", [&](json& a) { a["options"]["destination"] = root().string(); },
       "Choose a folder outside the delivery: Vorn never writes into it."},
  };
  const auto before = test::tree_digest(work_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json args = plan_args();
    c.change(args);
    EXPECT_EQ(sentence(call("fix_plan", args)), c.sentence);
  }
  EXPECT_EQ(test::tree_digest(work_.path()), before) << "no folder is made for a destination that isn't there";
}

TEST_F(MakeItPassCommands, AReportThatNamesAFileOutsideTheDeliveryIsRefusedBeforePlanning) {
  // The file exists, so it is refused for where it lies and not because it is missing.
  test::write_file(parent() / "Private.wav", "the user's own file beside the delivery");
  const auto before = test::tree_digest(parent());
  for (const std::string& rel : {std::string("../Private.wav"), (parent() / "Private.wav").string()}) {
    SCOPED_TRACE(rel);
    json args = plan_args();
    // Only the first file's path changes; the rest of the report is as the check gave it.
    args["report"]["files"][0]["relPath"] = rel;
    EXPECT_EQ(sentence(call("fix_plan", args)), "The check report names a file that isn't in the delivery (" + rel +
                                                    "): check the delivery again, then make it pass.");
  }
  EXPECT_EQ(test::tree_digest(parent()), before);
}

TEST_F(MakeItPassCommands, UndoRefusesAFolderThatIsNoFixedCopyAndRemovesNothing) {
  const auto before = test::tree_digest(parent());
  // The delivery is a real folder full of files, which makes it the costliest one to take for a
  // copy. The next two calls give a relative path, and a full path to a copy that was never made.
  EXPECT_EQ(sentence(call("fix_undo", {{"folder", root().string()}})),
            "This folder isn't a fixed copy Vorn made, so it won't be changed.");
  EXPECT_EQ(sentence(call("fix_undo", {{"folder", "Song (fixed)"}})), kNotFull);
  EXPECT_EQ(sentence(call("fix_undo", {{"folder", (parent() / "Song (fixed)").string()}})), kNotFound);
  EXPECT_EQ(test::tree_digest(parent()), before);
  EXPECT_TRUE(only_the_check_audited());
}

TEST(MakeItPassContext, LiesInTheCacheFoldersCutdownsFolderAndMakesNothing) {
  test::AppFolders folders;
  // No such delivery exists, and a context is still given: this step only puts paths together, and
  // whether the root is there is looked at elsewhere.
  const auto context = make_it_pass_context("/deliveries/Song", std::nullopt);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->root, fs::path("/deliveries/Song"));
  EXPECT_EQ(context->cutdowns_folder, folders.cache() / "audio.vorn.desktop/cutdowns");
  // The work folder lies inside the cutdowns folder, so the check below that the outer one is
  // missing covers both.
  EXPECT_EQ(context->work_folder, folders.cache() / "audio.vorn.desktop/cutdowns/make-it-pass");
  EXPECT_EQ(context->naming_pattern, std::nullopt);
  EXPECT_FALSE(fs::exists(context->cutdowns_folder));
  // The pattern is handed on as written, with its placeholders not yet filled in.
  EXPECT_EQ(make_it_pass_context("/deliveries/Song", "{title}_{version}")->naming_pattern, "{title}_{version}");

  // Both have to go: by the XDG convention the cache folder falls back to one under HOME when
  // XDG_CACHE_HOME isn't set. With neither there is no place for the work folder, and the answer
  // is empty rather than a guessed path.
  for (const char* name : {"HOME", "XDG_CACHE_HOME"}) folders.set(name, {});
  EXPECT_FALSE(make_it_pass_context("/deliveries/Song", std::nullopt).has_value());
}

}  // namespace
}  // namespace vorn::app
