#pragma once

// Text in one form whatever system typed it: composed characters, the marks that belong to a letter, and the key
// under which names are one file on disk.

#include <string>
#include <string_view>

namespace vorn {

// A character that belongs to the one before it: a combining mark (an accent written apart, as names made on a
// Mac carry them, a virama, a tone mark, a voicing mark) or a zero-width joiner or non-joiner. Cutting a word
// before one of these cuts a letter in half.
bool is_joining_mark(char32_t cp);

// The text in Unicode normalisation form C (composed), each invalid byte read as U+FFFD: "e" followed by U+0301
// becomes "é", so the same name typed on two systems is one text.
std::string unicode_nfc(std::string_view text);

// The key under which two file names are one file on a disk that ignores case and normalisation (Windows, macOS):
// `unicode_lower` of the name, in form C.
std::string file_name_key(std::string_view text);

}  // namespace vorn
