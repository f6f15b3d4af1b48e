#pragma once

// The delivery check: one folder held against one spec. The run lists the folder, measures every audio file once
// on the data-parallel pool, groups the files into tracks, has every rule of the spec judged, and gives one
// report. It writes nothing, keeps nothing after it returns, and only reads its cancel flag.
//
//   run_delivery_check(root, spec, events, cancel)   the whole check
//   read_every_file(report)                          whether the check left nothing unread (verdict.hpp)
//   full_mix_file(track, files)                      which file stands for a track's full mix
//   naming_pattern_regex_or_none(pattern)            the spec's naming pattern, compiled once per check
//   in_reference_folder(rel_path)                    files kept for reference, which are never checked
//
// Beside the check, on the same guesses from names:
//
//   guess_version(name, secs) / is_stem_path(path)   which version a file is, whether it is a stem (versions.hpp)
//   group_tracks(entries, required)                  the tracks the files of a delivery make (versions.hpp)
//   guess_links(rel_paths)                           the links between versions of a track (version_links.hpp)
//   package_preview(request) / make_package(...)     a metadata package: tagged copies with their Metadata.csv
//   take_back_package_sheet(folder)                  (tag_package.hpp)

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/progress/delivery.hpp"
#include "core/spec/naming_pattern.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The most files one check measures; the rest of a larger folder is left out with a note, and isn't a pass.
inline constexpr std::size_t kMaxCheckedFiles = 5000;
// The found texts of the `readable` results, never judged, of what a check didn't read: the files past the cap
// (one result for them all), and each item the folder's walk met but couldn't list (a link, a name that isn't
// valid text, an entry that can't be opened).
inline constexpr std::string_view kNotReadPastCap = "not read";
inline constexpr std::string_view kLeftOutUnlisted = "left out";
// A `reading` message goes out after every this many files, and after the last.
inline constexpr std::uint64_t kReadingEvery = 4;

// Checks the folder `root` against `spec`, measuring at most the first `max_files` files of the listing. Progress
// goes to `events` (which may be empty) from several threads at once. Fails with `NotAFolder`, with `Message` (the
// spec's problems, or a folder without audio: naming the first thing the walk couldn't read, when it left any out),
// or with `Cancelled` when `cancel` is found set while listing, after the per-file stage or before a null test.
Result<DeliveryReport> run_delivery_check(const std::filesystem::path& root, const DeliverySpec& spec,
                                          const progress::CheckEventSink& events, const std::atomic<bool>& cancel,
                                          std::size_t max_files = kMaxCheckedFiles);

// The relative path of the file that stands for the track's full mix: of the files found as a full mix, the one
// guessed most surely as a full mix alone (the later on a tie), else the first that isn't guessed as a cutdown,
// else the first. None when the track has no full mix.
std::optional<std::string> full_mix_file(const TrackVersions& track, std::span<const FileFacts> files);

// The pattern compiled, or none when it doesn't compile (the naming rule then says so itself).
std::optional<NamingPattern> naming_pattern_regex_or_none(std::string_view pattern);

// True when the path's first folder is "reference" in any letter case: "Reference/Mix.wav", not
// "reference.wav", "Stems/Reference/Bass.wav" or "References/Mix.wav".
bool in_reference_folder(std::string_view rel_path);

// The order of a report's files: relative paths compared byte by byte after full lower-casing.
bool report_order_less(std::string_view a, std::string_view b);

}  // namespace vorn::delivery
