/*
 * Draws a file's waveform outline and checks the header of a converted file. For the outline, the
 * file is sniffed, then probed with the container found, and its reader's blocks are fed one by
 * one into running statistics, so the samples are never all held at once. The check reads only the
 * header and compares it with the plan.
 */
#include "core/audio/waveform.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

namespace {

constexpr std::uint32_t kFewestPoints = 16;
constexpr std::uint32_t kMostPoints = 4000;

// Subtracts the smaller from the larger, as an unsigned difference below zero would wrap to a huge
// number.
std::uint64_t frame_distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

Result<WaveformPeaks> audio_waveform_peaks(const std::filesystem::path& path, std::uint32_t points) {
  auto container = VORN_TRY(sniff_container(path));
  auto probed = VORN_TRY(probe_audio(path, container));
  const bool is_float = probed.info.sample_format == SampleFormatKind::Float;

  std::optional<SampleStats> stats;
  std::vector<float> block;
  for (;;) {
    auto frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    if (!stats) stats = sample_stats_new(probed.reader->channels(), is_float);
    sample_stats_push(*stats, block);
  }
  // A file without frames never enters the loop body this far, but still needs statistics to
  // finish.
  if (!stats) stats = sample_stats_new(probed.reader->channels(), is_float);

  // Taken before the next line moves the statistics away.
  const std::uint64_t frames_read = stats->frames_read;
  auto [waveform, ignored] = sample_stats_finish(std::move(*stats), std::clamp(points, kFewestPoints, kMostPoints));
  static_cast<void>(ignored);

  std::optional<double> duration = probed.info.duration_secs;
  // Without a stated length, the decoded frames give it: 96,000 at 48,000 Hz are 2 seconds. With
  // no usable rate the duration stays empty.
  if (!duration && probed.info.sample_rate && *probed.info.sample_rate != 0) {
    duration = static_cast<double>(frames_read) / *probed.info.sample_rate;
  }
  return WaveformPeaks{std::move(waveform), duration};
}

Result<ConvertedWav> check_converted_wav(const ConvertItem& item, const std::filesystem::path& destination,
                                         std::uint32_t target_rate, SampleFormat target_format) {
  auto header = VORN_TRY(read_pcm_header(destination / item.file, AudioContainer::Wav));
  const std::uint64_t frames = header.frames();
  // A planned 48,000 accepts 47,999 to 48,001. A plan of 0 frames, or a source that isn't native
  // PCM, skips the comparison.
  const bool frames_as_planned =
      item.frames == 0 || !is_native_pcm(item.source_container) || frame_distance(frames, item.frames) <= 1;
  const bool passes = header.sample_rate == target_rate &&
                      header.bits_per_sample == sample_format_bits(target_format) && !header.truncated &&
                      frames_as_planned && frames >= 1;
  if (!passes) {
    return std::unexpected(message_error(fmt::format("{} didn't come out as expected ({} frames at {} Hz, {}-bit)",
                                                     item.file, frames, header.sample_rate, header.bits_per_sample)));
  }
  return ConvertedWav{frames, header.channels};
}

}  // namespace vorn::audio
