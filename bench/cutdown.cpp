// The Cutdowns screen's first look at a track: the track folder analysed on the Cutdowns pool within the memory
// budget, then the track map with the candidate edits of each asked length searched and ranked, as the preview
// command builds it with no past choices. It prints the track map's JSON on standard output, one line, and one line
// on standard error with the seconds the analysis and the search took and the process's peak memory.
//
// Then each length's edit is made as a delivery makes it (find edits on the full, instrumental and underscore
// mixes, with the join detector the build ships unless VORN_JUDGE is "0"), and one line per length on standard
// error gives the place of the made edit among those offered, the seconds find edits took, and how many of its joins
// the detector hears. Without the detector the made edit is judged afterwards by the same detector, outside the
// timing, so that the two runs can be compared. The last line adds the seconds and the heard joins up; it exits
// with 3 when the detector is on and a made edit has a join it hears.
//
//   bench_cutdown FOLDER [LENGTH...]      (lengths in seconds; 60 30 15 when none is given)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/join_detector.hpp"
#include "core/edits/listening.hpp"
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

// How many joins of the made edit's full mix `detector` hears; none without a full mix.
std::optional<std::size_t> heard_afterwards(const edits::JoinDetector& detector, const edits::MadeCutdown& made) {
  if (!made.renders) return std::nullopt;
  const auto full = std::find_if(made.renders->begin(), made.renders->end(),
                                 [](const edits::MadeRender& r) { return r.mix == "full"; });
  if (full == made.renders->end()) return std::nullopt;
  std::size_t heard = 0;
  for (const auto& join : made.joins) {
    const auto p = edits::judge_join_at(detector, full->audio, full->audio.size() / 2, made.rate, join.time);
    if (p && *p > detector.line) ++heard;
  }
  return heard;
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
  const double preview_seconds = seconds_since(start);

  // Each length's edit made as a delivery makes it, with the detector the build ships (unless switched off).
  const fs::path models = shipped_beat_model().parent_path();
  edits::set_join_detector_dir(models);
  const auto detector = edits::join_detector();
  const auto judge = detector ? detector : [&]() -> std::shared_ptr<const edits::JoinDetector> {
    auto loaded = edits::load_join_detector(models);
    return loaded ? std::make_shared<const edits::JoinDetector>(std::move(*loaded)) : nullptr;
  }();
  const edits::JoinDetectorListener listener(detector);
  const auto& prepared = planner.prepared(cutdown::spectral_shape_measures());
  const edits::FindEditsData data{.source = cutdown::RenderSource{prepared, planner.stems(), &planner.tails()},
                                  .cancel = nullptr,
                                  .memory = nullptr,
                                  .memory_budget = std::nullopt};
  double find_seconds = 0;
  std::size_t heard_total = 0;
  std::size_t made_count = 0;
  for (const double length : lengths) {
    const edits::EditSearch search = edits::ranked_candidates(planner, length, edits::ChoicePreferences{}).search;
    const auto find_start = Clock::now();
    const edits::MadeCutdown made =
        edits::find_edits(data, planner, planner.similarity(), planner.stems().rate, search, listener);
    const double seconds = seconds_since(find_start);
    find_seconds += seconds;
    if (made.refused) {
      std::fprintf(stderr, "%s: %g s: no edit (%s), find edits %.2f s\n", folder.c_str(), length, made.refused->c_str(),
                   seconds);
      continue;
    }
    ++made_count;
    std::optional<std::size_t> heard;
    if (made.judge) {
      heard = static_cast<std::size_t>(std::count_if(made.judge->joins.begin(), made.judge->joins.end(),
                                                     [](const edits::HeardMoment& m) { return m.heard; }));
    } else if (judge) {
      heard = heard_afterwards(*judge, made);
    }
    if (heard) heard_total += *heard;
    const std::string heard_text = heard ? std::to_string(*heard) : std::string("not judged");
    std::fprintf(stderr, "%s: %g s: edit %llu of those offered, %zu joins, heard %s, find edits %.2f s%s\n",
                 folder.c_str(), length, static_cast<unsigned long long>(made.candidate_rank), made.joins.size(),
                 heard_text.c_str(), seconds, detector ? "" : " (judged afterwards)");
  }
  std::fprintf(stderr, "%s: detector %s, %zu edits made, find edits %.2f s in all, %zu joins heard\n", folder.c_str(),
               detector ? "on" : "off", made_count, find_seconds, heard_total);
  std::fprintf(stderr,
               "%s: %zu stems, %zu bars, lengths %zu, analysis %.2f s, search %.2f s, total %.2f s, "
               "peak memory %.0f MB\n",
               folder.c_str(), planner.stems().stems.size(),
               planner.map().bars.size() - (planner.map().bars.empty() ? 0 : 1), lengths.size(), analysis_seconds,
               search_seconds, preview_seconds, peak_memory_mb());
  return detector && heard_total > 0 ? 3 : 0;
}
