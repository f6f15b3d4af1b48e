#include "core/os/shared_library.hpp"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "core/base/error.hpp"

namespace vorn::os {

namespace {

using RevisionEntry = const char* (*)();

std::string short_revision(std::string_view revision) {
  return revision.empty() ? std::string("no revision") : std::string(revision.substr(0, 7));
}

CoreError unloadable(const OwnLibrary& library, std::string_view reason) {
  return message_error(std::string(library.role) + " could not be loaded (" + std::string(reason) + ").");
}

}  // namespace

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return std::unexpected(io_error_errno("/proc/self/exe", ec.value()));
  // The link names a file replaced since the start as deleted.
  constexpr std::string_view kReplaced = " (deleted)";
  if (executable.ends_with(kReplaced)) executable.resize(executable.size() - kReplaced.size());
  return executable;
}

Result<std::filesystem::path> executable_dir() { return VORN_TRY(executable_path()).parent_path(); }

Result<std::vector<void*>> load_own_library(const std::filesystem::path& path, const OwnLibrary& library,
                                            std::string_view revision) {
  // Every symbol is bound now, so that a library that doesn't fit the program fails here with a sentence
  // rather than later in the middle of its work.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return std::unexpected(unloadable(library, reason ? reason : path.string()));
  }
  const auto not_ours = [&] {
    return unloadable(library, path.string() + " is not Vorn Audio's " + std::string(library.kind));
  };
  auto their_revision = reinterpret_cast<RevisionEntry>(::dlsym(handle, library.revision_symbol));
  std::vector<void*> entries;
  for (const char* name : library.entries) entries.push_back(::dlsym(handle, name));
  if (!their_revision) return std::unexpected(not_ours());
  for (void* entry : entries) {
    if (!entry) return std::unexpected(not_ours());
  }
  // The library works on the program's own objects, so a library of another build could only misread them.
  const std::string_view theirs = their_revision();
  if (theirs != revision) {
    return std::unexpected(unloadable(library, path.string() + " was built from " + short_revision(theirs) +
                                                   ", the program from " + short_revision(revision)));
  }
  return entries;
}

}  // namespace vorn::os
