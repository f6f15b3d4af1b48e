/*
 * Builds ID3v2 tags byte by byte, parses them with parse_id3_tag and compares the frame list it
 * gives, whose bodies are held in version 2.4 form. read_id3_frames turns such a list into Tags,
 * write_id3_frames edits one in place, and build_id3_tag turns it back into bytes, so several
 * tests go round the whole circle and parse the result again. keep_id3_frame divides the frames a
 * rewrite carries over from those the fields replace. Many tests are tables run by one loop, and
 * one goes through files on disk with read_mp3_tags and write_mp3_tags. The string helpers at the
 * top are all that the tests share, apart from the support headers.
 */
#include "core/tags/id3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/bytes.hpp"
#include "tests/support/id3_tags.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

using test::be32;
using test::bytes;
using test::frame_v3;
using test::frame_v4;
using test::id3_tag;
using test::sync_safe;
using test::zeros;

// Copies by length, so NUL bytes inside the view survive; frame bodies depend on that for their
// separators.
Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A text body of encoding byte 3 (UTF-8).
std::string utf8(std::string_view text) { return "\x03" + std::string(text); }
// Body of a user text frame: encoding byte, description, NUL, value. The NUL is added as a counted
// one-character string because a plain literal would end at it. No terminator follows the value.
std::string txxx(std::string_view description, std::string_view value) {
  return utf8(description) + std::string(1, '\0') + std::string(value);
}
// Body of a comment frame. The language goes in unpadded and has no terminator, so pass exactly
// three letters or the description starts at the wrong byte.
std::string comm(std::string_view language, std::string_view description, std::string_view text) {
  return "\x03" + std::string(language) + std::string(description) + std::string(1, '\0') + std::string(text);
}

// UTF-16 units of ASCII text.
std::string utf16be(std::string_view ascii) {
  // No byte order mark and no terminator are added; a caller that needs them joins them on. The
  // braces build a two-character string that includes the zero byte.
  std::string out;
  for (const char c : ascii) out += std::string{'\0', c};
  return out;
}
// UTF-16 little-endian units of ASCII text.
std::string utf16le(std::string_view ascii) {
  std::string out;
  // Same as the big-endian helper with the two bytes swapped, so 'A' gives 41 00 here and 00 41
  // there. This works for ASCII alone, as the high byte is fixed at zero.
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// The body must already hold its encoding byte where the frame type has one; nothing is added to
// it here.
Id3Frame frame(std::string_view id, std::string_view body) { return id3_frame(id, to_bytes(body)); }

using FrameView = std::vector<std::pair<std::string, std::string>>;
// Reduces frames to id and body as strings, so a mismatch prints readably. kept_flags is left out:
// a test that cares about flags has to check them itself.
FrameView view(const std::vector<Id3Frame>& frames) {
  FrameView out;
  for (const auto& f : frames) out.emplace_back(std::string(f.id_text()), to_string(f.body));
  return out;
}

// Frames that can be fully undone come out as bare bodies. The third argument of frame_v3 and
// frame_v4 is the format flag byte, and its bits differ by version: 2.3 uses 0x80 compressed, 0x40
// encrypted, 0x20 grouped, while 2.4 uses 0x40 grouped, 0x08 compressed, 0x04 encrypted, 0x02
// unsynchronised, 0x01 data length present.
TEST(Id3Parse, ReadsFramesUndoingEachVersionsTransformations) {
  struct Case {
    const char* name;
    std::string tag;
    FrameView frames;
  };
  // Unsynchronisation puts a zero after an FF that would otherwise look like an audio sync, so the
  // four stored bytes FF 00 E0 01 stand for the three in plain_ff. Undoing it twice or not at all
  // changes the body, which is what these cases detect.
  const std::string synced_ff = bytes({0xFF, 0x00, 0xE0, 0x01});
  const std::string plain_ff = bytes({0xFF, 0xE0, 0x01});
  // Sizes are the subtle part. Under whole-tag unsynchronisation a 2.3 frame states its size after
  // undoing, hence be32(3) ahead of four stored bytes, spelled by hand because frame_v3 would
  // count four. A 2.3 extended header of length 6 takes 4 + 6 = 10 bytes, but a 2.4 one of length
  // 6 takes 6 in all, its own four included. The compressed "Zipped" text states 7: the encoding
  // byte plus six letters. The 200-byte body has size byte C8, whose high bit no sync-safe number
  // may set.
  const Case cases[] = {
      {"2.3 years take their 2.4 names, bodies unchanged",
       id3_tag(3, 0, frame_v3("TYER", utf8("1999")) + frame_v3("TORY", utf8("1998")) + frame_v3("TIT2", utf8("A"))),
       {{"TDRC", utf8("1999")}, {"TDOR", utf8("1998")}, {"TIT2", utf8("A")}}},
      {"2.3 whole-tag unsynchronisation is undone before frames are read",
       id3_tag(3, 0x80, std::string("PRIV") + be32(3) + zeros(2) + synced_ff + frame_v3("TIT2", utf8("B"))),
       {{"PRIV", plain_ff}, {"TIT2", utf8("B")}}},
      {"2.4 tag flag: every frame's body is unsynchronised, its header is not, and a frame flagged too is undone once",
       id3_tag(4, 0x80, frame_v4("PRIV", synced_ff) + frame_v4("TIT2", utf8("B")) + frame_v4("PRIV", synced_ff, 0x02)),
       {{"PRIV", plain_ff}, {"TIT2", utf8("B")}, {"PRIV", plain_ff}}},
      {"2.3 extended header: its length plus four is skipped",
       id3_tag(3, 0x40, be32(6) + zeros(6) + frame_v3("TIT2", utf8("C"))),
       {{"TIT2", utf8("C")}}},
      {"2.4 extended header: its sync-safe length counts itself",
       id3_tag(4, 0x40, sync_safe(6) + bytes({1, 0}) + frame_v4("TIT2", utf8("D"))),
       {{"TIT2", utf8("D")}}},
      {"2.4 group byte, data length indicator and unsynchronisation are removed in that order",
       id3_tag(4, 0, frame_v4("PRIV", "G" + be32(3) + synced_ff, 0x40 | 0x01 | 0x02)),
       {{"PRIV", plain_ff}}},
      {"2.4 data length indicator is left on a body shorter than four bytes",
       id3_tag(4, 0, frame_v4("PRIV", "abc", 0x01)),
       {{"PRIV", "abc"}}},
      {"2.4 encrypted frames, and compressed ones that don't inflate, are kept as stored",
       id3_tag(4, 0, frame_v4("TIT2", "x", 0x08) + frame_v4("TALB", "y", 0x04) + frame_v4("TPE1", utf8("E"))),
       {{"TIT2", "x"}, {"TALB", "y"}, {"TPE1", utf8("E")}}},
      {"2.3 encrypted frames are kept, compressed ones too short for their size are dropped, group bytes removed",
       id3_tag(3, 0,
               frame_v3("TIT2", "x", 0x80) + frame_v3("TALB", "y", 0x40) + frame_v3("TPE1", "g" + utf8("F"), 0x20)),
       {{"TALB", "y"}, {"TPE1", utf8("F")}}},
      {"2.4 compressed frames are inflated after their group byte and data length",
       id3_tag(4, 0,
               frame_v4("TALB", sync_safe(7) + test::zlib_compressed(utf8("Zipped")), 0x08 | 0x01) +
                   frame_v4("PRIV", "G" + sync_safe(3) + test::zlib_compressed(plain_ff), 0x40 | 0x08 | 0x01)),
       {{"TALB", utf8("Zipped")}, {"PRIV", plain_ff}}},
      {"2.3 compressed frames are inflated after their decompressed size and group byte",
       id3_tag(3, 0,
               frame_v3("TALB", be32(7) + test::zlib_compressed(utf8("Zipped")), 0x80) +
                   frame_v3("PRIV", be32(3) + "G" + test::zlib_compressed(plain_ff), 0x80 | 0x20)),
       {{"TALB", utf8("Zipped")}, {"PRIV", plain_ff}}},
      {"2.3 sizes are plain big-endian, not sync-safe",
       id3_tag(3, 0, frame_v3("PRIV", std::string(200, 'p'))),
       {{"PRIV", std::string(200, 'p')}}},
      {"a body claiming more than the tag holds is cut to its end",
       id3_tag(4, 0, std::string("PRIV") + sync_safe(1000) + zeros(2) + "short"),
       {{"PRIV", "short"}}},
      {"zero padding ends the frames", id3_tag(4, 0, frame_v4("TIT2", utf8("G")) + zeros(40)), {{"TIT2", utf8("G")}}},
      {"an id outside A-Z and 0-9 ends the frames",
       id3_tag(4, 0, frame_v4("TIT2", utf8("H")) + frame_v4("Tit2", utf8("I")) + frame_v4("TALB", utf8("J"))),
       {{"TIT2", utf8("H")}}},
      {"an empty body is kept",
       id3_tag(4, 0, frame_v4("TIT2", "") + frame_v4("TALB", utf8("K"))),
       {{"TIT2", ""}, {"TALB", utf8("K")}}},
      {"bytes past the size field are not frames",
       "ID3" + bytes({4, 0, 0}) + sync_safe(static_cast<std::uint32_t>(frame_v4("TIT2", utf8("L")).size())) +
           frame_v4("TIT2", utf8("L")) + frame_v4("TALB", utf8("M")),
       {{"TIT2", utf8("L")}}},
      {"a footer is not read as frames",
       id3_tag(4, 0x10, frame_v4("TIT2", utf8("N"))) + "3DI" + bytes({4, 0, 0x10}) + sync_safe(17),
       {{"TIT2", utf8("N")}}},
  };
  for (const Case& c : cases) {
    const auto bytes_in = to_bytes(c.tag);
    const auto frames = parse_id3_tag(bytes_in);
    // Stops the test on a refused tag, since the next line dereferences the result.
    ASSERT_TRUE(frames) << c.name;
    EXPECT_EQ(view(*frames), c.frames) << c.name;
  }
}

// A frame that is encrypted or doesn't inflate can't be reduced to a plain body, so the parser
// holds its raw bytes plus kept_flags. A 2.3 frame is rearranged on the way in, because the
// builder writes 2.4 and the two versions order the bytes ahead of the data differently.
TEST(Id3Parse, FramesItCantReadAreKeptWithTheirFlagsInVersionFourLayoutAndBuiltAgainAsStored) {
  struct Case {
    const char* name;
    std::string tag;
    std::string id;
    std::uint16_t flags;  // status byte, then format byte, as version 2.4 sets them
    std::string body;     // the bytes after the header in a version 2.4 tag
  };
  // Three stored bytes standing for FF E0. The 2.3 case expects them undone, the 2.4 cases expect
  // them untouched.
  const std::string synced_ff = bytes({0xFF, 0x00, 0xE0});
  // Trace of 0x704D: the 2.3 status bits E0 move down one to 70; the format byte is grouped 40,
  // compressed 08, encrypted 04 and data length 01, together 4D. Its body turns from size, method
  // M, group G into group, method, data length. A decompressed size of 0x20000000 needs 30 bits
  // while a sync-safe number holds 28, so both the length and its 01 flag go. The literals after
  // "\x81" are split because the 'd' and 'a' of "data" are hex digits and would join the escape.
  const Case cases[] = {
      {"2.3 encrypted: the method byte stays ahead of the data",
       id3_tag(3, 0,
               frame_v3("PRIV",
                        "\x81"
                        "data",
                        0x40)),
       "PRIV", 0x0004,
       "\x81"
       "data"},
      {"2.3 encrypted and grouped: the method byte came first, the group byte goes first",
       id3_tag(3, 0, frame_v3("COMM", "MGtext", 0x40 | 0x20)), "COMM", 0x0044, "GMtext"},
      {"2.3 compressed that doesn't inflate: its decompressed size becomes a sync-safe data length",
       id3_tag(3, 0, frame_v3("GEOB", be32(300) + "junk", 0x80)), "GEOB", 0x0009, sync_safe(300) + "junk"},
      {"2.3 compressed, encrypted and grouped, status flags moved one bit down",
       id3_tag(3, 0, frame_v3("PRIV", be32(200) + "MG" + "xy", 0x80 | 0x40 | 0x20, 0x80 | 0x40 | 0x20)), "PRIV", 0x704D,
       "GM" + sync_safe(200) + "xy"},
      {"2.3 compressed with a decompressed size no sync-safe number holds: no data length",
       id3_tag(3, 0, frame_v3("GEOB", be32(0x20000000) + "junk", 0x80)), "GEOB", 0x0008, "junk"},
      {"2.3 encrypted text frame (under whole-tag unsynchronisation, undone first)",
       id3_tag(3, 0x80, "TIT2" + be32(9) + bytes({0, 0x40}) + "\x81" + synced_ff + "Hidden"), "TIT2", 0x0004,
       "\x81" + bytes({0xFF, 0xE0}) + "Hidden"},
      {"2.4 encrypted and grouped: bytes and flags unchanged", id3_tag(4, 0, frame_v4("PRIV", "GMdata", 0x44, 0x40)),
       "PRIV", 0x4044, "GMdata"},
      {"2.4 compressed with a data length, not inflating: unchanged",
       id3_tag(4, 0, frame_v4("GEOB", sync_safe(300) + "junk", 0x08 | 0x01)), "GEOB", 0x0009, sync_safe(300) + "junk"},
      {"2.4 unsynchronised and encrypted: the stored bytes, still unsynchronised",
       id3_tag(4, 0, frame_v4("COMM", synced_ff, 0x04 | 0x02)), "COMM", 0x0006, synced_ff},
      {"2.4 encrypted under the tag's unsynchronisation flag: the frame itself now says it is unsynchronised",
       id3_tag(4, 0x80, frame_v4("COMM", synced_ff, 0x04)), "COMM", 0x0006, synced_ff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = parse_id3_tag(to_bytes(c.tag));
    ASSERT_TRUE(frames);
    // One frame in, one out: a frame that was dropped or split in two would fail here, before
    // front() is used.
    ASSERT_EQ(frames->size(), 1u);
    const Id3Frame& kept = frames->front();
    EXPECT_EQ(kept.id_text(), c.id);
    EXPECT_EQ(kept.kept_flags, c.flags);
    EXPECT_EQ(to_string(kept.body), c.body);
    // Nothing is read out of it, and a write keeps it whatever its id.
    EXPECT_TRUE(read_id3_frames(*frames).empty());
    // TIT2 and COMM are among the cases, ids that a write would otherwise replace, so the kept
    // flags have to outrank the id. Without that, a rewrite would destroy content nobody could
    // read.
    EXPECT_TRUE(keep_id3_frame(kept));

    const auto built = build_id3_tag(*frames);
    ASSERT_TRUE(built);
    // The expected frame is assembled by hand rather than with frame_v4, so the header layout is
    // checked apart from the helper: id, sync-safe body size, status byte, format byte, body.
    const std::string frame_bytes =
        c.id + sync_safe(static_cast<std::uint32_t>(c.body.size())) + bytes({c.flags >> 8, c.flags & 0xFF}) + c.body;
    // The tag's own flag byte is zero even when the source tag had 0x80 set. That's why a frame
    // stored under that flag needs its own 0x02 bit: nothing else would tell a reader to undo it.
    EXPECT_EQ(to_string(*built), id3_tag(4, 0, frame_bytes + zeros(512)));
    // Parsing the built tag gives the same frames again, so repeated rewrites don't drift.
    EXPECT_EQ(parse_id3_tag(*built), frames);
  }
}

// Three-letter 2.2 ids with a known successor are renamed while parsing. One without a successor
// stays in the list under its old id, reads and edits work around it, and build_id3_tag is the
// step that refuses, so the frame isn't lost silently.
TEST(Id3Build, RefusesAVersionTwoPointTwoFrameWithNoLaterFormNamingIt) {
  using test::frame_v2;
  using test::latin1_text;
  struct Case {
    std::string id;
    std::string body;
  };
  // One id that version 2.2 defines but 2.4 has no counterpart for, and one that no version
  // defines; both take the same path.
  const Case cases[] = {
      {"CRM", "owner" + std::string(1, '\0') + "keys" + std::string(1, '\0') + "encrypted"},
      {"XYZ", "experimental"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto frames =
        parse_id3_tag(to_bytes(id3_tag(2, 0, frame_v2("TT2", latin1_text("Old")) + frame_v2(c.id, c.body))));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_TRUE(frames->back().v22_only());
    // Compares the first three characters of the raw id, the length of a 2.2 id.
    EXPECT_EQ(std::string(frames->back().id.data(), 3), c.id);
    EXPECT_EQ(to_string(frames->back().body), c.body);
    // The unmappable frame doesn't get in the way of reading: TT2 still supplies the title.
    EXPECT_EQ(read_id3_frames(*frames), (Tags{{TagField::Title, "Old"}}));

    auto rewritten = *frames;
    write_id3_frames(rewritten, {{TagField::Title, "New"}});
    // Editing the fields leaves the old frame in the list, so the refusal below comes from the
    // build and not from the write.
    ASSERT_EQ(std::ranges::count_if(rewritten, &Id3Frame::v22_only), 1);
    const auto built = build_id3_tag(rewritten);
    ASSERT_FALSE(built);
    // The message names the frame, which lets a user see what stands in the way. The text is
    // compared whole, so rewording it means changing this test too.
    EXPECT_EQ(core_error_message(built.error()),
              "The file's ID3v2.2 tag holds a " + c.id +
                  " frame, which the ID3v2.4 tag Vorn writes has no place for, so nothing was written.");
  }
}

TEST(Id3Parse, RefusesWhatIsNotAVersionTwoToFourTag) {
  // Covers major versions below and above the supported range, including the largest byte value,
  // then a header cut to nine of its ten bytes, then a full ten-byte header with the wrong marker.
  const std::string refused[] = {
      id3_tag(1, 0, "TT2" + bytes({0, 0, 2}) + utf8("x")),
      id3_tag(2, 0x40, "TT2" + bytes({0, 0, 2}) + utf8("x")),  // 2.2 compression was never defined
      id3_tag(255, 0, frame_v4("TIT2", utf8("x"))),
      id3_tag(5, 0, frame_v4("TIT2", utf8("x"))),
      "ID3" + bytes({4, 0, 0, 0, 0, 0}),
      "ID4" + bytes({4, 0, 0, 0, 0, 0, 0}),
  };
  // Prints the size on failure because the tags are binary and would not read well in a log.
  for (const auto& t : refused) EXPECT_FALSE(parse_id3_tag(to_bytes(t))) << t.size();
  // A tag with a valid header and no frames is accepted, so callers can tell an empty tag from
  // something that isn't a tag.
  EXPECT_TRUE(parse_id3_tag(to_bytes(id3_tag(4, 0, ""))));
  EXPECT_TRUE(parse_id3_tag(to_bytes(id3_tag(2, 0, ""))));
}

// The frames a rewrite must carry over: every frame the tag layer doesn't own, in order.
std::vector<Id3Frame> foreign_frames(const std::vector<Id3Frame>& frames) {
  std::vector<Id3Frame> out;
  // Uses the library's own predicate, so by itself it proves nothing about which frames are
  // foreign; the hand-written kept list of each case does that.
  std::ranges::copy_if(frames, std::back_inserter(out), keep_id3_frame);
  return out;
}

// Takes each awkward tag through three stages: parse and read, rewrite in memory, rewrite as a
// file under a new title. After each stage the fields and the foreign frames must match the same
// expectations, so a loss shows up at the step that caused it.
TEST(Id3Parse, OlderAndMisbuiltTagsReadAsOtherReadersReadThemAndARewriteKeepsEveryForeignFrame) {
  using test::apic_body;
  using test::fake_jpeg;
  using test::fake_png;
  using test::language_text_body;
  using test::latin1_text;
  struct Case {
    const char* name;
    std::string tag;
    // Just the fields a Tags value can hold. Track number, date, pictures, lyrics and sort names
    // have no field here and so appear in kept.
    Tags read;
    std::vector<Id3Frame> kept;  // in their version 2.4 form
  };
  const std::string priv_body = "owner" + std::string(1, '\0') + "data";
  // A plain 32-bit size and a sync-safe one are the same bytes up to 127 and differ above, so the
  // picture with its 2000-byte image shows whether the reader chose the right form. The lying
  // extended header flag would make a trusting reader skip real frames. Dates split over several
  // frames arrive joined as one TDRC, and the frames kept unread show their 2.4 byte order, such
  // as the group byte G ahead of the method byte.
  const Case cases[] = {
      {"a version 2.2 tag: three-letter ids, PIC pictures, split date",
       test::v22_tag_with_pictures_and_lyrics(),
       {{TagField::Title, "Old Song"},
        {TagField::Artist, "Old Artist"},
        {TagField::Genre, "Pop"},
        {TagField::Description, "Notes"}},
       {frame("APIC", apic_body("image/png", "cover", fake_png(2315))),
        frame("APIC", apic_body("image/jpeg", "back", fake_jpeg(300))),
        frame("USLT", language_text_body("First line\nsecond line")), frame("TRCK", latin1_text("3/12")),
        frame("TPOS", latin1_text("1/2")), frame("TDRC", utf8("2004-03-15T12:30")),
        frame("TSOT", latin1_text("Song, Old")), frame("TSOP", latin1_text("Artist, Old")),
        frame("TCMP", latin1_text("1"))}},
      {"a version 2.4 tag with plain 32-bit frame sizes",
       test::v24_tag_with_plain_sizes(),
       {{TagField::Title, "Plain"}},
       {frame("APIC", apic_body("image/png", "", fake_png(2000))),
        frame("PRIV", "com.example" + std::string(1, '\0') + fake_jpeg(200)), frame("TRCK", utf8("7"))}},
      {"a version 2.4 tag flagging an extended header it doesn't have",
       test::tag_with_a_lying_extended_header_flag(4),
       {{TagField::Title, "Lying header"}},
       {frame("TRCK", latin1_text("5")), frame("TDRC", latin1_text("2019")), frame("PRIV", priv_body)}},
      {"a version 2.3 tag flagging an extended header it doesn't have",
       test::tag_with_a_lying_extended_header_flag(3),
       {{TagField::Title, "Lying header"}},
       {frame("TRCK", latin1_text("5")), frame("TDRC", latin1_text("2019")), frame("PRIV", priv_body)}},
      {"a version 2.3 tag with encrypted frames and one that doesn't inflate",
       test::v23_tag_with_frames_it_cant_read(),
       {{TagField::Title, "Sealed"}},
       {frame("PRIV", "\x81" + std::string("sealed owner") + std::string(1, '\0') + "sealed data"),
        frame("COMM", "G\x82" + std::string("ciphered comment")),
        frame("GEOB", sync_safe(4000) + "these bytes are no zlib stream")}},
      {"a version 2.4 tag with an encrypted, grouped frame and one that doesn't inflate",
       test::v24_tag_with_frames_it_cant_read(),
       {{TagField::Title, "Sealed"}},
       {frame("PRIV", "G\x81" + std::string("sealed private data")),
        frame("GEOB", sync_safe(4000) + "these bytes are no zlib stream")}},
      {"a version 2.3 tag with TYER, TDAT and TIME and compressed frames",
       test::v23_tag_with_split_date_and_compressed_frames(),
       {{TagField::Title, "Packed title"}, {TagField::Genre, "Dance"}},
       {frame("TDRC", utf8("2004-03-15T12:30")), frame("APIC", apic_body("image/jpeg", "", fake_jpeg(3000)))}},
  };
  // Starts with the set bits of an MPEG frame sync, so the data after the tag passes for audio;
  // the filler makes a lost or shifted byte visible.
  const std::string audio = bytes({0xFF, 0xFB, 0x90, 0x64}) + std::string(400, 'a');
  // One directory serves all cases, and each case writes the same two file names again.
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = parse_id3_tag(to_bytes(c.tag));
    ASSERT_TRUE(frames);
    EXPECT_EQ(read_id3_frames(*frames), c.read);
    // Compared through view because the expected frames come from frame(), which takes no flags,
    // while some parsed ones carry kept_flags.
    EXPECT_EQ(view(foreign_frames(*frames)), view(c.kept));

    // Rewritten in memory with what was read: the same fields, the same foreign frames.
    auto rewritten = *frames;
    // Writing back exactly what was read must change nothing: the owned frames are replaced by
    // equivalents and the foreign ones stay in order.
    write_id3_frames(rewritten, c.read);
    const auto built = build_id3_tag(rewritten);
    ASSERT_TRUE(built);
    const auto again = parse_id3_tag(*built);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_id3_frames(*again), c.read);
    EXPECT_EQ(view(foreign_frames(*again)), view(c.kept));

    // Rewritten as an MP3 with a new title: the title changes, nothing else is lost, the audio follows the tag.
    const auto source = dir.write("source.mp3", c.tag + audio);
    const auto read = read_mp3_tags(source);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tags, c.read);
    Tags retitled = c.read;
    // Every case above has a title, so this replaces a value and the expected field set stays the
    // same size.
    retitled[TagField::Title] = "New title";
    const auto destination = dir / "destination.mp3";
    ASSERT_TRUE(write_mp3_tags(source, destination, retitled));
    const std::string written = test::slurp(destination);
    // Guards the subtraction below: sizes are unsigned, so a file shorter than the audio would
    // wrap round to a huge offset.
    ASSERT_GT(written.size(), audio.size());
    EXPECT_EQ(written.substr(written.size() - audio.size()), audio);
    // Whatever lies ahead of the audio is parsed as the tag, padding included.
    const auto written_frames = parse_id3_tag(to_bytes(written.substr(0, written.size() - audio.size())));
    ASSERT_TRUE(written_frames);
    EXPECT_EQ(read_id3_frames(*written_frames), retitled);
    EXPECT_EQ(view(foreign_frames(*written_frames)), view(c.kept));
  }
}

// Version 2.3 keeps year, day with month, and time in separate frames, where 2.4 has a single
// TDRC. Joining happens when the parts are valid; otherwise each frame stays, so odd data isn't
// thrown away.
TEST(Id3Parse, VersionTwoPointThreeDatesJoinIntoOneRecordingTimeOnlyWhenTheyAreWhole) {
  using test::latin1_text;
  struct Case {
    const char* name;
    std::string area;
    FrameView frames;
  };
  // TDAT is day then month: year 1999 with "3112" gives 1999-12-31, and 2020 with "0102" gives
  // 2020-02-01. TIME "2359" adds T23:59, but without a date it has nothing to attach to. A joined
  // value is written as UTF-8 while an unjoined year keeps its Latin-1 body, so the encoding byte
  // alone shows which path was taken. "3213" fails as day 32 of month 13.
  const Case cases[] = {
      {"year, date and time",
       frame_v3("TYER", latin1_text("1999")) + frame_v3("TDAT", latin1_text("3112")) +
           frame_v3("TIME", latin1_text("2359")),
       {{"TDRC", utf8("1999-12-31T23:59")}}},
      {"year and date, in any order",
       frame_v3("TDAT", latin1_text("0102")) + frame_v3("TYER", latin1_text("2020")),
       {{"TDRC", utf8("2020-02-01")}}},
      {"a year alone keeps its body", frame_v3("TYER", latin1_text("2020")), {{"TDRC", latin1_text("2020")}}},
      {"a time without a date stays beside the year",
       frame_v3("TYER", latin1_text("2020")) + frame_v3("TIME", latin1_text("1200")),
       {{"TDRC", latin1_text("2020")}, {"TIME", latin1_text("1200")}}},
      {"an impossible date is kept as it was",
       frame_v3("TYER", latin1_text("2020")) + frame_v3("TDAT", latin1_text("3213")),
       {{"TDRC", latin1_text("2020")}, {"TDAT", latin1_text("3213")}}},
      {"a year that isn't four digits joins nothing",
       frame_v3("TYER", latin1_text("c. 1920")) + frame_v3("TDAT", latin1_text("0101")),
       {{"TDRC", latin1_text("c. 1920")}, {"TDAT", latin1_text("0101")}}},
      {"UTF-16 texts",
       frame_v3("TYER", "\x01" + bytes({0xFF, 0xFE, '1', 0, '9', 0, '9', 0, '9', 0})) +
           frame_v3("TDAT", "\x01" + bytes({0xFF, 0xFE, '0', 0, '5', 0, '0', 0, '6', 0})),
       {{"TDRC", utf8("1999-06-05")}}},
  };
  for (const Case& c : cases) {
    const auto frames = parse_id3_tag(to_bytes(id3_tag(3, 0, c.area)));
    ASSERT_TRUE(frames) << c.name;
    // Compares the full list, so a TDAT or TIME left behind after joining would fail as well.
    EXPECT_EQ(view(*frames), c.frames) << c.name;
  }
}

TEST(Id3Read, NumericGenresReadAsTheirNames) {
  struct Case {
    std::string tcon;  // the text after the encoding byte
    std::string genre;
  };
  // Numbers map to names up to 191; 192 stays text, bare or in brackets. A bracketed reference can
  // be followed by free text, which is dropped when it repeats the name, as in "(3)Dance", and
  // added when it differs, as in "(4)Eurodisco". Repeats are found without regard to case, so
  // "(17)" then "rock" gives a single Rock. An unclosed bracket or digits followed by letters are
  // plain text. The explicit lengths 10 and 9 keep the NUL inside the strings.
  const Case cases[] = {
      {"13", "Pop"},
      {"(13)", "Pop"},
      {"(3)Dance", "Dance"},
      {"(4)Eurodisco", "Disco, Eurodisco"},
      {"(51)(39)", "Techno-Industrial, Noise"},
      {"0", "Blues"},
      {"79", "Hard Rock"},
      {"80", "Folk"},
      {"125", "Dance Hall"},
      {"147", "Synthpop"},
      {"(191)", "Psybient"},
      {"(RX)(CR)", "Remix, Cover"},
      {"(13) 14", "Pop, R&B"},
      {"(13)/Trip-Hop", "Pop, Trip-Hop"},
      {"(13)/(17)", "Pop, Rock"},
      {std::string("17\0Ambient", 10), "Rock, Ambient"},
      {std::string("(17)\0rock", 9), "Rock"},
      {"Rock", "Rock"},
      {"192", "192"},
      {"(192)", "(192)"},
      {"(13", "(13"},
      {"2Pac", "2Pac"},
  };
  for (const Case& c : cases) {
    // Encoding byte 0 is Latin-1, which for these ASCII texts has the same bytes as UTF-8.
    const std::vector<Id3Frame> frames = {frame("TCON", std::string(1, '\0') + c.tcon)};
    EXPECT_EQ(read_id3_frames(frames), (Tags{{TagField::Genre, c.genre}})) << c.tcon;
  }
}

TEST(Id3Text, DecodesByItsEncodingByte) {
  struct Case {
    // Held as int so the table can use plain numbers; it is narrowed at the call.
    int encoding;
    std::string in;
    std::string out;
  };
  // The surrogate pair D83D DE00 decodes as 10000 + (3D shifted left by ten) + 200 = 1F600, all in
  // hex. Half a pair becomes one replacement character, and decoding goes on with the next unit,
  // hence the "x" that survives. With encoding 1, a mark after a NUL starts a new value and may
  // change the byte order: the fifth case begins little-endian and ends big-endian. An unknown
  // encoding byte such as 7 is read as UTF-8.
  const Case cases[] = {
      {0, bytes({'C', 0xE9, 0xFF}), "C\u00e9\u00ff"},
      {1, bytes({0xFE, 0xFF, 0x00, 'A', 0x00, 0xE9}), "A\u00e9"},
      {1, bytes({0xFF, 0xFE, 'A', 0x00, 0xE9, 0x00}), "A\u00e9"},
      {1, bytes({'A', 0x00, 0xE9, 0x00}), "A\u00e9"},  // no mark: little-endian
      {1, bytes({0xFF, 0xFE, 'A', 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 'B'}), std::string("A\0B", 3)},
      {2, bytes({0x00, 'A', 0x00, 0xE9}), "A\u00e9"},
      {2, bytes({0xD8, 0x3D, 0xDE, 0x00}), "\U0001F600"},
      {2, bytes({0xD8, 0x3D, 0x00, 'x'}), "\ufffdx"},  // unpaired high surrogate
      {2, bytes({0xDE, 0x00}), "\ufffd"},              // lone low surrogate
      {2, bytes({0x00, 'A', 0x00}), "A"},              // odd last byte dropped
      {3, "Caf\xc3\xa9", "Caf\u00e9"},
      {3,
       "a\xff"
       "b",
       "a\ufffd"
       "b"},
      {7, "Caf\xc3\xa9", "Caf\u00e9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_id3_text(static_cast<std::uint8_t>(c.encoding), to_bytes(c.in)), c.out)
        << c.encoding << " " << c.out;
  }
}

// Fixes which frame wins when several could fill one field. Frame lists are built directly, so
// parsing plays no part here.
TEST(Id3Read, FillsFieldsUserTextsFirst) {
  struct Case {
    const char* name;
    std::vector<Id3Frame> frames;
    Tags tags;
  };
  // TXXX texts come first whatever their position, then the standard frames. The exception is a
  // stored credit list: it wins while its names agree with TCOM or TPUB, so "Alice Smith" gives
  // way to "Bob Jones" but the matching "Alice Music" keeps its details. In the straddling case
  // the bytes 01 00 00 58 are two characters, and their middle zeros sit at an odd offset; taking
  // them as a terminator would leave the description TEMPO and invent a tempo.
  const Case cases[] = {
      {"a TXXX title wins over TIT2 wherever it stands",
       {frame("TIT2", utf8("Frame")), frame("TXXX", txxx("title", "User"))},
       {{TagField::Title, "User"}}},
      {"text values are split at NUL, trimmed, empty ones dropped",
       {frame("TCON", utf8(std::string("Rock\0 Pop \0", 11)))},
       {{TagField::Genre, "Rock, Pop"}}},
      {"a comment described Description in any language is the description; iTunNORM is not",
       {frame("COMM", comm("xyz", "iTunNORM", "0000")), frame("COMM", comm("deu", "Description", "Notes"))},
       {{TagField::Description, "Notes"}}},
      {"a TXXX description beats a comment",
       {frame("COMM", comm("eng", "", "Comment")), frame("TXXX", txxx("COMMENT", "Alias"))},
       {{TagField::Description, "Alias"}}},
      {"advisory codes become Yes or No", {frame("TXXX", txxx("ITUNESADVISORY", "4"))}, {{TagField::Explicit, "Yes"}}},
      {"an unreadable explicit word is kept as it stands",
       {frame("TXXX", txxx("EXPLICIT", "maybe"))},
       {{TagField::Explicit, "maybe"}}},
      {"aliases count, plural composers does not",
       {frame("TXXX", txxx("Label", "Label Ltd")), frame("TXXX", txxx("COMPOSERS", "Nobody"))},
       {{TagField::Publishers, "Label Ltd"}}},
      {"the whole credit list beats the names in TCOM",
       {frame("TCOM", utf8("Jane, Joe")), frame("TXXX", txxx("VORN_COMPOSERS", "Jane 50%; Joe 50%"))},
       {{TagField::Composers, "Jane 50%; Joe 50%"}}},
      {"but not once another tagger has put other names in TCOM",
       {frame("TCOM", utf8("Bob Jones")), frame("TXXX", txxx("VORN_COMPOSERS", "Alice Smith (PRS) 100%")),
        frame("TPUB", utf8("Alice Music")), frame("TXXX", txxx("VORN_PUBLISHERS", "Alice Music (IPI 1) 100%"))},
       {{TagField::Composers, "Bob Jones"}, {TagField::Publishers, "Alice Music (IPI 1) 100%"}}},
      {"UTF-16 user text splits at an aligned double zero",
       {frame("TXXX", "\x01" + bytes({0xFF, 0xFE}) + utf16le("ISRC") + zeros(2) + bytes({0xFF, 0xFE}) +
                          utf16le("GBABC2600012") + zeros(2))},
       {{TagField::Isrc, "GBABC2600012"}}},
      {"a UTF-16 zero pair straddling two characters is no terminator",
       {frame("TXXX", "\x02" + utf16be("TEMPO") + bytes({0x01, 0x00, 0x00, 'X'}) + zeros(2) + utf16be("120"))},
       {}},
      {"empty and too-short bodies give nothing",
       {frame("TIT2", ""), frame("TXXX", ""),
        frame("COMM",
              "\x03"
              "en"),
        frame("TALB", utf8(" \t "))},
       {}},
      {"the first non-empty value wins",
       {frame("TXXX", txxx("BPM", "")), frame("TXXX", txxx("TEMPO", "120.5")), frame("TBPM", utf8("121"))},
       {{TagField::Bpm, "120.5"}}},
  };
  // Whole maps are compared, so a field that should have stayed absent fails the case too.
  for (const Case& c : cases) EXPECT_EQ(read_id3_frames(c.frames), c.tags) << c.name;
}

// The ids and user-text descriptions of a frame list, to compare orders.
std::vector<std::string> labels(const std::vector<Id3Frame>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) {
    std::string label(f.id_text());
    // An empty TXXX body has no description to cut out and would make substr throw, so it is
    // labelled with its id alone.
    if (f.id_text() == "TXXX" && !f.body.empty()) {
      const std::string body = to_string(f.body);
      // Skips the encoding byte and stops before the NUL: for "\x03title\0User" the NUL is at 6,
      // so five characters are taken from position 1. With no NUL, the count is huge and substr
      // stops at the end of the body.
      label += " " + body.substr(1, body.find('\0', 1) - 1);
    }
    out.push_back(label);
  }
  return out;
}

TEST(Id3Write, KeepsForeignFramesInPlaceAndReplacesOurs) {
  // Mixes frames the fields own with look-alikes that must survive: a COMM described iTunNORM, a
  // COMM too short to hold a language, an empty TXXX and a TXXX with an unknown description.
  // Positions matter, as the loop below refers to them by index.
  const std::vector<Id3Frame> existing = {
      frame("APIC", "\x03image/png\0\x03\0PNGDATA"),
      frame("TIT2", utf8("Old title")),
      frame("PRIV", "owner\0data"),
      frame("COMM", comm("eng", "iTunNORM", " 0000")),
      frame("COMM", comm("fra", "DESCRIPTION", "Old description")),
      frame("TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "-6.2 dB")),
      frame("TXXX", txxx("Label", "Old label")),
      frame("TXXX", txxx("ITUNESADVISORY", "1")),
      frame("TRCK", utf8("3/12")),
      frame("COMM",
            "\x03"
            "en"),
      frame("TXXX", ""),
      frame("TXXX", txxx("MY OWN NOTE", "kept")),
      frame("TDRC", utf8("2024")),
  };
  auto frames = existing;
  // Fields missing from the Tags are cleared, not left alone: with just an artist given, the old
  // title, description, label and advisory all disappear.
  write_id3_frames(frames, {{TagField::Artist, "New artist"}});
  // Survivors hold their relative order, and the new frame goes at the end instead of taking the
  // place of a removed one.
  EXPECT_EQ(labels(frames), (std::vector<std::string>{"APIC", "PRIV", "COMM", "TXXX REPLAYGAIN_TRACK_GAIN", "TRCK",
                                                      "COMM", "TXXX", "TXXX MY OWN NOTE", "TDRC", "TPE1"}));
  // The indexes left out, 1, 4, 6 and 7, are the title, description, label and advisory frames.
  // Labels alone can't show a changed body, so whole frames are looked up.
  for (const std::size_t i : {0u, 2u, 3u, 5u, 8u, 9u, 10u, 11u, 12u}) {
    EXPECT_NE(std::ranges::find(frames, existing[i]), frames.end()) << "lost " << existing[i].id_text();
  }
  EXPECT_EQ(read_id3_frames(frames), (Tags{{TagField::Artist, "New artist"}}));
}

TEST(Id3Write, AppendsEveryFieldInItsOrderAndReadsItBack) {
  // Gives each field a value that tests its written form: non-ASCII text, shares and identifiers
  // in credits, a hyphenated ISRC, a fractional tempo and a genre repeated in another case.
  const Tags tags = {
      {TagField::Title, "Überschrift ☃"},
      {TagField::Artist, "Björk"},
      {TagField::Album, "Album"},
      {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; Zoë Roe (PRS) 50%"},
      {TagField::Publishers, "Big Music Ltd 100%"},
      {TagField::Isrc, "GB-ABC-26-00012"},
      {TagField::Iswc, "T-345.246.800-1"},
      {TagField::Pro, "ASCAP"},
      {TagField::CatalogueNumber, "CAT 001"},
      {TagField::Description, "Line one\nline two"},
      {TagField::Bpm, "127.5"},
      {TagField::Key, "F# minor"},
      {TagField::Genre, "Rock, Électro, rock"},
      {TagField::Mood, "Dark"},
      {TagField::Instrumentation, "Piano; Strings"},
      {TagField::VersionType, "Instrumental"},
      {TagField::Explicit, "No"},
      {TagField::Vocals, "Instrumental"},
      {TagField::TempoFeel, "Fast"},
      {TagField::Keywords, "night, city"},
  };
  std::vector<Id3Frame> frames;
  write_id3_frames(frames, tags);
  // With no frames to begin with, the list shows the writer's own order: standard frames first,
  // then user texts, the advisory last. Credits and the tempo take two frames, a standard one for
  // other readers and a TXXX holding what the standard one can't.
  EXPECT_EQ(labels(frames), (std::vector<std::string>{"TIT2",
                                                      "TPE1",
                                                      "TALB",
                                                      "TCOM",
                                                      "TXXX VORN_COMPOSERS",
                                                      "TPUB",
                                                      "TXXX VORN_PUBLISHERS",
                                                      "TSRC",
                                                      "TBPM",
                                                      "TXXX BPM",
                                                      "TKEY",
                                                      "TCON",
                                                      "TMOO",
                                                      "COMM",
                                                      "TXXX ISWC",
                                                      "TXXX PRO",
                                                      "TXXX CATALOGNUMBER",
                                                      "TXXX INSTRUMENTATION",
                                                      "TXXX VERSIONTYPE",
                                                      "TXXX VOCALS",
                                                      "TXXX TEMPOFEEL",
                                                      "TXXX KEYWORDS",
                                                      "TXXX ITUNESADVISORY"}));
  // Finds a body by label. labels() gives one entry per frame in the same order, so an index into
  // it is valid for frames. The label must exist, as the position isn't checked before use.
  const auto body_of = [&](std::string_view label) {
    const auto all = labels(frames);
    return to_string(frames[static_cast<std::size_t>(std::ranges::find(all, label) - all.begin())].body);
  };
  EXPECT_EQ(body_of("TIT2"), utf8("Überschrift ☃"));
  // Societies, numbers and shares are stripped, leaving the names; the full list stays in TXXX
  // VORN_COMPOSERS.
  EXPECT_EQ(body_of("TCOM"), utf8("Jane Doe, Zoë Roe"));
  EXPECT_EQ(body_of("TSRC"), utf8("GBABC2600012"));
  // Length 13 is 4 for Rock, 1 for the NUL and 8 for Électro, whose first letter takes two bytes
  // in UTF-8. The second "rock" has been dropped as a repeat.
  EXPECT_EQ(body_of("TCON"), utf8(std::string("Rock\0Électro", 13)));
  EXPECT_EQ(body_of("COMM"), comm("eng", "", "Line one\nline two"));
  EXPECT_EQ(body_of("TXXX INSTRUMENTATION"), txxx("INSTRUMENTATION", "Piano, Strings"));
  EXPECT_EQ(body_of("TXXX ITUNESADVISORY"), txxx("ITUNESADVISORY", "0"));

  // Through the bytes of a tag and back: every field as written, but the ISRC in its canonical form and the lists
  // as their distinct items.
  const auto built = build_id3_tag(frames);
  ASSERT_TRUE(built);
  const auto parsed = parse_id3_tag(*built);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, frames);
  // Starts from the input and changes just the three fields that writing normalises, so an
  // unplanned change to another field still fails.
  Tags expected = tags;
  expected[TagField::Isrc] = "GBABC2600012";
  expected[TagField::Genre] = "Rock, Électro";
  expected[TagField::Instrumentation] = "Piano, Strings";
  EXPECT_EQ(read_id3_frames(*parsed), expected);
}

// TBPM gets a rounded integer, and a TXXX BPM is added when that integer doesn't spell the value
// as given, so reading back returns the original text.
TEST(Id3Write, TempoGoesToTbpmAsAWholeNumberAndKeepsAnyOtherSpelling) {
  struct Case {
    std::string value;
    std::string tbpm;
    bool user_text;
  };
  // Halves round away from zero: 120.5 gives 121 and -0.5 gives -1. A comma counts as a decimal
  // point. Values beyond the 64-bit range, infinities included, are clamped to its ends, and NaN
  // becomes 0. Text that isn't a complete decimal number, such as "1e" or "0x10", goes into TBPM
  // unchanged and so needs no second frame. "+7" is a number but is spelled differently from "7",
  // so it gets one.
  const Case cases[] = {
      {"120", "120", false},
      {"120.5", "121", true},
      {"120,0", "120", true},
      {"127.5", "128", true},
      {"-0.5", "-1", true},
      {"fast", "fast", false},
      {"1e2", "100", true},
      {".5", "1", true},
      {"5.", "5", true},
      {"NaN", "0", true},
      {"-inf", "-9223372036854775808", true},
      {"1e400", "9223372036854775807", true},
      {"0x10", "0x10", false},
      {"-1e400", "-9223372036854775808", true},
      {"1e-400", "0", true},
      {"0.000e999999999999999999", "0", true},
      {"123456789e-9", "0", true},
      {"1e", "1e", false},
      {".", ".", false},
      {"+7", "7", true},
  };
  for (const Case& c : cases) {
    std::vector<Id3Frame> frames;
    write_id3_frames(frames, {{TagField::Bpm, c.value}});
    // The list must not be empty before its first frame is read below.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], frame("TBPM", utf8(c.tbpm))) << c.value;
    if (c.user_text) {
      ASSERT_EQ(frames.size(), 2u) << c.value;
      EXPECT_EQ(frames[1], frame("TXXX", txxx("BPM", c.value))) << c.value;
    } else {
      EXPECT_EQ(frames.size(), 1u) << c.value;
    }
  }
}

TEST(Id3Write, ExplicitIsAnAdvisoryCodeOrNothing) {
  // A word that is neither a yes nor a no has no code, shown here as nullopt, and then no advisory
  // may be written.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Yes", "1"}, {"explicit", "1"}, {"No", "0"}, {"clean", "0"}, {"maybe", std::nullopt}};
  for (const auto& [value, code] : cases) {
    // Begins with an advisory already stored, so the "maybe" case proves that the old code is
    // removed and not left to contradict the field.
    std::vector<Id3Frame> frames = {frame("TXXX", txxx("ITUNESADVISORY", "1"))};
    write_id3_frames(frames, {{TagField::Explicit, value}});
    if (code) {
      EXPECT_EQ(frames, std::vector<Id3Frame>{frame("TXXX", txxx("ITUNESADVISORY", *code))}) << value;
    } else {
      EXPECT_TRUE(frames.empty()) << value;
    }
  }
}

// Code 2 and code 0 both read as No, so writing No back could turn one into the other. The stored
// code is kept as long as the field's meaning hasn't changed.
TEST(Id3Write, AStoredCleanAdvisoryStaysWhileTheFieldStaysNo) {
  struct Case {
    std::string stored, value;
    std::optional<std::string> code;
  };
  // A stored " 2 " is recognised despite its spaces and written back without them. Switching to
  // Yes gives 1, an unknown word removes the frame, and a stored 1 set to No becomes 0, not 2.
  const Case cases[] = {
      {"2", "No", "2"}, {" 2 ", "no", "2"}, {"2", "Yes", "1"}, {"2", "maybe", std::nullopt},
      {"0", "No", "0"}, {"1", "No", "0"},
  };
  for (const auto& c : cases) {
    std::vector<Id3Frame> frames = {frame("TXXX", txxx("ITUNESADVISORY", c.stored))};
    // Among the stored codes in this table, 1 alone reads as Yes. The read comes before the write
    // because the write replaces the frame it looks at.
    EXPECT_EQ(read_id3_frames(frames), (Tags{{TagField::Explicit, c.stored == "1" ? "Yes" : "No"}}));
    write_id3_frames(frames, {{TagField::Explicit, c.value}});
    if (c.code) {
      EXPECT_EQ(frames, std::vector<Id3Frame>{frame("TXXX", txxx("ITUNESADVISORY", *c.code))}) << c.stored;
    } else {
      EXPECT_TRUE(frames.empty()) << c.stored;
    }
  }
}

// Checks the bytes directly instead of parsing them, so a mistake made alike in the builder and
// the parser would still show.
TEST(Id3Build, WritesAVersionFourHeaderSizedForFramesAndPadding) {
  const std::vector<Id3Frame> frames = {frame("PRIV", std::string(200, 'x')), frame("TIT2", utf8("T"))};
  const auto built = build_id3_tag(frames);
  ASSERT_TRUE(built);
  // Ten bytes of frame header plus each body: 210 + 12 = 222. The tag adds its own ten-byte header
  // and 512 of padding, the 522 in the next check, for 744 in total.
  const std::size_t n = (10 + 200) + (10 + 2);
  ASSERT_EQ(built->size(), n + 522);
  const std::string b = to_string(*built);
  EXPECT_EQ(b.substr(0, 6), "ID3" + bytes({4, 0, 0}));
  // The size field leaves out the tag's own header but counts the padding: 222 + 512 = 734, which
  // is 5 * 128 + 94, so its last two bytes are 5 and 94.
  EXPECT_EQ(b.substr(6, 4), sync_safe(n + 512));
  EXPECT_EQ(b.substr(10, 10), "PRIV" + bytes({0, 0, 1, 0x48, 0, 0}));  // 200 = 1 * 128 + 72
  // Runs from the end of the frames to the end of the tag, so it checks the padding's length as
  // well as its zeros.
  EXPECT_EQ(b.substr(10 + n), zeros(512));

  // An empty list isn't an error: it gives a header and padding alone, 522 bytes.
  const auto empty = build_id3_tag({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_string(*empty), "ID3" + bytes({4, 0, 0}) + sync_safe(512) + zeros(512));
}

}  // namespace
}  // namespace vorn::metadata
