#include "core/analysis/sound_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/analysis/classify.hpp"
#include "core/analysis/tagger.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/decode_pass.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/stand_in_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::analysis {
namespace {

std::vector<float> sine(double hz, std::size_t count, double rate, double amplitude = 0.5) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

std::vector<float> white_noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 0.25f);
  std::vector<float> out(count);
  for (float& x : out) x = noise(random);
  return out;
}

SoundFeatures listen(const std::vector<float>& samples, std::uint32_t rate, std::uint64_t channels = 1,
                     BeatMode mode = BeatMode::Never, std::uint64_t passages = 0) {
  auto listening = sound_features_new(rate, mode);
  // In uneven blocks, as a decoder hands them over.
  const std::size_t block = 1021 * channels;
  for (std::size_t at = 0; at < samples.size(); at += block) {
    const std::size_t n = std::min(block, samples.size() - at);
    sound_features_push(listening, std::span(samples).subspan(at, n), channels);
  }
  return sound_features_finish(std::move(listening), passages);
}

TEST(ToneBands, SixteenLogBandsFromThirtyHertzToSixteenKilohertz) {
  const auto table = tone_band_table(44100);
  ASSERT_EQ(table, tone_band_table(44100)) << "one table per rate, shared";
  const auto bin_of = [](double hz) { return static_cast<std::size_t>(hz * 4096.0 / 44100.0); };
  EXPECT_EQ((*table)[0], kNoToneBand);
  EXPECT_EQ((*table)[bin_of(25)], kNoToneBand);
  EXPECT_EQ((*table)[3], 0) << "32.3 Hz opens the first band";
  EXPECT_EQ((*table)[bin_of(1000)], 8);
  EXPECT_EQ((*table)[bin_of(15900)], 15);
  EXPECT_EQ((*table)[bin_of(16100)], kNoToneBand);
  for (std::size_t k = 4; k < table->size(); ++k) {
    if ((*table)[k] == kNoToneBand) break;
    EXPECT_GE((*table)[k], (*table)[k - 1]) << "bands rise with the bin, bin " << k;
  }
}

TEST(SoundFeatures, ShortAndSilentSounds) {
  struct Case {
    std::string name;
    std::vector<float> samples;
    std::size_t tone_values;
    float noisiness;
  };
  const std::vector<Case> cases = {
      {"200 samples: no spectrum at all", sine(440, 200, 44100), 0, 0.0f},
      {"3000 samples: one zero-padded spectrum gives the tone only", sine(440, 3000, 44100), 16, 0.0f},
      // The flatness floor of 1e-12 a bin makes an all-zero spectrum perfectly flat.
      {"ten seconds of digital silence", std::vector<float>(441000, 0.0f), 0, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundFeatures f = listen(c.samples, 44100);
    EXPECT_EQ(f.tone.size(), c.tone_values);
    EXPECT_EQ(f.profile.low, 0.0f);
    EXPECT_EQ(f.profile.voice, 0.0f);
    EXPECT_EQ(f.profile.high, 0.0f);
    EXPECT_EQ(f.profile.centroid_hz, 0.0f);
    EXPECT_EQ(f.profile.noisiness, c.noisiness);
    EXPECT_EQ(f.profile.punch_db, 0.0f) << "fewer than ten active frames";
    EXPECT_FALSE(f.tempo);
    EXPECT_FALSE(f.key);
    EXPECT_TRUE(f.chroma.empty());
    EXPECT_TRUE(f.beats.empty());
    EXPECT_EQ(f.beats_from, 0);
    EXPECT_FALSE(f.tag_scores);
    EXPECT_TRUE(f.heard.empty());
    EXPECT_TRUE(f.ear.empty());
    EXPECT_FALSE(f.style);
  }
  // Silence gives the classification nothing to go on.
  const SoundFeatures quiet = listen(std::vector<float>(441000, 0.0f), 44100);
  EXPECT_FALSE(quiet.guess);
  EXPECT_FALSE(quiet.reason);
  EXPECT_EQ(quiet.profile.active, 0.0f);
}

TEST(SoundFeatures, ProfileSharesFollowWhereTheEnergyIs) {
  struct Case {
    double hz;
    float SoundProfile::*share;
    std::size_t band;
  };
  const std::vector<Case> cases = {
      {60, &SoundProfile::low, 1},
      {1000, &SoundProfile::voice, 8},
      {8000, &SoundProfile::high, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    const SoundFeatures f = listen(sine(c.hz, 5 * 44100, 44100), 44100);
    EXPECT_GT(f.profile.*c.share, 0.99f);
    EXPECT_NEAR(f.profile.centroid_hz, c.hz, 0.05 * c.hz);
    EXPECT_NEAR(f.profile.active, 1.0f, 0.01f);
    EXPECT_LT(f.profile.noisiness, 0.05f);
    ASSERT_EQ(f.tone.size(), 16u);
    const auto loudest = std::ranges::max_element(f.tone) - f.tone.begin();
    EXPECT_EQ(static_cast<std::size_t>(loudest), c.band);
    EXPECT_NEAR(f.tone[c.band], 0.0f, 0.5f) << "nearly all the energy in one band";
    for (const float level : f.tone) {
      EXPECT_GE(level, -60.0f);
      EXPECT_EQ(std::round(level * 10.0f) / 10.0f, level) << "tenths of a dB";
    }
  }
  // Noise is flat; a sine is not. Both channels equal make a stereo file as narrow as mono.
  const auto noise = white_noise(5 * 44100, 3);
  EXPECT_GT(listen(noise, 44100).profile.noisiness, 0.4f);
  EXPECT_NEAR(listen(test::interleave(noise, noise), 44100, 2).profile.width, 0.0f, 1e-3f);
}

TEST(SoundFeatures, OnsetStripHasOneByteForEveryFourHops) {
  // At 1 kHz a hop is 10 samples.
  struct Case {
    std::size_t samples;
    std::size_t bytes;
  };
  for (const auto& c : std::vector<Case>{{40030, 1001}, {200000, 3000}, {9, 0}}) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(listen(std::vector<float>(c.samples, 0.0f), 1000).onsets.size(), c.bytes);
  }
  // A burst after a second of silence lights the byte of its hop and nothing before it.
  std::vector<float> burst(3000, 0.0f);
  for (std::size_t i = 1000; i < 1010; ++i) burst[i] = 0.5f;
  const SoundFeatures f = listen(burst, 1000);
  ASSERT_EQ(f.onsets.size(), 75u);
  EXPECT_EQ(f.onsets[25], 255) << "a rise from silence saturates";
  EXPECT_TRUE(std::all_of(f.onsets.begin(), f.onsets.begin() + 25, [](std::uint8_t b) { return b == 0; }));
}

TEST(SoundFeatures, KeyOnlyForTonalSoundsThatAreNotNoise) {
  constexpr double kRate = 44100;
  const auto chord = [&](std::initializer_list<double> notes, double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
    for (const double note : notes) {
      const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
      const auto tone = sine(hz, out.size(), kRate, 0.15);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] += tone[i];
    }
    return out;
  };
  struct Case {
    std::string name;
    std::vector<float> samples;
    std::optional<std::string> key;  // tonic and mode
  };
  const std::vector<Case> cases = {
      {"C major triad", chord({60, 64, 67, 48}, 20), "C major"},
      {"A minor triad", chord({57, 60, 64, 45}, 20), "A minor"},
      {"white noise", white_noise(20 * 44100, 9), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundFeatures f = listen(c.samples, 44100);
    ASSERT_EQ(f.key.has_value(), c.key.has_value());
    if (!c.key) {
      EXPECT_TRUE(f.chroma.empty());
      continue;
    }
    EXPECT_EQ(f.key->key.tonic + " " + std::string(lexicon::key_mode_name(f.key->key.mode)), *c.key);
    EXPECT_FALSE(f.chroma.empty()) << "a key brings its chroma";
    EXPECT_GE(f.profile.tonal, 0.02f);
  }
  // Every pitch class at once is tonal enough to try, but names no key with high confidence.
  const SoundFeatures cluster = listen(chord({60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, 20), 44100);
  if (cluster.key) {
    EXPECT_NE(cluster.key->confidence, lexicon::Confidence::High);
  }
}

// Files made with sox, read by the decoder: the whole path from the file to the onset tempo.
std::filesystem::path sox_pattern(const test::TempDir& dir, const std::string& kind, double bpm) {
  const double beat = 60.0 / bpm;
  const auto seconds = [](double s) { return std::to_string(s); };
  const std::string name = kind + "-" + std::to_string(static_cast<int>(bpm * 10));
  const auto path = [&](const std::string& part) { return (dir / (name + part + ".wav")).string(); };
  const auto sox = [](std::vector<std::string> args) { test::tool_output("sox", std::move(args)); };
  const std::vector<std::string> format = {"-r", "44100", "-c", "1", "-b", "16"};
  const auto make = [&](const std::string& out, std::vector<std::string> effects) {
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(out);
    args.insert(args.end(), effects.begin(), effects.end());
    sox(args);
  };
  const auto repeats = std::to_string(static_cast<int>(20.0 / (kind == "drums" ? 2 * beat : beat)));
  if (kind == "clicks") {
    // A metronome tick that rings out for a moment, as real ones do.
    make(path("-unit"),
         {"synth", "0.2", "sine", "1500", "fade", "l", "0", "0.2", "0.2", "pad", "0", seconds(beat - 0.2)});
  } else if (kind == "drums") {
    // Two beats of a rock pattern: kick on one, snare on two, a quiet closed hat on every eighth note.
    make(path("-kick"),
         {"synth", "0.3", "sine", "150:45", "fade", "l", "0", "0.3", "0.3", "pad", "0", seconds(2 * beat - 0.3)});
    make(path("-snare"), {"synth", "0.2", "whitenoise", "synth", "0.2", "sine", "mix", "190", "fade", "l", "0", "0.2",
                          "0.2", "pad", seconds(beat), seconds(beat - 0.2)});
    make(path("-hat"), {"synth", "0.03", "whitenoise", "vol", "0.08", "fade", "l", "0", "0.03", "0.03", "pad", "0",
                        seconds(beat / 2 - 0.03), "repeat", "3"});
    sox({"-m", path("-kick"), path("-snare"), path("-hat"), path("-unit")});
  }
  if (kind == "noise") {
    make(path(""), {"synth", "20", "pinknoise", "vol", "0.5"});
  } else {
    sox({path("-unit"), path(""), "repeat", repeats});
  }
  return path("");
}

TEST(SoundFeatures, TempoOfSoxPatternsThroughTheDecoder) {
  const test::TempDir dir;
  struct Case {
    std::string kind;
    double bpm;
    // At the octave the tempo rules prefer (slow drums are heard by their eighth-note hats); none for sound
    // without a pulse. Above about 145 BPM, hats as strong as the kick and snare on every eighth make three
    // eighths as good a period as two for the onset route, so faster patterns are left to the beat model.
    std::optional<float> heard;
  };
  const std::vector<Case> cases = {
      {"clicks", 70, 70.0f},  {"clicks", 98, 98.0f},      {"clicks", 120, 120.0f}, {"clicks", 150, 150.0f},
      {"clicks", 180, 90.0f}, {"drums", 75, 150.0f},      {"drums", 110, 110.0f},  {"drums", 133, 133.0f},
      {"drums", 140, 140.0f}, {"noise", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " at " + std::to_string(c.bpm));
    scan::DecodePassOptions options;
    options.beat_mode = BeatMode::Never;
    options.passage_limit = 0;
    const auto analysed =
        scan::analyse_audio_file(sox_pattern(dir, c.kind, c.bpm), audio::AudioContainer::Wav, options);
    ASSERT_TRUE(analysed.has_value()) << core_error_message(analysed.error());
    ASSERT_TRUE(analysed->features);
    const auto& tempo = analysed->features->tempo;
    ASSERT_EQ(tempo.has_value(), c.heard.has_value())
        << (tempo ? tempo->bpm : 0.0f) << " BPM, spread " << analysed->features->profile.punch_db << " dB";
    if (!c.heard) continue;
    EXPECT_NEAR(tempo->bpm, *c.heard, 1.0f);
  }
}

// The listening models are loaded once per process, so each case runs in a fresh child.
class WithStandInModels : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::vector<float> busy_sound(std::size_t seconds, std::uint32_t rate) {
  auto out = white_noise(seconds * rate, 21);
  const auto tone = sine(330, out.size(), rate);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.3f * out[i] + tone[i];
  return out;
}

TEST_F(WithStandInModels, TaggerScoresReachHeardMoodAndEar) {
  const auto model = test::standin_tagger_folder() / "one_second.onnx";
  EXPECT_EXIT(
      {
        set_tagger_model_path(model);
        int fault = 0;
        const SoundFeatures off = listen(busy_sound(12, 44100), 44100, 1, BeatMode::Never, 0);
        if (off.tag_scores || !off.heard.empty() || !off.mood_cues.empty() || !off.ear.empty()) fault |= 1;
        if (tagger_model_status() != "ready") fault |= 2;  // a limit of 0 never asks for the tagger

        const SoundFeatures f = listen(busy_sound(12, 44100), 44100, 1, BeatMode::Never, 3);
        if (!f.tag_scores || f.tag_scores->size() != 527) std::_Exit(fault | 4);
        const auto& scores = *f.tag_scores;
        if (f.mood_cues.size() != 7) fault |= 8;
        for (std::size_t i = 0; i < f.mood_cues.size(); ++i) {
          if (std::abs(f.mood_cues[i] - scores[276 + i]) > 0.00005f + 1e-6f) fault |= 16;
        }
        if (f.heard.empty() || f.heard.size() > 5) fault |= 32;
        const auto expected = heard_sounds(scores, 5);
        for (std::size_t i = 0; i < f.heard.size() && i < expected.size(); ++i) {
          if (f.heard[i].label != expected[i].label) fault |= 64;
          if (std::abs(f.heard[i].score - expected[i].score) > 0.005f + 1e-6f) fault |= 64;
          if (std::round(f.heard[i].score * 100.0f) / 100.0f != f.heard[i].score) fault |= 64;
        }
        if (f.ear.size() != 40) fault |= 128;
        std::_Exit(fault);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(WithStandInModels, BeatModelListensAsTheModeSays) {
  const auto model = test::standin_beat_model("position");
  EXPECT_EXIT(
      {
        set_beats_model_path(model);
        int fault = 0;
        // A 2 s loop is tiled to 24 s: 529,200 samples make 1201 frames of the beat model.
        const SoundFeatures loop = listen(busy_sound(2, 22050), 22050, 1, BeatMode::Loop);
        if (loop.beats.size() != 1201) fault |= 1;
        if (loop.beats_from != 0) fault |= 2;
        // Past a minute a sample is not a loop.
        if (!listen(busy_sound(61, 22050), 22050, 1, BeatMode::Loop).beats.empty()) fault |= 4;
        // Forty seconds: the loudest 29 s are heard, at 50 frames a second.
        std::vector<float> rising = busy_sound(40, 44100);
        for (std::size_t i = 0; i < rising.size(); ++i)
          rising[i] *= static_cast<float>(i) / static_cast<float>(rising.size());
        const SoundFeatures always = listen(rising, 44100, 1, BeatMode::Always);
        if (always.beats.size() != 29 * 50 + 1) fault |= 8;
        if (always.beats_from != 11) fault |= 16;
        if (!listen(rising, 44100, 1, BeatMode::Never).beats.empty()) fault |= 32;
        // Too short for the beat model outside loop mode.
        if (!listen(busy_sound(5, 44100), 44100, 1, BeatMode::Always).beats.empty()) fault |= 64;
        // At 22050 Hz the copy needs no resampler; at other rates it has one.
        if (sound_features_new(22050, BeatMode::Always).beat_resampler) fault |= 128;
        const auto at_48k = sound_features_new(48000, BeatMode::Always);
        if (!at_48k.beat_audio || !at_48k.beat_resampler) fault |= 256;
        if (sound_features_new(48000, BeatMode::Never).beat_audio) fault |= 512;
        std::_Exit(fault);
      },
      testing::ExitedWithCode(0), "");
}

// The mean of a frame's channels as the mix defines it: a sum from +0 of the finite samples, times 1 ÷ channels.
std::vector<float> defined_mono(std::span<const float> samples, std::size_t channels) {
  std::vector<float> mono(samples.size() / channels);
  for (std::size_t f = 0; f < mono.size(); ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      if (std::isfinite(samples[f * channels + c])) sum += samples[f * channels + c];
    }
    mono[f] = sum * (1.0f / static_cast<float>(channels));
  }
  return mono;
}

std::vector<std::uint32_t> bits_of(std::span<const float> values) {
  std::vector<std::uint32_t> bits;
  for (const float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
  return bits;
}

TEST(SoundFeatures, MonoMixIsTheMeanOfTheFiniteSamplesToTheBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::size_t channels : {1u, 2u, 3u}) {
    std::vector<float> samples = white_noise(channels * 1003, static_cast<unsigned>(channels));
    // Junk and negative zeros in every lane of the four-frame steps and in the frames left over after them.
    const std::vector<float> odd = {nan, inf, -inf, -0.0f, -0.0f, 3e38f, 3e38f, -1e-45f};
    for (std::size_t i = 0; i < samples.size(); i += 5) samples[i] = odd[(i / 5) % odd.size()];
    // Frames of nothing but −0, inside a four-frame step and left over after the steps.
    for (const std::size_t frame : {std::size_t{2}, std::size_t{5}, std::size_t{1002}}) {
      for (std::size_t c = 0; c < channels; ++c) samples[frame * channels + c] = -0.0f;
    }
    auto a = sound_features_new(44100, BeatMode::Never);
    for (const std::size_t frames : {1003u, 4u, 7u, 1u}) {
      const auto block = std::span(samples).first(frames * channels);
      sound_features_push_levels(a, block, channels);
      sound_features_push_chroma(a, block, channels);
      const std::vector<float> expected = defined_mono(block, channels);
      EXPECT_EQ(bits_of(a.mono), bits_of(expected)) << channels << " channels, " << frames << " frames";
      EXPECT_EQ(bits_of(a.chroma_mono), bits_of(expected)) << channels << " channels, " << frames << " frames";
    }
  }
}

TEST(SoundFeatures, LevelsAndSpectraDoNotDependOnTheBlockSize) {
  // Blocks end inside hops and inside spectra, and one spans several spectra.
  const std::vector<float> mono = busy_sound(3, 44100);
  const auto feed = [&](std::size_t block) {
    auto a = sound_features_new(44100, BeatMode::Never);
    for (std::size_t at = 0; at < mono.size(); at += block) {
      sound_features_push_levels(a, std::span(mono).subspan(at, std::min(block, mono.size() - at)), 1);
    }
    return a;
  };
  const auto one_by_one = feed(1);
  ASSERT_GT(one_by_one.frames_done, 20u);
  for (const std::size_t block : {441u, 4095u, 4097u, 20000u}) {
    const auto a = feed(block);
    EXPECT_EQ(a.onset_strength, one_by_one.onset_strength) << block;
    EXPECT_EQ(a.log_energy, one_by_one.log_energy) << block;
    EXPECT_EQ(a.frames_done, one_by_one.frames_done) << block;
    EXPECT_EQ(a.frame, one_by_one.frame) << block;
    EXPECT_EQ(a.frame_noise, one_by_one.frame_noise) << block;
    EXPECT_EQ(a.pitch_class_energy, one_by_one.pitch_class_energy) << block;
    EXPECT_EQ(a.band_energy, one_by_one.band_energy) << block;
    EXPECT_EQ(a.total_energy, one_by_one.total_energy) << block;
  }
}

// The faults of feeding the parts of the push apart against the whole push, as bits; 0 when they agree.
int parts_apart_faults() {
  struct Case {
    std::uint32_t rate;
    std::uint64_t channels;
    std::size_t seconds;
  };
  // Stereo through the beat resampler, six channels, and mono at the beat model's rate with no resampler.
  const std::vector<Case> cases = {{44100, 2, 8}, {48000, 6, 7}, {22050, 1, 9}};
  using Part = void (*)(SoundFeatureAccumulator&, std::span<const float>, std::uint64_t);
  const std::vector<std::vector<Part>> orders = {
      {sound_features_push_spectra, sound_features_push_levels, sound_features_push_chroma},
      {sound_features_push_chroma, sound_features_push_levels, sound_features_push_spectra},
  };
  int fault = 0;
  for (const Case& c : cases) {
    const auto mono = busy_sound(c.seconds, c.rate);
    std::vector<float> samples(mono.size() * c.channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
      for (std::uint64_t ch = 0; ch < c.channels; ++ch)
        samples[i * c.channels + ch] = mono[i] * (1.0f - 0.1f * static_cast<float>(ch));
    }
    const std::size_t block = 1021 * c.channels;
    const auto feed = [&](SoundFeatureAccumulator& a, Part part) {
      for (std::size_t at = 0; at < samples.size(); at += block)
        part(a, std::span(samples).subspan(at, std::min(block, samples.size() - at)), c.channels);
    };
    auto whole = sound_features_new(c.rate, BeatMode::Always);
    feed(whole, sound_features_push);
    if (!whole.beat_audio || whole.beat_audio->empty()) fault |= 1;
    for (const auto& order : orders) {
      auto apart = sound_features_new(c.rate, BeatMode::Always);
      for (const Part part : order) feed(apart, part);
      if (apart.onset_strength != whole.onset_strength || apart.log_energy != whole.log_energy) fault |= 2;
      if (apart.frames_done != whole.frames_done || apart.frame_noise != whole.frame_noise) fault |= 4;
      if (apart.pitch_class_energy != whole.pitch_class_energy || apart.band_energy != whole.band_energy ||
          apart.total_energy != whole.total_energy || apart.centroid_sum != whole.centroid_sum)
        fault |= 8;
      if (apart.beat_audio != whole.beat_audio) fault |= 16;
      if (apart.chroma->frames_transformed() != whole.chroma->frames_transformed()) fault |= 32;
      if (apart.analysis.frames != whole.analysis.frames || apart.analysis.level != whole.analysis.level ||
          apart.analysis.onset != whole.analysis.onset || apart.analysis.mid_energy != whole.analysis.mid_energy ||
          apart.analysis.side_energy != whole.analysis.side_energy)
        fault |= 64;
      const auto expected = sound_features_finish(whole, 0);
      if (sound_features_finish(std::move(apart), 0) != expected) fault |= 128;
      if (expected.beats.empty() || whole.chroma->frames_transformed() == 0) fault |= 256;
    }
  }
  return fault;
}

// The three parts of the push touch no common field: each part run alone over the whole stream, in either order of
// parts, leaves the accumulator and the features the whole push leaves, down to the bit. A part reading what
// another changes (the mono mix, say) or missing a block shows here whatever the threads' timing.
TEST_F(WithStandInModels, ThePartsOfThePushApartGiveTheWholePushsResults) {
  const auto model = test::standin_beat_model("position");
  EXPECT_EXIT(
      {
        set_beats_model_path(model);
        std::_Exit(parts_apart_faults());
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(WithStandInModels, WithoutModelsEverythingElseIsStillMeasured) {
  const test::TempDir dir;
  const auto missing = dir / "missing.onnx";
  EXPECT_EXIT(
      {
        set_tagger_model_path(missing);
        set_beats_model_path(missing);
        ::unsetenv("KELM_TAGGER_MODEL");
        ::unsetenv("VORN_BEATS_MODEL");
        const SoundFeatures f = listen(busy_sound(12, 44100), 44100, 1, BeatMode::Always, 3);
        int fault = 0;
        if (f.tag_scores || !f.heard.empty() || !f.ear.empty() || !f.mood_cues.empty()) fault |= 1;
        if (!f.beats.empty() || f.beats_from != 0) fault |= 2;
        if (f.tone.size() != 16 || f.onsets.empty()) fault |= 4;
        if (!f.guess && !f.reason) fault |= 8;  // classified from the sound alone
        std::_Exit(fault);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn::analysis
