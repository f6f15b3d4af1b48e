/*
 * Checks how beats become bar lines, at three depths: the pure functions that place the lines, the
 * bar stage fed with synthetic logits, and the whole chain from audio stems through a loaded beat
 * model. Two outcomes recur throughout. Either the lines follow downbeats and the result carries
 * beats, tempo and meter, or they fall back to plain two-second bars from the start of the music
 * with those fields empty. An empty music span leaves a single line, which the stage reports as an
 * error.
 */
#include "core/structure/bar_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/beat_logits.hpp"
#include "tests/support/drum_grooves.hpp"

namespace vorn::structure {
namespace {

TEST(TwoSecondBars, CoverTheMusicFromItsStart) {
  struct Case {
    MusicSpan music;
    std::vector<double> lines;
  };
  // The lines run on until one reaches the end of the music, so 20 ms of music still gets a whole
  // bar. A span of no length gets its start line and no bar.
  const Case cases[] = {
      {{1.0, 9.0}, {1.0, 3.0, 5.0, 7.0, 9.0}},
      {{1.0, 8.5}, {1.0, 3.0, 5.0, 7.0, 9.0}},  // the last bar ends after the music
      {{0.0, 0.02}, {0.0, 2.0}},
      {{4.0, 4.0}, {4.0}},
  };
  for (const auto& c : cases) {
    const BarLines bars = two_second_bars(c.music);
    EXPECT_EQ(bars.bars, c.lines) << c.music.start << " to " << c.music.end;
    EXPECT_FALSE(bars.grid);
    EXPECT_TRUE(bars.beats.empty());
    EXPECT_FALSE(bars.tempo);
    EXPECT_FALSE(bars.meter);
    EXPECT_FALSE(bars.pickup);
  }
}

TEST(BarsOfDownbeats, CloseTheLastBarByTheBarBeforeIt) {
  struct Case {
    std::vector<double> times;
    std::vector<std::size_t> downbeats;
    std::vector<double> lines;
  };
  // In the second case the bar before the end lasts 5.1 − 3.0 = 2.1 s, so the closing line is 5.1
  // + 2.1 = 7.2. Period times meter would give 7.1, which keeps the two rules apart.
  const Case cases[] = {
      // A single downbeat is closed by the beat period times the meter (0.5 s × 4).
      {{2.0, 2.5, 3.0, 3.5}, {0}, {2.0, 4.0}},
      {{1.0, 2.0, 3.0, 4.0, 5.1}, {0, 2, 4}, {1.0, 3.0, 5.1, 7.2}},
  };
  for (const auto& c : cases) {
    const BarLines bars = bars_of_downbeats({c.times, c.downbeats}, 4, 0.5, {0.0, 10.0});
    ASSERT_EQ(bars.bars.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_NEAR(bars.bars[i], c.lines[i], 1e-12) << i;
    EXPECT_TRUE(bars.grid);
    EXPECT_EQ(bars.beats, c.times);
    EXPECT_EQ(bars.meter, 4u);
  }
}

TEST(BarsOfDownbeats, TempoIsTheMedianBeatInterval) {
  // The intervals are 0.5, 0.5 and 0.6 s. Their median gives 60 / 0.5 = 120 BPM, where the mean
  // would give 112.5, so one late beat must not pull the tempo.
  const BarLines bars = bars_of_downbeats({{0.0, 0.5, 1.0, 1.6}, {0}}, 4, 0.5, {0.0, 2.0});
  ASSERT_TRUE(bars.tempo);
  EXPECT_NEAR(*bars.tempo, 120.0, 1e-9);
}

TEST(BarsOfDownbeats, PickupWhenTheFirstLineIsMoreThanHalfABeatIn) {
  // The last bar is 2.0 s long with 4 beats: half a beat is 0.25 s after the music starts at 0.2 s.
  struct Case {
    double first_line;
    bool pickup;
  };
  // 0.45 lies exactly on the limit, 0.2 + 0.25, and does not count as a pickup: the comparison is
  // strict.
  const Case cases[] = {{0.6, true}, {0.4, false}, {0.45, false}, {0.2, false}};
  for (const auto& c : cases) {
    const std::vector<double> times = {c.first_line, c.first_line + 2.0, c.first_line + 4.0};
    const BarLines bars = bars_of_downbeats({times, {0, 1, 2}}, 4, 0.5, {0.2, 8.0});
    EXPECT_EQ(bars.pickup, c.pickup) << c.first_line;
  }
}

TEST(BarsOfDownbeats, NoDownbeatsMeanNoGrid) {
  // Three beats go in, yet none come out: without a downbeat the beats are dropped along with the
  // tempo and the meter.
  const BarLines bars = bars_of_downbeats({{1.0, 1.5, 2.0}, {}}, 4, 0.5, {1.0, 9.0});
  EXPECT_FALSE(bars.grid);
  EXPECT_EQ(bars.bars, (std::vector<double>{1.0, 3.0, 5.0, 7.0, 9.0}));
  EXPECT_TRUE(bars.beats.empty());
  EXPECT_FALSE(bars.tempo);
  EXPECT_FALSE(bars.meter);
}

// The stage's inputs for beats at known times, with downbeat logits on every `meter`-th beat from `first_bar`.
struct StageFixture {
  // Logits run at 50 frames a second and chroma at 10, each with one more frame for the end. The
  // chroma is alike in each frame and the drum and bass lists stay empty, so the logits are what
  // marks one beat out as a bar start.
  StageFixture(std::vector<double> beat_times, std::size_t meter, std::size_t first_bar, double seconds, bool grid) {
    const auto frames = static_cast<std::size_t>(seconds * 50.0) + 1;
    beat_logits = test::logits_with_peaks(frames, beat_times);
    std::vector<double> bar_starts;
    for (std::size_t i = first_bar; i < beat_times.size(); i += meter) bar_starts.push_back(beat_times[i]);
    downbeat_logits = test::logits_with_peaks(frames, bar_starts);
    // The move must come after both sets of logits are built, since they read `beat_times`. From
    // here on the beats are in `decision`.
    decision.beats = std::move(beat_times);
    // With fewer than two beats there is no interval to measure, so a period of 1.0 s stands in.
    decision.period = decision.beats.size() > 1 ? decision.beats[1] - decision.beats[0] : 1.0;
    decision.grid = grid;
    chroma.frames.assign(static_cast<std::size_t>(seconds * 10.0) + 1, {});
  }
  BarStageInputs inputs(MusicSpan music) const {
    return {.beats = decision,
            .beat_logits = beat_logits,
            .downbeat_logits = downbeat_logits,
            .music = music,
            .tonal_chroma = chroma,
            .drum_signals = {},
            .bass_signals = {}};
  }
  BeatDecision decision;
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;
  ChromaFrames chroma;
};

TEST(BarStage, BarsFollowTheModelsDownbeatsOnATrustedGrid) {
  struct Case {
    double period;
    std::size_t meter;
    std::size_t first_bar;  // beats before the first bar line: a pickup
  };
  const Case cases[] = {{0.5, 4, 0}, {0.6, 3, 0}, {0.4, 4, 2}, {60.0 / 70.0, 4, 1}};
  for (const auto& c : cases) {
    const std::vector<double> beats = test::even_beats(1.0, c.period, 48);
    const StageFixture fixture(beats, c.meter, c.first_bar, 1.0 + 49.0 * c.period, true);
    const auto bars = bar_lines(fixture.inputs({1.0, beats.back()}));
    ASSERT_TRUE(bars) << core_error_message(bars.error());
    EXPECT_TRUE(bars->grid);
    EXPECT_EQ(bars->meter, c.meter);
    ASSERT_TRUE(bars->tempo);
    EXPECT_NEAR(*bars->tempo, 60.0 / c.period, 0.01 * 60.0 / c.period);
    // The music starts on the first beat, so even one beat before the first bar line exceeds the
    // half-beat limit for a pickup.
    EXPECT_EQ(bars->pickup, c.first_bar > 0);
    ASSERT_GE(bars->bars.size(), 2u);
    // The last line is left out because it closes the last bar and need not fall on a beat of the
    // list.
    for (std::size_t k = 0; k + 1 < bars->bars.size(); ++k) {
      const double want = beats[c.first_bar + k * c.meter];
      EXPECT_NEAR(bars->bars[k], want, 0.011) << "bar line " << k << " at " << c.period << " s a beat";
    }
  }
}

TEST(BarStage, UntrustedBeatsGiveTwoSecondBars) {
  // Four beats of 0.5 s also make two-second bars from 1.0 s, so the `grid` flag is what tells the
  // fallback from followed downbeats.
  const StageFixture fixture(test::even_beats(1.0, 0.5, 40), 4, 0, 22.0, false);
  const auto bars = bar_lines(fixture.inputs({1.0, 9.0}));
  ASSERT_TRUE(bars);
  EXPECT_FALSE(bars->grid);
  EXPECT_EQ(bars->bars, (std::vector<double>{1.0, 3.0, 5.0, 7.0, 9.0}));
}

TEST(BarStage, AGridWithoutADownbeatFallsBackToTwoSecondBars) {
  // Two beats with no downbeat heard: the decoder puts neither on a bar's first beat.
  StageFixture fixture({1.0, 1.5}, 4, 0, 12.0, true);
  // The constructor put a downbeat peak at 1.0 s; flattening the logits removes it. The grid stays
  // trusted on input, so the fallback comes from the lack of a downbeat alone.
  fixture.downbeat_logits.assign(fixture.downbeat_logits.size(), test::kLogitFloor);
  const auto bars = bar_lines(fixture.inputs({1.0, 9.0}));
  ASSERT_TRUE(bars) << core_error_message(bars.error());
  EXPECT_FALSE(bars->grid);
  EXPECT_EQ(bars->bars, (std::vector<double>{1.0, 3.0, 5.0, 7.0, 9.0}));
  EXPECT_TRUE(bars->beats.empty());
  EXPECT_FALSE(bars->tempo);
  EXPECT_FALSE(bars->meter);
  EXPECT_FALSE(bars->pickup);
}

TEST(BarStage, FewerThanTwoBarLinesStopTheAnalysis) {
  const StageFixture fixture({}, 4, 0, 5.0, false);
  const auto bars = bar_lines(fixture.inputs({3.0, 3.0}));
  ASSERT_FALSE(bars);
  EXPECT_EQ(core_error_message(bars.error()),
            "Vorn found no bars in this track (it is too short, or nearly all silence): there is nothing to cut "
            "down.");
}

// The bar stages as the analysis runs them, on stems with these roles, hearing the beats with `model`.
Result<BarLines> bars_heard(const analysis::BeatModel& model, const std::vector<std::vector<float>>& stems,
                            const std::vector<std::string>& roles) {
  // These are views into `stems`, not copies, and they pair with `roles` by index.
  std::vector<std::span<const float>> signals(stems.begin(), stems.end());
  const AnalysisMix mix = VORN_TRY(analysis_mix(signals));
  const MixLevels levels = VORN_TRY(mix_levels(mix.samples));
  const BeatListening listened = VORN_TRY(listen_for_beats(&model, mix.samples, std::nullopt));
  const BeatDecision decision = decide_beat_grid(listened.activations.beat, levels.music);
  const ChromaFrames chroma = tonal_chroma(roles, signals, mix.samples);
  const auto drums = signals_of_role(roles, signals, "drums");
  const auto bass = signals_of_role(roles, signals, "bass");
  return bar_lines({.beats = decision,
                    .beat_logits = listened.activations.beat,
                    .downbeat_logits = listened.activations.downbeat,
                    .music = levels.music,
                    .tonal_chroma = chroma,
                    .drum_signals = drums,
                    .bass_signals = bass});
}

class HeardBars : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The model is found relative to the program's own location, so the test does not depend on
    // the working directory.
    const auto path = std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "beats.onnx";
    auto loaded = analysis::load_beat_model(path);
    ASSERT_TRUE(loaded) << path << ": " << core_error_message(loaded.error());
    model_ = std::move(*loaded);
  }
  static void TearDownTestSuite() { model_.reset(); }
  // Shared by the suite's tests and loaded once; it is const, so no test can change it for the
  // next.
  static inline std::shared_ptr<const analysis::BeatModel> model_;
};

TEST_F(HeardBars, DrumGroovesGetTheirTempoMeterAndBarLines) {
  struct Case {
    test::Groove groove;
    std::size_t pickup_beats;  // beats of the first bar left out, so the music starts with the bar's last ones
  };
  const Case cases[] = {
      {{.bpm = 120.0, .seconds = 24.0, .bass = true}, 0},
      {{.bpm = 96.0, .beats_per_bar = 3, .seconds = 24.0, .bass = true}, 0},
      {{.bpm = 72.0, .seconds = 30.0, .bass = true}, 0},
      {{.bpm = 170.0, .seconds = 20.0, .bass = true}, 0},
      {{.bpm = 110.0, .seconds = 24.0, .bass = true}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groove.bpm << " BPM, " << c.groove.beats_per_bar << " a bar, pickup "
                                    << c.pickup_beats);
    std::vector<float> drums = test::drum_groove(
        {c.groove.bpm, c.groove.beats_per_bar, 0.0, c.groove.seconds, c.groove.first_beat, false}, 22050);
    std::vector<float> bass = test::drum_groove(c.groove, 22050);
    // The groove is rendered without and with bass, and the difference is the bass stem. The two
    // renders must agree in everything else, or the rest would leak into the bass.
    for (std::size_t i = 0; i < bass.size(); ++i) bass[i] -= drums[i];
    const std::vector<double> beats = test::groove_beats(c.groove);
    if (c.pickup_beats > 0) {
      // The cut falls 10 ms before the first beat kept, so its attack survives. Samples are
      // silenced rather than removed, which keeps the times of `groove_beats` valid.
      const auto first = static_cast<std::size_t>((beats[c.pickup_beats] - 0.01) * 22050.0);
      std::fill(drums.begin(), drums.begin() + first, 0.0f);
      std::fill(bass.begin(), bass.begin() + first, 0.0f);
    }
    const auto bars = bars_heard(*model_, {drums, bass}, {"drums", "bass"});
    ASSERT_TRUE(bars) << core_error_message(bars.error());
    ASSERT_TRUE(bars->grid);
    EXPECT_EQ(bars->meter, static_cast<unsigned>(c.groove.beats_per_bar));
    ASSERT_TRUE(bars->tempo);
    EXPECT_NEAR(*bars->tempo, c.groove.bpm, 0.01 * c.groove.bpm);
    EXPECT_EQ(bars->pickup, c.pickup_beats > 0);
    // Every bar line but the one that closes the last bar lies on a bar start of the groove, carried on past the
    // end of the audio where the grid reaches beyond it.
    std::vector<double> truth = test::groove_downbeats(c.groove);
    // The first bar's downbeat is now silent, so the first line expected is the start of the
    // second bar.
    if (c.pickup_beats > 0) truth.erase(truth.begin());
    const double bar = 60.0 / c.groove.bpm * c.groove.beats_per_bar;
    ASSERT_GE(bars->bars.size(), 3u);
    for (std::size_t k = 0; k + 1 < bars->bars.size(); ++k) {
      const double on_bar = truth.front() + std::nearbyint((bars->bars[k] - truth.front()) / bar) * bar;
      EXPECT_NEAR(bars->bars[k], on_bar, 0.03) << "bar line " << k;
    }
    // The loop accepts lines shifted by whole bars, so the first line is pinned separately.
    EXPECT_NEAR(bars->bars.front(), truth.front(), 0.03);
  }
}

}  // namespace
}  // namespace vorn::structure
