#pragma once

// The table the build generates from the bundled page (see tools/embed_page.cpp): every file Brotli-compressed,
// keyed by the path the page requests it at. Only page_table.cpp reads it.

#include <cstddef>
#include <span>
#include <string_view>

namespace vorn::app::page_files {

struct EmbeddedFile {
  std::string_view path;                  // begins with "/"
  std::span<const unsigned char> brotli;  // the compressed bytes
  std::size_t size;                       // the file's size before compression
};

// In path byte order.
std::span<const EmbeddedFile> embedded();

}  // namespace vorn::app::page_files
