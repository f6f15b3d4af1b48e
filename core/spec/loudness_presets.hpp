#pragma once

// The built-in loudness presets: the targets of the common broadcast standards and streaming services, which a
// spec's loudness rule may name as where its numbers came from.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::delivery {

enum class PresetKind : std::uint8_t { Broadcast, Streaming };

struct LoudnessPreset {
  std::string_view id;    // lower-case and hyphenated: "ebu-r128"
  std::string_view name;  // for people: "EBU R128 (European broadcast)"
  std::string_view note;  // one sentence on where the numbers come from
  double target_lufs = 0;
  double tolerance_lu = 0;
  double true_peak_max_dbtp = 0;
  PresetKind kind = PresetKind::Broadcast;
};

// All eleven, broadcast first, in the order they are offered.
std::span<const LoudnessPreset> loudness_presets();

// The preset whose id is exactly `id` (letter case included); none for any other text.
std::optional<LoudnessPreset> loudness_preset_by_id(std::string_view id);

}  // namespace vorn::delivery
