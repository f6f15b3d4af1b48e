#pragma once

// Where the song's sections start. Every bar line is scored as a boundary by how much the sound changes across it
// (a checkerboard over the bar similarity matrix), how much the playing groups and the level change, and whether
// it falls on the 4- and 8-bar grid counted from the first bar of the music proper; the strongest lines that
// stand out above the song's own scores and lie 4 bars or more apart become section starts.
//
// In the order the analysis calls them:
//   loud_floor          the loudest bar less 30 dB, and the first bar above it (the intro bar)
//   section_boundaries  the loud floor and intro bar again, and the sections as bar spans that tile the song

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn::structure {

// Bars `start` to `end` - 1.
struct SectionSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SectionSpan&) const = default;
};

struct LoudFloor {
  double floor_db = 0.0;        // the loudest bar level less 30 dB; minus infinity when no bar has a level
  std::uint64_t intro_bar = 0;  // the first bar strictly above the floor; 0 when none is
};

// From the unrounded bar levels (NaN levels are skipped).
[[nodiscard]] LoudFloor loud_floor(std::span<const double> bar_db);

struct SectionBounds {
  LoudFloor loud;
  std::vector<SectionSpan> spans;  // in song order, tiling bars 0 to bars - 1; the first is [0, intro) when
                                   // there is an intro
};

// `bar_db` (unrounded), `active` (one 0/1 flag per group per bar, `groups` flags) and the bar similarity matrix
// all cover the same bars, at least one. No section starts after `fade_bar`, the bar a fade-out begins at.
[[nodiscard]] SectionBounds section_boundaries(std::span<const double> bar_db,
                                               std::span<const std::vector<std::uint8_t>> active, std::size_t groups,
                                               std::span<const std::vector<double>> similarity,
                                               std::optional<std::size_t> fade_bar = std::nullopt);

}  // namespace vorn::structure
