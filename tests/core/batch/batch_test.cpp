/*
 * Runs batches over real temporary folders holding generated WAV files, then compares the returned
 * result with the events sent, the files on disk and the saved record. The fixture keeps
 * deliveries and reports in separate folders and hands each run one event sink and one cancel
 * flag. A hook on the sink lets a test act in the middle of a run, by removing a folder or setting
 * the cancel flag, so it must be set before the run starts. Naming of report files and parsing of
 * the record are also tested directly, without a run.
 */
#include "core/batch/batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.hpp"
#include "core/batch/batch_json.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/json/json.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// The spec accepts 48000 Hz alone, which is what separates the passing from the failing delivery.
// Its name and revision are expected back in the result.
DeliverySpec broadcast() {
  DeliverySpec spec{.name = "Broadcast", .revision = 3};
  spec.audio.sample_rates = {48000};
  return spec;
}

// A delivery of one file at 48 kHz (passing) or 44.1 kHz (failing the sample-rate rule).
fs::path delivery(const fs::path& folder, bool passing) {
  // Missing parents are created too, so a caller can pass a nested path such as "1/Mix".
  fs::create_directories(folder);
  // Sample format and channel count are the same for both kinds, so a difference in verdict comes
  // down to the rate.
  const std::uint32_t rate = passing ? 48000 : 44100;
  test::write_wav(folder / "Mix.wav", rate, 2, audio::SampleFormat::I24, test::sine(1.0, rate, 2, 997, 0.1));
  return folder;
}

// A set, because directory iteration has no fixed order. It lists one level only and includes
// hidden names and subfolders, so stray files of a run show up in a comparison.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What a run sends, in order.
struct KeptBatchEvents {
  std::mutex mutex;
  std::vector<BatchEvent> events;
  // Optional hook, called after the event has been kept. It runs inside the sink call, so whatever
  // it changes is in place before the batch moves on from that event.
  std::function<void(const BatchEvent&)> also;

  BatchEventSink sink() {
    // The sink captures `this`, so the object has to outlive every run that uses it.
    return [this](const BatchEvent& event) {
      {
        // The inner block releases the lock before the hook runs. The mutex isn't recursive, so a
        // hook calling kinds() while it was still held would deadlock.
        std::lock_guard lock(mutex);
        events.push_back(event);
      }
      // Calling an empty std::function throws, and most tests set no hook.
      if (also) also(event);
    };
  }
  // Keeps the order of delivery and done events and drops the others, such as checks, so an
  // expected list doesn't depend on how much progress a check reports.
  std::vector<std::string> kinds() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& event : events) {
      if (std::holds_alternative<batch_event::Delivery>(event)) out.push_back("delivery");
      if (std::holds_alternative<batch_event::Done>(event)) out.push_back("done");
    }
    return out;
  }
};

// GoogleTest builds a new fixture object for each test, so folders, cancel flag and kept events
// start fresh. Two runs within one test share them.
class BatchRun : public ::testing::Test {
 protected:
  // Returns a new value on each call, so a test can alter its copy without affecting another run.
  BatchOptions options() const { return BatchOptions{.spec = broadcast(), .output = reports_.path()}; }

  Result<BatchResult> run(std::vector<fs::path> folders, const BatchOptions& options) {
    return run_batch(folders, options, events_.sink(), cancel_);
  }

  test::TempDir deliveries_;
  // Kept apart from the deliveries because a run refuses a reports folder that lies inside one of
  // them.
  test::TempDir reports_;
  // Nothing sets it back to false, so once a hook has stopped a run, a later run in the same test
  // would start out stopped.
  std::atomic<bool> cancel_{false};
  KeptBatchEvents events_;
};

TEST_F(BatchRun, ChecksEachDeliveryIntoARunFolderWithReportsRepliesSummariesAndItsRecord) {
  const fs::path passing = delivery(deliveries_ / "Album A", true);
  const fs::path failing = delivery(deliveries_ / "Album B", false);
  // This folder exists but holds no audio, which makes it an error and not a failure: there was
  // nothing to judge against the spec.
  const fs::path empty = deliveries_ / "Album C";
  fs::create_directories(empty);

  const auto result = run({passing, failing, empty}, options());
  // ASSERT ends the test here; the lines below dereference the result, which is only valid when it
  // holds a value.
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->out_dir.parent_path(), reports_.path());
  EXPECT_TRUE(result->out_dir.filename().string().starts_with("Batch ")) << result->out_dir;
  ASSERT_EQ(result->items.size(), 3u);
  EXPECT_EQ(result->passed, 1u);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(result->errors, 1u);
  EXPECT_FALSE(result->stopped);
  EXPECT_EQ(result->spec_name, "Broadcast");
  EXPECT_EQ(result->spec_revision, 3u);

  const BatchItem& a = result->items[0];
  EXPECT_EQ(a.outcome, BatchVerdict::Passed);
  EXPECT_EQ(a.files, 1u);
  ASSERT_TRUE(a.intake);
  EXPECT_EQ(a.intake->outcome, IntakeOutcome::NoReceipt);
  // Vectors compare in order, so this fixes the HTML report before the PDF as well as their names.
  EXPECT_EQ(a.reports, (std::vector<fs::path>{result->out_dir / "Album A - delivery report.html",
                                              result->out_dir / "Album A - delivery report.pdf"}));

  const BatchItem& b = result->items[1];
  EXPECT_EQ(b.outcome, BatchVerdict::Failed);
  ASSERT_TRUE(b.intake && b.intake->reply);
  // The same two reports as a passing delivery, plus the reply to the sender, which comes last.
  ASSERT_EQ(b.reports.size(), 3u);
  EXPECT_EQ(b.reports.back(), result->out_dir / "Album B - reply to sender.txt");

  const BatchItem& c = result->items[2];
  EXPECT_EQ(c.outcome, BatchVerdict::Error);
  EXPECT_EQ(c.verdict, "Couldn't be checked");
  EXPECT_TRUE(c.error);
  EXPECT_FALSE(c.intake);
  EXPECT_TRUE(c.reports.empty());

  EXPECT_EQ(result->summary,
            (std::vector<fs::path>{result->out_dir / "Batch summary.html", result->out_dir / "Batch summary.pdf",
                                   result->out_dir / "Batch summary.csv"}));
  for (const auto& item : result->items) {
    for (const auto& report : item.reports) EXPECT_TRUE(fs::is_regular_file(report)) << report;
  }
  for (const auto& summary : result->summary) EXPECT_TRUE(fs::is_regular_file(summary)) << summary;
  const auto record = read_batch_record(result->out_dir);
  ASSERT_TRUE(record) << core_error_message(record.error());
  // Compares the whole result, so anything equality covers that is lost or altered on its way to
  // disk and back fails here.
  EXPECT_EQ(*record, *result);
  // Nothing but what the run lists, and no partial left behind.
  std::set<std::string> expected{".vorn-batch.json"};
  // The expected names come from the result itself, so a file that is written but not listed fails
  // the comparison just as a listed but missing one does.
  for (const auto& item : result->items) {
    for (const auto& report : item.reports) expected.insert(report.filename().string());
  }
  for (const auto& summary : result->summary) expected.insert(summary.filename().string());
  EXPECT_EQ(names_in(result->out_dir), expected);
  // The delivery that couldn't be checked gets its done event too, hence three full pairs.
  EXPECT_EQ(events_.kinds(), (std::vector<std::string>{"delivery", "done", "delivery", "done", "delivery", "done"}));
  // The deliveries were only read.
  EXPECT_EQ(names_in(passing), std::set<std::string>{"Mix.wav"});
}

TEST_F(BatchRun, ADeliveryWhoseCheckLeftAFileUnreadDoesNotMeetTheSpec) {
  // Every file that was read passes; the one whose name isn't UTF-8 couldn't be listed, so nothing vouches for it.
  const fs::path folder = delivery(deliveries_ / "Album A", true);
  // The lone byte 0xE9 is not valid UTF-8, and the space after it ends the hex escape. The file is
  // at 44.1 kHz, so it would break the sample-rate rule if it were read.
  test::write_wav(folder / fs::path(std::string("Caf\xe9 Mix.wav")), 44100, 2, audio::SampleFormat::I24,
                  test::sine(1.0, 44100, 2, 997, 0.1));

  const auto result = run({folder}, options());
  ASSERT_TRUE(result) << core_error_message(result.error());
  ASSERT_EQ(result->items.size(), 1u);
  // Failed and not Error: the folder could be checked, only not in full.
  EXPECT_EQ(result->items[0].outcome, BatchVerdict::Failed) << result->items[0].verdict;
  EXPECT_EQ(result->passed, 0u);
  EXPECT_EQ(result->failed, 1u);
}

// Deliveries taken away while a batch runs, after the first one is done: each row says what became of its own
// folder, and the batch goes on with the next.
TEST_F(BatchRun, ADeliveryThatCantBeCheckedSaysWhatBecameOfItsFolder) {
  const fs::path first = delivery(deliveries_ / "First", true);
  const fs::path removed = delivery(deliveries_ / "Removed", true);
  const fs::path moved = delivery(deliveries_ / "Moved", true);
  const fs::path now_a_file = delivery(deliveries_ / "Now a file", true);
  const fs::path emptied = delivery(deliveries_ / "Emptied", true);
  const fs::path last = delivery(deliveries_ / "Last", true);
  bool taken_away = false;
  events_.also = [&](const BatchEvent& event) {
    // std::exchange returns the old value and sets the flag: the first done event gets false and
    // goes on, later ones get true and return. Other events leave by the first test and don't
    // touch the flag.
    if (!std::holds_alternative<batch_event::Done>(event) || std::exchange(taken_away, true)) return;
    fs::remove_all(removed);
    fs::rename(moved, deliveries_ / "Moved elsewhere");
    // Puts a file where the folder stood, so the path still exists but can't be opened as a
    // folder. That gives a different message from a path that is gone.
    fs::remove_all(now_a_file);
    std::ofstream(now_a_file) << "not a folder";
    // The folder stays and only its audio goes, which is a third kind of error.
    fs::remove(emptied / "Mix.wav");
  };

  const auto result = run({first, removed, moved, now_a_file, emptied, last}, options());
  ASSERT_TRUE(result) << core_error_message(result.error());
  struct Row {
    std::string name;
    BatchVerdict outcome;
    std::optional<std::string> error;
  };
  // A removed and a renamed folder look the same from the old path, so both rows expect this one
  // sentence.
  const std::string gone = "The delivery's folder can't be found. It may have been moved or its drive disconnected.";
  const Row rows[] = {
      {"First", BatchVerdict::Passed, std::nullopt},
      {"Removed", BatchVerdict::Error, gone},
      {"Moved", BatchVerdict::Error, gone},
      {"Now a file", BatchVerdict::Error, now_a_file.string() + " isn't a folder Vorn can open"},
      {"Emptied", BatchVerdict::Error, "There's no audio in this folder to check."},
      {"Last", BatchVerdict::Passed, std::nullopt},
  };
  // Checked before the loop, which indexes both lists by the same position.
  ASSERT_EQ(result->items.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const BatchItem& item = result->items[i];
    EXPECT_EQ(item.name, rows[i].name);
    EXPECT_EQ(item.outcome, rows[i].outcome) << rows[i].name;
    EXPECT_EQ(item.error, rows[i].error) << rows[i].name;
  }
  // The four middle rows. Errors like these don't count as a stop, so `stopped` stays false and
  // "Last" is still checked.
  EXPECT_EQ(result->errors, 4u);
  EXPECT_FALSE(result->stopped);
}

TEST_F(BatchRun, TheRunFolderIsNamedByTheLocalStartAndTakesTheNextNameWhenItsOwnIsUsed) {
  BatchOptions east = options();
  // An hour and a half, so a name built from whole hours only would not match.
  east.offset_mins = 90;
  // Read before the run, which takes its own start time later. That is why both this minute and
  // the next are blocked below and either name is accepted.
  const auto now = now_unix_secs();
  // Whatever stands at the name, a file as much as a folder, takes it; the next minute too, should it turn.
  for (const auto instant : {now, now + 60}) {
    std::ofstream(reports_ / ("Batch " + file_name_time(instant, 90))) << "not a folder";
  }
  const auto result = run({delivery(deliveries_ / "A", true)}, east);
  ASSERT_TRUE(result) << core_error_message(result.error());
  const std::string name = result->out_dir.filename().string();
  EXPECT_TRUE(name == "Batch " + file_name_time(now, 90) + " 2" ||
              name == "Batch " + file_name_time(now + 60, 90) + " 2")
      << name;
}

TEST_F(BatchRun, ASpecWhoseOnlyProblemIsAPresetThisVersionDoesntKnowStillRuns) {
  BatchOptions unknown_preset = options();
  unknown_preset.spec.loudness = LoudnessRule{"future-preset", -14, 1, AppliesTo::Mixes, false, {}, {}, {}};
  const auto result = run({delivery(deliveries_ / "A", true)}, unknown_preset);
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->items.size(), 1u);

  // Still carries the unknown preset, yet the refusal is about the name: the preset is tolerated,
  // while a name of one space counts as no name.
  BatchOptions unnamed = unknown_preset;
  unnamed.spec.name = " ";
  const auto refused = run({delivery(deliveries_ / "B", true)}, unnamed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()), "Give the spec a name.");
}

TEST_F(BatchRun, AStopInsideADeliverysCheckLeavesItOutAndSendsNoDoneForIt) {
  const std::vector<fs::path> folders = {delivery(deliveries_ / "A", true), delivery(deliveries_ / "B", true)};
  // With "Mix.wav" this makes nine files in B, so there is plenty left to check when the stop
  // arrives.
  for (int i = 0; i < 8; ++i) test::plain_wav(deliveries_ / "B" / ("Take " + std::to_string(i) + ".wav"));
  bool in_b = false;
  events_.also = [&](const BatchEvent& event) {
    // Set anew by each delivery event: false for A, true for B. Check events during A therefore
    // leave the cancel flag alone.
    if (const auto* delivery = std::get_if<batch_event::Delivery>(&event)) in_b = delivery->name == "B";
    if (in_b && std::holds_alternative<batch_event::Check>(event)) cancel_.store(true);
  };
  const auto result = run(folders, options());
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_TRUE(result->stopped);
  ASSERT_EQ(result->items.size(), 1u);
  EXPECT_EQ(result->items[0].name, "A");
  // The second delivery was announced but has no done event, and its item is missing from the
  // result.
  EXPECT_EQ(events_.kinds(), (std::vector<std::string>{"delivery", "done", "delivery"}));
}

TEST(UniqueItemBase, ANameCutToEndInASpaceOrADotKeepsTheFormEveryFileNameMadeFromItHas) {
  // Shared by all the calls below: each base handed out counts as used for the next call.
  std::vector<std::string> taken;
  // 85 characters. A cut at 80 leaves 79 x's and one space, and that space is dropped too.
  const std::string spaced = std::string(79, 'x') + "  tail";
  // A cut at 80 ends in the dot; without it the base equals the first one. The numbered form gives
  // up one more x, so 78 x's and " 2" again make 80 characters.
  const std::string dotted = std::string(79, 'x') + ".tail";
  const std::string first = unique_item_base(spaced, taken);
  EXPECT_EQ(first, std::string(79, 'x'));
  // Cleaning the base a second time must change nothing, or file names made from it would differ
  // from the base recorded as taken.
  EXPECT_EQ(delivery_file_name(first), first);
  // The dotted name cuts to the same base once its dot goes: it gets a number rather than sharing the files.
  EXPECT_EQ(unique_item_base(dotted, taken), std::string(78, 'x') + " 2");
  EXPECT_EQ(unique_item_base("Mix", taken), "Mix");
  // Names clash regardless of case, but the spelling given is kept in the numbered name.
  EXPECT_EQ(unique_item_base("MIX", taken), "MIX 2");
  // What is already on disk is passed over too.
  EXPECT_EQ(unique_item_base("Take", taken, [](const std::string& base) { return base == "Take"; }), "Take 2");
}

TEST_F(BatchRun, RefusesBeforeWritingAnything) {
  const fs::path a = delivery(deliveries_ / "A", true);
  BatchOptions unknown_folder = options();
  unknown_folder.output = reports_ / "gone";
  BatchOptions inside = options();
  // The folder is created below, so the refusal can only be about where it lies and not about it
  // being missing.
  inside.output = a / "Reports";
  fs::create_directories(inside.output);
  BatchOptions bad_spec = options();
  bad_spec.spec.name = "";
  struct Case {
    std::vector<fs::path> folders;
    BatchOptions options;
    std::string sentence;
  };
  // The first case has two problems, no folders and a nameless spec, and expects the sentence
  // about the folders: that check comes first.
  const Case cases[] = {
      {{}, bad_spec, "Add at least one delivery folder to the batch."},
      {{a}, unknown_folder, "The reports folder can't be found. Choose it again."},
      {{a},
       inside,
       "The reports folder is inside the delivery \"A\". Choose a reports folder outside the deliveries, so nothing is "
       "written into them."},
  };
  for (const auto& c : cases) {
    const auto result = run(c.folders, c.options);
    ASSERT_FALSE(result) << c.sentence;
    EXPECT_EQ(core_error_message(result.error()), c.sentence);
  }
  // The same spec with a real folder, so the missing name alone causes this refusal.
  const auto refused = run({a}, bad_spec);
  ASSERT_FALSE(refused);
  // Not even a run folder may be left behind by the four refused runs.
  EXPECT_TRUE(names_in(reports_.path()).empty());
  EXPECT_EQ(names_in(inside.output), std::set<std::string>{});
}

TEST_F(BatchRun, DeliveriesOfOneNameNeverShareReportFiles) {
  // With "a" or "b" added, the two names differ only in character 86, beyond the cut at 80, so
  // both shorten to the same base.
  const std::string long_name(85, 'x');
  const std::vector<fs::path> folders = {
      delivery(deliveries_ / "1" / "Mix", true),
      delivery(deliveries_ / "2" / "mix", true),
      delivery(deliveries_ / "3" / "Mix", true),
      delivery(deliveries_ / "4" / (long_name + "a"), true),
      delivery(deliveries_ / "5" / (long_name + "b"), true),
  };
  BatchOptions html_only = options();
  // HTML only, and passing deliveries get no reply, so each item has exactly one report to read
  // below.
  html_only.formats = ReportFormats{true, false, false};
  const auto result = run(folders, html_only);
  ASSERT_TRUE(result) << core_error_message(result.error());
  std::vector<std::string> files;
  for (const auto& item : result->items) files.push_back(item.reports.at(0).filename().string());
  EXPECT_EQ(files[0], "Mix - delivery report.html");
  EXPECT_EQ(files[1], "mix 2 - delivery report.html");
  // Counts on to 3 because "Mix" and "mix 2" are both taken when case is ignored.
  EXPECT_EQ(files[2], "Mix 3 - delivery report.html");
  EXPECT_EQ(files[3], std::string(80, 'x') + " - delivery report.html");
  EXPECT_EQ(files[4], std::string(78, 'x') + " 2 - delivery report.html");
  // A set drops duplicates, so equal sizes mean that no two names are the same.
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());
}

// A folder name of 76 characters of three bytes each is a legal name, but with " - delivery report.html" and a
// staging name it would not be: the report names are cut to fit, and the run goes on to its summaries.
TEST_F(BatchRun, ADeliveryNamedInAScriptOfManyBytesStillGetsItsReports) {
  std::string name;
  // 76 times three bytes is 228 bytes, within the 255 a file name may have.
  for (int i = 0; i < 76; ++i) name += "\u97f3";
  const auto result = run({delivery(deliveries_ / "Normal", true), delivery(deliveries_ / name, true)}, options());
  ASSERT_TRUE(result) << core_error_message(result.error());
  ASSERT_EQ(result->items.size(), 2u);
  for (const auto& report : result->items.at(1).reports) {
    EXPECT_TRUE(fs::is_regular_file(report)) << report;
    // size() counts bytes, not characters, and bytes are what the limit is about.
    EXPECT_LE(report.filename().string().size(), 255u);
  }
  // Without this, the loop above would pass on an empty list without checking anything.
  EXPECT_FALSE(result->items.at(1).reports.empty());
}

TEST_F(BatchRun, AStopBetweenDeliveriesKeepsWhatFinishedAndStillWritesTheSummariesAndTheRecord) {
  const std::vector<fs::path> folders = {delivery(deliveries_ / "A", true), delivery(deliveries_ / "B", true)};
  // The stop is set while A's done event is being sent, so B is never announced, unlike a stop
  // during B's own check.
  events_.also = [this](const BatchEvent& event) {
    if (std::holds_alternative<batch_event::Done>(event)) cancel_.store(true);
  };
  const auto result = run(folders, options());
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_TRUE(result->stopped);
  ASSERT_EQ(result->items.size(), 1u);
  EXPECT_EQ(result->items[0].name, "A");
  EXPECT_EQ(events_.kinds(), (std::vector<std::string>{"delivery", "done"}));
  EXPECT_EQ(result->summary.size(), 3u);
  const auto record = read_batch_record(result->out_dir);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->stopped);
}

TEST_F(BatchRun, AStopBeforeTheFirstDeliveryStillLeavesAnEmptyRecord) {
  // Set before the run begins. The run still succeeds with a result marked as stopped; a stop is
  // not reported as an error.
  cancel_.store(true);
  const auto result = run({delivery(deliveries_ / "A", true)}, options());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->stopped);
  EXPECT_TRUE(result->items.empty());
  EXPECT_TRUE(events_.kinds().empty());
  EXPECT_TRUE(fs::is_regular_file(result->out_dir / ".vorn-batch.json"));
}

TEST_F(BatchRun, WithNoReportFormatsOnlyTheReplyAndTheCsvSummaryAreWritten) {
  BatchOptions none = options();
  // The delivery fails on purpose, so a reply is due. Neither the reply nor the CSV summary
  // depends on these switches.
  none.formats = ReportFormats{false, false, false};
  const auto result = run({delivery(deliveries_ / "B", false)}, none);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->items.size(), 1u);
  EXPECT_EQ(result->items[0].reports, std::vector<fs::path>{result->out_dir / "B - reply to sender.txt"});
  EXPECT_EQ(result->summary, std::vector<fs::path>{result->out_dir / "Batch summary.csv"});
}

TEST_F(BatchRun, ADeliveryWithItsReceiptIsTakenInOnIt) {
  const fs::path a = delivery(deliveries_ / "A", true);
  // The fingerprinting gets a flag of its own that stays false, separate from the fixture's.
  const std::atomic<bool> no{false};
  // The sender's receipt, saved into the delivery; the batch re-checks it against the same spec.
  auto files = fingerprint_delivery(a, no);
  ASSERT_TRUE(files);
  // Filled in by hand with only the root, the spec and the verdict. The spec has to be the one
  // options() uses, since the batch checks against that.
  DeliveryReport report;
  report.root = a;
  report.spec = broadcast();
  report.passed = true;
  ASSERT_TRUE(save_receipt(a, build_receipt(report, *files, "0.1.0", "2025-03-01 10:00")));

  const auto result = run({a}, options());
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->items.at(0).intake);
  // Only asks that the receipt was found, without fixing which outcome follows. The count below
  // shows that "Mix.wav" matched it.
  EXPECT_NE(result->items[0].intake->outcome, IntakeOutcome::NoReceipt);
  EXPECT_EQ(result->items[0].intake->as_checked, 1u);
}

TEST(BatchRecord, IsRefusedWhenItsShapeIsWrong) {
  // Each text is valid JSON with a single flaw in its shape, so the reason can't come from
  // anything else. Adjacent literals join into one text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"outDir":"/o","items":[{"folder":"/d","name":"d","outcome":"skipped","verdict":"v",)"
       R"("counts":{"pass":0,"fail":0,"warn":0,"notChecked":0},"files":0,"reports":[],"checkedUnix":0}],)"
       R"("summary":[],"specName":"s","specRevision":1,"startedUnix":0,"finishedUnix":0,"passed":0,"failed":0,)"
       R"("errors":0,"stopped":false})",
       "unknown variant `skipped`, expected one of `passed`, `failed`, `error`"},
      {R"({"outDir":"/o","items":[{"folder":"/d","name":"d","outcome":"error","verdict":"v",)"
       R"("counts":{"pass":0,"fail":0,"warn":0,"notChecked":0},"files":0,"reports":[]}],)"
       R"("summary":[],"specName":"s","specRevision":1,"startedUnix":0,"finishedUnix":0,"passed":0,"failed":0,)"
       R"("errors":0,"stopped":false})",
       "missing field `checkedUnix`"},
      {R"({"outDir":"/o","items":[],"summary":[],"specName":"s","specRevision":1,"startedUnix":0,)"
       R"("finishedUnix":0,"passed":0,"failed":0,"errors":0})",
       "missing field `stopped`"},
      {R"({"outDir":"/o","outDir":"/p","items":[],"summary":[],"specName":"s","specRevision":1,"startedUnix":0,)"
       R"("finishedUnix":0,"passed":0,"failed":0,"errors":0,"stopped":true})",
       "duplicate field `outDir`"},
  };
  for (const auto& [text, reason] : cases) {
    const auto record = parse_batch_record(text);
    ASSERT_FALSE(record) << text;
    // The reason only has to appear somewhere in the message, which may have other words around
    // it.
    EXPECT_NE(core_error_message(record.error()).find(reason), std::string::npos) << core_error_message(record.error());
  }
  // An unknown key is skipped together with its nested value, whereas a repeated known key is
  // refused. "stopped" comes before "outDir" here, so the order of fields doesn't matter either.
  const auto unknown_key = parse_batch_record(
      R"({"extra":{"a":[1]},"stopped":true,"outDir":"/o","items":[],"summary":[],"specName":"s","specRevision":1,)"
      R"("startedUnix":0,"finishedUnix":0,"passed":0,"failed":0,"errors":0})");
  ASSERT_TRUE(unknown_key) << core_error_message(unknown_key.error());
  EXPECT_TRUE(unknown_key->stopped);
}

}  // namespace
}  // namespace vorn::delivery
