#pragma once

#include <chrono>
#include <cstdint>

namespace vorn {

// The system clock in whole seconds since 1970; 0 when the clock reads earlier than that.
inline std::int64_t now_unix_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace vorn
