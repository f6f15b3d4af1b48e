#pragma once

// The JSON of a style answer: the shape the page sends and one line of "style-feedback.jsonl" keeps. Only the
// task and the action are required; `atUnix` is read but the journal stores the time of writing.

#include "core/analysis/features_json.hpp"
#include "core/analysis/music_model.hpp"
#include "core/json/json.hpp"

namespace vorn::analysis {

inline auto json_form(json::For<StyleFeedback>) {
  using F = StyleFeedback;
  return json::record<F>("StyleFeedback", json::field("task", &F::task), json::field("action", &F::action),
                         json::field("value", &F::value), json::field("guesses", &F::guesses).or_default(),
                         json::field("file", &F::file), json::field("folder", &F::folder),
                         json::field("atUnix", &F::at_unix).or_default());
}

}  // namespace vorn::analysis
