#pragma once

// The built-in example delivery specs a user starts from, and the pieces they are made of. Each spec is a JSON
// object in the spec file's form, keys in the order the file writes them. Built afresh on every call.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::delivery {

// The skeleton every example starts from: the name, the author "Vorn Audio", the description followed by the
// caution that it isn't the destination's own spec, an example origin naming `source`, and every rule unset.
nlohmann::ordered_json new_example_spec(std::string_view name, std::string_view source, std::string_view description);

// The usual audio rule: 48 kHz WAV with the given bit depths and channel counts (empty: any).
nlohmann::ordered_json preset_audio_rule(std::span<const std::uint16_t> bit_depths,
                                         std::span<const std::uint16_t> channels);

// The quality switches an example turns on; the others stay off, and the rules cover every file.
struct QualitySwitches {
  bool no_clipping = false;
  bool no_silent_files = false;
  bool no_limiting = false;
  std::optional<double> min_headroom_db;
};
nlohmann::ordered_json quality_rule(const QualitySwitches& on);

// The largest null-test residual allowed, in dB.
nlohmann::ordered_json null_test_rule(double max_residual_db);

// Stems that start together and are equally long, within `tolerance_frames`.
nlohmann::ordered_json stems_together_rule(std::uint64_t tolerance_frames);

// A severity map holding one rule as a warning only.
nlohmann::ordered_json warning_only(std::string_view rule);

// The example specs, in list order. For now only the two the stem presets start from: the production music
// library (ALIBI-style) and the sync library package. The rest of the examples join them with the delivery-spec
// records themselves.
std::vector<nlohmann::ordered_json> example_specs();

}  // namespace vorn::delivery
