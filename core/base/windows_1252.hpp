#pragma once

// Windows code page 1252, the single-byte encoding Western Windows programs write: ISO-8859-1 but for its quotes,
// dashes, euro sign and a few letters in 0x80..0x9F.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The character a byte stands for in the code page: the byte itself for ASCII and 0xA0..0xFF, the code page's
// characters for 0x80..0x9F, and U+FFFD for the five bytes it leaves unset.
char32_t windows_1252_character(unsigned char byte);

// The byte that stands for a character in the code page, if one does: the way back of windows_1252_character
// (none for U+0080..U+009F, which the code page gives other characters, nor for U+FFFD).
std::optional<std::uint8_t> windows_1252_byte(char32_t c);

// Bytes as UTF-8: as they are when they already are UTF-8, else every byte as its Windows-1252 character. For
// text whose encoding isn't recorded, where bytes that aren't UTF-8 almost always come from a Windows program.
std::string utf8_or_windows_1252(std::string_view bytes);

}  // namespace vorn
