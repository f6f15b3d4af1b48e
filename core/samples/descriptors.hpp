#pragma once

// The six small fingerprints of how a sample sounds, made from what the scan already measured. Every byte is a
// value scaled into 0 to 1, stored as round(clamp(value, 0, 1) × 255); a value that is not a number counts as 0.
//   ear    50 bytes: the tagger's 40 bytes, then the profile and the length; what the class model and the
//          classes the user taught compare
//   look    9 bytes: the profile and the length on the page's scales
//   shape  21 bytes: the 16 tone bands and the envelope
//   wave   48 bytes: the outline's peaks
//   pitch   7 bytes: the low part's pitch over time
//   ring    2 bytes: how the high band rings (narrow lasting partials, or noise)
// A descriptor that can't be made is empty (no bytes, or an empty text). A class model of format 3 hears the ear
// and the shape together (shaped_ear), one of format 4 the ear, the shape and the pitch (pitched_ear), one of
// format 5 the ear, the shape and the ring (ringed_ear); each is made when the model asks and never kept.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/audio/peaks.hpp"

namespace vorn::samples {

inline constexpr std::size_t kEarBytes = 50;
inline constexpr std::size_t kEarTaggerBytes = 40;
inline constexpr std::size_t kShapedEarBytes = 70;
inline constexpr std::size_t kPitchBytes = 7;
inline constexpr std::size_t kPitchedEarBytes = kShapedEarBytes + kPitchBytes;
inline constexpr std::size_t kRingBytes = 2;
inline constexpr std::size_t kRingedEarBytes = kShapedEarBytes + kRingBytes;

// The ear of a sound of `duration_secs` whose tagger part is `tagger_part`; none unless 0 < d ≤ 2 and the tagger
// part has exactly 40 bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ear_features(std::span<const std::uint8_t> tagger_part,
                                                                    const analysis::SoundProfile& profile,
                                                                    double duration_secs);

// The ear followed by the first 20 bytes of the shape (its 16 tone bands, then attack, decay, tail and sustain;
// the width is the ear's already), each envelope time cut to `heard_secs`, the length the ear gives the sound (a
// sound past the ear's two seconds is heard as one of two seconds). None unless the ear has 50 bytes and the
// shape 42 hex digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> shaped_ear(std::span<const std::uint8_t> ear,
                                                                  std::string_view shape, double heard_secs);

// The shaped ear followed by the 7 bytes of the pitch. None unless the shaped ear can be made and the pitch has
// 14 hex digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> pitched_ear(std::span<const std::uint8_t> ear,
                                                                   std::string_view shape, std::string_view pitch,
                                                                   double heard_secs);

// The shaped ear followed by the 2 bytes of the ring. None unless the shaped ear can be made and the ring has 4
// hex digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ringed_ear(std::span<const std::uint8_t> ear,
                                                                  std::string_view shape, std::string_view ring,
                                                                  double heard_secs);

// 4 hex digits: the share of the high band's energy in its strongest narrow bins, and the share the loudest
// spectrum's strongest bins keep after it (analysis::HighRing). Empty without a ring.
[[nodiscard]] std::string ring_descriptor(const std::optional<analysis::HighRing>& ring);

// 14 hex digits: the low part's pitch in its five windows after the onset (log frequency from 20 Hz, 0, to 640 Hz
// and above, 1; 0 too where the window has no loud cycle), its steadiness after the fall, and how long it rings
// (the shape's log scale from 1 ms to 10 s). Empty without a pitch.
[[nodiscard]] std::string pitch_descriptor(const std::optional<analysis::LowPitch>& pitch);

// 18 hex digits, or empty unless the duration is known, above 0, and the centroid is above 0.
[[nodiscard]] std::string look_descriptor(const analysis::SoundProfile& profile, std::optional<double> duration_secs);

// 42 hex digits, or empty unless the envelope is there, the rate is known and not 0, and there are 16 tone levels.
[[nodiscard]] std::string shape_descriptor(std::span<const float> tone_db,
                                           const std::optional<audio::Envelope>& envelope,
                                           std::optional<std::uint32_t> sample_rate, float width);

// 96 hex digits, or empty when the outline has no points.
[[nodiscard]] std::string wave_descriptor(const audio::Waveform& waveform);

// Two lower-case hex digits a byte, in order.
[[nodiscard]] std::string hex_bytes(std::span<const std::uint8_t> bytes);

// The bytes of a hex text (either letter case); none for an odd length or a pair that isn't hex.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_hex_text(std::string_view text);

}  // namespace vorn::samples
