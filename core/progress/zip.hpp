#pragma once

// The progress message of sharing a session as a zip (`zip_session`, whose channel is its argument
// `onProgress`): one record, no tag, in bytes; sent by the zip stride of core/progress/thinning.hpp.

#include <cstdint>

#include "core/json/form.hpp"

namespace vorn::progress {

struct ZipProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<ZipProgress>) {
  return json::record<ZipProgress>("ZipProgress", json::field("done", &ZipProgress::done),
                                   json::field("total", &ZipProgress::total));
}

}  // namespace vorn::progress
