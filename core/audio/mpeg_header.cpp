#include "core/audio/mpeg_header.hpp"

#include <array>
#include <cstring>

namespace vorn::audio {

namespace {

constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::size_t kId3FooterBytes = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;

// Layer III bit rates in kbit/s by bit-rate index; index 0 is free format, 15 is reserved.
constexpr std::array<std::uint32_t, 16> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80,  96,
                                                      112, 128, 160, 192, 224, 256, 320, 0};
// MPEG-2's lower sampling frequencies, which MPEG-2.5 uses too.
constexpr std::array<std::uint32_t, 16> kMpeg2Kbps = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

constexpr std::array<std::uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};
constexpr std::array<std::uint32_t, 3> kMpeg2Rates = {22050, 24000, 16000};
constexpr std::array<std::uint32_t, 3> kMpeg25Rates = {11025, 12000, 8000};

// The version field's codes; 1 is reserved.
constexpr int kVersion25 = 0;
constexpr int kVersion2 = 2;
constexpr int kVersion1 = 3;
constexpr int kLayer3 = 1;
constexpr int kMonoMode = 3;

}  // namespace

std::uint64_t id3v2_tag_bytes(std::span<const std::uint8_t> head) {
  if (head.size() < kId3HeaderBytes || std::memcmp(head.data(), "ID3", 3) != 0) return 0;
  // The size is "syncsafe": 28 bits kept in the low 7 bits of four bytes, highest first, and it leaves out the
  // header and footer.
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < kId3HeaderBytes; ++i) size = (size << 7) | (head[i] & 0x7F);
  return size + kId3HeaderBytes + ((head[5] & kId3FooterFlag) ? kId3FooterBytes : 0);
}

std::optional<Layer3Header> layer3_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (p[1] >> 3) & 0x3;
  const int layer = (p[1] >> 1) & 0x3;
  const std::size_t bitrate = p[2] >> 4;
  const std::size_t rate = (p[2] >> 2) & 0x3;
  if (layer != kLayer3 || rate == 3) return std::nullopt;
  Layer3Header header;
  switch (version) {
    case kVersion1:
      header.version = MpegVersion::Mpeg1;
      header.kbps = kMpeg1Kbps[bitrate];
      header.sample_rate = kMpeg1Rates[rate];
      break;
    case kVersion2:
      header.version = MpegVersion::Mpeg2;
      header.kbps = kMpeg2Kbps[bitrate];
      header.sample_rate = kMpeg2Rates[rate];
      break;
    case kVersion25:
      header.version = MpegVersion::Mpeg25;
      header.kbps = kMpeg2Kbps[bitrate];
      header.sample_rate = kMpeg25Rates[rate];
      break;
    default: return std::nullopt;
  }
  if (header.kbps == 0) return std::nullopt;
  header.padded = (p[2] & 0x2) != 0;
  header.mono = (p[3] >> 6) == kMonoMode;
  return header;
}

std::uint32_t Layer3Header::frame_bytes() const {
  // 1152 samples a frame at MPEG-1, 576 at the lower rates: bytes = samples / 8 × bit rate / sample rate.
  const std::uint32_t per_kbps = version == MpegVersion::Mpeg1 ? 144000 : 72000;
  return per_kbps * kbps / sample_rate + (padded ? 1 : 0);
}

std::size_t Layer3Header::side_info_bytes() const {
  if (version == MpegVersion::Mpeg1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

std::uint32_t Layer3Header::samples_per_frame() const { return version == MpegVersion::Mpeg1 ? 1152 : 576; }

}  // namespace vorn::audio
