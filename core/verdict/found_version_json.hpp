#pragma once

// The JSON form of found versions, as check reports carry them to the page and back. Every key is required on
// reading (values matched exactly, case included); unknown keys are skipped and a key given twice is refused. An
// entry may also come as the array [kind, files, confidence].

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/spec/version_kind_json.hpp"
#include "core/verdict/found_version.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<FoundVersion>) {
  using F = FoundVersion;
  return json::record<F>("FoundVersion", json::field("kind", &F::kind), json::field("files", &F::files),
                         json::field("confidence", &F::confidence));
}

}  // namespace vorn::delivery
