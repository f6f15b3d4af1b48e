#pragma once

// Carrying out a plan: every planned file of the copy made inside the folder being built, the delivery's other
// files copied, and the marker written last. The delivery is only read.
//
//   apply_fix_plan(plan, events, total, folder, cancel)   the whole copy
//   fix_one_file(plan, file, folder, cancel)              one planned file
//   write_gained_copy(input, output, gain_db, format, cancel)
//   rename_over(from, to)
//   probed_frames(path)

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/fix/records.hpp"
#include "core/progress/fix.hpp"

namespace vorn::fix {

// Where the progress of a run goes; may be empty.
using FixEventSink = std::function<void(const progress::FixEvent&)>;

// Makes every planned file (non-sums first, then sums, each announced by a `file` message), copies the extras,
// removes ".vorn/work" and writes the marker. The first failure ends the job; what was made stays in `folder`
// for the caller to remove with it.
Result<void> apply_fix_plan(const FixPlan& plan, const FixEventSink& events, std::uint64_t total,
                            const std::filesystem::path& folder, const std::atomic<bool>& cancel);

// Makes one planned file: a byte copy proved by its hash, a conversion with an optional gain (a WAV source's
// markers, tags and other chunks of the recording carried into it), or a clean sum of
// other planned files (inputs at another rate brought to the sum's rate first); then its tags, written to a copy
// whose audio is proved unchanged.
Result<void> fix_one_file(const FixPlan& plan, const PlannedFile& file, const std::filesystem::path& folder,
                          const std::atomic<bool>& cancel);

// Writes `output` as a WAV in `format` holding every sample of `input` times 10^(gain_db/20), dithered at 16 and
// 24 bits, with the input's rate, channels and time reference. Answers how many samples the gain took over full
// scale, which 16 and 24 bits hold clipped (none at 32-bit float).
Result<std::uint64_t> write_gained_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                        double gain_db, audio::SampleFormat format, const std::atomic<bool>& cancel);

// Renames a file over another; a failure is an I/O error naming `to`.
Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// The frame count the probe reports, 0 when it has none.
Result<std::uint64_t> probed_frames(const std::filesystem::path& path);

// The bytes the copy will take at most: byte copies and extras by their size, conversions and sums by their
// frames, rate, channels and sample width, plus the work files of sums. Used to refuse a run whose destination
// hasn't the room before anything is written.
Result<std::uint64_t> estimated_copy_bytes(const FixPlan& plan);

}  // namespace vorn::fix
