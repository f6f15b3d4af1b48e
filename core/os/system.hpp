#pragma once

#include <cstdint>
#include <optional>

namespace vorn::os {

// The machine's physical memory in bytes, read once per process; none when the system won't say.
std::optional<std::uint64_t> total_memory_bytes();

// The processors this process may run on: its affinity mask (a container's CPU set, `taskset`), as the thread
// pools must be sized; the machine's count when the mask can't be read, and at least 1.
unsigned usable_processors();

}  // namespace vorn::os
