#include "core/spec/spec_file.hpp"

#include <array>
#include <span>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::delivery {

namespace {

using Keys = std::span<const std::string_view>;

// The record's keys in their written order, which is also the order of its array form.
constexpr std::array<std::string_view, 22> kSpecKeys = {
    "vornspec",
    "name",
    "revision",
    "author",
    "notes",
    "audio",
    "naming",
    "versions",
    "requireStems",
    "loudness",
    "truePeak",
    "maxLengthVarianceSecs",
    "maxLengthVarianceFrames",
    "nullTest",
    "quality",
    "stemsStartTogether",
    "severity",
    "origin",
    "audiobook",
    "metadata",
    "id",
    "changelog",
};

constexpr std::array<std::string_view, 4> kAudioKeys = {"sampleRates", "bitDepths", "formats", "channels"};
constexpr std::array<std::string_view, 2> kNamingKeys = {"pattern", "includeStems"};
constexpr std::array<std::string_view, 8> kLoudnessKeys = {"preset",     "targetLufs",    "toleranceLu",
                                                           "appliesTo",  "dialogueGated", "maxShortTermLufs",
                                                           "maxRangeLu", "minRangeLu"};
constexpr std::array<std::string_view, 3> kTruePeakKeys = {"maxDbtp", "toleranceDb", "appliesTo"};
constexpr std::array<std::string_view, 8> kQualityKeys = {"noClipping",     "maxDcOffsetPct", "noSilentFiles",
                                                          "minHeadroomDb",  "noLimiting",     "noDualMono",
                                                          "minCorrelation", "appliesTo"};
constexpr std::array<std::string_view, 6> kOriginKeys = {"kind",         "source",    "checked",
                                                         "changedByYou", "changedOn", "basedOnRevision"};
constexpr std::array<std::string_view, 3> kChangeKeys = {"revision", "date", "changes"};

// The rules of the delivery check in their own order, which is the order of the severity map.
constexpr std::array<std::string_view, 39> kRuleIds = {"readable",
                                                       "format",
                                                       "sampleRate",
                                                       "bitDepth",
                                                       "channels",
                                                       "naming",
                                                       "loudness",
                                                       "truePeak",
                                                       "versions",
                                                       "stems",
                                                       "lengthVariance",
                                                       "nullTest",
                                                       "clipping",
                                                       "dcOffset",
                                                       "silence",
                                                       "headroom",
                                                       "limiting",
                                                       "dualMono",
                                                       "phase",
                                                       "shortTermLoudness",
                                                       "loudnessRange",
                                                       "stemsTogether",
                                                       "rms",
                                                       "peakLevel",
                                                       "noiseFloor",
                                                       "digitalSilence",
                                                       "roomTone",
                                                       "pauses",
                                                       "bitRate",
                                                       "fileLength",
                                                       "fileSize",
                                                       "consistency",
                                                       "credits",
                                                       "retailSample",
                                                       "chapterNumbering",
                                                       "bookNaming",
                                                       "metadataRequired",
                                                       "metadataCodes",
                                                       "metadataConsistent"};

// `object`'s members with `keys` first, in their order, then the rest as they came; anything but an object (a
// record given by position, a null) as it is.
nlohmann::ordered_json in_key_order(const nlohmann::ordered_json& object, Keys keys) {
  if (!object.is_object()) return object;
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  for (const std::string_view key : keys) {
    if (const auto found = object.find(std::string(key)); found != object.end()) ordered[std::string(key)] = *found;
  }
  for (const auto& [key, value] : object.items()) {
    if (!ordered.contains(key)) ordered[key] = value;
  }
  return ordered;
}

Keys record_keys(std::string_view spec_key) {
  if (spec_key == "audio") return kAudioKeys;
  if (spec_key == "naming") return kNamingKeys;
  if (spec_key == "loudness") return kLoudnessKeys;
  if (spec_key == "truePeak") return kTruePeakKeys;
  if (spec_key == "quality") return kQualityKeys;
  if (spec_key == "severity") return kRuleIds;
  if (spec_key == "origin") return kOriginKeys;
  return {};
}

// The object form of a spec given by position: the values in the record's key order, trailing ones left off.
// An object comes back as it is; anything else is refused with a sentence.
Result<nlohmann::json> spec_object(const nlohmann::json& spec) {
  if (spec.is_object()) return spec;
  if (!spec.is_array() || spec.size() > kSpecKeys.size()) {
    return std::unexpected(message_error("The delivery spec that came with the stems isn't one Vorn can save."));
  }
  nlohmann::json object = nlohmann::json::object();
  for (std::size_t i = 0; i < spec.size(); ++i) object[std::string(kSpecKeys[i])] = spec[i];
  return object;
}

// A spec object with its keys, and the keys of the rule records inside it, in the order the file form writes
// them; keys the record doesn't know follow their record's own keys, in the order they came.
nlohmann::ordered_json spec_in_file_order(const nlohmann::ordered_json& spec) {
  auto ordered = in_key_order(spec, kSpecKeys);
  if (!ordered.is_object()) return ordered;
  for (auto& [key, value] : ordered.items()) {
    if (key == "changelog" && value.is_array()) {
      for (auto& change : value) change = in_key_order(change, kChangeKeys);
    } else if (const Keys keys = record_keys(key); !keys.empty()) {
      value = in_key_order(value, keys);
    }
  }
  return ordered;
}

}  // namespace

Result<void> save_spec(const nlohmann::json& spec, const std::filesystem::path& path) {
  auto object = VORN_TRY(spec_object(spec));
  std::string text;
  try {
    text = spec_in_file_order(nlohmann::ordered_json(object)).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
  return json::save_text(path, text);
}

}  // namespace vorn::delivery
