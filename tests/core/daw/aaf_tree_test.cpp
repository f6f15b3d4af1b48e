/*
 * Checks the encoders for AAF values and the flattening of an object tree into named entries
 * against bytes written out by hand. The small encodings come first; the property streams and
 * whole trees after them reuse aaf_class_id and aaf_string, so look at the earliest failure first.
 * Multi-byte numbers stand low byte first throughout.
 */
#include "core/daw/aaf_tree.hpp"

#include <gtest/gtest.h>

namespace vorn::daw {
namespace {

Bytes b(std::initializer_list<int> list) {
  Bytes out;
  for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(AafTree, AuidTextInAnyFormGivesTheStoredBytes) {
  // The first three text groups are numbers stored low byte first, the last two are stored as they
  // read: 0D010101 becomes 01 01 01 0D and 2F00 becomes 00 2F. That puts the class number in byte
  // 7.
  const Auid header = {0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x00, 0x2F, 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01};
  EXPECT_EQ(parse_auid("{0D010101-0101-2F00-060E-2B3402060101}"), header);
  EXPECT_EQ(parse_auid("0d010101-0101-2f00-060e-2b3402060101"), header);
  EXPECT_EQ(aaf_class_id(0x2F), header);
  // A lone last digit is a high nibble; missing digits count as 0.
  EXPECT_EQ(parse_auid("12345678-9abc-def0-1122-3344556677 8"),
            (Auid{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80}));
}

TEST(AafTree, StringsAreUtf16WithATerminator) {
  EXPECT_EQ(aaf_string(""), b({0, 0}));
  EXPECT_EQ(aaf_string("Timecode").size(), 18u);
  // U+1F3B5 lies above U+FFFF, so it takes the surrogate pair D83C DFB5, each half low byte first.
  EXPECT_EQ(aaf_string("\xF0\x9F\x8E\xB5"), b({0x3C, 0xD8, 0xB5, 0xDF, 0, 0}));
}

struct StampCase {
  std::int64_t secs;
  Bytes stamp;
};

class AafTimestamp : public testing::TestWithParam<StampCase> {};

// The year takes two bytes (1970 is 0x07B2), then month, day, hour, minute and second take one
// each. Second -1 has to land in 1969, which needs division that rounds down rather than towards
// zero.
TEST_P(AafTimestamp, CivilDateInUtc) { EXPECT_EQ(aaf_timestamp(GetParam().secs), GetParam().stamp); }

INSTANTIATE_TEST_SUITE_P(Cases, AafTimestamp,
                         testing::Values(StampCase{0, b({0xB2, 0x07, 1, 1, 0, 0, 0, 0})},
                                         StampCase{951'782'400, b({0xD0, 0x07, 2, 29, 0, 0, 0, 0})},
                                         StampCase{-1, b({0xB1, 0x07, 12, 31, 23, 59, 59, 0})},
                                         StampCase{1'700'000'000, b({0xE7, 0x07, 11, 14, 22, 13, 20, 0})}));

TEST(AafTree, RationalsMobIdsAndWeakReferences) {
  EXPECT_EQ(aaf_rational(48000), b({0x80, 0xBB, 0, 0, 1, 0, 0, 0}));
  std::array<std::uint8_t, 16> material{};
  material.fill(0xAB);
  const MobId id = aaf_mob_id(material);
  EXPECT_EQ(Bytes(id.begin(), id.begin() + 16),
            b({0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x20, 0x13, 0, 0, 0}));
  EXPECT_EQ(id[31], 0xAB);
  const Bytes weak = aaf_weak_reference(3, aaf_class_id(0x2C));
  ASSERT_EQ(weak.size(), 21u);
  EXPECT_EQ(Bytes(weak.begin(), weak.begin() + 5), b({3, 0, 0x01, 0x1B, 16}));
}

TEST(AafTree, PropertiesStreamListsHeadersThenValues) {
  AafObject object{aaf_class_id(0x09), {}, {}};
  EXPECT_EQ(aaf_properties_stream(object), b({0x4C, 0x20, 0, 0}));
  add_property(object, 0x0202, b({1, 2, 3}));
  add_strong_reference(object, 0x4803, "Segment-4803", AafObject{aaf_class_id(0x11), {}, {}});
  const Bytes stream = aaf_properties_stream(object);
  const Bytes name = aaf_string("Segment-4803");
  // Each header is six bytes: property id, stored form and value size, two bytes apiece. The
  // values follow in the same order; the reference's value is its name, (12 + 1) * 2 = 26 bytes.
  Bytes expected = b({0x4C, 0x20, 2, 0, 0x02, 0x02, 0x82, 0, 3, 0, 0x03, 0x48, 0x22, 0, 26, 0, 1, 2, 3});
  expected.insert(expected.end(), name.begin(), name.end());
  EXPECT_EQ(stream, expected);
}

TEST(AafTree, FlatteningIsDepthFirstWithIndexStreams) {
  AafObject top{aaf_class_id(0x2F), {}, {}};
  // Eleven slots are the fewest whose last index, 10, reads differently in hex, which the {a}
  // check below relies on.
  std::vector<AafObject> slots(11, AafObject{aaf_class_id(0x3B), {}, {}});
  slots[0].properties.push_back({0x4801, StoredForm::Data, b({1, 0, 0, 0})});
  add_strong_reference(slots[0], 0x4803, "Segment-4803", AafObject{aaf_class_id(0x0F), {}, {}});
  add_strong_vector(top, 0x4403, "Slots-4403", std::move(slots));
  add_strong_vector(top, 0x1001, "Components-1001", {});
  MobId key{};
  key[0] = 9;
  std::vector<std::pair<MobId, AafObject>> mobs;
  mobs.emplace_back(key, AafObject{aaf_class_id(0x35), {}, {}});
  add_strong_set(top, 0x1901, "Mobs-1901", 0x4401, std::move(mobs));
  add_strong_set(top, 0x1902, "Empty-1902", 0x4401, {});

  std::vector<ImageEntry> entries;
  serialise_aaf_object(top, "Header-2", entries);
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  const std::vector<std::string> head = {
      "Header-2",
      "Header-2/properties",
      "Header-2/Slots-4403 index",
      "Header-2/Slots-4403{0}",
      "Header-2/Slots-4403{0}/properties",
      "Header-2/Slots-4403{0}/Segment-4803",
      "Header-2/Slots-4403{0}/Segment-4803/properties",
      "Header-2/Slots-4403{1}",
  };
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 8), head);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Header-2/Slots-4403{a}"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "Header-2/Slots-4403{10}"), paths.end());
  auto stream_of = [&](const std::string& path) {
    for (const auto& e : entries) {
      if (e.path == path) return e.bytes;
    }
    // An unknown path yields no bytes, so the size assertions stop the test before a fixed offset
    // is read.
    return Bytes{};
  };
  const Bytes slots_index = stream_of("Header-2/Slots-4403 index");
  ASSERT_EQ(slots_index.size(), 12u + 4 * 11);
  EXPECT_EQ(get_le32(slots_index, 0), 11u);
  EXPECT_EQ(get_le32(slots_index, 8), 0xFFFFFFFFu);
  EXPECT_EQ(get_le32(slots_index, 12 + 4 * 10), 10u);
  EXPECT_EQ(stream_of("Header-2/Components-1001 index"), b({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  const Bytes set = stream_of("Header-2/Mobs-1901 index");
  // The key property's id and the key size extend the 12-byte head to 15. The one entry has 4
  // bytes of local key, 4 of reference count and the 32-byte mob id, 40 in all.
  ASSERT_EQ(set.size(), 15u + 40);
  EXPECT_EQ(get_le16(set, 12), 0x4401);
  EXPECT_EQ(set[14], 32);
  EXPECT_EQ(get_le32(set, 19), 1u);  // reference count
  EXPECT_EQ(set[23], 9);             // the key
  EXPECT_EQ(stream_of("Header-2/Empty-1902 index").size(), 15u);
  EXPECT_EQ(entries[0].class_id, aaf_class_id(0x2F));
}

}  // namespace
}  // namespace vorn::daw
