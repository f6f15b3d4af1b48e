// The reader of ".vorn-batch.json", the record a batch check leaves in its run folder, over any text. A record that
// reads must come back the same from its written text, and its text must be the same when written again.
//
// With VORN_FUZZ_BATCH_SEEDS=FOLDER set, the program writes a few records into FOLDER, and stops.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/batch/batch.hpp"
#include "core/batch/batch_json.hpp"
#include "core/json/json.hpp"
#include "fuzz/support.hpp"

using namespace vorn;
using namespace vorn::delivery;

namespace {

// Sets nearly every field, nested intake included, so the seeds made from it lead the fuzzer into
// branches of the reader that random text would seldom reach.
BatchResult record_with_everything() {
  BatchItem failed;
  failed.folder = "/deliveries/Album A";
  failed.name = "Album A";
  failed.outcome = BatchVerdict::Failed;
  failed.verdict = "Not ready to send: 1 problem to fix in 1 file or track.";
  // Five different numbers, so two counts swapped between writing and reading would fail the
  // equality check.
  failed.counts = Counts{12, 1, 2, 3, 4};
  failed.files = 9;
  failed.reports = {"/out/Batch 2025-03-03 09.05/Album A - delivery report.html"};
  // A time before 1970: the sign has to survive the round trip too.
  failed.checked_unix = -5;
  Intake intake;
  intake.outcome = IntakeOutcome::ReplyDrafted;
  intake.headline = "Not accepted: Vorn's re-check doesn't pass. Reply drafted.";
  intake.receipt = ReceiptSummary{"/deliveries/Album A/Vorn check receipt.vorncheck",
                                  "2025-03-01 10:00",
                                  "0.1.0",
                                  "Library masters",
                                  "lib",
                                  2,
                                  true,
                                  "Ready to send",
                                  "12 passed",
                                  9,
                                  false};
  intake.as_checked = 8;
  intake.files = {IntakeFile{"Mix.wav", IntakeFileState::ChangedSinceCheck, "Mix.wav: different since the check."}};
  intake.differences = {"The sender's check passed; your re-check doesn't."};
  intake.revision = RevisionGap{"Library masters", "lib", 2, 3, {"Loudness changed."}, {SpecChange{3, "", {"a"}}}};
  intake.spec_note = "A note.";
  intake.side_by_side = {SideBySide{"Result", "Passed: Ready", "Doesn't pass: Not ready"}};
  // JSON strings can't hold raw line breaks, so this text makes the writer escape them and the
  // reader restore them.
  intake.reply = "Hi,\n\nThanks,\n";
  failed.intake = intake;
  // Outcome, counts, files and intake stay at their defaults here, so one record holds both a
  // filled item and a sparse one.
  BatchItem error;
  error.folder = "/deliveries/B";
  error.name = "B";
  error.verdict = "Couldn't be checked";
  error.error = "The folder is empty.";
  // Values go in by position: a field added or moved in `BatchResult` means reordering this list,
  // and neighbouring numbers can trade places without a compile error.
  return BatchResult{"/out/Batch 2025-03-03 09.05",
                     {failed, error},
                     {"/out/Batch 2025-03-03 09.05/Batch summary.csv"},
                     "Library masters",
                     3,
                     1741000000,
                     1741000100,
                     0,
                     1,
                     1,
                     true};
}

// The folder must already exist, since opening a stream doesn't create it. Binary mode keeps line
// ends as they are on every platform.
void write_seed(const std::string& folder, const std::string& name, const std::string& text) {
  std::ofstream out(folder + "/" + name + ".json", std::ios::binary);
  out << text;
}

void write_seeds(const std::string& folder) {
  const BatchResult full = record_with_everything();
  // The same record in both layouts, so the reader starts from text with and without whitespace
  // between its tokens.
  write_seed(folder, "full", *json::write_indented(full));
  write_seed(folder, "compact", *json::write_compact(full));
  BatchResult empty;
  empty.out_dir = "/out/Batch";
  empty.stopped = true;
  write_seed(folder, "stopped-before-the-first", *json::write_indented(empty));
}

}  // namespace

// libFuzzer calls this once before the first input, so leaving from here means no fuzzing takes
// place in a seed run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VORN_FUZZ_BATCH_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = parse_batch_record(fuzz::as_text(data, size));
  // Text that isn't a record is an ordinary outcome, not a finding.
  if (!record) return 0;
  // The input itself is never the yardstick, because its layout may differ: the compact seed comes
  // out indented here and still passes. Later steps compare against this text.
  const auto text = json::write_indented(*record);
  // A record read from text holds only paths that were text, so it can always be written again.
  fuzz::require(text.has_value(), "a batch record that reads can't be written");
  const auto again = parse_batch_record(*text);
  fuzz::require(again.has_value(), "a written batch record doesn't read back");
  fuzz::require(*again == *record, "a batch record changed on its way through its file");
  // Comparing texts as well as values also catches a difference in the written form that equality
  // of the records wouldn't show.
  const auto twice = json::write_indented(*again);
  fuzz::require(twice.has_value() && *twice == *text, "a batch record's text changed when written again");
  return 0;
}
