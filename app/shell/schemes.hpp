#pragma once

// The window's two URI schemes: the page at vorn://app/… (served from the page table) and the local files the
// user granted at vorn-file:///<absolute path, percent-encoded>.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/file.hpp"

namespace vorn::app {

inline constexpr std::string_view kPageScheme = "vorn";
inline constexpr std::string_view kPageAddress = "vorn://app/index.html";
inline constexpr std::string_view kFileScheme = "vorn-file";

// True when `uri` is on the page's own origin, vorn://app. Commands and navigation are accepted only from there.
bool is_own_page(std::string_view uri);

// The local file a vorn-file address names, from the address's (still percent-encoded) path: nothing when the
// path doesn't decode, holds a NUL, or isn't absolute.
std::optional<std::filesystem::path> local_file_path(std::string_view escaped_path);

// The media type a local file is served with, from its extension (in any case).
std::string_view local_file_type(const std::filesystem::path& path);

class Grants;

// A request for a local file, answered up to its body, the same way by the window's scheme and by serve mode:
// 403 when the address names no file or one outside what the user granted, 404 when it isn't a plain file (a pipe
// left in a granted folder would wait for a writer for ever) or can't be read, 416 for a range outside the file;
// otherwise 200 or 206 with the file open at the first byte to send.
struct LocalFileReply {
  int status = 404;
  std::optional<os::ReadFile> file;
  std::uint64_t length = 0;  // the bytes to send from `file`
  std::string_view content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Accept-Ranges, and Content-Range with 206 or 416
};
LocalFileReply open_local_file(std::string_view escaped_path, std::optional<std::string_view> range_header,
                               const Grants& grants);

}  // namespace vorn::app
