/*
 * Checks how stems are paired with the mix they should add up to, and what the null-test stage
 * returns, records and sends as events. The pairing tests work on names alone. The fixture writes
 * WAV files into a temp folder, describes them by hand as tracks and file facts, and hands both to
 * run_null_tests; the last two tests go through run_delivery_check instead, so there the pairing
 * comes from the file names on disk. Rows, returned results and events all follow track order,
 * which is why the assertions index them by position.
 */
#include "core/check/null_tests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/check/cutdown_folder.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;

// Float samples keep a sum as it was computed; rounding to integer steps could leave a small
// residual between a mix and its stems.
fs::path write_mono(const fs::path& path, const std::vector<float>& samples) {
  return test::write_wav(path, kRate, 1, audio::SampleFormat::F32, samples);
}

// The sum is built in the by-value copy of `a` and has its length, so `b` must be at least as
// long.
std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

// A full mix guessed as one, so the run takes it as the track's mix.
FileFacts full_mix_facts(std::string rel_path) {
  FileFacts facts;
  facts.rel_path = std::move(rel_path);
  facts.version = VersionGuess{.kinds = {VersionKind::FullMix}};
  return facts;
}

// The order of `stems` carries through: the pairing's jobs are expected to list them as given
// here.
TrackVersions track_of(std::string name, std::vector<FoundVersion> found, std::vector<std::string> stems) {
  return TrackVersions{
      .track = std::move(name), .track_key = {}, .found = std::move(found), .missing = {}, .stems = std::move(stems)};
}

// The folder directly around the file counts when a number ends its name, with or without a unit
// after it, so "Mix 2024" counts as well as "Song 30s". The name comes back as written, unit and
// letter case included, because the pairing compares it exactly with a cutdown's file name.
TEST(CutdownFolderName, TellsACutdownsFolderFromAnyOther) {
  struct Case {
    const char* path;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"Song 30s/Bass.wav", "Song 30s"},
      {"Song 30sec/Bass.wav", "Song 30sec"},
      {"Song 30SecSec/Bass.wav", "Song 30SecSec"},
      {"Song 30/Bass.wav", "Song 30"},
      {"Mix 2024/Bass.wav", "Mix 2024"},
      {"Stems/Song 15s/Bass.wav", "Song 15s"},         // only the folder that holds the file counts
      {"Song 15s/Stems/Bass.wav", std::nullopt},       // ... and here that's "Stems"
      {"Deliveries\\Song 60s\\Bass.wav", "Song 60s"},  // either separator
      {"Song\u00a030s/Bass.wav", "Song\u00a030s"},     // a no-break space parts words too
      {"Stems/Bass.wav", std::nullopt},
      {"Bass.wav", std::nullopt},
      {"Song s/Bass.wav", std::nullopt},  // nothing left once the unit is taken off
      {"  /Bass.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cutdown_folder_name(c.path), c.folder);
  }
}

TEST(PairStemsWithMixes, GroupsStemsByCutdownFolderAndFindsEachGroupsMix) {
  const FoundVersion full{.kind = VersionKind::FullMix, .files = {"Song.wav"}};
  const FoundVersion cut30{.kind = VersionKind::Cut30, .files = {"Song 30s.wav"}};
  // Song.wav alone has facts here. The cutdowns pair all the same, through the file names in the
  // track's `found`.
  const std::vector<FileFacts> files = {full_mix_facts("Song.wav")};
  struct Case {
    const char* name;
    TrackVersions track;
    std::vector<NullTestJob> jobs;
    // Empty in the cases that give a job; otherwise the sentence that tells the reader why there
    // was nothing to test.
    std::string unpaired;
  };
  const std::vector<Case> cases = {
      {"stems and no full mix",
       track_of("Song", {}, {"Stems/Song Bass.wav"}),
       {},
       "Song has stems but no full mix to test them against."},
      {"only a cutdown's stems, and no cutdown of that name",
       track_of("Song", {full}, {"Song 30s/Bass.wav"}),
       {},
       "Song's stems are cutdowns' stems with no cutdown of their name to test them against."},
      {"a cutdown's stems with their cutdown",
       track_of("Song", {full, cut30}, {"Song 30s/Bass.wav"}),
       {{"Song (Song 30s)", "Song 30s.wav", {"Song 30s/Bass.wav"}}},
       ""},
      // The folder's name must match the file's exactly, letter case included.
      {"a cutdown named in other letters",
       track_of("Song", {full, {.kind = VersionKind::Cut30, .files = {"song 30S.wav"}}}, {"Song 30s/Bass.wav"}),
       {},
       "Song's stems are cutdowns' stems with no cutdown of their name to test them against."},
      {"stems in and out of a cutdown folder: the full mix's first, each group in track order",
       track_of("Song", {full, cut30},
                {"Song 30s/Drums.wav", "Stems/Song Drums.wav", "Song 30s/Bass.wav", "Stems/Song Bass.wav"}),
       {{"Song", "Song.wav", {"Stems/Song Drums.wav", "Stems/Song Bass.wav"}},
        {"Song (Song 30s)", "Song 30s.wav", {"Song 30s/Drums.wav", "Song 30s/Bass.wav"}}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackPairing pairing = pair_stems_with_mixes(c.track, files);
    EXPECT_EQ(pairing.jobs, c.jobs);
    EXPECT_EQ(pairing.unpaired, c.unpaired);
  }
}

// Four tracks with stems in one delivery: one whose stems add up, one missing a part from 1 s on, one whose mix is
// silent, and one whose mix isn't audio at all; and a fifth without stems that the stage passes over.
class NullTestStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto drums = test::sine(2.0, kRate, 1, 110, 0.3);
    const auto bass = test::sine(2.0, kRate, 1, 55, 0.3);
    // As long as the other parts, but 48000 frames of zeros come before the voice. A mix that has
    // the vocal and stems that lack it therefore first differ at 1 s, the "0:01.0" expected below.
    auto vocal = std::vector<float>(2 * kRate, 0.0f);
    const auto voice = test::sine(1.0, kRate, 1, 440, 0.2);
    std::copy(voice.begin(), voice.end(), vocal.begin() + kRate);
    const fs::path root = dir_.path();
    // Twice one signal adds up exactly in floats, so nothing at all is left.
    write_mono(root / "Good.wav", plus(drums, drums));
    write_mono(root / "Stems/Good Drums.wav", drums);
    // Bass by name, drums by content: the two stems add up to the doubled signal above.
    write_mono(root / "Stems/Good Bass.wav", drums);
    // Three parts go into the mix and two get a stem. No "Short Vocal.wav" is written, so the
    // vocal is what the test finds left over.
    write_mono(root / "Short.wav", plus(plus(drums, bass), vocal));
    write_mono(root / "Stems/Short Drums.wav", drums);
    write_mono(root / "Stems/Short Bass.wav", bass);
    write_mono(root / "Quiet.wav", std::vector<float>(2 * kRate, 0.0f));
    write_mono(root / "Stems/Quiet Vocal.wav", vocal);
    // Plain text under a .wav name. Its stem is a readable file, so the read failure can come from
    // the mix alone.
    dir_.write("Broken.wav", "not a sound in here");
    write_mono(root / "Stems/Broken Bass.wav", bass);

    for (const char* name : {"Good", "Short", "Quiet", "Broken"}) {
      const std::string mix = std::string(name) + ".wav";
      files_.push_back(full_mix_facts(mix));
      std::vector<std::string> stems;
      for (const char* part : {"Drums", "Bass", "Vocal"}) {
        const std::string stem = fmt::format("Stems/{} {}.wav", name, part);
        // Lists the stems that were written, in the order drums, bass, vocal: two each for Good
        // and Short, one each for Quiet and Broken.
        if (fs::exists(root / stem)) stems.push_back(stem);
      }
      tracks_.push_back(track_of(name, {{.kind = VersionKind::FullMix, .files = {mix}}}, stems));
    }
    // Placed second, between Good and Short, so that passing over it shows in the counts: Short
    // must still start with 1 done of 4, not 2 of 5. No x.wav is written, as a track without stems
    // needs none.
    tracks_.insert(tracks_.begin() + 1, track_of("No Stems", {{.kind = VersionKind::FullMix, .files = {"x.wav"}}}, {}));
  }

  // Runs the stage over the fixture's tracks. To stop a run midway, `cancel` has to be the same
  // flag that events_.cancel_at_first points to.
  Result<std::vector<TrackNull>> run(std::atomic<bool>& cancel) {
    const NullRule rule{.max_residual_db = -50};
    const fs::path root = dir_.path();
    const progress::CheckEventSink sink = events_.sink();
    return run_null_tests(
        NullTestStage{.root = root, .rule = rule, .tracks = tracks_, .files = files_, .events = sink, .cancel = cancel},
        recorder_);
  }

  TempDir dir_;
  std::vector<FileFacts> files_;
  std::vector<TrackVersions> tracks_;
  test::KeptEvents events_;
  // Filled by run(). Taking the results moves from it, so a test reads its rows once, after the
  // run.
  ResultRecorder recorder_{SeverityMap{}};
};

// Four tracks give four rows but three returned results: Broken gets a row that says why it
// couldn't run, and no measurement to keep.
TEST_F(NullTestStageTest, TestsEveryTrackWithStemsAndRecordsWhatEachLeftOver) {
  std::atomic<bool> cancel{false};
  auto tested = run(cancel);
  ASSERT_TRUE(tested) << core_error_message(tested.error());

  struct Want {
    Outcome outcome;
    std::string subject;
    std::string found;
    std::string evidence;  // its start
  };
  // In track order, without the track that has no stems. Good's residual is exactly zero, which
  // has no finite level in dB; it is shown as -240.0 dB.
  const std::vector<Want> want = {
      {Outcome::Pass, "Good", "-240.0 dB", "2 stems against Good.wav: -240.0 dB left over (relative to the mix)."},
      {Outcome::Fail, "Short", "", "2 stems against Short.wav: "},
      // A vocal against a mix rendered silent: the stems plainly don't add up to it.
      {Outcome::Fail, "Quiet", "n/a",
       "The mix is silent. First difference at 0:01.0. The mix is silent, so there's nothing to compare against."},
      // Among a mix and its stems, the row names the file that couldn't be read.
      {Outcome::NotChecked, "Broken", "couldn't run", "Broken.wav: "},
  };
  const auto results = std::move(recorder_).take_results();
  ASSERT_EQ(results.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].subject);
    const RuleResult& r = results[i];
    EXPECT_EQ(r.rule, RuleId::NullTest);
    EXPECT_EQ(r.outcome, want[i].outcome);
    EXPECT_EQ(r.subject, want[i].subject);
    EXPECT_EQ(r.track, want[i].subject);
    EXPECT_EQ(r.expected, "residual at most -50 dB");
    EXPECT_TRUE(r.measured);
    // Short leaves this empty because its exact residual isn't pinned here; the checks on its
    // evidence below cover the text around the figure.
    if (!want[i].found.empty()) {
      EXPECT_EQ(r.found, want[i].found);
    }
    EXPECT_TRUE(r.evidence.starts_with(want[i].evidence)) << r.evidence;
  }
  // The failed test says where the stems first fall short; the unreadable mix says why in the reader's words.
  EXPECT_TRUE(results[1].evidence.ends_with(" dB left over (relative to the mix). First difference at 0:01.0."))
      << results[1].evidence;
  EXPECT_FALSE(results[3].evidence.empty());
  // The cancel flag stayed down throughout, so the reason must not read like that of a run that
  // was stopped.
  EXPECT_EQ(results[3].evidence.find("Stopped"), std::string::npos) << results[3].evidence;

  // Only the tests that ran are kept, under their track's name, in the order run.
  ASSERT_EQ(tested->size(), 3u);
  EXPECT_EQ((*tested)[0].track, "Good");
  EXPECT_EQ((*tested)[0].result.passed, true);
  EXPECT_EQ((*tested)[1].track, "Short");
  // The result names stems by file name, without the "Stems/" that the track's list has.
  EXPECT_EQ((*tested)[1].result.stems, (std::vector<std::string>{"Short Drums.wav", "Short Bass.wav"}));
  EXPECT_EQ((*tested)[2].track, "Quiet");
  // The residual is relative to the mix, and a silent mix gives it nothing to be relative to.
  EXPECT_FALSE((*tested)[2].result.residual_db);

  // One message as each track with stems starts, then one when all are done.
  std::vector<progress::check_event::NullTest> sent;
  // std::get throws on another kind of event, so this also checks that the stage sends null-test
  // events and nothing else.
  for (const auto& event : events_.events) sent.push_back(std::get<progress::check_event::NullTest>(event));
  // `done` counts the tracks before the one starting. Broken counts as done although it couldn't
  // be read, so the last message reaches 4 of 4, with no track name.
  const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> want_sent = {
      {"Good", 0, 4}, {"Short", 1, 4}, {"Quiet", 2, 4}, {"Broken", 3, 4}, {"", 4, 4}};
  ASSERT_EQ(sent.size(), want_sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(std::tie(sent[i].track, sent[i].done, sent[i].total), want_sent[i]) << i;
  }
}

// The flag goes up while Good's start is being reported, before anything is recorded. The run must
// then end in an error rather than a short list, with no row for Good and no closing message after
// that first event.
TEST_F(NullTestStageTest, CancellingStopsTheStageAndRecordsNothingMore) {
  std::atomic<bool> cancel{false};
  events_.cancel_at_first = &cancel;  // raised as the first track's tests start
  auto tested = run(cancel);
  ASSERT_FALSE(tested);
  EXPECT_TRUE(tested.error().is<error::Cancelled>());
  EXPECT_TRUE(std::move(recorder_).take_results().empty());
  EXPECT_EQ(events_.events.size(), 1u);
}

// Without stems there is no pair to test, so the run succeeds with an empty list, and even the
// closing message is left out. Neither the folder nor the file facts need to exist for that.
TEST(NullTestStage, WithoutStemsSendsNothing) {
  ResultRecorder recorder{SeverityMap{}};
  test::KeptEvents events;
  const std::vector<TrackVersions> tracks = {track_of("Song", {}, {})};
  const std::atomic<bool> cancel{false};
  const fs::path root = "unused";
  const NullRule rule{.max_residual_db = -60};
  const progress::CheckEventSink sink = events.sink();
  auto tested = run_null_tests(
      NullTestStage{.root = root, .rule = rule, .tracks = tracks, .files = {}, .events = sink, .cancel = cancel},
      recorder);
  ASSERT_TRUE(tested);
  EXPECT_TRUE(tested->empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(std::move(recorder).take_results().empty());
}

TEST(NullTestStage, AWholeCheckTestsTheStemsAgainstTheMixTheNamesPairThemWith) {
  const TempDir dir;
  const auto drums = test::sine(1.0, kRate, 1, 110, 0.3);
  write_mono(dir.path() / "Song.wav", plus(drums, drums));
  write_mono(dir.path() / "Stems/Song Drums.wav", drums);
  write_mono(dir.path() / "Stems/Song Bass.wav", drums);
  test::KeptEvents events;
  const std::atomic<bool> cancel{false};
  // Unlike the fixture's tests, nothing here says which file is the mix: the check has to work
  // that out from "Song.wav" and the names under Stems.
  auto report =
      run_delivery_check(dir.path(), DeliverySpec{.name = "Stems", .null_test = NullRule{-60}}, events.sink(), cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());
  ASSERT_EQ(report->null_tests.size(), 1u);
  EXPECT_EQ(report->null_tests[0].track, "Song");
  EXPECT_EQ(report->null_tests[0].result.mix, "Song.wav");
  EXPECT_EQ(report->null_tests[0].result.passed, true);
  ASSERT_FALSE(report->results.empty());
  // The null test's row comes last, after any the check adds before it.
  EXPECT_EQ(report->results.back().rule, RuleId::NullTest);
  EXPECT_EQ(report->results.back().outcome, Outcome::Pass);
  EXPECT_TRUE(report->passed);

  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> sent;
  for (const auto& event : events.events) {
    // The sink receives the events of the whole check, so other kinds are passed over here, where
    // std::get would throw.
    if (const auto* null_test = std::get_if<progress::check_event::NullTest>(&event)) {
      sent.emplace_back(null_test->track, null_test->done, null_test->total);
    }
  }
  EXPECT_EQ(sent, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{{"Song", 0, 1}, {"", 1, 1}}));
}

// Silence against silence: the stems don't contradict the mix, so the outcome is NotChecked. The
// fixture's Quiet track has the same silent mix but a vocal that sounds, and that is a Fail.
TEST(NullTestStage, ASilentMixCouldntBeMeasuredAndIsNoProblemToFix) {
  const TempDir dir;
  write_mono(dir.path() / "Song.wav", std::vector<float>(kRate, 0.0f));
  write_mono(dir.path() / "Stems/Song Drums.wav", std::vector<float>(kRate, 0.0f));
  write_mono(dir.path() / "Stems/Song Bass.wav", std::vector<float>(kRate, 0.0f));
  const std::atomic<bool> cancel{false};
  // The empty braces pass no event sink; the check has to run without one.
  auto report = run_delivery_check(dir.path(), DeliverySpec{.name = "Stems", .null_test = NullRule{-60}}, {}, cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());
  ASSERT_FALSE(report->results.empty());
  const auto& null_test = report->results.back();
  EXPECT_EQ(null_test.rule, RuleId::NullTest);
  EXPECT_EQ(null_test.outcome, Outcome::NotChecked);
  EXPECT_EQ(null_test.found, "n/a");
  EXPECT_TRUE(null_test.evidence.starts_with("The mix is silent.")) << null_test.evidence;
  EXPECT_EQ(report->counts.fail, 0u);
  EXPECT_EQ(report->counts.not_checked, 1u);
  // A test that couldn't be measured must not be announced as something to fix.
  EXPECT_EQ(report->plain.headline.find("problem"), std::string::npos) << report->plain.headline;
}

}  // namespace
}  // namespace vorn::delivery
