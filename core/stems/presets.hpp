#pragma once

// The ready-made deliveries the Send stems screen offers: each fills a stems request in one step (layout,
// alternate mixes, naming, rate and format, references, picture facts, zip) and brings the delivery spec the
// delivery is checked against. Built afresh on every call; nothing is read from disk.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stems/records.hpp"

namespace vorn::stems {

struct StemPreset {
  std::string id;
  std::string name;
  std::string about;
  StemsMode mode = StemsMode::Grouped;
  std::vector<OutStem> layout{};  // empty: the standard grouping
  bool write_stems = true;
  std::vector<AltMix> alternates{};
  std::string alt_naming{};                    // empty: none
  std::optional<std::uint32_t> sample_rate{};  // none: the session's own rate
  audio::SampleFormat format = audio::SampleFormat::I24;
  bool keep_reference = false;
  bool asks_picture = false;
  bool zip = false;
  nlohmann::ordered_json spec;  // the delivery spec the delivery is checked against, in the spec file's form

  bool operator==(const StemPreset&) const = default;
};

// The built-in alternate mixes of `keys`, in their order; keys `alt_mix_for_key` doesn't know are skipped.
std::vector<AltMix> builtin_alt_mixes(std::span<const std::string_view> keys);

// The six presets: library, sync, dub, mixEngineer, mastering, dj.
std::vector<StemPreset> builtin_stem_presets();

}  // namespace vorn::stems
