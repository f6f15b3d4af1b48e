/*
 * Finds the first Layer III header, reads the frame count from the Xing/Info block behind its side
 * information, and turns it into samples per channel, less the encoder's delay and padding.
 */
#include "core/audio/mpeg_gapless.hpp"

#include <cstring>

#include "core/audio/mpeg_header.hpp"

namespace vorn::audio {

namespace {

constexpr std::uint32_t kXingFrames = 0x1;
constexpr std::uint32_t kXingBytes = 0x2;
constexpr std::uint32_t kXingToc = 0x4;
constexpr std::uint32_t kXingQuality = 0x8;
constexpr std::size_t kXingTocBytes = 100;
constexpr std::size_t kLameDelayOffset = 21;  // from the version string to the 24-bit delay/padding field

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::optional<std::uint64_t> mp3_declared_frames(std::span<const std::uint8_t> head) {
  // The Xing header sits in the first frame; a few bytes of junk may precede it.
  for (std::size_t at = 0; at + 4 <= head.size(); ++at) {
    // The first offset that parses as a header settles the answer: without a complete frame count
    // there, the result is none and the scan doesn't resume.
    const auto frame = layer3_header(head.subspan(at));
    if (!frame) continue;
    std::size_t p = at + 4 + frame->side_info_bytes();
    if (p + 8 > head.size()) return std::nullopt;
    if (std::memcmp(head.data() + p, "Xing", 4) != 0 && std::memcmp(head.data() + p, "Info", 4) != 0) {
      return std::nullopt;
    }
    const std::uint32_t flags = be32(head.data() + p + 4);
    p += 8;
    if (!(flags & kXingFrames) || p + 4 > head.size()) return std::nullopt;
    const std::uint64_t frames = be32(head.data() + p);
    p += 4;
    // Optional fields follow in flag order, so each one present must be skipped to reach the
    // encoder tag.
    if (flags & kXingBytes) p += 4;
    if (flags & kXingToc) p += kXingTocBytes;
    if (flags & kXingQuality) p += 4;
    std::uint64_t total = frames * frame->samples_per_frame();
    if (p + kLameDelayOffset + 3 <= head.size()) {
      const std::uint8_t* lame = head.data() + p;
      if (std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavf", 4) == 0 || std::memcmp(lame, "Lavc", 4) == 0) {
        const std::uint8_t* d = lame + kLameDelayOffset;
        // Two 12-bit values share three bytes: 0x24 0x04 0x80 gives delay 0x240 = 576 and padding
        // 0x480 = 1152.
        const std::uint64_t delay = (std::uint64_t{d[0]} << 4) | (d[1] >> 4);
        const std::uint64_t padding = (static_cast<std::uint64_t>(d[1] & 0x0F) << 8) | d[2];
        // The unsigned subtraction would wrap if the trim exceeded the total, hence 0.
        total = total > delay + padding ? total - delay - padding : 0;
      }
    }
    return total;
  }
  return std::nullopt;
}

}  // namespace vorn::audio
