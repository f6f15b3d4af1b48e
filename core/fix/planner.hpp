#pragma once

// Planning a fixed copy of a delivery that failed its spec, without writing anything.
//
//   plan_fixes(report, options, cutdowns)   the whole plan, passes in a fixed order
//   no_cutdowns()                           the maker to pass when there is no cutdown working context
//   count_overs_after_gain(path, factor)    samples that a gain would put over full scale
//   fill_naming_pattern(pattern, values)    a name made to a spec's naming pattern
//   version_pattern_text(kinds)             the words a pattern's {version} takes for a list of kinds
//
// The same report, options and folders give the same plan: `fix_run` plans again and compares before it writes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/fix/records.hpp"
#include "core/spec/version_kind.hpp"
#include "core/verdict/report.hpp"

namespace vorn::fix {

// How the planner asks for a missing 60, 30 or 15 second cutdown of a track. `make_cutdown` gives a planned file
// whose source is rendered (a WAV already made outside the delivery, which may lie over full scale), with no
// conversion, gain or tags and `keep` set; or nothing, and then `cutdown_refusal` may say why.
struct CutdownMaker {
  std::function<std::optional<PlannedFile>(const delivery::TrackVersions&, delivery::VersionKind)> make_cutdown;
  std::function<std::optional<std::string>(const delivery::TrackVersions&, delivery::VersionKind)> cutdown_refusal;
};

// A maker that makes no cutdown and gives no reason: every missing cutdown is listed as coming.
CutdownMaker no_cutdowns();

// Plans the fixed copy. Reads the delivery's folder, its tags, the samples of the files the clip checks need and
// the destination's names; writes nothing. Fails only when the delivery or the destination isn't a folder, when
// there's nowhere to put the copy or the destination lies inside the delivery, and when a folder of the delivery
// can't be listed.
Result<FixPlan> plan_fixes(const delivery::DeliveryReport& report, const FixOptions& options,
                           const CutdownMaker& cutdowns);

// The samples of every channel whose absolute value times `factor` is strictly greater than full scale (1.0),
// read through the file's own reader; or the first error of the sniff, the probe or a read.
Result<std::uint64_t> count_overs_after_gain(const std::filesystem::path& path, float factor);

// The values a naming pattern's fields are filled with.
struct NameValues {
  bool has_number = false;
  std::uint64_t number = 0;  // {n}, at least two digits
  std::string title{};
  std::optional<std::string> version{};
  std::optional<std::string> bpm{};
  std::optional<std::string> key{};
  std::optional<std::string> isrc{};
};

// The pattern with each field replaced by its value, trimmed and made a safe file name without an extension (an
// audio extension the pattern ends with is left for the caller to add); none when a field has no value, a field is
// unknown (names are known in lower case only) or a brace isn't closed.
std::optional<std::string> fill_naming_pattern(std::string_view pattern, const NameValues& values);

// "Full Mix" (only alone), "Instrumental", "Underscore", "Clean", "Explicit", "Acappella", "60", "30", "15",
// joined by a space; none for an empty list or one that holds an alternate mix.
std::optional<std::string> version_pattern_text(std::span<const delivery::VersionKind> kinds);

}  // namespace vorn::fix
