#include "core/audio/bext_copy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/blake3.hpp"
#include "core/base/error.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"

namespace vorn::audio {

namespace {

constexpr std::size_t kBextMinBytes = 602;
constexpr std::size_t kVersionAt = 346;
constexpr std::size_t kLoudnessAt = 412;
constexpr std::uint16_t kBextVersion = 2;
constexpr std::int16_t kNotSet = 0x7FFF;
// A bext chunk is a few kilobytes; a bigger one is refused rather than read into memory.
constexpr std::uint64_t kBextBodyLimit = 1U << 20;
constexpr std::size_t kCopyBlock = 1U << 20;
constexpr std::uint64_t kRiffLimit = std::numeric_limits<std::uint32_t>::max();

struct Chunk {
  std::array<char, 4> id{};
  std::uint64_t body_offset = 0;
  std::uint32_t size = 0;

  bool is(std::string_view name) const { return std::string_view(id.data(), id.size()) == name; }
  std::uint64_t padded() const { return std::uint64_t{size} + (size & 1U); }
};

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

Result<void> read_exact(os::ReadFile& file, std::span<std::uint8_t> out) {
  auto got = VORN_TRY(file.read_full(std::as_writable_bytes(out)));
  if (got != out.size()) return std::unexpected(invalid_audio("the WAV file ends inside a chunk"));
  return {};
}

// The chunks of a RIFF WAVE file, in order; a chunk running past the end of the file is refused.
Result<std::vector<Chunk>> list_chunks(os::ReadFile& file) {
  const auto length = VORN_TRY(file.length());
  std::array<std::uint8_t, 12> head{};
  VORN_TRY(read_exact(file, head));
  if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected(
        unsupported_format("only a plain RIFF WAV can take a bext chunk here (RF64 and BW64 files can't yet)"));
  }
  std::vector<Chunk> chunks;
  std::uint64_t at = head.size();
  while (at + 8 <= length) {
    VORN_TRY(file.seek(at));
    std::array<std::uint8_t, 8> header{};
    VORN_TRY(read_exact(file, header));
    Chunk chunk;
    std::memcpy(chunk.id.data(), header.data(), 4);
    chunk.size = le32(header.data() + 4);
    chunk.body_offset = at + 8;
    if (chunk.body_offset + chunk.size > length) {
      return std::unexpected(invalid_audio("a chunk of the WAV file runs past its end"));
    }
    at = chunk.body_offset + chunk.padded();
    chunks.push_back(chunk);
  }
  if (std::ranges::none_of(chunks, [](const Chunk& c) { return c.is("data"); })) {
    return std::unexpected(invalid_audio("the WAV file has no data chunk"));
  }
  return chunks;
}

// The new bext body: the old one (or zeros) at least 602 bytes long, version 2 at least, the loudness set.
std::vector<std::uint8_t> stamped_bext(std::vector<std::uint8_t> body, const BextLoudness& loudness) {
  if (body.size() < kBextMinBytes) body.resize(kBextMinBytes, 0);
  const std::uint16_t version = static_cast<std::uint16_t>(body[kVersionAt] | (body[kVersionAt + 1] << 8));
  if (version < kBextVersion) put_le16(body.data() + kVersionAt, kBextVersion);
  const std::array fields = {loudness.loudness_value, loudness.loudness_range, loudness.max_true_peak_level,
                             loudness.max_momentary_loudness, loudness.max_short_term_loudness};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    put_le16(body.data() + kLoudnessAt + 2 * i, static_cast<std::uint16_t>(bext_loudness_field(fields[i])));
  }
  return body;
}

Result<void> write_chunk_header(os::OutFile& out, std::string_view id, std::uint64_t size) {
  std::array<std::uint8_t, 8> header{};
  std::memcpy(header.data(), id.data(), 4);
  put_le32(header.data() + 4, static_cast<std::uint32_t>(size));
  return out.write(header);
}

Result<void> write_padded(os::OutFile& out, std::span<const std::uint8_t> body) {
  VORN_TRY(out.write(body));
  if (body.size() & 1U) {
    constexpr std::array<std::uint8_t, 1> pad{0};
    VORN_TRY(out.write(pad));
  }
  return {};
}

// Copies a chunk's header, body and pad byte as they stand in the source.
Result<void> copy_chunk(os::ReadFile& in, os::OutFile& out, const Chunk& chunk, std::vector<std::uint8_t>& buffer) {
  VORN_TRY(write_chunk_header(out, std::string_view(chunk.id.data(), 4), chunk.size));
  VORN_TRY(in.seek(chunk.body_offset));
  std::uint64_t left = chunk.size;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    VORN_TRY(read_exact(in, std::span(buffer.data(), n)));
    VORN_TRY(out.write(std::span<const std::uint8_t>(buffer.data(), n)));
    left -= n;
  }
  if (chunk.size & 1U) {
    // The pad byte is written as zero whatever the source held there; it carries nothing.
    constexpr std::array<std::uint8_t, 1> pad{0};
    VORN_TRY(out.write(pad));
  }
  return {};
}

}  // namespace

std::int16_t bext_loudness_field(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return kNotSet;
  const double hundredths = std::clamp(std::round(*value * 100.0), -32767.0, 32766.0);
  return static_cast<std::int16_t>(hundredths);
}

Result<void> write_wav_bext_copy(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const BextLoudness& loudness) {
  auto in = VORN_TRY(os::ReadFile::open(source));
  const auto chunks = VORN_TRY(list_chunks(in));

  // The stamped bext body, from the first bext chunk when there is one.
  std::vector<std::uint8_t> bext;
  const auto old_bext = std::ranges::find_if(chunks, [](const Chunk& c) { return c.is("bext"); });
  if (old_bext != chunks.end()) {
    if (old_bext->size > kBextBodyLimit) return std::unexpected(invalid_audio("the WAV's bext chunk is too large"));
    bext.resize(old_bext->size);
    VORN_TRY(in.seek(old_bext->body_offset));
    VORN_TRY(read_exact(in, bext));
  }
  bext = stamped_bext(std::move(bext), loudness);
  const std::uint64_t bext_bytes = 8 + bext.size() + (bext.size() & 1U);

  std::uint64_t riff_size = 4;
  for (const auto& chunk : chunks) {
    if (old_bext == chunks.end() || &chunk != &*old_bext) riff_size += 8 + chunk.padded();
  }
  riff_size += bext_bytes;
  if (riff_size > kRiffLimit) {
    return std::unexpected(message_error("This WAV would be over 4 GB with a bext chunk. Convert it to RF64 first."));
  }

  auto out = VORN_TRY(os::OutFile::create(target));
  VORN_TRY(write_chunk_header(out, "RIFF", riff_size));
  VORN_TRY(out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("WAVE"), 4)));
  std::vector<std::uint8_t> buffer(kCopyBlock);
  bool bext_written = false;
  for (const auto& chunk : chunks) {
    const bool is_old_bext = old_bext != chunks.end() && &chunk == &*old_bext;
    if (is_old_bext || (!bext_written && old_bext == chunks.end() && chunk.is("data"))) {
      VORN_TRY(write_chunk_header(out, "bext", bext.size()));
      VORN_TRY(write_padded(out, bext));
      bext_written = true;
      if (is_old_bext) continue;
    }
    VORN_TRY(copy_chunk(in, out, chunk, buffer));
  }
  VORN_TRY(out.flush());
  VORN_TRY(out.sync());
  return out.close();
}

Result<std::string> exact_audio_digest(const std::filesystem::path& path) {
  const auto container = VORN_TRY(sniff_container(path));
  auto probed = VORN_TRY(probe_audio(path, container));
  Blake3Hasher hasher;
  if (probed.header) {
    // Uncompressed: the sample format and the sample bytes themselves, so that no bit of audio can differ.
    const auto& h = *probed.header;
    hasher.update(std::to_string(h.sample_rate) + "/" + std::to_string(h.channels) + "/" +
                  std::to_string(h.bits_per_sample) + "/" + std::to_string(h.bytes_per_sample) + "/" +
                  std::to_string(static_cast<int>(h.encoding)) + ";");
    auto file = VORN_TRY(os::ReadFile::open(path));
    VORN_TRY(file.seek(h.data_offset));
    std::vector<std::uint8_t> buffer(kCopyBlock);
    std::uint64_t left = h.data_len;
    while (left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      VORN_TRY(read_exact(file, std::span(buffer.data(), n)));
      hasher.update(std::as_bytes(std::span(buffer.data(), n)));
      left -= n;
    }
    return blake3_hex(hasher.finalize());
  }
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
