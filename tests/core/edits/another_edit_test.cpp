/*
 * Checks how one more edit of a song is searched for and offered, without rendering any audio. The
 * fixture's ask() hands another_edit a planner, a fake search, an own_search that answers with the
 * list own, and a maker that looks each candidate up in outcome to decide whether it is refused,
 * clean or heard. A test therefore fills own and outcome before it asks, then reads made for what
 * was tried and in which order. The last two tests need no fixture: they cover ending signatures
 * and reading an Ask from JSON.
 */
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/another_edit.hpp"
#include "core/json/json.hpp"
#include "tests/core/edits/fake_searches.hpp"

namespace vorn::edits {
namespace {

using test::candidate;
using Segments = std::vector<BarSegment>;

// How a made candidate comes out: refused, clean, or with its loudest heard join.
constexpr double kRefused = -1;
// Anything above this is the loudness of a heard join: the maker flags the moment as heard when
// the value is over 0.
constexpr double kClean = 0;

struct AnotherEdit : ::testing::Test {
  std::unique_ptr<CutdownPlanner> planner = test::planner_of(test::edit_map(test::twelve_bars()));
  test::FakeVariants fake;
  // Most tests ask with {0, 8} as the current edit, so this first candidate is the one that can't
  // be offered back.
  std::vector<cutdown::Candidate> own = {candidate({{0, 8}})};
  std::map<Segments, double> outcome;  // clean unless listed
  std::vector<Segments> made;
  ChoicePreferences none = test::records(0);
  std::atomic<bool> stop{false};

  // The function captures the fixture and looks at outcome when it is called, so a test may still
  // change outcome after the maker exists.
  AskedEditMaker maker() {
    return [this](const cutdown::Candidate& c, double length, AskedNote note) {
      // Logged before the outcome is known, so refused edits count as made too.
      made.push_back(c.segments);
      MadeCutdown m;
      m.length = length;
      const auto it = outcome.find(c.segments);
      const double heard = it == outcome.end() ? kClean : it->second;
      // The exact comparison of doubles holds because outcome stores this very constant. A refused
      // record goes back with a reason but no candidate, judge or renders.
      if (heard == kRefused) {
        m.refused = "every candidate failed its join checks";
        return m;
      }
      m.candidate = c;
      m.asked = std::move(note);
      JoinReport report;
      report.line = 0.5;
      report.joins = {HeardMoment{4, heard, heard > 0}};
      m.judge = report;
      m.renders = std::vector<MadeRender>{{.mix = "full", .audio = {0.0f, 0.0f}}};
      return m;
    };
  }
  Result<TriedEdit> ask(const Ask& a) {
    // Whatever is asked for, the answer is the present content of own; length and step are merely
    // passed on into the result.
    const LengthSearch own_search = [this](const auto&, const auto&, double length, std::uint64_t step) {
      return test::result_of(length, step, own);
    };
    return another_edit(*planner, maker(), a, none, stop, fake.search(), own_search);
  }
};

TEST_F(AnotherEdit, RefusesLengthsOutOfRangeAndCurrentEditsOutOfOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with both bounds, so a check written as "below 5 or above 300" would let it
  // through; it has to be refused like the others.
  for (const double length : {4.999, 300.001, nan}) {
    const auto tried = ask({.length = length, .current = {{{0, 8}}, "real"}});
    ASSERT_FALSE(tried);
    EXPECT_EQ(core_error_message(tried.error()), "A cutdown can be 5 to 300 seconds long.");
  }
  // An empty stretch, a stretch running to bar boundary 13 on the twelve_bars map, and no stretch
  // at all share one message, although the second is in ascending order.
  for (const Segments& current : {Segments{{8, 8}}, Segments{{0, 4}, {6, 13}}, Segments{}}) {
    const auto tried = ask({.length = 30, .current = {current, "real"}});
    ASSERT_FALSE(tried);
    EXPECT_EQ(core_error_message(tried.error()), "That edit's bars don't run in order: press Find edits again.");
  }
  for (const double length : {5.0, 300.0}) EXPECT_TRUE(ask({.length = length, .current = {{{0, 8}}, "real"}}));
  // The refused asks end before anything is made, and in the two at the exact bounds the one
  // candidate in own is the current edit.
  EXPECT_TRUE(made.empty());
}

TEST_F(AnotherEdit, FewerJoinsOfOneStretchSearchesNothing) {
  const auto tried = ask({.length = 30, .change = AskChange::FewerJoins, .current = {{{0, 8}}, "real"}});
  ASSERT_TRUE(tried);
  EXPECT_EQ(tried->none, "This edit is one unbroken stretch of the song: there are no joins to take out.");
  EXPECT_TRUE(fake.asked.empty());
  EXPECT_TRUE(made.empty());
}

TEST_F(AnotherEdit, OffersTheFirstCleanEditAfterTheRefusedOnes) {
  for (std::uint64_t k = 1; k <= 6; ++k) {
    own.push_back(candidate({{k, k + 5}}));
    // The sixth candidate, {6, 11}, is not listed in outcome and so comes out clean.
    if (k <= 5) outcome[{{k, k + 5}}] = kRefused;
  }
  const auto tried = ask({.length = 30, .current = {{{0, 8}}, "real"}});
  ASSERT_TRUE(tried);
  ASSERT_TRUE(tried->edit);
  EXPECT_EQ(tried->edit->segments, (Segments{{6, 11}}));
  EXPECT_EQ(tried->failed.size(), 5u);
  // Failed edits are reported in the order they were tried, each with its ending named, so that a
  // later ask can pass them back in its failed list.
  EXPECT_EQ(tried->failed.front(), (EditId{{{1, 6}}, "real"}));
  ASSERT_TRUE(tried->made && tried->made->asked);
  EXPECT_FALSE(tried->made->renders) << "the renders travel beside the made edit";
  EXPECT_TRUE(tried->renders);
  // The number is the place in the whole list, current edit included: {0, 8} is 1, the five
  // refused ones are 2 to 6, and {6, 11} is 7.
  EXPECT_EQ(tried->made->asked->say, "Another edit, as you asked: number 7 of 7 in Vorn's own order for this length.");
}

TEST_F(AnotherEdit, StopsAfterEightMadeEdits) {
  for (std::uint64_t k = 1; k <= 9; ++k) {
    own.push_back(candidate({{k, k + 3}}));
    // The ninth edit would pass, so an offer here would mean that the limit of eight had been
    // overrun.
    outcome[{{k, k + 3}}] = k <= 8 ? kRefused : kClean;
  }
  const auto tried = ask({.length = 30, .current = {{{0, 8}}, "real"}});
  ASSERT_TRUE(tried);
  EXPECT_EQ(made.size(), 8u);
  EXPECT_EQ(tried->none,
            "Vorn cut 8 more 30 s edits and each failed a join check (a click, a jump in level or tone, or a chopped "
            "word), so none is offered. Press again to keep looking.");
}

TEST_F(AnotherEdit, HoldsTheQuietestHeardEditOfThePassAndMakesItAgain) {
  struct Case {
    double first, second;
    Segments offered;
  };
  // Both edits have a heard join in each case, so the quieter is offered; at 0.7 against 0.7 the
  // earlier one stays.
  for (const Case& c : {Case{0.8, 0.6, {{2, 6}}}, Case{0.6, 0.8, {{1, 5}}}, Case{0.7, 0.7, {{1, 5}}}}) {
    made.clear();
    // A new planner for each case keeps anything the last one held from reaching this case; made,
    // own and outcome are reset for the same reason.
    planner = test::planner_of(test::edit_map(test::twelve_bars()));
    own = {candidate({{0, 8}}), candidate({{1, 5}}), candidate({{2, 6}})};
    outcome = {{{{1, 5}}, c.first}, {{{2, 6}}, c.second}};
    fake.lists[{2, false}] = {candidate({{3, 7}})};  // clean, but in a later pass
    const auto tried = ask({.length = 30, .current = {{{0, 8}}, "real"}});
    ASSERT_TRUE(tried && tried->edit);
    EXPECT_EQ(tried->edit->segments, c.offered) << c.first << " " << c.second;
    // The third entry repeats the winner: it is made a second time once the pass is over. {3, 7}
    // is absent, so a held edit ends the search before the later pass, even though a clean one
    // waits there.
    EXPECT_EQ(made, (std::vector<Segments>{{{1, 5}}, {{2, 6}}, c.offered}));
  }
}

TEST_F(AnotherEdit, TellsEachChangeWhyNothingIsOffered) {
  own.push_back(candidate({{1, 9}}));
  own.push_back(candidate({{0, 4}, {6, 10}}));
  // With all three refused, the count in each sentence shows how many candidates the change let
  // through. Start leaves just {1, 9}, since the two-piece edit also starts at 0; Any leaves two;
  // FewerJoins leaves all three, having 0, 0 and 1 joins against the current edit's 2.
  for (const Segments& s : {Segments{{0, 8}}, Segments{{1, 9}}, Segments{{0, 4}, {6, 10}}}) outcome[s] = kRefused;
  struct Case {
    AskChange change;
    double length;
    std::vector<EditId> seen;
    std::string none;
  };
  const std::vector<Case> cases = {
      {AskChange::Start,
       12.5,
       {},
       "No other 12.5 s edit that passes Vorn's rules starts anywhere else. (1 more was cut just now and failed a "
       "join check.)"},
      {AskChange::Any,
       29.9996,
       {},
       "There is no other 29.9996 s edit of this song that passes Vorn's rules: the ones listed here are all of "
       "them. (2 more were cut just now and failed a join check.)"},
      {AskChange::FewerJoins,
       30,
       {{{{0, 5}}, ""}},
       "No other 30 s edit with fewer joins passes Vorn's rules: the ones listed here are all of them. (3 more were "
       "cut just now and failed a join check.)"},
  };
  for (const Case& c : cases) {
    planner = test::planner_of(test::edit_map(test::twelve_bars()));
    // FewerJoins needs a current edit with joins to take out, or the ask ends before any search.
    const EditId current =
        c.change == AskChange::FewerJoins ? EditId{{{0, 2}, {4, 6}, {8, 10}}, "real"} : EditId{{{0, 8}}, "real"};
    const auto tried = ask({.length = c.length, .change = c.change, .current = current, .seen = c.seen});
    ASSERT_TRUE(tried);
    EXPECT_FALSE(tried->edit);
    EXPECT_EQ(tried->none, c.none);
  }
}

TEST_F(AnotherEdit, SkipsSeenAndFailedEditsAndStopsWhenAsked) {
  own.push_back(candidate({{1, 9}}));
  own.push_back(candidate({{2, 10}}, "button"));
  own.push_back(candidate({{3, 11}}));
  // The seen {1, 9} names no ending and so matches whatever ending the candidate has. The empty
  // stretch {5, 5} matches nothing, and does not make the ask fail as it would in current.
  const auto tried = ask({.length = 30,
                          .current = {{{0, 8}}, "real"},
                          .seen = {{{{1, 9}}, ""}, {{{5, 5}}, ""}},
                          .failed = {{{{2, 10}}, "button"}}});
  ASSERT_TRUE(tried && tried->edit);
  EXPECT_EQ(tried->edit->segments, (Segments{{3, 11}}));
  stop = true;
  // Without the seen and failed lists there are three edits left to offer, so the flag alone
  // explains the empty answer. Stopping is a result with a sentence, not an error.
  const auto stopped = ask({.length = 30, .current = {{{0, 8}}, "real"}});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->none, "Stopped: no other edit was offered.");
}

TEST(AnotherEditParts, EndingSignaturesCountTheLastBarsOfTheLength) {
  const Segments a = {{0, 4}, {9, 12}};
  const Segments b = {{0, 2}, {6, 7}, {10, 12}};
  // Counted back from the end, a gives 11, 10, 9 and b gives 11, 10, 6. They agree at 12 s, so no
  // more than two bars can count there.
  EXPECT_EQ(ending_signature(a, false, 12), ending_signature(b, false, 12));
  EXPECT_NE(ending_signature(a, false, 30), ending_signature(b, false, 30));
  EXPECT_NE(ending_signature(a, true, 12), ending_signature(a, false, 12));
  // Bars are listed last first, and four count at 30 s: bar 0, the fifth from the end, is left
  // out.
  EXPECT_EQ(ending_signature(b, false, 30).bars, (std::vector<std::uint64_t>{11, 10, 6, 1}));
}

TEST(AnotherEditParts, AsksReadFromJson) {
  const auto full = json::read_text<Ask>(
      R"({"length":12.5,"change":"fewerJoins","current":{"segments":[[0,4],[6,8]],"endKind":"real"},)"
      R"("seen":[{"segments":[[2,6]]}],"failed":[]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->change, AskChange::FewerJoins);
  EXPECT_EQ(full->current, (EditId{{{0, 4}, {6, 8}}, "real"}));
  EXPECT_EQ(full->seen, (std::vector<EditId>{{{{2, 6}}, ""}}));
  // change, seen, failed and endKind may be missing; length and current are given here.
  const auto least = json::read_text<Ask>(R"({"length":30,"current":{"segments":[[0,8]]}})");
  ASSERT_TRUE(least);
  EXPECT_EQ(least->change, AskChange::Any);
  EXPECT_TRUE(least->seen.empty() && least->failed.empty());
  EXPECT_FALSE(json::read_text<Ask>(R"({"length":30})"));
  // An unknown change is an error and does not fall back to Any.
  EXPECT_FALSE(json::read_text<Ask>(R"({"length":30,"change":"louder","current":{"segments":[[0,8]]}})"));
}

}  // namespace
}  // namespace vorn::edits
