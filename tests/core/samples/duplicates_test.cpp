/*
 * Checks how find_sample_duplicates gathers items that share a file hash or an audio hash, which
 * member of a group it keeps, and in what order the groups come back; sample_path_before, the
 * ranking of two paths, is also tried directly. The items are built in memory by item_at, so no
 * sound file is read and the hashes are plain labels such as "h1". A test starts from items fit to
 * be grouped and then alters what should bar them or change the choice.
 */
#include "core/samples/duplicates.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/blake3.hpp"

namespace vorn::samples {
namespace {

// The fixed length, rate and channel count, with no problem set, let items join a group as soon as
// a hash matches. Without an audio hash, the file hash alone can link them.
SampleItem item_at(std::string id, std::string rel_path, std::uint64_t size, std::optional<std::string> file_hash,
                   std::optional<std::string> audio_hash = std::nullopt) {
  SampleItem s;
  s.id = std::move(id);
  s.rel_path = std::move(rel_path);
  s.size_bytes = size;
  s.file_hash = std::move(file_hash);
  s.audio_hash = std::move(audio_hash);
  s.duration_secs = 1.0;
  s.sample_rate = 44100;
  s.channels = 2;
  return s;
}

// Works out the expected group id apart from the code under test: the sorted ids joined by "|",
// hashed with BLAKE3 and cut to 16 hex digits. Sorting makes the order of the members irrelevant,
// so {"c", "b", "a"} hashes "a|b|c".
std::string group_id_of(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : "|") + id;
  Blake3Hasher h;
  h.update(std::string_view(joined));
  return blake3_hex(h.finalize()).substr(0, 16);
}

TEST(FindSampleDuplicates, ByteCopiesAreExactAndTheTopLevelOneIsKept) {
  const std::vector<SampleItem> items{item_at("c", "Old/kick.wav", 100, "h1"), item_at("b", "Kick.wav", 100, "h1"),
                                      item_at("a", "kick copy.wav", 100, "h1"), item_at("d", "other.wav", 100, "h2")};
  const auto groups = find_sample_duplicates(items);
  ASSERT_EQ(groups.size(), 1u);
  const auto& g = groups[0];
  EXPECT_TRUE(g.exact);
  EXPECT_EQ(g.keep, "a");  // "kick copy.wav" sorts before "kick.wav" in lower case
  EXPECT_EQ(g.members, (std::vector<std::string>{"a", "b", "c"}));
  // Three copies of 100 bytes with one kept leave 2 × 100 bytes to spare.
  EXPECT_EQ(g.spare_bytes, 200u);
  EXPECT_EQ(g.id, group_id_of({"c", "b", "a"}));
}

TEST(FindSampleDuplicates, SameAudioAtTheSameRateAndLayoutIsNotExact) {
  // The file hashes differ or are missing, so the shared audio hash "x" is the sole link; "b"
  // joins although its size is 12 and not 10.
  std::vector<SampleItem> items{item_at("a", "a.wav", 10, "f1", "x"), item_at("b", "b.wav", 12, "f2", "x"),
                                item_at("c", "c.wav", 10, std::nullopt, "x"), item_at("d", "d.wav", 10, "f4", "x")};
  items[3].sample_rate = 48000;  // another rate: another sound
  const auto groups = find_sample_duplicates(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_FALSE(groups[0].exact);
  EXPECT_EQ(groups[0].members, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FindSampleDuplicates, KeysChainIntoOneGroup) {
  // "a" and "b" share a file hash, "b" and "c" an audio hash, and "a" and "c" nothing: "b" has to
  // bridge them.
  const std::vector<SampleItem> items{item_at("a", "a.wav", 1, "f", "x"), item_at("b", "b.wav", 1, "f", "y"),
                                      item_at("c", "c.wav", 1, "g", "y")};
  const auto groups = find_sample_duplicates(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members.size(), 3u);
}

TEST(FindSampleDuplicates, ItemsWithAProblemOrNoLengthNeverJoin) {
  std::vector<SampleItem> items{item_at("a", "a.wav", 5, "f"), item_at("b", "b.wav", 5, "f"),
                                item_at("c", "c.wav", 5, "f"), item_at("d", "d.wav", 5, "f")};
  // One item is barred for each reason, a problem, a missing length and a zero length. That leaves
  // "a" alone, and a single item makes no group.
  items[1].problem = "Damaged.";
  items[2].duration_secs.reset();
  items[3].duration_secs = 0.0;
  EXPECT_TRUE(find_sample_duplicates(items).empty());
  EXPECT_TRUE(find_sample_duplicates({}).empty());
}

TEST(FindSampleDuplicates, GroupsComeLargestSpareFirstThenById) {
  // The files of "p" and "q" are empty, so both groups spare 0 bytes and tie; their ids then
  // decide. The "r" group spares 9 bytes and comes first.
  const std::vector<SampleItem> items{item_at("a1", "a1.wav", 0, "p"), item_at("a2", "a2.wav", 0, "p"),
                                      item_at("b1", "b1.wav", 0, "q"), item_at("b2", "b2.wav", 0, "q"),
                                      item_at("c1", "c1.wav", 9, "r"), item_at("c2", "c2.wav", 9, "r")};
  const auto groups = find_sample_duplicates(items);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].keep, "c1");
  EXPECT_EQ(groups[1].spare_bytes, 0u);
  EXPECT_LT(groups[1].id, groups[2].id);
}

TEST(SamplePathOrder, FewerFoldersFirstThenLowerCasePaths) {
  EXPECT_TRUE(sample_path_before(item_at("", "Kicks/kick.wav", 0, {}), item_at("", "Kicks/Old/kick.wav", 0, {})));
  EXPECT_TRUE(sample_path_before(item_at("", "Kick.wav", 0, {}), item_at("", "Drums/Kick.wav", 0, {})));
  EXPECT_TRUE(sample_path_before(item_at("", "a/Kick.wav", 0, {}), item_at("", "B/kick.wav", 0, {})));
  // Paths that differ in case alone rank before each other in neither direction, as a sort needs
  // of equal elements.
  EXPECT_FALSE(sample_path_before(item_at("", "a/Kick.wav", 0, {}), item_at("", "a/kick.wav", 0, {})));
  EXPECT_FALSE(sample_path_before(item_at("", "a/kick.wav", 0, {}), item_at("", "a/Kick.wav", 0, {})));
  // Equal lower-case paths keep the order they were gathered in.
  const std::vector<SampleItem> items{item_at("second", "a/kick.wav", 1, "h"), item_at("first", "a/Kick.wav", 1, "h")};
  EXPECT_EQ(find_sample_duplicates(items)[0].keep, "second");
}

TEST(SamplePathOrder, ACopySetAsideByAnEarlierOrganiseIsNeverTheOneKept) {
  struct Case {
    std::string set_aside_or_not;
    std::string other;
    std::string kept;
  };
  // In the first case the set-aside copy is two folders deep against three; in the second both are
  // two deep and "set aside" sorts before "snares". The usual order would keep the set-aside copy
  // both times.
  const std::vector<Case> cases{
      // Shallower, or first in lower case, and still not kept.
      {"Set aside/Duplicates/snare.wav", "Packs/Drums/Snares/snare.wav", "Packs/Drums/Snares/snare.wav"},
      {"Set aside/Duplicates/snare.wav", "Snares/PackA/snare.wav", "Snares/PackA/snare.wav"},
      // Both set aside: the usual order decides between them.
      {"Set aside/Duplicates/Packs/a.wav", "Set aside/Duplicates/b.wav", "Set aside/Duplicates/b.wav"},
      // Only the set-aside folder itself counts, not a name that begins like it.
      {"Set aside/Duplicates kick.wav", "Drums/Old/kick.wav", "Set aside/Duplicates kick.wav"},
  };
  for (const Case& c : cases) {
    // The path doubles as the id, so the group's keep can be compared with a path.
    const std::vector<SampleItem> items{item_at(c.set_aside_or_not, c.set_aside_or_not, 1, "h"),
                                        item_at(c.other, c.other, 1, "h")};
    const auto groups = find_sample_duplicates(items);
    ASSERT_EQ(groups.size(), 1u) << c.set_aside_or_not;
    EXPECT_EQ(groups[0].keep, c.kept) << c.set_aside_or_not << " / " << c.other;
  }
}

}  // namespace
}  // namespace vorn::samples
