#pragma once

// The audiobook rules judged for each delivered file: level window, peak, noise floor, digital silence, room tone,
// pauses, MP3 bit rate, length and size.
//
// Vorn doesn't measure audiobook levels yet, so every rule the spec asks of a file is answered `notChecked` and
// the delivery can't pass on them by accident. The measured rules replace this in the same place.

#include <vector>

#include "core/delivery/report.hpp"
#include "core/delivery/rule_id.hpp"
#include "core/delivery/spec.hpp"

namespace vorn::delivery {

// The per-file audiobook rules `rules` asks, in rule order.
std::vector<RuleId> book_file_rules_asked(const AudiobookRules& rules);

// Records the per-file audiobook results of `file`, stems and unreadable files included.
void check_book_file(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder);

}  // namespace vorn::delivery
