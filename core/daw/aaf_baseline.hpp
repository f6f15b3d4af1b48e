#pragma once

// The baseline every AAF file of ours starts from: the root object, the meta-dictionary and the Header's
// dictionary, carried as one built-in image (made by scripts/make-aaf-baseline) and copied entry by entry into
// each file before the session's own objects, which point into it by name and by weak reference.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/compound_file.hpp"

namespace vorn::daw {

// The root object's class AUID, b3b398a5-1c90-11d4-8053-080036210804.
ClassId aaf_root_class_id();

// The built-in image: the magic "VORNAAF1", then records of kind (1 storage, anything else stream), 16-bit path
// length, UTF-8 path, and a storage's 16-byte class id or a stream's 32-bit length and bytes.
std::span<const std::uint8_t> aaf_baseline_image();

// The image's records as entries, in order. A record that runs past the end, or a path that isn't UTF-8, fails
// with the internal error "The AAF base file is damaged."
Result<std::vector<ImageEntry>> read_baseline_image(std::span<const std::uint8_t> image);

}  // namespace vorn::daw
