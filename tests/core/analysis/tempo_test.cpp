#include "core/analysis/tempo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/analysis/sound_features.hpp"

namespace vorn::analysis {
namespace {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 20.0;

std::vector<float> silence() { return std::vector<float>(static_cast<std::size_t>(kSeconds * kRate), 0.0f); }

// Adds `sound(t)` (t in seconds since the hit) for `length` seconds from `at`.
void add_hit(std::vector<float>& out, double at, double length, const std::function<double(double)>& sound) {
  const auto first = static_cast<std::size_t>(at * kRate);
  const auto count = static_cast<std::size_t>(length * kRate);
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    out[first + i] += static_cast<float>(sound(static_cast<double>(i) / kRate));
  }
}

// A metronome: a short 1.5 kHz tick on every beat, digital silence between.
std::vector<float> click_track(double bpm) {
  auto out = silence();
  for (double t = 0.0; t < kSeconds; t += 60.0 / bpm) {
    add_hit(out, t, 0.2,
            [](double s) { return 0.5 * std::exp(-s / 0.025) * std::sin(2 * std::numbers::pi * 1500 * s); });
  }
  return out;
}

// A kick drum: a low sine falling from 120 Hz to 50 Hz.
double kick(double s) {
  const double phase = 2 * std::numbers::pi * (50 * s + 70 * 0.03 * (1 - std::exp(-s / 0.03)));
  return 0.7 * std::exp(-s / 0.08) * std::sin(phase);
}

// A rock beat: kick on 1 and 3, snare on 2 and 4, closed hi-hat on every eighth note.
std::vector<float> drum_pattern(double bpm) {
  auto out = silence();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double beat = 60.0 / bpm;
  int count = 0;
  for (double t = 0.0; t < kSeconds; t += beat, ++count) {
    if (count % 2 == 0) {
      add_hit(out, t, 0.4, kick);
    } else {
      add_hit(out, t, 0.3, [&](double s) {
        return std::exp(-s / 0.05) * (0.3 * noise(random) + 0.2 * std::sin(2 * std::numbers::pi * 190 * s));
      });
    }
    for (const double eighth : {0.0, beat / 2}) {
      add_hit(out, t + eighth, 0.08, [&](double s) { return 0.12 * std::exp(-s / 0.012) * noise(random); });
    }
  }
  return out;
}

// A kick on every beat and a short noise tick halfway between.
std::vector<float> kick_and_offbeat(double bpm) {
  auto out = silence();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double beat = 60.0 / bpm;
  for (double t = 0.0; t < kSeconds; t += beat) {
    add_hit(out, t, 0.4, kick);
    add_hit(out, t + beat / 2, 0.05, [&](double s) { return 0.25 * std::exp(-s * 90) * noise(random); });
  }
  return out;
}

// A bass line of one struck note every eighth, walking A, A, A', A, C, C, C', G.
std::vector<float> eighth_bass(double bpm) {
  auto out = silence();
  const double step = 30.0 / bpm;
  const int notes[] = {33, 33, 45, 33, 36, 36, 48, 31};
  int count = 0;
  for (double t = 0.0; t < kSeconds; t += step, ++count) {
    const double f = 440.0 * std::pow(2.0, (notes[count % 8] - 69) / 12.0);
    add_hit(out, t, step, [f](double s) {
      const double envelope = std::exp(-14 * s) * std::min(1.0, s * 400);
      return 0.5 * envelope * (std::sin(2 * std::numbers::pi * f * s) + 0.3 * std::sin(4 * std::numbers::pi * f * s));
    });
  }
  return out;
}

std::vector<float> white_noise() {
  auto out = silence();
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.25f);
  for (float& x : out) x = noise(random);
  return out;
}

// An A minor triad held for the whole file, faded in over 50 ms.
std::vector<float> held_chord() {
  auto out = silence();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double x = 0.0;
    for (const double f : {220.0, 261.63, 329.63}) x += 0.2 * std::sin(2 * std::numbers::pi * f * t);
    out[i] = static_cast<float>(x * std::min(1.0, t / 0.05));
  }
  return out;
}

// What the sound-feature pass hears in the samples without a beat model: its onset tempo, and the level
// spread that tempo needs.
struct Heard {
  std::optional<TempoEstimate> tempo;
  float spread_db = 0.0f;
};

Heard hear(const std::vector<float>& samples) {
  auto listening = sound_features_new(static_cast<std::uint32_t>(kRate), BeatMode::Never);
  sound_features_push(listening, samples, 1);
  const SoundFeatures features = sound_features_finish(std::move(listening), 0);
  return {features.tempo, features.profile.punch_db};
}

struct AudioCase {
  std::string name;
  std::function<std::vector<float>()> make;
  std::optional<float> bpm;  // the tempo the rules should settle on; none for audio without a pulse
};

// Where a pattern is slower than about 80 or faster than about 160 BPM, the preference for tempos near 115
// may settle on the octave nearer to it; the expected value is then that octave.
TEST(TempoFromOnsets, FindsTheTempoOfGeneratedAudio) {
  const std::vector<AudioCase> cases = {
      {"clicks at 70", [] { return click_track(70); }, 70.0f},
      {"clicks at 92.5", [] { return click_track(92.5); }, 92.5f},
      {"clicks at 120", [] { return click_track(120); }, 120.0f},
      {"clicks at 137", [] { return click_track(137); }, 137.0f},
      {"clicks at 155", [] { return click_track(155); }, 155.0f},
      {"clicks at 175, heard at half", [] { return click_track(175); }, 87.5f},
      {"drums at 70, heard at double for the eighth-note hats", [] { return drum_pattern(70); }, 140.0f},
      {"drums at 85", [] { return drum_pattern(85); }, 85.0f},
      {"drums at 100", [] { return drum_pattern(100); }, 100.0f},
      {"drums at 128", [] { return drum_pattern(128); }, 128.0f},
      {"drums at 145", [] { return drum_pattern(145); }, 145.0f},
      {"drums at 160, heard at half", [] { return drum_pattern(160); }, 80.0f},
      {"drums at 180, heard at half", [] { return drum_pattern(180); }, 90.0f},
      {"white noise", white_noise, std::nullopt},
      {"held chord", held_chord, std::nullopt},
      {"silence", silence, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [tempo, spread_db] = hear(c.make());
    ASSERT_EQ(tempo.has_value(), c.bpm.has_value())
        << "spread " << spread_db << " dB, tempo " << (tempo ? tempo->bpm : 0.0f);
    if (!c.bpm) continue;
    EXPECT_NEAR(tempo->bpm, *c.bpm, 1.0f);
    EXPECT_GE(tempo->confidence, lexicon::Confidence::Medium);
  }
}

// Every multiple of an eighth-note pulse correlates about as well as the beat does; half or double the beat is a
// fair answer, but one and a half beats (two thirds of the tempo) never is.
TEST(TempoFromOnsets, SettlesOnTheBeatOrItsHalfOrDoubleNeverTwoThirds) {
  const std::vector<std::pair<std::string, std::function<std::vector<float>()>>> cases = {
      {"drums at 150", [] { return drum_pattern(150); }},
      {"eighth-note bass at 150", [] { return eighth_bass(150); }},
      {"kick and off-beat tick at 160", [] { return kick_and_offbeat(160); }},
      {"kick and off-beat tick at 174", [] { return kick_and_offbeat(174); }},
      {"kick and off-beat tick at 180", [] { return kick_and_offbeat(180); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    const double bpm = std::stod(name.substr(name.rfind(' ') + 1));
    const auto [tempo, spread_db] = hear(make());
    ASSERT_TRUE(tempo.has_value()) << "spread " << spread_db << " dB";
    const double octaves = std::log2(tempo->bpm / bpm);
    EXPECT_NEAR(octaves, std::round(octaves), 0.01) << tempo->bpm << " BPM";
    EXPECT_LE(std::abs(octaves), 1.01) << tempo->bpm << " BPM";
  }
}

// One onset every beat, nothing between.
std::vector<float> pulse_envelope(double bpm, std::size_t frames, double frames_per_second) {
  std::vector<float> envelope(frames, 0.0f);
  const double period = 60.0 * frames_per_second / bpm;
  for (double at = 0.0; at < static_cast<double>(frames); at += period) {
    envelope[static_cast<std::size_t>(std::lround(at))] = 1.0f;
  }
  return envelope;
}

TEST(TempoFromOnsets, NeedsEnoughFramesContrastAndMovement) {
  struct Case {
    std::string name;
    std::vector<float> envelope;
    float frames_per_second;
    float spread_db;
    std::optional<float> bpm;
    lexicon::Confidence confidence = lexicon::Confidence::Low;
    bool strong = true;  // whether the pulse correlates with itself at the chosen lag
  };
  const std::vector<Case> cases = {
      {"599 frames is under six seconds", pulse_envelope(120, 599, 100), 100, 20, std::nullopt},
      {"600 frames is enough", pulse_envelope(120, 600, 100), 100, 20, 120.0f, lexicon::Confidence::High},
      {"a spread of 5.9 dB is too flat", pulse_envelope(120, 2000, 100), 100, 5.9f, std::nullopt},
      {"a spread of exactly 6 dB will do", pulse_envelope(120, 2000, 100), 100, 6, 120.0f, lexicon::Confidence::Medium},
      {"a constant envelope", std::vector<float>(2000, 0.7f), 100, 20, std::nullopt},
      {"a spread of exactly 12 dB is not high", pulse_envelope(120, 2000, 100), 100, 12, 120.0f,
       lexicon::Confidence::Medium},
      {"over 12 dB is high", pulse_envelope(120, 2000, 100), 100, 12.1f, 120.0f, lexicon::Confidence::High},
      {"150 BPM is never high", pulse_envelope(150, 2000, 100), 100, 20, 150.0f, lexicon::Confidence::Medium},
      // Only the multiples of its lag carry the pulse, so its strength is nil and it is low.
      {"50 BPM is past the slowest lag and heard at double", pulse_envelope(50, 3000, 100), 100, 20, 100.0f,
       lexicon::Confidence::Low, false},
      {"the review's 25 frames a second and 12 dB", pulse_envelope(120, 500, 25), 25, 12, 120.0f,
       lexicon::Confidence::Medium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tempo = tempo_from_onsets(c.envelope, c.frames_per_second, c.spread_db);
    ASSERT_EQ(tempo.has_value(), c.bpm.has_value());
    if (!c.bpm) continue;
    EXPECT_NEAR(tempo->bpm, *c.bpm, 0.5f);
    EXPECT_EQ(tempo->confidence, c.confidence);
    ASSERT_EQ(tempo->cues.size(), 3u);
    EXPECT_EQ(tempo->cues[0], 2.0f);
    EXPECT_EQ(tempo->cues[1] > 0.3f, c.strong);
    EXPECT_EQ(tempo->cues[2], c.spread_db);
  }
}

TEST(TempoFromOnsets, AWeakPulseIsLowOrMedium) {
  // A pulse buried in random onsets: still found, but its strength keeps the confidence down.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> clutter(0.0f, 1.0f);
  std::vector<float> envelope = pulse_envelope(120, 3000, 100);
  for (float& x : envelope) x += 1.5f * clutter(random);
  const auto tempo = tempo_from_onsets(envelope, 100, 20);
  ASSERT_TRUE(tempo.has_value());
  EXPECT_NEAR(tempo->bpm, 120.0f, 0.5f);
  EXPECT_LT(tempo->cues[1], 0.3f);
  EXPECT_LT(tempo->confidence, lexicon::Confidence::High);
}

TEST(BpmFromBeatTimes, MeasuresTheSpacing) {
  struct Case {
    std::string name;
    std::vector<float> times;
    std::optional<float> bpm;
    float consistency = 0;
  };
  const std::vector<Case> cases = {
      {"seven beats are too few", {0, 0.5f, 1, 1.5f, 2, 2.5f, 3}, std::nullopt},
      {"eight even beats", {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f}, 120.0f, 1.0f},
      {"one missed beat", {0, 0.5f, 1, 1.5f, 2.5f, 3, 3.5f, 4, 4.5f}, 120.0f, 7.0f / 8.0f},
      {"a swing of short and long", {0, 0.3f, 1, 1.3f, 2, 2.3f, 3, 3.3f, 4}, 60.0f / 0.7f, 0.5f},
      {"beats that do not move", std::vector<float>(9, 1.0f), std::nullopt},
      // A stumbling start, then a run of beats that wobble about 0.5 s: the run's slope gives the period,
      // where the median interval alone would say 0.52 s.
      {"a stumble then a wobbling run", {0, 0.3f, 1.1f, 1.58f, 2.1f, 2.58f, 3.1f, 3.58f, 4.1f}, 120.0f, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spacing = bpm_from_beat_times(c.times);
    ASSERT_EQ(spacing.has_value(), c.bpm.has_value());
    if (!c.bpm) continue;
    EXPECT_NEAR(spacing->bpm, *c.bpm, 0.01f);
    EXPECT_FLOAT_EQ(spacing->consistency, c.consistency);
  }
}

// Beat logits at 50 frames per second with a peak for each beat; the neighbours of each peak are set so that
// the peak picker's parabola lands on the exact beat time between frames.
std::vector<float> logits_with_beats(double bpm, std::size_t beats) {
  const double first = 0.3;
  const double period = 60.0 / bpm;
  const auto frames = static_cast<std::size_t>((first + period * static_cast<double>(beats)) * 50.0) + 2;
  std::vector<float> logits(frames, -2.0f);
  for (std::size_t k = 0; k < beats; ++k) {
    const double position = (first + period * static_cast<double>(k)) * 50.0;
    const auto i = static_cast<std::size_t>(std::lround(position));
    const auto offset = static_cast<float>(position - static_cast<double>(i));
    logits[i - 1] = 0.5f - offset;
    logits[i] = 1.0f;
    logits[i + 1] = 0.5f + offset;
  }
  return logits;
}

TEST(TempoFromBeatActivations, ReadsTheBeatsOfTheModel) {
  struct Case {
    std::string name;
    double bpm;
    std::size_t beats;
    std::optional<float> expected;
    lexicon::Confidence confidence = lexicon::Confidence::Low;
  };
  const std::vector<Case> cases = {
      {"70", 70, 24, 70.0f, lexicon::Confidence::Medium},
      {"87.3", 87.3, 24, 87.3f, lexicon::Confidence::Medium},
      {"99.9", 99.9, 32, 99.9f, lexicon::Confidence::High},
      {"119.96 rounds up", 119.96, 40, 120.0f, lexicon::Confidence::High},
      {"119.94 rounds down", 119.94, 40, 119.9f, lexicon::Confidence::High},
      {"133.3", 133.3, 40, 133.3f, lexicon::Confidence::High},
      {"150 is outside the sure range", 150, 40, 150.0f, lexicon::Confidence::Medium},
      {"174.2", 174.2, 48, 174.2f, lexicon::Confidence::Medium},
      {"180", 180, 48, 180.0f, lexicon::Confidence::Medium},
      {"seven beats", 120, 7, std::nullopt},
      {"eight beats", 120, 8, 120.0f, lexicon::Confidence::High},
      {"29.9 is too slow", 29.9, 10, std::nullopt},
      {"30 is kept", 30, 10, 30.0f, lexicon::Confidence::Medium},
      {"300 is kept", 300, 40, 300.0f, lexicon::Confidence::Medium},
      {"300.1 is too fast", 300.1, 40, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tempo = tempo_from_beat_activations(logits_with_beats(c.bpm, c.beats));
    ASSERT_EQ(tempo.has_value(), c.expected.has_value()) << (tempo ? tempo->bpm : 0.0f);
    if (!c.expected) continue;
    EXPECT_EQ(tempo->bpm, *c.expected);
    EXPECT_EQ(tempo->confidence, c.confidence);
    EXPECT_EQ(tempo->cues, (std::vector<float>{1.0f, 1.0f}));
  }
}

TEST(TempoFromBeatActivations, IrregularBeatsAreLow) {
  // Beats alternating 0.3 s and 0.7 s apart: only the ten short intervals of nineteen agree.
  std::vector<float> logits(500, -1.0f);
  for (std::size_t frame = 10; frame + 1 < logits.size(); frame += 50) {
    logits[frame] = 1.0f;
    logits[frame + 15] = 1.0f;
  }
  const auto tempo = tempo_from_beat_activations(logits);
  ASSERT_TRUE(tempo.has_value());
  EXPECT_EQ(tempo->confidence, lexicon::Confidence::Low);
  ASSERT_EQ(tempo->cues.size(), 2u);
  EXPECT_FLOAT_EQ(tempo->cues[1], 10.0f / 19.0f);
  EXPECT_NEAR(tempo->bpm, 200.0f, 0.1f);
}

TEST(TempoFromBeatActivations, NothingAboveZeroIsNoTempo) {
  EXPECT_FALSE(tempo_from_beat_activations(std::vector<float>(3000, 0.0f)).has_value());
  EXPECT_FALSE(tempo_from_beat_activations({}).has_value());
}

}  // namespace
}  // namespace vorn::analysis
