#include "core/verdict/words.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

#include "core/reports/csv.hpp"

namespace vorn::delivery {

namespace {

constexpr std::array<std::string_view, 4> kOutcomeWords = {"Pass", "Fail", "Check", "Couldn't measure"};

constexpr std::array<std::string_view, 6> kSpanKindWords = {
    "Clipping",
    "True peak over the ceiling",
    "Short-term loudness over the maximum",
    "Out of phase",
    "Digital silence",
    "Long pause",
};

constexpr std::array<std::string_view, 4> kIntakeOutcomeWords = {"Accepted on the receipt", "Check by hand",
                                                                 "Reply drafted", "No receipt"};

// Between the counts: space, middle dot (U+00B7), space.
constexpr std::string_view kCountsSeparator = " \u00b7 ";
// Between the two ends of a span: an en dash (U+2013), no spaces.
constexpr std::string_view kRangeDash = "\u2013";
// A span shorter than this is told by its start alone; the allowance keeps a span of 10.0 to 10.2 s, whose
// difference falls a hair short of 0.2 in binary, a range.
constexpr double kShortestRangeSecs = 0.2;
constexpr double kRangeAllowanceSecs = 1e-9;
constexpr std::size_t kSpansTold = 4;

template <std::size_t N>
std::string_view word_at(const std::array<std::string_view, N>& words, std::size_t index) {
  return index < words.size() ? words[index] : std::string_view();
}

}  // namespace

std::string_view outcome_word(Outcome outcome) { return word_at(kOutcomeWords, static_cast<std::size_t>(outcome)); }

std::string_view span_kind_word(SpanKind kind) { return word_at(kSpanKindWords, static_cast<std::size_t>(kind)); }

std::string_view intake_outcome_word(IntakeOutcome outcome) {
  return word_at(kIntakeOutcomeWords, static_cast<std::size_t>(outcome));
}

std::string_view measured_word(const RuleResult& result) {
  if (result.measured) return "measured";
  return result.rule == RuleId::Limiting ? "guessed from the peaks" : "guessed from the name";
}

std::string counts_text(const Counts& counts) {
  std::vector<std::string> told;
  told.push_back(fmt::format("{} passed", counts.pass));
  if (counts.fail > 0) told.push_back(fmt::format("{} failed", counts.fail));
  const std::uint64_t warnings = counts.warn + counts.fail_warning_only;
  if (warnings > 0) told.push_back(fmt::format("{} warning{}", warnings, warnings == 1 ? "" : "s"));
  if (counts.not_checked > 0) told.push_back(fmt::format("{} couldn't measure", counts.not_checked));
  return fmt::format("{}", fmt::join(told, kCountsSeparator));
}

std::string file_count_text(std::uint64_t count) { return count == 1 ? "1 file" : fmt::format("{} files", count); }

std::string clock_text(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // before the start, or not a number
  if (std::isinf(seconds)) seconds = 0;
  // fmod is exact, so the remainder never falls below 0 or reaches 60 by rounding.
  const double remainder = std::fmod(seconds, 60.0);
  double minutes = std::round((seconds - remainder) / 60.0);
  std::string rest = fmt::format("{:04.1f}", remainder);
  if (rest == "60.0") {
    minutes += 1;
    rest = "00.0";
  }
  return fmt::format("{:.0f}:{}", minutes, rest);
}

std::string spans_where_text(std::span<const Span> spans) {
  std::vector<std::string> told;
  for (std::size_t i = 0; i < spans.size() && i < kSpansTold; ++i) {
    const Span& span = spans[i];
    if (span.end_secs - span.start_secs >= kShortestRangeSecs - kRangeAllowanceSecs) {
      told.push_back(fmt::format("{}{}{}", clock_text(span.start_secs), kRangeDash, clock_text(span.end_secs)));
    } else {
      told.push_back(clock_text(span.start_secs));
    }
  }
  std::string text = fmt::format("{}", fmt::join(told, ", "));
  if (spans.size() > kSpansTold) text += fmt::format(" and {} more", spans.size() - kSpansTold);
  return text;
}

std::string marker_name(RuleId rule, const Span& span) { return fmt::format("{}: {}", display_name(rule), span.worst); }

// The delivery's own CSV files quote a cell for a comma, a double quote or a line feed only, as they always have: a
// lone carriage return stays bare.
constexpr std::string_view kQuotedFor = ",\"\n";

std::string csv_quote(std::string_view text) {
  return reports::csv_field(text, {.guard = reports::FormulaGuard::Off, .quoted_for = kQuotedFor});
}

std::string csv_text_cell(std::string_view text) {
  return reports::csv_field(text, {.guard = reports::FormulaGuard::KeepMeasures, .quoted_for = kQuotedFor});
}

}  // namespace vorn::delivery
