/*
 * Pins down the container-independent tag helpers: field names and key lookup, cleaning of stored
 * values, canonical words, list splitting and comparison. Most tests walk a table of input and
 * expected output, and print the input on failure so that the failing row can be found. Values
 * enter a tag set through insert_tag_if_absent, which cleans the text and leaves a field that is
 * already set alone. Stored keys become fields through field_from_key, and credit text becomes
 * entries through split_list_value. The tests share no state.
 */
#include "core/tags/tags.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::metadata {
namespace {

using namespace std::string_literals;

// The row number is cast straight to the enum, so the table has to follow the order of the
// enumerators, starting at 0. A field moved in the enum without moving its row fails here.
TEST(Tags, EachFieldHasItsDisplayNameAndGenericKeyAndIsFoundByTheKey) {
  struct Names {
    std::string_view display, key;
  };
  const Names names[] = {{"Title", "TITLE"},
                         {"Artist", "ARTIST"},
                         {"Album", "ALBUM"},
                         {"Composers", "VORN_COMPOSERS"},
                         {"Publishers", "VORN_PUBLISHERS"},
                         {"ISRC", "ISRC"},
                         {"ISWC", "ISWC"},
                         {"PRO", "PRO"},
                         {"Catalogue number", "CATALOGNUMBER"},
                         {"Description", "DESCRIPTION"},
                         {"BPM", "BPM"},
                         {"Key", "INITIALKEY"},
                         {"Genre", "GENRE"},
                         {"Mood", "MOOD"},
                         {"Instrumentation", "INSTRUMENTATION"},
                         {"Version type", "VERSIONTYPE"},
                         {"Explicit", "ITUNESADVISORY"},
                         {"Vocals", "VOCALS"},
                         {"Tempo feel", "TEMPOFEEL"},
                         {"Keywords", "KEYWORDS"}};
  // A field added to the enum without a row here stops the build instead of going untested.
  static_assert(std::size(names) == kTagFieldCount);
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    const auto field = static_cast<TagField>(code);
    EXPECT_EQ(display_name(field), names[code].display);
    EXPECT_EQ(generic_key(field), names[code].key);
    EXPECT_EQ(json_name(field), tag_field_name(field));
    // Looks the key up again to show that the mapping works in both directions: a key shared by
    // two fields would return the wrong one for one of them.
    EXPECT_EQ(field_from_key(names[code].key), field) << names[code].key;
  }
}

TEST(Tags, AStoredKeyIsMappedThroughTrimmingUpperCasingAndAliases) {
  // "composer" is an alias but the plural "composers" is not, although it is the field's display
  // name in upper or lower case. The private key "vorn_composers" does map. Trimming covers
  // Unicode spaces too: U+00A0 before "isrc" and U+2003 after it both go before the lookup.
  const std::pair<std::string_view, std::optional<TagField>> cases[] = {
      {" composer  ", TagField::Composers},
      {"Catalogue Number", TagField::CatalogueNumber},
      {"composers", std::nullopt},
      {"PUBLISHERS", std::nullopt},
      {"vorn_composers", TagField::Composers},
      {"tkey", TagField::Key},
      {"Comments", TagField::Description},
      {"organization", TagField::Publishers},
      {"Tempo", TagField::Bpm},
      {"catalog #", TagField::CatalogueNumber},
      {"tempo_feel", TagField::TempoFeel},
      {"Version Type", TagField::VersionType},
      {"itunesadvisory", TagField::Explicit},
      {"\u00a0isrc\u2003", TagField::Isrc},
      {"YEAR", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [key, field] : cases) EXPECT_EQ(field_from_key(key), field) << key;
}

TEST(Tags, InsertKeepsTheFirstCleanedNonEmptyValue) {
  Tags tags;
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first one.
  // Nothing is left after cleaning, so no entry is made and the title stays free for the next
  // insert.
  insert_tag_if_absent(tags, TagField::Title, " \0\0 \t"s);
  EXPECT_TRUE(tags.empty());

  insert_tag_if_absent(tags, TagField::Title, " \0Kick Drum\0\0 "s);
  // The title is already set by the line before, so this longer value is dropped, not merged or
  // preferred.
  insert_tag_if_absent(tags, TagField::Title, "Kick Drum, longer");
  insert_tag_if_absent(tags, TagField::Artist, "  Jane\u00a0");
  // NULs and white space mixed at the end all go, so the stored value trims to itself when read back.
  insert_tag_if_absent(tags, TagField::Album, "Ta\0\0\0\r\0 \0"s);
  EXPECT_EQ(tags, (Tags{{TagField::Title, "Kick Drum"}, {TagField::Artist, "Jane"}, {TagField::Album, "Ta"}}));
}

TEST(Tags, InsertTurnsLineBreaksIntoLineFeedsAndJoinsValuesBetweenNuls) {
  // A CR LF pair counts as one break and a lone CR as one break, so "two\r\rthree" gets two line
  // feeds. NULs between values become ", " after each part is trimmed and empty parts are skipped:
  // "\0 A \0\0 B\r\nC \0" gives "A, B\nC".
  const std::pair<std::string, std::string> cases[] = {
      {"Take 1\r\nTake 2", "Take 1\nTake 2"}, {"one\rtwo\r\rthree", "one\ntwo\n\nthree"}, {"a\r\n\r\n", "a"},
      {"CAT-1\0CAT-2"s, "CAT-1, CAT-2"},      {"\0 A \0\0 B\r\nC \0"s, "A, B\nC"},
  };
  for (const auto& [stored, read] : cases) {
    Tags tags;
    insert_tag_if_absent(tags, TagField::Description, stored);
    EXPECT_EQ(tags, (Tags{{TagField::Description, read}})) << stored;
    // Read back after a write, the value stays as it is.
    Tags again;
    insert_tag_if_absent(again, TagField::Description, read);
    EXPECT_EQ(again, tags) << stored;
  }
}

TEST(Tags, InsertReadsC1ControlsAsTheWindowsCharactersTheyWere) {
  // U+0080 to U+009F are read as Windows-1252 bytes, so U+0092 becomes the curly apostrophe
  // U+2019. U+0081 has no character in that code page and becomes U+FFFD. U+00A0 and U+00E9 lie
  // above the range and stay, as the third row shows.
  const std::pair<std::string, std::string> cases[] = {
      {"It\u0092s \u0093on\u0094 \u0096 \u0080"
       "5",
       "It\u2019s \u201con\u201d \u2013 \u20ac"
       "5"},
      {"\u0085\u0081x\u009f", "\u2026\ufffdx\u0178"},
      {"Caf\u00e9 \u00a0ok", "Caf\u00e9 \u00a0ok"},
  };
  for (const auto& [stored, read] : cases) {
    Tags tags;
    insert_tag_if_absent(tags, TagField::Title, stored);
    EXPECT_EQ(tags, (Tags{{TagField::Title, read}})) << stored;
  }
}

TEST(Tags, TypedWordsReadAsTheirCanonicalValues) {
  using Op = std::optional<std::string> (*)(std::string_view);
  // One table serves three functions through the op pointer. The name is there for the failure
  // message, since a function pointer would print as an address.
  struct Case {
    const char* name;
    Op op;
    std::string_view input;
    std::optional<std::string> expected;
  };
  // Matching is on whole words after trimming and case folding, so "instrumental." with its full
  // stop and "no  vocals" with two spaces give nothing. Explicit also takes advisory numbers: 1
  // and 4 are Yes, 0 and 2 are No, and 3 is unknown.
  const Case cases[] = {
      {"explicit", explicit_text, "3", std::nullopt},
      {"explicit", explicit_text, " 4 ", "Yes"},
      {"explicit", explicit_text, "1", "Yes"},
      {"explicit", explicit_text, "2", "No"},
      {"explicit", explicit_text, "0", "No"},
      {"explicit", explicit_text, "Not Explicit", "No"},
      {"explicit", explicit_text, "y", "Yes"},
      {"explicit", explicit_text, "CLEAN", "No"},
      {"explicit", explicit_text, "", std::nullopt},
      {"explicit", explicit_text, "maybe", std::nullopt},
      {"vocals", vocals_text, " vocals ", "With vocals"},
      {"vocals", vocals_text, "instrumental.", std::nullopt},
      {"vocals", vocals_text, "NO VOCALS", "Instrumental"},
      {"vocals", vocals_text, "With Vocal", "With vocals"},
      {"vocals", vocals_text, "no  vocals", std::nullopt},
      {"tempo feel", tempo_feel_text, "Up-Tempo", "Fast"},
      {"tempo feel", tempo_feel_text, "downtempo", std::nullopt},
      {"tempo feel", tempo_feel_text, "MID", "Medium"},
      {"tempo feel", tempo_feel_text, "\tslow\n", "Slow"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(c.input), c.expected) << c.name << " of \"" << c.input << '"';
}

TEST(Tags, YesNoWordsAreReadAfterTrimmingAndLowerCasing) {
  // This parser is narrower than explicit_text: "4" is Unknown here but Yes there. Extra words are
  // not ignored either, so "yes please" is Unknown.
  const std::pair<std::string_view, YesNo> cases[] = {
      {"", YesNo::Unknown},   {"E", YesNo::Yes},
      {" True ", YesNo::Yes}, {"explicit", YesNo::Yes},
      {"1", YesNo::Yes},      {"NOT EXPLICIT", YesNo::No},
      {"0", YesNo::No},       {"n", YesNo::No},
      {"4", YesNo::Unknown},  {"yes please", YesNo::Unknown},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_yes_no(input), expected) << '"' << input << '"';
}

TEST(Tags, ItemListsKeepDistinctItemsInOrderOfFirstAppearance) {
  // Semicolons, commas and NULs all separate items. In "Rock; rock ,Pop,,  " the second item
  // equals the first after trimming and case folding, so the first spelling stays, and the blank
  // pieces vanish.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Rock; rock ,Pop,,  ", {"Rock", "Pop"}},
      {"Strings\0Brass\0strings"s, {"Strings", "Brass"}},
      {" ; , ", {}},
      {"Ambient", {"Ambient"}},
      {"\u00c9t\u00e9, \u00e9t\u00e9", {"\u00c9t\u00e9", "\u00e9t\u00e9"}},  // only ASCII letters fold
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(split_items(input), expected) << input;
}

// Compares entries in order and field by field. The shares are compared exactly, which works
// because the expected values, such as 33.5, have an exact binary form.
bool same_entries(const std::vector<CreditEntry>& a, const std::vector<CreditEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].share != b[i].share || a[i].name != b[i].name || a[i].society != b[i].society || a[i].ipi != b[i].ipi) {
      return false;
    }
  }
  return true;
}

// Prints an absent part as "-", so an IPI that is present but empty shows as "ipi=" and can be
// told from a missing one.
std::string describe(const std::vector<CreditEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += "[" + e.name + " share=" + (e.share ? std::to_string(*e.share) : "-") +
           " society=" + e.society.value_or("-") + " ipi=" + e.ipi.value_or("-") + "]";
  }
  return out;
}

TEST(Tags, CreditListsSplitIntoNamesSharesSocietiesAndIpis) {
  // A share needs its percent sign directly after the number: "33,5%" is read as 33.5, while "33,5
  // %" stays part of the name. A piece that is just "50%" has no name and yields no entry. "(IPI)"
  // without a number gives an empty IPI, not an absent one.
  const std::pair<std::string, std::vector<CreditEntry>> cases[] = {
      {"Jane Doe (ASCAP, IPI 00123456789) 50%", {{50.0, "Jane Doe", "ASCAP", "00123456789"}}},
      {"Big Music Ltd 33,5%", {{33.5, "Big Music Ltd", std::nullopt, std::nullopt}}},
      {"Big Music Ltd 33,5 %", {{std::nullopt, "Big Music Ltd 33,5 %", std::nullopt, std::nullopt}}},
      {"A (ipi: i-000000229-7)", {{std::nullopt, "A", std::nullopt, "I-000000229-7"}}},
      {"50%", {}},
      {"A; B\nC",
       {{std::nullopt, "A", std::nullopt, std::nullopt},
        {std::nullopt, "B", std::nullopt, std::nullopt},
        {std::nullopt, "C", std::nullopt, std::nullopt}}},
      // The later share, society and IPI win; a lone "(" keeps the piece whole.
      {"Zo\u00eb 10% Smith (PRS, GEMA, IPI1, ipi 2) 20%", {{20.0, "Zo\u00eb Smith", "GEMA", "2"}}},
      {"Odd ( name 5%", {{5.0, "Odd ( name", std::nullopt, std::nullopt}}},
      {"Ann (IPI) x%", {{std::nullopt, "Ann x%", std::nullopt, ""}}},
      {" ; \n ;", {}},
  };
  for (const auto& [input, expected] : cases) {
    const auto entries = split_list_value(input);
    EXPECT_TRUE(same_entries(entries, expected)) << input << " gave " << describe(entries);
  }
  // The middle piece has a share but no name, so it adds nothing to the list of names.
  EXPECT_EQ(credit_names("Jane Doe (ASCAP) 50%; 50%; Big Music Ltd 50%"),
            (std::vector<std::string>{"Jane Doe", "Big Music Ltd"}));
}

TEST(Tags, AlnumOnlyKeepsAsciiLettersAndDigitsInUpperCase) {
  EXPECT_EQ(alnum_only("gb-abc-26-00012"), "GBABC2600012");
  // The letter é is dropped and not turned into E, because letters outside ASCII are not kept.
  EXPECT_EQ(alnum_only(" T-034.524.680-1 \u00e9"), "T0345246801");
  EXPECT_EQ(alnum_only("--"), "");
}

TEST(Tags, SetsAreEqualOnlyWithTheSameFieldsAndByteIdenticalValues) {
  const Tags base{{TagField::Title, "Kick"}, {TagField::Bpm, "120"}};
  EXPECT_TRUE(tags_equal(base, Tags(base)));
  // One trailing space is enough to make the sets differ, since the comparison does no cleaning of
  // its own.
  EXPECT_FALSE(tags_equal(base, Tags{{TagField::Title, "Kick "}, {TagField::Bpm, "120"}}));
  EXPECT_FALSE(tags_equal(base, Tags{{TagField::Title, "Kick"}}));
  EXPECT_FALSE(tags_equal(base, Tags{{TagField::Artist, "Kick"}, {TagField::Bpm, "120"}}));
}

}  // namespace
}  // namespace vorn::metadata
