/*
 * Builds the fixed list of delivery presets afresh on each call, as values the caller owns. Each
 * preset combines a stems mode, a rate and format, a few flags and a list of alternate mixes. The
 * alternates are named by key and looked up through one helper, while the four-stem layout comes
 * from another. A preset without a sample rate holds nullopt instead of a number.
 */
#include "core/stem_presets.hpp"

#include <array>

namespace vorn {

namespace {

// The mix part is what tells the alternates of one title apart, so both patterns carry it.
constexpr std::string_view kNamedByTempoAndKey = "{title}_{mix}_{bpm}_{key}";
constexpr std::string_view kNamedByMix = "{title}_{mix}";

std::vector<OutStem> four_stem_layout() {
  using G = StemGroup;
  // Each group listed goes to one stem only: percussion joins the drums, while effects and "other"
  // go to the music.
  return {
      {"Drums", {G::Drums, G::Percussion}},
      {"Bass", {G::Bass}},
      {"Music", {G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other}},
      {"Vocals", {G::Vocals}},
  };
}

}  // namespace

// Keys are read only during the call, so a temporary array will do. The result keeps their order
// and any repeats.
std::vector<AltMix> builtin_alt_mixes(std::span<const std::string_view> keys) {
  std::vector<AltMix> out;
  for (const auto key : keys) {
    // An unknown key is skipped without an error, so a misspelled one just makes the preset's list
    // shorter.
    if (auto mix = alt_mix_for_key(key)) out.push_back(std::move(*mix));
  }
  return out;
}

std::vector<StemPreset> builtin_stem_presets() {
  using M = StemsMode;
  const std::array<std::string_view, 2> full_and_instrumental{"fullMix", "instrumental"};
  const std::array<std::string_view, 1> full_only{"fullMix"};

  std::vector<StemPreset> presets;
  // Values are matched to members by position. The three flags at the end are keep_reference,
  // asks_picture and zip, and swapping two of them would still compile.
  presets.push_back({"library", "Production music library",
                     "Grouped stems at 48 kHz 24-bit, plus the full mix, instrumental, underscore, drums & bass, rhythm "
                     "and sparse mixes, checked against the ALIBI-style library spec.",
                     M::Grouped, {}, true,
                     builtin_alt_mixes(std::array<std::string_view, 6>{"fullMix", "instrumental", "underscore", "drumsAndBass",
                                                           "rhythm", "sparse"}),
                     std::string(kNamedByTempoAndKey), 48000, SampleFormat::I24, false, false, true});
  presets.push_back({"sync", "Sync / trailer",
                     "Grouped stems plus the full mix and instrumental at 48 kHz 24-bit, checked to null against the "
                     "mix.",
                     M::Grouped, {}, true, builtin_alt_mixes(full_and_instrumental), std::string(kNamedByTempoAndKey), 48000,
                     SampleFormat::I24, false, false, true});
  // The one preset that asks for the picture, and the one that isn't zipped.
  presets.push_back({"dub", "Film / TV dub",
                     "Grouped music stems and the full mix at 48 kHz 24-bit, at least as long as the picture, with "
                     "picture length and start timecode on the sheet.",
                     M::Grouped, {}, true, builtin_alt_mixes(full_only), std::string(kNamedByMix), 48000, SampleFormat::I24,
                     false, true, false});
  presets.push_back({"mixEngineer", "Mix engineer handoff",
                     "Every channel as its own file, at the session's rate, 24-bit, all from bar 1.", M::AllChannels,
                     {}, true, {}, "", std::nullopt, SampleFormat::I24, false, false, true});
  // The false after the empty layout turns stem writing off, which leaves the full mix as the only
  // alternate; the later true keeps the reference tracks.
  presets.push_back({"mastering", "Mastering",
                     "The stereo mix summed clean at 24-bit (no limiting), with your reference tracks beside it, "
                     "checked for 3 dB headroom.",
                     M::Grouped, {}, false, builtin_alt_mixes(full_only), std::string(kNamedByMix), std::nullopt,
                     SampleFormat::I24, true, false, true});
  presets.push_back({"dj", "DJ / remix 4-stem pack",
                     "Drums, bass, music and vocals, plus the full mix and instrumental, 24-bit.", M::Grouped,
                     four_stem_layout(), true, builtin_alt_mixes(full_and_instrumental), std::string(kNamedByTempoAndKey),
                     std::nullopt, SampleFormat::I24, false, false, true});
  return presets;
}

}  // namespace vorn
