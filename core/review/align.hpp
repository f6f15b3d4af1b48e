#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::review {

// Attack envelopes are the `onsets` strips of `SoundFeatures`: one byte per 40 ms (25 a second), higher where more
// new sound starts. An envelope with fewer than 8 values of 40 or more has too little activity to compare.

// How well two files' attacks line up.
struct AttackMatch {
  float score = 0;        // 0..1
  float offset_secs = 0;  // positive when the first file's attacks come later than the second's

  bool operator==(const AttackMatch&) const = default;
};

// One stem of a session, as the timing check sees it. Views into the caller's records.
struct StemEnvelope {
  std::string_view id;
  std::span<const std::uint8_t> envelope;
  bool is_drums = false;
};

// A stem whose attacks line up with the others only after a clear shift.
struct StemOffset {
  std::string id;
  float offset_secs = 0;  // positive when the stem is late against the others
  float gain = 0;         // how much the correlation improves over no shift

  bool operator==(const StemOffset&) const = default;
};

// Pearson correlation of two envelopes over their overlap at a lag, -1..1: a positive lag matches a later point of
// `a` with an earlier point of `b`. The longer list is cut to the shorter's length; with fewer than 50 pairs, 0.
float envelope_correlation(std::span<const float> a, std::span<const float> b, std::int64_t lag);

// Score and offset of the best alignment within ±10 s, searched coarse (200 ms) then fine (40 ms). Nothing when
// either envelope is not usable.
std::optional<AttackMatch> attacks_line_up(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The stems, in input order, whose attacks line up with the other stems (the drums when there are two or more of
// them) only after a shift of 80 ms to 8 s. Empty with fewer than three usable stems, or when more than half of
// them seem shifted.
std::vector<StemOffset> stem_timing_offsets(std::span<const StemEnvelope> stems);

// The largest value of each consecutive chunk of `size` values (size 0 taken as 1), the last chunk possibly
// shorter; each starts from 0, so the result is never negative, and NaN values are skipped.
std::vector<float> chunk_maxima(std::span<const float> values, std::uint64_t size);

}  // namespace vorn::review
