#pragma once

// WAV files for tests: written with the program's own writer, read back through its own probe.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/error.hpp"

namespace vorn::test {

// Writes interleaved `samples` as a WAV at `path`, making its folder.
inline std::filesystem::path write_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                                       audio::SampleFormat format, const std::vector<float>& samples,
                                       std::optional<std::uint64_t> time_reference = std::nullopt,
                                       std::uint32_t channel_mask = 0) {
  std::filesystem::create_directories(path.parent_path());
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  spec.time_reference = time_reference;
  spec.channel_mask = channel_mask;
  auto writer = audio::WavWriter::create(path, spec);
  EXPECT_TRUE(writer);
  if (!writer) return path;
  EXPECT_TRUE(writer->write(samples));
  EXPECT_TRUE(std::move(*writer).finish());
  return path;
}

// Values every encoding holds exactly (multiples of 2^-15 within ±0.5), different per sample.
inline std::vector<float> exact_signal(std::size_t frames, std::size_t channels, std::size_t seed) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto step = static_cast<long>((i * 7919 + seed * 104729) % 32768) - 16384;
    samples[i] = static_cast<float>(step) / 32768.0f;
  }
  return samples;
}

struct DecodedWav {
  std::vector<float> samples;  // interleaved
  std::size_t channels = 0;
  audio::AudioInfo info;
};

// Every sample of a file as the program reads it.
inline DecodedWav decode_wav(const std::filesystem::path& path,
                             audio::AudioContainer container = audio::AudioContainer::Wav) {
  DecodedWav decoded;
  auto probed = audio::probe_audio(path, container);
  EXPECT_TRUE(probed) << core_error_message(probed.error());
  if (!probed) return decoded;
  decoded.channels = probed->reader->channels();
  decoded.info = probed->info;
  std::vector<float> block;
  for (;;) {
    auto n = probed->reader->read_block(block);
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    decoded.samples.insert(decoded.samples.end(), block.begin(), block.end());
  }
  return decoded;
}

}  // namespace vorn::test
