#pragma once

// Which pitches sound in the sustained part of a file, measured while it is decoded, and the musical key they
// suggest.
//
// A pitch-salience histogram in tenths of a semitone: bin k stands for MIDI note 33 + k / 10 (bin 0 is A1,
// 55 Hz; bin 659 lies just below MIDI note 99). Folded into one octave, index 0 is C exactly in tune and every
// ten indices make a semitone.

#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/analysis/key_model.hpp"
#include "core/audio/fft.hpp"

namespace vorn::analysis {

inline constexpr std::size_t kPitchBins = 660;
inline constexpr std::size_t kFoldBins = 120;

using PitchHistogram = std::array<double, kPitchBins>;

struct ChromaSummary {
  PitchHistogram salience{};             // the whole file
  std::vector<PitchHistogram> segments;  // one per eight seconds, in time order
  std::array<double, kFoldBins> fold{};  // `salience` wrapped into one octave
};

// One file's chroma, fed with the mean of its channels sample by sample. Analyses at most eight minutes; the rest is
// ignored.
class ChromaAccumulator {
 public:
  explicit ChromaAccumulator(std::uint32_t sample_rate);

  void push(float sample);
  void push(std::span<const float> samples);
  ChromaSummary finish() &&;

  std::uint32_t fft_size() const { return fft_size_; }
  std::uint64_t frames_transformed() const { return frames_done_; }

 private:
  void transform_frame();
  void process_frame(std::uint64_t frame);
  void close_segment_if_full();

  std::uint32_t fft_size_;
  std::uint32_t hop_;
  std::vector<float> window_;
  std::vector<float> input_;    // ring of the last `fft_size_` samples
  std::uint32_t write_at_ = 0;  // where the next sample goes in `input_`
  std::uint64_t samples_in_ = 0;
  std::uint64_t since_frame_ = 0;
  std::shared_ptr<const audio::RealFftPlan> plan_;
  std::vector<float> frame_;                    // the windowed frame
  std::vector<std::complex<float>> spectrum_;   // its fft_size_ / 2 + 1 bins
  std::deque<std::vector<float>> rows_;         // magnitudes of bins `low_bin_` to `high_bin_` of recent frames
  std::vector<std::vector<float>> spare_rows_;  // dropped rows, reused for new frames
  // Working room of `process_frame`, one value per row bin.
  std::vector<float> time_median_;
  std::vector<float> kept_;
  std::uint64_t first_row_ = 0;
  std::uint64_t frames_done_ = 0;
  std::uint64_t frames_processed_ = 0;
  std::uint64_t lo55_;  // FFT bin of 55 Hz, rounded down
  std::uint64_t hi5k_;  // FFT bin of 5 kHz, rounded up
  std::uint64_t low_bin_;
  std::uint64_t high_bin_;
  float bin_hz_;
  PitchHistogram salience_{};
  PitchHistogram segment_{};
  std::vector<PitchHistogram> segments_;
  std::uint64_t segment_frames_;
  std::uint64_t frames_in_segment_ = 0;
  std::uint64_t frame_limit_;
};

// How much a peak's vote for a histogram position counts at the five bins around it: cos²(π ÷ 2 × d) for a bin d × 5
// bins away. Index m + 2 is for the bin m away from the bin nearest the position, and `from_centre` is that nearest
// bin less the position, within ±½. As (1 + cos(π ÷ 5 × (f + m))) ÷ 2 all five come from one cosine and one sine
// of π ÷ 5 × f turned by whole fifths of π; they agree with the cosine's square to within a few units in the last
// place.
std::array<double, 5> vote_lobes(double from_centre);

// The histogram positions of a peak at `hz` and of the pitches it could be the second to fifth harmonic of, each
// taken as `hz` ÷ h and its ratio to 440 Hz at 32 bits; the same as the base-2 logarithm of each ratio gives, to
// within a few units in the last place.
std::array<double, 5> harmonic_pitch_positions(float hz);

// Where the energy sits inside the semitone, in fold bins (tenths of a semitone) from −5 to 5: +2 means the music
// sounds about 20 cents sharp of A = 440 Hz.
double tuning_offset(std::span<const double, kFoldBins> fold);

// Twelve pitch-class values (C … B) per register, lowest register first, all normalised together to sum 1 (or all 0).
// `histogram` is a pitch histogram or a prefix of one. The registers are the key model's (split at its `cuts`),
// or two split at F4 when `model` is null.
std::vector<double> band_chroma(std::span<const double> histogram, double offset, const KeyModel* model);
std::vector<double> band_chroma(std::span<const double> histogram, double offset);  // with `key_model()`

// The asset's chroma vector: the band chroma of the whole file with its own tuning.
std::vector<float> chroma_vector(const ChromaSummary& summary, const KeyModel* model);
std::vector<float> chroma_vector(const ChromaSummary& summary);  // with `key_model()`

// Spelling of each tonic, indexed by pitch class.
inline constexpr std::array<std::string_view, 12> kTonicNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                                 "F#", "G",  "Ab", "A",  "Bb", "B"};

// Weight of each scale degree, in semitones above the tonic.
inline constexpr std::array<double, 12> kMajorProfile = {1.0,  0.29, 0.5,  0.4,  0.6,  0.56,
                                                         0.32, 0.8,  0.31, 0.45, 0.42, 0.39};
inline constexpr std::array<double, 12> kMinorProfile = {1.0,  0.31, 0.44, 0.58, 0.33, 0.49,
                                                         0.29, 0.78, 0.43, 0.29, 0.53, 0.32};

// Pearson correlation of two lists of twelve; 0 when either doesn't vary.
double profile_correlation(std::span<const double, 12> values, std::span<const double, 12> profile);

// The 24 keys ranked by the correlation of twelve pitch-class values with the rotated key profiles.
std::vector<KeyCandidate> profile_key_ranking(std::span<const double, 12> pitch_classes);

// The 24 keys ranked by the key model's probability for a band chroma; empty when the length doesn't fit the model.
std::vector<KeyCandidate> model_key_ranking(std::span<const double> band_chroma, const KeyModel& model);

// The key of a file. None for silence, for sound too short to analyse, and for pitches that fit no key profile.
// With `model` the model names the key; without, the profile correlation alone. `evidence` holds the best score,
// its lead over the second, the share of eight-second segments that agree, and the number of segments counted.
std::optional<KeyEstimate> estimate_key(const ChromaSummary& summary, const KeyModel* model);
std::optional<KeyEstimate> estimate_key(const ChromaSummary& summary);  // with `key_model()`

// The key of summed chroma vectors: value i counts for pitch class i mod 12. Only a list of exactly the model's
// input length is judged by the model; any other length by the profile correlation, `Medium` at best. `evidence`
// holds the best score and its lead over the second.
std::optional<KeyEstimate> key_from_chroma(std::span<const double> chroma, const KeyModel* model);
std::optional<KeyEstimate> key_from_chroma(std::span<const double> chroma);  // with `key_model()`

}  // namespace vorn::analysis
