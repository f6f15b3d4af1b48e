// The structure analysis of whole tracks, as the Cutdowns feature runs it for a track it has no map of: the track
// folder's stems collected, decoded once by the per-stem pass on a lease of the parallel budget, and analysed
// with the beat model the build ships. For each folder it prints one line on standard output, the map's JSON
// form as the structure cache keeps it under "map", and one line on standard error with the folder, the seconds
// the pass and the analysis took and the process's peak memory so far.
//
//   bench_structure FOLDER...

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/base/parallel.hpp"
#include "core/structure/analyse.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map_json.hpp"
#include "core/structure/track_stems.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::peak_memory_mb;
using vorn::bench::seconds_since;
using vorn::bench::shipped_beat_model;
namespace structure = vorn::structure;

// The per-stem pass on a worker of a lease of the whole budget, as the cutdown jobs run it.
vorn::Result<structure::StemAudioSet> load_stems(const structure::TrackStems& track) {
  const vorn::ParallelLease lease = vorn::lease_threads(vorn::parallel_budget());
  vorn::Result<structure::StemAudioSet> set = std::unexpected(vorn::internal_error("the stem pass didn't run"));
  VORN_TRY(lease.run_each(1, [&](std::size_t) { set = structure::analyse_stems_parallel(track); }));
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_structure FOLDER...\n");
    return 2;
  }
  vorn::analysis::set_beats_model_path(shipped_beat_model());
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path folder = argv[i];
    const auto start = Clock::now();
    const structure::TrackStems track = structure::collect_track_stems(folder);
    auto set = load_stems(track);
    const double pass_seconds = seconds_since(start);
    if (!set) {
      std::fprintf(stderr, "%s: %s\n", folder.c_str(), core_error_message(set.error()).c_str());
      status = 1;
      continue;
    }
    const auto analysis_start = Clock::now();
    const auto map = structure::analyse_structure(*set);
    const double analysis_seconds = seconds_since(analysis_start);
    if (!map) {
      std::fprintf(stderr, "%s: %s\n", folder.c_str(), core_error_message(map.error()).c_str());
      status = 1;
      continue;
    }
    const auto text = vorn::json::write_compact(*map);
    if (!text) {
      std::fprintf(stderr, "%s: %s\n", folder.c_str(), text.error().message.c_str());
      status = 1;
      continue;
    }
    std::printf("%s\n", text->c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %zu stems, %zu bars, stem pass %.2f s, analysis %.2f s, peak memory %.0f MB\n",
                 folder.c_str(), set->stems.size(), structure::bar_count(*map), pass_seconds, analysis_seconds,
                 peak_memory_mb());
  }
  return status;
}
