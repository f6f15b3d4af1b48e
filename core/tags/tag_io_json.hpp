#pragma once

// The JSON forms of tag sets, tag layouts and the records of a folder tag read. A tag set is an object keyed by
// the fields' JSON names, written in field order whatever order the values were set in.

#include "core/json/json.hpp"
#include "core/tags/tag_field_json.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::metadata {

inline auto json_form(json::For<TagFormat>) {
  using F = TagFormat;
  return json::enumeration(json::named(F::Wav, "wav"), json::named(F::Aiff, "aiff"), json::named(F::Mp3, "mp3"),
                           json::named(F::Flac, "flac"), json::named(F::OggVorbis, "oggVorbis"),
                           json::named(F::Mp4, "mp4"));
}

inline auto json_form(json::For<FileTags>) {
  using F = FileTags;
  return json::record<F>("FileTags", json::field("relPath", &F::rel_path), json::field("absPath", &F::abs_path),
                         json::field("fileName", &F::file_name), json::field("format", &F::format),
                         json::field("meta", &F::meta), json::field("sources", &F::sources),
                         json::field("error", &F::error));
}

}  // namespace vorn::metadata

VORN_JSON_EXTERN(write_compact, vorn::metadata::Tags);
VORN_JSON_EXTERN(read_tree, vorn::metadata::Tags);
VORN_JSON_EXTERN(write_compact, std::vector<vorn::metadata::FileTags>);
