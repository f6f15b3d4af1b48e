/*
 * Builds small sessions of stems and checks what review_files reports about them: groups of
 * copies, findings per file, mono pairs and the session's facts. Most tests start from
 * quiet_session, which gives no findings, then change one file and expect exactly the finding that
 * the change causes. Expected messages are compared as whole strings, so a change of wording,
 * rounding or threshold shows up here. The order of findings is checked too: file by file in input
 * order, with those that need the whole set, such as a missing stem, after them.
 */
#include "core/review/stem_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lexicon/tempo_key.hpp"
#include "tests/support/stem_assets.hpp"

namespace vorn::review {
namespace {

using test::clean_stats;
using test::stem_asset;

// The findings of one file, as (code, message) in the order made.
std::vector<std::pair<std::string, std::string>> findings_of(const SessionReview& review, const std::string& id) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : review.findings) {
    if (f.asset_id == id) out.emplace_back(f.code, f.message);
  }
  return out;
}

// Keeps the order in which the checks ran, so comparing with a whole list tests the order and the
// absence of other findings at once.
std::vector<std::string> codes_of(const SessionReview& review, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& [code, message] : findings_of(review, id)) out.push_back(code);
  return out;
}

// Gives the first match, or null when there is none. The pointer leads into the review's own list,
// so the review must outlive it; where a test passes a temporary review, the result may only be
// compared with null.
const Finding* finding(const SessionReview& review, const std::string& id, const std::string& code) {
  for (const auto& f : review.findings) {
    if (f.asset_id == id && f.code == code) return &f;
  }
  return nullptr;
}

// Files that agree on everything, so that only what a case changes gives findings.
std::vector<scan::Asset> quiet_session(std::size_t count) {
  std::vector<scan::Asset> assets;
  for (std::size_t i = 0; i < count; ++i) {
    assets.push_back(
        stem_asset("Stem " + std::string(1, static_cast<char>('A' + i)) + ".wav", lexicon::TrackGroup::Keys));
    // Clean stats are set explicitly so that the level checks have something to read. A file
    // without stats would pass them for the wrong reason.
    assets.back().stats = clean_stats();
  }
  return assets;
}

TEST(ReviewFiles, NoAudioFilesGiveNothing) {
  std::vector<scan::Asset> assets = {stem_asset("notes.txt"), stem_asset("Song.mid")};
  assets[0].kind = scan::AssetKind::Unknown;
  assets[1].kind = scan::AssetKind::Midi;
  assets[1].audio.reset();
  // An empty list and a list with no audio in it must give the same answer, down to session facts
  // equal to freshly made ones.
  for (const auto& input : {std::vector<scan::Asset>{}, assets}) {
    const auto review = review_files(input);
    EXPECT_TRUE(review.groups.empty());
    EXPECT_TRUE(review.findings.empty());
    EXPECT_TRUE(review.pairs.empty());
    EXPECT_EQ(review.session, SessionFacts{});
  }
}

TEST(ReviewFiles, ACopyIsLeftOutOfTheSessionButGetsItsOwnFindings) {
  auto assets = quiet_session(2);
  assets.push_back(stem_asset("Old/Stem A.wav", lexicon::TrackGroup::Keys));
  assets[2].stats = clean_stats();
  // Makes the copy differ from the kept file in its stats, so that the clipping finding can only
  // belong to the copy.
  assets[2].stats->clipped_runs = 2;
  // The kept files tie at one file per rate, which goes to 48 kHz; the copy's 44.1 kHz would break the tie if it
  // counted.
  assets[0].audio->sample_rate = 44100;
  assets[2].audio->sample_rate = 44100;
  // An equal file hash is what makes the two one group. The copy is then left out of the session's
  // vote but is still measured against the result, which is why its 44.1 kHz is reported.
  assets[0].file_hash = assets[2].file_hash = "same";
  const auto review = review_files(assets);
  ASSERT_EQ(review.groups.size(), 1u);
  EXPECT_EQ(review.session.sample_rate, 48000u);
  EXPECT_EQ(codes_of(review, "Old/Stem A.wav"), (std::vector<std::string>{"sample-rate", "clipping"}));
}

TEST(ReviewFiles, PerFileChecksOfMeasuredFacts) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything. Each one must
    // get all it needs from the asset.
    void (*change)(scan::Asset&);
    const char* code;
    const char* message;
    scan::Severity severity;
    FindingArea area;
  };
  // Several messages hold derived numbers: a peak of 0.01 is 20 × log10(0.01) = -40 dBFS, an
  // offset of 0.025 is 2.5%, and 72000 frames at 48 kHz are 1.5 seconds. Clipping turns from
  // Warning to Critical at ten runs, so nine and ten are both tested, and one run checks the
  // singular "place".
  const Case cases[] = {
      {"44.1 kHz in a 48 kHz session", [](scan::Asset& a) { a.audio->sample_rate = 44100; }, "sample-rate",
       "Recorded at 44.1 kHz, while most files are 48 kHz. A session runs at one rate, so this file will need "
       "converting.",
       scan::Severity::Warning, FindingArea::Check},
      {"one clipped run", [](scan::Asset& a) { a.stats->clipped_runs = 1; }, "clipping", "Clips in 1 place.",
       scan::Severity::Warning, FindingArea::Check},
      {"nine clipped runs", [](scan::Asset& a) { a.stats->clipped_runs = 9; }, "clipping", "Clips in 9 places.",
       scan::Severity::Warning, FindingArea::Check},
      {"ten clipped runs", [](scan::Asset& a) { a.stats->clipped_runs = 10; }, "clipping", "Clips in 10 places.",
       scan::Severity::Critical, FindingArea::Check},
      {"float overs", [](scan::Asset& a) { a.stats->float_overs = 3; }, "over-full-scale",
       "Goes above full scale. It's a 32-bit float file, so nothing is lost: turn it down before processing.",
       scan::Severity::Info, FindingArea::Check},
      {"DC offset", [](scan::Asset& a) { a.stats->dc_offset = 0.025f; }, "dc-offset",
       "DC offset of 2.5%: the waveform sits off-centre, which wastes headroom.", scan::Severity::Warning,
       FindingArea::Check},
      {"quiet", [](scan::Asset& a) { a.stats->peak = 0.01f; }, "quiet", "Very quiet: it peaks at -40 dBFS.",
       scan::Severity::Info, FindingArea::Check},
      {"fake stereo", [](scan::Asset& a) { a.stats->identical_channels = true; }, "fake-stereo",
       "Fake stereo: the left and right channels are identical. A mono copy would do the same job.",
       scan::Severity::Info, FindingArea::Clean},
      {"one-sided", [](scan::Asset& a) { a.stats->one_sided = true; }, "one-sided",
       "All the audio is on one side. A mono copy of that side would usually be what you want.",
       scan::Severity::Warning, FindingArea::Clean},
      {"late start", [](scan::Asset& a) { a.stats->lead_silence_frames = 72000; }, "late-start",
       "Starts after 1.5 s of silence. That's usually intentional, so it lines up with the song.", scan::Severity::Info,
       FindingArea::Check},
      {"16-bit among 24-bit", [](scan::Asset& a) { a.audio->bits_per_sample = 16; }, "bit-depth",
       "16-bit, while most files are 24-bit.", scan::Severity::Info, FindingArea::Check},
      {"an MP3 stem",
       [](scan::Asset& a) {
         a.audio->sample_format = audio::SampleFormatKind::Compressed;
         a.audio->codec = "MP3";
       },
       "lossy", "A compressed MP3 file. Ask for a WAV or AIFF if this is meant to be a stem.", scan::Severity::Info,
       FindingArea::Check},
  };
  for (const auto& c : cases) {
    // With four files the changed one is outvoted three to one, so the session's rate and bit
    // depth don't move and the other files stay quiet.
    auto assets = quiet_session(4);
    c.change(assets[1]);
    const auto review = review_files(assets);
    // Exactly one finding is allowed. This also catches a check that starts to report the same
    // fault under a second code.
    ASSERT_EQ(review.findings.size(), 1u) << c.what;
    const Finding& f = review.findings[0];
    EXPECT_EQ(f.asset_id, "Stem B.wav") << c.what;
    EXPECT_EQ(f.code, c.code) << c.what;
    EXPECT_EQ(f.message, c.message) << c.what;
    EXPECT_EQ(f.severity, c.severity) << c.what;
    EXPECT_EQ(f.area, c.area) << c.what;
    // Each of these findings rests on facts of the file itself. Those drawn from names or from
    // timing are marked as not measured, which later tests check.
    EXPECT_TRUE(f.measured) << c.what;
  }
}

// The counterpart of the table above: values on the quiet side of each limit, and facts that are
// missing. A peak of 0.0316 is about -30 dBFS, and 47999 frames fall one short of a second at 48
// kHz.
TEST(ReviewFiles, ThresholdsThatGiveNoFinding) {
  struct Case {
    const char* what;
    void (*change)(scan::Asset&);
  };
  const Case cases[] = {
      {"DC offset of 1%", [](scan::Asset& a) { a.stats->dc_offset = 0.01f; }},
      {"peak at the quiet limit", [](scan::Asset& a) { a.stats->peak = 0.0316f; }},
      {"just under a second of lead silence", [](scan::Asset& a) { a.stats->lead_silence_frames = 47999; }},
      {"lead silence without a rate",
       [](scan::Asset& a) {
         // 480000 frames would be ten seconds at 48 kHz, but without a rate the frames can't be
         // turned into time, so nothing may be said.
         a.stats->lead_silence_frames = 480000;
         a.audio->sample_rate.reset();
       }},
      {"no stats", [](scan::Asset& a) { a.stats.reset(); }},
      {"unknown bit depth", [](scan::Asset& a) { a.audio->bits_per_sample.reset(); }},
      {"an MP3 reference",
       [](scan::Asset& a) {
         // A reference is allowed to be compressed, so there is no "lossy" finding, and its 16
         // bits aren't held against the 24-bit stems either.
         a.label.group = lexicon::TrackGroup::Reference;
         a.audio->sample_format = audio::SampleFormatKind::Compressed;
         a.audio->bits_per_sample = 16;
       }},
  };
  for (const auto& c : cases) {
    auto assets = quiet_session(3);
    c.change(assets[1]);
    EXPECT_TRUE(review_files(assets).findings.empty()) << c.what;
  }
}

TEST(ReviewFiles, TheMajorityBitDepthTiesToTheLarger) {
  // Two files at 24 bits and two at 16 make a tie. It goes to 24, so the 16-bit files are the odd
  // ones out and the others stay quiet.
  auto assets = quiet_session(4);
  assets[2].audio->bits_per_sample = 16;
  assets[3].audio->bits_per_sample = 16;
  const auto review = review_files(assets);
  EXPECT_EQ(codes_of(review, "Stem C.wav"), std::vector<std::string>{"bit-depth"});
  EXPECT_EQ(codes_of(review, "Stem D.wav"), std::vector<std::string>{"bit-depth"});
  EXPECT_TRUE(codes_of(review, "Stem A.wav").empty());
}

TEST(ReviewFiles, ACompressedStemIsLossyAndNeverAskedForItsDepth) {
  auto assets = quiet_session(3);
  assets.push_back(test::mp3_asset("Stem D.mp3", lexicon::TrackGroup::Keys));
  assets.back().audio->bits_per_sample = 16;  // a decoder's nominal depth
  const auto review = review_files(assets);
  EXPECT_EQ(codes_of(review, "Stem D.mp3"), std::vector<std::string>{"lossy"});
}

// Keys stems of these lengths, plus a short hit, a long effect and a long reference that don't count.
std::vector<scan::Asset> stems_of_lengths(std::initializer_list<double> lengths) {
  auto assets = quiet_session(lengths.size());
  std::size_t i = 0;
  // The lengths go to the stems in order, so the first is "Stem A.wav". The later tests rely on
  // this to name the file they look at.
  for (const double secs : lengths) assets[i++].audio->duration_secs = secs;
  const std::pair<const char*, lexicon::TrackGroup> others[] = {{"Hit.wav", lexicon::TrackGroup::Keys},
                                                                {"Riser.wav", lexicon::TrackGroup::Fx},
                                                                {"Mix.wav", lexicon::TrackGroup::Reference}};
  // The hit is under 30 seconds, and the other two are long but belong to groups that are left
  // out. If the effect and the reference counted, the lengths 100, 200, 300 and 400 would gain 800
  // and 900, and the middle would move from 300 to 400.
  const double other_lengths[] = {10.0, 900.0, 800.0};
  for (std::size_t k = 0; k < 3; ++k) {
    assets.push_back(stem_asset(others[k].first, others[k].second));
    assets.back().stats = clean_stats();
    assets.back().audio->duration_secs = other_lengths[k];
  }
  return assets;
}

TEST(ReviewFiles, TheTypicalLengthIsTheUpperMiddleOfTheStemsOver30Seconds) {
  // Of four sorted lengths the upper middle is the third, 300 seconds. The last stem is 100
  // seconds over, written as 1:40.0.
  const auto review = review_files(stems_of_lengths({100, 200, 300, 400}));
  const Finding* f = finding(review, "Stem D.wav", "length");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message, "1:40.0 longer than most stems (5:00.0). It may have been exported from a different range.");
  EXPECT_EQ(f->severity, scan::Severity::Warning);
  EXPECT_EQ(finding(review, "Stem C.wav", "length"), nullptr);
  EXPECT_EQ(finding(review, "Hit.wav", "length"), nullptr) << "under 0.3 of the typical length";
  EXPECT_EQ(finding(review, "Riser.wav", "length"), nullptr) << "effects are never measured";
  EXPECT_EQ(finding(review, "Mix.wav", "length"), nullptr) << "nor references";
}

// At a typical length of 300 seconds, 1% is 3 seconds: 298 is inside and 296 is outside. 85 lies
// under 0.3 × 300 = 90 and is taken for other material instead of a bad export, so it isn't
// compared.
TEST(ReviewFiles, LengthToleranceIsOnePercentOrHalfASecond) {
  struct Case {
    double secs;
    lexicon::TrackGroup group;
    const char* message;
  };
  const Case cases[] = {
      {85.0, lexicon::TrackGroup::Keys, nullptr},   // under 0.3 × 300 s: other material
      {298.0, lexicon::TrackGroup::Keys, nullptr},  // within 3 s
      {296.0, lexicon::TrackGroup::Keys,
       "4.0 s shorter than most stems (5:00.0). It may have been exported from a different range."},
      {365.5, lexicon::TrackGroup::Keys,
       "1:05.5 longer than most stems (5:00.0). It may have been exported from a different range."},
      {500.0, lexicon::TrackGroup::Fx, nullptr},
  };
  for (const auto& c : cases) {
    // Two files each at 300 and 400 keep the typical length at 300 s whatever the probe adds.
    auto input = stems_of_lengths({100, 200, 300, 300, 400, 400});
    input.push_back(stem_asset("Probe.wav", c.group));
    input.back().stats = clean_stats();
    input.back().audio->duration_secs = c.secs;
    const auto review = review_files(input);
    const Finding* f = finding(review, "Probe.wav", "length");
    // A null message means that no finding is expected. Leaving early keeps the code below from
    // reading through a null pointer.
    if (!c.message) {
      EXPECT_EQ(f, nullptr) << c.secs;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.secs;
    EXPECT_EQ(f->message, c.message);
  }
  // Half a second is the floor for short stems: 0.6 s off a 40 s typical length.
  auto short_stems = stems_of_lengths({40, 40, 40});
  // 1% of 40 seconds is only 0.4, so 0.45 over would be reported without the floor of half a
  // second. The middle of 39.4, 40 and 40.45 stays at 40.
  short_stems[0].audio->duration_secs = 40.45;
  short_stems[1].audio->duration_secs = 39.4;
  const auto review = review_files(short_stems);
  EXPECT_EQ(finding(review, "Stem A.wav", "length"), nullptr);
  EXPECT_NE(finding(review, "Stem B.wav", "length"), nullptr);
}

// The silent file also has a low peak, a long lead of silence and a tempo that disagrees, each of
// which would otherwise be reported. The rate is compared before silence ends the checks, so that
// finding still comes through.
TEST(ReviewFiles, ASilentFileGetsNothingAfterSilent) {
  auto assets = quiet_session(3);
  scan::Asset& silent = assets[1];
  silent.audio->sample_rate = 44100;
  silent.stats->silent = true;
  silent.stats->peak = 0.0f;
  silent.stats->lead_silence_frames = 44100 * 180;
  silent.tempo_bpm = 61.0f;
  // The two other files settle the session at 120 BPM. Without them the silent file's 61 would
  // have nothing to disagree with.
  assets[0].tempo_bpm = 120.0f;
  assets[2].tempo_bpm = 120.0f;
  const auto review = review_files(assets);
  const auto got = findings_of(review, "Stem B.wav");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "sample-rate");
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"silent", "Silent for its whole length."}));
}

TEST(ReviewFiles, ANamedTempoAgreesWithinOctavesOfTheSession) {
  struct Case {
    float named;
    bool disagrees;
    const char* message;
  };
  // The factors 1/2, 2 and 1/4 all pass. 61 is just outside, since its double, 122, is more than
  // 1.5% from 120. 92.5 also checks that a decimal is written only when it is needed.
  const Case cases[] = {
      {60.0f, false, nullptr},
      {240.0f, false, nullptr},
      {30.0f, false, nullptr},
      {61.0f, true,
       "Its name says 61 BPM, while the session is 120 BPM. It may be from another song or another version."},
      {92.5f, true,
       "Its name says 92.5 BPM, while the session is 120 BPM. It may be from another song or another version."},
  };
  for (const auto& c : cases) {
    auto assets = quiet_session(4);
    assets[0].tempo_bpm = c.named;  // first, so that a complete tie with it goes to a 120 that comes later
    for (std::size_t i = 1; i < 4; ++i) assets[i].tempo_bpm = 120.0f;
    const auto review = review_files(assets);
    ASSERT_TRUE(review.session.tempo.has_value());
    // Checked first because the expected messages assume 120. If the probe had won the vote, the
    // finding would be judged against the wrong tempo.
    ASSERT_EQ(review.session.tempo->value, 120.0f) << c.named;
    const Finding* f = finding(review, "Stem A.wav", "tempo-disagrees");
    EXPECT_EQ(f != nullptr, c.disagrees) << c.named;
    if (f) {
      EXPECT_EQ(f->message, c.message);
      EXPECT_EQ(f->severity, scan::Severity::Warning);
      // A name is a claim about the file and not a measurement of it, so the finding is marked
      // that way.
      EXPECT_FALSE(f->measured);
    }
  }
}

// Heard tempos are judged more loosely than named ones. 180 is 3/2 of the session's 120 and 80 is
// 2/3, both accepted as another feel of the same pulse, and 122 passes although it is over the
// 1.5% used for names. 100 is 5/6 and fits none of them, but it is reported only at High
// confidence.
TEST(ReviewFiles, ASureHeardTempoMustBeARelatedFeelOfTheSession) {
  struct Case {
    float heard;
    lexicon::Confidence confidence;
    bool mismatch;
  };
  const Case cases[] = {{60.0f, lexicon::Confidence::High, false},   {240.0f, lexicon::Confidence::High, false},
                        {180.0f, lexicon::Confidence::High, false},  {80.0f, lexicon::Confidence::High, false},
                        {122.0f, lexicon::Confidence::High, false},  {100.0f, lexicon::Confidence::High, true},
                        {100.0f, lexicon::Confidence::Medium, false}};
  for (const auto& c : cases) {
    auto assets = quiet_session(4);
    // Three named votes of 3.0 outweigh one heard vote of 2.0. Where the heard tempo is an octave
    // of 120 the supports are equal, and the name wins the tie.
    for (std::size_t i = 1; i < 4; ++i) assets[i].tempo_bpm = 120.0f;
    assets[0].features = analysis::SoundFeatures{};
    assets[0].features->tempo = analysis::TempoEstimate{c.heard, c.confidence, {}};
    const auto review = review_files(assets);
    const Finding* f = finding(review, "Stem A.wav", "tempo-mismatch");
    EXPECT_EQ(f != nullptr, c.mismatch) << c.heard;
    if (f) {
      // The text can be fixed here because 100 is the only tempo in the table that leads to a
      // finding.
      EXPECT_EQ(f->message, "Sounds like 100 BPM, while the session is 120 BPM.");
      EXPECT_EQ(f->severity, scan::Severity::Info);
    }
  }
}

TEST(ReviewFiles, AKeyAgreesWithTheSessionOrItsRelative) {
  struct Case {
    std::optional<lexicon::MusicalKey> named;
    std::optional<lexicon::MusicalKey> heard;
    lexicon::TrackGroup group;
    const char* message;
    scan::Severity severity;
  };
  // C major is the relative of A minor and passes, while C minor shares neither its tonic nor its
  // notes. A key in the name gives a Warning and a heard one only Info. Heard keys of drums and
  // unknown files are ignored, and so is a tonic that can't be read.
  const Case cases[] = {
      {lexicon::MusicalKey{"C", lexicon::KeyMode::Major}, std::nullopt, lexicon::TrackGroup::Keys, nullptr,
       scan::Severity::Info},
      {lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}, std::nullopt, lexicon::TrackGroup::Keys, nullptr,
       scan::Severity::Info},
      {lexicon::MusicalKey{"C", lexicon::KeyMode::Minor}, std::nullopt, lexicon::TrackGroup::Keys,
       "Its name says C minor, while the session is in A minor.", scan::Severity::Warning},
      {std::nullopt, lexicon::MusicalKey{"E", lexicon::KeyMode::Major}, lexicon::TrackGroup::Keys,
       "It sounds like E major, while the session is in A minor.", scan::Severity::Info},
      {std::nullopt, lexicon::MusicalKey{"E", lexicon::KeyMode::Major}, lexicon::TrackGroup::Drums, nullptr,
       scan::Severity::Info},
      {std::nullopt, lexicon::MusicalKey{"E", lexicon::KeyMode::Major}, lexicon::TrackGroup::Unknown, nullptr,
       scan::Severity::Info},
      {std::nullopt, lexicon::MusicalKey{"H", lexicon::KeyMode::Major}, lexicon::TrackGroup::Keys, nullptr,
       scan::Severity::Info},
  };
  for (const auto& c : cases) {
    auto assets = quiet_session(4);
    // Three files named in A minor outvote the probe, so the session's key stays the same in each
    // case.
    for (std::size_t i = 1; i < 4; ++i) assets[i].key = lexicon::MusicalKey{"A", lexicon::KeyMode::Minor};
    scan::Asset& probe = assets[0];
    probe.label.group = c.group;
    probe.key = c.named;
    if (c.heard) {
      probe.features = analysis::SoundFeatures{};
      probe.features->key = analysis::KeyEstimate{*c.heard, {}, lexicon::Confidence::High};
    }
    const auto review = review_files(assets);
    ASSERT_TRUE(review.session.key.has_value());
    ASSERT_EQ(review.session.key->value, (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}));
    const Finding* f = finding(review, "Stem A.wav", "key-disagrees");
    // The failure text reads the heard key when no key is named, so each row has to fill one of
    // the two.
    EXPECT_EQ(f != nullptr, c.message != nullptr) << (c.named ? c.named->tonic : c.heard->tonic);
    if (f && c.message) {
      EXPECT_EQ(f->message, c.message);
      EXPECT_EQ(f->severity, c.severity);
    }
  }
}

TEST(ReviewFiles, ASureNameLabelThatSoundsLikeAnotherGroupIsWorthAListen) {
  // The finding needs a sure label from the name, a guess of at least Medium confidence and a
  // different group. "Backing Vocal" against "Lead Vocal" stays quiet because both are vocals.
  // Files named as effects or references are left alone whatever they sound like.
  struct Case {
    lexicon::TrackGroup named;
    lexicon::TrackGroup heard;
    lexicon::Confidence heard_confidence;
    std::optional<std::string> heard_instrument;
    const char* message;
  };
  const Case cases[] = {
      {lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Drums, lexicon::Confidence::Medium, "Kick",
       "Named like Lead Vocal, but it sounds more like Kick. Worth a listen."},
      {lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Drums, lexicon::Confidence::Medium, std::nullopt,
       "Named like Lead Vocal, but it sounds more like something else. Worth a listen."},
      {lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Drums, lexicon::Confidence::Low, "Kick", nullptr},
      {lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Vocals, lexicon::Confidence::High, "Backing Vocal", nullptr},
      {lexicon::TrackGroup::Fx, lexicon::TrackGroup::Drums, lexicon::Confidence::High, "Kick", nullptr},
      {lexicon::TrackGroup::Reference, lexicon::TrackGroup::Synths, lexicon::Confidence::High, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto assets = quiet_session(3);
    scan::Asset& probe = assets[0];
    probe.label = lexicon::Classification{c.named, "Lead Vocal", lexicon::Confidence::High,
                                          lexicon::LabelSource::Filename, "vox"};
    probe.features = analysis::SoundFeatures{};
    probe.features->guess =
        lexicon::Classification{c.heard, c.heard_instrument, c.heard_confidence, lexicon::LabelSource::Audio, {}};
    const auto review = review_files(assets);
    const Finding* f = finding(review, "Stem A.wav", "sounds-different");
    EXPECT_EQ(f != nullptr, c.message != nullptr);
    if (f && c.message) {
      EXPECT_EQ(f->message, c.message);
    }
  }
  // A label that isn't from the name, or isn't sure, is never second-guessed.
  auto assets = quiet_session(2);
  // The guess is High and the groups differ, so only the Medium confidence of the label can keep
  // this quiet.
  assets[0].label = lexicon::Classification{
      lexicon::TrackGroup::Vocals, "Lead Vocal", lexicon::Confidence::Medium, lexicon::LabelSource::Filename, {}};
  assets[0].features = analysis::SoundFeatures{};
  assets[0].features->guess = lexicon::Classification{
      lexicon::TrackGroup::Drums, "Kick", lexicon::Confidence::High, lexicon::LabelSource::Audio, {}};
  EXPECT_TRUE(review_files(assets).findings.empty());
}

// Four stems with the same attacks; the one at `late` starts `delay` frames later.
std::vector<scan::Asset> stems_with_attacks(std::size_t late, std::size_t delay) {
  auto assets = quiet_session(4);
  // The pattern is made once and shared, so the strips differ in nothing but their start. The
  // timing check needs this to find a clear shift between the stems.
  const auto pattern = test::attack_pattern(11);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    assets[i].features = analysis::SoundFeatures{};
    // A delay shifts the whole pattern by onset frames, of which there are 25 in a second.
    assets[i].features->onsets = test::onset_bytes(pattern, i == late ? delay : 0);
    assets[i].audio_hash = "h" + std::to_string(i);               // different audio, so no group sets any of them aside
    assets[i].label.group = static_cast<lexicon::TrackGroup>(i);  // and different groups, so they are no same recording
  }
  return assets;
}

TEST(ReviewFiles, AStemWhoseAttacksComeLateIsOffset) {
  const auto review = review_files(stems_with_attacks(2, 10));
  // Guards the call to back() below, which is undefined on an empty list. The offset finding is
  // expected last, since it compares stems with each other after the checks of single files.
  ASSERT_FALSE(review.findings.empty());
  const Finding& f = review.findings.back();
  EXPECT_EQ(f.asset_id, "Stem C.wav");
  EXPECT_EQ(f.code, "offset");
  // 10 frames at 25 a second are 0.4 seconds. The message says "about" and the finding isn't
  // marked as measured, because the shift is estimated from the attacks.
  EXPECT_EQ(f.message,
            "Its timing seems about 0.4 s behind the other stems. If it was exported from a different start point, it "
            "won't line up.");
  EXPECT_EQ(f.severity, scan::Severity::Warning);
  EXPECT_FALSE(f.measured);
}

TEST(ReviewFiles, StemsWithTheirOwnStartPositionsAreNotTimed) {
  auto assets = stems_with_attacks(2, 10);
  // Once two files carry their own start positions, late attacks say nothing about a bad export,
  // as the files needn't begin at the same point. The stems are the same as in the test above, so
  // only these positions can silence the finding.
  assets[0].audio->time_reference = 48000;
  assets[1].audio->time_reference = 96000;
  EXPECT_EQ(finding(review_files(assets), "Stem C.wav", "offset"), nullptr);
  // One file with a start position is not enough to skip the timing.
  assets[1].audio->time_reference = 0;
  EXPECT_NE(finding(review_files(assets), "Stem C.wav", "offset"), nullptr);
}

TEST(ReviewFiles, EffectsTakeNoPartInTheTiming) {
  auto assets = stems_with_attacks(2, 10);
  // The late stem becomes an effect and nothing else changes, so its group alone accounts for the
  // missing finding.
  assets[2].label.group = lexicon::TrackGroup::Fx;
  EXPECT_EQ(finding(review_files(assets), "Stem C.wav", "offset"), nullptr);
}

TEST(ReviewFiles, AGapInANumberedSeriesIsAMissingStemOnItsFirstFile) {
  std::vector<scan::Asset> assets = {
      stem_asset("Vox 1.wav", lexicon::TrackGroup::Vocals), stem_asset("Vox 2.wav", lexicon::TrackGroup::Vocals),
      stem_asset("Vox 4.wav", lexicon::TrackGroup::Vocals), stem_asset("Vox 5.wav", lexicon::TrackGroup::Reference)};
  for (auto& a : assets) a.stats = clean_stats();
  // Clipping is put on the second file on purpose. The gap belongs to the first file, yet it must
  // come after this finding, which shows that set-wide findings aren't sorted in among the
  // per-file ones.
  assets[1].stats->clipped_runs = 1;
  const auto review = review_files(assets);
  ASSERT_EQ(review.findings.size(), 2u);
  EXPECT_EQ(review.findings[0].code, "clipping") << "per-file findings come first";
  const Finding& gap = review.findings[1];
  // A missing file has no id of its own, so the finding hangs on the first file of the series.
  EXPECT_EQ(gap.asset_id, "Vox 1.wav");
  EXPECT_EQ(gap.code, "missing-stem");
  EXPECT_EQ(gap.message, "Vox 3 seems to be missing: there's Vox 1, Vox 2, and Vox 4.")
      << "the reference file takes no part in the series";
  EXPECT_EQ(gap.severity, scan::Severity::Warning);
}

TEST(ReviewFiles, MonoPairsComeFromTheKeptFiles) {
  // "Keys_R" and "Keys R" read as the same right half, so one left file has two candidates and the
  // input order decides.
  std::vector<scan::Asset> assets = {stem_asset("Keys L.wav"), stem_asset("Keys_R.wav"), stem_asset("Keys R.wav")};
  for (auto& a : assets) {
    a.audio->channels = 1;
    a.stats = clean_stats();
  }
  const auto review = review_files(assets);
  ASSERT_EQ(review.pairs.size(), 1u);
  EXPECT_EQ(review.pairs[0].left, "Keys L.wav");
  EXPECT_EQ(review.pairs[0].right, "Keys_R.wav") << "the first right half in input order";

  // A right half that a group sets aside pairs with nothing.
  assets[1].file_hash = assets[2].file_hash = "r";
  const auto with_copy = review_files(assets);
  ASSERT_EQ(with_copy.pairs.size(), 1u);
  EXPECT_EQ(with_copy.pairs[0].right, "Keys R.wav");
}

// The two halves have the same onsets and the same tone, which is also how two versions of one
// recording look. If the grouping treated them so, one half would be set aside and the pair would
// be lost.
TEST(ReviewFiles, HalvesWhoseAttacksLineUpArePairedNotSetAside) {
  std::vector<scan::Asset> assets = {stem_asset("Piano L.wav", lexicon::TrackGroup::Keys),
                                     stem_asset("Piano R.wav", lexicon::TrackGroup::Keys)};
  const auto pattern = test::attack_pattern(3);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    scan::Asset& a = assets[i];
    a.audio->channels = 1;
    a.stats = clean_stats();
    // Different audio hashes rule out a group for equal audio, so the test is about the similarity
    // of sound alone.
    a.audio_hash = "side" + std::to_string(i);
    a.features = analysis::SoundFeatures{};
    a.features->profile.low = 0.3f;
    a.features->profile.high = 0.1f;
    a.features->profile.centroid_hz = 900.0f;
    a.features->onsets = test::onset_bytes(pattern);
  }
  const auto review = review_files(assets);
  // GoogleTest evaluates the streamed text only when the check fails. front() is therefore never
  // called on an empty list.
  EXPECT_TRUE(review.groups.empty()) << review.groups.front().reason;
  ASSERT_EQ(review.pairs.size(), 1u);
  EXPECT_EQ(review.pairs[0].left, "Piano L.wav");
  EXPECT_EQ(review.pairs[0].right, "Piano R.wav");
  EXPECT_EQ(finding(review, "Piano L.wav", "missing-stem"), nullptr) << "the right half is there";
}

TEST(ReviewFiles, FindingsComeFileByFileInInputOrder) {
  auto assets = quiet_session(3);
  assets[2].stats->clipped_runs = 1;
  // The overs are set before the clipping, and the last file is changed before the first, so the
  // expected order can come only from the order of files and of checks.
  assets[0].stats->float_overs = 1;
  assets[0].stats->clipped_runs = 1;
  const auto review = review_files(assets);
  ASSERT_EQ(review.findings.size(), 3u);
  EXPECT_EQ(review.findings[0].asset_id, "Stem A.wav");
  EXPECT_EQ(review.findings[0].code, "clipping");
  EXPECT_EQ(review.findings[1].code, "over-full-scale");
  EXPECT_EQ(review.findings[2].asset_id, "Stem C.wav");
}

TEST(ReviewTexts, RatesAndLengthsAsMessagesWriteThem) {
  EXPECT_EQ(rate_text(48000), "48 kHz");
  EXPECT_EQ(rate_text(44100), "44.1 kHz");
  EXPECT_EQ(rate_text(96000), "96 kHz");
  EXPECT_EQ(duration_text(2.5), "2.5 s");
  EXPECT_EQ(duration_text(59.94), "59.9 s");
  EXPECT_EQ(duration_text(59.97), "1:00.0");
  EXPECT_EQ(duration_text(185.2), "3:05.2");
  EXPECT_EQ(duration_text(300.0), "5:00.0");
  EXPECT_EQ(duration_text(3725.0), "62:05.0");
}

}  // namespace
}  // namespace vorn::review
