/*
 * Turns frame-rate envelopes and masks into one row of values per bar. `bar_window` maps a bar's
 * seconds to frames on the mix envelope's grid, and `cut_to` then trims that window to the
 * sequence being read, so envelopes and masks of different lengths can share it. `bar_levels`
 * averages loudness as power, while `bar_mean` averages the dB values themselves.
 */
#include "core/structure/bar_levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

// A part plays in a bar when it plays in at least this share of the bar's frames.
constexpr double kActiveShare = 0.25;

// The window cut to a sequence of `length` values.
BarWindow cut_to(BarWindow window, std::size_t length) {
  window.end = std::min(window.end, length);
  // The start is cut against the already cut end, so first ≤ end holds and the unsigned
  // differences taken later cannot wrap: frames 90 to 100 cut to 80 become the empty 80 to 80.
  window.first = std::min(window.first, window.end);
  return window;
}

// The mean of 10^(dB/10) over the window, plus 10^-12 so that an empty window reads -120 dB.
double mean_power(std::span<const double> levels_db, BarWindow window) {
  window = cut_to(window, levels_db.size());
  double sum = 0.0;
  for (std::size_t f = window.first; f < window.end; ++f) sum += std::pow(10.0, levels_db[f] / 10.0);
  const double mean = window.end > window.first ? sum / static_cast<double>(window.end - window.first) : 0.0;
  return mean + 1e-12;
}

std::uint8_t plays_in(std::span<const std::uint8_t> mask, BarWindow window) {
  const BarWindow cut = cut_to(window, mask.size());
  if (cut.end == cut.first) return 0;
  const auto set =
      std::count_if(mask.begin() + static_cast<std::ptrdiff_t>(cut.first),
                    mask.begin() + static_cast<std::ptrdiff_t>(cut.end), [](std::uint8_t flag) { return flag != 0; });
  // The share is of the frames left after the cut: 25 set flags out of 100 play, 24 do not.
  return static_cast<double>(set) / static_cast<double>(cut.end - cut.first) >= kActiveShare ? 1 : 0;
}

}  // namespace

BarWindow bar_window(double start, double end, std::size_t frames) {
  const std::size_t first = frame_at(start, frames);
  const std::int64_t end_frame = nearest_index(end * kFramesPerSecond);
  std::size_t last_end = first + 1;
  // A negative end would become a huge index in the cast, and `frames - 1` would wrap on an empty
  // grid.
  if (end_frame >= 0 && frames > 0) {
    last_end = std::max(std::min(static_cast<std::size_t>(end_frame), frames - 1), first + 1);
  }
  return BarWindow{first, std::min(last_end, frames)};
}

// `bar + 1` must index a line of `bars`. Frames of 0 and -20 dB average to -10 dB here, but to
// about -3 dB as power.
double bar_mean(std::span<const double> bars, std::size_t bar, std::span<const double> envelope, std::size_t frames) {
  const BarWindow window = cut_to(bar_window(bars[bar], bars[bar + 1], frames), envelope.size());
  if (window.end == window.first) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (std::size_t f = window.first; f < window.end; ++f) sum += envelope[f];
  return sum / static_cast<double>(window.end - window.first);
}

BarLevels bar_levels(std::span<const double> bars, std::span<const double> mix_envelope, const StemLevels& levels) {
  BarLevels out;
  const std::size_t frames = mix_envelope.size();
  const std::size_t bar_count = bars.size() < 2 ? 0 : bars.size() - 1;
  for (std::size_t j = 0; j < bar_count; ++j) {
    const BarWindow window = bar_window(bars[j], bars[j + 1], frames);
    out.bar_db.push_back(10.0 * std::log10(mean_power(mix_envelope, window)));
    auto& active = out.active.emplace_back();
    auto& group_db = out.group_db.emplace_back();
    for (std::size_t g = 0; g < levels.groups.size(); ++g) {
      // Every row is as wide as `groups`: a group without a mask is inactive, and one without an
      // envelope reads -120 dB.
      active.push_back(g < levels.group_masks.size() ? plays_in(levels.group_masks[g], window) : 0);
      const double power = g < levels.group_envelopes.size() ? mean_power(levels.group_envelopes[g], window) : 1e-12;
      // Tenths of a dB straight from the power, as the map keeps them.
      group_db.push_back(std::nearbyint(100.0 * std::log10(power)) / 10.0);
    }
    auto& stem_active = out.stem_active.emplace_back();
    for (const auto& mask : levels.stem_masks) stem_active.push_back(plays_in(mask, window));
  }
  return out;
}

}  // namespace vorn::structure
