#pragma once

// The road of one `fix_run`: plan again, require the page's plan to match, refuse unsafe paths and a destination
// without room, build the copy in a hidden partial folder, check it again there, stamp and give it its receipt,
// and only then rename it to its final name. A run that fails or is stopped, or a process that is killed, leaves
// no folder under a visible name and never touches the delivery.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/fix/planner.hpp"
#include "core/fix/records.hpp"
#include "core/fix/writer.hpp"
#include "core/os/disk.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::fix {

// The facts of the volume that holds a folder: the bytes free for this process and whether it is read-only.
using FreeSpaceQuery = std::function<os::VolumeFacts(const std::filesystem::path&)>;

struct FixRunRequest {
  const delivery::DeliveryReport& report;  // prepared: full root, the spec to meet
  const FixOptions& options;               // prepared: full destination
  const CutdownMaker& cutdowns;
  const FixPlan& page_plan;  // the plan the page showed
  // The only folder a rendered source may lie in; none: a plan with a rendered source is refused.
  std::optional<std::filesystem::path> rendered_folder;
  std::string version_text;
  std::string checked_text;
  FreeSpaceQuery free_space{};  // empty: the volume's own answer
};

// Refuses a page plan with an unsafe path before anything is read, plans again, requires the two plans to match
// and the plan to have steps, then makes the copy with `make_fixed_copy`.
Result<FixRunResult> run_make_it_pass(const FixRunRequest& request, const FixEventSink& events,
                                      const std::atomic<bool>& cancel);

struct FixedCopyRequest {
  const FixPlan& plan;                 // the plan to carry out, made by this run
  const delivery::DeliverySpec& spec;  // the spec the copy is checked against again
  std::optional<std::filesystem::path> rendered_folder;
  std::string version_text;
  std::string checked_text;
  FreeSpaceQuery free_space{};
};

// Builds the copy of `plan` from its checks to its final name: unsafe paths, a destination without a parent, on a
// read-only volume or without room, each refused before anything is written; then the hidden partial folder, the files,
// the marker, the re-check, the bext stamps and the receipt there; and one rename that never replaces a folder as the
// last step. Any failure or stop removes the partial folder whole.
Result<FixRunResult> make_fixed_copy(const FixedCopyRequest& request, const FixEventSink& events,
                                     const std::atomic<bool>& cancel);

// The first path of the plan that is unsafe to read or write: as `first_unsafe_plan_path` finds it, or a rendered
// source that isn't an absolute path inside `rendered_folder` (any, without one), compared lexically component by
// component.
std::optional<std::string> first_unsafe_path(const FixPlan& plan,
                                             const std::optional<std::filesystem::path>& rendered_folder);

}  // namespace vorn::fix
