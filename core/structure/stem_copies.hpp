#pragma once

// Stems of a track that are copies of another stem: the same audio saved twice (a "Bass copy.wav" beside
// "Bass.wav", an old export kept in a subfolder). Summed with the stem they copy, their part would play twice in
// every cutdown, so the per-stem pass sets them aside, each with a note that names the stem it copies.

#include <vector>

#include "core/structure/track_stems.hpp"

namespace vorn::structure {

// Takes every stem whose audio is another stem's, sample for sample, out of `stems` (the rest keep their order) and
// gives them in listing order as other files of kind "copy", each with a note naming the stem kept: the one the
// stem-set review would keep, nearest the top of the folder, a name without a version word before one with. Reads
// the stems' audio; a stem that can't be read stays, for the analysis to name. Safe on any thread.
[[nodiscard]] std::vector<OtherFile> set_aside_copies(std::vector<StemFile>& stems);

}  // namespace vorn::structure
