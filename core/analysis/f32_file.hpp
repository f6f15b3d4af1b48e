#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::analysis {

// The largest side file of a model (a filterbank, a table of weights) `read_f32_file` reads: 64 MiB, 16 M floats.
inline constexpr std::uint64_t kMaxF32FileBytes = 64ULL << 20;

// A model's side file of little-endian 32-bit floats with no header, in order; 1 to 3 trailing bytes that make no
// whole float are dropped. Fails with the read's I/O error (a file over `kMaxF32FileBytes` among them).
[[nodiscard]] Result<std::vector<float>> read_f32_file(const std::filesystem::path& path);

}  // namespace vorn::analysis
