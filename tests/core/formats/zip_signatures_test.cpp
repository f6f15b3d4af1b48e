/*
 * Checks the ZIP signature constants against the four bytes each one has in a file. le_bytes
 * spells a number out lowest byte first, whatever the machine's own byte order.
 */
#include "core/formats/zip_signatures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::formats {
namespace {

// The bytes a signature puts on disk, lowest first.
std::string le_bytes(std::uint32_t value) {
  std::string bytes;
  // For 0x04034B50 the shifts 0, 8, 16 and 24 give 50 4B 03 04, which is PK and then 3 and 4.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  return bytes;
}

TEST(ZipSignatures, SpellPkAndEachRecordsTwoBytesOnDisk) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {kZipLocalHeader, std::string_view("PK\x03\x04", 4)},  {kZipCentralHeader, std::string_view("PK\x01\x02", 4)},
      {kZipEndRecord, std::string_view("PK\x05\x06", 4)},    {kZip64EndRecord, std::string_view("PK\x06\x06", 4)},
      {kZip64EndLocator, std::string_view("PK\x06\x07", 4)},
  };
  for (const auto& [signature, bytes] : cases) EXPECT_EQ(le_bytes(signature), bytes) << std::hex << signature;
}

}  // namespace
}  // namespace vorn::formats
