#pragma once

// The audiobook rules judged for each delivered file: level window, peak, noise floor, digital silence, room tone,
// pauses, MP3 bit rate, length and size.
//
// They judge the facts gathered for the file (the level meter's readings, the MP3 frame walk, length and size) and
// read no audio. A reading that is missing gives `notChecked` with the reason, so a file that couldn't be measured
// never passes a rule it was asked.

#include <vector>

#include "core/spec/rule_id.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The per-file audiobook rules `rules` asks, in rule order.
std::vector<RuleId> book_file_rules_asked(const AudiobookRules& rules);

// Records the per-file audiobook results of `file`, stems and unreadable files included: one per rule asked, two
// for room tone when both the head and the tail are set, none for `bitRate` unless the file is an MP3. Digital
// silence and pause results carry the file's spans of their kind. Never fails.
void check_book_file(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder);

}  // namespace vorn::delivery
