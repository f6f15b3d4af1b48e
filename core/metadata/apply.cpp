#include "core/metadata/apply.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/disk.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::metadata {
namespace fs = std::filesystem;

namespace {

constexpr int kLastCopiesNumber = 999;

// Something "exists" at a path whose facts can be read; a failure to read them counts as free.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

std::string base_name_of(const fs::path& root) {
  auto last = root;
  while (!last.has_filename() && last.has_relative_path()) last = last.parent_path();
  const auto name = last.filename().string();
  return name.empty() ? std::string("Audio") : utf8_lossy(name);
}

// A write in place replaces each file once: a second item naming the same file would back up the first item's
// result as its "original" and leave an undo that can't restore the file as it was.
Result<void> refuse_repeated_paths(const WriteRequest& request) {
  std::set<fs::path> seen;
  for (const auto& item : request.items) {
    auto relative = safe_relative_path(item.rel_path);
    if (!relative) continue;  // reported on the item itself
    if (!seen.insert(std::move(*relative)).second) {
      return std::unexpected(message_error(fmt::format(
          "\"{}\" is listed more than once. Each file can be written only once in one run.", item.rel_path)));
    }
  }
  return {};
}

// A file in the backup folder is the original an undo puts back; retagging it in place would make that undo find
// a backup that no longer matches its record and give the original up.
bool inside_backup_folder(std::string_view rel_path) {
  auto relative = safe_relative_path(rel_path);
  return relative && !relative->empty() && *relative->begin() == fs::path(kBackupFolderName);
}

// The fields that differ between the file's tags and the wanted ones, in field order.
std::vector<TagChange> tag_changes(const Tags& current, const Tags& wanted) {
  std::vector<TagChange> changes;
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    const auto field = static_cast<TagField>(code);
    const auto from = current.find(field);
    const auto to = wanted.find(field);
    const bool has_from = from != current.end();
    const bool has_to = to != wanted.end();
    if (!has_from && !has_to) continue;
    if (has_from && has_to && from->second == to->second) continue;
    TagChange change;
    change.field = field;
    if (has_from) change.from = from->second;
    if (has_to) change.to = to->second;
    changes.push_back(std::move(change));
  }
  return changes;
}

FileTagPlan plan_one(const fs::path& root, const WriteItem& item, bool in_place) {
  FileTagPlan plan;
  plan.rel_path = item.rel_path;
  const Tags wanted = normalise_tags(item.meta);
  plan.problems = check_tags(wanted);
  auto path = path_inside(root, item.rel_path);
  if (!path) {
    plan.error = core_error_message(path.error());
    return plan;
  }
  auto read = read_tags(*path);
  if (!read) {
    plan.error = core_error_message(read.error());
    return plan;
  }
  if (auto refusal = unstorable_tags(wanted, read->format)) {
    plan.error = std::move(*refusal);
    return plan;
  }
  // Every write is checked against the original's audio, so a file whose audio doesn't open would only be skipped
  // by the run: the plan says so now.
  if (auto opens = check_chunked_audio_opens(*path); !opens) {
    plan.error = core_error_message(opens.error());
    return plan;
  }
  auto changes = tag_changes(normalise_tags(read->tags), wanted);
  // The tagged file is written beside the original and renamed over it: in a folder Vorn may not write to, the run
  // could only fail on that hidden file's name, after making the file's folder in the backup set for nothing.
  if (in_place && !changes.empty() && os::is_unwritable_folder(path->parent_path())) {
    plan.error = fmt::format(
        "\"{}\" can't be written in place: Vorn isn't allowed to write in its folder, {}. Check that folder's "
        "permissions, or write tagged copies instead.",
        item.rel_path, path_text(path->parent_path()));
    return plan;
  }
  // A write in place puts a new file in the original's place, which its folder allows whatever the file's own
  // permissions say: a file someone made read-only to keep it as it is would be changed, and stay read-only after.
  if (in_place && !changes.empty() && os::is_read_only_file(*path)) {
    plan.error = fmt::format(
        "\"{}\" is read-only, so it can't be written in place; make it writable first, or write tagged copies "
        "instead.",
        item.rel_path);
    return plan;
  }
  plan.format = read->format;
  plan.changes = std::move(changes);
  return plan;
}

}  // namespace

fs::path copies_folder_for(const fs::path& root, const fs::path& destination) {
  const auto base = base_name_of(root) + " (tagged)";
  const auto first = destination / base;
  if (!exists_at(first)) return first;
  for (int n = 2; n <= kLastCopiesNumber; ++n) {
    auto candidate = destination / fmt::format("{} {}", base, n);
    if (!exists_at(candidate)) return candidate;
  }
  return first;
}

Result<TagWritePlan> plan_tag_writes(const fs::path& root, const WriteRequest& request) {
  const bool in_place = std::holds_alternative<write_target::InPlace>(request.target);
  if (in_place) VORN_TRY(refuse_repeated_paths(request));
  TagWritePlan plan;
  plan.items.reserve(request.items.size());
  for (const auto& item : request.items) {
    auto file = plan_one(root, item, in_place);
    if (in_place && !file.error && inside_backup_folder(item.rel_path)) {
      file.error = fmt::format(
          "\"{}\" is a backup of an earlier write, so it can't be written in place; undo that write instead.",
          item.rel_path);
    }
    if (file.error) {
      ++plan.errors;
    } else if (in_place && file.changes.empty()) {
      ++plan.unchanged;
    } else {
      ++plan.writes;
    }
    plan.items.push_back(std::move(file));
  }
  if (const auto* copies = std::get_if<write_target::Copies>(&request.target)) {
    std::error_code ec;
    if (!fs::is_directory(copies->destination, ec) || ec) return std::unexpected(not_a_folder(copies->destination));
    plan.out_dir = copies_folder_for(root, copies->destination);
  }
  return plan;
}

}  // namespace vorn::metadata

VORN_JSON_INSTANTIATE(read_tree, vorn::metadata::WriteRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::metadata::WriteRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::metadata::TagWritePlan);
