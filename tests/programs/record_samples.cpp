// Writes the records the page reads, as the program sends them, for the page's test that holds its record types to
// them (ui/tests/records.test.ts):
//
//   vorn_record_samples OUT.json
//
// OUT.json holds {"full": {NAME: record, ...}, "bare": {NAME: record, ...}, "sent": {NAME: record, ...}}. In "full"
// every optional field is set and every list holds one element, so each key the form can write is there; in "bare"
// every field keeps its default, so only the keys the form always writes are there. "sent" holds the records the
// page sends, with every key the program reads. Records nest, and each nested record has its own entry: the test
// compares one level of keys per entry.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/batch/batch_json.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt_compare_json.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/spec/given_specs_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_sharing_json.hpp"
#include "core/verdict/report_json.hpp"

namespace {

using namespace vorn;
using namespace vorn::delivery;

DeliverySpec full_spec() {
  DeliverySpec spec;
  spec.name = "Library";
  spec.author = "Someone";
  spec.notes = "Notes";
  spec.naming = NamingRule{};
  spec.versions = {VersionKind{}};
  spec.loudness = LoudnessRule{};
  spec.true_peak = TruePeakRule{};
  spec.max_length_variance_secs = 0.5;
  spec.max_length_variance_frames = 10;
  spec.null_test = NullRule{};
  spec.quality = QualityRules{};
  spec.stems_start_together = StemsTogetherRule{};
  spec.severity = {{RuleId::Format, RuleSeverity::WarningOnly}};
  spec.origin = Origin{};
  spec.audiobook = AudiobookRules{};
  spec.metadata = MetadataRules{};
  spec.id = "spec-id";
  spec.changelog = {SpecChange{2, "2026-01-02", {"Loudness"}}};
  return spec;
}

RevisionGap full_gap() { return RevisionGap{"Library", "spec-id", 1, 2, {"Loudness"}, {SpecChange{}}}; }

PlainSummary full_plain() { return PlainSummary{"Meets the spec", {PlainFile{"a.wav", "Passes", {PlainItem{}}}}}; }

RuleResult full_result() {
  RuleResult result;
  result.track = "Track";
  result.spans = {Span{}};
  return result;
}

DeliveryReport full_report() {
  DeliveryReport report;
  report.spec = full_spec();
  report.files = {FileFacts{}};
  report.tracks = {TrackVersions{}};
  report.loose_stems = {"stem.wav"};
  report.results = {full_result()};
  report.null_tests = {TrackNull{}};
  report.notes = {"note"};
  report.plain = full_plain();
  return report;
}

Receipt full_receipt() {
  Receipt receipt;
  receipt.spec_id = "spec-id";
  receipt.spec = full_spec();
  receipt.files = {HashedFile{}};
  receipt.results = {full_result()};
  receipt.notes = {"note"};
  receipt.left_out = {"left.txt"};
  receipt.trust = "trust";
  receipt.fixed = FixRecord{};
  receipt.cutdowns = std::vector<EditRecord>{EditRecord{}};
  return receipt;
}

Intake full_intake() {
  Intake intake;
  intake.receipt = ReceiptSummary{};
  intake.files = {IntakeFile{}};
  intake.differences = {"difference"};
  intake.revision = full_gap();
  intake.spec_note = "note";
  intake.side_by_side = {SideBySide{}};
  intake.reply = "reply";
  return intake;
}

BatchItem full_item() {
  BatchItem item;
  item.error = "error";
  item.reports = {"report.html"};
  item.intake = full_intake();
  return item;
}

class Samples {
 public:
  template <class T>
  void add(const char* name, const T& full, const T& bare) {
    put(full_, name, full);
    put(bare_, name, bare);
  }

  template <class T>
  void sent(const char* name, const T& value) {
    put(sent_, name, value);
  }

  bool failed() const { return failed_; }

  std::string text() const { return "{\"full\":{" + full_ + "},\"bare\":{" + bare_ + "},\"sent\":{" + sent_ + "}}\n"; }

 private:
  template <class T>
  void put(std::string& into, const char* name, const T& value) {
    const auto text = json::write_compact(value);
    if (!text) {
      std::fprintf(stderr, "%s can't be written\n", name);
      failed_ = true;
      return;
    }
    if (!into.empty()) into += ',';
    into += '"';
    into += name;
    into += "\":";
    into += *text;
  }

  std::string full_;
  std::string bare_;
  std::string sent_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vorn_record_samples OUT.json\n", stderr);
    return 2;
  }
  Samples samples;
  samples.add("Counts", Counts{1, 2, 3, 4, 5}, Counts{});
  samples.add("SpecChange", SpecChange{2, "2026-01-02", {"Loudness"}}, SpecChange{});
  samples.add("DeliverySpec", full_spec(), DeliverySpec{});
  samples.add("RevisionGap", full_gap(), RevisionGap{});
  GivenSpecNews newer;
  newer.newer = full_gap();
  newer.older_than = 3;
  samples.add("GivenSpecNews", newer, GivenSpecNews{});
  samples.add("GivenSpec", GivenSpec{full_spec(), "origin", {"rule"}, {"caution"}, newer}, GivenSpec{});
  samples.add("PlainItem", PlainItem{"what", "where", "fix", true, "fail"}, PlainItem{});
  samples.add("PlainFile", full_plain().files.front(), PlainFile{});
  samples.add("RuleResult", full_result(), RuleResult{});
  samples.add("DeliveryReport", full_report(), DeliveryReport{});
  samples.add("HashedFile", HashedFile{"a.wav", 10, "00"}, HashedFile{});
  samples.add("Receipt", full_receipt(), Receipt{});
  samples.add("OpenedReceipt", OpenedReceipt{"r.vorncheck", "folder", full_receipt()}, OpenedReceipt{});
  DeliveryChange change;
  change.bytes_then = 1;
  change.bytes_now = 2;
  samples.add("DeliveryChange", change, DeliveryChange{});
  samples.add("ReceiptComparison", ReceiptComparison{1, {change}, "headline"}, ReceiptComparison{});
  samples.add("ReceiptSummary", ReceiptSummary{}, ReceiptSummary{});
  samples.add("IntakeFile", IntakeFile{}, IntakeFile{});
  samples.add("SideBySide", SideBySide{}, SideBySide{});
  samples.add("Intake", full_intake(), Intake{});
  samples.add("BatchItem", full_item(), BatchItem{});
  BatchResult result;
  result.items = {full_item()};
  result.summary = {"summary.html"};
  samples.add("BatchResult", result, BatchResult{});
  WatchTickResult tick;
  tick.checked = {full_item()};
  tick.waiting = {"arriving"};
  tick.error = "error";
  samples.add("WatchTickResult", tick, WatchTickResult{});
  samples.sent("ReportFormats", ReportFormats{});
  BatchOptions batch;
  batch.spec = full_spec();
  batch.branding = reports::Branding{};
  samples.sent("BatchOptions", batch);
  WatchOptions watch;
  watch.spec = full_spec();
  watch.branding = reports::Branding{};
  samples.sent("WatchOptions", watch);
  if (samples.failed()) return 1;

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << samples.text();
  out.close();
  if (!out) {
    std::fprintf(stderr, "couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
