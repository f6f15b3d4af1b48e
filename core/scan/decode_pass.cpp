#include "core/scan/decode_pass.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ebur128.h>
#include <fmt/format.h>

#include "core/base/blake3.hpp"
#include "core/base/result.hpp"

namespace vorn::scan {

namespace {

// How far decoding may fall short of a declared length before the file counts as cut short: the largest of this
// many frames, a tenth of a second and 1 % of the length, room for a last block or an encoder delay counted one way
// or the other.
constexpr std::uint64_t kTruncationFloorFrames = 8192;
const char* const kTruncated = "The file is shorter than its header says. It may be an incomplete download or copy.";

struct MeterDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The meter's own map counts the first six channels as L, R, C, LFE (left out), Ls, Rs and ignores the
// rest. Beyond six we count them too: in 7.1 the last two are the side surrounds, weighted like Ls and Rs
// as the usual players weight them; other extra channels count at full weight, like the centre.
void map_extra_channels(ebur128_state* meter, std::size_t channels) {
  constexpr std::size_t kSevenOne = 8;
  for (std::size_t c = 6; c < channels; ++c) {
    int role = EBUR128_CENTER;
    if (channels == kSevenOne) role = c == 6 ? EBUR128_LEFT_SURROUND : EBUR128_RIGHT_SURROUND;
    ebur128_set_channel(meter, static_cast<unsigned>(c), role);
  }
}

double one_decimal(double x) { return std::round(x * 10.0) / 10.0; }

Loudness read_meter(ebur128_state* meter, std::size_t channels) {
  Loudness loudness;
  double gated = 0.0;
  if (ebur128_loudness_global(meter, &gated) == EBUR128_SUCCESS && std::isfinite(gated)) {
    loudness.integrated_lufs = one_decimal(gated);
  }
  double peak = 0.0;
  bool any = false;
  for (std::size_t c = 0; c < channels; ++c) {
    double channel_peak = 0.0;
    if (ebur128_true_peak(meter, static_cast<unsigned>(c), &channel_peak) != EBUR128_SUCCESS ||
        std::isnan(channel_peak)) {
      continue;
    }
    peak = any ? std::max(peak, channel_peak) : channel_peak;
    any = true;
  }
  if (any && peak > 0.0) loudness.true_peak_dbtp = one_decimal(20.0 * std::log10(peak));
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
  Meter meter;
  bool loudness_given_up = !rate || !options.loudness_wanted;
  std::size_t meter_channels = 0;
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
        meter.reset(ebur128_init(static_cast<unsigned>(channels), *rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        meter_channels = channels;
        if (meter) {
          map_extra_channels(meter.get(), channels);
        } else {
          loudness_given_up = true;
        }
      }
      // A channel count that changes mid-stream (possible in some compressed streams) can't be metered on.
      if (meter && (channels != meter_channels ||
                    ebur128_add_frames_float(meter.get(), block.data(), block.size() / channels) != EBUR128_SUCCESS)) {
        meter.reset();
        loudness_given_up = true;
      }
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
  if (meter) result.loudness = read_meter(meter.get(), meter_channels);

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
