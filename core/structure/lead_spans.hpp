#pragma once

// Where the lead of a song plays (its sung vocal, or a lead instrument), so that no edit cuts through a phrase:
// which groups carry it, how much of each bar it fills, whether a phrase runs across each bar line, and the time
// spans in which a lead stem sounds. `mask_spans` turns any frame mask into such spans.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/structure/envelope.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// The [start, end] times in seconds of the runs of set frames, in order: runs less than 0.12 s apart (gaps of up
// to 5 frames) are joined, and every time is rounded to the millisecond.
[[nodiscard]] std::vector<Span> mask_spans(std::span<const std::uint8_t> mask);

// The length of every bar in seconds: the differences of consecutive bar lines.
[[nodiscard]] std::vector<double> bar_lengths(std::span<const double> bars);

// A lead phrase is a run of a lead stem's activity (its gaps under 12 frames closed) no longer than twelve typical
// bars, 24 s with fewer than two bars. A part that plays on for longer is no phrase.
[[nodiscard]] double max_phrase_seconds(std::span<const double> bars);

// What the lead stage reads. Masks have one flag per frame of the full mix's envelope (`frames` of them).
struct LeadSpanInputs {
  std::span<const double> bars;
  std::size_t frames = 0;
  std::span<const std::string> groups;        // in group order
  std::span<const ActivityMask> group_masks;  // one per group
  std::span<const std::string> roles;         // one per stem
  std::span<const ActivityMask> stem_masks;   // one per stem
};

struct LeadSpans {
  std::vector<std::string> lead_groups;  // "vocal" then "lead", those present
  std::vector<bool> lead_across;         // one per bar line: a lead phrase runs across it
  std::vector<double> lead_bar;          // one per bar: the share of its frames in which a lead group plays
  std::vector<Span> lead_spans;          // where some lead stem is active
};

// The lead groups and where they play. A song without a vocal or lead group has no lead groups, zero shares, no
// bar line crossed and no spans.
[[nodiscard]] LeadSpans lead_spans(const LeadSpanInputs& inputs);

}  // namespace vorn::structure
