#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::audio {

// A stretch where the residual is loud against the mix.
struct DiffSpan {
  double start_secs = 0;  // to 0.01 s
  double end_secs = 0;    // to 0.01 s, never beyond the length compared
  double worst_db = 0;    // loudest 50 ms block of the stretch, residual against mix, to 0.1 dB

  bool operator==(const DiffSpan&) const = default;
};

// What adding the stems up and taking them from the mix left over.
struct NullResult {
  std::string mix;                    // the mix's file name
  std::vector<std::string> stems;     // the stems' file names, in the order given
  std::uint32_t sample_rate = 0;      // the mix's rate, at which every stem is compared
  double length_secs = 0;             // to 0.001 s; runs to the end of the longest input
  std::optional<double> residual_db;  // residual energy against mix energy, to 0.1 dB; absent for a silent mix
  double residual_rms_dbfs = -240;
  double residual_peak_dbfs = -240;
  std::optional<bool> passed;         // absent without a limit or with a silent mix
  double limit_db = -50;              // the caller's limit, else -50; notes and stretches always judge against it
  std::vector<float> timeline;        // residual level per point, dBFS
  std::vector<float> mix_timeline;    // mix level on the same points
  std::vector<DiffSpan> differences;  // in time order, at most 100
  std::vector<std::string> notes;     // plain-words guesses at the cause

  bool operator==(const NullResult&) const = default;
};

// The limit used when the caller gives none, and the timeline every caller asks for.
constexpr double kDefaultNullLimitDb = -50.0;
constexpr std::uint32_t kNullTimelinePoints = 600;

// Reads the mix and every stem once, block by block, adds the stems up at the mix's rate (converting stems of
// another rate), takes the sum from the mix and measures what is left. `points` is held to 10 … 4,000. The cancel
// flag is read before every 50 ms block (`CoreError::Cancelled`). A silent mix is no failure.
Result<NullResult> run_null_test(const std::filesystem::path& mix, const std::vector<std::filesystem::path>& stems,
                                 std::optional<double> limit_db, std::uint32_t points, const std::atomic<bool>& cancel);

// Normalised correlation of two series over the indices both have; 0 when either is all zero.
double series_correlation(std::span<const float> a, std::span<const float> b);

// The lag L in -max_lag..=max_lag at which a[k] correlates best with b[k + L], with that correlation; of equal
// correlations the lowest lag wins.
std::pair<int, double> best_lag(std::span<const float> a, std::span<const float> b, int max_lag);

}  // namespace vorn::audio
