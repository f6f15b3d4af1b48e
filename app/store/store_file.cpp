#include "app/store/store_file.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

Result<void> replace_store_file(const fs::path& path, std::string_view text) {
  if (auto made = make_folders(path.parent_path()); !made) return made;
  // A name of this write's own: two programs (the window and serve mode) saving at once never write into one
  // staged file and rename a mix of both into place.
  static std::atomic<std::uint64_t> writes{0};
  fs::path staged = path;
  staged += fmt::format(".{}-{}.tmp", ::getpid(), writes.fetch_add(1));
  auto done = write_whole_file(staged, text);
  if (done) done = rename_replacing(staged, path);
  if (!done) (void)remove_entry(staged);
  return done;
}

std::string store_failure_reason(const CoreError& error) {
  if (const auto* io = error.as<error::Io>()) return friendly_io_error(io->io);
  return core_error_message(error);
}

}  // namespace vorn::app
