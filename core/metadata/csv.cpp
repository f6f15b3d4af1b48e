/*
 * Turns a sheet of tags into values per file and files back into a sheet. On import the bytes
 * become UTF-8, the text becomes rows, each column gets a meaning from its header or from the
 * caller, and each row is matched to at most one file by path, then file name, then title. On
 * export each file's values are laid out by the same column meanings, in a fresh table or in a
 * template's own rows. Trouble with a single row or cell becomes a sentence in the notes and the
 * import goes on; undecodable bytes and an empty sheet fail as a whole.
 */
#include "core/metadata/csv.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/base/windows_1252.hpp"
#include "core/json/json.hpp"
#include "core/reports/csv.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {
namespace {

// Written at the front of every sheet so that spreadsheets take it for UTF-8, and dropped again by
// read_csv; left in place it would become part of the first header.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Fields that may be spread over several columns, such as "Genre 1" and "Genre 2". guess_columns
// lets them repeat, row_values joins their cells and file_cells deals the items out again, so all
// three have to agree on this list.
constexpr std::array kListFields = {TagField::Genre, TagField::Mood, TagField::Instrumentation, TagField::Keywords};

bool is_list_field(TagField field) { return std::ranges::find(kListFields, field) != kListFields.end(); }

// --- CSV text ------------------------------------------------------------------------------------------------

// Separators inside quotes are not counted: a quoted header such as "Writer; Publisher" next to one other column
// would otherwise tie the comma and make the semicolon the separator of a sheet we wrote ourselves.
char separator_of(std::string_view first_line) {
  std::ptrdiff_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (const char c : first_line) {
    // A doubled quote inside a quoted header flips this twice and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  // A tie between commas and semicolons goes to the semicolon, and a tie with tabs goes to the
  // tab. A header line with no separator at all is therefore read as tab-separated: under the
  // single header "Title", a row "Hello, World" stays one cell.
  const char winner = commas > semicolons ? ',' : ';';
  const auto winner_count = std::max(commas, semicolons);
  return tabs < winner_count ? winner : '\t';
}

// --- Sheet bytes --------------------------------------------------------------------------------------------

constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The position counts from 0 at the sheet's first byte, with the byte-order mark included.
CoreError broken_utf16(std::size_t at) {
  return message_error(fmt::format(
      "This sheet's UTF-16 text is broken at byte {}: a character there is cut off or has half of its pair. Save "
      "it again as UTF-8 or Unicode Text.",
      grouped_digits(at)));
}

// UTF-16 code units after the byte-order mark, as UTF-8.
Result<std::string> utf16_text(std::string_view bytes, bool big_endian) {
  constexpr std::size_t kMarkBytes = 2;
  // Every unit takes two bytes, so an odd size means that the last one is cut off. Past this check
  // unit_at can read at + 1 for any even position inside the text.
  if (bytes.size() % 2 != 0) return std::unexpected(broken_utf16(bytes.size() - 1));
  const auto unit_at = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    // The bytes 41 00 are "A" (0x0041) in little-endian order; big-endian order stores the same
    // letter as 00 41.
    return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
  };
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = kMarkBytes; at < bytes.size(); at += 2) {
    const char32_t unit = unit_at(at);
    // The second half of a pair is consumed together with its first half below, so one met here
    // stands alone.
    if (is_low_surrogate(unit)) return std::unexpected(broken_utf16(at));
    if (!is_high_surrogate(unit)) {
      append_utf8(text, unit);
      continue;
    }
    // The bounds test has to come first: unit_at would otherwise read past the end when the text
    // stops after the first half.
    if (at + 2 >= bytes.size() || !is_low_surrogate(unit_at(at + 2))) return std::unexpected(broken_utf16(at));
    const char32_t low = unit_at(at + 2);
    // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    // Steps over the second half; the loop's own step then moves on to the next character.
    at += 2;
  }
  return text;
}

// --- Recognising columns -------------------------------------------------------------------------------------

struct Alias {
  // Has to be spelt the way header_key returns it, in lower case and without spaces or
  // punctuation, or no header can match it. The views point at string literals, so they stay valid
  // for the whole run.
  std::string_view key;
  ColumnTarget target;
};

ColumnTarget field_target(TagField field) { return FieldColumn{field}; }

const std::vector<Alias>& alias_table() {
  // Built on the first call and shared from then on. A key should stand under one target only,
  // because the lookup in guess_columns takes the first entry it finds.
  static const std::vector<Alias> table = [] {
    std::vector<Alias> aliases;
    const auto add = [&](ColumnTarget target, std::initializer_list<std::string_view> keys) {
      for (const auto key : keys) aliases.push_back({key, target});
    };
    using F = TagField;
    add(FileNameColumn{}, {"filename", "file", "originalfilename", "audiofilename", "trackfilename"});
    add(PathColumn{}, {"path", "relativepath", "filepath"});
    add(RelationColumn{}, {"relation", "relationship"});
    add(ParentTitleColumn{}, {"parenttrack", "parenttitle"});
    add(ParentFileColumn{}, {"parentfile", "parentfilename"});
    add(field_target(F::Title), {"title", "tracktitle", "trackname", "songtitle", "name"});
    add(field_target(F::Artist), {"artist", "artists", "artistname", "performer"});
    add(field_target(F::Album), {"album", "albumtitle", "albumname"});
    add(field_target(F::Composers),
        {"composer", "composers", "writer", "writers", "songwriters", "composerswithsplits"});
    add(field_target(F::Publishers), {"publisher", "publishers", "publisherswithsplits"});
    add(field_target(F::Isrc), {"isrc"});
    add(field_target(F::Iswc), {"iswc"});
    add(field_target(F::Pro), {"pro", "society", "performingrightsorganisation", "performingrightsorganization"});
    add(field_target(F::CatalogueNumber),
        {"cataloguenumber", "catalognumber", "catalogueno", "catalogno", "catno", "catalog"});
    add(field_target(F::Description), {"description", "trackdescription", "comment", "comments", "notes"});
    add(field_target(F::Bpm), {"bpm", "tempo"});
    add(field_target(F::Key), {"key", "musicalkey"});
    add(field_target(F::Genre),
        {"genre", "genres", "maingenre", "primarygenre", "secondarygenre", "subgenre", "genre1", "genre2", "genre3"});
    add(field_target(F::Mood), {"mood", "moods", "mood1", "mood2", "mood3"});
    add(field_target(F::Instrumentation), {"instrumentation", "instruments"});
    add(field_target(F::VersionType), {"versiontype", "version", "mixtype"});
    add(field_target(F::Explicit), {"explicit", "explicitcontent", "parentaladvisory"});
    add(field_target(F::Vocals), {"vocals", "vocal"});
    add(field_target(F::TempoFeel), {"tempofeel", "pace"});
    add(field_target(F::Keywords), {"keywords", "keyword", "searchkeywords", "keywords1", "keywords2"});
    return aliases;
  }();
  return table;
}

// The header's letters and numbers of any script, lower-cased.
std::string header_key(std::string_view header) {
  const std::string lowered = unicode_lower(header);
  std::string key;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const char32_t cp = next_code_point(lowered, pos);
    if (is_word_character(cp)) append_utf8(key, cp);
  }
  return key;
}

// Two field columns are the same only when they hold the same field; for the other kinds being of
// the same kind is enough.
bool same_target(const ColumnTarget& a, const ColumnTarget& b) {
  if (a.index() != b.index()) return false;
  const auto* field_a = std::get_if<FieldColumn>(&a);
  const auto* field_b = std::get_if<FieldColumn>(&b);
  return !field_a || field_a->field == field_b->field;
}

// None for columns that hold no tag, such as the file name, the path or the parent's title.
std::optional<TagField> field_of(const ColumnTarget& target) {
  const auto* field = std::get_if<FieldColumn>(&target);
  return field ? std::optional<TagField>(field->field) : std::nullopt;
}

// --- Cells of one file ---------------------------------------------------------------------------------------

std::string name_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Anything that isn't one of the three kinds tested here gets the version. file_cells sorts out
// ignored, name, path and tag columns before it calls this, so a new kind of column needs its own
// case in one of the two places.
std::string_view link_text(const ColumnTarget& target, const Link& link) {
  if (std::holds_alternative<RelationColumn>(target)) return link.relation;
  if (std::holds_alternative<ParentTitleColumn>(target)) return link.parent_title;
  if (std::holds_alternative<ParentFileColumn>(target)) return link.parent_file;
  return link.version;
}

// A `from` at or past the end gives an empty text, which file_cells relies on when a field has
// more columns than items.
std::string joined_items(const std::vector<std::string>& items, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < items.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += items[i];
  }
  return text;
}

// --- Matching rows to files ----------------------------------------------------------------------------------

// The name before its last dot; a name without a dot, or whose only dot leads it, is its own stem.
std::string_view stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\\', '/');
  return out;
}

// The file is a place in the import's list of files. `by` says which kind of cell found it and
// points at a literal, so it may outlive the row.
struct Match {
  std::size_t file = 0;
  std::string_view by;
};

// A file's path, name, stem and title in composed form, made once per import: the same name typed on a PC and
// stored by a Mac (which writes é as e and a separate accent) looks the same and is the same name.
struct FileKeys {
  std::string path, name, stem, title;
};

// The result runs parallel to `files`: keys[i] belongs to files[i], and the matching below uses
// one index for both. A file without a title gets an empty key, which does no harm because
// match_row skips blank cells before it compares.
std::vector<FileKeys> keys_of(const std::vector<TableFile>& files) {
  std::vector<FileKeys> keys;
  keys.reserve(files.size());
  for (const auto& file : files) {
    const std::string name = name_part(file.rel_path);
    const auto title = file.meta.find(TagField::Title);
    keys.push_back({.path = unicode_nfc(file.rel_path),
                    .name = unicode_nfc(name),
                    .stem = unicode_nfc(stem_of(name)),
                    .title = title == file.meta.end() ? std::string() : unicode_nfc(title->second)});
  }
  return keys;
}

// The one file that passes `test`, which is given the file's place; none when no file or several do.
template <class Test>
std::optional<std::size_t> only_file(const std::vector<TableFile>& files, Test&& test) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!test(i)) continue;
    // A second hit settles it: taking the first of several would put a row's values into a file it
    // may not be for.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

struct MatchColumns {
  std::optional<std::size_t> path, file_name, title;
};

// When several columns have the same role, the leftmost one is used for matching. A role that no
// column has stays empty, and read_cell answers an empty cell for it.
MatchColumns match_columns_of(const std::vector<Column>& columns) {
  MatchColumns found;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& target = columns[i].target;
    if (!found.path && std::holds_alternative<PathColumn>(target)) found.path = i;
    if (!found.file_name && std::holds_alternative<FileNameColumn>(target)) found.file_name = i;
    if (!found.title && field_of(target) == TagField::Title) found.title = i;
  }
  return found;
}

// A cell as the import reads it: trimmed.
std::string_view read_cell(const CsvRow& row, std::optional<std::size_t> column) {
  // Rows may be shorter than the header row; a cell they don't reach counts as empty.
  if (!column || *column >= row.size()) return {};
  return trim_white_space(row[*column]);
}

// "A", "A or B", "A, B or C".
std::string either_of(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The file a path names: the one spelt exactly so, else the only one spelt so in another letter case or with its
// accents composed otherwise. Paths that differ only in case are different files on this system, so a path that
// could be any of several is refused rather than guessed.
std::expected<std::optional<std::size_t>, std::string> file_at_path(std::string_view wanted,
                                                                    const std::vector<TableFile>& files,
                                                                    const std::vector<FileKeys>& keys,
                                                                    std::uint64_t row) {
  // With "Kick.wav" and "kick.wav" both in the list, either spelling finds its own file here,
  // while "KICK.wav" falls through to the looser search, finds two and is refused.
  const auto exact = std::ranges::find(files, wanted, &TableFile::rel_path);
  if (exact != files.end()) return static_cast<std::size_t>(exact - files.begin());
  const std::string composed = unicode_nfc(wanted);
  std::vector<std::size_t> alike;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (equals_ignoring_ascii_case(keys[i].path, composed)) alike.push_back(i);
  }
  // No match at all is not an error: the empty answer lets match_row go on to the row's file name
  // and title.
  if (alike.size() <= 1) return alike.empty() ? std::nullopt : std::optional(alike.front());
  std::vector<std::string_view> names;
  for (const std::size_t i : alike) names.emplace_back(files[i].rel_path);
  return std::unexpected(
      fmt::format("Row {} is for {}, which could be {}: the names differ only in letter case. "
                  "Write the path exactly as the file's; the row was left out.",
                  row, wanted, either_of(names)));
}

// The file a row is for, none when it matches no file, or the sentence of a row that can't be matched safely.
std::expected<std::optional<Match>, std::string> match_row(const CsvRow& row, std::uint64_t row_number,
                                                           const MatchColumns& at, const std::vector<TableFile>& files,
                                                           const std::vector<FileKeys>& keys) {
  // The three kinds of cell are tried from the most exact to the least. A path that finds nothing
  // falls through to the next kind, but a path that fits several files ends the search with its
  // sentence, so a file name can't overrule it.
  if (const auto cell = read_cell(row, at.path); !cell.empty()) {
    const auto found = file_at_path(with_forward_slashes(cell), files, keys, row_number);
    if (!found) return std::unexpected(found.error());
    if (*found) return Match{**found, "path"};
  }
  if (const auto cell = read_cell(row, at.file_name); !cell.empty()) {
    const std::string wanted = name_part(with_forward_slashes(cell));
    const std::string composed = unicode_nfc(wanted);
    const std::string composed_stem = unicode_nfc(stem_of(wanted));
    // Three passes, each looser than the last: the exact name, the name in any letter case or
    // accent form, and then the name without its extension, so that "Kick.mp3" can find
    // "Kick.wav". The order matters when "Kick.wav" and "kick.wav" both exist: only the exact pass
    // can tell them apart. The same name in two folders passes every test twice and leaves the row
    // to its title.
    auto found = only_file(files, [&](std::size_t i) { return name_part(files[i].rel_path) == wanted; });
    if (!found)
      found = only_file(files, [&](std::size_t i) { return equals_ignoring_ascii_case(keys[i].name, composed); });
    if (!found) {
      found = only_file(files, [&](std::size_t i) { return equals_ignoring_ascii_case(keys[i].stem, composed_stem); });
    }
    if (found) return Match{*found, "file name"};
  }
  if (const auto cell = read_cell(row, at.title); !cell.empty()) {
    const std::string composed = unicode_nfc(cell);
    // A title cell is also held against the file's stem, which covers files that carry no title
    // tag. One file passing both tests still counts once.
    const auto found = only_file(files, [&](std::size_t i) {
      return equals_ignoring_ascii_case(keys[i].title, composed) || equals_ignoring_ascii_case(keys[i].stem, composed);
    });
    if (found) return Match{*found, "title"};
  }
  return std::optional<Match>();
}

// Empties the row's cells that are larger than any tag value can be, with a sentence for each: such a cell can't
// be written into any file, and the rest of its row still can.
void clear_oversize_cells(CsvRow& row, std::uint64_t row_number, const std::vector<std::string>& headers,
                          std::vector<std::string>& notes) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Measured in bytes and before trimming, so white space around a value counts too.
    if (row[i].size() <= kLargestSheetCell) continue;
    const std::string column = i < headers.size() && !headers[i].empty()
                                   ? fmt::format("column {} ({})", i + 1, headers[i])
                                   : fmt::format("column {}", i + 1);
    notes.push_back(
        fmt::format("Row {}, {} holds {} bytes, more than a tag value can be (at most {}); that cell was "
                    "left out.",
                    row_number, column, grouped_digits(row[i].size()), grouped_digits(kLargestSheetCell)));
    row[i].clear();
  }
}

Tags row_values(const CsvRow& row, const std::vector<Column>& columns) {
  Tags values;
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    const auto field = field_of(columns[i].target);
    if (!field) continue;
    const std::string_view cell = read_cell(row, i);
    if (cell.empty()) continue;
    // The first non-empty cell of a field creates its value. Blank cells were skipped above, so an
    // empty "Genre 2" adds no stray comma and an empty later column doesn't wipe out an earlier
    // value.
    auto [at, inserted] = values.try_emplace(*field, cell);
    if (inserted) continue;
    // "Pop" under "Genre 1" and "Rock" under "Genre 2" become "Pop, Rock". For any other field the
    // later cell replaces the earlier one; that takes columns set by the caller, since
    // guess_columns ignores such repeats.
    if (is_list_field(*field)) {
      at->second += ", ";
      at->second += cell;
    } else {
      at->second = cell;
    }
  }
  return values;
}

// Where a cell stands: its row among the rows read (the header row is 0) and its column.
struct CellAt {
  std::size_t row = 0, column = 0;
};

struct CsvText {
  std::vector<CsvRow> rows;
  // The cell whose opening quote is never closed: it holds the rest of the text, every row after it included.
  std::optional<CellAt> unclosed_quote;
};

// Reads the text in one pass. Inside quotes, separators and line breaks are ordinary characters;
// outside them "\n", "\r\n" and a lone "\r" each end a row. Rows keep the length they have in the
// sheet and aren't padded to the header row.
CsvText read_csv(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string_view first_line = text.substr(0, text.find('\n'));
  if (first_line.size() < text.size() && first_line.ends_with('\r')) first_line.remove_suffix(1);
  const char separator = separator_of(first_line);

  std::vector<CsvRow> rows;
  CsvRow row;
  std::string cell;
  bool quoted = false;
  CellAt opened_at;
  const auto end_row = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    // A line without any content is dropped, so row numbers in the notes count the rows kept and
    // not the lines of the text. A line that holds only separators has several cells and stays.
    const bool blank = row.size() == 1 && row.front().empty();
    if (!blank) rows.push_back(std::move(row));
    row.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // A quote opens a quoted cell only as the cell's first character, so 12" Mix keeps its quote
    // as text.
    if (c == '"' && cell.empty()) {
      quoted = true;
      // Neither the current row nor the current cell has been added yet, so the two sizes are
      // exactly the places they will get.
      opened_at = {rows.size(), row.size()};
    } else if (c == separator) {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      end_row();
    } else if (c == '\r') {
      end_row();
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cell += c;
    }
  }
  // The last row often has no line break after it. Text that does end in one leaves both empty
  // here, and no extra row appears.
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  CsvText read{.rows = std::move(rows), .unclosed_quote = std::nullopt};
  if (quoted) read.unclosed_quote = opened_at;
  return read;
}

// A quote that is never closed has read the rest of the sheet into one cell: its rows are gone, and the cell is no
// value any file should get.
void clear_unclosed_cell(std::vector<CsvRow>& rows, const CellAt& at, std::vector<std::string>& notes) {
  // A quote that is the very last character and would start a new row leaves nothing behind: its
  // row was never added, and the recorded place lies past the end.
  if (at.row >= rows.size() || at.column >= rows[at.row].size()) return;
  const CsvRow& headers = rows.front();
  // For the header row itself no column name is given, because the cell that would supply it is
  // the one that swallowed the sheet.
  const auto header = at.row > 0 && at.column < headers.size() ? trim_white_space(headers[at.column]) : "";
  const std::string where = at.row == 0 ? std::string("The header row") : fmt::format("Row {}", at.row);
  const std::string column =
      header.empty() ? fmt::format("column {}", at.column + 1) : fmt::format("column {} ({})", at.column + 1, header);
  notes.push_back(
      fmt::format("{}, {} opens a double quote that is never closed, so the rest of the sheet was read as that one "
                  "cell: that cell was left out and no row after it was read. Close the quote and import the sheet "
                  "again.",
                  where, column));
  rows[at.row][at.column].clear();
}

}  // namespace

// UTF-16 is recognised by its byte-order mark alone; bytes without one are taken as UTF-8 or
// Windows-1252.
Result<std::string> sheet_text(std::string bytes) {
  if (bytes.starts_with(kUtf16LittleEndianMark)) return utf16_text(bytes, false);
  if (bytes.starts_with(kUtf16BigEndianMark)) return utf16_text(bytes, true);
  return utf8_or_windows_1252(bytes);
}

std::vector<CsvRow> read_csv_rows(std::string_view text) { return read_csv(text).rows; }

std::string write_csv_rows(const std::vector<CsvRow>& rows) {
  // The cells are guarded by `file_cells` in a way the import undoes, so the writer adds no apostrophe of its own.
  // Semicolons and edge spaces are quoted too: a spreadsheet may open the sheet with either separator, and some
  // trim a bare cell.
  constexpr reports::CsvCellRules kRules{
      .guard = reports::FormulaGuard::Off, .quoted_for = ",;\"\r\n", .quote_edge_spaces = true};
  std::string out(kByteOrderMark);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += reports::csv_field(row[i], kRules);
    }
    out += "\r\n";
  }
  return out;
}

// Gives one column for each header, in the same order, with the header's own spelling kept. Of two
// headers that mean the same thing the first wins: after "Title", a column "Name" is ignored. List
// fields are exempt, and a header that isn't in the table is ignored as well.
std::vector<Column> guess_columns(const std::vector<std::string>& headers) {
  std::vector<Column> columns;
  std::vector<ColumnTarget> taken;
  for (const auto& header : headers) {
    const std::string key = header_key(header);
    const auto& table = alias_table();
    const auto alias = std::ranges::find(table, key, &Alias::key);
    ColumnTarget target = alias == table.end() ? ColumnTarget{IgnoreColumn{}} : alias->target;
    const auto field = field_of(target);
    const bool may_repeat = field && is_list_field(*field);
    if (!may_repeat) {
      const bool seen = std::ranges::any_of(taken, [&](const ColumnTarget& t) { return same_target(t, target); });
      if (seen) target = IgnoreColumn{};
    }
    taken.push_back(target);
    columns.push_back({header, target});
  }
  return columns;
}

// Gives one cell for each column, in order. An ignored column has no cell at all, while a column
// whose value the file lacks has an empty one.
std::vector<std::optional<std::string>> file_cells(const std::vector<Column>& columns, const TableFile& file) {
  std::vector<std::optional<std::string>> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    const auto& target = column.target;
    if (std::holds_alternative<IgnoreColumn>(target)) {
      cells.emplace_back();
    } else if (std::holds_alternative<FileNameColumn>(target)) {
      cells.emplace_back(name_part(file.rel_path));
    } else if (std::holds_alternative<PathColumn>(target)) {
      cells.emplace_back(file.rel_path);
    } else if (const auto field = field_of(target)) {
      const auto value = file.meta.find(*field);
      cells.emplace_back(value == file.meta.end() ? std::string() : value->second);
    } else {
      cells.emplace_back(file.link ? std::string(link_text(target, *file.link)) : std::string());
    }
  }
  for (const TagField list_field : kListFields) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (field_of(columns[i].target) == list_field) positions.push_back(i);
    }
    // A single column keeps the value exactly as the file spells it; only a field with several
    // columns is taken apart.
    if (positions.size() < 2) continue;
    const auto value = file.meta.find(list_field);
    const auto items = split_items(value == file.meta.end() ? std::string_view() : value->second);
    for (std::size_t k = 0; k < positions.size(); ++k) {
      const bool last = k + 1 == positions.size();
      // Each column gets one item and the last one takes all that remain: Pop, Rock and Jazz over
      // two columns give "Pop" and "Rock, Jazz". Importing the sheet joins them in the same order,
      // so no item is lost however few columns there are.
      cells[positions[k]] = last ? joined_items(items, k) : (k < items.size() ? items[k] : std::string());
    }
  }
  // The cells are the values in the files, as they stand: an apostrophe before a value a spreadsheet would take
  // for a formula would make the sheet disagree with the files, and a library's ingest matching rows to files by
  // name or title would miss them.
  return cells;
}

std::string export_tags_csv(const std::vector<TableFile>& files, const std::vector<Column>& columns,
                            const std::optional<Template>& sheet) {
  std::vector<CsvRow> rows;
  if (!sheet) {
    std::vector<Column> used;
    std::ranges::copy_if(columns, std::back_inserter(used),
                         [](const Column& c) { return !std::holds_alternative<IgnoreColumn>(c.target); });
    CsvRow& header_row = rows.emplace_back();
    for (const auto& column : used) header_row.push_back(column.header);
    for (const auto& file : files) {
      CsvRow& row = rows.emplace_back();
      for (auto& cell : file_cells(used, file)) row.push_back(cell.value_or(std::string()));
    }
    return write_csv_rows(rows);
  }

  const std::size_t width = sheet->headers.size();
  // The column list and the template's headers may differ in length; only places that both of them
  // have are filled.
  const std::size_t filled = std::min(columns.size(), width);
  rows.push_back(sheet->headers);
  std::vector<bool> used(files.size(), false);
  const std::size_t template_rows = std::min(sheet->rows.size(), sheet->row_files.size());
  for (std::size_t i = 0; i < template_rows; ++i) {
    CsvRow row = sheet->rows[i];
    // Brings the row to the header's width: short rows gain empty cells, and cells beyond the last
    // header are cut off.
    row.resize(width);
    const auto& rel_path = sheet->row_files[i];
    // A row without a file, or whose file is no longer in the list, goes out with the text it came
    // with.
    const auto file = rel_path ? std::ranges::find(files, *rel_path, &TableFile::rel_path) : files.end();
    if (file != files.end()) {
      used[static_cast<std::size_t>(file - files.begin())] = true;
      const auto cells = file_cells(columns, *file);
      for (std::size_t p = 0; p < filled; ++p) {
        const auto& target = columns[p].target;
        // Cells that name the file keep the sheet's own spelling, and ignored columns keep
        // whatever they held. Every other cell takes the file's present value, even when that is
        // empty, so a tag removed since the import disappears from the sheet too.
        const bool identity = std::holds_alternative<FileNameColumn>(target) ||
                              std::holds_alternative<PathColumn>(target) ||
                              std::holds_alternative<IgnoreColumn>(target);
        if (!identity) row[p] = cells[p].value_or(std::string());
      }
    }
    rows.push_back(std::move(row));
  }
  // Files that no template row stood for follow at the end, in list order. Here the name and path
  // cells are filled as well, as there is no earlier text to keep.
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (used[f]) continue;
    CsvRow row(width);
    const auto cells = file_cells(columns, files[f]);
    for (std::size_t p = 0; p < filled; ++p) row[p] = cells[p].value_or(std::string());
    rows.push_back(std::move(row));
  }
  return write_csv_rows(rows);
}

Result<TableImport> import_tags_csv(std::string_view text, const std::vector<TableFile>& files,
                                    const std::optional<std::vector<Column>>& columns) {
  auto [rows, unclosed_quote] = read_csv(text);
  if (rows.empty()) return std::unexpected(message_error("This CSV is empty."));

  TableImport result;
  // Has to run before the headers are read and before the size check: otherwise the swallowed text
  // could become a column name, or be reported a second time as an oversize cell.
  if (unclosed_quote) clear_unclosed_cell(rows, *unclosed_quote, result.notes);
  for (const auto& header : rows.front()) result.headers.emplace_back(trim_white_space(header));
  // Columns from the caller count only when there is one for each header. A list of another length
  // belongs to some other sheet layout, and the columns are guessed afresh.
  result.columns = columns && columns->size() == result.headers.size() ? *columns : guess_columns(result.headers);

  const MatchColumns match_at = match_columns_of(result.columns);
  // The import still goes on: the rows come back with their values and without a file, so that the
  // columns can be shown and set.
  if (!match_at.path && !match_at.file_name && !match_at.title) {
    result.notes.emplace_back(
        "No column names the file, its path or its title, so rows can't be matched to files. Set one column to "
        "File name.");
  }

  const std::vector<FileKeys> keys = keys_of(files);
  std::map<std::size_t, std::uint64_t> last_row_of_file;
  std::vector<bool> matched(files.size(), false);
  std::size_t unmatched = 0;
  // Row 0 holds the headers, so `i` is also the row number that the notes and the imported rows
  // give.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Runs before the row is read for values or matched, so an oversize cell takes no part in
    // either, and it is already empty in the sheet handed back.
    clear_oversize_cells(rows[i], i, result.headers, result.notes);
    const CsvRow& row = rows[i];
    ImportedRow imported;
    imported.row = i;
    imported.values = row_values(row, result.columns);
    const auto match = match_row(row, imported.row, match_at, files, keys);
    if (!match) {
      // Such a row has its own sentence and isn't counted among the unmatched ones. It still goes
      // into the result below, without a file.
      result.notes.push_back(match.error());
    } else if (*match) {
      const std::string& rel_path = files[(*match)->file].rel_path;
      imported.rel_path = rel_path;
      imported.matched_by = std::string((*match)->by);
      matched[(*match)->file] = true;
      // Only the sentence is produced here: both rows stay in the result, in sheet order. The
      // remembered row moves forward each time, so rows 2, 5 and 9 for one file are reported as 2
      // and 5, then 5 and 9.
      auto [earlier, first] = last_row_of_file.try_emplace((*match)->file, imported.row);
      if (!first) {
        result.notes.push_back(fmt::format("Rows {} and {} are both for {}; the later one wins.", earlier->second,
                                           imported.row, rel_path));
        earlier->second = imported.row;
      }
    } else {
      ++unmatched;
    }
    // Added for every row, matched or not: export_tags_csv pairs a template's rows with their
    // files by index, and one missing entry would shift every later row onto the wrong file.
    result.sheet.row_files.push_back(imported.rel_path);
    result.rows.push_back(std::move(imported));
  }
  if (unmatched > 0) {
    result.notes.push_back(
        fmt::format("{} row{} didn't match a file in the table.", unmatched, unmatched == 1 ? "" : "s"));
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!matched[f]) result.files_without_row.push_back(files[f].rel_path);
  }
  result.sheet.headers = result.headers;
  // Comes last because it empties `rows`, which the loop above reads by reference. The first
  // element exists, since an empty sheet was refused at the start.
  result.sheet.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
  return result;
}

Result<void> save_sheet(const std::filesystem::path& target, std::string_view text) {
  return json::save_text(target, text);
}

}  // namespace vorn::metadata
