#include "core/stems/audio.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/audio/finite.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/session/build.hpp"

namespace vorn::stems {

namespace {

namespace fs = std::filesystem;

// Silence and sums go out in blocks of this many frames.
constexpr std::size_t kBlockFrames = 8192;
// Overs closer together than this are one stretch to the user.
constexpr double kSpanGapSecs = 0.05;
// The report keeps this many stretches; the count of overs covers them all.
constexpr std::size_t kMostSpans = 100;
// The sentence names this many stretches and counts the rest.
constexpr std::size_t kSpansNamed = 3;
// The surround pairs of a WAV channel mask: 5.1 is written with either, and the two are the same pair of speakers.
constexpr std::uint32_t kBackPair = 0x10 | 0x20;    // back left, back right
constexpr std::uint32_t kSidePair = 0x200 | 0x400;  // side left, side right

constexpr std::array<std::string_view, 26> kPercussionWords = {
    "udu",     "perc",    "tamb",    "percs",    "conga",    "bongo",     "clave",      "guiro",     "cajon",
    "agogo",   "tabla",   "shaker",  "congas",   "bongos",   "claves",    "cabasa",     "djembe",    "chimes",
    "shakers", "cowbell", "timbale", "timbales", "triangle", "woodblock", "percussion", "tambourine"};

Result<audio::ProbedAudio> open_audio(const fs::path& path) {
  auto container = VORN_TRY(audio::sniff_container(path));
  return audio::probe_audio(path, container);
}

// The report of one sum, gathered block by block: the peak, every sample over full scale, and the stretches where
// it goes over.
class SumMeter {
 public:
  SumMeter(std::uint32_t rate, std::size_t channels)
      : rate_(rate),
        channels_(std::max<std::size_t>(channels, 1)),
        gap_frames_(static_cast<std::uint64_t>(std::llround(kSpanGapSecs * rate))) {}

  void add(std::span<const float> samples) {
    for (std::size_t i = 0; i + channels_ <= samples.size(); i += channels_, ++frame_) {
      bool over = false;
      for (std::size_t c = 0; c < channels_; ++c) {
        const float magnitude = std::fabs(samples[i + c]);
        peak_ = std::max(peak_, magnitude);
        if (magnitude > 1.0f) {
          ++over_samples_;
          over = true;
        }
      }
      if (!over) continue;
      if (open_ && frame_ - open_->second < gap_frames_) {
        open_->second = frame_ + 1;
      } else {
        close_span();
        open_ = std::pair{frame_, frame_ + 1};
      }
    }
  }

  StemSum finish(std::string file, std::string_view name, audio::SampleFormat format) && {
    close_span();
    StemSum sum;
    sum.file = std::move(file);
    sum.peak_dbfs =
        peak_ > 0 ? 20.0 * std::log10(static_cast<double>(peak_)) : -std::numeric_limits<double>::infinity();
    sum.over_samples = over_samples_;
    for (const auto& [start, end] : spans_) {
      sum.over_spans.emplace_back(static_cast<double>(start) / rate_, static_cast<double>(end) / rate_);
    }
    sum.said = sentence(name, format, sum);
    return sum;
  }

 private:
  void close_span() {
    if (!open_) return;
    ++span_count_;
    if (spans_.size() < kMostSpans) spans_.push_back(*open_);
    open_.reset();
  }

  std::string sentence(std::string_view name, audio::SampleFormat format, const StemSum& sum) const {
    if (sum.over_samples == 0) {
      if (peak_ == 0) return fmt::format("{} is silent.", name);
      return fmt::format("{} peaks at {} dBFS.", name, dbfs_tenths(sum.peak_dbfs));
    }
    std::vector<std::string> places;
    for (std::size_t i = 0; i < sum.over_spans.size() && i < kSpansNamed; ++i) {
      const auto secs = static_cast<std::uint64_t>(sum.over_spans[i].first);
      places.push_back(fmt::format("{}:{:02}", secs / 60, secs % 60));
    }
    std::string where;
    const std::uint64_t rest = span_count_ - places.size();
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (i > 0) where += (i + 1 == places.size() && rest == 0) ? " and " : ", ";
      where += places[i];
    }
    if (rest > 0) where += fmt::format(" and {} more {}", rest, rest == 1 ? "place" : "places");
    const std::string over = fmt::format("{} goes over full scale at {} ({:+.1f} dBFS)", name, where, sum.peak_dbfs);
    if (format == audio::SampleFormat::F32)
      return over + "; it's kept in the 32-bit float file, but turn it down before using it.";
    return over +
           ", so it's clipped in the file. Turn those tracks down a little, or choose 32-bit float, and send again.";
  }

  std::uint32_t rate_;
  std::size_t channels_;
  std::uint64_t gap_frames_;
  float peak_ = 0;
  std::uint64_t over_samples_ = 0;
  std::uint64_t frame_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> open_;  // first frame over, frame after the last
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;
  std::uint64_t span_count_ = 0;
};

// One input of a sum, read ahead as the sum needs it: at the sum's rate (through the converter's resampler when
// it comes at another), after its lead, and silent once it ends.
class SumInput {
 public:
  static Result<SumInput> open(const fs::path& path, std::uint32_t rate, bool may_resample, std::size_t mix_channels,
                               std::uint64_t lead, float gain = 1.0f) {
    auto probed = VORN_TRY(open_audio(path));
    const std::string file = path_text(path.filename());
    const std::uint32_t source_rate = probed.info.sample_rate.value_or(0);
    if (source_rate == 0) return std::unexpected(invalid_audio(fmt::format("{} doesn't say its sample rate", file)));
    if (source_rate != rate && !may_resample) {
      return std::unexpected(message_error(
          fmt::format("{} is at {} Hz, not the mix's {} Hz, so it can't be added in", file, source_rate, rate)));
    }
    const std::size_t channels = probed.reader->channels();
    if (channels == 0 || channels > mix_channels) {
      return std::unexpected(message_error(fmt::format(
          "{} has {} channels, but the mix has {}, so it can't be added in", file, channels, mix_channels)));
    }
    std::optional<audio::Resampler> resampler;
    if (source_rate != rate) resampler.emplace(source_rate, rate, channels);
    const std::uint32_t speakers = probed.speakers();
    SumInput input(std::move(probed.reader), channels, mix_channels, std::move(resampler), lead, gain);
    input.channel_mask_ = speakers;
    return input;
  }

  std::size_t channels() const { return channels_; }
  // The speakers its channels are for, as a WAV channel mask; 0 when it names none.
  std::uint32_t channel_mask() const { return channel_mask_; }

  // Sends each channel to the mix's channel of the same speaker when both name their speakers and the mix has
  // every one of this input's: a quad's back pair lands on a 5.1 mix's back pair, not on its centre and LFE. A
  // surround pair named "back" on one side and "side" on the other is the same pair of speakers, as 5.1 is written
  // both ways. Otherwise channel i feeds the mix's channel i.
  void route_to(std::uint32_t mix_speakers) {
    route_.resize(channels_);
    for (std::size_t c = 0; c < channels_; ++c) route_[c] = c;
    if (channels_ < 2 || mix_speakers == 0 || static_cast<std::size_t>(std::popcount(channel_mask_)) != channels_) {
      return;
    }
    const auto pair_as_mix_has_it = [&](std::uint32_t speaker) -> std::uint32_t {
      const bool back = (speaker & kBackPair) != 0;
      const bool side = (speaker & kSidePair) != 0;
      if (back && (channel_mask_ & kSidePair) == 0 && (mix_speakers & kBackPair) == 0) return speaker << 5;
      if (side && (channel_mask_ & kBackPair) == 0 && (mix_speakers & kSidePair) == 0) return speaker >> 5;
      return speaker;
    };
    std::vector<std::size_t> routed(channels_);
    std::uint32_t left = channel_mask_;
    for (std::size_t c = 0; c < channels_; ++c) {
      const std::uint32_t speaker = pair_as_mix_has_it(left & (~left + 1));  // this channel's speaker
      if ((mix_speakers & speaker) == 0) return;
      routed[c] = static_cast<std::size_t>(std::popcount(mix_speakers & (speaker - 1)));
      left &= left - 1;
    }
    route_ = std::move(routed);
  }

  // Adds the input's next `frames` frames into `sum` (interleaved at the mix's channel count). A mono input goes to
  // the front pair (the one channel of a mono mix), so a mono track sits in the middle of a stereo stem and never
  // lands in the centre, LFE or surrounds of a wider one; a wider input feeds the channels `route_to` chose, and
  // channels of the mix beyond those get nothing from it. A sample that isn't a number (NaN or an infinity) is
  // added as silence: it would make the stem's sample the same, and the stem's peak and level no number at all.
  Result<void> add_into(std::span<float> sum, std::size_t frames) {
    const auto silent = static_cast<std::size_t>(std::min<std::uint64_t>(lead_left_, frames));
    lead_left_ -= silent;
    const std::size_t wanted = frames - silent;
    if (auto filled = fill(wanted * channels_); !filled) return filled;
    const std::size_t have = std::min(wanted, (pending_.size() - taken_) / channels_);
    const float* in = pending_.data() + taken_;
    float* out = sum.data() + silent * mix_channels_;
    // Samples far beyond full scale (a float file's) can still add up past the largest float; the sum stops there.
    const auto add = [this](float& into, float v) {
      constexpr float kMost = std::numeric_limits<float>::max();
      into = std::clamp(into + audio::finite_or_zero(v) * gain_, -kMost, kMost);
    };
    for (std::size_t f = 0; f < have; ++f, in += channels_, out += mix_channels_) {
      if (channels_ == 1) {
        for (std::size_t c = 0; c < std::min<std::size_t>(mix_channels_, 2); ++c) add(out[c], in[0]);
      } else {
        for (std::size_t c = 0; c < channels_; ++c) add(out[route_.empty() ? c : route_[c]], in[c]);
      }
    }
    taken_ += have * channels_;
    if (taken_ >= pending_.size() / 2) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
      taken_ = 0;
    }
    return {};
  }

  // Every sample of the input has been added: what follows is silence.
  bool spent() const { return ended_ && lead_left_ == 0 && taken_ >= pending_.size(); }

 private:
  SumInput(std::unique_ptr<audio::SampleReader> reader, std::size_t channels, std::size_t mix_channels,
           std::optional<audio::Resampler> resampler, std::uint64_t lead, float gain)
      : reader_(std::move(reader)),
        channels_(channels),
        mix_channels_(mix_channels),
        resampler_(std::move(resampler)),
        lead_left_(lead),
        gain_(gain) {}

  Result<void> fill(std::size_t samples) {
    while (!ended_ && pending_.size() - taken_ < samples) {
      auto frames = VORN_TRY(reader_->read_block(block_));
      if (frames == 0) {
        if (resampler_) resampler_->render(pending_, true);
        ended_ = true;
      } else if (resampler_) {
        resampler_->push(block_, pending_);
      } else {
        pending_.insert(pending_.end(), block_.begin(), block_.end());
      }
    }
    return {};
  }

  std::unique_ptr<audio::SampleReader> reader_;
  std::size_t channels_;
  std::size_t mix_channels_;
  std::optional<audio::Resampler> resampler_;
  std::uint64_t lead_left_;
  float gain_;
  std::vector<std::size_t> route_;  // the mix's channel for each of the input's; empty: the same index
  std::vector<float> block_;
  std::vector<float> pending_;
  std::size_t taken_ = 0;  // samples at the front of `pending_` already added in
  bool ended_ = false;
  std::uint32_t channel_mask_ = 0;
};

// The speakers a file's channels are for when it names none, by the order WAV files of that width are written in:
// stereo, quad, 5.1 and 7.1 (L R C LFE, then the surround pairs); 0 for widths with no usual order.
std::uint32_t usual_speakers(std::size_t channels) {
  switch (channels) {
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return 0;
  }
}

// A mask with its surround pair called "back" whether the file calls it back or side.
std::uint32_t with_surrounds_as_back(std::uint32_t mask) {
  if ((mask & kSidePair) == kSidePair && (mask & kBackPair) == 0) return (mask & ~kSidePair) | kBackPair;
  return mask;
}

// The widest inputs feed the mix's channels one to one, so their speakers are the mix's when they all agree (a 5.1
// written with back and one written with side agree); the narrower ones are then routed by speaker, a widest input
// that names no speakers taken as the usual order of its width. Answers the speakers the mix names, 0 when none of
// the widest inputs named them or they disagree.
std::uint32_t route_inputs(std::vector<SumInput>& inputs, std::size_t width) {
  std::optional<std::uint32_t> named;
  bool agree = true;
  for (const auto& input : inputs) {
    if (input.channels() != width) continue;
    const std::uint32_t mask = input.channel_mask();
    if (static_cast<std::size_t>(std::popcount(mask)) != width) continue;  // names none, or not one a channel
    if (named && with_surrounds_as_back(*named) != with_surrounds_as_back(mask)) agree = false;
    if (!named) named = mask;
  }
  const std::uint32_t speakers = agree ? named.value_or(0) : 0;
  const std::uint32_t routing = agree ? named.value_or(usual_speakers(width)) : 0;
  for (auto& input : inputs) input.route_to(input.channels() == width ? 0 : routing);
  return speakers;
}

// Sums the inputs block by block to the mix's length, measures every block and hands it to `sink`. A measurement
// alone (`until_silent`) ends once every input is spent: the silence after them can't go over full scale.
template <class Sink>
Result<SumMeter> sum_inputs(std::vector<SumInput>& inputs, const StemOutput& mix, const std::atomic<bool>& cancel,
                            bool until_silent, Sink&& sink) {
  const std::size_t channels = std::max<std::uint16_t>(mix.channels, 1);
  SumMeter meter(mix.rate, channels);
  std::vector<float> sum;
  for (std::uint64_t done = 0; done < mix.frames;) {
    if (cancel.load()) return std::unexpected(cancelled());
    if (until_silent && std::all_of(inputs.begin(), inputs.end(), [](const SumInput& i) { return i.spent(); })) break;
    const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, mix.frames - done));
    sum.assign(frames * channels, 0.0f);
    for (auto& input : inputs) {
      VORN_TRY(input.add_into(sum, frames));
    }
    meter.add(sum);
    VORN_TRY(sink(std::span<const float>(sum)));
    done += frames;
  }
  return meter;
}

}  // namespace

Result<StemCopy> copy_stem_track(const daw::BuildItem& item, std::uint32_t rate, audio::SampleFormat format,
                                 const fs::path& work_folder, const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(cancelled());
  auto made = VORN_TRY(session::write_track_file(item, work_folder, rate, format, cancel));
  return StemCopy{made.frames, made.channels, made.clipped};
}

Result<void> pad_track_part(const fs::path& copy, const fs::path& target, std::uint64_t lead_frames,
                            const StemOutput& padded, const std::atomic<bool>& cancel) {
  const std::size_t width = std::max<std::uint16_t>(padded.channels, 1);
  auto probed = VORN_TRY(open_audio(copy));
  if (probed.info.sample_rate != padded.rate || probed.reader->channels() != width) {
    return std::unexpected(message_error(fmt::format("{} isn't {} channels at {} Hz as the copy should be",
                                                     path_text(copy.filename()), width, padded.rate)));
  }

  os::StagedFile staged(target);
  audio::WavSpec spec;
  spec.description = std::string(padded.name);
  spec.sample_rate = padded.rate;
  spec.channels = static_cast<std::uint16_t>(width);
  spec.channel_mask = probed.speakers();  // the copy's channels, as they are
  spec.format = padded.format;
  auto writer = audio::WavWriter::create(staged.path(), std::move(spec));
  if (!writer) return std::unexpected(staged.named(writer.error()));

  const std::vector<float> silence(kBlockFrames * width, 0.0f);
  const auto write_silence = [&](std::uint64_t frames) -> Result<void> {
    while (frames > 0) {
      if (cancel.load()) return std::unexpected(cancelled());
      const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kBlockFrames));
      if (auto written = writer->write(std::span(silence).first(block * width)); !written) return written;
      frames -= block;
    }
    return {};
  };

  const std::uint64_t lead = std::min(lead_frames, padded.frames);
  if (auto written = write_silence(lead); !written) return std::unexpected(staged.named(written.error()));
  std::uint64_t room = padded.frames - lead;
  std::vector<float> block;
  while (room > 0) {
    if (cancel.load()) return std::unexpected(cancelled());
    auto frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
    if (auto written = writer->write(std::span(block).first(taken * width)); !written) {
      return std::unexpected(staged.named(written.error()));
    }
    room -= taken;
  }
  if (auto written = write_silence(room); !written) return std::unexpected(staged.named(written.error()));
  if (auto finished = std::move(*writer).finish(); !finished) return std::unexpected(staged.named(finished.error()));
  return staged.publish();
}

Result<StemSum> render_stem_mix(std::span<const fs::path> inputs, const fs::path& output, const StemOutput& mix,
                                const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(cancelled());
  const std::size_t width = std::max<std::uint16_t>(mix.channels, 1);
  std::vector<SumInput> opened;
  for (const auto& input : inputs) {
    auto one = VORN_TRY(SumInput::open(input, mix.rate, false, width, 0));
    opened.push_back(std::move(one));
  }

  os::StagedFile staged(output);
  audio::WavSpec spec;
  spec.description = std::string(mix.name);
  spec.sample_rate = mix.rate;
  spec.channels = static_cast<std::uint16_t>(width);
  spec.channel_mask = route_inputs(opened, width);
  spec.format = mix.format;  // no dither: the sum goes out as added; integer formats clamp what is over
  auto writer = audio::WavWriter::create(staged.path(), std::move(spec));
  if (!writer) return std::unexpected(staged.named(writer.error()));

  auto meter = VORN_TRY(sum_inputs(opened, mix, cancel, false, [&](std::span<const float> block) -> Result<void> {
    if (auto written = writer->write(block); !written) return std::unexpected(staged.named(written.error()));
    return {};
  }));
  if (auto finished = std::move(*writer).finish(); !finished) return std::unexpected(staged.named(finished.error()));
  VORN_TRY(staged.publish());
  return std::move(meter).finish(path_text(output.filename()), mix.name, mix.format);
}

Result<StemSum> measure_stem_sum(std::span<const StemSource> sources, const StemOutput& mix,
                                 const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(cancelled());
  const std::size_t width = std::max<std::uint16_t>(mix.channels, 1);
  std::vector<SumInput> opened;
  for (const auto& source : sources) {
    auto one = VORN_TRY(SumInput::open(source.path, mix.rate, true, width, source.lead_frames, source.gain));
    opened.push_back(std::move(one));
  }
  route_inputs(opened, width);
  auto meter =
      VORN_TRY(sum_inputs(opened, mix, cancel, true, [](std::span<const float>) -> Result<void> { return {}; }));
  return std::move(meter).finish({}, mix.name, mix.format);
}

bool names_percussion(std::string_view name) {
  const auto is_percussion = [](std::string_view word) {
    if (word.empty()) return false;
    const std::string lower = unicode_lower(word);
    return std::find(kPercussionWords.begin(), kPercussionWords.end(), lower) != kPercussionWords.end();
  };
  std::size_t word_start = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t here = pos;
    if (!is_word_character(next_code_point(name, pos))) {
      if (is_percussion(name.substr(word_start, here - word_start))) return true;
      word_start = pos;
    }
  }
  return is_percussion(name.substr(word_start));
}

}  // namespace vorn::stems
