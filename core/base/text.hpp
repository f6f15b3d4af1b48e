#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// Bytes as UTF-8, with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text for people: its bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Decodes one scalar value at `pos`, advancing it; an invalid sequence yields U+FFFD and skips one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// The first `limit` characters (code points) of a text.
std::string first_characters(std::string_view text, std::size_t limit);

// UTF-8 text as UTF-16 code units; characters beyond the basic plane become surrogate pairs and invalid bytes
// U+FFFD.
std::u16string utf16_units(std::string_view text);

// The number of scalar values (each invalid byte counted as one), as a text's width in a plain-text file.
std::size_t code_point_count(std::string_view text);

// Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// The text without the Unicode white space at either end (an invalid byte is no space and stays).
std::string_view trim_unicode_space(std::string_view text);

// A letter (Alphabetic property) or a number of any script: what a word is made of.
bool is_word_character(char32_t cp);

}  // namespace vorn

namespace vorn {

// ASCII letters lower-cased, every other byte (UTF-8 sequences included) kept as it is: for words the program
// itself spells in ASCII (keys, extensions, fixed names), where "Ä" must not start matching "ä".
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// The same bytes once ASCII letters are lower-cased on both sides.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view end);

// The quotes `escape_markup` writes as entities besides "&", "<" and ">": none for text between tags, the double
// quote for attributes written in double quotes, both for values that either quoting must hold.
enum class MarkupQuotes { Kept, Double, Both };

// Text for XML or HTML, in one pass: "&" as "&amp;", "<" as "&lt;", ">" as "&gt;", and the quotes `quotes` names
// as "&quot;" and "&apos;". Every other byte is kept as it is.
std::string escape_markup(std::string_view text, MarkupQuotes quotes);

// Full Unicode lower-casing (root locale), each invalid byte read as U+FFFD.
std::string unicode_lower(std::string_view text);

// Full Unicode upper-casing (root locale): "ß" becomes "SS". Invalid bytes as in `unicode_lower`.
std::string unicode_upper(std::string_view text);

// A size for people: "1.5 GB" from a gigabyte up, whole megabytes below ("1 MB" at the least).
std::string format_size(std::uint64_t bytes);

// A whole number for people, its digits in groups of three: "768,000".
std::string grouped_digits(std::uint64_t value);

// Items as a sentence lists them: "Drums", "Drums and Bass", "Drums, Bass and Keys".
std::string joined_with_and(std::span<const std::string> items);

// Every byte but ASCII letters, digits and "-._~" as "%XX": the text as one component of a link (a mailto
// field, a relative link's file name), where a "#", "?", "%" or "/" is text and not part of the link.
std::string percent_encode(std::string_view text);

// A short note as one line: white space runs become one space, trimmed, cut to 120 characters; none when empty.
std::optional<std::string> clean_short_text(std::optional<std::string_view> text);

}  // namespace vorn
