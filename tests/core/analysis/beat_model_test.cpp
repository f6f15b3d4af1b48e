// The committed beat model, through the program's own loader, front end, windowing and beat picking.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/analysis/tempo.hpp"
#include "tests/support/drum_grooves.hpp"

namespace vorn::analysis {
namespace {

// Where the build puts the committed model: the resource folder beside the program, as its setup looks for it.
std::filesystem::path committed_beat_model() {
  return std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "beats.onnx";
}

TEST(CommittedBeatModel, FindsTheBeatsOfGroovesOfKnownTempoAndMeter) {
  auto model = load_beat_model(committed_beat_model());
  ASSERT_TRUE(model) << core_error_message(model.error());

  // Drums over a bass that changes at each bar line, as in a song: the bar line is heard, not only the beat.
  const test::Groove cases[] = {
      {.bpm = 72.0, .beats_per_bar = 4, .bass = true},
      {.bpm = 96.0, .beats_per_bar = 3, .bass = true},
      {.bpm = 118.0, .beats_per_bar = 4, .swing = 0.3, .bass = true},
      {.bpm = 150.0, .beats_per_bar = 3, .bass = true},
      {.bpm = 176.0, .beats_per_bar = 4, .bass = true},
  };
  for (const auto& groove : cases) {
    SCOPED_TRACE(std::to_string(groove.bpm) + " BPM in " + std::to_string(groove.beats_per_bar));
    const std::vector<float> samples = test::drum_groove(groove, kBeatSampleRate);
    auto activations = beat_activations(**model, beat_spectrogram((*model)->front_end(), samples));
    ASSERT_TRUE(activations) << core_error_message(activations.error());
    ASSERT_EQ(activations->beat.size(), samples.size() / kBeatHop + 1);

    EXPECT_GE(test::match_beats(pick_beats(activations->beat), test::groove_beats(groove), 0.07).f_measure, 0.9);
    // The bar lines are found; the model may also mark the middle of a slow 4/4 bar, but never every beat.
    const auto downbeats = test::match_beats(pick_beats(activations->downbeat), test::groove_downbeats(groove), 0.07);
    EXPECT_GE(downbeats.recall, 0.85);
    EXPECT_GE(downbeats.precision, 0.45);
    const auto tempo = tempo_from_beat_activations(activations->beat);
    ASSERT_TRUE(tempo);
    EXPECT_NEAR(tempo->bpm, groove.bpm, 1.5);
  }
}

}  // namespace
}  // namespace vorn::analysis
