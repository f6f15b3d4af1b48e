#pragma once

// Deliveries for the check's tests: short WAV files of plain signals written with the program's own writer, and
// a progress sink that keeps what the check sends from its worker threads.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/progress/delivery.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::test {

// A sine of `hertz` at linear `level`, the same in every channel, `seconds` long.
inline std::vector<float> sine(double seconds, std::uint32_t rate, std::uint16_t channels, double hertz, double level) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = level * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
    for (std::uint16_t c = 0; c < channels; ++c) samples[i * channels + c] = static_cast<float>(v);
  }
  return samples;
}

// A one-second 48 kHz 24-bit stereo tone at -20 dBFS: audio every quiet rule is happy with.
inline std::filesystem::path plain_wav(const std::filesystem::path& path) {
  return write_wav(path, 48000, 2, audio::SampleFormat::I24, sine(1.0, 48000, 2, 997, 0.1));
}

// The progress a check sent, kept in arrival order; may be told to raise a cancel flag at the first message.
struct KeptEvents {
  std::mutex mutex;
  std::vector<progress::DeliveryCheckEvent> events;
  std::atomic<bool>* cancel_at_first = nullptr;

  progress::CheckEventSink sink() {
    return [this](const progress::DeliveryCheckEvent& event) {
      if (cancel_at_first != nullptr) cancel_at_first->store(true);
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
  }
};

}  // namespace vorn::test
