#pragma once

// Copies of a delivery's WAV files with the loudness the check measured stamped into their bext chunks, written
// into a new folder outside the delivery with the delivery's own layout. The delivered files are never changed,
// and a copy takes its final name only once its audio is proven identical to the original's.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/riff.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

struct BextCopyResult {
  std::filesystem::path folder{};                              // the new folder, made only when a copy was written
  std::vector<std::string> written{};                          // relative paths, in the report's file order
  std::vector<std::pair<std::string, std::string>> skipped{};  // relative path and the reason in words

  bool operator==(const BextCopyResult&) const = default;
};

// The operating system's answer for the destination (`os::available_space_at`).
std::optional<std::uint64_t> os_free_space_at(const std::filesystem::path& path);

// The loudness of one file as the check measured it, for its bext chunk.
metadata::BextLoudness bext_loudness_of(const FileFacts& file);

// The free bytes a folder's drive has for this user, or none when that can't be told.
using FreeSpaceAt = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

// Measures a file (a delivered file's copy) as the check measured the delivered file (`as_checked`), or nothing
// when it can't be read.
using MeasureAgain =
    std::function<std::optional<FileFacts>(const FileFacts& as_checked, const std::filesystem::path& file)>;

// The words a file's skip gives when it no longer is what the check measured.
inline constexpr std::string_view kChangedSinceCheck =
    "it has changed since the check (its length or loudness reads otherwise now): check the delivery again";

// Writes the copies into a new "{delivery} with loudness" folder in `destination`, made whole in a hidden partial
// folder and renamed into place once every copy is in it (never over a folder already there). Refused before
// anything is written when that folder would lie inside the delivery, when the report names a file that isn't a
// plain relative path inside its delivery folder (an absolute path, "..", a link on the way), or when the drive
// plainly can't hold the copies. A folder of a copy that can't be made, or a drive that fills part-way, ends the
// call with its I/O error told at the new folder and leaves nothing; each other failure only skips its file. A
// raised `cancel`, looked at before each file and between a copy's passes (the copy, then reading both back), ends
// the call with the cancelled error and leaves nothing either. With `measure_again`, each copy is measured once
// written, and one whose length, rate, channels or any figure its bext carries isn't what the report says (a file
// bounced again after the check) is skipped: it would carry figures that aren't its own.
Result<BextCopyResult> write_bext_copies(const DeliveryReport& report, const std::filesystem::path& destination,
                                         const FreeSpaceAt& free_space_at = os_free_space_at,
                                         const std::atomic<bool>* cancel = nullptr,
                                         const MeasureAgain& measure_again = {});

}  // namespace vorn::delivery
