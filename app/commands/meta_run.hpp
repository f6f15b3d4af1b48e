#pragma once

// The commands of writing tags and taking a write back:
//
//   meta_plan {root, request}              → TagWritePlan; writes nothing
//   meta_run {root, request, onEvent}      → {written, folder, skipped}; plans again, then writes into copies or in
//                                            place, sending MetaProgress before each file and once at the end
//   meta_cancel {}                         → null; stops every running metadata job (main thread)
//   meta_undo_copies {outDir}              → {removed, folderKept}
//   meta_can_undo {root}                   → whether an in-place write of the folder can be undone (main thread)
//   meta_undo_in_place {root}              → {restored, skipped, backup}; holds `moving_in_place` while it puts
//                                            files back, so it never runs beside another undo, a tidy or a scan
//
// Metadata jobs register in the build family under the kind "meta", so `meta_cancel` stops them and nothing else,
// and a Stop given before a job started can't end it. Each successful write or undo is audited.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The kind under which metadata jobs hold their stop flags.
inline constexpr std::string_view kMetaJobKind = "meta";

void register_meta_run_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
