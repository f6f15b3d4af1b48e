/*
 * Checks how further edits are listed, described, counted and delivered once a length has its own
 * ranked choices. A fake search returns lists keyed by grid step and a button flag, and records
 * each request, so the tests can tell a list that was searched for from one that was reused or
 * never needed. The planner keeps lists between contexts, which is why a test that counts searches
 * in a loop builds a new planner and clears the record on each round.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/variants.hpp"
#include "tests/core/edits/fake_searches.hpp"

namespace vorn::edits {
namespace {

using test::candidate;

// Holds the planner, the fake search and preferences built from no records. Contexts are made from
// the current planner, so a test that replaces it must make its contexts afterwards.
struct Variants : ::testing::Test {
  std::unique_ptr<CutdownPlanner> planner = test::planner_of(test::edit_map(test::twelve_bars()));
  test::FakeVariants fake;
  ChoicePreferences none = test::records(0);

  VariantContext context_of(double length, std::uint64_t step, std::string own_end = "real",
                            const ChoicePreferences* preferences = nullptr) {
    // The own list is one candidate over bars 0 to 8. Its ending matters: a "real" one leaves
    // button endings to offer as variants, a "button" one doesn't.
    SearchResult own = test::result_of(length, step, {candidate({{0, 8}}, own_end)});
    auto context =
        another_edit_context(*planner, own.summary, own.ranked, preferences ? *preferences : none, fake.search());
    EXPECT_TRUE(context);
    return *context;
  }
};

// Variant 1 is the finer grid, 2 is button endings on the same grid, and 3 is both together. A
// step of 4 is refined to 2 and a step of 2 to 1, while steps of 1 and 3 lead to no finer search.
// Variant 3 at step 4 asks for {4, true} before {2, true}, because a finer list leaves out what
// the coarser one already has.
TEST_F(Variants, SearchOneStepFinerAndOnButtonsAsTheirNumberSays) {
  struct Case {
    double length;
    std::uint64_t step;
    std::size_t variant;
    std::vector<std::pair<std::uint64_t, bool>> asked;  // the searches run, the coarser one first
  };
  const std::vector<Case> cases = {
      {12, 2, 1, {{1, false}}}, {30, 4, 1, {{2, false}}},           {30, 1, 1, {}}, {30, 3, 3, {}},
      {30, 4, 2, {{4, true}}},  {30, 4, 3, {{4, true}, {2, true}}}, {12, 0, 1, {}},  // a step of 0 reads as 1, which
                                                                                     // has no finer grid
  };
  for (const Case& c : cases) {
    fake.asked.clear();
    // Without a new planner, a list kept from an earlier case could answer this one, and the
    // record would stay empty.
    planner = test::planner_of(test::edit_map(test::twelve_bars()));
    VariantContext context = context_of(c.length, c.step);
    // The fake has no lists here, so each result is empty and only the recorded requests tell the
    // cases apart.
    EXPECT_TRUE(variant_list(context, c.variant).empty());
    EXPECT_EQ(fake.asked, c.asked) << c.step << " " << c.variant;
  }
}

// When the own choices already end on a button, variants 2 and 3 are empty without a search.
// Variant 1 still refines the grid, from 4 to 2, and keeps the button flag so that its edits end
// like the own ones.
TEST_F(Variants, OwnButtonLeavesNoOtherEndingAndSearchesTheFinerGridOnButtons) {
  VariantContext context = context_of(30, 4, "button");
  EXPECT_TRUE(variant_list(context, 2).empty());
  EXPECT_TRUE(variant_list(context, 3).empty());
  EXPECT_TRUE(fake.asked.empty());
  (void)variant_list(context, 1);
  EXPECT_EQ(fake.asked, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}}));
}

TEST_F(Variants, FinerGridLeavesOutTheSegmentsOfTheCoarserListAndCapsItsLength) {
  fake.lists[{2, false}] = {candidate({{0, 8}}, "button"), candidate({{0, 2}, {4, 10}}), candidate({{2, 10}})};
  VariantContext context = context_of(30, 4);
  const CandidateList& finer = variant_list(context, 1);
  ASSERT_EQ(finer.size(), 2u);  // {0, 8} is variant 0's, whatever its ending
  EXPECT_EQ(finer[0].segments, (std::vector<BarSegment>{{0, 2}, {4, 10}}));
  EXPECT_EQ(finer[0].confidence, "Likely");

  std::vector<cutdown::Candidate> many;
  // Candidate k starts at bar k, so its first bar is also its place in the list. A last entry
  // starting at kVariantListCap - 1 shows that the cap keeps the front of the list in its order.
  for (std::uint64_t k = 0; k < 6000; ++k) many.push_back(candidate({{k, k + 1}}, "button"));
  fake.lists[{4, true}] = many;
  VariantContext wide = context_of(31, 4);
  const CandidateList& buttons = variant_list(wide, 2);
  ASSERT_EQ(buttons.size(), kVariantListCap);
  EXPECT_EQ(buttons.back().segments.front().first, kVariantListCap - 1);
}

TEST_F(Variants, AreSharedThroughThePlannerOnlyWhileNothingIsLearnt) {
  // The limit lies between these two counts. With 4 records the second context reuses the first
  // one's list, so there is one search; with 5 the preferences count as learnt, and each context
  // searches for itself.
  for (const std::uint64_t n : {4u, 5u}) {
    planner = test::planner_of(test::edit_map(test::twelve_bars()));
    fake.asked.clear();
    const ChoicePreferences prefs = test::records(n);
    VariantContext first = context_of(30, 4, "real", &prefs);
    (void)variant_list(first, 2);
    VariantContext second = context_of(30, 4, "real", &prefs);
    (void)variant_list(second, 2);
    EXPECT_EQ(fake.asked.size(), n >= 5 ? 2u : 1u) << n;
  }
}

// Positions count from 0 and the text from 1, so position 2 of 17 reads "number 3 of 17". The grid
// named is the finer one: step 4 gives "every 2 bars" and step 2 gives "any bar". Variants 2 and 3
// set made_ending, as their endings differ from the own choices'.
TEST(VariantNotes, SayWhereAnAskedEditCameFrom) {
  const std::vector<cutdown::Candidate> own(17, candidate({{0, 8}}));
  struct Case {
    std::uint64_t step;
    std::size_t variant;
    std::size_t position;
    std::string say;
    bool made_ending;
  };
  const std::vector<Case> cases = {
      {4, 0, 2, "Another edit, as you asked: number 3 of 17 in Vorn's own order for this length.", false},
      {4, 1, 0, "Another edit, as you asked: it sits on a finer grid (every 2 bars) than Vorn's own choices use.",
       false},
      {2, 1, 0, "Another edit, as you asked: it sits on a finer grid (any bar) than Vorn's own choices use.", false},
      {4, 2, 5, "Another edit, as you asked: Vorn's own choices end on the song's own ending.", true},
      {2, 3, 0,
       "Another edit, as you asked: it sits on a finer grid (any bar) than Vorn's own choices use, and Vorn's own "
       "choices end on the song's own ending.",
       true},
  };
  for (const Case& c : cases) {
    const AskedNote note = asked_note(c.step, own, c.variant, c.position);
    EXPECT_EQ(note.say, c.say);
    EXPECT_EQ(note.made_ending, c.made_ending) << c.variant;
  }
}

// Adds a maker that notes each edit it is asked to make, with the text of its note, and an own
// search that returns the same two candidates for any length and step.
struct Delivery : Variants {
  std::vector<std::pair<std::vector<BarSegment>, std::string>> made;
  AskedEditMaker maker() {
    return [this](const cutdown::Candidate& c, double length, AskedNote note) {
      // The text is copied here, before the note is moved into the result below; the other way
      // round, the recorded text could be empty.
      made.emplace_back(c.segments, note.say);
      MadeCutdown m;
      m.length = length;
      m.candidate = c;
      m.asked = std::move(note);
      m.renders.emplace();
      return m;
    };
  }
  LengthSearch own_search() {
    return [](const auto&, const auto&, double length, std::uint64_t step) {
      return test::result_of(length, step, {candidate({{0, 8}}), candidate({{2, 10}})});
    };
  }
};

TEST_F(Delivery, FindsTheEditInTheVariantsItsEndingNames) {
  fake.lists[{2, false}] = {candidate({{4, 12}})};
  fake.lists[{4, true}] = {candidate({{4, 12}}, "button"), candidate({{0, 6}}, "button")};
  struct Case {
    EditId edit;
    std::vector<std::pair<std::uint64_t, bool>> searched;
    std::string say;
  };
  // The ending steers the search: "real" looks on the finer grid and "button" among the button
  // endings. An empty ending accepts either, so {4, 12} is found in the finer list first and the
  // button list is never asked for. {2, 10} is second in the own list and needs no search.
  const std::vector<Case> cases = {
      {{{{4, 12}}, "real"},
       {{2, false}},
       "Another edit, as you asked: it sits on a finer grid (every 2 bars) than Vorn's own choices use."},
      {{{{4, 12}}, "button"},
       {{4, true}},
       "Another edit, as you asked: Vorn's own choices end on the song's own ending."},
      {{{{4, 12}}, ""},
       {{2, false}},
       "Another edit, as you asked: it sits on a finer grid (every 2 bars) than Vorn's own choices use."},
      {{{{2, 10}}, ""}, {}, "Another edit, as you asked: number 2 of 2 in Vorn's own order for this length."},
  };
  for (const Case& c : cases) {
    planner = test::planner_of(test::edit_map(test::twelve_bars()));
    fake.asked.clear();
    made.clear();
    const auto delivered =
        another_edit_for_delivery(*planner, maker(), 30.0, c.edit, none, fake.search(), own_search());
    ASSERT_TRUE(delivered) << c.edit.end_kind;
    // One delivery makes exactly one edit, not every candidate looked at on the way.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, c.edit.segments);
    EXPECT_EQ(made[0].second, c.say);
    EXPECT_EQ(fake.asked, c.searched) << c.edit.end_kind;
  }
  // A button edit of the real-ending variants is none of the choices.
  fake.lists[{4, true}].clear();
  planner = test::planner_of(test::edit_map(test::twelve_bars()));
  // The own list does have bars 0 to 8, but with a real ending, so matching segments aren't enough
  // when the request names an ending.
  const auto gone =
      another_edit_for_delivery(*planner, maker(), 30.0, {{{0, 8}}, "button"}, none, fake.search(), own_search());
  ASSERT_FALSE(gone);
  EXPECT_EQ(core_error_message(gone.error()), "That edit isn't one of the choices any more: press Find edits again.");
}

TEST_F(Variants, MoreCandidatesCountsBeyondThePicksInTheirOrderOfVariants) {
  SearchResult own = test::result_of(30, 4, {candidate({{0, 8}})});
  std::vector<cutdown::Candidate> nine;
  for (std::uint64_t k = 0; k < 9; ++k) nine.push_back(candidate({{k, k + 3}}, "button"));
  fake.lists[{4, true}] = nine;
  fake.lists[{2, false}] = {candidate({{1, 9}}), candidate({{3, 11}})};
  // The one own candidate is already a pick, so the count moves on to the button endings and
  // returns their 9. It stops at the first variant with something to offer: the two finer-grid
  // candidates are neither added nor searched for.
  EXPECT_EQ(more_candidates(*planner, own.summary, own.ranked, none, fake.search()), 9u);
  EXPECT_EQ(fake.asked, (std::vector<std::pair<std::uint64_t, bool>>{{4, true}}));

  own.ranked.push_back(candidate({{2, 10}}));
  // The ranked list grows to two while the summary stays as it was, so one own candidate is left
  // beyond the picks. That 1 is the answer, ahead of the 9 button endings.
  EXPECT_EQ(more_candidates(*planner, own.summary, own.ranked, none, fake.search()), 1u);

  // With no own choices there is nothing to offer more of, so the count is 0 even though the fake
  // still has lists.
  const SearchResult refused = test::result_of(30, 4, {});
  EXPECT_EQ(more_candidates(*planner, refused.summary, refused.ranked, none, fake.search()), 0u);
}

}  // namespace
}  // namespace vorn::edits
