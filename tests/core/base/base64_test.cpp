#include "core/base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

using namespace std::string_view_literals;

TEST(Base64, EncodesThePublishedVectorsWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the last two letters of the alphabet
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text) << text;
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, EveryByteValueComesBackWhateverTheLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t length = 250; length <= 256; ++length) {
    const std::string piece = bytes.substr(0, length);
    const std::string text = base64_encode(piece);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), piece) << length;
  }
}

TEST(Base64, DecodingSkipsBlanksStopsAtTheFirstPadAndRefusesOtherCharacters) {
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {" Zm9v\tYmFy\r\n", "foobar"},
      {"Zm 9v\nYg", "foob"},  // missing padding is accepted
      {"Zg=", "f"},
      {"Zm8=*not read*", "fo"},  // the first "=" ends the input
      {"Zm8=Zm8=", "fo"},
      {"====", ""},
      {"", ""},
      {"Zm9v*", std::nullopt},
      {"Zm-9", std::nullopt},  // the URL-safe alphabet isn't this one
      {"Zm_9", std::nullopt},
      {"Zm9v\vYmFy", std::nullopt},  // only tab, line feed, carriage return and space are blanks
      {"Zm9\xc3\xa9v", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(base64_decode(text), bytes) << text;
}

}  // namespace
}  // namespace vorn
