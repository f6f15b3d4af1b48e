#pragma once

// The JSON form of a studio profile, the same in a `.vornprofile` file and in the page's `profile` argument: every
// key written in this order, `build` and `branding` as null when absent. `vornprofile` and `name` are required;
// every other key may be left out, and nested records may come as arrays of their values.

#include "core/audio/wav_writer_json.hpp"
#include "core/daw/daw_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/build_track_json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/profiles/profile.hpp"
#include "core/reports/branding_json.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::profiles {

inline auto json_form(json::For<NamingRules>) {
  using N = NamingRules;
  return json::record<N>("NamingRules", json::field("numberFiles", &N::number_files).or_value(true),
                         json::field("groupFolders", &N::group_folders).or_value(true),
                         json::field("namePrefix", &N::name_prefix).or_default());
}

inline auto json_form(json::For<BuildDefaults>) {
  using B = BuildDefaults;
  return json::record<B>("BuildDefaults", json::field("daw", &B::daw),
                         json::field("sampleRate", &B::sample_rate).or_default(), json::field("format", &B::format),
                         json::field("aaf", &B::aaf).or_value(false));
}

inline auto json_form(json::For<StudioProfile>) {
  using P = StudioProfile;
  return json::record<P>("StudioProfile", json::field("vornprofile", &P::vornprofile), json::field("name", &P::name),
                         json::field("revision", &P::revision).or_value(1),
                         json::field("author", &P::author).or_default(), json::field("notes", &P::notes).or_default(),
                         json::field("naming", &P::naming).or_default(), json::field("build", &P::build).or_default(),
                         json::field("style", &P::style).or_default(), json::field("lexicon", &P::lexicon).or_default(),
                         json::field("specs", &P::specs).or_default(),
                         json::field("branding", &P::branding).or_default());
}

}  // namespace vorn::profiles

VORN_JSON_EXTERN(read_tree, vorn::profiles::StudioProfile);
VORN_JSON_EXTERN(write_compact, vorn::profiles::StudioProfile);
VORN_JSON_EXTERN(write_indented, vorn::profiles::StudioProfile);
