#pragma once

// The desktop's own handlers for files, folders and links, reached through the system tools: `gio open` (or
// `xdg-open` where GIO's tool is missing) for a file, a folder or a link, and the file manager's D-Bus
// interface (org.freedesktop.FileManager1.ShowItems, through `gdbus call`) to show an item selected in its
// folder. A tool's failure comes back as an error naming the item and holding what the tool said of it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

// The answer when a path would start a program rather than show a document.
inline constexpr std::string_view kNotADocument = "Vorn doesn't open programs or launchers.";

// True when the desktop would show `path` rather than run it: a folder, or a regular file that has no execute
// permission, no program or launcher extension (.desktop, .sh, .py, .AppImage, .exe, …) and doesn't begin like
// a program (an ELF or PE header, a "#!" line, a desktop entry group). Anything else, a missing path included,
// is refused.
bool opens_as_document(const std::filesystem::path& path);

// The file:// address of an absolute path: each byte outside the unreserved characters and "/" is
// percent-encoded, so the address holds nothing a D-Bus value's text form would have to quote.
std::string file_uri(const std::filesystem::path& absolute);

class SystemOpener final : public Opener {
 public:
  // Tools come from the system's program folders.
  SystemOpener();
  // Tools come from `tool_folders` only (tests put stand-in tools there).
  explicit SystemOpener(std::vector<std::filesystem::path> tool_folders);

  Result<void> open_path(const std::filesystem::path& path) override;
  // Asks the file manager to show the item selected; when no file manager answers on D-Bus, opens the folder
  // that holds it instead.
  Result<void> reveal(const std::filesystem::path& path) override;
  // Only http, https and mailto addresses are handed on.
  Result<void> open_url(std::string_view url) override;

 private:
  // `shown` names the item in the failure's words: a path as the user reads it, not its file:// address.
  Result<void> hand_to_desktop(const std::string& target, std::string_view shown);

  std::vector<std::filesystem::path> tool_folders_;
};

}  // namespace vorn::app
