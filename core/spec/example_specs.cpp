/*
 * Builds the full list of example delivery specs, and holds the helpers that give them a common
 * shape. An example starts with `new_example_spec`, gets its audio rule directly or from
 * `preset_audio_rule`, and then sets only the rules its source asks for; optional parts that
 * nobody sets stay empty. Loudness numbers are either written out in the function or taken from
 * the preset table through `with_loudness_preset`. `example_specs` calls every builder in a fixed
 * order and appends the audiobook examples, whose builders use `new_example_spec` too. Nothing is
 * cached, so each call gives fresh copies the caller may change.
 */
#include "core/spec/example_specs.hpp"

#include <array>
#include <cassert>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/spec/audiobook_examples.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kExampleAuthor = "Vorn Audio";
// Used by `preset_audio_rule` and the production music example, so a change here reaches every
// spec built through them.
constexpr std::uint32_t kUsualSampleRate = 48000;

using F = DeliveryFormat;
using V = VersionKind;
using R = RuleId;

// The rules a failure of which is only reported; every other rule must pass.
SeverityMap warnings_only(std::initializer_list<RuleId> rules) {
  // Returns a whole new map; the callers assign it, which replaces any severities set before. It
  // therefore has to name all of a spec's warnings in one call.
  SeverityMap severities;
  for (const RuleId rule : rules) severities.insert_or_assign(rule, RuleSeverity::WarningOnly);
  return severities;
}

// Sets only the target and the tolerance either side of it. Callers that need a short-term limit,
// a loudness range or dialogue gating add it to the stored rule afterwards.
LoudnessRule loudness(double target_lufs, double tolerance_lu) {
  LoudnessRule rule;
  rule.target_lufs = target_lufs;
  rule.tolerance_lu = tolerance_lu;
  return rule;
}

TruePeakRule true_peak(double max_dbtp) { return TruePeakRule{.max_dbtp = max_dbtp}; }

// One of the built-in loudness presets by its id; the examples name only ids the table holds.
LoudnessPreset builtin_preset(std::string_view id) {
  const auto preset = loudness_preset_by_id(id);
  // An assert is compiled out when NDEBUG is defined, so a new id has to be in the preset table
  // before an example uses it.
  assert(preset);
  return *preset;
}

// Gives an empty list in the audio rule, for specs that set no demand on the channel count.
constexpr std::array<std::uint16_t, 0> kAny{};
constexpr std::array<std::uint16_t, 1> k24Bit{24};
constexpr std::array<std::uint16_t, 2> k16Or24Bit{16, 24};
constexpr std::array<std::uint16_t, 1> kStereo{2};

DeliverySpec production_music_library() {
  DeliverySpec spec = new_example_spec(
      "Production music library, ALIBI-style", "https://www.alibimusic.com/composer-music-delivery-guide",
      "From ALIBI Music's composer delivery guide: 48 kHz 24-bit WAV, at least 3 dB headroom, no limiting or "
      "compression on the master bus, no clipping; every mix and stem with the same start and end. ALIBI also asks "
      "for Drums & Bass, Holiday, Radio Edit, Rhythm and Sparse mixes and names like "
      "PO-ALIBI-Genre-Title-BPM-Key-Mix: add those to your copy.");
  // Written out because `preset_audio_rule` allows WAV alone, and this example takes AIFF as well.
  spec.audio = {.sample_rates = {kUsualSampleRate}, .bit_depths = {24}, .formats = {F::Wav, F::Aiff}, .channels = {}};
  spec.versions = {V::FullMix, V::Instrumental};
  spec.require_stems = true;
  QualityRules& quality = spec.quality.emplace();
  quality.no_clipping = true;
  quality.no_silent_files = true;
  // At least 3 dB of headroom means the highest peak lies at -3 dB or lower: a mix peaking at -2.5
  // dB has too little.
  quality.min_headroom_db = 3.0;
  quality.no_limiting = true;
  // Zero frames leave no slack: at 48 kHz, even a file one sample (about 0.02 ms) longer than the
  // rest breaks the rule. The line below asks the same of where the stems start.
  spec.max_length_variance_frames = 0;
  spec.stems_start_together = StemsTogetherRule{.tolerance_frames = 0};
  // Signs of limiting are only reported, while clipping and headroom aren't lowered and can still
  // fail a delivery.
  spec.severity = warnings_only({R::Limiting});
  return spec;
}

DeliverySpec sync_library_package() {
  DeliverySpec spec = new_example_spec(
      "Sync library package",
      "A typical sync brief (no single agency's): send your agency's own brief as a .vornspec when you have it.",
      "A common sync delivery: 48 kHz 24-bit WAV, full mix, instrumental and 60/30/15 cutdowns, stems that null "
      "against the mix.");
  spec.audio = preset_audio_rule(k24Bit, kStereo);
  spec.versions = {V::FullMix, V::Instrumental, V::Cut60, V::Cut30, V::Cut15};
  spec.require_stems = true;
  spec.true_peak = true_peak(-1.0);
  QualityRules& quality = spec.quality.emplace();
  quality.no_clipping = true;
  quality.no_silent_files = true;
  // Lengths may differ by half a second, 24,000 frames at 48 kHz, yet the stems still have to
  // start on the same frame.
  spec.max_length_variance_secs = 0.5;
  spec.stems_start_together = StemsTogetherRule{.tolerance_frames = 0};
  // The stems are summed and compared with the mix, and what is left over may reach -50 dB, an
  // amplitude ratio of about 0.003.
  spec.null_test = NullRule{.max_residual_db = -50.0};
  return spec;
}

DeliverySpec uk_tv_ad() {
  DeliverySpec spec = new_example_spec(
      "UK TV ad (Clearcast / XR UK)",
      "https://helpcenter.extremereach.com/hc/en-us/articles/UK-and-ROI-TV-Delivery (XR UK & ROI, "
      "updated 4 Jun 2026); https://help.clearcast.co.uk/en/article/the-library-full-technical-spec-download",
      "UK commercials: -23 LUFS ±0.5 LU (EBU R128, full programme), true peak -1 dBTP (broadcasters suggest -3), "
      "loudest 3 s at most -18 LUFS, 48 kHz 24-bit stereo. Clearcast's phase rule is on the mean (not below -0.95); "
      "Vorn checks every second, which is stricter.");
  spec.audio = preset_audio_rule(k24Bit, kStereo);
  // Accepts -23.5 to -22.5 LUFS. The assignment replaces the whole rule, so the short-term limit
  // has to be set after it.
  spec.loudness = loudness(-23.0, 0.5);
  spec.loudness->max_short_term_lufs = -18.0;
  // The hard limit in the notes, not the stricter -3 that broadcasters suggest.
  spec.true_peak = true_peak(-1.0);
  QualityRules& quality = spec.quality.emplace();
  quality.no_clipping = true;
  // Checked for every second, not on the mean: a mix averaging 0.4 with a single second at -0.98
  // would meet a rule on the mean but fails this one.
  quality.min_correlation = -0.95;
  return spec;
}

DeliverySpec us_tv_ad() {
  DeliverySpec spec = new_example_spec(
      "US TV ad (Extreme Reach, ATSC A/85)",
      "https://helpcenter.extremereach.com/hc/en-us/articles/5758928813332-TV-Video-Specifications (updated 1 Apr "
      "2026); https://helpcenter.extremereach.com/hc/en-us/articles/Loudness-LKFS",
      "US commercials (CALM Act): -24 LKFS ±2 dB (ATSC A/85), true peak below -2 dBTP (XR suggests -6 to avoid "
      "rejections), 48 kHz 16 or 24-bit.");
  spec.audio = preset_audio_rule(k16Or24Bit, kAny);
  // Accepts -26 to -22 LKFS, a window four times as wide as that of the UK example.
  spec.loudness = loudness(-24.0, 2.0);
  spec.true_peak = true_peak(-2.0);
  return spec;
}

DeliverySpec netflix() {
  DeliverySpec spec = new_example_spec(
      "Netflix (stereo / 5.1 mix)",
      "Netflix Partner Help Center, Sound Mix Specifications (couldn't be read on 18 Oct 2026: now behind a sign-in "
      "portal); numbers from https://www.postproductiondeliveryspecs.com/netflix-sound-mix (Aug 2026) and "
      "Production Expert (2022)",
      "Netflix: -27 LKFS ±2 LU measured on dialogue (dialogue-gated), true peak -2 dBTP, full-mix loudness range "
      "4–18 LU, 48 kHz 24-bit. Vorn can't measure dialogue-gated loudness yet, so that rule reports \"couldn't "
      "measure\" with the programme loudness beside it.");
  spec.audio = preset_audio_rule(k24Bit, kAny);
  spec.loudness = loudness(-27.0, 2.0);
  // Changes what the target above refers to: dialogue rather than the whole programme. As the
  // notes say, the rule then reports that it couldn't measure, instead of judging the programme
  // loudness against -27.
  spec.loudness->dialogue_gated = true;
  spec.loudness->max_range_lu = 18.0;
  spec.loudness->min_range_lu = 4.0;
  spec.true_peak = true_peak(-2.0);
  // Only the range of 4 to 18 LU is lowered to a warning; loudness and true peak aren't.
  spec.severity = warnings_only({R::LoudnessRange});
  return spec;
}

DeliverySpec prime_video() {
  // Mono, stereo, 5.1 (6 channels) and 7.1 (8). The array may be local because `preset_audio_rule`
  // copies the values into the spec.
  constexpr std::array<std::uint16_t, 4> mono_stereo_surround{1, 2, 6, 8};
  DeliverySpec spec = new_example_spec(
      "Amazon Prime Video",
      "https://videocentral.amazon.com/support/delivery-experience/videos/video-requirements (updated 21 Aug 2026; "
      "no loudness numbers published); loudness from https://www.soundandpicture.agency/lufs-delivery-reference "
      "(Jun 2026, secondary)",
      "Prime Video: 48 kHz, 16 or 24-bit (all tracks the same), audio as long as the video. Amazon publishes no "
      "loudness target; -24 LKFS ±2 and -2 dBTP are commonly used, so they're warnings here.");
  spec.audio = preset_audio_rule(k16Or24Bit, mono_stereo_surround);
  spec.loudness = loudness(-24.0, 2.0);
  spec.true_peak = true_peak(-2.0);
  // The source publishes no loudness numbers, so the two common ones set above are reported
  // without failing a delivery.
  spec.severity = warnings_only({R::Loudness, R::TruePeak});
  return spec;
}

DeliverySpec paramount_plus() {
  // The same list as for the example above but without 8, so a 7.1 file isn't accepted here.
  constexpr std::array<std::uint16_t, 3> mono_stereo_surround{1, 2, 6};
  DeliverySpec spec = new_example_spec(
      "Paramount+ (US)", "https://www.paramountdelivery.com/ (no date shown; checked 18 Oct 2026)",
      "Paramount+ US: -24 LKFS ±2 dB (BS.1770-3), true peak -2 dBTP, 48 kHz 24-bit WAV, mono, stereo or 5.1 (every "
      "5.1 needs a stereo too). Europe is -23 LUFS ±1, -1 dBTP: change the numbers for EU deliveries. Theatrical "
      "mixes are exempt.");
  spec.audio = preset_audio_rule(k24Bit, mono_stereo_surround);
  spec.loudness = loudness(-24.0, 2.0);
  spec.true_peak = true_peak(-2.0);
  return spec;
}

DeliverySpec broadcast_ebu_r128() {
  DeliverySpec spec =
      new_example_spec("Broadcast, EBU R128", "EBU R128 (2020) and EBU Tech 3341/3342",
                       "European broadcast loudness: -23 LUFS within 0.5 LU, -1 dBTP, 48 kHz 24-bit WAV. "
                       "Broadcasters' own delivery specs add more: use theirs when you have it.");
  spec.audio = preset_audio_rule(k24Bit, kAny);
  spec.versions = {V::FullMix};
  // The loudness and peak numbers come from the preset table, not from this function. If the table
  // changes, the rules follow, but the -23 LUFS, 0.5 LU and -1 dBTP in the description have to be
  // edited by hand.
  return with_loudness_preset(std::move(spec), builtin_preset("ebu-r128"));
}

DeliverySpec broadcast_atsc_a85() {
  DeliverySpec spec = new_example_spec("Broadcast, ATSC A/85", "ATSC A/85:2013 (and the US CALM Act)",
                                       "US broadcast loudness: -24 LKFS within 2 dB, -2 dBTP, 48 kHz 24-bit WAV.");
  spec.audio = preset_audio_rule(k24Bit, kAny);
  spec.versions = {V::FullMix};
  // Same arrangement as for EBU R128: the table holds the numbers and the description only repeats
  // them.
  return with_loudness_preset(std::move(spec), builtin_preset("atsc-a85"));
}

DeliverySpec spotify_master() {
  DeliverySpec spec = new_example_spec(
      "Spotify master",
      "https://support.spotify.com/us/artists/article/loudness-normalization/ and "
      "https://support.spotify.com/us/artists/article/audio-file-formats/ (no dates shown; checked 18 Oct 2026)",
      "Spotify: FLAC preferred, WAV accepted, stereo, 44.1 kHz or higher, 24-bit if that's the source. Playback is "
      "turned to -14 LUFS, so loudness is a warning, not a rule; keep true peak below -1 dBTP (below -2 if the master "
      "is louder than -14). Lossless playback stops at 44.1 kHz 24-bit: there is no hi-res tier.");
  // The rates are listed one by one, since the rule takes a set and not a lower bound: "44.1 kHz
  // or higher" becomes these six, and a rate between them, such as 64 kHz, isn't accepted.
  spec.audio = {.sample_rates = {44100, 48000, 88200, 96000, 176400, 192000},
                .bit_depths = {16, 24},
                .formats = {F::Flac, F::Wav},
                .channels = {2}};
  spec.versions = {V::FullMix};
  // Accepts -16 to -12 LUFS; a louder master is only reported, as playback is turned to -14
  // anyway.
  spec.loudness = loudness(-14.0, 2.0);
  spec.true_peak = true_peak(-1.0);
  // `emplace` creates the quality rules and returns them, so the one flag can be set in the same
  // statement; the other quality rules keep their defaults.
  spec.quality.emplace().no_clipping = true;
  spec.severity = warnings_only({R::Loudness, R::TruePeak});
  return spec;
}

DeliverySpec apple_music_hi_res() {
  DeliverySpec spec = new_example_spec(
      "Apple Music hi-res (Apple Digital Masters)",
      "https://help.apple.com/itc/videoaudioassetguide/ (version 5.3.19, 8 Sep 2026)",
      "Apple Music: stereo WAV, FLAC or ALAC (Vorn reads ALAC as M4A: change the format rule if you send ALAC). "
      "Apple Digital Masters need 24-bit; Hi-Res Lossless needs 88.2 to 192 kHz. The AAC encode mustn't clip, so "
      "peaks are kept at -1 dBTP; Sound Check plays at about -16 LUFS (a warning).");
  // Starts at 88.2 kHz for the hi-res tier, so a 24-bit master at 48 kHz isn't accepted by this
  // example.
  spec.audio = {.sample_rates = {88200, 96000, 176400, 192000},
                .bit_depths = {24},
                .formats = {F::Wav, F::Flac, F::M4a},
                .channels = {2}};
  spec.versions = {V::FullMix};
  spec.loudness = loudness(-16.0, 2.0);
  spec.true_peak = true_peak(-1.0);
  spec.quality.emplace().no_clipping = true;
  // True peak is left out of the warnings, unlike in the example above, because here it guards the
  // AAC encode against clipping.
  spec.severity = warnings_only({R::Loudness});
  return spec;
}

}  // namespace

// Fills in what the examples have in common and leaves the audio, loudness and other rules for the
// builder to set. `name`, `source` and `description` are copied, so the views need to live only
// for the call.
DeliverySpec new_example_spec(std::string_view name, std::string_view source, std::string_view description) {
  DeliverySpec spec;
  spec.vornspec = kNewestSpecFormat;
  spec.name = std::string(name);
  spec.revision = 1;
  spec.author = std::string(kExampleAuthor);
  // The shared caution ends the notes of every example, after one space, so a description should
  // be a finished sentence and needn't repeat it.
  spec.notes = std::string(description) + " " + std::string(kExampleCaution);
  Origin& origin = spec.origin.emplace();
  origin.kind = OriginKind::VornExample;
  origin.source = std::string(source);
  // One value for all examples: changing it claims a new check for every one of them, not just the
  // one being edited.
  origin.checked = std::string(kExamplesChecked);
  return spec;
}

// Always one sample rate and WAV only; the caller chooses depths and channels. Both spans are
// copied into lists the rule owns, and an empty span gives an empty list.
AudioRules preset_audio_rule(std::span<const std::uint16_t> bit_depths, std::span<const std::uint16_t> channels) {
  return AudioRules{.sample_rates = {kUsualSampleRate},
                    .bit_depths = {bit_depths.begin(), bit_depths.end()},
                    .formats = {DeliveryFormat::Wav},
                    .channels = {channels.begin(), channels.end()}};
}

// Takes the spec by value and returns it changed, so a caller can move its own in. The loudness
// and true-peak rules are replaced whole: a range or short-term limit set earlier would be lost,
// so such extras have to be added after this call. All other rules stay as they were.
DeliverySpec with_loudness_preset(DeliverySpec spec, const LoudnessPreset& preset) {
  spec.loudness = loudness(preset.target_lufs, preset.tolerance_lu);
  // Keeps the preset's id beside its numbers, as a string the spec owns.
  spec.loudness->preset = std::string(preset.id);
  spec.true_peak = true_peak(preset.true_peak_max_dbtp);
  return spec;
}

std::vector<DeliverySpec> example_specs() {
  // The order here is the order of the answer; a new builder has to be added to this list to
  // appear at all.
  std::vector<DeliverySpec> examples{production_music_library(),
                                     sync_library_package(),
                                     uk_tv_ad(),
                                     us_tv_ad(),
                                     netflix(),
                                     prime_video(),
                                     paramount_plus(),
                                     broadcast_ebu_r128(),
                                     broadcast_atsc_a85(),
                                     spotify_master(),
                                     apple_music_hi_res()};
  // The returned vector lives until the loop ends, so its specs can be moved out instead of
  // copied. They follow the eleven above in the order their own list gives.
  for (DeliverySpec& audiobook : audiobook_example_specs()) examples.push_back(std::move(audiobook));
  return examples;
}

}  // namespace vorn::delivery
