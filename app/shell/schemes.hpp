#pragma once

// The window's two URI schemes: the page at vorn://app/… (served from the page table) and the local files the
// user granted at vorn-file:///<absolute path, percent-encoded>.

#include <filesystem>
#include <optional>
#include <string_view>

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

}  // namespace vorn::app
