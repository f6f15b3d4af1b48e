#include "core/check/facts.hpp"

#include <algorithm>
#include <atomic>
#include <compare>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/check/book_meter.hpp"
#include "core/check/mp3_frames.hpp"
#include "core/check/quality.hpp"
#include "core/check/versions.hpp"
#include "core/scan/decode_pass.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;
using audio::AudioContainer;

bool book_meter_wanted(const AudiobookRules& rules) {
  return rules.rms_min_db || rules.rms_max_db || rules.peak_max_db || rules.noise_floor_max_db ||
         rules.max_pause_secs || rules.max_rms_spread_db || rules.head_room_tone || rules.tail_room_tone ||
         rules.no_digital_silence;
}

bool named_as_audio(std::string_view file_name) { return is_audio_extension(file_extension(file_name)); }

CoreError not_audio_error(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return invalid_audio(!ec && size == 0 ? "the file is empty" : "it holds no audio, whatever its name says");
}

// The bit-rate rule and the book's consistency rule judge an MP3's rate over all its frames, which the decoder's one
// figure doesn't tell.
bool mp3_walk_wanted(const AudiobookRules& rules) {
  return rules.mp3_constant_bit_rate || rules.mp3_min_kbps || rules.consistent;
}

bool quality_needs_audio(const QualityRules& rules) {
  return rules.no_clipping || rules.no_silent_files || rules.no_limiting || rules.no_dual_mono ||
         rules.max_dc_offset_pct || rules.min_headroom_db || rules.min_correlation;
}

// Reads the audio to its end, block by block, handing every block to the quality meter when one is wanted, and to
// the audiobook level meter when the spec's audiobook rules read levels. Each meter is made at the first block, from
// the channel count the reader delivers.
struct DecodingPass {
  const MeasurePlan& plan;
  FileFacts& facts;
  const std::atomic<bool>* cancel;
  std::optional<QualityMeter> meter;
  std::optional<BookMeter> book;
  std::uint64_t frames = 0;
  std::uint32_t channel_mask = 0;  // the speakers the file names for its channels

  QualityMeter new_meter(std::size_t channels) const {
    return quality_meter_new(std::max<std::size_t>(channels, 1), facts.sample_rate.value_or(0), facts.is_float,
                             plan.span_limits, channel_mask, facts.bit_depth);
  }

  bool book_wanted() const { return plan.audiobook && book_meter_wanted(*plan.audiobook); }

  // The book meter takes 1 for an unknown rate.
  double book_rate() const { return static_cast<double>(std::max<std::uint32_t>(facts.sample_rate.value_or(1), 1)); }

  // Fails with the reader's error at the first block that can't be read, and Cancelled before the first block
  // read after the Stop.
  Result<void> run(audio::SampleReader& reader) {
    const auto channels = static_cast<std::uint16_t>(std::clamp<std::size_t>(reader.channels(), 1, UINT16_MAX));
    std::vector<float> block;
    for (;;) {
      if (cancel != nullptr && cancel->load()) return std::unexpected(cancelled());
      const std::size_t n = VORN_TRY(reader.read_block(block));
      if (n == 0) return {};
      frames += n;
      if (!plan.measure) continue;
      if (!meter) meter.emplace(new_meter(channels));
      const std::span<const float> samples(block.data(), n * channels);
      quality_meter_push(*meter, samples);
      if (!book_wanted()) continue;
      if (!book) book.emplace(new_book_meter(channels, book_rate(), plan.audiobook->max_pause_secs));
      book_meter_push(*book, samples);
    }
  }

  void finish() {
    if (!plan.measure) return;
    if (!meter) meter.emplace(new_meter(facts.channels.value_or(1)));
    QualityMeasurement measured = quality_meter_finish(std::move(*meter));
    facts.quality = std::move(measured.facts);
    facts.lufs = measured.lufs;
    facts.true_peak_dbtp = measured.true_peak_dbtp;
    facts.spans = std::move(measured.spans);
    if (!book_wanted()) return;
    // Nothing decoded: the facts of no samples, with no pauses to hold against a limit.
    if (!book) book.emplace(new_book_meter(facts.channels.value_or(1), book_rate(), std::nullopt));
    facts.book = book_meter_finish(std::move(*book));
    // The file's places to look at are the quality meter's and the book's together, by start (the quality spans
    // first among equal starts), so that a chapter's long pauses and dead air show where the page draws them.
    facts.spans.insert(facts.spans.end(), facts.book->spans.begin(), facts.book->spans.end());
    std::ranges::stable_sort(
        facts.spans, [](const Span& a, const Span& b) { return std::strong_order(a.start_secs, b.start_secs) < 0; });
  }
};

}  // namespace

MeasurePlan measure_plan(const DeliverySpec& spec) {
  MeasurePlan plan;
  plan.measure = spec.loudness.has_value() || spec.true_peak.has_value() ||
                 (spec.quality && quality_needs_audio(*spec.quality)) ||
                 (spec.audiobook && book_meter_wanted(*spec.audiobook));
  if (spec.true_peak) {
    plan.span_limits.true_peak_on = true;
    plan.span_limits.true_peak_threshold_dbtp = spec.true_peak->max_dbtp + spec.true_peak->tolerance_db;
  }
  if (spec.loudness && spec.loudness->max_short_term_lufs) {
    plan.span_limits.short_term_on = true;
    plan.span_limits.short_term_limit_lufs = *spec.loudness->max_short_term_lufs;
  }
  if (spec.quality && spec.quality->min_correlation) {
    plan.span_limits.correlation_on = true;
    plan.span_limits.correlation_limit = *spec.quality->min_correlation;
  }
  plan.audiobook = spec.audiobook;
  return plan;
}

std::optional<ContainerFormat> container_format(AudioContainer container) {
  using F = DeliveryFormat;
  switch (container) {
    case AudioContainer::Wav: return ContainerFormat{F::Wav, "WAV"};
    case AudioContainer::Rf64: return ContainerFormat{F::Wav, "RF64"};
    case AudioContainer::Bw64: return ContainerFormat{F::Wav, "BW64"};
    case AudioContainer::Wave64: return ContainerFormat{F::Wav, "Wave64"};
    case AudioContainer::Aiff: return ContainerFormat{F::Aiff, "AIFF"};
    case AudioContainer::Aifc: return ContainerFormat{F::Aiff, "AIFF-C"};
    case AudioContainer::Flac: return ContainerFormat{F::Flac, "FLAC"};
    case AudioContainer::Mp3: return ContainerFormat{F::Mp3, "MP3"};
    case AudioContainer::M4a: return ContainerFormat{F::M4a, "M4A"};
    case AudioContainer::Adts: return ContainerFormat{F::M4a, "AAC"};
    case AudioContainer::Ogg: return ContainerFormat{F::Ogg, "Ogg"};
    case AudioContainer::Caf: return ContainerFormat{std::nullopt, "CAF"};
    case AudioContainer::Midi:
    case AudioContainer::Zip:
    case AudioContainer::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<FileFacts> check_file(const DeliveredFile& file, const MeasurePlan& plan,
                                    const std::atomic<bool>* cancel) {
  const auto container = audio::sniff_container(file.full_path);
  const auto file_name = file.full_path.has_filename() ? utf8_lossy(file.full_path.filename().native()) : std::string();
  const auto kind = container ? container_format(*container) : std::nullopt;
  if (!kind) {
    // A file named as audio is delivered as audio: when it holds none (empty, text, an archive) or can't be
    // opened, the check must say so rather than leave it out of a verdict and a receipt that vouch for the folder.
    // A file that can't be opened at all may be audio whatever its name (a stem without its extension), so it is
    // told as unreadable too; only one that was read and holds no audio is passed over. A file gone since the
    // listing is no longer delivered.
    std::error_code gone;
    if ((container && !named_as_audio(file_name)) || !fs::exists(file.full_path, gone)) return std::nullopt;
    FileFacts facts;
    facts.rel_path = file.rel_path;
    facts.file_name = file_name;
    facts.is_stem = is_stem_path(file.rel_path);
    facts.format_label = std::string(audio::container_display_name(container ? *container : AudioContainer::Unknown));
    facts.error = core_error_message(container ? not_audio_error(file.full_path) : container.error());
    return facts;
  }

  FileFacts facts;
  facts.rel_path = file.rel_path;
  facts.file_name = file_name;
  facts.is_stem = is_stem_path(file.rel_path);
  facts.format = kind->format;
  facts.format_label = std::string(kind->label);

  if (plan.audiobook) {
    std::error_code ec;
    const auto size = fs::file_size(file.full_path, ec);
    if (!ec) facts.size_bytes = size;
    if (facts.format == DeliveryFormat::Mp3 && mp3_walk_wanted(*plan.audiobook)) {
      facts.mp3 = walk_mp3_frames(file.full_path);
    }
  }

  auto probed = audio::probe_audio(file.full_path, *container);
  if (!probed) {
    facts.error = core_error_message(probed.error());
    return facts;
  }
  const audio::AudioInfo& info = probed->info;
  // The MP3 container holds MPEG audio of any layer: a Layer I or II stream named .mp3 is not the MP3 a spec asks
  // for, and has no Layer III frames to walk.
  if (facts.format == DeliveryFormat::Mp3 && (info.codec == "MP1" || info.codec == "MP2")) {
    facts.format = std::nullopt;
    facts.format_label = info.codec == "MP1" ? "MPEG Layer I" : "MPEG Layer II";
    facts.mp3.reset();
  }
  facts.duration_secs = info.duration_secs;
  facts.frames = info.frames;
  facts.time_reference = info.time_reference;
  facts.sample_rate = info.sample_rate;
  facts.channels = info.channels;
  const bool compressed = info.sample_format == audio::SampleFormatKind::Compressed;
  facts.bit_depth = compressed ? std::nullopt : info.bits_per_sample;
  facts.is_float = info.sample_format == audio::SampleFormatKind::Float;
  if (probed->cut_short()) facts.error = std::string(kCutShort);

  const bool length_known = info.duration_secs && info.frames;
  // A compressed file's length is only what its header promised, which a copy cut short still states whole, or an
  // estimate (an Ogg stream's comes from its last page, the last link's alone in a chained file): such a file is
  // read through even when no rule measures it, or a check would pass half a file or time a third of one.
  const bool length_to_prove = !probed->header;
  if (plan.measure || !length_known || length_to_prove) {
    DecodingPass pass{plan, facts, cancel, std::nullopt, std::nullopt, 0, probed->speakers()};
    if (auto read = pass.run(*probed->reader); !read) {
      // Facts of the start alone would judge the file on what the Stop left unread.
      if (read.error().is<error::Cancelled>()) return std::nullopt;
      // What was measured of a file that stops part-way would describe only its start.
      facts.error = core_error_message(read.error());
    } else {
      const auto decoded_secs = [&]() -> std::optional<double> {
        if (facts.sample_rate.value_or(0) == 0) return facts.duration_secs;
        return static_cast<double>(pass.frames) / static_cast<double>(*facts.sample_rate);
      };
      // A PCM header says so itself (above); a compressed file shows it only now, and its length is what is there.
      const bool cut = probed->ended_short(pass.frames);
      if (cut) facts.error = std::string(kCutShort);
      if (cut || probed->ran_past_estimate(pass.frames)) {
        facts.frames = pass.frames;
        facts.duration_secs = decoded_secs();
      } else if (!length_known) {
        if (!facts.frames) facts.frames = pass.frames;
        if (!facts.duration_secs) facts.duration_secs = decoded_secs();
      }
      // A compressed file whose stream the probe found but whose rate it couldn't read, and from which the decoder
      // then gave nothing (a free-format MP3, say), holds no audio any player will play.
      if (pass.frames == 0 && compressed && facts.sample_rate.value_or(0) == 0 && !facts.error) {
        facts.error = std::string(kNothingDecoded);
      }
      // A stretch the decoder skipped leaves the length whole or near enough to pass, so only its count tells.
      if (const std::uint64_t damaged = probed->reader->damaged_blocks(); damaged > 0 && !facts.error) {
        facts.error = scan::damaged_packets_message(damaged);
      }
      pass.finish();
    }
  }
  if (!facts.is_stem) facts.version = guess_version(facts.file_name, facts.duration_secs);
  return facts;
}

}  // namespace vorn::delivery
