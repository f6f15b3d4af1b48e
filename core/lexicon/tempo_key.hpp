#pragma once

// Musical keys, and the tempo and key a file or folder name states.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::lexicon {

enum class KeyMode : std::uint8_t { Major = 0, Minor = 1 };

std::string_view key_mode_name(KeyMode mode);  // "major", "minor"

// A musical key as a name states it.
struct MusicalKey {
  std::string tonic;  // "A" to "G", then "#" or "b" when the name gives an accidental (spelled as given)
  KeyMode mode = KeyMode::Major;

  bool operator==(const MusicalKey&) const = default;
};

// The tempo a name states ("120bpm", "BPM-92,5"), in beats per minute, when it lies within 40 to 300.
// Only the first place in the name that looks like a tempo is read.
std::optional<float> bpm_from_name(std::string_view name);

// The key a name states ("Am", "F# minor", "Key_D", "Bbmaj"); only the first place that looks like one.
std::optional<MusicalKey> key_from_name(std::string_view name);

}  // namespace vorn::lexicon
