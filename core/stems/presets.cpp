/*
 * Assembles a fixed list of stems deliveries, each pairing request settings with a delivery spec.
 * A spec comes from a built-in example found by name or from a new one whose rules a per-preset
 * function fills in, and is then turned into ordered JSON for the preset to carry. The settings
 * and the spec's rules are written separately, so changing one, such as the sample rate or the
 * mixes made, means changing the other by hand.
 */
#include "core/stems/presets.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "core/json/json.hpp"
#include "core/spec/example_specs.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::stems {

namespace {

// Filled in by the rules of stem_file_name, where a field without a value goes together with the
// separator before it: "Song" and "Instrumental" in A minor with no known tempo give
// "Song_Instrumental_Amin", with no doubled underscore.
constexpr std::string_view kNamedByTempoAndKey = "{title}_{mix}_{bpm}_{key}";
constexpr std::string_view kNamedByMix = "{title}_{mix}";

// The four entries together hold each of the ten stem groups exactly once, so no track is left out
// or summed into two stems. A group added to StemGroup has to be placed here by hand.
std::vector<OutStem> four_stem_layout() {
  using G = StemGroup;
  return {
      {"Drums", {G::Drums, G::Percussion}},
      {"Bass", {G::Bass}},
      {"Music", {G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other}},
      {"Vocals", {G::Vocals}},
  };
}

using Json = nlohmann::ordered_json;
using delivery::DeliverySpec;
using Depths = std::array<std::uint16_t, 1>;
using V = delivery::VersionKind;

// Channel counts for preset_audio_rule: the empty list goes to the dub and mix engineer specs,
// which name no count, and 2 to the mastering and DJ specs.
constexpr std::array<std::uint16_t, 0> kAny{};
constexpr std::array<std::uint16_t, 1> kStereo{2};

// The spec as a stems request carries it: its JSON form, keys in the spec file's order.
Json spec_value(const DeliverySpec& spec) {
  // A spec holds only texts, numbers and names, so writing it can't fail.
  const auto text = json::write_compact(spec);
  assert(text);
  // The ordered JSON type keeps keys as they were parsed; plain nlohmann::json would sort them,
  // and SpecCodec writes the tree just as it finds it.
  return Json::parse(*text);
}

// The first built-in example whose name passes `pick`; the list always holds the ones the presets start from.
template <class Pick>
DeliverySpec example_spec(Pick pick) {
  // A local, non-const list, so the match can be moved out below instead of copied.
  auto examples = delivery::example_specs();
  const auto found = std::ranges::find_if(examples, [&](const DeliverySpec& spec) { return pick(spec.name); });
  assert(found != examples.end());
  return std::move(*found);
}

// Takes the example unchanged. The text may stand anywhere in its name, so renaming that example
// can break the lookup.
DeliverySpec library_spec() {
  return example_spec([](std::string_view name) { return name.find("ALIBI") != std::string_view::npos; });
}

// Only the name, versions and notes are replaced. Every other rule is inherited, so an edit to the
// example changes this preset too.
DeliverySpec sync_spec() {
  DeliverySpec spec = example_spec([](std::string_view name) { return name.starts_with("Sync"); });
  spec.name = "Sync / trailer stems";
  spec.versions = {V::FullMix, V::Instrumental};
  spec.notes =
      "A common sync and trailer delivery: 48 kHz 24-bit stereo WAV, full mix and instrumental, grouped stems that "
      "null against the mix, true peak -1 dBTP. Add 60/30/15 cutdowns to the versions when the brief asks: Vorn's "
      "Cutdowns (on Deliver) cuts them from the stems. A Vorn example, not any agency's spec: check your brief.";
  return spec;
}

// No clipping and no silent files, a silent file being only a warning: it is often a track left muted.
void no_clipping_nor_silence(DeliverySpec& spec) {
  // Starts from fresh quality rules and drops earlier ones, and the severity list below is
  // replaced whole as well. A spec that needs more of either must add them after this call.
  delivery::QualityRules& quality = spec.quality.emplace();
  quality.no_clipping = true;
  quality.no_silent_files = true;
  spec.severity = {{delivery::RuleId::Silence, delivery::RuleSeverity::WarningOnly}};
}

DeliverySpec dub_spec() {
  DeliverySpec spec = delivery::new_example_spec(
      "Film / TV dub, music stems",
      "A typical music-stems delivery to a dub stage (no single studio's): use the post house's own spec when you "
      "have it.",
      "Music stems for the dub: 48 kHz 24-bit WAV, every stem from the same start to the same end (in frames), no "
      "clipping, and the stems null against the full music mix. Picture length and start timecode are on the info "
      "sheet.");
  // The sample rates stay as preset_audio_rule sets them, while the two handoff specs clear them
  // and the DJ spec puts in its own.
  spec.audio = delivery::preset_audio_rule(Depths{24}, kAny);
  spec.versions = {V::FullMix};
  spec.require_stems = true;
  // Zero allows no difference at all: a stem one frame longer than the others breaks the rule.
  spec.max_length_variance_frames = 0;
  // A residual of -50 dB is about 0.3% of the reference amplitude.
  spec.null_test = delivery::NullRule{.max_residual_db = -50.0};
  spec.stems_start_together = delivery::StemsTogetherRule{.tolerance_frames = 0};
  no_clipping_nor_silence(spec);
  return spec;
}

DeliverySpec mix_engineer_spec() {
  DeliverySpec spec = delivery::new_example_spec(
      "Mix engineer handoff",
      "Common mix-prep requests from mix engineers (no single engineer's): ask yours what they want.",
      "Every channel as its own file, all from bar 1 and the same length, 24-bit or 32-bit float at the session's "
      "rate, nothing clipped. Silent files are a warning: check nothing was left muted.");
  spec.audio = delivery::preset_audio_rule(std::array<std::uint16_t, 2>{24, 32}, kAny);
  // Must come after the assignment to audio, which replaces the whole rule, rates included.
  spec.audio.sample_rates.clear();  // the session's own rate
  no_clipping_nor_silence(spec);
  return spec;
}

DeliverySpec mastering_spec() {
  DeliverySpec spec = delivery::new_example_spec(
      "Mastering handoff", "Common requests from mastering engineers (no single studio's): ask yours what they want.",
      "A stereo 24-bit WAV of the mix at the session's rate, with at least 3 dB of headroom and nothing on the "
      "master bus (no limiting), no clipping. References go in the Reference folder and aren't checked.");
  spec.audio = delivery::preset_audio_rule(Depths{24}, kStereo);
  spec.audio.sample_rates.clear();  // the session's own rate
  spec.versions = {V::FullMix};
  delivery::QualityRules& quality = spec.quality.emplace();
  quality.no_clipping = true;
  // A mix peaking at -2.4 dBFS has 2.4 dB of headroom and falls short; the peak may reach about
  // 0.71 of full scale.
  quality.min_headroom_db = 3.0;
  quality.no_limiting = true;
  // Limiting is only warned about, while the clipping and headroom rules keep their usual
  // severity.
  spec.severity = {{delivery::RuleId::Limiting, delivery::RuleSeverity::WarningOnly}};
  return spec;
}

DeliverySpec dj_spec() {
  DeliverySpec spec = delivery::new_example_spec(
      "DJ / remix 4-stem pack",
      "The usual four-stem split (drums, bass, music, vocals) used by DJ software and remix contests: check the "
      "contest's own rules.",
      "Four stems (drums, bass, music, vocals) plus the full mix and instrumental, 44.1 or 48 kHz, 24-bit WAV, all "
      "the same length, no clipping.");
  spec.audio = delivery::preset_audio_rule(Depths{24}, kStereo);
  // The DJ preset sets no rate of its own, so this list is what holds the delivery to one of the
  // two.
  spec.audio.sample_rates = {44100, 48000};
  spec.versions = {V::FullMix, V::Instrumental};
  spec.require_stems = true;
  spec.stems_start_together = delivery::StemsTogetherRule{.tolerance_frames = 0};
  spec.quality.emplace().no_clipping = true;
  return spec;
}

}  // namespace

std::vector<AltMix> builtin_alt_mixes(std::span<const std::string_view> keys) {
  std::vector<AltMix> out;
  for (const auto key : keys) {
    // A misspelt key raises no error and just shortens the list, so keys must match
    // alt_mix_for_key exactly, case included.
    if (auto mix = alt_mix_for_key(key)) out.push_back(std::move(*mix));
  }
  return out;
}

// Designated initializers must follow the order in which StemPreset declares its fields. Those
// left out keep their defaults, such as 24-bit format, stems written and no zip.
std::vector<StemPreset> builtin_stem_presets() {
  using M = StemsMode;
  // These match the versions the specs require: sync and DJ use both mixes, dub and mastering the
  // full mix alone.
  const std::array<std::string_view, 2> full_and_instrumental{"fullMix", "instrumental"};
  const std::array<std::string_view, 1> full_only{"fullMix"};

  std::vector<StemPreset> presets;
  presets.push_back({.id = "library",
                     .name = "Production music library",
                     .about = "Grouped stems at 48 kHz 24-bit, plus the full mix, instrumental, underscore, drums & "
                              "bass, rhythm and sparse mixes, checked against the ALIBI-style library spec.",
                     .mode = M::Grouped,
                     .alternates = builtin_alt_mixes(std::array<std::string_view, 6>{
                         "fullMix", "instrumental", "underscore", "drumsAndBass", "rhythm", "sparse"}),
                     .alt_naming = std::string(kNamedByTempoAndKey),
                     .sample_rate = 48000,
                     .zip = true,
                     .spec = spec_value(library_spec())});
  presets.push_back({.id = "sync",
                     .name = "Sync / trailer",
                     .about = "Grouped stems plus the full mix and instrumental at 48 kHz 24-bit, checked to null "
                              "against the mix.",
                     .mode = M::Grouped,
                     .alternates = builtin_alt_mixes(full_and_instrumental),
                     .alt_naming = std::string(kNamedByTempoAndKey),
                     .sample_rate = 48000,
                     .zip = true,
                     .spec = spec_value(sync_spec())});
  // The one preset that asks for picture facts, and the one that isn't zipped.
  presets.push_back({.id = "dub",
                     .name = "Film / TV dub",
                     .about = "Grouped music stems and the full mix at 48 kHz 24-bit, at least as long as the "
                              "picture, with picture length and start timecode on the sheet.",
                     .mode = M::Grouped,
                     .alternates = builtin_alt_mixes(full_only),
                     .alt_naming = std::string(kNamedByMix),
                     .sample_rate = 48000,
                     .asks_picture = true,
                     .spec = spec_value(dub_spec())});
  // Nothing is summed here, so there is no layout, alternate mix or naming pattern.
  presets.push_back({.id = "mixEngineer",
                     .name = "Mix engineer handoff",
                     .about = "Every channel as its own file, at the session's rate, 24-bit, all from bar 1.",
                     .mode = M::AllChannels,
                     .zip = true,
                     .spec = spec_value(mix_engineer_spec())});
  // With stems switched off, the full mix is the only sum asked for.
  presets.push_back({.id = "mastering",
                     .name = "Mastering",
                     .about = "The stereo mix summed clean at 24-bit (no limiting), with your reference tracks "
                              "beside it, checked for 3 dB headroom.",
                     .mode = M::Grouped,
                     .write_stems = false,
                     .alternates = builtin_alt_mixes(full_only),
                     .alt_naming = std::string(kNamedByMix),
                     .keep_reference = true,
                     .zip = true,
                     .spec = spec_value(mastering_spec())});
  // The only preset with its own layout; the other grouped ones leave it empty for the standard
  // grouping.
  presets.push_back({.id = "dj",
                     .name = "DJ / remix 4-stem pack",
                     .about = "Drums, bass, music and vocals, plus the full mix and instrumental, 24-bit.",
                     .mode = M::Grouped,
                     .layout = four_stem_layout(),
                     .alternates = builtin_alt_mixes(full_and_instrumental),
                     .alt_naming = std::string(kNamedByTempoAndKey),
                     .zip = true,
                     .spec = spec_value(dj_spec())});
  return presets;
}

}  // namespace vorn::stems
