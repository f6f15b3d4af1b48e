#include "core/tidy/plan.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/track_number.hpp"

namespace vorn::tidy {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWideNumbering = 100;  // tracks from which numbers get three digits
constexpr int kNarrowDigits = 2;
constexpr int kWideDigits = 3;
constexpr std::uint64_t kFirstNumber = 2;  // the first clash becomes "Name (2)"

// One file the request wants somewhere, before free names are found.
struct Entry {
  std::string target;
  const scan::Asset* file;
  bool set_aside;
};

// ".WAV" of "kick_01.WAV"; empty for a name without a dot after its first character, and for "..".
std::string_view name_extension(std::string_view name) {
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string_view name_stem(std::string_view name) { return name.substr(0, name.size() - name_extension(name).size()); }

std::string trimmed(std::string_view text) {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_unicode_space(next_code_point(text, pos))) {
      if (begin == std::string_view::npos) begin = at;
      end = pos;
    }
  }
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string group_folder(lexicon::TrackGroup group, const lexicon::GroupStyle& style) {
  const auto own = style.names.find(group);
  std::string name = own == style.names.end() ? std::string() : trimmed(own->second);
  if (name.empty()) name = std::string(tidy_group_folder(group));
  return safe_file_name(name);
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// "Bass/Bass (3).wav" from "Bass/Bass.wav".
std::string numbered(std::string_view target, std::uint64_t number) {
  const std::size_t slash = target.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  std::string out;
  if (slash != std::string_view::npos) {
    out = rel_path_text(fs::path(std::string(target.substr(0, slash))));
    if (!out.empty()) out += '/';
  }
  return out + fmt::format("{} ({}){}", name_stem(name), number, name_extension(name));
}

std::vector<Entry> planned_entries(const TidyRequest& request,
                                   const std::unordered_map<std::string_view, const scan::Asset*>& by_id) {
  const int digits = request.tracks.size() >= kWideNumbering ? kWideDigits : kNarrowDigits;
  std::vector<Entry> entries;
  // A file named twice (two tracks, a track paired with itself, a track also set aside) moves once, as its first
  // entry says: a second move of it would find it gone.
  std::unordered_set<const scan::Asset*> placed;
  std::size_t position = 0;
  for (const lexicon::BuildTrack& track : request.tracks) {
    ++position;  // a track whose file is missing still uses up its number
    const auto own = by_id.find(track.asset_id);
    if (own == by_id.end()) continue;
    const std::string label = safe_file_name(track.name);
    auto pair = track.pair_with ? by_id.find(*track.pair_with) : by_id.end();
    if (pair != by_id.end() && pair->second == own->second) pair = by_id.end();

    std::vector<std::pair<const scan::Asset*, std::string>> files;
    if (pair != by_id.end()) {
      files.emplace_back(own->second, label + " L");
      files.emplace_back(pair->second, label + " R");
    } else {
      files.emplace_back(own->second, label);
    }
    for (const auto& [file, name] : files) {
      if (!placed.insert(file).second) continue;
      std::string file_name = request.number_files ? lexicon::numbered_name(name, position, digits) : name;
      file_name += name_extension(file->file_name);
      std::string target =
          request.group_folders ? group_folder(track.group, request.style) + "/" + file_name : std::move(file_name);
      entries.push_back(Entry{std::move(target), file, false});
    }
  }
  for (const std::string& id : request.set_aside) {
    const auto file = by_id.find(id);
    if (file == by_id.end() || !placed.insert(file->second).second) continue;
    // A file a previous tidy already set aside stays where it is, rather than going one "Set aside" deeper.
    const std::string& rel = file->second->rel_path;
    const bool already_aside =
        rel.starts_with(kSetAsideFolder) && rel.size() > kSetAsideFolder.size() && rel[kSetAsideFolder.size()] == '/';
    entries.push_back(Entry{already_aside ? rel : fmt::format("{}/{}", kSetAsideFolder, rel), file->second, true});
  }
  return entries;
}

}  // namespace

// A group's folder is named as people see the group.
std::string_view tidy_group_folder(lexicon::TrackGroup group) { return lexicon::track_group_display_name(group); }

std::string rel_path_text(const fs::path& path) {
  std::string out;
  for (const fs::path& part : path.relative_path()) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "..") continue;
    if (!out.empty()) out += '/';
    out += utf8_lossy(name);
  }
  return out;
}

Result<TidyPlan> tidy_plan(const fs::path& root, const TidyRequest& request, std::span<const scan::Asset> assets) {
  std::unordered_map<std::string_view, const scan::Asset*> by_id;
  std::unordered_set<std::string_view> scanned_paths;
  for (const scan::Asset& asset : assets) {
    by_id[asset.id] = &asset;
    scanned_paths.insert(asset.rel_path);
  }
  const std::vector<Entry> entries = planned_entries(request, by_id);

  TidyPlan plan;
  std::unordered_set<std::string_view> collected;
  for (const Entry& entry : entries) collected.insert(entry.file->id);
  plan.untouched = assets.size() > collected.size() ? assets.size() - collected.size() : 0;

  // Lower-cased paths no further file may take, and those an earlier move empties.
  std::unordered_set<std::string> taken;
  std::unordered_set<std::string> leaving;
  for (const scan::Asset& asset : assets) {
    if (!collected.contains(asset.id)) taken.insert(unicode_lower(asset.rel_path));
  }
  // A planned file already at its target stays there whatever its place in the plan, so no earlier entry may count
  // its place as one a later move empties.
  for (const Entry& entry : entries) {
    if (entry.target == entry.file->rel_path) taken.insert(unicode_lower(entry.file->rel_path));
  }

  for (const Entry& entry : entries) {
    const scan::Asset& file = *entry.file;
    VORN_TRY(resolve_in_folder(root, file.rel_path));
    const std::string own_lower = unicode_lower(file.rel_path);

    std::string candidate = entry.target;
    bool renumbered = false;
    if (candidate != file.rel_path) {
      for (std::uint64_t number = kFirstNumber;; ++number) {
        const std::string lower = unicode_lower(candidate);
        bool free;
        if (taken.contains(lower)) {
          free = false;
        } else if (lower == own_lower) {
          free = true;  // only the letter case changes
        } else if (!something_at(root / candidate)) {
          free = true;
        } else {
          // What is there now is moved away by an earlier entry, or is a planned file a later entry moves: the run
          // parks every planned file before it places any.
          free = leaving.contains(lower) || scanned_paths.contains(candidate);
        }
        if (free) break;
        candidate = numbered(entry.target, number);
        renumbered = true;
      }
    }
    if (renumbered)
      plan.notes.push_back(fmt::format("“{}” was already used, so one file is “{}”.", entry.target, candidate));
    VORN_TRY(resolve_in_folder(root, candidate));

    taken.insert(unicode_lower(candidate));
    if (candidate == file.rel_path) {
      ++plan.unchanged;
      continue;
    }
    leaving.insert(own_lower);
    plan.moves.push_back(TidyMove{file.id, file.rel_path, std::move(candidate), file.size_bytes, entry.set_aside});
  }
  return plan;
}

}  // namespace vorn::tidy
