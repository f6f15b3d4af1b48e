#pragma once

// The metadata commands of tag sheets, embed presets and delivery packages:
//
//   meta_presets {}                        → the built-in embed presets (main thread)
//   meta_vorn_mapping {}                   → {name, columns}: the every-field sheet layout (main thread)
//   meta_rights_text {meta, rights}        → the rights line of those tags (main thread)
//   meta_export_csv {files, columns, template?}
//                                          → the sheet's CSV text; a file without a link gets the one worked out
//                                            from every file's path (main thread)
//   meta_package_preview {request}         → [{relPath, meta}]: the tags a package would write (main thread)
//   meta_import_csv {path, files, columns?}
//                                          → the sheet's rows matched to the files, and the sheet as a template
//                                            (task; reads only)
//
// and, once the tag write run and the undo of copies are given to them:
//
//   meta_package {root, request, onEvent}  → {folder, csv, written, skipped}: tagged copies with Metadata.csv
//                                            (task, stopped by meta_cancel)
//   meta_package_undo {folder}             → {removed, folderKept} (task)

#include <atomic>
#include <filesystem>
#include <functional>

#include "app/dispatch/dispatcher.hpp"
#include "core/base/result.hpp"
#include "core/check/tag_package.hpp"
#include "core/metadata/apply.hpp"
#include "core/session/record.hpp"

namespace vorn::app {

void register_meta_package_commands(Dispatcher& dispatcher);

// What a package needs of the tag write run: tagged copies of the request's items below `root`, with the run's
// progress on `progress`, stopped between files when `stop` is raised, and `before_publish` run on their folder
// before it takes its name; and the undo of a folder of copies.
struct PackageWriters {
  std::function<Result<delivery::CopiesWritten>(
      const std::filesystem::path& root, const metadata::WriteRequest& request, const Channel& progress,
      const std::atomic<bool>& stop, const delivery::BeforePublish& before_publish)>
      write_copies;
  std::function<Result<session::RemovedResult>(const std::filesystem::path& folder)> undo_copies;
};

void register_meta_package_writing_commands(Dispatcher& dispatcher, PackageWriters writers);

// The tag write run into copies and the undo of a folder of copies, as the program registers them.
PackageWriters tag_package_writers();

}  // namespace vorn::app
