#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/samples/duplicates.hpp"
#include "core/samples/names.hpp"
#include "core/samples/organise.hpp"

namespace vorn::samples {

namespace fs = std::filesystem;

namespace {

// Room kept free beyond the copy itself: a fiftieth of it and 64 MiB.
constexpr std::uint64_t kSpareBytes = 64ULL * 1024 * 1024;
constexpr std::string_view kCopySuffix = " (Vorn Audio)";
constexpr std::string_view kRootlessName = "Samples";

std::string_view class_folder(SampleClass sample_class) {
  switch (sample_class) {
    case SampleClass::Kick: return "Kicks";
    case SampleClass::Snare: return "Snares";
    case SampleClass::Hat: return "Hats";
    case SampleClass::Clap: return "Claps";
    case SampleClass::Bass808: return "808s";
    case SampleClass::Perc: return "Percussion";
    case SampleClass::VocalChop: return "Vocal Chops";
    case SampleClass::Fx: return "FX";
    case SampleClass::Loop: return "Loops";
    case SampleClass::Other: return "Other";
  }
  return "Other";
}

bool is_class_folder(std::string_view folder) {
  const std::string lower = ascii_lower(folder);
  return std::ranges::any_of(kSampleClasses, [&](SampleClass c) { return ascii_lower(class_folder(c)) == lower; });
}

// The pack a sample belongs to as the folders it sits in show it. A library that is already laid out by type (an
// organised copy scanned again, a user's own Kicks/ and Snares/) holds its packs one folder down, and a set-aside
// copy sits under its own folder; taking the first folder as the pack there would nest each type folder in itself.
std::optional<std::string> pack_in(std::string_view rel_path) {
  if (in_set_aside_folder(rel_path)) rel_path.remove_prefix(kSetAsideFolder.size() + 1);
  auto slash = rel_path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (is_class_folder(rel_path.substr(0, slash))) {
    rel_path.remove_prefix(slash + 1);
    slash = rel_path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
  }
  return std::string(rel_path.substr(0, slash));
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", count, many);
}

// The file name's own extension with its dot, as written; empty for none.
std::string dotted_extension(std::string_view file_name) {
  if (file_name == "..") return {};
  const std::string_view extension = file_extension(file_name);
  return extension.empty() ? std::string() : fmt::format(".{}", extension);
}

std::string with_folder(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

std::string file_name_of(const OrganiseRequest& request, const SampleItem& item, SampleClass chosen) {
  if (!request.rename) return item.file_name;
  std::string base;
  const std::string extension = dotted_extension(item.file_name);
  if (const auto typed = request.names.find(item.id); typed != request.names.end()) {
    std::string_view trimmed = trim_unicode_space(typed->second);
    // The box shows the name without its extension; one typed anyway ("Big Kick.wav") isn't doubled.
    if (!extension.empty() && trimmed.size() > extension.size() &&
        unicode_lower(trimmed.substr(trimmed.size() - extension.size())) == unicode_lower(extension)) {
      trimmed = trim_unicode_space(trimmed.substr(0, trimmed.size() - extension.size()));
    }
    if (!trimmed.empty()) base = safe_file_name(trimmed);
  }
  if (base.empty() && chosen == item.sample_class) base = item.suggested_name;
  if (base.empty()) {
    const std::optional<std::string> loop_part = chosen == SampleClass::Loop ? item.loop_part : std::nullopt;
    base = suggest_sample_name({.file_name = item.file_name,
                                .sample_class = chosen,
                                .loop_part = loop_part,
                                .bpm = item.bpm,
                                .bpm_confidence = item.bpm_confidence,
                                .key = item.key,
                                .key_confidence = item.key_confidence});
  }
  return base + extension;
}

struct Entry {
  std::string to;
  const SampleItem* item = nullptr;
  bool set_aside = false;
};

// Which samples go out of the way: every member of a duplicate group but the
// one kept.
std::set<std::string> spare_copies(const OrganiseRequest& request, std::span<const SampleItem> items) {
  std::set<std::string> spare;
  if (!request.set_aside_duplicates) return spare;
  for (const SampleDuplicateGroup& group : find_sample_duplicates(items)) {
    std::string keep = group.keep;
    if (const auto chosen = request.keep.find(group.id); chosen != request.keep.end()) {
      if (std::ranges::find(group.members, chosen->second) != group.members.end()) keep = chosen->second;
    }
    for (const std::string& member : group.members) {
      if (member != keep) spare.insert(member);
    }
  }
  return spare;
}

struct CopyPlace {
  fs::path out_dir;
  std::string folder_name;
};

Result<CopyPlace> copy_place(const fs::path& root, const fs::path& destination) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(destination, ec))) return std::unexpected(not_a_folder(destination));
  const std::string root_name =
      root.filename().empty() ? std::string(kRootlessName) : utf8_lossy(root.filename().native());
  const std::string name = fmt::format("{}{}", safe_file_name(root_name), kCopySuffix);
  auto [folder_name, out_dir] = os::unique_path(destination, name);
  return CopyPlace{std::move(out_dir), std::move(folder_name)};
}

// The names already in each folder of the library, by `file_name_key`, listed once per folder: a name that differs
// from one on disk only in case or in how its accents are written is the same file once the library is copied to
// a disk that ignores both, so it is taken.
class NamesOnDisk {
 public:
  bool holds(const fs::path& root, std::string_view rel_path, const std::string& key) {
    const std::string folder(relative_folder_of(rel_path));
    auto [at, fresh] = keys_.try_emplace(folder);
    if (fresh) {
      std::error_code ec;
      for (fs::directory_iterator it(folder.empty() ? root : root / folder, ec), end; !ec && it != end;
           it.increment(ec)) {
        const std::string name = it->path().filename().string();
        at->second.insert(file_name_key(folder.empty() ? name : folder + "/" + name));
      }
    }
    return at->second.contains(key);
  }

 private:
  std::map<std::string, std::unordered_set<std::string>> keys_;
};

}  // namespace

Result<OrganisePlan> plan_organise_samples(const fs::path& root, const OrganiseRequest& request,
                                           std::span<const SampleItem> items) {
  OrganisePlan plan;
  const auto* copy = std::get_if<organise_mode::Copy>(&request.mode);
  plan.in_place = copy == nullptr;
  if (copy != nullptr) {
    auto place = VORN_TRY(copy_place(root, fs::path(copy->destination)));
    plan.out_dir = std::move(place.out_dir);
    plan.folder_name = std::move(place.folder_name);
  }

  const std::set<std::string> spare = spare_copies(request, items);
  std::vector<Entry> entries;
  // Names a plan can't carry safely everywhere ("B:Bass.wav" reads as a drive, "a\..\b.wav" as a way out): left
  // where they are, and named, so that no sample leaves the plan without a word.
  std::vector<std::string_view> unplain;
  for (const SampleItem& item : items) {
    if (!is_plain_relative_path(item.rel_path)) {
      unplain.push_back(item.rel_path);
      continue;
    }
    if (spare.contains(item.id)) {
      if (!plan.in_place) {
        ++plan.left_out;
        continue;
      }
      const bool already = in_set_aside_folder(item.rel_path);
      entries.push_back({already ? item.rel_path : fmt::format("{}/{}", kSetAsideFolder, item.rel_path), &item, true});
      continue;
    }
    const auto typed = request.classes.find(item.id);
    const SampleClass chosen = typed != request.classes.end() ? typed->second : item.sample_class;
    std::string folder;
    if (request.by_type) {
      folder = class_folder(chosen);
      const std::optional<std::string> pack = request.keep_packs ? pack_in(item.rel_path) : std::nullopt;
      if (pack) folder = fmt::format("{}/{}", folder, safe_file_name(*pack));
    } else {
      folder = relative_folder_of(item.rel_path);
    }
    entries.push_back({with_folder(folder, file_name_of(request, item, chosen)), &item, false});
  }

  std::unordered_set<std::string> vacated;
  std::unordered_set<std::string> claimed;
  if (plan.in_place) {
    for (const Entry& entry : entries) {
      if (entry.to != entry.item->rel_path) {
        vacated.insert(file_name_key(entry.item->rel_path));
      } else {
        claimed.insert(file_name_key(entry.to));
      }
    }
  }

  NamesOnDisk on_disk;
  std::map<std::string, std::uint64_t> folder_counts;
  std::uint64_t numbered = 0;
  for (const Entry& entry : entries) {
    const SampleItem& item = *entry.item;
    if (plan.in_place && entry.to == item.rel_path) {
      ++plan.unchanged;
      ++folder_counts[std::string(relative_folder_of(entry.to))];
      continue;
    }
    const std::string own = file_name_key(item.rel_path);
    const auto taken = [&](const std::string& candidate) {
      const std::string lower = file_name_key(candidate);
      if (claimed.contains(lower)) return true;
      if (!plan.in_place || lower == own || vacated.contains(lower)) return false;
      std::error_code ec;
      if (fs::symlink_status(root / candidate, ec).type() != fs::file_type::not_found) return true;
      return on_disk.holds(root, candidate, lower);
    };
    const std::string_view folder = relative_folder_of(entry.to);
    const std::string_view name =
        folder.empty() ? std::string_view(entry.to) : std::string_view(entry.to).substr(folder.size() + 1);
    const std::string stem(name == ".." ? name : file_stem(name));
    const std::string extension = dotted_extension(name);
    std::string to = entry.to;
    for (std::uint64_t number = 2; taken(to); ++number) {
      // The number goes on a stem cut short enough that the name still fits the 255 bytes a file name may take.
      const std::string suffix = fmt::format(" ({}){}", number, extension);
      const std::size_t room = kNameByteLimit > suffix.size() ? kNameByteLimit - suffix.size() : 0;
      to = with_folder(folder, name_within_bytes(stem, room) + suffix);
    }
    if (to != entry.to) ++numbered;
    claimed.insert(file_name_key(to));
    ++folder_counts[std::string(relative_folder_of(to))];
    plan.moves.push_back({item.id, item.rel_path, std::move(to), item.size_bytes, entry.set_aside});
  }

  for (auto& [folder, count] : folder_counts) plan.folders.push_back({folder, count});
  std::ranges::sort(plan.folders);

  // In place, a folder the sounds go into may already stand in the library as a file or a link (one to a drive
  // that is gone, say): the run could make no folder there, so the plan says so now rather than the run failing on
  // every file with a sentence about something else.
  if (plan.in_place) {
    std::set<std::string> looked;
    for (const auto& folder : plan.folders) {
      for (std::string_view prefix = folder.folder; !prefix.empty(); prefix = relative_folder_of(prefix)) {
        if (!looked.insert(std::string(prefix)).second) break;
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(root / fs::path(std::string(prefix)), ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::directory && type != fs::file_type::none) {
          return std::unexpected(message_error(fmt::format(
              "\u201C{}\u201D in the library is a file or a link, not a folder, so Vorn can't put sounds in it. Move "
              "or rename it, then try again.",
              prefix)));
        }
      }
    }
  }

  if (!plan.in_place) {
    for (const OrganiseMove& move : plan.moves) plan.total_bytes += move.size;
    const auto free = os::available_space_at(fs::path(copy->destination));
    if (free && *free < plan.total_bytes + plan.total_bytes / 50 + kSpareBytes) {
      plan.space_short = true;
      plan.notes.emplace_back(
          "Not enough free space there for the copy. "
          "Choose another place, or organise in place.");
    }
  }
  const auto set_aside = static_cast<std::uint64_t>(std::ranges::count_if(plan.moves, &OrganiseMove::duplicate));
  if (set_aside > 0) {
    plan.notes.push_back(fmt::format("{} of other samples set aside in “{}”, never deleted.",
                                     counted(set_aside, "copy", "copies"), kSetAsideFolder));
  }
  if (plan.left_out > 0) {
    plan.notes.push_back(
        fmt::format("{} of other samples left out of the copy.", counted(plan.left_out, "copy", "copies")));
  }
  if (!unplain.empty()) {
    constexpr std::size_t kNamed = 3;
    const bool one = unplain.size() == 1;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < unplain.size() && i < kNamed; ++i) named.push_back(fmt::format("“{}”", unplain[i]));
    const std::string more = unplain.size() > kNamed ? fmt::format(" and {} more", unplain.size() - kNamed) : "";
    plan.notes.push_back(
        fmt::format("{} left where {}: {}{} {} like a drive or a way out of the folder. Rename {} to "
                    "organise {}.",
                    counted(unplain.size(), "sample", "samples"), one ? "it is" : "they are", fmt::join(named, ", "),
                    more, one ? "reads" : "read", one ? "it" : "them", one ? "it" : "them"));
  }
  if (numbered > 0) {
    plan.notes.push_back(fmt::format("{} would have had the same name as another, so they are numbered.",
                                     counted(numbered, "file", "files")));
  }
  if (request.by_type) {
    const auto unsure = static_cast<std::uint64_t>(std::ranges::count_if(items, [&](const SampleItem& item) {
      return item.confidence == lexicon::Confidence::Low && !request.classes.contains(item.id);
    }));
    if (unsure > 0) {
      plan.notes.push_back(
          fmt::format("{} Vorn isn't sure about. Check them, "
                      "or they go where Vorn thinks best.",
                      counted(unsure, "sample", "samples")));
    }
  }
  return plan;
}

}  // namespace vorn::samples
