#pragma once

// How a rendered cutdown ends: on the song's own ending (a real ending), faded where the stems run past the asked
// length and carried on by a synthetic room when the song's ring is short; or on a button, the final hit on the
// downbeat after the edit's last segment, with everything that would start again after it muted and faded.
//
// The edit renderer lays one stem's segments into its buffer and then hands it to one of the two shapers here,
// which finish the buffer and leave the facts of the ending in a `FinalHit`. The small level tools both the
// renderer and the endings measure with live here too.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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

// One channel's room: `input` convolved with a seeded decaying noise response of `response_length` samples and
// decay time `rt60`, cut or padded to `output_length` samples. The track's tail cache supplies a cached one; a
// render without it uses `plain_room_tail`.
using RoomTail =
    std::function<std::vector<double>(std::span<const double> input, std::uint64_t response_length, std::uint32_t rate,
                                      std::uint32_t seed, double rt60, std::uint64_t output_length)>;

inline constexpr std::uint32_t kRoomSeedLeft = 12345;
inline constexpr std::uint32_t kRoomSeedRight = 54321;

// The noise response: white noise from a 32-bit linear congruential generator split at 2,500 Hz, the low part
// falling 60 dB in `rt60` seconds and the high part in 0.4 × `rt60`.
std::vector<double> decaying_noise_response(std::uint64_t length, std::uint32_t rate, std::uint32_t seed, double rt60);

// The room computed afresh every time: the full linear convolution through one FFT of exactly the convolution's
// length.
std::vector<double> plain_room_tail(std::span<const double> input, std::uint64_t response_length, std::uint32_t rate,
                                    std::uint32_t seed, double rt60, std::uint64_t output_length);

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
// far, its source frames and its lead flag. `mono` gives the stem's mono copy, made on first call.
struct EndingStem {
  std::span<float> buffer;
  std::int64_t written = 0;
  std::span<const float> frames;
  bool lead = false;
  std::function<std::span<const float>()> mono;
};

// Finishes a real ending: fades the stem where it runs past the length (or its own last 150 ms where it ends
// inside), and adds a room under a short ring. Sets `at`, `fade_from`, `ring_kept`, `intact` and `button` of
// `facts` afresh and raises `ring_on`.
void shape_real_ending(const EndingFrame& frame, EndingStem& stem, const RoomTail& room, FinalHit& facts);

// Finishes a button ending: holds a lead back that would enter around the button, mutes whatever starts again
// after it (letting a room carry the stop), and fades the rest of the cutdown out from 250 ms after the button.
void shape_button_ending(const EndingFrame& frame, EndingStem& stem, const RoomTail& room);

namespace render_steps {

// (left + right) × 0.5 per frame of interleaved stereo.
std::vector<float> mono_mixdown(std::span<const float> frames);

// 10 × log10(mean square + 1e-12) of each whole block; a trailing partial block is dropped.
std::vector<double> block_power_db(std::span<const float> mono, std::size_t block);

// The level a stem counts as active above: the 95th percentile of its 20 ms levels above −100 dB, less 30 dB,
// never below −60 dB (−60 dB when nothing is above −100 dB).
double activity_threshold_db(std::span<const float> mono, std::uint32_t rate);

// The end-fade curve at step i of n: cos(π/2 · x) · 10^(−48/20 · x), x = i / max(n, 1).
double end_fade_gain(std::int64_t i, std::int64_t n);

// Gains first … end − 1 multiplied by the end-fade curve over that range.
void end_fade(std::span<float> gains, std::size_t first, std::size_t end);

// Interleaved stereo frames first … end − 1 of `buffer` multiplied by the end-fade curve over that range.
void end_fade_frames(std::span<float> buffer, std::int64_t first, std::int64_t end);

// A time as a frame position: rounded, halves to even, saturating; NaN gives 0. May be negative.
std::int64_t round_frames(double seconds, std::uint32_t rate);
// A duration as a frame count: truncated, saturating; negative and NaN give 0.
std::int64_t trunc_frames(double seconds, std::uint32_t rate);

}  // namespace render_steps

}  // namespace vorn::cutdown
