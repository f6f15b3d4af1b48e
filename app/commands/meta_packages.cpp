/*
 * Answers the page's commands for tag sheets, embed presets and delivery packages by reading the
 * arguments, handing the work to the core libraries and turning the result into JSON. Making and
 * undoing a package reach the disk through the two functions of PackageWriters, which is why those
 * commands are registered apart from the rest. Control passes back and forth while a package is
 * made: make_package calls the writer it is given, the writer starts the tag write run, and the
 * run calls before_publish on the staging folder before it finishes. The state shared with other
 * commands is the metadata stop flags and the claim an undo takes on its folder.
 */
#include "app/commands/meta_packages.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/commands/meta_run.hpp"
#include "app/commands/removed_answer.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/state/cancel.hpp"
#include "app/store/audit.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/check/tag_package_json.hpp"
#include "core/check/version_links.hpp"
#include "core/metadata/csv.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/presets.hpp"
#include "core/metadata/presets_json.hpp"
#include "core/metadata/undo.hpp"
#include "core/metadata/write_records.hpp"
#include "core/metadata/write_run.hpp"
#include "core/os/whole_file.hpp"
#include "core/tags/tag_io_json.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// A metadata sheet is text a person or a platform made; anything bigger is not one.
constexpr std::uint64_t kMaxSheetBytes = 32ull * 1024 * 1024;

// The package's answer; a skipped file is the pair [relative path, reason].
struct PackageAnswer {
  fs::path folder;
  fs::path csv;
  std::uint64_t written = 0;
  std::vector<std::vector<std::string>> skipped;
};

inline auto json_form(json::For<PackageAnswer>) {
  using A = PackageAnswer;
  return json::record<A>("PackageResult", json::field("folder", &A::folder), json::field("csv", &A::csv),
                         json::field("written", &A::written), json::field("skipped", &A::skipped));
}

Result<std::string> read_sheet(const fs::path& path) {
  std::error_code size_error;
  const auto size = fs::file_size(path, size_error);
  // Exactly 32 MiB (33,554,432 bytes) still passes and one byte more is refused. When the size
  // can't be had, the check is passed over, so that the read below reports the real reason.
  if (!size_error && size > kMaxSheetBytes) {
    return std::unexpected(message_error("That file is too big to be a metadata spreadsheet."));
  }
  // The limit goes with the read as well, because the size may be unknown or the file may have
  // grown since it was measured.
  auto bytes = os::read_whole_file(path, kMaxSheetBytes);
  if (!bytes) {
    // Null when the failure is not an I/O error; the core's own message is used then.
    const auto* io = bytes.error().as<error::Io>();
    const std::string reason = io ? friendly_io_error(io->io) : core_error_message(bytes.error());
    return std::unexpected(message_error("Couldn't read the CSV: " + reason));
  }
  // Decoding has to come before the NUL test: in UTF-16 a plain "A" is the bytes 41 00, so testing
  // the raw bytes would refuse a good sheet.
  auto text = VORN_TRY(metadata::sheet_text(std::move(*bytes)));
  // No spreadsheet writes a NUL into its text (a UTF-16 one's are gone once decoded); audio or an archive chosen by
  // mistake is full of them, and would come in as columns of junk.
  if (text.find('\0') != std::string::npos) return std::unexpected(message_error("That file isn't a CSV spreadsheet."));
  return text;
}

BodyResult meta_presets(Call&) { return json_result(metadata::embed_presets()); }

BodyResult meta_vorn_mapping(Call&) { return json_result(metadata::meta_field_mapping_rows()); }

BodyResult meta_rights_text(Call& call) {
  auto meta = VORN_TRY(arg<metadata::Tags>(call, "meta"));
  auto rights = VORN_TRY(arg<metadata::RightsInput>(call, "rights"));
  return json_result(metadata::rights_text(meta, rights));
}

BodyResult meta_export_csv(Call& call) {
  auto files = VORN_TRY(arg<std::vector<metadata::TableFile>>(call, "files"));
  auto columns = VORN_TRY(arg<std::vector<metadata::Column>>(call, "columns"));
  auto sheet = VORN_TRY(arg<std::optional<metadata::Template>>(call, "template"));
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.push_back(file.rel_path);
  // The guess gets every path, also those of files that already have a link, so links[i] belongs
  // to files[i]. Leaving some paths out here would shift the links onto the wrong files.
  auto links = delivery::guess_links(paths);
  // A link the page holds is the user's; only a file without one takes the guess.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].link) files[i].link = std::move(links[i]);
  }
  return json_result(metadata::export_tags_csv(files, columns, sheet));
}

BodyResult meta_package_preview(Call& call) {
  auto request = VORN_TRY(arg<delivery::PackageRequest>(call, "request"));
  return json_result(delivery::package_preview(request));
}

// All arguments are parsed before the sheet is opened, so a malformed call fails without reading
// it. Absent `columns` go on to the import as an empty optional.
BodyResult meta_import_csv(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto files = VORN_TRY(arg<std::vector<metadata::TableFile>>(call, "files"));
  auto columns = VORN_TRY(arg<std::optional<std::vector<metadata::Column>>>(call, "columns"));
  auto path = VORN_TRY(resolve_user_path(text));
  auto sheet = VORN_TRY(read_sheet(path));
  auto imported = VORN_TRY(metadata::import_tags_csv(sheet, files, columns));
  return json_result(imported);
}

// `root` is the folder the items' relative paths start from, while the new folder goes to the
// request's own destination. Each failure returns at once, so the audit record is only written for
// a package that was made.
BodyResult meta_package(Call& call, const PackageWriters& writers) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<delivery::PackageRequest>(call, "request"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  // Made full as every path from the page is: a relative one would land in the folder the program started in.
  request.destination = VORN_TRY(resolve_user_path(request.destination.native()));

  // This package's own stop flag: a Stop sent before it started can't end it.
  const CancelRegistration stop(call.app->state.meta_cancel, kMetaJobKind);
  // Captures by reference, the stop flag included, so it may only be called while this function is
  // still running.
  const delivery::CopiesWriter write_copies = [&](const metadata::WriteRequest& copies,
                                                  const delivery::BeforePublish& before_publish) {
    return writers.write_copies(root, copies, channel, *stop.flag(), before_publish);
  };
  auto package = VORN_TRY(delivery::make_package(request, write_copies));

  append_audit_record(
      AuditAction::MetadataWrite, root,
      fmt::format("Delivery folder with {} tagged files and {}", package.written, metadata::kPackageSheetName),
      package.written, package.folder);
  PackageAnswer answer{.folder = package.folder, .csv = package.csv, .written = package.written, .skipped = {}};
  // The page gets a bare array, so position carries the meaning: the path comes first, the reason
  // second.
  for (auto& skipped : package.skipped) answer.skipped.push_back({skipped.rel_path, skipped.reason});
  return json_result(answer);
}

BodyResult meta_package_undo(Call& call, const PackageWriters& writers) {
  auto text = VORN_TRY(arg<std::string>(call, "folder"));
  auto folder = VORN_TRY(resolve_user_path(text));
  // Held in a local until the function returns, so the claim covers both removal steps and is let
  // go on an error too. A refused claim returns before anything is removed.
  const auto undoing = VORN_TRY(claim_undo(call.app->state, folder));
  // The sheet is not one of the tagged copies, so it has its own step, ahead of undo_copies, whose
  // answer says whether the folder was kept. It isn't added to the count: if undo_copies reports
  // 12 files, the answer is 12, not 13.
  delivery::take_back_package_sheet(folder);
  auto removed = VORN_TRY(writers.undo_copies(folder));
  append_audit_record(AuditAction::MetadataUndo, folder,
                      fmt::format("Delivery folder taken back ({} files removed)", removed.removed), removed.removed,
                      std::nullopt);
  return json_result(RemovedAnswer{.removed = removed.removed, .folder_kept = removed.folder_kept});
}

}  // namespace

// The names listed here must match the keys the handlers read; those marked optional are the ones
// parsed into a std::optional. The import opens a file, so it runs as a task.
void register_meta_package_commands(Dispatcher& dispatcher) {
  dispatcher.add({"meta_presets", RunsOn::MainThread, meta_presets, NoArgs{}});
  dispatcher.add({"meta_vorn_mapping", RunsOn::MainThread, meta_vorn_mapping, NoArgs{}});
  dispatcher.add({"meta_rights_text", RunsOn::MainThread, meta_rights_text, {"meta", "rights"}});
  dispatcher.add(
      {"meta_export_csv", RunsOn::MainThread, meta_export_csv, {"files", "columns", optional_arg("template")}});
  dispatcher.add({"meta_package_preview", RunsOn::MainThread, meta_package_preview, {"request"}});
  dispatcher.add({"meta_import_csv", RunsOn::Task, meta_import_csv, {"path", "files", optional_arg("columns")}});
}

void register_meta_package_writing_commands(Dispatcher& dispatcher, PackageWriters writers) {
  // Both handlers outlive this call, so they share ownership of one const set of writers.
  auto shared = std::make_shared<const PackageWriters>(std::move(writers));
  dispatcher.add({"meta_package",
                  RunsOn::Task,
                  [shared](Call& call) { return meta_package(call, *shared); },
                  {"root", "request", "onEvent"}});
  dispatcher.add({"meta_package_undo",
                  RunsOn::Task,
                  [shared](Call& call) { return meta_package_undo(call, *shared); },
                  {"folder"}});
}

PackageWriters tag_package_writers() {
  PackageWriters writers;
  // Captures nothing, so it stays valid after this function has returned.
  writers.write_copies = [](const fs::path& root, const metadata::WriteRequest& request, const Channel& progress,
                            const std::atomic<bool>& stop,
                            const delivery::BeforePublish& before_publish) -> Result<delivery::CopiesWritten> {
    // Used twice, for the list given to before_publish and for the final answer, so both describe
    // skipped files alike.
    const auto skipped_files = [](const std::vector<std::pair<std::string, std::string>>& skipped) {
      std::vector<delivery::SkippedFile> files;
      for (const auto& [rel_path, reason] : skipped) files.push_back({.rel_path = rel_path, .reason = reason});
      return files;
    };
    // The job points at the caller's stop flag and borrows before_publish, so it must not outlive
    // this call.
    const metadata::TagWriteJob job{
        .root = root,
        .progress = progress.as_progress(),
        .cancel = &stop,
        .before_publish = [&](const fs::path& staging, const fs::path& out_dir,
                              const std::vector<std::pair<std::string, std::string>>& skipped) -> Result<void> {
          // Calling an empty std::function would throw, so no callback counts as success.
          if (!before_publish) return {};
          return before_publish(staging, out_dir, skipped_files(skipped));
        }};
    auto run = VORN_TRY(metadata::run_tag_writes(job, request));
    return delivery::CopiesWritten{
        .folder = std::move(run.folder), .written = run.written, .skipped = skipped_files(run.skipped)};
  };
  writers.undo_copies = [](const fs::path& folder) -> Result<session::RemovedResult> {
    const auto removed = VORN_TRY(metadata::undo_tagged_copies(folder));
    // `left` stays empty: only the count and whether the folder was kept are passed on.
    return session::RemovedResult{.removed = removed.removed, .folder_kept = removed.folder_kept, .left = {}};
  };
  return writers;
}

}  // namespace vorn::app
