/*
 * Tests the AAF export from the bottom up: the baseline image reader, the WAV summary, the object
 * tree built in memory, and then a whole file written to disk and read back. Expected values are
 * raw bytes, property ids and stored forms, so a change of layout fails here even if writer and
 * reader still agree. Objects in memory are first turned into a properties stream, which lets the
 * same property lookups serve them and the streams of a written file. The fault cases at the end
 * start from a sample file that has just been written, and damage a fresh copy of its tree for
 * each case.
 */
#include "core/daw/aaf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/daw/aaf_baseline.hpp"
#include "core/daw/writing.hpp"
#include "tests/support/aaf_checks.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/compound_reader.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::daw {
namespace {

using test::CompoundNode;

Bytes as_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Gives the id in the byte order that parse_auid produces, so it can be compared directly with a
// raw property value, which is a byte vector and not an Auid.
Bytes bytes_of_auid(std::string_view text) {
  const Auid id = parse_auid(text);
  return Bytes(id.begin(), id.end());
}

// ---- reading objects back ----

// The written streams read back by the same reader the model check uses; a malformed stream throws, failing the
// test.
using Property = test::aaf_checks::Prop;
using Properties = std::map<std::uint16_t, Property>;

Properties properties_of(const Bytes& stream) { return test::aaf_checks::props_of(stream).value(); }

// Serializes the object first, so checks on objects from aaf_mobs go through the stream layout
// that a written file uses.
Properties properties_of(const AafObject& object) { return properties_of(aaf_properties_stream(object)); }

// Serves both for text values such as slot names and for the value of a strong reference, which is
// the name of the child storage.
std::string text_of(const Bytes& value) { return test::aaf_checks::name_of(value); }

// Used for the length property 0x0202, a little-endian 64-bit value that is read here as signed.
std::int64_t i64_of(const Bytes& value) { return static_cast<std::int64_t>(get_le64(value, 0)); }

// ---- the baseline image reader ----

Bytes record(int kind, std::string_view path, std::string_view rest) {
  // One record is a kind byte, a 16-bit path length, the path and a rest that depends on the kind:
  // 16 class id bytes for kind 1, a 32-bit length and the data for kinds 2 and 7. For example,
  // kind 2 with path "a/b" and data "xyz" takes 1 + 2 + 3 + 4 + 3 = 13 bytes.
  return as_bytes(test::bytes({kind}) + test::le16(static_cast<std::uint16_t>(path.size())) + std::string(path) +
                  std::string(rest));
}

// Puts the records back to back after the 8-byte signature. No record count is stored, so a reader
// knows it is done only when the bytes run out, and the signature alone is a valid empty image.
Bytes image_of(std::initializer_list<Bytes> records) {
  Bytes image = as_bytes("VORNAAF1");
  for (const auto& r : records) image.insert(image.end(), r.begin(), r.end());
  return image;
}

TEST(AafBaseline, ReadsRecordsAndRefusesDamage) {
  EXPECT_TRUE(read_baseline_image(as_bytes("VORNAAF1"))->empty());
  const auto good =
      read_baseline_image(image_of({record(1, "", std::string(16, '\x07')), record(2, "a/b", test::le32(3) + "xyz"),
                                    record(7, "c", test::le32(0))}));
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->size(), 3u);
  EXPECT_EQ((*good)[0].kind, ImageEntry::Kind::Storage);
  // The last of the 16 class id bytes, so the check shows that the id was read to its end and the
  // next record starts in the right place.
  EXPECT_EQ((*good)[0].class_id[15], 7);
  EXPECT_EQ((*good)[1], ImageEntry::stream("a/b", as_bytes("xyz")));
  // Kind 7 is read as a stream just like kind 2, here with no data.
  EXPECT_EQ((*good)[2].kind, ImageEntry::Kind::Stream);

  // Each image has one thing wrong. The first promises 4 data bytes and has 3, the second has 15
  // of 16 class id bytes, and in the third 0xC3 opens a two-byte UTF-8 sequence that 0x28 can't
  // continue. The fourth ends in the middle of the path length, and the last promises a path of 5
  // bytes but has 2.
  const std::vector<Bytes> damaged = {
      image_of({record(2, "a", test::le32(4) + "xyz")}),  // data one byte past the end
      image_of({record(1, "", std::string(15, '\0'))}),   // class id cut short
      image_of({record(2, "\xC3\x28", test::le32(0))}),   // invalid UTF-8
      image_of({as_bytes(test::bytes({2, 9}))}),          // fewer than three bytes
      image_of({as_bytes(test::bytes({2}) + test::le16(5) + "ab")}),
  };
  for (const auto& image : damaged) {
    const auto read = read_baseline_image(image);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(core_error_message(read.error()), "Internal error: The AAF base file is damaged.");
  }
}

TEST(AafBaseline, ShippedImageHoldsTheRootTheReferenceTableAndBothDictionaries) {
  const auto entries = read_baseline_image(aaf_baseline_image());
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, ImageEntry> by_path;
  // Lookups below use at(), which throws for a path the image lacks and so fails the test.
  for (const auto& e : *entries) by_path[e.path] = e;
  EXPECT_EQ(by_path.at("").class_id, parse_auid("b3b398a5-1c90-11d4-8053-080036210804"));
  EXPECT_EQ(by_path.at("MetaDictionary-1").class_id, parse_auid("0d010101-0225-0000-060e-2b3402060101"));
  EXPECT_EQ(by_path.at("Header-2/Dictionary-3b04").class_id, aaf_class_id(0x22));
  // The image has entries below Header-2 but none for Header-2 itself. In a written file that
  // storage is there with class 0x2F, as the sample session test checks.
  EXPECT_FALSE(by_path.contains("Header-2"));
  const Bytes table = by_path.at("referenced properties").bytes;
  // The seven head bytes include the path count, 5, and the number of 16-bit values that follow,
  // 18. Those values are five property id paths, each ended by a 0: 3 + 3 + 4 + 4 + 4 = 18. A weak
  // reference's tag is an index into these paths, so their order matters: tag 2, for example, is
  // the path ending in 0x2605, the data definitions.
  Bytes expected = {0x4C, 5, 0, 18, 0, 0, 0};
  for (int pid : {1, 3, 0, 1, 4, 0, 2, 0x3B04, 0x2605, 0, 2, 0x3B04, 0x2608, 0, 2, 0x3B04, 0x2603, 0}) {
    put_le16(expected, static_cast<std::uint16_t>(pid));
  }
  EXPECT_EQ(table, expected);
  for (const char* set :
       {"DataDefinitions-2605", "Containe-nitions-2608", "CodecDefinitions-2607", "Operatio-nitions-2603"}) {
    // A set has its index stream even when it holds nothing, as the codec definitions do further
    // down.
    EXPECT_TRUE(by_path.contains(std::string("Header-2/Dictionary-3b04/") + set + " index")) << set;
  }

  // The keys of a set, from its index stream (16-byte keys after a 15-byte head, 24 bytes an element).
  const auto keys_of = [&](const std::string& index) {
    std::set<Auid> keys;
    const Bytes& b = by_path.at(index).bytes;
    // Byte 14 of the head is the key size. The 24-byte step below is right only for 16-byte keys,
    // so another size has to fail here.
    EXPECT_EQ(b.at(14), 16);
    for (std::uint32_t i = 0; i < get_le32(b, 0); ++i) {
      Auid key{};
      // Each element has 8 bytes before its key, so the key of element 0 starts at 15 + 8 = 23 and
      // that of element 1 at 47.
      std::copy_n(b.begin() + 15 + 24 * i + 8, 16, key.begin());
      keys.insert(key);
    }
    return keys;
  };
  const auto classes = keys_of("MetaDictionary-1/ClassDefinitions-3 index");
  const auto types = keys_of("MetaDictionary-1/TypeDefinitions-4 index");
  std::size_t properties = 0;
  for (const auto& [path, entry] : by_path) {
    // Each class that has properties of its own keeps them in a set, whose index starts with the
    // element count. A class without such an index adds nothing to the sum.
    if (path.starts_with("MetaDictionary-1/ClassDefinitions-3{") && path.ends_with("/Properties-9 index")) {
      properties += get_le32(entry.bytes, 0);
    }
  }
  // These totals pin the shipped image exactly, so adding or dropping a definition there means
  // changing them too. Keys were gathered in a std::set, so a duplicate key would also make the
  // class or type total fall short.
  EXPECT_EQ(classes.size(), 60u);
  EXPECT_EQ(properties, 167u);
  EXPECT_EQ(types.size(), 99u);
  // Every class our files hold, with the ancestors a reader walks, by the object model's class numbers.
  for (int number : {0x01, 0x02, 0x03, 0x09, 0x0A, 0x0F, 0x10, 0x11, 0x14, 0x18, 0x1A, 0x1B, 0x1C, 0x20, 0x22,
                     0x24, 0x25, 0x2C, 0x2F, 0x30, 0x31, 0x32, 0x34, 0x35, 0x36, 0x37, 0x38, 0x3B, 0x49, 0x4A}) {
    EXPECT_TRUE(classes.contains(aaf_class_id(static_cast<std::uint8_t>(number)))) << number;
  }
  EXPECT_TRUE(classes.contains(parse_auid("0d010101-0225-0000-060e-2b3402060101")));  // MetaDictionary
  for (const char* type : {"01010100-0000-0000-060e-2b3401040101",                    // UInt8
                           "01030100-0000-0000-060e-2b3401040101",                    // AUID
                           "01030200-0000-0000-060e-2b3401040101",                    // the mob id
                           "01012002-0000-0000-060e-2b3401040101"}) {                 // LengthType
    EXPECT_TRUE(types.contains(parse_auid(type))) << type;
  }

  const std::string dictionary = "Header-2/Dictionary-3b04/";
  const auto data = keys_of(dictionary + "DataDefinitions-2605 index");
  EXPECT_EQ(data.size(), 13u);
  EXPECT_TRUE(data.contains(parse_auid("01030202-0200-0000-060e-2b3404010101")));  // DataDef_Sound
  EXPECT_TRUE(data.contains(parse_auid("01030201-0100-0000-060e-2b3404010101")));  // DataDef_Timecode
  EXPECT_TRUE(
      keys_of(dictionary + "Containe-nitions-2608 index").contains(parse_auid("4313b571-d8ba-11d2-809b-006008143e6f")));
  EXPECT_TRUE(keys_of(dictionary + "CodecDefinitions-2607 index").empty());
  EXPECT_EQ(keys_of(dictionary + "Operatio-nitions-2603 index"),
            std::set<Auid>{parse_auid("6b46dd7a-132d-4856-ab21-8b751d8462ec")});
  // The set was just shown to hold one definition, which is the one stored as element {0}.
  const auto combiner = properties_of(by_path.at(dictionary + "Operatio-nitions-2603{0}/properties").bytes);
  EXPECT_EQ(text_of(combiner.at(0x1B02).value), "Audio Channel Combiner");
  EXPECT_EQ(combiner.at(0x1E06).value, bytes_of_auid("0d010102-0101-0100-060e-2b3404010101"));
  EXPECT_EQ(get_le32(combiner.at(0x1E07).value, 0), 1u);
  EXPECT_EQ(combiner.at(0x1E02).value, Bytes{0});

  // UsageType lists Usage_TopLevel, which every composition names.
  bool usage_found = false;
  for (const auto& [path, entry] : by_path) {
    // The element number of a type says nothing about which type it is, so every type definition's
    // properties are read and matched by name.
    if (!path.starts_with("MetaDictionary-1/TypeDefinitions-4{") || !path.ends_with("}/properties")) continue;
    const auto props = properties_of(entry.bytes);
    if (text_of(props.at(0x0006).value) != "UsageType") continue;
    // Compares the whole value, so the test also fails if the type lists a second usage. If no
    // type has this name, the flag stays false.
    usage_found = props.at(0x0020).value == bytes_of_auid("0d010102-0101-0700-060e-2b3404010101");
  }
  EXPECT_TRUE(usage_found);
}

// ---- WAV summaries ----

std::string fmt_chunk() { return test::riff_chunk("fmt ", test::fmt_body(1, 2, 48000, 6, 24)); }

TEST(AafWavSummary, FirstTwelveBytesAndTheFormatChunkWhereverItLies) {
  test::TempDir dir;
  const std::string plain = test::wav_file(fmt_chunk() + test::riff_chunk("data", "abcdef"));
  auto summary = read_wav_summary(dir.write("plain.wav", plain));
  ASSERT_TRUE(summary.has_value());
  // The first 12 bytes are copied as they are, so the size field in them is still that of the
  // whole file, while the data chunk is left out.
  EXPECT_EQ(*summary, as_bytes(plain.substr(0, 12) + fmt_chunk()));

  // A big odd-sized chunk first pushes the format chunk past the first 4 KiB.
  const std::string late = test::wav_file(test::riff_chunk("JUNK", std::string(5001, 'j')) + fmt_chunk());
  // With the pad byte RIFF puts after an odd-sized chunk, the format chunk starts at 12 + 8 + 5001
  // + 1 = 5022. A reader that forgot the pad byte would look for the next chunk one byte early.
  summary = read_wav_summary(dir.write("late.wav", late));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, as_bytes(late.substr(0, 12) + fmt_chunk()));

  const std::string rf64 =
      test::riff_file("WAVE", test::riff_chunk("ds64", std::string(28, '\0')) + fmt_chunk(), "RF64");
  summary = read_wav_summary(dir.write("big.wav", rf64));
  ASSERT_TRUE(summary.has_value());
  // The summary keeps the RF64 tag in its first four bytes, but the ds64 chunk in front of the
  // format chunk is left out.
  EXPECT_EQ(*summary, as_bytes(rf64.substr(0, 12) + fmt_chunk()));
}

TEST(AafWavSummary, RefusesFilesItCannotLink) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"short.wav", "RIFF\4\0\0\0WAV"},
      {"aiff.wav", test::riff_file("AIFF", fmt_chunk(), "FORM")},
      {"nofmt.wav", test::wav_file(test::riff_chunk("data", "abcd"))},
  };
  for (const auto& [name, bytes] : refused) {
    const auto path = dir.write(name, bytes);
    const auto summary = read_wav_summary(path);
    ASSERT_FALSE(summary.has_value()) << name;
    // The message carries the path, so it tells which of a session's files is refused.
    EXPECT_EQ(core_error_message(summary.error()), path.string() + " isn't a WAV file Vorn can link.");
  }
  const auto missing = read_wav_summary(dir / "missing.wav");
  ASSERT_FALSE(missing.has_value());
  // A file that can't be opened is reported as an Io error, apart from one that was read and
  // turned out not to be a usable WAV.
  EXPECT_TRUE(missing.error().is<error::Io>());
}

// The suffix is taken off as often as it ends the name and stays when other text follows it, so a
// name that is nothing but the suffix becomes empty.
TEST(AafSession, CompositionNameAndStartUnits) {
  EXPECT_EQ(aaf_composition_name("Mix (Vorn Audio) (Vorn Audio)"), "Mix");
  EXPECT_EQ(aaf_composition_name("Mix (Vorn Audio) v2"), "Mix (Vorn Audio) v2");
  EXPECT_EQ(aaf_composition_name(" (Vorn Audio)"), "");
  EXPECT_EQ(aaf_start_units(1.5, 48000), 72000u);
  EXPECT_EQ(aaf_start_units(0.5 / 48000, 48000), 1u);  // halves away from zero
  // Negative and NaN positions both give 0, so a clip can't start before the session does.
  EXPECT_EQ(aaf_start_units(-2, 48000), 0u);
  EXPECT_EQ(aaf_start_units(std::nan(""), 48000), 0u);
  // 1e30 seconds would be 4.8e34 units, far above the 64-bit maximum of about 1.8e19. Converting
  // such a double to an integer is undefined in C++, so the result has to be capped before the
  // conversion.
  EXPECT_EQ(aaf_start_units(1e30, 48000), std::numeric_limits<std::uint64_t>::max());
}

// The fixed edit rate of 48000 is what the frame counts and timecode lengths expected below are
// worked out from.
AafSessionInfo info_with(std::vector<AafClip> clips, bool combine = false) {
  AafSessionInfo info;
  info.name = "Song";
  info.clips = std::move(clips);
  info.session_key = "/out|1";
  info.version_text = "0.1.0";
  info.edit_rate = 48000;
  info.combine_channels = combine;
  return info;
}

// Frames come before start, and both are plain 64-bit counts, so swapping them still compiles.
// Clips that don't name a url share the same one, which the mob id test relies on.
AafClip clip(std::string name, std::uint64_t frames, std::uint64_t start, std::uint16_t channels,
             std::string url = "file:///a.wav") {
  return AafClip{std::move(name), std::move(url), {}, frames, start, channels};
}

// Relies on the slots being a mob's first child reference and the segment a slot's first. `slot`
// counts from 0, while the stored slot ids start at 1. The result points into `mob`, so the caller
// has to keep the list from aaf_mobs alive while using it.
const AafObject& slot_segment(const AafObject& mob, std::size_t slot) {
  return mob.children[0].objects.at(slot).children[0].objects[0];
}

TEST(AafSession, WithoutTracksOnlyTheCompositionAndItsTimecode) {
  const auto mobs = aaf_mobs(info_with({}));
  ASSERT_EQ(mobs.size(), 1u);
  const AafObject& composition = mobs[0].second;
  EXPECT_EQ(composition.class_id, aaf_class_id(0x35));
  ASSERT_EQ(composition.children[0].objects.size(), 1u);
  const auto slot = properties_of(composition.children[0].objects[0]);
  EXPECT_EQ(get_le32(slot.at(0x4801).value, 0), 1u);
  EXPECT_EQ(text_of(slot.at(0x4802).value), "Timecode");
  // An empty session still gets a timecode of length 1, not 0.
  EXPECT_EQ(i64_of(properties_of(slot_segment(composition, 0)).at(0x0202).value), 1);
}

TEST(AafSession, ClipsStartAfterAFillerAndMultichannelFollowsTheTarget) {
  const auto mobs = aaf_mobs(info_with({clip("Kick", 48001, 0, 0), clip("Bass", 1000, 72000, 2)}, true));
  // The composition comes first, followed by three mobs for each clip in clip order: 1 + 2 * 3 =
  // 7. Mobs 1 to 3 therefore belong to Kick.
  ASSERT_EQ(mobs.size(), 7u);
  const AafObject& composition = mobs[0].second;
  // Kick: no filler, one source clip to slot 1 of its master mob; channels 0 gives one slot per mob.
  const AafObject& kick = slot_segment(composition, 0);
  ASSERT_EQ(kick.children[0].objects.size(), 1u);
  EXPECT_EQ(kick.children[0].objects[0].class_id, aaf_class_id(0x11));
  for (std::size_t m = 1; m <= 3; ++m) EXPECT_EQ(mobs[m].second.children[0].objects.size(), 1u);
  // Bass: a filler of 72,000 then a channel combiner over slots 1 and 2.
  const AafObject& bass = slot_segment(composition, 1);
  // The sequence's length counts the filler too: 72,000 + 1,000.
  EXPECT_EQ(i64_of(properties_of(bass).at(0x0202).value), 73000);
  ASSERT_EQ(bass.children[0].objects.size(), 2u);
  EXPECT_EQ(i64_of(properties_of(bass.children[0].objects[0]).at(0x0202).value), 72000);
  const AafObject& group = bass.children[0].objects[1];
  EXPECT_EQ(group.class_id, aaf_class_id(0x0A));
  ASSERT_EQ(group.children[0].objects.size(), 2u);
  // The second input of the combiner reads slot 2 of the master mob, the right place for the
  // second channel.
  EXPECT_EQ(get_le32(properties_of(group.children[0].objects[1]).at(0x1102).value, 0), 2u);
  // Timecode over 73,000 frames at 48 kHz: ceil(38.02).
  EXPECT_EQ(i64_of(properties_of(slot_segment(composition, 2)).at(0x0202).value), 39);
  // Without combining, the stereo clip goes through its first channel only.
  const auto single = aaf_mobs(info_with({clip("Bass", 1000, 0, 2)}, false));
  // `single` is a named variable because this reference points into it.
  const AafObject& first_only = slot_segment(single[0].second, 0).children[0].objects[0];
  EXPECT_EQ(first_only.class_id, aaf_class_id(0x11));
  EXPECT_EQ(get_le32(properties_of(first_only).at(0x1102).value, 0), 1u);
  // 48,001 frames: 25.0005 timecode frames round up to 26.
  const auto timecode = aaf_mobs(info_with({clip("Kick", 48001, 0, 1)}));
  // Timecode runs at 25 frames a second, so 48,001 * 25 / 48,000 = 25.0005. Rounding down would
  // leave the last sample outside the timecode. With one clip in slot 0, the timecode is slot 1.
  EXPECT_EQ(i64_of(properties_of(slot_segment(timecode[0].second, 1)).at(0x0202).value), 26);
}

TEST(AafSession, TracksOfTheSameFileGetTheirOwnMobIds) {
  // The two clips share url, length, start and channel count and differ only in name and place in
  // the list, yet none of their mobs may share an id.
  const auto mobs = aaf_mobs(info_with({clip("A", 10, 0, 1), clip("B", 10, 0, 1)}));
  std::set<MobId> ids;
  for (const auto& [id, mob] : mobs) {
    ids.insert(id);
    // The id paired with a mob has to equal the one stored inside it, since source clips find
    // their mob by the stored id.
    EXPECT_EQ(properties_of(mob).at(0x4401).value, Bytes(id.begin(), id.end()));
  }
  EXPECT_EQ(ids.size(), 7u);
}

// ---- the written file ----

struct WrittenFile {
  // Storages and streams share this map, keyed by path, with the root under "". A vector or set
  // called X appears as the stream "X index" beside its elements "X{0}", "X{1}" and so on,
  // numbered in hex.
  std::map<std::string, CompoundNode> tree;

  Properties at(const std::string& storage) const { return properties_of(tree.at(storage + "/properties").bytes); }
  // Every strong reference names a storage that is there, with every element of its vector or set.
  void expect_strong_references_resolve() const {
    for (const auto& [path, node] : tree) {
      // The root's own stream is called just "properties" and is passed over, so the walk covers
      // the storages below the root.
      if (!path.ends_with("/properties") || path == "properties") continue;
      const std::string storage = path.substr(0, path.size() - std::string("/properties").size());
      for (const auto& [pid, property] : properties_of(node.bytes)) {
        // Worked out for every property, but it names a storage only for the strong reference
        // forms tested below. For other forms it is ignored.
        const std::string child = storage + "/" + text_of(property.value);
        // Form 0x22 is a single strong reference, and its value is the name of one child storage.
        if (property.form == 0x22) {
          EXPECT_TRUE(tree.contains(child) && tree.at(child).storage) << child;
        } else if (property.form == 0x32 || property.form == 0x3A) {
          // Forms 0x32 and 0x3A are the vector and the set, whose index stream starts with the
          // element count. A failed ASSERT returns from this function only: the remaining
          // references go unchecked, but the calling test runs on.
          ASSERT_TRUE(tree.contains(child + " index")) << child;
          const std::uint32_t count = get_le32(tree.at(child + " index").bytes, 0);
          for (std::uint32_t i = 0; i < count; ++i) {
            // Elements have to be numbered from 0 without gaps, in hex, so the eleventh is {a}.
            // The tripled braces in the format string print one literal pair around the number.
            EXPECT_TRUE(tree.contains(fmt::format("{}{{{:x}}}/properties", child, i))) << child << " " << i;
          }
        } else if (property.form == 0x02) {
          // Form 0x02 is a weak reference: a 2-byte tag, 3 further bytes and the 16-byte key of
          // its target, 21 in all.
          EXPECT_EQ(property.value.size(), 21u);
          const std::uint16_t tag = get_le16(property.value, 0);
          EXPECT_LT(tag, 5) << path;  // the five collections of the referenced-properties table
        }
      }
    }
  }
};

TEST(AafWriter, SampleSessionReadsBackWithEveryTrackItsFileStartAndLength) {
  test::TempDir dir;
  BuildPlan session = test::small_session();
  session.daw = Daw::Reaper;
  std::filesystem::create_directories(dir / "Audio");
  for (const auto& item : session.items) {
    const std::uint16_t channels = item.channels;
    const auto align = static_cast<std::uint16_t>(3 * channels);
    // 24-bit samples take 3 bytes a channel, so a stereo frame is 6 bytes. The data chunk holds a
    // single frame, because the lengths checked later are compared with the plan's item.frames and
    // not with this audio.
    dir.write(item.file, test::wav_file(test::riff_chunk("fmt ", test::fmt_body(1, channels, 48000, align, 24)) +
                                        test::riff_chunk("data", std::string(align, '\0'))));
  }
  const auto output = dir / "Song.aaf";
  // The files are read from the temporary folder, while the links have to point below /music/Song.
  // Keeping the two apart lets the locator check notice if one is used for the other.
  ASSERT_TRUE(write_aaf(session, dir.path(), "/music/Song", output).has_value());
  std::ifstream in(output, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto tree = test::read_compound(bytes);
  ASSERT_TRUE(tree.has_value());
  const WrittenFile file{*tree};

  EXPECT_EQ(file.tree.at("").class_id, aaf_root_class_id());
  EXPECT_EQ(file.tree.at("Header-2").class_id, aaf_class_id(0x2F));
  EXPECT_EQ(file.tree.at("referenced properties").bytes.size(), 7u + 2 * 18);
  const std::string mobs = "Header-2/Content-3b03/Mobs-1901";
  // A 15-byte head, then 40 bytes a mob: 8 bytes and a 32-byte mob id. Sixteen mobs are one
  // composition and three for each of five tracks.
  EXPECT_EQ(file.tree.at(mobs + " index").bytes.size(), 15u + 40 * 16);  // the composition and 3 per track
  // A vector's index has a 12-byte head and 4 bytes an element, so 16 bytes mean one
  // identification.
  EXPECT_EQ(file.tree.at("Header-2/Identifi-ionList-3b06 index").bytes.size(), 16u);
  file.expect_strong_references_resolve();

  const std::string composition = mobs + "{0}";
  EXPECT_EQ(text_of(file.at(composition).at(0x4402).value), "Song");
  // Mob ids in the set, by id, to follow source clips.
  std::map<Bytes, std::string> mob_by_id;
  for (int m = 0; m < 16; ++m) {
    const std::string path = fmt::format("{}{{{:x}}}", mobs, m);
    // Source clips name their target by mob id and not by path, so this map is what lets the loop
    // below step from one mob to the next.
    mob_by_id[file.at(path).at(0x4401).value] = path;
  }
  for (std::size_t i = 0; i < session.items.size(); ++i) {
    const BuildItem& item = session.items[i];
    const std::string slot = fmt::format("{}/Slots-4403{{{:x}}}", composition, i);
    EXPECT_EQ(text_of(file.at(slot).at(0x4802).value), item.name);
    const std::string sequence = slot + "/Segment-4803";
    const std::uint64_t start = aaf_start_units(item.position_secs, 48000);
    // The sequence runs from the session's start to the clip's end, so its length is the filler
    // plus the clip.
    EXPECT_EQ(static_cast<std::uint64_t>(i64_of(file.at(sequence).at(0x0202).value)), start + item.frames);
    // The clip comes after the filler if there is one. A start of 1.5 seconds gives 72,000 units
    // of filler in {0} and the clip in {1}, while a start of 0 puts the clip in {0}.
    const std::string last = fmt::format("{}/Components-1001{{{}}}", sequence, start > 0 ? 1 : 0);
    if (start > 0) {
      EXPECT_EQ(static_cast<std::uint64_t>(i64_of(file.at(sequence + "/Components-1001{0}").at(0x0202).value)), start);
    }
    const auto source_clip = file.at(last);
    EXPECT_EQ(static_cast<std::uint64_t>(i64_of(source_clip.at(0x0202).value)), item.frames);
    // master mob -> file source mob -> its WAVE descriptor's locator
    const std::string master = mob_by_id.at(source_clip.at(0x1101).value);
    EXPECT_EQ(text_of(file.at(master).at(0x4402).value), item.name);
    const auto master_clip = file.at(master + "/Slots-4403{0}/Segment-4803/Components-1001{0}");
    const std::string source = mob_by_id.at(master_clip.at(0x1101).value);
    const std::string descriptor = source + "/EssenceDescription-4701";
    EXPECT_EQ(file.tree.at(descriptor).class_id, aaf_class_id(0x2C));
    EXPECT_EQ(text_of(file.at(descriptor + "/Locator-2f01{0}").at(0x4001).value),
              file_url(std::filesystem::path("/music/Song") / item.file));
    // The stored summary is the 12-byte file head, the 8-byte chunk header and the 16-byte format
    // body, 36 bytes in all.
    EXPECT_EQ(file.at(descriptor).at(0x3801).value.size(), 12u + 8 + 16);
  }
}

// The sample session written as an AAF, read back by path.
std::map<std::string, CompoundNode> written_sample(const test::TempDir& dir) {
  BuildPlan session = test::small_session();
  std::filesystem::create_directories(dir / "Audio");
  for (const auto& item : session.items) {
    const auto align = static_cast<std::uint16_t>(3 * item.channels);
    dir.write(item.file, test::wav_file(test::riff_chunk("fmt ", test::fmt_body(1, item.channels, 48000, align, 24)) +
                                        test::riff_chunk("data", std::string(align, '\0'))));
  }
  const auto output = dir / "Song.aaf";
  EXPECT_TRUE(write_aaf(session, dir.path(), "/music/Song", output).has_value());
  std::ifstream in(output, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // If the file can't be read back the map is empty, so callers have to check for that before they
  // look anything up.
  return test::read_compound(bytes).value_or(std::map<std::string, CompoundNode>{});
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(AafWriter, EveryObjectAgreesWithTheFilesOwnMetaDictionary) {
  test::TempDir dir;
  const auto tree = written_sample(dir);
  ASSERT_FALSE(tree.empty());
  const auto problems = test::aaf_model_problems(tree);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// Each fault, put into a sound file, is found: the check above can fail.
TEST(AafWriter, TheMetaDictionaryCheckFindsEachKindOfFault) {
  test::TempDir dir;
  const auto sound = written_sample(dir);
  ASSERT_FALSE(sound.empty());
  const std::string header = "Header-2/properties";
  std::string descriptor;
  // Looked up by class, because the element number of the mob that holds the descriptor isn't
  // known here. If several match, the last one is kept, and any of them would do.
  for (const auto& [path, node] : sound) {
    if (node.storage && node.class_id == aaf_class_id(0x2C)) descriptor = path + "/properties";
  }
  ASSERT_TRUE(sound.contains(descriptor));
  std::string timecode;
  for (const auto& [path, node] : sound) {
    if (node.storage && node.class_id == aaf_class_id(0x14)) timecode = path + "/properties";
  }
  ASSERT_TRUE(sound.contains(timecode));
  const std::string first_segment = "Header-2/Content-3b03/Mobs-1901{0}/Slots-4403{0}/Segment-4803";
  // Erasing a path that isn't there does nothing, so the case that removes this stream would make
  // no fault if the path were wrong.
  ASSERT_TRUE(sound.contains(first_segment + "/properties"));
  // Finds the value of `pid` in a properties stream and hands its bytes to `change`.
  const auto edit_value = [](Bytes& stream, std::uint16_t pid,
                             const std::function<void(std::uint8_t*, std::size_t)>& change) {
    // A properties stream is a 4-byte head with the count at offset 2, a 6-byte entry for each
    // property (pid, form, size) and then the values in entry order. With three properties the
    // values start at 4 + 18 = 22, and each one begins where the sizes before it add up to.
    const std::size_t count = get_le16(stream, 2);
    std::size_t value_at = 4 + 6 * count;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = get_le16(stream, 4 + 6 * i + 4);
      // The change is made in place and the size entry isn't touched, so `change` may alter bytes
      // but not the value's length.
      if (get_le16(stream, 4 + 6 * i) == pid) return change(stream.data() + value_at, size);
      value_at += size;
    }
    FAIL() << "no pid " << pid;
  };
  const auto set_le16 = [](Bytes& stream, std::size_t at, std::uint16_t v) {
    stream[at] = static_cast<std::uint8_t>(v);
    stream[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // Rewrites the pid (field 0) or stored form (field 2) in the header entry of `pid` in a properties stream.
  const auto relabel = [&](Bytes& stream, std::uint16_t pid, std::size_t field, std::uint16_t value) {
    const std::size_t count = get_le16(stream, 2);
    for (std::size_t i = 0; i < count; ++i) {
      // Only the entry is rewritten. The value and its size stay, so the old bytes are then read
      // under the new pid or form.
      if (get_le16(stream, 4 + 6 * i) == pid) return set_le16(stream, 4 + 6 * i + field, value);
    }
    FAIL() << "no pid " << pid;
  };
  // `fault` labels the case when it fails, `found` is a piece of the message the check has to
  // give, and `make` does the damage.
  struct Case {
    std::string fault;
    std::string found;
    std::function<void(std::map<std::string, CompoundNode>&)> make;
  };
  // Offsets in the cases follow the stream layouts. Byte 4 of a properties stream is the pid of
  // its first entry, byte 8 of a weak reference lies inside the key that starts at 5, and byte 23
  // of a set index is the first byte of the first key (15 + 8). A property is left out by renaming
  // its pid to 0x7FFE, which keeps the rest of the stream well formed.
  const std::vector<Case> cases = {
      {"a pid no class defines", "pid 0x7777 isn't defined for Preface",
       [&](auto& t) { set_le16(t[header].bytes, 4, 0x7777); }},
      {"a weak reference to no container", "ContainerFormat points at nothing",
       [&](auto& t) { edit_value(t[descriptor].bytes, 0x3004, [](std::uint8_t* v, std::size_t) { v[8] ^= 0xFF; }); }},
      {"a stored form the type doesn't call for", "is stored as 0x82, its type calls for 0x02",
       [&](auto& t) { relabel(t[descriptor].bytes, 0x3004, 2, 0x82); }},
      {"a value the size of no type", "Preface.LinkedGenerationID is 8 bytes, its type AUID takes 16",
       // The Header's 8-byte time stamp relabelled as a property whose type is a 16-byte AUID.
       [&](auto& t) { relabel(t[header].bytes, 0x3B02, 0, 0x0102); }},
      {"an object of an undefined class", "Header-2/Content-3b03: its class",
       [&](auto& t) { t["Header-2/Content-3b03"].class_id[3] ^= 0x40; }},
      {"a required property left out", "the required CompositionPackage.PackageID (0x4401) is missing",
       [&](auto& t) { relabel(t["Header-2/Content-3b03/Mobs-1901{0}/properties"].bytes, 0x4401, 0, 0x7FFE); }},
      {"a set key that isn't the element's own", "its set key isn't its own key property",
       [&](auto& t) { t["Header-2/Dictionary-3b04/DataDefinitions-2605 index"].bytes[23] ^= 0x01; }},
      {"a weak reference into the wrong collection", "its tag names another collection than its type targets",
       [&](auto& t) {
         // The container reference turned into a reference to DataDef_Sound among the data definitions.
         edit_value(t[descriptor].bytes, 0x3004, [](std::uint8_t* v, std::size_t) {
           // Tag 2 selects the data definitions in the referenced-properties table, and the key
           // written next exists there. The reference therefore still finds a target, and the
           // fault is that it's in the wrong collection.
           v[0] = 2;
           // Hides the outer `sound`, the tree of the written file, inside this lambda.
           const Auid sound = parse_auid("01030202-0200-0000-060e-2b3404010101");
           std::copy(sound.begin(), sound.end(), v + 5);
         });
       }},
      {"an object without its properties", "a storage without a properties stream",
       [&](auto& t) { t.erase(first_segment + "/properties"); }},
      {"an index cut short", "Mobs-1901: set index of the wrong size",
       [&](auto& t) { t["Header-2/Content-3b03/Mobs-1901 index"].bytes.resize(2); }},
      {"a value its enumeration doesn't list", "holds 7, which Boolean doesn't list",
       [&](auto& t) { edit_value(t[timecode].bytes, 0x1503, [](std::uint8_t* v, std::size_t) { v[0] = 7; }); }},
      {"a usage no one defined", "holds a value UsageType doesn't list",
       [&](auto& t) {
         edit_value(t["Header-2/Content-3b03/Mobs-1901{0}/properties"].bytes, 0x4408,
                    [](std::uint8_t* v, std::size_t) { v[0] ^= 0xFF; });
       }},
      {"a record's member keys of another size", "a weak-reference index of the wrong shape",
       [&](auto& t) {
         for (auto& [path, node] : t) {
           if (path.ends_with("/MemberTypes-1c index")) {
             // Byte 8 of a weak-reference index is its key size, unlike a strong set's index,
             // where it is byte 14. One damaged index is enough, so the loop stops at the first.
             node.bytes[8] = 32;
             break;
           }
         }
       }},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so faults don't add up and a message can't come from an
    // earlier case.
    auto tree = sound;
    c.make(tree);
    const auto problems = test::aaf_model_problems(tree);
    // One fault may lead to several messages, so it's enough that one of them contains the
    // expected text. The full list is printed when none does.
    const bool found = std::any_of(problems.begin(), problems.end(),
                                   [&](const std::string& p) { return p.find(c.found) != std::string::npos; });
    EXPECT_TRUE(found) << c.fault << "\n" << joined(problems);
  }
}

TEST(AafWriter, NothingIsWrittenWhenAFileCannotBeLinked) {
  test::TempDir dir;
  BuildPlan session = test::small_session();
  const auto output = dir / "Song.aaf";
  // None of the session's audio files were put into the folder, so reading the first one fails.
  const auto written = write_aaf(session, dir.path(), dir.path(), output);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is<error::Io>());
  // A failed export must not leave a partial file at the output path, so the links have to be
  // checked before the file is created or the file removed again.
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace vorn::daw
