#include "core/structure/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <utility>

namespace vorn::structure {

namespace {

constexpr double kKaiserBeta = 5.0;
// Zero crossings of the sinc on each side of its centre.
constexpr std::int64_t kZeroCrossings = 10;
// Rate pairs whose filters are kept at once.
constexpr std::size_t kKeptFilters = 8;

// The modified Bessel function of the first kind, order 0, by its power series, stopped after the first term no
// greater than 10^-17 of the sum it went into.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1;; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
    if (!(term > 1e-17 * sum)) return sum;
  }
}

// The filter's L phases one after the other, each in reverse order, so that an output's sum is one dot product
// over contiguous taps and contiguous input.
struct Polyphase {
  std::vector<double> taps;
  std::vector<std::size_t> starts;  // L + 1 offsets into `taps`
  std::int64_t offset = 0;          // outputs skipped so that output j falls on input j × M ÷ L
  std::int64_t length = 0;          // the filter's length with its leading zeros
};

Polyphase polyphase_filter(std::int64_t up, std::int64_t down) {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  const std::int64_t k = std::max(up, down);
  const std::int64_t centre = kZeroCrossings * k;
  const std::int64_t count = 2 * centre + 1;
  const double normaliser = bessel_i0(kKaiserBeta);
  std::vector<double> h(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double x = static_cast<double>(i - centre) / static_cast<double>(k);
    const double s = i == centre ? 1.0 / static_cast<double>(k)
                                 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x) / static_cast<double>(k);
    const double t = 2.0 * static_cast<double>(i) / static_cast<double>(2 * centre) - 1.0;
    const double w = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - t * t))) / normaliser;
    h[static_cast<std::size_t>(i)] = s * w;
  }
  double sum = 0.0;
  for (const double tap : h) sum += tap;
  for (double& tap : h) {
    tap /= sum;
    tap = static_cast<double>(static_cast<float>(tap) * static_cast<float>(up));
  }
  // Leading zeros that put output j on input position j × M ÷ L.
  const std::int64_t lead = down - (centre % down);
  length = lead + count;
  offset = (centre + lead) / down;

  Polyphase filter;
  filter.starts.reserve(static_cast<std::size_t>(up) + 1);
  filter.taps.reserve(static_cast<std::size_t>(length));
  for (std::int64_t p = 0; p < up; ++p) {
    filter.starts.push_back(filter.taps.size());
    const std::int64_t phase_length = p < length ? (length - 1 - p) / up + 1 : 0;
    for (std::int64_t q = phase_length - 1; q >= 0; --q) {
      const std::int64_t index = p + q * up;
      filter.taps.push_back(index < lead ? 0.0 : h[static_cast<std::size_t>(index - lead)]);
    }
  }
  filter.starts.push_back(filter.taps.size());
  filter.offset = offset;
  filter.length = length;
  return filter;
}

// Designing a filter costs more than running it on a few seconds, and a program meets only a few rate pairs, so
// each pair's filter is designed once and kept; past a handful of pairs the kept ones are let go, so that files of
// many odd rates can't hoard memory.
std::shared_ptr<const Polyphase> filter_for(std::int64_t up, std::int64_t down) {
  static std::mutex mutex;
  static std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<const Polyphase>> designed;
  {
    const std::lock_guard lock(mutex);
    if (const auto it = designed.find({up, down}); it != designed.end()) return it->second;
  }
  // Designed outside the lock; two callers that race both design it and the first stored stays.
  auto filter = std::make_shared<const Polyphase>(polyphase_filter(up, down));
  const std::lock_guard lock(mutex);
  if (designed.size() >= kKeptFilters && !designed.contains({up, down})) designed.clear();
  return designed.try_emplace({up, down}, std::move(filter)).first->second;
}

}  // namespace

std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t target_rate, std::uint32_t source_rate) {
  // No rate means no samples to take or to make, and the ratio below would divide by it.
  if (target_rate == 0 || source_rate == 0) return {};
  const std::int64_t g = std::gcd(static_cast<std::int64_t>(target_rate), static_cast<std::int64_t>(source_rate));
  const std::int64_t up = target_rate / g;
  const std::int64_t down = source_rate / g;
  if (up == 1 && down == 1) return {samples.begin(), samples.end()};
  const auto n_in = static_cast<std::int64_t>(samples.size());
  if (n_in == 0) return {};
  const std::int64_t n_out = (n_in * up + down - 1) / down;

  const std::shared_ptr<const Polyphase> designed = filter_for(up, down);
  const Polyphase& filter = *designed;
  const std::int64_t offset = filter.offset;
  const std::int64_t length = filter.length;

  std::vector<float> out(static_cast<std::size_t>(n_out));
  // Where output j's dot product starts in the input and in the taps, and how long it is; none for an output that
  // touches no input.
  struct Span {
    std::int64_t first = 0;
    const double* taps = nullptr;
    std::int64_t count = 0;
  };
  const auto span_of = [&](std::int64_t j) {
    const std::int64_t u = (offset + j) * down;
    const std::int64_t first_touch = std::max<std::int64_t>(0, u - length + 1);
    const std::int64_t i0 = (first_touch + up - 1) / up;
    const std::int64_t i1 = std::min(u / up, n_in - 1);
    if (i0 > i1) return Span{};
    const auto phase = static_cast<std::size_t>(u % up);
    const std::size_t start = filter.starts[phase];
    const auto phase_length = static_cast<std::int64_t>(filter.starts[phase + 1] - start);
    return Span{i0, filter.taps.data() + start + (phase_length - 1 - u / up + i0), i1 - i0 + 1};
  };
  const auto at = [&](std::int64_t i) { return static_cast<double>(samples[static_cast<std::size_t>(i)]); };
  // Four outputs at a time, each its own sum in its own order, so that the four chains of additions overlap
  // instead of each waiting on the last; every output is summed exactly as it would be alone.
  constexpr std::int64_t kLanes = 4;
  std::int64_t j = 0;
  for (; j + kLanes <= n_out; j += kLanes) {
    const std::array<Span, kLanes> lanes{span_of(j), span_of(j + 1), span_of(j + 2), span_of(j + 3)};
    const std::int64_t common = std::min({lanes[0].count, lanes[1].count, lanes[2].count, lanes[3].count});
    std::array<double, kLanes> sums{};
    for (std::int64_t t = 0; t < common; ++t) {
      sums[0] += at(lanes[0].first + t) * lanes[0].taps[t];
      sums[1] += at(lanes[1].first + t) * lanes[1].taps[t];
      sums[2] += at(lanes[2].first + t) * lanes[2].taps[t];
      sums[3] += at(lanes[3].first + t) * lanes[3].taps[t];
    }
    for (std::size_t k = 0; k < lanes.size(); ++k) {
      for (std::int64_t t = common; t < lanes[k].count; ++t) sums[k] += at(lanes[k].first + t) * lanes[k].taps[t];
      out[static_cast<std::size_t>(j) + k] = static_cast<float>(sums[k]);
    }
  }
  for (; j < n_out; ++j) {
    const Span lane = span_of(j);
    double sum = 0.0;
    for (std::int64_t t = 0; t < lane.count; ++t) sum += at(lane.first + t) * lane.taps[t];
    out[static_cast<std::size_t>(j)] = static_cast<float>(sum);
  }
  return out;
}

}  // namespace vorn::structure
