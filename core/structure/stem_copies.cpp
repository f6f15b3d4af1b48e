#include "core/structure/stem_copies.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/audio/bext_copy.hpp"
#include "core/base/text.hpp"
#include "core/review/groups.hpp"
#include "core/scan/asset.hpp"

namespace vorn::structure {

namespace {

namespace fs = std::filesystem;

// The folder every stem lies under, so that each one's place reads as the user sees it in the track folder.
fs::path shared_folder(const std::vector<StemFile>& stems) {
  fs::path shared = stems.front().path.parent_path();
  for (const auto& stem : stems) {
    const fs::path parent = stem.path.parent_path();
    fs::path common;
    auto a = shared.begin();
    auto b = parent.begin();
    for (; a != shared.end() && b != parent.end() && *a == *b; ++a, ++b) common /= *a;
    shared = std::move(common);
  }
  return shared;
}

}  // namespace

std::vector<OtherFile> set_aside_copies(std::vector<StemFile>& stems) {
  std::vector<OtherFile> copies;
  if (stems.size() < 2) return copies;
  const fs::path folder = shared_folder(stems);
  // The review's records of the stems, their index as id: only what its copy passes read. The digest takes the
  // rate, channels and sample format in with the samples, so equal digests are the same audio.
  std::vector<scan::Asset> records;
  records.reserve(stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const StemFile& stem = stems[i];
    scan::Asset record;
    record.id = std::to_string(i);
    record.rel_path = path_text(stem.path.lexically_relative(folder).generic_string());
    record.abs_path = stem.path;
    record.file_name = path_text(stem.path.filename());
    record.kind = scan::AssetKind::Audio;
    record.audio = audio::AudioInfo{};
    if (auto digest = audio::exact_audio_digest(stem.path)) record.audio_hash = std::move(*digest);
    records.push_back(std::move(record));
  }

  std::vector<std::optional<std::string>> notes(stems.size());
  for (const review::ReviewGroup& group : review::find_review_groups(records)) {
    if (group.kind != review::GroupKind::Exact && group.kind != review::GroupKind::SameAudio) continue;
    const std::string& keeper = records[std::stoul(group.keeper)].rel_path;
    for (const std::string& member : group.members) {
      if (member == group.keeper) continue;
      // The file's name alone is what the user is shown of it, so a copy in a subfolder says where it is.
      const std::size_t i = std::stoul(member);
      const std::string place = fs::path(records[i].rel_path).parent_path().generic_string();
      notes[i] = fmt::format("{}the same audio as {}: a copy, left out so its part plays once",
                             place.empty() ? std::string() : "in " + place + "/, ", keeper);
    }
  }
  if (std::ranges::none_of(notes, [](const auto& note) { return note.has_value(); })) return copies;

  std::vector<StemFile> staying;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    if (!notes[i]) {
      staying.push_back(std::move(stems[i]));
      continue;
    }
    copies.push_back(OtherFile{std::move(stems[i].path), std::string(kKindCopy), std::move(notes[i]), std::nullopt});
  }
  stems = std::move(staying);
  return copies;
}

}  // namespace vorn::structure
