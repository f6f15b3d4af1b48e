#pragma once

// Metadata packages: a delivery folder of tagged copies with `Metadata.csv` beside them, the same values inside
// the files and in one sheet, and a small record from which the package is taken back.
//
// The copies themselves are written by the tag write run into a new folder, which the package is handed as a
// function; this module holds what comes before the run (the tags each file gets) and what the run puts into the
// folder before it takes its name (the sheet and its record), and the package's own part of the undo.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/metadata/apply.hpp"
#include "core/metadata/csv.hpp"
#include "core/metadata/presets.hpp"

namespace vorn::delivery {

struct PackageRequest {
  std::vector<metadata::WriteItem> items;  // in delivery order
  std::filesystem::path destination;       // the folder the package folder is made in
  metadata::EmbedPreset preset;
  metadata::RightsInput rights;
  std::vector<metadata::Column> columns;  // of `Metadata.csv`
  std::optional<metadata::Template> sheet;
};

// A file the write run left out, with the sentence that says why.
struct SkippedFile {
  std::string rel_path;
  std::string reason;

  bool operator==(const SkippedFile&) const = default;
};

// What a write into copies reports.
struct CopiesWritten {
  std::filesystem::path folder;  // the new folder that holds the copies and their record
  std::uint64_t written = 0;
  std::vector<SkippedFile> skipped;
};

// What the package puts beside its copies, into the folder of copies while it is still staged at `staging` under a
// hidden name, before it becomes `out_dir`; `skipped` is what the run left out. An error keeps the folder from
// ever being published.
using BeforePublish =
    std::function<Result<void>(const std::filesystem::path& staging, const std::filesystem::path& out_dir,
                               const std::vector<SkippedFile>& skipped)>;

// Writes the items of a request as tagged copies into a new folder inside the request's destination, running
// `before_publish` on the folder before it takes its final name.
using CopiesWriter =
    std::function<Result<CopiesWritten>(const metadata::WriteRequest&, const BeforePublish& before_publish)>;

struct PackageResult {
  std::filesystem::path folder;
  std::filesystem::path csv;  // the full path of `Metadata.csv`
  std::uint64_t written = 0;
  std::vector<SkippedFile> skipped;
};

// The tags the package writes into each file, one item per request item in its order: the item's tags
// normalised, the preset applied with the request's rights, normalised again. Reads no file.
std::vector<metadata::WriteItem> package_preview(const PackageRequest& request);

// Makes a package: the preview, the copies through `write_copies`, and inside their folder before it is published
// `Metadata.csv` of the files written and the package record, so that the folder never stands under its name
// without them. Refuses a request without items ("Choose at least one file to deliver."). When the sheet can't be
// written its error, named after the sheet's final path, ends the run, which then publishes nothing; a sheet that
// can't be hashed, or a record that can't be written, leaves a package without its record.
Result<PackageResult> make_package(const PackageRequest& request, const CopiesWriter& write_copies);

// The package's own part of the undo, before its copies are taken back: deletes the sheet the record names while
// it is a plain file name inside `folder` and still has the recorded digest (its SHA-256, or the short BLAKE3 hash
// of an older record), then the record itself. Nothing is deleted while the folder's copies record can't be read
// (the undo of the copies would refuse it) or when a record folder on the way is a link. A missing or damaged
// record, and every failure to delete, are passed over; a damaged record stays.
void take_back_package_sheet(const std::filesystem::path& folder);

}  // namespace vorn::delivery
