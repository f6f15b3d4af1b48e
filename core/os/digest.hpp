#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::os {

// The BLAKE3 hash of a file's bytes as 64 lower-case hexadecimal digits. Reads the file front to back in
// fixed-size pieces, so memory use does not grow with the file.
Result<std::string> file_blake3_hex(const std::filesystem::path& path);
// The same for a file already open, read from where it stands to its end.
Result<std::string> file_blake3_hex(ReadFile& file);

}  // namespace vorn::os
