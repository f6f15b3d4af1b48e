/*
 * Ties each version kind to its JSON spelling in a single enumeration, chosen by the type in the
 * unnamed tag argument.
 */
#pragma once

// The JSON names of the version kinds, the only spellings readers accept.

#include "core/json/json.hpp"
#include "core/spec/version_kind.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<VersionKind>) {
  using K = VersionKind;
  // Renaming a string here makes specs already saved with the old spelling unreadable, and a kind
  // added to the enum needs its pair here too.
  return json::enumeration(json::named(K::FullMix, "fullMix"), json::named(K::Instrumental, "instrumental"),
                           json::named(K::Underscore, "underscore"), json::named(K::Clean, "clean"),
                           json::named(K::Explicit, "explicit"), json::named(K::ACappella, "aCappella"),
                           json::named(K::Cut60, "cut60"), json::named(K::Cut30, "cut30"),
                           json::named(K::Cut15, "cut15"), json::named(K::Alternate, "alternate"));
}

}  // namespace vorn::delivery
