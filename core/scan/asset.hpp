#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/audio/peaks.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/issue.hpp"

namespace vorn::scan {

enum class AssetKind : std::uint8_t { Audio = 0, Video = 1, Midi = 2, Archive = 3, Unknown = 4 };

std::string_view asset_kind_name(AssetKind kind);  // "audio", "video", "midi", "archive", "unknown"

struct VideoInfo {
  std::optional<double> duration_secs;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> frame_rate;
  bool has_audio = false;

  bool operator==(const VideoInfo&) const = default;
};

// One scanned file: what it is, where it is, what it contains and what is wrong with it.
struct Asset {
  std::string id;        // 16 hex digits of BLAKE3 over rel_path
  std::string rel_path;  // below the scanned folder, "/" between components
  std::filesystem::path abs_path;
  std::string file_name;
  std::optional<std::string> extension;  // lower case; empty when the name ends with "."
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> modified_unix;  // may be negative: files from before 1970 exist
  AssetKind kind = AssetKind::Unknown;
  audio::AudioContainer container = audio::AudioContainer::Unknown;
  std::optional<audio::AudioInfo> audio;
  std::optional<audio::AudioStats> stats;
  std::optional<audio::Waveform> waveform;
  lexicon::Classification label;
  std::optional<float> tempo_bpm;          // from the name
  std::optional<lexicon::MusicalKey> key;  // from the name
  std::vector<Issue> issues;
  std::optional<Loudness> loudness;
  std::optional<analysis::SoundFeatures> features;  // absent when the sound was not analysed
  std::optional<std::string> audio_hash;
  std::optional<std::string> file_hash;  // only when another file of the scan has the same size
  std::optional<VideoInfo> video;
  // The file system's number for the file (see `file_stamp`), so that a kept record follows its file, not its
  // name. Only the analysis cache stores it; the record the page and other files see leaves it out.
  std::optional<std::string> file_id;
};

}  // namespace vorn::scan
