#include "core/audio/convert.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::audio {

namespace {

namespace fs = std::filesystem;

// A pair source is read again only while fewer samples than this wait to be joined with the other side.
constexpr std::size_t kPairPendingSamples = 4096;
constexpr std::uint16_t kPairChannels = 2;

CoreError already_exists(const fs::path& path) {
  return message_error(fmt::format("{} already exists", path_text(path)));
}

// Publishes a staged output; something that appeared under its name meanwhile is said as such.
Result<void> publish(os::StagedFile& staged) {
  auto published = staged.publish();
  if (published) return published;
  const auto* io = published.error().as<error::Io>();
  if (io && io->io.kind == IoKind::AlreadyExists) return std::unexpected(already_exists(staged.target()));
  return published;
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto facts = fs::symlink_status(path, ec);
  return !ec && fs::exists(facts);
}

// `file` comes from callers that build it out of scanned relative paths; anything that could step out of the
// destination folder is refused rather than written.
Result<fs::path> output_path_for(const fs::path& destination, std::string_view file) {
  const fs::path relative(file);
  bool inside =
      !relative.empty() && relative.is_relative() && !relative.has_root_name() && !relative.filename().empty();
  for (const auto& part : relative) {
    if (part == ".." || part == ".") inside = false;
  }
  if (!inside) {
    return std::unexpected(
        internal_error(fmt::format("the output name \"{}\" doesn't lie inside the destination folder", file)));
  }
  return destination / relative;
}

Result<void> make_parent_folders(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return std::unexpected(io_error_errno(output.parent_path(), ec.value()));
  return {};
}

std::uint16_t channel_count(std::size_t channels) {
  return static_cast<std::uint16_t>(std::clamp<std::size_t>(channels, 1, std::numeric_limits<std::uint16_t>::max()));
}

std::uint32_t known_rate(const std::optional<std::uint32_t>& probed, std::uint32_t fallback) {
  return probed && *probed != 0 ? *probed : fallback;
}

struct WrittenWav {
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
  std::uint64_t clipped = 0;
};

// One item decoded into a WAV at the target rate and format.
struct Conversion {
  const ConvertItem& item;
  const fs::path& staged;  // where the WAV is written
  const fs::path& output;  // the name it will take, which errors are reported under
  std::uint32_t target_rate;
  SampleFormat target_format;
  const std::atomic<bool>& cancel;
};

// A source that ran out before the length it states and before the length it was planned at: cut or written over
// by a shorter copy since the folder was read. Its copy would come out shorter than the session, report and
// manifest say, with nothing to tell it from a file that simply ends there. One already short when it was planned
// goes out at the length planned, as it was told then. A WAV or AIFF cut before it was opened reads to its cut
// without running out: the length check of what was written tells that.
Result<void> check_read_whole(const ProbedAudio& probed, std::uint64_t read, std::uint32_t rate,
                              const Conversion& conversion, std::string_view who) {
  if (!(probed.cut_off || probed.ended_short(read)) || conversion.item.frames == 0) return {};
  const std::uint64_t room = conversion.target_rate / 10;
  if (resampled_length(read, rate, conversion.target_rate) + room >= conversion.item.frames) return {};
  return std::unexpected(
      message_error(fmt::format("{} {}. Copy it again, then try again.", who, ended_early_words(read, rate))));
}

// Frames on their way to the file: through the resampler when the rate changes, then into the writer.
class FrameSink {
 public:
  // Writes the conversion's staged file and reports the writer's failures under its output.
  static Result<FrameSink> open(const Conversion& conversion, std::uint16_t channels, std::uint32_t from_rate,
                                bool dither, std::uint32_t channel_mask = 0) {
    WavSpec spec;
    spec.time_reference = conversion.item.time_reference;
    spec.description = conversion.item.file_name;
    spec.sample_rate = conversion.target_rate;
    spec.channels = channels;
    spec.channel_mask = channel_mask;
    spec.dither = dither;
    spec.format = conversion.target_format;
    auto writer = WavWriter::create(conversion.staged, std::move(spec));
    if (!writer) return std::unexpected(error_named_at(writer.error(), conversion.output));
    std::optional<Resampler> resampler;
    if (from_rate != conversion.target_rate) resampler.emplace(from_rate, conversion.target_rate, channels);
    return FrameSink(std::move(*writer), std::move(resampler), channels, conversion.output);
  }

  Result<void> write(std::span<const float> samples) {
    Result<void> written;
    if (resampler_) {
      resampled_.clear();
      resampler_->push(samples, resampled_);
      written = writer_.write(resampled_);
    } else {
      written = writer_.write(samples);
    }
    if (!written) return std::unexpected(error_named_at(written.error(), output_));
    return {};
  }

  // Flushes the resampler's tail and closes the file.
  Result<WrittenWav> finish() && {
    if (resampler_) {
      resampled_.clear();
      resampler_->render(resampled_, true);
      if (auto written = writer_.write(resampled_); !written)
        return std::unexpected(error_named_at(written.error(), output_));
    }
    const std::uint64_t clipped = writer_.clipped();
    auto frames = std::move(writer_).finish();
    if (!frames) return std::unexpected(error_named_at(frames.error(), output_));
    return WrittenWav{*frames, channels_, clipped};
  }

 private:
  FrameSink(WavWriter writer, std::optional<Resampler> resampler, std::uint16_t channels, fs::path output)
      : writer_(std::move(writer)), resampler_(std::move(resampler)), channels_(channels), output_(std::move(output)) {}

  WavWriter writer_;
  std::optional<Resampler> resampler_;
  std::vector<float> resampled_;
  std::uint16_t channels_;
  fs::path output_;
};

// Reads back the header of what was just written before it may take the final name.
Result<void> check_staged(const fs::path& staged, std::string_view file, std::uint32_t rate, SampleFormat format,
                          const WrittenWav& written) {
  auto header = VORN_TRY(read_pcm_header(staged, AudioContainer::Wav));
  const bool as_written = header.sample_rate == rate && header.bits_per_sample == sample_format_bits(format) &&
                          header.channels == written.channels && header.frames() == written.frames && !header.truncated;
  if (!as_written) {
    return std::unexpected(
        message_error(fmt::format("{} didn't come out as expected ({} frames at {} Hz, {}-bit)", file, header.frames(),
                                  header.sample_rate, header.bits_per_sample)));
  }
  return {};
}

Result<WavWritten> copy_source(const ConvertItem& item, const fs::path& output, const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(cancelled());
  if (auto made = make_parent_folders(output); !made) return std::unexpected(made.error());
  os::StagedFile staged(output);
  auto size = os::copy_whole_file(item.source_path, staged.path());
  if (!size) {
    const auto* io = size.error().as<error::Io>();
    return std::unexpected(io && io->path == staged.path() ? error_named_at(size.error(), output) : size.error());
  }
  if (auto published = publish(staged); !published) return std::unexpected(published.error());
  return WavWritten{*size, 0};
}

Result<WrittenWav> convert_single(const Conversion& conversion) {
  const ConvertItem& item = conversion.item;
  auto probed = VORN_TRY(probe_audio(item.source_path, item.source_container));
  const std::uint32_t source_rate = known_rate(probed.info.sample_rate, item.source_rate);
  const std::uint16_t source_bits = probed.info.bits_per_sample.value_or(32);
  const bool integer_source = probed.info.sample_format == SampleFormatKind::Int;
  const bool float_target = conversion.target_format == SampleFormat::F32;

  std::optional<FrameSink> sink;
  std::vector<float> block;
  std::uint64_t read = 0;
  for (;;) {
    if (conversion.cancel.load()) return std::unexpected(cancelled());
    auto frames = VORN_TRY(probed.reader->read_block(block));
    read += frames;
    if (!sink) {
      const std::uint16_t channels = channel_count(probed.reader->channels());
      const bool dither =
          source_rate == conversion.target_rate
              ? !float_target && (source_bits > sample_format_bits(conversion.target_format) || !integer_source)
              : !float_target;
      // The channels go out as they came in, so their speakers do too: a WAV's from its header, a decoded
      // stream's from its layout.
      const std::uint32_t mask = probed.speakers();
      auto opened = VORN_TRY(FrameSink::open(conversion, channels, source_rate, dither, mask));
      sink.emplace(std::move(opened));
    }
    if (frames == 0) break;
    if (auto written = sink->write(block); !written) return std::unexpected(written.error());
  }
  VORN_TRY(check_read_whole(probed, read, source_rate, conversion, "it"));
  return std::move(*sink).finish();
}

// One side of a pair: its first channel, brought to the left source's rate, waiting to be joined.
struct PairSide {
  std::unique_ptr<SampleReader> reader;
  std::size_t stride = 1;
  std::optional<Resampler> to_left_rate;
  std::vector<float> pending;
  std::vector<float> block;
  std::vector<float> first_channel;
  bool ended = false;
  std::uint64_t read = 0;

  Result<void> read_more() {
    auto frames = VORN_TRY(reader->read_block(block));
    read += frames;
    if (frames == 0) {
      if (to_left_rate) to_left_rate->render(pending, true);
      ended = true;
      return {};
    }
    first_channel.clear();
    for (std::size_t i = 0; i < block.size(); i += stride) first_channel.push_back(block[i]);
    if (to_left_rate) {
      to_left_rate->push(first_channel, pending);
    } else {
      pending.insert(pending.end(), first_channel.begin(), first_channel.end());
    }
    return {};
  }
};

Result<WrittenWav> convert_pair(const Conversion& conversion) {
  const ConvertItem& item = conversion.item;
  auto left_probe = VORN_TRY(probe_audio(item.source_path, item.source_container));
  auto right_probe = VORN_TRY(probe_audio(*item.pair_path, item.pair_container));
  const std::uint32_t left_rate = known_rate(left_probe.info.sample_rate, item.source_rate);
  // Each side plays at its own rate: a right file at another rate is resampled to the left's before the two
  // are joined, or its channel would run at the wrong speed.
  const std::uint32_t right_rate = known_rate(right_probe.info.sample_rate, left_rate);

  PairSide left;
  left.stride = std::max<std::size_t>(left_probe.reader->channels(), 1);
  left.reader = std::move(left_probe.reader);
  PairSide right;
  right.stride = std::max<std::size_t>(right_probe.reader->channels(), 1);
  right.reader = std::move(right_probe.reader);
  if (right_rate != left_rate) right.to_left_rate.emplace(right_rate, left_rate, 1);

  // As for one file: noise is added only where depth is lost or a rate changes, so two sides already at the
  // target depth and rate are joined sample for sample.
  const auto loses_depth = [&](const AudioInfo& info) {
    return info.bits_per_sample.value_or(32) > sample_format_bits(conversion.target_format) ||
           info.sample_format != SampleFormatKind::Int;
  };
  const bool dither = conversion.target_format != SampleFormat::F32 &&
                      (left_rate != conversion.target_rate || right_rate != left_rate || loses_depth(left_probe.info) ||
                       loses_depth(right_probe.info));
  auto opened = VORN_TRY(FrameSink::open(conversion, kPairChannels, left_rate, dither));
  FrameSink sink = std::move(opened);

  std::vector<float> joined;
  for (;;) {
    if (conversion.cancel.load()) return std::unexpected(cancelled());
    for (PairSide* side : {&left, &right}) {
      if (!side->ended && side->pending.size() < kPairPendingSamples) {
        VORN_TRY(side->read_more());
      }
    }
    if (left.ended && right.ended && left.pending.empty() && right.pending.empty()) break;

    std::size_t count;
    if (left.ended && right.ended) {
      count = std::max(left.pending.size(), right.pending.size());
    } else if (left.ended) {
      count = right.pending.size();
    } else if (right.ended) {
      count = left.pending.size();
    } else {
      count = std::min(left.pending.size(), right.pending.size());
    }
    if (count == 0) continue;
    joined.clear();
    for (std::size_t i = 0; i < count; ++i) {
      joined.push_back(i < left.pending.size() ? left.pending[i] : 0.0f);
      joined.push_back(i < right.pending.size() ? right.pending[i] : 0.0f);
    }
    for (PairSide* side : {&left, &right}) {
      side->pending.erase(side->pending.begin(),
                          side->pending.begin() + static_cast<std::ptrdiff_t>(std::min(count, side->pending.size())));
    }
    VORN_TRY(sink.write(joined));
  }
  VORN_TRY(check_read_whole(left_probe, left.read, left_rate, conversion, "it"));
  VORN_TRY(check_read_whole(right_probe, right.read, right_rate, conversion, path_text(item.pair_path->filename())));
  return std::move(sink).finish();
}

Result<WavWritten> decode_to_wav(const ConvertItem& item, const fs::path& output, std::uint32_t target_rate,
                                 SampleFormat target_format, const std::atomic<bool>& cancel) {
  VORN_TRY(make_parent_folders(output));
  os::StagedFile staged(output);
  const Conversion conversion{.item = item,
                              .staged = staged.path(),
                              .output = output,
                              .target_rate = target_rate,
                              .target_format = target_format,
                              .cancel = cancel};
  auto written = VORN_TRY(item.pair_path ? convert_pair(conversion) : convert_single(conversion));
  if (auto checked = check_staged(staged.path(), item.file, target_rate, target_format, written); !checked) {
    return std::unexpected(error_named_at(checked.error(), output));
  }
  VORN_TRY(publish(staged));
  auto bytes = VORN_TRY(os::file_size_of(output));
  return WavWritten{bytes, written.clipped};
}

}  // namespace

Result<WavWritten> convert_file_to_wav(const ConvertItem& item, const std::filesystem::path& destination,
                                       std::uint32_t target_rate, SampleFormat target_format,
                                       const std::atomic<bool>& cancel) {
  if (target_rate == 0) return std::unexpected(internal_error("a conversion was asked for at 0 Hz"));
  auto output = VORN_TRY(output_path_for(destination, item.file));
  // Checked before any work, and again by the rename, which never replaces what is there.
  if (something_at(output)) return std::unexpected(already_exists(output));
  const bool copy = !item.pair_path && std::holds_alternative<convert_action::Copy>(item.action);
  return copy ? copy_source(item, output, cancel) : decode_to_wav(item, output, target_rate, target_format, cancel);
}

std::optional<std::uint32_t> other_word_bits(const std::filesystem::path& path, SampleFormat format) {
  auto header = read_pcm_header(path, AudioContainer::Wav);
  if (!header || header->bits_per_sample != sample_format_bits(format) ||
      header->bytes_per_sample == sample_format_bytes(format))
    return std::nullopt;
  return 8u * header->bytes_per_sample;
}

}  // namespace vorn::audio
