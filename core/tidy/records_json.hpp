#pragma once

// The JSON form of the tidy's request and of the three answers the page gets: the plan, the run and the undo.

#include "core/json/json.hpp"
#include "core/lexicon/build_track_json.hpp"
#include "core/tidy/journal.hpp"
#include "core/tidy/plan.hpp"
#include "core/tidy/run.hpp"
#include "core/tidy/undo.hpp"

namespace vorn::tidy {

// The array form needs the first four values; a missing `style` is the built-in names, a null one is refused.
inline auto json_form(json::For<TidyRequest>) {
  using R = TidyRequest;
  return json::record<R>("TidyRequest", json::field("tracks", &R::tracks), json::field("setAside", &R::set_aside),
                         json::field("groupFolders", &R::group_folders), json::field("numberFiles", &R::number_files),
                         json::field("style", &R::style).or_default());
}

inline auto json_form(json::For<TidyPlan>) {
  using P = TidyPlan;
  return json::record<P>("TidyPlan", json::field("moves", &P::moves), json::field("unchanged", &P::unchanged),
                         json::field("untouched", &P::untouched), json::field("notes", &P::notes));
}

inline auto json_form(json::For<MovedResult>) {
  using M = MovedResult;
  return json::record<M>("MovedResult", json::field("moved", &M::moved), json::field("logPath", &M::log_path),
                         json::field("moves", &M::moves));
}

inline auto json_form(json::For<RestoreResult>) {
  using R = RestoreResult;
  return json::record<R>("RestoreResult", json::field("restored", &R::restored), json::field("skipped", &R::skipped),
                         json::field("moves", &R::moves));
}

}  // namespace vorn::tidy

VORN_JSON_EXTERN(read_tree, vorn::tidy::TidyRequest);
VORN_JSON_EXTERN(write_compact, vorn::tidy::TidyPlan);
VORN_JSON_EXTERN(write_compact, vorn::tidy::MovedResult);
VORN_JSON_EXTERN(write_compact, vorn::tidy::RestoreResult);
