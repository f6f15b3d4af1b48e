#pragma once

// The session build: carries a plan (core/daw/plan.hpp) out inside a hidden partial folder beside the output
// folder — every track converted or copied and proved right after writing, the picture and MIDI copied and
// compared, the report, the manifests and the build record written — and gives the folder its final name only when
// everything is written, verified and on the disk. A failure or a Stop leaves no folder under the final name.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/progress/channel.hpp"
#include "core/session/record.hpp"

namespace vorn::session {

// What tells that a source changed while it was read: its last-write time and its size, as the file system keeps
// them (the standard library's clock ends in 2262, and a file dated later would have no facts to compare).
struct SourceFacts {
  std::int64_t modified_unix = 0;
  std::uint32_t modified_nanos = 0;
  std::uint64_t size = 0;
  bool operator==(const SourceFacts&) const = default;
};

// The facts of `path` now; none when they can't be read.
std::optional<SourceFacts> source_facts(const std::filesystem::path& path);

// Fails with "the original changed while it was being read. Try again once it's finished saving" when the facts
// of `path` differ from `before`, also when only one of the two could be read; passes when neither could.
Result<void> check_source_unchanged(const std::optional<SourceFacts>& before, const std::filesystem::path& path);

// One track's file as written and proved; its length and channels as its header tells.
struct TrackFile {
  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
  // BLAKE3 of the written file: `write_track_file` takes it only for a plain copy, `bounce_item` always.
  std::optional<std::string> hash;
  std::uint64_t clipped = 0;  // samples over full scale that the file's 16 or 24 bits hold clipped

  bool operator==(const TrackFile&) const = default;
};

// Copies or converts one track into folder/track.file at `sample_rate` and `format` and proves it: right rate,
// format and length by its header, a plain copy identical to its source by digest ("the copy doesn't match the
// original"), and the source unchanged while it was read. Errors come bare, without the track's context.
Result<TrackFile> write_track_file(const daw::BuildItem& track, const std::filesystem::path& folder,
                                   std::uint32_t sample_rate, audio::SampleFormat format,
                                   const std::atomic<bool>& cancel);

// What the bounces of every track of one build share.
struct BounceJob {
  const std::filesystem::path& partial;
  std::uint32_t sample_rate;
  audio::SampleFormat format;
  const std::atomic<bool>& cancel;
  std::atomic<std::uint64_t>& finished;  // tracks bounced so far, counted by each bounce
  std::uint64_t total;                   // tracks in the build
  const progress::ProgressChannel& progress;
};

// Makes one track's output file in `partial` and proves it: right rate, format and length by its header, its
// digest taken, a plain copy identical to its source, and the source unchanged (last-write time and size) while it
// was read. Then counts it in `finished` and sends the `file` message. Failures read "{sourceRel}: {sentence}";
// a Stop is the cancelled error alone. Safe to run for different tracks at once.
Result<TrackFile> bounce_item(const daw::BuildItem& track, const BounceJob& job);

struct BuildOutcome {
  std::uint64_t verified = 0;  // tracks proved right after writing: all of them
  std::filesystem::path out_dir;
  std::optional<std::filesystem::path> session_path;
  std::filesystem::path report_path;
  std::filesystem::path report_pdf_path;
  std::uint64_t files = 0;  // tracks
  std::uint64_t bytes = 0;  // every file the record lists

  bool operator==(const BuildOutcome&) const = default;
};

// A run that writes everything in a hidden partial folder and renames that into place only at the end.
struct StagedRun {
  const std::filesystem::path& root;     // the scanned folder the sources are in
  const std::filesystem::path& partial;  // exists, beside the final place
  const std::filesystem::path& parent;   // the folder the finished one is renamed into
  const std::atomic<bool>& cancel;
  const progress::ProgressChannel& progress;
};

// Carries the plan out in `partial` (which exists and holds the audio folder) and renames it to the output folder
// in `parent` (`outDir`, or the next free name when `outDir` has appeared since planning or is taken by another
// writer before the rename, with what names the folder written for that name). Tracks run on a pool of
// its own; the first failed track in plan order ends the run. Sends `started`, one `file` per track and
// `finishing`. Leaves `partial` to its caller on failure.
Result<BuildOutcome> build_run(const daw::BuildPlan& plan, const StagedRun& run);

// The whole build of a plan: checks the output folder's parent and its free space, makes the partial folder with
// the DAW's audio folder, runs `build_run` and removes the partial folder when it fails. Writes nothing before
// those checks pass.
Result<BuildOutcome> build_session(const daw::BuildPlan& plan, const std::filesystem::path& root,
                                   const std::atomic<bool>& cancel, const progress::ProgressChannel& progress);

// Threads of a build's pool for `processors` logical processors (0 when unknown): one fewer, at least 1, at most 8.
unsigned build_pool_threads(unsigned processors);

}  // namespace vorn::session
