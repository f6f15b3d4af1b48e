#include "core/structure/lead_spans.hpp"

#include <algorithm>
#include <string_view>

#include "core/structure/bar_levels.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

// Runs closer than this (in seconds, start after end) are one span.
constexpr double kJoinGapSeconds = 0.12;
// Gaps inside a lead part shorter than this many frames (0.24 s) are breaths, not the end of a phrase.
constexpr std::size_t kBreathFrames = 12;
// A bar line is crossed when the lead plays in most of this many frames on each side of it.
constexpr std::size_t kAcrossFrames = 7;

// The lead groups in the order the map lists them, whatever the order of `groups`.
constexpr std::string_view kLeadGroupOrder[] = {"vocal", "lead"};

bool is_lead_role(std::span<const std::string> lead_groups, std::string_view role) {
  return std::ranges::find(lead_groups, role) != lead_groups.end();
}

// Sets the short unset runs that lie inside the mask: neither the run from frame 0 nor one reaching the last frame.
void close_breaths(ActivityMask& mask) {
  const std::size_t count = mask.size();
  std::size_t i = 0;
  while (i < count) {
    if (mask[i] != 0) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < count && mask[i] == 0) ++i;
    if (start > 0 && i < count && i - start < kBreathFrames) std::fill(mask.begin() + start, mask.begin() + i, 1);
  }
}

// Marks in `phrases` every set run of `mask` no longer than `max_seconds`.
void mark_phrases(const ActivityMask& mask, double max_seconds, ActivityMask& phrases) {
  const std::size_t count = std::min(mask.size(), phrases.size());
  std::size_t i = 0;
  while (i < count) {
    if (mask[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < count && mask[i] != 0) ++i;
    if (static_cast<double>(i - start) / kFramesPerSecond <= max_seconds) {
      std::fill(phrases.begin() + start, phrases.begin() + i, 1);
    }
  }
}

bool set_at(std::span<const std::uint8_t> mask, std::size_t frame) { return frame < mask.size() && mask[frame] != 0; }

}  // namespace

std::vector<Span> mask_spans(std::span<const std::uint8_t> mask) {
  std::vector<Span> spans;
  const std::size_t count = mask.size();
  std::size_t i = 0;
  while (i < count) {
    if (mask[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < count && mask[i] != 0) ++i;
    const double s = static_cast<double>(start) / kFramesPerSecond;
    const double e = static_cast<double>(i) / kFramesPerSecond;
    if (!spans.empty() && s - spans.back().end < kJoinGapSeconds) {
      spans.back().end = e;
    } else {
      spans.push_back(Span{s, e});
    }
  }
  for (Span& span : spans) {
    span.start = round_to(span.start, 3);
    span.end = round_to(span.end, 3);
  }
  return spans;
}

std::vector<double> bar_lengths(std::span<const double> bars) {
  std::vector<double> lengths;
  for (std::size_t i = 1; i < bars.size(); ++i) lengths.push_back(bars[i] - bars[i - 1]);
  return lengths;
}

double max_phrase_seconds(std::span<const double> bars) {
  if (bars.size() < 3) return 24.0;
  return 12.0 * percentile(bar_lengths(bars), 50.0);
}

LeadSpans lead_spans(const LeadSpanInputs& in) {
  LeadSpans out;
  const std::size_t bar_count = in.bars.size() < 2 ? 0 : in.bars.size() - 1;
  std::vector<std::size_t> lead_group_indices;
  for (const std::string_view word : kLeadGroupOrder) {
    const auto found = std::ranges::find(in.groups, word);
    if (found == in.groups.end()) continue;
    out.lead_groups.emplace_back(word);
    lead_group_indices.push_back(static_cast<std::size_t>(found - in.groups.begin()));
  }
  if (out.lead_groups.empty()) {
    out.lead_bar.assign(bar_count, 0.0);
    out.lead_across.assign(in.bars.size(), false);
    return out;
  }

  ActivityMask group_mask(in.frames, 0);
  for (std::size_t f = 0; f < in.frames; ++f) {
    for (const std::size_t g : lead_group_indices) {
      if (g < in.group_masks.size() && set_at(in.group_masks[g], f)) group_mask[f] = 1;
    }
  }

  // Each lead stem's runs are judged by their own length: one that plays on for minutes marks nothing, even where
  // another lead stem's phrases lie.
  const double max_phrase = max_phrase_seconds(in.bars);
  ActivityMask phrases(in.frames, 0);
  const std::size_t stems = std::min(in.roles.size(), in.stem_masks.size());
  for (std::size_t s = 0; s < stems; ++s) {
    if (!is_lead_role(out.lead_groups, in.roles[s])) continue;
    ActivityMask closed = in.stem_masks[s];
    close_breaths(closed);
    mark_phrases(closed, max_phrase, phrases);
  }
  out.lead_across = active_both_sides(in.bars, in.frames, phrases, kAcrossFrames);

  for (std::size_t j = 0; j < bar_count; ++j) {
    const BarWindow window = bar_window(in.bars[j], in.bars[j + 1], in.frames);
    std::size_t set = 0;
    for (std::size_t f = window.first; f < window.end; ++f) set += group_mask[f];
    out.lead_bar.push_back(static_cast<double>(set) / static_cast<double>(window.end - window.first));
  }

  const std::size_t stem_frames = in.stem_masks.empty() ? 0 : in.stem_masks.front().size();
  ActivityMask stem_mask(stem_frames, 0);
  for (std::size_t s = 0; s < stems; ++s) {
    if (!is_lead_role(out.lead_groups, in.roles[s])) continue;
    for (std::size_t f = 0; f < stem_frames; ++f) {
      if (set_at(in.stem_masks[s], f)) stem_mask[f] = 1;
    }
  }
  out.lead_spans = mask_spans(stem_mask);
  return out;
}

}  // namespace vorn::structure
