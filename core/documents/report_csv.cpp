#include "core/documents/report_csv.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "core/spec/spec_text.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::size_t kColumns = 11;
// The counts of the Spec line stand under "Measured".
constexpr std::size_t kCountsColumn = 6;

constexpr std::string_view kHeader =
    "Result,Severity,Rule,File or track,Track,Expected,Measured,Why,How to fix,Where,Measured or guessed\n";

using Line = std::array<std::string, kColumns>;

// Every cell is made spreadsheet-safe: the fixed words and the times never begin with a formula character, and
// the texts that came with the delivery must not run as formulas.
void append_line(std::string& out, const Line& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_text_cell(cells[i]);
  }
  out += '\n';
}

Line result_line(const RuleResult& result) {
  return {std::string(outcome_word(result.outcome)),
          std::string(display_name(result.severity)),
          std::string(display_name(result.rule)),
          result.subject,
          result.track.value_or(""),
          result.expected,
          result.found,
          result.evidence,
          result.fix,
          spans_where_text(result.spans),
          std::string(measured_word(result))};
}

// A label in the first column and one text in the second.
Line labelled_line(std::string_view label, std::string text) {
  Line cells;
  cells[0] = std::string(label);
  cells[1] = std::move(text);
  return cells;
}

}  // namespace

std::string report_csv(const DeliveryReport& report) {
  std::string out(kHeader);
  for (const auto& result : report.results) append_line(out, result_line(result));
  out += '\n';

  Line spec = labelled_line("Spec", fmt::format("{} (revision {})", report.spec.name, report.spec.revision));
  spec[kCountsColumn] = counts_text(report.counts);
  append_line(out, spec);
  if (report.spec.origin) append_line(out, labelled_line("Spec source", spec_origin_text(*report.spec.origin)));
  append_line(out, labelled_line("Result", report.plain.headline));
  return out;
}

}  // namespace vorn::delivery
