#pragma once

// Check receipts: the lasting record of one delivery check, saved by its sender as "Vorn check receipt.vorncheck"
// (JSON) with a plain-text twin "Vorn check receipt.txt" inside or beside the delivery, and read back by the
// receiver to compare the delivery with what was checked. A receipt names the program's version and the local time
// of the check, the delivery folder, the verdict, the spec applied (whole, with its SHA-256), the size and SHA-256
// of every file, every rule result and the check's notes; a fixed copy's receipt also says what Make it pass
// changed, and a cutdown delivery's which edits were delivered.
//
//   build_receipt(report, files, version, checked)   a finished check as a receipt
//   save_receipt(folder, receipt)                    the receipt and its twin, staged, under the next free base name
//   read_receipt_file(path) / parse_receipt(bytes)   reading back, through the format gate
//   find_receipt(folder)                             the latest readable receipt directly in a folder
//   spec_sha256(spec)                                the digest a receipt keeps of its spec
//   intake_spec_note(receipt, receiver_spec)         when the receiver's spec isn't the sender's
//
// Around the receipt, in the order a sender and then a receiver use them:
//
//   fingerprint_delivery(root, cancel)               the size and SHA-256 of every file (fingerprint.hpp)
//   save_receipt_of_check(report, folder, ...)       the receipt of a check the folder still matches (receipt_save.hpp)
//   receipt_text(receipt)                            the plain-text twin (receipt_text.hpp)
//   open_spec_or_receipt(path)                       the spec a spec file or a receipt holds (spec_or_receipt.hpp)
//   compare_with_receipt(receipt, root, cancel)      a delivery held against its receipt (receipt_compare.hpp)
//   compare_receipt_results(receipt, report)         a re-check held against the sender's results (receipt_compare.hpp)
//   run_intake(folder, spec, report, request, ...)   the intake of a received delivery (intake.hpp)
//   draft_reply(report, request, intake)             the reply to its sender (reply.hpp)

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/spec/receipt_spec.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The first base name of a receipt in a folder; later ones are "Vorn check receipt (2)" up to "(999)".
inline constexpr std::string_view kReceiptBaseName = "Vorn check receipt";
inline constexpr std::string_view kReceiptExtension = ".vorncheck";
inline constexpr std::string_view kReceiptTextExtension = ".txt";
inline constexpr int kMostReceiptsInFolder = 999;

inline constexpr std::string_view kReceiptLeftOut =
    "Hidden system files (names starting with a dot, Thumbs.db, desktop.ini) and receipts themselves aren't "
    "fingerprinted: computers add and change them on their own.";
inline constexpr std::string_view kReceiptTrust =
    "This receipt isn't signed. It lists a SHA-256 fingerprint of every file, so any change after the check shows "
    "up, and the spec it was checked against. Don't take it on trust: re-check it yourself with Vorn (open this "
    "receipt in Vorn Audio).";

// One stretch of a track that a cutdown edit kept, in seconds from the start of the track.
struct KeptStretch {
  double start_secs = 0;
  double end_secs = 0;

  bool operator==(const KeptStretch&) const = default;
};

// One delivered cutdown edit.
struct EditRecord {
  double length_secs = 0;
  std::vector<std::string> files;  // one per mix written
  std::string bars;                // "1-8, 17-24"
  std::vector<KeptStretch> times;
  std::string kind;  // the shape of the edit in words
  std::uint64_t joins = 0;
  bool joins_ok = false;
  std::vector<std::string> fixes;
  bool final_hit_intact = false;
  std::vector<std::uint64_t> heard;  // the joins, from 1, that the join-judging model heard
  std::vector<std::string> facts;

  bool operator==(const EditRecord&) const = default;
};

// What Make it pass did to make a fixed copy of a failing delivery.
struct FixRecord {
  std::string from;  // the name of the delivery folder the copy was made from
  std::vector<std::string> changes;
  std::vector<std::string> left_to_you;
  std::vector<std::string> coming;

  bool operator==(const FixRecord&) const = default;
};

struct Receipt {
  std::uint32_t vorncheck = kNewestReceiptFormat;
  std::string vorn_version;
  std::string checked;   // local date and time of the check, "YYYY-MM-DD HH:MM"
  std::string delivery;  // the delivery folder's name
  bool passed = false;
  std::string verdict;
  std::string spec_name;
  std::uint32_t spec_revision = 0;
  std::string spec_id;      // may be empty: then the file has no `specId`
  std::string spec_origin;  // "Not stated" or the origin in one line
  std::string spec_sha256;  // of the spec's own file text, not of the `spec` member
  DeliverySpec spec;
  std::vector<HashedFile> files;
  Counts counts;
  std::vector<RuleResult> results;
  std::vector<std::string> notes;
  std::vector<std::string> left_out;
  std::string trust;
  std::optional<FixRecord> fixed;                   // only on the receipt of a fixed copy
  std::optional<std::vector<EditRecord>> cutdowns;  // only on the receipt of a cutdown delivery

  bool operator==(const Receipt&) const = default;
};

// Where a receipt and its twin were written.
struct SavedReceipt {
  std::filesystem::path receipt;
  std::filesystem::path text;
};

// Whether a receipt of `report` records a pass: the check passed and read every file (`read_every_file`). A check
// that left files unread passes none of them, so its receipt says it didn't pass.
bool receipt_passes(const DeliveryReport& report);

// The receipt of a finished check: every field from the report, its spec and the fingerprint given, with the
// version and check-time texts the caller made; `passed` as `receipt_passes` says. Never fails, whatever the
// report's outcome.
Receipt build_receipt(const DeliveryReport& report, std::vector<HashedFile> files, std::string vorn_version,
                      std::string checked);

// Writes the receipt and its text twin into `folder` under the first base name of which neither file exists: both
// are written whole under hidden staged names (".NAME.vorn-partial") and renamed into place without replacing
// anything, the twin first and the receipt last, so nothing already there is ever written over, nothing is left
// under a final name that isn't whole, and a receipt never stands without its twin. Saves into one folder take
// turns under a hidden lock file, so what an earlier save cut short left there (staged files, or a twin whose
// receipt was still staged) doesn't take or shift the name. Fails with `NotAFolder` for a folder that isn't one,
// "There are already too many receipts in this folder." when all 999 names are taken, or the I/O error of the file
// that failed, named by its final name; nothing of the save is left behind then.
Result<SavedReceipt> save_receipt(const std::filesystem::path& folder, const Receipt& receipt);

// How `save_receipt` writes each of its two staged files: `path` created new with `text` as its whole content and
// forced to the disk, or an I/O error of kind AlreadyExists when anything stands at `path` (`os::write_new_file`).
// Given by tests, to make one write fail or a name appear between the look and the renames.
using NewFileWriter = std::function<Result<void>(const std::filesystem::path& path, std::string_view text)>;
Result<SavedReceipt> save_receipt(const std::filesystem::path& folder, const Receipt& receipt,
                                  const NewFileWriter& write_new);

// The whole file at `path` read as `parse_receipt` reads it; a file that can't be read is the I/O error of its path,
// one larger than `kMaxReceiptFileBytes` is refused unread.
Result<Receipt> read_receipt_file(const std::filesystem::path& path);

// A receipt's bytes: "This isn't a Vorn check receipt." for anything that isn't one JSON object holding a whole
// `vorncheck` number, "This receipt was made by a newer version of Vorn. Update Vorn to open it." from format 2 on,
// and "This receipt couldn't be read (…)." with the reader's reason and place for a body that doesn't match.
Result<Receipt> parse_receipt(std::string_view bytes);

// A receipt found in a folder, as it was read there.
struct FoundReceipt {
  std::filesystem::path path;
  Receipt receipt;
};

// A receipt as the page opens it: the file it was read from, the folder that holds the file, and the receipt whole.
struct OpenedReceipt {
  std::string path;
  std::string folder;  // empty when the path has no folder
  Receipt receipt;
};

// The receipt directly in `folder` (subfolders aren't searched, links aren't followed) whose `checked` is the
// greatest, compared byte by byte; of receipts of one minute, the highest number a save gave its name ("Vorn check
// receipt (3)" after "(2)" after the first), then the latest file time, then the greatest name. None when the
// folder can't be listed or holds no receipt that reads. Only names whose extension is exactly "vorncheck" count.
std::optional<FoundReceipt> find_receipt(const std::filesystem::path& folder);

// The SHA-256, as 64 hexadecimal digits, of the text that saving the spec as a ".vornspec" file would write; a spec
// that couldn't be saved (a value out of range) is digested as the empty text.
std::string spec_sha256(const DeliverySpec& spec);

// Nothing when the receiver's spec digests as the receipt's; otherwise one sentence saying that the sender checked
// against another spec, a newer revision, or the same revision with other rules.
std::optional<std::string> intake_spec_note(const Receipt& receipt, const DeliverySpec& receiver);

}  // namespace vorn::delivery
