#include "core/structure/lead_voices.hpp"

#include <algorithm>
#include <utility>

#include "core/structure/envelope.hpp"
#include "core/structure/lead_spans.hpp"
#include "core/structure/stem_groups.hpp"
#include "core/structure/stem_roles.hpp"

namespace vorn::structure {
namespace {

constexpr double kFloorDb = -120.0;
// A return whose activity lies this close (frames, 0.6 s) to a dry voice's counts as its echo there.
constexpr std::size_t kEchoReachFrames = 30;
// A return that plays with the dry voices for this share of its active frames, or more, only echoes them.
constexpr double kEchoShare = 0.8;
// The voice's loud level: the 90th percentile of its active levels over 201 frames (4 s) around each frame.
constexpr double kLoudPercentile = 90.0;
constexpr std::size_t kLoudWindow = 201;
// Quiet: this far or more under the loud level.
constexpr double kQuietBelowDb = 20.0;
// The recent peak is the loudest of the last 26 frames, the frame itself included.
constexpr std::size_t kPeakWindow = 26;
constexpr std::size_t kPeakLag = 12;
// A tail frame lies in the last 27 frames (0.54 s) of its run, within 3 dB of the loudest frame from it to the
// run's end, 10 dB or more under the recent peak, and still falls by 3 dB over the next 3 frames (60 ms).
constexpr std::size_t kTailFrames = 27;
constexpr double kTailNearRunMaxDb = 3.0;
constexpr double kTailUnderPeakDb = 10.0;
constexpr std::size_t kFallFrames = 3;
constexpr double kFallDb = 3.0;

std::vector<std::uint8_t> inverted(const std::vector<bool>& mask) {
  std::vector<std::uint8_t> out(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] ? 0 : 1;
  return out;
}

}  // namespace

std::vector<LeadVoice> lead_voices(std::span<const StemAudio> stems,
                                   std::span<const std::vector<double>> stem_envelopes,
                                   std::span<const std::string> lead_groups) {
  std::vector<LeadVoice> voices;
  for (std::size_t s = 0; s < stems.size(); ++s) {
    const StemAudio& stem = stems[s];
    if (std::ranges::find(lead_groups, stem.role) == lead_groups.end()) continue;
    if (stem.lead_copies && !stem.lead_copies->empty()) {
      for (const LeadCopy& copy : *stem.lead_copies) {
        voices.push_back(LeadVoice{copy.name, rms_db_envelope(copy.signal, kLevelWindow)});
      }
    } else if (s < stem_envelopes.size()) {
      voices.push_back(LeadVoice{stem.name, stem_envelopes[s]});
    }
  }
  return voices;
}

std::vector<LeadVoice> kept_lead_voices(std::vector<LeadVoice> voices) {
  std::vector<LeadVoice> kept;
  std::vector<LeadVoice> returns;
  for (LeadVoice& voice : voices) {
    (is_fx_return(voice.name) ? returns : kept).push_back(std::move(voice));
  }
  if (kept.empty()) return returns;

  // Where the dry voices play, over the length of the shortest of them.
  std::size_t shortest = kept.front().envelope.size();
  for (const LeadVoice& voice : kept) shortest = std::min(shortest, voice.envelope.size());
  ActivityMask dry(shortest, 0);
  for (const LeadVoice& voice : kept) {
    const ActivityMask mask = active_mask(std::span(voice.envelope).first(shortest));
    for (std::size_t f = 0; f < shortest; ++f) {
      if (mask[f] != 0) dry[f] = 1;
    }
  }
  const ActivityMask presence = dilate_mask(dry, kEchoReachFrames);

  for (LeadVoice& voice : returns) {
    const ActivityMask mask = active_mask(voice.envelope);
    const std::size_t reach = std::min(mask.size(), shortest);
    std::size_t active = 0;
    std::size_t with_dry = 0;
    for (std::size_t f = 0; f < reach; ++f) {
      if (mask[f] == 0) continue;
      ++active;
      with_dry += presence[f];
    }
    const bool echo = active > 0 && static_cast<double>(with_dry) / static_cast<double>(active) >= kEchoShare;
    if (!echo) kept.push_back(std::move(voice));
  }
  return kept;
}

VoiceFlags voice_flags(std::span<const double> envelope, std::size_t frames) {
  std::vector<double> e(frames, kFloorDb);
  std::copy_n(envelope.begin(), std::min(frames, envelope.size()), e.begin());
  const ActivityMask active = active_mask(e);
  std::vector<double> gated(frames);
  for (std::size_t i = 0; i < frames; ++i) gated[i] = active[i] != 0 ? e[i] : kFloorDb;
  const std::vector<double> loud = moving_percentile(gated, kLoudPercentile, kLoudWindow);
  const std::vector<double> peaks = moving_max(e, kPeakWindow);

  VoiceFlags flags{std::vector<bool>(frames, false), std::vector<bool>(frames, false)};
  for (std::size_t i = 0; i < frames; ++i) flags.quiet[i] = active[i] == 0 || e[i] <= loud[i] - kQuietBelowDb;

  // Backwards, so that each frame knows how far it lies from the end of its run and the loudest frame after it.
  std::size_t from_end = 1;
  double run_max = kFloorDb;
  for (std::size_t i = frames; i-- > 0;) {
    if (flags.quiet[i]) {
      from_end = 1;
      run_max = kFloorDb;
      continue;
    }
    run_max = std::max(run_max, e[i]);
    const double recent_peak = i < kPeakLag ? kFloorDb : peaks[i - kPeakLag];
    flags.tail[i] = from_end <= kTailFrames && e[i] + kTailNearRunMaxDb >= run_max &&
                    e[i] <= recent_peak - kTailUnderPeakDb && i + kFallFrames < frames &&
                    e[i + kFallFrames] <= e[i] - kFallDb;
    ++from_end;
  }
  return flags;
}

LeadVoiceSpans lead_voice_spans(const LeadVoiceInputs& in) {
  const auto fallback = [&] {
    const std::vector<Span> spans(in.lead_spans.begin(), in.lead_spans.end());
    return LeadVoiceSpans{spans, spans};
  };
  if (in.lead_groups.empty()) return fallback();
  const std::vector<LeadVoice> kept = kept_lead_voices(lead_voices(in.stems, in.stem_envelopes, in.lead_groups));
  if (kept.empty()) return fallback();

  // Frames where every kept voice is quiet, and where every one is quiet or in a tail.
  std::vector<bool> all_quiet(in.frames, true);
  std::vector<bool> all_quiet_or_tail(in.frames, true);
  for (const LeadVoice& voice : kept) {
    const VoiceFlags flags = voice_flags(voice.envelope, in.frames);
    for (std::size_t i = 0; i < in.frames; ++i) {
      all_quiet[i] = all_quiet[i] && flags.quiet[i];
      all_quiet_or_tail[i] = all_quiet_or_tail[i] && (flags.quiet[i] || flags.tail[i]);
    }
  }
  return LeadVoiceSpans{mask_spans(inverted(all_quiet)), mask_spans(inverted(all_quiet_or_tail))};
}

}  // namespace vorn::structure
