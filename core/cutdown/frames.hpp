#pragma once

// How a time in seconds becomes a position or a count of frames of the stems' audio, the one rule every render,
// measure and check of the cutdowns keeps to, and how a length in seconds is written for people.

#include <cstdint>
#include <string>

namespace vorn::cutdown {

// A time as a frame position: rounded to the nearest frame, halves to even, saturating at the ends of the 64-bit
// range; NaN gives 0. May be negative (a time before the start).
std::int64_t round_frames(double seconds, std::uint32_t rate);
// A duration as a frame count: truncated, saturating; negative and NaN give 0.
std::int64_t trunc_frames(double seconds, std::uint32_t rate);
// a + b, saturating at the ends of the 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// A length as people read it in sentences and file names: a whole number without decimals ("15"), any other in the
// shortest form that reads back as the same number ("12.5").
std::string seconds_text(double seconds);

}  // namespace vorn::cutdown
