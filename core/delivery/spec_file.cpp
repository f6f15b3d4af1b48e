/*
 * Turns a delivery spec, given as a JSON object or as an array of values by position, into one
 * object and saves it as indented text in a fixed key order. save_spec passes its input through
 * spec_object first, so a spec of neither form fails before the path is touched.
 */
#include "core/delivery/spec_file.hpp"

#include <array>
#include <string_view>

#include "core/error.hpp"
#include "core/json/json.hpp"

namespace vorn {

namespace {

// The record's keys in their written order, which is also the order of its array form.
constexpr std::array<std::string_view, 22> kSpecKeys = {
    "vornspec", "name",        "revision",     "author",        "notes",
    "audio",    "naming",      "versions",     "requireStems",  "loudness",
    "truePeak", "maxLengthVarianceSecs", "maxLengthVarianceFrames", "nullTest", "quality",
    "stemsStartTogether", "severity", "origin", "audiobook", "metadata",
    "id",       "changelog"};

}  // namespace

Result<nlohmann::json> spec_object(const nlohmann::json& spec) {
  if (spec.is_object()) return spec;
  // The size limit keeps kSpecKeys[i] below in range. A shorter array passes and its later keys
  // stay absent: three values give only vornspec, name and revision.
  if (!spec.is_array() || spec.size() > kSpecKeys.size()) {
    return std::unexpected(message_error("The delivery spec that came with the stems isn't one Vorn can save."));
  }
  nlohmann::json object = nlohmann::json::object();
  for (std::size_t i = 0; i < spec.size(); ++i) object[std::string(kSpecKeys[i])] = spec[i];
  return object;
}

Result<void> save_spec(const nlohmann::json& spec, const std::filesystem::path& path) {
  auto object = spec_object(spec);
  if (!object) return std::unexpected(object.error());
  // The record's own keys first, in its order, then any the spec carries beyond them.
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  for (const std::string_view key : kSpecKeys) {
    if (const auto found = object->find(std::string(key)); found != object->end()) {
      ordered[std::string(key)] = nlohmann::ordered_json(*found);
    }
  }
  // nlohmann::json iterates in sorted key order, so the extra keys follow sorted.
  for (const auto& [key, value] : object->items()) {
    if (!ordered.contains(key)) ordered[key] = nlohmann::ordered_json(value);
  }
  std::string text;
  try {
    // dump throws on a string that isn't valid UTF-8, and then nothing is saved.
    text = ordered.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
  return json::save_text(path, text);
}

}  // namespace vorn
