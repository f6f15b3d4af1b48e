/*
 * Pins how a cutdown candidate is compared, named and written as text. Two hand-made candidates,
 * one on the song's own ending and one on a button ending, run through the tests and between them
 * fill and leave out the optional fields. An EditId names a candidate by segments and ending, the
 * identity text writes those same two parts, and the JSON text covers the other fields as well.
 */
#include "core/edits/candidate.hpp"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vorn::edits {
namespace {

using cutdown::Candidate;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A two-piece edit on the song's own ending with every field a real ending can hold, named in declared order.
Candidate real_ending_edit() {
  return Candidate{
      .segments = {{0, 8}, {16, 24}},
      .join_q = {0.731},
      .score = 0.5,
      .hook_at = 12.25,
      .lead_shift = {-0.54},
      .drum_shift = {-1.0},
      .carry = {{.pickup = true, .fill = true, .finer = false}},
      .kind = "intro → ending",
      .end_kind = "real",
      .button = std::nullopt,
      .button_bar = std::nullopt,
      .tail_kept = 2.5,
      .tail_natural = 3.25,
      .pad = 0.0,
      .confidence = "Likely",
      .head_wait = std::nullopt,
      .head_through = false,
      .pickup = 0.375,
  };
}

// One segment means no joins, so the per-join lists stay empty. Fields not set here keep their
// defaults, which the JSON test below relies on.
Candidate button_edit() {
  Candidate c;
  c.segments = {{4, 12}};
  c.score = 0.25;
  c.kind = "hook (button ending)";
  c.end_kind = "button";
  c.button = 1.5;
  c.button_bar = 12;
  c.head_wait = 0.16;
  return c;
}

TEST(CandidateRecord, ACopyIsEqualUntilOneOfThemIsGivenAConfidenceWord) {
  const Candidate made = button_edit();
  Candidate copy = made;
  EXPECT_EQ(copy, made);
  copy.confidence = "Unsure";
  EXPECT_NE(copy, made);
}

// Equality compares the doubles themselves, and NaN is unequal to itself, also inside a list such
// as lead_shift. So == can't be used to tell that such a candidate is unchanged; its JSON text
// can, because NaN is written there as null.
TEST(CandidateRecord, AFloatThatIsNaNMakesACandidateUnequalEvenToItsCopy) {
  Candidate made = real_ending_edit();
  made.tail_kept = kNaN;
  const Candidate copy = made;
  EXPECT_NE(copy, made);
  made = real_ending_edit();
  made.lead_shift = {kNaN};
  EXPECT_NE(Candidate(made), made);
}

// An empty ending in the id matches any ending. A named one must match letter for letter, and the
// segments must be the same in number, order and bounds.
TEST(EditId, NamesACandidateBySegmentsAndOptionallyItsEnding) {
  const Candidate c = real_ending_edit();
  struct Case {
    const char* what;
    EditId id;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"the same segments, no ending named", {{{0, 8}, {16, 24}}, ""}, true},
      {"the same segments and ending", {{{0, 8}, {16, 24}}, "real"}, true},
      {"another ending", {{{0, 8}, {16, 24}}, "button"}, false},
      {"the ending in other letters", {{{0, 8}, {16, 24}}, "Real"}, false},
      {"the segments in another order", {{{16, 24}, {0, 8}}, ""}, false},
      {"only the first segment", {{{0, 8}}, ""}, false},
      {"a segment ending elsewhere", {{{0, 8}, {16, 23}}, ""}, false},
  };
  for (const Case& e : cases) EXPECT_EQ(edit_id_matches(e.id, c), e.matches) << e.what;
  // An id taken from a candidate carries its ending, so it is the strict form and not the one that
  // matches any ending.
  EXPECT_EQ(edit_id_of(c), (EditId{{{0, 8}, {16, 24}}, "real"}));
  EXPECT_TRUE(edit_id_matches(edit_id_of(button_edit()), button_edit()));
}

TEST(EditId, ItsJsonFormHasSegmentsAndACamelCaseEndKindLeftOutWhenEmpty) {
  EXPECT_EQ(json::write_compact(EditId{{{0, 8}, {16, 24}}, "real"}),
            R"({"segments":[[0,8],[16,24]],"endKind":"real"})");
  EXPECT_EQ(json::write_compact(EditId{{{3, 5}}, ""}), R"({"segments":[[3,5]]})");
  EXPECT_EQ(json::read_text<EditId>(R"({"segments":[[0,8],[16,24]],"endKind":"button"})"),
            (EditId{{{0, 8}, {16, 24}}, "button"}));
  // Reading does not judge the segments: an empty list is accepted here, and it is left to the
  // user of the id to refuse it.
  EXPECT_EQ(json::read_text<EditId>(R"({"segments":[]})"), EditId{});
  // Gives the word "read" on success, so a result unequal to "read" proves an error without fixing
  // its wording.
  const auto refused = [](std::string_view text) {
    const auto read = json::read_text<EditId>(text);
    return read ? std::string("read") : read.error().message;
  };
  EXPECT_NE(refused(R"({"endKind":"real"})").find("missing field `segments`"), std::string::npos);
  EXPECT_NE(refused(R"({"segments":[[0,8,9]]})"), "read");
  // Bar numbers are unsigned, so a negative one has to be refused and not wrapped into a huge
  // number.
  EXPECT_NE(refused(R"({"segments":[[0,-8]]})"), "read");
}

TEST(CandidateTexts, TheIdentityTextListsTheSegmentsThenTheEnding) {
  EXPECT_EQ(candidate_identity_text(real_ending_edit()), "[(0, 8), (16, 24)]real");
  EXPECT_EQ(candidate_identity_text(button_edit()), "[(4, 12)]button");
  Candidate none;
  none.end_kind = "real";
  // With no segments the brackets are still written, and the ending follows without a separator.
  EXPECT_EQ(candidate_identity_text(none), "[]real");
}

TEST(CandidateTexts, TheJsonTextWritesFieldsInOrderAndOptionalOnesOnlyWhenThere) {
  // The optional pad of 0.0 is written because it is set, while button, button_bar and head_wait
  // are absent. A false head_through is left out as well.
  EXPECT_EQ(candidate_json_text(real_ending_edit()),
            R"({"segments":[[0,8],[16,24]],"join_q":[0.731],"score":0.5,"hook_at":12.25,"lead_shift":[-0.54],)"
            R"("drum_shift":[-1.0],"carry":[{"pickup":true,"fill":true,"finer":false}],"kind":"intro → ending",)"
            R"("end_kind":"real","tail_kept":2.5,"tail_natural":3.25,"pad":0.0,"confidence":"Likely",)"
            R"("pickup":0.375})");
  Candidate through = button_edit();
  through.head_wait.reset();
  through.head_through = true;
  through.score = kNaN;
  // Empty lists are written as [] and the NaN score as null. The middle piece needs the x
  // delimiter because the text "ending)" followed by a quote would close a plain raw string.
  EXPECT_EQ(candidate_json_text(through),
            R"({"segments":[[4,12]],"join_q":[],"score":null,"hook_at":0.0,"lead_shift":[],"drum_shift":[],)"
            R"x("carry":[],"kind":"hook (button ending)","end_kind":"button","button":1.5,"button_bar":12,)x"
            R"("head_through":true})");
  EXPECT_NE(candidate_json_text(button_edit()).find(R"("button_bar":12,"head_wait":0.16})"), std::string::npos);
}

TEST(CandidateTexts, CandidatesDifferingInAnyFieldGiveDifferentJsonTexts) {
  const Candidate base = real_ending_edit();
  // Each change touches one field of a fresh copy. Two of them tell an absent value from zero:
  // head_wait goes from unset to 0.0, and pad from 0.0 to unset.
  const std::vector<std::function<void(Candidate&)>> changes = {
      [](Candidate& c) { c.confidence = "Unsure"; },
      [](Candidate& c) { c.confidence.reset(); },
      [](Candidate& c) { c.carry[0].finer = true; },
      [](Candidate& c) { c.head_wait = 0.0; },
      [](Candidate& c) { c.pad.reset(); },
      [](Candidate& c) { c.drum_shift[0] = -0.5; },
      [](Candidate& c) { c.segments[1].second = 25; },
      [](Candidate& c) { c.tail_natural = 3.0; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Candidate changed = base;
    changes[i](changed);
    EXPECT_NE(candidate_json_text(changed), candidate_json_text(base)) << "change " << i;
  }
}

}  // namespace
}  // namespace vorn::edits
