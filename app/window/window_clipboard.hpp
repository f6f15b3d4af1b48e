#pragma once

// A file on the GTK clipboard, the way file managers put one there, so it pastes as the file into a file
// manager, a mail or a chat, and as its path into a text field.

#include <filesystem>
#include <string>

#include "core/base/result.hpp"

namespace vorn::app {

// What the clipboard offers for one file, by target.
struct ClipboardFile {
  std::string uri_list;      // text/uri-list: the file:// address and a CRLF
  std::string gnome_copied;  // x-special/gnome-copied-files: "copy", a line feed and the address
  std::string text;          // the plain path, for text targets

  bool operator==(const ClipboardFile&) const = default;
};

// `file` must be absolute.
ClipboardFile clipboard_file(const std::filesystem::path& file);

// Takes the clipboard with the file on it. Call on the GTK main thread, with GTK running.
Result<void> put_file_on_clipboard(const std::filesystem::path& file);

}  // namespace vorn::app
