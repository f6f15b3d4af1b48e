#pragma once

// Our own writer of Compound File Binary files (version 3: 512-byte sectors, 64-byte mini sectors, streams under
// 4,096 bytes in the mini stream), used for AAF session files. It builds the whole file in memory, in one pass,
// from an ordered list of storages and streams named by slash paths; given the same list it always gives the
// same bytes. It never reads or edits an existing file.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/base/le_bytes.hpp"
#include "core/base/result.hpp"

namespace vorn::daw {

using ClassId = std::array<std::uint8_t, 16>;

// One storage or stream of a compound file. Paths are names from the root separated by "/"; empty names are
// ignored, so "" is the root and "a//b/" is "a/b". Storages above a path are made as they are first needed.
struct ImageEntry {
  enum class Kind : std::uint8_t { Storage, Stream };

  std::string path;
  Kind kind = Kind::Storage;
  ClassId class_id{};  // storages only
  Bytes bytes;         // streams only

  static ImageEntry storage(std::string path, const ClassId& class_id) {
    return ImageEntry{std::move(path), Kind::Storage, class_id, {}};
  }
  static ImageEntry stream(std::string path, Bytes bytes) {
    return ImageEntry{std::move(path), Kind::Stream, {}, std::move(bytes)};
  }

  bool operator==(const ImageEntry&) const = default;
};

// The bytes of the whole file. A later entry for the same path wins: a stream replaces the bytes, a storage the
// class id. A name longer than 31 UTF-16 units fails with the internal error "AAF name too long: " and the name.
Result<Bytes> build_compound_image(std::span<const ImageEntry> entries);

}  // namespace vorn::daw
