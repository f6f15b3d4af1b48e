#include "core/check/tag_package.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/check/version_links.hpp"
#include "core/json/json.hpp"
#include "core/metadata/undo.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

// Far more than the four lines a package record holds; a bigger file is not one.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
// A sheet bigger than this is not read back for its digest: the package then has no record and its sheet stays.
constexpr std::uint64_t kMaxSheetBytes = 256ull * 1024 * 1024;
// Records written before the key held what its name says carry the 32-digit short BLAKE3 hash instead.
constexpr std::size_t kShortHashDigits = 32;

fs::path record_folder(const fs::path& folder) { return folder / metadata::kRecordFolderName; }

fs::path package_record_path(const fs::path& folder) { return record_folder(folder) / metadata::kPackageRecordName; }

// The record's sheet inside `folder`, when its name is one plain file name and nothing on the way is a link.
std::optional<fs::path> recorded_sheet(const fs::path& folder, std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  auto inside = metadata::path_inside(folder, name);
  if (!inside) return std::nullopt;
  return std::move(*inside);
}

// The SHA-256 of the sheet's bytes as they are on disk, in lower-case hex; none when it can't be read.
std::optional<std::string> sheet_digest(const fs::path& sheet) {
  auto bytes = os::read_whole_file(sheet, kMaxSheetBytes);
  if (!bytes) return std::nullopt;
  return lower_hex(sha256(*bytes));
}

// Whether the sheet is still the one the record describes, by whichever digest the record holds.
bool sheet_unchanged(const fs::path& sheet, const std::string& recorded) {
  const auto now = recorded.size() == kShortHashDigits ? os::short_file_hash(sheet) : sheet_digest(sheet);
  return now && *now == recorded;
}

}  // namespace

std::vector<metadata::WriteItem> package_preview(const PackageRequest& request) {
  std::vector<metadata::WriteItem> preview;
  preview.reserve(request.items.size());
  for (const auto& item : request.items) {
    const auto applied =
        metadata::apply_embed_preset(metadata::normalise_tags(item.meta), request.preset, request.rights);
    preview.push_back({item.rel_path, metadata::normalise_tags(applied)});
  }
  return preview;
}

namespace {

// The sheet a package fills in: the template's layout and the rows of the files delivered, in its order. A row of
// a file the run skipped or the user didn't deliver, and one that matched no file, would list in the package what
// isn't there, for the receiver's ingest to look for in vain.
std::optional<metadata::Template> delivered_rows(const std::optional<metadata::Template>& sheet,
                                                 const std::vector<std::string>& delivered) {
  if (!sheet) return std::nullopt;
  metadata::Template kept{.headers = sheet->headers, .rows = {}, .row_files = {}};
  for (std::size_t i = 0; i < sheet->rows.size() && i < sheet->row_files.size(); ++i) {
    const auto& file = sheet->row_files[i];
    if (!file || std::ranges::find(delivered, *file) == delivered.end()) continue;
    kept.rows.push_back(sheet->rows[i]);
    kept.row_files.push_back(file);
  }
  return kept;
}

// The text of `Metadata.csv` for the delivered items: one row each, its link worked out from the delivered
// files' paths alone, in the request's columns or the template's layout.
std::string package_csv(const std::vector<metadata::WriteItem>& items, const std::vector<metadata::Column>& columns,
                        const std::optional<metadata::Template>& sheet) {
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const auto& item : items) paths.push_back(item.rel_path);
  const auto layout = delivered_rows(sheet, paths);
  auto links = guess_links(paths);
  std::vector<metadata::TableFile> rows;
  rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    rows.push_back({.rel_path = items[i].rel_path, .meta = items[i].meta, .link = std::move(links[i])});
  }
  return metadata::export_tags_csv(rows, columns, layout);
}

}  // namespace

Result<PackageResult> make_package(const PackageRequest& request, const CopiesWriter& write_copies) {
  if (request.items.empty()) return std::unexpected(message_error("Choose at least one file to deliver."));
  const auto preview = package_preview(request);
  const BeforePublish add_sheet = [&](const fs::path& staging, const fs::path& out_dir,
                                      const std::vector<SkippedFile>& skipped) -> Result<void> {
    std::vector<metadata::WriteItem> delivered;
    for (const auto& item : preview) {
      const bool left_out = std::any_of(skipped.begin(), skipped.end(),
                                        [&](const SkippedFile& file) { return file.rel_path == item.rel_path; });
      if (!left_out) delivered.push_back(item);
    }
    const auto sheet_path = staging / metadata::kPackageSheetName;
    if (auto saved = metadata::save_sheet(sheet_path, package_csv(delivered, request.columns, request.sheet)); !saved) {
      // The user knows the sheet by its own name in the finished folder, not by the staged one it was written under.
      if (const auto* io = saved.error().as<error::Io>()) {
        return std::unexpected(io_error(out_dir / metadata::kPackageSheetName, io->io));
      }
      return std::unexpected(saved.error());
    }
    // Without its record the package still stands; it is then taken back like plain copies, sheet kept.
    if (auto hash = sheet_digest(sheet_path)) {
      std::error_code ignored;
      fs::create_directories(record_folder(staging), ignored);
      ignore_failure(
          metadata::write_package_record(package_record_path(staging), metadata::Record{.sha256 = std::move(*hash)}),
          "a package without its record is undone as plain copies");
    }
    return {};
  };
  const auto run = VORN_TRY(write_copies(
      metadata::WriteRequest{.items = preview, .target = metadata::write_target::Copies{request.destination}},
      add_sheet));
  return PackageResult{.folder = run.folder,
                       .csv = run.folder / metadata::kPackageSheetName,
                       .written = run.written,
                       .skipped = run.skipped};
}

void take_back_package_sheet(const fs::path& folder) {
  // The undo of the copies that follows refuses a folder whose copies record it can't read, deleting nothing; the
  // sheet stays too then, so a refused undo leaves the package whole.
  if (!metadata::read_copies_record(folder)) return;
  // Found without following a link, so only the record inside the folder is ever removed.
  const auto found =
      metadata::path_inside(folder, fmt::format("{}/{}", metadata::kRecordFolderName, metadata::kPackageRecordName));
  if (!found) return;
  const fs::path& record_path = *found;
  auto text = os::read_whole_file(record_path, kMaxRecordBytes);
  if (!text) return;
  auto record = json::read_text<metadata::Record>(*text);
  if (!record) return;
  if (const auto sheet = recorded_sheet(folder, record->csv)) {
    std::error_code ignored;
    // An edited sheet is the user's now, and so is the folder that holds it.
    if (sheet_unchanged(*sheet, record->sha256)) fs::remove(*sheet, ignored);
  }
  std::error_code ignored;
  fs::remove(record_path, ignored);
}

}  // namespace vorn::delivery
