#pragma once

// The JSON form of a watch folder's memory, as ".vorn-watch.json" keeps it. Keys are written in the order declared
// here; read, they may come in any order, unknown keys are skipped, a key given twice refuses the whole state, and
// a record may also come as the array of its values in declared order. A delivery named twice in `seen` keeps its
// later entry.

#include "core/batch/watch_state.hpp"
#include "core/json/json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<Fingerprint>) {
  using F = Fingerprint;
  return json::record<F>("Fingerprint", json::field("files", &F::files), json::field("bytes", &F::bytes),
                         json::field("newest", &F::newest));
}

// `checked` is written as null when the delivery was never checked, and read as none when null or missing.
inline auto json_form(json::For<Seen>) {
  using S = Seen;
  return json::record<S>("Seen", json::field("fingerprint", &S::fingerprint),
                         json::field("changedUnix", &S::changed_unix), json::field("checked", &S::checked));
}

// Every key is required; the version is kept as read.
inline auto json_form(json::For<WatchState>) {
  using W = WatchState;
  return json::record<W>("WatchState", json::field("version", &W::version), json::field("root", &W::root),
                         json::field("seen", &W::seen));
}

}  // namespace vorn::delivery
