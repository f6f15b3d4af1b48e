#pragma once

// The built-in example delivery specs a user starts from, and what they are made of. Each is an ordinary
// spec holding a destination's rules as they stood when the example was written, with an origin naming the public
// source of its numbers and a caution in its notes that it isn't the destination's own spec. Built afresh on every
// call; nothing is read from disk.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/spec/loudness_presets.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The day the examples' numbers were last compared with their sources.
inline constexpr std::string_view kExamplesChecked = "2026-10-18";

// The sentence every example's notes end with, after the description and one space.
inline constexpr std::string_view kExampleCaution =
    "A Vorn example, not the destination's official spec: check the source before you rely on it.";

// The skeleton every example starts from: the newest format number, revision 1, the author "Vorn Audio", the
// description followed by the caution, an example origin naming `source` checked on kExamplesChecked, any audio,
// and no rule at all.
DeliverySpec new_example_spec(std::string_view name, std::string_view source, std::string_view description);

// The usual audio rule: 48 kHz WAV with the given bit depths and channel counts, taken as they are (empty: any).
AudioRules preset_audio_rule(std::span<const std::uint16_t> bit_depths, std::span<const std::uint16_t> channels);

// The spec with its loudness and true-peak rules replaced by the preset's numbers, for mixes only, with no
// dialogue gating, short-term or range limit and no tolerance above the ceiling; every other field unchanged.
DeliverySpec with_loudness_preset(DeliverySpec spec, const LoudnessPreset& preset);

// The eleven music, advertising, broadcast and streaming examples, then the audiobook examples, in the order they
// are offered. The stem presets start from the first whose name holds "ALIBI" and the first beginning "Sync".
std::vector<DeliverySpec> example_specs();

}  // namespace vorn::delivery
