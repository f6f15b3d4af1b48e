#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio/fft.hpp"
#include "core/base/result.hpp"

namespace vorn::analysis {

// All audio given to the beat analysis is mono at this rate; spectrogram frames are 441 samples apart.
inline constexpr std::uint32_t kBeatSampleRate = 22050;
inline constexpr std::uint64_t kBeatHop = 441;
inline constexpr std::uint64_t kBeatBands = 128;
inline constexpr float kBeatFramesPerSecond = 50.0f;
// One model run reads this many spectrogram frames (30 s).
inline constexpr std::uint64_t kBeatWindowFrames = 1500;

// The log-mel front end of the beat model: periodic Hann window, 1024-point FFT, 128 mel bands stored sparse.
struct BeatFrontEnd {
  struct Band {
    std::uint32_t first_bin = 0;
    std::vector<float> weights;  // for bins first_bin, first_bin + 1, …; empty for a band that covers no bin
  };

  std::vector<float> window;  // 1024 values
  std::vector<Band> bands;    // 128 bands
  std::shared_ptr<const audio::FftPlan> fft;
  float scale = 0.03125f;  // 1/√1024, applied to every magnitude
};

// Builds the front end; never fails.
BeatFrontEnd make_beat_front_end();

// A loaded beat network and its front end, shared read-only by every thread. Each run borrows a network of
// its own (the inference engine's networks are not re-entrant), made from the model's bytes when none is idle.
class BeatModel {
 public:
  struct Engine;  // the inference engine's side; defined where it is used

  BeatModel(std::shared_ptr<Engine> engine, BeatFrontEnd front_end);
  ~BeatModel();
  BeatModel(const BeatModel&) = delete;
  BeatModel& operator=(const BeatModel&) = delete;

  const BeatFrontEnd& front_end() const { return front_end_; }
  Engine& engine() const { return *engine_; }

 private:
  std::shared_ptr<Engine> engine_;
  BeatFrontEnd front_end_;
};

// Per spectrogram frame, the model's beat logits (output 0) and downbeat logits (output 1); above 0 means
// more likely than not.
struct BeatActivations {
  std::vector<float> beat;
  std::vector<float> downbeat;
};

// The beat model file the program's setup found in its resource folder. Read once, by the first `beat_model`.
void set_beats_model_path(std::filesystem::path path);
std::optional<std::filesystem::path> beats_model_path();

// The process-wide beat model, or none. The first call loads it from the path setting, else from the file
// named by `VORN_BEATS_MODEL`; a model that is missing or fails to load stays absent for the life of the
// process. Concurrent first callers wait for that one load.
std::shared_ptr<const BeatModel> beat_model();

// What the process-wide cell holds, without loading anything.
enum class BeatModelState : std::uint8_t { NotAskedYet, Loaded, Unavailable };
BeatModelState beat_model_state();

// "loaded", "couldn't load" (a model file was there but did not load), "ready" (not asked for yet, its file
// exists) or "missing" (no file set or named, or the file isn't there). Never loads the model.
std::string_view beats_model_status();

// Reads an ONNX model whose input 0 takes 32-bit floats of shape [1, 1500, 128] and builds its front end.
Result<std::shared_ptr<const BeatModel>> load_beat_model(const std::filesystem::path& path);

// The dense 513 × 128 band weights, row by row (row = FFT bin, column = band).
std::vector<float> beat_filterbank();

// Log-compressed mel frames of mono 22,050 Hz samples: ⌊n / 441⌋ + 1 frames of 128 values, frame after frame;
// none for empty input. Non-finite samples count as 0.
std::vector<float> beat_spectrogram(const BeatFrontEnd& front_end, std::span<const float> samples);

// Runs the model over a whole spectrogram in overlapping 30 s windows (on the calling thread's task pool) and
// joins the results: one beat and one downbeat logit per frame. Any failed window fails the call.
Result<BeatActivations> beat_activations(const BeatModel& model, std::span<const float> spectrogram);

// One run of the model on exactly 1500 × 128 values; the first two outputs as flat lists.
Result<std::pair<std::vector<float>, std::vector<float>>> run_beat_window(const BeatModel& model,
                                                                          std::span<const float> values);

// Beat times in seconds, ascending, picked from beat logits at 50 frames per second.
std::vector<float> pick_beats(std::span<const float> beat_logits);

// The loudest run of `seconds` whole seconds of mono 22,050 Hz samples (the whole signal when it is no
// longer), and the second it starts at.
struct Excerpt {
  std::uint64_t start_second = 0;
  std::span<const float> samples;
};
Excerpt loudest_excerpt(std::span<const float> samples, std::uint64_t seconds);

}  // namespace vorn::analysis
