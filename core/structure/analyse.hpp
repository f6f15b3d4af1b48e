#pragma once

// The structure analysis of one track: the analysed stems of the per-stem pass in, the track's `StructureMap`
// out. The stages run in one fixed order on the caller's thread, each reading only what the stages before it
// left; the analysis keeps nothing between calls and changes nothing but its result, apart from the first use of
// the beat model, which loads it for the process.
//
// It stops in five places, before any later stage runs, and nothing is returned in part:
//   the mix is under two seconds        "This track is under two seconds long: there is nothing to cut down."
//   the mix's loud level is below -80 dB "These stems are silent: there is nothing to cut down."
//   the beat model can't be loaded      invalid audio: "the beat model isn't available"
//   the beat model fails                invalid audio: "beat model: " and the model's own sentence
//   fewer than two bar lines            "Vorn found no bars in this track (it is too short, or nearly all
//                                       silence): there is nothing to cut down."
//
// The stages, in order: the mix and its duration; its level and music span; the beat model's activations; the
// beats and the grid decision; the chroma of the tonal stems; the beat grid, meter and bar lines; the groups and
// their levels per bar; the lead and the lead voices; the drum fills; the bar chroma, timbre, keys and similarity;
// the intro, phrase length, sections and their labels; the vocal repetition; the section records, hook, section
// keys, arc and ending; and the map put together from them all.
//
// Entry points:
//   analyse_structure  the whole analysis, with the process's beat model or a given one
//   find_bars          the stages up to the bar lines, where every failure lies
//   structure_stages   the stages `structure_map_for` runs for a track folder's stems

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/base/result.hpp"
#include "core/structure/analysis_mix.hpp"
#include "core/structure/bar_lines.hpp"
#include "core/structure/chroma_frames.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_cache.hpp"
#include "core/structure/structure_map.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::structure {

// What the stages up to the bar lines leave for the rest of the analysis.
struct FoundBars {
  AnalysisMix mix;
  MixLevels levels;
  std::vector<float> spectrogram;  // the beat spectrogram of the mix: the timbre stage reads it again
  BeatDecision beats;
  ChromaFrames tonal_chroma;
  BarLines bars;
};

// The stages from the mix to the bar lines over the stems of `set`, read in place. `model` is the beat model,
// null when it couldn't be loaded. `given` activations whose beat sequence has one value per frame of the mix's
// beat spectrogram are taken instead of running the model; any others are ignored.
[[nodiscard]] Result<FoundBars> find_bars(const analysis::BeatModel* model, const StemAudioSet& set,
                                          const std::optional<analysis::BeatActivations>& given);

// The map of the analysed stems of `set` (the per-stem pass's result, its analysis signals still held), with the
// bar similarity matrix in its `similarity`. `given` activations are taken as `find_bars` takes them; the
// structure-map service passes none. The first overload uses the process's beat model, loading it on first use.
[[nodiscard]] Result<StructureMap> analyse_structure(
    const StemAudioSet& set, const std::optional<analysis::BeatActivations>& given = std::nullopt);
[[nodiscard]] Result<StructureMap> analyse_structure(const analysis::BeatModel* model, const StemAudioSet& set,
                                                     const std::optional<analysis::BeatActivations>& given);

// What `structure_map_for` runs for the stems of a track folder: the per-stem pass, `analyse_structure` with the
// process's beat model and no given activations, and `release_stem_audio`; the stems' roles come from
// `find_roles`, the render stage's reading of the map and the stems before their signals are freed.
[[nodiscard]] AnalysisStages<TrackStems, StemAudioSet> structure_stages(
    std::function<Roles(const StructureMap&, const StemAudioSet&)> find_roles);

}  // namespace vorn::structure
