#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::test {

// Little builders for hand-made file headers; every fixture is spelled out byte by byte in its test.
inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}
inline std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
inline std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string be32(std::uint32_t v) {
  return be16(static_cast<std::uint16_t>(v >> 16)) + be16(static_cast<std::uint16_t>(v));
}
inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }
inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}
// A 28-bit number as the four 7-bit bytes of an ID3 size field, most significant first.
inline std::string sync_safe(std::uint32_t v) {
  return bytes({static_cast<int>((v >> 21) & 0x7F), static_cast<int>((v >> 14) & 0x7F),
                static_cast<int>((v >> 7) & 0x7F), static_cast<int>(v & 0x7F)});
}

// A RIFF chunk: id, 32-bit little-endian size, body and the pad byte of an odd size.
inline std::string riff_chunk(std::string_view id, std::string_view body) {
  std::string s(id);
  s += le32(static_cast<std::uint32_t>(body.size()));
  s += body;
  if (body.size() % 2) s.push_back('\0');
  return s;
}
// A chunk whose size field says something other than its body length.
inline std::string riff_chunk_sized(std::string_view id, std::uint32_t size, std::string_view body) {
  return std::string(id) + le32(size) + std::string(body);
}

inline std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t block_align,
                            std::uint16_t bits) {
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * block_align) + le16(block_align) + le16(bits);
}

// The 40-byte extensible format block: the sub-format GUID starts with `sub_tag`; `channel_mask` places the
// channels on speakers (0x3F is 5.1).
inline std::string extensible_fmt_body(std::uint16_t sub_tag, std::uint16_t channels, std::uint32_t rate,
                                       std::uint16_t block_align, std::uint16_t bits, std::uint16_t valid_bits,
                                       std::uint32_t channel_mask = 0) {
  return fmt_body(0xFFFE, channels, rate, block_align, bits) + le16(22) + le16(valid_bits) + le32(channel_mask) +
         le16(sub_tag) + bytes({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
}

inline std::string riff_file(std::string_view form, std::string_view chunks, std::string_view id = "RIFF") {
  return std::string(id) + le32(static_cast<std::uint32_t>(4 + chunks.size())) + std::string(form) +
         std::string(chunks);
}

inline std::string wav_file(std::string_view chunks) { return riff_file("WAVE", chunks); }

// A plain PCM WAV holding `data` as its samples.
inline std::string pcm_wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                           std::uint16_t bytes_per_sample, std::string_view data) {
  const auto align = static_cast<std::uint16_t>(channels * bytes_per_sample);
  return wav_file(
      riff_chunk("fmt ", fmt_body(tag, channels, rate, align, static_cast<std::uint16_t>(8 * bytes_per_sample))) +
      riff_chunk("data", data));
}

// An 80-bit IEEE extended number holding a whole sample rate.
inline std::string extended_rate(std::uint32_t rate) {
  int exponent = 16383 + 31;
  std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << 32;
  while (mantissa && !(mantissa & (1ull << 63))) {
    mantissa <<= 1;
    --exponent;
  }
  if (!rate) exponent = 0;
  return be16(static_cast<std::uint16_t>(exponent)) + be32(static_cast<std::uint32_t>(mantissa >> 32)) +
         be32(static_cast<std::uint32_t>(mantissa));
}

inline std::string aiff_chunk(std::string_view id, std::string_view body) {
  std::string s(id);
  s += be32(static_cast<std::uint32_t>(body.size()));
  s += body;
  if (body.size() % 2) s.push_back('\0');
  return s;
}

inline std::string comm_body(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, std::uint32_t rate,
                             std::string_view compression = {}) {
  std::string body = be16(channels) + be32(frames) + be16(bits) + extended_rate(rate);
  if (!compression.empty()) body += std::string(compression) + bytes({0, 0});
  return body;
}

inline std::string ssnd_body(std::string_view samples, std::uint32_t offset = 0) {
  return be32(offset) + be32(0) + zeros(offset) + std::string(samples);
}

inline std::string aiff_file(std::string_view chunks, std::string_view form = "AIFF") {
  return "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size())) + std::string(form) + std::string(chunks);
}

}  // namespace vorn::test
