#include "core/base/file_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vorn {
namespace {

struct NameCase {
  std::string input;
  std::string expected;
};

void expect_names(const std::vector<NameCase>& cases) {
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(safe_file_name(input), expected) << "input: \"" << input << "\"";
  }
}

TEST(NameWithinBytes, CutsBetweenCharactersOnly) {
  const struct {
    std::string name;
    std::size_t limit;
    std::string kept;
  } cases[] = {
      {"Mix", 10, "Mix"},
      {"Mix", 3, "Mix"},
      {"Mixes", 3, "Mix"},
      {"\u00e9\u00e9", 3, "\u00e9"},            // a two-byte character the limit falls inside goes whole
      {"a\u97f3\u97f3", 6, "a\u97f3"},          // and a three-byte one
      {"\U0001F3B5x", 3, ""},                   // a four-byte one at the start leaves nothing
      {"abe\u0301", 4, "ab"},                   // an accent written apart goes with its letter
      {"a\U0001F468\u200D\U0001F469", 9, "a"},  // and a joined emoji whole
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(name_within_bytes(c.name, c.limit), c.kept) << c.name << " " << c.limit;
}

TEST(SafeFileName, ReplacesForbiddenAndControlCharacters) {
  expect_names({
      {"Mix: Final", "Mix- Final"},
      {"What?", "What-"},
      {"a\"b*c/d:e<f>g?h\\i|j", "a-b-c-d-e-f-g-h-i-j"},
      {"Kick\x01Snare", "Kick Snare"},
      {"Kick\x7FSnare", "Kick Snare"},
      {"Kick\u0085Snare", "Kick Snare"},       // C1 control, also whitespace
      {"Kick\u009FSnare", "Kick Snare"},       // last C1 control
      {"Kick\u00A0Snare", "Kick Snare"},       // no-break space is whitespace, not control
      {"Kick\u00A1Snare", "Kick\u00A1Snare"},  // first character after the C1 block stays
      {"Bass\xFFLine", "Bass\uFFFDLine"},
  });
}

TEST(SafeFileName, CollapsesWhitespaceRuns) {
  expect_names({
      {"Verse\t\nTwo", "Verse Two"},
      {"  Lead   Vocal  ", "Lead Vocal"},
      {"Lead\u3000\u2003Vocal", "Lead Vocal"},
      {"Lead\u200BVocal", "Lead\u200BVocal"},  // zero-width space is not White_Space
  });
}

TEST(SafeFileName, TrimsDotsAndSpacesFromBothEnds) {
  expect_names({
      {"Take 3.", "Take 3"},
      {". .Take. . ", "Take"},
      {"..hidden", "hidden"},
      {"Take 3.wav", "Take 3.wav"},
      {"a . b", "a . b"},
  });
}

TEST(SafeFileName, EmptyResultBecomesUntitled) {
  expect_names({{"", "Untitled"}, {"   ", "Untitled"}, {"...", "Untitled"}, {". \t.\n", "Untitled"}});
}

TEST(SafeFileName, MarksWindowsDeviceNames) {
  expect_names({
      {"CON", "CON_"},
      {"AUX", "AUX_"},
      {"aux", "aux_"},
      {"Nul.mix", "Nul_.mix"},
      {"prn", "prn_"},
      {"COM1.wav", "COM1_.wav"},
      {"com0", "com0_"},
      {"LPT9", "LPT9_"},
      {"con.backup", "con_.backup"},
      {"CON.tar.gz", "CON_.tar.gz"},
      {"  con.  ", "con_"},  // decided after trimming
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"LPT", "LPT"},
      {"COMX", "COMX"},
      {"COM\u0661", "COM\u0661"},  // only ASCII digits make a port
      {"my CON", "my CON"},
      {"wav.CON", "wav.CON"},
  });
}

TEST(SafeFileName, KeepsAtMostOneHundredCharacters) {
  const std::string hundred(100, 'a');
  std::string space_at_hundred(99, 'a');
  space_at_hundred += " and more";
  std::string greek;
  for (int i = 0; i < 150; ++i) {
    greek += "\u03B1";  // two bytes each
  }
  std::string greek_hundred;
  for (int i = 0; i < 100; ++i) {
    greek_hundred += "\u03B1";
  }
  std::string dots_and_spaces;
  for (int i = 0; i < 48; ++i) {
    dots_and_spaces += " .";
  }
  expect_names({
      {std::string(150, 'a'), hundred},
      {hundred, hundred},
      {space_at_hundred, std::string(99, 'a')},
      {std::string(99, 'a') + ".wav", std::string(99, 'a')},  // no dot left at the end by the cut
      {std::string(99, 'a') + ". Remix", std::string(99, 'a')},
      {std::string(98, 'a') + " . Remix", std::string(98, 'a')},
      {"COM1" + dots_and_spaces + " x", "COM1_"},  // a device name once the cut's dots and spaces go
      {greek, greek_hundred},
      {"CON." + std::string(120, 'b'), "CON_." + std::string(95, 'b')},
  });
}

// A cut at 100 characters or 200 bytes that falls inside a character as people see it moves back to its start.
TEST(SafeFileName, NeverCutsACharacterInHalf) {
  const auto times = [](int n, const std::string& piece) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // five scalars, 18 bytes
  const std::string han = "\u6F22";                                         // three bytes
  expect_names({
      {std::string(99, 'a') + "e\u0301 Lead", std::string(99, 'a')},    // an accent written apart
      {std::string(98, 'c') + family + " Lead", std::string(98, 'c')},  // a joined emoji
      {std::string(96, 'c') + family + " Lead", std::string(96, 'c')},
      {std::string(80, 'c') + family + " Lead", std::string(80, 'c') + family + " Lead"},
      {std::string(99, 'a') + "\u0915\u094D\u0937", std::string(99, 'a')},  // a virama and what it joins
      {times(66, han) + "\u3099x", times(65, han)},                         // the 200-byte cut
      {std::string(99, 'a') + "b Lead", std::string(99, 'a') + "b"},        // a plain cut stays where it was
      {"e" + times(120, "\u0301"), "e" + times(99, "\u0301")},              // one character longer than the room
  });
}

// A name may take 255 bytes; with room left for an extension and a staging suffix, 200 bytes of UTF-8 are kept,
// cut between characters.
TEST(SafeFileName, KeepsAtMost200BytesOfUtf8) {
  const auto times = [](int n, const std::string& piece) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string han = "\u6F22";       // three bytes
  const std::string note = "\U0001F3B5";  // four bytes
  expect_names({
      {times(80, han), times(66, han)},
      {times(66, han), times(66, han)},
      {"a" + times(80, han), "a" + times(66, han)},
      {"ab" + times(80, han), "ab" + times(66, han)},
      {"abc" + times(80, han), "abc" + times(65, han)},
      {times(60, note), times(50, note)},
      {times(66, han) + " " + han, times(66, han)},  // the cut falls after the space, which goes
      {times(66, han) + " .x", times(66, han)},      // and after a dot, which goes too
  });
  EXPECT_LE(safe_file_name(times(120, han) + ".wav").size(), 200u);
}

// The words after a title tell sibling files apart ("60", "30", "15"): a long title is cut before them, never
// they from it.
TEST(SafeFileNameWithSuffix, CutsTheTextAndKeepsTheSuffixWhole) {
  const std::string title =
      "Symphony No. 9 in D minor, Op. 125 'Choral': IV. Presto - Allegro assai - Andante maestoso - "
      "Allegro ma non tanto";
  std::set<std::string> names;
  for (const char* version : {" 60", " 30", " 15"}) {
    const std::string name = safe_file_name(title, version);
    EXPECT_TRUE(name.ends_with(version)) << name;
    EXPECT_EQ(name.size(), 100u) << name;  // ASCII: characters and bytes alike
    EXPECT_EQ(name, safe_file_name(title.substr(0, 97)) + version);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);

  const std::string han = "\u6F22";  // three bytes
  std::string long_han;
  for (int i = 0; i < 80; ++i) long_han += han;
  const std::string cut = safe_file_name(long_han, "-30-0123456789ab");
  EXPECT_TRUE(cut.ends_with("-30-0123456789ab")) << cut;
  EXPECT_LE(cut.size(), 200u);

  struct Case {
    std::string text;
    std::string suffix;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Short enough: the name of the two joined, as it always was.
      {"Song", " 60", "Song 60"},
      {"  Mr.  ", "_Stem: Bass", "Mr. _Stem- Bass"},
      {"", " 15", "15"},
      // Cut: the text made safe alone, then the suffix with its forbidden characters replaced.
      {std::string(99, 'a') + " b", " 60", std::string(97, 'a') + " 60"},
      {std::string(120, 'a') + "...", ": 30", std::string(96, 'a') + "- 30"},
      {"   " + std::string(120, 'b'), "_Drums", std::string(94, 'b') + "_Drums"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.text, c.suffix), c.expected) << c.text;
}

TEST(NameAndSuffixWithinBytes, LeavesRoomForTheSuffixAndACount) {
  std::string u;
  for (int i = 0; i < 120; ++i) u += "\u00FC";  // 240 bytes
  const struct {
    std::string name;
    std::string suffix;
    std::string made;
  } cases[] = {
      {"Session", " (fixed)", "Session (fixed)"},        {"", ".zip", ".zip"},
      {u, " (fixed)", u.substr(0, 230) + " (fixed)"},    {u, "", u.substr(0, 238)},
      {u, std::string(250, 's'), std::string(250, 's')},
  };
  for (const auto& c : cases) {
    const auto made = name_and_suffix_within_bytes(c.name, c.suffix);
    EXPECT_EQ(made, c.made) << c.suffix;
    EXPECT_LE(made.size() + 16, std::max<std::size_t>(255, c.suffix.size() + 16));
  }
}

TEST(SafeFileNameAround, ShortensTheTextSoWhatSurroundsItStaysWhole) {
  const auto stem = [](std::string part) {
    return [part](std::string_view title) { return std::string(title) + "_" + part + "_120_Am"; };
  };
  const std::string title =
      "Symphony No. 9 in D minor, Op. 125 Choral: IV. Presto - Allegro assai (Live at the Royal Albert Hall 2026)";
  std::set<std::string> names;
  for (const char* part : {"Drums", "Bass", "Keys"}) {
    const std::string name = safe_file_name_around(title, stem(part));
    EXPECT_TRUE(name.ends_with(std::string("_") + part + "_120_Am")) << name;
    EXPECT_TRUE(name.starts_with("Symphony No. 9 in D minor, Op. 125 Choral- IV.")) << name;
    EXPECT_LE(name.size(), 100u) << name;
    EXPECT_GE(name.size(), 98u) << name;  // only as much of the title goes as must
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);

  struct Case {
    std::string text;
    std::string expected;
  };
  const auto around = [](std::string_view text) { return "[" + std::string(text) + "] 60"; };
  const std::vector<Case> cases = {
      // Short enough: the name as the pattern makes it.
      {"Song", "[Song] 60"},
      // A space left at the cut goes with it, and the title is cut between characters.
      {std::string(94, 'a') + " bc", "[" + std::string(94, 'a') + "] 60"},
  };
  EXPECT_EQ(safe_file_name_around(cases[0].text, around), cases[0].expected);
  EXPECT_EQ(safe_file_name_around(cases[1].text, around), cases[1].expected);
  std::string han;
  for (int i = 0; i < 80; ++i) han += "\u6F22";  // three bytes each
  const std::string cut = safe_file_name_around(han, around);
  EXPECT_TRUE(cut.ends_with("] 60")) << cut;
  EXPECT_LE(cut.size(), 200u);
  EXPECT_EQ((cut.size() - 5) % 3, 0u) << cut;  // whole characters only
  // The title gives way between characters as people see them: an accent written apart stays with its letter.
  const std::string accented = std::string(94, 'a') + "e\u0301e\u0301";
  EXPECT_EQ(safe_file_name_around(accented, around), "[" + std::string(94, 'a') + "] 60");
  // When even an empty text leaves too long a name, it is the whole name cut as a safe name is.
  const auto too_long = [](std::string_view text) { return std::string(text) + std::string(120, 'z'); };
  EXPECT_EQ(safe_file_name_around("Song", too_long), safe_file_name("Song" + std::string(120, 'z')));
}

TEST(FileStem, DropsOnlyTheLastExtensionAndKeepsHiddenNamesWhole) {
  const std::vector<NameCase> cases = {
      {"Chapter 1.mp3", "Chapter 1"},
      {"Chapter.1.mp3", "Chapter.1"},
      {".mp3", ".mp3"},
      {".hidden.wav", ".hidden"},
      {"Intro", "Intro"},
      {"Intro.", "Intro"},
      {"", ""},
  };
  for (const auto& [name, stem] : cases) {
    EXPECT_EQ(file_stem(name), stem) << "name: \"" << name << "\"";
  }
}

TEST(LowerFileExtension, TheLastExtensionInAsciiLowerCase) {
  const std::vector<NameCase> cases = {
      {"Kick.WAV", "wav"},
      {"Mix.Final.Mp3", "mp3"},
      {"Report.PDF", "pdf"},
      {".PDF", ""},  // a hidden file with no extension
      {"..", ""},
      {"Intro.", ""},
      {"Intro", ""},
      {"", ""},
      {"Take.\xc3\x84IFF", "\xc3\x84iff"},  // only ASCII letters change
  };
  for (const auto& [name, extension] : cases) {
    EXPECT_EQ(lower_file_extension(name), extension) << "name: \"" << name << "\"";
  }
}

}  // namespace
}  // namespace vorn
