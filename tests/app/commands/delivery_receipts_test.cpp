/*
 * Follows a delivery from its check to a saved receipt and on to the comparison at the receiving
 * end, with the commands called as JSON through a dispatcher. A check yields a report, saving
 * turns that report into a pair of files, and the later commands read the pair back or hold a
 * folder or a new report against it. The report is handed back in by the caller, so much of the
 * code changes the folder between check and save and expects a refusal. The audit log is shared by
 * the calls of a test, which is why entries are counted from the check onwards.
 */
#include "app/commands/delivery_receipts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/delivery_check.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/spec/spec_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

// The recordings in the fixture are 48 kHz and 24-bit, so they meet this spec and an untouched
// folder passes.
delivery::DeliverySpec broadcast() {
  return delivery::DeliverySpec{
      .name = "Broadcast", .revision = 3, .audio = delivery::AudioRules{.sample_rates = {48000}, .bit_depths = {24}}};
}

class ReceiptCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check commands are needed as well, because a receipt is saved from a real report and not
    // from a hand-written one.
    register_delivery_check_commands(dispatcher_);
    register_delivery_receipt_commands(dispatcher_);
    // Four different recordings, so that no two files share a digest.
    double hertz = 220;
    for (const char* name : {"Mix.wav", "Instrumental.wav", "Stems/Bass.wav", "Stems/Drums.wav"}) {
      test::write_wav(delivery_ / name, 48000, 2, audio::SampleFormat::I24, test::sine(1.0, 48000, 2, hertz, 0.1));
      // The pitches run 220, 330, 495 and 742.5 Hz. Distinct contents matter to the comparison
      // too, which recognises a renamed file by its digest.
      hertz *= 1.5;
    }
    // Not audio, yet it is listed and fingerprinted with the rest, making five files in all.
    std::ofstream(delivery_ / "Notes.txt") << "Mixed at 48 kHz.\n";
  }

  Answer call(const std::string& name, const json& args) { return call_and_wait(dispatcher_, app_, name, args.dump()); }

  json checked_report() {
    const Answer answer = call("delivery_check", {{"root", delivery_.path().string()},
                                                  {"spec", json::parse(*vorn::json::write_compact(broadcast()))},
                                                  {"onEvent", "__CHANNEL__:1"}});
    // An ASSERT can't be used in a function that returns a value, so a failed check is recorded
    // here and the helper carries on.
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(answer.json);
  }

  json save(const json& report) {
    const Answer answer = call("receipt_save", {{"report", report}, {"folder", delivery_.path().string()}});
    EXPECT_TRUE(answer.ok) << answer.json;
    // A refused save gives a null value, whose size is 0, so callers that look for two paths fail
    // there instead of reading a receipt that doesn't exist.
    return answer.ok ? json::parse(answer.json) : json();
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir delivery_;
};

TEST_F(ReceiptCommands, ASavedReceiptFingerprintsEveryFileAsSha256sumDoesAndIsAudited) {
  const json paths = save(checked_report());
  ASSERT_EQ(paths, (json{(delivery_ / "Vorn check receipt.vorncheck").string(),
                         (delivery_ / "Vorn check receipt.txt").string()}));
  const auto receipt = delivery::read_receipt_file(delivery_ / "Vorn check receipt.vorncheck");
  ASSERT_TRUE(receipt) << core_error_message(receipt.error());
  EXPECT_TRUE(receipt->passed);
  // The receipt carries only the folder's name, not its full path, which would mean nothing on the
  // receiver's machine.
  EXPECT_EQ(receipt->delivery, delivery_.path().filename().string());
  std::vector<std::string> listed;
  for (const auto& file : receipt->files) listed.push_back(file.path);
  // The order is by path, and the receipt's own two files are absent.
  EXPECT_EQ(listed, (std::vector<std::string>{"Instrumental.wav", "Mix.wav", "Notes.txt", "Stems/Bass.wav",
                                              "Stems/Drums.wav"}));

  // The "--" ends the options, so no path can be taken for one.
  std::vector<std::string> args = {"--"};
  for (const auto& file : receipt->files) args.push_back((delivery_ / file.path).string());
  std::map<std::string, std::string> theirs;
  std::istringstream lines(test::tool_output("sha256sum", args));
  // Splitting on white space works because none of the five names contains a space; a fixture file
  // such as "Lead Vox.wav" would break the pairs.
  for (std::string digest, path; lines >> digest >> path;) theirs[path] = digest;
  for (const auto& file : receipt->files) {
    // A path the tool didn't report looks up as an empty digest, so it shows as a mismatch and
    // isn't passed over.
    EXPECT_EQ(file.sha256, theirs[(delivery_ / file.path).string()]) << file.path;
    EXPECT_EQ(file.bytes, fs::file_size(delivery_ / file.path)) << file.path;
  }

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);  // the check, then the receipt
  EXPECT_EQ(entries[1].action, AuditAction::Other);
  EXPECT_EQ(entries[1].summary, "Saved a check receipt");
  // Counts the two files written, not the five that were fingerprinted.
  EXPECT_EQ(entries[1].files, 2u);
  EXPECT_EQ(entries[1].folder, delivery_.path().string());
  EXPECT_EQ(entries[1].output, delivery_.path().string());

  // A second save takes the next name and lists the same files: receipts aren't fingerprinted.
  const json second = save(checked_report());
  EXPECT_EQ(second[0], (delivery_ / "Vorn check receipt (2).vorncheck").string());
  const auto again = delivery::read_receipt_file(delivery_ / "Vorn check receipt (2).vorncheck");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->files, receipt->files);
  EXPECT_EQ(again->spec_sha256, receipt->spec_sha256);
}

TEST_F(ReceiptCommands, AFileDatedPastTheStandardClocksEndIsFingerprintedAsAnyOther) {
  // A drive's or an archive's bogus date: 2300-01-01, past the 2262 where the standard library's file clock ends.
  const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{10'413'792'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (delivery_ / "Mix.wav").c_str(), times.data(), 0), 0);
  const json paths = save(checked_report());
  // Ends the test if the save was refused, before the receipt is opened.
  ASSERT_EQ(paths.size(), 2u) << paths;
  const auto receipt = delivery::read_receipt_file(delivery_ / "Vorn check receipt.vorncheck");
  ASSERT_TRUE(receipt) << core_error_message(receipt.error());
  EXPECT_EQ(receipt->files.size(), 5u);
}

// One report is reused throughout while the folder is altered beneath it. The added and the
// removed file are each put right before the next step, so that every refusal has a single cause.
TEST_F(ReceiptCommands, AReceiptIsNeverMadeForFilesTheCheckDidntSee) {
  const json report = checked_report();
  test::plain_wav(delivery_ / "Late.wav");
  const Answer added = call("receipt_save", {{"report", report}, {"folder", delivery_.path().string()}});
  EXPECT_EQ(sentence(added),
            "Late.wav was added to the folder after the check. Check the folder again, then save its receipt.");
  fs::remove(delivery_ / "Late.wav");

  test::TempDir aside;
  // Moved rather than deleted, so the very same file can come back. A rename works only within one
  // file system, which both temporary folders need to share.
  fs::rename(delivery_ / "Mix.wav", aside / "Mix.wav");
  const Answer removed = call("receipt_save", {{"report", report}, {"folder", delivery_.path().string()}});
  EXPECT_EQ(sentence(removed),
            "Mix.wav was removed from the folder after the check. Check the folder again, then save its receipt.");
  fs::rename(aside / "Mix.wav", delivery_ / "Mix.wav");

  // The receipt is made from the re-check, so a file re-exported since then is caught wherever the two checks
  // differ; here the spec's sample rate.
  test::write_wav(delivery_ / "Mix.wav", 44100, 2, audio::SampleFormat::I24, test::sine(1.0, 44100, 2, 997, 0.1));
  const Answer changed = call("receipt_save", {{"report", report}, {"folder", delivery_.path().string()}});
  EXPECT_EQ(sentence(changed), "Mix.wav changed after the check. Check the folder again, then save its receipt.");

  test::TempDir other;
  // The other folder is empty, so a comparison of files would have complained of missing ones. The
  // folder itself is therefore compared first.
  const Answer elsewhere = call("receipt_save", {{"report", report}, {"folder", other.path().string()}});
  EXPECT_EQ(sentence(elsewhere), "This check was made on another folder. Check this folder, then save its receipt.");

  // None of the four refusals may leave half a receipt behind, in either folder.
  EXPECT_FALSE(fs::exists(delivery_ / "Vorn check receipt.vorncheck"));
  EXPECT_FALSE(fs::exists(delivery_ / "Vorn check receipt.txt"));
  EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST_F(ReceiptCommands, AReceiptSavedElsewhereFingerprintsTheCheckedFolderAndIsWrittenWhereAsked) {
  const json report = checked_report();
  test::TempDir elsewhere;
  // Here "folder" still says what was checked and fingerprinted, while "into" only says where the
  // two files go. Without "into" they go to the checked folder.
  const Answer answer = call(
      "receipt_save", {{"report", report}, {"folder", delivery_.path().string()}, {"into", elsewhere.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json), (json{(elsewhere / "Vorn check receipt.vorncheck").string(),
                                            (elsewhere / "Vorn check receipt.txt").string()}));
  const auto receipt = delivery::read_receipt_file(elsewhere / "Vorn check receipt.vorncheck");
  ASSERT_TRUE(receipt) << core_error_message(receipt.error());
  EXPECT_EQ(receipt->delivery, delivery_.path().filename().string());
  std::vector<std::string> listed;
  for (const auto& file : receipt->files) listed.push_back(file.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"Instrumental.wav", "Mix.wav", "Notes.txt", "Stems/Bass.wav",
                                              "Stems/Drums.wav"}));
  EXPECT_FALSE(fs::exists(delivery_ / "Vorn check receipt.vorncheck"));
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);
  // The audit entry keeps the two places apart: the folder checked and the folder written to.
  EXPECT_EQ(entries[1].folder, delivery_.path().string());
  EXPECT_EQ(entries[1].output, elsewhere.path().string());

  // A file picked in place of a folder is refused before anything is read, and nothing is written anywhere.
  const Answer into_file =
      call("receipt_save",
           {{"report", report}, {"folder", delivery_.path().string()}, {"into", (delivery_ / "Notes.txt").string()}});
  EXPECT_EQ(sentence(into_file), (delivery_ / "Notes.txt").string() + " isn't a folder Vorn can open");
  EXPECT_FALSE(fs::exists(delivery_ / "Vorn check receipt.vorncheck"));
}

TEST_F(ReceiptCommands, AReceivedDeliveryIsComparedWithItsReceiptFileByFile) {
  save(checked_report());
  const fs::path receipt = delivery_ / "Vorn check receipt.vorncheck";
  const json same = json::parse(
      call("receipt_compare", {{"receiptPath", receipt.string()}, {"root", delivery_.path().string()}}).json);
  EXPECT_EQ(same["unchanged"], 5);
  EXPECT_EQ(same["changes"], json::array());
  EXPECT_EQ(same["headline"], "All 5 files unchanged since the sender's check.");

  // Both sizes print as 1 KB, since the file grows only from 17 to 25 bytes. The difference has to
  // be found by content, not by the size shown.
  std::ofstream(delivery_ / "Notes.txt", std::ios::app) << "Edited.\n";            // one edited
  fs::remove(delivery_ / "Stems/Drums.wav");                                       // one removed
  std::ofstream(delivery_ / "Extra.txt") << "New.\n";                              // one added
  fs::rename(delivery_ / "Instrumental.wav", delivery_ / "Instrumental mix.wav");  // one renamed
  const Answer answer =
      call("receipt_compare", {{"receiptPath", receipt.string()}, {"root", delivery_.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const json changed = json::parse(answer.json);
  // Mix.wav and Stems/Bass.wav are the two left untouched.
  EXPECT_EQ(changed["unchanged"], 2);
  std::vector<std::string> lines;
  for (const auto& change : changed["changes"]) lines.push_back(change["line"]);
  // Sorted by path, byte by byte: a space comes before a dot, so "Instrumental mix.wav" precedes
  // "Instrumental.wav". A rename gives two lines, one for each name, and each points to the other.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Extra.txt: added since the check (it wasn't checked).",
                       "Instrumental mix.wav: added; it's the checked file Instrumental.wav under a new name.",
                       "Instrumental.wav: missing; the same file is here as Instrumental mix.wav (renamed or moved).",
                       "Notes.txt: different since the check (1 KB then, 1 KB now).",
                       "Stems/Drums.wav: missing (it was checked, but isn't here).",
                   }));
  // A missing file has no present size and an added one had no earlier size; both are null rather
  // than 0, which would read as an empty file.
  EXPECT_EQ(changed["changes"][4]["bytesNow"], nullptr);
  EXPECT_EQ(changed["changes"][0]["bytesThen"], nullptr);
  // The rename counts once as missing and once as added. The receipt's five files are thus 1
  // different + 2 missing + 2 unchanged, and the 2 added come on top.
  EXPECT_EQ(changed["headline"],
            "Changed since the sender's check: 1 file different, 2 files missing, 2 files added. 2 files unchanged.");
  // The two entries are the check and the save that prepared the test.
  EXPECT_EQ(test::audit_entries().size(), 2u) << "a comparison writes nothing and isn't audited";
}

TEST_F(ReceiptCommands, AReceiptOpensFromItsFileOrFromItsFolder) {
  save(checked_report());
  const fs::path receipt = delivery_ / "Vorn check receipt.vorncheck";
  // Given a folder, the command finds the receipt inside it; both ways must answer with the same
  // path and the same folder.
  for (const fs::path& path : {fs::path(delivery_.path()), receipt}) {
    const Answer answer = call("receipt_open", {{"path", path.string()}});
    ASSERT_TRUE(answer.ok) << answer.json;
    const json opened = json::parse(answer.json);
    EXPECT_EQ(opened["path"], receipt.string());
    EXPECT_EQ(opened["folder"], delivery_.path().string());
    EXPECT_EQ(opened["receipt"]["vorncheck"], 1);
    EXPECT_EQ(opened["receipt"]["specName"], "Broadcast");
    // The key is absent, not present with a null value.
    EXPECT_FALSE(opened["receipt"].contains("fixed"));
  }
  test::TempDir empty;
  EXPECT_EQ(sentence(call("receipt_open", {{"path", empty.path().string()}})),
            "There's no Vorn check receipt in this folder. Ask the sender to save one with their check, or check it "
            "against the spec yourself.");
  EXPECT_EQ(sentence(call("receipt_open", {{"path", (delivery_ / "Mix.wav").string()}})),
            "This isn't a Vorn check receipt.");
}

TEST_F(ReceiptCommands, AReCheckIsHeldAgainstTheReceiptsResults) {
  json report = checked_report();
  save(report);
  const fs::path receipt = delivery_ / "Vorn check receipt.vorncheck";
  // The report the receipt was made from must give no differences at all.
  EXPECT_EQ(call("receipt_results_changed", {{"receiptPath", receipt.string()}, {"report", report}}).json, "[]");
  // Only the report in memory is altered; the receipt on disk keeps the passing results. The
  // verdict and one outcome change, and each accounts for one of the two lines expected, the
  // verdict first.
  report["passed"] = false;
  report["results"][0]["outcome"] = "fail";
  const std::string subject = report["results"][0]["subject"];
  const json lines =
      json::parse(call("receipt_results_changed", {{"receiptPath", receipt.string()}, {"report", report}}).json);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "The sender's check passed; your re-check doesn't.");
  // Only the end of the line is compared, which leaves open how the check itself is named before "
  // on ".
  EXPECT_TRUE(lines[1].get<std::string>().ends_with(" on " + subject + ": Pass for the sender, Fail now.")) << lines[1];
}

TEST_F(ReceiptCommands, ARefusedPathOrAStopLeavesTheFolderAsItWas) {
  const json report = checked_report();
  EXPECT_EQ(sentence(call("receipt_save", {{"report", report}})),
            "invalid args `folder` for command `receipt_save`: command receipt_save missing required key folder");
  EXPECT_EQ(sentence(call("receipt_save", {{"report", report}, {"folder", "Delivery"}})),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call("receipt_save", {{"report", report}, {"folder", (delivery_ / "Mix.wav").string()}})),
            (delivery_ / "Mix.wav").string() + " isn't a folder Vorn can open");
  // Both arguments are unusable here, and the sentence shows that the receipt is judged before the
  // folder.
  EXPECT_EQ(
      sentence(call("receipt_compare", {{"receiptPath", (delivery_ / "Notes.txt").string()}, {"root", "nowhere"}})),
      "This isn't a Vorn check receipt.");
  EXPECT_FALSE(fs::exists(delivery_ / "Vorn check receipt.vorncheck"));
}

TEST_F(ReceiptCommands, TheReplyToTheSenderIsDraftedFromTheCheck) {
  json report = checked_report();
  // The spaces around the name are deliberate: the reply must be signed "Sam" without them.
  const Answer answer =
      call("delivery_reply", {{"report", report}, {"request", {{"to", "client"}, {"yourName", " Sam "}}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string reply = json::parse(answer.json);
  EXPECT_TRUE(reply.starts_with("Hi,\n\nThanks for \"")) << reply;
  EXPECT_TRUE(reply.ends_with("\nThanks,\nSam\n")) << reply;
  EXPECT_EQ(sentence(call("delivery_reply", {{"report", report}, {"request", {{"to", "agent"}}}})),
            "invalid args `request` for command `delivery_reply`: unknown variant `agent`, expected `composer` or "
            "`client`");
}

}  // namespace
}  // namespace vorn::app
