/*
 * Checks how find_review_groups sorts a list of assets into copies, identical audio, probable same
 * recordings and versions of a part, and which member it suggests keeping. The helpers it leans on
 * come first: the name key that strips version words, the group id and the similarity of two
 * waveform outlines. The group tests then follow the passes in order, since copies set aside by
 * one pass take no part in the next ones. Most of them build assets with stem_asset, change the
 * few fields a rule reads, and compare the members, keeper, reason or confidence. In a group the
 * keeper is expected to come first, followed by the others in order of preference.
 */
#include "core/review/groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/review/align.hpp"
#include "tests/support/stem_assets.hpp"

namespace vorn::review {
namespace {

using test::stem_asset;

// Makes strings of the literals so that members compare by content.
std::vector<std::string> ids(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// --- version_name_key -------------------------------------------------------------------------------------------

struct NameKeyCase {
  const char* name;
  // The name that is left once version words, tempos and musical keys are taken out, with its case
  // kept and its words joined by single spaces. It is empty when nothing else was in the name.
  const char* key;
  // True when a version marker was removed. Taking out a tempo or a key doesn't set it, so "Bass
  // 120bpm Am" gives "Bass" with false.
  bool version_word;
};

class VersionNameKey : public ::testing::TestWithParam<NameKeyCase> {};

// The name is printed with each failure because the generated case names carry just an index.
TEST_P(VersionNameKey, TakesOutVersionWordsTemposAndKeys) {
  const auto& c = GetParam();
  const auto got = version_name_key(c.name);
  EXPECT_EQ(got.key, c.key) << c.name;
  EXPECT_EQ(got.version_word, c.version_word) << c.name;
}

// Several rows come in pairs that mark a boundary. A number in brackets is a copy mark and goes,
// while the bare 12 in "Vox 12" stays. "take 3" goes but "takes" stays, "finale" goes but
// "finalist" stays, and "Am" is a key while "Amber" is a word. Dates count as version words in
// eight or six digits as well as with hyphens. "v2.wav" and "final.wav" leave an empty key, which
// must not tie unrelated files together later.
INSTANTIATE_TEST_SUITE_P(
    Names, VersionNameKey,
    ::testing::Values(NameKeyCase{"Bass_v2 (1).wav", "Bass", true}, NameKeyCase{"Bass 120bpm Am.wav", "Bass", false},
                      NameKeyCase{"bass.wav", "bass", false}, NameKeyCase{"v2.wav", "", true},
                      NameKeyCase{"final.wav", "", true}, NameKeyCase{"Guitar.backup", "Guitar backup", false},
                      NameKeyCase{"Lead Vox FINAL.wav", "Lead Vox", true},
                      NameKeyCase{"Lead Vox.wav", "Lead Vox", false}, NameKeyCase{"Mix 2023-05-01.wav", "Mix", true},
                      NameKeyCase{"Mix 20230501.wav", "Mix", true}, NameKeyCase{"Mix 230501.wav", "Mix", true},
                      NameKeyCase{"Pad copy 2.aif", "Pad", true}, NameKeyCase{"Pad Copy.aif", "Pad", true},
                      NameKeyCase{"Keys take 3.wav", "Keys", true}, NameKeyCase{"Keys takes.wav", "Keys takes", false},
                      NameKeyCase{"Bass final2.wav", "Bass", true}, NameKeyCase{"Bass finale.wav", "Bass", true},
                      NameKeyCase{"Bass finalist.wav", "Bass finalist", false},
                      NameKeyCase{"Gtr-Edited.flac", "Gtr", true}, NameKeyCase{"Gtr Alt.wav", "Gtr", true},
                      NameKeyCase{"Synth bpm 128.wav", "Synth", false},
                      NameKeyCase{"Synth 128 bpm.wav", "Synth", false}, NameKeyCase{"Bass key D.wav", "Bass", false},
                      NameKeyCase{"Bass F#min.wav", "Bass", false}, NameKeyCase{"Bass Bbmaj.wav", "Bass", false},
                      NameKeyCase{"Vox (12).wav", "Vox", true}, NameKeyCase{"Vox 12.wav", "Vox 12", false},
                      NameKeyCase{"Vox  _ Lead.wav", "Vox Lead", false},
                      NameKeyCase{"Bass Amber.wav", "Bass Amber", false}, NameKeyCase{".wav", "wav", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Word boundaries, digits, white space and case follow Unicode, not ASCII.
INSTANTIATE_TEST_SUITE_P(
    UnicodeNames, VersionNameKey,
    ::testing::Values(NameKeyCase{"Éfinal.wav", "Éfinal", false},             // a letter before "final": no word
                      NameKeyCase{"Gtr v\uFF12.wav", "Gtr", true},            // a full-width digit is a digit
                      NameKeyCase{"Bass\u00A0v2.wav", "Bass", true},          // no-break space
                      NameKeyCase{"Bass\u2003Am.wav", "Bass", false},         // em space before a key
                      NameKeyCase{"Bass\u0085Lead.wav", "Bass Lead", false},  // next-line is white space
                      NameKeyCase{"Chœur FINAL.wav", "Chœur", true}, NameKeyCase{"Straße v3.wav", "Straße", true},
                      NameKeyCase{"Vox \u212Aey D.wav", "Vox", false},              // Kelvin sign folds to "k"
                      NameKeyCase{"Bass \uFB01nal.wav", "Bass \uFB01nal", false}),  // no simple folding for "ﬁ"
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --- review_group_id ----------------------------------------------------------------------------------------------

TEST(ReviewGroupId, IsThePrefixAndTwelveDigitsOfTheDigestOfTheSortedIds) {
  // b3sum of "a|b|c": 2249aead8c9f980d…
  const std::vector<std::string> members = {"c", "a", "b"};
  // The ids are passed as c, a, b but the digest is of "a|b|c", so the function has to sort them
  // first. The twelve digits are the start of the sum above.
  EXPECT_EQ(review_group_id(GroupKind::Exact, members), "exact-2249aead8c9f");
  EXPECT_EQ(review_group_id(GroupKind::SameAudio, members), "audio-2249aead8c9f");
  EXPECT_EQ(review_group_id(GroupKind::Versions, members), "versions-2249aead8c9f");
  EXPECT_EQ(review_group_id(GroupKind::Similar, members), "similar-2249aead8c9f");
  // Another order of the same ids gives the same group id, so an id stays valid when the folder is
  // listed differently.
  EXPECT_EQ(review_group_id(GroupKind::Exact, std::vector<std::string>{"b", "c", "a"}), "exact-2249aead8c9f");
  // A single id is hashed as it stands, with no separator.
  EXPECT_EQ(review_group_id(GroupKind::Exact, std::vector<std::string>{"x"}), "exact-3ae7d805f678");
}

// --- outline_similarity -------------------------------------------------------------------------------------------

TEST(OutlineSimilarity, IsThePearsonCorrelationOfTheBinnedPeaks) {
  scan::Asset a = stem_asset("a.wav");
  scan::Asset b = stem_asset("b.wav");
  // The range runs below zero, so the result isn't cut off at 0: opposite outlines score negative.
  for (const double r : {1.0, 0.7, 0.55, 0.0, -0.6}) {
    a.waveform = test::shape_outline(1.0);
    b.waveform = test::shape_outline(r);
    // shape_outline(1) is the pure sine; correlating with r·sine + s·cosine gives r.
    EXPECT_NEAR(outline_similarity(a, b), r, 1e-4) << r;
  }
}

TEST(OutlineSimilarity, MissingOrEmptyOutlinesShareNothing) {
  scan::Asset a = stem_asset("a.wav");
  scan::Asset b = stem_asset("b.wav");
  b.waveform = test::shape_outline(1.0);
  // Outline a is still unset here. The next step gives it an outline with no points, which is a
  // different state and must score the same 0.
  EXPECT_EQ(outline_similarity(a, b), 0.0f);
  a.waveform = audio::Waveform{};
  EXPECT_EQ(outline_similarity(a, b), 0.0f);
  // Swapping the arguments puts the empty outline second, so both sides need the check.
  EXPECT_EQ(outline_similarity(b, a), 0.0f);
}

// A flat outline has no variance, so Pearson's formula would divide by zero and the levels are
// compared instead. Peaks of 0.40 and 0.44 count as alike, 0.40 and 0.46 do not. The outlines have
// 300 and 50 points, so their lengths play no part.
TEST(OutlineSimilarity, FlatOutlinesAreAlikeOnlyAtAboutTheSameLevel) {
  scan::Asset a = stem_asset("a.wav");
  scan::Asset b = stem_asset("b.wav");
  a.waveform = audio::Waveform{std::vector<float>(300, -0.4f), std::vector<float>(300, 0.4f)};
  b.waveform = audio::Waveform{std::vector<float>(50, -0.44f), std::vector<float>(50, 0.44f)};
  EXPECT_EQ(outline_similarity(a, b), 1.0f);
  b.waveform = audio::Waveform{std::vector<float>(50, -0.46f), std::vector<float>(50, 0.46f)};
  EXPECT_EQ(outline_similarity(a, b), 0.0f);
  // A flat outline against a shaped one: nothing to correlate, and the levels differ.
  b.waveform = test::shape_outline(1.0);
  EXPECT_EQ(outline_similarity(a, b), 0.0f);
}

TEST(OutlineSimilarity, BinsTakeTheLargestPeakAndNeverGoBelowZero) {
  scan::Asset a = stem_asset("a.wav");
  scan::Asset b = stem_asset("b.wav");
  // 256 points pool in pairs: the larger of each pair is what counts, so hiding the shape in the smaller halves
  // changes nothing.
  const audio::Waveform shape = test::shape_outline(1.0);
  audio::Waveform doubled;
  for (const float v : shape.maxs) {
    doubled.maxs.push_back(v);
    // The filler of 0.1 leaves the result alone as long as the shape's own value in the pair is at
    // least as large, because each bin keeps the larger of the two.
    doubled.maxs.push_back(0.1f);
  }
  a.waveform = doubled;
  b.waveform = shape;
  EXPECT_NEAR(outline_similarity(a, b), 1.0f, 1e-5);
  // Below zero counts as zero: an outline that is all negative is flat at zero.
  a.waveform = audio::Waveform{{}, std::vector<float>(128, -0.3f)};
  b.waveform = audio::Waveform{{}, std::vector<float>(128, 0.01f)};
  EXPECT_EQ(outline_similarity(a, b), 1.0f);
  // Fewer than 128 points: every bin still holds one, so three points spread over all bins.
  a.waveform = audio::Waveform{{}, {0.1f, 0.9f, 0.1f}};
  // The second outline is 0.75 times the first plus 0.125: 0.1 becomes 0.2 and 0.9 becomes 0.8.
  // Correlation ignores scale and offset, so the score is still 1.
  b.waveform = audio::Waveform{{}, {0.2f, 0.8f, 0.2f}};
  EXPECT_NEAR(outline_similarity(a, b), 1.0f, 1e-5);
}

// --- find_review_groups: copies and the same audio ------------------------------------------------------------------

TEST(FindReviewGroups, NothingSharedGivesNoGroups) {
  EXPECT_TRUE(find_review_groups({}).empty());
  // Two different hashes and one that isn't set share nothing, and neither do the three names.
  std::vector<scan::Asset> assets = {stem_asset("Bass.wav"), stem_asset("Drums.wav"), stem_asset("Keys.wav")};
  assets[0].audio_hash = "1";
  assets[1].audio_hash = "2";
  EXPECT_TRUE(find_review_groups(assets).empty());
}

// The audio hashes match as well, so without setting copies aside the same three files would turn
// up again as a same-audio group.
TEST(FindReviewGroups, ByteIdenticalCopiesKeepTheOneNearestTheTop) {
  std::vector<scan::Asset> assets = {stem_asset("Stems/Bass.wav"), stem_asset("Bass.wav"),
                                     stem_asset("Old/Stems/Bass.wav")};
  for (auto& a : assets) {
    a.file_hash = "f1";
    a.audio_hash = "a1";
  }
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u) << "the copies set aside take part in no later pass";
  EXPECT_EQ(groups[0].kind, GroupKind::Exact);
  // The members follow their depth, with zero, one and two folders above the file.
  EXPECT_EQ(groups[0].members, ids({"Bass.wav", "Stems/Bass.wav", "Old/Stems/Bass.wav"}));
  EXPECT_EQ(groups[0].keeper, "Bass.wav");
  EXPECT_EQ(groups[0].reason, "Byte-for-byte the same. Keeping Bass.wav, the one nearest the top of the folder.");
  EXPECT_EQ(groups[0].confidence, lexicon::Confidence::High);
  EXPECT_EQ(groups[0].id, review_group_id(GroupKind::Exact, groups[0].members));
}

// Each pair is decided by one rule while a later rule points the other way or is tied. The WAV two
// folders down beats the MP3 at the top. "Bass v2.wav" at the top beats "Sub/Bass.wav", so depth
// comes before the version word. A.wav and B.wav tie on everything but the path.
TEST(FindReviewGroups, CopiesPreferLosslessThenShallowThenNoVersionWordThenPath) {
  struct Case {
    std::vector<scan::Asset> members;
    const char* keeper;
  };
  std::vector<Case> cases;
  cases.push_back({{test::mp3_asset("Bass.wav"), stem_asset("Deep/Down/Bass.wav")}, "Deep/Down/Bass.wav"});
  cases.push_back({{stem_asset("Bass final.wav"), stem_asset("Bass.wav")}, "Bass.wav"});
  cases.push_back({{stem_asset("Sub/Bass.wav"), stem_asset("Bass v2.wav")}, "Bass v2.wav"});
  cases.push_back({{stem_asset("B.wav"), stem_asset("A.wav")}, "A.wav"});
  for (auto& c : cases) {
    for (auto& a : c.members) a.file_hash = "same";
    const auto groups = find_review_groups(c.members);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].keeper, c.keeper);
  }
}

// Copies are found by file hash whatever the kind of file, while the audio and version passes take
// no MIDI or video. The clips share an audio hash, and their names differ by a version word, yet
// neither fact may group them.
TEST(FindReviewGroups, FilesOfAnyKindWithTheSameBytesAreCopiesButTakeNoOtherPart) {
  std::vector<scan::Asset> assets = {stem_asset("Song.mid"), stem_asset("Song copy.mid")};
  for (auto& a : assets) {
    a.kind = scan::AssetKind::Midi;
    a.audio.reset();
    a.file_hash = "m";
  }
  assets.push_back(stem_asset("Clip.mov"));
  assets.push_back(stem_asset("Clip v2.mov"));
  for (std::size_t i = 2; i < 4; ++i) {
    assets[i].kind = scan::AssetKind::Video;
    assets[i].audio_hash = "v";  // a video's sound track is no stem
  }
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].kind, GroupKind::Exact);
  EXPECT_EQ(groups[0].members, ids({"Song.mid", "Song copy.mid"}));
}

// Bass copy.wav leaves after the first pass, but its keeper goes on, so Bass.wav heads both
// groups. The copy must not be listed again beside Bass_tagged.wav, though all three have the same
// audio hash.
TEST(FindReviewGroups, ARetaggedCopyIsTheSameAudioAndItsKeeperMayAlsoKeepCopies) {
  std::vector<scan::Asset> assets = {stem_asset("Bass.wav"), stem_asset("Bass copy.wav"),
                                     stem_asset("Bass_tagged.wav")};
  for (auto& a : assets) a.audio_hash = "a1";
  assets[0].file_hash = "f1";
  assets[1].file_hash = "f1";
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].kind, GroupKind::Exact);
  EXPECT_EQ(groups[0].members, ids({"Bass.wav", "Bass copy.wav"}));
  EXPECT_EQ(groups[1].kind, GroupKind::SameAudio);
  EXPECT_EQ(groups[1].members, ids({"Bass.wav", "Bass_tagged.wav"}));
  EXPECT_EQ(groups[1].reason, "The audio is identical, sample for sample, in different files. Keeping Bass.wav.");
  EXPECT_EQ(groups[1].confidence, lexicon::Confidence::High);
  // The id of a same-audio group starts with "audio", which isn't the name of its kind.
  EXPECT_EQ(groups[1].id.substr(0, 6), "audio-");
}

// An equal hash isn't enough: the sample rate and channel count belong to the comparison. Here one
// file differs in channels and another in rate, so no two of the three agree in full.
TEST(FindReviewGroups, TheSameAudioAtAnotherRateOrChannelCountIsNotGrouped) {
  std::vector<scan::Asset> assets = {stem_asset("Keys.wav"), stem_asset("Keys mono.wav"), stem_asset("Keys 44.wav")};
  for (auto& a : assets) a.audio_hash = "k";
  assets[1].audio->channels = 1;
  assets[2].audio->sample_rate = 44100;
  EXPECT_TRUE(find_review_groups(assets).empty());
  // A missing rate or channel count counts as 0 on both sides, so two such files still group.
  assets[1].audio->channels.reset();
  assets[2].audio->channels.reset();
  // Puts the rate back in line with "Keys mono.wav", which leaves two files with equal rates and
  // no channel count. "Keys.wav" still has a channel count, so it stays out.
  assets[2].audio->sample_rate = 48000;
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, ids({"Keys 44.wav", "Keys mono.wav"}));
}

// The input begins with a Drums file, yet the Bass group comes first, since A/Bass.wav sorts
// before Z/Drums.wav.
TEST(FindReviewGroups, GroupsOfAPassAreOrderedByTheFirstMembersPathInInputOrder) {
  std::vector<scan::Asset> assets = {stem_asset("Z/Drums.wav"), stem_asset("A/Bass.wav"), stem_asset("Drums.wav"),
                                     stem_asset("Bass.wav")};
  assets[0].file_hash = assets[2].file_hash = "d";
  assets[1].file_hash = assets[3].file_hash = "b";
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].keeper, "Bass.wav") << "its first member in input order is A/Bass.wav";
  EXPECT_EQ(groups[1].keeper, "Drums.wav");
}

// --- find_review_groups: the same recording -------------------------------------------------------------------------

// Two takes of one recording: same label group and sound profile, different audio.
std::vector<scan::Asset> recording_pair(const std::vector<float>& pattern_a, const std::vector<float>& pattern_b) {
  std::vector<scan::Asset> assets = {stem_asset("Gtr.wav", lexicon::TrackGroup::Guitars),
                                     stem_asset("Gtr quieter.wav", lexicon::TrackGroup::Guitars)};
  assets[0].audio_hash = "g1";
  assets[1].audio_hash = "g2";
  for (auto& a : assets) {
    // These values are the baseline for the tests that move one of them. Both assets get the same
    // profile, so the onsets are what tells the pair apart unless a test changes more.
    a.features = analysis::SoundFeatures{};
    a.features->profile.low = 0.2f;
    a.features->profile.high = 0.1f;
    a.features->profile.centroid_hz = 1500.0f;
  }
  assets[0].features->onsets = test::onset_bytes(pattern_a);
  assets[1].features->onsets = test::onset_bytes(pattern_b);
  return assets;
}

// Weighs and adds two patterns point by point. The loop runs over the length of a, so b must be at
// least as long.
std::vector<float> mixed(const std::vector<float>& a, const std::vector<float>& b, float wa, float wb) {
  std::vector<float> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = wa * a[i] + wb * b[i];
  return out;
}

// The score of the aligner itself, so a test can check its own inputs before it judges the
// grouping. No match counts as 0. Both assets must have features, which are read without a check.
float attack_score(const scan::Asset& a, const scan::Asset& b) {
  const auto m = attacks_line_up(a.features->onsets, b.features->onsets);
  return m ? m->score : 0.0f;
}

TEST(FindReviewGroups, AttacksThatLineUpMakeTheSameRecordingKeepingTheLongest) {
  auto assets = recording_pair(test::attack_pattern(1), test::attack_pattern(1));
  // Makes Gtr.wav the shorter one, so the other file is suggested although it comes second in the
  // input. The identical patterns give the 100% in the reason.
  assets[0].audio->duration_secs = 179.0;
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].kind, GroupKind::Similar);
  EXPECT_EQ(groups[0].members, ids({"Gtr quieter.wav", "Gtr.wav"}));
  EXPECT_EQ(groups[0].confidence, lexicon::Confidence::Medium);
  EXPECT_EQ(groups[0].reason,
            "Probably the same recording: the attacks line up (100% match) though the files differ, likely a level "
            "change, trim or re-encode. Suggesting Gtr quieter.wav, the longest. Listen before you choose.");
  EXPECT_EQ(groups[0].id.substr(0, 8), "similar-");
}

// Instead of relying on fixed weights, the test searches for one mix that scores from 0.85 up to
// 0.87 and one from 0.83 up to 0.85. The narrow bands pin the limit from both sides, and the
// grouping is then run on those two mixes.
TEST(FindReviewGroups, TheSameRecordingNeedsAnAttackScoreOfAtLeast085) {
  const auto base = test::attack_pattern(2);
  const auto other = test::attack_pattern(3);
  // The weight of a foreign pattern that brings the score just below and just above the threshold.
  std::optional<float> below;
  std::optional<float> above;
  // The weight of the other pattern grows in steps of 0.01 and the search ends once both bands
  // have been hit. If a step jumped over a band, the assertion after the loop would stop the test
  // before an empty optional is read.
  for (float w = 0.0f; w <= 1.0f && !(below && above); w += 0.01f) {
    auto assets = recording_pair(base, mixed(base, other, 1.0f, w));
    const float score = attack_score(assets[0], assets[1]);
    if (score >= 0.85f && score < 0.87f) above = w;
    if (score < 0.85f && score >= 0.83f) below = w;
  }
  ASSERT_TRUE(above && below) << "the mixes should reach both sides of the threshold";
  auto passing = recording_pair(base, mixed(base, other, 1.0f, *above));
  auto failing = recording_pair(base, mixed(base, other, 1.0f, *below));
  EXPECT_EQ(find_review_groups(passing).size(), 1u) << attack_score(passing[0], passing[1]);
  EXPECT_TRUE(find_review_groups(failing).empty()) << attack_score(failing[0], failing[1]);
}

TEST(FindReviewGroups, AChainOfLinedUpPairsIsOneGroupAtTheBestPairsScore) {
  const auto a = test::attack_pattern(4);
  const auto noise = test::attack_pattern(5);
  const auto c = mixed(a, noise, 0.6f, 0.8f);  // related to a, but not enough on its own
  // Written out, b is 0.8 of a plus 0.4 of the noise. For two uncorrelated patterns of equal
  // strength that gives a plain correlation of about 0.89 between a and b and between b and c, but
  // 0.6 between a and c.
  const auto b = mixed(a, c, 0.5f, 0.5f);      // between the two
  std::vector<scan::Asset> assets = recording_pair(a, b);
  assets.push_back(assets[1]);
  // The new asset is a copy of the second one, so its id, path and file name all have to change,
  // or two members would share an id.
  assets[2].id = assets[2].rel_path = assets[2].file_name = "Gtr old.wav";
  assets[2].audio_hash = "g3";
  assets[2].features->onsets = test::onset_bytes(c);
  // Makes Gtr.wav the longest and so the keeper. The other two have equal lengths and follow by
  // path.
  assets[0].audio->duration_secs = 181.0;

  const float ab = attack_score(assets[0], assets[1]);
  const float bc = attack_score(assets[1], assets[2]);
  const float ac = attack_score(assets[0], assets[2]);
  // These checks establish the chain: a and c must miss the limit on their own, otherwise the test
  // would show nothing about joining through b.
  ASSERT_GE(ab, 0.85f);
  ASSERT_GE(bc, 0.85f);
  ASSERT_LT(ac, 0.85f);

  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, ids({"Gtr.wav", "Gtr old.wav", "Gtr quieter.wav"}));
  // The reason quotes the best score among the linked pairs, rounded to a whole percent, so 0.893
  // would read as 89%.
  const auto percent = static_cast<long long>(std::nearbyint(100.0f * std::max(ab, bc)));
  EXPECT_NE(groups[0].reason.find("(" + std::to_string(percent) + "% match)"), std::string::npos) << groups[0].reason;
}

TEST(FindReviewGroups, OnlyCandidatesAlikeInGroupSoundAndAudioAreCompared) {
  const auto pattern = test::attack_pattern(6);
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to a plain function pointer.
    void (*change)(std::vector<scan::Asset>&);
    bool grouped;
  };
  // The first row shows that the unchanged pair is grouped, so each later result comes from its
  // one change. The low share starts at 0.20 and the high share at 0.10, which puts the allowed
  // distance between 0.11 and 0.13 for the low share. The centroid starts at 1500, so 1875 is 1.25
  // times as high and passes, while 1950 is 1.3 times and fails. Two unset audio hashes count as
  // not different, but one set and one unset do count as different.
  const Case cases[] = {
      {"as made", [](std::vector<scan::Asset>&) {}, true},
      {"other label group", [](std::vector<scan::Asset>& v) { v[1].label.group = lexicon::TrackGroup::Keys; }, false},
      {"same audio hash (a same-audio group instead)",
       [](std::vector<scan::Asset>& v) { v[1].audio_hash = v[0].audio_hash; }, false},
      {"both audio hashes missing",
       [](std::vector<scan::Asset>& v) {
         v[0].audio_hash.reset();
         v[1].audio_hash.reset();
       },
       false},
      {"one audio hash missing", [](std::vector<scan::Asset>& v) { v[0].audio_hash.reset(); }, true},
      {"low share 0.13 apart", [](std::vector<scan::Asset>& v) { v[1].features->profile.low = 0.33f; }, false},
      {"low share 0.11 apart", [](std::vector<scan::Asset>& v) { v[1].features->profile.low = 0.31f; }, true},
      {"high share 0.13 apart", [](std::vector<scan::Asset>& v) { v[1].features->profile.high = 0.23f; }, false},
      {"centroid 30% higher", [](std::vector<scan::Asset>& v) { v[1].features->profile.centroid_hz = 1950.0f; }, false},
      {"centroid 25% higher", [](std::vector<scan::Asset>& v) { v[1].features->profile.centroid_hz = 1875.0f; }, true},
      {"no onsets", [](std::vector<scan::Asset>& v) { v[1].features->onsets.clear(); }, false},
      {"no audio facts", [](std::vector<scan::Asset>& v) { v[1].audio.reset(); }, false},
  };
  for (const auto& c : cases) {
    auto assets = recording_pair(pattern, pattern);
    c.change(assets);
    const auto groups = find_review_groups(assets);
    // Counts just the groups of this kind, because the row with equal audio hashes still yields a
    // group of another kind.
    const auto similar =
        std::ranges::count_if(groups, [](const ReviewGroup& g) { return g.kind == GroupKind::Similar; });
    EXPECT_EQ(similar, c.grouped ? 1 : 0) << c.what;
  }
}

TEST(FindReviewGroups, TheTwoNamedHalvesOfAStereoPartAreNeverTheSameRecording) {
  // Split to mono, the sides of a stereo piano or a pair of overheads line up attack for attack.
  const auto pattern = test::attack_pattern(8);
  struct Case {
    const char* first;
    const char* second;
    bool grouped;
  };
  // Both files have the same pattern in every row, so the names and folders alone decide. Sides
  // are recognised in either order, in any of the spellings shown and without regard to case. The
  // last row has a left and a right side, but of different parts, so they aren't halves of one
  // pair.
  const Case cases[] = {
      {"Piano L.wav", "Piano R.wav", false},    {"OH_Left.wav", "oh right.wav", false},
      {"Synth.R.wav", "Synth.L.wav", false},    {"Stems/Vox (L).wav", "Stems/Vox (R).wav", false},
      {"Gtr L.wav", "Gtr left.wav", true},       // one side twice: two takes of it may well be one recording
      {"Gtr L.wav", "Gtr L quieter.wav", true},  // the second names no side
      {"A/Piano L.wav", "B/Piano R.wav", true},  // halves pair only within one folder
      {"Piano L.wav", "Keys R.wav", true},
  };
  for (const auto& c : cases) {
    auto assets = recording_pair(pattern, pattern);
    for (auto [asset, path] : {std::pair{&assets[0], c.first}, std::pair{&assets[1], c.second}}) {
      asset->id = asset->rel_path = path;
      // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path becomes the
      // file name. "A/Piano L.wav" gives "Piano L.wav".
      asset->file_name = std::string(path).substr(std::string(path).rfind('/') + 1);
    }
    EXPECT_EQ(find_review_groups(assets).size(), c.grouped ? 1u : 0u) << c.first << " and " << c.second;
  }
}

// The same pair is changed step by step, and each check builds on the state left by the one
// before, so the order of the steps matters.
TEST(FindReviewGroups, RecordingsPreferLosslessThenTheLongerThenThePath) {
  const auto pattern = test::attack_pattern(7);
  auto assets = recording_pair(pattern, pattern);
  assets[0].audio->duration_secs = 100.0;
  assets[1].container = audio::AudioContainer::Ogg;
  EXPECT_EQ(find_review_groups(assets)[0].keeper, "Gtr.wav") << "lossless wins over longer";
  assets[1].container = audio::AudioContainer::Wav;
  EXPECT_EQ(find_review_groups(assets)[0].keeper, "Gtr quieter.wav") << "the longer";
  assets[1].audio->duration_secs.reset();
  EXPECT_EQ(find_review_groups(assets)[0].keeper, "Gtr.wav") << "a known length before none";
  assets[0].audio->duration_secs = 180.0;
  assets[1].audio->duration_secs = 180.0;
  // A space sorts before a full stop, so "Gtr quieter.wav" comes ahead of "Gtr.wav".
  EXPECT_EQ(find_review_groups(assets)[0].keeper, "Gtr quieter.wav") << "equal lengths go by path";
}

// --- find_review_groups: versions -----------------------------------------------------------------------------------

std::vector<scan::Asset> two_versions(const char* older, const char* newer, double outline_r,
                                      double newer_secs = 180.0) {
  // The newer file is second in the list and 1000 seconds later, far enough for the clock to
  // decide. Its outline is the pure shape and the older one's is mixed to correlate with it at
  // outline_r, so that argument is the similarity the grouping will measure.
  std::vector<scan::Asset> assets = {stem_asset(older), stem_asset(newer)};
  assets[0].modified_unix = 1000;
  assets[1].modified_unix = 2000;
  assets[0].waveform = test::shape_outline(outline_r);
  assets[1].waveform = test::shape_outline(1.0);
  assets[1].audio->duration_secs = newer_secs;
  return assets;
}

TEST(FindReviewGroups, VersionsConfidenceFollowsTheVersionWordOutlinesAndLengths) {
  struct Case {
    const char* older;
    const char* newer;
    double outline_r;
    double newer_secs;
    std::optional<lexicon::Confidence> expected;
  };
  // With a version word the group is made whatever the outlines say, and they raise it from Medium
  // to High: 0.7 does, 0.55 doesn't. Without one the outlines must agree first, so 0.45 gives no
  // group and 0.55 gives Medium. The Pad names fall in the second class, since "120bpm" and "Am"
  // are stripped without counting as version words. Lengths are measured against the longer file:
  // 5 % of 190 is 9.5, less than the 10 seconds between the two, while 5 % of 188 is 9.4, more
  // than the 8.
  const Case cases[] = {
      {"Lead Vox.wav", "Lead Vox FINAL.wav", 0.7, 180.0, lexicon::Confidence::High},
      {"Lead Vox.wav", "Lead Vox FINAL.wav", 0.7, 190.0, lexicon::Confidence::Medium},  // 10 s is more than 5 %
      {"Lead Vox.wav", "Lead Vox FINAL.wav", 0.7, 188.0, lexicon::Confidence::High},    // 8 s is within 5 % of 188
      {"Lead Vox.wav", "Lead Vox FINAL.wav", 0.55, 180.0, lexicon::Confidence::Medium},
      {"Lead Vox.wav", "Lead Vox FINAL.wav", -0.9, 180.0, lexicon::Confidence::Medium},
      {"Pad 120bpm.wav", "Pad Am.wav", 0.45, 180.0, std::nullopt},
      {"Pad 120bpm.wav", "Pad Am.wav", 0.55, 180.0, lexicon::Confidence::Medium},
      {"Pad 120bpm.wav", "Pad Am.wav", 0.7, 180.0, lexicon::Confidence::High},
      {"Pad 120bpm.wav", "Pad Am.wav", 0.7, 200.0, lexicon::Confidence::Medium},
  };
  for (const auto& c : cases) {
    const auto groups = find_review_groups(two_versions(c.older, c.newer, c.outline_r, c.newer_secs));
    if (!c.expected) {
      EXPECT_TRUE(groups.empty()) << c.older << " r=" << c.outline_r;
      continue;
    }
    ASSERT_EQ(groups.size(), 1u) << c.older << " r=" << c.outline_r;
    EXPECT_EQ(groups[0].kind, GroupKind::Versions);
    EXPECT_EQ(groups[0].confidence, *c.expected) << c.older << " r=" << c.outline_r << " secs=" << c.newer_secs;
    EXPECT_EQ(groups[0].keeper, c.newer);
  }
}

// The keeper is the newer file and the others are compared with its outline. Without it a version
// word still makes a group, at Medium, but names without such a word have nothing left to support
// them.
TEST(FindReviewGroups, AVersionsKeeperWithoutAnOutlineAgreesWithNothing) {
  auto named = two_versions("Lead Vox.wav", "Lead Vox FINAL.wav", 1.0);
  named[1].waveform.reset();
  const auto groups = find_review_groups(named);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].confidence, lexicon::Confidence::Medium);

  auto unnamed = two_versions("Pad 120bpm.wav", "Pad Am.wav", 1.0);
  unnamed[1].waveform.reset();
  EXPECT_TRUE(find_review_groups(unnamed).empty());
}

TEST(FindReviewGroups, TheNewestVersionWithoutACriticalIssueIsSuggested) {
  std::vector<scan::Asset> assets = {stem_asset("Bass v1.wav"), stem_asset("Bass v2.wav"), stem_asset("Bass v3.wav")};
  // Saves the three files 1000 seconds apart, so v3 is the newest by the clock.
  for (std::size_t i = 0; i < assets.size(); ++i) assets[i].modified_unix = 1000 * static_cast<std::int64_t>(i + 1);
  assets[2].issues.push_back(scan::measured_issue("unreadable", scan::Severity::Critical, "Damaged."));
  auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  // The damaged v3 isn't dropped from the group. It goes to the end, behind the older v1.
  EXPECT_EQ(groups[0].members, ids({"Bass v2.wav", "Bass v1.wav", "Bass v3.wav"}));

  // At the same time the higher version, before the longer; a time beats none.
  assets[2].issues.clear();
  // Now v3 has no time and v1 and v2 share one. The higher number puts v2 first although v1 is
  // made longer just below, and v3 comes last in spite of its number.
  assets[2].modified_unix.reset();
  assets[0].modified_unix = assets[1].modified_unix;
  assets[0].audio->duration_secs = 200.0;
  groups = find_review_groups(assets);
  EXPECT_EQ(groups[0].members, ids({"Bass v2.wav", "Bass v1.wav", "Bass v3.wav"}));
}

// Saves within a couple of seconds of each other are one moment to the clock (FAT and exFAT keep times to two
// seconds; a bounce and its renamed copy land in the same second), so there the names' version numbers decide.
TEST(FindReviewGroups, VersionNumbersDecideBetweenSavesOfAboutTheSameTime) {
  struct Saved {
    const char* name;
    // No value means the time of the last change isn't known, which ranks behind any known time.
    std::optional<std::int64_t> modified;
    double secs = 180.0;
  };
  struct Case {
    std::vector<Saved> files;
    const char* newest;
  };
  // The window is measured from the newest save because a pairwise two-second rule could run in a
  // circle. With v3 at 4996, v2 at 4998 and v1 at 5000, v3 would beat v2 and v2 would beat v1 by
  // number, while v1 would beat v3 by the clock. In the row with three takes, all saves fall
  // within two seconds of 5002, so take 4 wins by number.
  const Case cases[] = {
      {{{"Mix_v2_FINAL.wav", 5000}, {"Mix_v3.wav", 5000}}, "Mix_v3.wav"},
      {{{"Mix_v3.wav", 5000}, {"Mix_v2_FINAL.wav", 5000}}, "Mix_v3.wav"},
      {{{"Mix_v3.wav", 5000}, {"Mix_v2_FINAL.wav", 5002}}, "Mix_v3.wav"},        // two seconds is still the same save
      {{{"Mix_v3.wav", 5000}, {"Mix_v2_FINAL.wav", 5003}}, "Mix_v2_FINAL.wav"},  // three is not: the clock decides
      {{{"Mix v9.wav", 5001}, {"Mix v10.wav", 5000}}, "Mix v10.wav"},            // numbers, not text
      {{{"Mix.wav", 5000}, {"Mix rev 2.wav", 5000}}, "Mix rev 2.wav"},           // a number beats none
      {{{"Bass take 2.wav", 5000}, {"Bass take 4.wav", 5001}, {"Bass take 3.wav", 5002}}, "Bass take 4.wav"},
      // Measured from the newest save: v5 is two seconds older than v2 but four older than v3.
      {{{"Keys v5.wav", 4996}, {"Keys v2.wav", 4998}, {"Keys v3.wav", 5000}}, "Keys v3.wav"},
      // The same number, or none on either side: the clock, then the length, then the path.
      {{{"Vox v2 alt.wav", 5001}, {"Vox v2.wav", 5000}}, "Vox v2 alt.wav"},
      {{{"Vox FINAL.wav", 5000, 170.0}, {"Vox new.wav", 5000, 190.0}}, "Vox new.wav"},
      // Without a time the number says nothing about when it was saved.
      {{{"Pad v2.wav", 5000}, {"Pad v3.wav", std::nullopt}}, "Pad v2.wav"},
      {{{"Pad v2.wav", std::nullopt, 190.0}, {"Pad v3.wav", std::nullopt}}, "Pad v2.wav"},
  };
  for (const auto& c : cases) {
    std::vector<scan::Asset> assets;
    std::string names;
    for (const auto& file : c.files) {
      assets.push_back(stem_asset(file.name));
      assets.back().modified_unix = file.modified;
      assets.back().audio->duration_secs = file.secs;
      // Joins the file names for the failure message, as a row has no name of its own.
      names += std::string(names.empty() ? "" : ", ") + file.name;
    }
    const auto groups = find_review_groups(assets);
    ASSERT_EQ(groups.size(), 1u) << names;
    EXPECT_EQ(groups[0].keeper, c.newest) << names;
  }
}

TEST(FindReviewGroups, TheVersionsReasonCallsAKeeperWithNoIssuesComplete) {
  auto assets = two_versions("Lead Vox.wav", "Lead Vox FINAL.wav", 0.7);
  auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].reason,
            "2 versions of the same part. Suggesting Lead Vox FINAL.wav, the most recently changed complete file.");

  // An issue of the mildest kind used here doesn't cost the file its place as keeper, but the
  // reason may no longer call it complete.
  assets[1].issues.push_back(scan::measured_issue("quiet", scan::Severity::Info, "Very quiet."));
  groups = find_review_groups(assets);
  EXPECT_EQ(groups[0].reason, "2 versions of the same part. Suggesting Lead Vox FINAL.wav, the most recently changed.");
}

TEST(FindReviewGroups, VersionsGoByNameOnlyWithCaseAndWithoutFolders) {
  // The same name in two folders: versions only when the outlines agree, as there is no version word.
  auto same_name = two_versions("Old/Bass.wav", "New/Bass.wav", 0.45);
  EXPECT_TRUE(find_review_groups(same_name).empty());
  same_name[0].waveform = test::shape_outline(0.52);
  EXPECT_EQ(find_review_groups(same_name).size(), 1u);

  // The key keeps its case, so "Bass" and "bass" are different parts even with identical outlines.
  // In the next line both keys are empty, and an empty key groups nothing.
  EXPECT_TRUE(find_review_groups(two_versions("Bass.wav", "bass.wav", 1.0)).empty());
  EXPECT_TRUE(find_review_groups(two_versions("v2.wav", "final.wav", 1.0)).empty());
}

// The Vox files come first in the input, but the groups follow their keys, so Bass precedes Vox.
// The two Kick files would share a key as well, but the copy was set aside in the first pass,
// which leaves one file and no version group.
TEST(FindReviewGroups, VersionGroupsComeAfterTheOtherKindsInKeyOrderAndSetNothingAside) {
  std::vector<scan::Asset> assets = {stem_asset("Vox v1.wav"),  stem_asset("Vox v2.wav"), stem_asset("Bass v1.wav"),
                                     stem_asset("Bass v2.wav"), stem_asset("Kick.wav"),   stem_asset("Kick copy.wav")};
  assets[4].file_hash = assets[5].file_hash = "k";
  const auto groups = find_review_groups(assets);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].kind, GroupKind::Exact);
  EXPECT_EQ(groups[1].members, ids({"Bass v1.wav", "Bass v2.wav"})) << "no times: equal lengths go by path";
  EXPECT_EQ(groups[2].members, ids({"Vox v1.wav", "Vox v2.wav"}));
  EXPECT_EQ(groups[1].reason,
            "2 versions of the same part. Suggesting Bass v1.wav, the most recently changed complete file.");
}

// Reversing the input must change neither the id nor the order of the members, so nothing may
// depend on which file was listed first.
TEST(FindReviewGroups, TheSameMembersGetTheSameIdInAnyOrder) {
  auto assets = two_versions("Lead Vox.wav", "Lead Vox FINAL.wav", 0.7);
  const auto forward = find_review_groups(assets);
  std::ranges::reverse(assets);
  const auto backward = find_review_groups(assets);
  ASSERT_EQ(forward.size(), 1u);
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(forward[0].id, backward[0].id);
  EXPECT_EQ(forward[0].members, backward[0].members);
  EXPECT_EQ(forward[0].id.substr(0, 9), "versions-");
}

}  // namespace
}  // namespace vorn::review
