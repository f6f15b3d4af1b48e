// One 60-second cutdown of whole tracks rendered as the Cutdowns feature renders it: the track folder analysed on
// the Cutdowns pool within the memory budget, its three mixes prepared, and a two-run edit (the song's opening
// half a minute, then its last bars up to its own ending) rendered in every mix with its joins checked and
// retried. For each folder it prints one line on standard error with the seconds each step took, the render's
// passes, its estimated peak per pass, whether the mixes rendered in turn, and the process's peak memory so far.
//
//   bench_cutdown_render FOLDER...

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/pool.hpp"
#include "core/structure/track_stems.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::peak_memory_mb;
using vorn::bench::seconds_since;
using vorn::bench::shipped_beat_model;
namespace cutdown = vorn::cutdown;
namespace structure = vorn::structure;

constexpr double kLength = 60.0;

// The first bar boundary at or after `seconds` past bar `from`, or the last one.
std::uint64_t boundary_after(const structure::StructureMap& map, std::uint64_t from, double seconds) {
  std::uint64_t b = from;
  while (b + 1 < map.bars.size() && map.bars[b] - map.bars[from] < seconds) ++b;
  return b;
}

// The opening half of the length, then the bars before the last boundary that make up the rest.
cutdown::Candidate sixty_second_edit(const structure::StructureMap& map) {
  cutdown::Candidate candidate;
  const std::uint64_t last = map.bars.size() - 1;
  const std::uint64_t head_end = boundary_after(map, 0, kLength / 2);
  std::uint64_t tail_start = last;
  while (tail_start > head_end && map.bars[last] - map.bars[tail_start] < kLength - map.bars[head_end]) --tail_start;
  candidate.segments = {{0, head_end}};
  if (tail_start < last) candidate.segments.emplace_back(tail_start, last);
  const std::size_t joins = candidate.segments.size() - 1;
  candidate.join_q.assign(joins, 1.0);
  candidate.lead_shift.assign(joins, 0.0);
  candidate.drum_shift.assign(joins, 0.0);
  candidate.carry.assign(joins, cutdown::CarryFlags{});
  candidate.kind = "head + ending";
  candidate.end_kind = "real";
  return candidate;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_cutdown_render FOLDER...\n");
    return 2;
  }
  vorn::analysis::set_beats_model_path(shipped_beat_model());
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path folder = argv[i];
    const auto start = Clock::now();
    const std::atomic<bool> cancel{false};
    auto track = cutdown::analyse_with_memory_budget(structure::collect_track_stems(folder), std::nullopt, cancel,
                                                     cutdown::spectral_shape_measures());
    const double analysis_seconds = seconds_since(start);
    if (!track) {
      std::fprintf(stderr, "%s: %s\n", folder.c_str(), core_error_message(track.error()).c_str());
      status = 1;
      continue;
    }
    if (track->map.bars.size() < 2) {
      std::fprintf(stderr, "%s: no bars to cut on\n", folder.c_str());
      status = 1;
      continue;
    }
    const auto prepare_start = Clock::now();
    cutdown::PreparedStemsSlot slot;
    const cutdown::PreparedStems& prepared =
        cutdown::prepared_stems(slot, track->map, track->stems, track->roles, cutdown::spectral_shape_measures());
    const double prepare_seconds = seconds_since(prepare_start);

    cutdown::TailCache tails;
    const cutdown::RenderSource source{prepared, track->stems, &tails};
    const cutdown::Candidate candidate = sixty_second_edit(track->map);
    const auto render_start = Clock::now();
    const cutdown::CandidateRenders renders = cutdown::run_on_cutdown_pool([&] {
      return cutdown::render_candidate(source, track->map, track->stems.rate, candidate, kLength,
                                       std::vector<double>(candidate.segments.size() - 1, 1.0), true);
    });
    const double render_seconds = seconds_since(render_start);
    std::string notes;
    for (const std::string& note : renders.notes) notes += (notes.empty() ? "" : "; ") + note;
    std::fprintf(stderr,
                 "%s: %zu stems, %zu mixes, %zu joins, analysis %.2f s, prepare %.2f s, render %.2f s (%s%s%s), "
                 "pass estimate %.0f MB%s, peak memory %.0f MB\n",
                 folder.c_str(), track->stems.stems.size(), renders.renders.size(), candidate.segments.size() - 1,
                 analysis_seconds, prepare_seconds, render_seconds, renders.clean ? "clean" : "not clean",
                 notes.empty() ? "" : ": ", notes.c_str(), static_cast<double>(renders.pass_bytes) / 1e6,
                 renders.mixes_in_turn ? " in turn" : "", peak_memory_mb());
  }
  return status;
}
