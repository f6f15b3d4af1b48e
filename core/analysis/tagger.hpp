#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/analysis/mel.hpp"
#include "core/analysis/passages.hpp"
#include "core/base/result.hpp"

namespace vorn::analysis {

// The sound tagger: an ONNX network that reads the log-mel spectrogram of one 32 kHz clip as a tensor of shape
// [1, 1, 128, T] and answers one score per class in the published AudioSet class order. Loading validates the
// file; running makes one network per concurrent caller (a network is not re-entrant), so one model serves
// every scan worker at once.
class TaggerModel {
 public:
  struct Impl;

  explicit TaggerModel(std::unique_ptr<Impl> impl);
  TaggerModel(const TaggerModel&) = delete;
  TaggerModel& operator=(const TaggerModel&) = delete;
  ~TaggerModel();

  // Samples at 32 kHz that one clip holds: 320 × the frame count the model's input declares, or 10 s when
  // the input leaves its length open.
  std::uint64_t clip_samples() const;
  const TaggerFrontEnd& front_end() const;

  // The scores of one log-mel spectrogram of `clip_samples()` samples (band-major, 128 × T), or the error of
  // the network.
  Result<std::vector<float>> run(std::span<const float> mel) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads and checks a tagger model file: it must parse, and its input must be four-dimensional with 128 mel
// bands (any other shape cannot read this front end). Builds the front end.
Result<std::shared_ptr<const TaggerModel>> load_tagger_model(const std::filesystem::path& path);

// The process's sound tagger, loaded on first use from the path given to `set_tagger_model_path` when that
// file exists, else from the file named by KELM_TAGGER_MODEL. Empty when there is no file or it failed to load;
// that outcome is kept for the rest of the process and every caller sees it.
std::shared_ptr<const TaggerModel> tagger_model();

// Where the process's sound tagger is looked for first; replaces any earlier path. Has no effect once the
// model has been asked for.
void set_tagger_model_path(std::filesystem::path path);

// "loaded", "couldn't load", "ready" (not loaded yet, its file exists) or "missing". Never loads the model.
std::string_view tagger_model_status();

// The tagger's per-class scores averaged over mono passages at `sample_rate` (their levels are not read): each
// passage is resampled to 32 kHz, cut or zero-padded to the model's clip, and scored; the score lists are
// summed over the length of the shortest and divided by the number scored. A passage whose scoring fails is skipped.
// Nothing when no passage could be scored (also for no passages, or a sample rate of 0).
std::optional<std::vector<float>> sound_tagger_scores(const TaggerModel& model, std::span<const LoudPassage> passages,
                                                      std::uint32_t sample_rate);

}  // namespace vorn::analysis
