#pragma once

// Scanned-file records made by hand for the review tests: a plain stem, then whatever the case changes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/scan/asset.hpp"

namespace vorn::test {

// A 24-bit stereo WAV stem at 48 kHz, 180 s long, labelled from its name with nothing measured beyond the probe.
// Its id is its relative path, so expectations read like the folder.
inline scan::Asset stem_asset(const std::string& rel_path, lexicon::TrackGroup group = lexicon::TrackGroup::Unknown) {
  scan::Asset a;
  a.id = rel_path;
  a.rel_path = rel_path;
  const auto slash = rel_path.rfind('/');
  a.file_name = slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
  const auto dot = a.file_name.rfind('.');
  if (dot != std::string::npos) a.extension = a.file_name.substr(dot + 1);
  a.abs_path = "/music/" + rel_path;
  a.size_bytes = 1000;
  a.kind = scan::AssetKind::Audio;
  a.container = audio::AudioContainer::Wav;
  audio::AudioInfo info;
  info.codec = "24-bit PCM";
  info.sample_rate = 48000;
  info.channels = 2;
  info.bits_per_sample = 24;
  info.sample_format = audio::SampleFormatKind::Int;
  info.frames = 48000 * 180;
  info.duration_secs = 180.0;
  a.audio = info;
  a.label.group = group;
  return a;
}

// A compressed stem, as an MP3 of the same length.
inline scan::Asset mp3_asset(const std::string& rel_path, lexicon::TrackGroup group = lexicon::TrackGroup::Unknown) {
  scan::Asset a = stem_asset(rel_path, group);
  a.container = audio::AudioContainer::Mp3;
  a.audio->codec = "MP3";
  a.audio->sample_format = audio::SampleFormatKind::Compressed;
  a.audio->bits_per_sample.reset();
  return a;
}

// Measured statistics of an ordinary loud, clean file.
inline audio::AudioStats clean_stats() {
  audio::AudioStats s;
  s.peak = 0.8f;
  s.silent = false;
  return s;
}

// An outline of 128 points whose shape correlates with `shape_outline(0)` at `r` (Pearson): a sine and a cosine
// over one period are zero-mean and orthogonal, so mixing them gives any correlation.
inline audio::Waveform shape_outline(double r) {
  audio::Waveform w;
  const double s = std::sqrt(std::max(0.0, 1.0 - r * r));
  for (int i = 0; i < 128; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 128.0;
    w.maxs.push_back(static_cast<float>(0.5 + 0.2 * (r * std::sin(t) + s * std::cos(t))));
    w.mins.push_back(-w.maxs.back());
  }
  return w;
}

// An onset strip (25 frames a second) of irregular attacks, the same for the same seed.
inline std::vector<float> attack_pattern(unsigned seed, std::size_t frames = 1500) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  std::vector<float> out(frames, 0.0f);
  for (auto& v : out) {
    const float x = level(rng);
    v = x > 0.8f ? x : 0.0f;
  }
  return out;
}

// A strip as bytes, from values of about 0 to 1, shifted later by `delay` frames.
inline std::vector<std::uint8_t> onset_bytes(const std::vector<float>& values, std::size_t delay = 0) {
  std::vector<std::uint8_t> out(values.size(), 0);
  for (std::size_t i = 0; i + delay < values.size(); ++i) {
    out[i + delay] = static_cast<std::uint8_t>(std::clamp(values[i], 0.0f, 1.0f) * 255.0f);
  }
  return out;
}

// What the scan records of a WAV file on disk, as far as the planners read it: its place, size and probed audio (none
// when it can't be probed, which the test's own checks then find).
inline scan::Asset probed_wav_asset(const std::filesystem::path& root, const std::string& rel) {
  scan::Asset a;
  a.id = "id-" + rel;
  a.rel_path = rel;
  a.abs_path = root / rel;
  a.file_name = a.abs_path.filename().string();
  a.extension = "wav";
  a.size_bytes = std::filesystem::file_size(a.abs_path);
  a.kind = scan::AssetKind::Audio;
  a.container = audio::AudioContainer::Wav;
  if (auto probed = audio::probe_audio(a.abs_path, audio::AudioContainer::Wav)) a.audio = probed->info;
  return a;
}

}  // namespace vorn::test
