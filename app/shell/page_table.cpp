#include "app/shell/page_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "app/shell/page_files.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kIndexPath = "/index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ico", "image/x-icon"},
}};

std::string_view content_type_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = path.substr(dot);
    for (const auto& [known, type] : kContentTypes) {
      if (extension == known) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress(const page_files::EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PageResponse> page_file(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = kIndexPath;
  const auto files = page_files::embedded();
  const auto found = std::ranges::lower_bound(files, path, {}, &page_files::EmbeddedFile::path);
  if (found == files.end() || found->path != path) return std::nullopt;
  auto body = decompress(*found);
  if (!body) return std::nullopt;
  return PageResponse{std::move(*body), content_type_of(path)};
}

std::string_view content_security_policy() {
  // `vorn-file:` is the window's scheme for local files the user granted. In the window the command bridge is a
  // script message handler, which no policy governs, so `connect-src 'self'` reaches nothing but the page's own
  // files there; in serve mode the bridge is the page's own origin, which `'self'` names.
  return "default-src 'self'; "
         "img-src 'self' data: vorn-file:; "
         "media-src 'self' vorn-file:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "connect-src 'self'";
}

}  // namespace vorn::app
