// The system's own sound: a file played through PortAudio's default output device, where this machine has one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/playback/output_device.hpp"
#include "core/playback/player.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::playback {
namespace {

using namespace std::chrono_literals;

// Skips instead of failing where no default device is listed or it can't be opened, so the
// assertions run only on a machine with working output.
TEST(PortAudioOutput, PlaysAFileThroughTheDefaultDevice) {
  Player player(portaudio_host());
  const auto devices = player.devices();
  const bool has_default = std::ranges::any_of(devices, &OutputDeviceEntry::is_default);
  if (!has_default) GTEST_SKIP() << "this machine has no default output device (" << devices.size() << " listed)";
  auto opened = player.select(std::nullopt);
  if (!opened) GTEST_SKIP() << "the default output device can't be opened here: " << core_error_message(opened.error());

  test::TempDir dir;
  // The samples are interleaved, so half a second of stereo at 48 kHz is 24,000 frames, or 48,000
  // floats.
  std::vector<float> quiet(48000 * 2 / 2, 0.0F);  // half a second of near silence, kind to whoever listens
  // A square wave: 200 samples are 100 stereo frames, which gives 480 Hz at 48 kHz.
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 200 < 100) ? 0.001F : -0.001F;
  const auto path = test::write_wav(dir / "quiet.wav", 48000, 2, audio::SampleFormat::F32, quiet);
  auto started = player.play({path, std::nullopt, false, std::nullopt});
  ASSERT_TRUE(started) << core_error_message(started.error());
  EXPECT_TRUE(started->device);
  EXPECT_GT(started->sample_rate.value_or(0), 0u);

  PlayerStatus status = player.status();
  // Polls at most 30 times, 100 ms apart, and stops as soon as playback ends.
  for (int i = 0; i < 30 && status.playing; ++i) {
    std::this_thread::sleep_for(100ms);
    status = player.status();
  }
  EXPECT_FALSE(status.playing) << "half a second of sound still playing after three seconds";
  // The streamed text is evaluated only when the expectation fails, so the error is dereferenced
  // only when there is one.
  EXPECT_FALSE(status.error) << *status.error;
}

}  // namespace
}  // namespace vorn::playback
