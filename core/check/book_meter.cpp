/*
 * Reduces a stream of samples to running sums and a list of short blocks, then works out the facts
 * from them at the end. Pushing updates the whole-file sums and the open block side by side, which
 * is why RMS and peak don't depend on the blocks. Finishing runs in a fixed order: the silence
 * mask and the noise floor come first, the floor sets the speech threshold, the threshold finds
 * the first and last word, and only between those are pauses sought.
 */
#include "core/check/book_meter.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>
#include <utility>

namespace vorn::delivery {

namespace {

constexpr double kBlockSecs = 0.05;
constexpr double kShortestSilenceSecs = 0.25;   // a run of exact zeros shorter than this is an edit, not a gap
constexpr std::size_t kFloorWindowBlocks = 10;  // half a second of room tone
constexpr double kSpeechAboveFloorDb = 20;
constexpr double kThresholdWithoutFloorDb = -70;
constexpr double kLowestThresholdDb = -50;
constexpr double kHighestThresholdDb = -35;
// The cap covers silences and pauses together; the silence total and the longest pause are worked
// out apart from the list, so dropped spans don't change them.
constexpr std::size_t kMostSpans = 100;
constexpr double kLowestPower = 1e-24;  // keeps the level of silence finite

double level_db(double power) { return 10 * std::log10(std::max(power, kLowestPower)); }

// std::round rounds halves away from zero, which is what the reported steps use.
double tenths(double v) { return std::round(v * 10) / 10; }
double hundredths(double v) { return std::round(v * 100) / 100; }

void close_block(BookMeter& m) {
  m.blocks.push_back({m.block_sum / static_cast<double>(m.block_frames), m.block_all_zero});
  m.block_sum = 0;
  m.block_frames = 0;
  m.block_all_zero = true;
}

void add_span(std::vector<Span>& spans, SpanKind kind, double start, double end, std::string worst) {
  if (spans.size() < kMostSpans) spans.push_back({kind, start, end, std::move(worst)});
}

// Marks the runs of all-zero blocks long enough to count as digital silence and gives their total length.
double find_digital_silence(const std::vector<MeterBlock>& blocks, double c, std::vector<bool>& mask,
                            std::vector<Span>& spans) {
  // Rounded up, so a run just under the shortest length isn't counted: at 44100 Hz a block is 0.05
  // s and 5 blocks do; at 11025 Hz it is a little less and 6 are needed.
  const auto shortest = static_cast<std::size_t>(std::max(std::ceil(kShortestSilenceSecs / c), 1.0));
  double total = 0;
  std::size_t i = 0;
  while (i < blocks.size()) {
    if (!blocks[i].all_zero) {
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    while (k < blocks.size() && blocks[k].all_zero) ++k;
    if (k - i >= shortest) {
      std::fill(mask.begin() + static_cast<std::ptrdiff_t>(i), mask.begin() + static_cast<std::ptrdiff_t>(k), true);
      const double start = static_cast<double>(i) * c;
      const double end = static_cast<double>(k) * c;
      total += end - start;
      add_span(spans, SpanKind::DigitalSilence, start, end, fmt::format("{:.1f} s of exact zeros", end - start));
    }
    i = k;
  }
  return total;
}

struct Floor {
  double mean_square;
  std::size_t first_block;
};

// The quietest window of room tone. Any exact-zero block rules its windows out, even one too short to count as
// digital silence: a window touching an edit to zero would read quieter than the room.
std::optional<Floor> find_noise_floor(const std::vector<MeterBlock>& blocks) {
  if (blocks.empty()) return std::nullopt;
  const std::size_t w = std::min(blocks.size(), kFloorWindowBlocks);
  std::optional<Floor> quietest;
  double sum = 0;
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    sum += blocks[i].mean_square;
    zeros += blocks[i].all_zero ? 1 : 0;
    if (i >= w) {
      sum -= blocks[i - w].mean_square;
      zeros -= blocks[i - w].all_zero ? 1 : 0;
    }
    // The window is full from its last block on: with 10 blocks, the first one ends at i = 9 and
    // starts at block 0. One zero block in it is enough to skip it.
    if (i + 1 < w || zeros > 0) continue;
    const double mean = sum / static_cast<double>(w);
    if (!quietest || mean < quietest->mean_square) quietest = Floor{mean, i + 1 - w};
  }
  return quietest;
}

}  // namespace

BookMeter new_book_meter(std::size_t channels, double rate, std::optional<double> pause_limit_secs) {
  BookMeter m;
  m.pause_limit_secs = pause_limit_secs;
  m.frame_size = std::max<std::size_t>(channels, 1);
  m.rate = rate >= 1 ? rate : 1;  // also catches NaN
  // At 44100 Hz this gives 2205 frames; at a rate of 1 it would round to 0, a count no open block
  // could ever match, so 1 is the least.
  m.frames_per_block = static_cast<std::uint64_t>(std::max(1.0, std::round(m.rate * kBlockSecs)));
  return m;
}

void book_meter_push(BookMeter& m, std::span<const float> samples) {
  for (std::size_t at = 0; at < samples.size(); at += m.frame_size) {
    const auto frame = samples.subspan(at, std::min(m.frame_size, samples.size() - at));
    double squares = 0;
    for (const float s : frame) {
      const float magnitude = std::fabs(s);
      if (magnitude > m.peak) m.peak = magnitude;  // false for NaN
      if (s != 0.0F) m.block_all_zero = false;     // true for NaN
      squares += static_cast<double>(s) * static_cast<double>(s);
    }
    // Averaged over the channels, so the same signal in one channel or in two reads the same
    // level.
    const double mean_square = squares / static_cast<double>(frame.size());
    m.block_sum += mean_square;
    m.total_sum += mean_square;
    ++m.block_frames;
    ++m.total_frames;
    if (m.block_frames == m.frames_per_block) close_block(m);
  }
}

BookFacts book_meter_finish(BookMeter&& m) {
  // For 2205 frames a block, a rest of 1103 is kept and 1102 dropped. A kept rest counts as a
  // whole block in the times below.
  if (m.block_frames != 0 && m.block_frames * 2 >= m.frames_per_block) close_block(m);
  const std::vector<MeterBlock>& blocks = m.blocks;
  const std::size_t n = blocks.size();
  const double c = static_cast<double>(m.frames_per_block) / m.rate;

  BookFacts facts;
  if (m.total_frames > 0 && m.total_sum > 0)
    facts.rms_db = tenths(level_db(m.total_sum / static_cast<double>(m.total_frames)));
  // Amplitude, hence 20 where power takes 10: a peak of 0.5 gives -6.0 dBFS.
  if (m.peak > 0) facts.peak_db = tenths(20 * std::log10(static_cast<double>(m.peak)));

  std::vector<bool> silent(n, false);
  facts.digital_silence_secs = tenths(find_digital_silence(blocks, c, silent, facts.spans));

  double base_db = kThresholdWithoutFloorDb;
  if (const auto floor = find_noise_floor(blocks)) {
    facts.noise_floor_db = tenths(level_db(floor->mean_square));
    facts.noise_floor_at_secs = tenths(static_cast<double>(floor->first_block) * c);
    base_db = *facts.noise_floor_db + kSpeechAboveFloorDb;
  }
  // A floor of -60 dB puts the threshold at -40; -75 would give -55 and is raised to -50; -50
  // would give -30 and is held at -35. With no floor the start value of -70 also ends at -50.
  const double threshold = std::clamp(base_db, kLowestThresholdDb, kHighestThresholdDb);
  facts.speech_threshold_db = tenths(threshold);

  const auto speech = [&](std::size_t i) {
    return blocks[i].mean_square > 0 && tenths(level_db(blocks[i].mean_square)) > threshold;
  };
  std::size_t first = 0;
  while (first < n && !speech(first)) ++first;
  if (first < n) {
    // Needs no lower bound: block `first` is speech, so the walk back stops there at the latest.
    std::size_t end = n;
    while (!speech(end - 1)) --end;
    facts.head_secs = hundredths(static_cast<double>(first) * c);
    facts.tail_secs = hundredths(static_cast<double>(n) * c - static_cast<double>(end) * c);
    // Only runs marked in the mask count, so a lone zero block in the head isn't digital silence.
    facts.head_digital =
        std::any_of(silent.begin(), silent.begin() + static_cast<std::ptrdiff_t>(first), [](bool b) { return b; });
    facts.tail_digital =
        std::any_of(silent.begin() + static_cast<std::ptrdiff_t>(end), silent.end(), [](bool b) { return b; });

    std::optional<std::pair<std::size_t, std::size_t>> longest;  // [start, end) in blocks
    std::size_t i = first;
    // Blocks `first` and `end - 1` are speech, so each gap found here has a word on both sides,
    // and the head and tail are never taken for pauses.
    while (i < end) {
      if (speech(i)) {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < end && !speech(j)) ++j;
      const double secs = static_cast<double>(j - i) * c;
      if (!longest || j - i > longest->second - longest->first) longest = std::pair{i, j};
      if (m.pause_limit_secs && secs > *m.pause_limit_secs) {
        add_span(facts.spans, SpanKind::LongPause, static_cast<double>(i) * c, static_cast<double>(j) * c,
                 fmt::format("{:.1f} s pause", secs));
      }
      i = j;
    }
    if (longest) {
      facts.longest_pause_secs = tenths(static_cast<double>(longest->second - longest->first) * c);
      facts.longest_pause_at_secs = tenths(static_cast<double>(longest->first) * c);
    } else {
      facts.longest_pause_secs = 0.0;
    }
  }

  // Silences were added before all pauses, so the list is merged by start time; stable sorting
  // leaves a silence ahead of a pause that starts with it.
  std::stable_sort(facts.spans.begin(), facts.spans.end(),
                   [](const Span& a, const Span& b) { return std::strong_order(a.start_secs, b.start_secs) < 0; });
  return facts;
}

}  // namespace vorn::delivery
