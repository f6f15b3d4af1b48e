/*
 * Checks the text helpers with tables of inputs and expected results: sizes and numbers for
 * display, white space clean-up, ASCII case handling and markup escaping. Many rows sit at an
 * edge, such as a rounding tie, a length limit, the neighbours of the letter ranges, or bytes that
 * are not valid UTF-8. Each failure names its input, so a broken row can be found.
 */
#include "core/base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {
namespace {

// Units are decimal. The unit is chosen from the byte count before rounding, so 999'999'999 gives
// "1000 MB" and not "1.0 GB". Sizes that would round to zero still show "1 MB", and gigabytes are
// the largest unit.
TEST(FormatSize, GigabytesWithOneDecimalElseWholeMegabytes) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "1 MB"},
      {1, "1 MB"},
      {1'499'999, "1 MB"},
      {2'499'999, "2 MB"},
      {2'500'000, "2 MB"},  // ties go to even
      {3'500'000, "4 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'500'000'000, "1.5 GB"},
      {1'250'000'000, "1.2 GB"},
      {12'345'678'901, "12.3 GB"},
      {2'000'000'000'000, "2000.0 GB"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(format_size(bytes), expected) << bytes;
  }
}

// Groups are counted from the right, so the first may be short: the largest 64-bit value has 20
// digits and starts with a group of two.
TEST(GroupedDigits, PutsACommaBeforeEachGroupOfThree) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {768000, "768,000"},
      {1000000, "1,000,000"},
      {4294967295, "4,294,967,295"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(grouped_digits(value), expected) << value;
}

std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += part;
  }
  return out;
}

// The limit counts code points, not bytes: 120 two-byte letters keep all their 240 bytes. Trimming
// comes before the cut. Fifty "ab  " collapse to 149 characters without an end space, and the
// first 120 are forty "ab ", whose last space the cut exposes. Text with nothing but white space
// becomes no value, the same as a missing one.
TEST(CleanShortText, CollapsesWhiteSpaceAndKeepsTheFirst120Characters) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n  ", std::nullopt},
      {"\u3000\u00a0", std::nullopt},
      {"  Final\t\tmix\r\nfor  client ", "Final mix for client"},
      {"a\u00a0\u2003b", "a b"},
      {repeat("x", 120), repeat("x", 120)},
      {repeat("x", 121), repeat("x", 120)},
      {repeat("ab  ", 50), repeat("ab ", 40)},  // 200 bytes; the cut leaves the trailing space
      {repeat("\u00e9", 130), repeat("\u00e9", 120)},
      {repeat("\U0001F3B5 ", 70), repeat("\U0001F3B5 ", 60)},
  };
  for (const auto& [input, expected] : cases) {
    const auto cleaned = clean_short_text(input ? std::optional<std::string_view>(*input) : std::nullopt);
    EXPECT_EQ(cleaned, expected) << input.value_or("(none)");
  }
}

// The rows with NUL give their length, because a view made from the bare literal would stop at the
// first NUL and be empty.
TEST(TrimUnicodeSpace, DropsEveryKindOfSpaceAtTheEndsAndNothingElse) {
  const struct {
    std::string_view text, trimmed;
  } cases[] = {
      {" \t\nRock\r\n", "Rock"},
      {"\u3000\u00a0Jane Doe\u2009", "Jane Doe"},  // ideographic, no-break and thin spaces
      {"a \u00a0 b", "a \u00a0 b"},                // inner spaces stay
      {" \u2028 \t", ""},
      {"", ""},
      {" \xff ", "\xff"},                                            // an invalid byte is no space
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},  // NUL is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

TEST(AsciiLower, LowersAsciiLettersOnlyAndKeepsEveryOtherByte) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Kick_01.WAV", "kick_01.wav"},
      {"@[`{", "@[`{"},                                    // the neighbours of the letter ranges
      {"\xc3\x84RGER \xc3\xa4", "\xc3\x84rger \xc3\xa4"},  // "Ä" stays: only ASCII letters change
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
      {"\xff\xC0Z", "\xff\xC0z"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(ascii_lower(text), lower) << text;
  EXPECT_EQ(ascii_lower('Q'), 'q');
  // The single-character form keeps the same rule, also for a byte that is negative where char is
  // signed.
  EXPECT_EQ(ascii_lower('\xC4'), '\xC4');
}

// The second text is the ending looked for in the first, and an empty ending matches. '[' and '{'
// differ by 0x20, just as 'A' and 'a' do, so a comparison that only ignored that bit would wrongly
// match them.
TEST(EqualsIgnoringAsciiCase, MatchesAsciiLettersInEitherCaseAndNothingElse) {
  struct Case {
    std::string_view a, b;
    bool equal, ends_with;
  };
  const Case cases[] = {
      {"", "", true, true},
      {"Thumbs.DB", "thumbs.db", true, true},
      {"desktop.ini", "DESKTOP.INI", true, true},
      {"\xc3\x84", "\xc3\xa4", false, false},  // "Ä" and "ä" differ: not ASCII
      {"inf", "infinity", false, false},
      {"Delivery.VORNCHECK", ".vorncheck", false, true},
      {"vorncheck", "x.vorncheck", false, false},  // the end longer than the text
      {"A[", "a{", false, false},                  // '[' and '{' are no letters
      {"Kick L", " l", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ends_with_ignoring_ascii_case(c.a, c.b), c.ends_with) << c.a << " / " << c.b;
  }
}

// The quote mode affects quotes only; '&', '<' and '>' are escaped in each mode. "<a>" must give
// "&lt;a&gt;", so the ampersands that escaping adds are not escaped again within one call. A
// second call would escape them, so text should pass through once.
TEST(EscapeMarkup, EscapesTheMarkupCharactersAndTheQuotesAsked) {
  struct Case {
    std::string_view text;
    std::string_view kept, double_quote, both;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"Strings & Brass", "Strings &amp; Brass", "Strings &amp; Brass", "Strings &amp; Brass"},
      {"<a>", "&lt;a&gt;", "&lt;a&gt;", "&lt;a&gt;"},
      {"&lt;", "&amp;lt;", "&amp;lt;", "&amp;lt;"},  // escaped once more, never taken as an entity
      {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"it's", "it's", "it's", "it&apos;s"},
      {"\tcaf\xc3\xa9\n", "\tcaf\xc3\xa9\n", "\tcaf\xc3\xa9\n", "\tcaf\xc3\xa9\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markup(c.text, MarkupQuotes::Kept), c.kept) << c.text;
    EXPECT_EQ(escape_markup(c.text, MarkupQuotes::Double), c.double_quote) << c.text;
    EXPECT_EQ(escape_markup(c.text, MarkupQuotes::Both), c.both) << c.text;
  }
}

}  // namespace
}  // namespace vorn
