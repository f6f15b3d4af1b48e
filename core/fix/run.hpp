#pragma once

// The road of one `fix_run`: plan again, require the page's plan to match, refuse unsafe paths and a destination
// without room, build the copy in a hidden partial folder, check it again there, stamp and give it its receipt,
// and only then rename it to its final name. A run that fails or is stopped, or a process that is killed, leaves
// no folder under a visible name and never touches the delivery.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/delivery/report.hpp"
#include "core/fix/planner.hpp"
#include "core/fix/records.hpp"
#include "core/fix/writer.hpp"

namespace vorn::fix {

struct FixRunRequest {
  const delivery::DeliveryReport& report;  // prepared: full root, the spec to meet
  const FixOptions& options;               // prepared: full destination
  const CutdownMaker& cutdowns;
  const FixPlan& page_plan;  // the plan the page showed
  // The only folder a rendered source may lie in; none: a plan with a rendered source is refused.
  std::optional<std::filesystem::path> rendered_folder;
  std::string version_text;
  std::string checked_text;
};

Result<FixRunResult> run_make_it_pass(const FixRunRequest& request, const FixEventSink& events,
                                      const std::atomic<bool>& cancel);

}  // namespace vorn::fix
