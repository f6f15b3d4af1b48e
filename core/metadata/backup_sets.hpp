#pragma once

// What the backup sets of an in-place write say about the runs that made them, for the audit trail of a folder
// whose log may be missing or belong to another computer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::metadata {

// One backup set, as its journal tells it: when it was made, whether an undo went over it and the files it replaced.
struct BackupSetSummary {
  std::uint64_t created_unix = 0;
  bool undone = false;
  std::vector<std::string> rel_paths;  // in the journal's order

  bool operator==(const BackupSetSummary&) const = default;
};

// The sets inside `backup_folder` (a root's ".vorn-metadata-backup"), in the order the folder lists them. An entry
// that can't be listed, isn't a folder, or whose "journal.json" is missing, unreadable or damaged is passed over;
// a folder that can't be listed gives none. Nothing is written.
std::vector<BackupSetSummary> backup_set_summaries(const std::filesystem::path& backup_folder);

}  // namespace vorn::metadata
