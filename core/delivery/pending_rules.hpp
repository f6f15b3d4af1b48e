#pragma once

// The rules of a spec that Vorn doesn't judge yet: the audiobook package rules.
//
// Until each is measured, every one the spec asks is answered `notChecked` with "couldn't measure" for the book as
// a whole, so a delivery never reads as checked on a rule nobody looked at. The function stands where the run's
// real stage goes, in the run's order, and the measured stage replaces it there.

#include <span>

#include "core/delivery/report.hpp"
#include "core/delivery/spec.hpp"

namespace vorn::delivery {

// The rules judged for the book as a whole, each once, with "The book" as subject.
void record_pending_book_rules(const AudiobookRules& rules, ResultRecorder& recorder);

}  // namespace vorn::delivery
