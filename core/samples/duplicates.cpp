/*
 * Gathers samples that share a file hash or an audio key into sets, then turns each set of two or
 * more into a group with one copy to keep. The first item seen with a key stands for it in a hash
 * map, and later ones are joined to it by index. Sets are collected in input order, and sorted
 * keys decide the keeper within a group and the order of the groups.
 */
#include "core/samples/duplicates.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "core/base/blake3.hpp"
#include "core/base/text.hpp"
#include "core/samples/organise.hpp"

namespace vorn::samples {

namespace {

// Sets of indexes 0 to n - 1. A parent is never larger than its child, so links can't form a cycle
// and the root is the smallest index of its set.
class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      // Points each visited node at its grandparent, which shortens the path for later lookups
      // without changing the root.
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    // Joining 2 with 5 and then 5 with 0 hangs root 2 under 0, so all three answer 0.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

std::size_t folder_depth(std::string_view rel_path) {
  return static_cast<std::size_t>(std::ranges::count(rel_path, '/'));
}

// The default comparison goes through the fields in the order they are declared, so reordering
// them changes which copy is kept.
struct KeeperKey {
  bool set_aside = false;
  std::size_t depth = 0;
  std::string lower;

  auto operator<=>(const KeeperKey&) const = default;
};

// A copy an earlier organise moved out of the way is the spare of its group again, however shallow it lies: kept,
// it would send the copy the user kept (deeper in its pack, say) into the set-aside folder too.
KeeperKey keeper_key(std::string_view rel_path) {
  return {in_set_aside_folder(rel_path), folder_depth(rel_path), unicode_lower(rel_path)};
}

}  // namespace

bool sample_path_before(const SampleItem& a, const SampleItem& b) {
  return keeper_key(a.rel_path) < keeper_key(b.rel_path);
}

std::optional<SampleDuplicateGroup> build_duplicate_group(std::vector<const SampleItem*> members) {
  if (members.size() < 2) return std::nullopt;
  // The lower-case paths are made once per member, not once per comparison.
  std::vector<std::pair<KeeperKey, const SampleItem*>> keyed;
  keyed.reserve(members.size());
  for (const SampleItem* m : members) keyed.push_back({keeper_key(m->rel_path), m});
  // Paths that differ only in letter case have equal keys; the stable sort leaves them in the
  // order they were gathered.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });

  SampleDuplicateGroup group;
  const SampleItem& first = *keyed.front().second;
  group.keep = first.id;
  group.exact = first.file_hash.has_value();
  std::vector<std::string_view> ids;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const SampleItem& m = *keyed[i].second;
    group.members.push_back(m.id);
    ids.push_back(m.id);
    if (i > 0) group.spare_bytes += m.size_bytes;
    // One member without a file hash, or with another one, makes the group inexact: it is then
    // held together, at least in part, by its audio.
    if (!m.file_hash || m.file_hash != first.file_hash) group.exact = false;
  }
  // Sorting the ids makes the group's id depend on its members alone, not on their paths or which
  // one is kept.
  std::ranges::sort(ids);
  Blake3Hasher hasher;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Without the separator, ids "ab" and "c" would hash the same as "a" and "bc".
    if (i > 0) hasher.update(std::string_view("|"));
    hasher.update(ids[i]);
  }
  group.id = blake3_hex(hasher.finalize()).substr(0, 16);
  return group;
}

std::vector<SampleDuplicateGroup> find_sample_duplicates(std::span<const SampleItem> items) {
  std::vector<const SampleItem*> candidates;
  for (const SampleItem& item : items) {
    if (!item.problem && item.duration_secs && *item.duration_secs > 0) candidates.push_back(&item);
  }
  UnionFind sets(candidates.size());
  std::unordered_map<std::string, std::size_t> by_file_hash;
  std::unordered_map<std::string, std::size_t> by_audio;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SampleItem& c = *candidates[i];
    if (c.file_hash) {
      const auto [at, fresh] = by_file_hash.try_emplace(*c.file_hash, i);
      if (!fresh) sets.join(at->second, i);
    }
    if (c.audio_hash) {
      // An unknown rate or channel count is written as 0, so two items that both lack it can still
      // match.
      const std::string key = *c.audio_hash + "/" + std::to_string(c.sample_rate.value_or(0)) + "/" +
                              std::to_string(c.channels.value_or(0));
      const auto [at, fresh] = by_audio.try_emplace(key, i);
      if (!fresh) sets.join(at->second, i);
    }
  }
  std::unordered_map<std::size_t, std::vector<const SampleItem*>> gathered;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::size_t root = sets.find(i);
    auto& members = gathered[root];
    // Remembers roots as they first appear, because the iteration order of an unordered map is
    // unspecified.
    if (members.empty()) order.push_back(root);
    members.push_back(candidates[i]);
  }
  std::vector<SampleDuplicateGroup> groups;
  for (const std::size_t root : order) {
    // Each root is in the order list once, so its members can be moved out. A set of one gives no
    // group and drops out here.
    if (auto group = build_duplicate_group(std::move(gathered[root]))) groups.push_back(std::move(*group));
  }
  std::ranges::stable_sort(groups, [](const SampleDuplicateGroup& a, const SampleDuplicateGroup& b) {
    if (a.spare_bytes != b.spare_bytes) return a.spare_bytes > b.spare_bytes;
    return a.id < b.id;
  });
  return groups;
}

}  // namespace vorn::samples
