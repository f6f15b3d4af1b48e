#pragma once

// Organising a scanned sample library into one folder per class (a pack's folder kept inside it when asked), with
// new names when asked and the spare copies of duplicate sounds set aside: either as a checked copy in a new
// folder, which leaves the library as it was and can be taken away again file by file from its record, or by
// moving the files in place through the folder-tidy mover, whose journal undoes it.
//
// Entry points, in the order a caller uses them:
//   plan_organise_samples   what an organise would do; writes nothing
//   run_organise_copy       carries a copy plan out into a hidden folder, renamed into place when whole
//   organise_in_place       carries an in-place plan out through the tidy mover and its journal
//   remap_cached_samples    the scanned samples at their new places after files moved in place (or back)
//   remove_organised_copy   takes an organised copy away, only the files still as they were copied

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/progress/channel.hpp"
#include "core/samples/sample.hpp"
#include "core/tidy/run.hpp"

namespace vorn::samples {

inline constexpr std::string_view kSetAsideFolder = "Set aside/Duplicates";
// Whether a library path lies under the set-aside folder, where an earlier organise moved a duplicate.
inline bool in_set_aside_folder(std::string_view rel_path) {
  return rel_path.starts_with(kSetAsideFolder) && rel_path.substr(kSetAsideFolder.size()).starts_with('/');
}
inline constexpr std::string_view kCopyRecord = ".vorn/samples.json";
inline constexpr std::string_view kCopyRecordCreator = "Vorn";
inline constexpr std::string_view kCopyRecordKind = "samples";
inline constexpr std::uint32_t kCopyRecordVersion = 1;

// What the user asked for on the organise screen.
struct OrganiseRequest {
  OrganiseMode mode = organise_mode::InPlace{};
  bool by_type = true;     // one folder per class
  bool keep_packs = true;  // with `by_type`, the pack's folder inside the class folder
  bool rename = false;     // the suggested (or typed) names
  bool set_aside_duplicates = true;
  std::map<std::string, SampleClass> classes;  // sample id to the class the user chose
  std::map<std::string, std::string> names;    // sample id to the name the user typed, no extension
  std::map<std::string, std::string> keep;     // duplicate group id to the sample id to keep

  bool operator==(const OrganiseRequest&) const = default;
};

inline auto json_form(json::For<OrganiseRequest>) {
  using R = OrganiseRequest;
  return json::record<R>("OrganiseRequest", json::field("mode", &R::mode), json::field("byType", &R::by_type),
                         json::field("keepPacks", &R::keep_packs), json::field("rename", &R::rename),
                         json::field("setAsideDuplicates", &R::set_aside_duplicates),
                         json::field("classes", &R::classes).or_default(), json::field("names", &R::names).or_default(),
                         json::field("keep", &R::keep).or_default());
}

// One file to move (in place) or copy.
struct OrganiseMove {
  std::string id;
  std::string from;  // its `relPath` now
  std::string to;    // relative to the library in place, to the copy's folder for a copy; "/" between names
  std::uint64_t size = 0;
  bool duplicate = false;  // a spare copy being set aside

  bool operator==(const OrganiseMove&) const = default;
};

inline auto json_form(json::For<OrganiseMove>) {
  using M = OrganiseMove;
  return json::record<M>("OrganiseMove", json::field("id", &M::id), json::field("from", &M::from),
                         json::field("to", &M::to), json::field("size", &M::size),
                         json::field("duplicate", &M::duplicate));
}

// A folder of the result and the files it will hold; written as a pair [folder, count].
struct FolderCount {
  std::string folder;  // relative, "/" between names; empty for the top
  std::uint64_t count = 0;

  bool operator==(const FolderCount&) const = default;
  auto operator<=>(const FolderCount&) const = default;
};

inline auto json_form(json::For<FolderCount>) {
  return json::record<FolderCount>("FolderCount", json::field("folder", &FolderCount::folder),
                                   json::field("count", &FolderCount::count));
}

// The pairs as arrays; read back from arrays too (the record's array form).
struct FolderCountsCodec {
  static json::Status read(json::TextReader& r, std::vector<FolderCount>& out) {
    return json::Codec<std::vector<FolderCount>>::read(r, out);
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, std::vector<FolderCount>& out) {
    return json::Codec<std::vector<FolderCount>>::read(v, source, out);
  }
  static void write(json::Writer& w, const std::vector<FolderCount>& folders) {
    w.begin_array();
    for (const FolderCount& folder : folders) {
      w.begin_array();
      w.string(folder.folder);
      w.integer(folder.count);
      w.end_array();
    }
    w.end_array();
  }
};

struct OrganisePlan {
  bool in_place = true;
  std::optional<std::filesystem::path> out_dir;  // a copy's new folder, not made yet
  std::optional<std::string> folder_name;        // its name
  std::vector<OrganiseMove> moves;               // in the order of the samples
  std::uint64_t unchanged = 0;                   // in place: samples already where they belong
  std::uint64_t left_out = 0;                    // copy: spare copies of duplicates not copied
  std::uint64_t total_bytes = 0;                 // copy: the bytes to copy
  bool space_short = false;                      // copy: the destination's disk lacks room
  std::vector<FolderCount> folders;              // by folder, then count
  std::vector<std::string> notes;

  bool operator==(const OrganisePlan&) const = default;
};

inline auto json_form(json::For<OrganisePlan>) {
  using P = OrganisePlan;
  return json::record<P>("OrganisePlan", json::field("inPlace", &P::in_place), json::field("outDir", &P::out_dir),
                         json::field("folderName", &P::folder_name), json::field("moves", &P::moves),
                         json::field("unchanged", &P::unchanged), json::field("leftOut", &P::left_out),
                         json::field("totalBytes", &P::total_bytes), json::field("spaceShort", &P::space_short),
                         json::field("folders", &P::folders).with_codec<FolderCountsCodec>(),
                         json::field("notes", &P::notes));
}

// One file of an organised copy as its record lists it.
struct CopyFile {
  std::string path;  // inside the copy, "/" between names
  std::uint64_t bytes = 0;
  std::optional<std::string> hash;  // BLAKE3, 64 lower-case hex digits; a file without one is never deleted

  bool operator==(const CopyFile&) const = default;
};

inline auto json_form(json::For<CopyFile>) {
  using F = CopyFile;
  return json::record<F>("CopyFile", json::field("path", &F::path), json::field("bytes", &F::bytes),
                         json::field("hash", &F::hash).or_default());
}

// The record `.vorn/samples.json` inside an organised copy.
struct CopyManifest {
  std::string created_by = std::string(kCopyRecordCreator);
  std::string kind = std::string(kCopyRecordKind);
  std::uint32_t version = kCopyRecordVersion;
  std::string source;  // the library's full path
  std::vector<CopyFile> files;

  bool operator==(const CopyManifest&) const = default;
};

inline auto json_form(json::For<CopyManifest>) {
  using M = CopyManifest;
  return json::record<M>("CopyManifest", json::field("createdBy", &M::created_by), json::field("kind", &M::kind),
                         json::field("version", &M::version), json::field("source", &M::source),
                         json::field("files", &M::files));
}

// The progress messages of an organised copy, tagged by `type`: `started` once with the number of files, then
// `file` at most every 100 ms and always for the last one.
namespace organise_event {
struct Started {
  std::uint64_t total = 0;
};
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
inline auto json_form(json::For<Started>) {
  return json::struct_variant<Started>("OrganiseEvent::Started", json::field("total", &Started::total));
}
inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("OrganiseEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total));
}
}  // namespace organise_event

using OrganiseEvent = std::variant<organise_event::Started, organise_event::File>;

namespace organise_event {
inline auto json_form(json::For<OrganiseEvent>) {
  return json::internally_tagged<OrganiseEvent>("OrganiseEvent", "type", json::tag<Started>("started"),
                                                json::tag<File>("file"));
}
}  // namespace organise_event

// What a finished copy answers.
struct CopyResult {
  std::filesystem::path out_dir;  // as finally named
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;

  bool operator==(const CopyResult&) const = default;
};

inline auto json_form(json::For<CopyResult>) {
  using C = CopyResult;
  return json::record<C>("CopyResult", json::field("outDir", &C::out_dir), json::field("files", &C::files),
                         json::field("bytes", &C::bytes));
}

// What taking a copy away did.
struct RemovedCopy {
  std::uint64_t removed = 0;  // files deleted
  bool folder_kept = false;   // the copy's folder still holds something

  bool operator==(const RemovedCopy&) const = default;
};

inline auto json_form(json::For<RemovedCopy>) {
  using R = RemovedCopy;
  return json::record<R>("RemovedResult", json::field("removed", &R::removed),
                         json::field("folderKept", &R::folder_kept));
}

// The plan for `items`, the scanned samples of `root` in the caller's order. A copy's destination must be an
// existing folder (the not-a-folder error otherwise); nothing is written. Items whose `relPath` isn't a plain
// relative path are left out of the plan.
Result<OrganisePlan> plan_organise_samples(const std::filesystem::path& root, const OrganiseRequest& request,
                                           std::span<const SampleItem> items);

// True when `path` is not empty and every part is a plain name: no root, no drive, no leading ".", no "..".
// Both "/" and "\" separate parts.
bool is_plain_relative_path(std::string_view path);

// The text before the last "/", or empty.
std::string_view relative_folder_of(std::string_view path);

// Copies the plan's files into a hidden folder beside `out_dir`, checks each copy against its source by BLAKE3 on
// four threads, writes the copy's record and renames the folder into place (the next free name when `out_dir` was
// taken meanwhile). A failure or a stop removes the hidden folder: nothing is left under a visible name.
Result<CopyResult> run_organise_copy(const std::filesystem::path& root, const OrganisePlan& plan,
                                     const std::atomic<bool>& cancel, const progress::ProgressChannel& channel);

// Moves the in-place plan's files through `tidy_run`, under the folder's tidy lock and journal; a copy plan is
// refused with "This plan makes a copy.".
Result<tidy::MovedResult> organise_in_place(const std::filesystem::path& root, const OrganisePlan& plan);

// The samples of `root` by `relPath` with each moved one at its move's `to` (path and file name following, and with
// `names_follow`, for a move that renamed to Vorn's names, the suggested name too unless it was set aside); the others
// as they were.
std::map<std::string, SampleItem> remap_cached_samples(const std::filesystem::path& root,
                                                       const std::map<std::string, SampleItem>& samples,
                                                       std::span<const tidy::TidyMove> moves, bool names_follow);

// Deletes the files the copy's record lists whose size and BLAKE3 still match (none without a recorded hash),
// reached through plain folders only, never a link; then the record and the folders left empty, deepest first.
// Refuses a folder without the program's record ("This folder wasn't made by Vorn, so it won't be changed.") or
// with a damaged one ("Vorn's record of this copy is damaged, so nothing was removed.").
Result<RemovedCopy> remove_organised_copy(const std::filesystem::path& folder);

}  // namespace vorn::samples
