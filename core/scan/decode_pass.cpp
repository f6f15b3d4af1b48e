#include "core/scan/decode_pass.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/audio/loudness_meter.hpp"
#include "core/base/blake3.hpp"
#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/result.hpp"

namespace vorn::scan {

namespace {

// The length from which the sound analysis runs beside the decoding in its three parts rather than as one stage:
// two more threads and their hand-overs cost a few milliseconds a file, which a short file's analysis doesn't win
// back when the scan's workers already keep the processors busy.
constexpr std::uint64_t kLeastSecondsToSplit = 20;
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

using BlockStage = std::function<void(std::span<const float>, std::size_t)>;

// The sample statistics and the audio hash, which also see every block and so tell how much was decoded.
struct SampleStage {
  SampleStage(bool float_samples, std::optional<std::uint32_t> sample_rate)
      : is_float(float_samples), rate(sample_rate) {}

  bool is_float;
  std::optional<std::uint32_t> rate;
  std::optional<audio::SampleStats> stats;
  Blake3Hasher hash;

  void push(std::span<const float> block, std::size_t channels) {
    if (!stats) {
      stats = audio::sample_stats_new(channels, is_float);
      stats->rate = rate;
    }
    audio::sample_stats_push(*stats, block);
    hash.update(std::as_bytes(block));  // little-endian floats, as decoded
  }
};

// The sound analysis as one stage calling the whole push block by block, or, for a long file beside the decoding,
// as the three parts of `sound_features_push`, each on a thread of its own. The accumulator is made before any
// stage starts, so that the parts can share it.
struct ListeningStage {
  ListeningStage(std::uint32_t rate, analysis::BeatMode beat_mode)
      : accumulator(analysis::sound_features_new(rate, beat_mode)) {}

  std::optional<analysis::SoundFeatureAccumulator> accumulator;

  void add_whole(std::vector<BlockStage>& stages) {
    stages.emplace_back([this](std::span<const float> block, std::size_t channels) {
      analysis::sound_features_push(*accumulator, block, channels);
    });
  }
  void add_parts(std::vector<BlockStage>& stages) {
    stages.emplace_back([this](std::span<const float> block, std::size_t channels) {
      analysis::sound_features_push_spectra(*accumulator, block, channels);
    });
    stages.emplace_back([this](std::span<const float> block, std::size_t channels) {
      analysis::sound_features_push_levels(*accumulator, block, channels);
    });
    stages.emplace_back([this](std::span<const float> block, std::size_t channels) {
      analysis::sound_features_push_chroma(*accumulator, block, channels);
    });
  }
};

struct LoudnessStage {
  LoudnessStage(std::uint32_t sample_rate, std::uint32_t speakers, bool unwanted)
      : rate(sample_rate), channel_mask(speakers), given_up(unwanted) {}

  std::uint32_t rate;
  std::uint32_t channel_mask;
  bool given_up;
  std::optional<audio::LoudnessMeter> meter;

  void push(std::span<const float> block, std::size_t channels) {
    if (given_up) return;
    if (!meter) {
      if (auto made = audio::LoudnessMeter::create(channels, rate, channel_mask)) {
        meter.emplace(std::move(*made));
      } else {
        given_up = true;
        return;
      }
    }
    // A channel count that changes mid-stream (possible in some compressed streams) can't be metered on.
    if (channels != meter->channels()) {
      meter.reset();
      given_up = true;
      return;
    }
    meter->add(block);
  }
};

std::size_t block_channels(const audio::SampleReader& reader) { return std::max<std::size_t>(reader.channels(), 1); }

bool stop_raised(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

Result<void> decode_in_turn(audio::SampleReader& reader, SampleStage& samples, const std::vector<BlockStage>& stages,
                            const std::atomic<bool>* cancel) {
  std::vector<float> block;
  for (;;) {
    if (stop_raised(cancel)) return std::unexpected(cancelled());
    auto frames = VORN_TRY(reader.read_block(block));
    if (frames == 0) return {};
    const std::size_t channels = block_channels(reader);
    samples.push(block, channels);
    for (const auto& stage : stages) stage(block, channels);
  }
}

// Decoded blocks on their way from the decoding to the measurements running beside it, each of which takes every
// slot in turn. A slot gathers whole decoder blocks (an MP3 frame is 1152 samples) until it holds kSlotSamples, so
// that handing a slot over costs little next to measuring it. The decoding waits while the slowest measurement is
// kSlots slots behind, which keeps the audio in flight to half a megabyte a file (a little more where one block
// alone is larger, as a PCM block of many channels is).
class BlockRing {
 public:
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kSlotSamples = std::size_t{1} << 15;
  static constexpr std::size_t kSlotBlocks = 64;

  struct Block {
    std::vector<float> samples;
    std::size_t channels = 1;
  };
  struct Slot {
    std::vector<Block> blocks;  // the first `count` are this slot's; the rest keep their buffers for later
    std::size_t count = 0;
    std::size_t samples = 0;
  };

  explicit BlockRing(std::size_t readers) : taken_(readers, 0) {}

  // The next slot to fill, emptied, once every reader has left it; nullptr once stopped.
  Slot* claim() {
    std::unique_lock lock(mutex_);
    writable_.wait(lock, [&] { return stopped_ || published_ - slowest() < kSlots; });
    if (stopped_) return nullptr;
    Slot& slot = slots_[published_ % kSlots];
    slot.count = 0;
    slot.samples = 0;
    return &slot;
  }

  // Hands the claimed slot to the readers; it stays unchanged until each has released it.
  void publish() {
    change_for_readers([&] { ++published_; });
  }
  // No slot follows the published ones.
  void finish() {
    change_for_readers([&] { finished_ = true; });
  }
  // Readers leave without the slots still unread, and the writer's next claim fails.
  void stop() {
    change_for_readers([&] { stopped_ = true; });
    writable_.notify_all();
  }

  // The reader's next slot in the order published; nullptr after the last one or once stopped.
  const Slot* next(std::size_t reader) {
    std::unique_lock lock(mutex_);
    readable_.wait(lock, [&] { return stopped_ || finished_ || taken_[reader] < published_; });
    if (stopped_ || taken_[reader] == published_) return nullptr;
    return &slots_[taken_[reader] % kSlots];
  }

  // Only the slowest reader's release can free a slot, so only then is the writer woken: the others' would wake it
  // to wait again, a system call each.
  void release(std::size_t reader) {
    bool freed = false;
    {
      const std::lock_guard lock(mutex_);
      const std::uint64_t before = slowest();
      ++taken_[reader];
      freed = slowest() != before;
    }
    if (freed) writable_.notify_one();
  }

 private:
  std::uint64_t slowest() const { return *std::min_element(taken_.begin(), taken_.end()); }

  template <typename F>
  void change_for_readers(F&& f) {
    {
      const std::lock_guard lock(mutex_);
      f();
    }
    readable_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable writable_;  // the writer waits here for a slot every reader has left
  std::condition_variable readable_;  // the readers wait here for a published slot
  std::array<Slot, kSlots> slots_;
  std::uint64_t published_ = 0;
  std::vector<std::uint64_t> taken_;  // per reader, the slots it has released
  bool finished_ = false;
  bool stopped_ = false;
};

// The threads measuring beside the decoding, one per stage. Leaving the scope stops and waits for them whatever
// happened, so that nothing of a file's pass outlives it.
class BesideStages {
 public:
  explicit BesideStages(const std::vector<BlockStage>& stages) : ring_(stages.size()), faults_(stages.size()) {
    threads_.reserve(stages.size());
    try {
      for (std::size_t i = 0; i < stages.size(); ++i) {
        threads_.emplace_back([this, i, &stage = stages[i]] { run(i, stage); });
      }
    } catch (...) {
      // The threads already started would otherwise wait for slots for ever.
      ring_.stop();
      join();
      throw;
    }
  }
  BesideStages(const BesideStages&) = delete;
  BesideStages& operator=(const BesideStages&) = delete;
  ~BesideStages() {
    ring_.stop();
    join();
  }

  BlockRing& ring() { return ring_; }

  // Waits for every stage to take the slots published so far, then passes on a fault one of them met.
  void finish() {
    ring_.finish();
    join();
    for (const auto& fault : faults_) {
      if (fault) std::rethrow_exception(fault);
    }
  }

 private:
  void run(std::size_t reader, const BlockStage& stage) {
    try {
      while (const BlockRing::Slot* slot = ring_.next(reader)) {
        for (std::size_t b = 0; b < slot->count; ++b) stage(slot->blocks[b].samples, slot->blocks[b].channels);
        ring_.release(reader);
      }
    } catch (...) {
      faults_[reader] = std::current_exception();
      ring_.stop();
    }
  }

  void join() {
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  BlockRing ring_;
  std::vector<std::exception_ptr> faults_;
  std::vector<std::jthread> threads_;  // last, so that they end before what they use
};

// None when the threads couldn't be started (a process or system limit on threads); nothing has been read then,
// so the caller can still measure the file on its own thread.
std::optional<Result<void>> decode_beside(audio::SampleReader& reader, SampleStage& samples,
                                          const std::vector<BlockStage>& stages, const std::atomic<bool>* cancel) {
  std::optional<BesideStages> started;
  try {
    started.emplace(stages);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  BesideStages& beside = *started;
  BlockRing& ring = beside.ring();
  bool more = true;
  while (more) {
    BlockRing::Slot* slot = ring.claim();
    if (!slot) break;  // a stage failed; finish() passes its fault on
    while (slot->samples < BlockRing::kSlotSamples && slot->count < BlockRing::kSlotBlocks) {
      if (slot->count == slot->blocks.size()) slot->blocks.emplace_back();
      BlockRing::Block& block = slot->blocks[slot->count];
      // Leaving here stops the stages without the slots not yet published, as a read error does.
      if (stop_raised(cancel)) return Result<void>(std::unexpected(cancelled()));
      auto frames = reader.read_block(block.samples);
      if (!frames) return Result<void>(std::unexpected(std::move(frames.error())));
      if (*frames == 0) {
        more = false;
        break;
      }
      block.channels = block_channels(reader);
      ++slot->count;
      slot->samples += block.samples.size();
    }
    if (slot->count == 0) break;
    ring.publish();
    for (std::size_t b = 0; b < slot->count; ++b) samples.push(slot->blocks[b].samples, slot->blocks[b].channels);
  }
  beside.finish();
  return Result<void>();
}

bool overlapped(const DecodePassOptions& options) {
  switch (options.stage_threads) {
    case StageThreads::Single: return false;
    case StageThreads::Overlapped: return true;
    case StageThreads::Automatic: break;
  }
  return parallel_budget() > std::max<std::size_t>(options.files_at_once, 1);
}

}  // namespace

std::string damaged_packets_message(std::uint64_t count) {
  const bool one = count == 1;
  return fmt::format("{} damaged part{} of the audio couldn't be decoded and {} skipped: listen for a dropout.", count,
                     one ? "" : "s", one ? "was" : "were");
}

Result<AnalysedAudio> analyse_audio_file(const std::filesystem::path& path, audio::AudioContainer container,
                                         const DecodePassOptions& options) {
  return analyse_probed_audio(VORN_TRY(audio::probe_audio(path, container)), options);
}

Result<AnalysedAudio> analyse_probed_audio(audio::ProbedAudio probed, const DecodePassOptions& options) {
  AnalysedAudio result;
  result.info = probed.info;
  if (probed.cut_short()) {
    result.issues.push_back(measured_issue("truncated", Severity::Critical, kTruncated));
  }
  if (!options.measure_audio) return result;

  const std::optional<std::uint32_t> rate =
      result.info.sample_rate && *result.info.sample_rate > 0 ? result.info.sample_rate : std::nullopt;
  const bool is_float = result.info.sample_format == audio::SampleFormatKind::Float;
  audio::SampleReader& reader = *probed.reader;

  SampleStage samples(is_float, rate);
  std::optional<ListeningStage> listening;
  LoudnessStage loudness(rate.value_or(0), probed.speakers(), !rate || !options.loudness_wanted);
  const bool beside = rate && overlapped(options);  // without a rate nothing runs beside
  std::vector<BlockStage> stages;
  if (rate) {
    listening.emplace(*rate, options.beat_mode);
    const std::uint64_t declared = result.info.frames.value_or(0);
    if (beside && declared >= kLeastSecondsToSplit * std::uint64_t{*rate}) {
      listening->add_parts(stages);
    } else {
      listening->add_whole(stages);
    }
  }
  if (!loudness.given_up) {
    stages.emplace_back([&](std::span<const float> block, std::size_t channels) { loudness.push(block, channels); });
  }
  // The parts of the listening give the whole push's results when called in turn, so a pass whose threads
  // couldn't start runs the same stages here.
  std::optional<Result<void>> decoded = beside ? decode_beside(reader, samples, stages, options.cancel) : std::nullopt;
  if (!decoded) decoded = decode_in_turn(reader, samples, stages, options.cancel);
  VORN_TRY(std::move(*decoded));
  // Every stage sees every block the statistics see, so without statistics nothing was heard either.
  if (listening && !samples.stats) listening.reset();

  if (!samples.stats) {
    samples.stats = audio::sample_stats_new(block_channels(reader), is_float);
    samples.stats->rate = rate;
  }
  auto [waveform, audio_stats] = audio::sample_stats_finish(std::move(*samples.stats), kWaveformPoints);
  const std::uint64_t frames_read = audio_stats.frames_read;
  result.waveform = std::move(waveform);
  result.stats = audio_stats;
  if (listening) {
    result.features = analysis::sound_features_finish(std::move(*listening->accumulator), options.passage_limit);
  }
  if (loudness.meter) result.loudness = read_meter(*loudness.meter);

  audio::AudioInfo& info = result.info;
  // A compressed file states its length at the start, which a cut leaves whole; decoding tells what is there. So
  // does it for a WAV or AIFF cut while it was read, whose header looked whole when it was opened.
  if (rate && probed.ended_short(frames_read)) {
    if (!probed.cut_short()) result.issues.push_back(measured_issue("truncated", Severity::Critical, kTruncated));
    info.frames = frames_read;
    info.duration_secs = static_cast<double>(frames_read) / *rate;
  }
  // So is a length that was only an estimate when decoding ran well past it (a chained Ogg stream's).
  if (!info.frames || *info.frames == 0 || probed.ran_past_estimate(frames_read)) {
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
    result.audio_hash = blake3_hex(samples.hash.finalize()).substr(0, 32);
  }
  return result;
}

}  // namespace vorn::scan
