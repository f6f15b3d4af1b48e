/*
 * Decides which paths the page may reach and hands out the path opened at start. Grants are stored
 * as real paths, and a question is brought to the same form before it is compared, unless the
 * caller already holds the real path. One mutex guards both sets of grants. The two folder checks
 * rest on a single classification, so a folder can't pass both.
 */
#include "app/context.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace vorn::app {

namespace {

// Links are followed, so a link inside a granted folder that points elsewhere reaches nothing.
std::filesystem::path normal(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // Resolves the part of the path that exists and keeps the rest, so a file not written yet can be
  // compared too.
  auto real = std::filesystem::weakly_canonical(absolute, ec);
  return (ec ? absolute : real).lexically_normal();
}

// Compares whole parts, not text: /music/mixes/a.wav isn't inside /music/mix, since `mixes`
// differs from `mix`. The folder itself counts as inside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of a folder written with one
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

namespace {

enum class FolderKind { Disk, Home, MountedDisk, Other, Unreadable };

FolderKind folder_kind(const std::filesystem::path& folder) {
  const auto real = normal(folder);
  if (real == real.root_path() || real.relative_path().empty()) return FolderKind::Disk;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0' && real == normal(home)) {
    return FolderKind::Home;
  }
  // A mount point: its device differs from its parent's.
  struct stat self {};
  struct stat parent {};
  // A folder that can't be examined gets its own kind, so both checks below answer false for it.
  if (::stat(real.c_str(), &self) != 0 || ::stat(real.parent_path().c_str(), &parent) != 0) {
    return FolderKind::Unreadable;
  }
  return self.st_dev == parent.st_dev ? FolderKind::Other : FolderKind::MountedDisk;
}

}  // namespace

bool grantable_folder(const std::filesystem::path& folder) { return folder_kind(folder) == FolderKind::Other; }

bool mounted_disk_folder(const std::filesystem::path& folder) { return folder_kind(folder) == FolderKind::MountedDisk; }

void Grants::allow_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // Links are resolved when the grant is made, so a link changed later doesn't move the grant.
  folders_.insert(normal(folder));
}

void Grants::allow_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert(normal(file));
}

bool Grants::allowed(const std::filesystem::path& path) const { return allowed_real(normal(path)); }

bool Grants::allowed_real(const std::filesystem::path& real_path) const {
  const auto p = real_path.lexically_normal();
  std::lock_guard lock(mutex_);
  if (files_.contains(p)) return true;
  for (const auto& folder : folders_) {
    if (inside(p, folder)) return true;
  }
  return false;
}

void OpenedFileSlot::store(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

std::optional<std::string> OpenedFileSlot::take() {
  std::lock_guard lock(mutex_);
  // Read and emptied under one lock, so two callers can't both get the path.
  return std::exchange(path_, std::nullopt);
}

}  // namespace vorn::app
