/*
 * Pins down, with GoogleTest, the exact wording, order and counts produced when a delivery folder
 * is held against the receipt of an earlier check. Most of the file comparisons run on hand-built
 * lists of path, size and digest, so they need no disk; the folder tests write real files,
 * fingerprint them, alter them and compare again. Paths are matched first, and digests then link a
 * path that is gone to one that is new, which is how a rename is told. The last group compares
 * rule results instead of files, matching the sender's outcomes with those of a fresh report.
 * Expected texts are written out in full, so a change of wording in the compared code has to be
 * made here too.
 */
#include "core/receipts/receipt_compare.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt_compare_json.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// A fingerprinted file whose digest stands for `contents`: files with the same contents share a digest.
HashedFile hashed(std::string path, std::uint64_t bytes, std::string_view contents) {
  // The size is taken as given and not measured from `contents`, so a test can pair equal sizes
  // with different digests, or a size of 0 with contents that aren't empty.
  return HashedFile{std::move(path), bytes, sha256_hex(sha256(contents))};
}

// Keeps the order of the changes, so comparing the result checks both the wording and the path
// order while leaving sizes and kinds aside.
std::vector<std::string> lines_of(const ReceiptComparison& comparison) {
  std::vector<std::string> lines;
  for (const auto& change : comparison.changes) lines.push_back(change.line);
  return lines;
}

// The unit is picked from the raw byte count before rounding: 1,048,575 bytes is one short of a
// megabyte, so it stays in kilobytes and rounds to "1024 KB" instead of turning into "1.0 MB".
// Anything that would round to 0 KB is lifted to "1 KB", an empty file included.
TEST(SizeText, ShowsMegabytesToATenthFromOneMegabyteAndWholeKilobytesBelow) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // Tenths round half up too: 1,310,720 bytes is 1.25 MB and gives 1.3, where rounding halves to
  // even would give 1.2. 9.95 MB is 10,433,331.2 bytes, so the two neighbouring counts in the
  // table fall on either side of it, as 9.9 and 10.0. The largest 64-bit count must come out as
  // 2^44 MB; adding a half or multiplying by ten in 64 bits before dividing would wrap and show a
  // far smaller size.
  for (const auto& c : std::vector<Case>{
           {0, "1 KB"},
           {500, "1 KB"},
           {1023, "1 KB"},
           {1535, "1 KB"},
           {1536, "2 KB"},  // halves round up
           {2048, "2 KB"},
           {1'048'575, "1024 KB"},
           {1'048'576, "1.0 MB"},
           {1'572'864, "1.5 MB"},
           {1'310'720, "1.3 MB"},  // 1.25 MB exactly
           {2'097'152, "2.0 MB"},
           {3'145'728, "3.0 MB"},
           {10'433'331, "9.9 MB"},
           {10'433'332, "10.0 MB"},
           {std::numeric_limits<std::uint64_t>::max(), "17592186044416.0 MB"},
       }) {
    EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
  }
}

TEST(CompareFilesWithReceipt, ADeliveryAsCheckedHasNoChangesAndSaysHowManyFilesArrived) {
  std::vector<HashedFile> files;
  // Counting up puts "Track 2.wav" ahead of "Track 10.wav", which isn't byte order, so this also
  // covers lists that arrive unsorted.
  for (int i = 1; i <= 12; ++i)
    files.push_back(hashed("Track " + std::to_string(i) + ".wav", 1000 + i, "t" + std::to_string(i)));
  const ReceiptComparison same = compare_files_with_receipt(files, files);
  EXPECT_EQ(same, (ReceiptComparison{12, {}, "All 12 files unchanged since the sender's check."}));

  // Two empty lists count as a match, not an error, and the headline keeps its usual form with a
  // count of 0.
  const ReceiptComparison empty = compare_files_with_receipt({}, {});
  EXPECT_EQ(empty, (ReceiptComparison{0, {}, "All 0 files unchanged since the sender's check."}));

  // One is the only count that takes the singular "file"; 0 and 12 above take "files".
  const std::vector<HashedFile> one{hashed("Mix.wav", 10, "mix")};
  EXPECT_EQ(compare_files_with_receipt(one, one).headline, "All 1 file unchanged since the sender's check.");
}

TEST(CompareFilesWithReceipt, AChangedFileIsToldBySizeOrAsTheSameSizeWithOtherContents) {
  struct Case {
    std::uint64_t then;
    std::uint64_t now;
    std::string line;
  };
  // The wording depends on the byte counts, not on their rounded texts. 500 and 0 bytes both read
  // as "1 KB", yet they differ, so the line gives both sizes and doesn't claim "same size". The
  // change itself still carries the exact 500 and 0.
  for (const auto& c : std::vector<Case>{
           {4096, 4096, "Mix.wav: different since the check (same size, different contents)."},
           {2'097'152, 3'145'728, "Mix.wav: different since the check (2.0 MB then, 3.0 MB now)."},
           {500, 0, "Mix.wav: different since the check (1 KB then, 1 KB now)."},
       }) {
    // The two content strings differ in every case, so the digests differ even where the sizes are
    // equal; the 4096 case would otherwise count as unchanged.
    const ReceiptComparison comparison = compare_files_with_receipt(
        std::vector{hashed("Mix.wav", c.then, "as checked")}, std::vector{hashed("Mix.wav", c.now, "exported again")});
    EXPECT_EQ(comparison.unchanged, 0u);
    ASSERT_EQ(comparison.changes.size(), 1u);
    EXPECT_EQ(comparison.changes[0], (DeliveryChange{"Mix.wav", DeliveryChangeKind::Different, c.then, c.now, c.line}));
    EXPECT_EQ(comparison.headline, "Changed since the sender's check: 1 file different. 0 files unchanged.");
  }
}

TEST(CompareFilesWithReceipt, ARenamedFileShowsAsMissingAndAddedEachNamingTheOther) {
  // a.wav and b.wav share the digest of "take", and each is absent from the other list, which is
  // what makes them a rename. It's still reported as two changes, each with a size on one side and
  // nullopt on the other, and it isn't counted as unchanged; only c.wav is.
  const ReceiptComparison comparison =
      compare_files_with_receipt(std::vector{hashed("a.wav", 300, "take"), hashed("c.wav", 7, "other")},
                                 std::vector{hashed("b.wav", 300, "take"), hashed("c.wav", 7, "other")});
  EXPECT_EQ(comparison.unchanged, 1u);
  EXPECT_EQ(comparison.changes, (std::vector<DeliveryChange>{
                                    {"a.wav", DeliveryChangeKind::Missing, 300, std::nullopt,
                                     "a.wav: missing; the same file is here as b.wav (renamed or moved)."},
                                    {"b.wav", DeliveryChangeKind::Added, std::nullopt, 300,
                                     "b.wav: added; it's the checked file a.wav under a new name."},
                                }));
  EXPECT_EQ(comparison.headline, "Changed since the sender's check: 1 file missing, 1 file added. 1 file unchanged.");
}

// Matching is by exact bytes on every platform's file names, so a change of case alone reads as a
// rename. The missing line comes first because "W" (0x57) sorts before "w" (0x77).
TEST(CompareFilesWithReceipt, PathsDifferingOnlyInLetterCaseAreTwoFiles) {
  const ReceiptComparison comparison =
      compare_files_with_receipt(std::vector{hashed("Mix.WAV", 9, "mix")}, std::vector{hashed("Mix.wav", 9, "mix")});
  EXPECT_EQ(lines_of(comparison), (std::vector<std::string>{
                                      "Mix.WAV: missing; the same file is here as Mix.wav (renamed or moved).",
                                      "Mix.wav: added; it's the checked file Mix.WAV under a new name.",
                                  }));
}

TEST(CompareFilesWithReceipt, ACopyBesideItsCheckedFileOrATwinLeftBehindIsNoRename) {
  // A copy of a checked file added under a new name while the checked file is still there.
  const ReceiptComparison copied =
      compare_files_with_receipt(std::vector{hashed("Mix.wav", 5, "mix")},
                                 std::vector{hashed("Mix.wav", 5, "mix"), hashed("Mix copy.wav", 5, "mix")});
  EXPECT_EQ(lines_of(copied), std::vector<std::string>{"Mix copy.wav: added since the check (it wasn't checked)."});

  // A checked file deleted while its identical checked twin remains.
  const ReceiptComparison deleted =
      compare_files_with_receipt(std::vector{hashed("A/Mix.wav", 5, "mix"), hashed("B/Mix.wav", 5, "mix")},
                                 std::vector{hashed("B/Mix.wav", 5, "mix")});
  EXPECT_EQ(lines_of(deleted), std::vector<std::string>{"A/Mix.wav: missing (it was checked, but isn't here)."});
  EXPECT_EQ(deleted.unchanged, 1u);

  // Nothing else with its contents anywhere.
  const ReceiptComparison unrelated =
      compare_files_with_receipt(std::vector{hashed("Old.wav", 5, "old")}, std::vector{hashed("New.wav", 5, "new")});
  EXPECT_EQ(lines_of(unrelated), (std::vector<std::string>{"New.wav: added since the check (it wasn't checked).",
                                                           "Old.wav: missing (it was checked, but isn't here)."}));
}

TEST(CompareFilesWithReceipt, OfEntriesSharingAPathOrADigestTheLaterCounts) {
  // The receipt lists Mix.wav twice: the later entry is what was checked.
  const ReceiptComparison repeated_path =
      compare_files_with_receipt(std::vector{hashed("Mix.wav", 1, "first"), hashed("Mix.wav", 2, "second")},
                                 std::vector{hashed("Mix.wav", 2, "second")});
  EXPECT_EQ(repeated_path, (ReceiptComparison{1, {}, "All 1 file unchanged since the sender's check."}));

  // Two checked files with one digest, both gone, one file with it now: each side names the last of its own list.
  const ReceiptComparison repeated_digest = compare_files_with_receipt(
      std::vector{hashed("x.wav", 4, "same"), hashed("y.wav", 4, "same")}, std::vector{hashed("z.wav", 4, "same")});
  EXPECT_EQ(lines_of(repeated_digest), (std::vector<std::string>{
                                           "x.wav: missing; the same file is here as z.wav (renamed or moved).",
                                           "y.wav: missing; the same file is here as z.wav (renamed or moved).",
                                           "z.wav: added; it's the checked file y.wav under a new name.",
                                       }));
}

TEST(CompareFilesWithReceipt, OneOfSeveralIdenticalFilesRenamedNamesTheOtherPathOnBothLines) {
  // Three silent stems with one digest; whichever is renamed, to a name before or after the others, the two that
  // stayed are no trace of the rename.
  struct Case {
    std::string from;
    std::string to;
  };
  // Taking the last path with the digest from the whole list would fail here. For a.wav to z.wav,
  // the receipt's last is c.wav, so z.wav would be called the checked file c.wav. For b.wav to
  // 0.wav, the folder's last is c.wav, so b.wav would be said to be here as c.wav. Paths present
  // on both sides have to be left out before the last one is chosen.
  for (const auto& c : std::vector<Case>{{"a.wav", "z.wav"}, {"b.wav", "0.wav"}, {"c.wav", "bb.wav"}}) {
    std::vector<HashedFile> receipt;
    std::vector<HashedFile> folder;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      receipt.push_back(hashed(name, 44, "silence"));
      folder.push_back(hashed(name == c.from ? c.to : name, 44, "silence"));
    }
    // The new name was put in the old one's place, so b.wav to 0.wav leaves a, 0, c; sorting gives
    // 0, a, c and makes the position of the new name among the others matter.
    std::sort(folder.begin(), folder.end(), [](const auto& l, const auto& r) { return l.path < r.path; });
    const ReceiptComparison comparison = compare_files_with_receipt(receipt, folder);
    EXPECT_EQ(comparison.unchanged, 2u) << c.from;
    std::vector<std::string> expected{
        c.from + ": missing; the same file is here as " + c.to + " (renamed or moved).",
        c.to + ": added; it's the checked file " + c.from + " under a new name.",
    };
    // Changes come in path order, so the added line leads when the new name sorts first, as 0.wav
    // does before b.wav and bb.wav before c.wav.
    if (c.to < c.from) std::swap(expected[0], expected[1]);
    EXPECT_EQ(lines_of(comparison), expected) << c.from;
  }
}

TEST(CompareFilesWithReceipt, ChangesComeInPathOrderAndTheHeadlineCountsDifferentThenMissingThenAdded) {
  // The receipt is deliberately out of order, with d.wav before c.wav, so the sorted result can't
  // come from the input order alone. All the contents differ between paths, which keeps rename
  // wording out of this test.
  std::vector<HashedFile> receipt{hashed("b.wav", 10, "b"), hashed("d.wav", 10, "d"), hashed("c.wav", 10, "c")};
  std::vector<HashedFile> folder{hashed("a.wav", 10, "a"), hashed("b.wav", 10, "b"), hashed("c.wav", 10, "c2"),
                                 hashed("e.wav", 10, "e")};
  for (int i = 0; i < 9; ++i) {
    receipt.push_back(hashed("Same/" + std::to_string(i) + ".wav", 1, std::to_string(i)));
    // Copying the entry just added makes path, size and digest identical, so these nine are
    // unchanged; with b.wav that makes the 10 expected below.
    folder.push_back(receipt.back());
  }
  const ReceiptComparison comparison = compare_files_with_receipt(receipt, folder);
  std::vector<std::pair<std::string, DeliveryChangeKind>> kinds;
  for (const auto& change : comparison.changes) kinds.emplace_back(change.path, change.change);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, DeliveryChangeKind>>{{"a.wav", DeliveryChangeKind::Added},
                                                                            {"c.wav", DeliveryChangeKind::Different},
                                                                            {"d.wav", DeliveryChangeKind::Missing},
                                                                            {"e.wav", DeliveryChangeKind::Added}}));
  EXPECT_EQ(comparison.unchanged, 10u);
  EXPECT_EQ(comparison.headline,
            "Changed since the sender's check: 1 file different, 1 file missing, 2 files added. 10 files unchanged.");

  // An empty receipt turns all 13 folder files (four named ones and nine under Same) into
  // additions. Kinds with a count of zero are left out of the headline, but the unchanged count is
  // stated even when it's 0.
  const ReceiptComparison all_added = compare_files_with_receipt({}, folder);
  EXPECT_EQ(all_added.changes.size(), folder.size());
  EXPECT_EQ(all_added.headline, "Changed since the sender's check: 13 files added. 0 files unchanged.");
}

TEST(CompareWithReceipt, ComparesAFreshFingerprintOfTheFolderWithTheReceiptsFiles) {
  const test::TempDir dir;
  test::write_file(dir / "Mix.wav", "mix as checked");
  test::write_file(dir / "Stems/Bass.wav", "bass");
  const std::atomic<bool> cancel{false};
  Receipt receipt;
  // The fingerprint has to be taken before the edits below, since it stands for the state the
  // sender checked.
  receipt.files = *fingerprint_delivery(dir.path(), cancel);

  // Both texts are 14 bytes long, so only the digest can show this change.
  test::write_file(dir / "Mix.wav", "mix changed!!!");
  fs::rename(dir / "Stems/Bass.wav", dir / "Stems/Bass v2.wav");
  test::write_file(dir / "Vorn check receipt.vorncheck", "{}");  // saving a receipt inside changes nothing
  const auto comparison = compare_with_receipt(receipt, dir.path(), cancel);
  ASSERT_TRUE(comparison) << core_error_message(comparison.error());
  // "Bass v2.wav" comes before "Bass.wav" because a space (0x20) sorts before a dot (0x2e), so
  // here the added line precedes the missing one.
  EXPECT_EQ(lines_of(*comparison),
            (std::vector<std::string>{
                "Mix.wav: different since the check (same size, different contents).",
                "Stems/Bass v2.wav: added; it's the checked file Stems/Bass.wav under a new name.",
                "Stems/Bass.wav: missing; the same file is here as Stems/Bass v2.wav (renamed or moved).",
            }));
  EXPECT_EQ(comparison->unchanged, 0u);
}

// The two names differ in a single byte that isn't valid UTF-8. If both were turned into the same
// replacement text, they would share one path, the later entry would hide the other, and a change
// to one of them could go untold. The line shows the byte written out as a backslash, x and two
// hex digits.
TEST(CompareWithReceipt, SeesAChangedFileAmongNamesThatDifferOnlyInBytesThatArentText) {
  const test::TempDir dir;
  test::write_file(dir / "Take\xff.wav", "take one");
  test::write_file(dir / "Take\xfe.wav", "take two");
  const std::atomic<bool> cancel{false};
  Receipt receipt;
  receipt.files = *fingerprint_delivery(dir.path(), cancel);
  ASSERT_EQ(receipt.files.size(), 2u);

  // Again 8 bytes before and after, so the sizes give nothing away and the right file must be
  // found by its name.
  test::write_file(dir / "Take\xff.wav", "take 1!!");
  const auto comparison = compare_with_receipt(receipt, dir.path(), cancel);
  ASSERT_TRUE(comparison) << core_error_message(comparison.error());
  EXPECT_EQ(lines_of(*comparison),
            std::vector<std::string>{"Take\\xff.wav: different since the check (same size, different contents)."});
  EXPECT_EQ(comparison->unchanged, 1u);
}

TEST(CompareWithReceipt, GivesTheFingerprintsErrorUnchanged) {
  const test::TempDir dir;
  const fs::path file = dir.write("Mix.wav", "mix");
  const std::atomic<bool> cancel{false};
  // An empty receipt against something that isn't a folder must give an error, not a comparison
  // with no files, which would read as "All 0 files unchanged".
  const auto not_folder = compare_with_receipt(Receipt{}, file, cancel);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(core_error_message(not_folder.error()), path_text(file) + " isn't a folder Vorn can open");

  // The flag is already raised when the call begins, so even an empty folder gives the stop error
  // instead of a result.
  const std::atomic<bool> raised{true};
  const auto stopped = compare_with_receipt(Receipt{}, dir.path(), raised);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(core_error_message(stopped.error()), "Stopped before finishing. Nothing was changed.");
}

TEST(ReceiptComparisonJson, WritesKeysInOrderWithAnAbsentSizeAsNull) {
  const ReceiptComparison comparison =
      compare_files_with_receipt(std::vector{hashed("a.wav", 2, "a"), hashed("c.wav", 3, "c")},
                                 std::vector{hashed("b.wav", 4, "b"), hashed("c.wav", 5, "c2")});
  // The output is compared as one exact string, so key order counts as well as values. A size that
  // doesn't exist is written as null and its key stays, so a reader finds the same five keys in
  // each change.
  EXPECT_EQ(
      *json::write_compact(comparison),
      R"({"unchanged":0,"changes":[)"
      R"({"path":"a.wav","change":"missing","bytesThen":2,"bytesNow":null,)"
      R"("line":"a.wav: missing (it was checked, but isn't here)."},)"
      R"({"path":"b.wav","change":"added","bytesThen":null,"bytesNow":4,)"
      R"("line":"b.wav: added since the check (it wasn't checked)."},)"
      R"({"path":"c.wav","change":"different","bytesThen":3,"bytesNow":5,)"
      R"("line":"c.wav: different since the check (1 KB then, 1 KB now)."}],)"
      R"("headline":"Changed since the sender's check: 1 file different, 1 file missing, 1 file added. 0 files unchanged."})");
}

// A result as a receipt or a fresh check holds it; only the rule, subject and outcome are compared.
RuleResult result(RuleId rule, std::string subject, Outcome outcome) {
  // Fields not set here keep their defaults, so two results built this way for one rule and
  // subject also agree on what they expected.
  RuleResult r;
  r.rule = rule;
  r.subject = std::move(subject);
  r.outcome = outcome;
  return r;
}

// The verdict is set apart from the results and isn't worked out from them, so a test can pair
// passed = true with failing results to keep the opening verdict line out of its expectation.
Receipt receipt_with(bool passed, std::vector<RuleResult> results) {
  Receipt receipt;
  receipt.passed = passed;
  receipt.results = std::move(results);
  return receipt;
}

DeliveryReport report_with(bool passed, std::vector<RuleResult> results) {
  DeliveryReport report;
  report.passed = passed;
  report.results = std::move(results);
  return report;
}

// Lines follow the report, so Loudness comes before True peak although the receipt has them the
// other way round. Equal outcomes give no line, even when both are Fail, as for Clipping. Naming
// on Gone.wav is only in the receipt and isn't told. Of the results only the report has, the two
// Fails get a line and the Phase warning doesn't.
TEST(CompareReceiptResults, SaysWhereTheReCheckComesOutOtherwiseInTheReportsOrder) {
  const Receipt receipt = receipt_with(true, {
                                                 result(RuleId::TruePeak, "Mix.wav", Outcome::Pass),
                                                 result(RuleId::Loudness, "Mix.wav", Outcome::Pass),
                                                 result(RuleId::SampleRate, "Mix.wav", Outcome::Pass),
                                                 result(RuleId::Clipping, "Mix.wav", Outcome::Fail),
                                                 result(RuleId::Naming, "Gone.wav", Outcome::Fail),
                                             });
  const DeliveryReport report = report_with(true, {
                                                      result(RuleId::Loudness, "Mix.wav", Outcome::NotChecked),
                                                      result(RuleId::SampleRate, "Mix.wav", Outcome::Pass),
                                                      result(RuleId::TruePeak, "Mix.wav", Outcome::Warn),
                                                      result(RuleId::Clipping, "Mix.wav", Outcome::Fail),
                                                      result(RuleId::LengthVariance, "Track 1", Outcome::Fail),
                                                      result(RuleId::Phase, "Mix.wav", Outcome::Warn),
                                                      result(RuleId::TruePeak, "Bass.wav", Outcome::Fail),
                                                  });
  EXPECT_EQ(compare_receipt_results(receipt, report),
            (std::vector<std::string>{
                "Loudness on Mix.wav: Pass for the sender, Couldn't measure now.",
                "True peak on Mix.wav: Pass for the sender, Check now.",
                "Length on Track 1: Fail now (not in the sender's check).",
                "True peak on Bass.wav: Fail now (not in the sender's check).",
            }));
}

TEST(CompareReceiptResults, BeginsWithALineOnlyWhenOneCheckPassedAndTheOtherDidnt) {
  struct Case {
    bool sender;
    bool now;
    std::vector<std::string> lines;
  };
  for (const auto& c : std::vector<Case>{
           {true, false, {"The sender's check passed; your re-check doesn't."}},
           {false, true, {"The sender's check didn't pass; your re-check does."}},
           {false, false, {}},
           {true, true, {}},
       }) {
    // With no results on either side, the only possible line is the one about the verdicts.
    EXPECT_EQ(compare_receipt_results(receipt_with(c.sender, {}), report_with(c.now, {})), c.lines)
        << c.sender << c.now;
  }
}

TEST(CompareReceiptResults, TakesTheLaterOfTwoReceiptResultsForOneRuleAndSubject) {
  const Receipt receipt = receipt_with(false, {
                                                  result(RuleId::Format, "Mix.wav", Outcome::Pass),
                                                  result(RuleId::Format, "Mix.wav", Outcome::Fail),
                                              });
  // The report fails just as the later receipt entry does, so there's nothing to say; had the
  // earlier Pass counted, this would read as a Pass turned into a Fail.
  EXPECT_TRUE(
      compare_receipt_results(receipt, report_with(false, {result(RuleId::Format, "Mix.wav", Outcome::Fail)})).empty());
  EXPECT_EQ(compare_receipt_results(receipt, report_with(false, {result(RuleId::Format, "Mix.wav", Outcome::Pass)})),
            std::vector<std::string>{"File format on Mix.wav: Fail for the sender, Pass now."});
}

// A result of a rule that judges one subject once for each thing it expects, as the versions rule judges a track
// once for each version the spec asks for.
RuleResult expecting(RuleId rule, std::string subject, std::string expected, Outcome outcome) {
  RuleResult r = result(rule, std::move(subject), outcome);
  r.expected = std::move(expected);
  return r;
}

TEST(CompareReceiptResults, HoldsEachOfARulesResultsOnOneSubjectAgainstTheOneThatExpectedTheSame) {
  const auto versions = [](std::string expected, Outcome outcome) {
    return expecting(RuleId::Versions, "Sunrise", std::move(expected), outcome);
  };
  struct Case {
    std::string name;
    std::vector<RuleResult> sender;
    std::vector<RuleResult> now;
    std::vector<std::string> lines;
  };
  // Matching on rule and subject alone would break the first case: the later Instrumental Fail
  // would stand for both versions, and the unchanged Full mix would be told as "Fail for the
  // sender, Pass now". Yet what was expected can't always be required to match: in the last case
  // the limit went from -14 to -16 LUFS, and the result must still be held against the sender's
  // Pass instead of being called new.
  for (const auto& c : std::vector<Case>{
           {"the instrumental still missing",
            {versions("Full mix", Outcome::Pass), versions("Instrumental", Outcome::Fail)},
            {versions("Full mix", Outcome::Pass), versions("Instrumental", Outcome::Fail)},
            {}},
           {"the instrumental found since",
            {versions("Full mix", Outcome::Pass), versions("Instrumental", Outcome::Fail)},
            {versions("Full mix", Outcome::Pass), versions("Instrumental", Outcome::Pass)},
            {"Versions on Sunrise: Fail for the sender, Pass now."}},
           {"a version the sender's spec didn't ask for",
            {versions("Full mix", Outcome::Pass), versions("Instrumental", Outcome::Pass)},
            {versions("Full mix", Outcome::Pass), versions("Alt mix", Outcome::Fail),
             versions("Instrumental", Outcome::Pass)},
            {"Versions on Sunrise: Fail now (not in the sender's check)."}},
           {"a threshold the spec moved",
            {expecting(RuleId::Loudness, "Mix.wav", "-14 LUFS", Outcome::Pass)},
            {expecting(RuleId::Loudness, "Mix.wav", "-16 LUFS", Outcome::Fail)},
            {"Loudness on Mix.wav: Pass for the sender, Fail now."}},
       }) {
    // Both verdicts are the same, so no verdict line joins the expected ones, and the case name
    // identifies a failing row.
    EXPECT_EQ(compare_receipt_results(receipt_with(false, c.sender), report_with(false, c.now)), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace vorn::delivery
