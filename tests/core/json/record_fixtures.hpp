#pragma once

// Records as the scan makes them, for the tests of their JSON forms.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/asset_json.hpp"

namespace vorn::record_fixtures {

inline constexpr float kNotMeasured = std::numeric_limits<float>::quiet_NaN();

inline audio::AudioInfo codec_only(std::string codec) {
  audio::AudioInfo info;
  info.codec = std::move(codec);
  return info;
}

inline audio::AudioInfo wav_24_bit_info() {
  return audio::AudioInfo{"24-bit PCM", 48000, 2, 24, audio::SampleFormatKind::Int, 96000, 2.0, 172800000};
}

inline audio::AudioStats stats_with_envelope() {
  audio::AudioStats s;
  s.peak = 0.891f;
  s.silent = false;
  s.float_overs = 0;
  s.clipped_runs = 3;
  s.identical_channels = false;
  s.one_sided = false;
  s.frames_read = 96000;
  s.dc_offset = -0.0012f;
  s.lead_silence_frames = 120;
  s.trail_silence_frames = 4410;
  s.loudest_rms = 0.25f;
  s.envelope = audio::Envelope{512, 9216, 30720, -12.5f};
  return s;
}

inline audio::Waveform small_outline() { return audio::Waveform{{-0.5f, -0.25f, 0.0f}, {0.5f, 0.125f, 1.0f}}; }

inline lexicon::Classification kick_label() {
  return lexicon::Classification{lexicon::TrackGroup::Drums, "Kick", lexicon::Confidence::High,
                                 lexicon::LabelSource::Filename, "kick"};
}

inline lexicon::Classification unknown_label() {
  return lexicon::Classification{lexicon::TrackGroup::Unknown, std::nullopt, lexicon::Confidence::Low,
                                 lexicon::LabelSource::None, std::nullopt};
}

inline analysis::SoundProfile bright_profile() {
  return analysis::SoundProfile{0.125f, 0.5f, 0.25f, 2400.5f, 0.03125f, 18.0f, 0.875f, 0.5f, 0.75f};
}

// Every field of the sound features holding something.
inline analysis::SoundFeatures features_with_everything() {
  analysis::SoundFeatures f;
  f.tempo = analysis::TempoEstimate{128.0f, lexicon::Confidence::Medium, {}};
  f.key = analysis::KeyEstimate{lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}, {}, lexicon::Confidence::High};
  f.profile = bright_profile();
  f.guess = kick_label();
  f.reason = "Not clear enough to name; nearest is \"Kick\"";
  f.heard = {analysis::HeardSound{"Drum", 0.91f}, analysis::HeardSound{"Bass drum", 0.4f}};
  f.mood_cues = {0.1f, 0.2f, 0.0f, 0.0625f, 0.5f, 0.25f, 1.0f};
  f.onsets = {0, 10, 255};
  f.beats = {1, 2, 3, 128};
  f.beats_from = 42;
  f.chroma = {1.0f, 0.0f, 0.5f};
  f.tone = {-12.0f, -6.5f};
  f.style = analysis::Style{{analysis::StyleGuess{"house", 0.75f, lexicon::Confidence::Medium}},
                            {analysis::StyleGuess{"dark", 0.5f, lexicon::Confidence::Low}}};
  f.ear = {0, 255};
  return f;
}

// A measured WAV file with every value the scan can give it.
inline scan::Asset measured_wav_asset() {
  scan::Asset a;
  a.id = "0123456789abcdef";
  a.rel_path = "Drums/Kick 01.wav";
  a.abs_path = "/music/Session/Drums/Kick 01.wav";
  a.file_name = "Kick 01.wav";
  a.extension = "wav";
  a.size_bytes = 576044;
  a.modified_unix = 1700000000;
  a.kind = scan::AssetKind::Audio;
  a.container = audio::AudioContainer::Wav;
  a.audio = wav_24_bit_info();
  a.stats = stats_with_envelope();
  a.waveform = small_outline();
  a.label = kick_label();
  a.tempo_bpm = 120.0f;
  a.key = lexicon::MusicalKey{"F#", lexicon::KeyMode::Major};
  a.issues = {scan::measured_issue("extension-mismatch", scan::Severity::Info, "The file is a WAV file named .aif.")};
  a.loudness = scan::Loudness{-14.2, -1.0};
  a.features = features_with_everything();
  a.audio_hash = "a1b2c3";
  a.file_hash = "d4e5f6";
  a.video = scan::VideoInfo{12.5, 1920, 1080, 25.0, true};
  return a;
}

// A file the scan found but could not measure: every optional value absent.
inline scan::Asset unmeasured_asset() {
  scan::Asset a;
  a.id = "fedcba9876543210";
  a.rel_path = "notes";
  a.abs_path = "/music/Session/notes";
  a.file_name = "notes";
  a.size_bytes = 0;
  a.kind = scan::AssetKind::Unknown;
  a.container = audio::AudioContainer::Unknown;
  a.label = unknown_label();
  return a;
}

// One T from JSON text that must read; a test failure, and the empty value, when it doesn't.
template <class T>
T read(std::string_view text) {
  auto value = json::read_text<T>(text);
  if (!value) {
    ADD_FAILURE() << text << ": " << value.error().text();
    return T{};
  }
  return std::move(*value);
}

// The compact text of a value that must write.
template <class T>
std::string compact(const T& value) {
  auto text = json::write_compact(value);
  return text ? *text : "failed: " + text.error().text();
}

// JSON text read as a T and written again; the failure sentence when it doesn't read.
template <class T>
std::string rewritten(std::string_view text) {
  auto value = json::read_text<T>(text);
  if (!value) return "unreadable: " + value.error().text();
  return compact(*value);
}

// The sentence a reading of JSON text fails with, or "read" when it doesn't fail.
template <class T>
std::string text_failure(std::string_view text) {
  auto read = json::read_text<T>(text);
  return read ? "read" : read.error().text();
}

// The same for a parsed argument value.
template <class T>
std::string tree_failure(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return "unparsable: " + tree.error().text();
  auto read = json::read_tree<T>(*tree);
  return read ? "read" : read.error().text();
}

struct Refusal {
  std::string_view text;
  std::string_view sentence;
};

}  // namespace vorn::record_fixtures
