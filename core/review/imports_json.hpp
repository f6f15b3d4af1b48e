#pragma once

// The page's form of a skipped item: the two-text array [name, reason].

#include "core/json/json.hpp"
#include "core/review/imports.hpp"

namespace vorn::json {

// Written only: the page reads these, the program never reads them back.
template <>
struct Codec<review::SkippedItem> {
  static void write(Writer& w, const review::SkippedItem& item) {
    w.begin_array();
    w.string(item.name);
    w.string(item.reason);
    w.end_array();
  }
};

}  // namespace vorn::json
