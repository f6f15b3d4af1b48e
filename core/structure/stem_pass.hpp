#pragma once

// The per-stem pass: the stems of a track decoded once, brought to one common rate as stereo frames, a stem that is
// really a mix of the others taken out, sets of 13 or more merged into one record per role, every record padded to
// one length, and a mono 22,050 Hz analysis signal made for each. The structure analysis reads the signals; the
// cutdown renderer keeps the stereo audio after `release_stem_audio` has freed them.
//
// Threads: the pass runs on one thread of the oneTBB arena it is called in and spreads its per-stem work (decoding,
// lead copies, the mix test's signals, the analysis signals) over that arena, whose waiting threads take part, so
// a one-thread arena does it all on the caller's thread. Callers run it on a worker of the pool they leased.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::structure {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;

  bool operator==(const StereoFrame&) const = default;
};

// A lead or vocal stem folded into a role group keeps its own mono signal for the lead-voice stage: its length,
// not padded, at the analysis rate.
struct LeadCopy {
  std::string name;
  std::vector<float> signal;
};

// One stem, or one role group of a grouped set.
struct StemAudio {
  std::string name;                // the stem's own name; for a group "vocal (3 tracks)"
  std::filesystem::path path;      // the stem's file; for a group its first stem's folder joined with "__group_vocal"
  std::vector<StereoFrame> audio;  // at the set's rate; every record of a returned set has as many frames
  std::vector<float> signal;       // (left + right) × 0.5 at the analysis rate; empty when restoring or released
  std::optional<std::vector<LeadCopy>> lead_copies;  // only on a group that took in a lead or vocal stem
  std::string role;                                  // a role word other than "skip"
};

struct StemAudioSet {
  std::string title;
  std::vector<StemAudio> stems;
  std::vector<std::filesystem::path> found;  // the stems taken out as mixes of the others, in record order
  // The stems taken out as copies of another stem, in listing order, each with its note (kind "copy"): summed
  // beside the stem they copy, their part would play twice.
  std::vector<OtherFile> copies;
  // The stems whose names make them no part of the music (a click, a count-in, a guide), in listing order, each
  // with its note (kind "skip"): left out of every mix, and named to the user as left out.
  std::vector<OtherFile> skipped;
  std::uint32_t rate = 0;  // of every record's audio
  bool grouped = false;    // 13 or more stems were kept and merged into role groups
  // The stems found at another rate than the first stem's and converted to it: each one's name and its own rate.
  std::vector<std::pair<std::string, std::uint32_t>> resampled;
};

// The lowest stem rate the cutdowns work at.
inline constexpr std::uint32_t kLowestStemRate = 8'000;
// From this many kept stems on, the set is merged into one record per role.
inline constexpr std::size_t kGroupedStems = 13;

// Decodes and prepares the stems of `track` (its tracks to skip and its copies of a stem left out; the copies are
// found again on every call, from the files' audio, so a restored map needs no list of them). `found` is absent for a
// fresh analysis; restoring a cached map passes the list kept with it, and then only the audio is made: the stems it
// names are taken out again, no mix is looked for and no analysis signal is made. Fails with the first stem's error in
// list order when a stem can't be read, with "no stems in this track" or "no sample rate" as invalid audio, and with
// "These stems are at 6000 Hz, which is too low a sample rate for Cutdowns (8,000 Hz or more)." No partial result.
[[nodiscard]] Result<StemAudioSet> analyse_stems_parallel(
    const TrackStems& track, const std::optional<std::vector<std::filesystem::path>>& found = std::nullopt);

struct DecodedStem {
  std::vector<StereoFrame> frames;
  std::uint32_t rate = 0;
  // The file holds less than its header says (an interrupted download or copy): `frames` are all there is.
  bool cut_short = false;
};

// One file as stereo frames: a mono file's sample on both sides, the first two channels of a wider one, every
// sample that isn't finite as 0. The buffer is reserved once, for no more frames than the file can hold.
[[nodiscard]] Result<DecodedStem> decode_stem(const std::filesystem::path& path);

// Frees the analysis signals and lead copies once the analysis and the render preparation have them; keeps the
// stereo audio and everything else. Twice changes nothing.
void release_stem_audio(StemAudioSet& set);

}  // namespace vorn::structure
