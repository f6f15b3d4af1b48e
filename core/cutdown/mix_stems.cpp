/*
 * Picks the stems of each mix by role and by the vocal-like list, shapes the lead-line stems of
 * the Underscore, and sums what is left into a premix. Each mix is built on its own from the same
 * read-only map, stems and roles, which lets the three run side by side. A mix refers to unshaped
 * stems by position, so it is only meaningful together with the set it was made from.
 */
#include "core/cutdown/mix_stems.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/structure/stem_roles.hpp"

namespace vorn::cutdown {
namespace {

using structure::StereoFrame;

// Each switch of a lead-line stem's gain is spread over 30 ms, half before the switch and half after.
constexpr double kRampSeconds = 0.03;

bool left_out(const structure::StemAudio& stem, MixType type) {
  using namespace structure;
  switch (type) {
    case MixType::Full: return false;
    case MixType::Instrumental: return stem.role == kRoleVocal;
    case MixType::Underscore: return stem.role == kRoleFx || stem.role == kRoleLead || stem.role == kRoleVocal;
  }
  return false;
}

// Truncates to a frame and keeps it within [0, length], so the result can serve as an exclusive
// end. A NaN time gives 0.
std::size_t frame_of(double seconds, std::uint32_t rate, std::size_t length) {
  const double position = std::trunc(seconds * static_cast<double>(rate));
  if (!(position > 0.0)) return 0;
  if (position >= static_cast<double>(length)) return length;
  return static_cast<std::size_t>(position);
}

// The stem's frames with its lead bars muted, each switch ramped linearly.
std::vector<StereoFrame> muted_in_bars(const std::vector<StereoFrame>& audio, const std::vector<double>& bars,
                                       const std::vector<bool>& lead, std::uint32_t rate) {
  const std::size_t length = audio.size();
  std::vector<float> gain(length, 1.0f);
  // A bar ends where the next one starts, so a lead flag without a following bar line mutes
  // nothing, and two lead bars in a row leave no switch between them.
  for (std::size_t b = 0; b < lead.size() && b + 1 < bars.size(); ++b) {
    if (!lead[b]) continue;
    const std::size_t start = frame_of(bars[b], rate, length);
    const std::size_t end = frame_of(bars[b + 1], rate, length);
    for (std::size_t i = start; i < end; ++i) gain[i] = 0.0f;
  }
  // All switches are collected before any ramp is written, because a ramp's own steps would
  // otherwise be taken for switches. Each entry is the last frame before the change.
  std::vector<std::size_t> switches;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (gain[i] != gain[i + 1]) switches.push_back(i);
  }
  // At 48 kHz this is 1440 / 2 = 720 frames, so a switch at frame 10000 is ramped over [9280,
  // 10720).
  const std::size_t half = static_cast<std::size_t>(std::trunc(kRampSeconds * static_cast<double>(rate))) / 2;
  for (const std::size_t at : switches) {
    const std::size_t lo = at > half ? at - half : 0;
    const std::size_t hi = std::min(at + half, length);
    // Below 67 Hz `half` is 0 and the switch stays a plain jump.
    if (hi <= lo) continue;
    // Read from the gain as earlier ramps left it, so a ramp that overlaps the one before starts
    // at the level reached there instead of jumping.
    const float from = lo >= 1 ? gain[lo - 1] : gain[0];
    const float to = gain[std::min(hi, length - 1)];
    // A single frame would make `steps` 0 and the gain 0/0, which is NaN.
    if (hi - lo == 1) {
      gain[lo] = from;
      continue;
    }
    const auto steps = static_cast<float>(hi - lo - 1);
    for (std::size_t k = 0; k < hi - lo; ++k) gain[lo + k] = from + (static_cast<float>(k) / steps) * (to - from);
  }
  std::vector<StereoFrame> shaped(length);
  for (std::size_t i = 0; i < length; ++i) shaped[i] = {audio[i].left * gain[i], audio[i].right * gain[i]};
  return shaped;
}

PreparedMix prepare_mix(const structure::StructureMap& map, const structure::StemAudioSet& set,
                        const structure::Roles& roles, MixType type) {
  PreparedMix mix;
  mix.type = type;
  mix.stems = stems_for_mix(map, set, roles, type);
  if (type != MixType::Full) {
    const bool unshaped =
        std::none_of(mix.stems.begin(), mix.stems.end(), [](const MixStem& stem) { return stem.shaped.has_value(); });
    // Each stem is listed at most once, so equal counts mean that none was left out.
    mix.same_as_full = unshaped && mix.stems.size() == set.stems.size();
  }
  // The premix takes its length from the first stem, so there must be one.
  if (mix.stems.empty()) return mix;
  std::vector<StereoFrame> premix(set.stems[mix.stems.front().stem].audio.size());
  for (const MixStem& stem : mix.stems) {
    const auto& frames = stem.shaped ? *stem.shaped : set.stems[stem.stem].audio;
    // Frames past the end of the first stem are not summed, and a shorter stem adds nothing after
    // its own end. The sum is neither scaled nor clipped.
    for (std::size_t i = 0; i < std::min(premix.size(), frames.size()); ++i) {
      premix[i].left += frames[i].left;
      premix[i].right += frames[i].right;
    }
  }
  mix.premix = std::move(premix);
  return mix;
}

}  // namespace

std::vector<MixStem> stems_for_mix(const structure::StructureMap& map, const structure::StemAudioSet& set,
                                   const structure::Roles& roles, MixType type) {
  std::vector<MixStem> stems;
  for (std::size_t i = 0; i < set.stems.size(); ++i) {
    const structure::StemAudio& stem = set.stems[i];
    if (left_out(stem, type)) continue;
    if (type != MixType::Full &&
        std::find(roles.vocal_like.begin(), roles.vocal_like.end(), i) != roles.vocal_like.end()) {
      continue;
    }
    MixStem entry{.stem = i, .shaped = std::nullopt};
    if (type == MixType::Underscore) {
      const auto lead = std::find_if(roles.lead_bars.begin(), roles.lead_bars.end(),
                                     [i](const structure::LeadBars& found) { return found.stem == i; });
      // Without a single lead bar the stem stays unshaped, which saves a copy and lets the mix
      // still count as the same as the full one.
      if (lead != roles.lead_bars.end() && std::find(lead->bars.begin(), lead->bars.end(), true) != lead->bars.end()) {
        entry.shaped = muted_in_bars(stem.audio, map.bars, lead->bars, set.rate);
      }
    }
    stems.push_back(std::move(entry));
  }
  return stems;
}

std::array<PreparedMix, 3> prepare_mixes_parallel(const structure::StructureMap& map,
                                                  const structure::StemAudioSet& set, const structure::Roles& roles) {
  std::array<PreparedMix, 3> mixes;
  // Each task writes only its own slot, so no lock is needed and the order doesn't depend on which
  // finishes first.
  tbb::parallel_for(std::size_t{0}, kMixTypes.size(),
                    [&](std::size_t i) { mixes[i] = prepare_mix(map, set, roles, kMixTypes[i]); });
  return mixes;
}

}  // namespace vorn::cutdown
