// Layers: decoded whole, lined up on their first hits, mixed on the render thread, switched and sought while
// they play.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/playback/layer_cache.hpp"
#include "core/playback/layer_mix.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recording_device.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Silence, then a click of `level` at `hit` frames and a short decay: a drum hit as a layer sees it.
std::vector<float> hit_at(std::size_t frames, std::size_t hit, float level = 0.5F, std::size_t channels = 2) {
  std::vector<float> samples(frames * channels, 0.0F);
  // The decay lasts 200 frames, by which time it is below 1 % of the level; the bound on frames
  // keeps a late hit inside the buffer.
  for (std::size_t f = hit; f < std::min(frames, hit + 200); ++f) {
    // The first frame of the hit is the loudest, so first_hit_frame finds exactly `hit`, with no
    // rise ahead of it.
    const float v = level * static_cast<float>(std::exp(-static_cast<double>(f - hit) / 40.0));
    for (std::size_t c = 0; c < channels; ++c) samples[f * channels + c] = v;
  }
  return samples;
}

// The first hit must be measured before the samples are moved into the layer, as nothing can be
// relied on in the vector afterwards.
std::shared_ptr<const LayerAudio> layer_of(std::vector<float> stereo, std::uint32_t rate = 48000) {
  LayerAudio audio;
  audio.first_hit = first_hit_frame(stereo);
  audio.samples = std::move(stereo);
  audio.rate = rate;
  return std::make_shared<const LayerAudio>(std::move(audio));
}

// Frames are stereo, so 4096 frames make 8192 values.
std::vector<float> constant(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }

// The first frame of interleaved `block` (of `channels`) reaching `share` of its peak.
std::size_t onset(const std::vector<float>& block, std::size_t channels, float share = 0.5F) {
  float peak = 0;
  for (float s : block) peak = std::max(peak, std::fabs(s));
  // The index counts samples, so dividing by the channels gives the frame: sample 5 of a stereo
  // block is in frame 2. In a silent block the peak is 0 and the first sample already reaches it,
  // so the answer is 0.
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (std::fabs(block[i]) >= share * peak) return i / channels;
  }
  return block.size();
}

TEST(LayerFirstHit, IsTheFirstSampleReachingAboutMinus30DbOfThePeak) {
  // The threshold is about 0.0158, so the -0.0157 in frame 1 falls just short. The sign doesn't
  // matter, only the size.
  std::vector<float> quiet_then_loud = {0.0F, 0.0F, 0.01F, -0.0157F, 0.0F, -0.0159F, 0.5F, 0.2F};
  EXPECT_EQ(first_hit_frame(quiet_then_loud), 2u);  // 0.0159 ≥ 0.0316 × 0.5, in frame 2's right channel
  // Silence has no hit and answers frame 0, not a place past the end.
  EXPECT_EQ(first_hit_frame(std::vector<float>(100, 0.0F)), 0u);
  EXPECT_EQ(first_hit_frame(hit_at(1000, 321)), 321u);
}

TEST(LayerDecode, KeepsTheFirstThirtySecondsAtTheDeviceRateFoldedToStereo) {
  test::TempDir dir;
  // 45 s of mono at 8000 Hz are 360,000 frames, of which the first 240,000 are kept.
  const auto mono =
      test::write_wav(dir / "long.wav", 8000, 1, audio::SampleFormat::F32, hit_at(8000 * 45, 800, 0.5F, 1));
  auto layer = decode_layer_audio(mono, 8000);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->frames(), 8000u * 30);
  EXPECT_EQ(layer->first_hit, 800u);
  // Folding mono to stereo puts the same sample in both channels.
  EXPECT_EQ(layer->samples[800 * 2], layer->samples[800 * 2 + 1]);

  auto resampled = decode_layer_audio(mono, 16000);
  ASSERT_TRUE(resampled);
  // At twice the rate 30 s are 480,000 frames and the hit moves from frame 800 to 1600, both 0.1 s
  // in. Resampling may shift these a little, hence the tolerances.
  EXPECT_NEAR(static_cast<double>(resampled->frames()), 16000.0 * 30, 64);
  // The resampler's ringing runs a few frames ahead of the click.
  EXPECT_NEAR(static_cast<double>(resampled->first_hit), 1600.0, 16);
}

TEST(LayerCacheLoad, DecodesOnceAndAgainOnlyWhenTheFileOrTheRateChanges) {
  test::TempDir dir;
  const auto path = test::write_wav(dir / "kick.wav", 48000, 2, audio::SampleFormat::F32, hit_at(4800, 100));
  LayerCache cache;
  auto first = cache.load(path, 48000);
  auto again = cache.load(path, 48000);
  ASSERT_TRUE(first && again);
  // The same pointer, so the second load shares the decoded samples instead of holding an equal
  // copy.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(cache.decodes(), 1u);

  // The file is unchanged here; the new device rate alone calls for another decode.
  ASSERT_TRUE(cache.load(path, 44100));
  EXPECT_EQ(cache.decodes(), 2u);

  test::write_wav(path, 48000, 2, audio::SampleFormat::F32, hit_at(9600, 300));
  // Moves the file time on by 2 s, so the rewrite shows even if both writes fell within one tick
  // of a coarse clock.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
  auto rewritten = cache.load(path, 48000);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(cache.decodes(), 3u);
  EXPECT_EQ((*rewritten)->first_hit, 300u);
}

TEST(LayerMixTimeline, AlignPlacesEveryFirstHitOnTheLatestOne) {
  const LoadedLayer layers[] = {{layer_of(hit_at(8000, 100)), 1.0, true}, {layer_of(hit_at(8000, 4000)), 1.0, true}};
  LayerMix aligned(layers, true, false, 1.0);
  // The later hit, at 4000, stays where it is and the one at 100 is delayed by 3900. The timeline
  // runs to the last layer's end, 3900 + 8000 = 11,900 frames.
  EXPECT_EQ(aligned.offset_of(0), 3900u);
  EXPECT_EQ(aligned.offset_of(1), 0u);
  EXPECT_EQ(aligned.length(), 3900u + 8000u);
  LayerMix loose(layers, false, false, 1.0);
  // Without aligning, both layers start at 0 and the length is that of the longest.
  EXPECT_EQ(loose.offset_of(0), 0u);
  EXPECT_EQ(loose.length(), 8000u);
}

TEST(LayerMixLevels, LayersShareTheLevelAndGainsAreHeldToTheirRange) {
  struct Case {
    std::vector<double> gains;
    std::vector<bool> on;
    float expected;  // every sample of a block of layers at 0.1
  };
  // The sum is divided by the square root of the number of layers switched on: two at 0.1 give 0.2
  // / 1.414 = 0.141. The third case has three layers but the same result, since one that is off
  // adds neither sound nor weight. Gains are held between 0 and 4.
  const Case cases[] = {
      {{1.0}, {true}, 0.1F},
      {{1.0, 1.0}, {true, true}, 0.2F / std::sqrt(2.0F)},
      {{1.0, 1.0, 1.0}, {true, false, true}, 0.2F / std::sqrt(2.0F)},
      {{1.0, 1.0}, {false, false}, 0.0F},
      {{9.0}, {true}, 0.4F},                                       // held to 4
      {{std::numeric_limits<double>::quiet_NaN()}, {true}, 0.1F},  // not a number plays at 1
      {{-1.0}, {true}, 0.0F},
  };
  for (const Case& c : cases) {
    std::vector<LoadedLayer> layers;
    for (std::size_t i = 0; i < c.gains.size(); ++i)
      layers.push_back({layer_of(constant(4096, 0.1F)), c.gains[i], c.on[i]});
    LayerMix mix(layers, false, false, 1.0);
    std::vector<float> out(1024);
    // The answer counts frames, not samples: 1024 values are 512 stereo frames.
    EXPECT_EQ(mix.mix(out), 512u);
    EXPECT_NEAR(out[100], c.expected, 1e-6) << c.gains.size() << " layers, first gain " << c.gains[0];
  }
}

TEST(LayerMixLevels, ALoudBlockIsPulledDownAtOnceAndRecoversOverAQuarterSecond) {
  std::vector<float> loud_then_quiet = constant(3 * 48000, 0.1F);
  // 2048 values are 1024 frames, exactly the first block mixed below, so the second block is quiet
  // throughout. With the gain of 2 the loud part would reach 1.8.
  std::fill(loud_then_quiet.begin(), loud_then_quiet.begin() + 2048, 0.9F);
  const LoadedLayer layers[] = {{layer_of(loud_then_quiet), 2.0, true}};
  LayerMix mix(layers, false, false, 1.0);
  std::vector<float> block(2048);
  mix.mix(block);  // 1.8 → 0.944
  EXPECT_NEAR(block[0], 0.944F, 1e-5);
  EXPECT_NEAR(block[2047], 0.944F, 1e-5);
  mix.mix(block);  // 0.2 at the limiter's gain of 0.524, recovering across the block
  const float g0 = 0.944F / 1.8F;
  EXPECT_NEAR(block[0], 0.2F * g0, 1e-3);
  EXPECT_GT(block[2046], block[0]);
  // The gain closes the gap to 1 with a time constant of 0.25 s, 12,000 frames at 48 kHz. From
  // 0.524, a block of 1024 frames closes about 8 % of it, to 0.563, so the last left sample is
  // near 0.113.
  const float g1 = g0 + (1.0F - g0) * (1.0F - std::exp(-1024.0F / (0.25F * 48000.0F)));
  EXPECT_NEAR(block[2046], 0.2F * g1, 1e-4);
  // 60 blocks are 61,440 frames or 1.28 s, about five time constants, and still well inside the 3
  // s of the layer.
  for (int i = 0; i < 60; ++i) mix.mix(block);  // more than a second later
  EXPECT_NEAR(block[0], 0.2F, 1e-3);
}

TEST(LayerMixTimeline, ARepeatingBlockThatStraddlesTheEndHoldsTheEndAndTheBeginning) {
  std::vector<float> ramp(2 * 48000);
  // Each frame has its own value, so a sample tells which frame it came from. Counting from 1
  // keeps the first frame apart from silence, and the top of 0.8 stays under the limiter's 0.944.
  for (std::size_t f = 0; f < 48000; ++f) ramp[f * 2] = ramp[f * 2 + 1] = static_cast<float>(f + 1) / 60000.0F;
  const LoadedLayer layers[] = {{layer_of(ramp), 1.0, true}};
  LayerMix mix(layers, false, true, 1.0);
  // Leaves 1000 frames before the end, so the block wraps between its frames 999 and 1000. The
  // position after it is 47,000 + 2048 - 48,000 = 1048.
  mix.seek(47000.0 / 48000.0);
  std::vector<float> block(2048 * 2);
  EXPECT_EQ(mix.mix(block), 2048u);
  EXPECT_FLOAT_EQ(block[999 * 2], 48000.0F / 60000.0F);  // the timeline's last frame
  EXPECT_FLOAT_EQ(block[1000 * 2], 1.0F / 60000.0F);     // then its first
  EXPECT_EQ(mix.position(), 1048u);
  EXPECT_TRUE(mix.playing());
}

TEST(LayerMixTimeline, PlaysOnceWithoutRepeatAndSeeksAreHeldToTheTimeline) {
  const LoadedLayer layers[] = {{layer_of(constant(1000, 0.1F)), 1.0, true}};
  LayerMix mix(layers, false, false, 1.0);
  std::vector<float> block(1024 * 2);
  // Only the 1000 frames that had sound are counted; the other 24 of the block are filled with
  // silence.
  EXPECT_EQ(mix.mix(block), 1000u);
  EXPECT_EQ(block[999 * 2], 0.1F);
  EXPECT_EQ(block[1000 * 2], 0.0F);
  EXPECT_FALSE(mix.playing());
  mix.seek(-3.0);
  EXPECT_EQ(mix.position(), 0u);
  // A seek past the end lands on the end, frame 1000, not on the last frame.
  mix.seek(99.0);
  EXPECT_EQ(mix.position(), 1000u);
  mix.stop();
  // Seeking back doesn't undo a stop: the position is at the start again, yet nothing is mixed.
  mix.seek(0.0);
  EXPECT_EQ(mix.mix(block), 0u);
}

// Through the player and the recording device.
struct LayerRig {
  LayerRig() : recording({{"Studio Out", 48000, 2}}), player(recording.host(), PlayerOptions{500ms, 5ms}) {}
  // Answers only the frames of this pull, as take() hands over what was recorded since the last
  // one. Tests therefore read index 0 as the first sample after whatever they just changed.
  std::vector<float> pull(std::size_t frames) {
    recording.pull(frames);
    return recording.take();
  }
  // Declared before the player, so it is built first and destroyed last: the player is made from
  // its host and must not outlive it.
  Recording recording;
  Player player;
};

TEST(PlayerLayers, ThreeLayersRecordedTogetherLineUpOnTheirFirstHits) {
  test::TempDir dir;
  // A kick at 10 ms, a snare at 85 ms at 44.1 kHz (resampled), a clap at 250 ms; each alone, and then together.
  const fs::path kick = test::write_wav(dir / "kick.wav", 48000, 2, audio::SampleFormat::F32, hit_at(24000, 480));
  // Frame 3748 at 44.1 kHz becomes about frame 4080 at the device's 48 kHz, so the hit has to be
  // located at the device rate to line up.
  const fs::path snare = test::write_wav(dir / "snare.wav", 44100, 2, audio::SampleFormat::F32, hit_at(22050, 3748));
  const fs::path clap =
      test::write_wav(dir / "clap.wav", 48000, 1, audio::SampleFormat::F32, hit_at(24000, 12000, 0.5F, 1));
  std::vector<std::size_t> onsets;
  // Every run requests all three layers and switches on just one. Layers that are off still count
  // for the aligning; otherwise the kick alone would be heard at frame 480 and not near 12,000.
  for (std::size_t solo = 0; solo < 3; ++solo) {
    LayerRig rig;
    const LayerRequest layers[] = {
        {kick, solo == 0, std::nullopt}, {snare, solo == 1, std::nullopt}, {clap, solo == 2, std::nullopt}};
    auto status = rig.player.play_layers(layers, true, false);
    ASSERT_TRUE(status) << core_error_message(status.error());
    EXPECT_EQ(status->layers_on, (std::vector<bool>{solo == 0, solo == 1, solo == 2}));
    // Half a second of sound, enough to reach the latest hit at 250 ms.
    onsets.push_back(onset(rig.pull(24000), 2));
  }
  const auto [low, high] = std::ranges::minmax(onsets);
  EXPECT_LE(high - low, 48u) << onsets[0] << " " << onsets[1] << " " << onsets[2];  // 1 ms at 48 kHz
  EXPECT_NEAR(static_cast<double>(onsets[0]), 12000.0, 48.0);  // everything waits for the latest hit
}

TEST(PlayerLayers, SwitchingALayerOffSilencesItFromTheNextBuffer) {
  test::TempDir dir;
  const fs::path pad = test::write_wav(dir / "pad.wav", 48000, 2, audio::SampleFormat::F32, constant(48000, 0.1F));
  LayerRig rig;
  const LayerRequest layers[] = {{pad, true, std::nullopt}};
  ASSERT_TRUE(rig.player.play_layers(layers, false, false));
  EXPECT_NEAR(rig.pull(256)[255], 0.1F, 1e-6);
  const auto status = rig.player.set_layer_on(0, false);
  EXPECT_EQ(status.layers_on, std::vector<bool>{false});
  // The first buffer after the switch must be silent from its first sample, with no rest of the
  // old one.
  const auto next = rig.pull(256);
  EXPECT_TRUE(std::ranges::all_of(next, [](float s) { return s == 0.0F; }));
  EXPECT_EQ(rig.player.set_layer_on(7, true).layers_on, std::vector<bool>{false});  // past the last: nothing
  // The layer comes back at full level in the next buffer, and the timeline has kept moving
  // without it.
  rig.player.set_layer_on(0, true);
  EXPECT_NEAR(rig.pull(256)[0], 0.1F, 1e-6);
}

TEST(PlayerLayers, SeekingMovesEveryLayerTogether) {
  test::TempDir dir;
  std::vector<float> left_ramp(2 * 48000, 0.0F);
  std::vector<float> right_ramp(2 * 48000, 0.0F);
  for (std::size_t f = 0; f < 48000; ++f) {
    // One layer sounds only on the left and the other only on the right, with opposite signs, so
    // each channel shows where its own layer has got to after the seek.
    left_ramp[f * 2] = static_cast<float>(f) / 96000.0F;
    right_ramp[f * 2 + 1] = -static_cast<float>(f) / 96000.0F;
  }
  const fs::path a = test::write_wav(dir / "a.wav", 48000, 2, audio::SampleFormat::F32, left_ramp);
  const fs::path b = test::write_wav(dir / "b.wav", 48000, 2, audio::SampleFormat::F32, right_ramp);
  LayerRig rig;
  const LayerRequest layers[] = {{a, true, std::nullopt}, {b, true, std::nullopt}};
  ASSERT_TRUE(rig.player.play_layers(layers, false, false));
  rig.pull(512);
  const auto sought = rig.player.seek_layers(0.5);
  // The new position is reported at once, before the device asks for another buffer.
  EXPECT_NEAR(sought.position_secs, 0.5, 1e-9);
  const auto block = rig.pull(16);
  const float scale = 1.0F / std::sqrt(2.0F);
  // Frame 24,000 of the ramp is 0.25, and with two layers on it is scaled by 0.707 to about 0.177.
  EXPECT_NEAR(block[0], 24000.0F / 96000.0F * scale, 1e-6);
  EXPECT_NEAR(block[1], -24000.0F / 96000.0F * scale, 1e-6);
  EXPECT_NEAR(rig.player.status().position_secs, (24000.0 + 16) / 48000.0, 1e-9);
}

TEST(PlayerLayers, RefusesAnEmptyRequestAndIgnoresLayersPastTheEighth) {
  test::TempDir dir;
  const fs::path pad = test::write_wav(dir / "pad.wav", 48000, 2, audio::SampleFormat::F32, constant(4800, 0.1F));
  LayerRig rig;
  auto none = rig.player.play_layers({}, true, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(core_error_message(none.error()), "Choose at least one sound to play.");
  std::vector<LayerRequest> nine(9, LayerRequest{pad, true, std::nullopt});
  nine[8].path = dir / "missing.wav";  // never opened
  auto eight = rig.player.play_layers(nine, true, false);
  ASSERT_TRUE(eight) << core_error_message(eight.error());
  // The ninth layer is dropped without an error, and the answer has one flag for each layer taken.
  EXPECT_EQ(eight->layers_on->size(), 8u);
  EXPECT_EQ(rig.player.layer_cache().decodes(), 1u);  // the same file eight times is decoded once
}

TEST(PlayerLayers, APreloadFillsTheCacheSoPlayingDecodesNothing) {
  test::TempDir dir;
  std::vector<fs::path> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(test::write_wav(dir / ("hit" + std::to_string(i) + ".wav"), 48000, 2, audio::SampleFormat::F32,
                                    hit_at(4800, 100 * i)));
  }
  LayerRig rig;
  rig.player.preload(paths);
  // The preload goes on in the background after the call returns, so its entries are polled for
  // about 2 s at least before the test gives up.
  for (int i = 0; i < 2000 && rig.player.layer_cache().entries() < 3; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(rig.player.layer_cache().decodes(), 3u);
  std::vector<LayerRequest> layers;
  for (const auto& p : paths) layers.push_back({p, true, std::nullopt});
  ASSERT_TRUE(rig.player.play_layers(layers, true, false));
  // The count hasn't moved since the preload, so all three layers came from the cache.
  EXPECT_EQ(rig.player.layer_cache().decodes(), 3u);
}

TEST(PlayerLayers, APreloadTakesTheFirstThirtyTwoSoundsAndANewerOneStopsIt) {
  test::TempDir dir;
  std::vector<fs::path> paths;
  // 40 sounds are eight more than a preload takes; a second of audio in each gives the newer call
  // time to cut in before the decoding is through.
  for (int i = 0; i < 40; ++i) {
    paths.push_back(test::write_wav(dir / ("hit" + std::to_string(i) + ".wav"), 48000, 2, audio::SampleFormat::F32,
                                    hit_at(48000, 100)));
  }
  {
    LayerRig rig;
    rig.player.preload(paths);
    rig.player.preload({});  // joins the first, which stops before its next sound
    // The first preload has ended by now, so the count can't grow while it is read.
    EXPECT_LT(rig.player.layer_cache().decodes(), 32u);
  }
  LayerRig rig;
  rig.player.preload(paths);
  for (int i = 0; i < 5000 && rig.player.layer_cache().entries() < 32; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);  // time for eight more, were they taken
  EXPECT_EQ(rig.player.layer_cache().decodes(), 32u);
  EXPECT_EQ(rig.player.layer_cache().entries(), 32u);
}

// What plays is swapped under a render thread that never locks: under the sanitizers a program let go while a
// buffer still reads it shows as a use after free.
TEST(PlayerLayers, SwappingWhatPlaysUnderARunningDeviceNeverFreesWhatItReads) {
  test::TempDir dir;
  const fs::path a = test::write_wav(dir / "a.wav", 48000, 2, audio::SampleFormat::F32, constant(4800, 0.1F));
  const fs::path b = test::write_wav(dir / "b.wav", 48000, 2, audio::SampleFormat::F32, constant(9600, 0.2F));
  LayerRig rig;
  ASSERT_TRUE(rig.player.select(std::nullopt));
  std::atomic<bool> running{true};
  // Plays the part of the audio device and asks for small buffers without pause, so swaps land in
  // the middle of its reads.
  std::thread device([&] {
    while (running) rig.recording.pull(64);
  });
  // The steps of 2, 3, 5 and 7 repeat together only after 210 rounds, so 300 rounds go through
  // every combination of file, second layer, stop and single play.
  for (int i = 0; i < 300; ++i) {
    const LayerRequest layers[] = {{i % 2 == 0 ? a : b, true, std::nullopt}, {b, i % 3 == 0, std::nullopt}};
    ASSERT_TRUE(rig.player.play_layers(layers, i % 2 == 0, true));
    if (i % 5 == 0) rig.player.stop();
    if (i % 7 == 0) ASSERT_TRUE(rig.player.play({b, std::nullopt, false, std::nullopt}));
    rig.player.status();
  }
  running = false;
  // Joined before take(), so nothing is still being recorded when the samples are read.
  device.join();
  const auto heard = rig.recording.take();
  EXPECT_TRUE(std::ranges::all_of(heard, [](float s) { return std::fabs(s) <= 1.0F; }));
}

TEST(PlayerLayers, APlayedOutMixIsClearedByTheNextStatus) {
  test::TempDir dir;
  const fs::path pad = test::write_wav(dir / "pad.wav", 48000, 2, audio::SampleFormat::F32, constant(1000, 0.1F));
  LayerRig rig;
  const LayerRequest layers[] = {{pad, true, std::nullopt}};
  ASSERT_TRUE(rig.player.play_layers(layers, false, false));
  EXPECT_TRUE(rig.player.status().playing);
  // 2048 frames run past the 1000 of the sound, so the mix reaches its end inside this pull.
  rig.pull(2048);
  const auto status = rig.player.status();
  EXPECT_FALSE(status.playing);
  // The flags and the duration have no value any more, as opposed to a list of layers that are off
  // or a length of 0.
  EXPECT_FALSE(status.layers_on);
  EXPECT_FALSE(status.duration_secs);
}

}  // namespace
}  // namespace vorn::playback
