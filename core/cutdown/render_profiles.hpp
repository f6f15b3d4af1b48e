#pragma once

// Two things about single stems that their names can't tell, worked out once per analysed track from the stems'
// audio and the bar grid: which keys, pads, guitar or other stems play a lead line while the vocal rests (the
// Underscore mutes them in those bars), and which stems play only while the vocal sings and sound like it, a vocal
// return or double bounced under another name (Instrumental and Underscore leave them out). Each finding comes
// with the sentence that says why. Nothing fails: missing or degenerate data gives fewer findings.
//
// Entry point: `stem_render_profiles`; the helpers below it are the pieces it is made of.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// The tonal balance of frames [start, end) of stereo audio at `rate` as band levels in dB with their mean taken
// out (NaN for a band too quiet to read), or none for a stretch too short to measure. One measure serves one call
// of `stem_render_profiles` on one thread, so it may keep its transforms and windows between bars.
using SpectralShapeMeasure = std::function<std::optional<std::vector<double>>(
    std::span<const structure::StereoFrame> frames, std::uint32_t rate, std::int64_t start, std::int64_t end)>;
// A fresh measure for each call, with its own transforms and windows.
using NewShapeMeasure = std::function<SpectralShapeMeasure()>;

// The program's own measure: `spectral_shape` over frames [start, end), each measure with its own `ShapeScratch`,
// so one made per call keeps its plans and windows between bars. `spectral_shape_measures` makes them.
[[nodiscard]] SpectralShapeMeasure spectral_shape_measure();
[[nodiscard]] NewShapeMeasure spectral_shape_measures();

// The roles of the stems of `set` on the bars of `map`: lead-line bars and vocal-like stems, with their reasons.
// Fewer than 4 bars give no findings. The stems' mono signals are made in parallel in the caller's arena.
[[nodiscard]] structure::Roles stem_render_profiles(const structure::StructureMap& map,
                                                    const structure::StemAudioSet& set,
                                                    const SpectralShapeMeasure& shape);

// A stem's mono signal at the analysis rate: borrowed from the analysis when it still holds one, else made from the
// stereo frames ((left + right) × 0.5, resampled when the stems are at another rate); empty for a stem of no audio.
using MonoSignal = std::variant<std::span<const float>, std::vector<float>>;
std::span<const float> signal_of(const MonoSignal& signal);

// One mono signal per stem of `set`, in stem order.
[[nodiscard]] std::vector<MonoSignal> stem_mono_signals(const structure::StemAudioSet& set);

// The sample-wise sum of the signals at `indices`: the first non-empty one copied, every later one added over the
// samples the two share, so the sum keeps the copied signal's length. No indices give an empty signal.
[[nodiscard]] std::vector<float> sum_stem_signals(std::span<const MonoSignal> signals,
                                                  std::span<const std::size_t> indices);

// The stems that accompany: every stem whose role is none of "fx", "bass", "drums" and "vocal", in stem order.
[[nodiscard]] std::vector<std::size_t> accompaniment_stem_indices(const structure::StemAudioSet& set);

// Over the first `bars` bars whose vocal flag equals `vocal`, the share in which `stem` is set; NaN for none.
[[nodiscard]] double active_share_in_bars(std::size_t bars, const std::vector<bool>& vocal_bars,
                                          const std::vector<bool>& stem, bool vocal);

}  // namespace vorn::cutdown
