#pragma once

// The JSON form of a cutdown run's outcome as the page takes it:
//   {"outDir":"/…/Song Cutdowns","files":["Song 30s.wav",…],"edits":[EditRecord…],"refused":[{"length":15,"why":"…"}],
//    "notes":["…"]}

#include "core/cutdown_delivery/cutdown_run.hpp"
#include "core/cutdown_delivery/edit_list.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt_json.hpp"

namespace vorn::cutdown_delivery {

inline auto json_form(json::For<Refusal>) {
  return json::record<Refusal>("RefusedLength", json::field("length", &Refusal::length),
                               json::field("why", &Refusal::why));
}

inline auto json_form(json::For<CutdownRunResult>) {
  using R = CutdownRunResult;
  return json::record<R>("CutdownDelivery", json::field("outDir", &R::out_dir), json::field("files", &R::files),
                         json::field("edits", &R::edits), json::field("refused", &R::refused),
                         json::field("notes", &R::notes));
}

}  // namespace vorn::cutdown_delivery
