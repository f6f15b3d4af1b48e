#pragma once

// The commands of Make it pass, which turns a delivery that failed its spec into a fixed copy beside it:
//
//   fix_plan {report, specPath?, options}   → the plan of the fixed copy, nothing written (task)
//   fix_run {report, specPath?, options, plan, offsetMins?, onEvent}
//                                           → {outDir, report, stillFailing, written, receipt, bext}: the copy the
//                                             plan showed, written, checked again and given a receipt (task;
//                                             audited)
//   fix_undo {folder}                       → {removed, folderKept, left}: a fixed copy taken back through its build
//                                             record (task: it reads the folder; audited)
//
// The report and the plan come back from the page and are trusted for nothing: the report's files are held to
// the delivery on disk before anything is planned, and `fix_run` plans again and writes only when that plan is
// the one the page showed. `fix_run` holds a stop flag among the delivery checks' as it runs, and `delivery_cancel`
// stops it; its progress goes out on `onEvent` as `file`, `checking` and `receipt` messages. Both make the missing
// 60, 30 and 15 second versions from the tracks' stems while they plan: `cutdown_cancel` stops a plan's.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/cutdown_jobs.hpp"
#include "core/base/result.hpp"
#include "core/fix/planner.hpp"
#include "core/fix/records.hpp"
#include "core/verdict/report.hpp"

namespace vorn::app {

void register_make_it_pass_commands(Dispatcher& dispatcher);

// The report and options of a plan or a run made ready: the spec at `spec_path` (a ".vornspec" or the spec inside
// a ".vorncheck" receipt, either held to the spec rules) in place of the report's, the report's `root` and the
// options' `destination` made full, existing paths. Each step's sentence, in that order.
Result<delivery::DeliveryReport> fix_inputs(delivery::DeliveryReport report,
                                            const std::optional<std::string>& spec_path, fix::FixOptions& options);

// Where Make it pass may take cutdowns from: the "make-it-pass" folder inside the cutdowns folder of the cache.
struct MakeItPassContext {
  std::filesystem::path root;                 // the delivery being fixed
  std::filesystem::path work_folder;          // where a cutdown made for the copy is rendered
  std::filesystem::path cutdowns_folder;      // the cutdowns folder of the cache
  std::optional<std::string> naming_pattern;  // the spec's file-naming pattern, when it has one
};

// The context for a delivery, or none when the cache folder isn't available. Creates nothing.
std::optional<MakeItPassContext> make_it_pass_context(const std::filesystem::path& root,
                                                      std::optional<std::string> naming_pattern);

// How the planner gets missing 60, 30 and 15 second versions in this context: cut from the track's stems by
// Cutdowns into the work folder, one analysis at a time with every other cutdown job of the program (`analyses`),
// and stopped by `cancel`, which must outlive the maker's calls. Without a context none is made, and the reason
// says that there is nowhere to make them.
fix::CutdownMaker cutdown_maker(CutdownAnalyses& analyses, const std::optional<MakeItPassContext>& context,
                                const std::atomic<bool>& cancel);

}  // namespace vorn::app
