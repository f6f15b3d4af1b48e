#pragma once

// The QC sheet and the DAW marker files of a finished check, written into a new folder outside the delivery: one
// "QC sheet.csv" listing every problem with its place in the file and, for each file with timed problems, REAPER
// regions, Audacity labels and a plain markers CSV that an editor can lay over the timeline.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// One problem placed on a file's timeline: a result that didn't pass and one of its spans.
struct Marker {
  const RuleResult* result = nullptr;
  const Span* span = nullptr;
};

// The four texts, each line ended by a line feed alone.
std::string qc_sheet_csv(const DeliveryReport& report);
std::string reaper_regions_csv(const DeliveryReport& report, std::string_view subject);
std::string audacity_labels_txt(const DeliveryReport& report, std::string_view subject);
std::string markers_csv(const DeliveryReport& report, std::string_view subject);

// The file-name stem of a subject: its last path part, cut before its last dot (unless that dot comes first),
// with the characters no file name may hold replaced by "_".
std::string marker_stem(std::string_view subject);

// Writes the QC folder ("{delivery} QC sheet", numbered when taken) into `destination` and answers the full paths
// written, in order. The folder is built under a hidden name and renamed to its own only once every file is in it;
// a failure leaves nothing behind, and an I/O error names the path the file would have had in the folder.
Result<std::vector<std::filesystem::path>> write_qc_markers(const DeliveryReport& report,
                                                            const std::filesystem::path& destination);

}  // namespace vorn::delivery
