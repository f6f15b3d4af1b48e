#include "core/check/null_tests.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/audio/null_test.hpp"
#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/check/cutdown_folder.hpp"
#include "core/check/file_rules.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

std::string_view file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.find_last_of("/\\");
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

// A file's name without its extension: up to the last dot, unless that dot is the first character (or the name is
// "..", or has no dot), when the name is taken whole.
std::string_view name_without_extension(std::string_view name) {
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The first of the track's found files, entries and files in order, named exactly as the cutdown folder is.
std::optional<std::string> cutdown_mix(const TrackVersions& track, std::string_view folder) {
  for (const auto& found : track.found) {
    for (const auto& file : found.files) {
      if (name_without_extension(file_name_of(file)) == folder) return file;
    }
  }
  return std::nullopt;
}

fs::path under_root(const fs::path& root, std::string_view rel_path) {
  return root / fs::path(std::u8string(rel_path.begin(), rel_path.end()));
}

std::string expected_text(const NullRule& rule) {
  return fmt::format("residual at most {} dB", decimals(rule.max_residual_db, 0));
}

// The residual's figures go no lower than this: what a residual of digital silence measures.
constexpr double kResidualFloorDbfs = -240.0;

// One test's outcome as a result: the residual, the mix it was measured against, where a failed one first differs
// and the first of its notes.
NewResult result_of_test(const NullTestJob& job, const TrackVersions& track, const audio::NullResult& measured,
                         const NullRule& rule) {
  std::string evidence = measured.residual_db
                             ? fmt::format("{} stems against {}: {} dB left over (relative to the mix).",
                                           job.stems.size(), measured.mix, decimals(*measured.residual_db, 1))
                             : std::string("The mix is silent.");
  const bool passed = measured.passed == true;
  if (!passed && !measured.differences.empty()) {
    evidence += fmt::format(" First difference at {}.", clock_text(measured.differences.front().start_secs));
  }
  if (!measured.notes.empty()) evidence += " " + measured.notes.front();
  // A silent mix with silent stems leaves nothing to compare: the test couldn't measure, which is no failure of the
  // delivery, yet no pass either. Stems that play against a silent mix plainly don't add up to it: a mix rendered
  // as silence beside good stems fails, or such a delivery would pass.
  const bool nothing_to_compare = !measured.residual_db && measured.residual_peak_dbfs <= kResidualFloorDbfs;
  const Outcome outcome = passed ? Outcome::Pass : nothing_to_compare ? Outcome::NotChecked : Outcome::Fail;
  return NewResult{.rule = RuleId::NullTest,
                   .outcome = outcome,
                   .subject = job.subject,
                   .track = track.track,
                   .expected = expected_text(rule),
                   .found = measured.residual_db ? fmt::format("{} dB", decimals(*measured.residual_db, 1)) : "n/a",
                   .evidence = std::move(evidence)};
}

}  // namespace

TrackPairing pair_stems_with_mixes(const TrackVersions& track, std::span<const FileFacts> files) {
  const std::optional<std::string> full_mix = full_mix_file(track, files);
  TrackPairing pairing;
  for (auto& [folder, stems] : group_stems_by_cutdown_folder(track.stems)) {
    if (folder.empty()) {
      if (full_mix) pairing.jobs.push_back(NullTestJob{track.track, *full_mix, std::move(stems)});
    } else if (auto mix = cutdown_mix(track, folder)) {
      pairing.jobs.push_back(NullTestJob{fmt::format("{} ({})", track.track, folder), *mix, std::move(stems)});
    }
  }
  if (pairing.jobs.empty()) {
    pairing.unpaired =
        full_mix ? fmt::format("{}'s stems are cutdowns' stems with no cutdown of their name to test them against.",
                               track.track)
                 : fmt::format("{} has stems but no full mix to test them against.", track.track);
  }
  return pairing;
}

namespace {

// A `nullTest` result of a test that ran: pass or fail.
void record_null_test_result(ResultRecorder& recorder, NewResult result) {
  result.rule = RuleId::NullTest;
  result.measured = true;
  recorder.record_result(std::move(result));
}

// A `nullTest` result of a test that couldn't be made or couldn't run.
void record_null_test_not_checked(ResultRecorder& recorder, NewResult result) {
  result.rule = RuleId::NullTest;
  result.outcome = Outcome::NotChecked;
  result.measured = true;
  recorder.record_result(std::move(result));
}

}  // namespace

Result<std::vector<TrackNull>> run_null_tests(const NullTestStage& stage, ResultRecorder& recorder) {
  const auto total = static_cast<std::uint64_t>(
      std::ranges::count_if(stage.tracks, [](const TrackVersions& track) { return !track.stems.empty(); }));
  std::vector<TrackNull> tested;
  std::uint64_t done = 0;
  for (const auto& track : stage.tracks) {
    if (track.stems.empty()) continue;
    if (stage.cancel.load()) return std::unexpected(cancelled());
    if (stage.events) stage.events(progress::check_event::NullTest{track.track, done, total});

    const TrackPairing pairing = pair_stems_with_mixes(track, stage.files);
    if (pairing.jobs.empty()) {
      record_null_test_not_checked(recorder, {.subject = track.track,
                                              .track = track.track,
                                              .expected = expected_text(stage.rule),
                                              .found = "no full mix",
                                              .evidence = pairing.unpaired});
    }
    for (const auto& job : pairing.jobs) {
      std::vector<fs::path> stems;
      stems.reserve(job.stems.size());
      for (const auto& stem : job.stems) stems.push_back(under_root(stage.root, stem));
      auto measured = audio::run_null_test(under_root(stage.root, job.mix), stems, stage.rule.max_residual_db,
                                           audio::kNullTimelinePoints, stage.cancel);
      if (!measured) {
        if (measured.error().is<error::Cancelled>()) return std::unexpected(std::move(measured.error()));
        record_null_test_not_checked(recorder, {.subject = job.subject,
                                                .track = track.track,
                                                .expected = expected_text(stage.rule),
                                                .found = "couldn't run",
                                                .evidence = core_error_message(measured.error())});
        continue;
      }
      record_null_test_result(recorder, result_of_test(job, track, *measured, stage.rule));
      tested.push_back(TrackNull{track.track, std::move(*measured)});
    }
    ++done;
  }
  if (total > 0 && stage.events) stage.events(progress::check_event::NullTest::finished(total));
  return tested;
}

}  // namespace vorn::delivery
