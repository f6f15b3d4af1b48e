// The player end to end through the recording device: what a listener would have heard, sample for sample.

#include "core/playback/player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <numbers>
#include <thread>
#include <vector>

#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/playback/recording_device.hpp"
#include "core/playback/stereo.hpp"
#include "tests/support/damaged_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The size of the pulls heard makes, and so the step in which it moves on: the player may have
// handed over up to one buffer more than heard returns, and its position counts that surplus too.
constexpr std::size_t kBlock = 512;

// A stereo tone that never touches zero, so a gap where the decoder hadn't caught up (silence) is told apart from
// the file's own samples: left and right differ, so a swap or a fold shows too.
std::vector<float> tone(std::size_t frames, std::uint32_t rate, float level = 0.2F) {
  std::vector<float> samples(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    // At the default level the left channel stays within 0.1 to 0.3 and the right within -0.3 to
    // -0.1. A level of 0.1 or less lets a channel reach zero, though heard drops a frame only when
    // both channels are zero at once.
    samples[f * 2] = level + 0.1F * static_cast<float>(std::sin(2 * std::numbers::pi * 441.0 * t));
    samples[f * 2 + 1] = -level + 0.1F * static_cast<float>(std::sin(2 * std::numbers::pi * 661.5 * t));
  }
  return samples;
}

// Written as 32-bit floats, the form tone makes them in, so a test can compare what was played
// with tone's samples for equality, without allowing for rounding.
fs::path tone_wav(const test::TempDir& dir, std::string_view name, std::uint32_t rate, std::size_t frames,
                  float level = 0.2F) {
  return test::write_wav(dir / name, rate, 2, audio::SampleFormat::F32, tone(frames, rate, level));
}

// Pulls device buffers until `frames` stereo frames of sound have been heard or nothing more comes, and answers
// the frames heard, leaving out the silent frames of buffers the decoder hadn't filled yet.
std::vector<float> heard(Recording& recording, Player& player, std::size_t frames) {
  std::vector<float> kept;
  // A player that stalls ends the loop after 20 seconds with too few frames, which the callers'
  // checks on the size then catch, instead of a test that never returns.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (kept.size() < frames * 2 && std::chrono::steady_clock::now() < give_up) {
    if (!recording.pull(kBlock)) break;
    const auto block = recording.take();
    std::size_t sounding = 0;
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
      // Both channels must be zero for a frame to be skipped. A frame with sound on one side is
      // kept whole, so left and right stay paired.
      if (block[i] == 0.0F && block[i + 1] == 0.0F) continue;
      kept.push_back(block[i]);
      kept.push_back(block[i + 1]);
      ++sounding;
    }
    // A buffer without sound means either that the decoder is behind or that the sound is over.
    // The status tells which: a player that still plays gets a millisecond to catch up.
    if (sounding == 0) {
      if (!player.status().playing) break;
      std::this_thread::sleep_for(1ms);
    }
  }
  // The last buffer may run past the count asked for. That surplus is thrown away, so a following
  // call starts at the next buffer and not at the frame after the last one returned.
  if (kept.size() > frames * 2) kept.resize(frames * 2);
  return kept;
}

// Takes both channels together, and answers 0 for an empty span instead of dividing by zero.
double rms(std::span<const float> samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

struct PlayerRig {
  // The default device has the rate and channel count of most tone files here, so nothing is
  // resampled or spread on the way. The 500 ms is how long a device may take to answer an open.
  explicit PlayerRig(std::vector<RecordingDeviceSpec> devices = {{"Studio Out", 48000, 2}})
      : recording(std::move(devices)), player(recording.host(), PlayerOptions{500ms, 5ms}) {}
  // Declared before the player because the player is built from its host. Members are destroyed in
  // reverse order, so the recording also outlives the player.
  Recording recording;
  Player player;
};

TEST(PlayerFile, PlaysExactlyTheFilesSamplesFromTheStartAskedFor) {
  test::TempDir dir;
  const std::size_t frames = 48000 * 2;
  const auto path = tone_wav(dir, "tone.wav", 48000, frames);
  const auto samples = tone(frames, 48000);
  PlayerRig rig;

  ASSERT_TRUE(rig.player.play({path, 0.5, false, std::nullopt}));
  // Asks for the full length although only 72000 frames remain after the start, so frames played
  // beyond the end would show in the size.
  const auto got = heard(rig.recording, rig.player, frames);
  const std::size_t first = 24000;  // 0.5 s at 48 kHz
  ASSERT_EQ(got.size(), (frames - first) * 2);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + first * 2));
}

TEST(PlayerFile, ResamplesAFileAtAnotherRateWithTheProgramsResampler) {
  test::TempDir dir;
  const std::size_t frames = 44100;
  const auto path = tone_wav(dir, "tone.wav", 44100, frames);
  const auto samples = tone(frames, 44100);
  audio::Resampler resampler(44100, 48000, 2);
  std::vector<float> expected;
  // The start is skipped before resampling, in frames of the file: 0.1 s at 44.1 kHz is 4410
  // frames of two samples. Resampling first and cutting afterwards would give other values near
  // the start.
  resampler.push(std::span<const float>(samples).subspan(4410 * 2), expected);  // from 0.1 s
  resampler.render(expected, true);
  PlayerRig rig;

  ASSERT_TRUE(rig.player.play({path, 0.1, false, std::nullopt}));
  const auto got = heard(rig.recording, rig.player, expected.size() / 2 + 100);
  // The resampler's ends ring through zero; compare the frames well inside.
  ASSERT_GE(got.size(), expected.size() - 2000);
  // The 39690 frames left after the start become about 43200 at 48 kHz. The comparison runs from
  // frame 100 to frame 40000 and so keeps clear of both ends.
  for (std::size_t i = 200; i < 40000 * 2; ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
}

// Frames of interleaved stereo other than those silent in both channels.
std::vector<float> sounding_frames(const std::vector<float>& stereo) {
  std::vector<float> kept;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    // This has to be the same test that heard applies. Compressed files may hold truly silent
    // frames, which heard leaves out, and the two sides would otherwise differ in length and
    // position.
    if (stereo[i] == 0.0F && stereo[i + 1] == 0.0F) continue;
    kept.push_back(stereo[i]);
    kept.push_back(stereo[i + 1]);
  }
  return kept;
}

TEST(PlayerFile, PlaysCompressedFilesAsTheDecoderReadsThem) {
  for (const char* name : {"flac_s16.flac", "mp3_lame.mp3", "m4a_aac.m4a"}) {
    const fs::path path = test::fixture_dir() / name;
    auto container = audio::sniff_container(path);
    ASSERT_TRUE(container) << name;
    const auto decoded = test::decode_wav(path, *container);
    std::vector<float> stereo;
    fold_to_stereo(decoded.samples, decoded.channels, stereo);
    const auto expected = sounding_frames(stereo);
    ASSERT_FALSE(expected.empty()) << name;

    // The device runs at the file's own rate, so the player has nothing to resample and its output
    // can equal the decoder's samples exactly.
    PlayerRig rig({{"Out", decoded.info.sample_rate.value_or(48000), 2}});
    ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt})) << name;
    // The extra 4096 frames leave room for a player that delivers too much, which a request for
    // just the expected count would cut off unseen.
    const auto got = heard(rig.recording, rig.player, expected.size() / 2 + 4096);
    EXPECT_EQ(got.size(), expected.size()) << name;
    // The size check above doesn't end the test when it fails, so the shorter length bounds the
    // comparison and keeps it from reading past either vector.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::min(got.size(), expected.size()), expected.begin())) << name;
  }
}

TEST(PlayerFile, FoldsMonoToBothChannelsAndSpreadsStereoOverTheDevice) {
  test::TempDir dir;
  std::vector<float> mono(4800, 0.25F);
  const auto path = test::write_wav(dir / "mono.wav", 48000, 1, audio::SampleFormat::F32, mono);
  struct Case {
    std::uint16_t channels;
    std::vector<float> frame;
  };
  for (const Case& c : {Case{1, {0.25F}}, Case{2, {0.25F, 0.25F}}, Case{6, {0.25F, 0.25F, 0, 0, 0, 0}}}) {
    PlayerRig rig({{"Out", 48000, c.channels}});
    ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
    std::vector<float> block;
    // heard reads its buffers as stereo and can't serve devices of one or six channels. This loop
    // pulls until the first sample sounds, since buffers taken before the decoder's first write
    // are silent, and gives up after 2000 tries.
    for (int tries = 0; tries < 2000 && (block.empty() || block[0] == 0.0F); ++tries) {
      std::this_thread::sleep_for(1ms);
      rig.recording.pull(kBlock);
      block = rig.recording.take();
    }
    ASSERT_GE(block.size(), c.channels);
    // One frame is enough, as the file holds a constant 0.25: a mono device hears the average of
    // two equal channels, 0.25 again, and the six-channel one gets silence from the third channel
    // on.
    EXPECT_EQ(std::vector<float>(block.begin(), block.begin() + c.channels), c.frame) << c.channels << " channels";
  }
}

TEST(PlayerFile, VolumeAndTrimChangeTheLevelByTheDecibelsAsked) {
  test::TempDir dir;
  // The low level keeps the limiter out of the measurement. The peak is 0.05 + 0.1 = 0.15, and the
  // largest gain here, +12 dB or about 3.98 times, brings it to about 0.6.
  const auto path = tone_wav(dir, "quiet.wav", 48000, 48000, 0.05F);
  const double reference = rms(tone(48000, 48000, 0.05F));
  struct Case {
    double volume;
    std::optional<double> trim_db;
    double expected_db;
  };
  // Volume and trim multiply, so their decibels add: a volume of 2.0 is +6.02 dB, and a trim of -6
  // leaves 0.02 dB. Trims are held at both ends, so -40 plays at -24.
  const Case cases[] = {
      {1.0, -6.0, -6.0},
      {1.0, 6.0, 6.0},
      {1.0, 20.0, 12.0},  // trims above +12 dB play at +12
      {1.0, -40.0, -24.0},
      {0.5, std::nullopt, 20 * std::log10(0.5)},
      {2.0, -6.0, 20 * std::log10(2.0) - 6.0},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.player.set_volume(c.volume);
    ASSERT_TRUE(rig.player.play({path, std::nullopt, false, c.trim_db}));
    // Half a second holds some 220 cycles of the left tone, enough for its level to match that of
    // the whole second in the reference within the 0.01 dB allowed.
    const auto got = heard(rig.recording, rig.player, 24000);
    ASSERT_EQ(got.size(), 48000u);
    EXPECT_NEAR(20 * std::log10(rms(got) / reference), c.expected_db, 0.01)
        << "volume " << c.volume << " trim " << c.trim_db.value_or(0);
  }
}

TEST(PlayerFile, VolumeZeroIsSilenceAndAGainAboveOneNeverClips) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "loud.wav", 48000, 48000, 0.7F);
  {
    PlayerRig rig;
    rig.player.set_volume(0.0);
    ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
    // Gives the decoder time to queue sound. Without the wait the zeros below could come from an
    // empty queue and would say nothing about the volume.
    std::this_thread::sleep_for(50ms);
    rig.recording.pull(4096);
    const auto block = rig.recording.take();
    EXPECT_TRUE(std::ranges::all_of(block, [](float s) { return s == 0.0F; }));
    // Silence by volume is not an end: the file goes on playing and can be turned up again.
    EXPECT_TRUE(rig.player.status().playing);
  }
  PlayerRig rig;
  rig.player.set_volume(2.0);
  ASSERT_TRUE(rig.player.play({path, std::nullopt, false, 12.0}));  // 0.8 × 8 would reach 6.4
  const auto got = heard(rig.recording, rig.player, 40000);
  ASSERT_FALSE(got.empty());
  float peak = 0;
  for (float s : got) peak = std::max(peak, std::fabs(s));
  EXPECT_LE(peak, 0.944F + 1e-6F);
  EXPECT_GT(peak, 0.9F);  // limited, not silenced
}

TEST(PlayerFile, VolumeChangedWhilePlayingTakesEffectOnTheNextBuffer) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "tone.wav", 48000, 48000);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
  // 2048 is a multiple of kBlock, so with full buffers heard has no surplus to throw away and the
  // next call begins at frame 2048. Another count would shift the comparison below.
  const auto before = heard(rig.recording, rig.player, 2048);
  rig.player.set_volume(0.5);
  const auto after = heard(rig.recording, rig.player, 2048);
  const auto samples = tone(48000, 48000);
  EXPECT_EQ(after[0], samples[2048 * 2] * 0.5F);
  EXPECT_EQ(before[0], samples[0]);
}

TEST(PlayerStatusPoll, ShowsPositionPlayingAndTheEndWhenPolledEveryTenthOfASecond) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "tone.wav", 48000, 48000 / 2);  // half a second
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
  // From here the recording takes buffers by itself, so the position moves on while the test only
  // sleeps and polls.
  rig.recording.start_clock(480);

  std::vector<PlayerStatus> polled;
  // Twelve polls 100 ms apart reach 1.1 s, well past the half second of sound. The first is taken
  // at once, while the file still plays, and the last after its end.
  for (int i = 0; i < 12; ++i) {
    polled.push_back(rig.player.status());
    std::this_thread::sleep_for(100ms);
  }
  rig.recording.stop_clock();
  ASSERT_TRUE(polled.front().playing);
  EXPECT_EQ(polled.front().path, path);
  EXPECT_EQ(polled.front().device, "Studio Out");
  EXPECT_EQ(polled.front().sample_rate, 48000u);
  ASSERT_TRUE(polled.front().duration_secs);
  EXPECT_NEAR(*polled.front().duration_secs, 0.5, 1e-9);
  // The position grows with what the device took, and the sound is cleared once it has played out.
  EXPECT_GT(polled[3].position_secs, polled[1].position_secs);
  // Polls 1 and 3 lie 200 ms apart and both fall inside the sound. The slack of 0.08 s allows for
  // sleeps that overrun and for a position that moves a buffer at a time.
  EXPECT_NEAR(polled[3].position_secs - polled[1].position_secs, 0.2, 0.08);
  EXPECT_FALSE(polled.back().playing);
  EXPECT_FALSE(polled.back().path);
  EXPECT_EQ(polled.back().position_secs, 0.0);
  for (const auto& s : polled) EXPECT_FALSE(s.error);
}

TEST(PlayerStatusPoll, ARepeatingFileWrapsItsPositionAtItsLength) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "loop.wav", 48000, 4800);  // 0.1 s
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, true, std::nullopt}));
  // Three passes and a quarter: 1200 frames into the fourth pass is 0.025 s, where an unwrapped
  // position would read 0.325 s.
  heard(rig.recording, rig.player, 4800 * 3 + 1200);
  const auto status = rig.player.status();
  EXPECT_TRUE(status.playing);
  // The tolerance covers the rest of the last buffer, which the player has counted as played
  // although heard dropped it.
  EXPECT_NEAR(status.position_secs, 0.025, 0.012);
}

TEST(PlayerStatusPoll, ARepeatingFileCountsItsStartOnlyWhenItLiesInsideTheFile) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "loop.wav", 48000, 4800);  // 0.1 s
  struct Case {
    double start_secs;
    std::size_t frames;  // heard before the status is asked
  };
  // Both cases end 1200 frames into a pass, at 0.025 s. In the second, a start that was still
  // counted would give 5.04 + 0.225 = 5.265 s, which wraps to 0.065 s and falls outside the
  // tolerance.
  const Case cases[] = {
      {0.05, 2400 + 4800 + 1200},  // the first pass plays its last 2400 frames
      {5.04, 4800 + 4800 + 1200},  // past the end: the first pass plays nothing and the repeat starts at 0
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    ASSERT_TRUE(rig.player.play({path, c.start_secs, true, std::nullopt}));
    ASSERT_EQ(heard(rig.recording, rig.player, c.frames).size(), c.frames * 2) << c.start_secs;
    const auto status = rig.player.status();
    EXPECT_TRUE(status.playing) << c.start_secs;
    EXPECT_NEAR(status.position_secs, 0.025, 0.012) << "from " << c.start_secs;
  }
}

// Crossings of a channel's own mean: twice the frequency of a tone, a frame count apart.
std::size_t crossings(std::span<const float> stereo, std::size_t channel) {
  // The tones ride on an offset and may never cross zero, so the crossings are counted around the
  // channel's mean.
  double mean = 0;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t f = 0; f < frames; ++f) mean += stereo[f * 2 + channel];
  // The divisor is at least 1, so an empty span gives a mean of 0 and a count of 0.
  mean /= static_cast<double>(std::max<std::size_t>(frames, 1));
  std::size_t count = 0;
  for (std::size_t f = 1; f < frames; ++f) {
    const bool before = stereo[(f - 1) * 2 + channel] >= mean;
    const bool now = stereo[f * 2 + channel] >= mean;
    if (before != now) ++count;
  }
  return count;
}

// A loop re-exported while it plays is heard at its own rate from the next pass on, not at the first file's.
TEST(PlayerStatusPoll, ARepeatingFileReplacedAtAnotherRatePlaysAtItsOwnSpeed) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "loop.wav", 48000, 48000);  // 1 s
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, true, std::nullopt}));
  // A quarter of the first pass heard: the decoder is at most its buffer ahead, well inside the first pass.
  const auto first = heard(rig.recording, rig.player, 12000);
  ASSERT_EQ(first.size(), 12000u * 2);
  const fs::path swapped = tone_wav(dir, "loop.new.wav", 24000, 24000, 0.6F);  // the same second at 24 kHz
  // The rename gives the path to another file and leaves the bytes of the first one alone. The
  // pass under way can finish from the old file, and the new one is met when the path is opened
  // again for the repeat.
  fs::rename(swapped, path);
  // The 36000 frames left of the first pass and the whole second one: 24000 frames at 24 kHz last
  // a second, which is 48000 frames on the device.
  const auto rest = heard(rig.recording, rig.player, 36000 + 48000);
  ASSERT_EQ(rest.size(), (36000u + 48000u) * 2);
  // The second pass: the new file, its 441 Hz tone about 441 * 2 * 0.4 crossings in 0.4 s (played at the old
  // rate it would be twice as high, and half as long).
  const auto second = std::span<const float>(rest).subspan((36000 + 4800) * 2, 19200 * 2);
  // The left channel of the old file tops out at 0.3 and that of the new one goes no lower than
  // 0.5, so 0.45 tells them apart at every frame. The span starts 0.1 s into the second pass to
  // stay clear of the seam.
  for (std::size_t f = 0; f < 19200; ++f) ASSERT_GT(second[f * 2], 0.45F) << "frame " << f << " is the new file";
  EXPECT_NEAR(static_cast<double>(crossings(second, 0)), 441.0 * 2 * 0.4, 10.0);
}

TEST(PlayerStatusPoll, ARepeatedSoundWithoutFramesEndsRatherThanPlayingOnForever) {
  test::TempDir dir;
  const auto empty = test::write_wav(dir / "empty.wav", 48000, 2, audio::SampleFormat::F32, {});
  struct Case {
    const char* what;
    std::function<Result<PlayerStatus>(Player&)> play;
  };
  const LayerRequest layers[] = {{empty, true, std::nullopt}};
  const Case cases[] = {
      {"a file",
       [&](Player& p) {
         return p.play({empty, std::nullopt, true, std::nullopt});
       }},
      {"a file from a start",
       [&](Player& p) {
         return p.play({empty, 1.0, true, std::nullopt});
       }},
      {"a layer", [&](Player& p) { return p.play_layers(layers, false, true); }},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    // The end is reached only while a device keeps asking for buffers, so the clock runs for as
    // long as the status is polled.
    rig.recording.start_clock(480);
    auto played = c.play(rig.player);
    ASSERT_TRUE(played) << c.what << ": " << core_error_message(played.error());
    PlayerStatus status = rig.player.status();
    // Waits up to about three seconds and leaves as soon as the sound ends. A repeat that found no
    // frames and tried again without end would still be playing afterwards.
    for (int i = 0; i < 300 && status.playing; ++i) {
      std::this_thread::sleep_for(10ms);
      status = rig.player.status();
    }
    rig.recording.stop_clock();
    EXPECT_FALSE(status.playing) << c.what;
    EXPECT_FALSE(status.path) << c.what;
    EXPECT_FALSE(status.layers_on) << c.what;
    EXPECT_FALSE(status.error) << c.what;
  }
}

TEST(PlayerStatusPoll, AFileThatCantBeReadAnswersItsSentenceAndTheOldSoundHasStopped) {
  test::TempDir dir;
  const auto good = tone_wav(dir, "good.wav", 48000, 48000);
  const auto bad = dir.write("bad.wav", "RIFF\x10\0\0\0WAVEjunk");
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({good, std::nullopt, false, std::nullopt}));
  auto refused = rig.player.play({bad, std::nullopt, false, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(core_error_message(refused.error()).empty());
  // Nothing has been pulled since the first play, so the good file would still be playing here if
  // the refused play had left it alone.
  EXPECT_FALSE(rig.player.status().playing);
}

// A file written over in place while it plays (a bounce made again under its name) or cut short stops with a
// sentence: only its own first samples are heard, never the new bytes played as the old format, nor an end that
// looks like the file's own.
TEST(PlayerStatusPoll, AFileWrittenOverOrCutShortWhileItPlaysStopsAndSaysSo) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&, const test::TempDir&)> change;
  };
  const Case cases[] = {
      {"written over with another file",
       [](const fs::path& path, const test::TempDir& dir) {
         // The other file differs in rate, channel count and sample format, so its bytes make no
         // sense under the header the player read at the start. Its level of 0.9 is also far above
         // the 0.3 the tone reaches.
         const auto other = test::write_wav(dir / "other.wav", 44100, 1, audio::SampleFormat::I16,
                                            std::vector<float>(44100 * 10, 0.9F));
         fs::copy_file(other, path, fs::copy_options::overwrite_existing);
       }},
      {"cut short", [](const fs::path& path, const test::TempDir&) { fs::resize_file(path, 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // Ten seconds, because the decoder may run about a quarter of a second ahead of the device:
    // most of the file must still be unread when it changes.
    const std::size_t frames = 48000 * 10;
    const auto path = tone_wav(dir, "bounce.wav", 48000, frames);
    const auto samples = tone(frames, 48000);
    PlayerRig rig;
    ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
    const auto first = heard(rig.recording, rig.player, 12000);
    ASSERT_EQ(first.size(), 12000u * 2);
    c.change(path, dir);
    const auto rest = heard(rig.recording, rig.player, frames);
    ASSERT_LT(first.size() + rest.size(), frames * 2) << "the whole file was heard";
    EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), samples.begin() + static_cast<std::ptrdiff_t>(first.size())))
        << "only the file's own samples are heard";
    const auto ended = rig.player.status();
    EXPECT_FALSE(ended.playing);
    EXPECT_EQ(ended.error,
              "The file was written over while it played, so it stopped. Play it again to hear it as it is now.");
  }
}

// A copy cut short (an interrupted download or copy) plays all it holds and then says why it ended early, where it
// ended as if its cut were the file's own end. A whole file, from its start or from part-way, ends without a word.
TEST(PlayerStatusPoll, AFileShorterThanItsHeaderSaysPlaysWhatItHoldsAndSaysSo) {
  test::TempDir dir;
  const auto whole = tone_wav(dir, "whole.wav", 48000, 48000);
  const auto cut = tone_wav(dir, "cut.wav", 48000, 48000);
  // A frame is two floats of 4 bytes, so 24000 frames are 24000 × 8 bytes. What stays is the
  // header, still promising one second, and half a second of sound.
  fs::resize_file(cut, fs::file_size(cut) - 24000 * 8);  // the second half of its float frames is gone
  // Stops before the tenths, so that it fits files cut at any point within their first second. The
  // WAV's cut is known, and its case adds the 5 of 0:00.5.
  const std::string cut_to = "The file ends at 0:00.";
  const std::string rest =
      ", sooner than its header says: it may be an incomplete download or copy. Vorn played all "
      "there is.";
  struct Case {
    fs::path path;
    std::optional<double> start;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {cut, std::nullopt, cut_to + "5" + rest},
      {test::fixture_dir() / "mp3_truncated.mp3", std::nullopt, cut_to},
      {test::fixture_dir() / "flac_truncated.flac", std::nullopt, cut_to},
      {whole, std::nullopt, std::nullopt},
      {whole, 0.5, std::nullopt},
      {test::fixture_dir() / "mp3_lame.mp3", std::nullopt, std::nullopt},
      {test::fixture_dir() / "flac_s16.flac", 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " from " + std::to_string(c.start.value_or(0)));
    PlayerRig rig;
    ASSERT_TRUE(rig.player.play({c.path, c.start, false, std::nullopt}));
    // The count must exceed what these files hold, so that heard returns because the sound ended
    // and the status asked next is the final one.
    const auto got = heard(rig.recording, rig.player, 48000 * 4);
    EXPECT_FALSE(got.empty());
    const auto ended = rig.player.status();
    EXPECT_FALSE(ended.playing);
    if (!c.error) {
      EXPECT_EQ(ended.error, std::nullopt);
      continue;
    }
    ASSERT_TRUE(ended.error);
    EXPECT_TRUE(ended.error->starts_with(*c.error)) << *ended.error;  // well before the second the header states
    EXPECT_TRUE(ended.error->ends_with(rest)) << *ended.error;
  }
  const auto samples = tone(48000, 48000);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({cut, std::nullopt, false, std::nullopt}));
  const auto got = heard(rig.recording, rig.player, 48000);
  ASSERT_EQ(got.size(), 24000u * 2);  // every frame the copy holds
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
}

TEST(PlayerStatusPoll, ADecodeErrorThatEndsTheSoundStaysInTheStatusUntilTheNextPlay) {
  test::TempDir dir;
  const auto failing = test::alac_failing_part_way(dir);
  ASSERT_FALSE(failing.empty());
  // A device at 44.1 kHz spares the resampler, so the frames heard can be compared with the file's
  // own frame count below.
  PlayerRig rig({{"Out", 44100, 2}});
  ASSERT_TRUE(rig.player.play({failing, std::nullopt, false, std::nullopt}));
  // The first third plays, then the sound ends early.
  const auto got = heard(rig.recording, rig.player, 44100 * 10);
  EXPECT_GT(got.size(), 2u * 4096);
  EXPECT_LT(got.size(), 2u * 40000);  // of the 44,100 frames the whole file holds
  const auto ended = rig.player.status();
  EXPECT_FALSE(ended.playing);
  EXPECT_FALSE(ended.path);
  ASSERT_TRUE(ended.error);
  EXPECT_FALSE(ended.error->empty());
  EXPECT_EQ(rig.player.status().error, ended.error);  // not told once and then forgotten

  const auto good = tone_wav(dir, "good.wav", 44100, 4410);
  auto next = rig.player.play({good, std::nullopt, false, std::nullopt});
  ASSERT_TRUE(next);
  // The status that play answers with is already free of the old error.
  EXPECT_FALSE(next->error);
}

TEST(PlayerDevice, OpensTheDeviceOnceForManyPlays) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "tone.wav", 48000, 4800);
  PlayerRig rig;
  // Nothing is pulled between the plays, so each one replaces a sound that hasn't ended. The
  // device must stay open through that, as a second open would raise the count.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(rig.recording.opens(), 1);
}

TEST(PlayerDevice, ADeviceThatFailsMidPlayShowsItsErrorAndTheNextPlayOpensItAgain) {
  test::TempDir dir;
  const auto path = tone_wav(dir, "tone.wav", 48000, 48000 * 2);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
  heard(rig.recording, rig.player, 1024);
  rig.recording.fail("the card went away");

  PlayerStatus status;
  // The failure reaches the status some time after fail returns, so it is polled for up to two
  // seconds.
  for (int i = 0; i < 200 && !status.error; ++i) {
    std::this_thread::sleep_for(10ms);
    status = rig.player.status();
  }
  EXPECT_EQ(status.error, "The output device stopped: the card went away.");
  EXPECT_FALSE(status.playing);
  // A failed device is let go, not kept as the current one. That is why the next play has to open
  // it again and the count of opens rises to 2.
  EXPECT_FALSE(status.device);

  auto again = rig.player.play({path, std::nullopt, false, std::nullopt});
  ASSERT_TRUE(again) << core_error_message(again.error());
  EXPECT_EQ(rig.recording.opens(), 2);
  EXPECT_FALSE(again->error);
  EXPECT_EQ(heard(rig.recording, rig.player, 1024).size(), 2048u);
}

TEST(PlayerDevice, OpenFailuresAnswerTheirSentenceAndStayInTheStatus) {
  struct Case {
    std::vector<RecordingDeviceSpec> devices;
    bool has_default;
    std::optional<std::string> chosen;
    std::string sentence;
  };
  // The last case differs from the connected device only in its capitals: names are matched
  // exactly, and a name that isn't found does not fall back to the default device.
  const Case cases[] = {
      {{}, false, std::nullopt, "No output device is available."},
      {{{"Studio Out"}}, true, "Headphones", "The output device \"Headphones\" isn't connected."},
      {{{"Studio Out"}}, true, "studio out", "The output device \"studio out\" isn't connected."},
  };
  for (const Case& c : cases) {
    Recording recording(c.devices, c.has_default);
    Player player(recording.host(), PlayerOptions{500ms, 5ms});
    auto selected = player.select(c.chosen);
    ASSERT_FALSE(selected);
    EXPECT_EQ(core_error_message(selected.error()), c.sentence);
    // The failed select is over by now, so the sentence must have been stored in the player and
    // not just returned to the caller.
    const auto status = player.status();
    EXPECT_EQ(status.error, c.sentence);
    EXPECT_FALSE(status.device);
    EXPECT_FALSE(status.sample_rate);
  }
}

TEST(PlayerDevice, SelectingByNameOpensThatDeviceAndAnEmptyNameTheDefault) {
  Recording recording({{"Studio Out", 48000, 2}, {"Headphones", 44100, 2}});
  Player player(recording.host(), PlayerOptions{500ms, 5ms});
  // Headphones is not the default and has another rate than Studio Out, so a select that ignored
  // the name would show in both fields.
  auto chosen = player.select("Headphones");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->device, "Headphones");
  EXPECT_EQ(chosen->sample_rate, 44100u);
  auto fallback = player.select("");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->device, "Studio Out");
  const auto devices = player.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].is_default);
  EXPECT_FALSE(devices[1].is_default);
}

TEST(PlayerDevice, ADeviceThatDoesntAnswerInTimeIsReportedAndTriedAgainNextTime) {
  Recording recording({{"Studio Out"}});
  Player player(recording.host(), PlayerOptions{100ms, 5ms});
  // Held opens stand for a device that hangs. The select gives up after the 100 ms set above, and
  // the hold is lifted before the second try so that this one can succeed.
  recording.hold_opens(true);
  auto late = player.select(std::nullopt);
  recording.hold_opens(false);
  ASSERT_FALSE(late);
  EXPECT_EQ(core_error_message(late.error()), "The output device didn't answer.");
  auto next = player.select(std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->device, "Studio Out");
  EXPECT_FALSE(next->error);
}

TEST(PlayerControl, StatusStopAndVolumeAnswerWhileADeviceIsStillBeingOpened) {
  Recording recording({{"Studio Out"}});
  // The timeout of 10 s is longer than the 5 s allowed to the quick commands. With a shorter one
  // the open could give up first, and they would pass even if they had waited for it.
  Player player(recording.host(), PlayerOptions{10s, 5ms});
  recording.hold_opens(true);
  auto opening = std::async(std::launch::async, [&] { return player.select(std::nullopt); });
  // The quick commands never wait for the device: each comes back while the open still hangs.
  auto quick = std::async(std::launch::async, [&] {
    player.set_volume(0.5);
    player.stop();
    return player.status();
  });
  // The wait comes before the hold is lifted, so an answer in time proves that the commands didn't
  // need the device.
  const bool answered = quick.wait_for(5s) == std::future_status::ready;
  // Lifted before the first assertion that can leave the test: a future from std::async waits for
  // its task when it is destroyed, and the select would still hang on the device.
  recording.hold_opens(false);
  ASSERT_TRUE(answered);
  EXPECT_FALSE(quick.get().device);
  EXPECT_EQ(opening.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(opening.get());
}

TEST(PlayerControl, StopSilencesTheNextBufferAndEndsTheDecodeThread) {
  test::TempDir dir;
  // Five seconds of sound, of which about 512 frames are heard, so the silence after the stop
  // can't be the file's own end.
  const auto path = tone_wav(dir, "tone.wav", 48000, 48000 * 5);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({path, std::nullopt, false, std::nullopt}));
  heard(rig.recording, rig.player, 512);
  const auto stopped = rig.player.stop();
  EXPECT_FALSE(stopped.playing);
  EXPECT_FALSE(stopped.path);
  rig.recording.pull(kBlock);
  const auto block = rig.recording.take();
  EXPECT_TRUE(std::ranges::all_of(block, [](float s) { return s == 0.0F; }));
}

// A header may give any rate down to 1 Hz: such a file plays for hours, and a Stop must still end it at once and
// leave the player free for the next file.
TEST(PlayerControl, AFileOfAOneHertzRateStopsAndTheNextOnePlays) {
  test::TempDir dir;
  // 16384 frames at 1 Hz last over four and a half hours. One frame of the file becomes 48000 on
  // the device, far more than the quarter second that can be queued, so the decoder has output
  // waiting when the stop comes.
  const auto slow = tone_wav(dir, "one hertz.wav", 1, 16384);
  const auto next = tone_wav(dir, "next.wav", 48000, 4800);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({slow, std::nullopt, false, std::nullopt}));
  heard(rig.recording, rig.player, 512);
  // Runs on its own thread so that the wait below can put a limit on it.
  auto stopping = std::async(std::launch::async, [&] { return rig.player.stop(); });
  ASSERT_EQ(stopping.wait_for(20s), std::future_status::ready) << "the stop waits on the decoder";
  EXPECT_FALSE(stopping.get().playing);
  ASSERT_TRUE(rig.player.play({next, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(heard(rig.recording, rig.player, 4800).size(), 4800u * 2);
}

// Waits until the player's open of the held device has reached the device.
bool open_reached_the_device(const Recording& recording) {
  // Gives up after 5000 tries of a millisecond or more, and the answer then tells the caller
  // whether the open arrived.
  for (int i = 0; i < 5000 && recording.waiting_opens() == 0; ++i) std::this_thread::sleep_for(1ms);
  return recording.waiting_opens() > 0;
}

// A play asked of the page runs later on another thread: a stop, or another play, asked after it must win even
// when it runs before it.
TEST(PlayerControl, WhatWasAskedLastWinsWhateverRunsFirst) {
  test::TempDir dir;
  const auto first = tone_wav(dir, "first.wav", 48000, 48000);
  const auto second = tone_wav(dir, "second.wav", 48000, 48000);
  const LayerRequest layer[] = {{first, true, std::nullopt}};
  {
    PlayerRig rig;
    // The number taken here fixes the play's place in the order of requests. The play that carries
    // it later counts as asked now, before the stop on the next line.
    const std::uint64_t asked = rig.player.ask_to_play();
    rig.player.stop();
    const auto late = rig.player.play({first, std::nullopt, false, std::nullopt}, asked);
    // A play that has been overtaken isn't an error: it answers with the status as it stands and
    // starts nothing.
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->playing) << "a stop asked after the play came first";
    const std::uint64_t layers_asked = rig.player.ask_to_play();
    rig.player.stop();
    ASSERT_TRUE(rig.player.play_layers(layer, false, false, layers_asked));
    EXPECT_FALSE(rig.player.status().playing) << "a stop asked after the layers came first";
  }
  {
    PlayerRig rig;
    const std::uint64_t older = rig.player.ask_to_play();
    const std::uint64_t newer = rig.player.ask_to_play();
    // The newer request runs first and the older one second, the reverse of the order in which
    // they were asked. The second file must stay.
    ASSERT_TRUE(rig.player.play({second, std::nullopt, false, std::nullopt}, newer));
    ASSERT_TRUE(rig.player.play({first, std::nullopt, false, std::nullopt}, older));
    EXPECT_EQ(rig.player.status().path, second) << "the play asked first ran last and took over";
  }
}

TEST(PlayerControl, AStopWhileAPlayIsStillLoadingMeansNothingPlaysAfterIt) {
  test::TempDir dir;
  const auto file = tone_wav(dir, "tone.wav", 48000, 48000);
  const LayerRequest one[] = {{file, true, std::nullopt}};
  // Eight sounds of thirty seconds at another rate than the device's take a while to decode.
  std::vector<LayerRequest> eight;
  for (int i = 0; i < 8; ++i) {
    const auto path = dir / ("long" + std::to_string(i) + ".wav");
    eight.push_back({test::write_wav(path, 44100, 1, audio::SampleFormat::I16, std::vector<float>(44100 * 30, 0.1F)),
                     true, std::nullopt});
  }
  struct Case {
    const char* what;
    std::function<Result<PlayerStatus>(Player&)> play;
    bool stopped_while_the_device_opens;  // else 80 ms after the call
  };
  const Case cases[] = {
      {"a file while the device opens",
       [&](Player& p) {
         return p.play({file, std::nullopt, false, std::nullopt});
       },
       true},
      {"a layer while the device opens", [&](Player& p) { return p.play_layers(one, false, false); }, true},
      {"eight long layers while they decode", [&](Player& p) { return p.play_layers(eight, false, false); }, false},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.recording.hold_opens(c.stopped_while_the_device_opens);
    auto playing = std::async(std::launch::async, [&] { return c.play(rig.player); });
    if (c.stopped_while_the_device_opens) {
      // The stop has to come after the play was asked. Sent too early it would be the older
      // request, and the play would rightly go ahead.
      ASSERT_TRUE(open_reached_the_device(rig.recording)) << c.what;
    } else {
      std::this_thread::sleep_for(80ms);
    }
    EXPECT_FALSE(rig.player.stop().playing) << c.what;
    // Lets the play run on past the open, to the point where it must notice the stop and not start
    // its sound.
    rig.recording.hold_opens(false);
    ASSERT_EQ(playing.wait_for(20s), std::future_status::ready) << c.what;
    const auto answered = playing.get();
    ASSERT_TRUE(answered) << c.what << ": " << core_error_message(answered.error());
    // Only a play stopped before its device answered is sure to have been stopped before it began.
    if (c.stopped_while_the_device_opens) EXPECT_FALSE(answered->playing) << c.what;

    // Twenty buffers a millisecond apart give a sound that starts late the chance to be caught,
    // which a single pull could miss.
    for (int i = 0; i < 20; ++i) {
      rig.recording.pull(kBlock);
      std::this_thread::sleep_for(1ms);
    }
    const auto played = rig.recording.take();
    EXPECT_TRUE(std::ranges::all_of(played, [](float s) { return s == 0.0F; })) << c.what;
    const auto status = rig.player.status();
    EXPECT_FALSE(status.playing) << c.what;
    EXPECT_FALSE(status.path) << c.what;
    EXPECT_FALSE(status.layers_on) << c.what;
  }
}

TEST(PlayerControl, OfTwoPlaysAskedTogetherTheLaterOnePlaysAtItsOwnTrim) {
  test::TempDir dir;
  // The earlier one takes longer to open than the later one, so it would be the last to get its file ready.
  const fs::path earlier = test::fixture_dir() / "m4a_aac.m4a";
  const auto later = tone_wav(dir, "later.wav", 48000, 48000, 0.3F);
  const double reference = rms(tone(24000, 48000, 0.3F));
  // The order in which the two threads go on after the hold is lifted varies from run to run, so
  // the race is run five times.
  for (int round = 0; round < 5; ++round) {
    PlayerRig rig;
    rig.recording.hold_opens(true);
    auto first = std::async(std::launch::async, [&] { return rig.player.play({earlier, std::nullopt, false, -12.0}); });
    // The first play is known to be under way before the second is asked, which settles which of
    // them is the later one.
    ASSERT_TRUE(open_reached_the_device(rig.recording));
    auto second = std::async(std::launch::async, [&] { return rig.player.play({later, std::nullopt, false, -6.0}); });
    std::this_thread::sleep_for(50ms);  // the later play is asked while the device still opens for the first
    rig.recording.hold_opens(false);
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());

    EXPECT_EQ(rig.player.status().path, later) << "round " << round;
    const auto got = heard(rig.recording, rig.player, 24000);
    ASSERT_EQ(got.size(), 48000u) << "round " << round;
    // The two trims differ so that a mix-up is audible: -12 dB here would mean that the later file
    // plays with the earlier one's trim.
    EXPECT_NEAR(20 * std::log10(rms(got) / reference), -6.0, 0.01) << "round " << round;
  }
}

TEST(PlayerControl, ASecondPlayReplacesTheFirst) {
  test::TempDir dir;
  const auto first = tone_wav(dir, "first.wav", 48000, 48000 * 5);
  // Its level of 0.3 differs from the first file's 0.2, so frames of the first left in the queue
  // would fail the comparison below.
  const auto second = tone_wav(dir, "second.wav", 48000, 48000, 0.3F);
  PlayerRig rig;
  ASSERT_TRUE(rig.player.play({first, std::nullopt, false, std::nullopt}));
  heard(rig.recording, rig.player, 512);
  auto status = rig.player.play({second, std::nullopt, false, std::nullopt});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->path, second);
  // The sound must begin at the second file's frame 0, with no remainder of the first before it
  // and none of its own start lost.
  const auto got = heard(rig.recording, rig.player, 256);
  const auto expected = tone(256, 48000, 0.3F);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
}

}  // namespace
}  // namespace vorn::playback
