#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::os {

// The machine's physical memory in bytes, read once per process; none when the system won't say.
std::optional<std::uint64_t> total_memory_bytes();

// The processors this process may run on, as `vorn::usable_processors` (core/base/parallel.hpp) reads them.
unsigned usable_processors();

// Makes the allocator hand large freed blocks (1 MiB and more) straight back to the system, once per process.
// By default it raises that threshold each time such a block is freed, after which every worker's big
// per-file buffers stay resident when the file is done: four scan workers with the listening models then
// hold over 300 MB where 170 MB are in use. Later calls do nothing.
void return_large_blocks_to_system();

// The system's name as its release file gives it (PRETTY_NAME of /etc/os-release, "Debian GNU/Linux 12
// (bookworm)"), else "Linux".
std::string system_description();

}  // namespace vorn::os
