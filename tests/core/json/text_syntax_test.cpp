/*
 * Pins how parse_tree treats JSON text: which sentence and place it reports for a syntax fault,
 * and which values it builds from good text. Most tests are tables whose rows run through failure,
 * which folds the result into one string. The overload that takes a maximum also returns how many
 * values it counted and whether that bound stopped it, and it must agree with the plain parse on
 * duplicate keys.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vorn::json {
namespace {

// Success becomes the word "parsed", which matches no fault sentence, so a table can hold good and
// bad texts in one outcome column.
std::string failure(std::string_view text) {
  auto tree = parse_tree(text);
  return tree ? "parsed" : tree.error().text();
}

TEST(JsonTextSyntax, NamesTheFaultAndWhereTheReaderStopped) {
  struct Case {
    std::string_view text;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e999", "number out of range at line 1 column 5"},
      {"-1e999", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"[\n1,\n\n2,\n]", "trailing comma at line 5 column 1"},
  };
  for (const auto& c : cases) {
    // The check doesn't stop the loop, and the streamed text names the row that failed.
    EXPECT_EQ(failure(c.text), c.sentence) << c.text;
  }
}

// A tree holds one value for each key, so an object that gives a key twice is refused, at any depth, rather than
// left holding only the later value; the bounded parse for senders that aren't trusted refuses it alike.
TEST(JsonTextSyntax, RefusesAnObjectThatGivesAKeyTwice) {
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  const Case cases[] = {
      {R"({"gain":-60,"gain":60})", "duplicate field `gain` at line 1 column 18"},
      {R"({"meta":{"bpm":"NaN","bpm":"120"}})", "duplicate field `bpm` at line 1 column 26"},
      {R"({"stems":[{"path":"a"},{"path":"b","path":"c"}]})", "duplicate field `path` at line 1 column 41"},
      {R"({"a":{"x":1},"a":null})", "duplicate field `a` at line 1 column 16"},
      {"{\n  \"name\": \"FIRST\",\n  \"name\": \"x\"\n}", "duplicate field `name` at line 3 column 8"},
      {R"({"a":1,"\u0061":2})", "duplicate field `a` at line 1 column 15"},
      {R"({"\u00e9":1,"é":2})", "duplicate field `é` at line 1 column 16"},
      {R"([{"path":"a"},{"path":"b"}])", "parsed"},
      {R"({"x":{"a":1},"y":{"a":2}})", "parsed"},
      {R"({"name":1,"Name":2,"NAME":3})", "parsed"},
      {R"({"a":1,"a ":2,"":3})", "parsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure(c.text), c.outcome);
    // No row holds anywhere near 1000 values, so the bound never comes into play and only the
    // duplicate rule decides the outcome.
    const BoundedTree bounded = parse_tree(c.text, 1000);
    EXPECT_EQ(bounded.tree ? "parsed" : bounded.tree.error().text(), c.outcome);
  }
}

TEST(JsonTextSyntax, LimitsNestingTo127Levels) {
  const std::string deep_enough = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(failure(deep_enough), "parsed");
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // The fault comes as the 128th opening bracket is read, so the closing half of the text is never
  // reached.
  EXPECT_EQ(failure(too_deep), "recursion limit exceeded at line 1 column 128");
}

// Every scalar, array and object is one value; an object's keys are not values of their own.
TEST(JsonTextSyntax, ABoundedParseBuildsNoMoreValuesThanAllowed) {
  struct Case {
    std::string_view text;
    std::size_t max_values;
    std::string outcome;
    std::size_t values;
  };
  // In the first text the outer object is value 1, the array 2, its numbers 3 and 4, the inner
  // object 5 and null 6. With a limit of 5 the parse stops at the first letter of null, column 21,
  // and reports 6 values: the one that broke the limit is counted.
  const Case cases[] = {
      {R"({"a":[1,2],"b":{"c":null}})", 6, "parsed", 6},
      {R"({"a":[1,2],"b":{"c":null}})", 5, "too many values at line 1 column 21", 6},
      {"[[],[],[]]", 4, "parsed", 4},
      {"[[],[],[]]", 3, "too many values at line 1 column 8", 4},
      {"\"one long string counts once\"", 1, "parsed", 1},
      {"[1,2", 10, "EOF while parsing a list at line 1 column 4", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const BoundedTree bounded = parse_tree(c.text, c.max_values);
    EXPECT_EQ(bounded.tree ? "parsed" : bounded.tree.error().text(), c.outcome);
    EXPECT_EQ(bounded.values, c.values);
    // The flag must be set only when the bound was hit. The last row fails on syntax with 3 values
    // counted, so its flag stays false.
    EXPECT_EQ(bounded.too_many_values, c.outcome.starts_with("too many values"));
  }

  // A text of millions of empty arrays stops being read one value past the bound.
  std::string flood = "[";
  for (int i = 0; i < 1'000'000; ++i) flood += "[],";
  // The loop leaves a comma behind, so one more empty array is needed before the closing bracket;
  // without it the text would end in a trailing comma.
  flood += "[]]";
  const BoundedTree stopped = parse_tree(flood, 1000);
  EXPECT_TRUE(stopped.too_many_values);
  EXPECT_EQ(stopped.values, 1001u);
}

TEST(JsonTextSyntax, KeepsIntegersApartFromFloats) {
  // A fraction or an exponent makes a float even when the value is whole. -0 becomes a float
  // because integers have no negative zero. 18446744073709551615 is the largest unsigned 64-bit
  // value; one more falls back to a float instead of failing.
  const auto tree = parse_tree(R"([5,-5,5.0,-0,1e2,18446744073709551615,18446744073709551616,-9223372036854775808])");
  ASSERT_TRUE(tree);
  const auto& a = *tree;
  EXPECT_TRUE(a[0].is_number_unsigned());
  // nlohmann's is_number_integer is also true for unsigned values, so the second half is needed to
  // show that -5 is stored as signed.
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
  EXPECT_TRUE(a[2].is_number_float());
  EXPECT_TRUE(a[3].is_number_float());
  // -0.0 == 0.0 is true, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(a[3].get<double>()));
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_EQ(a[5].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_EQ(a[7].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

TEST(JsonTextSyntax, UndoesEscapesIncludingSurrogatePairs) {
  // The raw string passes the backslashes on to the parser untouched. The pair d83c, dfb5 joins
  // into one character: 0x10000 + 0x3c * 0x400 + 0x3b5 = 0x1f3b5.
  const auto tree = parse_tree(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud83c\udfb5"])");
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)[0].get<std::string>(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ((*tree)[1].get<std::string>(), "\u00e9\U0001F3B5");
}

TEST(JsonTextSyntax, ReadsTinyNumbersAsZeroAndHugeExponentsOfZeroAsZero) {
  // Values too small for a double round to zero, keeping their sign, while values too large such
  // as 1e999 are refused. With zero digits in front, even an enormous exponent leaves zero.
  const auto tree = parse_tree("[1e-400, -1e-400, 0e99999999999]");
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)[0].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit((*tree)[1].get<double>()));
  EXPECT_EQ((*tree)[2].get<double>(), 0.0);
}

}  // namespace
}  // namespace vorn::json
