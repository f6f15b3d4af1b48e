#pragma once

// The 60, 30 and 15 second versions Make it pass makes from a track's stems when a delivery lacks them: the stems
// analysed, the best edit of that length delivered, and its Full mix written as a WAV in the job's work folder,
// where the fixed copy takes it from. Make it pass can't reach the cutdowns itself; the program hands it these two
// as its cutdown maker.
//
//   make_cut_version(job, track, kind)     the made version, or nothing with the reason kept in the job
//   cut_version_failure(job, track, kind)  the latest reason kept for that track and length

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edits/preferences.hpp"
#include "core/fix/records.hpp"
#include "core/spec/version_kind.hpp"
#include "core/verdict/report.hpp"

namespace vorn::cutdown_delivery {

// The reasons cut versions couldn't be made, keyed by track and length ("Song:30"), kept for the planner to ask
// after the maker gave nothing. Shared by the calls of one job, on any thread.
class CutVersionFailures {
 public:
  void push(std::string key, std::string message);
  // The message pushed last under `key`.
  [[nodiscard]] std::optional<std::string> latest(std::string_view key) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// What one Make it pass job gives the maker.
struct CutVersionJob {
  std::filesystem::path root;                         // the delivery, which the tracks' paths are relative to
  std::filesystem::path work_folder;                  // where the versions are written; made when missing
  std::optional<std::filesystem::path> cache_folder;  // of structure maps, when there is one
  std::optional<std::string> naming_pattern;          // the spec's file-naming pattern
  edits::ChoicePreferences preferences;               // learnt from the user's choices
  const std::atomic<bool>* cancel = nullptr;          // raised: stop, and keep nothing half made
  std::shared_ptr<CutVersionFailures> failures;       // where the reasons are kept; none keeps none
};

// The length in seconds of a cut version kind: 60, 30 or 15; none for another kind.
[[nodiscard]] std::optional<int> cut_version_seconds(delivery::VersionKind kind);

// The folder of the fixed delivery a track's made versions go in (forward slashes, empty for the top): that of its
// first found full mix, else the folder above the outermost folder named as stems over its first stem, else the
// folder above the first stem's own.
[[nodiscard]] std::string cut_version_folder(const delivery::TrackVersions& track);

// Where the `seconds` version of `track` is rendered in the job's work folder: "{trackKey}-{seconds}-{tag}.wav", the
// tag a digest of the delivery's folder and the track key. Every Make it pass plan shares the work folder, so two
// deliveries with a track of one name never write one file, and the key is cut short before the length is.
[[nodiscard]] std::filesystem::path cut_version_work_path(const CutVersionJob& job,
                                                          const delivery::TrackVersions& track, int seconds);

// Makes the missing `kind` of `track` (at `cut_version_work_path`) and gives the planned file
// whose rendered source it is, at "{folder}/{name}.wav" in the copy with the Full mix's cutdown name. Nothing for a
// kind that isn't a cut version; nothing with a reason pushed for a track of fewer than two stems, stems that can't
// be analysed, a length no edit passes, a write that fails or a stop (after which no version is left behind).
[[nodiscard]] std::optional<fix::PlannedFile> make_cut_version(const CutVersionJob& job,
                                                               const delivery::TrackVersions& track,
                                                               delivery::VersionKind kind);

// The reason kept last for the track and length of `kind`; nothing for another kind or when none was kept.
[[nodiscard]] std::optional<std::string> cut_version_failure(const CutVersionJob& job,
                                                             const delivery::TrackVersions& track,
                                                             delivery::VersionKind kind);

}  // namespace vorn::cutdown_delivery
