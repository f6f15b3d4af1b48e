#include "core/scan/decode_pass.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/audio/loudness_meter.hpp"
#include "core/base/blake3.hpp"
#include "core/base/result.hpp"

namespace vorn::scan {

namespace {

// How far decoding may fall short of a declared length before the file counts as cut short: the largest of this
// many frames, a tenth of a second and 1 % of the length, room for a last block or an encoder delay counted one way
// or the other.
constexpr std::uint64_t kTruncationFloorFrames = 8192;
const char* const kTruncated = "The file is shorter than its header says. It may be an incomplete download or copy.";

double one_decimal(double x) { return std::round(x * 10.0) / 10.0; }

Loudness read_meter(const audio::LoudnessMeter& meter) {
  Loudness loudness;
  if (auto gated = meter.integrated_lufs()) loudness.integrated_lufs = one_decimal(*gated);
  if (const double peak = meter.peak().true_peak; peak > 0.0) {
    loudness.true_peak_dbtp = one_decimal(20.0 * std::log10(peak));
  }
  return loudness;
}

}  // namespace

std::string damaged_packets_message(std::uint64_t count) {
  const bool one = count == 1;
  return fmt::format("{} damaged part{} of the audio couldn't be decoded and {} skipped: listen for a dropout.", count,
                     one ? "" : "s", one ? "was" : "were");
}

Result<AnalysedAudio> analyse_audio_file(const std::filesystem::path& path, audio::AudioContainer container,
                                         const DecodePassOptions& options) {
  auto probed = VORN_TRY(audio::probe_audio(path, container));
  AnalysedAudio result;
  result.info = probed.info;
  if (probed.header && probed.header->truncated) {
    result.issues.push_back(measured_issue("truncated", Severity::Critical, kTruncated));
  }
  if (!options.measure_audio) return result;

  const std::optional<std::uint32_t> rate =
      result.info.sample_rate && *result.info.sample_rate > 0 ? result.info.sample_rate : std::nullopt;
  const bool is_float = result.info.sample_format == audio::SampleFormatKind::Float;
  audio::SampleReader& reader = *probed.reader;

  std::optional<audio::SampleStats> stats;
  Blake3Hasher hash;
  std::optional<audio::LoudnessMeter> meter;
  bool loudness_given_up = !rate || !options.loudness_wanted;
  std::optional<analysis::SoundFeatureAccumulator> listening;
  std::vector<float> block;
  for (;;) {
    auto frames = VORN_TRY(reader.read_block(block));
    if (frames == 0) break;
    const std::size_t channels = std::max<std::size_t>(reader.channels(), 1);
    if (!stats) {
      stats = audio::sample_stats_new(channels, is_float);
      stats->rate = rate;
    }
    audio::sample_stats_push(*stats, block);
    hash.update(std::as_bytes(std::span(block)));  // little-endian floats, as decoded
    if (rate) {
      if (!listening) listening.emplace(analysis::sound_features_new(*rate, options.beat_mode));
      analysis::sound_features_push(*listening, block, channels);
    }
    if (!loudness_given_up) {
      if (!meter) {
        if (auto made = audio::LoudnessMeter::create(channels, *rate)) {
          meter.emplace(std::move(*made));
        } else {
          loudness_given_up = true;
        }
      }
      // A channel count that changes mid-stream (possible in some compressed streams) can't be metered on.
      if (meter && channels != meter->channels()) {
        meter.reset();
        loudness_given_up = true;
      }
      if (meter) meter->add(block);
    }
  }

  if (!stats) {
    stats = audio::sample_stats_new(std::max<std::size_t>(reader.channels(), 1), is_float);
    stats->rate = rate;
  }
  auto [waveform, audio_stats] = audio::sample_stats_finish(std::move(*stats), kWaveformPoints);
  const std::uint64_t frames_read = audio_stats.frames_read;
  result.waveform = std::move(waveform);
  result.stats = audio_stats;
  if (listening) result.features = analysis::sound_features_finish(std::move(*listening), options.passage_limit);
  if (meter) result.loudness = read_meter(*meter);

  audio::AudioInfo& info = result.info;
  // A compressed file states its length at the start, which a cut leaves whole; decoding tells what is there.
  if (!probed.header && probed.length_declared && rate && info.frames && *info.frames > 0) {
    const std::uint64_t declared = *info.frames;
    const std::uint64_t tolerance = std::max({declared / 100, std::uint64_t{*rate} / 10, kTruncationFloorFrames});
    if (frames_read + tolerance < declared) {
      result.issues.push_back(measured_issue("truncated", Severity::Critical, kTruncated));
      info.frames = frames_read;
      info.duration_secs = static_cast<double>(frames_read) / *rate;
    }
  }
  if (!info.frames || *info.frames == 0) {
    info.frames = frames_read;
    if (rate) info.duration_secs = static_cast<double>(frames_read) / *rate;
  }
  if (!info.channels && reader.channels() > 0) info.channels = static_cast<std::uint16_t>(reader.channels());

  if (const std::uint64_t damaged = reader.damaged_blocks(); damaged > 0) {
    result.issues.push_back(measured_issue("damaged-packets", Severity::Warning, damaged_packets_message(damaged)));
  }
  if (frames_read == 0) {
    result.issues.push_back(measured_issue("empty", Severity::Warning, "The file contains no audio."));
  } else {
    result.audio_hash = blake3_hex(hash.finalize()).substr(0, 32);
  }
  return result;
}

}  // namespace vorn::scan
