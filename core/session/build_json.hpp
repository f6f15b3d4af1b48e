#pragma once

// The JSON form of a finished build as `run_build` answers it.

#include "core/json/json.hpp"
#include "core/session/build.hpp"
#include "core/session/record_json.hpp"

namespace vorn::session {

inline auto json_form(json::For<BuildOutcome>) {
  using O = BuildOutcome;
  return json::record<O>("BuildOutcome", json::field("verified", &O::verified), json::field("outDir", &O::out_dir),
                         json::field("sessionPath", &O::session_path), json::field("reportPath", &O::report_path),
                         json::field("reportPdfPath", &O::report_pdf_path), json::field("files", &O::files),
                         json::field("bytes", &O::bytes));
}

}  // namespace vorn::session
