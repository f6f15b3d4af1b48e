#pragma once

// The first stages of the structure analysis: the mix of every stem and the track's duration, the mix's level
// envelope and the span in which music sounds, the beat model's activations of the mix and the beats it hears,
// and the one decision the bar stages hang on: whether those beats are steady and sure enough to build a beat
// grid on. Also the chroma of the tonal stems (neither drums nor effects) that the bar and harmony stages read.
//
// In the order the analysis calls them:
//   analysis_mix        the mix and its duration; refuses a track under two seconds
//   mix_levels          the mix envelope, its loud level and the music span; refuses silent stems
//   signals_of_role     the signals of the stems of one role ("drums", "bass", ...)
//   listen_for_beats    the beat spectrogram of the mix and the activations (given ones, or the beat model's)
//   decide_beat_grid    the beats, their median interval and whether a beat grid is trusted
//   tonal_chroma        chroma frames of the stems that are neither drums nor effects

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/base/result.hpp"
#include "core/structure/chroma_frames.hpp"

namespace vorn::structure {

// x rounded to the nearest integer with halves to even, as a signed index: NaN gives 0, values beyond the
// integer range saturate. Times become frames through it (t·50 on the 50-a-second grid).
[[nodiscard]] std::int64_t nearest_index(double x);

struct AnalysisMix {
  std::vector<float> samples;  // the plain sum of the stems' signals, as long as the first non-empty one
  double duration = 0.0;       // seconds: samples / 22,050
};

// The sum of the stems' analysis signals, in stem order. A mix under two seconds (44,100 samples) is refused
// with "This track is under two seconds long: there is nothing to cut down."; exactly two seconds passes.
[[nodiscard]] Result<AnalysisMix> analysis_mix(std::span<const std::span<const float>> signals);

struct MusicSpan {
  double start = 0.0;  // seconds: the first loud frame / 50
  double end = 0.0;    // seconds: the last loud frame / 50
};

struct MixLevels {
  std::vector<double> envelope;  // dB per 20 ms frame, 882-sample window
  double loud_db = 0.0;          // the envelope's 99.5th percentile
  MusicSpan music;               // first to last frame strictly above loud_db − 50 dB
};

// The mix envelope, its loud level and the music span. A loud level that is NaN or below −80 dB is refused with
// "These stems are silent: there is nothing to cut down.".
[[nodiscard]] Result<MixLevels> mix_levels(std::span<const float> mix);

// The signals of the stems whose role is byte for byte `role`, in stem order; roles and signals are walked side
// by side, as far as the shorter list goes.
[[nodiscard]] std::vector<std::span<const float>> signals_of_role(std::span<const std::string> roles,
                                                                  std::span<const std::span<const float>> signals,
                                                                  std::string_view role);

struct BeatListening {
  std::vector<float> spectrogram;  // 128 bands per frame of the mix; the timbre stage reads it too
  analysis::BeatActivations activations;
};

// The beat spectrogram of the mix and its activations. `model` is the process-wide beat model
// (`analysis::beat_model()`), null when it could not be loaded: then the answer is the invalid-audio error "the
// beat model isn't available". Given activations whose beat sequence has one value per spectrogram frame are
// taken as they are (their downbeat sequence is not checked); otherwise the model runs, and its failure is the
// invalid-audio error "beat model: " with the model's own sentence.
[[nodiscard]] Result<BeatListening> listen_for_beats(const analysis::BeatModel* model, std::span<const float> mix,
                                                     const std::optional<analysis::BeatActivations>& given);

struct BeatDecision {
  std::vector<double> beats;  // seconds, increasing: the beats picked from the beat logits within the music
  double period = 1.0;        // seconds: the median interval between beats (1.0 with fewer than two beats)
  bool grid = false;          // the beats are trusted to build a beat grid on
};

// The beats of the beat logits that fall within the music span (give or take 70 ms: the model also hears beats in
// the silence around a song), and whether a grid is trusted: it is when the median beat probability is at
// least 0.5, the intervals are steady (their median deviation from the local median at most 8 %, over more
// than four intervals), the beats at their median spacing cover at least 40 % of the music span, and there are
// at least 16 of them.
[[nodiscard]] BeatDecision decide_beat_grid(std::span<const float> beat_logits, MusicSpan music);

// Chroma frames (logarithmic, from 55 Hz) of the sum of the stems whose role is neither "drums" nor "fx"; of the
// whole mix when every stem is one of those.
[[nodiscard]] ChromaFrames tonal_chroma(std::span<const std::string> roles,
                                        std::span<const std::span<const float>> signals, std::span<const float> mix);

// The harmony frames of the same signal as `tonal_chroma`: what the keys of the song, its bars and its sections
// are read from.
[[nodiscard]] ChromaFrames tonal_harmony(std::span<const std::string> roles,
                                         std::span<const std::span<const float>> signals, std::span<const float> mix);

}  // namespace vorn::structure
