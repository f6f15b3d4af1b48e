#pragma once

// A finished check in a few words, as every document and record made from a report names it: its one-line verdict,
// the subtitle of its reports and the name of the folder it was made on.
//
// The check report area, in the order a caller uses it:
//
//   ResultRecorder(spec.severity)               every result recorded with the severity the spec gives (report.hpp)
//   count_outcomes(results) / passed_by(counts) the counts and the verdict of a finished check (report.hpp)
//   json::read_text<DeliveryReport>(text)       a report back from the page, trusting only its shape (report_json.hpp)
//   check_verdict_text(report)                  the one-line verdict
//   read_every_file(report)                     whether the check left nothing unread
//   spec_title_text(report, checked)            the subtitle of the report's documents
//   delivery_folder_name / folder_display_name  the name a delivery is known by
//   outcome_word / counts_text / clock_text     the words every document made from a report shares (words.hpp)

#include <cstdint>
#include <string>
#include <string_view>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The headline of a check where nothing failed but `not_checked` rules couldn't be measured (a file left unread
// among them): "Nothing failed, but N rules couldn't be measured, so this isn't a full pass: check them by hand."
std::string not_full_pass_text(std::uint64_t not_checked);

// The plain summary's headline when there is one; else "Doesn't meet the spec: N rules failed", the plain
// summary's not-a-full-pass sentence when rules weren't checked, "Meets the spec, with N things to check"
// (warning-only failures aren't counted), "Meets the spec" or "Nothing to check".
std::string check_verdict_text(const DeliveryReport& report);

// False when the check left something unread: files past its cap, or items its walk couldn't list. Such a check
// vouches for none of them, whatever its other results.
bool read_every_file(const DeliveryReport& report);

// "{folder} against {spec} (revision N)", then " from {author}", " (changed by you)" and " · checked {checked}" where
// they apply; a spec without a name is "an untitled spec".
std::string spec_title_text(const DeliveryReport& report, std::string_view checked);

// The last part of the report's folder as text (trailing separators ignored, invalid characters replaced), or the
// whole folder when it has none (a root, a path ending in "..").
std::string delivery_folder_name(const DeliveryReport& report);

// The same for any folder: the name a delivery is known by in batches, watch folders and receipts.
std::string folder_display_name(const std::filesystem::path& folder);

}  // namespace vorn::delivery
