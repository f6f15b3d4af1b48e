#include "core/structure/analyse.hpp"

#include <utility>

namespace vorn::structure {

Result<FoundBars> find_bars(const analysis::BeatModel* model, const StemAudioSet& set,
                            const std::optional<analysis::BeatActivations>& given) {
  std::vector<std::span<const float>> signals;
  std::vector<std::string> roles;
  signals.reserve(set.stems.size());
  roles.reserve(set.stems.size());
  for (const StemAudio& stem : set.stems) {
    signals.emplace_back(stem.signal);
    roles.push_back(stem.role);
  }

  FoundBars out;
  out.mix = VORN_TRY(analysis_mix(signals));
  out.levels = VORN_TRY(mix_levels(out.mix.samples));
  const auto drums = signals_of_role(roles, signals, "drums");
  BeatListening listening = VORN_TRY(listen_for_beats(model, out.mix.samples, given));
  out.spectrogram = std::move(listening.spectrogram);
  out.beats = decide_beat_grid(listening.activations.beat, out.levels.music);
  out.tonal_chroma = tonal_chroma(roles, signals, out.mix.samples);
  const auto bass = signals_of_role(roles, signals, "bass");
  out.bars = VORN_TRY(bar_lines({.beats = out.beats,
                                 .beat_logits = listening.activations.beat,
                                 .downbeat_logits = listening.activations.downbeat,
                                 .music = out.levels.music,
                                 .tonal_chroma = out.tonal_chroma,
                                 .drum_signals = drums,
                                 .bass_signals = bass}));
  return out;
}

}  // namespace vorn::structure
