#pragma once

// Zip archives for tests: well-made ones written with libzip, and hand-spelled ones whose every header field is
// chosen by the test (hostile names, lying sizes, link entries, duplicates) that no well-behaved writer makes.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bytes.hpp"

namespace vorn::test {

// One file (or, with a name ending in "/", one folder) of a well-made archive.
struct ZipMember {
  std::string name;
  std::string content;
  std::optional<std::time_t> modified{};  // the time stored for it; libzip's own (the time of writing) when absent
  // Extra fields (id, bytes) written in both the central directory and the local header, as zip programs add them.
  std::vector<std::pair<std::uint16_t, std::string>> extra{};
};

// Writes a well-made archive with libzip, files deflated.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open " << code;
  for (const auto& member : members) {
    if (member.name.ends_with('/')) {
      ASSERT_GE(zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << zip_strerror(archive);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    if (member.modified) {
      ASSERT_EQ(zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), *member.modified, 0), 0)
          << zip_strerror(archive);
    }
    for (const auto& [id, bytes] : member.extra) {
      ASSERT_EQ(zip_file_extra_field_set(archive, static_cast<zip_uint64_t>(index), id, ZIP_EXTRA_FIELD_NEW,
                                         reinterpret_cast<const zip_uint8_t*>(bytes.data()),
                                         static_cast<zip_uint16_t>(bytes.size()), ZIP_FL_CENTRAL | ZIP_FL_LOCAL),
                0)
          << zip_strerror(archive);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// One entry spelled out field by field; its data is stored as it is (no compression).
struct RawZipEntry {
  std::string name;  // the stored bytes of the name, NULs and all
  std::string data{};
  std::optional<std::uint64_t> declared_size{};        // the uncompressed size the headers claim
  std::optional<std::uint64_t> declared_compressed{};  // the compressed size the headers claim
  std::uint8_t made_on = 3;                            // 3 Unix, 0 DOS
  std::uint32_t unix_mode = 0100644;
  std::optional<std::uint32_t> crc{};  // the CRC-32 the headers claim; the data's own by default
  // The UTF-8 name of an Info-ZIP Unicode Path field (0x7075), as Windows zip programs add for a name outside ASCII
  // stored in the DOS code page.
  std::optional<std::string> unicode_name{};
  std::uint16_t flags = 0;  // the general purpose flags: bit 0 marks an item locked with a password
};

inline std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The archive's bytes: local headers and data, then the central directory and its end record. Sizes that don't
// fit 32 bits go into a ZIP64 extra field.
inline std::string raw_zip(const std::vector<RawZipEntry>& entries) {
  std::string body;
  std::string directory;
  for (const auto& e : entries) {
    const std::uint64_t size = e.declared_size.value_or(e.data.size());
    const std::uint64_t packed = e.declared_compressed.value_or(e.data.size());
    const bool wide = size >= 0xFFFFFFFFu || packed >= 0xFFFFFFFFu;
    std::string extra = wide ? le16(0x0001) + le16(16) + le64(size) + le64(packed) : std::string();
    if (e.unicode_name) {
      extra += le16(0x7075) + le16(static_cast<std::uint16_t>(5 + e.unicode_name->size())) + std::string(1, '\x01') +
               le32(crc32_of(e.name)) + *e.unicode_name;
    }
    const std::uint32_t size32 = wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    const std::uint32_t packed32 = wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(packed);
    const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
    const auto offset = static_cast<std::uint32_t>(body.size());
    const std::uint16_t needed = wide ? 45 : 20;
    const auto name_length = static_cast<std::uint16_t>(e.name.size());
    const auto extra_length = static_cast<std::uint16_t>(extra.size());

    body += le32(0x04034b50) + le16(needed) + le16(e.flags) + le16(0) + le16(0) + le16(0x21) + le32(crc) +
            le32(packed32) + le32(size32) + le16(name_length) + le16(extra_length) + e.name + extra + e.data;
    directory += le32(0x02014b50) + le16(static_cast<std::uint16_t>(e.made_on << 8 | 45)) + le16(needed) +
                 le16(e.flags) + le16(0) + le16(0) + le16(0x21) + le32(crc) + le32(packed32) + le32(size32) +
                 le16(name_length) + le16(extra_length) + le16(0) + le16(0) + le16(0) + le32(e.unix_mode << 16) +
                 le32(offset) + e.name + extra;
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  const std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
                          le32(static_cast<std::uint32_t>(directory.size())) +
                          le32(static_cast<std::uint32_t>(body.size())) + le16(0);
  return body + directory + end;
}

inline std::filesystem::path write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
  std::ofstream out(path, std::ios::binary);
  const std::string bytes = raw_zip(entries);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A stored entry's local header and data, laid out as `raw_zip` lays them, for archives whose directory points
// where the test says.
inline std::string stored_local_entry(const std::string& name, const std::string& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(crc32_of(data)) + le32(size) +
         le32(size) + le16(static_cast<std::uint16_t>(name.size())) + le16(0) + name + data;
}

// One directory entry of a stored item whose local header is at `offset` and whose data is `data`.
struct DirectoryEntryAt {
  std::string name;
  std::uint32_t offset = 0;
  std::string data;
};

// An archive of `body` (local entries the test has placed) followed by a directory of `entries`, which may point
// into one another's bytes as no well-behaved writer's would.
inline std::filesystem::path write_zip_with_directory(const std::filesystem::path& path, const std::string& body,
                                                      const std::vector<DirectoryEntryAt>& entries) {
  std::string directory;
  for (const auto& e : entries) {
    const auto size = static_cast<std::uint32_t>(e.data.size());
    directory += le32(0x02014b50) + le16(3 << 8 | 20) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) +
                 le32(crc32_of(e.data)) + le32(size) + le32(size) + le16(static_cast<std::uint16_t>(e.name.size())) +
                 le16(0) + le16(0) + le16(0) + le16(0) + le32(0100644u << 16) + le32(e.offset) + e.name;
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  const std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
                          le32(static_cast<std::uint32_t>(directory.size())) +
                          le32(static_cast<std::uint32_t>(body.size())) + le16(0);
  std::ofstream out(path, std::ios::binary);
  const std::string bytes = body + directory + end;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// One entry of an archive as libzip reads it back: name, method, content, time and Unix mode.
struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::string content;
  time_t mtime = 0;
  std::uint32_t mode = 0;
};

// Every entry of `archive` in its order, opened with libzip's consistency check.
inline std::vector<ZipEntry> read_zip_entries(const std::filesystem::path& archive) {
  std::vector<ZipEntry> out;
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(zip, nullptr) << "libzip can't open it: " << code;
  if (zip == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    ZipEntry entry{stat.name, stat.comp_method, std::string(stat.size, '\0'), stat.mtime, 0};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, entry.content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    entry.mode = attributes >> 16;
    out.push_back(std::move(entry));
  }
  zip_discard(zip);
  return out;
}

}  // namespace vorn::test
