#pragma once

// Tag write plans: the dry run of a tag write. For every file of a request it compares the file's current tags with
// the complete set the request wants, lists the value problems of the wanted set and says which files can't be
// written; for a write into copies it also picks the new folder the copies will go into. It only reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/metadata/tag_checks.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// One file of a write request: its path relative to the root (forward slashes) and every value it should carry
// after the write.
struct WriteItem {
  std::string rel_path;
  Tags meta;

  bool operator==(const WriteItem&) const = default;
};

namespace write_target {
// Tagged copies in a new folder made inside `destination`.
struct Copies {
  std::filesystem::path destination;

  bool operator==(const Copies&) const = default;
};
// The originals themselves, after a backup.
struct InPlace {
  bool operator==(const InPlace&) const = default;
};
}  // namespace write_target

using WriteTarget = std::variant<write_target::Copies, write_target::InPlace>;

struct WriteRequest {
  std::vector<WriteItem> items;
  WriteTarget target = write_target::InPlace{};

  bool operator==(const WriteRequest&) const = default;
};

// One field whose value would change; never both absent, never equal.
struct TagChange {
  TagField field = TagField::Title;
  std::optional<std::string> from;
  std::optional<std::string> to;

  bool operator==(const TagChange&) const = default;
};

// One file of a plan. A file with an error has no format and no changes; its problems are listed all the same.
struct FileTagPlan {
  std::string rel_path;  // exactly as the request gave it
  std::optional<TagFormat> format;
  std::vector<TagChange> changes;  // in field order
  std::vector<TagProblem> problems;
  std::optional<std::string> error;

  bool operator==(const FileTagPlan&) const = default;
};

// Every item adds one to exactly one of the three counts.
struct TagWritePlan {
  std::vector<FileTagPlan> items;
  std::optional<std::filesystem::path> out_dir;  // copies only
  std::uint64_t writes = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t errors = 0;
};

// The plan of `request` over the files below `root`. A relative path that leaves the folder (or passes through a
// link), a file whose tags can't be read and one whose container can't keep the wanted values are errors of that
// file. Fails as a whole when a write in place names one file twice, and when the copies' destination isn't an
// existing folder.
Result<TagWritePlan> plan_tag_writes(const std::filesystem::path& root, const WriteRequest& request);

// The folder a write into copies of `root` goes to: "NAME (tagged)" in `destination`, else "NAME (tagged) N" with
// the first free N from 2 to 999, NAME being the root's last component or "Audio" when it has none. When every
// candidate is taken the first is answered although it exists; the run refuses it then.
std::filesystem::path copies_folder_for(const std::filesystem::path& root, const std::filesystem::path& destination);

}  // namespace vorn::metadata
