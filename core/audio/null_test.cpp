#include "core/audio/null_test.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/audio/finite.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"

namespace vorn::audio {

namespace fs = std::filesystem;

namespace {

constexpr double kFloorDb = -240.0;          // overall figures
constexpr double kTimelineFloorDb = -120.0;  // drawing
constexpr double kStretchFloorDbfs = -80.0;  // a quieter residual block never starts or extends a stretch
constexpr std::size_t kMostStretches = 100;
constexpr std::size_t kAlignmentPoints = 30000;  // about the first 30 s, one point a millisecond
constexpr int kMostLagPoints = 300;
constexpr std::size_t kFewestPointsForTiming = 2 * kMostLagPoints + 1;
constexpr double kTimingResidualDb = -20.0;
constexpr double kTimingCorrelation = 0.8;
constexpr double kTimingGain = 0.1;
constexpr double kLevelNoteMarginDb = 6.0;
constexpr double kLevelNoteGainDb = 0.1;
constexpr double kBridgeToleranceSecs = 1e-9;
constexpr std::uint32_t kFewestTimelinePoints = 10;
constexpr std::uint32_t kMostTimelinePoints = 4000;

// One input file as a stream of whole frames at the comparison rate.
struct NullSource {
  std::unique_ptr<SampleReader> reader;
  std::size_t channels = 1;
  std::vector<float> buffer;
  std::size_t read_pos = 0;  // in samples
  std::vector<float> scratch;
  std::optional<Resampler> resampler;
  std::uint32_t to_rate = 0;
  std::uint64_t handed_out = 0;  // frames
  bool ended = false;
  std::uint32_t rate = 0;         // the file's own
  ProbedAudio facts;              // the probe's findings, its reader moved into `reader`
  std::uint64_t frames_read = 0;  // from the reader, at the file's own rate

  std::size_t unread() const { return buffer.size() - read_pos; }
  std::size_t whole_frames() const { return unread() / channels; }
};

std::string display_name(const fs::path& path) {
  return path.filename().empty() ? path_text(path) : path_text(path.filename());
}

double db_of_energy(double energy) { return energy > 0 ? 10.0 * std::log10(energy) : kFloorDb; }
// Rounds to 1/`per_unit`: multiplying first keeps 0.15 from coming out as 0.15000000000000002.
double round_to(double x, double per_unit) { return std::round(x * per_unit) / per_unit; }
double tenth(double x) { return round_to(x, 10.0); }

// Among a mix and several stems, a reader's sentence alone doesn't say which file it was about: it is given under
// the file's name, unless it already names the file.
CoreError named_failure(CoreError error, const fs::path& path) {
  if (error.is<error::Io>() || error.is<error::NotAFile>()) return error;
  return error_with_context(std::move(error), display_name(path));
}

Result<NullSource> open_null_source(const fs::path& path, bool conversion_allowed, std::uint32_t target_rate) {
  auto container = sniff_container(path);
  if (!container) return std::unexpected(named_failure(std::move(container.error()), path));
  auto probed = probe_audio(path, *container);
  if (!probed) return std::unexpected(named_failure(std::move(probed.error()), path));
  const std::uint32_t rate = probed->info.sample_rate.value_or(0);
  if (rate == 0)
    return std::unexpected(message_error(fmt::format("{} doesn't say its sample rate.", display_name(path))));
  NullSource source;
  source.reader = std::move(probed->reader);
  source.channels = std::max<std::size_t>({probed->info.channels.value_or(0), source.reader->channels(), 1});
  source.facts = std::move(*probed);
  source.rate = rate;
  source.to_rate = conversion_allowed ? target_rate : rate;
  if (source.to_rate != rate) source.resampler.emplace(rate, source.to_rate, source.channels);
  return source;
}

Result<void> fill_null_source(NullSource& source, std::size_t frames_wanted) {
  while (!source.ended && source.whole_frames() < frames_wanted) {
    if (source.read_pos > source.buffer.size() / 2) {
      source.buffer.erase(source.buffer.begin(), source.buffer.begin() + static_cast<std::ptrdiff_t>(source.read_pos));
      source.read_pos = 0;
    }
    VORN_TRY(source.reader->read_block(source.scratch));
    // A NaN or infinity would poison every sum after it: a broken sample counts as silence.
    for (auto& x : source.scratch) x = finite_or_zero(x);
    // Some compressed streams only tell their true channel count once decoding starts.
    const std::size_t channels = std::max<std::size_t>(source.reader->channels(), 1);
    source.frames_read += source.scratch.size() / channels;
    if (channels != source.channels && source.unread() == 0 && source.handed_out == 0) {
      source.channels = channels;
      if (source.resampler) source.resampler.emplace(source.rate, source.to_rate, channels);
    }
    if (source.scratch.empty()) {
      if (source.resampler) source.resampler->render(source.buffer, true);
      source.ended = true;
    } else if (source.resampler) {
      source.resampler->push(source.scratch, source.buffer);
    } else {
      source.buffer.insert(source.buffer.end(), source.scratch.begin(), source.scratch.end());
    }
  }
  return {};
}

// Adds up to `frames_wanted` buffered frames into `block` (of `block_channels` channels): channel to channel when
// the counts agree, a mono source into every channel, any source into a mono block as the mean of its channels,
// else channel i into channel i mod n.
std::size_t add_source_frames(NullSource& source, std::span<double> block, std::size_t block_channels,
                              std::size_t frames_wanted) {
  const std::size_t frames = std::min(source.whole_frames(), frames_wanted);
  const std::size_t c = source.channels;
  const std::size_t n = block_channels;
  const float* in = source.buffer.data() + source.read_pos;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = in + f * c;
    double* out = block.data() + f * n;
    if (c == n) {
      for (std::size_t i = 0; i < n; ++i) out[i] += frame[i];
    } else if (c == 1) {
      for (std::size_t i = 0; i < n; ++i) out[i] += frame[0];
    } else if (n == 1) {
      double sum = 0;
      for (std::size_t i = 0; i < c; ++i) sum += frame[i];
      out[0] += sum / static_cast<double>(c);
    } else {
      for (std::size_t i = 0; i < c; ++i) out[i % n] += frame[i];
    }
  }
  source.read_pos += frames * c;
  source.handed_out += frames;
  return frames;
}

struct BlockRecord {
  double residual_energy = 0;
  double mix_energy = 0;
  std::size_t samples = 0;
};

// Whole-run sums, and the first 30 s of mix and stem sum as one point a millisecond for the timing guess.
struct Comparison {
  double mix_energy = 0;
  double stem_energy = 0;
  double cross = 0;
  double residual_energy = 0;
  double residual_peak = 0;
  std::uint64_t frames = 0;
  std::size_t channels = 1;
  std::vector<BlockRecord> blocks;
  std::vector<float> mix_series;
  std::vector<float> stem_series;
  double mix_point_sum = 0;
  double stem_point_sum = 0;
  std::size_t point_count = 0;
};

void measure_block(Comparison& run, std::span<const double> mix, std::span<const double> sum, std::size_t frames,
                   std::size_t point_frames) {
  const std::size_t n = run.channels;
  BlockRecord record{0, 0, n * frames};
  for (std::size_t f = 0; f < frames; ++f) {
    double mix_mean = 0;
    double stem_mean = 0;
    for (std::size_t ch = 0; ch < n; ++ch) {
      const double m = mix[f * n + ch];
      const double s = sum[f * n + ch];
      const double d = m - s;
      run.mix_energy += m * m;
      run.stem_energy += s * s;
      run.cross += m * s;
      run.residual_energy += d * d;
      if (std::abs(d) > run.residual_peak) run.residual_peak = std::abs(d);  // a NaN never compares greater
      record.residual_energy += d * d;
      record.mix_energy += m * m;
      mix_mean += m;
      stem_mean += s;
    }
    if (run.mix_series.size() < kAlignmentPoints) {
      run.mix_point_sum += mix_mean / static_cast<double>(n);
      run.stem_point_sum += stem_mean / static_cast<double>(n);
      if (++run.point_count == point_frames) {
        const auto count = static_cast<double>(point_frames);
        run.mix_series.push_back(static_cast<float>(run.mix_point_sum / count));
        run.stem_series.push_back(static_cast<float>(run.stem_point_sum / count));
        run.mix_point_sum = 0;
        run.stem_point_sum = 0;
        run.point_count = 0;
      }
    }
  }
  run.blocks.push_back(record);
  run.frames += frames;
}

bool drained(const NullSource& source) { return source.ended && source.whole_frames() == 0; }

Result<Comparison> compare_streams(NullSource& mix, std::vector<NullSource>& stems, std::uint32_t rate,
                                   const std::atomic<bool>& cancel) {
  const std::size_t block_frames = std::max<std::size_t>(rate / 20, 1);
  const std::size_t point_frames = std::max<std::size_t>(rate / 1000, 1);
  Comparison run;
  std::vector<double> mix_block;
  std::vector<double> sum_block;
  for (;;) {
    if (cancel.load()) return std::unexpected(cancelled());
    VORN_TRY(fill_null_source(mix, block_frames));
    for (auto& stem : stems) {
      VORN_TRY(fill_null_source(stem, block_frames));
    }
    if (drained(mix) && std::ranges::all_of(stems, drained)) break;

    run.channels = mix.channels;
    mix_block.assign(run.channels * block_frames, 0.0);
    sum_block.assign(run.channels * block_frames, 0.0);
    std::size_t frames = add_source_frames(mix, mix_block, run.channels, block_frames);
    for (auto& stem : stems) frames = std::max(frames, add_source_frames(stem, sum_block, run.channels, block_frames));
    if (frames == 0) break;
    measure_block(run, mix_block, sum_block, frames, point_frames);
  }
  run.channels = mix.channels;
  return run;
}

// A copy cut short reads to its cut and would pass for a file that is simply shorter: the note says where it runs
// out and what that leaves of the test, so the figures aren't taken for what the stems really do.
std::optional<std::string> cut_short_note(const NullSource& source, std::string_view name, std::string_view after) {
  if (!source.facts.cut_short() && !source.facts.ended_short(source.frames_read)) return std::nullopt;
  return fmt::format("{} {}, so {} after that. Copy it again, then test again.", name,
                     ended_early_words(source.frames_read, source.rate), after);
}

double block_level(double energy, std::size_t samples) {
  if (energy <= 0 || samples == 0) return kTimelineFloorDb;
  return std::max(10.0 * std::log10(energy / static_cast<double>(samples)), kTimelineFloorDb);
}

void draw_timelines(const std::vector<BlockRecord>& blocks, std::uint32_t points, NullResult& result) {
  const std::size_t wanted = std::clamp(points, kFewestTimelinePoints, kMostTimelinePoints);
  const std::size_t per_point = std::max<std::size_t>((blocks.size() + wanted - 1) / wanted, 1);
  for (std::size_t start = 0; start < blocks.size(); start += per_point) {
    const std::size_t end = std::min(start + per_point, blocks.size());
    double residual = kTimelineFloorDb;
    double mix = kTimelineFloorDb;
    for (std::size_t i = start; i < end; ++i) {
      residual = std::max(residual, block_level(blocks[i].residual_energy, blocks[i].samples));
      mix = std::max(mix, block_level(blocks[i].mix_energy, blocks[i].samples));
    }
    result.timeline.push_back(static_cast<float>(residual));
    result.mix_timeline.push_back(static_cast<float>(mix));
  }
}

// Blocks whose residual is loud against the mix, joined into stretches across gaps of one quiet block.
std::vector<DiffSpan> find_stretches(const std::vector<BlockRecord>& blocks, std::uint32_t rate, double limit_db,
                                     double length_secs) {
  const double block_secs = static_cast<double>(std::max<std::uint32_t>(rate / 20, 1)) / rate;
  std::vector<DiffSpan> spans;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const BlockRecord& b = blocks[i];
    if (b.residual_energy <= 0 ||
        10.0 * std::log10(b.residual_energy / static_cast<double>(b.samples)) < kStretchFloorDbfs) {
      continue;
    }
    const double relative =
        b.mix_energy > 0 ? 10.0 * std::log10(b.residual_energy) - 10.0 * std::log10(b.mix_energy) : 0.0;
    if (!(relative > limit_db)) continue;
    const double start = static_cast<double>(i) * block_secs;
    const double end = static_cast<double>(i + 1) * block_secs;
    if (!spans.empty() && start - spans.back().end_secs <= block_secs + kBridgeToleranceSecs) {
      spans.back().end_secs = end;
      spans.back().worst_db = std::max(spans.back().worst_db, relative);
    } else if (spans.size() < kMostStretches) {
      spans.push_back(DiffSpan{start, end, relative});
    }
  }
  for (auto& span : spans) {
    span.end_secs = round_to(std::min(span.end_secs, length_secs), 100.0);
    span.start_secs = round_to(span.start_secs, 100.0);
    span.worst_db = tenth(span.worst_db);
  }
  return spans;
}

std::string khz(std::uint32_t rate) { return fmt::format("{:.1f}", rate / 1000.0); }

// How mix and stem sum line up over their first 30 s: the correlation as they stand and at the best lag.
struct Alignment {
  double at_zero = 0;
  int lag = 0;
  double best = 0;
};

void note_causes(const Comparison& run, double residual_db, std::vector<std::string>& notes) {
  // Worked out once, and only when a note asks: the search over lags is the costly part.
  std::optional<Alignment> alignment;
  const auto aligned = [&]() -> const std::optional<Alignment>& {
    if (!alignment && run.mix_series.size() >= kFewestPointsForTiming) {
      const auto [lag, best] = best_lag(run.mix_series, run.stem_series, kMostLagPoints);
      alignment = Alignment{series_correlation(run.mix_series, run.stem_series), lag, best};
    }
    return alignment;
  };
  if (run.stem_energy > 0) {
    const double gain = run.cross / run.stem_energy;
    const double matched = db_of_energy(std::max(run.mix_energy - run.cross * run.cross / run.stem_energy, 0.0)) -
                           db_of_energy(run.mix_energy);
    if (gain != 0 && matched < residual_db - kLevelNoteMarginDb) {
      if (gain < 0) {
        // Stems put out of time by about half a period of a strong low note also add up against the mix: a flip
        // only when turning the sum over lines it up better than any shift does.
        if (const auto& a = aligned(); !a || -a->at_zero > a->best) {
          notes.emplace_back(
              "The stems add up upside down against the mix: the polarity of the stems (or the mix) is flipped.");
        }
      } else if (const double g_db = 20.0 * std::log10(gain); std::abs(g_db) >= kLevelNoteGainDb) {
        notes.push_back(
            fmt::format("The stems add up {:.1f} dB {} than the mix. A level change on the mix bus (or a "
                        "limiter) is the likely difference; matched in level they'd leave {:.0f} dB.",
                        std::abs(g_db), g_db > 0 ? "quieter" : "louder", std::max(matched, kFloorDb)));
      }
    }
  }
  if (residual_db > kTimingResidualDb && aligned()) {
    const auto [at_zero, lag, best] = *alignment;
    // Against the size of the lag-0 correlation: a flipped sum correlates strongly there, only the wrong way.
    if (lag != 0 && best > kTimingCorrelation && best - std::abs(at_zero) > kTimingGain) {
      notes.push_back(fmt::format("The stems seem to be about {} ms {} than the mix. Line them up and test again.",
                                  std::abs(lag), lag > 0 ? "later" : "earlier"));
    }
  }
}

}  // namespace

double series_correlation(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t k = 0; k < n; ++k) {
    ab += static_cast<double>(a[k]) * b[k];
    aa += static_cast<double>(a[k]) * a[k];
    bb += static_cast<double>(b[k]) * b[k];
  }
  if (!(aa > 0) || !(bb > 0)) return 0.0;
  return ab / std::sqrt(aa * bb);
}

std::pair<int, double> best_lag(std::span<const float> a, std::span<const float> b, int max_lag) {
  std::pair<int, double> best{-max_lag, -std::numeric_limits<double>::infinity()};
  const auto a_len = static_cast<std::ptrdiff_t>(a.size());
  const auto b_len = static_cast<std::ptrdiff_t>(b.size());
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    // k and k + lag both in range
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, -lag);
    const std::ptrdiff_t last = std::min(a_len, b_len - lag);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::ptrdiff_t k = first; k < last; ++k) {
      const double x = a[static_cast<std::size_t>(k)];
      const double y = b[static_cast<std::size_t>(k + lag)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    const double correlation = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
    if (correlation > best.second) best = {lag, correlation};
  }
  return best;
}

Result<NullResult> run_null_test(const fs::path& mix_path, const std::vector<fs::path>& stem_paths,
                                 std::optional<double> limit, std::uint32_t points, const std::atomic<bool>& cancel) {
  if (stem_paths.empty()) return std::unexpected(message_error("Choose the stems to add up."));
  auto mix = VORN_TRY(open_null_source(mix_path, false, 0));
  const std::uint32_t rate = mix.rate;

  NullResult result;
  result.mix = display_name(mix_path);
  result.sample_rate = rate;
  result.limit_db = limit.value_or(kDefaultNullLimitDb);
  std::vector<NullSource> stems;
  std::vector<std::string> converted;
  for (const auto& path : stem_paths) {
    auto stem = VORN_TRY(open_null_source(path, true, rate));
    result.stems.push_back(display_name(path));
    if (stem.rate != rate) converted.push_back(fmt::format("{} ({} kHz)", result.stems.back(), khz(stem.rate)));
    stems.push_back(std::move(stem));
  }
  if (!converted.empty()) {
    result.notes.push_back(
        fmt::format("Converted to the mix's {} kHz before adding up: {}. Conversion leaves a tiny "
                    "residual of its own (about -120 dB).",
                    khz(rate), fmt::join(converted, ", ")));
  }

  auto run = VORN_TRY(compare_streams(mix, stems, rate, cancel));

  // First, so that a check showing only the first note shows this one.
  std::vector<std::string> cut_notes;
  if (auto note = cut_short_note(mix, result.mix, "the stems are measured against silence")) cut_notes.push_back(*note);
  for (std::size_t i = 0; i < stems.size(); ++i) {
    if (auto note = cut_short_note(stems[i], result.stems[i], "it adds up as silence")) cut_notes.push_back(*note);
  }
  result.notes.insert(result.notes.begin(), cut_notes.begin(), cut_notes.end());

  const double length_secs = static_cast<double>(run.frames) / rate;
  std::optional<double> residual_db;
  if (run.mix_energy > 0) {
    residual_db = std::max(db_of_energy(run.residual_energy) - db_of_energy(run.mix_energy), kFloorDb);
    if (limit) result.passed = *residual_db <= *limit;
  } else {
    result.notes.emplace_back("The mix is silent, so there's nothing to compare against.");
  }

  const std::uint64_t tolerance = rate / 100;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const std::uint64_t stem_frames = stems[i].handed_out;
    const std::uint64_t mix_frames = mix.handed_out;
    const std::uint64_t apart = stem_frames > mix_frames ? stem_frames - mix_frames : mix_frames - stem_frames;
    if (apart > tolerance) {
      result.notes.push_back(fmt::format("{} is {:.2f} s {} than the mix.", result.stems[i],
                                         static_cast<double>(apart) / rate,
                                         stem_frames > mix_frames ? "longer" : "shorter"));
    }
  }
  if (residual_db && *residual_db > result.limit_db) note_causes(run, *residual_db, result.notes);

  draw_timelines(run.blocks, points, result);
  result.differences = find_stretches(run.blocks, rate, result.limit_db, length_secs);
  result.length_secs = round_to(length_secs, 1000.0);
  if (residual_db) result.residual_db = tenth(*residual_db);
  const double samples = static_cast<double>(std::max<std::uint64_t>(run.channels * run.frames, 1));
  result.residual_rms_dbfs =
      tenth(run.residual_energy > 0 ? std::max(10.0 * std::log10(run.residual_energy / samples), kFloorDb) : kFloorDb);
  result.residual_peak_dbfs =
      tenth(run.residual_peak > 0 ? std::max(20.0 * std::log10(run.residual_peak), kFloorDb) : kFloorDb);
  return result;
}

}  // namespace vorn::audio
