/*
 * Checks images made by `build_compound_image` from two sides. `read_compound` parses an image
 * back into a tree of paths, while `Directory` reads raw directory records and FAT links at fixed
 * offsets, so that sector numbers and tree links can be compared one by one. The tests get their
 * images from `build`, which turns a refusal into a test failure, except the name-length test,
 * which calls the builder itself to look at the error. Entry indices follow creation order after
 * the root at 0, and many expected numbers depend on that.
 */
#include "core/daw/compound_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/support/compound_reader.hpp"

namespace vorn::daw {
namespace {

using test::read_compound;

// kEnd closes a FAT chain and is the start sector of a stream without sectors. kNone is an absent
// tree link or an unused slot in a table of FAT sectors.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

Bytes filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

ClassId class_of(std::uint8_t v) {
  ClassId id{};
  id.fill(v);
  return id;
}

Bytes build(const std::vector<ImageEntry>& entries) {
  auto image = build_compound_image(entries);
  // A fatal ASSERT needs a function returning void, so the failure is only recorded and the caller
  // carries on with an empty image.
  EXPECT_TRUE(image.has_value());
  return image.value_or(Bytes{});
}

// The 128-byte directory record of entry `index`, found through the header and the FAT.
struct Directory {
  // Held by reference, so the image must outlive the `Directory`.
  const Bytes& file;
  std::size_t record(std::uint32_t index) const {
    // Four records fit a sector: index 5 follows one FAT link and is the second record there, 128
    // bytes in. The extra 512 skips the header, which sector numbers don't count.
    std::uint32_t s = get_le32(file, 48);
    for (std::uint32_t k = 0; k < index / 4; ++k) s = fat(s);
    return 512 + std::size_t{s} * 512 + (index % 4) * 128;
  }
  std::uint32_t fat(std::uint32_t s) const {
    // Each FAT sector covers 128 sectors, so sector 130 is slot 2 of the second one. Only the
    // header's 109 slots are read, which limits this to sector numbers below 109 * 128 = 13,952.
    const std::uint32_t fat_sector = get_le32(file, 76 + (s / 128) * 4);
    return get_le32(file, 512 + std::size_t{fat_sector} * 512 + (s % 128) * 4);
  }
  std::u16string name(std::uint32_t index) const {
    const std::size_t at = record(index);
    std::u16string n;
    // The stored length is in bytes and includes the closing null: "Root Entry" has 22, so the
    // loop ends after i = 18 with ten units.
    for (std::size_t i = 0; i + 2 < get_le16(file, at + 64); i += 2)
      n.push_back(static_cast<char16_t>(get_le16(file, at + i)));
    return n;
  }
  std::uint32_t left(std::uint32_t i) const { return get_le32(file, record(i) + 68); }
  std::uint32_t right(std::uint32_t i) const { return get_le32(file, record(i) + 72); }
  std::uint32_t child(std::uint32_t i) const { return get_le32(file, record(i) + 76); }
  bool red(std::uint32_t i) const { return file[record(i) + 67] == 0; }
  std::uint32_t start(std::uint32_t i) const { return get_le32(file, record(i) + 116); }
  std::uint64_t size(std::uint32_t i) const { return get_le64(file, record(i) + 120); }
  std::size_t chain_length(std::uint32_t s) const {
    std::size_t n = 0;
    for (; s != kEnd; s = fat(s)) ++n;
    return n;
  }
};

TEST(CompoundFile, LibgsfReadsBackStoragesStreamsAndClassIds) {
  // 4,095 and 4,096 bytes sit on either side of the mini stream cutoff. "Header-2/Content-3b03"
  // has no entry of its own; the builder must create it from the paths below it.
  const std::vector<ImageEntry> entries = {
      ImageEntry::storage("", class_of(0x11)),
      ImageEntry::stream("small", filled(4095, 1)),
      ImageEntry::stream("big", filled(4096, 2)),
      ImageEntry::stream("empty", {}),
      ImageEntry::storage("Header-2", class_of(0x22)),
      ImageEntry::stream("Header-2/Content-3b03/properties", filled(100, 3)),
      ImageEntry::stream("Header-2/Content-3b03/Mobs-1901 index", filled(20000, 4)),
  };
  const Bytes image = build(entries);
  ASSERT_EQ(image.size() % 512, 0u);
  const auto tree = read_compound(image);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->size(), 8u);  // the root, five streams and two storages
  EXPECT_EQ(tree->at("").class_id, class_of(0x11));
  EXPECT_EQ(tree->at("Header-2").class_id, class_of(0x22));
  EXPECT_TRUE(tree->at("Header-2/Content-3b03").storage);
  EXPECT_EQ(tree->at("Header-2/Content-3b03").class_id, ClassId{});
  for (const auto& entry : entries) {
    if (entry.kind == ImageEntry::Kind::Stream) {
      EXPECT_EQ(tree->at(entry.path).bytes, entry.bytes) << entry.path;
    }
  }
}

TEST(CompoundFile, HeaderFieldsAndTheMiniStreamBoundary) {
  const Bytes image = build({ImageEntry::stream("a", filled(4095, 1)), ImageEntry::stream("b", filled(4096, 2)),
                             ImageEntry::stream("c", {})});
  const Bytes signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x41, 0x41, 0x46, 0x42,
                           0x0D, 0x00, 0x4F, 0x4D, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF};
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 24), signature);
  EXPECT_EQ(get_le16(image, 24), 0x3E);
  EXPECT_EQ(get_le16(image, 26), 3);
  EXPECT_EQ(get_le16(image, 28), 0xFFFE);
  EXPECT_EQ(get_le16(image, 30), 9);
  EXPECT_EQ(get_le16(image, 32), 6);
  EXPECT_EQ(get_le32(image, 40), 0u);
  EXPECT_EQ(get_le32(image, 44), 1u);     // FAT sectors
  EXPECT_EQ(get_le32(image, 56), 4096u);  // mini stream cutoff
  EXPECT_EQ(get_le32(image, 64), 1u);     // one mini FAT sector
  EXPECT_EQ(get_le32(image, 68), kEnd);   // no DIFAT
  // Mini stream (64 mini sectors = 8 sectors), the 4,096-byte stream (8), mini FAT (1), directory (1), FAT.
  EXPECT_EQ(get_le32(image, 60), 16u);
  // Sectors 0 to 7 hold the mini stream and 8 to 15 stream b, which puts the mini FAT at 16, the
  // directory at 17 and the FAT at 18.
  EXPECT_EQ(get_le32(image, 48), 17u);
  EXPECT_EQ(get_le32(image, 76), 18u);
  EXPECT_EQ(get_le32(image, 80), kNone);
  EXPECT_EQ(image.size(), 512u * 20);

  const Directory dir{image};
  EXPECT_EQ(dir.name(0), u"Root Entry");
  EXPECT_EQ(dir.start(0), 0u);
  // The root record owns the mini stream, whose size counts whole mini sectors: 4,095 bytes round
  // up to 64 * 64.
  EXPECT_EQ(dir.size(0), 4096u);
  EXPECT_EQ(dir.start(1), 0u);  // mini sector 0
  EXPECT_EQ(dir.size(1), 4095u);
  EXPECT_EQ(dir.start(2), 8u);
  EXPECT_EQ(dir.chain_length(8), 8u);
  EXPECT_EQ(dir.start(3), kEnd);
  EXPECT_EQ(dir.size(3), 0u);
  EXPECT_EQ(dir.fat(16), kEnd);
}

TEST(CompoundFile, WithoutSmallStreamsTheMiniStreamIsEmpty) {
  const Bytes image = build({ImageEntry::stream("big", filled(5000, 9)), ImageEntry::storage("s", class_of(1))});
  const Directory dir{image};
  EXPECT_EQ(dir.start(0), kEnd);
  EXPECT_EQ(dir.size(0), 0u);
  EXPECT_EQ(get_le32(image, 60), kEnd);
  EXPECT_EQ(get_le32(image, 64), 0u);
  EXPECT_EQ(dir.start(2), 0u);  // a storage
  EXPECT_TRUE(read_compound(image).has_value());
}

TEST(CompoundFile, DirectoryFillsWholeSectorsWithEmptyRecords) {
  const Bytes image = build({ImageEntry::stream("a", {1}), ImageEntry::stream("b", {2}), ImageEntry::stream("c", {3}),
                             ImageEntry::stream("d", {4})});
  const Directory dir{image};
  EXPECT_EQ(dir.chain_length(get_le32(image, 48)), 2u);  // 5 entries, 8 records
  // Entries take records 0 to 4. A spare record is zero except for its three links, since a link
  // of 0 would mean the root.
  const std::size_t empty = dir.record(5);
  Bytes expected(128, 0);
  for (std::size_t at : {68u, 72u, 76u}) std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(at), 4, 0xFF);
  EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(empty),
                  image.begin() + static_cast<std::ptrdiff_t>(empty) + 128),
            expected);
}

struct SiblingCase {
  std::vector<std::string> names;  // created in this order: entries 1, 2, ...
  // The expected in-order walk of the tree. `root` is the folder's child link, and names not
  // listed in `red` must be black.
  std::vector<std::string> sorted;
  std::string root;
  std::vector<std::string> red;
};

class CompoundSiblings : public testing::TestWithParam<SiblingCase> {};

TEST_P(CompoundSiblings, SortAndColour) {
  const SiblingCase& c = GetParam();
  std::vector<ImageEntry> entries;
  for (const auto& name : c.names) entries.push_back(ImageEntry::stream("folder/" + name, {1}));
  const Bytes image = build(entries);
  const Directory dir{image};
  auto index_of = [&](const std::string& name) {
    for (std::uint32_t i = 0; i < c.names.size(); ++i) {
      if (c.names[i] == name) return i + 2;  // after the root and the folder
    }
    // Index 0 is the root, which is nobody's child, so an unknown name shows up as a mismatch.
    return 0u;
  };
  EXPECT_EQ(dir.child(1), index_of(c.root));
  std::vector<std::string> in_order;
  std::function<void(std::uint32_t)> walk = [&](std::uint32_t i) {
    if (i == kNone) return;
    walk(dir.left(i));
    in_order.push_back(c.names[i - 2]);
    walk(dir.right(i));
  };
  walk(dir.child(1));
  EXPECT_EQ(in_order, c.sorted);
  for (const auto& name : c.names) {
    const bool expected_red = std::find(c.red.begin(), c.red.end(), name) != c.red.end();
    EXPECT_EQ(dir.red(index_of(name)), expected_red) << name;
  }
  EXPECT_FALSE(dir.red(0));
  EXPECT_EQ(dir.left(0), kNone);
  EXPECT_EQ(dir.right(0), kNone);
}

// Shorter names sort first, so "ab" precedes "aaa"; equal lengths compare in upper case. The name
// at count / 2 becomes the root: of a, b, c, d that is index 2, c. Below it b and d are black, and
// a, alone on the deepest level, is red, which keeps the number of black records equal on each
// path down.
INSTANTIATE_TEST_SUITE_P(Cases, CompoundSiblings,
                         testing::Values(SiblingCase{{"only"}, {"only"}, "only", {}},
                                         SiblingCase{{"abd", "ABC"}, {"ABC", "abd"}, "abd", {"ABC"}},
                                         SiblingCase{{"aaa", "ab"}, {"ab", "aaa"}, "aaa", {"ab"}},
                                         // equal after upper-casing: byte order ("A" before "a") decides
                                         SiblingCase{{"a", "A"}, {"A", "a"}, "a", {"A"}},
                                         SiblingCase{{"d", "c", "b", "a"}, {"a", "b", "c", "d"}, "c", {"a"}}));

TEST(CompoundFile, ExtraSlashesNameTheSameEntry) {
  const Bytes plain = build({ImageEntry::stream("a/b", {1, 2, 3})});
  EXPECT_EQ(build({ImageEntry::stream("/a//b/", {1, 2, 3})}), plain);
}

TEST(CompoundFile, LaterEntriesReplaceBytesAndClassIds) {
  const Bytes image = build({ImageEntry::storage("s", class_of(1)), ImageEntry::stream("s/x", {1}),
                             ImageEntry::storage("s", class_of(2)), ImageEntry::stream("s/x", {7, 8})});
  const auto tree = read_compound(image);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->at("s").class_id, class_of(2));
  EXPECT_EQ(tree->at("s/x").bytes, (Bytes{7, 8}));
}

TEST(CompoundFile, NamesLongerThan31UnitsAreRefused) {
  const std::string longest(31, 'n');
  EXPECT_TRUE(build_compound_image(std::vector{ImageEntry::stream("s/" + longest, {1})}).has_value());
  // The first character takes two units, so 30 more make 32, one above the limit. The name sits in
  // the middle of the path, which shows that implied storages are checked too.
  const std::string too_long = "\xF0\x9F\x8E\xB5" + std::string(30, 'n');  // a surrogate pair counts twice
  const auto refused = build_compound_image(std::vector{ImageEntry::stream("s/" + too_long + "/x", {1})});
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().is<error::Internal>());
  EXPECT_EQ(refused.error().as<error::Internal>()->text, "AAF name too long: " + too_long);
}

TEST(CompoundFile, LargeFilesChainDifatSectors) {
  // 13,960 sectors of the stream and one of the directory need 110 FAT sectors, one more than the header holds.
  const Bytes big = filled(109 * 128 * 512 + 4096, 5);
  const Bytes image = build({ImageEntry::stream("big", big)});
  const std::uint32_t fat_sectors = get_le32(image, 44);
  EXPECT_EQ(fat_sectors, 110u);
  ASSERT_EQ(get_le32(image, 72), 1u);
  const std::uint32_t difat = get_le32(image, 68);
  const std::uint32_t first_fat = get_le32(image, 76);
  // The FAT also covers itself and the DIFAT sector: 13,961 + 110 + 1 = 14,072 sectors, within 110
  // * 128 = 14,080. FAT sectors run from 13,961 to 14,070, and the DIFAT sector is 14,071.
  EXPECT_EQ(difat, first_fat + fat_sectors);
  const std::size_t at = 512 + std::size_t{difat} * 512;
  const std::uint32_t last_fat = get_le32(image, at);
  EXPECT_EQ(last_fat, first_fat + 109);
  EXPECT_EQ(get_le32(image, at + 4), kNone);
  // The last four bytes link to a further DIFAT sector; here the chain ends.
  EXPECT_EQ(get_le32(image, at + 508), kEnd);
  // Sector 14,071 is slot 14,071 - 13,952 = 119 of the last FAT sector, and its value there marks
  // it as DIFAT.
  EXPECT_EQ(get_le32(image, 512 + std::size_t{last_fat} * 512 + (difat % 128) * 4), 0xFFFFFFFCu);
  EXPECT_EQ(image.size(), 512u * (1 + 13961 + 110 + 1));
  const auto tree = read_compound(image);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->at("big").bytes, big);
}

}  // namespace
}  // namespace vorn::daw
