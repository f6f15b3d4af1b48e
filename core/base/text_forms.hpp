#pragma once

// Text in one form whatever system typed it: composed characters and the marks that belong to a letter.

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

}  // namespace vorn
