#pragma once

// The audiobook rules judged for the book as a whole: the credits and the retail sample as files of their own, the
// book's size, the chapters numbered 1, 2, 3 …, file names by ISBN, every file made alike and chapters at similar
// levels.
//
// They read the facts of every delivered file (names, lengths, sizes, formats, the level meter's RMS) after the
// per-file rules, and read no audio. A reading that is missing gives `notChecked` with the reason; nothing here
// fails or stops a check.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// Appends the book's results in this order: opening then closing credits, retail sample, no retail sample, book
// size, chapter numbering, ISBN naming (one result a file, then one for the book when any file fits the scheme),
// consistency, and the spread of chapter levels. A step whose key `rules` leaves out or false adds nothing.
// `files` are the delivery's files in report order. Results about the book have the subject "The book", the
// others a file's relative path; none has a track.
void check_audiobook_package(const AudiobookRules& rules, std::span<const FileFacts> files, ResultRecorder& recorder);

// A value of one property of one file, as (value text, relative path).
using FileValue = std::pair<std::string, std::string>;

}  // namespace vorn::delivery
