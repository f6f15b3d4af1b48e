/*
 * Ties the build request and the profile nested in it to JSON objects, key by key. The `For<T>`
 * tag picks the overload, so a `profile` inside a request goes through the form above the
 * request's own.
 */
#pragma once

#include "core/audio/wav_writer_json.hpp"
#include "core/daw/branding_json.hpp"
#include "core/daw/daw_json.hpp"
#include "core/daw/plan_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/build_track_json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/session/planner.hpp"

namespace vorn::session {

inline auto json_form(json::For<BuildProfile>) {
  using P = BuildProfile;
  // `aaf` and `template` may be absent, giving false and the member's default; the other keys have
  // no fallback here. `sampleRate` names its own codec instead of using the one for its type.
  return json::record<P>("BuildProfile", json::field("daw", &P::daw),
                         json::field("sampleRate", &P::sample_rate).with_codec<audio::OptionalWrittenRateCodec>(),
                         json::field("format", &P::format), json::field("numberFiles", &P::number_files),
                         json::field("aaf", &P::aaf).or_value(false),
                         json::field("template", &P::template_path).or_default());
}

inline auto json_form(json::For<BuildRequest>) {
  using R = BuildRequest;
  // Four keys have no fallback: `projectName`, `destination`, `profile` and `tracks`. A new key
  // needs `or_default` too, or requests written without it stop reading.
  return json::record<R>("BuildRequest", json::field("projectName", &R::project_name),
                         json::field("destination", &R::destination), json::field("profile", &R::profile),
                         json::field("tracks", &R::tracks), json::field("setAside", &R::set_aside).or_default(),
                         json::field("video", &R::video).or_default(), json::field("tempo", &R::tempo).or_default(),
                         json::field("key", &R::key).or_default(), json::field("genre", &R::genre).or_default(),
                         json::field("mood", &R::mood).or_default(), json::field("style", &R::style).or_default(),
                         json::field("branding", &R::branding).or_default());
}

}  // namespace vorn::session

VORN_JSON_EXTERN(read_tree, vorn::session::BuildRequest);
