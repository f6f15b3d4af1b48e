#pragma once

// How a rendered cutdown ends: on the song's own ending (a real ending), faded where the stems run past the asked
// length and carried on by a synthetic room when the song's ring is short; or on a button, the final hit on the
// downbeat after the edit's last segment, with everything that would start again after it muted and faded.
//
// The edit renderer lays one stem's segments into its buffer and then hands it to one of the two shapers here,
// which finish the buffer and leave the facts of the ending in a `FinalHit`.

#include <cstdint>
#include <optional>
#include <span>

#include "core/cutdown/frames.hpp"
#include "core/cutdown/render_measures.hpp"
#include "core/cutdown/tail_cache.hpp"

namespace vorn::cutdown {

// The facts of how a rendered edit ends, in seconds of the cutdown, rounded to the millisecond.
struct FinalHit {
  std::optional<double> at;         // the final hit (real: only when the stems run past the length) or the button
  std::optional<double> fade_from;  // where the end fade starts; real endings that run past the length only
  std::optional<double> ring_kept;  // asked length minus the final hit's time; real endings only
  std::optional<double> ring_on;    // how long a synthetic room carries the stop; absent when no stem got one
  bool intact = true;               // false when the end fade starts under 150 ms after the final hit
  bool button = false;
  bool operator==(const FinalHit&) const = default;
};

// What the render knows when a stem's segments are laid: the same for every stem of one render.
struct EndingFrame {
  std::uint32_t rate = 48000;
  double target = 0;          // the asked length, seconds
  std::int64_t total = 0;     // the asked length in frames
  double offset = 0;          // output time minus source time inside the last segment, less `before_last`
  double last_first_bar = 0;  // source time of the last segment's first bar
  double before_last = 0;     // summed lengths of the segments before the last, seconds
  double song_hit = 0;        // the song's final hit (0 when the map has none)
  double song_end = 0;        // when the song's ending stops sounding (the hit when the map has no end)
  double button_source = 0;   // button endings: the source time of the button hit
  double button_time = 0;     // button endings: its output time
  std::int64_t button_frame = 0;
};

// One stem at its ending: its render buffer (interleaved stereo, `total` + 2 × rate frames), the frames laid so
// far, its source frames, its lead flag and its mono copy, made on first need.
struct EndingStem {
  std::span<float> buffer;
  std::int64_t written = 0;
  std::span<const StereoFrame> frames;
  bool lead = false;
  LazyMonoMixdown* mono = nullptr;
};

// Finishes a real ending: fades the stem where it runs past the length (or its own last 150 ms where it ends
// inside), and adds a room under a short ring. Sets `at`, `fade_from`, `ring_kept`, `intact` and `button` of
// `facts` afresh and raises `ring_on`.
void shape_real_ending(const EndingFrame& frame, EndingStem& stem, TailScratch& rooms, FinalHit& facts);

// Finishes a button ending: holds a lead back that would enter around the button, mutes whatever starts again
// after it (letting a room carry the stop), and fades the rest of the cutdown out from 250 ms after the button.
void shape_button_ending(const EndingFrame& frame, EndingStem& stem, TailScratch& rooms);

namespace render_steps {

// Interleaved stereo frames first … end − 1 of `buffer` multiplied by the end-fade curve over that range.
void end_fade_frames(std::span<float> buffer, std::int64_t first, std::int64_t end);

}  // namespace render_steps

}  // namespace vorn::cutdown
