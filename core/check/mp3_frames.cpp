#include "core/check/mp3_frames.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/mpeg_header.hpp"
#include "core/os/file.hpp"

namespace vorn::delivery {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kId3HeaderBytes = 10;
// How far past the tag the first frame may start: room for a little junk or an unusual tag layout.
constexpr std::uint64_t kSearchOffsets = 65537;
constexpr std::uint64_t kMostFrames = 1'500'000;
// A Fraunhofer VBRI header sits at this fixed place in the first frame, whatever the version and channels.
constexpr std::size_t kVbriOffset = 36;

enum class ReadFailure : std::uint8_t { Seek, Read };

// Small reads at increasing offsets served from one 64 KiB window of the file, so a walk costs a system call per
// window rather than two per frame.
class WindowReader {
 public:
  explicit WindowReader(os::ReadFile file) : file_(std::move(file)), window_(kBufferBytes) {}

  // Up to `count` bytes (at most the window's size) at `offset`, fewer at the end of the file.
  std::expected<std::span<const std::uint8_t>, ReadFailure> at(std::uint64_t offset, std::size_t count) {
    if (offset < start_ || offset + count > start_ + filled_) {
      if (!file_.seek(offset)) return std::unexpected(ReadFailure::Seek);
      auto got = file_.read_full(std::as_writable_bytes(std::span(window_)));
      if (!got) {
        filled_ = 0;
        return std::unexpected(ReadFailure::Read);
      }
      start_ = offset;
      filled_ = *got;
    }
    const std::size_t from = static_cast<std::size_t>(offset - start_);
    return std::span<const std::uint8_t>(window_).subspan(from, std::min(count, filled_ - from));
  }

 private:
  os::ReadFile file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

bool holds(std::span<const std::uint8_t> bytes, const char (&text)[5]) {
  return bytes.size() == 4 && std::memcmp(bytes.data(), text, 4) == 0;
}

// What the first frame holds besides, or instead of, audio.
enum class FirstFrame : std::uint8_t { Audio, Xing, Info, Vbri };

FirstFrame first_frame_kind(WindowReader& reader, std::uint64_t offset, const audio::Layer3Header& header) {
  if (auto tag = reader.at(offset + kHeaderBytes + header.side_info_bytes(), 4)) {
    if (holds(*tag, "Xing")) return FirstFrame::Xing;
    if (holds(*tag, "Info")) return FirstFrame::Info;
  }
  if (auto tag = reader.at(offset + kVbriOffset, 4); tag && holds(*tag, "VBRI")) return FirstFrame::Vbri;
  return FirstFrame::Audio;
}

Mp3Rate rate_of(const std::map<std::uint32_t, std::uint64_t>& counts, std::uint64_t frames,
                std::optional<std::string> tag) {
  Mp3Rate rate;
  rate.constant = counts.size() == 1;
  // Ascending keys: taking a count that is at least as large keeps the higher rate on a tie.
  std::uint64_t most = 0;
  for (const auto& [kbps, count] : counts) {
    if (count >= most) {
      most = count;
      rate.kbps = kbps;
    }
  }
  rate.min_kbps = counts.begin()->first;
  rate.max_kbps = counts.rbegin()->first;
  rate.tag = std::move(tag);
  rate.frames = frames;
  return rate;
}

// A header found by searching may be chance bytes in a cover picture or in audio of another layer, which would
// give the whole file the rate of one made-up frame. A real stream has a frame of the same kind where this one
// ends, or ends there itself.
bool followed_by_a_frame(WindowReader& reader, std::uint64_t offset, const audio::Layer3Header& header,
                         std::uint64_t size) {
  const std::uint64_t next = offset + std::max<std::uint64_t>(header.frame_bytes(), 1);
  if (next == size) return true;
  if (next > size || size - next < kHeaderBytes) return false;
  const auto bytes = reader.at(next, kHeaderBytes);
  if (!bytes || bytes->size() < kHeaderBytes) return false;
  const auto following = audio::layer3_header(*bytes);
  return following && following->version == header.version && following->sample_rate == header.sample_rate;
}

}  // namespace

std::optional<Mp3Rate> walk_mp3_frames(const std::filesystem::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return std::nullopt;
  const auto size = file->length();
  if (!size) return std::nullopt;
  WindowReader reader(std::move(*file));

  const auto head = reader.at(0, kId3HeaderBytes);
  if (!head || head->size() < kId3HeaderBytes) return std::nullopt;
  std::uint64_t audio_start = 0;
  for (int tags = 0; tags < audio::kMostStackedId3Tags && audio_start < *size; ++tags) {
    const auto tag_head = reader.at(audio_start, kId3HeaderBytes);
    if (!tag_head) return std::nullopt;
    const std::uint64_t tag_bytes = audio::id3v2_tag_bytes(*tag_head);
    if (tag_bytes == 0) break;
    audio_start += tag_bytes;
  }

  std::optional<std::uint64_t> first;
  for (std::uint64_t offset = audio_start; offset < audio_start + kSearchOffsets; ++offset) {
    const auto bytes = reader.at(offset, kHeaderBytes);
    if (!bytes || bytes->size() < kHeaderBytes) return std::nullopt;
    if (const auto header = audio::layer3_header(*bytes);
        header && followed_by_a_frame(reader, offset, *header, *size)) {
      first = offset;
      break;
    }
  }
  if (!first) return std::nullopt;

  std::map<std::uint32_t, std::uint64_t> counts;
  std::uint64_t frames = 0;
  std::optional<std::string> tag;
  for (std::uint64_t offset = *first; offset + kHeaderBytes <= *size;) {
    const auto bytes = reader.at(offset, kHeaderBytes);
    if (!bytes) {
      if (bytes.error() == ReadFailure::Seek) return std::nullopt;
      break;
    }
    if (bytes->size() < kHeaderBytes) break;
    const auto header = audio::layer3_header(*bytes);
    if (!header) break;
    const std::uint64_t length = std::max<std::uint64_t>(header->frame_bytes(), 1);
    // A header past which the file ends is damage or a cut, not a frame that can be played.
    if (length > *size - offset) break;
    if (offset == *first) {
      const FirstFrame kind = first_frame_kind(reader, offset, *header);
      if (kind != FirstFrame::Audio) {
        if (kind == FirstFrame::Xing) tag = "Xing";
        if (kind == FirstFrame::Info) tag = "Info";
        offset += length;
        continue;
      }
    }
    ++counts[header->kbps];
    if (++frames == kMostFrames) break;
    offset += length;
  }
  if (frames == 0) return std::nullopt;
  return rate_of(counts, frames, std::move(tag));
}

}  // namespace vorn::delivery
