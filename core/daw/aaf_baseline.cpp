/*
 * Decodes the built-in AAF base image into storage and stream entries. read_baseline_image walks
 * the bytes with one cursor that starts behind the magic and moves past one whole record at a
 * time, checking each length against the bytes left before using it. The caller gets either the
 * complete list in image order or the error, never a partial list.
 */
#include "core/daw/aaf_baseline.hpp"

#include <algorithm>
#include <string_view>

#include "core/base/text.hpp"
#include "core/daw/aaf_tree.hpp"

namespace vorn::daw {

namespace {

constexpr std::uint8_t kBaselineImage[] = {
#include "core/daw/aaf_baseline_image.inc"
};

constexpr std::size_t kMagicBytes = 8;
constexpr std::uint8_t kStorageRecord = 1;

CoreError damaged() { return internal_error("The AAF base file is damaged."); }

// Lossy decoding replaces malformed sequences, so only valid UTF-8 comes back unchanged.
bool is_utf8(std::string_view text) { return utf8_lossy(text) == text; }

}  // namespace

ClassId aaf_root_class_id() { return parse_auid("b3b398a5-1c90-11d4-8053-080036210804"); }

std::span<const std::uint8_t> aaf_baseline_image() { return kBaselineImage; }

Result<std::vector<ImageEntry>> read_baseline_image(std::span<const std::uint8_t> image) {
  std::vector<ImageEntry> entries;
  const std::size_t n = image.size();
  std::size_t p = kMagicBytes;
  while (p < n) {
    // A record's head is three bytes: the kind and a 16-bit length. Subtracting from n can't wrap,
    // because p < n holds here.
    if (n - p < 3) return std::unexpected(damaged());
    const std::uint8_t kind = image[p];
    const std::size_t path_length = get_le16(image, p + 1);
    const std::size_t path_end = p + 3 + path_length;
    if (path_end > n) return std::unexpected(damaged());
    const std::string path(reinterpret_cast<const char*>(image.data() + p + 3), path_length);
    if (!is_utf8(path)) return std::unexpected(damaged());
    if (kind == kStorageRecord) {
      if (n - path_end < 16) return std::unexpected(damaged());
      ClassId class_id{};
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(path_end), 16, class_id.begin());
      entries.push_back(ImageEntry::storage(path, class_id));
      p = path_end + 16;
    } else {
      if (n - path_end < 4) return std::unexpected(damaged());
      const std::size_t data_length = get_le32(image, path_end);
      const std::size_t data_start = path_end + 4;
      // Compared with the bytes left rather than added to the position, so that a huge 32-bit
      // length can't overflow the sum.
      if (n - data_start < data_length) return std::unexpected(damaged());
      const auto first = image.begin() + static_cast<std::ptrdiff_t>(data_start);
      entries.push_back(ImageEntry::stream(path, Bytes(first, first + static_cast<std::ptrdiff_t>(data_length))));
      p = data_start + data_length;
    }
  }
  return entries;
}

}  // namespace vorn::daw
