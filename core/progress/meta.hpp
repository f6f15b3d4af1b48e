#pragma once

// The progress message of writing tags (`meta_run`) and of packaging (`meta_package`): one record, no tag.

#include <cstdint>
#include <string>

#include "core/json/form.hpp"

namespace vorn::progress {

// Sent before each file is written: `done` counts the files before it and `name` is the file. A last one with
// `done` equal to `total` and an empty `name` closes the run.
struct MetaProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;

  static MetaProgress finished(std::uint64_t total) { return MetaProgress{total, total, {}}; }
};

inline auto json_form(json::For<MetaProgress>) {
  return json::record<MetaProgress>("MetaProgress", json::field("done", &MetaProgress::done),
                                    json::field("total", &MetaProgress::total),
                                    json::field("name", &MetaProgress::name));
}

}  // namespace vorn::progress
