#pragma once

// The music model: a network that hears genre and mood in up to the first minute of a file, and an embedding of
// what it heard that a catalogue's own tags are learnt on. Its five files sit in one folder (models/music.md
// fixes them): the network, the mel filterbank of its front end, the label lists, and the text bank that relates
// a catalogue's own words for a genre or mood to the labels. The front end here is the one the model was taught
// on, so it is kept exactly as that page states it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/base/result.hpp"

namespace vorn::analysis {

inline constexpr std::uint32_t kMusicFormat = 1;
inline constexpr std::uint32_t kMusicSampleRate = 16000;
inline constexpr std::uint64_t kMusicFft = 512;
inline constexpr std::uint64_t kMusicBins = kMusicFft / 2 + 1;  // 257
inline constexpr std::uint64_t kMusicHop = 256;
inline constexpr std::uint64_t kMusicBands = 64;
inline constexpr std::uint64_t kMusicFrames = 624;
inline constexpr std::uint64_t kMusicWindowSamples = 160000;  // 10 s
inline constexpr std::uint64_t kMusicShortestWindow = 80000;  // 5 s: a shorter last window is dropped
inline constexpr std::uint64_t kMusicHeardSamples = 960000;   // 60 s
inline constexpr double kMusicQuietRms = 0.001;               // -60 dBFS
inline constexpr std::uint64_t kMusicLargestEmbedding = 512;  // what a learnt tag layer reads

// "music_labels.json": the front end's numbers and the label lists.
struct MusicLabels {
  std::uint32_t format = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t fft = 0;
  std::uint32_t hop = 0;
  std::uint32_t bands = 0;
  std::uint32_t frames = 0;
  std::uint32_t embedding = 0;
  std::vector<std::string> genres;
  std::vector<std::string> moods;
};

// One word of the text bank and its vector (unit length, in the embedding's space).
struct MusicWord {
  std::string text;
  std::string task;  // "genre" or "mood"
  std::string label;
  std::vector<float> vector;
};

// What the network heard in a file: the genre and mood probabilities averaged over its windows (in label
// order), and the mean of the windows' embeddings scaled to unit length.
struct MusicHearing {
  std::vector<float> genres;
  std::vector<float> moods;
  std::vector<float> embedding;
};

// --- the front end --------------------------------------------------------------------------------------------

// The audio the model hears of a file: decoded, the mean of its channels, the first 60 s of it resampled to
// 16 kHz (at most 960,000 samples). Fails with the decoder's error.
Result<std::vector<float>> music_audio(const std::filesystem::path& file);

// The 10-s windows of 16-kHz mono audio, each 160,000 samples: one after another from the start, a last one
// shorter than 5 s dropped unless it is the only one, a short one padded with zeros; windows whose RMS over
// their 160,000 samples is below -60 dBFS are left out unless every window is. None for no audio.
std::vector<std::vector<float>> music_windows(std::span<const float> audio);

// The model's input for one window of 160,000 samples: 64 bands × 624 frames, band-major, each value
// ln(E + 1e-6) of the band energy E of one periodic-Hann frame's power spectrum through `filterbank`
// (64 rows of 257 bins). Non-finite samples count as 0.
std::vector<float> music_mel(std::span<const float> window, std::span<const float> filterbank);

// --- the model ------------------------------------------------------------------------------------------------

// A loaded music model. Any number of threads may hear with it at once: each run borrows a network of its own.
class MusicModel {
 public:
  struct Impl;

  explicit MusicModel(std::unique_ptr<Impl> impl);
  MusicModel(const MusicModel&) = delete;
  MusicModel& operator=(const MusicModel&) = delete;
  ~MusicModel();

  const MusicLabels& labels() const;
  // Names this model's way of hearing (the digest of its network and filterbank), so that what another model heard
  // is never taken for what this one hears.
  const std::string& identity() const;
  const std::vector<MusicWord>& words() const;
  std::span<const float> filterbank() const;

  // Hears 16-kHz mono audio window by window. Fails for audio with no window, or with the network's error.
  Result<MusicHearing> hear(std::span<const float> audio) const;
  // `music_audio` of the file, then `hear`.
  Result<MusicHearing> hear_file(const std::filesystem::path& file) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads and checks the five files in `folder`, then runs the network once on silence so that a network whose
// outputs don't match the labels fails here. Each failure is one sentence naming the file and what is wrong.
Result<std::shared_ptr<const MusicModel>> load_music_model(const std::filesystem::path& folder);

// The folder the process's music model is read from: the one `set_music_model_dir` recorded when it holds
// "music.onnx", else the folder VORN_MUSIC_DIR names when it does; none otherwise.
std::optional<std::filesystem::path> music_model_folder();

// The process's music model, loaded on first use from `music_model_folder`. Empty when there is no model or it
// failed to load; that outcome stands for the rest of the process and every caller sees it.
std::shared_ptr<const MusicModel> music_model();

// Whether the process's model has been asked for, and how that went: for the status text.
enum class MusicLoadState : std::uint8_t { NotTried, Absent, Loaded, Failed };
MusicLoadState music_load_state();

// --- what the program makes of a hearing ------------------------------------------------------------------------

// The style the page shows: per task up to three guesses, strongest first, each with a score of at least 0.1
// (the strongest always kept), rounded to three decimals; confidence high from 0.6, medium from 0.3. The mood
// scores take in the sound tagger's seven mood cues, when there are seven, at one part in five.
Style style_of(const MusicLabels& labels, const MusicHearing& hearing, std::span<const float> mood_cues);

// The model's label that a catalogue's word for a genre or mood ("Hip Hop", "DnB") stands for: the label itself
// or a word of the text bank, compared without letter case, punctuation or spacing ("&" reads as "and"). None
// when the word is unknown.
std::optional<std::string> music_label_for(const MusicModel& model, std::string_view task, std::string_view word);

// How close a heard embedding is to a catalogue word of the text bank: the largest dot product with the vectors
// of the words that read as `word` in `task`; none when the bank has no such word.
std::optional<float> music_word_closeness(const MusicModel& model, std::string_view task, std::string_view word,
                                          std::span<const float> embedding);

}  // namespace vorn::analysis
