#pragma once

// The update site's manifest ("/latest.json"): the newest version, its notes, a page about it and one download
// entry per platform; which entry this build may install by itself; and how version texts compare.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::updates {

// This build's key in the manifest's platforms: the Debian package for 64-bit PCs.
inline constexpr std::string_view kPlatformKey = "linux-x86_64-deb";
// The most an update may hold, 512 MiB; the download stops there.
inline constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t{1} << 29;

struct PlatformUpdate {
  std::string url;
  std::string signature;  // base64 of the 64-byte Ed25519 signature
  std::optional<std::uint64_t> size;
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string url;  // a page about the version, for a download by hand
  std::map<std::string, PlatformUpdate> platforms;
};

// The manifest the body holds, or "The update information is damaged (REASON)." with the reader's reason and place.
Result<Manifest> parse_update_manifest(std::string_view body);

// The entry for `platform_key` when it may be installed automatically: its address is https on `site_authority`
// exactly (the host, and port when the site names one; "www." in front is accepted too), its file is a ".deb", its
// size (when given) lies within 1 byte and 512 MiB, and its signature isn't empty. None otherwise.
std::optional<PlatformUpdate> platform_update(const Manifest& manifest, std::string_view platform_key,
                                              std::string_view site_authority);

// A version text's numbers: trimmed, leading "v"s dropped, cut at "-" or "+", split at dots, each piece its decimal
// number (0 for a piece that is empty, not digits, or too big).
std::vector<std::uint64_t> parse_version(std::string_view text);
// Whether `a` is newer than `b`, positions one lacks counting as 0.
bool version_is_newer(std::string_view a, std::string_view b);
// Whether a version text may become part of a file name: digits, dots and ASCII letters only, not empty, at most 40
// characters, not starting with a dot.
bool version_fits_file_name(std::string_view version);

}  // namespace vorn::updates
