/*
 * Turns a wished name and a staged folder into a finished import folder. A caller takes a
 * StagedImport from begin, fills the folder at its path and then calls finish, which cleans the
 * name and renames the folder into place. Until that rename succeeds the object owns the folder,
 * and its destructor removes it.
 */
#include "core/review/imports.hpp"

#include <atomic>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"

namespace vorn::review {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxNumberedNames = 9'999;
constexpr std::uint64_t kSpaceMarginBytes = 67'108'864;  // 64 MiB beyond what is written

bool kept_in_folder_name(char32_t cp) {
  switch (cp) {
    case U' ':
    case U'-':
    case U'_':
    case U'.':
    case U'(':
    case U')': return true;
    default: return is_word_character(cp);
  }
}

std::string_view last_part(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Compares before adding, because an unsigned sum that wrapped would come out small and let a huge
// import pass the space check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The error-code overload keeps filesystem errors from throwing out of the destructor; a folder
// that can't be removed stays behind.
void remove_quietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

bool is_clutter_path(std::string_view path) {
  std::size_t from = 0;
  // The bound includes the end, so a path ending in a separator gets one last, empty part.
  while (from <= path.size()) {
    const auto cut = path.find_first_of("/\\", from);
    const auto part = path.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    if (part == "__MACOSX") return true;
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  const auto last = last_part(path);
  return last.starts_with("._") || last == ".DS_Store" || last == "Thumbs.db";
}

// Works by code point, so one unwanted character gives one underscore however many bytes it takes:
// " .a/b. " becomes ".a_b." once its spaces are trimmed, then "a_b".
std::string import_folder_name(std::string_view wished) {
  std::string name;
  std::size_t pos = 0;
  while (pos < wished.size()) {
    const char32_t cp = next_code_point(wished, pos);
    if (kept_in_folder_name(cp)) {
      append_utf8(name, cp);
    } else {
      name += '_';
    }
  }
  // Only the space survives the filter among white space, so trimming spaces trims all of it.
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  const auto first_kept = name.find_first_not_of('.');
  name = first_kept == std::string::npos ? std::string()
                                         : name.substr(first_kept, name.find_last_not_of('.') - first_kept + 1);
  return name.empty() ? std::string("Import") : name;
}

Result<void> check_import_space(const fs::path& imports, std::uint64_t bytes, std::string_view what) {
  const auto free = os::available_space_at(imports);
  if (!free) return {};
  // For 1,000,000,000 bytes this asks for 20,000,000 more plus the margin, 1,087,108,864 in all.
  const std::uint64_t need = saturating_add(saturating_add(bytes, bytes / 50), kSpaceMarginBytes);
  if (*free >= need) return {};
  return std::unexpected(message_error(
      fmt::format("Not enough space to {}: it needs about {}, and the drive has {} free. Nothing was written.", what,
                  format_size(need), format_size(*free))));
}

Result<StagedImport> StagedImport::begin(const fs::path& imports) {
  VORN_TRY(os::make_folders(imports));
  std::error_code ec;
  // Several imports of this process may run at once; each takes its own number.
  static std::atomic<std::uint64_t> next_number{0};
  for (;;) {
    const fs::path candidate = os::partial_path_for(imports, fmt::format("import-{}", next_number.fetch_add(1)));
    os::write_point();
    // False without an error means the directory already exists, which sends the loop round again;
    // a real error ends it.
    if (fs::create_directory(candidate, ec)) return StagedImport(imports, candidate);
    if (ec) return std::unexpected(io_error_errno(candidate, ec.value()));
    // Left by an earlier run of a process that had our id: take the next number.
  }
}

// The source's path is emptied so that only the new object deletes the folder.
StagedImport::StagedImport(StagedImport&& other) noexcept
    : imports_(std::move(other.imports_)), path_(std::exchange(other.path_, fs::path())) {}

StagedImport::~StagedImport() {
  if (!path_.empty()) remove_quietly(path_);
}

Result<fs::path> StagedImport::finish(std::string_view wished) && {
  const std::string name = import_folder_name(wished);
  // Zero stands for the plain name, so "Mix" is tried first, then "Mix (1)".
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const fs::path candidate = imports_ / (n == 0 ? name : fmt::format("{} ({})", name, n));
    auto renamed = os::rename_no_replace(path_, candidate);
    if (renamed) {
      // The folder has moved, so the destructor has nothing left to remove.
      path_.clear();
      return candidate;
    }
    const auto* io = renamed.error().as<error::Io>();
    if (io == nullptr) return std::unexpected(renamed.error());
    // Only a taken name is worth another number; other I/O failures stop here.
    if (io->io.kind != IoKind::AlreadyExists) return std::unexpected(io_error(candidate, io->io));
  }
  return std::unexpected(internal_error("could not find a free folder name"));
}

}  // namespace vorn::review
