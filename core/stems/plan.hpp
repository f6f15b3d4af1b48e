#pragma once

// The stems planner: what a stems delivery of a scanned folder will be, worked out before anything is written.
// It chooses the rate, format, tempo and key the way a session build does (the copy plan is a session plan of
// the same tracks), puts every track at its place from bar 1, sorts the tracks into stem groups, names every
// delivered file, sums nothing yet but measures each planned sum so that one going over full scale is reported
// now rather than found in the delivery, and checks the destination's free space.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/asset.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// The stem group a track's own group gives: the same name for the instrument groups, `drums` split off into
// `percussion` (and `unknown` into `percussion` or `other`) by a percussion word in the name; none for a
// reference track.
std::optional<StemGroup> stem_group_for(lexicon::TrackGroup group, std::string_view name);

// The name a stem group goes by on the sheet and in file names: "Drums", …, "Strings and Brass", "FX", "Other".
std::string_view stem_group_display_name(StemGroup group);

// The values a delivered file's name is made from.
struct StemNameParts {
  std::string title;  // the project's name
  std::string part;   // the track, stem or mix
  std::optional<float> tempo;
  std::optional<lexicon::MusicalKey> key;
  std::optional<std::size_t> number;  // its place in the delivery, from 1
};

// A delivered file's name without ".wav". With no pattern: "01 Kick - 120 BPM - A minor" (the number and the
// title only when given, tempo and key only when known). With a pattern, its {title}, {mix}, {bpm}, {key} and
// {n} are filled ({key} as "Amin", "F#maj"); a field without a value is dropped with the separator before it,
// and any other text in braces stays as written. Always made safe for a file name.
std::string stem_file_name(const StemNameParts& parts, std::string_view pattern);

// The delivery spec's file name inside the delivery: its name made safe, or "Delivery spec", with ".vornspec".
std::string spec_file_name(const nlohmann::json& spec);

// The largest null-test residual a delivery spec allows, in dB, when it sets one.
std::optional<double> spec_null_limit(const nlohmann::json& spec);

// The fewest channels a summed stem or mix of a delivery with this spec is written with: 2 when the spec allows
// stereo and not mono, so that a stem of mono tracks passes the spec it travels with; else 1.
std::uint16_t spec_least_sum_channels(const nlohmann::json& spec);

// Plans the delivery of `request` (its destination full) from the folder's scanned assets. Writes nothing.
// A request whose tracks hold no audio is still planned, with no `stems`. Fails with NotAFolder for a
// destination that isn't a folder. A sum that can't be measured (a source that no longer reads) is left to the
// run, which reports the unreadable file.
Result<StemsPlan> stems_plan(const StemsRequest& request, std::span<const scan::Asset> assets);

}  // namespace vorn::stems
