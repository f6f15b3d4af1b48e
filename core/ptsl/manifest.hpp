#pragma once

// The bounce for Pro Tools as the live build sees it: the manifest the session build left in the bounce's
// ".vorn" side folder, read for the few members the build needs, each track's start turned into samples.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::ptsl {

struct PtTrack {
  std::string name;
  std::filesystem::path path;  // the audio file, full; always inside the bounce folder as written
  std::uint64_t position = 0;  // start, in samples
  std::uint16_t channels = 1;
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
};

struct PtManifest {
  std::string session_name;
  std::filesystem::path location;  // the bounce folder
  std::vector<PtTrack> tracks;     // never empty
  std::optional<std::filesystem::path> template_path;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 24;
  bool is_float = false;
};

// Reads "BOUNCE/.vorn/Vorn Audio manifest.json". Refuses a folder without one, a damaged one (a track's output
// leading out of the bounce folder counts as damage) and one without tracks, each with its sentence.
Result<PtManifest> read_pt_manifest(const std::filesystem::path& bounce);

}  // namespace vorn::ptsl
