#pragma once

// The `Imports` folder of the local data folder: where unpacked archives and gathered files become folders the
// rest of the program can scan. Shared by the unpacker (core/review/unpack.hpp) and the gatherer
// (core/review/gather.hpp).
//
// A folder under `Imports` is never seen half made: its content is written into a hidden staging folder that
// gets its final name by one rename that refuses to replace anything, so that the rename itself claims the name
// and two imports at once can't take the same one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::review {

// One item left out of an import, with the sentence that says why.
struct SkippedItem {
  std::string name;
  std::string reason;

  bool operator==(const SkippedItem&) const = default;
};

// The folder an unpack or a gathering produced.
struct ImportedFolder {
  std::filesystem::path folder;
  std::vector<SkippedItem> skipped;  // in the order the items were met
  std::uint64_t files = 0;           // files written (or, for a reused gathering, files it holds)
  std::uint64_t bytes = 0;
};

// Operating-system clutter that is dropped without a word: a `__MACOSX` part anywhere, a last part beginning
// "._", or a last part ".DS_Store" or "Thumbs.db" (all exact and case-sensitive). Both `/` and `\` separate.
bool is_clutter_path(std::string_view path);

// The name a wished folder name becomes under `Imports`: every character that isn't a Unicode letter or number,
// a space or one of - _ . ( ) becomes "_"; spaces, then dots, are trimmed from both ends; nothing left gives
// "Import".
std::string import_folder_name(std::string_view wished);

// Refuses an import whose `bytes` would not fit on the volume of `imports` with the usual margin (a fiftieth
// more, and 64 MiB): "Not enough space to {what}: it needs about …, and the drive has … free. Nothing was
// written.". Passes when the free space can't be told.
Result<void> check_import_space(const std::filesystem::path& imports, std::uint64_t bytes, std::string_view what);

// A hidden staging folder in `imports` for one import. Deleted with everything in it when dropped, unless
// `finish` gave it its final name.
class StagedImport {
 public:
  // Makes `imports` (and its missing parents) and a fresh, empty staging folder in it.
  static Result<StagedImport> begin(const std::filesystem::path& imports);

  StagedImport(StagedImport&& other) noexcept;
  StagedImport& operator=(StagedImport&&) = delete;
  StagedImport(const StagedImport&) = delete;
  StagedImport& operator=(const StagedImport&) = delete;
  ~StagedImport();

  const std::filesystem::path& path() const { return path_; }

  // Renames the staging folder to the first free name among "{name}", "{name} (1)", … "{name} (9999)", the
  // name being `import_folder_name(wished)`, and answers the final path. A name that exists is passed over;
  // another failure is the I/O error naming the candidate; with all taken, the internal error "could not find
  // a free folder name". On failure the staging folder is deleted.
  Result<std::filesystem::path> finish(std::string_view wished) &&;

 private:
  StagedImport(std::filesystem::path imports, std::filesystem::path path)
      : imports_(std::move(imports)), path_(std::move(path)) {}

  std::filesystem::path imports_;
  std::filesystem::path path_;  // empty once finished or moved from
};

}  // namespace vorn::review
