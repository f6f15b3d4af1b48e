#pragma once

// Files of one scanned folder that belong together: byte-identical copies, the same audio saved twice, the same
// recording re-encoded or turned down, and versions of one part. Each group names the file to keep.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/scan/asset.hpp"

namespace vorn::review {

// What binds a group's members. The groups come out in this order, kind by kind.
enum class GroupKind : std::uint8_t { Exact = 0, SameAudio = 1, Similar = 2, Versions = 3 };

struct ReviewGroup {
  std::string id;  // the kind's prefix, "-" and 12 hex digits; stable for one set of members
  GroupKind kind = GroupKind::Exact;
  std::vector<std::string> members;  // asset ids, the keeper first, the rest in keeper order
  std::string keeper;                // the asset id of the file to keep
  std::string reason;                // one sentence for the user
  lexicon::Confidence confidence = lexicon::Confidence::High;

  bool operator==(const ReviewGroup&) const = default;
};

// The groups of a folder's assets, in the caller's order: every exact group, then every same-audio group, then
// every same-recording group, then every versions group. A member other than the keeper of an exact, same-audio
// or same-recording group takes part in no later pass. Reads only the records; never fails.
std::vector<ReviewGroup> find_review_groups(std::span<const scan::Asset> assets);

struct VersionNameKey {
  std::string key;            // possibly empty; letter case kept as written
  bool version_word = false;  // the name held at least one version word ("v2", "final", "(1)", a date, …)

  bool operator==(const VersionNameKey&) const = default;
};

// The part of a file name that versions of one part share: the short extension, version words, tempos and keys
// taken out, separators and white space folded to single spaces.
VersionNameKey version_name_key(std::string_view file_name);

// The group id of a kind and its members, whatever their order.
std::string review_group_id(GroupKind kind, std::span<const std::string> member_ids);

// How alike two files' waveform outlines are, -1 to 1 (Pearson correlation over 128 bins of their peaks); 0 when
// either has no outline.
float outline_similarity(const scan::Asset& a, const scan::Asset& b);

}  // namespace vorn::review
