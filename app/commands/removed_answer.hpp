#pragma once

// The answer of the commands that take a made folder back: the files they removed (only ever files of its record)
// and whether the folder is still there (something of the user's, or changed since, was left in it).

#include <cstdint>

#include "core/json/form.hpp"

namespace vorn::app {

struct RemovedAnswer {
  std::uint64_t removed = 0;
  bool folder_kept = false;
};

inline auto json_form(json::For<RemovedAnswer>) {
  return json::record<RemovedAnswer>("RemovedResult", json::field("removed", &RemovedAnswer::removed),
                                     json::field("folderKept", &RemovedAnswer::folder_kept));
}

}  // namespace vorn::app
