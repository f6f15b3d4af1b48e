#pragma once

// The lines of the CSV files the program writes beside its reports (the batch summary, the watch log, audit-trail
// exports): one quoting rule for every cell, with a guard against spreadsheet formulas.

#include <span>
#include <string>
#include <string_view>

namespace vorn::reports {

// One cell. A text that starts with "=", "-", "+" or "@" and doesn't read as a number gets an apostrophe in front,
// so a spreadsheet shows it rather than running it; then a text holding a comma, a double quote, a carriage return
// or a line feed is put in double quotes with its own double quotes doubled. An empty text is an empty cell.
std::string csv_field(std::string_view text);

// The cells joined by "," and ended by one line feed (no carriage return); no cells give a lone line feed.
std::string csv_line(std::span<const std::string> cells);

}  // namespace vorn::reports
