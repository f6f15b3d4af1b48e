/*
 * Reads facts about the picture from an MP4-family file by walking its box tree, without decoding
 * media. mp4_video_info opens the file and hands it to a BoxReader; video_info then finds "moov",
 * takes the duration from "mvhd" and sorts the tracks by handler type. The first video track
 * supplies size and frame rate, and a file without one gives no result. Sizes come from the file
 * itself, so each list is clamped to its parent and the number of boxes is limited by a budget.
 */
#include "core/scan/video.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/os/file.hpp"

namespace vorn::scan {

namespace {

constexpr std::uint64_t kBoxBudget = 10'000;  // each of the top-level list and all nested lists together

// Both numbers are absolute file offsets: payload is the first byte after the header, end is one
// past the last byte.
struct Box {
  std::uint64_t payload;
  std::uint64_t end;
  std::array<char, 4> type;

  bool is(const char (&name)[5]) const { return std::memcmp(type.data(), name, 4) == 0; }
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// A failure to position the file ends the whole test; a short read ends only the list or value concerned.
struct SeekFailed {};

class BoxReader {
 public:
  explicit BoxReader(os::ReadFile file) : file_(std::move(file)) {}

  // Reads up to n bytes at offset; fewer when the file ends.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (!file_.seek(offset)) throw SeekFailed{};
    auto got = file_.read_full({reinterpret_cast<std::byte*>(out), n});
    // A read error counts as zero bytes, so callers treat it like a file that ends early.
    return got ? *got : 0;
  }

  // Lists the boxes directly inside [start, end), without descending. Damaged or cut-off data ends
  // the list, and the boxes found so far are kept. The budget is shared across calls and drops by
  // one for each box.
  std::vector<Box> child_boxes(std::uint64_t start, std::uint64_t end, std::uint64_t& budget) {
    std::vector<Box> boxes;
    std::uint64_t at = start;
    // Testing end >= 8 first keeps end - 8 from wrapping around for tiny ranges.
    while (end >= 8 && at <= end - 8 && budget > 0) {
      std::uint8_t header[8];
      if (read_at(at, header, 8) != 8) break;
      std::uint64_t size = be32(header);
      std::uint64_t payload = at + 8;
      // A size of 1 means the real size follows as 64 bits, which makes the header 16 bytes long;
      // anything smaller than that can't be valid.
      if (size == 1) {
        std::uint8_t large[8];
        if (read_at(at + 8, large, 8) != 8) break;
        size = be64(large);
        if (size <= 15) break;
        payload = at + 16;
      } else if (size == 0) {
        // Size 0 means the box runs to the end of its container.
        size = end - at;
      } else if (size < 8) {
        break;
      }
      // Comparing with the room left, rather than adding first, avoids overflow from a huge stored
      // size. With at 100 and end 500, a size of 1000 is cut to end at 500.
      const std::uint64_t box_end = size > end - at ? end : at + size;
      if (box_end <= at) break;
      Box box{payload, box_end, {}};
      std::memcpy(box.type.data(), header + 4, 4);
      boxes.push_back(box);
      --budget;
      at = box_end;
    }
    return boxes;
  }

  // (timescale, duration) of an "mvhd" or "mdhd" box.
  std::optional<std::pair<std::uint32_t, std::uint64_t>> time_header(std::uint64_t payload) {
    std::uint8_t version = 0;
    if (read_at(payload, &version, 1) != 1) return std::nullopt;
    std::uint8_t b[28];
    // Version 1 stores the two dates before the timescale as 64 bits each, version 0 as 32 bits,
    // hence the offsets 16 and 8. The 4 bytes skipped are version and flags.
    if (version == 1) {
      if (read_at(payload + 4, b, 28) != 28) return std::nullopt;
      return std::pair{be32(b + 16), be64(b + 20)};
    }
    if (read_at(payload + 4, b, 16) != 16) return std::nullopt;
    return std::pair{be32(b + 8), std::uint64_t{be32(b + 12)}};
  }

  std::optional<std::array<std::uint8_t, 16>> read_16_at(std::uint64_t offset) {
    std::array<std::uint8_t, 16> b{};
    if (read_at(offset, b.data(), b.size()) != b.size()) return std::nullopt;
    return b;
  }

  // Divides the track's timescale by the sample duration in the first "stts" entry; later entries
  // are ignored, so a variable rate is reported by its opening run. A timescale of 30000 and a
  // delta of 1001 give 29.97 after rounding to three decimals.
  std::optional<double> frame_rate(const std::vector<Box>& mdia, std::uint64_t& budget) {
    const auto first = [](const std::vector<Box>& boxes, const char(&name)[5]) -> const Box* {
      for (const auto& b : boxes) {
        if (b.is(name)) return &b;
      }
      return nullptr;
    };
    const Box* mdhd = first(mdia, "mdhd");
    if (!mdhd) return std::nullopt;
    const auto time = time_header(mdhd->payload);
    if (!time) return std::nullopt;
    const Box* minf = first(mdia, "minf");
    if (!minf) return std::nullopt;
    const auto minf_children = child_boxes(minf->payload, minf->end, budget);
    const Box* stbl = first(minf_children, "stbl");
    if (!stbl) return std::nullopt;
    const auto stbl_children = child_boxes(stbl->payload, stbl->end, budget);
    const Box* stts = first(stbl_children, "stts");
    if (!stts) return std::nullopt;
    const auto entry = read_16_at(stts->payload);
    if (!entry) return std::nullopt;
    // Version and flags, the entry count and the first entry's sample count take 12 bytes before
    // the delta.
    const std::uint32_t delta = be32(entry->data() + 12);
    if (time->first == 0 || delta == 0) return std::nullopt;
    const double rate = static_cast<double>(time->first) / delta;
    if (rate < 1.0 || rate > 1000.0) return std::nullopt;
    return std::round(rate * 1000.0) / 1000.0;
  }

 private:
  os::ReadFile file_;
};

std::optional<VideoInfo> video_info(BoxReader& reader, std::uint64_t length) {
  std::uint64_t top_budget = kBoxBudget;
  // Nested lists have their own budget, so a long top-level list can't use up what the tracks
  // need.
  std::uint64_t budget = kBoxBudget;
  const auto top = reader.child_boxes(0, length, top_budget);
  const auto moov = std::find_if(top.begin(), top.end(), [](const Box& b) { return b.is("moov"); });
  if (moov == top.end()) return std::nullopt;

  VideoInfo video;
  int video_tracks = 0;
  for (const Box& child : reader.child_boxes(moov->payload, moov->end, budget)) {
    if (child.is("mvhd")) {
      if (auto time = reader.time_header(child.payload)) {
        const auto [timescale, duration] = *time;
        // All ones, in 32 or 64 bits, marks an unknown duration.
        if (timescale != 0 && duration != 0 && duration != 0xFFFFFFFFull && duration != ~0ull) {
          video.duration_secs = static_cast<double>(duration) / timescale;
        }
      }
      continue;
    }
    if (!child.is("trak")) continue;
    const auto trak = reader.child_boxes(child.payload, child.end, budget);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    for (const Box& b : trak) {
      if (!b.is("tkhd")) continue;
      if (b.end >= b.payload + 8) {
        std::uint8_t wh[8];
        // Width and height are the last 8 bytes of "tkhd", so reading from the end works for
        // either version. They are 16.16 fixed point, and the shift keeps the whole pixels:
        // 0x07800000 becomes 1920.
        if (reader.read_at(b.end - 8, wh, 8) == 8) size = std::pair{be32(wh) >> 16, be32(wh + 4) >> 16};
      }
      break;
    }
    const auto mdia = std::find_if(trak.begin(), trak.end(), [](const Box& b) { return b.is("mdia"); });
    if (mdia == trak.end()) continue;
    const auto mdia_children = reader.child_boxes(mdia->payload, mdia->end, budget);
    const auto hdlr =
        std::find_if(mdia_children.begin(), mdia_children.end(), [](const Box& b) { return b.is("hdlr"); });
    if (hdlr == mdia_children.end()) continue;
    char handler[4] = {};
    // The handler type follows 4 bytes of version and flags and 4 reserved bytes.
    if (reader.read_at(hdlr->payload + 8, reinterpret_cast<std::uint8_t*>(handler), 4) != 4) continue;
    if (std::memcmp(handler, "soun", 4) == 0) {
      video.has_audio = true;
    } else if (std::memcmp(handler, "vide", 4) == 0) {
      // Further video tracks are counted but don't overwrite the first one's facts.
      if (++video_tracks == 1) {
        if (size && size->first != 0 && size->second != 0) {
          video.width = size->first;
          video.height = size->second;
        }
        video.frame_rate = reader.frame_rate(mdia_children, budget);
      }
    }
  }
  if (video_tracks == 0) return std::nullopt;
  return video;
}

}  // namespace

std::optional<VideoInfo> mp4_video_info(const std::filesystem::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return std::nullopt;
  auto length = file->length();
  if (!length) return std::nullopt;
  BoxReader reader(std::move(*file));
  try {
    return video_info(reader, *length);
  } catch (const SeekFailed&) {
    return std::nullopt;
  }
}

}  // namespace vorn::scan
