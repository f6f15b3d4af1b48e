// The per-track rules on hand-built facts: which versions a track comes in, its stems, whether they line up, and
// how long its versions run.

#include "core/check/version_set.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

using lexicon::Confidence;

// Both builders below use this rate, and the frame counts in the cases rest on it: 30 s is
// 1,440,000 frames.
constexpr std::uint32_t kRate = 48000;

// A mix guessed as `kinds`, `secs` long, its frames known at 48 kHz unless told otherwise.
FileFacts mix(std::string rel_path, std::vector<VersionKind> kinds, std::optional<double> secs,
              std::optional<std::uint64_t> frames = std::nullopt) {
  FileFacts file;
  // Must run before the move on the next line, which leaves `rel_path` unspecified. A path without
  // a slash works too: npos + 1 wraps to 0, so the whole path is the name.
  file.file_name = rel_path.substr(rel_path.find_last_of('/') + 1);
  file.rel_path = std::move(rel_path);
  file.sample_rate = kRate;
  file.duration_secs = secs;
  file.frames = frames;
  // Title and key match those song() gives its track. `kinds` may hold more than one kind, and the
  // guess is sure unless less_sure() lowers it.
  file.version = VersionGuess{std::move(kinds), Confidence::High, {}, "Song", "song"};
  return file;
}

// A stem carries no duration and no version guess. Without `frames` its length counts as unknown;
// without `time_reference` it has no start stamp.
FileFacts stem(std::string rel_path, std::optional<std::uint64_t> frames,
               std::optional<std::uint64_t> time_reference = std::nullopt) {
  FileFacts file;
  file.file_name = rel_path.substr(rel_path.find_last_of('/') + 1);
  file.rel_path = std::move(rel_path);
  file.sample_rate = kRate;
  file.frames = frames;
  file.time_reference = time_reference;
  file.is_stem = true;
  return file;
}

// Runs every per-track rule at once. A rule the spec leaves out gives no result, so a test sets
// only the rules it wants and can count on the rest staying silent.
std::vector<RuleResult> judged(const DeliverySpec& spec, const TrackVersions& track,
                               const std::vector<FileFacts>& files) {
  // The spec's severity settings go in with the recorder, as it is the recorder that receives each
  // result.
  ResultRecorder recorder(spec.severity);
  check_version_set(spec, track, files, recorder);
  // Called on the recorder as an rvalue: it is given up here and can't be used for more results
  // afterwards.
  return std::move(recorder).take_results();
}

// Fills TrackVersions by position, so a change in the order of its members has to be followed
// here. The fourth member stays empty.
TrackVersions song(std::vector<FoundVersion> found, std::vector<std::string> stems = {}) {
  return TrackVersions{"Song", "song", std::move(found), {}, std::move(stems)};
}

// --- versions -------------------------------------------------------------------------------------------------

TEST(VersionSet, EachAskedKindIsLookedUpInTheSpecsOrderRepeatsIncluded) {
  // Holds one entry of each confidence, since that decides the outcome: Low gives a warning worded
  // "Probably", while Medium passes just as High does.
  const TrackVersions track = song({{VersionKind::FullMix, {"Song.wav"}, Confidence::High},
                                    {VersionKind::Instrumental, {"Song inst.wav", "Song inst 2.wav"}, Confidence::Low},
                                    {VersionKind::Clean, {"Song clean.wav"}, Confidence::Medium}});
  // Instrumental is asked for twice and gets two equal results, and the a cappella is the one kind
  // the track lacks. The order differs from the track's own, so results in the track's order would
  // fail.
  const DeliverySpec spec{.versions = {VersionKind::Instrumental, VersionKind::ACappella, VersionKind::Clean,
                                       VersionKind::FullMix, VersionKind::Instrumental}};
  struct Want {
    Outcome outcome;
    std::string expected, found, evidence;
  };
  const std::vector<Want> want{
      {Outcome::Warn, "Instrumental", "Song inst.wav, Song inst 2.wav",
       "Probably instrumental: Song inst.wav, Song inst 2.wav. Vorn isn't sure from the name and length; listen to "
       "confirm."},
      {Outcome::Fail, "A cappella", "missing", "No a cappella of Song in the package."},
      {Outcome::Pass, "Clean", "Song clean.wav", "Clean found: Song clean.wav."},
      {Outcome::Pass, "Full mix", "Song.wav", "Full mix found: Song.wav."},
      {Outcome::Warn, "Instrumental", "Song inst.wav, Song inst 2.wav",
       "Probably instrumental: Song inst.wav, Song inst 2.wav. Vorn isn't sure from the name and length; listen to "
       "confirm."},
  };
  // No file facts are passed: this rule works from the track's entries alone, and the file names
  // in the texts come from there.
  const auto results = judged(spec, track, {});
  // Stops the test before the loop indexes `results` by the positions of `want`.
  ASSERT_EQ(results.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].rule, RuleId::Versions);
    EXPECT_EQ(results[i].outcome, want[i].outcome);
    EXPECT_EQ(results[i].subject, "Song");
    EXPECT_EQ(results[i].track, "Song");
    EXPECT_EQ(results[i].expected, want[i].expected);
    EXPECT_EQ(results[i].found, want[i].found);
    EXPECT_EQ(results[i].evidence, want[i].evidence);
    EXPECT_FALSE(results[i].measured) << "a version is a guess from names";
  }
  EXPECT_TRUE(judged(DeliverySpec{}, track, {}).empty()) << "no kinds asked, no result";
}

// --- stems ----------------------------------------------------------------------------------------------------

TEST(VersionSet, StemsAreRequiredOnlyWhenTheSpecSaysSo) {
  struct Case {
    std::vector<std::string> stems;
    Outcome outcome;
    std::string found, evidence;
  };
  // One stem and three stems cover the singular and plural wording. The empty list is the only one
  // that fails.
  const std::vector<Case> cases{
      {{},
       Outcome::Fail,
       "none",
       "No stems found for Song. Stems are files in a folder named \"Stems\" (or with \"stem\" in the name)."},
      {{"Stems/Bass.wav"}, Outcome::Pass, "1 stem", "1 stem found for Song."},
      {{"Stems/Bass.wav", "Stems/Drums.wav", "Stems/Keys.wav"}, Outcome::Pass, "3 stems", "3 stems found for Song."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    // The stems are listed on the track but have no file facts, so this rule counts listed paths
    // and reads nothing about the files.
    const auto results = judged(DeliverySpec{.require_stems = true}, song({}, c.stems), {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].rule, RuleId::Stems);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].subject, "Song");
    EXPECT_EQ(results[0].track, "Song");
    EXPECT_EQ(results[0].expected, "stems for every track");
    EXPECT_EQ(results[0].found, c.found);
    EXPECT_EQ(results[0].evidence, c.evidence);
    // The same stems under an empty spec give no result, not even where there are none.
    EXPECT_TRUE(judged(DeliverySpec{}, song({}, c.stems), {}).empty());
  }
}

TEST(LooseStem, WarnsWithoutATrack) {
  ResultRecorder recorder({});
  // Called directly, not through check_version_set: that function works on one track, and this
  // stem belongs to none.
  record_loose_stem(recorder, "Stems/Mystery.wav");
  const auto results = std::move(recorder).take_results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rule, RuleId::Stems);
  EXPECT_EQ(results[0].outcome, Outcome::Warn);
  EXPECT_EQ(results[0].subject, "Stems/Mystery.wav");
  // With no track to name, the path is the subject and the track stays empty.
  EXPECT_EQ(results[0].track, std::nullopt);
  EXPECT_EQ(results[0].expected, "a stem that belongs to a track");
  EXPECT_EQ(results[0].found, "no matching track");
  EXPECT_EQ(results[0].evidence,
            "This stem's name and folder don't mention any track in the package, so it wasn't matched (or "
            "null-tested).");
  EXPECT_FALSE(results[0].measured);
}

// --- stems together -------------------------------------------------------------------------------------------

struct TogetherCase {
  // `tolerance` is in frames and applies to lengths and start stamps alike.
  const char* what;
  std::uint64_t tolerance;
  std::vector<FileFacts> stems;
  Outcome outcome;
  std::string found, evidence;
};

// Calls the stem comparison directly with one group of stems, so the cases don't depend on how
// stems are grouped by folder.
TEST(StemsStartTogether, LengthsAndTimeStampsWithinTheTolerance) {
  // About 184 s at 48 kHz. The cases subtract a few frames from it, so the exact differences can
  // be read off the table.
  constexpr std::uint64_t kLong = 8'820'000;
  // Differences are measured from the longest stem, and a difference equal to the tolerance
  // passes. With a tolerance of 5, stems 3, 12 and 6 frames short fail as B and D only, with 12 as
  // the largest. Stamps 48000 and 48003 fail at 2 and pass at 3. One missing stamp drops the start
  // comparison for the whole group, even with 100 and 999 present. One unknown length leaves the
  // group unchecked, though another stem is 50 frames short. When both are apart, `found` names
  // the lengths and the evidence tells both.
  const std::vector<TogetherCase> cases{
      {"four alike with equal stamps",
       0,
       {stem("S/A.wav", kLong, 100), stem("S/B.wav", kLong, 100), stem("S/C.wav", kLong, 100),
        stem("S/D.wav", kLong, 100)},
       Outcome::Pass,
       "together",
       "4 stems, all 8820000 frames long, same start time."},
      {"one without a stamp: starts aren't compared",
       0,
       {stem("S/A.wav", kLong, 100), stem("S/B.wav", kLong, 999), stem("S/C.wav", kLong), stem("S/D.wav", kLong, 5)},
       Outcome::Pass,
       "together",
       "4 stems, all 8820000 frames long."},
      {"one 10 frames short",
       0,
       {stem("S/A.wav", kLong), stem("S/B.wav", kLong - 10), stem("S/C.wav", kLong)},
       Outcome::Fail,
       "lengths differ",
       "Lengths differ by up to 10 frames (B.wav shorter than the longest)."},
      {"10 frames short within a tolerance of 10",
       10,
       {stem("S/A.wav", kLong), stem("S/B.wav", kLong - 10)},
       Outcome::Pass,
       "together",
       "2 stems, all 8820000 frames long."},
      {"only those past the tolerance are named",
       5,
       {stem("S/A.wav", kLong - 3), stem("S/B.wav", kLong - 12), stem("S/C.wav", kLong), stem("S/D.wav", kLong - 6)},
       Outcome::Fail,
       "lengths differ",
       "Lengths differ by up to 12 frames (B.wav, D.wav shorter than the longest)."},
      {"stamps apart",
       2,
       {stem("S/A.wav", kLong, 48000), stem("S/B.wav", kLong, 48003)},
       Outcome::Fail,
       "start times differ",
       "Their start times (BWF time stamps) differ, so they won't line up when imported at their stamped "
       "positions."},
      {"stamps apart within the tolerance",
       3,
       {stem("S/A.wav", kLong, 48000), stem("S/B.wav", kLong, 48003)},
       Outcome::Pass,
       "together",
       "2 stems, all 8820000 frames long, same start time."},
      {"both apart",
       0,
       {stem("S/A.wav", kLong, 0), stem("S/B.wav", kLong - 1, 1)},
       Outcome::Fail,
       "lengths differ",
       "Lengths differ by up to 1 frames (B.wav shorter than the longest). Their start times (BWF time stamps) "
       "differ, so they won't line up when imported at their stamped positions."},
      {"a length unknown",
       0,
       {stem("S/A.wav", kLong), stem("S/B.wav", std::nullopt), stem("S/C.wav", kLong - 50)},
       Outcome::NotChecked,
       "couldn't measure",
       "Couldn't measure: some stems couldn't be read to their end."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (const auto& file : c.stems) paths.push_back(file.rel_path);
    paths.push_back("S/Not among the files.wav");  // left out, not counted
    ResultRecorder recorder({});
    // The two names play different parts: the first becomes the result's track, the second its
    // subject, which can add a folder.
    check_stems_start_together(c.tolerance, {"Song", "Song (Song 30s)"}, paths, c.stems, recorder);
    const auto results = std::move(recorder).take_results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].rule, RuleId::StemsTogether);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].subject, "Song (Song 30s)");
    EXPECT_EQ(results[0].track, "Song");
    // A tolerance of zero drops the "within" part instead of saying "within 0 frames".
    EXPECT_EQ(results[0].expected, c.tolerance == 0
                                       ? "same start and length"
                                       : "same start and length, within " + std::to_string(c.tolerance) + " frames");
    EXPECT_EQ(results[0].found, c.found);
    EXPECT_EQ(results[0].evidence, c.evidence);
    // True for the unchecked case as well: the flag tells that the rule rests on measurement, not
    // that it succeeded.
    EXPECT_TRUE(results[0].measured);
  }
}

// Goes through check_version_set to test the grouping: stems are compared only within their own
// group, and a group of one gives no result.
TEST(VersionSet, StemsAreLinedUpPerCutdownFolderAndAloneNeverTested) {
  std::vector<FileFacts> files;
  // Registers the facts and returns the path, so that each stem is named once and then used by
  // variable. `stem` takes its path by value, so `path` is still whole when it is returned.
  const auto add = [&](std::string path, std::uint64_t frames) {
    files.push_back(stem(path, frames));
    return path;
  };
  // Lengths are chosen so that grouping shows in the outcome: the plain stems agree at 1000, the
  // 30s pair differs (500 and 400), and the lone 15s stem has 200. Were all stems compared
  // together, the plain group could not pass.
  const std::string bass = add("Stems/Bass.wav", 1000);
  const std::string drums = add("Stems/Drums.wav", 1000);
  const std::string cut_bass = add("Song 30s/Bass.wav", 500);
  const std::string cut_drums = add("Song 30s/Drums.wav", 400);
  const std::string short_bass = add("Song 15s/Bass.wav", 200);
  // Setting the rule at all is what turns it on. Zero tolerance means that any difference fails.
  const DeliverySpec spec{.stems_start_together = StemsTogetherRule{.tolerance_frames = 0}};
  struct Case {
    const char* what;
    std::vector<std::string> stems;
    std::vector<std::pair<std::string, Outcome>> results;  // subject and outcome
  };
  // The first case mixes the two folders in the list, yet the plain group's result comes first.
  // The folder is added to the subject only when the track has stems outside it: the same failing
  // pair is "Song (Song 30s)" beside plain stems and just "Song" alone.
  const std::vector<Case> cases{
      {"a plain folder and a cutdown folder",
       {cut_bass, bass, cut_drums, drums},
       {{"Song", Outcome::Pass}, {"Song (Song 30s)", Outcome::Fail}}},
      {"one stem in the cutdown folder is not tested", {bass, cut_bass, drums}, {{"Song", Outcome::Pass}}},
      {"two cutdown folders of one stem each", {cut_bass, short_bass}, {}},
      {"all in one cutdown folder: the track's name alone", {cut_bass, cut_drums}, {{"Song", Outcome::Fail}}},
      {"a single stem", {bass}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, Outcome>> got;
    // `files` holds all five stems in every case, so what gets compared is decided by the track's
    // list.
    for (const auto& result : judged(spec, song({}, c.stems), files)) {
      EXPECT_EQ(result.rule, RuleId::StemsTogether);
      got.emplace_back(result.subject, result.outcome);
    }
    EXPECT_EQ(got, c.results);
  }
  EXPECT_TRUE(judged(DeliverySpec{}, song({}, {bass, drums}), files).empty()) << "no rule, no result";
}

// --- length variance ------------------------------------------------------------------------------------------

struct LengthCase {
  // Used by two tests: one holds `file` to its nominal length, the other to a full mix. `secs` and
  // `frames` are the two allowances; an empty one isn't applied, and with both set the file has to
  // keep within both.
  const char* what;
  std::optional<double> secs;
  std::optional<std::uint64_t> frames;
  FileFacts file;
  Outcome outcome;
  std::string expected, found, evidence;
};

TEST(VersionSet, ACutdownIsHeldToItsNominalLength) {
  // Puts the length first and lets each case choose whether the frames are known, since that
  // decides which allowances can be applied.
  const auto cut = [](std::optional<double> secs, std::optional<std::uint64_t> frames, VersionKind kind) {
    return mix("Song cut.wav", {kind}, secs, frames);
  };
  // The allowance includes its limit: 60.5 s passes at 0.5 s and 60.6 s fails. Frames count
  // against seconds times rate: 15 s is 720,000, so 720,001 is one over. 30.01 s is 1,440,480
  // frames, well inside 0.5 s but 480 past a limit of 2. Without known frames that limit isn't
  // applied, so the same length passes. The evidence gives three decimals and the frame difference
  // when frames are compared, otherwise two decimals.
  const std::vector<LengthCase> cases{
      {"at the seconds allowance",
       0.5,
       {},
       cut(60.5, {}, VersionKind::Cut60),
       Outcome::Pass,
       "60 s, within 0.5 s",
       "1:00.5",
       "A 60 s cutdown that runs 60.50 s (+0.50 s)."},
      {"past the seconds allowance",
       0.5,
       {},
       cut(60.6, {}, VersionKind::Cut60),
       Outcome::Fail,
       "60 s, within 0.5 s",
       "1:00.6",
       "A 60 s cutdown that runs 60.60 s (+0.60 s)."},
      {"short, frames known but no frame allowance",
       0.5,
       {},
       cut(29.2, 1'401'600, VersionKind::Cut30),
       Outcome::Fail,
       "30 s, within 0.5 s",
       "0:29.2",
       "A 30 s cutdown that runs 29.20 s (-0.80 s)."},
      {"one frame over one frame",
       {},
       1,
       cut(15.0, 720'001, VersionKind::Cut15),
       Outcome::Pass,
       "15 s, within 1 frame",
       "0:15.0",
       "A 15 s cutdown that runs 15.000 s (+0.000 s, +1 frames)."},
      {"two frames under two frames",
       {},
       2,
       cut(15.0, 719'998, VersionKind::Cut15),
       Outcome::Pass,
       "15 s, within 2 frames",
       "0:15.0",
       "A 15 s cutdown that runs 15.000 s (+0.000 s, -2 frames)."},
      {"within the seconds, past the frames", 0.5, 2, cut(30.01, 1'440'480, VersionKind::Cut30), Outcome::Fail,
       "30 s, within 0.5 s and 2 frames", "0:30.0", "A 30 s cutdown that runs 30.010 s (+0.010 s, +480 frames)."},
      {"the same without known frames", 0.5, 2, cut(30.01, {}, VersionKind::Cut30), Outcome::Pass,
       "30 s, within 0.5 s and 2 frames", "0:30.0", "A 30 s cutdown that runs 30.01 s (+0.01 s)."},
      {"only a frame allowance, frames unknown",
       {},
       2,
       cut(31.0, {}, VersionKind::Cut30),
       Outcome::Pass,
       "30 s, within 2 frames",
       "0:31.0",
       "A 30 s cutdown that runs 31.00 s (+1.00 s)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeliverySpec spec{.max_length_variance_secs = c.secs, .max_length_variance_frames = c.frames};
    // No full mix: a cutdown is still held to its own length.
    const auto results =
        judged(spec, song({{c.file.version->kinds.front(), {c.file.rel_path}, Confidence::High}}), {c.file});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].rule, RuleId::LengthVariance);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].subject, "Song cut.wav");
    EXPECT_EQ(results[0].track, "Song");
    EXPECT_EQ(results[0].expected, c.expected);
    EXPECT_EQ(results[0].found, c.found);
    EXPECT_EQ(results[0].evidence, c.evidence);
    // The kind is guessed from the name, but the length is measured, so the result counts as
    // measured.
    EXPECT_TRUE(results[0].measured);
  }
}

// Needs a file that has a version guess, as mix() always gives it; on an empty optional the access
// would be undefined.
FileFacts less_sure(FileFacts file) {
  file.version->confidence = Confidence::Medium;
  return file;
}

// A version that isn't a cutdown has no length of its own to keep, so the full mix is the
// reference and its length stands in `expected`.
TEST(VersionSet, OtherVersionsAreHeldToTheFullMixsLength) {
  // 185.27 s at 48 kHz is exactly 8,892,960 frames, so the cases can be one or three frames off
  // while the time shown stays 3:05.3.
  const FileFacts full = mix("Song.wav", {VersionKind::FullMix}, 185.27, 8'892'960);
  // The difference is told in seconds when only a seconds allowance is set (185.5 - 185.27 gives
  // "0.23 s longer") and in frames when a frame allowance is set. Three frames over fail a limit
  // of 2 even though 0.5 s is kept. An equal length reads "0 frames longer".
  const std::vector<LengthCase> cases{
      {"a little longer",
       0.5,
       {},
       mix("Song inst.wav", {VersionKind::Instrumental}, 185.5, 8'904'000),
       Outcome::Pass,
       "the full mix's length (3:05.3), within 0.5 s",
       "3:05.5",
       "3:05.5 against the full mix's 3:05.3: 0.23 s longer."},
      {"too short",
       0.5,
       {},
       mix("Song inst.wav", {VersionKind::Instrumental}, 184.0, {}),
       Outcome::Fail,
       "the full mix's length (3:05.3), within 0.5 s",
       "3:04.0",
       "3:04.0 against the full mix's 3:05.3: 1.27 s shorter."},
      {"one frame shorter, in frames",
       {},
       1,
       mix("Song inst.wav", {VersionKind::Instrumental}, 185.27, 8'892'959),
       Outcome::Pass,
       "the full mix's length (3:05.3), within 1 frame",
       "3:05.3",
       "3:05.3 against the full mix's 3:05.3: 1 frame shorter."},
      {"past the frames, within the seconds", 0.5, 2,
       mix("Song inst.wav", {VersionKind::Instrumental}, 185.27, 8'892'963), Outcome::Fail,
       "the full mix's length (3:05.3), within 0.5 s and 2 frames", "3:05.3",
       "3:05.3 against the full mix's 3:05.3: 3 frames longer."},
      {"a second, less sure full mix",
       {},
       2,
       less_sure(mix("Song v2.wav", {VersionKind::FullMix}, 185.27, 8'892'960)),
       Outcome::Pass,
       "the full mix's length (3:05.3), within 2 frames",
       "3:05.3",
       "3:05.3 against the full mix's 3:05.3: 0 frames longer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeliverySpec spec{.max_length_variance_secs = c.secs, .max_length_variance_frames = c.frames};
    const VersionKind kind = c.file.version->kinds.front();
    // A second full mix shares the FullMix entry with the first, while any other kind gets an
    // entry of its own. `full` stands first and has the higher confidence, so it is the reference
    // and the other file is judged.
    const TrackVersions track = kind == VersionKind::FullMix
                                    ? song({{VersionKind::FullMix, {full.rel_path, c.file.rel_path}, Confidence::High}})
                                    : song({{VersionKind::FullMix, {full.rel_path}, Confidence::High},
                                            {kind, {c.file.rel_path}, Confidence::High}});
    const auto results = judged(spec, track, {full, c.file});
    ASSERT_EQ(results.size(), 1u) << "the full mix itself is not compared";
    EXPECT_EQ(results[0].rule, RuleId::LengthVariance);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].subject, c.file.rel_path);
    EXPECT_EQ(results[0].expected, c.expected);
    EXPECT_EQ(results[0].found, c.found);
    EXPECT_EQ(results[0].evidence, c.evidence);
  }
}

// A version at another rate than the full mix counts its frames at its own rate: three seconds are 132300 frames at
// 44.1 kHz and 144000 at 48 kHz, the same length.
TEST(VersionSet, AVersionAtAnotherRateIsHeldToTheFullMixsLengthInTime) {
  // Compared as bare counts, 132,300 and 144,000 would be 11,700 frames apart and each case would
  // fail. Taken to the version's own rate, 3 s is 144,000 frames, so 144,002 is 2 over the limit
  // of 1's reference and fails, while 143,999 is 1 under and passes.
  FileFacts full = mix("Song.wav", {VersionKind::FullMix}, 3.0, 132'300);
  full.sample_rate = 44'100;
  const struct {
    std::uint64_t frames;
    Outcome outcome;
    std::string evidence;
  } cases[] = {
      {144'000, Outcome::Pass, "0:03.0 against the full mix's 0:03.0: 0 frames longer."},
      {144'002, Outcome::Fail, "0:03.0 against the full mix's 0:03.0: 2 frames longer."},
      {143'999, Outcome::Pass, "0:03.0 against the full mix's 0:03.0: 1 frame shorter."},
  };
  const DeliverySpec spec{.max_length_variance_frames = 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // The seconds stay at 3.0 in each case, so only the frame count can change the outcome.
    const FileFacts other = mix("Song inst.wav", {VersionKind::Instrumental}, 3.0, c.frames);
    const TrackVersions track = song({{VersionKind::FullMix, {full.rel_path}, Confidence::High},
                                      {VersionKind::Instrumental, {other.rel_path}, Confidence::High}});
    const auto results = judged(spec, track, {full, other});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].evidence, c.evidence);
  }
}

// Covers three ways of having no reference length: a full mix of unknown length, no full mix, and
// a full-mix entry that turns out to be a cutdown.
TEST(VersionSet, AlternatesWithoutAFullMixGetOneNotCheckedResult) {
  const DeliverySpec spec{.max_length_variance_secs = 1.0};
  // Found as the full mix, but with neither seconds nor frames, so nothing could be compared with
  // it.
  const FileFacts unknown_full = mix("Song.wav", {VersionKind::FullMix}, std::nullopt);
  // 0.2 s over its nominal 30 s, within the allowance of 1.0 s, so it passes wherever it is
  // judged.
  const FileFacts cut = mix("Song 30.wav", {VersionKind::Cut30}, 30.2);
  const FileFacts inst = mix("Song inst.wav", {VersionKind::Instrumental}, 180.0);
  const FileFacts clean = mix("Song clean.wav", {VersionKind::Clean}, 181.0);

  // A full mix of unknown length and a cutdown: the cutdown is judged, and nothing is said of a missing full mix.
  const auto cutdowns = judged(spec,
                               song({{VersionKind::FullMix, {unknown_full.rel_path}, Confidence::High},
                                     {VersionKind::Cut30, {cut.rel_path}, Confidence::High}}),
                               {unknown_full, cut});
  ASSERT_EQ(cutdowns.size(), 1u);
  EXPECT_EQ(cutdowns[0].subject, "Song 30.wav");
  EXPECT_EQ(cutdowns[0].outcome, Outcome::Pass);

  // Two alternates without a full mix: one result for the track, after the cutdown's.
  const auto alternates = judged(spec,
                                 song({{VersionKind::Instrumental, {inst.rel_path}, Confidence::High},
                                       {VersionKind::Clean, {clean.rel_path}, Confidence::High},
                                       {VersionKind::Cut30, {cut.rel_path}, Confidence::High}}),
                                 {inst, clean, cut});
  // Three files but two results: the instrumental and the clean version share one, since both lack
  // the same reference.
  ASSERT_EQ(alternates.size(), 2u);
  // The cutdown is listed last in the track and still comes first, because the missing reference
  // is reported only after the files that could be judged.
  EXPECT_EQ(alternates[0].subject, "Song 30.wav");
  EXPECT_EQ(alternates[1].rule, RuleId::LengthVariance);
  EXPECT_EQ(alternates[1].outcome, Outcome::NotChecked);
  // The subject is the track and not a file, as the result speaks for all its alternates.
  EXPECT_EQ(alternates[1].subject, "Song");
  EXPECT_EQ(alternates[1].track, "Song");
  EXPECT_EQ(alternates[1].expected, "within 1.0 s of the full mix");
  EXPECT_EQ(alternates[1].found, "no full mix");
  EXPECT_EQ(alternates[1].evidence, "Alternate versions of Song can't be compared without a full mix.");

  // A full-mix entry whose only file is guessed as a cutdown is no reference either.
  FileFacts cut_as_full = mix("Song full 30.wav", {VersionKind::FullMix, VersionKind::Cut30}, 30.0);
  const auto no_reference = judged(spec,
                                   song({{VersionKind::FullMix, {cut_as_full.rel_path}, Confidence::High},
                                         {VersionKind::Instrumental, {inst.rel_path}, Confidence::High}}),
                                   {cut_as_full, inst});
  ASSERT_EQ(no_reference.size(), 2u);
  // The guessed kinds of the file outweigh the entry it was found under: listed as a full mix, it
  // is held to 30 s as a cutdown.
  EXPECT_EQ(no_reference[0].subject, "Song full 30.wav");
  EXPECT_EQ(no_reference[0].expected, "30 s, within 1.0 s");
  EXPECT_EQ(no_reference[1].found, "no full mix");
}

// Four file mentions besides the full mix lead to a single result, which shows what is skipped.
TEST(VersionSet, EachFileIsJudgedOnceAndFilesWithoutALengthArePassedOver) {
  const DeliverySpec spec{.max_length_variance_secs = 1.0};
  const FileFacts full = mix("Song.wav", {VersionKind::FullMix}, 100.0);
  // Found as both clean and explicit: judged under the first entry only.
  const FileFacts both = mix("Song both.wav", {VersionKind::Clean, VersionKind::Explicit}, 103.0);
  // Known to the package but without a length, so it gives no result, not even an unchecked one.
  const FileFacts no_length = mix("Song inst.wav", {VersionKind::Instrumental}, std::nullopt);
  // "Gone.wav" is listed by the track but has no file facts, and is passed over in the same way.
  // "Song both.wav" stands in two entries and is judged at the first.
  const auto results = judged(spec,
                              song({{VersionKind::FullMix, {full.rel_path}, Confidence::High},
                                    {VersionKind::Instrumental, {no_length.rel_path, "Gone.wav"}, Confidence::High},
                                    {VersionKind::Clean, {both.rel_path}, Confidence::High},
                                    {VersionKind::Explicit, {both.rel_path}, Confidence::High}}),
                              {full, both, no_length});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].subject, "Song both.wav");
  EXPECT_EQ(results[0].outcome, Outcome::Fail);
  // 103.0 - 100.0 is 3.00 s, past the allowance of 1.0 s. The evidence doesn't name the kind, so
  // it would read the same under either entry.
  EXPECT_EQ(results[0].evidence, "1:43.0 against the full mix's 1:40.0: 3.00 s longer.");
}

// Turns on all four per-track rules with facts that satisfy each, so that nothing but the order is
// in question.
TEST(VersionSet, ATracksResultsComeInRuleOrder) {
  DeliverySpec spec{.versions = {VersionKind::FullMix}, .require_stems = true};
  // Keeps the rule's default tolerance; the two stems below are both 10 frames long, so they pass
  // under any.
  spec.stems_start_together = StemsTogetherRule{};
  spec.max_length_variance_secs = 0.1;
  const FileFacts full = mix("Song.wav", {VersionKind::FullMix}, 60.0);
  const FileFacts inst = mix("Song inst.wav", {VersionKind::Instrumental}, 60.0);
  const std::vector<FileFacts> files{full, inst, stem("Stems/A.wav", 10), stem("Stems/B.wav", 10)};
  std::vector<RuleId> rules;
  for (const auto& result : judged(spec,
                                   song({{VersionKind::FullMix, {full.rel_path}, Confidence::High},
                                         {VersionKind::Instrumental, {inst.rel_path}, Confidence::High}},
                                        {"Stems/A.wav", "Stems/B.wav"}),
                                   files)) {
    // Collects one rule per result. The list compared below therefore also shows that no rule
    // reports twice: the full mix isn't held to its own length, which leaves a single length
    // result.
    rules.push_back(result.rule);
    EXPECT_EQ(result.outcome, Outcome::Pass) << display_name(result.rule);
  }
  EXPECT_EQ(rules,
            (std::vector<RuleId>{RuleId::Versions, RuleId::Stems, RuleId::StemsTogether, RuleId::LengthVariance}));
}

}  // namespace
}  // namespace vorn::delivery
