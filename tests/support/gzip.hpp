#pragma once

// gzip in the tests: unpacking what a writer made (one whole member, nothing after it) and packing a template.

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::test {

// Runs `step` (inflate or deflate on `stream`) until it reports the stream's end, gathering what it writes.
template <class Step>
std::string zlib_pump(z_stream& stream, std::string_view input, Step step) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buffer[1 << 16];
  for (int status = Z_OK; status != Z_STREAM_END;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = step(stream);
    if (status != Z_OK && status != Z_STREAM_END) throw std::runtime_error("not a whole gzip stream");
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  if (stream.avail_in != 0) throw std::runtime_error("bytes after the gzip member");
  return out;
}

inline std::string gunzip(std::string_view packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  try {
    std::string out = zlib_pump(stream, packed, [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); });
    inflateEnd(&stream);
    return out;
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
}

inline std::string gzip(std::string_view text, int level = 6) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out = zlib_pump(stream, text, [](z_stream& s) { return deflate(&s, Z_FINISH); });
  deflateEnd(&stream);
  return out;
}

}  // namespace vorn::test
