// The Cutdowns screen's first look at a track: the track folder analysed on the Cutdowns pool within the memory
// budget, then the track map with the candidate edits of each asked length searched and ranked, as the preview
// command builds it with no past choices. It prints the track map's JSON on standard output, one line, and one line
// on standard error with the seconds the analysis and the search took and the process's peak memory.
//
//   bench_cutdown FOLDER [LENGTH...]      (lengths in seconds; 60 30 15 when none is given)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preview.hpp"
#include "core/structure/track_stems.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::peak_memory_mb;
using vorn::bench::seconds_since;
using vorn::bench::shipped_beat_model;
namespace cutdown = vorn::cutdown;
namespace edits = vorn::edits;
namespace structure = vorn::structure;

int usage() {
  std::fprintf(stderr, "usage: bench_cutdown FOLDER [LENGTH...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const fs::path folder = argv[1];
  std::vector<double> lengths;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const double length = std::strtod(argv[i], &end);
    if (end == argv[i] || *end != 0) return usage();
    lengths.push_back(length);
  }
  if (lengths.empty()) lengths = {60, 30, 15};

  vorn::analysis::set_beats_model_path(shipped_beat_model());
  const auto start = Clock::now();
  const std::atomic<bool> cancel{false};
  auto track = cutdown::analyse_with_memory_budget(structure::collect_track_stems(folder), std::nullopt, cancel,
                                                   cutdown::spectral_shape_measures());
  const double analysis_seconds = seconds_since(start);
  if (!track) {
    std::fprintf(stderr, "%s: %s\n", folder.c_str(), core_error_message(track.error()).c_str());
    return 1;
  }
  const edits::CutdownPlanner planner(std::move(*track));

  const auto search_start = Clock::now();
  const auto map = edits::cutdown_preview_map(planner, lengths, edits::ChoicePreferences{});
  const double search_seconds = seconds_since(search_start);
  if (!map) {
    std::fprintf(stderr, "%s: %s\n", folder.c_str(), core_error_message(map.error()).c_str());
    return 1;
  }
  const auto text = edits::track_map_json(*map);
  if (!text) {
    std::fprintf(stderr, "%s: the track map could not be written\n", folder.c_str());
    return 1;
  }
  std::printf("%s\n", text->c_str());
  std::fprintf(stderr,
               "%s: %zu stems, %zu bars, lengths %zu, analysis %.2f s, search %.2f s, total %.2f s, "
               "peak memory %.0f MB\n",
               folder.c_str(), planner.stems().stems.size(),
               planner.map().bars.size() - (planner.map().bars.empty() ? 0 : 1), lengths.size(), analysis_seconds,
               search_seconds, seconds_since(start), peak_memory_mb());
  return 0;
}
