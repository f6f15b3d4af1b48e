/*
 * Gathers the finished parts into one map: most lists are moved out of the by-value parts, and the
 * per-bar numbers that need rounding are copied through the helpers. Fills take a detour, since
 * phrase_starts must first turn the sections into a sorted list that the fills are looked up in.
 * The order of steps matters because a moved-from list can no longer be read: sections and fills
 * are both used for that lookup before they are handed over.
 */
#include "core/structure/assembly.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

std::vector<double> rounded(std::span<const double> values, int decimals) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const double v : values) out.push_back(round_to(v, decimals));
  return out;
}

std::vector<std::vector<double>> rounded_rows(std::span<const std::vector<double>> rows, int decimals) {
  std::vector<std::vector<double>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(rounded(row, decimals));
  return out;
}

}  // namespace

std::vector<std::uint64_t> phrase_starts(std::span<const Section> sections, std::uint64_t phrase) {
  std::vector<std::uint64_t> out;
  for (const Section& s : sections) {
    out.push_back(s.start);
    // A phrase of 0 bars would never get past the start.
    if (phrase == 0) continue;
    // Sections 1 to 9 and 9 to 17 with a phrase of 4 give 1, 5, 9 and then 9, 13, 17, so
    // neighbours that share a bar line produce it twice.
    for (std::uint64_t bar = s.start + phrase; bar <= s.end; bar += phrase) out.push_back(bar);
  }
  // unique drops only neighbouring repeats, so the sort has to come first; the binary search over
  // the result relies on the same order.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string stem_file_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const std::size_t cut = text.find_last_of("/\\");
  // When the separator is the last character, cut + 1 equals the length, which substr accepts and
  // answers with an empty view.
  return utf8_lossy(cut == std::string::npos ? std::string_view(text) : std::string_view(text).substr(cut + 1));
}

StructureMap finish_structure_map(const StemAudioSet& set, StructureParts parts) {
  StructureMap map;
  map.id = set.title;
  map.duration = parts.duration;
  map.music = parts.music;
  map.grid = parts.grid;
  map.meter = parts.meter;
  map.tempo = parts.tempo;
  map.beats = std::move(parts.beats);
  map.pickup = parts.pickup;
  map.bars = std::move(parts.bars);
  map.groups = std::move(parts.groups);
  map.bar_db = rounded(parts.bar_db, 2);
  map.active = std::move(parts.active);
  map.group_db = std::move(parts.group_db);
  map.stem_active = std::move(parts.stem_active);

  map.stems.reserve(set.stems.size());
  for (const StemAudio& stem : set.stems) map.stems.push_back({stem.name, stem.role, stem_file_text(stem.path)});

  map.lead_groups = std::move(parts.lead_groups);
  map.lead_across = std::move(parts.lead_across);
  map.lead_bar = rounded(parts.lead_bar, 2);
  map.lead_spans = std::move(parts.lead_spans);
  map.lead_spans_in = std::move(parts.lead_spans_in);
  map.lead_spans_out = std::move(parts.lead_spans_out);

  // Reads the sections while they are still in parts; they are moved into the map further down.
  const std::vector<std::uint64_t> starts = phrase_starts(parts.sections, parts.phrase);
  map.fill.assign(parts.fills.size(), 0);
  for (std::size_t i = 0; i < parts.fills.size(); ++i) {
    // Entry i is tested by the number of the bar after it: with starts 0, 4 and 8, entries 3 and 7
    // keep their values and the rest stay 0.
    if (std::ranges::binary_search(starts, static_cast<std::uint64_t>(i) + 1)) map.fill[i] = parts.fills[i];
  }
  // Moved only now, because the loop above still reads the fills.
  map.fill_busy = std::move(parts.fills);

  map.chroma = rounded_rows(parts.chroma, 3);
  map.timbre = rounded_rows(parts.timbre, 3);
  map.key = std::move(parts.key);
  map.bar_key = std::move(parts.bar_key);
  map.intro_bar = parts.intro_bar;
  map.phrase = parts.phrase;
  map.vocal_rep = std::move(parts.vocal_rep);
  map.sections = std::move(parts.sections);
  map.hook = std::move(parts.hook);
  map.arc = std::move(parts.arc);
  map.ending = std::move(parts.ending);
  map.similarity = std::move(parts.similarity);
  return map;
}

}  // namespace vorn::structure
