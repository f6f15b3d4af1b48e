#pragma once

#include <cstdint>

namespace vorn::formats {

// The signatures that open each record of a zip, read as little-endian 32-bit numbers ("PK" and two record
// bytes): the zip writer writes them and the layout reader looks for them.
inline constexpr std::uint32_t kZipLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kZipCentralHeader = 0x02014b50;
inline constexpr std::uint32_t kZipEndRecord = 0x06054b50;
inline constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
inline constexpr std::uint32_t kZip64EndLocator = 0x07064b50;

}  // namespace vorn::formats
