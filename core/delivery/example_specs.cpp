/*
 * Builds the example specs as ordered JSON objects. An example starts as the skeleton from
 * `new_example_spec`, overwrites the rules it asks for, and adds keys the skeleton lacks, such as
 * `quality` and `stemsStartTogether`. The small rule functions each return one value for such a
 * key and keep no state. The JSON type keeps keys in the order they were first set, so a key added
 * late lands at the end; both examples therefore go through `spec_in_file_order` last.
 */
#include "core/delivery/example_specs.hpp"

#include <array>
#include <string>

#include "core/delivery/spec_file.hpp"

namespace vorn::delivery {

namespace {

using Json = nlohmann::ordered_json;

// The newest format number of the spec file.
constexpr std::uint32_t kSpecFormat = 5;
constexpr std::string_view kExampleAuthor = "Vorn Audio";
constexpr std::string_view kExampleCaution =
    "A Vorn example, not the destination's official spec: check the source before you rely on it.";
// The day the examples' numbers were last compared with their sources.
constexpr std::string_view kExamplesChecked = "2026-10-18";
constexpr std::uint32_t kUsualSampleRate = 48000;

constexpr std::string_view kAlibiDeliveryGuide = "https://www.alibimusic.com/composer-music-delivery-guide";

Json production_music_library() {
  Json spec = new_example_spec(
      "Production music library, ALIBI-style", kAlibiDeliveryGuide,
      "From ALIBI Music's composer delivery guide: 48 kHz 24-bit WAV, at least 3 dB headroom, no limiting or "
      "compression on the master bus, no clipping; every mix and stem with the same start and end. ALIBI also asks "
      "for Drums & Bass, Holiday, Radio Edit, Rhythm and Sparse mixes and names like "
      "PO-ALIBI-Genre-Title-BPM-Key-Mix: add those to your copy.");
  // This replaces the skeleton's whole audio object, so all four lists must be given again.
  // `preset_audio_rule` would allow WAV alone, while AIFF is accepted here too; the empty channel
  // list allows any count.
  spec["audio"] = {{"sampleRates", Json::array({kUsualSampleRate})},
                   {"bitDepths", Json::array({24})},
                   {"formats", Json::array({"wav", "aiff"})},
                   {"channels", Json::array()}};
  spec["versions"] = Json::array({"fullMix", "instrumental"});
  spec["requireStems"] = true;
  // Length is limited in frames here, with no difference allowed, and the skeleton's
  // `maxLengthVarianceSecs` stays null, so only one of the two limits is set.
  spec["maxLengthVarianceFrames"] = 0;
  spec["quality"] =
      quality_rule({.no_clipping = true, .no_silent_files = true, .no_limiting = true, .min_headroom_db = 3.0});
  spec["stemsStartTogether"] = stems_together_rule(0);
  // The map is keyed by the rule, `limiting`, not by the `noLimiting` switch that turns the check
  // on. A failure is still reported but doesn't fail the delivery.
  spec["severity"] = warning_only("limiting");
  return spec_in_file_order(spec);
}

Json sync_library_package() {
  // `preset_audio_rule` takes spans, which only view their elements, so the values need named
  // arrays that live through the call.
  const std::array<std::uint16_t, 1> bit_depths{24};
  const std::array<std::uint16_t, 1> stereo{2};
  Json spec = new_example_spec(
      "Sync library package",
      "A typical sync brief (no single agency's): send your agency's own brief as a .vornspec when you have it.",
      "A common sync delivery: 48 kHz 24-bit WAV, full mix, instrumental and 60/30/15 cutdowns, stems that null "
      "against the mix.");
  spec["audio"] = preset_audio_rule(bit_depths, stereo);
  spec["versions"] = Json::array({"fullMix", "instrumental", "cut60", "cut30", "cut15"});
  spec["requireStems"] = true;
  spec["truePeak"] = {{"maxDbtp", -1.0}, {"appliesTo", "mixes"}};
  // Half a second is 24,000 frames at 48 kHz.
  spec["maxLengthVarianceSecs"] = 0.5;
  spec["nullTest"] = null_test_rule(-50.0);
  // With no headroom given, `quality_rule` leaves `minHeadroomDb` out altogether instead of
  // writing null.
  spec["quality"] = quality_rule(
      {.no_clipping = true, .no_silent_files = true, .no_limiting = false, .min_headroom_db = std::nullopt});
  spec["stemsStartTogether"] = stems_together_rule(0);
  return spec_in_file_order(spec);
}

}  // namespace

// An unset rule takes one of three forms here: null, an empty list, or false for `requireStems`.
// Setting one of these keys later changes its value but not its place.
Json new_example_spec(std::string_view name, std::string_view source, std::string_view description) {
  Json spec = Json::object();
  spec["vornspec"] = kSpecFormat;
  spec["name"] = name;
  spec["revision"] = 1;
  spec["author"] = kExampleAuthor;
  // Only a space joins the two texts, so `description` has to end with its own full stop.
  spec["notes"] = std::string(description) + " " + std::string(kExampleCaution);
  spec["audio"] = {{"sampleRates", Json::array()},
                   {"bitDepths", Json::array()},
                   {"formats", Json::array()},
                   {"channels", Json::array()}};
  spec["naming"] = nullptr;
  spec["versions"] = Json::array();
  spec["requireStems"] = false;
  spec["loudness"] = nullptr;
  spec["truePeak"] = nullptr;
  spec["maxLengthVarianceSecs"] = nullptr;
  spec["nullTest"] = nullptr;
  spec["origin"] = {{"kind", "vornExample"}, {"source", source}, {"checked", kExamplesChecked}};
  return spec;
}

Json preset_audio_rule(std::span<const std::uint16_t> bit_depths, std::span<const std::uint16_t> channels) {
  // The spans are copied into vectors, which become JSON arrays: 24 and 2 give `"bitDepths": [24]`
  // and `"channels": [2]`, and an empty span gives `[]`.
  return {{"sampleRates", Json::array({kUsualSampleRate})},
          {"bitDepths", Json(std::vector<std::uint16_t>(bit_depths.begin(), bit_depths.end()))},
          {"formats", Json::array({"wav"})},
          {"channels", Json(std::vector<std::uint16_t>(channels.begin(), channels.end()))}};
}

Json quality_rule(const QualitySwitches& on) {
  Json quality = Json::object();
  quality["noClipping"] = on.no_clipping;
  quality["noSilentFiles"] = on.no_silent_files;
  if (on.min_headroom_db) quality["minHeadroomDb"] = *on.min_headroom_db;
  quality["noLimiting"] = on.no_limiting;
  quality["noDualMono"] = false;
  quality["appliesTo"] = "all";
  return quality;
}

// Both pairs of braces are needed: they make the object `{"maxResidualDb": -50.0}`, where a single
// pair would make an array of two items.
Json null_test_rule(double max_residual_db) { return {{"maxResidualDb", max_residual_db}}; }

Json stems_together_rule(std::uint64_t tolerance_frames) { return {{"toleranceFrames", tolerance_frames}}; }

Json warning_only(std::string_view rule) { return {{std::string(rule), "warningOnly"}}; }

std::vector<Json> example_specs() { return {production_music_library(), sync_library_package()}; }

}  // namespace vorn::delivery
