/*
 * Plans how a copy gets the versions its tracks lack, and finds the planned sums that would clip.
 * plan_versions sends each missing kind to a cutdown, a sum of stems or a manual fix, and made
 * files wait in state.made_files with a step beside them. The planned paths, formats and tags of
 * the delivered files must be in the state by then, because names, formats and tags of new
 * versions are derived from them. plan_sum_clip_checks reads state.files instead, so it sees a
 * made version once that has been moved there, as plan_track_details does.
 */
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <expected>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/check/versions.hpp"
#include "core/fix/plan_state.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/stems/audio.hpp"

namespace vorn::fix {
namespace {

using delivery::VersionKind;
using stems::StemGroup;

std::string shown(VersionKind kind) { return std::string(delivery::display_name(kind)); }

// Gives null both when there is no output and when its format isn't known, so callers handle one
// case. The pointer leads into state.output_formats; sum_format copies the value out before
// plan_summed_version adds an entry of its own.
const OutputFormat* format_at(const PlanState& state, const std::optional<std::string>& out) {
  if (!out) return nullptr;
  const auto found = state.output_formats.find(*out);
  return found == state.output_formats.end() ? nullptr : &found->second;
}

// Pairs a track's delivered files with their paths in the copy. The first file found as the full
// mix stands for it, and full_mix can be set while full_mix_out is not. A stem without a planned
// output is dropped, so stem_pairs can be shorter than track.stems.
TrackStems track_stems(const PlanState& state, const delivery::TrackVersions& track) {
  TrackStems stems;
  const auto full = std::ranges::find(track.found, VersionKind::FullMix, &delivery::FoundVersion::kind);
  if (full != track.found.end() && !full->files.empty()) {
    stems.full_mix = full->files.front();
    if (const auto out = state.planned_out.find(*stems.full_mix); out != state.planned_out.end()) {
      stems.full_mix_out = out->second;
    }
  }
  for (const auto& stem : track.stems) {
    if (const auto out = state.planned_out.find(stem); out != state.planned_out.end()) {
      stems.stem_pairs.emplace_back(stem, out->second);
    }
  }
  return stems;
}

// --- Cutdowns ---

void plan_cutdown(PlanState& state, const delivery::TrackVersions& track, const TrackStems& stems, VersionKind kind) {
  const auto name = shown(kind);
  const auto& maker = state.cutdowns;
  // Either callback may be unset. Without make_cutdown nothing is made, and without a refusal
  // reason the entry points the user to Cutdowns.
  auto made = maker.make_cutdown ? maker.make_cutdown(track, kind) : std::nullopt;
  if (!made) {
    const auto reason = maker.cutdown_refusal ? maker.cutdown_refusal(track, kind) : std::nullopt;
    state.coming.push_back(Coming{
        track.track, kind,
        reason ? fmt::format("{} of {}: Cutdowns couldn't make it: {}", name, track.track, *reason)
               : fmt::format("{} of {}: Deliver \u203a Cutdowns cuts it from the track's stems.", name, track.track)});
    return;
  }
  // The name stays claimed even when the cutdown is dropped below: nothing else may take it in the copy.
  if (!state.taken_paths.insert(file_name_key(made->out)).second) {
    state.coming.push_back(
        Coming{track.track, kind,
               fmt::format("{} of {}: a file named {} is already in the delivery, so Vorn didn't make it over the top",
                           name, track.track, made->out)});
    return;
  }
  // A cutdown that brings no conversion follows the mix's planned rate and format. If those aren't
  // known either, it stays without one and the count of overs below is skipped.
  if (!made->convert) {
    if (const auto* mix = format_at(state, stems.full_mix_out))
      made->convert = Conversion{mix->sample_rate, mix->format};
  }
  const auto* rendered = std::get_if<source::Rendered>(&made->source);
  // 32-bit float can hold samples over full scale, so there is nothing to count for it.
  if (rendered != nullptr && made->convert && made->convert->format != audio::SampleFormat::F32) {
    // Counted as the writer counts them, after the change to the mix's rate too: an edit rendered at the stems' rate
    // that lies just under full scale can go over it once resampled, and the writer would refuse it, and with it the
    // whole copy.
    const auto overs = overs_in_copy_of(rendered->path, *made->convert);
    if (overs.count > 0) {
      const auto over = overs.resampled
                            ? fmt::format("resampled to {} this edit goes over full scale ({} samples)",
                                          khz_text(made->convert->sample_rate), overs.count)
                            : fmt::format("the stems add up to over full scale in this edit ({} samples)", overs.count);
      state.coming.push_back(
          Coming{track.track, kind,
                 fmt::format("{} of {}: {}, so at the mix's own format it would be clipped. Vorn didn't make it: make "
                             "it from Cutdowns as 32-bit float, or lower the stems first.",
                             name, track.track, over)});
      return;
    }
  }
  state.steps.push_back(
      FixStep{FixStepKind::Make, delivery::RuleId::Versions, made->out, fmt::format("{} made by Cutdowns", name)});
  // Last, because this moves the contents out of *made, and the step above still reads made->out.
  state.made_files.push_back(std::move(*made));
}

// --- Sums of stems ---

std::vector<StemGroup> groups_kept(VersionKind kind) {
  // An a cappella keeps the vocals alone; the other sums take their groups from the alternate
  // mixes of the stems code.
  if (kind == VersionKind::ACappella) return {StemGroup::Vocals};
  // Whatever isn't an instrumental is looked up as an underscore here, so callers must pass none
  // but the three summed kinds. An unknown mix gives no groups, which ends in the "No stems fit
  // this version" refusal.
  const auto mix = stems::alt_mix_for_key(kind == VersionKind::Instrumental ? "instrumental" : "underscore");
  return mix ? mix->groups : std::vector<StemGroup>{};
}

// What choose_stems picked for one version. The vocal count is kept apart from the choice because
// plan_summed_version refuses at zero, even for an instrumental that would leave vocals out
// anyway.
struct ChosenStems {
  std::vector<std::string> outs;    // planned outputs, in stem order
  std::vector<std::string> unsure;  // names kept in although no word placed them
  std::size_t vocals = 0;           // vocal stems of the track, chosen or not
};

// Sorts the stems by the group their file name gives. For an a cappella of two Vocals stems and
// one Other stem, vocals is 2, outs holds the two vocal paths and unsure stays empty, since Other
// isn't kept.
ChosenStems choose_stems(const TrackStems& stems, VersionKind kind) {
  const auto kept = groups_kept(kind);
  ChosenStems chosen;
  for (const auto& [rel, out] : stems.stem_pairs) {
    const auto name = file_name_of(rel);
    const auto group = stem_group_of(name);
    // A name that gives no group at all is passed over: it is neither summed nor listed as unsure.
    if (!group) continue;
    // Counted before the test of kept groups, or an instrumental would seem to have no vocal
    // stems.
    if (*group == StemGroup::Vocals) ++chosen.vocals;
    if (std::ranges::find(kept, *group) == kept.end()) continue;
    chosen.outs.push_back(out);
    if (*group == StemGroup::Other) chosen.unsure.emplace_back(name);
  }
  return chosen;
}

std::string format_text(const OutputFormat& format) {
  return fmt::format("{} {}", khz_text(format.sample_rate), audio::sample_format_words(format.format));
}

// The rate, depth and channels the sum is written in, or why the stems can't be summed as they stand.
std::expected<OutputFormat, std::string> sum_format(const PlanState& state, const TrackStems& stems,
                                                    const std::vector<std::string>& outs) {
  const auto unsummable = std::unexpected(std::string(
      "The stems aren't all WAVs at one rate and depth (as the spec leaves them), so Vorn won't sum them: bounce it "
      "from your session."));
  // One pair of rate and bits means the stems agree. Stems at 48000 Hz and 44100 Hz, both 24-bit,
  // give two pairs and no sum.
  std::set<std::pair<std::uint32_t, std::uint16_t>> distinct;
  const OutputFormat* first = nullptr;
  for (const auto& out : outs) {
    const auto* format = format_at(state, out);
    // One stem of unknown format is enough to refuse the whole sum.
    if (format == nullptr) return unsummable;
    if (first == nullptr) first = format;
    distinct.emplace(format->sample_rate, audio::sample_format_bits(format->format));
  }
  // This also refuses an empty list, so below here first isn't null and the set has an element to
  // read.
  if (distinct.size() != 1) return unsummable;
  const auto& formats = state.report.spec.audio.formats;
  // An empty list of formats is no limit, so the WAV is allowed.
  if (!formats.empty() && std::ranges::find(formats, delivery::DeliveryFormat::Wav) == formats.end()) {
    return std::unexpected(
        std::string("The spec takes no WAV, and Vorn sums stems only into a WAV: bounce it from your session."));
  }
  if (const auto* mix = format_at(state, stems.full_mix_out)) {
    // The stems agree among themselves here: it is the mix that stands apart, and the user should look there.
    if (*distinct.begin() != std::pair{mix->sample_rate, audio::sample_format_bits(mix->format)}) {
      return std::unexpected(fmt::format(
          "The full mix is {} and the stems are {} (as the spec leaves them), so Vorn won't sum them into a "
          "version that doesn't match the mix: bounce it from your session.",
          format_text(*mix), format_text(*first)));
    }
    // Rate and depth are equal by now; returning the mix's format makes the sum take its channel
    // count from the mix too.
    return *mix;
  }
  // With no format known for the mix, the first chosen stem decides, its channels included.
  return *first;
}

// Looks in the mix's file name first, then at the tempo the user gave, then at the mix's planned
// tags. A tempo read from the name is made a whole number, while the other two are passed on as
// they are.
std::optional<std::string> bpm_for_name(const PlanState& state, const TrackStems& stems) {
  if (const auto bpm = lexicon::bpm_from_name(stems.full_mix.value_or(""))) {
    // std::round takes halves away from zero, so 126.5 gives "127"; formatting alone would round
    // it to the even "126".
    return fmt::format("{:.0f}", std::round(*bpm));
  }
  if (state.options.bpm) return state.options.bpm;
  if (stems.full_mix) {
    if (const auto tags = state.planned_tags.find(*stems.full_mix); tags != state.planned_tags.end()) {
      if (const auto bpm = tags->second.find(metadata::TagField::Bpm); bpm != tags->second.end()) return bpm->second;
    }
  }
  return std::nullopt;
}

// Takes its sources in the same order as bpm_for_name: file name, the user's option, planned tags.
std::optional<std::string> key_for_name(const PlanState& state, const TrackStems& stems) {
  if (stems.full_mix) {
    const auto name = file_name_of(*stems.full_mix);
    const auto dot = name.rfind('.');
    // Folders and extension are taken off first, so that their letters can't be read as a key.
    if (const auto key = lexicon::key_from_name(dot == std::string_view::npos ? name : name.substr(0, dot))) {
      // A minor key is its tonic with an "m", as in "Am"; a major key is the tonic alone.
      return key->mode == lexicon::KeyMode::Minor ? key->tonic + "m" : key->tonic;
    }
  }
  if (state.options.key) return state.options.key;
  if (stems.full_mix) {
    if (const auto tags = state.planned_tags.find(*stems.full_mix); tags != state.planned_tags.end()) {
      if (const auto key = tags->second.find(metadata::TagField::Key); key != tags->second.end()) return key->second;
    }
  }
  return std::nullopt;
}

// The made version's name without its extension, or none when it can't be named so that the check reads it back
// as this version of this track.
std::optional<std::string> version_name(const PlanState& state, const delivery::TrackVersions& track,
                                        const TrackStems& stems, VersionKind kind, const std::string& version_text) {
  std::optional<std::string> name;
  // The spec's pattern is used when there is both a matcher and a pattern to fill; otherwise the
  // name is the track's title, an underscore and the version text.
  if (state.naming && state.report.spec.naming) {
    const auto position = position_of_equal_record(state.report.tracks, track);
    NameValues values;
    values.has_number = true;
    values.number = position.looked;
    values.title = track.track;
    values.version = version_text;
    values.bpm = bpm_for_name(state, stems);
    values.key = key_for_name(state, stems);
    name = fill_naming_pattern(state.report.spec.naming->pattern, values);
    // A filled pattern is matched again, since a value put into it may not fit what the pattern
    // allows there.
    if (name && !state.naming->matches(*name)) name.reset();
  } else {
    name = safe_file_name(track.track, "_" + version_text);
  }
  if (!name) return std::nullopt;
  // The name is read back with the extension the made file will have. If the guess lacks this kind
  // or gives another track key, the copy would hold the file and the version would still count as
  // missing, so no name is given.
  const auto guess = delivery::guess_version(*name + ".wav", std::nullopt);
  if (std::ranges::find(guess.kinds, kind) == guess.kinds.end() || guess.track_key != track.track_key) {
    return std::nullopt;
  }
  return name;
}

// Starts from a copy of the full mix's planned tags, or from nothing when there is no mix, and
// then corrects what can't be shared between versions.
metadata::Tags version_tags(const PlanState& state, const TrackStems& stems, const std::string& version_text) {
  metadata::Tags tags;
  if (stems.full_mix) {
    if (const auto found = state.planned_tags.find(*stems.full_mix); found != state.planned_tags.end()) {
      tags = found->second;
    }
  }
  // Every version gets its own registration code, never the full mix's.
  tags.erase(metadata::TagField::Isrc);
  const auto* rules = state.report.spec.metadata ? &*state.report.spec.metadata : nullptr;
  const bool wants_type =
      rules != nullptr && std::ranges::find(rules->required, metadata::TagField::VersionType) != rules->required.end();
  // A version type copied from the mix would describe the mix, so it is overwritten wherever it
  // exists. Where it doesn't, it is added if the spec requires it.
  if (wants_type || tags.contains(metadata::TagField::VersionType)) {
    tags[metadata::TagField::VersionType] = version_text;
  }
  return tags;
}

// Files the fix under the track's name, as there is no output file to attach it to.
void refuse_version(PlanState& state, const delivery::TrackVersions& track, VersionKind kind, std::string why) {
  add_manual_fix(state.manual, state.handled, delivery::RuleId::Versions, track.track,
                 fmt::format("No {}", shown(kind)), std::move(why));
}

// Plans one version as a plain sum of the track's planned stems. The refusals all come before the
// path is claimed, so a refused version leaves its manual fix and no step, format or file.
void plan_summed_version(PlanState& state, const delivery::TrackVersions& track, const TrackStems& stems,
                         VersionKind kind) {
  const auto name = shown(kind);
  // Stems count here if they have a planned output; delivered stems that the copy leaves out can't
  // be summed.
  if (stems.stem_pairs.empty()) {
    add_manual_fix(state.manual, state.handled, delivery::RuleId::Versions, track.track,
                   fmt::format("No {}, and no stems to make one from", name),
                   "Bounce it from your session, or send the stems so Vorn can sum it.");
    return;
  }
  const auto chosen = choose_stems(stems, kind);
  if (chosen.vocals == 0 || chosen.outs.empty()) {
    // Without a stem named as a vocal, nothing tells a vocal from the rest: not even an instrumental is summed.
    const std::string_view reason = chosen.vocals == 0
                                        ? "Vorn found no stem named as a vocal, so it can't tell what to leave out or "
                                          "keep."
                                        : "No stems fit this version.";
    refuse_version(state, track, kind, fmt::format("{} Bounce it from your session.", reason));
    return;
  }
  const auto format = sum_format(state, stems, chosen.outs);
  if (!format) {
    refuse_version(state, track, kind, format.error());
    return;
  }
  const VersionKind kinds[] = {kind};
  const auto version_text = version_pattern_text(kinds);
  // Without a version text there is no file name either, so past the refusal below *version_text
  // can be read.
  const auto file_name = version_text ? version_name(state, track, stems, kind, *version_text) : std::nullopt;
  if (!file_name) {
    refuse_version(state, track, kind,
                   "Vorn couldn't name it to the spec's pattern (the tempo or key may be missing): type them in under "
                   "Make it pass and plan again.");
    return;
  }
  std::string out = fmt::format("{}.wav", *file_name);
  if (stems.full_mix_out) {
    // The version goes into the mix's folder: with the mix at "Song/Mix.wav", "Song_Inst" becomes
    // "Song/Song_Inst.wav". A mix at the top level leaves it at the top.
    if (const auto slash = stems.full_mix_out->rfind('/'); slash != std::string::npos) {
      out = fmt::format("{}/{}", stems.full_mix_out->substr(0, slash), out);
    }
  }
  if (!state.taken_paths.insert(file_name_key(out)).second) return;

  auto tags = version_tags(state, stems, *version_text);
  auto what =
      fmt::format("{} summed from {} (a clean sum: no gain, no limiting)", name, stem_count_text(chosen.outs.size()));
  if (!chosen.unsure.empty()) {
    what += fmt::format("; check by ear: {} wasn't recognised by name and was kept in", fmt::join(chosen.unsure, ", "));
  }
  const auto* rules = state.report.spec.metadata ? &*state.report.spec.metadata : nullptr;
  // version_tags took the mix's code out, so a required ISRC is now known to be missing. The fix
  // is filed under the new file's path, not the track.
  if (rules != nullptr && std::ranges::find(rules->required, metadata::TagField::Isrc) != rules->required.end()) {
    add_manual_fix(state.manual, state.handled, delivery::RuleId::MetadataRequired, out, "No ISRC on the made version",
                   "Every version needs its own ISRC: register one and add it in Metadata.");
  }
  state.steps.push_back(FixStep{FixStepKind::Make, delivery::RuleId::Versions, out, std::move(what)});
  // This must agree with planned.convert below; plan_sum_clip_checks changes the two together.
  state.output_formats[out] = *format;

  PlannedFile planned;
  planned.out = out;
  // The inputs are paths in the copy, not in the delivery, so the sum is made from the stems as
  // the plan leaves them. That is why apply_fix_plan makes the sums in a second pass. Without a
  // mix output no length is set, and the longest input decides.
  planned.source = source::Sum{chosen.outs, stems.full_mix_out, format->channels};
  planned.convert = Conversion{format->sample_rate, format->format};
  // Empty tags are left unset, because the writer makes a tagged copy of any file that has them
  // set.
  if (!tags.empty()) planned.tags = std::move(tags);
  state.made_files.push_back(std::move(planned));
}

void plan_unmade_version(PlanState& state, const delivery::TrackVersions& track, VersionKind kind) {
  std::string why;
  switch (kind) {
    case VersionKind::Clean:
    case VersionKind::Explicit:
      why = "A clean or explicit version is an edit of the words: make it in your session.";
      break;
    case VersionKind::Alternate:
      why =
          "Vorn can't tell which tracks this mix keeps: make it in your session, or with Send stems' alternate "
          "mixes.";
      break;
    // plan_versions sends four kinds here, so this is the text for a missing full mix.
    default: why = "There's no full mix: bounce it from your session."; break;
  }
  refuse_version(state, track, kind, std::move(why));
}

// --- Sums that would go over full scale ---

// The delivered file (or rendering) behind a planned file, as the sum's writer reads it, with the planned gain.
std::optional<stems::StemSource> sum_source(const PlanState& state, const PlannedFile& input) {
  // Points at the audio that exists while planning: the delivered file under the report's root, or
  // the rendering. The copy isn't written yet, so its own path can't be read.
  stems::StemSource found;
  if (const auto* file = std::get_if<source::File>(&input.source)) {
    found.path = path_in(state.report.root, file->rel);
  } else if (const auto* rendered = std::get_if<source::Rendered>(&input.source)) {
    found.path = rendered->path;
  } else {
    // An input that is itself a sum has no audio to measure yet.
    return std::nullopt;
  }
  found.gain = gain_factor(input.gain_db);
  return found;
}

// The frames the writer cuts the sum to when it follows the length of another file of the copy; none for the
// length of the longest input.
std::optional<std::uint64_t> sum_frames(const PlanState& state, const std::map<std::string, const PlannedFile*>& by_out,
                                        const source::Sum& sum, std::uint32_t rate) {
  if (!sum.length_of) return std::nullopt;
  const auto planned = by_out.find(*sum.length_of);
  if (planned == by_out.end()) return std::nullopt;
  const auto* file = std::get_if<source::File>(&planned->second->source);
  // The length comes from the report's facts, which are looked up by delivered path; a rendering
  // or a sum has no such path.
  if (file == nullptr) return std::nullopt;
  const auto facts = std::ranges::find(state.report.files, file->rel, &delivery::FileFacts::rel_path);
  // A rate of zero must stop here, as it is divided by below.
  if (facts == state.report.files.end() || !facts->frames || !facts->sample_rate || *facts->sample_rate == 0) {
    return std::nullopt;
  }
  // Scales the length to the sum's rate: 100 frames at 44100 Hz become 108.84 at 48000 Hz, and are
  // rounded up to 109. Working in double keeps the product from overflowing an integer.
  const auto scaled = static_cast<double>(*facts->frames) * rate / *facts->sample_rate;
  return static_cast<std::uint64_t>(std::ceil(scaled));
}

// Counts the samples over full scale that the sum would have at the target format, without writing
// it. Zero can also mean that an input wasn't found or the measuring failed; the caller then
// leaves the plan as it is.
std::uint64_t overs_of_sum(const PlanState& state, const std::map<std::string, const PlannedFile*>& by_out,
                           const PlannedFile& planned, const source::Sum& sum, const Conversion& target) {
  std::vector<stems::StemSource> sources;
  for (const auto& input : sum.inputs) {
    const auto found = by_out.find(input);
    if (found == by_out.end()) return 0;
    auto one = sum_source(state, *found->second);
    if (!one) return 0;
    sources.push_back(std::move(*one));
  }
  // Measuring takes a cancel flag, and this one stays false, so a count runs to its end once
  // begun.
  const std::atomic<bool> never{false};
  const stems::StemOutput mix{
      .channels = sum.channels,
      .rate = target.sample_rate,
      .format = target.format,
      .name = planned.out,
      .frames = sum_frames(state, by_out, sum, target.sample_rate).value_or(std::numeric_limits<std::uint64_t>::max())};
  // A sum that can't be measured now is written and measured by the re-check like any other file.
  const auto measured = stems::measure_stem_sum(sources, mix, never);
  return measured ? measured->over_samples : 0;
}

// The rule of the step that made the file: versions for a made version, none for a grouped stem.
std::optional<delivery::RuleId> rule_of_made(const PlanState& state, const std::string& out) {
  // Steps are matched by kind as well as path, since a file can have other steps, such as added
  // tags, under the same path.
  const auto step =
      std::ranges::find_if(state.steps, [&](const FixStep& s) { return s.kind == FixStepKind::Make && s.file == out; });
  return step == state.steps.end() ? std::nullopt : step->rule;
}

}  // namespace

// Measures each planned sum bound for an integer format and turns those that go over full scale
// into 32-bit float, with a manual fix that tells the user.
void plan_sum_clip_checks(PlanState& state) {
  std::map<std::string, const PlannedFile*> by_out;
  // The map points into state.files, so the loop below may change entries in place but must not
  // add or remove them. If two files share an output path, the first is kept.
  for (const auto& planned : state.files) by_out.try_emplace(planned.out, &planned);
  for (auto& planned : state.files) {
    const auto* sum = std::get_if<source::Sum>(&planned.source);
    if (sum == nullptr) continue;
    const auto target = planned.convert.value_or(Conversion{});
    if (target.format == audio::SampleFormat::F32) continue;
    const auto overs = overs_of_sum(state, by_out, planned, *sum, target);
    if (overs == 0) continue;
    // The rate stays and the depth alone changes. target is a copy, so the message below can still
    // name the depth that was planned.
    planned.convert = Conversion{target.sample_rate, audio::SampleFormat::F32};
    // The recorded format follows the conversion, so that later readers of output_formats don't
    // see the old depth. A file without an entry gets none.
    if (const auto format = state.output_formats.find(planned.out); format != state.output_formats.end()) {
      format->second.format = audio::SampleFormat::F32;
    }
    state.manual.push_back(ManualFix{
        rule_of_made(state, planned.out), planned.out,
        fmt::format("{} sample{} over full scale: as {}-bit it would be clipped", overs, overs == 1 ? "" : "s",
                    audio::sample_format_bits(target.format)),
        "The stems add up to over full scale, and Vorn never turns a sum down or clips it: it is kept as 32-bit "
        "float. Lower the stems in your session, then check again."});
  }
}

// Works through the tracks one by one, resolving the paths of a track's mix and stems once for all
// its missing versions.
void plan_versions(PlanState& state) {
  for (const auto& track : state.report.tracks) {
    const auto stems = track_stems(state, track);
    for (const auto kind : track.missing) {
      // The kinds are listed without a default, so a compiler can warn when a new one has no
      // route.
      switch (kind) {
        case VersionKind::Cut60:
        case VersionKind::Cut30:
        case VersionKind::Cut15: plan_cutdown(state, track, stems, kind); break;
        case VersionKind::Instrumental:
        case VersionKind::Underscore:
        case VersionKind::ACappella: plan_summed_version(state, track, stems, kind); break;
        case VersionKind::FullMix:
        case VersionKind::Clean:
        case VersionKind::Explicit:
        case VersionKind::Alternate: plan_unmade_version(state, track, kind); break;
      }
    }
    // Every missing version of the track now has its step, its coming entry or its own fix.
    state.handled.emplace(delivery::RuleId::Versions, track.track);
    // Runs for a track that lacks no version too, and after its versions, whose paths are by then
    // claimed in taken_paths.
    plan_grouped_stems(state, track, stems);
  }
}

}  // namespace vorn::fix
