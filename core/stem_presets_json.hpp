/*
 * Maps a stem preset to a JSON record by pairing each key with a member pointer, so the camel-case
 * keys stay apart from the C++ member names.
 */
#pragma once

// The JSON form of a stem preset as `stem_presets` answers it.

#include "core/json/json.hpp"
#include "core/stem_presets.hpp"
#include "core/stems_json.hpp"

namespace vorn {

inline auto json_form(json::For<StemPreset>) {
  using P = StemPreset;
  // Reordering the struct's members changes nothing here, but it does shift the presets filled by
  // position. A new member stays out of the JSON until it gets a field.
  return json::record<P>("StemPreset", json::field("id", &P::id), json::field("name", &P::name),
                         json::field("about", &P::about), json::field("mode", &P::mode),
                         json::field("layout", &P::layout), json::field("writeStems", &P::write_stems),
                         json::field("alternates", &P::alternates), json::field("altNaming", &P::alt_naming),
                         json::field("sampleRate", &P::sample_rate), json::field("format", &P::format),
                         json::field("keepReference", &P::keep_reference),
                         json::field("asksPicture", &P::asks_picture), json::field("zip", &P::zip));
}

}  // namespace vorn
