#pragma once

// The cells and lines of every CSV file the program writes: the sheets beside reports (the batch summary, the watch
// log, audit-trail exports), the delivery report and QC sheets, the session manifest and the tag sheets. One
// quoting rule and one guard against spreadsheet formulas; the files differ only in the choices of `CsvCellRules`.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn::reports {

// Whether a spreadsheet runs a cell beginning with this character as a formula: "=", "+", "-", "@", a tab or a
// carriage return.
bool starts_a_formula(char c);

// Which texts beginning with a formula character keep no apostrophe in front.
enum class FormulaGuard : std::uint8_t {
  KeepNumbers,   // numbers in the usual floating-point syntax ("-12.5", "+1E+9", "-inf")
  KeepMeasures,  // a sign, digits with an optional fraction, and plain words after a space, as the delivery check
                 // writes its measures ("-14.2", "-0.4 dBTP", "-14.0 LUFS ± 1.0 LU", "-3 %")
  Off,           // every text: the caller's own words, or a text the caller has guarded in its own way
};

struct CsvCellRules {
  FormulaGuard guard = FormulaGuard::KeepNumbers;
  std::string_view quoted_for = ",\"\r\n";  // a cell holding any of these goes between double quotes
  bool quote_edge_spaces = false;           // so does one beginning or ending with a space
  bool always_quoted = false;               // every cell between double quotes, an empty one too
};

// One cell. A text beginning with a formula character gets an apostrophe in front unless `rules.guard` keeps it;
// then a text that calls for quotes is put in double quotes with its own double quotes doubled. An empty text is
// an empty cell unless every cell is quoted.
std::string csv_field(std::string_view text, const CsvCellRules& rules = {});

// The cells joined by "," and ended by one line feed (no carriage return); no cells give a lone line feed.
std::string csv_line(std::span<const std::string> cells);

}  // namespace vorn::reports
