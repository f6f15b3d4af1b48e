#pragma once

// The answer to an HTTP Range header for a file of known size, as the local-file scheme gives it to <audio>:
// one range at most; a header it can't read (another unit, several ranges, bad numbers) is ignored and the
// whole file is sent, as HTTP allows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::app {

struct RangeAnswer {
  int status = 200;  // 200 whole file, 206 part of it, 416 nothing of it
  std::uint64_t first = 0;
  std::uint64_t length = 0;

  bool operator==(const RangeAnswer&) const = default;
};

RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size);

// The Content-Range value of a 206 ("bytes 0-99/1000") or a 416 ("bytes */1000") answer.
std::string content_range(const RangeAnswer& answer, std::uint64_t size);

}  // namespace vorn::app
