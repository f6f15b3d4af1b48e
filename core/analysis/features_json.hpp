#pragma once

// The JSON form of a file's sound features, as the scan sends them and the analysis cache keeps them.
//
// The estimates' own evidence lists and the tagger's class scores stay in memory: they are never written and
// read back empty. A score or level that is not finite is written as null and read back as "not measured"
// (NaN), so that a record the program wrote always reads back.

#include "core/analysis/features.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"

namespace vorn::analysis {

inline auto json_form(json::For<TempoEstimate>) {
  return json::record<TempoEstimate>("TempoEstimate", json::field("bpm", &TempoEstimate::bpm).null_when_not_measured(),
                                     json::field("confidence", &TempoEstimate::confidence));
}

inline auto json_form(json::For<KeyEstimate>) {
  return json::record<KeyEstimate>("KeyEstimate", json::field("key", &KeyEstimate::key),
                                   json::field("confidence", &KeyEstimate::confidence));
}

// Profiles from before the stereo width was measured still read, with a width of 0.
inline auto json_form(json::For<SoundProfile>) {
  using P = SoundProfile;
  return json::record<P>("SoundProfile", json::field("low", &P::low).null_when_not_measured(),
                         json::field("voice", &P::voice).null_when_not_measured(),
                         json::field("high", &P::high).null_when_not_measured(),
                         json::field("centroidHz", &P::centroid_hz).null_when_not_measured(),
                         json::field("noisiness", &P::noisiness).null_when_not_measured(),
                         json::field("punchDb", &P::punch_db).null_when_not_measured(),
                         json::field("active", &P::active).null_when_not_measured(),
                         json::field("tonal", &P::tonal).null_when_not_measured(),
                         json::field("width", &P::width).null_when_not_measured().or_default());
}

inline auto json_form(json::For<HeardSound>) {
  return json::record<HeardSound>("Heard", json::field("label", &HeardSound::label),
                                  json::field("score", &HeardSound::score).null_when_not_measured());
}

inline auto json_form(json::For<StyleGuess>) {
  return json::record<StyleGuess>("StyleGuess", json::field("label", &StyleGuess::label),
                                  json::field("score", &StyleGuess::score).null_when_not_measured(),
                                  json::field("confidence", &StyleGuess::confidence));
}

inline auto json_form(json::For<Style>) {
  return json::record<Style>("Style", json::field("genres", &Style::genres), json::field("moods", &Style::moods));
}

// Only the profile is required. The lists that are often empty are left out then, and every field after the
// guess may be left off the end of the array form.
inline auto json_form(json::For<SoundFeatures>) {
  using F = SoundFeatures;
  return json::record<F>(
      "SoundFeatures", json::field("tempo", &F::tempo), json::field("key", &F::key),
      json::field("profile", &F::profile), json::field("guess", &F::guess),
      json::field("reason", &F::reason).or_default(), json::field("heard", &F::heard).or_default(),
      json::field("moodCues", &F::mood_cues).null_when_not_measured().or_default().left_out_when_empty(),
      json::field("onsets", &F::onsets).as_hex().or_default(), json::field("beats", &F::beats).as_hex().or_default(),
      json::field("beatsFrom", &F::beats_from).or_default(),
      json::field("chroma", &F::chroma).null_when_not_measured().or_default(),
      json::field("tone", &F::tone).null_when_not_measured().or_default().left_out_when_empty(),
      json::field("style", &F::style).or_default().left_out_when_absent(),
      json::field("ear", &F::ear).as_hex().or_default().left_out_when_empty());
}

}  // namespace vorn::analysis
