/*
 * Estimates from the stems' names and headers how many bytes an analysis would hold, sets that
 * against a share of the machine's memory, and starts the analysis only when it fits. The estimate
 * and the budget both feed the check, and a refusal returns before the pool is entered. No state
 * is kept here between calls, so the headers are probed again each time.
 */
#include "core/cutdown/memory_budget.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/error.hpp"
#include "core/os/system.hpp"
#include "core/structure/analyse.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/stem_roles.hpp"

namespace vorn::cutdown {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kLeastBudget = 2 * kGiB;
constexpr std::uint64_t kMostBudget = 6 * kGiB;
// A probe that reads no rate is taken at the studio's usual one.
constexpr std::uint32_t kAssumedRate = 48'000;
// A set this large is merged into one record per role, of which there are at most nine.
constexpr std::uint64_t kGroupedRecords = 9;
// Bytes per frame at the stems' rate: each stem's stereo frames and tables, and what the analysis holds besides;
// and bytes per analysis sample per stem.
constexpr std::uint64_t kBytesPerStemFrame = 8;
constexpr std::uint64_t kBytesPerFrame = 40;
constexpr std::uint64_t kBytesPerSignalSample = 4;

// Truncates to a whole count. The negated test sends NaN to 0 along with zero and negatives; 2^64
// is the first double past the range, where the cast would be undefined.
std::uint64_t whole_count(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Divides by 10^9, not 2^30, so the 6 GiB ceiling reads as "6.4 GB".
std::string gigabytes(std::uint64_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1'000'000'000.0);
}

std::optional<audio::AudioInfo> probed_info(const std::filesystem::path& path) {
  const auto container = audio::sniff_container(path);
  if (!container) return std::nullopt;
  auto probed = audio::probe_audio(path, *container);
  if (!probed) return std::nullopt;
  return probed->info;
}

}  // namespace

std::uint64_t estimate_analysis_memory(const structure::TrackStems& track) {
  std::vector<std::string> names;
  names.reserve(track.stems.size());
  // The names are shortened as a set, since a shared prefix shows only across all of them;
  // `shortened[i]` must stay in step with `stems[i]`.
  for (const auto& stem : track.stems) names.push_back(stem.name);
  const auto shortened = structure::strip_shared_leading_words(names);

  std::uint64_t kept = 0;
  std::uint32_t rate = 0;
  double longest = 0.0;
  for (std::size_t i = 0; i < track.stems.size(); ++i) {
    if (structure::stem_role_from_name(shortened[i]) == structure::kRoleSkip) continue;
    // Counted before the probe, so a stem with an unreadable header still adds its bytes per
    // frame, though no rate or length.
    ++kept;
    const auto info = probed_info(track.stems[i].path);
    if (!info) continue;
    // The first rate found stands for the whole set.
    if (rate == 0) rate = info->sample_rate.value_or(kAssumedRate);
    longest = std::max(longest, info->duration_secs.value_or(0.0));
  }
  if (rate == 0) rate = 1;
  const std::uint64_t records = kept < structure::kGroupedStems ? kept : kGroupedRecords;
  const std::uint64_t frames = whole_count(static_cast<double>(rate) * longest);
  const std::uint64_t samples = whole_count(static_cast<double>(structure::kAnalysisRate) * longest);
  // Four records of 180 s at 48 kHz make 8,640,000 frames at 4 * 8 + 40 = 72 bytes, about 622 MB
  // before the analysis signals are added.
  return (kBytesPerStemFrame * records + kBytesPerFrame) * frames + kBytesPerSignalSample * records * samples;
}

std::uint64_t analysis_memory_budget(std::optional<std::uint64_t> total_memory) {
  if (!total_memory) return kMostBudget;
  // Dividing first keeps the product from overflowing. 8 GiB gives about 4.8 GiB, and from 10 GiB
  // up the ceiling holds.
  return std::clamp(3 * (*total_memory / 5), kLeastBudget, kMostBudget);
}

Result<void> check_memory_budget(std::uint64_t need, std::uint64_t budget) {
  if (need <= budget) return {};
  return std::unexpected(message_error(
      "This track would need about " + gigabytes(need) + " of memory for Cutdowns, more than the " + gigabytes(budget) +
      " Vorn allows itself on this computer. Group the stems first (Send stems, grouped), then make cutdowns from "
      "those."));
}

Result<AnalysedTrack> analyse_with_memory_budget(const structure::TrackStems& track,
                                                 const std::optional<std::filesystem::path>& cache_folder,
                                                 const std::atomic<bool>& cancel, const NewShapeMeasure& new_measure,
                                                 CutdownPool& pool) {
  VORN_TRY(check_memory_budget(estimate_analysis_memory(track), analysis_memory_budget(os::total_memory_bytes())));
  // The stage holds `new_measure` by reference and calls it for a new measure each time it runs,
  // so the caller's object must outlive the analysis.
  const auto stages = structure::structure_stages(
      [&new_measure](const structure::StructureMap& map, const structure::StemAudioSet& set) {
        return stem_render_profiles(map, set, new_measure());
      });
  return run_on_cutdown_pool([&] { return structure::structure_map_for(track, cache_folder, cancel, stages); }, pool);
}

}  // namespace vorn::cutdown
