/*
 * Follows a tag sheet from bytes to rows to tags and back. The tests start with splitting and
 * quoting text, go on to guessing what columns mean and filling cells from a file, and then run
 * whole imports and exports, where rows are matched to files and the import's own columns and
 * sheet serve as the template for writing it again. Decoding of file bytes and saving to disk are
 * checked separately. Many tests are tables of cases whose order matters, because row numbers in
 * the expected notes and results come from it.
 */
#include "core/metadata/csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/tags/tag_limits.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

using namespace std::string_literals;
using Rows = std::vector<CsvRow>;

// Names a target for comparison, with the field added where there is one: FieldColumn{Genre} gives
// "field:genre", an ignored column just "ignore".
std::string kind_of(const ColumnTarget& target) {
  // Indexed by the variant's position, so a new alternative in ColumnTarget needs its name at the
  // same place here.
  static const char* const kinds[] = {"fileName",    "path",       "field",     "relation",
                                      "parentTitle", "parentFile", "versionOf", "ignore"};
  std::string kind = kinds[target.index()];
  if (const auto* field = std::get_if<FieldColumn>(&target)) kind += ":" + std::string(json_name(field->field));
  return kind;
}

std::vector<std::string> kinds_of(const std::vector<Column>& columns) {
  std::vector<std::string> kinds;
  for (const auto& column : columns) kinds.push_back(kind_of(column.target));
  return kinds;
}

Column field_column(std::string header, TagField field) { return {std::move(header), FieldColumn{field}}; }

TEST(CsvReading, ChoosesTheSeparatorFromTheFirstLine) {
  struct Case {
    std::string text;
    Rows rows;
  };
  // The separator is chosen once and then holds for the whole text. In the first case comma and
  // semicolon stand at one each, the semicolon wins the tie, and the commas in both rows stay
  // inside their cells. The tab wins its tie with the comma in the same way, and it is also the
  // choice when the first line has no separator.
  const Case cases[] = {
      // one comma and one semicolon: the semicolon
      {"a,b;c\nx;y,z\n", {{"a,b", "c"}, {"x", "y,z"}}},
      // one tab and one comma: the tab
      {"a\tb,c\n1\t2,3", {{"a", "b,c"}, {"1", "2,3"}}},
      // a single column: the tab, so a comma later on stays in its cell
      {"Title\nSong, Remix\n", {{"Title"}, {"Song, Remix"}}},
      // a byte-order mark changes nothing
      {"\xEF\xBB\xBFTitle;Artist\r\nA;B\r\n", {{"Title", "Artist"}, {"A", "B"}}},
      {"Title;Artist\r\nA;B\r\n", {{"Title", "Artist"}, {"A", "B"}}},
      // lines ended by CR alone: the whole text is the first line when the separator is counted
      {"Title\rSong, Remix\rX", {{"Title"}, {"Song", " Remix"}, {"X"}}},
      // separators inside quotes on the first line don't count
      {"\"a;b\",c,d\n1,2,3", {{"a;b", "c", "d"}, {"1", "2", "3"}}},
      {"\"Writer; Publisher\",Title\nA,B", {{"Writer; Publisher", "Title"}, {"A", "B"}}},
      {"\"a,b\";c\n1;2", {{"a,b", "c"}, {"1", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_csv_rows(c.text), c.rows) << c.text;
}

TEST(CsvReading, ReadsQuotesLineEndsAndBlankLines) {
  struct Case {
    std::string text;
    Rows rows;
  };
  // Most texts begin with the line a,b to fix the comma as separator before the part under test.
  // Rows keep the length they were written with: a last line holding one quoted cell gives one
  // cell, while "c," gives two, the second empty.
  const Case cases[] = {
      {"a,b\n\"say \"\"hi\"\"\",\"1,\n2\"\n", {{"a", "b"}, {"say \"hi\"", "1,\n2"}}},
      // a space before the opening quote makes the quote text
      {"a,b\n \"q\",z\n", {{"a", "b"}, {" \"q\"", "z"}}},
      // text right after a closing quote joins the cell
      {"a,b\n\"ab\"c,d\n", {{"a", "b"}, {"abc", "d"}}},
      {"a,b\nx\"y,z\n", {{"a", "b"}, {"x\"y", "z"}}},
      // CR LF, CR alone and LF alone end rows alike; a last line without a line end is kept
      {"a,b\r\nc,d\re,f\ng,h", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
      // blank lines are dropped, a line of one separator is two empty cells
      {"a,b\n\n\r\n,\n", {{"a", "b"}, {"", ""}}},
      {"a,b\n\"x\"", {{"a", "b"}, {"x"}}},
      {"a,b\nc,", {{"a", "b"}, {"c", ""}}},
      {"", {}},
      {"\xEF\xBB\xBF\r\n\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_csv_rows(c.text), c.rows) << c.text;
}

TEST(CsvWriting, QuotesOnlyTheCellsThatNeedItAndEndsEveryRowWithCrLf) {
  struct Case {
    std::string cell, written;
  };
  // Both comma and semicolon call for quotes, whichever one separates the cells, and so do quotes,
  // line breaks and spaces at either end. A tab inside a cell doesn't.
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"a;b", "\"a;b\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"tab\there", "tab\there"},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  // The second cell, x, shows that the quotes end with the cell and that the separator follows
  // them. The byte-order mark is expected in front of the output each time.
  for (const auto& c : cases) {
    EXPECT_EQ(write_csv_rows({{c.cell, "x"}}), "\xEF\xBB\xBF" + c.written + ",x\r\n") << c.cell;
  }
  // The mark stands once at the start, not before each row. Its literal is closed before the a,
  // which would otherwise be read as another hex digit.
  EXPECT_EQ(write_csv_rows({{"a"}, {"b"}}),
            "\xEF\xBB\xBF"
            "a\r\nb\r\n");

  // Cells that could be changed on the way: a separator, outer spaces, two quotes in a row that
  // are written as four, a CR LF inside a cell and an empty cell. Reading must give back each of
  // them exactly.
  const Rows tricky = {{"h1", "h2", "h3"}, {"a,b", " x ", "q\"\"q"}, {"line\r\nbreak", "", "semi;colon"}};
  EXPECT_EQ(read_csv_rows(write_csv_rows(tricky)), tricky);
}

// The headers form one sheet, so each result depends on the ones before it. file_name is ignored
// because it has the same letters as File Name, which already took that target, and Title is
// ignored because Name was taken as the title first. Moving or inserting a case can change the
// outcome of later ones.
TEST(SheetColumns, AreRecognisedByTheirLettersAndDigits) {
  struct Case {
    std::string header, kind;
  };
  // In sheet order: a target met a second time is ignored, except for the list fields.
  const Case cases[] = {
      {"File Name", "fileName"},
      {"file_name", "ignore"},
      {"PATH", "path"},
      {"Genre 1", "field:genre"},
      {"Genre 2", "field:genre"},
      {"Artist", "field:artist"},
      {"Artist", "ignore"},
      {"Version", "field:versionType"},
      {"Cat. No.", "field:catalogueNumber"},
      {"Parent Track", "parentTitle"},
      {"Composers with splits", "field:composers"},
      {"Whatever", "ignore"},
      {"Mood 1", "field:mood"},
      {"Mood-2", "field:mood"},
      {"Relationship", "relation"},
      {"Search Keywords", "field:keywords"},
      {"Performing Rights Organization", "field:pro"},
      {"BPM \u2669", "field:bpm"},
      {"T\u00edtulo", "ignore"},
      {"Name", "field:title"},
      {"Title", "ignore"},
  };
  std::vector<std::string> headers;
  for (const auto& c : cases) headers.push_back(c.header);
  const auto columns = guess_columns(headers);
  ASSERT_EQ(columns.size(), std::size(cases));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].header, cases[i].header);
    EXPECT_EQ(kind_of(columns[i].target), cases[i].kind) << i << " " << cases[i].header;
  }
}

TEST(SheetCells, SpreadAListFieldOverItsColumns) {
  struct Case {
    std::size_t genre_columns;
    std::vector<std::string> cells;
  };
  // With one column the value is written as the file holds it, semicolon included. With more it is
  // split at commas and semicolons: two columns get Pop and then the rest joined again as "Rock,
  // Soul", and four get one item each with the spare cell left empty.
  const Case cases[] = {
      {1, {"Pop, Rock; Soul"}},
      {2, {"Pop", "Rock, Soul"}},
      {4, {"Pop", "Rock", "Soul", ""}},
  };
  TableFile file{"Album/Night.wav", {{TagField::Genre, "Pop, Rock; Soul"}}, std::nullopt};
  for (const auto& c : cases) {
    std::vector<Column> columns(c.genre_columns, field_column("Genre", TagField::Genre));
    std::vector<std::string> cells;
    // value() throws on an absent cell, so this also requires that a column with a field yields a
    // cell even when it has nothing to put there.
    for (const auto& cell : file_cells(columns, file)) cells.push_back(cell.value());
    EXPECT_EQ(cells, c.cells) << c.genre_columns;
  }
}

TEST(SheetCells, GiveNameLinkAndNothingForIgnoredColumns) {
  // Two kinds of nothing are told apart here. An ignored column gives no cell at all, which lets
  // an export keep the sheet's own text, while a file without a link or an album gives an empty
  // cell, which is written as empty.
  const std::vector<Column> columns = {{"File", FileNameColumn{}},        {"Path", PathColumn{}},
                                       {"Skip", IgnoreColumn{}},          {"Rel", RelationColumn{}},
                                       {"Parent", ParentTitleColumn{}},   {"Parent file", ParentFileColumn{}},
                                       {"Version of", VersionOfColumn{}}, field_column("Album", TagField::Album)};
  const TableFile linked{"A/B/Night (Instrumental).wav", {}, Link{"version", "Night", "Night.wav", "Instrumental"}};
  const std::vector<std::optional<std::string>> linked_cells = {"Night (Instrumental).wav",
                                                                "A/B/Night (Instrumental).wav",
                                                                std::nullopt,
                                                                "version",
                                                                "Night",
                                                                "Night.wav",
                                                                "Instrumental",
                                                                ""};
  EXPECT_EQ(file_cells(columns, linked), linked_cells);
  // The file lies at the top of the folder, so its name and its path are the same text.
  const TableFile unlinked{"Night.wav", {{TagField::Album, "Dark"}}, std::nullopt};
  const std::vector<std::optional<std::string>> unlinked_cells = {"Night.wav", "Night.wav", std::nullopt, "",
                                                                  "",          "",          "",           "Dark"};
  EXPECT_EQ(file_cells(columns, unlinked), unlinked_cells);
}

// A sheet as a music-library platform hands it out: semicolons, a byte-order mark, several genre and mood
// columns, a line break inside a description and a column nobody uses.
const std::string kLibrarySheet =
    "\xEF\xBB\xBF"
    "Filename;Track Title;Artist;Composers with splits;Publisher;ISRC;BPM;Genre 1;Genre 2;Mood;Keywords;"
    "Description;Internal ID\r\n"
    "Night Drive.wav;Night Drive;The Vorns;\"Ann Lee (PRS, IPI 123) 50%; Bo Ray 50%\";Vorn Music;GB-ABC-26-00001;"
    "120;Synthwave;Pop;Dark;night, city;\"Driving; at night\r\nwith \"\"lights\"\"\";77\r\n"
    "Sunrise.wav;Sunrise;The Vorns;Ann Lee;;GB-ABC-26-00002;92;Ambient;;Calm, Hopeful;;;78\r\n";

// The files sit in a folder the sheet doesn't mention and have no tags, so neither a path nor a
// title tag can match them; the Filename column has to do it.
std::vector<TableFile> library_files() {
  return {{"Album/Night Drive.wav", {}, std::nullopt}, {"Album/Sunrise.wav", {}, std::nullopt}};
}

TEST(TagSheets, ImportThenExportKeepsEveryValueOfALibrarySheet) {
  const auto files = library_files();
  const auto first = import_tags_csv(kLibrarySheet, files, std::nullopt);
  ASSERT_TRUE(first) << core_error_message(first.error());
  EXPECT_TRUE(first->notes.empty());
  ASSERT_EQ(first->rows.size(), 2u);
  // The whole map is compared, so an extra field fails as well. The two genre columns come
  // together as "Synthwave, Pop", the line break and the quotes inside the description survive,
  // and the ISRC keeps its dashes, since the import takes over the text as typed.
  const Tags night = {{TagField::Title, "Night Drive"},
                      {TagField::Artist, "The Vorns"},
                      {TagField::Composers, "Ann Lee (PRS, IPI 123) 50%; Bo Ray 50%"},
                      {TagField::Publishers, "Vorn Music"},
                      {TagField::Isrc, "GB-ABC-26-00001"},
                      {TagField::Description, "Driving; at night\r\nwith \"lights\""},
                      {TagField::Bpm, "120"},
                      {TagField::Genre, "Synthwave, Pop"},
                      {TagField::Mood, "Dark"},
                      {TagField::Keywords, "night, city"}};
  EXPECT_EQ(first->rows[0].values, night);
  EXPECT_EQ(first->rows[0].rel_path, "Album/Night Drive.wav");
  EXPECT_EQ(first->rows[1].values.at(TagField::Mood), "Calm, Hopeful");

  // The files now carry what the sheet said; the sheet written again from them reads back the same.
  auto tagged = files;
  // Pairs files and rows by index, which works because the sheet lists its rows in the order of
  // library_files.
  for (std::size_t i = 0; i < tagged.size(); ++i) tagged[i].meta = first->rows[i].values;
  // Passing the first import's sheet as the template is what carries the Internal ID column
  // through, since no file holds that value.
  const std::string exported = export_tags_csv(tagged, first->columns, first->sheet);
  // No columns are given, so they are guessed afresh from the exported headers. This shows that
  // the headers as well as the values survive the journey.
  const auto second = import_tags_csv(exported, files, std::nullopt);
  ASSERT_TRUE(second) << core_error_message(second.error());
  EXPECT_EQ(second->headers, first->headers);
  ASSERT_EQ(second->rows.size(), first->rows.size());
  for (std::size_t i = 0; i < first->rows.size(); ++i) {
    EXPECT_EQ(second->rows[i].values, first->rows[i].values) << i;
    EXPECT_EQ(second->rows[i].rel_path, first->rows[i].rel_path) << i;
  }
  // The column nobody maps keeps the sheet's own text.
  EXPECT_EQ(second->sheet.rows[0].back(), "77");
  EXPECT_EQ(second->sheet.rows[1].back(), "78");
}

TEST(TagSheets, FormulaLikeValuesAreWrittenAsTheFilesHoldThemAndComeBackUnchanged) {
  // The sheet holds the same values as the files: a library's ingest matches its rows to files by name and title.
  const std::vector<std::string> values = {"=SUM(A1:A9)", "+44 20 7946", "-3 dB",    "@home",
                                           "'quoted",     "'=typed",     "''-twice", "plain"};
  std::vector<TableFile> files;
  for (std::size_t i = 0; i < values.size(); ++i) {
    files.push_back({values[i] + ".wav", {{TagField::Description, values[i]}}, std::nullopt});
  }
  const std::vector<Column> columns = {{"File", FileNameColumn{}}, field_column("Description", TagField::Description)};
  const std::string exported = export_tags_csv(files, columns, std::nullopt);
  const auto rows = read_csv_rows(exported);
  ASSERT_EQ(rows.size(), values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Row 0 is the header, hence i + 1. The file name goes through the same cell writing as the
    // description, so both are checked.
    EXPECT_EQ(rows[i + 1][0], values[i] + ".wav");
    EXPECT_EQ(rows[i + 1][1], values[i]);
  }

  const auto imported = import_tags_csv(exported, files, std::nullopt);
  ASSERT_TRUE(imported);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(imported->rows[i].values.at(TagField::Description), values[i]);
    EXPECT_EQ(imported->rows[i].rel_path, files[i].rel_path);
  }
}

TEST(TagSheets, RowsAreMatchedByPathThenFileNameThenTitle) {
  // Chosen so that each step of the matching has something it can't decide: two files named
  // Night.wav in different folders, two names that differ in letter case only, and two Drum files
  // that share a stem but not an extension. Some have no title tag and can be found by title only
  // through their stem.
  const std::vector<TableFile> files = {
      {"Album/Night.wav", {{TagField::Title, "Night Drive"}}, std::nullopt},
      {"Demos/Night.wav", {{TagField::Title, "Night Sketch"}}, std::nullopt},
      {"Mixes/Beat.wav", {}, std::nullopt},
      {"Mixes/beat.wav", {}, std::nullopt},
      {"Stems/Sunrise Bass.flac", {}, std::nullopt},
      {"Extras/.Intro", {}, std::nullopt},
      {"Kit/Drum.wav", {}, std::nullopt},
      {"Kit/Drum.aiff", {}, std::nullopt},
  };
  struct Case {
    std::string path, file_name, title;
    std::optional<std::string> rel_path;
    std::optional<std::string> by;
  };
  // The columns are tried from left to right, and by names the one that decided. A path may use
  // backslashes and any letter case. A path that finds nothing gives way to the file name, whose
  // folder part is dropped: Elsewhere\SUNRISE BASS.FLAC still finds the file in Stems. A title of
  // Night decides nothing, because two files have that stem.
  const Case cases[] = {
      {"demos\\NIGHT.WAV", "", "", "Demos/Night.wav", "path"},
      {"Nowhere/x.wav", "Elsewhere\\SUNRISE BASS.FLAC", "", "Stems/Sunrise Bass.flac", "file name"},
      {"", "sunrise bass", "", "Stems/Sunrise Bass.flac", "file name"},
      // letter case alone decides before the stems, which two files share
      {"", "DRUM.WAV", "", "Kit/Drum.wav", "file name"},
      // a name whose only dot leads it is its own stem
      {"", ".intro.wav", "", "Extras/.Intro", "file name"},
      // the same name in two folders: the name can't decide, the title does
      {"", "Night.wav", "night drive", "Album/Night.wav", "title"},
      // names that differ only in letter case: the exact spelling decides, any other spelling can't
      {"", "beat.wav", "", "Mixes/beat.wav", "file name"},
      {"", "BEAT.wav", "", std::nullopt, std::nullopt},
      {"", "Beat.WAV", "beat", std::nullopt, std::nullopt},
      {"", "", "Sunrise Bass", "Stems/Sunrise Bass.flac", "title"},
      {"", "", "Night", std::nullopt, std::nullopt},
  };
  std::vector<CsvRow> rows = {{"Path", "File Name", "Title"}};
  for (const auto& c : cases) rows.push_back({c.path, c.file_name, c.title});
  const auto imported = import_tags_csv(write_csv_rows(rows), files, std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Data rows count from 1, so the first one after the header is row 1.
    EXPECT_EQ(imported->rows[i].row, i + 1);
    EXPECT_EQ(imported->rows[i].rel_path, cases[i].rel_path) << i;
    EXPECT_EQ(imported->rows[i].matched_by, cases[i].by) << i;
    EXPECT_EQ(imported->sheet.row_files[i], cases[i].rel_path) << i;
  }
  // These two are the files no row settled on, in the order of the file list: the rows close to
  // Mixes/Beat.wav were too ambiguous to match, and Drum.aiff lost to the exact extension.
  EXPECT_EQ(imported->files_without_row, (std::vector<std::string>{"Mixes/Beat.wav", "Kit/Drum.aiff"}));
}

TEST(TagSheets, APathTakesTheFileSpeltExactlySoAndRefusesOneThatOnlyLetterCaseCouldDecide) {
  const std::vector<TableFile> files = {
      {"Mixes/Song.wav", {}, std::nullopt},
      {"Mixes/song.wav", {}, std::nullopt},
      {"Stems/Bass.wav", {}, std::nullopt},
  };
  struct Case {
    std::string path, file_name;
    std::optional<std::string> rel_path;
  };
  // A path that could mean two files ends the search for its row, whereas one that finds nothing
  // passes it on to the next column. MIXES/SONG.WAV is therefore refused even though its file name
  // cell, Song.wav, would settle on one file.
  const Case cases[] = {
      {"Mixes/song.wav", "", "Mixes/song.wav"},  // the exact spelling wins over a file listed before it
      {"Mixes/Song.wav", "", "Mixes/Song.wav"},
      {"stems\\BASS.WAV", "", "Stems/Bass.wav"},  // one file in any letter case is that file
      // two files in other letter cases: refused, even where the file name column would pick one
      {"MIXES/SONG.WAV", "Song.wav", std::nullopt},
      {"Stems/Drums.wav", "", std::nullopt},
  };
  std::vector<CsvRow> rows = {{"Path", "File name", "Artist"}};
  for (const auto& c : cases) rows.push_back({c.path, c.file_name, "Ann"});
  const auto imported = import_tags_csv(write_csv_rows(rows), files, std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(imported->rows[i].rel_path, cases[i].rel_path) << cases[i].path;
    EXPECT_EQ(imported->sheet.row_files[i], cases[i].rel_path) << cases[i].path;
  }
  // The ambiguous path is the fourth data row and gets its own sentence. The count after it says
  // 1, not 2: it covers Stems/Drums.wav and leaves out the row already explained.
  EXPECT_EQ(imported->notes,
            (std::vector<std::string>{"Row 4 is for MIXES/SONG.WAV, which could be Mixes/Song.wav or Mixes/song.wav: "
                                      "the names differ only in letter case. Write the path exactly as the file's; "
                                      "the row was left out.",
                                      "1 row didn't match a file in the table."}));
}

TEST(TagSheets, NamesMatchWhetherTheirAccentsAreComposedOrWrittenApart) {
  // "é" as one character (as typed on most systems) and as "e" with a combining accent (as a Mac stores names)
  const std::string composed = "Caf\u00e9/R\u00e9sum\u00e9.wav";
  const std::string apart = "Cafe\u0301/Re\u0301sume\u0301.wav";
  // One file stores its accents apart and the other composed, so the cases have to match in both
  // directions. The expected rel_path is the spelling of the file list and never that of the
  // sheet, because it has to name the file as it is stored.
  const std::vector<TableFile> files = {
      {apart, {{TagField::Title, "Zo\u00eb"}}, std::nullopt},
      {"Mixes/Na\u00efve.wav", {}, std::nullopt},
  };
  struct Case {
    std::string path, file_name, title;
    std::optional<std::string> rel_path;
    std::optional<std::string> by;
  };
  // Folding letter case and joining accents have to work together, as the second case needs both
  // at once. The last one matches by title through the stem, although that file has a title tag of
  // its own, Zoë.
  const Case cases[] = {
      {composed, "", "", apart, "path"},
      {"CAF\u00e9/r\u00e9sum\u00e9.WAV", "", "", apart, "path"},
      {"", "R\u00e9sum\u00e9.wav", "", apart, "file name"},
      {"", "r\u00e9sum\u00e9", "", apart, "file name"},
      {"", "Nai\u0308ve.wav", "", "Mixes/Na\u00efve.wav", "file name"},
      {"", "", "Zoe\u0308", apart, "title"},
      {"", "", "Re\u0301sume\u0301", apart, "title"},
  };
  std::vector<CsvRow> rows = {{"Path", "File name", "Title"}};
  for (const auto& c : cases) rows.push_back({c.path, c.file_name, c.title});
  const auto imported = import_tags_csv(write_csv_rows(rows), files, std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(imported->rows[i].rel_path, cases[i].rel_path) << i;
    EXPECT_EQ(imported->rows[i].matched_by, cases[i].by) << i;
  }
  EXPECT_TRUE(imported->files_without_row.empty());
}

TEST(TagSheets, ACellLargerThanAnyTagValueIsLeftOutWithASentenceAndTheRestOfTheSheetImports) {
  const std::vector<TableFile> files = {{"a.wav", {}, std::nullopt}, {"b.wav", {}, std::nullopt}};
  // Sits exactly on the limit. The first row adds one byte, y, and goes over it, while the second
  // row uses the text as it is and must be accepted.
  const std::string largest(kLargestSheetCell, 'x');
  const std::string sheet = "File,Title,Artist\na.wav," + largest + "y,Ann\nb.wav," + largest + ",Bob\n";
  const auto imported = import_tags_csv(sheet, files, std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->rows.size(), 2u);
  EXPECT_EQ(imported->rows[0].rel_path, "a.wav");
  // Only the cell that is too large is lost: its row still matches a.wav and keeps the artist.
  EXPECT_EQ(imported->rows[0].values, (Tags{{TagField::Artist, "Ann"}}));
  EXPECT_EQ(imported->rows[1].rel_path, "b.wav");
  EXPECT_EQ(imported->rows[1].values, (Tags{{TagField::Title, largest}, {TagField::Artist, "Bob"}}));
  EXPECT_EQ(imported->notes, (std::vector<std::string>{"Row 1, column 2 (Title) holds 16,777,216 bytes, more than a "
                                                       "tag value can be (at most 16,777,215); that cell was left "
                                                       "out."}));
  // The import's copy of the sheet has an empty cell in that place. The cell is blanked and not
  // removed, so Ann stays in the third column under her header.
  EXPECT_EQ(imported->sheet.rows[0], (CsvRow{"a.wav", "", "Ann"}));
}

TEST(TagSheets, AQuoteNeverClosedIsNamedAndItsCellLeftOut) {
  const std::vector<TableFile> files = {
      {"a.wav", {}, std::nullopt}, {"b.wav", {}, std::nullopt}, {"c.wav", {}, std::nullopt}};
  struct Case {
    std::string sheet;
    std::vector<Tags> values;  // per data row
    std::vector<std::string> notes;
  };
  // In the first case the open quote swallows the lines for b.wav and c.wav, so a single row is
  // left, matched by its file name but without values. In the second, Two stands before the open
  // quote and is kept, and b.wav is row 2 because the blank line isn't counted. The third breaks
  // in the header, so its note has no column name to give and no data rows remain.
  const Case cases[] = {
      // a stray quote on the first data row takes the rows after it into its cell
      {"File,Title,Artist\na.wav,\"Heroes,Bowie\nb.wav,Two,Ann\nc.wav,Three,Bob\n",
       {{}},
       {"Row 1, column 2 (Title) opens a double quote that is never closed, so the rest of the sheet was read as "
        "that one cell: that cell was left out and no row after it was read. Close the quote and import the sheet "
        "again."}},
      // after a blank line, on the last row, the rows before it come in whole
      {"File;Title;Artist\r\na.wav;One;Ann\r\n\r\nb.wav;Two;\"Bob\r\n",
       {{{TagField::Title, "One"}, {TagField::Artist, "Ann"}}, {{TagField::Title, "Two"}}},
       {"Row 2, column 3 (Artist) opens a double quote that is never closed, so the rest of the sheet was read as "
        "that one cell: that cell was left out and no row after it was read. Close the quote and import the sheet "
        "again."}},
      {"File,\"Title\na.wav,One\n",
       {},
       {"The header row, column 2 opens a double quote that is never closed, so the rest of the sheet was read as "
        "that one cell: that cell was left out and no row after it was read. Close the quote and import the sheet "
        "again."}},
      // a quote closed by the last character of the text is closed
      {"File,Title\na.wav,\"One, Two\"", {{{TagField::Title, "One, Two"}}}, {}},
  };
  for (const auto& c : cases) {
    const auto imported = import_tags_csv(c.sheet, files, std::nullopt);
    ASSERT_TRUE(imported) << c.sheet;
    ASSERT_EQ(imported->rows.size(), c.values.size()) << c.sheet;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(imported->rows[i].values, c.values[i]) << c.sheet;
    std::vector<std::string> notes = imported->notes;
    // Takes out the sentence that counts unmatched rows, so the expected lists need to hold only
    // what is said about quotes.
    std::erase_if(notes, [](const std::string& note) { return note.ends_with("didn't match a file in the table."); });
    EXPECT_EQ(notes, c.notes) << c.sheet;
  }
}

// A sheet saved as a spreadsheet's "Unicode Text": the byte-order mark, then each UTF-16 unit in the given order.
std::string utf16_sheet(std::u16string_view text, bool big_endian) {
  // The mark is U+FEFF written in the chosen byte order, which is how a reader can tell the two
  // orders apart.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    // The braces build a string from two characters. That matters for plain letters, whose high
    // byte is zero: T becomes 54 00 in little-endian order, and the zero must be kept as a byte
    // and not end the text.
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(SheetText, DecodesUtf16AfterItsByteOrderMarkAndTellsUtf8FromLatin1) {
  // Holds accents, Chinese and Cyrillic letters and a musical note beyond the 16-bit range. The
  // note takes a surrogate pair in UTF-16, so the decoder has to join two units into one
  // character.
  const std::u16string unicode_text =
      u"Path\tTitle\r\nMixes/\u00c9t\u00e9.wav\t\u6771\u4eac \u041d\u043e\u0447\u044c \U0001F3B5\r\n";
  const std::string utf8 =
      "Path\tTitle\r\nMixes/\u00c9t\u00e9.wav\t\u6771\u4eac \u041d\u043e\u0447\u044c \U0001F3B5\r\n";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // UTF-8 text passes through with its mark still in front, as removing that is left to the CSV
  // reader. A lone E9 isn't valid UTF-8, so it is read as a single-byte character, é. A text of
  // nothing but the UTF-16 mark decodes to an empty string and isn't an error.
  for (const auto& c : std::vector<Case>{
           {utf16_sheet(unicode_text, false), utf8},
           {utf16_sheet(unicode_text, true), utf8},
           {"\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBF" + utf8},
           {"Title\nCaf\xE9\n", "Title\nCaf\u00e9\n"},
           // Excel's Western "CSV" is Windows-1252: its quotes, dashes and euro sign are no C1 controls
           {"Title\n\x93It\x92s\x94 \x96 \x80"
            "5\n",
            "Title\n\u201cIt\u2019s\u201d \u2013 \u20ac"
            "5\n"},
           {"\xFF\xFE", ""},
       }) {
    const auto text = sheet_text(c.bytes);
    ASSERT_TRUE(text) << core_error_message(text.error());
    EXPECT_EQ(*text, c.text);
  }

  // Runs decoding and import one after the other, the way a spreadsheet's Unicode Text needs them:
  // the tabs become the separator, and the decoded path matches the file.
  const auto imported = import_tags_csv(sheet_text(utf16_sheet(unicode_text, false)).value(),
                                        {{"Mixes/\u00c9t\u00e9.wav", {}, std::nullopt}}, std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->rows.size(), 1u);
  EXPECT_EQ(imported->rows[0].rel_path, "Mixes/\u00c9t\u00e9.wav");
  EXPECT_EQ(imported->rows[0].values, (Tags{{TagField::Title, "\u6771\u4eac \u041d\u043e\u0447\u044c \U0001F3B5"}}));
}

TEST(SheetText, RefusesUtf16ThatBreaksOffOrHasHalfASurrogatePair) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const auto broken_at = [](std::string_view at) {
    return "This sheet's UTF-16 text is broken at byte " + std::string(at) +
           ": a character there is cut off or has half of its pair. Save it again as UTF-8 or Unicode Text.";
  };
  for (const auto& c : std::vector<Case>{
           {utf16_sheet(u"Title\n\xD83C", false), broken_at("14")},    // a high surrogate at the end
           {utf16_sheet(u"Title\n\xD83Cx\n", true), broken_at("14")},  // one followed by a plain unit
           {utf16_sheet(u"Title\n\xDFB5\n", false), broken_at("14")},  // a low surrogate on its own
           {utf16_sheet(u"Title\n", false) + "x", broken_at("14")},    // half a unit at the end
       }) {
    const auto text = sheet_text(c.bytes);
    ASSERT_FALSE(text);
    EXPECT_EQ(core_error_message(text.error()), c.message);
  }
}

TEST(TagSheets, ImportNotesRepeatedFilesUnmatchedRowsAndAMissingNameColumn) {
  const std::vector<TableFile> files = {{"a.wav", {}, std::nullopt}, {"b.wav", {}, std::nullopt}};
  struct Case {
    std::string text;
    std::vector<std::string> notes;
  };
  // A file named three times gives a note for each neighbouring pair, so rows 1, 3 and 4 are
  // reported as 1 and 3, then 3 and 4. Where no column can name a file, that reason comes before
  // the count of unmatched rows. A sheet with a header and no rows is accepted without a note.
  const Case cases[] = {
      {"File,Artist\na.wav,X\nb.wav,Y\na.wav,Z\na.wav,W\n",
       {"Rows 1 and 3 are both for a.wav; the later one wins.",
        "Rows 3 and 4 are both for a.wav; the later one wins."}},
      {"File,Artist\nzzz.wav,X\nb.wav,Y\n", {"1 row didn't match a file in the table."}},
      {"File,Artist\nzzz.wav,X\n\nyyy.wav,Y\n", {"2 rows didn't match a file in the table."}},
      {"Artist,Album\nX,Y\n",
       {"No column names the file, its path or its title, so rows can't be matched to files. Set one column to "
        "File name.",
        "1 row didn't match a file in the table."}},
      {"Title\n", {}},
  };
  for (const auto& c : cases) {
    const auto imported = import_tags_csv(c.text, files, std::nullopt);
    ASSERT_TRUE(imported) << c.text;
    EXPECT_EQ(imported->notes, c.notes) << c.text;
  }
  const auto repeated = import_tags_csv(cases[0].text, files, std::nullopt);
  // The earlier rows stay in the result with their file, although the note says that the later one
  // wins. Whoever uses the rows has to expect the same rel_path more than once.
  for (const std::size_t row : {0u, 2u, 3u}) EXPECT_EQ(repeated->rows[row].rel_path, "a.wav");

  // Text without a single cell is refused, whether it is empty, holds only the byte-order mark or
  // has nothing but line ends. This differs from a sheet with just a header, which imports with no
  // rows.
  for (const std::string& empty : {""s, "\xEF\xBB\xBF"s, "\r\n\n\r"s}) {
    const auto refused = import_tags_csv(empty, files, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core_error_message(refused.error()), "This CSV is empty.");
  }
}

TEST(TagSheets, GivenColumnsApplyByPositionOnlyWhenTheyCoverEveryHeader) {
  const std::vector<TableFile> files = {{"a.wav", {}, std::nullopt}};
  const std::string text = "Col A,Col B\na.wav,Blue\n";
  // The headers given here match nothing in the sheet, so the result can come only from their
  // positions: the first column names the file and the second is the mood.
  const std::vector<Column> given = {{"anything", FileNameColumn{}}, field_column("x", TagField::Mood)};
  const auto by_position = import_tags_csv(text, files, given);
  ASSERT_TRUE(by_position);
  EXPECT_EQ(by_position->rows[0].rel_path, "a.wav");
  EXPECT_EQ(by_position->rows[0].values, (Tags{{TagField::Mood, "Blue"}}));

  // One column for two headers isn't applied in part. The import falls back to guessing, which
  // recognises neither Col A nor Col B, so even the file name column that was given has no effect
  // and the row finds no file.
  const auto guessed = import_tags_csv(text, files, std::vector<Column>{given[0]});
  ASSERT_TRUE(guessed);
  EXPECT_EQ(kinds_of(guessed->columns), (std::vector<std::string>{"ignore", "ignore"}));
  EXPECT_EQ(guessed->rows[0].rel_path, std::nullopt);
}

TEST(TagSheets, ImportTakesTheLaterOfTwoValuesAndJoinsListColumns) {
  const std::vector<TableFile> files = {{"a.wav", {}, std::nullopt}};
  const std::vector<Column> columns = {{"F", FileNameColumn{}},
                                       field_column("A1", TagField::Artist),
                                       field_column("A2", TagField::Artist),
                                       field_column("G1", TagField::Genre),
                                       field_column("G2", TagField::Genre),
                                       field_column("G3", TagField::Genre),
                                       {"Rel", RelationColumn{}}};
  // Cells are trimmed before use, so " a.wav " finds its file and " Two " becomes Two. Artist
  // holds a single value, and the later column replaces One. Genre is a list and gathers Pop and
  // Rock, leaving out the blank cell between them so that no empty item appears. The relation
  // column adds nothing to the values.
  const auto imported = import_tags_csv("F,A1,A2,G1,G2,G3,Rel\n a.wav ,One, Two ,Pop,  ,Rock,stem\n", files, columns);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->rows[0].values, (Tags{{TagField::Artist, "Two"}, {TagField::Genre, "Pop, Rock"}}));
  // a short row reaches only its own cells
  const auto short_row = import_tags_csv("F,A1,A2,G1,G2,G3,Rel\na.wav,One\n", files, columns);
  ASSERT_TRUE(short_row);
  // The missing A2 cell leaves One in place; a cell that isn't there doesn't count as a later
  // value.
  EXPECT_EQ(short_row->rows[0].values, (Tags{{TagField::Artist, "One"}}));
}

TEST(TagSheets, ExportWithATemplateKeepsItsRowsAndAppendsTheOtherFiles) {
  const std::vector<Column> columns = {
      {"File", FileNameColumn{}}, field_column("Title", TagField::Title),   {"Parent", ParentTitleColumn{}},
      {"Note", IgnoreColumn{}},   field_column("Genre 1", TagField::Genre), field_column("Genre 2", TagField::Genre)};
  // Each row tests a different rule: one matched under a name typed differently, one without a
  // file, one shorter than the header, and one beyond the end of rowFiles. new/c.wav appears
  // nowhere in it and has to be added.
  const Template sheet{{"File", "Title", "Parent", "Note", "Genre 1", "Genre 2"},
                       {{"b-as-typed.WAV", "old b", "old parent", "keep me", "x", "y"},
                        {"no file here", "stays", "", "", "", ""},
                        {"a.wav", "old a"},
                        {"dropped", "rows past rowFiles"}},
                       {"b.wav", std::nullopt, "a.wav"}};
  const std::vector<TableFile> files = {
      {"a.wav", {{TagField::Title, "A"}}, std::nullopt},
      {"b.wav", {{TagField::Genre, "Pop, Rock, Soul"}}, Link{"version", "Parent B", "p.wav", "Clean"}},
      {"new/c.wav", {{TagField::Title, "C"}}, std::nullopt},
  };
  // The row for b.wav keeps the name as typed and the note, but its title is emptied, because the
  // file has none and a mapped column follows the file. The row without a file stays as it was.
  // The short row is filled up to six cells, the row past rowFiles disappears, and new/c.wav comes
  // last under its bare name.
  const Rows expected = {
      {"File", "Title", "Parent", "Note", "Genre 1", "Genre 2"},
      {"b-as-typed.WAV", "", "Parent B", "keep me", "Pop", "Rock, Soul"},
      {"no file here", "stays", "", "", "", ""},
      {"a.wav", "A", "", "", "", ""},
      {"c.wav", "C", "", "", "", ""},
  };
  EXPECT_EQ(read_csv_rows(export_tags_csv(files, columns, sheet)), expected);
  // A rowFiles entry without its row names no row: its file is appended like any other.
  const Template longer_row_files{
      sheet.headers, {sheet.rows.begin(), sheet.rows.begin() + 3}, {"b.wav", std::nullopt, "a.wav", "new/c.wav"}};
  EXPECT_EQ(read_csv_rows(export_tags_csv(files, columns, longer_row_files)), expected);

  // Without a template the ignored column is left out and every file gets a row in order.
  const Rows plain = {{"File", "Title", "Parent", "Genre 1", "Genre 2"},
                      {"a.wav", "A", "", "", ""},
                      {"b.wav", "", "Parent B", "Pop", "Rock, Soul"},
                      {"c.wav", "C", "", "", ""}};
  EXPECT_EQ(read_csv_rows(export_tags_csv(files, columns, std::nullopt)), plain);
}

// Directory iteration has no fixed order, so the names are sorted to make them comparable with a
// written list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(TagSheets, SavingASheetReplacesTheFileWholeAndLeavesNothingElse) {
  test::TempDir dir;
  // The old text is longer than the new one on purpose: writing over it without cutting the file
  // would leave its tail behind and fail the comparison.
  const auto target = dir.write("Metadata.csv", "old text that is longer than the new one");
  ASSERT_TRUE(save_sheet(target, "a,b\r\n"));
  // Opened as binary so that CR LF is compared as the bytes on disk and not translated on the way
  // in.
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a,b\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Metadata.csv"});

  // A target that can't be replaced (a folder holding a file) fails and leaves no staged file behind.
  std::filesystem::create_directory(dir / "Busy.csv");
  // The file inside makes the folder non-empty, so it can't simply be replaced by a renamed file.
  dir.write("Busy.csv/inside", "x");
  const auto refused = save_sheet(dir / "Busy.csv", "a,b\r\n");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core_error_message(refused.error()).starts_with("Couldn't access "))
      << core_error_message(refused.error());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Busy.csv", "Metadata.csv"}));
  // A missing parent folder is an error too. The listing after it shows that the folder wasn't
  // created on the way.
  EXPECT_FALSE(save_sheet(dir / "missing" / "Metadata.csv", "x"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Busy.csv", "Metadata.csv"}));
}

}  // namespace
}  // namespace vorn::metadata
