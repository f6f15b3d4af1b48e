#pragma once

// The JSON form of a build request as `plan_build` and `run_build` read it, and of the plan `plan_build` answers.
// The plan's fields that stay on the back end (findings, set-aside paths, the session mix, the branding, the
// items' source paths and mixes, the MIDI notes) have no key here.

#include "core/audio/convert_json.hpp"
#include "core/audio/wav_writer_json.hpp"
#include "core/daw/branding_json.hpp"
#include "core/daw/daw_json.hpp"
#include "core/daw/plan.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/build_track_json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"

namespace vorn::daw {

inline auto json_form(json::For<SessionKind>) {
  using K = SessionKind;
  return json::enumeration(json::named(K::Rpp, "rpp"), json::named(K::DawProject, "dawProject"),
                           json::named(K::Fcpxml, "fcpxml"), json::named(K::Als, "als"), json::named(K::Aaf, "aaf"),
                           json::named(K::StemsFolder, "stemsFolder"));
}

// The array form needs the four values up to `numberFiles`.
// The array form needs the four values up to `tracks`; `setAside` and `style` may be left out but never be null.
inline auto json_form(json::For<BuildItem>) {
  using I = BuildItem;
  return json::record<I>(
      "BuildItem", json::field("assetId", &I::asset_id), json::field("name", &I::name), json::field("group", &I::group),
      json::field("sourceRel", &I::source_rel), json::field("file", &I::file), json::field("action", &I::action),
      json::field("channels", &I::channels), json::field("sourceRate", &I::source_rate),
      json::field("frames", &I::frames), json::field("positionSecs", &I::position_secs),
      json::field("lengthSecs", &I::length_secs), json::field("bytes", &I::bytes), json::field("hash", &I::hash),
      json::field("joined", &I::joined), json::field("verified", &I::verified));
}

inline auto json_form(json::For<BuildMidi>) {
  using M = BuildMidi;
  return json::record<M>("BuildMidi", json::field("assetId", &M::asset_id), json::field("name", &M::name),
                         json::field("group", &M::group), json::field("sourceRel", &M::source_rel),
                         json::field("file", &M::file), json::field("bytes", &M::bytes),
                         json::field("noteCount", &M::note_count), json::field("lengthBeats", &M::length_beats),
                         json::field("tempoBpm", &M::tempo_bpm));
}

inline auto json_form(json::For<BuildVideo>) {
  using V = BuildVideo;
  return json::record<V>("BuildVideo", json::field("assetId", &V::asset_id), json::field("sourceRel", &V::source_rel),
                         json::field("file", &V::file), json::field("bytes", &V::bytes),
                         json::field("durationSecs", &V::duration_secs), json::field("hasAudio", &V::has_audio));
}

inline auto json_form(json::For<TemplateRoute>) {
  using T = TemplateRoute;
  return json::record<T>("TemplateRoute", json::field("group", &T::group), json::field("to", &T::to),
                         json::field("folder", &T::folder));
}

inline auto json_form(json::For<PlannedTemplate>) {
  using T = PlannedTemplate;
  return json::record<T>("PlannedTemplate", json::field("path", &T::path), json::field("name", &T::name),
                         json::field("routes", &T::routes));
}

inline auto json_form(json::For<BuildPlan>) {
  using P = BuildPlan;
  return json::record<P>(
      "BuildPlan", json::field("folderName", &P::folder_name), json::field("outDir", &P::out_dir),
      json::field("daw", &P::daw), json::field("session", &P::session), json::field("sessionFile", &P::session_file),
      json::field("aafFile", &P::aaf_file), json::field("sampleRate", &P::sample_rate),
      json::field("format", &P::format), json::field("tempo", &P::tempo), json::field("key", &P::key),
      json::field("tempoConfirmed", &P::tempo_confirmed), json::field("keyConfirmed", &P::key_confirmed),
      json::field("genre", &P::genre), json::field("mood", &P::mood), json::field("items", &P::items),
      json::field("copies", &P::copies), json::field("conversions", &P::conversions),
      json::field("totalBytes", &P::total_bytes), json::field("notes", &P::notes), json::field("video", &P::video),
      json::field("midi", &P::midi), json::field("spaceShort", &P::space_short),
      json::field("mixSource", &P::mix_source), json::field("template", &P::template_record),
      json::field("style", &P::style));
}

}  // namespace vorn::daw

VORN_JSON_EXTERN(write_compact, vorn::daw::BuildPlan);
