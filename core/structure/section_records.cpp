/*
 * Condenses per-bar values into one record per section, and separately overwrites bar keys with
 * section keys. Levels are computed first, since energies need the loudest of them before any can
 * be scaled. The levels, energies and sections share the order of the input spans, so one index
 * fits them all.
 */
#include "core/structure/section_records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/structure/keys.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

// A section this many dB under the loudest has no energy left.
constexpr double kEnergyRangeDb = 12.0;
constexpr double kPlaysInShare = 0.5;
// A section this long has one key of its own.
constexpr std::size_t kKeyedSectionBars = 8;

// The span must hold at least one bar, or this divides zero by zero; callers check that first. A
// single NaN value makes the mean NaN.
template <class T>
double mean_over(std::span<const T> values, SectionSpan span) {
  double sum = 0.0;
  for (std::size_t b = span.start; b < span.end; ++b) sum += static_cast<double>(values[b]);
  return sum / static_cast<double>(span.end - span.start);
}

}  // namespace

std::vector<std::string> section_groups(std::span<const std::string> groups,
                                        std::span<const std::vector<std::uint8_t>> active, SectionSpan span) {
  std::vector<std::string> out;
  if (span.end <= span.start) return out;
  const auto bars = static_cast<double>(span.end - span.start);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::size_t playing = 0;
    for (std::size_t b = span.start; b < span.end; ++b) {
      if (g < active[b].size() && active[b][g] != 0) ++playing;
    }
    // Exactly half is enough: 2 playing bars of 4 list the group, 2 of 5 don't.
    if (static_cast<double>(playing) / bars >= kPlaysInShare) out.push_back(groups[g]);
  }
  return out;
}

SectionSummary summarise_sections(const SectionInputs& inputs) {
  SectionSummary out;
  const std::size_t count = inputs.spans.size();
  out.levels.reserve(count);
  for (const SectionSpan span : inputs.spans) {
    // An empty span still pushes an entry, which keeps levels aligned with spans.
    out.levels.push_back(span.end > span.start ? mean_over(inputs.bar_db, span)
                                               : std::numeric_limits<double>::quiet_NaN());
  }

  double loudest = -std::numeric_limits<double>::infinity();
  for (const double level : out.levels) {
    if (!std::isnan(level)) loudest = std::max(loudest, level);
  }
  out.energies.reserve(count);
  // Energies use the unrounded levels: 6 dB under the loudest section gives 0.5, and 12 dB or more
  // gives 0.
  for (const double level : out.levels) {
    // A NaN level (a section without bars) passes through the clamp as NaN.
    out.energies.push_back(std::clamp(1.0 + (level - loudest) / kEnergyRangeDb, 0.0, 1.0));
  }

  out.sections.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const SectionSpan span = inputs.spans[i];
    Section section;
    section.start = span.start;
    section.end = span.end;
    // Labels are read by span index, so there must be at least one for each span.
    section.label = inputs.labels[i];
    section.db = round_to(out.levels[i], 2);
    if (span.end > span.start) {
      section.lead = round_to(mean_over(inputs.lead_bar, span), 2);
      section.vocal_rep = round_to(mean_over(inputs.vocal_rep, span), 2);
    }
    section.groups = section_groups(inputs.groups, inputs.active, span);
    out.sections.push_back(std::move(section));
  }
  return out;
}

// Replaces the keys in place. Bars of sections under 8 bars keep the key they came with, and both
// `chroma` and `bar_keys` must reach the end of every longer section.
void apply_section_keys(std::span<const SectionSpan> spans, std::span<const std::vector<double>> chroma,
                        std::vector<Key>& bar_keys) {
  for (const SectionSpan span : spans) {
    // Adding to the start instead of subtracting avoids unsigned wraparound if a span ends before
    // it starts.
    if (span.end < span.start + kKeyedSectionBars) continue;
    const std::vector<double> sums = column_sums(chroma.subspan(span.start, span.end - span.start), 0, 12);
    const Key key = estimate_key(sums);
    for (std::size_t b = span.start; b < span.end; ++b) bar_keys[b] = key;
  }
}

}  // namespace vorn::structure
