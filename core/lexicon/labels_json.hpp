#pragma once

// The JSON form of labels, naming terms and keys.

#include "core/json/json.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::lexicon {

// Two older spellings of the vocal group still read; the writer only writes the ten names.
inline auto json_form(json::For<TrackGroup>) {
  using G = TrackGroup;
  return json::enumeration(
      json::named(G::Drums, "drums"), json::named(G::Bass, "bass"), json::named(G::Guitars, "guitars"),
      json::named(G::Keys, "keys"), json::named(G::Synths, "synths"), json::named(G::StringsBrass, "stringsBrass"),
      json::named(G::Vocals, "vocals").alias("backingVocals").alias("leadVocal"), json::named(G::Fx, "fx"),
      json::named(G::Reference, "reference"), json::named(G::Unknown, "unknown"));
}

inline auto json_form(json::For<Confidence>) {
  return json::enumeration(json::named(Confidence::Low, "low"), json::named(Confidence::Medium, "medium"),
                           json::named(Confidence::High, "high"));
}

inline auto json_form(json::For<LabelSource>) {
  using S = LabelSource;
  return json::enumeration(json::named(S::Filename, "filename"), json::named(S::UserLexicon, "userLexicon"),
                           json::named(S::Audio, "audio"), json::named(S::User, "user"), json::named(S::None, "none"));
}

inline auto json_form(json::For<Classification>) {
  using C = Classification;
  return json::record<C>("Classification", json::field("group", &C::group), json::field("instrument", &C::instrument),
                         json::field("confidence", &C::confidence), json::field("source", &C::source),
                         json::field("matched", &C::matched));
}

// The array form needs all three elements, the instrument as null if need be.
inline auto json_form(json::For<UserTerm>) {
  return json::record<UserTerm>("UserTerm", json::field("term", &UserTerm::term),
                                json::field("group", &UserTerm::group),
                                json::field("instrument", &UserTerm::instrument));
}

}  // namespace vorn::lexicon
