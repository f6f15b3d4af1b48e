#pragma once

// Whether each join of a rendered edit sounds like the music itself, judged against the same mix unedited: a join
// may click only about as sharply as the source does near the two points it joins, its loudness step must match
// within 1 LU the step the source has at one of those points, and its change of tone may exceed the larger of
// the source's changes there by at most 1.5 dB. Every verdict is relative to the source, so loud, busy music is
// not held to the standard of a quiet one. Positions beyond the audio read as silence; nothing here fails.

#include <cstdint>
#include <span>
#include <vector>

#include "core/structure/stem_pass.hpp"

namespace vorn::cutdown {

using structure::StereoFrame;

// Where one join lies, as the renderer reports it: in the edit and at the two points of the source it joins.
struct JoinPosition {
  double at = 0.0;                   // the join's time in the edit (s), for stems without a shift
  double out_src = 0.0;              // where the edit leaves the source (s)
  double in_src = 0.0;               // where the edit enters the source again (s)
  std::vector<double> shifted_at{};  // times in the edit (s) at which lead or drum stems cross apart from the rest
  double tail = 0.0;                 // seconds of ringing tail carried past the cut
  bool lead_sounding = false;        // a lead stem was still sounding at the cut
};

// The measurements and verdicts of one join. Values are rounded for keeping (times to the millisecond, clicks to
// 10^-4 of full scale, loudness and tone to 0.01, halves to even); the verdicts were taken on the unrounded ones.
struct JoinCheck {
  double time = 0.0;  // the join's time in the edit (s)
  double edit_click =
      0.0;  // the sharpest step between neighbouring frames of the edit at the join and its shifted cuts
  double source_click = 0.0;   // the sharpest such step where the source plays up to and on from the two points
  double edit_step = 0.0;      // loudness after minus before the join in the edit (LU)
  double out_step = 0.0;       // the same in the source at the out point
  double in_step = 0.0;        // the same in the source at the in point
  double mismatch = 0.0;       // how far the edit's step is from the nearer of the source's two
  double edit_tone = 0.0;      // the tone change at the join in the edit (dB)
  double source_tone = 0.0;    // the larger tone change at the two source points (dB)
  double tail = 0.0;           // copied from the join
  bool clicks = false;         // the edit clicks more sharply than the source does
  bool level_ok = false;       // the loudness step is one the source has, within 1 LU
  bool tone_ok = false;        // the tone change is at most 1.5 dB beyond the source's
  bool lead_sounding = false;  // copied from the join

  bool operator==(const JoinCheck&) const = default;
};

// Checks every join of `edit` (one mix type as rendered) against `source` (the same mix unedited; empty when the
// mix has none, which measures the source side as silence), in join order.
[[nodiscard]] std::vector<JoinCheck> check_joins(std::span<const StereoFrame> edit, std::span<const StereoFrame> source,
                                                 std::uint32_t rate, std::span<const JoinPosition> joins);

}  // namespace vorn::cutdown
