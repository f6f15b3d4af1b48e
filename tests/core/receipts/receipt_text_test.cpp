/*
 * Pins the plain text that `receipt_text` makes of a receipt, down to its blank lines. The
 * untouched `test::passed_receipt()` is compared as a whole; the other tests change the fields
 * they are about and look at the start, the end or one block cut out by `lines_between`. The
 * blocks keep a set order: result and counts, spec, trust wording, the fixed copy, results, notes,
 * files and the left-out remarks.
 */
#include "core/receipts/receipt_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/receipts.hpp"

namespace vorn::delivery {
namespace {

// The lines of the text between the line `from` and the line `to`, both left out.
std::string lines_between(const std::string& text, const std::string& from, const std::string& to) {
  // The search for `to` begins at `from` itself, so the line feed ending `from` can also be the
  // one before `to`, and two neighbouring lines give an empty string. The result keeps the line
  // feed of its last line: for "A\nx\nB\n" between "A" and "B", start is 0 and end is 3, which
  // gives the two characters "x\n".
  const auto start = text.find(from + "\n");
  const auto end = text.find("\n" + to + "\n", start);
  // ASSERT_ macros need a function returning void, so a missing line is recorded here and the
  // empty return below keeps npos out of the arithmetic.
  EXPECT_NE(start, std::string::npos) << text;
  EXPECT_NE(end, std::string::npos) << text;
  if (start == std::string::npos || end == std::string::npos) return {};
  return text.substr(start + from.size() + 1, end + 1 - (start + from.size() + 1));
}

const std::string kResults = "RESULTS (every rule, including warnings and \"couldn't measure\")";

TEST(ReceiptText, APassedReceiptReadsLineByLine) {
  EXPECT_EQ(receipt_text(test::passed_receipt()),
            "VORN CHECK RECEIPT: Album\n"
            "\n"
            "Result: PASSED\n"
            "Meets the spec\n"
            "2 passed\n"
            "\n"
            "Checked: 2026-03-07 09:05 with Vorn Audio 1.4.0\n"
            "Spec: Library, revision 3 (id spec-0011223344556677)\n"
            "Spec origin: Supplied by the customer \u00b7 Acme\n"
            "Spec SHA-256: " +
                std::string(64, 'a') +
                "\n"
                "\n" +
                std::string(kReceiptTrust) +
                "\n"
                "\n"
                "RESULTS (every rule, including warnings and \"couldn't measure\")\n"
                "- Pass | File format | Mixes/Song A.wav | expected WAV | found WAV\n"
                "- Pass | Versions | Song A | expected fullMix | found fullMix\n"
                "\n"
                "FILES (2, SHA-256)\n" +
                std::string(64, 'b') + "  Mixes/Song A.wav  (1204 bytes)\n" + std::string(64, 'c') +
                "  Notes \u00e9.txt  (12 bytes)\n"
                "\n" +
                std::string(kReceiptLeftOut) + "\n");
}

// The severity in brackets appears after Fail alone. The Warn, NotChecked and Pass results carry
// severities too, and their lines don't show them.
TEST(ReceiptText, AFailedReceiptWeighsOnlyItsFailedResults) {
  auto receipt = test::passed_receipt();
  receipt.passed = false;
  // The verdict is copied as given: it speaks of 2 failed rules while the counts line below says 1
  // failed.
  receipt.verdict = "Doesn't meet the spec: 2 rules failed";
  // Five counts of 1 come out as four figures, because two of them are added up as "2 warnings".
  receipt.counts = Counts{1, 1, 1, 1, 1};
  // Without an id the spec line ends at the revision, with no empty brackets.
  receipt.spec_id.clear();
  receipt.results = {
      RuleResult{RuleId::TruePeak, Outcome::Fail, "Song A.wav", "Song A", "at most -1.0 dBTP", "+0.3 dBTP", "", true,
                 RuleSeverity::MustPass},
      RuleResult{RuleId::BitRate, Outcome::Fail, "Song A.mp3", "Song A", "at least 320 kbit/s", "192 kbit/s", "", true,
                 RuleSeverity::WarningOnly},
      RuleResult{RuleId::Loudness, Outcome::Warn, "Song A.wav", "Song A", "-14.0 LUFS", "-14.9 LUFS", "", true,
                 RuleSeverity::MustPass},
      RuleResult{RuleId::Limiting, Outcome::NotChecked, "Song A.wav", "Song A", "no master limiting",
                 "couldn't measure", "", false, RuleSeverity::MustPass},
      RuleResult{RuleId::Readable, Outcome::Pass, "Song A.wav", "Song A", "readable", "readable", "", true,
                 RuleSeverity::WarningOnly},
  };
  const std::string text = receipt_text(receipt);
  EXPECT_TRUE(
      text.starts_with("VORN CHECK RECEIPT: Album\n"
                       "\n"
                       "Result: DID NOT PASS\n"
                       "Doesn't meet the spec: 2 rules failed\n"
                       "1 passed \u00b7 1 failed \u00b7 2 warnings \u00b7 1 couldn't measure\n"
                       "\n"
                       "Checked: 2026-03-07 09:05 with Vorn Audio 1.4.0\n"
                       "Spec: Library, revision 3\n"))
      << text;
  // An empty `to` matches the first blank line after the heading, so the cut holds exactly the
  // result lines.
  EXPECT_EQ(lines_between(text, kResults, ""),
            "- Fail (must pass) | True peak | Song A.wav | expected at most -1.0 dBTP | found +0.3 dBTP\n"
            "- Fail (warning only) | Bit rate (MP3) | Song A.mp3 | expected at least 320 kbit/s | found 192 kbit/s\n"
            "- Check | Loudness | Song A.wav | expected -14.0 LUFS | found -14.9 LUFS\n"
            "- Couldn't measure | Master limiting | Song A.wav | expected no master limiting | found couldn't measure\n"
            "- Pass | Readable | Song A.wav | expected readable | found readable\n");
}

TEST(ReceiptText, AFixedCopySaysWhatWasChangedBeforeTheResults) {
  // "Left to the sender" is written when the third list has entries, and the fourth list follows
  // without a heading of its own. A record with nothing in it still gets the first line, since
  // having a record is what makes the receipt one of a fixed copy.
  const struct {
    FixRecord fixed;
    std::string block;
  } cases[] = {
      {FixRecord{"Album",
                 {"Mixes/Song A.wav: converted to 24-bit", "Renamed to the pattern"},
                 {"Song A: add the ISRC. The spec requires it.", "Song B: re-record the intro. It clips."},
                 {"Song A instrumental"}},
       "FIXED BY VORN (Make it pass, a fixed copy of \"Album\"; the original was not changed)\n"
       "- Mixes/Song A.wav: converted to 24-bit\n"
       "- Renamed to the pattern\n"
       "Left to the sender (Vorn doesn't decide these):\n"
       "- Song A: add the ISRC. The spec requires it.\n"
       "- Song B: re-record the intro. It clips.\n"
       "- Song A instrumental\n"
       "\n"},
      // Nothing left to the sender: what is still to come follows the changes directly.
      {FixRecord{"Album", {"Mixes/Song A.wav: converted to 24-bit"}, {}, {"Song A instrumental", "Song A TV mix"}},
       "FIXED BY VORN (Make it pass, a fixed copy of \"Album\"; the original was not changed)\n"
       "- Mixes/Song A.wav: converted to 24-bit\n"
       "- Song A instrumental\n"
       "- Song A TV mix\n"
       "\n"},
      {FixRecord{"", {}, {}, {}},
       "FIXED BY VORN (Make it pass, a fixed copy of \"\"; the original was not changed)\n"
       "\n"},
  };
  for (const auto& c : cases) {
    auto receipt = test::passed_receipt();
    receipt.fixed = c.fixed;
    // The added line feed makes the cut start after the blank line below the trust wording, so the
    // block begins with its own first line.
    EXPECT_EQ(lines_between(receipt_text(receipt), std::string(kReceiptTrust) + "\n", kResults), c.block);
  }
  EXPECT_EQ(receipt_text(test::passed_receipt()).find("FIXED BY VORN"), std::string::npos);
}

TEST(ReceiptText, NotesFilesAndLeftOutEndTheText) {
  auto receipt = test::passed_receipt();
  receipt.results.clear();
  // A line feed inside a note is written as it is, without indenting the rest.
  receipt.notes = {"1 item couldn't be read and were left out.", "Song B.wav: the found text\nholds a line feed"};
  receipt.files.clear();
  // With no remarks the text ends at the file heading, with no blank line after it; the heading
  // stays even for 0 files.
  receipt.left_out.clear();
  const std::string text = receipt_text(receipt);
  EXPECT_TRUE(text.ends_with(kResults + "\n"
                                        "\n"
                                        "NOTES\n"
                                        "- 1 item couldn't be read and were left out.\n"
                                        "- Song B.wav: the found text\n"
                                        "holds a line feed\n"
                                        "\n"
                                        "FILES (0, SHA-256)\n"))
      << text;

  // Without notes the NOTES heading goes too, unlike the headings of the results and files. The
  // remarks are separate paragraphs, parted by blank lines.
  receipt.notes.clear();
  receipt.left_out = {"Hidden files aren't fingerprinted.", "Nor are receipts."};
  EXPECT_TRUE(receipt_text(receipt).ends_with(kResults + "\n"
                                                         "\n"
                                                         "FILES (0, SHA-256)\n"
                                                         "\n"
                                                         "Hidden files aren't fingerprinted.\n"
                                                         "\n"
                                                         "Nor are receipts.\n"))
      << receipt_text(receipt);
}

}  // namespace
}  // namespace vorn::delivery
