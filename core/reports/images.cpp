#include "core/reports/images.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace vorn::reports {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kJpegStart{"\xFF\xD8", 2};

constexpr std::string_view kInterlaced = "That PNG is interlaced. Save it again without interlacing and try again.";
constexpr std::string_view kPrintColours =
    "That JPEG is in print (CMYK) colours. Save it as a PNG or an RGB JPEG and try again.";

// PNG colour types.
constexpr std::uint8_t kGrey = 0;
constexpr std::uint8_t kRgb = 2;
constexpr std::uint8_t kPalette = 3;
constexpr std::uint8_t kGreyAlpha = 4;
constexpr std::uint8_t kRgba = 6;

// PNG row filters.
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterSub = 1;
constexpr std::uint8_t kFilterUp = 2;
constexpr std::uint8_t kFilterAverage = 3;
constexpr std::uint8_t kFilterPaeth = 4;

// The IHDR chunk holds 13 bytes: width, height, bit depth, colour type, compression, filter and interlace method.
constexpr std::size_t kHeaderBytes = 13;
// A chunk's length and type before its data, and its checksum after it.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkCrc = 4;

// JPEG markers that stand alone, without a segment length: TEM, RST0–RST7, SOI and EOI.
constexpr std::uint8_t kMarkerTem = 0x01;
constexpr std::uint8_t kMarkerRst0 = 0xD0;
constexpr std::uint8_t kMarkerRst7 = 0xD7;
constexpr std::uint8_t kMarkerSoi = 0xD8;
constexpr std::uint8_t kMarkerEoi = 0xD9;
// The markers of segments the reader looks into: a scan's header, the quantisation and Huffman tables.
constexpr std::uint8_t kMarkerSos = 0xDA;
constexpr std::uint8_t kMarkerDqt = 0xDB;
constexpr std::uint8_t kMarkerDht = 0xC4;
// A 0xFF in coded data is followed by this stuffing byte.
constexpr std::uint8_t kStuffed = 0x00;
// The start-of-frame markers SOF0–SOF15 are C0–CF without DHT (C4), JPG (C8) and DAC (CC). Of them only the
// Huffman-coded sequential and progressive kinds are drawn by PDF readers; a baseline frame may leave its Huffman
// tables out, as motion-JPEG frames do, and is then decoded with the standard ones.
constexpr std::uint8_t kMarkerSof0 = 0xC0;  // baseline
constexpr std::uint8_t kMarkerSof1 = 0xC1;  // extended sequential
constexpr std::uint8_t kMarkerSof2 = 0xC2;  // progressive
constexpr std::uint8_t kMarkerSof15 = 0xCF;
constexpr std::uint8_t kMarkerJpg = 0xC8;
constexpr std::uint8_t kMarkerDac = 0xCC;
// A frame header's precision, height, width and component count, as offsets from the marker's FF; then three bytes
// a component (its id, its sampling factors as two nibbles of 1–4, its quantisation table 0–3).
constexpr std::size_t kFramePrecision = 4;
constexpr std::size_t kFrameHeight = 5;
constexpr std::size_t kFrameWidth = 7;
constexpr std::size_t kFrameComponents = 9;
constexpr std::size_t kFrameComponentBytes = 3;
// PDF readers decode 8-bit samples only.
constexpr std::uint8_t kSampleBits = 8;
constexpr std::uint8_t kMaxSampling = 4;
constexpr std::uint8_t kMaxTable = 3;
// A scan header's component count (1–4), as an offset from the marker's FF; then two bytes a component and three
// bytes of spectral selection and approximation.
constexpr std::size_t kScanComponents = 4;
constexpr std::size_t kScanTailBytes = 3;
constexpr std::size_t kScanComponentBytes = 2;
constexpr std::uint8_t kMaxScanComponents = 4;

constexpr int kDeflateLevel = 6;

CoreError unreadable(std::string_view reason) {
  return message_error(
      fmt::format("The logo couldn't be read ({}). Save it again as a PNG or JPEG and try again.", reason));
}

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t big_endian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1));
}

std::uint32_t big_endian32(std::string_view bytes, std::size_t at) {
  return std::uint32_t{byte_at(bytes, at)} << 24 | std::uint32_t{byte_at(bytes, at + 1)} << 16 |
         std::uint32_t{byte_at(bytes, at + 2)} << 8 | std::uint32_t{byte_at(bytes, at + 3)};
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t colour_type = 0;
  std::uint8_t interlace = 0;
};

// What the reader keeps of a PNG's chunks; a later chunk of a kind replaces an earlier one, except IDAT.
struct PngChunks {
  std::optional<PngHeader> header;
  std::string compressed;    // every IDAT's data, in file order
  std::string palette;       // whole (red, green, blue) triples
  std::string transparency;  // tRNS: one opacity a palette index
};

Result<PngChunks> read_chunks(std::string_view file) {
  PngChunks chunks;
  std::size_t at = kPngSignature.size();
  // `at` stands at most a checksum's length past the end, so the sum can't wrap.
  while (at + kChunkHead <= file.size()) {
    const std::uint32_t length = big_endian32(file, at);
    const std::string_view type = file.substr(at + 4, 4);
    const std::size_t data_at = at + kChunkHead;
    if (length > file.size() - data_at) return std::unexpected(unreadable("cut short"));
    const std::string_view data = file.substr(data_at, length);
    if (type == "IHDR" && data.size() >= kHeaderBytes) {
      chunks.header = PngHeader{big_endian32(data, 0), big_endian32(data, 4), byte_at(data, 8), byte_at(data, 9),
                                byte_at(data, 12)};
    } else if (type == "IDAT") {
      chunks.compressed += data;
    } else if (type == "PLTE") {
      chunks.palette = data.substr(0, data.size() / 3 * 3);
    } else if (type == "tRNS") {
      chunks.transparency = data;
    } else if (type == "IEND") {
      break;
    }
    at = data_at + length + kChunkCrc;
  }
  return chunks;
}

// Samples a pixel, or none for a colour type PNG doesn't have.
std::optional<unsigned> samples_per_pixel(std::uint8_t colour_type) {
  switch (colour_type) {
    case kGrey:
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    case kRgb: return 3;
    case kRgba: return 4;
    default: return std::nullopt;
  }
}

bool depth_allowed(std::uint8_t colour_type, std::uint8_t depth) {
  switch (colour_type) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
  }
}

struct ZlibInflate {
  z_stream stream{};
  ~ZlibInflate() { inflateEnd(&stream); }
};

// The first `limit` bytes the zlib stream inflates to, or all of them when it (or its data) ends first; none when
// the stream is damaged. The limit is what the header allows, so a small file can't unpack to gigabytes.
std::optional<std::string> inflate_up_to(std::string_view packed, std::uint64_t limit) {
  ZlibInflate zlib;
  if (inflateInit(&zlib.stream) != Z_OK) return std::nullopt;
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string out;
  std::size_t fed = 0;
  while (out.size() < limit) {
    if (zlib.stream.avail_in == 0 && fed < packed.size()) {
      const std::size_t slice = std::min<std::size_t>(packed.size() - fed, UINT_MAX);
      zlib.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + fed));
      zlib.stream.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    const std::size_t before = out.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, limit - before));
    out.resize(before + want);
    zlib.stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    zlib.stream.avail_out = static_cast<uInt>(want);
    const int status = inflate(&zlib.stream, Z_NO_FLUSH);
    out.resize(before + want - zlib.stream.avail_out);
    if (status == Z_STREAM_END) break;
    // No progress with room to write: the data ran out before the stream's end, as in a file cut short.
    if (status == Z_BUF_ERROR && zlib.stream.avail_in == 0 && fed == packed.size()) break;
    if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
  }
  return out;
}

std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

// Undoes the row filters in place. `rows` holds `height` rows of a filter byte and `stride` bytes; `distance` is
// how many bytes back a byte's "left" neighbour lies. False at a filter byte PNG doesn't define.
bool unfilter(std::string& rows, std::size_t stride, std::uint32_t height, std::size_t distance) {
  auto* data = reinterpret_cast<std::uint8_t*>(rows.data());
  for (std::uint32_t r = 0; r < height; ++r) {
    std::uint8_t* line = data + static_cast<std::size_t>(r) * (stride + 1) + 1;
    const std::uint8_t filter = line[-1];
    // The row above the first counts as zeros.
    const std::uint8_t* above = r == 0 ? nullptr : line - (stride + 1);
    const auto up = [&](std::size_t i) -> int { return above == nullptr ? 0 : above[i]; };
    const auto left = [&](std::size_t i) -> int { return i < distance ? 0 : line[i - distance]; };
    const auto up_left = [&](std::size_t i) -> int { return i < distance ? 0 : up(i - distance); };
    switch (filter) {
      case kFilterNone: break;
      case kFilterSub:
        for (std::size_t i = 0; i < stride; ++i) line[i] = static_cast<std::uint8_t>(line[i] + left(i));
        break;
      case kFilterUp:
        for (std::size_t i = 0; i < stride; ++i) line[i] = static_cast<std::uint8_t>(line[i] + up(i));
        break;
      case kFilterAverage:
        for (std::size_t i = 0; i < stride; ++i) line[i] = static_cast<std::uint8_t>(line[i] + (left(i) + up(i)) / 2);
        break;
      case kFilterPaeth:
        for (std::size_t i = 0; i < stride; ++i) {
          line[i] = static_cast<std::uint8_t>(line[i] + paeth(left(i), up(i), up_left(i)));
        }
        break;
      default: return false;
    }
  }
  return true;
}

// Sample `index` of a reconstructed row as it stands: the high byte of a 16-bit sample, the bits of a packed one
// (packed samples fill each byte from its most significant bit).
unsigned raw_sample(const std::uint8_t* line, std::size_t index, unsigned depth) {
  if (depth == 16) return line[index * 2];
  if (depth == 8) return line[index];
  const std::size_t bit = index * depth;
  const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
  return (line[bit / 8] >> shift) & ((1u << depth) - 1);
}

Result<std::string> zlib_deflate(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), kDeflateLevel) != Z_OK) {
    return std::unexpected(internal_error("couldn't compress the logo's samples"));
  }
  out.resize(size);
  return out;
}

bool is_start_of_frame(std::uint8_t marker) {
  return marker >= kMarkerSof0 && marker <= kMarkerSof15 && marker != kMarkerDht && marker != kMarkerJpg &&
         marker != kMarkerDac;
}

bool is_standalone(std::uint8_t marker) {
  return marker == kMarkerTem || (marker >= kMarkerRst0 && marker <= kMarkerRst7);
}

struct JpegFrame {
  std::uint8_t marker = 0;
  std::uint8_t components = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The frame header in `segment` (its marker, length and body), checked for what a decoder sizes its work from.
Result<JpegFrame> read_frame(std::uint8_t marker, std::string_view segment) {
  if (segment.size() <= kFrameComponents) return std::unexpected(unreadable("damaged frame header"));
  const JpegFrame frame{marker, byte_at(segment, kFrameComponents), big_endian16(segment, kFrameWidth),
                        big_endian16(segment, kFrameHeight)};
  if (frame.height == 0 || frame.width == 0) return std::unexpected(unreadable("it has no size"));
  if (std::uint64_t{frame.width} * frame.height > kMaxLogoPixels) {
    return std::unexpected(unreadable("it's empty or too big"));
  }
  if (marker != kMarkerSof0 && marker != kMarkerSof1 && marker != kMarkerSof2) {
    return std::unexpected(unreadable("a lossless, hierarchical or arithmetic-coded JPEG"));
  }
  if (byte_at(segment, kFramePrecision) != kSampleBits) return std::unexpected(unreadable("not 8 bits a sample"));
  if (frame.components != 1 && frame.components != 3) return std::unexpected(message_error(std::string(kPrintColours)));
  if (segment.size() != kFrameComponents + 1 + kFrameComponentBytes * frame.components) {
    return std::unexpected(unreadable("damaged frame header"));
  }
  for (std::size_t c = 0; c < frame.components; ++c) {
    const std::size_t at = kFrameComponents + 1 + kFrameComponentBytes * c;
    const std::uint8_t sampling = byte_at(segment, at + 1);
    const auto across = static_cast<std::uint8_t>(sampling >> 4);
    const auto down = static_cast<std::uint8_t>(sampling & 0x0F);
    if (across == 0 || across > kMaxSampling || down == 0 || down > kMaxSampling ||
        byte_at(segment, at + 2) > kMaxTable) {
      return std::unexpected(unreadable("damaged frame header"));
    }
  }
  return frame;
}

// Where the coded data that follows a scan header ends: at the first marker that isn't a stuffed 0xFF or a
// restart, or at the end of the file.
std::size_t end_of_coded_data(std::string_view file, std::size_t at) {
  while (at + 1 < file.size()) {
    if (byte_at(file, at) == 0xFF) {
      const std::uint8_t next = byte_at(file, at + 1);
      if (next != kStuffed && next != 0xFF && !is_standalone(next)) return at;
    }
    ++at;
  }
  return file.size();
}

}  // namespace

Result<PdfImage> read_png(std::string_view file) {
  if (!file.starts_with(kPngSignature)) return std::unexpected(unreadable("not a PNG"));
  const PngChunks chunks = VORN_TRY(read_chunks(file));

  if (!chunks.header) return std::unexpected(unreadable("no header"));
  const PngHeader& header = *chunks.header;
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels == 0 || pixels > kMaxPngPixels) return std::unexpected(unreadable("it's empty or too big"));
  if (header.interlace != 0) return std::unexpected(message_error(std::string(kInterlaced)));
  const auto samples = samples_per_pixel(header.colour_type);
  if (!samples) return std::unexpected(unreadable("unknown colour type"));
  if (!depth_allowed(header.colour_type, header.bit_depth)) return std::unexpected(unreadable("unknown bit depth"));
  const bool palette = header.colour_type == kPalette;
  if (palette && chunks.palette.empty()) return std::unexpected(unreadable("no palette"));

  // The pixel limit keeps these small: at most 16,000,000 pixels of four 16-bit samples, plus a byte a row.
  const unsigned depth = header.bit_depth;
  const auto stride = static_cast<std::size_t>((std::uint64_t{header.width} * *samples * depth + 7) / 8);
  const std::size_t distance = std::max<std::size_t>(1, *samples * depth / 8);
  const std::uint64_t wanted = (std::uint64_t{stride} + 1) * header.height;
  auto rows = inflate_up_to(chunks.compressed, wanted);
  if (!rows) return std::unexpected(unreadable("damaged data"));
  if (rows->size() < wanted) return std::unexpected(unreadable("cut short"));
  if (!unfilter(*rows, stride, header.height, distance)) return std::unexpected(unreadable("unknown filter"));

  const bool grey = header.colour_type == kGrey || header.colour_type == kGreyAlpha;
  const bool has_alpha =
      header.colour_type == kGreyAlpha || header.colour_type == kRgba || (palette && !chunks.transparency.empty());
  const std::size_t palette_size = chunks.palette.size() / 3;
  std::string colour;
  colour.reserve(static_cast<std::size_t>(pixels) * (grey ? 1 : 3));
  std::string alpha;
  if (has_alpha) alpha.reserve(static_cast<std::size_t>(pixels));
  bool translucent = false;
  const auto put_alpha = [&](unsigned value) {
    alpha += static_cast<char>(value);
    translucent = translucent || value != 255;
  };
  const unsigned packed_max = (1u << std::min(depth, 8u)) - 1;
  const auto* data = reinterpret_cast<const std::uint8_t*>(rows->data());
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const std::uint8_t* line = data + static_cast<std::size_t>(y) * (stride + 1) + 1;
    for (std::size_t x = 0; x < header.width; ++x) {
      const std::size_t first = x * *samples;
      if (palette) {
        // An index is never scaled; one past the palette is black, one past the table opaque.
        const std::size_t index = raw_sample(line, first, depth);
        for (std::size_t c = 0; c < 3; ++c) colour += index < palette_size ? chunks.palette[index * 3 + c] : '\0';
        if (has_alpha) put_alpha(index < chunks.transparency.size() ? byte_at(chunks.transparency, index) : 255);
      } else if (grey) {
        const unsigned value = raw_sample(line, first, depth);
        colour += static_cast<char>(depth < 8 ? value * 255 / packed_max : value);
        if (has_alpha) put_alpha(raw_sample(line, first + 1, depth));
      } else {
        for (std::size_t c = 0; c < 3; ++c) colour += static_cast<char>(raw_sample(line, first + c, depth));
        if (has_alpha) put_alpha(raw_sample(line, first + 3, depth));
      }
    }
  }
  rows.reset();

  PdfPixels image;
  image.colour = VORN_TRY(zlib_deflate(colour));
  // A fully opaque picture needs no soft mask.
  if (translucent) image.alpha = VORN_TRY(zlib_deflate(alpha));
  image.grey = grey;
  image.width = header.width;
  image.height = header.height;
  return PdfImage{std::move(image)};
}

Result<PdfImage> read_jpeg_size(std::string_view file) {
  if (!file.starts_with(kJpegStart)) return std::unexpected(unreadable("not a JPEG"));
  std::optional<JpegFrame> frame;
  bool huffman_tables = false;
  bool quantisation_tables = false;
  bool scanned = false;
  std::size_t at = kJpegStart.size();
  // Every step moves on by at least a byte.
  while (at < file.size()) {
    if (byte_at(file, at) != 0xFF) {
      ++at;  // a stray byte between segments, which decoders pass over too
      continue;
    }
    if (file.size() - at < 2) break;
    const std::uint8_t marker = byte_at(file, at + 1);
    if (marker == 0xFF) {
      ++at;  // a fill byte
      continue;
    }
    if (is_standalone(marker)) {
      at += 2;
      continue;
    }
    if (marker == kMarkerEoi) {
      if (!frame) return std::unexpected(unreadable("no image size found"));
      if (!scanned) return std::unexpected(unreadable("no image data"));
      return PdfImage{PdfJpeg{std::string(file), frame->components, frame->width, frame->height}};
    }
    if (marker == kMarkerSoi) return std::unexpected(unreadable("damaged data"));
    if (file.size() - at < 4) break;
    const std::size_t length = big_endian16(file, at + 2);
    if (length < 2 || length > file.size() - at - 2) break;
    const std::string_view segment = file.substr(at, length + 2);
    at += segment.size();
    if (is_start_of_frame(marker)) {
      if (frame) return std::unexpected(unreadable("damaged data"));
      frame = VORN_TRY(read_frame(marker, segment));
    } else if (marker == kMarkerDht) {
      huffman_tables = true;
    } else if (marker == kMarkerDqt) {
      quantisation_tables = true;
    } else if (marker == kMarkerSos) {
      if (!frame) return std::unexpected(unreadable("no image size found"));
      const std::size_t count = segment.size() > kScanComponents ? byte_at(segment, kScanComponents) : 0;
      if (count == 0 || count > kMaxScanComponents || count > frame->components ||
          segment.size() != kScanComponents + 1 + kScanComponentBytes * count + kScanTailBytes) {
        return std::unexpected(unreadable("damaged scan header"));
      }
      if (!quantisation_tables) return std::unexpected(unreadable("no quantisation tables"));
      if (!huffman_tables && frame->marker != kMarkerSof0) return std::unexpected(unreadable("no Huffman tables"));
      scanned = true;
      at = end_of_coded_data(file, at);
    }
  }
  if (!frame) return std::unexpected(unreadable("no image size found"));
  return std::unexpected(unreadable("cut short"));
}

}  // namespace vorn::reports
