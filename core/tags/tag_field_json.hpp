#pragma once

// The JSON form of a tag field: its JSON name as a string (or the one-key object form every enumeration reader
// takes).

#include "core/json/json.hpp"
#include "core/tags/tag_field.hpp"

namespace vorn::metadata {

inline auto json_form(json::For<TagField>) {
  using F = TagField;
  return json::enumeration(
      json::named(F::Title, "title"), json::named(F::Artist, "artist"), json::named(F::Album, "album"),
      json::named(F::Composers, "composers"), json::named(F::Publishers, "publishers"), json::named(F::Isrc, "isrc"),
      json::named(F::Iswc, "iswc"), json::named(F::Pro, "pro"), json::named(F::CatalogueNumber, "catalogueNumber"),
      json::named(F::Description, "description"), json::named(F::Bpm, "bpm"), json::named(F::Key, "key"),
      json::named(F::Genre, "genre"), json::named(F::Mood, "mood"), json::named(F::Instrumentation, "instrumentation"),
      json::named(F::VersionType, "versionType"), json::named(F::Explicit, "explicit"),
      json::named(F::Vocals, "vocals"), json::named(F::TempoFeel, "tempoFeel"), json::named(F::Keywords, "keywords"));
}

}  // namespace vorn::metadata
