#include "app/store/store_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

// The process that staged `name` ("STEM.PID-N.EXT.tmp") when it is a twin of the file `stem` + `extension`.
std::optional<pid_t> stager_of(std::string_view name, std::string_view stem, std::string_view extension) {
  const std::string end = std::string(extension) + ".tmp";
  if (!name.starts_with(stem) || !name.substr(stem.size()).starts_with('.') || !name.ends_with(end) ||
      name.size() < stem.size() + 1 + end.size()) {
    return std::nullopt;
  }
  const std::string_view middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - end.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [stop, failure] = std::from_chars(middle.data(), middle.data() + dash, pid);
  if (failure != std::errc() || stop != middle.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Twins of `path` left by processes that have ended: nothing will ever rename them, and a large library's analysis
// cache is tens of megabytes. Those of running processes are theirs to finish.
void remove_abandoned_twins(const fs::path& path) {
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = stager_of(it->path().filename().native(), stem, extension);
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    ignore_failure(os::remove_entry(it->path()), "the sweep tries again before the next write");
  }
}

// The nearest of `path` and the folders above it that is there: when that is not a folder, it is what stands in the
// way of the folders below it.
std::optional<fs::path> file_in_the_way(const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    const fs::file_type type = fs::status(at, ec).type();
    if (type == fs::file_type::not_found) {
      if (at == at.parent_path()) break;
      continue;
    }
    if (type == fs::file_type::directory || type == fs::file_type::none) break;
    return at;
  }
  return std::nullopt;
}

}  // namespace

// A store the user linked elsewhere (into a synced folder, say) stays linked: the file the link names is the one
// replaced, through a twin beside it. A link that names nothing is replaced as the file was before.
fs::path file_behind_links(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  auto target = fs::canonical(path, ec);
  return ec ? path : target;
}

Result<void> replace_store_file(const fs::path& named, std::string_view text) {
  const fs::path path = file_behind_links(named);
  if (auto made = os::make_folders(path.parent_path()); !made) return made;
  // First, so that abandoned twins can't be what keeps this write from fitting on the disk.
  remove_abandoned_twins(path);
  static std::atomic<std::uint64_t> writes{0};
  const fs::path staged = path.parent_path() / fmt::format("{}.{}-{}{}.tmp", path.stem().string(), ::getpid(),
                                                           writes.fetch_add(1), path.extension().string());
  auto done = os::write_whole_file(staged, text);
  if (done) done = os::rename_replacing(staged, path);
  if (!done) (void)os::remove_entry(staged);
  return done;
}

Result<void> set_aside_damaged_store(const fs::path& path, std::string_view too_many) {
  constexpr int kNames = 1000;
  for (int n = 0; n < kNames; ++n) {
    fs::path aside = path;
    aside.replace_extension(n == 0 ? std::string("damaged.json") : fmt::format("damaged {}.json", n + 1));
    auto moved = os::rename_no_replace(path, aside);
    if (moved) return {};
    const auto* io = moved.error().as<error::Io>();
    if (!io || io->io.kind != IoKind::AlreadyExists) return moved;
  }
  return std::unexpected(message_error(std::string(too_many)));
}

std::string store_failure_reason(const CoreError& error) {
  const auto* io = error.as<error::Io>();
  if (io == nullptr) return core_error_message(error);
  // Vorn's own files and folders are places the user never chose, so the usual advice to choose another folder or
  // file can't be followed: say what is in the way, and where.
  if (io->io.raw_os_error == ENOTDIR) {
    if (const auto file = file_in_the_way(io->path)) {
      return fmt::format(
          "there's a file at {} where Vorn keeps its own data. Move or rename that file, then try again.",
          path_text(*file));
    }
  }
  if (io->io.raw_os_error == EISDIR) {
    return fmt::format(
        "there's a folder at {} where Vorn keeps a file of its own. Move or rename that folder, then try again.",
        path_text(io->path));
  }
  return friendly_io_error(io->io);
}

bool newer_record_version(std::string_view text, std::uint64_t ours) {
  const auto tree = nlohmann::json::parse(text, nullptr, false);
  if (!tree.is_object()) return false;
  const auto version = tree.find("version");
  return version != tree.end() && version->is_number_unsigned() && version->get<std::uint64_t>() > ours;
}

}  // namespace vorn::app
