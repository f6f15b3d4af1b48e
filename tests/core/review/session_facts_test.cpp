/*
 * Feeds small hand-made asset lists to the code that works out a session's tempo, key and sample
 * rate, and checks the value, its confidence, the vote counts and the exact wording of the result.
 * The first tests call the building blocks directly: reading a pitch name, voting on tempos and
 * comparing them. The later ones go through session_facts, where a tempo or key taken from a name
 * and one heard in the audio become weighted votes. The vote weights show up only through shares
 * and supports, so a changed weight or limit breaks expected confidences far from the line that
 * was edited.
 */
#include "core/review/session_facts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/lexicon/tempo_key.hpp"
#include "tests/support/stem_assets.hpp"

namespace vorn::review {
namespace {

using test::stem_asset;

// Sets only the tempo that a file name would give. The BPM in the name string isn't parsed here:
// the field is filled by hand, so "A.wav" can carry 120.
scan::Asset named_tempo(const std::string& name, float bpm) {
  scan::Asset a = stem_asset(name);
  a.tempo_bpm = bpm;
  return a;
}

// A file whose tempo comes from its sound alone. The group matters as well as the confidence,
// because reference files weigh more and drum stems may be pooled.
scan::Asset heard_tempo(const std::string& name, lexicon::TrackGroup group, float bpm, lexicon::Confidence confidence) {
  scan::Asset a = stem_asset(name, group);
  // The features are optional and have to be created before the arrow access on the next line,
  // since reaching through an empty optional is undefined.
  a.features = analysis::SoundFeatures{};
  a.features->tempo = analysis::TempoEstimate{bpm, confidence, {}};
  return a;
}

scan::Asset named_key(const std::string& name, const std::string& tonic, lexicon::KeyMode mode) {
  scan::Asset a = stem_asset(name);
  a.key = lexicon::MusicalKey{tonic, mode};
  return a;
}

// The heard counterpart of named_key. The group decides whether the estimate may vote at all,
// which WhoVotesOnTheKey goes through group by group.
scan::Asset heard_key(const std::string& name, lexicon::TrackGroup group, const std::string& tonic,
                      lexicon::KeyMode mode, lexicon::Confidence confidence) {
  scan::Asset a = stem_asset(name, group);
  a.features = analysis::SoundFeatures{};
  a.features->key = analysis::KeyEstimate{lexicon::MusicalKey{tonic, mode}, {}, confidence};
  return a;
}

// --- parse_pitch_class ----------------------------------------------------------------------------------------------

struct PitchCase {
  const char* text;
  // Semitones above C, from 0 to 11. An empty value means that the text must be refused, which is
  // different from 0, the answer for C.
  std::optional<int> pc;
};

class ParsePitchClass : public ::testing::TestWithParam<PitchCase> {};

TEST_P(ParsePitchClass, ReadsTheLetterAndItsAccidentals) {
  EXPECT_EQ(parse_pitch_class(GetParam().text), GetParam().pc) << GetParam().text;
}

// Only the first letter is read in either case: " bb " is B with a flat, 11 - 1 = 10, while in
// "BB" the capital second letter is no accidental and the answer stays 11. Results wrap around the
// octave, so "Cb" is -1 and becomes 11, "Cbbb" is -3 and becomes 9, and "B#" is 12 and becomes 0.
// Text after the accidentals is ignored, and Unicode spaces are trimmed like plain ones. Tests are
// named by index because the texts hold characters a GoogleTest name can't, so a case inserted in
// the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Names, ParsePitchClass,
                         ::testing::Values(PitchCase{" bb ", 10}, PitchCase{"Cb", 11}, PitchCase{"B#", 0},
                                           PitchCase{"E##", 6}, PitchCase{"a", 9}, PitchCase{"", std::nullopt},
                                           PitchCase{"   ", std::nullopt}, PitchCase{"H", std::nullopt},
                                           PitchCase{"\u266D"
                                                     "E",
                                                     std::nullopt},
                                           PitchCase{"C minor", 0}, PitchCase{"Bb", 10}, PitchCase{"BB", 11},
                                           PitchCase{"F\u266F", 6}, PitchCase{"G\u266D", 6},
                                           PitchCase{"\u2003D\u00A0", 2}, PitchCase{"Cbbb", 9}, PitchCase{"g", 7},
                                           PitchCase{"1C", std::nullopt}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- vote_tempo -----------------------------------------------------------------------------------------------------

TEST(VoteTempo, NoVotesOrNoWeightGiveNothing) {
  EXPECT_FALSE(vote_tempo({}).has_value());
  // A voter is a tempo, a weight and whether it comes from a name. With a total weight of zero
  // there is nothing to divide the support by, so even a named tempo gives no result.
  const std::vector<TempoVoter> weightless = {{120.0f, 0.0f, true}};
  EXPECT_FALSE(vote_tempo(weightless).has_value());
}

TEST(VoteTempo, OctavesSupportEachOtherAndFoldIntoTheWinnersOctave) {
  // 60 is an octave of 120, so its 0.3 joins the 3.0 for a support of 3.3, while 90 only adds to
  // the total of 4.3. For the mean, 60 is doubled to 120 first; averaged as it stands it would
  // pull the result below 120.
  const std::vector<TempoVoter> voters = {{120.0f, 3.0f, true}, {60.0f, 0.3f, false}, {90.0f, 1.0f, false}};
  const auto vote = vote_tempo(voters);
  ASSERT_TRUE(vote.has_value());
  EXPECT_EQ(vote->candidate_bpm, 120.0f);
  EXPECT_FLOAT_EQ(vote->support, 3.3f);
  EXPECT_FLOAT_EQ(vote->share, 3.3f / 4.3f);
  EXPECT_FLOAT_EQ(vote->mean_bpm, 120.0f);
  EXPECT_TRUE(vote->any_name);
}

TEST(VoteTempo, TiesGoToANameThenTheHeavierThenTheLater) {
  // Equal support, one from a name.
  std::vector<TempoVoter> voters = {{90.0f, 2.0f, false}, {120.0f, 2.0f, true}};
  EXPECT_EQ(vote_tempo(voters)->candidate_bpm, 120.0f);
  // The same two voters in the other order must give the same winner, which shows that the name
  // decides here and not the position. The second pair below is swapped for the same reason.
  std::swap(voters[0], voters[1]);
  EXPECT_EQ(vote_tempo(voters)->candidate_bpm, 120.0f);
  // Equal support from two compatible voters: the heavier one's own tempo is the candidate.
  voters = {{60.0f, 1.0f, false}, {120.0f, 2.0f, false}};
  EXPECT_EQ(vote_tempo(voters)->candidate_bpm, 120.0f);
  std::swap(voters[0], voters[1]);
  EXPECT_EQ(vote_tempo(voters)->candidate_bpm, 120.0f);
  // A complete tie: the later.
  voters = {{120.0f, 3.0f, true}, {60.0f, 3.0f, true}};
  EXPECT_EQ(vote_tempo(voters)->candidate_bpm, 60.0f);
}

// The tolerance applies after octaves are folded. 121.7 is 1.4% from 120 and passes; 61 doubles to
// 122, which is 1.7% off and fails. Two octaves, as in 120 and 30, still count. Tempos that aren't
// positive match nothing, not even an equal value.
TEST(TemposCompatible, SameTempoOrOctavesWithinOneAndAHalfPercent) {
  EXPECT_TRUE(tempos_compatible(120.0f, 60.0f));
  EXPECT_TRUE(tempos_compatible(120.0f, 30.0f));
  EXPECT_TRUE(tempos_compatible(120.0f, 121.7f));
  EXPECT_FALSE(tempos_compatible(120.0f, 61.0f));
  EXPECT_FALSE(tempos_compatible(120.0f, 90.0f));
  EXPECT_FALSE(tempos_compatible(120.0f, 0.0f));
  EXPECT_FALSE(tempos_compatible(-120.0f, -120.0f));
}

TEST(TempoText, WholeTemposHaveNoDecimals) {
  EXPECT_EQ(tempo_text(128.0f), "128");
  EXPECT_EQ(tempo_text(127.5f), "127.5");
}

// --- session tempo --------------------------------------------------------------------------------------------------

TEST(SessionFacts, AnEmptySetHasNoFacts) {
  const auto facts = session_facts({});
  EXPECT_FALSE(facts.tempo.has_value());
  EXPECT_FALSE(facts.key.has_value());
  EXPECT_FALSE(facts.sample_rate.has_value());
  EXPECT_TRUE(facts.warnings.empty());
}

// Each name supports the other, so nothing competes and the confidence is High although the
// numbers differ. The value is still the later file's 60, because the tie rules of vote_tempo pick
// the candidate whose octave is used.
TEST(SessionFacts, NamedOctavesTieAndTheLaterWins) {
  const std::vector<scan::Asset> assets = {named_tempo("A.wav", 120.0f), named_tempo("B.wav", 60.0f)};
  const auto tempo = session_facts(assets).tempo;
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->value, 60.0f);
  EXPECT_EQ(tempo->agree, 2u);
  EXPECT_EQ(tempo->voters, 2u);
  EXPECT_EQ(tempo->confidence, lexicon::Confidence::High);
  EXPECT_EQ(tempo->source, "from the file names");
  EXPECT_TRUE(tempo->others.empty());
}

TEST(SessionFacts, DisagreeingNamesGiveALowTempoAndAWarning) {
  const std::vector<scan::Asset> assets = {named_tempo("A.wav", 120.0f), named_tempo("B.wav", 90.0f)};
  const auto facts = session_facts(assets);
  ASSERT_TRUE(facts.tempo.has_value());
  // The supports are equal and both are names, so the later file wins again. Its share is only
  // 0.5, which leaves the level at Low.
  EXPECT_EQ(facts.tempo->value, 90.0f);
  EXPECT_EQ(facts.tempo->confidence, lexicon::Confidence::Low);
  EXPECT_EQ(facts.tempo->agree, 1u);
  // The loser is reported twice: as a ready-made text in the list of others, and with its count in
  // the warning, where the winner is named first.
  EXPECT_EQ(facts.tempo->others, std::vector<std::string>{"120 BPM"});
  ASSERT_EQ(facts.warnings.size(), 1u);
  EXPECT_EQ(facts.warnings[0],
            "The files disagree on the tempo: 1 says 90 BPM, 1 says 120 BPM. Check it and confirm the right one: it "
            "goes into every bounce.");
}

TEST(SessionFacts, ANameAndAnAgreeingSoundRaiseTheLevel) {
  const std::vector<scan::Asset> assets = {
      named_tempo("Song 120bpm.wav", 120.0f),
      heard_tempo("Bass.wav", lexicon::TrackGroup::Bass, 60.0f, lexicon::Confidence::Low)};
  const auto tempo = session_facts(assets).tempo;
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->value, 120.0f);
  EXPECT_EQ(tempo->confidence, lexicon::Confidence::High);
  EXPECT_EQ(tempo->source, "from the file names and the audio");
  EXPECT_EQ(tempo->agree, 2u);
}

// Each case traces the weights by hand: 2.0 for a High estimate, 1.0 for a Medium one, and twice
// that for a reference file. No asset has a named tempo, so the source text is the same
// throughout.
TEST(SessionFacts, TempoWeightsFollowConfidenceAndGroup) {
  struct Case {
    std::vector<scan::Asset> assets;
    float value;
    lexicon::Confidence level;
    const char* what;
  };
  // The comments give the sums behind each level. In the second case 4.0 of 7.0 is a share of
  // about 0.57, too little for more than Low although the reference wins. In the third, (121 + 121
  // + 120) / 3 is 120.67, which is rounded to 120.7.
  std::vector<Case> cases;
  // Two high estimates (2.0 each) beat one medium (1.0) at another tempo; the medium one competes at share 0.2.
  cases.push_back({{heard_tempo("A.wav", lexicon::TrackGroup::Keys, 100.0f, lexicon::Confidence::High),
                    heard_tempo("B.wav", lexicon::TrackGroup::Keys, 100.0f, lexicon::Confidence::High),
                    heard_tempo("C.wav", lexicon::TrackGroup::Keys, 130.0f, lexicon::Confidence::Medium)},
                   100.0f,
                   lexicon::Confidence::Medium,
                   "share 0.8, support 4, a 0.2 rival"});
  // A reference file's estimate counts double: 2 × 2.0 against 3 × 1.0.
  cases.push_back({{heard_tempo("Mix.wav", lexicon::TrackGroup::Reference, 95.0f, lexicon::Confidence::High),
                    heard_tempo("A.wav", lexicon::TrackGroup::Keys, 130.0f, lexicon::Confidence::Medium),
                    heard_tempo("B.wav", lexicon::TrackGroup::Keys, 130.0f, lexicon::Confidence::Medium),
                    heard_tempo("C.wav", lexicon::TrackGroup::Keys, 130.0f, lexicon::Confidence::Medium)},
                   95.0f,
                   lexicon::Confidence::Low,
                   "4.0 against 3.0"});
  // Averaged within the last candidate's octave: 60.5 (folded to 121), 121 and 120, each of weight 2.
  cases.push_back({{heard_tempo("A.wav", lexicon::TrackGroup::Keys, 60.5f, lexicon::Confidence::High),
                    heard_tempo("B.wav", lexicon::TrackGroup::Keys, 121.0f, lexicon::Confidence::High),
                    heard_tempo("C.wav", lexicon::TrackGroup::Keys, 120.0f, lexicon::Confidence::High)},
                   120.7f,
                   lexicon::Confidence::High,
                   "the mean, to one decimal"});
  for (const auto& c : cases) {
    const auto tempo = session_facts(c.assets).tempo;
    ASSERT_TRUE(tempo.has_value()) << c.what;
    EXPECT_FLOAT_EQ(tempo->value, c.value) << c.what;
    EXPECT_EQ(tempo->confidence, c.level) << c.what;
    EXPECT_EQ(tempo->source, "from the audio") << c.what;
  }
}

TEST(SessionFacts, ACompetingTempoUnderAFifthChangesNothing) {
  std::vector<scan::Asset> assets;
  for (int i = 0; i < 3; ++i) assets.push_back(named_tempo("A" + std::to_string(i) + ".wav", 120.0f));
  // Three names weigh 3.0 each, so the rival has 2 / 11, about 0.18. That is under the 0.2 at
  // which the Medium estimate in the weights test still competes, so it appears neither in the
  // others nor in a warning and doesn't lower the level.
  assets.push_back(heard_tempo("B.wav", lexicon::TrackGroup::Keys, 90.0f, lexicon::Confidence::High));  // 2 of 11
  const auto facts = session_facts(assets);
  ASSERT_TRUE(facts.tempo.has_value());
  EXPECT_EQ(facts.tempo->confidence, lexicon::Confidence::High);
  EXPECT_TRUE(facts.tempo->others.empty());
  EXPECT_TRUE(facts.warnings.empty());
}

// Two drum stems with the same clear pulse every `period` frames of their onset strips.
std::vector<scan::Asset> drum_pair_with_onsets(std::size_t period) {
  std::vector<scan::Asset> drums = {stem_asset("Kick.wav", lexicon::TrackGroup::Drums),
                                    stem_asset("Snare.wav", lexicon::TrackGroup::Drums)};
  for (auto& d : drums) {
    d.features = analysis::SoundFeatures{};
    // A strip of 750 frames lasts 30 seconds at 25 frames a second. The low floor of 10 under
    // peaks of 250 gives a pulse that can't be mistaken.
    d.features->onsets.assign(750, 10);
    for (std::size_t i = 0; i < 750; i += period) d.features->onsets[i] = 250;
    // 80 is no octave of the 100 BPM that a period of 15 frames gives, so a result near 80 would
    // show that the stems' own estimates had voted.
    d.features->tempo =
        analysis::TempoEstimate{80.0f, lexicon::Confidence::High, {}};  // its own guess, left out once pooled
  }
  return drums;
}

TEST(SessionFacts, DrumOnsetsArePooledIntoOneVoteThatIsNeverSure) {
  const auto drums = drum_pair_with_onsets(15);  // 0.6 s: 100 BPM
  const auto tempo = session_facts(drums).tempo;
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->voters, 1u) << "the drums vote once, together";
  EXPECT_NEAR(tempo->value, 100.0f, 1.0f);
  EXPECT_NE(tempo->confidence, lexicon::Confidence::High);

  // One eligible drum stem alone is not pooled: its own estimate votes.
  const std::vector<scan::Asset> one = {drums[0]};
  const auto single = session_facts(one).tempo;
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->value, 80.0f);
}

// These stems have neither onsets nor a tempo estimate of their own, so the result can only come
// from the beat activations. The two strips start at different blocks and must be shifted to a
// common time before they are added.
TEST(SessionFacts, DrumBeatActivationsArePooledOnTheirCommonAxis) {
  std::vector<scan::Asset> drums = {stem_asset("Kick.wav", lexicon::TrackGroup::Drums),
                                    stem_asset("Hats.wav", lexicon::TrackGroup::Drums)};
  for (std::size_t k = 0; k < drums.size(); ++k) {
    auto& d = drums[k];
    d.features = analysis::SoundFeatures{};
    // 120 BPM at 50 activation frames a second: a beat every 25 frames; the hats start one block later.
    d.features->beats_from = static_cast<std::uint16_t>(k);
    d.features->beats.assign(1500, 3);
    // The first beat sits at index 0 of each strip, counted from that strip's own start and not
    // from the start of the song. 25 frames at 50 a second are half a second, which is 120 BPM.
    for (std::size_t i = 0; i < d.features->beats.size(); i += 25) d.features->beats[i] = 250;
  }
  const auto tempo = session_facts(drums).tempo;
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->voters, 1u);
  EXPECT_NEAR(tempo->value, 120.0f, 1.0f);
  EXPECT_EQ(tempo->source, "from the audio");
}

TEST(SessionFacts, ANamedDrumStemVotesWithItsNameEvenWhenPooled) {
  auto drums = drum_pair_with_onsets(15);
  // Pooling replaces only what was heard in the drums. The tempo in the name stays a vote of its
  // own, so there are two voters: the name and the pool.
  drums[0].tempo_bpm = 100.0f;
  const auto tempo = session_facts(drums).tempo;
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->voters, 2u);
  EXPECT_EQ(tempo->source, "from the file names and the audio");
}

// --- session key ----------------------------------------------------------------------------------------------------

TEST(SessionFacts, ARelativeKeyAddsToTheWinnerAndNeverCompetes) {
  const std::vector<scan::Asset> assets = {
      named_key("Song Am.wav", "A", lexicon::KeyMode::Minor),
      heard_key("Gtr.wav", lexicon::TrackGroup::Guitars, "C", lexicon::KeyMode::Major, lexicon::Confidence::Medium)};
  const auto facts = session_facts(assets);
  ASSERT_TRUE(facts.key.has_value());
  EXPECT_EQ(facts.key->value, (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}));
  EXPECT_EQ(facts.key->confidence, lexicon::Confidence::Medium);
  EXPECT_EQ(facts.key->source, "from the file names");
  EXPECT_EQ(facts.key->agree, 1u);
  EXPECT_EQ(facts.key->voters, 2u);
  EXPECT_TRUE(facts.key->others.empty());
  EXPECT_TRUE(facts.warnings.empty());
}

TEST(SessionFacts, ANamedKeyConfirmedByASoundIsSure) {
  const std::vector<scan::Asset> assets = {
      named_key("Song Am.wav", "A", lexicon::KeyMode::Minor),
      heard_key("Vox.wav", lexicon::TrackGroup::Vocals, "A", lexicon::KeyMode::Minor, lexicon::Confidence::Low)};
  const auto key = session_facts(assets).key;
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->confidence, lexicon::Confidence::High);
  EXPECT_EQ(key->agree, 2u);
  EXPECT_EQ(key->source, "from the file names and the tonal stems");
}

TEST(SessionFacts, TheMostCommonSpellingNamesTheKeyAndATieGoesToTheSmallerText) {
  // Votes are tallied by pitch class and mode, so Gb and F# are one key with two votes. Only the
  // spelling is left to settle, and "F#" sorts before "Gb".
  const std::vector<scan::Asset> assets = {named_key("A.wav", "Gb", lexicon::KeyMode::Major),
                                           named_key("B.wav", "F#", lexicon::KeyMode::Major)};
  const auto key = session_facts(assets).key;
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->value.tonic, "F#");
  EXPECT_EQ(key->agree, 2u);
}

TEST(SessionFacts, ACompetingKeyWarnsAndLowersTheLevel) {
  const std::vector<scan::Asset> assets = {named_key("A.wav", "D", lexicon::KeyMode::Major),
                                           named_key("B.wav", "C", lexicon::KeyMode::Major)};
  const auto facts = session_facts(assets);
  ASSERT_TRUE(facts.key.has_value());
  // Ties in key go by pitch class, C = 0 before D = 2, unlike ties in tempo, which go to the later
  // file.
  EXPECT_EQ(facts.key->value.tonic, "C") << "equal scores and weights: the smaller pitch class";
  EXPECT_EQ(facts.key->confidence, lexicon::Confidence::Low);
  EXPECT_EQ(facts.key->others, std::vector<std::string>{"D major"});
  ASSERT_EQ(facts.warnings.size(), 1u);
  EXPECT_EQ(
      facts.warnings[0],
      "The files disagree on the key: 1 says C major, 1 says D major. Check it and confirm the right one: it goes "
      "into every bounce.");
}

TEST(SessionFacts, TheTempoWarningComesBeforeTheKeyWarning) {
  // D major and E minor aren't relatives, so they compete. D is 2 and E is 4, which makes D the
  // winner although its file comes first.
  std::vector<scan::Asset> assets = {named_key("A.wav", "D", lexicon::KeyMode::Major),
                                     named_key("B.wav", "E", lexicon::KeyMode::Minor)};
  assets[0].tempo_bpm = 120.0f;
  assets[1].tempo_bpm = 90.0f;
  const auto facts = session_facts(assets);
  ASSERT_EQ(facts.warnings.size(), 2u);
  EXPECT_EQ(facts.warnings[0].rfind("The files disagree on the tempo", 0), 0u);
  EXPECT_EQ(facts.warnings[1].rfind("The files disagree on the key: 1 says D major, 1 says E minor.", 0), 0u)
      << facts.warnings[1];
}

// A heard key counts only for groups that carry pitch, and for references; drums, effects and
// unknown files are left out even when the estimate is High. A key in the name always votes, even
// on a kick.
TEST(SessionFacts, WhoVotesOnTheKey) {
  struct Case {
    scan::Asset asset;
    bool votes;
  };
  const Case cases[] = {
      {heard_key("Kick.wav", lexicon::TrackGroup::Drums, "C", lexicon::KeyMode::Major, lexicon::Confidence::High),
       false},
      {heard_key("Riser.wav", lexicon::TrackGroup::Fx, "C", lexicon::KeyMode::Major, lexicon::Confidence::High), false},
      {heard_key("Thing.wav", lexicon::TrackGroup::Unknown, "C", lexicon::KeyMode::Major, lexicon::Confidence::High),
       false},
      {heard_key("Vox.wav", lexicon::TrackGroup::Vocals, "C", lexicon::KeyMode::Major, lexicon::Confidence::Low), true},
      {heard_key("Mix.wav", lexicon::TrackGroup::Reference, "C", lexicon::KeyMode::Major, lexicon::Confidence::Low),
       true},
      {named_key("Kick Cmaj.wav", "C", lexicon::KeyMode::Major), true},
      {stem_asset("Bass.wav", lexicon::TrackGroup::Bass), false},
  };
  for (const auto& c : cases) {
    // Each asset is reviewed alone, so the session has a key exactly when that one file may vote.
    const std::vector<scan::Asset> one = {c.asset};
    const auto key = session_facts(one).key;
    EXPECT_EQ(key.has_value(), c.votes) << c.asset.rel_path;
  }
}

// "H" has no pitch class, so it can't win or be listed, but its weight of 3 stays in the total.
// That halves the share of E minor and holds its level at Medium. When no tonic can be read, there
// is no key.
TEST(SessionFacts, AnUnreadableTonicCountsAsAVoterButNotInTheTally) {
  const std::vector<scan::Asset> assets = {named_key("A.wav", "H", lexicon::KeyMode::Minor),
                                           named_key("B.wav", "E", lexicon::KeyMode::Minor)};
  const auto key = session_facts(assets).key;
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->value.tonic, "E");
  EXPECT_EQ(key->voters, 2u);
  EXPECT_EQ(key->agree, 1u);
  EXPECT_EQ(key->confidence, lexicon::Confidence::Medium) << "score 3 of 6: share 0.5";
  const std::vector<scan::Asset> unreadable = {named_key("A.wav", "H", lexicon::KeyMode::Minor)};
  EXPECT_FALSE(session_facts(unreadable).key.has_value());
}

TEST(SessionFacts, TonalStemsArePooledIntoOneKeyVote) {
  std::vector<scan::Asset> assets = {stem_asset("Bass.wav", lexicon::TrackGroup::Bass),
                                     stem_asset("Keys.wav", lexicon::TrackGroup::Keys),
                                     stem_asset("Pad.wav", lexicon::TrackGroup::Synths)};
  // Chroma of a C major triad, in blocks of twelve of different lengths.
  const std::vector<float> triad = {1, 0, 0, 0, 0.8f, 0, 0, 0.9f, 0, 0, 0, 0};
  for (std::size_t i = 0; i < assets.size(); ++i) {
    assets[i].features = analysis::SoundFeatures{};
    // The files get one, two and three blocks, so the pooling can't assume that all stems are
    // equally long.
    for (std::size_t block = 0; block <= i; ++block) {
      assets[i].features->chroma.insert(assets[i].features->chroma.end(), triad.begin(), triad.end());
    }
    // Three High votes for F# minor would easily win if they still counted next to the pool. The
    // expected C major proves that pooled stems lose their own estimate.
    assets[i].features->key = analysis::KeyEstimate{
        lexicon::MusicalKey{"F#", lexicon::KeyMode::Minor}, {}, lexicon::Confidence::High};  // left out
  }
  const auto key = session_facts(assets).key;
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->voters, 1u) << "the tonal stems vote once, together";
  EXPECT_EQ(key->value, (lexicon::MusicalKey{"C", lexicon::KeyMode::Major}));
  EXPECT_EQ(key->source, "from the tonal stems");
}

// --- sample rate ----------------------------------------------------------------------------------------------------

TEST(SessionFacts, TheMostCommonRateWinsAndATieGoesHigher) {
  // Builds one file per rate and returns only the winning rate. The count decides first, so three
  // files at 44.1 kHz beat two at 48 kHz; the higher rate wins only when the counts are equal.
  const auto with_rates = [](std::vector<std::uint32_t> rates) {
    std::vector<scan::Asset> assets;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      assets.push_back(stem_asset("F" + std::to_string(i) + ".wav"));
      assets.back().audio->sample_rate = rates[i];
    }
    return session_facts(assets).sample_rate;
  };
  EXPECT_EQ(with_rates({48000, 48000, 44100, 44100}), 48000u);
  EXPECT_EQ(with_rates({44100, 44100, 44100, 48000, 48000}), 44100u);
  EXPECT_EQ(with_rates({96000, 44100}), 96000u);
  std::vector<scan::Asset> no_rate = {stem_asset("A.wav"), stem_asset("B.wav")};
  // A file can lack a rate in two ways, with audio facts that don't name one or with no audio
  // facts at all. Both are skipped, and with no rate left the result stays empty.
  no_rate[0].audio->sample_rate.reset();
  no_rate[1].audio.reset();
  EXPECT_FALSE(session_facts(no_rate).sample_rate.has_value());
}

}  // namespace
}  // namespace vorn::review
