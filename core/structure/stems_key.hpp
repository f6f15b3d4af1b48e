#pragma once

// The fingerprint of one track's set of stems: it changes when a stem is added, removed, moved, renamed, resized
// or saved again, and it reads only file metadata, never audio. A kind number given by the caller keeps keys made
// for different stores apart.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/blake3.hpp"

namespace vorn::structure {

// The kind of key the structure-map cache and the other Cutdowns stores use; listening notes use 2.
inline constexpr std::uint32_t kCutdownStemsKeyKind = 4;

// The key built one stem at a time, in list order. Nothing separates the fields of the stream it digests: the kind
// as 4 bytes little-endian, then per stem its path as UTF-8, its name, and, when the file (links followed) can be
// looked at, its size as 8 bytes and its modification time as 16 bytes of nanoseconds since 1970 (0 before),
// both little-endian.
class StemsKeyBuilder {
 public:
  explicit StemsKeyBuilder(std::uint32_t kind);
  void add(const std::filesystem::path& path, std::string_view name);
  // 32 lower-case hex digits: the first 16 bytes of the BLAKE3 digest.
  std::string finish() const;

 private:
  Blake3Hasher hasher_;
};

// The key of a list of stems, each with a `path` and a `name`, in the list's order. Never fails: a stem whose file
// can't be looked at still counts with its path and name.
template <class StemList>
std::string stems_key(const StemList& stems, std::uint32_t kind) {
  StemsKeyBuilder key(kind);
  for (const auto& stem : stems) key.add(stem.path, stem.name);
  return key.finish();
}

}  // namespace vorn::structure
