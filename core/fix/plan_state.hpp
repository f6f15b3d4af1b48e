#pragma once

// The planner's working state and its passes. `plan_fixes` (frame.cpp) makes one `PlanState`, walks the report's
// files through the per-file passes (gain, format, name), then runs the passes over the whole plan in a fixed
// order (tags, versions with grouped stems, track details, loose stems and failures left, the clip checks, the
// copy list). Nothing here outlives one planning run; every list keeps insertion order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/fix/planner.hpp"
#include "core/fix/records.hpp"
#include "core/spec/naming_pattern.hpp"
#include "core/stems/records.hpp"
#include "core/tags/tags.hpp"
#include "core/verdict/report.hpp"

namespace vorn::fix {

// The WAV a planned output will be in the copy, where its rate and depth are known.
struct OutputFormat {
  std::uint32_t sample_rate = 48000;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::uint16_t channels = 2;

  bool operator==(const OutputFormat&) const = default;
};

struct PlanState {
  const delivery::DeliveryReport& report;
  const FixOptions& options;
  const CutdownMaker& cutdowns;

  // The result lists.
  std::vector<PlannedFile> files{};
  std::vector<FixStep> steps{};
  std::vector<ManualFix> manual{};
  std::vector<Coming> coming{};
  std::vector<std::string> extras{};
  std::vector<std::pair<std::string, std::string>> left_out{};
  std::uint64_t unchanged = 0;

  Handled handled{};
  std::set<std::string> taken_paths{};                   // output paths already used, by `file_name_key`
  std::map<std::string, std::string> planned_out{};      // delivered rel path -> its output path
  std::map<std::string, OutputFormat> output_formats{};  // output path -> the WAV it will be
  std::map<std::string, metadata::Tags> current_tags{};  // delivered rel path -> tags read from it
  std::map<std::string, metadata::Tags> planned_tags{};  // delivered rel path -> tags its copy will carry
  std::vector<PlannedFile> made_files{};                 // made versions and grouped stems
  std::optional<delivery::NamingPattern> naming{};       // the spec's pattern, when it compiled
};

// One delivered file while the per-file passes plan it.
struct FilePlan {
  const delivery::FileFacts& facts;
  std::string out{};                               // starts as the relative path
  std::vector<FixStep> steps{};                    // `file` set when the file is closed
  const delivery::TrackVersions* track = nullptr;  // the track it belongs to, if any
  bool level_may_change = true;
  std::optional<double> gain_db{};              // the planned gain, while a gain step stands
  std::optional<delivery::RuleId> gain_rule{};  // loudness or truePeak, with the gain
  std::optional<Conversion> convert{};          // set by the format pass
  std::optional<std::string> named_from{};      // the output path before the pattern renamed it
};

// The first track whose stems, or one of whose found versions, list `rel_path` (stems looked at first).
const delivery::TrackVersions* track_of(const delivery::DeliveryReport& report, std::string_view rel_path);

// A delivered file's place: `rel` (UTF-8, forward slashes) under the delivery folder.
std::filesystem::path path_in(const std::filesystem::path& root, const std::string& rel);

// Whether the spec neither requires stems nor has a null test.
bool spec_is_relaxed(const delivery::DeliverySpec& spec);

// A rate as the steps write it: "48 kHz", "44.1 kHz" (format.cpp).
std::string khz_text(std::uint32_t rate);

// A delivered file's depth as the steps write it: "24-bit", "32-bit float", "unknown depth" (format.cpp).
std::string depth_text(const delivery::FileFacts& facts);

// The samples a file would have over full scale once written as `convert` asks, counted as the writer counts them
// before it refuses the file (gain.cpp): its own samples when they are floating point, and the resampled ones when
// the rate changes, since an integer file under full scale at its own rate can go over it between its samples.
// None for a file that can't be read: the re-check measures the copy in any case.
struct CopyOvers {
  std::uint64_t count = 0;
  bool resampled = false;  // counted after the change of rate
};
CopyOvers overs_in_copy_of(const std::filesystem::path& path, const Conversion& convert);

// --- Per-file passes, in this order (gain.cpp, format.cpp, naming.cpp) ---

// Plans a whole-file gain for a file that failed loudness or true peak, or leaves a manual fix saying why not.
void plan_gain(PlanState& state, FilePlan& file);

// Plans the WAV conversion (rate, depth, container) a file needs, or a manual fix; checks the channel count.
void plan_format(PlanState& state, FilePlan& file);

// Renames the file to the spec's pattern when it doesn't fit. Its unique output path in the copy is claimed once
// every delivered file is planned, those that keep their own names first.
void plan_name(PlanState& state, FilePlan& file);

// Inserts `out`'s `file_name_key` into `taken_paths`; when taken, tries "base 2.ext", "base 3.ext", … in the same
// folder. Gives the path claimed.
std::string claim_output_path(PlanState& state, const std::string& out);

// Claims the file's output path. A number that makes the file read as another track undoes the file's rename, or,
// when it wasn't renamed, leaves a manual fix saying so.
void claim_file_output(PlanState& state, FilePlan& file);

// --- Whole-plan passes, in this order ---

// Tags of every planned delivered file (tags.cpp).
void plan_tags(PlanState& state);

// Missing versions of every track, then its grouped stems (versions.cpp, grouped.cpp).
void plan_versions(PlanState& state);

// The confirmed track details on every kept output (track_details.cpp). Appends `made_files` to `files` first.
void plan_track_details(PlanState& state);

// Loose stems, the bext step and every failing result not yet answered (closing.cpp).
void plan_failures_left(PlanState& state);

// The clip check of files written at 16 or 24 bits from floating-point samples or at another rate (gain.cpp), and
// of sums that would go over full scale at their format (versions.cpp).
void plan_clip_checks(PlanState& state);
void plan_sum_clip_checks(PlanState& state);

// Every other file of the delivery, copied unchanged or left out with its reason (closing.cpp).
Result<void> plan_copy_list(PlanState& state);

// What the versions pass works out once per track and the grouped-stems pass reuses.
struct TrackStems {
  std::optional<std::string> full_mix{};                          // the delivered full mix's relative path
  std::optional<std::string> full_mix_out{};                      // where the copy holds it
  std::vector<std::pair<std::string, std::string>> stem_pairs{};  // (relative path, planned output), stem order
};

// One track's stems summed per instrument group into new files that replace the separate ones in the copy, when
// the options ask for grouped stems (grouped.cpp). Runs right after the track's missing versions.
void plan_grouped_stems(PlanState& state, const delivery::TrackVersions& track, const TrackStems& stems);

// --- Stem groups, shared by the versions, grouped-stems and track-details passes (stem_groups.cpp) ---

// The group a stem's file name puts it in; none for a reference mix.
std::optional<stems::StemGroup> stem_group_of(std::string_view file_name);

// The group's name in made file names and texts: "Drums", …, "Strings and Brass", "Vocals", "FX", "Other".
std::string_view stem_group_label(stems::StemGroup group);

// "1 stem", "3 stems".
std::string stem_count_text(std::size_t count);

// The part of a relative path after its last "/" (the whole path when it has none).
std::string_view file_name_of(std::string_view rel_path);

}  // namespace vorn::fix
