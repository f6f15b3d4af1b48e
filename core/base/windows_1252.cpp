/*
 * Maps between Windows-1252 bytes and characters, and turns bytes of unrecorded encoding into
 * UTF-8. One table serves both directions: the way back searches it through the forward function,
 * so the two can't disagree.
 */
#include "core/base/windows_1252.hpp"

#include "core/base/text.hpp"

namespace vorn {

namespace {
constexpr char32_t kUnset = 0xFFFD;
}

char32_t windows_1252_character(unsigned char byte) {
  // The code page's characters for 0x80..0x9F; its five unset bytes read as U+FFFD rather than as C1 controls,
  // which no tag or sheet means.
  static constexpr char32_t kHighControls[32] = {
      U'\u20AC', kUnset,    U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
      U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', kUnset,    U'\u017D', kUnset,
      kUnset,    U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
      U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', kUnset,    U'\u017E', U'\u0178',
  };
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

std::optional<std::uint8_t> windows_1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  // Without this, U+FFFD would match the first unset entry in the search below and come back as
  // byte 0x81.
  if (c == kUnset) return std::nullopt;
  for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
    if (windows_1252_character(static_cast<unsigned char>(byte)) == c) return static_cast<std::uint8_t>(byte);
  }
  return std::nullopt;
}

std::string utf8_or_windows_1252(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  // Lossy decoding leaves valid UTF-8 unchanged, so a difference means an invalid sequence: a lone
  // 0xE9 becomes U+FFFD, differs, and is reread as "é".
  if (text == bytes) return text;
  text.clear();
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(text, windows_1252_character(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace vorn
