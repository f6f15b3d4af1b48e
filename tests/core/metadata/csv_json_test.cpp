/*
 * Pins down the JSON shapes of sheet columns, links, templates, table files and import results,
 * both as written and as read. Reading goes through two helpers: read_argument parses the text
 * into a tree and converts the tree to a type, and failure_of turns the outcome into a sentence to
 * compare. The expected texts are exact down to key order and wording, so a renamed key or a
 * reworded message shows up here.
 */
#include "core/metadata/csv_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::metadata {
namespace {

// Keeps syntax apart from meaning: the text has to be valid JSON, and the error handed back comes
// only from turning the tree into T. Cases for malformed JSON therefore don't belong in these
// tests.
template <class T>
std::expected<T, json::Error> read_argument(std::string_view text) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree) << text;
  return json::read_tree<T>(*tree);
}

// Gives the word "read" when the conversion succeeds, so input that should have been refused fails
// the comparison with a readable value.
template <class T>
std::string failure_of(std::string_view text) {
  const auto read = read_argument<T>(text);
  return read ? "read" : read.error().text();
}

TEST(SheetJson, ColumnsWriteTheirTargetKindFirst) {
  const std::vector<Column> columns = {
      {"ISRC", FieldColumn{TagField::Isrc}}, {"Notes", IgnoreColumn{}}, {"Parent", ParentTitleColumn{}}};
  EXPECT_EQ(json::write_compact(columns).value(), R"([{"header":"ISRC","target":{"kind":"field","field":"isrc"}},)"
                                                  R"({"header":"Notes","target":{"kind":"ignore"}},)"
                                                  R"({"header":"Parent","target":{"kind":"parentTitle"}}])");
  EXPECT_EQ(json::write_compact(std::vector<Column>{}).value(), "[]");
  const auto empty = read_argument<std::vector<Column>>("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(SheetJson, ColumnsReadInEitherKeyOrderAndAsArrays) {
  // The second column is written as an array, whose values are taken in the order header, target.
  // The third carries an unknown key, extra, which is passed over and not refused.
  const auto read = read_argument<std::vector<Column>>(
      R"([{"target":{"field":"catalogueNumber","kind":"field"},"header":"Cat"},)"
      R"(["Path",{"kind":"path"}],{"header":"V","target":{"kind":"versionOf"},"extra":1}])");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ(std::get<FieldColumn>((*read)[0].target).field, TagField::CatalogueNumber);
  EXPECT_EQ((*read)[1].header, "Path");
  EXPECT_TRUE(std::holds_alternative<PathColumn>((*read)[1].target));
  EXPECT_TRUE(std::holds_alternative<VersionOfColumn>((*read)[2].target));
}

TEST(SheetJson, AColumnTargetWithoutContentTakesNoFieldButNull) {
  struct Case {
    std::string target;
    std::string expected;  // the kind read, or the start of the failure
  };
  // A target may be an object or an array of kind and content. For a kind without content, a null
  // field counts as absent but a real one is refused, and the array still needs its second place:
  // ["relation",null] reads while ["fileName"] fails with length 1. Unknown keys such as header
  // don't matter.
  const Case cases[] = {
      {R"({"kind":"fileName"})", "fileName"},
      {R"({"kind":"fileName","field":null})", "fileName"},
      {R"({"kind":"ignore","header":"x"})", "ignore"},
      {R"(["relation",null])", "relation"},
      {R"(["field","isrc"])", "field"},
      {R"({"kind":"fileName","field":"title"})", "invalid"},
      {R"({"kind":"FileName"})", "unknown variant `FileName`"},
      {R"(["fileName"])", "invalid length 1"},
  };
  // The order must match the alternatives of ColumnTarget, because the variant's index picks the
  // name.
  static const char* const kinds[] = {"fileName",    "path",       "field",     "relation",
                                      "parentTitle", "parentFile", "versionOf", "ignore"};
  for (const auto& c : cases) {
    const auto read = read_argument<std::vector<Column>>(R"([{"header":"h","target":)" + c.target + "}]");
    const std::string got = read ? kinds[read->at(0).target.index()] : read.error().text();
    EXPECT_TRUE(got.starts_with(c.expected)) << c.target << " gave " << got;
  }
}

TEST(SheetJson, RefusesMalformedColumnsLinksAndTemplates) {
  struct Case {
    std::string text, sentence;
  };
  // Most of these give only the start of the sentence, since the check below uses starts_with. The
  // unknown kind colour is spelt out to the end so that the list of permitted kinds is checked
  // too. Names are case-sensitive: isrc is a field and ISRC isn't.
  const Case columns[] = {
      {R"({"header":"x"})", "invalid type: map, expected a sequence"},
      {R"([{"header":"x"}])", "missing field `target`"},
      {R"([{"header":"x","target":{"field":"isrc"}}])", "missing field `kind`"},
      {R"([{"header":"x","target":{"kind":"field"}}])", "missing field `field`"},
      {R"([{"header":"x","target":{"kind":"field","field":"ISRC"}}])", "unknown variant `ISRC`"},
      {R"([{"header":"x","target":{"kind":"colour"}}])",
       "unknown variant `colour`, expected one of `fileName`, `path`, `field`, `relation`, `parentTitle`, "
       "`parentFile`, `versionOf`, `ignore`"},
      {R"([["x"]])", "invalid length 1, expected struct Column with 2 elements"},
      {R"([3])", "invalid type: integer `3`, expected struct Column"},
  };
  for (const auto& c : columns) {
    EXPECT_TRUE(failure_of<std::vector<Column>>(c.text).starts_with(c.sentence))
        << c.text << ": " << failure_of<std::vector<Column>>(c.text);
  }
  // The link as a whole may be null, but its members may not: a null version is a wrong type, and
  // a version left out is a missing field. These sentences are compared in full.
  const Case links[] = {
      {R"({"relation":"a","parentTitle":"b","parentFile":"c"})", "missing field `version`"},
      {R"({"relation":"a","parentTitle":"b","parentFile":"c","version":null})",
       "invalid type: null, expected a string"},
      {R"(["a","b","c"])", "invalid length 3, expected struct Link with 4 elements"},
      {R"("link")", "invalid type: string \"link\", expected struct Link"},
  };
  for (const auto& c : links) EXPECT_EQ(failure_of<std::optional<Link>>(c.text), c.sentence) << c.text;
  // Nulls are allowed inside rowFiles, yet the key itself can't be left out.
  const Case templates[] = {
      {R"({"headers":["a"],"rows":[[1]],"rowFiles":[null]})", "invalid type: integer `1`, expected a string"},
      {R"({"headers":["a"],"rows":"x","rowFiles":[]})", "invalid type: string \"x\", expected a sequence"},
      {R"({"headers":["a"],"rows":[]})", "missing field `rowFiles`"},
  };
  for (const auto& c : templates) EXPECT_EQ(failure_of<std::optional<Template>>(c.text), c.sentence) << c.text;
}

TEST(SheetJson, NullStandsForNoLinkAndNoTemplateAndNoRowFile) {
  const auto no_link = read_argument<std::optional<Link>>("null");
  ASSERT_TRUE(no_link);
  // Two layers are at work: the expected says the text was read, and the optional inside it says
  // there is no link. Testing no_link alone would pass for a real link as well.
  EXPECT_FALSE(*no_link);
  const auto sheet = read_argument<std::optional<Template>>(
      R"({"headers":["File","Title"],"rows":[["a.wav","A"],["x"]],"rowFiles":["a.wav",null]})");
  ASSERT_TRUE(sheet && *sheet);
  EXPECT_EQ((*sheet)->row_files, (std::vector<std::optional<std::string>>{"a.wav", std::nullopt}));
  // The row is shorter than the headers and stays that way; reading doesn't pad it.
  EXPECT_EQ((*sheet)->rows[1], (CsvRow{"x"}));

  const auto files = read_argument<std::vector<TableFile>>(
      R"([{"relPath":"a.wav","meta":{"title":"A"},"link":null},)"
      R"({"relPath":"b.wav","meta":{},"link":{"relation":"r","parentTitle":"p","parentFile":"f","version":"v"}}])");
  ASSERT_TRUE(files) << files.error().text();
  EXPECT_FALSE((*files)[0].link);
  EXPECT_EQ((*files)[0].meta.at(TagField::Title), "A");
  EXPECT_EQ((*files)[1].link->parent_file, "f");
}

TEST(SheetJson, AnImportWritesUnmatchedRowsWithNulls) {
  const std::vector<TableFile> files = {{"a.wav", {}, std::nullopt}};
  // The second row names a file that isn't in the table. It keeps its number and its values in the
  // output, with null for relPath and matchedBy, and the same null stands at its place in the
  // template's rowFiles. Rows are numbered from 1 without the header.
  const auto imported = import_tags_csv("File,Mood\na.wav,Calm\nzz.wav,Dark\n", files, std::nullopt);
  ASSERT_TRUE(imported);
  EXPECT_EQ(json::write_compact(*imported).value(),
            R"({"headers":["File","Mood"],)"
            R"("columns":[{"header":"File","target":{"kind":"fileName"}},)"
            R"({"header":"Mood","target":{"kind":"field","field":"mood"}}],)"
            R"("rows":[{"row":1,"relPath":"a.wav","matchedBy":"file name","values":{"mood":"Calm"}},)"
            R"({"row":2,"relPath":null,"matchedBy":null,"values":{"mood":"Dark"}}],)"
            R"("filesWithoutRow":[],"notes":["1 row didn't match a file in the table."],)"
            R"("template":{"headers":["File","Mood"],"rows":[["a.wav","Calm"],["zz.wav","Dark"]],)"
            R"("rowFiles":["a.wav",null]}})");
}

}  // namespace
}  // namespace vorn::metadata
