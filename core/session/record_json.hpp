/*
 * Ties the build record, its file entries and the undo's answer to their JSON keys.
 * `serialize_manifest_pretty` and `read_build_record` share the record's form, so a renamed key
 * changes both directions at once.
 */
#pragma once

// The JSON forms of the build record and of an undo's answer.

#include "core/audio/wav_writer_json.hpp"
#include "core/daw/daw_json.hpp"
#include "core/json/json.hpp"
#include "core/session/record.hpp"

namespace vorn::session {

// An entry's array form may leave the hash out.
inline auto json_form(json::For<ManifestFile>) {
  // `hash` stays last because an array can drop just its trailing element.
  return json::record<ManifestFile>("ManifestFile", json::field("path", &ManifestFile::path),
                                    json::field("bytes", &ManifestFile::bytes),
                                    json::field("hash", &ManifestFile::hash).or_default());
}

inline auto json_form(json::For<Manifest>) {
  using M = Manifest;
  // `createdBy` has no fallback, so the member's own "Vorn" can't stand in for an absent key: such
  // a record fails to read and `build_undo` calls it damaged, while another maker's name reads
  // well and is refused there.
  return json::record<M>("Manifest", json::field("createdBy", &M::created_by), json::field("version", &M::version),
                         json::field("createdUnix", &M::created_unix), json::field("source", &M::source),
                         json::field("daw", &M::daw), json::field("sampleRate", &M::sample_rate),
                         json::field("format", &M::format), json::field("genre", &M::genre).left_out_when_absent(),
                         json::field("mood", &M::mood).left_out_when_absent(), json::field("files", &M::files));
}

inline auto json_form(json::For<RemovedResult>) {
  return json::record<RemovedResult>("RemovedResult", json::field("removed", &RemovedResult::removed),
                                     json::field("folderKept", &RemovedResult::folder_kept),
                                     json::field("left", &RemovedResult::left));
}

}  // namespace vorn::session
