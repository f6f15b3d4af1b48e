#pragma once

#include "core/json/json.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::lexicon {

inline auto json_form(json::For<KeyMode>) {
  return json::enumeration(json::named(KeyMode::Major, "major"), json::named(KeyMode::Minor, "minor"));
}

// The tonic is taken as it comes: names spell it in several ways.
inline auto json_form(json::For<MusicalKey>) {
  return json::record<MusicalKey>("MusicalKey", json::field("tonic", &MusicalKey::tonic),
                                  json::field("mode", &MusicalKey::mode));
}

}  // namespace vorn::lexicon
