/*
 * Reduces stretches of stereo audio to a few numbers that can be compared. A stretch is mixed to
 * mono, windowed, transformed and summed into log-spaced bands, whose levels in dB then lose their
 * mean. The tone change runs that measurement on both sides of a point and averages the band
 * differences. The window and the FFT plan come from the caller's scratch, where the window has to
 * be fetched before the plan. Loudness takes a separate path in the time domain, with two filters
 * per channel and no scratch.
 */
#include "core/cutdown/spectral_shape.hpp"
#include "core/cutdown/frames.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace vorn::cutdown {
namespace {

constexpr double kLowestBandHz = 60.0;
constexpr double kHighestBandHz = 16'000.0;
// A band more than 60 dB (a power ratio of 10^6) below the loudest is left out of the shape.
constexpr double kBandFloorRatio = 1e-6;
// The tone change compares the shapes from 30 ms to 500 ms either side of the point.
constexpr double kToneNearSeconds = 0.03;
constexpr double kToneFarSeconds = 0.5;
constexpr double kShortestLoudnessSeconds = 0.05;
constexpr double kQuietLufs = -120.0;

// A direct-form biquad over 64-bit samples, starting from rest.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  double step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value moves before the newer one is overwritten; the other order would leave x1
    // and x2 equal.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The two K-weighting stages for this rate: a high shelf of about +4 dB above 1.7 kHz and a high pass at 38 Hz.
std::pair<Biquad, Biquad> k_weighting(std::uint32_t rate) {
  const double fs = static_cast<double>(rate);
  constexpr double kShelfHz = 1681.974450955533;
  constexpr double kShelfVh = 1.5848647011308556;
  constexpr double kShelfVb = 1.2587209302325617;
  constexpr double kShelfQ = 0.7071752369554196;
  // The tangent makes up for the frequency warping of the bilinear transform, so the corner lands
  // on the stated frequency at each rate. The rate divides here, so it must not be 0;
  // block_loudness returns before that.
  const double k1 = std::tan(std::numbers::pi * kShelfHz / fs);
  const double a0 = 1.0 + k1 / kShelfQ + k1 * k1;
  // All five coefficients are divided by a0, because step assumes a leading feedback coefficient
  // of 1. The gain is 1 at 0 Hz and kShelfVh at half the rate: 20·log10(1.585) is about 4 dB.
  const Biquad shelf{(kShelfVh + kShelfVb * k1 / kShelfQ + k1 * k1) / a0, 2.0 * (k1 * k1 - kShelfVh) / a0,
                     (kShelfVh - kShelfVb * k1 / kShelfQ + k1 * k1) / a0, 2.0 * (k1 * k1 - 1.0) / a0,
                     (1.0 - k1 / kShelfQ + k1 * k1) / a0};
  constexpr double kPassHz = 38.13547087602444;
  constexpr double kPassQ = 0.5003270373238773;
  const double k2 = std::tan(std::numbers::pi * kPassHz / fs);
  const double d = 1.0 + k2 / kPassQ + k2 * k2;
  // The feed-forward terms 1, -2, 1 add up to 0, so a constant offset in the samples adds nothing
  // to the loudness once the filter has settled.
  const Biquad pass{1.0, -2.0, 1.0, 2.0 * (k2 * k2 - 1.0) / d, (1.0 - k2 / kPassQ + k2 * k2) / d};
  return {shelf, pass};
}

}  // namespace

// Looks the length up by a linear scan, short because the list stays at 32 entries or fewer. The
// returned reference points into a separately allocated vector, so it survives growth of the list,
// but not the clearing below.
const std::vector<double>& ShapeScratch::hann_window(std::size_t n) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [n](const auto& w) { return w.first == n; });
  if (found != windows_.end()) return *found->second;
  // Windows and plans go together, since spectral_shape asks for both at the same length and
  // forward_plan itself drops nothing. References handed out earlier end here.
  if (windows_.size() >= kMaxWindows) {
    windows_.clear();
    plans_.clear();
  }
  auto window = std::make_shared<std::vector<double>>(n);
  // Dividing by n - 1 makes the window symmetric with 0 at both ends: for n = 1024, entries 0 and
  // 1023 are both 0.
  const double span = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    (*window)[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / span);
  }
  windows_.emplace_back(n, std::move(window));
  return *windows_.back().second;
}

const audio::FftPlan& ShapeScratch::forward_plan(std::size_t n) {
  // Indexing inserts an empty pointer for a new size, which the next line fills.
  auto& plan = plans_[n];
  if (!plan) plan = audio::fresh_fft_plan(n, audio::FftDirection::Forward);
  return *plan;
}

std::optional<SpectralShape> spectral_shape(ShapeScratch& scratch, std::span<const StereoFrame> frames,
                                            std::uint32_t rate, std::int64_t start, std::int64_t end) {
  // Both ends are clamped before the length test, so a range reaching past the audio is judged by
  // the frames that are left. Start -500 and end 1000 leave 1,000 frames, too few for a shape.
  const std::int64_t last =
      std::min<std::int64_t>(std::max<std::int64_t>(end, 0), static_cast<std::int64_t>(frames.size()));
  const std::int64_t first = std::max<std::int64_t>(start, 0);
  if (rate == 0 || last < saturating_add(first, kShortestShapeFrames)) return std::nullopt;
  const auto n = static_cast<std::size_t>(last - first);

  // This call may clear the plans, so it comes before forward_plan; a plan reference taken earlier
  // could be left dangling.
  const auto& window = scratch.hann_window(n);
  std::vector<std::complex<float>> spectrum(n);
  for (std::size_t i = 0; i < n; ++i) {
    const StereoFrame& f = frames[static_cast<std::size_t>(first) + i];
    const float mono = (f.left + f.right) * 0.5f;
    spectrum[i] = {static_cast<float>(static_cast<double>(mono) * window[i]), 0.0f};
  }
  scratch.forward_plan(n).process(spectrum);

  const double fs = static_cast<double>(rate);
  // The top edge stays 1 Hz below half the rate: 16,000 Hz at a rate of 48,000, but 11,024 Hz at
  // 22,050. Shapes from rates that low therefore have different band edges.
  const double top = std::min(0.5 * fs - 1.0, kHighestBandHz);
  std::array<double, kShapeBands + 1> edges{};
  for (std::size_t k = 0; k <= kShapeBands; ++k) {
    edges[k] = std::exp(std::log(kLowestBandHz) + static_cast<double>(k) * (std::log(top) - std::log(kLowestBandHz)) /
                                                      static_cast<double>(kShapeBands));
  }
  std::array<double, kShapeBands> power{};
  // The input is real, so the bins above n / 2 only mirror those below. No scaling by n is needed:
  // a common factor shifts the bands equally in dB and goes out with the mean, apart from the tiny
  // 1e-12 term.
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const double f = static_cast<double>(k) * fs / static_cast<double>(n);
    if (!(edges.front() <= f && f < edges.back())) continue;
    // upper_bound finds the first edge above f, so a bin lying on an edge belongs to the band
    // above it. At 48,000 Hz with n = 1024 the bins are 46.875 Hz apart: bin 1 is below 60 Hz and
    // skipped, bin 2 at 93.75 Hz falls in band 1, and band 0 (60 to about 76 Hz) gets no bin and
    // ends up NaN.
    const auto band = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), f) - edges.begin()) - 1;
    const double re = spectrum[k].real();
    const double im = spectrum[k].imag();
    power[band] += re * re + im * im;
  }

  double loudest = 0.0;
  for (const double p : power) {
    if (p > loudest) loudest = p;
  }
  const double floor = kBandFloorRatio * loudest;
  SpectralShape shape{};
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t b = 0; b < kShapeBands; ++b) {
    // The comparison is strict so that silence, where power and floor are both 0, gives NaN and
    // not a level.
    shape[b] = power[b] > floor ? 10.0 * std::log10(power[b] + 1e-12) : std::numeric_limits<double>::quiet_NaN();
    if (!std::isnan(shape[b])) {
      sum += shape[b];
      ++counted;
    }
  }
  if (counted > 0) {
    const double mean = sum / static_cast<double>(counted);
    // NaN bands stay NaN through the subtraction.
    for (double& level : shape) level -= mean;
  }
  return shape;
}

double tone_change_at(std::span<const StereoFrame> frames, std::uint32_t rate, double seconds, ShapeScratch& scratch) {
  const std::int64_t p = round_frames(seconds, rate);
  // At 48,000 Hz near is 1,440 and far 24,000 frames, so each side covers 22,560 frames and both
  // use the same window and plan. Close to either end of the audio one side is cut shorter.
  const std::int64_t near = static_cast<std::int64_t>(std::trunc(kToneNearSeconds * static_cast<double>(rate)));
  const std::int64_t far = static_cast<std::int64_t>(std::trunc(kToneFarSeconds * static_cast<double>(rate)));
  const auto before = spectral_shape(scratch, frames, rate, saturating_add(p, -far), saturating_add(p, -near));
  const auto after = spectral_shape(scratch, frames, rate, saturating_add(p, near), saturating_add(p, far));
  if (!before || !after) return 0.0;
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t b = 0; b < kShapeBands; ++b) {
    const double difference = std::fabs((*before)[b] - (*after)[b]);
    // The difference is NaN when either side lacks the band, so the mean covers the shared bands
    // only.
    if (std::isnan(difference)) continue;
    sum += difference;
    ++counted;
  }
  return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

double block_loudness(std::span<const StereoFrame> block, std::uint32_t rate) {
  if (rate == 0 || static_cast<double>(block.size()) < kShortestLoudnessSeconds * static_cast<double>(rate)) {
    return kQuietLufs;
  }
  auto [left_shelf, left_pass] = k_weighting(rate);
  // Each channel needs filter state of its own; the copies are taken before the first step, while
  // the state is still zero.
  auto right_shelf = left_shelf;
  auto right_pass = left_pass;
  double left_sum = 0.0;
  double right_sum = 0.0;
  for (const StereoFrame& f : block) {
    const double l = left_pass.step(left_shelf.step(f.left));
    const double r = right_pass.step(right_shelf.step(f.right));
    left_sum += l * l;
    right_sum += r * r;
  }
  const double frames = static_cast<double>(block.size());
  // The mean squares of the channels are added, not averaged, so the same signal in both reads
  // about 3 dB above one channel alone. The 1e-12 keeps the logarithm finite: a silent block that
  // is long enough reads about -120.69, not kQuietLufs.
  return 10.0 * std::log10(left_sum / frames + right_sum / frames + 1e-12) - 0.691;
}

}  // namespace vorn::cutdown
