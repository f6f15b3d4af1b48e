#pragma once

#include <cstdint>
#include <optional>

namespace vorn::os {

// The machine's physical memory in bytes, read once per process; none when the system won't say.
std::optional<std::uint64_t> total_memory_bytes();

}  // namespace vorn::os
