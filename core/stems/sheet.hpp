#pragma once

// The information sheet of a stems delivery, "Info sheet.txt" and "Info sheet.pdf": the delivery's facts (rate,
// format, tempo, key, length, picture), what every delivered file holds, the null tests, the clip check of every
// sum and the notes. Pure functions of the plan and of what the run found.

#include <span>
#include <string>
#include <vector>

#include "core/stems/records.hpp"

namespace vorn::stems {

// One line of the sheet's file table: a delivered file, relative to the delivery folder, and what it holds.
struct InfoSheetRow {
  std::string file;
  std::string text;

  bool operator==(const InfoSheetRow&) const = default;
};

// A grouped stem or alternate mix: its file, and its name followed by its member tracks ("Drums: Kick, Snare").
InfoSheetRow stem_contents_row(const StemMix& mix);

// Grouped: every alternate mix, then every grouped stem, then every reference track. Every channel: every track,
// with its start when it doesn't start at bar 1.
std::vector<InfoSheetRow> info_sheet_rows(const StemsPlan& plan);

// "Info sheet.txt", UTF-8 with Windows line ends. `length_secs` is the common length of the delivered files;
// `notes` are the run's own. The plan's notes are for the page before the run (what will be converted, what is
// left out, whether it can be built) and never reach the sheet: it tells the recipient of the stems delivered.
std::string info_sheet_text(const StemsPlan& plan, double length_secs, std::span<const StemNullTest> null_tests,
                            std::span<const StemSum> sums, std::span<const std::string> notes);

// "Info sheet.pdf": the same content as an A4 document.
std::string info_sheet_pdf(const StemsPlan& plan, double length_secs, std::span<const StemNullTest> null_tests,
                           std::span<const StemSum> sums, std::span<const std::string> notes);

}  // namespace vorn::stems
