#include "app/platform/opener.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/os/process.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// Extensions the desktop hands to an interpreter, a loader or an installer rather than to a viewer (the
// globs shared-mime-info gives the executable, script, launcher and package types).
constexpr std::string_view kProgramExtensions[] = {
    "desktop", "kdelnk", "appimage", "run",  "bin",     "elf",        "so",          "out",         "x86_64",
    "sh",      "bash",   "zsh",      "csh",  "tcsh",    "ksh",        "fish",        "command",     "py",
    "pyw",     "pyc",    "pyo",      "pl",   "pm",      "perl",       "rb",          "php",         "lua",
    "tcl",     "js",     "mjs",      "jar",  "jnlp",    "exe",        "com",         "bat",         "cmd",
    "msi",     "ps1",    "vbs",      "vbe",  "wsf",     "scr",        "lnk",         "pif",         "reg",
    "deb",     "rpm",    "apk",      "snap", "flatpak", "flatpakref", "flatpakrepo", "applescript",
};

// What the program reads and writes for people to open: audio, video, session, sheet, report and picture files.
constexpr std::string_view kDocumentExtensions[] = {
    "wav",    "wave", "bwf", "rf64", "w64",  "aif",  "aiff", "aifc", "flac", "mp3", "m4a",        "aac",      "ogg",
    "oga",    "opus", "caf", "mid",  "midi", "mp4",  "mov",  "m4v",  "rpp",  "als", "dawproject", "aaf",      "xml",
    "fcpxml", "pdf",  "txt", "csv",  "json", "html", "png",  "jpg",  "jpeg", "zip", "vornspec",   "vorncheck"};

// How many leading bytes are looked at for a program's signature.
constexpr std::size_t kSniffBytes = 4096;
// The DOS header of a PE file keeps the offset of the "PE\0\0" signature here.
constexpr std::size_t kPeOffsetField = 0x3c;

std::string leading_bytes(const fs::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return {};
  std::string bytes(kSniffBytes, '\0');
  auto got = file->read_full(std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  bytes.resize(got ? *got : 0);
  return bytes;
}

bool is_pe_image(std::string_view bytes) {
  if (!bytes.starts_with("MZ") || bytes.size() < kPeOffsetField + 4) return false;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    offset |= std::uint32_t(static_cast<unsigned char>(bytes[kPeOffsetField + i])) << (8 * i);
  }
  return offset + 4 <= bytes.size() && bytes.substr(offset, 4) == std::string_view("PE\0\0", 4);
}

// A key file whose first group is a desktop entry, whatever its name: the desktop reads it by its content.
bool is_desktop_entry(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    return line == "[Desktop Entry]" || line == "[KDE Desktop Entry]";
  }
  return false;
}

bool looks_like_program(std::string_view bytes) {
  return bytes.starts_with("#!") ||
         bytes.starts_with(
             "\x7f"
             "ELF") ||
         is_pe_image(bytes) || is_desktop_entry(bytes);
}

// What a tool said about its failure, without surrounding white space, else how it ended. The tools open their
// messages with their own name and the address they were given ("gio: file:///Song%20One: ..."): the command's
// sentence names the action and `shown` the item, so that echo, escapes and all, is left out.
std::string tool_failure(std::string_view tool, std::string_view target, const os::ProcessOutput& output) {
  std::string said = utf8_lossy(output.stderr_bytes);
  const auto first = said.find_first_not_of(" \t\r\n");
  const auto last = said.find_last_not_of(" \t\r\n");
  std::string_view reason;
  if (first != std::string::npos) reason = std::string_view(said).substr(first, last - first + 1);
  for (const std::string_view echo : {tool, target}) {
    if (!reason.starts_with(echo)) continue;
    const std::string_view rest = reason.substr(echo.size());
    if (rest == ":") reason = {};
    if (rest.starts_with(": ")) reason.remove_prefix(echo.size() + 2);
  }
  if (!reason.empty()) return std::string(reason);
  if (output.status.signal)
    return std::string(tool) + " was stopped by signal " + std::to_string(*output.status.signal);
  return std::string(tool) + " ended with code " + std::to_string(output.status.code.value_or(-1));
}

Result<void> run_tool(const os::Command& command, std::string_view tool, std::string_view target,
                      std::string_view shown) {
  auto output = VORN_TRY(os::run_until_exit(command));
  if (!output.status.success()) {
    return std::unexpected(message_error("no program on this computer opened " + std::string(shown) + " (" +
                                         tool_failure(tool, target, output) + ")"));
  }
  return {};
}

}  // namespace

bool opens_as_document(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return false;
  if (fs::is_directory(status)) return true;
  // Devices, pipes and sockets are no documents either; handing one over could hang its reader.
  if (!fs::is_regular_file(status)) return false;
  // Empty for a name without an extension, which no list holds.
  const std::string extension = lower_file_extension(path.filename().native());
  if (std::ranges::find(kProgramExtensions, extension) != std::ranges::end(kProgramExtensions)) {
    return false;
  }
  // Drives formatted FAT, exFAT or NTFS show every file as executable, and stems often live on them: the
  // execute bit counts against a file only when its name doesn't say it is one of the documents we deal in.
  // Its first bytes are still checked below.
  constexpr auto kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const bool known_document =
      std::ranges::find(kDocumentExtensions, extension) != std::ranges::end(kDocumentExtensions);
  if ((status.permissions() & kAnyExecute) != fs::perms::none && !known_document) return false;
  return !looks_like_program(leading_bytes(path));
}

std::string file_uri(const fs::path& absolute) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : absolute.native()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

SystemOpener::SystemOpener()
    : SystemOpener(std::vector<fs::path>(os::system_program_folders().begin(), os::system_program_folders().end())) {}

SystemOpener::SystemOpener(std::vector<fs::path> tool_folders) : tool_folders_(std::move(tool_folders)) {}

Result<void> SystemOpener::hand_to_desktop(const std::string& target, std::string_view shown) {
  if (auto gio = os::system_program("gio", tool_folders_)) {
    return run_tool(os::Command{*gio, {"open", target}, std::nullopt, {}}, "gio", target, shown);
  }
  if (auto xdg_open = os::system_program("xdg-open", tool_folders_)) {
    return run_tool(os::Command{*xdg_open, {target}, std::nullopt, {}}, "xdg-open", target, shown);
  }
  return std::unexpected(message_error("neither gio nor xdg-open is installed"));
}

Result<void> SystemOpener::open_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(io_error_errno(path, ec.value()));
  // Checked here as well as by the commands, so that no caller can start a program through the desktop.
  if (!opens_as_document(absolute)) return std::unexpected(message_error(std::string(kNotADocument)));
  // An address rather than the bare path, so that a name beginning with "-" can't read as an option.
  return hand_to_desktop(file_uri(absolute), path_text(absolute));
}

Result<void> SystemOpener::reveal(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(io_error_errno(path, ec.value()));
  if (auto gdbus = os::system_program("gdbus", tool_folders_)) {
    const os::Command show{*gdbus,
                           {"call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
                            "--object-path", "/org/freedesktop/FileManager1", "--method",
                            "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(absolute) + "']", "''"},
                           std::nullopt,
                           {}};
    if (run_tool(show, "gdbus", file_uri(absolute), path_text(absolute))) return {};
  }
  // No file manager offers the interface (or there is no session bus): the folder alone is the next best.
  const fs::path folder = absolute.has_relative_path() ? absolute.parent_path() : absolute;
  return hand_to_desktop(file_uri(folder), path_text(folder));
}

Result<void> SystemOpener::open_url(std::string_view url) {
  const std::string lower = ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  if (!lower.starts_with("http://") && !lower.starts_with("https://") && !lower.starts_with("mailto:")) {
    return std::unexpected(message_error("only web and mail addresses are opened"));
  }
  return hand_to_desktop(std::string(url), url);
}

}  // namespace vorn::app
