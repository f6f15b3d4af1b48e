#pragma once

// Replacing one of the program's own store files whole: the new text goes to a staged twin beside the file, is
// forced to the disk and only then renamed over it, so a failure at any step leaves the previous file as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::app {

// Writes `text` as the whole of `path` through a twin in the same folder, creating missing folders first. The twin
// is named for this write alone ("STEM.PID-N.EXT.tmp"), so two programs (the window and serve mode) saving one file
// at once never write into one twin and rename a mix of both into place. On failure the twin is removed again.
// Twins of the same file left by processes that have ended (killed while writing) are removed first.
Result<void> replace_store_file(const std::filesystem::path& path, std::string_view text);

// Moves the store file `path`, which is there but doesn't read as a store of ours, beside itself as
// "STEM.damaged.json" (then "STEM.damaged 2.json" and on), never over a copy set aside before, so what it held is
// kept and a fresh store can take its name. Fails with the rename's error, or with `too_many` once a thousand names
// are taken.
Result<void> set_aside_damaged_store(const std::filesystem::path& path, std::string_view too_many);

// The plain-words reason of a failed store operation, for a sentence such as "Couldn't save …: REASON".
std::string store_failure_reason(const CoreError& error);

// Whether `text` is a record whose `version` is a whole number above `ours`: a later format, which a newer version
// of Vorn wrote and reads whole, however its fields read here; never damage to set aside or write over.
bool newer_record_version(std::string_view text, std::uint64_t ours);

}  // namespace vorn::app
