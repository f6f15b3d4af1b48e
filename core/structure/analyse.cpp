/*
 * Takes one set of stems through the analysis in two steps: `find_bars` goes from the mix to the
 * bar lines, and `analyse_structure` builds levels, lead, harmony, sections and ending on top of
 * its `FoundBars`. Failures leave early through `VORN_TRY`. The stems are read through views, so
 * the set must keep its signals for the whole run. Results stay in locals while later stages read
 * them, and are moved into `StructureParts` only once the last stage is done.
 */
#include "core/structure/analyse.hpp"

#include <cstdint>
#include <utility>

#include "core/structure/assembly.hpp"
#include "core/structure/bar_chroma.hpp"
#include "core/structure/bar_levels.hpp"
#include "core/structure/bar_similarity.hpp"
#include "core/structure/drum_fills.hpp"
#include "core/structure/ending.hpp"
#include "core/structure/hook.hpp"
#include "core/structure/keys.hpp"
#include "core/structure/lead_spans.hpp"
#include "core/structure/lead_voices.hpp"
#include "core/structure/phrase.hpp"
#include "core/structure/section_bounds.hpp"
#include "core/structure/section_labels.hpp"
#include "core/structure/section_records.hpp"
#include "core/structure/stem_groups.hpp"
#include "core/structure/vocal_repetition.hpp"

namespace vorn::structure {
namespace {

// The stems' signals and roles side by side, read in place.
struct StemViews {
  // These spans own no samples: they point into the stems of the set, so they are valid only while
  // the set lives and its signals haven't been released.
  std::vector<std::span<const float>> signals;
  std::vector<std::string> roles;
};

// Entry i of both lists belongs to stem i of the set. `signals_of_role` and the tonal chroma pair
// them by index, so a stem must never be added to one list alone.
StemViews stem_views(const StemAudioSet& set) {
  StemViews out;
  out.signals.reserve(set.stems.size());
  out.roles.reserve(set.stems.size());
  for (const StemAudio& stem : set.stems) {
    out.signals.emplace_back(stem.signal);
    out.roles.push_back(stem.role);
  }
  return out;
}

// Takes the keys by value so that each mode can be moved rather than copied. Order is kept: entry
// i of the result comes from entry i of `keys`.
std::vector<BarKey> record_keys(std::vector<Key> keys) {
  std::vector<BarKey> out;
  out.reserve(keys.size());
  for (Key& k : keys) out.push_back({k.tonic, std::move(k.mode)});
  return out;
}

}  // namespace

// The first failing stage decides the error. A one-second silent track is therefore refused for
// its length, not its silence, and a null `model` matters only for a mix that passes both of those
// checks.
Result<FoundBars> find_bars(const analysis::BeatModel* model, const StemAudioSet& set,
                            const std::optional<analysis::BeatActivations>& given) {
  const StemViews stems = stem_views(set);
  FoundBars out;
  out.mix = VORN_TRY(analysis_mix(stems.signals));
  out.levels = VORN_TRY(mix_levels(out.mix.samples));
  const auto drums = signals_of_role(stems.roles, stems.signals, "drums");
  BeatListening listening = VORN_TRY(listen_for_beats(model, out.mix.samples, given));
  // Only the spectrogram is moved away; the activations in `listening` stay whole and are read by
  // the grid decision and the bar lines below.
  out.spectrogram = std::move(listening.spectrogram);
  // Needs the music span from `mix_levels`, since beats picked outside it are dropped.
  out.beats = decide_beat_grid(listening.activations.beat, out.levels.music);
  out.tonal_chroma = tonal_chroma(stems.roles, stems.signals, out.mix.samples);
  const auto bass = signals_of_role(stems.roles, stems.signals, "bass");
  // Beats, levels and chroma are read back out of `out`, so each must be filled before this call.
  // The drum and bass lists are empty when no stem has that role.
  out.bars = VORN_TRY(bar_lines({.beats = out.beats,
                                 .beat_logits = listening.activations.beat,
                                 .downbeat_logits = listening.activations.downbeat,
                                 .music = out.levels.music,
                                 .tonal_chroma = out.tonal_chroma,
                                 .drum_signals = drums,
                                 .bass_signals = bass}));
  return out;
}

Result<StructureMap> analyse_structure(const analysis::BeatModel* model, const StemAudioSet& set,
                                       const std::optional<analysis::BeatActivations>& given) {
  // Not const, because the beats and bar lines are moved out of it at the end. Until then `bars`
  // and `mix_envelope` are views into it, so nothing before that may replace or resize them.
  FoundBars found = VORN_TRY(find_bars(model, set, given));
  const StemViews stems = stem_views(set);
  const std::span<const double> bars = found.bars.bars;
  const std::span<const double> mix_envelope = found.levels.envelope;
  // The envelope has 50 frames a second, so a three-minute track has about 9,000. The later stages
  // are all given this one count, which keeps their frame positions on the same grid.
  const std::size_t frames = mix_envelope.size();

  const StemLevels levels = stem_levels(stems.roles, stems.signals);
  BarLevels per_bar = bar_levels(bars, mix_envelope, levels);

  LeadSpans lead = lead_spans({.bars = bars,
                               .frames = frames,
                               .groups = levels.groups,
                               .group_masks = levels.group_masks,
                               .roles = stems.roles,
                               .stem_masks = levels.stem_masks});
  // Works on the lead groups and spans found just above, so it has to run before those are moved
  // into the parts.
  LeadVoiceSpans voices = lead_voice_spans({.lead_groups = lead.lead_groups,
                                            .lead_spans = lead.lead_spans,
                                            .stems = set.stems,
                                            .stem_envelopes = levels.stem_envelopes,
                                            .frames = frames});

  const auto drums = signals_of_role(stems.roles, stems.signals, "drums");
  std::vector<std::uint8_t> fills = drum_fills({.drum_signals = drums,
                                                .bars = bars,
                                                .groups = levels.groups,
                                                .group_envelopes = levels.group_envelopes,
                                                .frames = frames});

  std::vector<std::vector<double>> chroma = bar_chroma(found.tonal_chroma, bars);
  // The keys are heard from the partials alone. The chroma of every bin's level stays what bars are compared by:
  // the sections and the cutdown joins were measured against its similarities, and a tilt that every bar shares
  // doesn't move which bars are alike.
  const std::vector<std::vector<double>> harmony =
      bar_chroma(tonal_harmony(stems.roles, stems.signals, found.mix.samples), bars);
  // One basis serves both the bar timbre and the vocal repetition, so it is built once here.
  const CosineBasis basis = cosine_basis();
  // Reuses the spectrogram that `find_bars` kept from the beat stage instead of computing it again
  // from the mix.
  std::vector<std::vector<double>> timbre = bar_timbre(found.spectrogram, bars, frames, basis);
  std::string key = song_key(harmony);
  // Still provisional: `apply_section_keys` is handed these keys once the sections are known, and
  // `record_keys` may only empty them after that.
  std::vector<Key> keys = bar_keys(harmony);
  std::vector<std::vector<double>> similarity = bar_similarity(chroma, timbre, per_bar.active, levels.groups.size());

  // Built before the sections exist because `last_hit_bar` needs these values, and its answer
  // helps place the section boundaries. `spans` therefore starts empty and is filled in later for
  // `find_ending`. The intro bar is worked out here from the bar levels for the same reason:
  // `bounds.loud` isn't there yet. The bar levels must not be moved away until `find_ending` has
  // run.
  EndingInputs ending_inputs{.spans = {},
                             .bar_db = per_bar.bar_db,
                             .groups = levels.groups,
                             .active = per_bar.active,
                             .group_envelopes = levels.group_envelopes,
                             .group_db = per_bar.group_db,
                             .intro_bar = loud_floor(per_bar.bar_db).intro_bar,
                             .bars = bars,
                             .mix_envelope = mix_envelope,
                             .loud_db = found.levels.loud_db,
                             .music_end = found.levels.music.end,
                             .duration = found.mix.duration};
  const std::optional<std::size_t> fade = fade_bar({.bar_db = ending_inputs.bar_db,
                                                    .active = ending_inputs.active,
                                                    .group_db = ending_inputs.group_db,
                                                    .intro_bar = ending_inputs.intro_bar});
  // A song that fades has no last hit to end its sections on.
  const std::optional<std::size_t> hit_bar =
      fade ? std::nullopt : std::optional<std::size_t>(last_hit_bar(ending_inputs));
  // At most one of `fade` and `hit_bar` holds a bar: a fade found at bar 60 leaves `hit_bar`
  // empty, and without a fade `hit_bar` is always set.
  const SectionBounds bounds =
      section_boundaries(per_bar.bar_db, per_bar.active, levels.groups.size(), similarity, fade, hit_bar);
  const std::uint64_t phrase = phrase_length(similarity);
  // Takes the intro bar and loud floor that came back with the boundaries, so labels and spans
  // rest on the same loudness reading.
  const std::vector<std::string> labels =
      label_sections(bounds.spans, bounds.loud.intro_bar, bounds.loud.floor_db, per_bar.bar_db, similarity);

  // `model` is dereferenced here without a test. That holds because `find_bars` returns an error
  // for a null model, even when activations were given, so this point is reached only with a
  // loaded one.
  std::vector<std::uint32_t> vocal_rep = vocal_repetition({.roles = stems.roles,
                                                           .signals = stems.signals,
                                                           .bars = bars,
                                                           .groups = levels.groups,
                                                           .group_masks = levels.group_masks,
                                                           .frames = frames,
                                                           .basis = basis,
                                                           .front_end = model->front_end()});

  SectionSummary summary = summarise_sections({.spans = bounds.spans,
                                               .labels = labels,
                                               .bar_db = per_bar.bar_db,
                                               .groups = levels.groups,
                                               .active = per_bar.active,
                                               .lead_bar = lead.lead_bar,
                                               .vocal_rep = vocal_rep});
  // The members are given by position. The last one is true when the track has no lead groups at
  // all.
  std::optional<Hook> hook = choose_hook({summary, vocal_rep, lead.lead_groups.empty()});
  apply_section_keys(bounds.spans, harmony, keys);
  // Completes the inputs begun above; `find_ending` must not be called before this, or it would
  // see no sections.
  ending_inputs.spans = bounds.spans;
  EndingSummary ending = find_ending(ending_inputs);

  // From here on the locals are emptied into the parts. A stage that reads any of them belongs
  // above this line, because a moved-from vector no longer holds its values.
  StructureParts parts;
  parts.duration = found.mix.duration;
  parts.music = {found.levels.music.start, found.levels.music.end};
  parts.grid = found.bars.grid;
  // Without a meter from the bar lines, `parts.meter` keeps its default value.
  if (found.bars.meter) parts.meter = *found.bars.meter;
  parts.tempo = found.bars.tempo;
  parts.beats = std::move(found.bars.beats);
  parts.pickup = found.bars.pickup;
  // Copied rather than moved, since `levels` is const.
  parts.groups = levels.groups;
  parts.bar_db = std::move(per_bar.bar_db);
  parts.active = std::move(per_bar.active);
  parts.group_db = std::move(per_bar.group_db);
  parts.stem_active = std::move(per_bar.stem_active);
  parts.lead_groups = std::move(lead.lead_groups);
  parts.lead_across = std::move(lead.lead_across);
  parts.lead_bar = std::move(lead.lead_bar);
  parts.lead_spans = std::move(lead.lead_spans);
  parts.lead_spans_in = std::move(voices.in);
  parts.lead_spans_out = std::move(voices.out);
  parts.fills = std::move(fills);
  parts.chroma = std::move(chroma);
  parts.timbre = std::move(timbre);
  parts.key = std::move(key);
  parts.bar_key = record_keys(std::move(keys));
  parts.intro_bar = bounds.loud.intro_bar;
  parts.phrase = phrase;
  parts.vocal_rep = std::move(vocal_rep);
  parts.sections = std::move(summary.sections);
  parts.hook = std::move(hook);
  parts.arc = std::move(ending.arc);
  parts.ending = std::move(ending.ending);
  parts.similarity = std::move(similarity);
  parts.bars = std::move(found.bars.bars);  // last: `bars` reads it until here
  return finish_structure_map(set, std::move(parts));
}

Result<StructureMap> analyse_structure(const StemAudioSet& set, const std::optional<analysis::BeatActivations>& given) {
  // Holding the shared pointer in a local keeps the model alive for the whole analysis, which
  // itself sees only the raw pointer. A null pointer is passed on and becomes the error of
  // `listen_for_beats`.
  const std::shared_ptr<const analysis::BeatModel> model = analysis::beat_model();
  return analyse_structure(model.get(), set, given);
}

AnalysisStages<TrackStems, StemAudioSet> structure_stages(
    std::function<Roles(const StructureMap&, const StemAudioSet&)> find_roles) {
  AnalysisStages<TrackStems, StemAudioSet> stages;
  stages.load_stems = [](const TrackStems& track, const std::optional<std::vector<std::filesystem::path>>& found) {
    return analyse_stems_parallel(track, found);
  };
  // A lambda is needed because `analyse_structure` is overloaded and its default argument isn't
  // part of its function type, so the bare name couldn't be assigned here.
  stages.analyse = [](const StemAudioSet& set) { return analyse_structure(set); };
  stages.find_roles = std::move(find_roles);
  // Frees the signals inside the set itself, so any span still pointing at them is dead
  // afterwards.
  stages.release_signals = [](StemAudioSet& set) { release_stem_audio(set); };
  return stages;
}

}  // namespace vorn::structure
