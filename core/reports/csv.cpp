#include "core/reports/csv.hpp"

#include "core/base/text.hpp"

namespace vorn::reports {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The usual floating-point syntax with no white space: a sign, digits with at most one point (a digit somewhere),
// an exponent; or inf, infinity and nan in any letter case after the sign.
bool reads_as_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
      equals_ignoring_ascii_case(rest, "nan"))
    return true;
  bool digits = false;
  while (i < text.size() && is_digit(text[i])) {
    ++i;
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool exponent = false;
    while (i < text.size() && is_digit(text[i])) {
      ++i;
      exponent = true;
    }
    if (!exponent) return false;
  }
  return i == text.size();
}

// A signed decimal number as the delivery check writes one, with words after a space: "-14.2", "-0.4 dBTP",
// "-14.0 LUFS \u00b1 1.0 LU", "-3 %". What follows the number holds no operator, bracket, quote or other mark a
// spreadsheet could run.
bool reads_as_measure(std::string_view text) {
  if (text.empty() || (text[0] != '-' && text[0] != '+')) return false;
  std::size_t i = 1;  // past the sign
  const std::size_t digits_from = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == digits_from) return false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_from = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == fraction_from) return false;
  }
  if (i == text.size()) return true;
  if (text[i] != ' ') return false;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool plain = std::isalnum(c) || c == ' ' || c == '.' || c == '%' || c >= 0x80;
    if (!plain) return false;
  }
  return true;
}

bool needs_apostrophe(std::string_view text, FormulaGuard guard) {
  if (text.empty() || !starts_a_formula(text.front())) return false;
  switch (guard) {
    case FormulaGuard::KeepNumbers: return !reads_as_number(text);
    case FormulaGuard::KeepMeasures: return !reads_as_measure(text);
    case FormulaGuard::Off: return false;
  }
  return true;
}

bool needs_quotes(std::string_view cell, const CsvCellRules& rules) {
  return rules.always_quoted || cell.find_first_of(rules.quoted_for) != std::string_view::npos ||
         (rules.quote_edge_spaces && (cell.starts_with(' ') || cell.ends_with(' ')));
}

}  // namespace

bool starts_a_formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

std::string csv_field(std::string_view text, const CsvCellRules& rules) {
  if (text.empty() && !rules.always_quoted) return {};
  std::string cell;
  if (needs_apostrophe(text, rules.guard)) cell += '\'';
  cell += text;
  if (!needs_quotes(cell, rules)) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_line(std::span<const std::string> cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_field(cells[i]);
  }
  line += '\n';
  return line;
}

}  // namespace vorn::reports
