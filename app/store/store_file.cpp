#include "app/store/store_file.hpp"

#include "core/error.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

Result<void> replace_store_file(const fs::path& path, std::string_view text) {
  if (auto made = make_folders(path.parent_path()); !made) return made;
  fs::path staged = path;
  staged += ".tmp";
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
