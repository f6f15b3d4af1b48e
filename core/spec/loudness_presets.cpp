/*
 * Holds the loudness targets in one table fixed at compile time and answers from it in two ways,
 * as a view of every row or as a copy of the one row an id picks out.
 */
#include "core/spec/loudness_presets.hpp"

#include <algorithm>
#include <array>

namespace vorn::delivery {

namespace {

// Rows are filled by position, and the three numbers are target, tolerance, then peak ceiling: two
// swapped would still compile. The size is written out, so a twelfth row needs it raised, while a
// removed row would leave a blank preset with an empty id at the end.
constexpr std::array<LoudnessPreset, 11> kPresets{{
    {"ebu-r128", "EBU R128 (European broadcast)", "EBU R128: -23 LUFS within 0.5 LU, true peak no higher than -1 dBTP.",
     -23.0, 0.5, -1.0, PresetKind::Broadcast},
    {"atsc-a85", "ATSC A/85 (US broadcast)",
     "ATSC A/85: -24 LKFS; 2 dB either side is the usual allowance, -2 dBTP ceiling.", -24.0, 2.0, -2.0,
     PresetKind::Broadcast},
    {"op-59", "Free TV OP-59 (Australian broadcast)", "OP-59: -24 LKFS within 1 LU, -2 dBTP ceiling.", -24.0, 1.0, -2.0,
     PresetKind::Broadcast},
    {"spotify", "Spotify",
     "Spotify plays music at -14 LUFS; keep peaks at -1 dBTP or lower (-2 for very loud masters).", -14.0, 1.0, -1.0,
     PresetKind::Streaming},
    {"apple-music", "Apple Music", "Apple Music (Sound Check) plays at about -16 LUFS; -1 dBTP ceiling.", -16.0, 1.0,
     -1.0, PresetKind::Streaming},
    {"youtube", "YouTube", "YouTube turns louder uploads down to about -14 LUFS; -1 dBTP ceiling.", -14.0, 1.0, -1.0,
     PresetKind::Streaming},
    {"amazon-music", "Amazon Music", "Amazon Music plays at about -14 LUFS; -1 dBTP ceiling.", -14.0, 1.0, -1.0,
     PresetKind::Streaming},
    {"tidal", "TIDAL", "TIDAL plays at about -14 LUFS; -1 dBTP ceiling.", -14.0, 1.0, -1.0, PresetKind::Streaming},
    {"deezer", "Deezer", "Deezer plays at about -15 LUFS; -1 dBTP ceiling.", -15.0, 1.0, -1.0, PresetKind::Streaming},
    {"apple-podcasts", "Apple Podcasts", "Apple's podcast guidance: -16 LUFS within 1 dB, -1 dBTP ceiling.", -16.0, 1.0,
     -1.0, PresetKind::Streaming},
    {"soundcloud", "SoundCloud", "SoundCloud: about -14 LUFS; -1 dBTP ceiling.", -14.0, 1.0, -1.0,
     PresetKind::Streaming},
}};

}  // namespace

// The view points into static storage, so it stays valid for the whole run.
std::span<const LoudnessPreset> loudness_presets() { return kPresets; }

std::optional<LoudnessPreset> loudness_preset_by_id(std::string_view id) {
  // The first match wins, so a row repeating an earlier id could never be found here.
  const auto found = std::find_if(kPresets.begin(), kPresets.end(), [&](const auto& p) { return p.id == id; });
  if (found == kPresets.end()) return std::nullopt;
  return *found;
}

}  // namespace vorn::delivery
