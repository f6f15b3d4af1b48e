#pragma once

// The differences between two delivery specs in plain words, one line per changed setting with its unit in the
// label ("Loudness, target LUFS: -23 → -24"). The lines fill the change log of a saved edit and tell a user what a
// newer revision of a spec they were given changed. Pure functions over values; none can fail.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/spec/spec.hpp"

namespace vorn::delivery {

// A spec as a flat map from paths ("loudness.targetLufs", "requireStems") to the values of its file form, in byte
// order of the paths. It holds booleans, numbers, texts and lists only: a rule that isn't set, an optional value
// that isn't set and anything else the file form leaves out has no path, and a list is one value.
using FlatSpec = std::map<std::string, nlohmann::json>;

// The spec with everything that says what it is rather than what it asks for blanked: format number and revision
// 0, no origin, no id, no change log. Two specs whose comparison copies are equal ask for the same delivery.
DeliverySpec comparison_copy(const DeliverySpec& spec);

// The flat form of the spec's comparison copy; its name, author and notes are passed over too.
FlatSpec flatten_spec(const DeliverySpec& spec);

// One line per path whose value differs from the older spec to the newer, in path order. A difference between a
// value that is absent and one that is off (false, an empty list) is no change, so adding a rule record whose
// values are all off says nothing. A rule the severity map doesn't name must pass, so a severity added or taken
// back reads as a move from or to "must pass".
std::vector<std::string> diff_specs(const DeliverySpec& older, const DeliverySpec& newer);

// The label a change line starts with: the section of the path's first key ("Loudness", "Stems required"), then
// the other keys in words ("Loudness, target LUFS", "How much it counts, true peak").
std::string path_label(std::string_view path);

// A camelCase identifier as words, units and codes spelt as people write them: "noiseFloorMaxDb" gives
// "noise floor max dB", "maxPauseSecs" gives "max pause seconds".
std::string key_in_words(std::string_view identifier);

// A value as a change line shows it: "yes"/"no", whole numbers without a point, lists joined with ", " ("none"
// when empty), texts by `render_text_value`, null as "not set".
std::string render_change_value(const nlohmann::json& value);

// A JSON name in words ("fullMix" gives "full mix"); any other text as it stands. Cut to 57 characters and "..."
// when longer than 60.
std::string render_text_value(std::string_view text);

}  // namespace vorn::delivery
