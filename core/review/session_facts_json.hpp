#pragma once

// The JSON form of a session's voted tempo, key and rate.

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/review/session_facts.hpp"

namespace vorn::review {

inline auto json_form(json::For<SessionTempo>) {
  using T = SessionTempo;
  return json::record<T>("SessionTempo", json::field("value", &T::value), json::field("confidence", &T::confidence),
                         json::field("source", &T::source), json::field("agree", &T::agree),
                         json::field("voters", &T::voters), json::field("others", &T::others));
}

inline auto json_form(json::For<SessionKey>) {
  using K = SessionKey;
  return json::record<K>("SessionKey", json::field("value", &K::value), json::field("confidence", &K::confidence),
                         json::field("source", &K::source), json::field("agree", &K::agree),
                         json::field("voters", &K::voters), json::field("others", &K::others));
}

// Every key is always written; a fact nobody voted for is null.
inline auto json_form(json::For<SessionFacts>) {
  using F = SessionFacts;
  return json::record<F>("SessionFacts", json::field("tempo", &F::tempo), json::field("key", &F::key),
                         json::field("sampleRate", &F::sample_rate), json::field("warnings", &F::warnings));
}

}  // namespace vorn::review
