#include "core/metadata/backup_sets.hpp"

#include <system_error>
#include <utility>

#include "core/metadata/write_records.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::metadata {

namespace fs = std::filesystem;

namespace {

// A journal lists one entry a replaced file: even a run over a whole library stays far below this.
constexpr std::uint64_t kMaxJournalBytes = 256ull * 1024 * 1024;

}  // namespace

std::vector<BackupSetSummary> backup_set_summaries(const fs::path& backup_folder) {
  std::vector<BackupSetSummary> sets;
  std::error_code ec;
  fs::directory_iterator it(backup_folder, ec);
  if (ec) return sets;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec) continue;
    auto text = os::read_whole_file(it->path() / kJournalName, kMaxJournalBytes);
    if (!text) continue;
    auto journal = read_journal(*text);
    if (!journal) continue;
    // A set an undo went over was undone as the user asked, even while it keeps an original for a file changed
    // since.
    BackupSetSummary set{
        .created_unix = journal->created_unix, .undone = journal->undone || journal->undo_tried, .rel_paths = {}};
    set.rel_paths.reserve(journal->entries.size());
    for (auto& entry : journal->entries) set.rel_paths.push_back(std::move(entry.rel_path));
    sets.push_back(std::move(set));
  }
  return sets;
}

}  // namespace vorn::metadata
