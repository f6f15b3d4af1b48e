/*
 * Produces a missing 60, 30 or 15 second version of a track from its stems and plans where the
 * file goes in the delivery. The stems are analysed, a planner is built on the result, and the
 * edit is rendered to a work file that the returned plan names as its source. Cancellation is
 * checked between these stages. Failures go as messages into a list shared through the job, where
 * they can be looked up later by track and length.
 */
#include "core/cutdown_delivery/cut_version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/blake3.hpp"
#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/cutdown/cutdown_wav.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/delivery.hpp"
#include "core/edits/planner.hpp"
#include "core/os/disk.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;
using delivery::VersionKind;

constexpr std::string_view kNoStems = "there are no stems for it to be edited from";
// The mix a cut version is: the whole arrangement.
constexpr std::string_view kFullMix = "full";

fs::path delivered_path(const fs::path& root, const std::string& rel) {
  // The text is taken as UTF-8 explicitly; a path built from plain char would be read in the
  // system's own encoding on Windows.
  return root / fs::path(std::u8string(rel.begin(), rel.end()));
}

std::string failure_key(const delivery::TrackVersions& track, int seconds) {
  // Writing and looking up a failure both build the key here, so they can't drift apart. A track
  // "Song" at 30 seconds gives "Song:30".
  return fmt::format("{}:{}", track.track, seconds);
}

bool named_as_stems(const fs::path& folder) {
  return ascii_lower(path_text(folder.filename())).find("stem") != std::string::npos;
}

// A job without a cancel flag can't be stopped.
bool stopped(const CutVersionJob& job) { return job.cancel != nullptr && job.cancel->load(); }

void remove_quietly(const fs::path& path) {
  // With an error code the call doesn't throw, so a file that was never written is no problem.
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

void CutVersionFailures::push(std::string key, std::string message) {
  const std::lock_guard lock(mutex_);
  entries_.emplace_back(std::move(key), std::move(message));
}

std::optional<std::string> CutVersionFailures::latest(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  // Entries are only appended, so searching from the back finds the newest message for the key. It
  // is copied out while the lock is held.
  const auto found = std::ranges::find(entries_.rbegin(), entries_.rend(), key,
                                       [](const auto& entry) -> std::string_view { return entry.first; });
  if (found == entries_.rend()) return std::nullopt;
  return found->second;
}

fs::path cut_version_work_path(const CutVersionJob& job, const delivery::TrackVersions& track, int seconds) {
  Blake3Hasher hasher;
  hasher.update(path_text(job.root));
  // The zero byte separates root and key, so "ab" with "c" and "a" with "bc" hash differently. The
  // length is given because a plain literal would end at the zero and add nothing.
  hasher.update(std::string_view("\0", 1));
  hasher.update(track.track_key);
  const std::string tag = blake3_hex(hasher.finalize()).substr(0, 12);
  // The same root, track and length lead to the same path each time, so a repeated job writes to
  // the same file.
  return job.work_folder / (safe_file_name(track.track_key, fmt::format("-{}-{}", seconds, tag)) + ".wav");
}

std::optional<int> cut_version_seconds(VersionKind kind) {
  switch (kind) {
    case VersionKind::Cut60: return 60;
    case VersionKind::Cut30: return 30;
    case VersionKind::Cut15: return 15;
    default: return std::nullopt;
  }
}

// Prefers the folder of the full mix. Without one it goes by the first stem and picks the folder
// that holds the stems folder.
std::string cut_version_folder(const delivery::TrackVersions& track) {
  fs::path folder;
  const auto full = std::ranges::find(track.found, VersionKind::FullMix, &delivery::FoundVersion::kind);
  if (full != track.found.end() && !full->files.empty()) {
    folder = fs::path(full->files.front()).parent_path();
  } else if (!track.stems.empty()) {
    const fs::path own = fs::path(track.stems.front()).parent_path();
    folder = own.parent_path();
    // The walk goes outwards and later matches overwrite earlier ones, so the outermost match
    // counts: "Song/Stems/Dry Stems/kick.wav" gives "Song". With no match the start value stands,
    // and "Song/Parts/kick.wav" gives "Song" too. The parents of a relative path end in the empty
    // path, which ends the loop.
    for (fs::path at = own; !at.empty(); at = at.parent_path()) {
      if (named_as_stems(at)) folder = at.parent_path();
    }
  }
  std::string text = path_text(folder);
  std::ranges::replace(text, '\\', '/');
  return text;
}

std::optional<fix::PlannedFile> make_cut_version(const CutVersionJob& job, const delivery::TrackVersions& track,
                                                 VersionKind kind) {
  const auto seconds = cut_version_seconds(kind);
  // Other kinds return without recording a failure, since they have no length to file it under.
  if (!seconds) return std::nullopt;
  const auto fail = [&](std::string message) -> std::optional<fix::PlannedFile> {
    if (job.failures != nullptr) job.failures->push(failure_key(track, *seconds), std::move(message));
    return std::nullopt;
  };
  if (track.stems.size() < 2) return fail(std::string(kNoStems));
  if (stopped(job)) return fail(core_error_message(cancelled()));

  structure::TrackStems stems;
  stems.title = track.track;
  for (const auto& rel : track.stems) {
    const fs::path path = delivered_path(job.root, rel);
    stems.stems.push_back(structure::StemFile{path, path_text(path.stem())});
  }
  // The analysis takes a reference to a flag, so a job without one gets this flag, which stays
  // false.
  static const std::atomic<bool> kNeverStopped{false};
  const std::atomic<bool>& cancel = job.cancel != nullptr ? *job.cancel : kNeverStopped;
  auto analysed =
      cutdown::analyse_with_memory_budget(stems, job.cache_folder, cancel, cutdown::spectral_shape_measures());
  // Checked before the analysis error, so that a stop is reported as a stop and not as unreadable
  // stems.
  if (stopped(job)) return fail(core_error_message(cancelled()));
  if (!analysed) return fail(fmt::format("its stems couldn't be read ({})", core_error_message(analysed.error())));
  const edits::CutdownPlanner planner(std::move(*analysed));

  const std::string name = cutdown::cutdown_file_stem(job.naming_pattern, track.track, static_cast<double>(*seconds),
                                                      cutdown::MixType::Full, planner.map());
  const fs::path out = cut_version_work_path(job, track, *seconds);
  if (auto made = os::make_folders(job.work_folder); !made) return fail(core_error_message(made.error()));

  // The length alone: Vorn's own first choice of edit.
  Choice choice;
  choice.length = static_cast<double>(*seconds);
  DeliveryTools tools;
  tools.cancel = job.cancel;
  auto made = cutdown::run_on_cutdown_pool(
      [&] { return cutdown_audition_job(planner, choice, kFullMix, out, job.preferences, tools); });
  if (stopped(job)) {
    // However far the edit got before the stop, no version of this job stays behind.
    remove_quietly(out);
    return fail(core_error_message(cancelled()));
  }
  if (!made) return fail(core_error_message(made.error()));

  const std::string folder = cut_version_folder(track);
  fix::PlannedFile planned;
  // An empty folder puts the file at the top of the delivery; joining regardless would give a path
  // starting with a slash.
  planned.out = folder.empty() ? name + ".wav" : fmt::format("{}/{}.wav", folder, name);
  planned.source = fix::source::Rendered{out};
  return planned;
}

// Gives the newest message for this track and length. Successful runs add no entry, so an earlier
// message remains.
std::optional<std::string> cut_version_failure(const CutVersionJob& job, const delivery::TrackVersions& track,
                                               VersionKind kind) {
  const auto seconds = cut_version_seconds(kind);
  if (!seconds || job.failures == nullptr) return std::nullopt;
  return job.failures->latest(failure_key(track, *seconds));
}

}  // namespace vorn::cutdown_delivery
