/*
 * Answers questions about the machine (memory, processors, system name) and tunes the allocator,
 * with a plain fallback where the system gives no answer.
 */
#include "core/os/system.hpp"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string_view>

#include "core/base/parallel.hpp"

namespace vorn::os {

namespace {

std::optional<std::uint64_t> read_total_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 when it doesn't know, which the unsigned casts below would turn into a huge
  // number.
  if (pages <= 0 || page_size <= 0) {
    return std::nullopt;
  }
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size), &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::uint64_t> total_memory_bytes() {
  // A failed reading is kept too and not tried again.
  static const std::optional<std::uint64_t> bytes = read_total_memory_bytes();
  return bytes;
}

unsigned usable_processors() { return vorn::usable_processors(); }

void return_large_blocks_to_system() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kLargeBlockBytes = 1 << 20;
    // Setting the threshold also turns off its growth; a refusal leaves the allocator as it was.
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  });
}

std::string system_description() {
  std::ifstream release("/etc/os-release");
  constexpr std::string_view kKey = "PRETTY_NAME=";
  for (std::string line; std::getline(release, line);) {
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    // Strips one matching pair of quotes, so "Debian" in quotes gives Debian. The size check keeps
    // a lone quote from counting as a pair and `size() - 2` from wrapping.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) return value;
  }
  return "Linux";
}

}  // namespace vorn::os
