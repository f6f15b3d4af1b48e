#pragma once

// The JSON form of a stem preset as `stem_presets` answers it; only ever written.

#include "core/json/json.hpp"
#include "core/stems/presets.hpp"
#include "core/stems/records_json.hpp"

namespace vorn::stems {

namespace stem_presets_json {

// The preset's delivery spec is built in the spec file's key order, and written as it stands.
struct SpecCodec {
  static void write(json::Writer& w, const nlohmann::ordered_json& spec) { w.tree(spec); }
};

}  // namespace stem_presets_json

inline auto json_form(json::For<StemPreset>) {
  using P = StemPreset;
  return json::record<P>(
      "StemPreset", json::field("id", &P::id), json::field("name", &P::name), json::field("about", &P::about),
      json::field("mode", &P::mode), json::field("layout", &P::layout), json::field("writeStems", &P::write_stems),
      json::field("alternates", &P::alternates), json::field("altNaming", &P::alt_naming),
      json::field("sampleRate", &P::sample_rate), json::field("format", &P::format),
      json::field("keepReference", &P::keep_reference), json::field("asksPicture", &P::asks_picture),
      json::field("zip", &P::zip), json::field("spec", &P::spec).with_codec<stem_presets_json::SpecCodec>());
}

}  // namespace vorn::stems
