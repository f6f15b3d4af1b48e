#include "core/analysis/chroma.hpp"
#include "core/analysis/median.hpp"
#include "core/analysis/ring_window.hpp"
#include "core/lexicon/tempo_key.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>

namespace vorn::analysis {

namespace {

// Frames on each side of a frame that its time median looks at; a frame is processed once they exist.
constexpr std::uint64_t kTimeReach = 4;
constexpr std::size_t kTimeSpan = 2 * kTimeReach + 1;
static_assert(kTimeSpan == 9, "a full time window goes through the nine-value median");
// Bins on each side of a bin that its frequency median looks at.
constexpr std::size_t kFreqReach = 8;
// Rows are dropped only beyond this many, so that the queue doesn't churn every frame.
constexpr std::size_t kRowsKept = 10;

constexpr float kLowestHz = 55.0f;
constexpr float kHighestHz = 5000.0f;
constexpr int kHarmonics = 5;
// MIDI note of histogram bin 0 (A1).
constexpr double kFirstNote = 33.0;
constexpr std::size_t kBinsPerSemitone = 10;
// Histogram bin k folds into (k + kFoldShift) mod 120, so that fold index 0 is C.
constexpr std::size_t kFoldShift = 90;
// The single register edge (F4) when there is no key model.
constexpr std::size_t kPlainEdge = 320;

constexpr long long kLastPitchBin = static_cast<long long>(kPitchBins) - 1;
constexpr double kLog2Of3 = 1.5849625007211561815;
constexpr double kLog2Of5 = 2.3219280948873623479;

constexpr double kSilent = 1e-9;
constexpr double kLeastCorrelation = 0.4;
constexpr double kDominantShare = 0.6;
constexpr double kClearCorrelation = 0.7;
constexpr double kClearLead = 0.05;
constexpr double kClearAgreement = 0.7;

// Truncates toward zero and saturates; NaN gives 0.
std::uint64_t to_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Nearest integer, halves away from zero.
long long round_half_away(double v) { return static_cast<long long>(std::round(v)); }

std::size_t pitch_class_of(long long semitone) {
  const long long pc = semitone % 12;
  return static_cast<std::size_t>(pc < 0 ? pc + 12 : pc);
}

std::uint32_t fft_size_for(std::uint32_t rate) {
  const std::uint64_t m = std::max<std::uint64_t>(256, to_u64(0.35f * static_cast<float>(rate)));
  std::uint64_t p = 1;
  while (p < m) p <<= 1;
  return static_cast<std::uint32_t>(p - m <= m - p / 2 ? p : p / 2);
}

// Position on the histogram's bin scale of a frequency whose ratio to 440 Hz has the base-2 logarithm `octaves`.
double pitch_bin_position(double octaves) { return (12.0 * octaves + 69.0 - kFirstNote) * 10.0; }

std::array<double, kFoldBins> fold_of(const PitchHistogram& histogram) {
  std::array<double, kFoldBins> fold{};
  for (std::size_t k = 0; k < kPitchBins; ++k) fold[(k + kFoldShift) % kFoldBins] += histogram[k];
  return fold;
}

std::array<double, 12> pitch_classes_of(std::span<const double, kFoldBins> fold, double offset) {
  std::array<double, 12> classes{};
  for (std::size_t i = 0; i < kFoldBins; ++i) {
    classes[pitch_class_of(round_half_away((static_cast<double>(i) - offset) / kBinsPerSemitone))] += fold[i];
  }
  return classes;
}

double sum_of(std::span<const double> values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return sum;
}

std::vector<std::size_t> band_edges(const KeyModel* model) {
  if (model == nullptr) return {kPlainEdge};
  std::vector<std::size_t> edges;
  for (const double cut : model->cuts) {
    // A cut below A1 makes an empty lowest register rather than a negative bin.
    const double bin = std::clamp(std::round((cut - kFirstNote) * 10.0), 0.0, static_cast<double>(kPitchBins));
    edges.push_back(static_cast<std::size_t>(bin));
  }
  return edges;
}

bool same_key(const KeyCandidate& a, const KeyCandidate& b) { return a.tonic == b.tonic && a.mode == b.mode; }

KeyEstimate estimate_of(const KeyCandidate& best, lexicon::Confidence confidence, std::vector<float> evidence) {
  return KeyEstimate{lexicon::MusicalKey{std::string(kTonicNames[best.tonic]), best.mode}, std::move(evidence),
                     confidence};
}

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

std::array<double, 5> vote_lobes(double from_centre) {
  constexpr double kCos1 = 0.80901699437494742410;  // cos(π ÷ 5)
  constexpr double kSin1 = 0.58778525229247312917;
  constexpr double kCos2 = 0.30901699437494742410;  // cos(2π ÷ 5)
  constexpr double kSin2 = 0.95105651629515357212;
  // The bins lie at most 2.5 from the position, half the lobe's reach, so every one of them gets a share. The cosine
  // and sine of |y| ≤ π ÷ 10 by their Taylor series: the first term left out is below 10^-18.
  const double y = std::numbers::pi / 5.0 * from_centre;
  const double z = y * y;
  const double c =
      1.0 +
      z * (-1.0 / 2 + z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z / 479001600)))));
  const double s =
      y *
      (1.0 + z * (-1.0 / 6 +
                  z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z / 6227020800.0))))));
  return {0.5 * (1.0 + (c * kCos2 + s * kSin2)), 0.5 * (1.0 + (c * kCos1 + s * kSin1)), 0.5 * (1.0 + c),
          0.5 * (1.0 + (c * kCos1 - s * kSin1)), 0.5 * (1.0 + (c * kCos2 - s * kSin2))};
}

std::array<double, kHarmonics> harmonic_pitch_positions(float hz) {
  const float ratio = hz / 440.0f;
  const double octaves = std::log2(static_cast<double>(ratio));
  const auto below = [&](float divided, double h, double log2_h) {
    const double r = static_cast<double>(divided / 440.0f);
    // r × h is exact in a double, and lies so near the fundamental's ratio that the difference is exact too.
    const double e = (r * h - static_cast<double>(ratio)) / static_cast<double>(ratio);
    // log2(1 + e) by two terms of its series: e is below a few parts in 10^7, so the third is below 10^-20.
    return octaves - log2_h + (e - 0.5 * e * e) / std::numbers::ln2;
  };
  return {pitch_bin_position(octaves), pitch_bin_position(octaves - 1.0),
          pitch_bin_position(below(hz / 3.0f, 3.0, kLog2Of3)), pitch_bin_position(octaves - 2.0),
          pitch_bin_position(below(hz / 5.0f, 5.0, kLog2Of5))};
}

ChromaAccumulator::ChromaAccumulator(std::uint32_t sample_rate) {
  const std::uint32_t rate = sample_rate == 0 ? 1 : sample_rate;
  fft_size_ = fft_size_for(rate);
  hop_ = fft_size_ / 2;
  bin_hz_ = static_cast<float>(rate) / static_cast<float>(fft_size_);

  window_.resize(fft_size_);
  for (std::uint32_t i = 0; i < fft_size_; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fft_size_));
  }
  input_.assign(fft_size_, 0.0f);
  plan_ = audio::cached_real_fft_plan(fft_size_, audio::FftDirection::Forward);
  frame_.resize(fft_size_);
  spectrum_.resize(plan_->bins());

  lo55_ = to_u64(std::floor(kLowestHz / bin_hz_));
  hi5k_ = to_u64(std::ceil(kHighestHz / bin_hz_));
  const std::uint64_t half = fft_size_ / 2;
  const std::uint64_t a = std::max<std::uint64_t>(lo55_, 1);
  const std::uint64_t b = std::min<std::uint64_t>(hi5k_, half - 1);
  const std::uint64_t lowest = std::min(a, b);
  low_bin_ = lowest >= 9 ? lowest - 9 : 0;
  high_bin_ = std::min<std::uint64_t>(b + 9, half);

  segment_frames_ = std::max<std::uint64_t>(1, to_u64(std::round(8.0 * rate / hop_)));
  frame_limit_ = to_u64(480.0 * rate / hop_);
}

void ChromaAccumulator::push(float sample) { push(std::span<const float>(&sample, 1)); }

void ChromaAccumulator::push(std::span<const float> samples) {
  std::size_t at = 0;
  while (at < samples.size() && frames_done_ < frame_limit_) {
    // Samples are copied in runs that end where a frame falls due or the ring wraps; the first frame is due once
    // the ring is full, every later one a hop after the last.
    const std::uint64_t due = samples_in_ < fft_size_ ? fft_size_ - samples_in_ : hop_ - since_frame_;
    const std::size_t run = static_cast<std::size_t>(
        std::min<std::uint64_t>({due, samples.size() - at, static_cast<std::uint64_t>(fft_size_ - write_at_)}));
    float* to = input_.data() + write_at_;
    for (std::size_t i = 0; i < run; ++i) {
      const float v = samples[at + i];
      to[i] = std::isfinite(v) ? v : 0.0f;
    }
    at += run;
    write_at_ += static_cast<std::uint32_t>(run);
    if (write_at_ == fft_size_) write_at_ = 0;
    samples_in_ += run;
    since_frame_ += run;
    if (run != due) continue;
    since_frame_ = 0;
    transform_frame();
    while (frames_processed_ + kTimeReach < frames_done_) process_frame(frames_processed_++);
    while (rows_.size() >= kRowsKept && first_row_ + kTimeReach < frames_processed_) {
      spare_rows_.push_back(std::move(rows_.front()));
      rows_.pop_front();
      ++first_row_;
    }
  }
}

void ChromaAccumulator::transform_frame() {
  window_ring(input_, write_at_, window_, frame_);
  plan_->forward(frame_, spectrum_);
  std::vector<float> row = spare_rows_.empty() ? std::vector<float>() : std::move(spare_rows_.back());
  if (!spare_rows_.empty()) spare_rows_.pop_back();
  row.resize(high_bin_ - low_bin_ + 1);
  // Samples near the float limit can overflow the transform into infinities whose difference is NaN; the
  // medians below need values that order, so such a bin counts as empty.
  // |X| through double: for a finite bin as exact as std::abs (hypotf) and unable to overflow, but without a
  // library call per bin.
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::complex<float> x = spectrum_[low_bin_ + i];
    const double re = x.real();
    const double im = x.imag();
    const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im));
    row[i] = std::isnan(magnitude) ? 0.0f : magnitude;
  }
  rows_.push_back(std::move(row));
  ++frames_done_;
}

void ChromaAccumulator::process_frame(std::uint64_t frame) {
  const std::vector<float>& row = rows_[frame - first_row_];
  const std::size_t width = row.size();
  const std::uint64_t t_first = std::max(first_row_, frame >= kTimeReach ? frame - kTimeReach : 0);
  const std::uint64_t t_last = std::min(frame + kTimeReach, frames_done_ - 1);

  // Harmonic mask: a bin whose level lasts over the neighbouring frames at least as much as it stands out from the
  // neighbouring bins is a sustained partial; a broadband hit fills the frequencies for a moment and is removed.
  std::array<const float*, kTimeSpan> neighbours{};
  const std::size_t held = static_cast<std::size_t>(t_last - t_first + 1);
  for (std::size_t t = 0; t < held; ++t) neighbours[t] = rows_[t_first + t - first_row_].data();
  kept_.resize(width);
  time_median_.resize(width);
  if (held == kTimeSpan) {
    upper_medians_of_nine(neighbours, time_median_);
  } else {
    std::array<float, kTimeSpan> over_time{};
    for (std::size_t i = 0; i < width; ++i) {
      for (std::size_t t = 0; t < held; ++t) over_time[t] = neighbours[t][i];
      time_median_[i] = upper_median(std::span(over_time).first(held));
    }
  }
  std::vector<float>& kept = kept_;
  keep_where_upper_median_at_most(row, kFreqReach, time_median_, kept);
  float top = 0;
  for (const float v : kept) top = std::max(top, v);

  if (top > kSilent) {
    static constexpr std::array<double, kHarmonics> kHarmonicWeight = {1.0, 0.75, 0.5625, 0.421875, 0.31640625};
    const std::uint64_t first_peak = std::max(low_bin_ + 1, lo55_);
    const std::uint64_t last_peak = std::min(hi5k_, high_bin_ - 1);
    static const float log_of_nothing = std::log(0.0f + 1e-12f);
    // Two peaks are at least two bins apart, so a peak's left neighbour is often the last one's right.
    std::uint64_t logged_bin = std::numeric_limits<std::uint64_t>::max();
    float logged = 0;
    const auto log_level = [&](std::uint64_t bin) {
      const float v = kept[bin - low_bin_];
      if (v == 0.0f) return log_of_nothing;
      if (bin == logged_bin) return logged;
      return std::log(v + 1e-12f);
    };
    for (std::uint64_t bin = first_peak; bin <= last_peak; ++bin) {
      const float left = kept[bin - 1 - low_bin_];
      const float here = kept[bin - low_bin_];
      const float right = kept[bin + 1 - low_bin_];
      if (!(here > 0.001 * top && here > left && here >= right)) continue;
      const float a = log_level(bin - 1);
      const float c = log_level(bin);
      const float b = log_level(bin + 1);
      logged_bin = bin + 1;
      logged = b;
      const float curvature = a - 2.0f * c + b;
      const float offset = std::fabs(curvature) <= 1e-9f ? 0.0f : std::clamp(0.5f * (a - b) / curvature, -0.5f, 0.5f);
      const float hz = (static_cast<float>(bin) + offset) * bin_hz_;
      if (hz < kLowestHz || hz > kHighestHz) continue;

      // The peak votes for every pitch it could be a low harmonic of.
      const std::array<double, kHarmonics> positions = harmonic_pitch_positions(hz);
      for (int h = 0; h < kHarmonics; ++h) {
        const double x = positions[h];
        const double weight = static_cast<double>(here) * kHarmonicWeight[h];
        const long long centre = round_half_away(x);
        const std::array<double, 5> lobes = vote_lobes(static_cast<double>(centre) - x);
        for (long long j = std::max(centre - 2, 0LL); j <= std::min(centre + 2, kLastPitchBin); ++j) {
          const double vote = lobes[static_cast<std::size_t>(j - centre + 2)] * weight;
          salience_[static_cast<std::size_t>(j)] += vote;
          segment_[static_cast<std::size_t>(j)] += vote;
        }
      }
    }
  }
  close_segment_if_full();
}

void ChromaAccumulator::close_segment_if_full() {
  if (++frames_in_segment_ < segment_frames_) return;
  segments_.push_back(segment_);
  segment_.fill(0.0);
  frames_in_segment_ = 0;
}

ChromaSummary ChromaAccumulator::finish() && {
  while (frames_processed_ < frames_done_) process_frame(frames_processed_++);
  // A remainder shorter than half a segment says too little on its own; it still counts in the whole file.
  if (2 * frames_in_segment_ >= segment_frames_) segments_.push_back(segment_);
  ChromaSummary summary;
  summary.salience = salience_;
  summary.segments = std::move(segments_);
  summary.fold = fold_of(salience_);
  return summary;
}

double tuning_offset(std::span<const double, kFoldBins> fold) {
  double x = 0;
  double y = 0;
  for (std::size_t i = 0; i < kFoldBins; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i % kBinsPerSemitone) / kBinsPerSemitone;
    x += fold[i] * std::cos(angle);
    y += fold[i] * std::sin(angle);
  }
  if (std::hypot(x, y) <= 1e-12) return 0.0;
  return std::atan2(y, x) / (2.0 * std::numbers::pi) * kBinsPerSemitone;
}

std::vector<double> band_chroma(std::span<const double> histogram, double offset, const KeyModel* model) {
  const std::vector<std::size_t> edges = band_edges(model);
  const std::size_t bins = std::min(histogram.size(), kPitchBins);
  std::vector<double> chroma(12 * (edges.size() + 1), 0.0);
  for (std::size_t band = 0; band <= edges.size(); ++band) {
    const std::size_t first = band == 0 ? 0 : edges[band - 1];
    const std::size_t end = std::min(band == edges.size() ? kPitchBins : edges[band], bins);
    for (std::size_t i = first; i < end; ++i) {
      const long long note = round_half_away((static_cast<double>(i) - offset) / kBinsPerSemitone) + 33;
      chroma[12 * band + pitch_class_of(note)] += histogram[i];
    }
  }
  const double total = sum_of(chroma);
  if (total > 0) {
    for (double& v : chroma) v /= total;
  } else {
    std::fill(chroma.begin(), chroma.end(), 0.0);
  }
  return chroma;
}

std::vector<double> band_chroma(std::span<const double> histogram, double offset) {
  return band_chroma(histogram, offset, key_model());
}

std::vector<float> chroma_vector(const ChromaSummary& summary, const KeyModel* model) {
  const std::vector<double> chroma = band_chroma(summary.salience, tuning_offset(summary.fold), model);
  return {chroma.begin(), chroma.end()};
}

std::vector<float> chroma_vector(const ChromaSummary& summary) { return chroma_vector(summary, key_model()); }

double profile_correlation(std::span<const double, 12> values, std::span<const double, 12> profile) {
  const double mean_v = sum_of(values) / 12;
  const double mean_p = sum_of(profile) / 12;
  double cross = 0;
  double squares_v = 0;
  double squares_p = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const double dv = values[i] - mean_v;
    const double dp = profile[i] - mean_p;
    cross += dv * dp;
    squares_v += dv * dv;
    squares_p += dp * dp;
  }
  if (!(squares_v > 0) || !(squares_p > 0)) return 0.0;
  return cross / std::sqrt(squares_v * squares_p);
}

std::vector<KeyCandidate> profile_key_ranking(std::span<const double, 12> pitch_classes) {
  std::vector<KeyCandidate> candidates;
  candidates.reserve(24);
  std::array<double, 12> rotated{};
  for (std::uint8_t tonic = 0; tonic < 12; ++tonic) {
    for (std::size_t k = 0; k < 12; ++k) rotated[k] = pitch_classes[(tonic + k) % 12];
    candidates.push_back({profile_correlation(rotated, kMajorProfile), tonic, lexicon::KeyMode::Major});
    candidates.push_back({profile_correlation(rotated, kMinorProfile), tonic, lexicon::KeyMode::Minor});
  }
  rank_key_candidates(candidates);
  return candidates;
}

std::vector<KeyCandidate> model_key_ranking(std::span<const double> band_chroma, const KeyModel& model) {
  return key_model_scores(model, band_chroma);
}

std::optional<KeyEstimate> estimate_key(const ChromaSummary& summary, const KeyModel* model) {
  const double offset = tuning_offset(summary.fold);
  const std::array<double, 12> classes = pitch_classes_of(summary.fold, offset);
  const double total = sum_of(classes);
  if (!(total > kSilent)) return std::nullopt;
  const std::vector<KeyCandidate> by_profile = profile_key_ranking(classes);
  if (!(by_profile[0].score >= kLeastCorrelation)) return std::nullopt;

  if (model != nullptr) {
    const std::vector<KeyCandidate> by_model = model_key_ranking(band_chroma(summary.salience, offset, model), *model);
    if (!by_model.empty()) {
      const KeyCandidate& best = by_model[0];
      std::size_t counted = 0;
      std::size_t agreeing = 0;
      for (const PitchHistogram& segment : summary.segments) {
        const std::vector<double> chroma = band_chroma(segment, offset, model);
        if (!(sum_of(chroma) > kSilent)) continue;
        ++counted;
        if (same_key(model_key_ranking(chroma, *model)[0], best)) ++agreeing;
      }
      // One note holding most of the energy (a drone, a single sustained tone) is no evidence of a key.
      const double strongest = *std::max_element(classes.begin(), classes.end());
      const lexicon::Confidence confidence =
          strongest / total > kDominantShare ? lexicon::Confidence::Low : key_model_confidence(*model, best.score);
      const double p1 = best.score;
      const double p2 = by_model[1].score;
      return estimate_of(best, confidence,
                         {static_cast<float>(p1), static_cast<float>(p1 - p2),
                          static_cast<float>(share(agreeing, counted)), static_cast<float>(counted)});
    }
  }

  const KeyCandidate& best = by_profile[0];
  std::size_t counted = 0;
  std::size_t agreeing = 0;
  for (const PitchHistogram& segment : summary.segments) {
    const std::array<double, 12> segment_classes = pitch_classes_of(fold_of(segment), offset);
    if (!(sum_of(segment_classes) > kSilent)) continue;
    ++counted;
    if (same_key(profile_key_ranking(segment_classes)[0], best)) ++agreeing;
  }
  const double r1 = best.score;
  const double lead = r1 - by_profile[1].score;
  const double agreement = share(agreeing, counted);
  const bool clear = r1 >= kClearCorrelation && (agreement >= kClearAgreement || lead >= kClearLead);
  return estimate_of(
      best, clear ? lexicon::Confidence::Medium : lexicon::Confidence::Low,
      {static_cast<float>(r1), static_cast<float>(lead), static_cast<float>(agreement), static_cast<float>(counted)});
}

std::optional<KeyEstimate> estimate_key(const ChromaSummary& summary) { return estimate_key(summary, key_model()); }

std::optional<KeyEstimate> key_from_chroma(std::span<const double> chroma, const KeyModel* model) {
  std::vector<double> values(chroma.begin(), chroma.end());
  for (double& v : values) {
    if (!std::isfinite(v)) v = 0.0;
  }
  if (!(sum_of(values) > kSilent)) return std::nullopt;
  std::array<double, 12> classes{};
  for (std::size_t i = 0; i < values.size(); ++i) classes[i % 12] += values[i];
  const std::vector<KeyCandidate> by_profile = profile_key_ranking(classes);
  if (!(by_profile[0].score >= kLeastCorrelation)) return std::nullopt;

  if (model != nullptr && values.size() == model->input_size()) {
    const std::vector<KeyCandidate> by_model = model_key_ranking(values, *model);
    const double p1 = by_model[0].score;
    const double p2 = by_model[1].score;
    return estimate_of(by_model[0], key_model_confidence(*model, p1),
                       {static_cast<float>(p1), static_cast<float>(p1 - p2)});
  }

  const double r1 = by_profile[0].score;
  const double lead = r1 - by_profile[1].score;
  const bool clear = r1 >= kClearCorrelation && lead >= kClearLead;
  return estimate_of(by_profile[0], clear ? lexicon::Confidence::Medium : lexicon::Confidence::Low,
                     {static_cast<float>(r1), static_cast<float>(lead)});
}

std::optional<KeyEstimate> key_from_chroma(std::span<const double> chroma) {
  return key_from_chroma(chroma, key_model());
}

}  // namespace vorn::analysis
