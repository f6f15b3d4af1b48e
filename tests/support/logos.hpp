#pragma once

// Logo pictures for tests: PNG files written here chunk by chunk (real checksums, zlib-compressed rows), and JPEG
// files made by ffmpeg. `png_logo` and `jpeg_logo` give a whole, readable logo of a size; the smaller helpers build
// the odd and broken PNGs the image reader has to cope with.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/ffprobe.hpp"

namespace vorn::test {

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// PNG colour types.
inline constexpr std::uint8_t kPngGrey = 0;
inline constexpr std::uint8_t kPngRgb = 2;
inline constexpr std::uint8_t kPngPalette = 3;
inline constexpr std::uint8_t kPngGreyAlpha = 4;
inline constexpr std::uint8_t kPngRgba = 6;

inline std::string big_endian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// One chunk: length, type, data and the CRC-32 of type and data.
inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out = big_endian32(static_cast<std::uint32_t>(data.size()));
  out += type;
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  out += big_endian32(static_cast<std::uint32_t>(crc));
  return out;
}

// The IHDR chunk (compression and filter method 0).
inline std::string png_header_chunk(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                    std::uint8_t colour_type, std::uint8_t interlace = 0) {
  std::string data = big_endian32(width) + big_endian32(height);
  data += static_cast<char>(bit_depth);
  data += static_cast<char>(colour_type);
  data += '\0';
  data += '\0';
  data += static_cast<char>(interlace);
  return png_chunk("IHDR", data);
}

// `bytes` as one zlib stream.
inline std::string zlib_deflate(std::string_view bytes, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), level) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(size);
  return out;
}

// The bytes of one whole zlib stream (up to `limit` of them); throws when it isn't one.
inline std::string zlib_inflate(std::string_view packed, std::size_t limit = std::size_t{1} << 30) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buffer[1 << 15];
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("not a whole zlib stream");
  return out;
}

// A PNG file: the signature, the header, `before_data` (whole chunks such as PLTE or tRNS), the rows (each with
// its filter byte) compressed into one IDAT chunk, then IEND.
inline std::string png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                            std::string_view rows, std::string_view before_data = {}) {
  std::string out(kPngSignature);
  out += png_header_chunk(width, height, bit_depth, colour_type);
  out += before_data;
  out += png_chunk("IDAT", zlib_deflate(rows));
  out += png_chunk("IEND", "");
  return out;
}

// The colour of a test logo's pixel: a gradient across and down, so a picture of it shows which way up it is.
inline std::uint8_t logo_red(std::uint32_t x, std::uint32_t width) {
  return static_cast<std::uint8_t>(x * 255 / width);
}
inline std::uint8_t logo_green(std::uint32_t y, std::uint32_t height) {
  return static_cast<std::uint8_t>(y * 255 / height);
}
inline constexpr std::uint8_t kLogoBlue = 160;
// With alpha, the left quarter of the logo is see-through and the rest opaque.
inline std::uint8_t logo_alpha(std::uint32_t x, std::uint32_t width) { return x < width / 4 ? 0 : 255; }

// An 8-bit RGB (or RGBA) PNG logo of the size, in the colours above, every row with the "none" filter.
inline std::string png_logo(std::uint32_t width, std::uint32_t height, bool with_alpha = false) {
  std::string rows;
  rows.reserve(static_cast<std::size_t>(height) * (1 + width * (with_alpha ? 4 : 3)));
  for (std::uint32_t y = 0; y < height; ++y) {
    rows += '\0';
    for (std::uint32_t x = 0; x < width; ++x) {
      rows += static_cast<char>(logo_red(x, width));
      rows += static_cast<char>(logo_green(y, height));
      rows += static_cast<char>(kLogoBlue);
      if (with_alpha) rows += static_cast<char>(logo_alpha(x, width));
    }
  }
  return png_file(width, height, 8, with_alpha ? kPngRgba : kPngRgb, rows);
}

// A baseline JPEG logo of the size (ffmpeg's test picture), three components; empty when ffmpeg isn't installed,
// so a test can skip.
inline std::string jpeg_logo(std::uint32_t width, std::uint32_t height) {
  const std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";
  std::error_code ec;
  if (!std::filesystem::exists(ffmpeg, ec)) return {};
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const auto out = run_and_capture({ffmpeg.string(), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                    "testsrc2=size=" + size + ":rate=1", "-frames:v", "1", "-f", "image2pipe", "-c:v",
                                    "mjpeg", "-"});
  return out.value_or(std::string());
}

}  // namespace vorn::test
