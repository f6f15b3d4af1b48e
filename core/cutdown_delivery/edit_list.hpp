#pragma once

// How a cutdown folder documents itself: the edit list a person opens in a spreadsheet ("Cutdowns edit list.csv"),
// the record of the run for the program (".vorn/Vorn Cutdowns.json", which also marks the folder as made by
// Cutdowns and holds the SHA-256 fingerprint of every file a check receipt takes), and the build record
// (".vorn/build.json") from which the folder can be removed again. One `EditRecord` per made length feeds the edit
// list, the run's answer and a check receipt's `cutdowns` list.
//
//   edit_record_of(made, files, map)                           one made length as the folder records it
//   write_edit_list(folder, edits, refused)                    the spreadsheet
//   write_run_record(folder, track, edits, made, refused, ...) the program's record, with the fingerprints
//   write_cutdown_build_record(folder, files, track, ...)      the build record
//   add_files_to_build_record(folder, paths)                   files written later (a receipt) added to it

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/own_records.hpp"
#include "core/base/result.hpp"
#include "core/edits/find_edits.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "core/structure/structure_map.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::cutdown_delivery {

inline constexpr std::string_view kEditListName = "Cutdowns edit list.csv";
inline constexpr std::string_view kRunRecordPath = kOwnCutdownsRecord;

// One length that was not made, and the sentences that say why.
struct Refusal {
  double length = 0;
  std::string why;
  bool operator==(const Refusal&) const = default;
};

// "1-8, 25-32" for the bar runs [(0, 8), (24, 32)]: each run's first bar counted from 1 and its last bar.
[[nodiscard]] std::string bars_kept_text(std::span<const std::pair<std::uint64_t, std::uint64_t>> segments);

// The record of one made length whose mix files are `files` (relative to the folder, in mix order). `made` holds a
// candidate edit; its bar runs lie on `map`'s bar lines.
[[nodiscard]] delivery::EditRecord edit_record_of(const edits::MadeCutdown& made, std::vector<std::string> files,
                                                  const structure::StructureMap& map);

// The edit list's whole text: a header, one line per file of each edit, one line per refusal. Cells a spreadsheet
// would run as a formula get an apostrophe in front, as in every sheet the program writes.
[[nodiscard]] std::string edit_list_text(std::span<const delivery::EditRecord> edits, std::span<const Refusal> refused);
// Writes it as `folder`/"Cutdowns edit list.csv"; a failure is an I/O error naming `folder`.
[[nodiscard]] Result<void> write_edit_list(const std::filesystem::path& folder,
                                           std::span<const delivery::EditRecord> edits,
                                           std::span<const Refusal> refused);

// The SHA-256 fingerprints of the files of `files` (relative to `folder`, "/" between names) that a check receipt
// of the folder takes, the way the receipt takes them: those outside hidden folders and not hidden themselves,
// sorted by path.
[[nodiscard]] Result<std::vector<delivery::HashedFile>> cutdown_fingerprints(const std::filesystem::path& folder,
                                                                             std::span<const std::string> files,
                                                                             const std::atomic<bool>& cancel);

// The run record's text: one JSON object, two-space indent, every object's keys in byte order at every depth:
// `edits`, `fingerprints` (as a receipt lists them), `made` (each made length in the form the audition command
// answers with), `refused` and `track`. Numbers that are not finite are null. Fails only with an internal error.
[[nodiscard]] Result<std::string> run_record_text(std::string_view track, std::span<const delivery::EditRecord> edits,
                                                  std::span<const edits::MadeCutdown> made,
                                                  std::span<const Refusal> refused,
                                                  std::span<const delivery::HashedFile> fingerprints);
// Writes it as `folder`/".vorn/Vorn Cutdowns.json"; a write failure is an I/O error naming `folder`.
[[nodiscard]] Result<void> write_run_record(const std::filesystem::path& folder, std::string_view track,
                                            std::span<const delivery::EditRecord> edits,
                                            std::span<const edits::MadeCutdown> made, std::span<const Refusal> refused,
                                            std::span<const delivery::HashedFile> fingerprints);

// The folder part of `path`, or none.
[[nodiscard]] std::optional<std::filesystem::path> parent_path_of(const std::filesystem::path& path);

// Writes `folder`/".vorn/build.json": made by Vorn for no particular DAW, from the folder of the track's first stem,
// at `rate` in the asked `format` (also where a file was written as 32-bit float), listing every file of `files` in
// order with its size and BLAKE3, as every build record does.
[[nodiscard]] Result<void> write_cutdown_build_record(const std::filesystem::path& folder,
                                                      std::span<const std::string> files,
                                                      const structure::TrackStems& track, std::uint32_t rate,
                                                      audio::SampleFormat format);

// Adds the files of `paths` that lie inside `folder` to its build record, each with its size and BLAKE3; paths
// outside are passed over. Nothing is written unless every file inside was read and hashed.
[[nodiscard]] Result<void> add_files_to_build_record(const std::filesystem::path& folder,
                                                     std::span<const std::filesystem::path> paths);

}  // namespace vorn::cutdown_delivery
