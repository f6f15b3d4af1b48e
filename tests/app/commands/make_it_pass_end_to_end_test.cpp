// Make it pass from end to end, as the page drives it: a delivery written to disk fails its check, the plan shows
// each fix before anything is written, the run makes a copy that passes the same spec when checked again, and the
// delivery is never touched. A crafted report or plan is refused before anything is written, and undoing a copy
// leaves the folder around the delivery as it was.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/delivery_check.hpp"
#include "app/commands/make_it_pass.hpp"
#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/fix/records.hpp"
#include "core/json/json.hpp"
#include "core/spec/spec_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/failing_deliveries.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unix_socket.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::FailingDelivery;
using test::sentence;

// Used in run_args and when recorded messages are read back. It differs from the 1 that checked()
// passes, so a run's messages can't be taken for a check's.
constexpr std::uint32_t kChannel = 5;

// The spec goes through the core's own JSON writer and back, so the command receives the members
// the app itself would write. The write has to succeed, as its result is dereferenced at once.
json spec_json(const delivery::DeliverySpec& spec) { return json::parse(*vorn::json::write_compact(spec)); }

// A set, so a rule broken by several files counts once: two stems failing "bitDepth" give one
// entry. The tests ask which rules fail, not how often.
std::set<std::string> failed_rules(const json& report) {
  std::set<std::string> out;
  for (const auto& result : report["results"]) {
    if (result["outcome"] == "fail") out.insert(result["rule"].get<std::string>());
  }
  return out;
}

// Files with `keep` false are planned but don't add to the run's `written` number. With three
// planned files, one of them not kept, this gives 2.
std::size_t kept_files(const json& plan) {
  return static_cast<std::size_t>(
      std::ranges::count_if(plan["files"], [](const json& file) { return file["keep"].get<bool>(); }));
}

std::set<std::string> step_kinds(const json& plan) {
  std::set<std::string> out;
  for (const auto& step : plan["steps"]) out.insert(step["kind"].get<std::string>());
  return out;
}

// The first object member named `key` anywhere inside `value`, depth first; none when there is no such member.
json* first_member(json& value, std::string_view key) {
  if (value.is_object()) {
    // The object's own members are looked at before anything nested in them. The pointer leads
    // into `value` itself, so writing through it changes the document, which is how the crafted
    // plans are made.
    if (auto found = value.find(key); found != value.end()) return &*found;
  }
  if (value.is_structured()) {
    // Iterating over a JSON object gives its member values, so objects and arrays are walked by
    // the same loop.
    for (auto& item : value) {
      if (json* found = first_member(item, key)) return found;
    }
  }
  return nullptr;
}

// Drives the commands in the order a user would: checked() gives a report, planned() turns it into
// a plan, and run_args() packs both for `fix_run`. Each test gets its own app folders, dispatcher,
// app state and work folder, so audit entries and files never carry over from one test to the
// next, though they do add up inside a test.
class MakeItPassEndToEnd : public ::testing::Test {
 protected:
  // Both sets of commands go on one dispatcher, because the report that one set answers with is
  // what the other reads.
  void SetUp() override {
    register_delivery_check_commands(dispatcher_);
    register_make_it_pass_commands(dispatcher_);
  }

  // Makes the delivery "Song" in a folder of its own and gives that folder.
  fs::path made(const FailingDelivery& failing) const {
    // The copy is made beside the delivery, so each delivery needs a parent folder of its own.
    // Otherwise two runs would both want the same "Song (fixed)".
    const fs::path parent = work_ / failing.name;
    failing.make(parent / "Song");
    return parent;
  }

  // Arguments travel as JSON text and the answer is waited for. `channels` is passed only by tests
  // that read a run's messages or react to them; the others leave it null.
  Answer call(const std::string& name, const json& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, name, args.dump(), std::move(channels));
  }

  // The report of a check as the page holds it.
  json checked(const fs::path& root, const delivery::DeliverySpec& spec) {
    const Answer answer =
        call("delivery_check", {{"root", root.string()}, {"spec", spec_json(spec)}, {"onEvent", "__CHANNEL__:1"}});
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. A failed check therefore gives an empty object, which a caller can test for before it
    // reads members.
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? json::parse(answer.json) : json::object();
  }

  // Report, options and plan are separate parameters so that a test can alter one and leave the
  // other two as they were previewed.
  static json run_args(const json& report, const json& options, const json& plan) {
    return {{"report", report},
            {"options", options},
            {"plan", plan},
            {"offsetMins", 60},
            {"onEvent", "__CHANNEL__:" + std::to_string(kChannel)}};
  }

  // The plan of a delivery that has just been checked, with the assertions every plan must meet.
  json planned(const json& report, const json& options) {
    const Answer answer = call("fix_plan", {{"report", report}, {"options", options}});
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? json::parse(answer.json) : json::object();
  }

  // Declared first, so the app folders are set up before the dispatcher and the app state are
  // built, and taken down after them.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir work_;
};

// Each delivery brings its own spec, options, expected failing rules and expected steps, so one
// added to failing_deliveries() is covered here without a change. The ASSERTs leave the whole test
// and not just one pass of the loop, so a fatal failure keeps later deliveries from being tried.
TEST_F(MakeItPassEndToEnd, EachFailingDeliveryIsPlannedFixedAndPassesItsSpecWhenCheckedAgain) {
  for (const FailingDelivery& failing : test::failing_deliveries()) {
    SCOPED_TRACE(failing.name);
    const fs::path parent = made(failing);
    const fs::path root = parent / "Song";
    // Taken before the check, and compared after the run and the second check, so a write into the
    // delivery by any of those steps would show.
    const auto delivered = test::tree_digest(root);

    const json report = checked(root, failing.spec);
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(report["passed"].get<bool>());
    // Asks only that the named rules are among the failures; a delivery may break others as well.
    for (const auto& rule : failing.failing) EXPECT_TRUE(failed_rules(report).contains(rule)) << rule;

    // Every fix shows in the plan before anything is written, and nothing is left to the user.
    const json plan = planned(report, failing.options);
    for (const auto& kind : failing.steps) EXPECT_TRUE(step_kinds(plan).contains(kind)) << kind << "\n" << plan;
    EXPECT_EQ(plan["manual"], json::array()) << plan["manual"];
    EXPECT_EQ(plan["coming"], json::array()) << plan["coming"];
    EXPECT_EQ(test::visible_entries(parent), std::vector<std::string>{"Song"}) << "planning writes nothing";

    auto channels = std::make_shared<test::RecordingChannels>();
    const Answer answer = call("fix_run", run_args(report, failing.options, plan), channels);
    ASSERT_TRUE(answer.ok) << answer.json;
    const json result = json::parse(answer.json);
    const fs::path out_dir = parent / "Song (fixed)";
    EXPECT_EQ(result["outDir"], out_dir.string());
    EXPECT_TRUE(result["report"]["passed"].get<bool>()) << failed_rules(result["report"]).size();
    EXPECT_EQ(result["stillFailing"], json::array());
    // The report in the result is about the copy: its root is the output folder, while the report
    // handed in has the delivery as its root.
    EXPECT_EQ(result["report"]["root"], out_dir.string());
    ASSERT_TRUE(result["receipt"].is_string());
    EXPECT_TRUE(fs::is_regular_file(result["receipt"].get<std::string>()));
    // Kept files plus extras, with nothing added for the receipt. Two kept files and one extra,
    // for example, must give 3.
    EXPECT_EQ(result["written"].get<std::uint64_t>(), kept_files(plan) + plan["extras"].size());

    // The copy passes a check of its own, not only the run's word for it.
    const std::atomic<bool> cancel{false};
    // Called in the core and not through `delivery_check`: that command adds an audit entry, and
    // the checks below need the run's entry to be the last one. The flag is never set, so this
    // check can't be stopped.
    const auto again = delivery::run_delivery_check(out_dir, failing.spec, {}, cancel);
    ASSERT_TRUE(again) << core_error_message(again.error());
    EXPECT_TRUE(again->passed) << again->plain.headline;
    EXPECT_EQ(test::tree_digest(root), delivered) << "the delivery is only read";

    // One `file` message per planned file, then `checking`, then `receipt`.
    std::vector<std::string> types;
    for (const auto& message : channels->parsed(kChannel)) types.push_back(message["type"]);
    // Counts every planned file, also those with `keep` false, unlike the `written` number above.
    // Three planned files give file, file, file, checking, receipt, and the comparison holds the
    // order too.
    std::vector<std::string> expected(plan["files"].size(), "file");
    expected.insert(expected.end(), {"checking", "receipt"});
    EXPECT_EQ(types, expected);

    // The audit trail grows with every delivery in the loop, so only the last entry belongs to
    // this pass. It must not be empty, because back() on an empty list is undefined.
    const auto entries = test::audit_entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().action, AuditAction::MakeItPass);
    EXPECT_EQ(entries.back().folder, root.string());
    EXPECT_EQ(entries.back().output, out_dir.string());
    EXPECT_EQ(entries.back().files, result["written"].get<std::uint64_t>());
    // Only the start of the summary is fixed here, up to the colon; what follows depends on the
    // fixes made for the delivery.
    EXPECT_TRUE(
        entries.back().summary.starts_with("Made a fixed copy against " + failing.spec.name + " (revision 2): "))
        << entries.back().summary;
  }
}

// A stem cut short (a copy that was interrupted) beside one at the wrong depth: the fix converts the one and carries
// the other byte for byte, so the copy fails its re-check as the delivery failed its check. Left out, the copy
// would pass with a stem missing and a receipt that says so.
TEST_F(MakeItPassEndToEnd, AStemCutShortGoesIntoTheCopyAsItIsAndTheCopyDoesNotPass) {
  // The spec allows a single rate and a single depth. Song.wav meets both, Drums.wav has the right
  // rate but 16 bits, and Keys.wav has the right format but loses its end below. Each file thus
  // has at most one thing wrong.
  auto spec = test::spec_named("Stems at 48k");
  spec.audio = {.sample_rates = {48000}, .bit_depths = {24}};
  spec.require_stems = true;
  const fs::path root = work_ / "Cut" / "Song";
  constexpr auto f = audio::SampleFormat::I24;
  test::tone_wav(root / "Song.wav", 48000, f, 220, 0.2);
  test::tone_wav(root / "Stems/Drums.wav", 48000, audio::SampleFormat::I16, 110, 0.1);
  const fs::path keys = root / "Stems/Keys.wav";
  test::tone_wav(keys, 48000, f, 330, 0.1);
  // Cuts off the end and leaves the start, where a WAV file has its header, so the file still
  // announces more sound than it holds. Multiplying comes first because 6 / 10 alone is 0 in whole
  // numbers; 14444 bytes would become 8666.
  fs::resize_file(keys, fs::file_size(keys) * 6 / 10);
  // The bytes after the cut, kept to compare with the stem found in the copy.
  const std::string cut = test::slurp(keys);

  const json report = checked(root, spec);
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(failed_rules(report).contains("readable")) << report["results"];
  const json plan = planned(report, json::object());
  EXPECT_TRUE(step_kinds(plan).contains("convert")) << plan;

  const Answer answer = call("fix_run", run_args(report, json::object(), plan));
  // The run answers ok although the copy fails its spec: ok says that a copy was made, and
  // `passed` and `stillFailing` say how it fared.
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json);
  const fs::path out_dir = work_ / "Cut" / "Song (fixed)";
  EXPECT_EQ(test::slurp(out_dir / "Stems/Keys.wav"), cut) << "the cut stem is carried byte for byte";
  EXPECT_FALSE(result["report"]["passed"].get<bool>());
  EXPECT_TRUE(failed_rules(result["report"]).contains("readable")) << result["report"]["results"];
  // Together with the "readable" failure above, this shows that the depth was repaired while the
  // cut stem was carried along.
  EXPECT_FALSE(failed_rules(result["report"]).contains("bitDepth")) << "the drums were converted";
  EXPECT_NE(result["stillFailing"], json::array());
}

TEST_F(MakeItPassEndToEnd, RemovingTheCopyLeavesTheDeliveryAndItsFolderExactlyAsBefore) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  // Covers the parent and not just the delivery, so anything the run or the undo leaves beside
  // "Song" would change the digest.
  const auto before = test::tree_digest(parent);
  const json report = checked(parent / "Song", failing.spec);
  const json plan = planned(report, failing.options);
  const Answer run = call("fix_run", run_args(report, failing.options, plan));
  ASSERT_TRUE(run.ok) << run.json;
  const fs::path out_dir = json::parse(run.json)["outDir"].get<std::string>();
  ASSERT_TRUE(fs::is_directory(out_dir));

  const Answer undo = call("fix_undo", {{"folder", out_dir.string()}});
  ASSERT_TRUE(undo.ok) << undo.json;
  const json removed = json::parse(undo.json);
  EXPECT_FALSE(removed["folderKept"].get<bool>());
  // At least, not exactly: the undo may count files that `written` doesn't.
  EXPECT_GE(removed["removed"].get<std::uint64_t>(), kept_files(plan) + plan["extras"].size());
  EXPECT_EQ(test::tree_digest(parent), before);

  const auto entries = test::audit_entries();
  // Three entries although four commands were called: making a plan leaves none.
  ASSERT_EQ(entries.size(), 3u);  // the check, the run, the undo
  EXPECT_EQ(entries[2].action, AuditAction::MakeItPassUndo);
  EXPECT_EQ(entries[2].folder, out_dir.string());
  // dump() gives a number as plain digits, so 4 removed files read "(4 files)".
  EXPECT_EQ(entries[2].summary, "Removed the fixed copy (" + removed["removed"].dump() + " files)");
  EXPECT_EQ(entries[2].files, removed["removed"].get<std::uint64_t>());
  // A run records the delivery as its folder and the copy as its output. An undo records the copy
  // as its folder and has no output.
  EXPECT_FALSE(entries[2].output.has_value());
}

TEST_F(MakeItPassEndToEnd, AFileTheUserPutIntoTheCopyStaysWhenTheCopyIsRemoved) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  const json report = checked(parent / "Song", failing.spec);
  const Answer run = call("fix_run", run_args(report, failing.options, planned(report, failing.options)));
  ASSERT_TRUE(run.ok) << run.json;
  const fs::path out_dir = json::parse(run.json)["outDir"].get<std::string>();
  // Written after the run has ended, so it can't be among the files the run made. The undo has to
  // tell it apart from those and keep the folder for its sake.
  test::write_file(out_dir / "Label notes.txt", "ours");

  const Answer undo = call("fix_undo", {{"folder", out_dir.string()}});
  ASSERT_TRUE(undo.ok) << undo.json;
  EXPECT_TRUE(json::parse(undo.json)["folderKept"].get<bool>());
  // The whole tree is compared, so this also proves that what the run wrote is gone, not only that
  // the note is still there.
  EXPECT_EQ(test::tree_of(out_dir), std::set<std::string>{"Label notes.txt"});
}

TEST_F(MakeItPassEndToEnd, ACraftedPlanIsRefusedWithASentenceAndWritesNothing) {
  // The instrumental is a sum, so its plan has a sum's inputs to tamper with.
  const FailingDelivery failing = test::instrumental_missing();
  const fs::path parent = made(failing);
  // The file really exists, so a refusal of a path that leads to it can't be put down to a missing
  // file.
  test::write_file(parent / "Private.wav", "the user's own file beside the delivery");
  const json report = checked(parent / "Song", failing.spec);
  const json plan = planned(report, failing.options);
  ASSERT_FALSE(plan["files"].empty()) << plan;
  // The digest of the parent covers "Song", Private.wav and the place where Escaped.wav would
  // land.
  const auto before = test::tree_digest(parent);
  const std::string outside = (parent / "Private.wav").string();

  // Each craft puts one unsafe path into the plan, in the first place it can, and gives that path.
  using Craft = std::function<std::optional<std::string>(json&)>;
  // `key` is captured as a view, which holds because the callers pass string literals; a temporary
  // string would be gone by the time the craft runs. The value is captured as a string of its own.
  const auto in_sources = [](std::string_view key, std::string value) -> Craft {
    return [key, value](json& p) -> std::optional<std::string> {
      for (auto& file : p["files"]) {
        // A sum's `inputs` is a list and becomes a list of one path, while `rel` is a single
        // string and is replaced by one. The shape stays right, so it is the path that gets
        // refused.
        if (json* member = first_member(file["source"], key)) {
          *member = member->is_array() ? json::array({value}) : json(value);
          return value;
        }
      }
      return std::nullopt;
    };
  };
  // Changes the first planned file, which is why the plan was asserted to have files.
  const auto as_out = [](std::string value) -> Craft {
    return [value](json& p) -> std::optional<std::string> {
      p["files"][0]["out"] = value;
      return value;
    };
  };
  // Adds to the extras and leaves those already there, so the unsafe path is the only difference
  // from the real plan.
  const auto as_extra = [](std::string value) -> Craft {
    return [value](json& p) -> std::optional<std::string> {
      p["extras"].push_back(value);
      return value;
    };
  };
  // Each place that holds a path is tried with a climbing and an absolute one.
  // "Stems/../../Private.wav" enters Stems, returns to "Song" and then leaves it, so looking only
  // for a leading ".." would miss it.
  const std::vector<std::pair<std::string, Craft>> crafts = {
      {"an out that climbs", as_out("../Escaped.wav")},
      {"an absolute out", as_out((parent / "Escaped.wav").string())},
      {"a source that climbs", in_sources("rel", "../Private.wav")},
      {"an absolute source", in_sources("rel", outside)},
      {"a sum input that climbs", in_sources("inputs", "Stems/../../Private.wav")},
      {"an absolute sum input", in_sources("inputs", outside)},
      {"an extra that climbs", as_extra("../Private.wav")},
      {"an absolute extra", as_extra(outside)},
  };
  for (const auto& [what, craft] : crafts) {
    SCOPED_TRACE(what);
    // A fresh copy for each craft, so an earlier unsafe path can't be the one that is refused.
    json crafted = plan;
    const auto unsafe = craft(crafted);
    // Without this, a plan that has no sum would be run unaltered, and the case would no longer
    // test a crafted path.
    ASSERT_TRUE(unsafe.has_value()) << "the plan has no such path:\n" << plan;
    // The sentence repeats the path exactly as it was put in, so each refusal is tied to its own
    // craft.
    EXPECT_EQ(sentence(call("fix_run", run_args(report, failing.options, crafted))),
              "Internal error: unsafe path " + *unsafe);
    EXPECT_EQ(test::tree_digest(parent), before);
  }
  // Looks at the action and not at the number of entries, because the check has left an entry of
  // its own.
  for (const auto& entry : test::audit_entries()) EXPECT_NE(entry.action, AuditAction::MakeItPass);
}

TEST_F(MakeItPassEndToEnd, ACraftedReportIsRefusedByTheRunAsByThePlan) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  test::write_file(parent / "Private.wav", "the user's own file beside the delivery");
  const json report = checked(parent / "Song", failing.spec);
  // Made from the untouched report. Below, the run is given this good plan with a crafted report,
  // so the refusal shows that the run examines the report itself and doesn't rely on the planning
  // step.
  const json plan = planned(report, failing.options);
  const auto before = test::tree_digest(parent);

  for (const std::string& rel : {std::string("../Private.wav"), (parent / "Private.wav").string()}) {
    SCOPED_TRACE(rel);
    json crafted = report;
    // Only the first file's path is replaced, once by one that climbs and once by an absolute one;
    // both lead to a file that exists.
    crafted["files"][0]["relPath"] = rel;
    const std::string refusal = "The check report names a file that isn't in the delivery (" + rel +
                                "): check the delivery again, then make it pass.";
    EXPECT_EQ(sentence(call("fix_plan", {{"report", crafted}, {"options", failing.options}})), refusal);
    EXPECT_EQ(sentence(call("fix_run", run_args(crafted, failing.options, plan))), refusal);
    EXPECT_EQ(test::tree_digest(parent), before);
  }
}

TEST_F(MakeItPassEndToEnd, APipeAndASocketInTheDeliveryStayOutOfTheCopyAndThePlanSaysSo) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  const fs::path root = parent / "Song";
  // Opening a named pipe for reading normally waits until something opens it for writing, so a
  // step that tried to copy or read it could hang.
  const test::LonelyPipe pipe(root / "Session" / "Transport");
  test::leave_unix_socket(root / "daw.sock");
  const json report = checked(root, failing.spec);
  const json plan = planned(report, failing.options);
  const std::string reason = "a pipe, socket or device, not a file: it holds nothing to copy";
  // Pairs of path and reason, compared in order: "Session/Transport" stands before "daw.sock", as
  // capitals come before small letters in ASCII.
  EXPECT_EQ(plan["leftOut"],
            json::parse(R"([["Session/Transport", ")" + reason + R"("], ["daw.sock", ")" + reason + R"("]])"));
  EXPECT_EQ(plan["extras"], json::array({"Notes.txt"}));

  // Runs under a limit of 60 seconds and is given the pipe, so that a run caught on it ends as a
  // failed test and doesn't block the suite.
  const Answer answer = test::ends_within(std::chrono::seconds(60), {&pipe},
                                          [&] { return call("fix_run", run_args(report, failing.options, plan)); });
  ASSERT_TRUE(answer.ok) << answer.json;
  const json result = json::parse(answer.json);
  EXPECT_TRUE(result["report"]["passed"].get<bool>());
  const fs::path out_dir = parent / "Song (fixed)";
  // symlink_status looks at the entry itself without following it, so even a link that leads
  // nowhere would count as present in the copy.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out_dir / "daw.sock")));
  // With the pipe left out, the folder that held it isn't made either.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out_dir / "Session")));
  EXPECT_TRUE(fs::is_regular_file(out_dir / "Notes.txt"));
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(root / "daw.sock"))) << "the delivery is only read";
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "Session" / "Transport")));
}

TEST_F(MakeItPassEndToEnd, NamesWithABackslashOrADrivesColonStayOutOfTheCopyWithWhyAndTheRunGoesOn) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  const fs::path root = parent / "Song";
  // In the source the backslash is doubled; on disk this is one file named Notes\v2.txt. On Linux
  // and macOS a backslash is an ordinary character in a name, while Windows reads it as a folder
  // separator and "C:" as a drive.
  test::write_file(root / "Notes\\v2.txt", "side file");
  test::write_file(root / "C:info.txt", "side file");
  const json report = checked(root, failing.spec);
  const json plan = planned(report, failing.options);
  const std::string reason(fix::kNameOtherSystemsMisread);
  EXPECT_EQ(plan["leftOut"],
            (json::array({json::array({"C:info.txt", reason}), json::array({"Notes\\v2.txt", reason})})));
  EXPECT_EQ(plan["extras"], json::array({"Notes.txt"}));

  const Answer answer = call("fix_run", run_args(report, failing.options, plan));
  ASSERT_TRUE(answer.ok) << answer.json;
  const fs::path out_dir = parent / "Song (fixed)";
  EXPECT_TRUE(fs::is_regular_file(out_dir / "Notes.txt"));
  EXPECT_FALSE(fs::exists(out_dir / "Notes\\v2.txt"));
  // A folder of this name would mean that the backslash had been taken for a separator and
  // "v2.txt" put inside.
  EXPECT_FALSE(fs::exists(out_dir / "Notes"));
  EXPECT_FALSE(fs::exists(out_dir / "C:info.txt"));
}

TEST_F(MakeItPassEndToEnd, ARunWhoseInputsNoLongerGiveThePreviewedPlanWritesNothing) {
  const FailingDelivery failing = test::missing_required_tags();
  const fs::path parent = made(failing);
  const json report = checked(parent / "Song", failing.spec);
  const json plan = planned(report, failing.options);
  const auto before = test::tree_digest(parent);

  // Other values typed in since the preview make another plan.
  json retyped = failing.options;
  // Only the copy of the options is changed. The report and the plan stay those of the preview, so
  // the options alone make the run differ from it.
  retyped["tags"]["composers"] = "Someone Else";
  EXPECT_EQ(sentence(call("fix_run", run_args(report, retyped, plan))),
            "The delivery changed since the preview: preview again, then make it pass.");
  EXPECT_EQ(test::tree_digest(parent), before);

  // A file of the report that is gone since the check.
  fs::remove(parent / "Song/Song.wav");
  // The test itself has just removed a file, so the earlier digest no longer fits and a new one is
  // needed.
  const auto without = test::tree_digest(parent);
  // The missing file is answered with the report's refusal and not with the changed-plan sentence
  // above, so the user is sent back to the check and not just to the preview.
  EXPECT_EQ(sentence(call("fix_run", run_args(report, failing.options, plan))),
            "The check report names a file that isn't in the delivery (Song.wav): check the delivery again, then "
            "make it pass.");
  EXPECT_EQ(test::tree_digest(parent), without);
  for (const auto& entry : test::audit_entries()) EXPECT_NE(entry.action, AuditAction::MakeItPass);
}

TEST_F(MakeItPassEndToEnd, AStopWhileTheCopyIsWrittenOrCheckedLeavesNoCopyAndAStopBeforeTheRunIsForgotten) {
  const FailingDelivery failing = test::wrong_rate_and_depth();
  const fs::path parent = made(failing);
  const json report = checked(parent / "Song", failing.spec);
  const json plan = planned(report, failing.options);
  const auto before = test::tree_digest(parent);

  // Two moments of a run: while files are being written, and after that, while the finished copy
  // is being checked.
  for (const std::string type : {"file", "checking"}) {
    SCOPED_TRACE("Stop at the first " + type);
    // A new stopper for each round, so its messages are those of this run only. It is given the
    // dispatcher and the app because the Stop has to reach the same app state the run uses.
    auto stopper = std::make_shared<test::StopAtFirstMessage>(dispatcher_, app_, type);
    EXPECT_EQ(sentence(call("fix_run", run_args(report, failing.options, plan), stopper)),
              "Stopped before finishing. Nothing was changed.");
    // Stopped at "file", the run must not go on to "checking"; stopped at "checking", it must not
    // go on to "receipt".
    EXPECT_EQ(stopper->parsed(kChannel).back()["type"], type) << "nothing was begun after the Stop";
    EXPECT_EQ(test::tree_digest(parent), before) << "not even the hidden partial folder stays";
  }
  for (const auto& entry : test::audit_entries()) EXPECT_NE(entry.action, AuditAction::MakeItPass);

  // A Stop pressed while nothing runs doesn't stop the next run.
  ASSERT_TRUE(call("delivery_cancel", json::object()).ok);
  // The same report and plan still work after two stopped runs, so a stopped run also gives up its
  // claim and lets the next one start.
  const Answer run = call("fix_run", run_args(report, failing.options, plan));
  EXPECT_TRUE(run.ok) << run.json;
}

}  // namespace
}  // namespace vorn::app
