#pragma once

// The rules of a spec that Vorn doesn't judge yet: the audiobook package rules and the tag rules.
//
// Until each is measured, every one the spec asks is answered `notChecked` with "couldn't measure" for each track
// (or file, or for the book as a whole) it would judge, so a delivery never reads as checked on a rule nobody
// looked at. Each function stands where the run's real stage goes, in the run's order, and the measured stage
// replaces it there.

#include <span>

#include "core/delivery/report.hpp"
#include "core/delivery/spec.hpp"

namespace vorn::delivery {

// The rules judged for the book as a whole, each once, with "The book" as subject.
void record_pending_book_rules(const AudiobookRules& rules, ResultRecorder& recorder);

// The tag rules: for every file its required fields (stems only when the spec says so) and then its codes, then
// for every track whether its files agree. Nothing when `rules` asks none of them.
void record_pending_tag_rules(const MetadataRules& rules, std::span<const FileFacts> files,
                              std::span<const TrackVersions> tracks, ResultRecorder& recorder);

}  // namespace vorn::delivery
