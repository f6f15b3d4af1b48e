#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/sound_features.hpp"
#include "core/audio/peaks.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"
#include "core/scan/issue.hpp"

namespace vorn::scan {

// What one reading of a scanned file found.
struct AnalysedAudio {
  audio::AudioInfo info;  // the probed facts, corrected by what decoding found
  std::optional<audio::Waveform> waveform;
  std::optional<audio::AudioStats> stats;
  std::optional<Loudness> loudness;
  std::vector<Issue> issues;
  std::optional<analysis::SoundFeatures> features;  // when the sample rate is known
  std::optional<std::string> audio_hash;            // 32 hex digits of BLAKE3 over the decoded floats
};

// Where the measurements of a decoded block run. Overlapped: the sample statistics and the audio hash stay with the
// decoding while the sound analysis and the loudness meter each take the blocks on a thread of their own, a few
// blocks behind at most; every measurement still sees every block in the order decoded, so the results are the
// same either way. Automatic overlaps when the process may use more processors than the caller decodes files at
// once: where every processor already has a file of its own, the hand-overs between threads cost more than they
// win.
enum class StageThreads : std::uint8_t { Automatic, Single, Overlapped };

struct DecodePassOptions {
  bool measure_audio = true;
  std::uint64_t passage_limit = 3;                             // loud passages the sound tagger hears
  analysis::BeatMode beat_mode = analysis::BeatMode::IfDrums;  // when the beat model listens
  bool loudness_wanted = true;
  StageThreads stage_threads = StageThreads::Automatic;
  std::size_t files_at_once = 1;  // how many files the caller decodes side by side, this one included
  // The job's Stop, read before each block is read: once raised the pass ends Cancelled, so that a long file
  // doesn't hold the job up to its end. None: the pass reads to the end.
  const std::atomic<bool>* cancel = nullptr;
};

constexpr std::size_t kWaveformPoints = 800;

// Reads the file once from the first sample to the last and hands each block to every measurement.
// Nothing of the audio is kept. Cancelled, with nothing measured, once `options.cancel` is raised.
Result<AnalysedAudio> analyse_audio_file(const std::filesystem::path& path, audio::AudioContainer container,
                                         const DecodePassOptions& options);

// The same reading of a file already opened by `probe_audio`.
Result<AnalysedAudio> analyse_probed_audio(audio::ProbedAudio probed, const DecodePassOptions& options);

// The user's sentence for skipped packets: "3 damaged parts of the audio couldn't be decoded and were skipped…".
std::string damaged_packets_message(std::uint64_t count);

}  // namespace vorn::scan
