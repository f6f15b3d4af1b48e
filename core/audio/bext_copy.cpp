/*
 * Hashes a file's audio with BLAKE3 and returns the digest as hex. When probing yields a PCM
 * header, the format fields and then the raw sample bytes are hashed straight from the file;
 * otherwise the rate, channel count and decoded floats are.
 */
#include "core/audio/bext_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/blake3.hpp"
#include "core/base/error.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

namespace {

constexpr std::size_t kCopyBlock = 1U << 20;

// A short read is an error, so a file cut inside its samples gets no digest at all.
Result<void> read_exact(os::ReadFile& file, std::span<std::uint8_t> out) {
  auto got = VORN_TRY(file.read_full(std::as_writable_bytes(out)));
  if (got != out.size()) return std::unexpected(invalid_audio("the WAV file ends inside a chunk"));
  return {};
}

}  // namespace

Result<std::string> exact_audio_digest(const std::filesystem::path& path) {
  const auto container = VORN_TRY(sniff_container(path));
  auto probed = VORN_TRY(probe_audio(path, container));
  Blake3Hasher hasher;
  if (probed.header) {
    // Uncompressed: the sample format and the sample bytes themselves, so that no bit of audio can differ.
    const auto& h = *probed.header;
    // The separators keep neighbouring numbers apart: without them 1 then 16 would hash like 11
    // then 6.
    hasher.update(std::to_string(h.sample_rate) + "/" + std::to_string(h.channels) + "/" +
                  std::to_string(h.bits_per_sample) + "/" + std::to_string(h.bytes_per_sample) + "/" +
                  std::to_string(static_cast<int>(h.encoding)) + ";");
    auto file = VORN_TRY(os::ReadFile::open(path));
    VORN_TRY(file.seek(h.data_offset));
    std::vector<std::uint8_t> buffer(kCopyBlock);
    std::uint64_t left = h.data_len;
    while (left > 0) {
      // The last block may be shorter, which keeps chunks after the samples out of the digest.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      VORN_TRY(read_exact(file, std::span(buffer.data(), n)));
      hasher.update(std::as_bytes(std::span(buffer.data(), n)));
      left -= n;
    }
    return blake3_hex(hasher.finalize());
  }
  // An unknown rate or channel count is hashed as 0.
  hasher.update(std::to_string(probed.info.sample_rate.value_or(0)) + "/" +
                std::to_string(probed.info.channels.value_or(0)) + ";");
  std::vector<float> block;
  while (true) {
    const auto frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    hasher.update(std::as_bytes(std::span(block)));
  }
  return blake3_hex(hasher.finalize());
}

}  // namespace vorn::audio
