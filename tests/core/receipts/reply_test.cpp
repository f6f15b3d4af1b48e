/*
 * Checks the letter that `draft_reply` writes back to whoever sent a delivery. `checked_delivery`
 * builds a small report by hand, and `blocking`, `warning` and `unmeasured` make the findings that
 * steer the reply. `body_of` then cuts off the greeting and the ending, so a test can compare just
 * the part that depends on the findings and the intake. In that body an intake paragraph comes
 * first, then the opening verdict, then the blocking findings with what to send again, and after
 * them the unmeasured things or the warnings.
 */
#include "core/receipts/reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorn::delivery {
namespace {

// Begins with the line feed of the blank line before it, so a body cut off here still ends with
// its own line feed.
constexpr std::string_view kEnding = "\nTimes are minutes:seconds from the start of each file.\n\nThanks,\n";

// A delivery "Album A" checked against revision 2 of "Library masters", holding these files, with these findings.
DeliveryReport checked_delivery(std::vector<PlainFile> findings = {}, std::vector<std::string> files = {}) {
  // The counts, the results and `passed` keep their defaults, so in tests that give findings it is
  // the findings that decide the reply.
  DeliveryReport report;
  report.root = "/deliveries/Album A";
  report.spec.name = "Library masters";
  report.spec.revision = 2;
  for (auto& path : files) {
    FileFacts file;
    file.rel_path = std::move(path);
    report.files.push_back(std::move(file));
  }
  report.plain.files = std::move(findings);
  return report;
}

// The `true` is what makes an item hold the delivery up; the two helpers below pass `false`.
PlainItem blocking(std::string what, std::string where, std::string fix) {
  return {std::move(what), std::move(where), std::move(fix), true, "fail"};
}

// The advice "Have a listen." isn't expected in the reply: the warning lines there end after the
// place.
PlainItem warning(std::string what, std::string where = "the whole file") {
  return {std::move(what), std::move(where), "Have a listen.", false, "warning"};
}

// The place isn't shown for these: their expected lines end with `what`.
PlainItem unmeasured(std::string what) { return {std::move(what), "the whole file", "", false, "couldn't measure"}; }

// The body, from the line after the greeting and the thanks for the delivery up to the line about times.
std::string body_of(const std::string& reply) {
  // The marker is 15 characters long with its two line feeds, hence the 15 below. It relies on the
  // revision 2 that `checked_delivery` sets.
  const auto from = reply.find("(revision 2).\n\n");
  const auto to = reply.rfind(kEnding);
  // This text can't equal an expected body, so the comparison fails and shows the whole reply.
  if (from == std::string::npos || to == std::string::npos) return "(not a reply) " + reply;
  return reply.substr(from + 15, to - from - 15);
}

TEST(Reply, APassingDeliveryWithoutNamesGetsTheShortReply) {
  EXPECT_EQ(draft_reply(checked_delivery(), {}),
            "Hi,\n"
            "\n"
            "Thanks for \"Album A\". I've checked it against \"Library masters\" (revision 2).\n"
            "\n"
            "Everything it has to pass passed, thank you: there's nothing to send again.\n"
            "\n"
            "Times are minutes:seconds from the start of each file.\n"
            "\n"
            "Thanks,\n");
}

TEST(Reply, NamesAreTrimmedAndABlankNameIsLeftOut) {
  struct Case {
    std::string their_name;
    std::string your_name;
    std::string greeting;
    std::string signature;
  };
  // An empty signature means that the reply has to end at "Thanks," and its line feed; the ending
  // is checked up to the last character.
  for (const auto& c : std::vector<Case>{
           {"   ", "", "Hi,\n\n", ""},
           {" Ana ", "  Sam Reyes  ", "Hi Ana,\n\n", "Sam Reyes\n"},
           {"\u00a0Ana\t\n", "\u2003", "Hi Ana,\n\n", ""},  // no-break and em spaces are white space too
           {"", "\nSam", "Hi,\n\n", "Sam\n"},
       }) {
    const std::string reply = draft_reply(checked_delivery(), {ReplyTo::Composer, c.their_name, c.your_name});
    EXPECT_TRUE(reply.starts_with(c.greeting + "Thanks for ")) << reply;
    EXPECT_TRUE(reply.ends_with(std::string(kEnding) + c.signature)) << reply;
  }
}

TEST(Reply, ARootWithoutAFolderNameIsTheDelivery) {
  struct Case {
    std::string root;
    std::string thanks;
  };
  // The last named part of the path is used: a closing slash or "/." is passed over, while
  // "/deliveries/.." isn't resolved to a parent and falls back to the general wording.
  for (const auto& c : std::vector<Case>{
           {"/", "Thanks for \"the delivery\"."},
           {"", "Thanks for \"the delivery\"."},
           {"/deliveries/..", "Thanks for \"the delivery\"."},
           {"/deliveries/Album B/", "Thanks for \"Album B\"."},
           {"Album C/.", "Thanks for \"Album C\"."},
       }) {
    DeliveryReport report = checked_delivery();
    report.root = c.root;
    EXPECT_NE(draft_reply(report, {}).find(c.thanks), std::string::npos) << c.root;
  }
}

// The page may pass a report back without its plain summary: the reply then goes by the results, and never thanks
// a delivery that failed for passing.
TEST(Reply, AReportWithoutItsPlainSummaryIsToldFromItsResults) {
  struct Case {
    Outcome outcome;
    bool passed;
    std::string body_starts;
    std::string lists;
  };
  // A pass with something unmeasured is still not called a full pass. That case stops at "Mix.wav:
  // ", leaving the wording of the item open.
  for (const auto& c : std::vector<Case>{
           {Outcome::Fail, false, "A few things need putting right before it can go into the library:\n\nMix.wav\n",
            "Please send again:\n  - Mix.wav\n"},
           {Outcome::NotChecked, true, "Nothing failed, but a few things couldn't be measured",
            "\nCouldn't be measured (not a pass yet):\n  - Mix.wav: "},
       }) {
    // No findings are given, just the path, so what the reply says about Mix.wav has to come from
    // the result added below.
    DeliveryReport report = checked_delivery({}, {"Mix.wav"});
    RuleResult result;
    result.rule = RuleId::Readable;
    result.outcome = c.outcome;
    result.subject = "Mix.wav";
    result.evidence = "The file ends early.";
    report.results.push_back(result);
    report.passed = c.passed;
    report.counts.fail = c.outcome == Outcome::Fail ? 1 : 0;
    report.counts.not_checked = c.outcome == Outcome::NotChecked ? 1 : 0;
    const std::string body = body_of(draft_reply(report, {}));
    EXPECT_TRUE(body.starts_with(c.body_starts)) << body;
    EXPECT_NE(body.find(c.lists), std::string::npos) << body;
  }
}

TEST(Reply, AComposerIsToldAboutTheLibraryAndAClientAboutTheWork) {
  const DeliveryReport report = checked_delivery(
      {PlainFile{"Mix.wav", "Fails: 1 thing to fix", {blocking("Sample rate: 44.1 kHz", "the whole file", "")}}},
      {"Mix.wav"});
  EXPECT_NE(draft_reply(report, {ReplyTo::Composer, "", ""})
                .find("A few things need putting right before it can go into the library:\n\n"),
            std::string::npos);
  EXPECT_NE(draft_reply(report, {ReplyTo::Client, "", ""})
                .find("A few things need putting right before I can start work on it:\n\n"),
            std::string::npos);
}

// A file with both kinds of finding is split: Mix.wav has its two failures under its name and its
// warning in the last list. Findings keep the order of the summary, while the list to send again
// puts delivered files before other subjects. Intro.wav has just a warning, so it isn't asked for.
TEST(Reply, BlockingFilesAreListedThenAskedForAgainFilesFirst) {
  // The track comes first in the summary, but a file that can simply be sent again is asked for first.
  const DeliveryReport report = checked_delivery(
      {
          PlainFile{"Track 3", "Fails: 1 thing to fix", {blocking("Versions: no instrumental", "the whole track", "")}},
          PlainFile{"Mix.wav",
                    "Fails: 2 things to fix",
                    {blocking("True peak: +0.3 dBTP", "0:03.5", "  Lower the ceiling.\n"),
                     warning("Dual mono: left and right are the same"),
                     blocking("Sample rate: 44.1 kHz", "the whole file", " \t")}},
          PlainFile{"Intro.wav", "Passes, with 1 warning", {warning("Headroom: 0.1 dB", "0:10.0")}},
      },
      {"Intro.wav", "Mix.wav"});
  // The advice is trimmed before use: "  Lower the ceiling.\n" follows the place after a full
  // stop, and the advice made of a space and a tab adds nothing, not even the stop.
  EXPECT_EQ(body_of(draft_reply(report, {})),
            "A few things need putting right before it can go into the library:\n"
            "\n"
            "Track 3\n"
            "  - Versions: no instrumental (the whole track)\n"
            "\n"
            "Mix.wav\n"
            "  - True peak: +0.3 dBTP (0:03.5). Lower the ceiling.\n"
            "  - Sample rate: 44.1 kHz (the whole file)\n"
            "\n"
            "Please send again:\n"
            "  - Mix.wav\n"
            "  - what's missing for \"Track 3\" (above)\n"
            "Everything else can stay as it is.\n"
            "\n"
            "Worth a look, but not holding anything up:\n"
            "  - Mix.wav: Dual mono: left and right are the same (the whole file)\n"
            "  - Intro.wav: Headroom: 0.1 dB (0:10.0)\n");
}

TEST(Reply, ASubjectIsAFileOnlyWhenItIsExactlyADeliveredPath) {
  const DeliveryReport report = checked_delivery(
      {PlainFile{"mix.wav", "Fails: 1 thing to fix", {blocking("Sample rate: 44.1 kHz", "the whole file", "")}}},
      {"Mix.wav"});
  // Paths are compared with case: "mix.wav" isn't "Mix.wav", so it is treated like a track, by
  // what's missing for it.
  EXPECT_NE(draft_reply(report, {}).find("Please send again:\n  - what's missing for \"mix.wav\" (above)\n"),
            std::string::npos);
}

TEST(Reply, MoreThanTwelveWarningsAreCountedRatherThanListed) {
  struct Case {
    int warnings;
    std::string more;
  };
  // Twelve is the last number listed in full. With 13 the twelve lines stay and a line counts the
  // 1 left over; with 14 it counts 2.
  for (const auto& c : std::vector<Case>{{12, ""}, {13, "  - and 1 more\n"}, {14, "  - and 2 more\n"}}) {
    PlainFile file{"Mix.wav", "Passes, with warnings", {}};
    for (int i = 1; i <= c.warnings; ++i) file.items.push_back(warning("Warning " + std::to_string(i)));
    const std::string body = body_of(draft_reply(checked_delivery({file}, {"Mix.wav"}), {}));
    EXPECT_TRUE(body.starts_with("Everything it has to pass passed") &&
                body.ends_with("  - Mix.wav: Warning 12 (the whole file)\n" + c.more))
        << body;
    // The bracket after the number keeps this from matching Warning 10, 11 or 12.
    EXPECT_NE(body.find("  - Mix.wav: Warning 1 (the whole file)\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("Warning 13"), std::string::npos) << body;
  }
}

// The helper gives both items the same flag and outcome word, so `what` alone tells a rule that
// doesn't apply from one that couldn't be measured. Such an item is left out of the opening
// sentence as well as the list.
TEST(Reply, ARuleThatDoesntApplyIsNotAnUnmeasuredItem) {
  const DeliveryReport only_that = checked_delivery(
      {PlainFile{"Mix.wav", "Not fully checked", {unmeasured("Stems: Doesn't apply: no stems were asked for.")}}},
      {"Mix.wav"});
  EXPECT_EQ(body_of(draft_reply(only_that, {})),
            "Everything it has to pass passed, thank you: there's nothing to send again.\n");

  const DeliveryReport with_another =
      checked_delivery({PlainFile{"Mix.wav",
                                  "Not fully checked",
                                  {unmeasured("Stems: Doesn't apply: no stems were asked for."),
                                   unmeasured("Master limiting: too short to judge")}}},
                       {"Mix.wav"});
  EXPECT_EQ(body_of(draft_reply(with_another, {})),
            "Nothing failed, but a few things couldn't be measured, so it isn't a full pass yet (see below). There's "
            "nothing to send again unless those turn out wrong.\n"
            "\n"
            "Couldn't be measured (not a pass yet):\n"
            "  - Mix.wav: Master limiting: too short to judge\n");
}

TEST(Reply, ChangedFilesOnAPassingRecheckGetTheReceiptMismatchThenTheUnmeasuredList) {
  const DeliveryReport report = checked_delivery(
      {PlainFile{"Mix.wav", "Not fully checked", {unmeasured("Master limiting: too short to judge")}}}, {"Mix.wav"});
  // The space and line feeds at the end of the intake text are trimmed, and one blank line follows
  // it. The `true` says that files changed, which replaces the usual opening of a passing reply
  // but not the list after it.
  const std::string reply = draft_reply(
      report, {}, ReplyIntake{"Your receipt lists 2 files; 1 of them changed since your check. \n\n", true});
  EXPECT_EQ(body_of(reply),
            "Your receipt lists 2 files; 1 of them changed since your check.\n"
            "\n"
            "Our own re-check passes, but what arrived doesn't match your receipt (above), so we can't accept it on "
            "the receipt alone. Please make sure these are the files you meant to send, check them again with Vorn "
            "and send a fresh receipt with them.\n"
            "\n"
            "Couldn't be measured (not a pass yet):\n"
            "  - Mix.wav: Master limiting: too short to judge\n");
}

TEST(Reply, AnUnchangedIntakeAddsItsParagraphAndLeavesTheBodyAlone) {
  const std::string reply = draft_reply(checked_delivery(), {}, ReplyIntake{"No receipt came with it.", false});
  EXPECT_EQ(body_of(reply),
            "No receipt came with it.\n"
            "\n"
            "Everything it has to pass passed, thank you: there's nothing to send again.\n");
}

TEST(Reply, ABlockingFileOutweighsChangedFilesAndComesBeforeTheUnmeasuredList) {
  const DeliveryReport report =
      checked_delivery({PlainFile{"Mix.wav",
                                  "Fails: 1 thing to fix",
                                  {blocking("Sample rate: 44.1 kHz", "the whole file", "Render at 48 kHz."),
                                   unmeasured("Master limiting: too short to judge")}}},
                       {"Mix.wav"});
  const std::string expected =
      "A few things need putting right before it can go into the library:\n"
      "\n"
      "Mix.wav\n"
      "  - Sample rate: 44.1 kHz (the whole file). Render at 48 kHz.\n"
      "\n"
      "Please send again:\n"
      "  - Mix.wav\n"
      "Everything else can stay as it is.\n"
      "\n"
      "Couldn't be measured (not a pass yet):\n"
      "  - Mix.wav: Master limiting: too short to judge\n";
  EXPECT_EQ(body_of(draft_reply(report, {})), expected);
  // The flag makes no difference once a file blocks: the same body follows the paragraph and a
  // blank line, without the wording about the receipt.
  EXPECT_EQ(body_of(draft_reply(report, {}, ReplyIntake{"A file changed.", true})), "A file changed.\n\n" + expected);
}

}  // namespace
}  // namespace vorn::delivery
