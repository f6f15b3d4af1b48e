#pragma once

// The words a finished check is told in, shared by the report CSV, the QC sheet and its markers, the plain summary,
// receipts and the batch and watch summaries. The rule display names ("File format", "Bit rate (MP3)") and the
// severity words ("must pass", "warning only") are the one table of `display_name` in rule_id.hpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// "Pass", "Fail", "Check" (a warning), "Couldn't measure".
std::string_view outcome_word(Outcome outcome);

// "Clipping", "True peak over the ceiling", "Short-term loudness over the maximum", "Out of phase",
// "Digital silence", "Long pause".
std::string_view span_kind_word(SpanKind kind);

// "Accepted on the receipt", "Check by hand", "Reply drafted", "No receipt": batch and watch summaries.
std::string_view intake_outcome_word(IntakeOutcome outcome);

// "measured"; for a result that rests on a guess, "guessed from the peaks" (master limiting) or "guessed from the
// name" (every other rule).
std::string_view measured_word(const RuleResult& result);

// "12 passed · 2 failed · 1 warning · 3 couldn't measure": the passes always, the rest only when not 0; failures
// of warning-only rules count among the warnings.
std::string counts_text(const Counts& counts);

// "1 file", "0 files", "7 files".
std::string file_count_text(std::uint64_t count);

// A time in the file as minutes and seconds to a tenth: "0:05.0", "1:23.2", "12:34.0" (minutes are not capped at
// 59). A time before the start, or one that isn't a finite number, is told as the start.
std::string clock_text(double seconds);

// Where a result's spans lie: the first four as "1:02.5–1:04.0" (or the start alone for a span shorter than 0.2 s),
// joined by ", ", then " and 3 more" for the rest; empty without spans.
std::string spans_where_text(std::span<const Span> spans);

// A marker's name: the rule's display name, ": " and the span's worst point ("True peak: -0.4 dBTP").
std::string marker_name(RuleId rule, const Span& span);

// One CSV cell: between double quotes, inner quotes doubled, when the text holds a comma, a double quote or a line
// feed; otherwise the text as it is (a carriage return alone doesn't call for quotes).
std::string csv_quote(std::string_view text);

// One CSV cell of text that came with the delivery (file names, tags, evidence, the spec's own words), safe to open
// in a spreadsheet: a text beginning with "=", "+", "-", "@", a tab or a carriage return gets a leading apostrophe
// so it shows as text rather than running as a formula, unless it is a number as the check writes them, with
// plain words after it ("-14.2", "-0.4 dBTP", "+1.5 LU"). Then `csv_quote`.
std::string csv_text_cell(std::string_view text);

}  // namespace vorn::delivery
