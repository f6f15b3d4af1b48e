/*
 * Checks how tagger scores and measured sound features turn into an instrument group, a confidence
 * and a reason text. The first two tests guard the class table, which ties a position in the
 * 527-long score list to a group and a weight. The rest feed hand-built input to
 * classify_instrument and heard_sounds. Apart from the silence test, the classify_instrument tests
 * start from an active sound with nothing else set, so the few fields or scores a test changes
 * explain its result. The tests share no state: each builds its own summary and scores.
 */
#include "core/analysis/classify.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace vorn::analysis {
namespace {

// A sound that is active but otherwise all zeros: no attack, no onsets, no tonality.
SoundSummary plain_active_sound() {
  SoundSummary s;
  s.active_share = 1.0f;
  return s;
}

// Builds a list that is zero except at the given class indexes. The default length is the one
// classify_instrument takes as the tagger's. Indexes are written unchecked, so each must be below
// `count`.
std::vector<float> tagger_scores(std::initializer_list<std::pair<std::size_t, float>> set, std::size_t count = 527) {
  std::vector<float> scores(count, 0.0f);
  for (const auto& [index, value] : set) {
    scores[index] = value;
  }
  return scores;
}

// Searches by group because the candidates are ordered by score, not by group. ADD_FAILURE is used
// since a fatal assertion can't return a value; -1 lies below the scores expected here, so the
// caller's comparison fails too.
float score_of(const InstrumentGuess& guess, lexicon::TrackGroup group) {
  for (const auto& c : guess.candidates) {
    if (c.group == group) {
      return c.score;
    }
  }
  ADD_FAILURE() << "no candidate for group " << static_cast<int>(group);
  return -1.0f;
}

TEST(TaggerClassTable, HoldsTheGroupsRowsInClassOrder) {
  const auto table = tagger_classes();
  ASSERT_EQ(table.size(), 148u);
  // Strictly rising indexes also rule out a class listed twice.
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(table[i - 1].index, table[i].index) << "row " << i;
  }
  std::map<lexicon::TrackGroup, int> rows;
  for (const auto& row : table) {
    ++rows[row.group];
    // An index under 527 stays inside a full score list, and a weight in (0, 1] can lower a
    // class's score but not raise it or wipe it out.
    EXPECT_LT(row.index, 527) << row.name;
    EXPECT_GT(row.weight, 0.0f) << row.name;
    EXPECT_LE(row.weight, 1.0f) << row.name;
  }
  const std::map<lexicon::TrackGroup, int> expected = {
      {lexicon::TrackGroup::Drums, 26},  {lexicon::TrackGroup::Bass, 2},    {lexicon::TrackGroup::Guitars, 15},
      {lexicon::TrackGroup::Keys, 15},   {lexicon::TrackGroup::Synths, 11}, {lexicon::TrackGroup::StringsBrass, 18},
      {lexicon::TrackGroup::Vocals, 31}, {lexicon::TrackGroup::Fx, 30}};
  // Comparing whole maps also catches a row under a group that is not expected at all. The counts
  // add up to the 148 rows checked above.
  EXPECT_EQ(rows, expected);
}

TEST(TaggerClassTable, SpotRowsMatchTheAudioSetOrder) {
  struct Case {
    std::uint16_t index;
    const char* name;
    lexicon::TrackGroup group;
    float weight;
  };
  const Case cases[] = {
      {0, "Speech", lexicon::TrackGroup::Vocals, 0.8f},
      {27, "Singing", lexicon::TrackGroup::Vocals, 1.0f},
      {142, "Bass guitar", lexicon::TrackGroup::Bass, 1.0f},
      {168, "Bass drum", lexicon::TrackGroup::Drums, 1.0f},
      {175, "Rattle (instrument)", lexicon::TrackGroup::Drums, 0.9f},
      {195, "Wind instrument, woodwind instrument", lexicon::TrackGroup::StringsBrass, 0.9f},
      {462, "Electronic tuner", lexicon::TrackGroup::Guitars, 0.25f},
      {521, "Pink noise", lexicon::TrackGroup::Fx, 0.7f},
  };
  const auto table = tagger_classes();
  for (const auto& c : cases) {
    // Looked up by index because a row's position is not its class index: 148 rows are spread over
    // 527 classes. The assertion below has to stop the test before an end iterator is read.
    const auto row = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.index == c.index; });
    ASSERT_NE(row, table.end()) << c.index;
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->group, c.group) << c.name;
    EXPECT_EQ(row->weight, c.weight) << c.name;
  }
}

TEST(ClassifyInstrument, SilenceGivesNothingButOneOnsetIsHeard) {
  SoundSummary silent;
  // The activity limit lies above 0.004 and no higher than 0.005, which is still heard below. A
  // single onset is enough to be heard under that limit, so a very short hit in a long silence
  // still gets a guess.
  silent.active_share = 0.004f;
  EXPECT_FALSE(classify_instrument(silent, std::nullopt).has_value());
  silent.onset_count = 1;
  EXPECT_TRUE(classify_instrument(silent, std::nullopt).has_value());
  SoundSummary barely_active;
  barely_active.active_share = 0.005f;
  EXPECT_TRUE(classify_instrument(barely_active, std::nullopt).has_value());
}

TEST(ClassifyInstrument, PlainSoundWithoutTheTaggerIsFx) {
  // 526 scores are too few to be the tagger's, so they count as none.
  const auto short_list = tagger_scores({}, 526);
  // The second entry is a view into `short_list`, which therefore has to outlive the loop.
  for (const auto& scores :
       {std::optional<std::span<const float>>{}, std::optional<std::span<const float>>{short_list}}) {
    const auto guess = classify_instrument(plain_active_sound(), scores);
    ASSERT_TRUE(guess.has_value());
    // Groups at zero are listed too, strongest first, with equal scores in group order.
    const std::vector<InstrumentCandidate> expected = {
        {lexicon::TrackGroup::Fx, 1.0f},           {lexicon::TrackGroup::Synths, 0.5f},
        {lexicon::TrackGroup::Drums, 0.0f},        {lexicon::TrackGroup::Bass, 0.0f},
        {lexicon::TrackGroup::Guitars, 0.0f},      {lexicon::TrackGroup::Keys, 0.0f},
        {lexicon::TrackGroup::StringsBrass, 0.0f}, {lexicon::TrackGroup::Vocals, 0.0f}};
    EXPECT_EQ(guess->candidates, expected);
    EXPECT_EQ(guess->group, lexicon::TrackGroup::Fx);
    // A top of 1.0 with a lead of 0.5 would be High if the tagger had been used; without it the
    // confidence stops at Medium.
    EXPECT_EQ(guess->confidence, lexicon::Confidence::Medium);
    EXPECT_EQ(guess->reason, "From its pitch, tone and rhythm");
  }
}

TEST(ClassifyInstrument, SilentTaggerHalvesTheRulesAndDropsTheRuleOnlyGroups) {
  // A full-length list of zeros means the tagger listened and heard nothing, which differs from
  // having no tagger. Fx falls from 1.0 to 0.5, while synths fall from 0.5 to 0 instead of 0.25.
  const auto zeros = tagger_scores({});
  const auto guess = classify_instrument(plain_active_sound(), zeros);
  ASSERT_TRUE(guess.has_value());
  EXPECT_FLOAT_EQ(score_of(*guess, lexicon::TrackGroup::Fx), 0.5f);
  EXPECT_FLOAT_EQ(score_of(*guess, lexicon::TrackGroup::Synths), 0.0f);
  EXPECT_EQ(guess->group, lexicon::TrackGroup::Fx);
  EXPECT_EQ(guess->confidence, lexicon::Confidence::High);  // tagger used, top 0.5, lead 0.5
}

TEST(ClassifyInstrument, BassGuitarIsNotAlsoCountedAsGuitar) {
  struct Case {
    float bass_guitar;
    float guitar;
    float low_band;  // B0, so that low = B0
    float guitars_score;
  };
  const Case cases[] = {
      {0.4f, 0.5f, 0.5f, 0.0f},   // 0.75 × 0.5 = 0.375 ≤ 0.4: the guitar rows are left out
      {0.4f, 0.6f, 0.5f, 0.6f},   // 0.45 > 0.4: they count
      {0.4f, 0.5f, 0.3f, 0.5f},   // not low enough for the rule
      {0.29f, 0.2f, 0.5f, 0.2f},  // bass guitar too weak for the rule
  };
  // Leaving out the guitar rows takes three things at once: a strong enough bass guitar, a low
  // enough sound, and 0.75 × guitar no greater than bass guitar. The last three cases each break
  // one. In the fourth, 0.75 × 0.2 = 0.15 is under 0.29, so only the bass guitar's strength fails.
  for (const auto& c : cases) {
    auto summary = plain_active_sound();
    summary.band_shares[0] = c.low_band;
    const auto scores = tagger_scores({{142, c.bass_guitar}, {140, c.guitar}});
    const auto guess = classify_instrument(summary, scores);
    ASSERT_TRUE(guess.has_value());
    EXPECT_NEAR(score_of(*guess, lexicon::TrackGroup::Guitars), c.guitars_score, 1e-6)
        << "bass guitar " << c.bass_guitar << ", guitar " << c.guitar << ", low " << c.low_band;
  }
}

TEST(ClassifyInstrument, ReasonNamesTheTwoStrongestClassesOfTheGroup) {
  struct Case {
    std::vector<std::pair<std::size_t, float>> scores;
    lexicon::TrackGroup group;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{{168, 0.9f}, {162, 0.8f}, {165, 0.3f}}, lexicon::TrackGroup::Drums, "Sounds like bass drum, drum kit"},
      // Evidence of another group is not named; a weight-1 class at exactly 0.05 is no evidence.
      {{{27, 0.9f}, {168, 0.4f}, {28, 0.05f}}, lexicon::TrackGroup::Vocals, "Sounds like singing"},
      // Weighted: "Electronic tuner" 0.15 × 0.25 is below the evidence floor, 0.25 × 0.25 is not.
      {{{140, 0.3f}, {462, 0.15f}}, lexicon::TrackGroup::Guitars, "Sounds like guitar"},
      {{{140, 0.3f}, {462, 0.25f}}, lexicon::TrackGroup::Guitars, "Sounds like guitar, electronic tuner"},
      // Heard, but none of it clearly enough to be named.
      {{{158, 0.04f}}, lexicon::TrackGroup::Fx, "From its pitch, tone and rhythm"},
  };
  // The floor is 0.05 on score times weight and has to be exceeded: the tuner reaches 0.15 × 0.25
  // = 0.0375 in one case and 0.25 × 0.25 = 0.0625 in the other. In the drums case the third class
  // clears it too but is cut by the limit of two names.
  for (const auto& c : cases) {
    // Filled by hand because tagger_scores takes an initializer list, which a vector can't be
    // turned into.
    std::vector<float> scores(527, 0.0f);
    for (const auto& [i, v] : c.scores) {
      scores[i] = v;
    }
    const auto guess = classify_instrument(plain_active_sound(), scores);
    ASSERT_TRUE(guess.has_value());
    EXPECT_EQ(guess->group, c.group) << c.reason;
    EXPECT_EQ(guess->reason, c.reason);
  }
}

TEST(ClassifyInstrument, CueTextsFollowTheReasonEvenInAnotherGroup) {
  // A repeated low hit with a strong drop: "the same low hit repeated" fires, while the tagger hears singing.
  auto summary = plain_active_sound();
  summary.band_shares[0] = 0.7f;
  summary.onset_rate = 1.0f;
  summary.attack_drop_db = 18.0f;
  const auto singing = tagger_scores({{27, 1.0f}});
  const auto guess = classify_instrument(summary, singing);
  ASSERT_TRUE(guess.has_value());
  EXPECT_EQ(guess->group, lexicon::TrackGroup::Vocals);
  EXPECT_EQ(guess->reason, "Sounds like singing; the same low hit repeated");

  // The same sound without tagger scores: the rules now pick the group, and the cue stands alone
  // as the reason in place of the general sentence.
  const auto untagged = classify_instrument(summary, std::nullopt);
  ASSERT_TRUE(untagged.has_value());
  EXPECT_EQ(untagged->group, lexicon::TrackGroup::Drums);
  EXPECT_EQ(untagged->reason, "the same low hit repeated");
}

TEST(ClassifyInstrument, ChangingLowNotesPointToBass) {
  // The first two bands together hold 0.7 of the sound, and the pitch is tonal and varied. Onset
  // rate and attack drop stay at 0, unlike in the repeated hit above, so this is the only cue in
  // the reason.
  auto summary = plain_active_sound();
  summary.band_shares[0] = 0.4f;
  summary.band_shares[1] = 0.3f;
  summary.tonal_share = 0.8f;
  summary.median_pitch = 40.0f;
  summary.pitch_variety = 0.5f;
  const auto guess = classify_instrument(summary, std::nullopt);
  ASSERT_TRUE(guess.has_value());
  EXPECT_EQ(guess->group, lexicon::TrackGroup::Bass);
  EXPECT_EQ(guess->reason, "low notes that change");
  EXPECT_EQ(guess->confidence, lexicon::Confidence::Medium);  // never high without the tagger
}

TEST(ClassifyInstrument, ConfidenceFollowsTopScoreAndLead) {
  // With the tagger hearing something at 0.3 or more the rules count for nothing, so bass scores the
  // "Bass guitar" score and synths the "Synthesizer" score.
  struct Case {
    float bass_guitar;
    float synth;
    lexicon::Confidence confidence;
  };
  const Case cases[] = {
      {0.9f, 0.6f, lexicon::Confidence::High},     // top 0.9, lead 0.3
      {0.9f, 0.7f, lexicon::Confidence::Medium},   // lead 0.2
      {0.45f, 0.2f, lexicon::Confidence::Medium},  // lead 0.25 but top under 0.5
      {0.3f, 0.1f, lexicon::Confidence::Medium},  {0.3f, 0.25f, lexicon::Confidence::Low},  // lead 0.05
      {0.6f, 0.6f, lexicon::Confidence::Low},                                               // lead 0
  };
  for (const auto& c : cases) {
    // The score list is a temporary that dies with this statement, so the guess read below must
    // not point into it. High needs both a top of 0.5 and a wide lead: 0.45 over 0.2 fails on the
    // top alone, 0.9 over 0.7 on the lead alone.
    const auto guess = classify_instrument(plain_active_sound(), tagger_scores({{142, c.bass_guitar}, {158, c.synth}}));
    ASSERT_TRUE(guess.has_value());
    EXPECT_EQ(guess->group, lexicon::TrackGroup::Bass) << c.bass_guitar << " / " << c.synth;
    EXPECT_EQ(guess->confidence, c.confidence) << c.bass_guitar << " / " << c.synth;
  }
}

TEST(ClassifyInstrument, EqualTopScoresKeepTheLowerGroupFirst) {
  const auto tie = classify_instrument(plain_active_sound(), tagger_scores({{142, 0.6f}, {158, 0.6f}}));
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(tie->candidates[0].group, lexicon::TrackGroup::Bass);
  EXPECT_EQ(tie->candidates[1].group, lexicon::TrackGroup::Synths);
  EXPECT_EQ(tie->group, lexicon::TrackGroup::Bass);
}

TEST(HeardSounds, ListsClearlyHeardClassesStrongestFirst) {
  struct Case {
    std::vector<std::pair<std::size_t, float>> scores;
    std::size_t count;
    std::size_t limit;
    std::vector<HeardSound> heard;
  };
  const std::vector<Case> cases = {
      {{{27, 0.9f}, {0, 0.05f}, {1, 0.049f}, {3, 0.7f}}, 527, 5, {{"Singing", 0.9f}, {"Speech", 0.05f}}},
      // Equal scores stay in class order; the limit keeps the first.
      {{{164, 0.5f}, {140, 0.5f}, {153, 0.5f}}, 527, 2, {{"Guitar", 0.5f}, {"Piano", 0.5f}}},
      // A short list: only classes inside it.
      {{{27, 0.3f}, {16, 0.6f}}, 28, 5, {{"Laughter", 0.6f}, {"Singing", 0.3f}}},
      {{{27, 0.3f}}, 27, 5, {}},
      {{}, 0, 5, {}},
  };
  for (const auto& c : cases) {
    // Unlike classify_instrument, heard_sounds also uses lists shorter than 527. With 28 scores
    // "Singing" at index 27 is the last one inside; with 27 it is outside and the result is empty.
    std::vector<float> scores(c.count, 0.0f);
    for (const auto& [i, v] : c.scores) {
      if (i < scores.size()) scores[i] = v;  // a class past a short list's end has no score in it
    }
    EXPECT_EQ(heard_sounds(scores, c.limit), c.heard) << c.heard.size() << " expected";
  }
}

}  // namespace
}  // namespace vorn::analysis
