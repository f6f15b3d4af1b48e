#pragma once

// The records of Make it pass, shared by the planner, the page, the writer, the re-check and the undo.
//
// The planner reads a failed check report, its spec and the user's `FixOptions` and gives a `FixPlan`; the page
// shows the plan and sends it back unchanged; the run plans again, requires the two plans to match
// (`plans_match`), writes the copy, checks it again and answers a `FixRunResult`. A fixed copy is recognised by
// its marker ".vorn/Make it pass.json" (`make_it_pass_record_text`) and removed only through its build record.
//
// Every path of a plan that names a place in the delivery or the copy is a plain relative path with forward
// slashes: `first_unsafe_plan_path` finds one that isn't, so that a crafted plan is refused before anything is
// read or written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/own_records.hpp"
#include "core/base/result.hpp"
#include "core/metadata/presets.hpp"
#include "core/receipts/receipt.hpp"
#include "core/spec/rule_id.hpp"
#include "core/spec/version_kind.hpp"
#include "core/tags/tags.hpp"
#include "core/verdict/report.hpp"

namespace vorn::fix {

// The marker that makes a folder a fixed copy, relative to the copy's folder.
inline constexpr std::string_view kMarkerPath = kOwnMakeItPassRecord;
// Where intermediate files of sums are made while the copy is built; removed before the copy is finished.
inline constexpr std::string_view kWorkFolder = ".vorn/work";
// The copy's build record, relative to its folder.
inline constexpr std::string_view kBuildRecordPath = kOwnBuildRecord;

// The user's choices, an argument of both `fix_plan` and `fix_run`.
struct FixOptions {
  std::optional<std::filesystem::path> destination{};  // absent: the folder that holds the delivery
  metadata::Tags tags{};                               // typed values that fill tags the files lack
  metadata::RightsInput rights{};                      // for the rights text and contact written into tags
  std::optional<std::string> bpm{};                    // a tempo typed in, for patterns that need {bpm}
  std::optional<std::string> key{};                    // a key typed in, for patterns that need {key}
  bool grouped_stems = false;                          // one summed stem per instrument group in the copy
  metadata::Tags track{};                              // the confirmed track details

  bool operator==(const FixOptions&) const = default;
};

namespace source {
// A file of the delivery, relative to the plan's root.
struct File {
  std::string rel;

  bool operator==(const File&) const = default;
};
// A clean sum of other planned files, named by their `out`. Its length is that of `length_of` when given and
// present in the copy, else that of its longest input.
struct Sum {
  std::vector<std::string> inputs;
  std::optional<std::string> length_of;
  std::uint16_t channels = 2;

  bool operator==(const Sum&) const = default;
};
// A file rendered while planning, outside the delivery, by its full path.
struct Rendered {
  std::filesystem::path path;

  bool operator==(const Rendered&) const = default;
};
}  // namespace source

using Source = std::variant<source::File, source::Sum, source::Rendered>;

// The rate and sample format a planned file is written in.
struct Conversion {
  std::uint32_t sample_rate = 48000;
  audio::SampleFormat format = audio::SampleFormat::I24;

  bool operator==(const Conversion&) const = default;
};

// One file the writer produces.
struct PlannedFile {
  std::string out{};  // relative to the copy's folder, forward slashes
  Source source{};
  std::optional<Conversion> convert{};   // absent: the source is copied byte for byte
  std::optional<double> gain_db{};       // only together with `convert`
  std::optional<metadata::Tags> tags{};  // the whole tag set the output carries; absent: as the source has them
  bool keep = true;                      // false: an intermediate under ".vorn/work", input of a sum only

  bool operator==(const PlannedFile&) const = default;
};

// The codes are fixed: the page and stored records keep them.
enum class FixStepKind : std::uint8_t {
  Convert = 0,
  Rename = 1,
  Tags = 2,
  Gain = 3,
  Make = 4,
  Layout = 5,
  Bext = 6,  // the re-check stamps measured loudness into the bext chunk of every WAV mix
};

// One automatic change, in words.
struct FixStep {
  FixStepKind kind = FixStepKind::Convert;
  std::optional<delivery::RuleId> rule{};  // the rule the change answers; none for a change tied to no rule
  std::string file{};                      // the output path it concerns; empty for the whole delivery
  std::string what{};

  bool operator==(const FixStep&) const = default;
};

// A fix left to the user.
struct ManualFix {
  std::optional<delivery::RuleId> rule{};
  std::string subject{};  // a file's relative path, a track's name or "The spec"
  std::string what{};
  std::string why{};  // one whole sentence: why the program won't, and what the user can do

  bool operator==(const ManualFix&) const = default;
};

// A version the delivery lacks and the sender still has to send.
struct Coming {
  std::string track{};
  delivery::VersionKind version = delivery::VersionKind::FullMix;
  std::string what{};

  bool operator==(const Coming&) const = default;
};

struct FixPlan {
  std::filesystem::path root{};     // the delivery folder that was checked
  std::filesystem::path out_dir{};  // the first free name for `folder_name` in the destination
  std::string folder_name{};        // "{delivery} (fixed)", or its first free variant
  std::string spec_name{};
  std::uint32_t spec_revision = 0;
  std::vector<PlannedFile> files{};  // delivered files in report order, then the made ones
  std::vector<FixStep> steps{};
  std::vector<ManualFix> manual{};
  std::vector<Coming> coming{};
  std::vector<std::string> extras{};                            // copied as they are, relative to `root`
  std::vector<std::pair<std::string, std::string>> left_out{};  // (relative path, reason)
  std::uint64_t unchanged = 0;                                  // delivered files that need no change

  bool operator==(const FixPlan&) const = default;
};

// The answer of `fix_run`.
struct FixRunResult {
  std::filesystem::path out_dir{};                    // the folder the copy finally got
  delivery::DeliveryReport report{};                  // the re-check, its root the copy
  std::vector<delivery::RuleResult> still_failing{};  // failed must-pass results of the re-check, in report order
  std::uint64_t written = 0;                          // kept planned files plus extras
  std::optional<std::filesystem::path> receipt{};     // the ".vorncheck" saved in the copy
  std::uint64_t bext = 0;                             // files whose bext chunk got the measured loudness

  bool operator==(const FixRunResult&) const = default;
};

// The linear factor a planned gain multiplies every sample by: 10^(dB/20) worked out in double precision and used as
// a 32-bit float, the same in the clip checks and in the writer; 1 without a gain.
float gain_factor(std::optional<double> gain_db);

// The (rule, subject) pairs already answered, by a manual fix or by a fix the plan makes.
using Handled = std::set<std::pair<delivery::RuleId, std::string>>;

// Inserts (rule, subject) into `handled`, then appends the manual fix.
void add_manual_fix(std::vector<ManualFix>& manual, Handled& handled, delivery::RuleId rule, std::string subject,
                    std::string what, std::string why);

struct RecordPosition {
  bool found = false;
  std::size_t looked = 0;  // entries looked at: the 1-based position when found
};
// Walks `tracks` from the start to the first entry equal to `track` in every field.
RecordPosition position_of_equal_record(std::span<const delivery::TrackVersions> tracks,
                                        const delivery::TrackVersions& track);

// The summary of a plan kept in the marker and in the copy's receipt.
delivery::FixRecord fix_record_from_plan(const FixPlan& plan);

// The text of ".vorn/Make it pass.json": pretty-printed with two spaces, keys sorted at every level, no newline
// after the closing brace.
Result<std::string> make_it_pass_record_text(const FixPlan& plan);

// Whether the plan the page sent back matches a plan made again: `files`, `steps` and `manual`, in order, field
// by field (a gain compared exactly, a rendered path component by component). The other members aren't compared.
bool plans_match(const FixPlan& page, const FixPlan& fresh);

// A plain relative path: not empty, no root or drive, no "." or ".." component, no empty component, no
// backslash (so it means the same on every system).
bool is_plain_relative_path(std::string_view path);

// A relative path that can't lead out of the folder it's taken in, here or on Windows: not empty, no root or
// drive's root ("C:/"), no "." or ".." component, no empty component. Unlike a plain path it may hold a backslash
// or begin like a drive ("C:x"), both legal in a name on this system though another reads them as a folder or a
// drive.
bool stays_inside(std::string_view path);

// Why a delivered file that stays inside the delivery but whose path isn't plain is left out of the fixed copy.
inline constexpr std::string_view kNameOtherSystemsMisread =
    "its name has a backslash or begins like a drive (\"C:\"), which other systems read as a folder or a drive: "
    "rename it, then make it pass again";

// The first path of the plan that must be plain relative and isn't: every `out`, every file source's `rel`,
// every input and `length_of` of a sum, every extra. None when all are safe.
std::optional<std::string> first_unsafe_plan_path(const FixPlan& plan);

}  // namespace vorn::fix
