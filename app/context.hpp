#pragma once

// The application handle every command reaches through its call: the managed state and the platform services
// the command bodies use. One per process, made at start-up, outliving every call.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "core/base/result.hpp"

namespace vorn::playback {
class Player;
}

namespace vorn::app {

// Hands files, folders and links to the desktop: the default application of a file, the file manager with an
// item selected, the browser or mail program of a link. Tests put a recording stand-in in its place.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
  virtual Result<void> open_url(std::string_view url) = 0;
};

// The files and folders the page may reach: those the user picked or opened and those the program wrote. The
// local-file scheme serves only from them and `open_file` opens only them.
class Grants {
 public:
  // What a command answers for a path outside them.
  static constexpr std::string_view kNotGranted = "Vorn opens only the files and folders you chose or it made.";

  void allow_folder(const std::filesystem::path& folder);
  void allow_file(const std::filesystem::path& file);
  // True when `path` (made absolute, links followed) is a granted file or lies inside a granted folder.
  bool allowed(const std::filesystem::path& path) const;
  // The same for the real path of a file already opened (os::FoundFile::real_path): its links are resolved, and
  // none is followed again, so what the path names now can't change the answer for the file opened.
  bool allowed_real(const std::filesystem::path& real_path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> folders_;
  std::set<std::filesystem::path> files_;
};

// Whether a folder found in a store (not one the user just picked) may be opened to the page whole: never the
// root of the file system, of a mounted disk, or the home folder itself, whose every file a forged record would
// otherwise hand over.
bool grantable_folder(const std::filesystem::path& folder);

// Whether a folder is the root of a mounted disk other than the one the system runs from (a USB drive, say): not
// to be opened whole, though the files a store lists on it may be, one by one.
bool mounted_disk_folder(const std::filesystem::path& folder);

// The spec or receipt path given on the command line, handed out once.
class OpenedFileSlot {
 public:
  void store(std::string path);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

struct AppContext {
  AppState state;
  Grants grants;
  OpenedFileSlot opened_file;
  std::unique_ptr<Opener> opener;
  // Puts a file on the desktop clipboard; set only in window mode, where there is a clipboard to own.
  std::function<Result<void>(const std::filesystem::path&)> copy_file_to_clipboard;
  // Starts a native drag of files out of the window, as a file manager's drag, for a DAW to take; `ended` hears
  // once whether they were dropped somewhere. Set only in window mode, where there is a pointer to drag with.
  std::function<Result<void>(std::vector<std::filesystem::path>, std::function<void(bool dropped)> ended)>
      start_file_drag;
  // Ends the program so that a version just installed in place takes its place: the window's program ends as
  // closing its window does and starts again as the new version (`start_again`), serve mode ends. Set only in those
  // modes (an `invoke` run ends with its command anyway); callable from any thread, returning at once. The mode
  // clears it as it ends, while an install's task may be calling it: the two take turns.
  class EndHook {
   public:
    void set(std::function<void()> end) {
      const std::lock_guard lock(mutex_);
      end_ = std::move(end);
    }
    // False when no mode has it set.
    bool call() {
      const std::lock_guard lock(mutex_);
      if (!end_) return false;
      end_();
      return true;
    }

   private:
    std::mutex mutex_;
    std::function<void()> end_;
  };
  EndHook end_for_new_version;
  std::atomic<bool> start_again{false};
  std::filesystem::path resource_dir;  // `resources/` beside the executable, share/vorn-audio when installed
  // The program's own player, made on first use (app/commands/player.hpp); tests put one with a recording device.
  std::shared_ptr<playback::Player> player;
};

}  // namespace vorn::app
