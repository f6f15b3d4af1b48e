#include "app/shell/byte_range.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

struct RangeCase {
  std::optional<std::string_view> header;
  std::uint64_t size;
  RangeAnswer expected;
};

TEST(ByteRange, AnswersEachRangeForm) {
  const RangeCase cases[] = {
      {std::nullopt, 1000, {200, 0, 1000}},      // whole file
      {"bytes=0-99", 1000, {206, 0, 100}},       // first hundred bytes
      {"bytes=100-", 1000, {206, 100, 900}},     // from 100 to the end
      {"bytes=-50", 1000, {206, 950, 50}},       // the last fifty
      {"bytes=999-999", 1000, {206, 999, 1}},    // the last byte by position
      {"bytes=990-2000", 1000, {206, 990, 10}},  // an end past the file stops at the file's end
      {"bytes=-2000", 1000, {206, 0, 1000}},     // a suffix longer than the file is the whole file
      {"BYTES=0-0", 1000, {206, 0, 1}},          // the unit in any case
      {" bytes=5-9 ", 1000, {206, 5, 5}},        // white space around
      {"bytes=1000-", 1000, {416, 0, 0}},        // starts at the end
      {"bytes=1000-2000", 1000, {416, 0, 0}},    // starts past the end
      {"bytes=-0", 1000, {416, 0, 0}},           // an empty suffix
      {"bytes=0-", 0, {416, 0, 0}},              // nothing to give of an empty file
      {"bytes=-5", 0, {416, 0, 0}},
      {std::nullopt, 0, {200, 0, 0}},           // an empty file whole
      {"bytes=5-4", 1000, {200, 0, 1000}},      // a backward range is ignored
      {"bytes=0-1,5-6", 1000, {200, 0, 1000}},  // several ranges: the whole file instead
      {"items=0-5", 1000, {200, 0, 1000}},      // another unit
      {"bytes=abc-", 1000, {200, 0, 1000}},     // not numbers
      {"bytes=+5-9", 1000, {200, 0, 1000}},
      {"bytes=5", 1000, {200, 0, 1000}},  // no dash
      {"bytes=-", 1000, {200, 0, 1000}},
      {"bytes=99999999999999999999-", 1000, {200, 0, 1000}},  // overflows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_range(c.header, c.size), c.expected) << (c.header ? *c.header : "(none)") << " of " << c.size;
  }
}

TEST(ByteRange, ContentRangeNamesThePartOrTheSize) {
  EXPECT_EQ(content_range({206, 0, 100}, 1000), "bytes 0-99/1000");
  EXPECT_EQ(content_range({206, 950, 50}, 1000), "bytes 950-999/1000");
  EXPECT_EQ(content_range({416, 0, 0}, 1000), "bytes */1000");
}

}  // namespace
}  // namespace vorn::app
