/*
 * Checks both directions of the Windows-1252 mapping: bytes to text, where valid UTF-8 passes
 * through unchanged and other input is read one byte per character, and characters back to bytes.
 */
#include "core/base/windows_1252.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorn {
namespace {

TEST(Utf8OrWindows1252, KeepsUtf8AndReadsAnyOtherBytesAsTheWindowsCodePage) {
  const struct {
    std::string_view bytes, text;
  } cases[] = {
      {"Caf\xc3\xa9 \xe2\x80\x93 ok", "Caf\u00e9 \u2013 ok"},  // UTF-8 stays as it is
      {"Caf\xe9 M\xfcller", "Caf\u00e9 M\u00fcller"},
      {"\x91it\x92s\x93 \x80\x85\x99\x9f", "\u2018it\u2019s\u201c \u20ac\u2026\u2122\u0178"},
      {"\x81\x8d\x8f\x90\x9d\xa0\xff", "\ufffd\ufffd\ufffd\ufffd\ufffd\u00a0\u00ff"},  // unset bytes
      {"\xc3\xa9\xe9", "\u00c3\u00a9\u00e9"},  // one bad byte makes the whole text single-byte
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_or_windows_1252(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(windows_1252_character(0x41), U'A');
  EXPECT_EQ(windows_1252_character(0x80), U'\u20AC');
}

TEST(Windows1252Byte, TakesEveryCharacterOfTheCodePageBackToItsByteAndNothingElse) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t c = windows_1252_character(static_cast<unsigned char>(byte));
    if (c == U'\uFFFD') continue;  // the five unset bytes
    EXPECT_EQ(windows_1252_byte(c), static_cast<std::uint8_t>(byte)) << byte;
  }
  // U+0080, U+0092 and U+009F share their numbers with bytes that the code page gives to other
  // characters (0x92 is U+2019), so a plain numeric cast would wrongly accept them. U+FFFD stands
  // in for unset bytes and must not turn back into one.
  for (const char32_t none : {U'\u0080', U'\u0092', U'\u009F', U'\uFFFD', U'\u0100', U'\u2028'}) {
    EXPECT_EQ(windows_1252_byte(none), std::nullopt) << static_cast<std::uint32_t>(none);
  }
}

}  // namespace
}  // namespace vorn
