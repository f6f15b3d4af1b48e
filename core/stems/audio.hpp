#pragma once

// The audio work of a stems delivery: each chosen track copied or converted and proved, each copy laid out from
// bar 1 to the common length, the per-track files summed clean into grouped stems and alternate mixes with a
// report of where the sum goes over full scale, and the same report worked out from the original sources before
// anything is written.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// What one track's copy holds, as its header tells.
struct StemCopy {
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
  std::uint64_t clipped = 0;  // samples over full scale, held clipped by a 16- or 24-bit copy

  bool operator==(const StemCopy&) const = default;
};

// Copies or converts one track of the copy plan into work_folder/item.file at `rate` and `format`, the way a
// session build does: the header checked, a plain copy compared with its source by digest ("the copy doesn't
// match the original"), and the source's last-write time unchanged while it was read ("the original changed
// while it was being read. Try again once it's finished saving"). Fails with `CoreError::Cancelled` when the flag
// is already set. Errors come without the track's context; the caller adds its `sourceRel`.
Result<StemCopy> copy_stem_track(const daw::BuildItem& item, std::uint32_t rate, audio::SampleFormat format,
                                 const std::filesystem::path& work_folder, const std::atomic<bool>& cancel);

// A file a stems run writes, or a sum it only measures.
struct StemOutput {
  std::uint16_t channels;
  std::uint32_t rate;
  audio::SampleFormat format;
  std::string_view name;  // the file's description, and what a sum's report calls it
  std::uint64_t frames;
};

// Writes `target` as a new WAV of exactly `padded.frames` frames at its rate and format, with no time reference
// and `padded.name` as its description: `lead_frames` of silence, then the audio of `copy` (a WAV at that rate
// with `padded.channels` channels) cut where the target ends, then silence to the end. The cancel flag is read
// before every block of the copy (`CoreError::Cancelled`). The target appears only when complete; on any failure
// nothing is left under its name.
Result<void> pad_track_part(const std::filesystem::path& copy, const std::filesystem::path& target,
                            std::uint64_t lead_frames, const StemOutput& padded, const std::atomic<bool>& cancel);

// Adds the WAVs of `inputs` up sample by sample, with no gain change or processing, into `output`: `mix.channels`
// channels at the mix's rate and format, `mix.frames` long (shorter inputs end in silence, longer ones are cut).
// Every input must already be at the mix's rate. A mono input goes to every channel; a wider input feeds the mix's
// channels one to one. The report measures the sum before it is written: 16- and 24-bit files clip where it goes
// over full scale, 32-bit float files keep it. `file` of the report is the output's file name. Fails with
// `CoreError::Cancelled` (read before every block) or the reading or writing error; nothing is left under the
// output's name then.
Result<StemSum> render_stem_mix(std::span<const std::filesystem::path> inputs, const std::filesystem::path& output,
                                const StemOutput& mix, const std::atomic<bool>& cancel);

// One original source of a sum yet to be made: the file as the scan found it, in any format and at any rate, and
// where it starts in frames of the sum's rate, and the linear gain its samples take before they are added.
struct StemSource {
  std::filesystem::path path;
  std::uint64_t lead_frames = 0;
  float gain = 1.0f;
};

// The report `render_stem_mix` would give for the sum of `sources`, worked out without writing anything: each
// source decoded and brought to the mix's rate as a conversion would, placed after its lead. `file` is empty; the
// mix's format chooses the wording of `said` only.
Result<StemSum> measure_stem_sum(std::span<const StemSource> sources, const StemOutput& mix,
                                 const std::atomic<bool>& cancel);

// Whether one of the words of `name` (runs of letters and digits, lower-cased) names hand percussion: "udu",
// "conga", "shaker", "percussion" and the like.
bool names_percussion(std::string_view name);

}  // namespace vorn::stems
