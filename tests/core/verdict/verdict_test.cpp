/*
 * Checks the sentences that sum up a finished check for a reader: the verdict, the title line and
 * the folder's display name. Each test fills a DeliveryReport by hand and compares the exact text,
 * so a change of wording or punctuation has to be made here too. The title begins with the same
 * folder name that the last test covers on its own.
 */
#include "core/verdict/verdict.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// The first rule that applies decides: a headline, then failures, then rules not measured, then
// warnings. So {4, 0, 2, 1, 2} speaks of the 1 unmeasured rule and leaves out the 2 warnings. The
// wording also follows the number, with "rule" and "it" for one, "rules" and "them" for more.
TEST(CheckVerdictText, TheHeadlineWinsThenFailuresThenThingsToCheck) {
  struct Case {
    std::string headline;
    Counts counts;
    bool has_results;
    std::string verdict;
  };
  // Counts are pass, fail, warn, notChecked, failWarningOnly.
  const std::vector<Case> cases = {
      {"Not ready to send.", {0, 3, 1, 0, 0}, true, "Not ready to send."},
      {"", {4, 2, 3, 0, 0}, true, "Doesn't meet the spec: 2 rules failed"},
      {"", {4, 1, 0, 0, 0}, true, "Doesn't meet the spec: 1 rule failed"},
      {"", {4, 0, 1, 0, 0}, true, "Meets the spec, with 1 thing to check"},
      {"", {4, 0, 2, 0, 5}, true, "Meets the spec, with 2 things to check"},
      {"", {4, 0, 0, 0, 2}, true, "Meets the spec"},  // warning-only failures are no things to check here
      // Something left unread keeps the verdict from a pass, warnings or not; a failure still comes first.
      {"",
       {0, 0, 0, 3, 0},
       true,
       "Nothing failed, but 3 rules couldn't be measured, so this isn't a full pass: check them by hand."},
      {"",
       {4, 0, 2, 1, 2},
       true,
       "Nothing failed, but 1 rule couldn't be measured, so this isn't a full pass: check it by hand."},
      {"", {4, 1, 0, 1, 0}, true, "Doesn't meet the spec: 1 rule failed"},
      {"", {0, 0, 0, 0, 0}, false, "Nothing to check"},
  };
  for (const auto& c : cases) {
    DeliveryReport report;
    report.plain.headline = c.headline;
    report.counts = c.counts;
    // One default result is enough, since the counts are set directly and not tallied from the
    // list. With the list empty and the counts at zero, the verdict is "Nothing to check".
    if (c.has_results) report.results.push_back(RuleResult{});
    EXPECT_EQ(check_verdict_text(report), c.verdict);
  }
}

TEST(SpecTitleText, NamesTheFolderTheSpecItsAuthorAndTheCheck) {
  DeliveryReport report;
  report.root = "/deliveries/Album Stems";
  // A report with no spec filled in still gives a full title, with "an untitled spec" and revision
  // 1; an empty time drops the "checked" part along with its separator.
  EXPECT_EQ(spec_title_text(report, ""), "Album Stems against an untitled spec (revision 1)");

  report.spec.name = "Netflix";
  report.spec.revision = 4;
  report.spec.author = "Acme Post";
  report.spec.origin = Origin{OriginKind::Customer, "", "", false, "2024-01-02", 3};
  EXPECT_EQ(spec_title_text(report, "14 Nov 2023, 22:13"),
            "Album Stems against Netflix (revision 4) from Acme Post \u00b7 checked 14 Nov 2023, 22:13");

  report.spec.origin->changed_by_you = true;
  EXPECT_EQ(spec_title_text(report, "14 Nov 2023, 22:13"),
            "Album Stems against Netflix (revision 4) from Acme Post (changed by you) \u00b7 checked 14 Nov 2023, "
            "22:13");
  // Without an author the "from" part goes, but the mark for a changed spec stays and moves up
  // behind the revision.
  report.spec.author.clear();
  EXPECT_EQ(spec_title_text(report, ""), "Album Stems against Netflix (revision 4) (changed by you)");
}

// Trailing slashes and a final "." are ignored when looking for the last part, though
// std::filesystem's filename() would give an empty path or "." for them. A final ".." names no
// folder, so "/deliveries/.." comes back whole, as "/" does. A byte that isn't valid UTF-8 becomes
// U+FFFD, which keeps the name printable.
TEST(DeliveryFolderName, IsTheLastPartOfTheFolderOrTheWholeFolderWhenItHasNone) {
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {"/deliveries/Album", "Album"},
      {"/deliveries/Album/", "Album"},
      {"/deliveries/Album//", "Album"},
      {"/deliveries/Album/.", "Album"},
      {"Album Stems", "Album Stems"},
      {"deliveries/B", "B"},
      {"/deliveries/Mix\xff", "Mix\ufffd"},
      {"/", "/"},
      {"/deliveries/..", "/deliveries/.."},
      {"..", ".."},
      {".", "."},
      {"", ""},
  };
  for (const auto& [root, name] : cases) {
    DeliveryReport report;
    report.root = root;
    // The report's name and the plain path's name must agree for every root in the table.
    EXPECT_EQ(delivery_folder_name(report), name) << root;
    EXPECT_EQ(folder_display_name(root), name) << root;
  }
}

}  // namespace
}  // namespace vorn::delivery
