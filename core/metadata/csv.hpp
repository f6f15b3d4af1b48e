#pragma once

// Tag sheets: a spreadsheet with one row per audio file and one column per tag field, per file identity or per
// relation to a parent track. The export writes the current tags of a set of files; the import recognises the
// columns by their headers, matches each row to one of the files and collects its values, and keeps the sheet as a
// template so that a later export writes the same layout again. Nothing here touches audio files.
//
// The CSV reader is this module's own; the cells are written by the program's one CSV cell writer, with the
// quoting of a sheet a spreadsheet may open with either separator.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

using CsvRow = std::vector<std::string>;

// What the cells of one column hold. Named apart from the target of a write request, which lives in the same
// namespace; in JSON it is the "Target" tagged by "kind".
struct FileNameColumn {};  // the file's name, the last part of its relative path
struct PathColumn {};      // the file's path relative to the root, with forward slashes
struct FieldColumn {       // one tag field
  TagField field = TagField::Title;
};
struct RelationColumn {};     // the file's relation to its parent track
struct ParentTitleColumn {};  // the parent track's title
struct ParentFileColumn {};   // the parent track's file name
struct VersionOfColumn {};    // the version words of the file
struct IgnoreColumn {};       // carried, never used
using ColumnTarget = std::variant<FileNameColumn, PathColumn, FieldColumn, RelationColumn, ParentTitleColumn,
                                  ParentFileColumn, VersionOfColumn, IgnoreColumn>;

struct Column {
  std::string header;  // as it stands in the sheet, trimmed
  ColumnTarget target;
};

// A file's relation to a parent track.
struct Link {
  std::string relation, parent_title, parent_file, version;
};

// One file on screen.
struct TableFile {
  std::string rel_path;  // forward slashes
  Tags meta;             // its current tags
  std::optional<Link> link;
};

// A sheet as it was read, kept so that a later export writes the same layout.
struct Template {
  std::vector<std::string> headers;
  std::vector<CsvRow> rows;                           // the data rows as read, cells untrimmed
  std::vector<std::optional<std::string>> row_files;  // per row, the relPath it was matched to
};

struct ImportedRow {
  std::uint64_t row = 0;  // counted from 1 after the header row and after dropped blank lines
  std::optional<std::string> rel_path;
  std::optional<std::string> matched_by;  // "path", "file name" or "title"
  Tags values;                            // non-empty values only
};

struct TableImport {
  std::vector<std::string> headers;  // trimmed
  std::vector<Column> columns;
  std::vector<ImportedRow> rows;
  std::vector<std::string> files_without_row;  // in the order of the files given
  std::vector<std::string> notes;
  Template sheet;
};

// The text of a sheet's bytes as a spreadsheet saved them: UTF-16 after its byte-order mark, little- or
// big-endian (a spreadsheet's "Unicode Text"); else UTF-8 when the bytes are; else one character per byte
// (Windows-1252, which Excel writes a "CSV" in on Western Windows, ISO-8859-1 but for its quotes, dashes and
// euro sign). Fails on UTF-16
// with an odd number of bytes or a surrogate without its pair.
Result<std::string> sheet_text(std::string bytes);

// The rows of cells of a CSV text. The separator is told from the first line (comma, semicolon or tab); quoted
// cells may hold separators and line breaks; blank lines are dropped; cells are not trimmed.
std::vector<CsvRow> read_csv_rows(std::string_view text);

// CSV text: a byte-order mark, cells joined by commas, every row ended by CR LF; a cell holding a comma,
// semicolon, double quote or line break, or beginning or ending with a space, is quoted.
std::string write_csv_rows(const std::vector<CsvRow>& rows);

// One column per header, recognised by its letters and digits in lower case ("File Name", "file_name" and
// "FILE-NAME" alike). Unknown headers, and a second column for a target other than a list field, are ignored.
std::vector<Column> guess_columns(const std::vector<std::string>& headers);

// One cell per column: the file's text for it, nothing for an ignored column. A list field spread over several
// columns gives one item a column, the last taking the rest. Cells that a spreadsheet would run as a formula
// (beginning with =, +, -, @, tab or CR) get a leading apostrophe, which the import takes off again.
std::vector<std::optional<std::string>> file_cells(const std::vector<Column>& columns, const TableFile& file);

// The whole sheet of `files`; with a template, its headers and rows in their order with fresh values, and a row
// at the end for every file it didn't hold.
std::string export_tags_csv(const std::vector<TableFile>& files, const std::vector<Column>& columns,
                            const std::optional<Template>& sheet);

// The values of a filled-in sheet, row by row, each row matched to one of `files` by path, file name or title.
// `columns`, when given with one entry per header, replace the guessed ones by position. A double quote that is
// never closed has read the rest of the text into its cell: that cell is left out, with a note naming its row and
// column. Fails only on a text without rows.
Result<TableImport> import_tags_csv(std::string_view text, const std::vector<TableFile>& files,
                                    const std::optional<std::vector<Column>>& columns);

// Stores a sheet's text as the whole of `target`: written beside it under a staged name, forced to the disk and
// renamed over it, so no half-written sheet is ever left under the name the user chose.
Result<void> save_sheet(const std::filesystem::path& target, std::string_view text);

}  // namespace vorn::metadata
