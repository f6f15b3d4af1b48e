/*
 * Checks the memory that lets a repeated search skip its renders: how its key is computed, and how
 * entries are stored, replaced, copied out and dropped. A search, together with the detector flag,
 * is hashed into a key, and the outcome kept under it is either a made edit or the notes of a
 * failed attempt. Most tests start from the same fixed search and outcome, built afresh on each
 * call, so a test can alter its own copy and compare it with an untouched one. The lower-level
 * functions that take a ready key are used where the key itself matters.
 */
#include "core/edits/find_cache.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/blake3.hpp"
#include "core/base/le_bytes.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/planner.hpp"

namespace vorn::edits {
namespace {

using cutdown::Candidate;

// Two runs of bars make one join, so each per-join list holds exactly one entry. Only the second
// run's start and the score vary between calls: edit(8, 0.9) plays bars 0 to 4, then 8 to 16.
Candidate edit(std::uint64_t from, double score) {
  Candidate c;
  c.segments = {{0, 4}, {from, from + 8}};
  c.join_q = {0.8};
  c.score = score;
  c.hook_at = 8.0;
  c.lead_shift = {0.0};
  c.drum_shift = {0.0};
  c.carry = {cutdown::CarryFlags{}};
  c.kind = "intro → A";
  c.end_kind = "real";
  c.tail_kept = 1.5;
  return c;
}

// The top list repeats both picks and adds a third edit. Only the first pick carries a confidence
// word, so it differs from its twin in the top list.
EditSearch search() {
  EditSearch s;
  s.length = 30.0;
  s.step = 4;
  s.picks = {edit(8, 0.9), edit(16, 0.7)};
  s.picks[0].confidence = "Likely";
  s.top = {edit(8, 0.9), edit(16, 0.7), edit(24, 0.5)};
  return s;
}

// Pins the exact byte layout: one byte for the detector flag, the length's bit pattern, the step,
// the two list counts (0 picks, 1 top), then for the candidate its runs joined to its end kind,
// and its JSON. Changing the order or a width changes every key.
TEST(FindCacheKey, IsTheDigestOfTheDetectorFlagLengthStepAndBothListsWrittenOut) {
  EditSearch s;
  s.length = 15.5;
  s.step = 2;
  s.top = {edit(8, 0.9)};
  Bytes bytes{1};
  put_le64(bytes, std::bit_cast<std::uint64_t>(15.5));
  put_le64(bytes, 2);
  put_le64(bytes, 0);
  put_le64(bytes, 1);
  put_text(bytes, "[(0, 4), (8, 16)]real");
  put_text(bytes, candidate_json_text(s.top[0]));
  Blake3Hasher hasher;
  hasher.update(std::as_bytes(std::span(bytes)));
  const std::string key = find_cache_key(s, true);
  EXPECT_EQ(key, blake3_hex(hasher.finalize()));
  EXPECT_EQ(key.size(), 64u);
}

// Each change is applied to a fresh search with the detector on, so a failure points at that one
// change, named in the message.
TEST(FindCacheKey, AnythingThatDecidesTheOutcomeChangesIt) {
  const std::string base = find_cache_key(search(), true);
  EXPECT_EQ(find_cache_key(search(), true), base);
  const std::vector<std::pair<std::string, std::function<void(EditSearch&, bool&)>>> changes = {
      {"the detector switched off", [](EditSearch&, bool& detector) { detector = false; }},
      {"a length a millisecond longer", [](EditSearch& s, bool&) { s.length = 30.001; }},
      {"a finer step", [](EditSearch& s, bool&) { s.step = 2; }},
      {"a pick's confidence word", [](EditSearch& s, bool&) { s.picks[1].confidence = "Unsure"; }},
      {"a top candidate's score", [](EditSearch& s, bool&) { s.top[2].score = 0.5000001; }},
      {"a top candidate's ending", [](EditSearch& s, bool&) { s.top[2].end_kind = "button"; }},
      {"a candidate moved from the picks to the top",
       [](EditSearch& s, bool&) {
         // Read one after the other, the lists still give 8, 16, 8, 16, 24 after this move. What
         // tells the two searches apart is the list counts, 2 and 3 before, 1 and 4 after.
         s.top.insert(s.top.begin(), s.picks.back());
         s.picks.pop_back();
       }},
      {"one candidate fewer", [](EditSearch& s, bool&) { s.top.pop_back(); }},
  };
  for (const auto& [name, change] : changes) {
    EditSearch changed = search();
    bool detector = true;
    change(changed, detector);
    EXPECT_NE(find_cache_key(changed, detector), base) << name;
  }
}

// Notes, the number found and the tally describe how the search went, so two searches that differ
// in these alone share one entry.
TEST(FindCacheKey, WhatDoesNotDecideTheOutcomeLeavesItAlone) {
  EditSearch changed = search();
  changed.notes = {"the hook phrase was cut to four bars"};
  changed.found = 99;
  changed.tally["clicks"] = 3;
  EXPECT_EQ(find_cache_key(changed, true), find_cache_key(search(), true));
}

// Gives every part of a made edit a recognisable value, so one lost on the way through the cache
// shows up in the field-by-field comparison.
RememberedOutcome made_outcome() {
  RememberedEdit made;
  made.rank = 3;
  made.candidate = edit(16, 0.7);
  made.factors = {3.0};
  made.carry = false;
  made.fixes = {"tails off", "join 1: a longer crossfade (by ear)"};
  made.judge = JoinReport{.line = 0.5,
                          .joins = {{.at = 8.0, .audibility = 0.31, .heard = false}},
                          .start = HeardMoment{.at = 0.0, .audibility = 0.1, .heard = false},
                          .ending = std::nullopt};
  made.notes = {"intro → B: join 1 clicks"};
  return RememberedOutcome{.made = std::move(made), .failed = {}};
}

// The lookup before storing must miss. Afterwards the flipped detector flag and the changed
// confidence word must each miss too, since both are part of the key.
TEST(FindCache, AMadeEntryComesBackWholeForTheSameSearchAndDetectorOnly) {
  FindCache cache;
  EXPECT_FALSE(cache.look_up(search(), true));
  cache.remember(search(), true, made_outcome());

  const auto found = cache.look_up(search(), true);
  ASSERT_TRUE(found && found->made);
  const RememberedEdit& made = *found->made;
  const RememberedOutcome outcome = made_outcome();
  const RememberedEdit& expected = *outcome.made;
  EXPECT_EQ(made.rank, expected.rank);
  EXPECT_EQ(made.candidate, expected.candidate);
  EXPECT_EQ(made.factors, expected.factors);
  EXPECT_EQ(made.carry, expected.carry);
  EXPECT_EQ(made.fixes, expected.fixes);
  EXPECT_EQ(made.judge, expected.judge);
  EXPECT_EQ(made.notes, expected.notes);
  EXPECT_TRUE(found->failed.empty());

  EXPECT_FALSE(cache.look_up(search(), false));
  EditSearch other = search();
  other.picks[0].confidence = "Unsure";
  EXPECT_FALSE(cache.look_up(other, true));
}

// Storing under an existing key swaps the whole outcome, from failed to made, and the size stays 1
// because no second entry is added.
TEST(FindCache, AFailedEntryKeepsItsNotesAndALaterStoreReplacesIt) {
  FindCache cache;
  const std::vector<std::string> notes = {"intro → A: join 1 clicks", "intro → B: failed its join checks"};
  cache.remember(search(), false, RememberedOutcome{.made = std::nullopt, .failed = notes});
  auto found = cache.look_up(search(), false);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->made);
  EXPECT_EQ(found->failed, notes);

  cache.remember(search(), false, made_outcome());
  found = cache.look_up(search(), false);
  ASSERT_TRUE(found && found->made);
  EXPECT_EQ(found->made->rank, 3u);
  EXPECT_EQ(cache.size(), 1u);
}

// A null cache or an absent key makes the store a no-op, so callers can pass either without
// checking first. Keys match exactly: "k" is found, "K" is not.
TEST(FindCache, EntriesStoredWithoutACacheOrKeyAreDropped) {
  FindCache cache;
  remember_made_cutdown(nullptr, std::string(64, 'a'), FailedFind{});
  remember_made_cutdown(&cache, std::nullopt, FailedFind{.passed_over = {"x"}});
  EXPECT_EQ(cache.size(), 0u);

  remember_made_cutdown(&cache, std::string("k"), FailedFind{.passed_over = {"x"}});
  const auto found = look_up_made_cutdown(cache, "k");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::get<FailedFind>(*found).passed_over, std::vector<std::string>{"x"});
  EXPECT_FALSE(look_up_made_cutdown(cache, "K"));
}

TEST(FindCache, KeepsAtMostItsCapDroppingTheOldestFirstStoredKey) {
  FindCache cache;
  // The bound is inclusive, so one more distinct key than the cap is stored. The last one pushes
  // out "key 0", although that key was written a second time just before "key 1".
  for (std::size_t i = 0; i <= FindCache::kMostEntries; ++i) {
    // Storing the first key again does not make it any younger.
    if (i == 1) remember_made_cutdown(&cache, std::string("key 0"), FailedFind{.passed_over = {"again"}});
    remember_made_cutdown(&cache, "key " + std::to_string(i), FailedFind{});
  }
  EXPECT_EQ(cache.size(), FindCache::kMostEntries);
  EXPECT_FALSE(look_up_made_cutdown(cache, "key 0"));
  EXPECT_TRUE(look_up_made_cutdown(cache, "key 1"));
  EXPECT_TRUE(look_up_made_cutdown(cache, "key " + std::to_string(FindCache::kMostEntries)));
}

// Spoils the score and fixes of the first answer, then looks up again: the second answer must
// still equal a fresh outcome.
TEST(FindCache, TheCopyHandedOutDoesNotChangeTheEntry) {
  FindCache cache;
  cache.remember(search(), true, made_outcome());
  auto first = cache.look_up(search(), true);
  ASSERT_TRUE(first && first->made);
  first->made->candidate.score = -1.0;
  first->made->fixes.clear();
  const auto second = cache.look_up(search(), true);
  ASSERT_TRUE(second && second->made);
  EXPECT_EQ(second->made->candidate, made_outcome().made->candidate);
  EXPECT_EQ(second->made->fixes, made_outcome().made->fixes);
}

// Both planners are const and hold equal, empty tracks, yet an outcome stored through one is not
// found through the other. The cache belongs to the planner object, not to the track's content.
TEST(FindCache, EachPlannerHasItsOwn) {
  const CutdownPlanner one(cutdown::AnalysedTrack{});
  const CutdownPlanner two(cutdown::AnalysedTrack{});
  one.find_cache().remember(search(), true, made_outcome());
  EXPECT_TRUE(one.find_cache().look_up(search(), true));
  EXPECT_FALSE(two.find_cache().look_up(search(), true));
}

}  // namespace
}  // namespace vorn::edits
