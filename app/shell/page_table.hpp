#pragma once

// The page the program shows: its files, built into the executable at build time, and the content policy both
// shells send with them. The window serves them on its own scheme, serve mode over loopback HTTP.

#include <optional>
#include <string>
#include <string_view>

namespace vorn::app {

struct PageResponse {
  std::string body;
  std::string_view content_type;
};

// The file the page requests at `path` ("/index.html", "/assets/…"), uncompressed; "/" is the index document.
// A query or fragment after the path is ignored. Nothing for a path the page doesn't have.
std::optional<PageResponse> page_file(std::string_view path);

// The Content-Security-Policy sent with every page file.
std::string_view content_security_policy();

}  // namespace vorn::app
