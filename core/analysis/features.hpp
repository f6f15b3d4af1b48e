#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/high_ring.hpp"
#include "core/analysis/low_pitch.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::analysis {

// A tempo found in the sound.
struct TempoEstimate {
  float bpm = 0;  // beats per minute, to one decimal
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::vector<float> cues;  // how the estimate was reached; kept in memory only, never written

  bool operator==(const TempoEstimate&) const = default;
};

// A key found in the sound.
struct KeyEstimate {
  lexicon::MusicalKey key;
  std::vector<float> evidence;  // the numbers behind the estimate; kept in memory only, never written
  lexicon::Confidence confidence = lexicon::Confidence::Low;

  bool operator==(const KeyEstimate&) const = default;
};

// The spectral profile of a sound. Shares are of the spectral energy, 0 to 1.
struct SoundProfile {
  float low = 0;          // below 120 Hz
  float voice = 0;        // 250 Hz up to 3500 Hz
  float high = 0;         // above 5000 Hz
  float centroid_hz = 0;  // spectral centroid
  float noisiness = 0;    // mean spectral flatness between 40 Hz and 12 kHz
  float punch_db = 0;     // 97th percentile minus median of the active 10 ms energy frames
  float active = 0;       // share of 10 ms frames that carry sound
  float tonal = 0;        // 0: the twelve pitch classes even, 1: one pitch class holds all
  float width = 0;        // stereo width

  bool operator==(const SoundProfile&) const = default;
};

// One sound class the sound tagger heard.
struct HeardSound {
  std::string label;  // the tagger's class name
  float score = 0;    // 0 to 1, to two decimals

  bool operator==(const HeardSound&) const = default;
};

// One genre or mood the music model guessed.
struct StyleGuess {
  std::string label;
  float score = 0;
  lexicon::Confidence confidence = lexicon::Confidence::Low;

  bool operator==(const StyleGuess&) const = default;
};

struct Style {
  std::vector<StyleGuess> genres;
  std::vector<StyleGuess> moods;

  bool operator==(const Style&) const = default;
};

// What the analysis of a file's sound found beyond the plain measurements.
struct SoundFeatures {
  std::optional<TempoEstimate> tempo;
  std::optional<KeyEstimate> key;
  SoundProfile profile;
  std::optional<lexicon::Classification> guess;  // the label the sound suggests, when it is clear enough
  std::optional<std::string> reason;             // why the guess was made, or why not
  std::vector<HeardSound> heard;                 // up to five, the strongest first
  std::vector<float> mood_cues;                  // seven tagger scores, or none
  std::vector<std::uint8_t> onsets;              // onset strip, one byte per 40 ms, at most 3000
  std::vector<std::uint8_t> beats;               // beat strip, one byte per beat-model frame (50 a second)
  std::uint16_t beats_from = 0;                  // the second of the file at which the beat strip starts
  std::vector<float> chroma;                     // empty when there is no key estimate
  std::vector<float> tone;                       // sixteen band levels in dB, or none
  std::optional<Style> style;                    // filled after the analysis, by the music model
  std::vector<std::uint8_t> ear;                 // forty tagger bytes, or none
  std::optional<std::vector<float>> tag_scores;  // the tagger's averaged class scores; kept in memory only
  std::optional<LowPitch> low_pitch;             // the low part's pitch over the first 2 s; kept in memory only
  std::optional<HighRing> high_ring;             // how the high band rings over the first 2 s; kept in memory only

  bool operator==(const SoundFeatures&) const = default;
};

}  // namespace vorn::analysis
