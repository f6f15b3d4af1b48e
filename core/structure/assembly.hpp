#pragma once

// The last step of the structure analysis: every value the stages made, moved into the `StructureMap`. Only here
// are the per-bar numbers rounded for the record (every stage before works on unrounded values), the drum fills
// kept where they lead into a phrase, and the stems listed as the map names them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// What the stages leave for the map, unrounded where they computed. Per-bar lists have one entry per bar.
struct StructureParts {
  double duration = 0.0;
  Span music;
  bool grid = false;
  std::optional<std::uint64_t> meter;
  std::optional<double> tempo;
  std::vector<double> beats;
  bool pickup = false;
  std::vector<double> bars;
  std::vector<std::string> groups;
  std::vector<double> bar_db;
  std::vector<std::vector<std::uint8_t>> active;
  std::vector<std::vector<double>> group_db;  // already rounded to 0.1 dB
  std::vector<std::vector<std::uint8_t>> stem_active;
  std::vector<std::string> lead_groups;
  std::vector<bool> lead_across;
  std::vector<double> lead_bar;
  std::vector<Span> lead_spans;
  std::vector<Span> lead_spans_in;
  std::vector<Span> lead_spans_out;
  std::vector<std::uint8_t> fills;  // per bar, as found
  std::vector<std::vector<double>> chroma;
  std::vector<std::vector<double>> timbre;
  std::string key;
  std::vector<BarKey> bar_key;
  std::uint64_t intro_bar = 0;
  std::uint64_t phrase = 4;
  std::vector<std::uint32_t> vocal_rep;
  std::vector<Section> sections;
  std::optional<Hook> hook;
  std::vector<double> arc;
  Ending ending;
  std::vector<std::vector<double>> similarity;
};

// The map of `set` from the parts: `id` from the set's title, one `StemInfo` per stem record in set order, bar
// levels and lead shares rounded to 0.01, chroma and timbre to 0.001, and `fill` keeping a bar's fill only where
// the next bar starts a phrase (`fill_busy` keeps them all).
[[nodiscard]] StructureMap finish_structure_map(const StemAudioSet& set, StructureParts parts);

// The bars at which phrases start: every section's start and each `phrase` bars after it up to its end, the end
// included, ascending and without repeats.
[[nodiscard]] std::vector<std::uint64_t> phrase_starts(std::span<const Section> sections, std::uint64_t phrase);

// The last component of a stem's path as text, '/' and '\' both separating, invalid UTF-8 as U+FFFD; empty when
// the path ends in a separator or is empty.
[[nodiscard]] std::string stem_file_text(const std::filesystem::path& path);

}  // namespace vorn::structure
