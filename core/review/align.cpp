/*
 * Compares attack envelopes by sliding one against another and keeping the lag with the highest
 * correlation. attacks_line_up scores one pair, while stem_timing_offsets holds each stem against
 * the sum of several others and reports those that fit clearly better when shifted. Both first
 * turn away envelopes with too little activity, then convert bytes to floats and give best_lag a
 * correlation to try at each lag. A positive lag means the first argument is late, and a
 * full-resolution lag divided by kEnvelopeRate is in seconds.
 */
#include "core/review/align.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vorn::review {

namespace {

constexpr std::uint8_t kActiveValue = 40;
constexpr std::size_t kMinActiveValues = 8;
constexpr std::size_t kMinPairs = 50;
// Twenty coarse pairs span at least 96 full-resolution values, so a fine lag up to 6 steps further
// out still has 90 pairs, above the 50 that envelope_correlation needs.
constexpr std::size_t kMinCoarsePairs = 20;
constexpr float kFlat = 1e-6f;          // a side whose sum of squares is at most this has nothing to correlate
constexpr float kEnvelopeRate = 25.0f;  // values per second

constexpr std::uint64_t kCoarseChunk = 5;  // 200 ms
constexpr std::int64_t kCoarseReach = 50;  // ±10 s in coarse steps
constexpr float kCoarseEnough = 0.5f;      // below this, no fine search
constexpr std::int64_t kFineReach = 6;     // full-resolution lags either side of the coarse one

constexpr std::size_t kMinStems = 3;
constexpr std::size_t kMinReferences = 2;
constexpr std::int64_t kStemReach = 200;  // ±8 s
constexpr std::int64_t kMinShift = 2;     // 80 ms
constexpr float kMinShiftedCorrelation = 0.45f;
constexpr float kMinGain = 0.25f;

bool usable(std::span<const std::uint8_t> envelope) {
  return static_cast<std::size_t>(std::ranges::count_if(envelope, [](std::uint8_t v) { return v >= kActiveValue; })) >=
         kMinActiveValues;
}

std::vector<float> as_floats(std::span<const std::uint8_t> envelope, std::size_t length) {
  std::vector<float> values(std::max(length, envelope.size()), 0.0f);
  std::ranges::copy(envelope, values.begin());
  return values;
}

float correlation(std::span<const float> a, std::span<const float> b, std::int64_t lag, std::size_t min_pairs) {
  const std::size_t n = std::min(a.size(), b.size());
  // Negating in unsigned arithmetic gives the right distance even for the lowest 64-bit lag, whose
  // negation doesn't fit a signed value.
  const std::uint64_t reach = lag < 0 ? 0 - static_cast<std::uint64_t>(lag) : static_cast<std::uint64_t>(lag);
  // The first test guards the subtraction, which would wrap for a lag past the end. With n = 60
  // and a minimum of 50, lag 5 leaves 55 pairs, from (a[5], b[0]) to (a[59], b[54]); lag -12
  // leaves 48 and gives 0.
  if (reach >= n || n - reach < min_pairs) {
    return 0.0f;
  }
  const std::size_t pairs = n - reach;
  // Pair p is (a[a_from + p], b[b_from + p]).
  const std::size_t a_from = lag > 0 ? reach : 0;
  const std::size_t b_from = lag < 0 ? reach : 0;
  float a_sum = 0;
  float b_sum = 0;
  for (std::size_t p = 0; p < pairs; ++p) {
    a_sum += a[a_from + p];
    b_sum += b[b_from + p];
  }
  const float a_mean = a_sum / static_cast<float>(pairs);
  const float b_mean = b_sum / static_cast<float>(pairs);
  float cross = 0;
  float a_squares = 0;
  float b_squares = 0;
  for (std::size_t p = 0; p < pairs; ++p) {
    const float da = a[a_from + p] - a_mean;
    const float db = b[b_from + p] - b_mean;
    cross += da * db;
    a_squares += da * da;
    b_squares += db * db;
  }
  // A constant stretch has no variation, and dividing by its zero root would give NaN.
  if (a_squares <= kFlat || b_squares <= kFlat) {
    return 0.0f;
  }
  // Rounding may carry a perfect match a hair past 1.
  return std::clamp(cross / (std::sqrt(b_squares) * std::sqrt(a_squares)), -1.0f, 1.0f);
}

struct Best {
  float value = std::numeric_limits<float>::lowest();
  std::int64_t lag = 0;
};

// The first lag with the largest correlation, scanning upward.
template <class Correlate>
Best best_lag(std::int64_t from, std::int64_t to, Correlate correlate) {
  Best best;
  best.lag = from;
  for (std::int64_t lag = from; lag <= to; ++lag) {
    const float value = correlate(lag);
    // The strict comparison keeps the lowest of equal lags, so when every lag gives 0 the answer
    // is `from`, not lag 0. Look at the value before using the lag.
    if (value > best.value) {
      best = {value, lag};
    }
  }
  return best;
}

}  // namespace

float envelope_correlation(std::span<const float> a, std::span<const float> b, std::int64_t lag) {
  return correlation(a, b, lag, kMinPairs);
}

std::vector<float> chunk_maxima(std::span<const float> values, std::uint64_t size) {
  size = std::max<std::uint64_t>(size, 1);
  std::vector<float> maxima;
  maxima.reserve((values.size() + size - 1) / size);
  for (std::size_t start = 0; start < values.size(); start += size) {
    float largest = 0;
    for (std::size_t i = start; i < std::min<std::size_t>(start + size, values.size()); ++i) {
      if (values[i] > largest) {
        largest = values[i];
      }
    }
    maxima.push_back(largest);
  }
  return maxima;
}

std::optional<AttackMatch> attacks_line_up(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (!usable(a) || !usable(b)) {
    return std::nullopt;
  }
  const auto fine_a = as_floats(a, 0);
  const auto fine_b = as_floats(b, 0);
  const auto coarse_a = chunk_maxima(fine_a, kCoarseChunk);
  const auto coarse_b = chunk_maxima(fine_b, kCoarseChunk);

  const Best coarse = best_lag(-kCoarseReach, kCoarseReach,
                               [&](std::int64_t lag) { return correlation(coarse_a, coarse_b, lag, kMinCoarsePairs); });
  if (coarse.value < kCoarseEnough) {
    // The offset here is a plain 0, not the lag found, so a score from this exit says nothing
    // about timing.
    return AttackMatch{std::max(coarse.value, 0.0f), 0.0f};
  }
  // Coarse lag 3 becomes 15, the fine search covers 9 to 21, and a best lag of 12 is reported as
  // 12 / 25 = 0.48 s.
  const std::int64_t centre = coarse.lag * static_cast<std::int64_t>(kCoarseChunk);
  const Best fine = best_lag(centre - kFineReach, centre + kFineReach,
                             [&](std::int64_t lag) { return envelope_correlation(fine_a, fine_b, lag); });
  return AttackMatch{std::max(fine.value, 0.0f), static_cast<float>(fine.lag) / kEnvelopeRate};
}

std::vector<StemOffset> stem_timing_offsets(std::span<const StemEnvelope> stems) {
  std::vector<const StemEnvelope*> usable_stems;
  for (const auto& stem : stems) {
    if (usable(stem.envelope)) {
      usable_stems.push_back(&stem);
    }
  }
  const std::size_t k = usable_stems.size();
  if (k < kMinStems) {
    return {};
  }
  std::size_t longest = 0;
  for (const auto* stem : usable_stems) {
    longest = std::max(longest, stem->envelope.size());
  }

  std::vector<StemOffset> offsets;
  for (const auto* stem : usable_stems) {
    // Drums carry the clearest attacks, so they are the reference when there are enough of them.
    std::vector<const StemEnvelope*> drums;
    std::vector<const StemEnvelope*> others;
    for (const auto* other : usable_stems) {
      if (other->id == stem->id) {
        continue;
      }
      others.push_back(other);
      if (other->is_drums) {
        drums.push_back(other);
      }
    }
    // The stem itself isn't counted. With two drum stems in the session, other stems are held
    // against both drums, while each drum sees only one other and is held against all the rest.
    const auto& references = drums.size() >= kMinReferences ? drums : others;
    // With three or more usable stems, this happens only when ids repeat.
    if (references.size() < kMinReferences) {
      continue;
    }
    std::vector<float> reference(longest, 0.0f);
    for (const auto* other : references) {
      for (std::size_t i = 0; i < other->envelope.size(); ++i) {
        reference[i] += static_cast<float>(other->envelope[i]);
      }
    }
    const auto own = as_floats(stem->envelope, longest);

    // Raised to 0 so that a negative correlation doesn't inflate the gain: going from -0.2 to 0.5
    // counts as 0.5, not 0.7.
    const float unshifted = std::max(envelope_correlation(own, reference, 0), 0.0f);
    const Best shifted =
        best_lag(-kStemReach, kStemReach, [&](std::int64_t lag) { return envelope_correlation(own, reference, lag); });
    if (std::llabs(shifted.lag) >= kMinShift && shifted.value >= kMinShiftedCorrelation &&
        shifted.value - unshifted >= kMinGain) {
      offsets.push_back(
          {std::string(stem->id), static_cast<float>(shifted.lag) / kEnvelopeRate, shifted.value - unshifted});
    }
  }
  // When most stems seem shifted, the reference itself is what moved; naming any of them would mislead.
  if (2 * offsets.size() > k) {
    return {};
  }
  return offsets;
}

}  // namespace vorn::review
