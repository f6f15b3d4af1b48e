#include "core/spec/naming_pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

NamingPattern compiled(std::string_view pattern) {
  auto result = compile_naming_pattern(pattern);
  EXPECT_TRUE(result) << pattern << ": " << (result ? "" : result.error());
  return std::move(result).value();
}

TEST(NamingPattern, TitleAndVersionBecomeTheExpressionWrittenOut) {
  EXPECT_EQ(compiled("{title}_{version}").expression(), R"((?i)^(?P<title>.+?)_(?P<version>[^_\-]+?)$)");
  EXPECT_EQ(compiled("{TITLE} - {Bpm}").expression(), compiled("{title} - {bpm}").expression());
}

// The captured fields as "title=My_Song version=Clean", in the order of `NameFields`.
std::string described(const NameFields& fields) {
  std::string out;
  const auto add = [&out](std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      out += (out.empty() ? "" : " ") + std::string(name) + "=" + *value;
    }
  };
  add("title", fields.title);
  add("version", fields.version);
  add("bpm", fields.bpm);
  add("key", fields.key);
  add("isrc", fields.isrc);
  return out;
}

struct MatchCase {
  std::string_view pattern;
  std::string_view name;
  std::string_view fields;
};

TEST(NamingPattern, NamesThatFitGiveTheirFields) {
  const std::vector<MatchCase> cases = {
      {"{title}_{version}", "My_Song_Clean", "title=My_Song version=Clean"},
      {"{TITLE} - {Bpm}", "Night Drive - 120", "title=Night Drive bpm=120"},
      {"{title} - {bpm}", "Night Drive - 98.25", "title=Night Drive bpm=98.25"},
      {"{title}_{key}", "Song_F#m", "title=Song key=F#m"},
      {"{title}_{key}", "song_f#M", "title=song key=f#M"},
      {"{title}_{key}", "Song_B♭ minor", "title=Song key=B♭ minor"},
      {"{title}_{key}", "Song_C", "title=Song key=C"},
      {"{isrc}", "GB-ABC-24-12345", "isrc=GB-ABC-24-12345"},
      {"{isrc}", "gbabc2412345", "isrc=gbabc2412345"},
      {"{title}_{version}_{bpm}_{key}", "Theme_Underscore_90_Dmaj", "title=Theme version=Underscore bpm=90 key=Dmaj"},
      {"{n}_{title}", "07_Rain", "title=Rain"},
      {"{n}_{n}_{any}_{any}", "1_22_x_", ""},
      {" {title}", " Song", "title=Song"},
      // Letter case is ignored in literal text too, beyond ASCII.
      {"ÉTÉ_{title}", "été_Song", "title=Song"},
      // Digits of other scripts are digits.
      {"{title}_{bpm}", "Raga_١٢٠", "title=Raga bpm=١٢٠"},
      // A no-break space is white space between a key and its mode.
      {"{key}", "A\u00A0minor", "key=A\u00A0minor"},
      {"{any}", "", ""},
  };
  for (const auto& c : cases) {
    const auto matcher = compiled(c.pattern);
    const auto fields = matcher.match(c.name);
    ASSERT_TRUE(fields) << c.pattern << " against " << c.name;
    EXPECT_EQ(described(*fields), c.fields) << c.pattern << " against " << c.name;
    EXPECT_TRUE(matcher.matches(c.name)) << c.pattern << " against " << c.name;
  }
}

TEST(NamingPattern, NamesThatDontFitWholeAreRefused) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"{title}.mix", "Songxmix"},             // a dot is only a dot
      {"{title} - {bpm}", "Song-120"},         // the spaces around the hyphen must be there
      {"{title}_{version}", "Song_Full-Mix"},  // no hyphen in a version
      {"{title}_{version}", "Song"},
      {"{title}_{bpm}", "Song_1200"},  // two or three digits
      {"{title}_{bpm}", "Song_9"},
      {"{title}_{bpm}", "Song_120."},
      {"{title}_{key}", "Song_H"},
      {"{title}_{key}", "Song_Cm7"},
      {"{isrc}", "GB-ABC-24-1234"},
      {"{isrc}", "G1ABC2412345"},
      {"{n}_{title}", "A_Rain"},
      {" {title}", "Song"},        // leading white space is literal text
      {"Mix_{n}", "Old Mix_1"},    // anchored at the start
      {"Mix_{n}", "Mix_1 final"},  // and at the end
      {"{title}", ""},
      {"{title}", "two\nlines"},
  };
  for (const auto& [pattern, name] : cases) {
    const auto matcher = compiled(pattern);
    EXPECT_FALSE(matcher.matches(name)) << pattern << " against " << name;
    EXPECT_FALSE(matcher.match(name)) << pattern << " against " << name;
  }
}

// Specs often write the extension into the pattern; the file's own name is then what comes before it.
TEST(NamingPattern, AnAudioExtensionAtTheEndIsTheFilesNotItsName) {
  struct Case {
    std::string_view pattern;
    std::string_view name;       // what the matcher is compiled from
    std::string_view extension;  // empty: the pattern writes none
  };
  const std::vector<Case> cases = {
      {"{title}_{version}.wav", "{title}_{version}", "wav"},
      {"{title}_{version}.WAV", "{title}_{version}", "WAV"},
      {"{n} {title}.aif", "{n} {title}", "aif"},
      {"{title}.Flac", "{title}", "Flac"},
      {"{title}_v1.0.mp3", "{title}_v1.0", "mp3"},
      {"{title}_{version}", "{title}_{version}", ""},
      {"{title}.mix", "{title}.mix", ""},    // not an audio extension
      {"{title}.wav ", "{title}.wav ", ""},  // literal text after it
      {"{title}wav", "{title}wav", ""},      // no dot
      {"{title}.{version}", "{title}.{version}", ""},
      {".wav", ".wav", ""},  // nothing but an extension is a name
      {" .wav", " .wav", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto parts = split_naming_pattern(c.pattern);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
    const auto matcher = compiled(c.pattern);
    EXPECT_EQ(matcher.expression(), compiled(c.name).expression());
    EXPECT_EQ(matcher.extension(), c.extension);
  }
  // Only the last extension comes off.
  const auto twice = compiled("{title}.wav.wav");
  EXPECT_EQ(twice.extension(), "wav");
  EXPECT_TRUE(twice.matches("Song.wav"));
  EXPECT_FALSE(twice.matches("Song"));
}

TEST(NamingPattern, AFileMustHaveTheExtensionThePatternWrites) {
  const auto wav = compiled("{title}_{version}.WAV");
  EXPECT_TRUE(wav.takes_extension("wav"));
  EXPECT_TRUE(wav.takes_extension("Wav"));
  EXPECT_FALSE(wav.takes_extension("aif"));
  EXPECT_FALSE(wav.takes_extension("wave"));
  EXPECT_FALSE(wav.takes_extension(""));
  EXPECT_TRUE(wav.matches("Song_Clean"));

  const auto any = compiled("{title}_{version}");
  EXPECT_TRUE(any.takes_extension("aif"));
  EXPECT_TRUE(any.takes_extension(""));
}

TEST(NamingPattern, ExpressionCharactersInLiteralTextStandForThemselves) {
  const auto matcher = compiled(R"(a.b*c+(d)[e]^$|?\#-~_{n})");
  EXPECT_TRUE(matcher.matches(R"(a.b*c+(d)[e]^$|?\#-~_12)"));
  EXPECT_TRUE(matcher.matches(R"(A.B*C+(D)[E]^$|?\#-~_3)"));
  EXPECT_FALSE(matcher.matches(R"(axbbbc+(d)[e]^$|?\#-~_12)"));
  EXPECT_FALSE(matcher.matches(R"(a.b*cc(d)[e]^$|?\#-~_12)"));
  EXPECT_FALSE(matcher.matches("a.b*c+d[e]^$|?\\#-~_12"));
  // Text that reads as expression syntax is only text.
  const auto group_text = compiled("(?P<title>.+)_{version}");
  EXPECT_TRUE(group_text.matches("(?P<title>.+)_Clean"));
  EXPECT_FALSE(group_text.matches("Song_Clean"));
}

TEST(NamingPattern, ANameWithInvalidBytesIsReadWithReplacementCharacters) {
  const auto fields = compiled("{title}_{version}").match("So\xFFng_Clean");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->title, "So\uFFFDng");
  EXPECT_EQ(fields->version, "Clean");
}

TEST(NamingPattern, FaultyPatternsAreRefusedWithOneSentence) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "The naming pattern is empty."},
      {"  ", "The naming pattern is empty."},
      {"\u3000\t\u2028", "The naming pattern is empty."},
      {"{title", "A { in the naming pattern has no closing }."},
      {"{title}_{", "A { in the naming pattern has no closing }."},
      {"title}", "A } in the naming pattern has no opening {."},
      {"a}b{title}", "A } in the naming pattern has no opening {."},
      {"{title}_}", "A } in the naming pattern has no opening {."},
      // The first fault ends the reading.
      {"}{", "A } in the naming pattern has no opening {."},
      {"{Mix}}",
       "The naming pattern uses {mix}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      {"{}", "The naming pattern uses {}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      {"{ title }",
       "The naming pattern uses { title }, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      {"{a{b}",
       "The naming pattern uses {a{b}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      {"{ÉTÉ}",
       "The naming pattern uses {été}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      {"{title}_{title}", "The naming pattern couldn't be read."},
      {"{Key}_{KEY}", "The naming pattern couldn't be read."},
      {"{isrc}{n}{isrc}", "The naming pattern couldn't be read."},
      // A repeated field is found only once the whole pattern has been read without another fault.
      {"{title}_{title}_{", "A { in the naming pattern has no closing }."},
      {"{bpm}{BPM}{tempo}",
       "The naming pattern uses {tempo}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."},
      // Bytes that aren't UTF-8 are text the engine can't take.
      {"{title}_\xFF", "The naming pattern couldn't be read."},
      // An extension at the end takes nothing from what is refused.
      {"{title.wav", "A { in the naming pattern has no closing }."},
      {"title}.wav", "A } in the naming pattern has no opening {."},
      {"{title}_{title}.wav", "The naming pattern couldn't be read."},
  };
  for (const auto& [pattern, sentence] : cases) {
    const auto result = compile_naming_pattern(pattern);
    ASSERT_FALSE(result) << pattern;
    EXPECT_EQ(result.error(), sentence) << pattern;
  }
}

TEST(NamingPattern, APatternAskingForACharacterNoNameTakesIsReadWithACaution) {
  const std::string slash =
      "The naming pattern puts a \"/\" in file names, which no file name can hold: no file will fit it, and Make it "
      "pass can't rename files to it. Ask for a corrected spec.";
  const auto windows = [](std::string_view character) {
    return "The naming pattern puts a \"" + std::string(character) +
           "\" in file names, which Windows doesn't allow: Make it pass won't rename files to it, and a file that "
           "fits it can't be copied to Windows. Ask for a corrected spec.";
  };
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"{title}/{version}", slash},
      {"Mixes/{title}_{version}.wav", slash},
      // A "/" fits no system at all, so it is the one told, wherever it stands.
      {"{title}: {version}/{n}", slash},
      {"{title}:{version}", windows(":")},
      {"{title}\\{version}", windows("\\")},
      {"{title} <{version}>", windows("<")},
      {"{title}?{bpm}", windows("?")},
      {"{title}_{version}_{bpm}BPM", std::nullopt},
      {"{n}. {title} (Mix) [v2] #1 & 'x'.wav", std::nullopt},
      {"{title} \u00b7 {version} \u2013 {key}", std::nullopt},
  };
  for (const auto& [pattern, caution] : cases) {
    EXPECT_EQ(naming_pattern_caution(pattern), caution) << pattern;
    // Cautioned, not refused: a spec with such a pattern still opens as it did.
    EXPECT_TRUE(compile_naming_pattern(pattern)) << pattern;
  }
}

TEST(NamingPattern, APatternOverTheLengthCapIsRefused) {
  // The cap counts characters, not bytes: a thousand three-byte characters are taken.
  const std::string longest = "{title}" + repeated("♯", kMaxNamingPatternChars - 7);
  EXPECT_TRUE(compiled(longest).matches("Song" + repeated("♯", kMaxNamingPatternChars - 7)));

  const auto result = compile_naming_pattern(longest + "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The naming pattern is too long (more than 1,000 characters).");
  // As long as a whole spec file may be: refused by its length, not by running out of memory.
  const auto huge = compile_naming_pattern(repeated("{title}", 262144 / 7));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "The naming pattern is too long (more than 1,000 characters).");
}

// Patterns that would take a backtracking engine longer than the universe has left; a linear one answers at
// once, so these complete and give the right answers.
TEST(NamingPattern, HostilePatternsAreAnsweredAtOnce) {
  const std::string long_name = repeated("a", 20000);

  const auto fifty_any = compiled(repeated("{any}", 50) + "x");
  EXPECT_FALSE(fifty_any.matches(long_name));
  EXPECT_TRUE(fifty_any.matches(long_name + "x"));

  const auto fifty_numbers = compiled(repeated("{n}", 50) + "_");
  const std::string digits = repeated("1", 20000);
  EXPECT_FALSE(fifty_numbers.matches(digits));
  EXPECT_TRUE(fifty_numbers.matches(digits + "_"));

  // As many fields as the length cap leaves room for; each is as short as it can be, the first one first.
  const auto most_any = compiled("{title}" + repeated("{any}", 196) + "_{version}");
  EXPECT_FALSE(most_any.match(long_name));
  const auto fields = most_any.match(long_name + "_" + long_name);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->title, "a");
  EXPECT_EQ(fields->version, long_name);

  const auto versions = compiled("{title}-{version}-{any}{any}{any}{any}-{n}");
  EXPECT_FALSE(versions.matches(repeated("a-", 10000)));
}

}  // namespace
}  // namespace vorn::delivery
