// The committed sound tagger (models/tagger.onnx) as the program finds it: installed by the build into the
// resource folder beside the program, loaded by the program's own loader, and heard through the same passages,
// front end and instrument classification as a scanned file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/shell/startup.hpp"
#include "core/analysis/classify.hpp"
#include "core/analysis/summary.hpp"
#include "core/analysis/tagger.hpp"
#include "tests/support/narration.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::analysis {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kClasses = 527;

std::shared_ptr<const TaggerModel> installed_tagger() {
  const auto found = app::find_model_locations(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources");
  if (!found.tagger) {
    ADD_FAILURE() << "the build put no models/tagger.onnx in the program's resource folder";
    return nullptr;
  }
  auto model = load_tagger_model(*found.tagger);
  if (!model) {
    ADD_FAILURE() << core_error_message(model.error());
    return nullptr;
  }
  return *model;
}

std::size_t frames(double secs) { return static_cast<std::size_t>(secs * kRate); }

// A synthesised kick drum: a sine falling from 130 to 45 Hz under a fast decay, struck four times.
std::vector<float> kick_drum() {
  std::vector<float> out(frames(2.4), 0.0f);
  for (std::size_t hit = 0; hit < 4; ++hit) {
    double phase = 0;
    for (std::size_t i = 0; i < frames(0.5); ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += 2 * std::numbers::pi * (45 + 85 * std::exp(-t / 0.04)) / kRate;
      out[hit * frames(0.6) + i] += static_cast<float>(0.8 * std::sin(phase) * std::exp(-t / 0.12));
    }
  }
  return out;
}

// A closed hi-hat: bright noise (differenced twice) with a 40 ms decay, on every eighth at 120 beats a minute.
std::vector<float> closed_hi_hat() {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> out(frames(2.0), 0.0f);
  for (std::size_t hit = 0; hit < 8; ++hit) {
    float a = 0;
    float b = 0;
    for (std::size_t i = 0; i < frames(0.15); ++i) {
      const float n = noise(random);
      const float bright = n - 2 * a + b;
      b = a;
      a = n;
      out[hit * frames(0.25) + i] += 0.1f * bright * std::exp(-static_cast<float>(i) / (0.04f * kRate));
    }
  }
  return out;
}

// Steady white noise at about −15 dBFS.
std::vector<float> white_noise() {
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.18f);
  std::vector<float> out(frames(4.0));
  for (auto& v : out) v = noise(random);
  return out;
}

// Two sentences spoken by espeak-ng, read back as the program decodes the file.
std::vector<float> speech(const test::TempDir& dir) {
  const auto made = test::make_narration(dir / "work", dir / "out", test::Narration{.name = "Audio 01"});
  if (!made) {
    ADD_FAILURE() << "espeak-ng couldn't speak";
    return {};
  }
  return test::decode_wav(made->path).samples;
}

struct Heard {
  std::vector<float> scores;
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
};

// What the scan makes of a mono sound: its summary and loud passages, the tagger's scores, the group.
Heard hear(const TaggerModel& model, const std::vector<float>& samples) {
  auto analysis = spectral_analysis_new(kRate);
  spectral_analysis_push(analysis, samples, 1);
  const auto summary = spectral_analysis_finish(std::move(analysis));
  Heard heard;
  const auto scores = sound_tagger_scores(model, summary.passages, kRate);
  if (!scores) return heard;
  heard.scores = *scores;
  if (const auto guess = classify_instrument(summary, heard.scores)) heard.group = guess->group;
  return heard;
}

TEST(CommittedTagger, IsInstalledBesideTheProgramAndLoads) {
  const auto model = installed_tagger();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->clip_samples(), 320'000u);  // one 10 s passage
}

TEST(CommittedTagger, HearsGeneratedSoundsAsTheirGroupsAndLeavesUntaughtClassesQuiet) {
  const auto model = installed_tagger();
  ASSERT_NE(model, nullptr);
  const test::TempDir dir;
  struct Case {
    const char* what;
    std::vector<float> samples;
    lexicon::TrackGroup group;
  };
  const Case cases[] = {
      {"a kick drum", kick_drum(), lexicon::TrackGroup::Drums},
      {"a closed hi-hat", closed_hi_hat(), lexicon::TrackGroup::Drums},
      {"white noise", white_noise(), lexicon::TrackGroup::Fx},
      {"speech", speech(dir), lexicon::TrackGroup::Vocals},
  };
  std::vector<bool> in_table(kClasses, false);
  for (const auto& row : tagger_classes()) in_table[row.index] = true;
  for (const auto& c : cases) {
    const auto heard = hear(*model, c.samples);
    ASSERT_EQ(heard.scores.size(), kClasses) << c.what;
    EXPECT_EQ(heard.group, c.group) << c.what << " heard as " << lexicon::track_group_name(heard.group);
    // The classes no one taught it are the ones the classification never reads; they stay near zero.
    std::size_t loudest = 0;
    float loudest_score = 0;
    for (std::size_t i = 0; i < kClasses; ++i) {
      if (!in_table[i] && heard.scores[i] > loudest_score) {
        loudest = i;
        loudest_score = heard.scores[i];
      }
    }
    EXPECT_LT(loudest_score, 0.02f) << c.what << ": untaught class " << loudest;
  }
}

}  // namespace
}  // namespace vorn::analysis
