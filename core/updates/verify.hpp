#pragma once

// The check of a downloaded update before anything runs it: within 512 MiB, complete (its size is the entry's),
// and the maker's: an Ed25519 signature over "vorn-update/1", the trimmed version, the platform key and the file's
// SHA-256 in lower-case hex, one a line. Keys and signatures that strict Ed25519 refuses (a key or signature point
// of small order, a signature whose scalar isn't below the group order) are refused before verifying.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/os/file.hpp"
#include "core/updates/manifest.hpp"

namespace vorn::updates {

using PublicKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kTooBig = "The update is far bigger than expected, so it wasn't used.";
inline constexpr std::string_view kIncomplete =
    "The update didn't download completely, so it wasn't installed. Nothing was changed.";
inline constexpr std::string_view kNotSigned =
    "The downloaded update isn't signed by Brenhal, so it wasn't installed. Nothing was changed.";

// Reads `file` from its start in 64 KiB pieces; the I/O error with the path when it can't be read, else the
// message error with one of the three sentences above.
Result<void> verify_update_download(os::ReadFile& file, std::string_view version, std::string_view platform_key,
                                    const PlatformUpdate& entry, std::span<const PublicKey> trusted_keys);

// The text the maker signs.
std::string signed_update_text(std::string_view version, std::string_view platform_key, std::string_view sha256_hex);

// Strict Ed25519 over OpenSSL: false for a key that isn't a curve point or has small order, a signature point of
// small order or that doesn't decode, a scalar not below the group order, or a signature that doesn't verify.
bool verify_ed25519(const PublicKey& key, std::span<const std::uint8_t, 64> signature, std::string_view message);

// Whether 32 bytes encode a point of the curve, and whether that point's order divides 8.
bool decodes_to_point(std::span<const std::uint8_t, 32> encoded);
bool has_small_order(std::span<const std::uint8_t, 32> encoded);

// A 32-byte key from 64 hex digits or base64; none for anything else.
std::optional<PublicKey> parse_public_key(std::string_view text);

}  // namespace vorn::updates
