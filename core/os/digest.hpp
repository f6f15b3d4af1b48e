#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::os {

// The BLAKE3 hash of a file's bytes as 64 lower-case hexadecimal digits. Reads the file front to back in
// fixed-size pieces, so memory use does not grow with the file; a raised `stop`, read before every piece, ends the
// read with a Cancelled error.
Result<std::string> file_blake3_hex(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);
// The same for a file already open, read from where it stands to its end.
Result<std::string> file_blake3_hex(ReadFile& file, const std::atomic<bool>* stop = nullptr);

// The first 32 hex digits of `file_blake3_hex`, by which written, backed-up and copied files are known again;
// none when the file can't be opened or read.
std::optional<std::string> short_file_hash(const std::filesystem::path& path);

}  // namespace vorn::os
