/*
 * Builds small WAV and AIFF files byte by byte, runs the tag readers and writers on them in
 * temporary directories, and compares the written bytes with hand-made expectations. The helpers
 * at the top form a second, tiny chunk writer and parser, so a mistake in the code under test
 * isn't hidden by using the same code to check it. Most tests are tables of cases: build a source,
 * write to another path, split the result into chunks, then compare chunk order, bodies and the
 * fields read back. The last group does the same with files made by ffmpeg and sox and lets
 * mutagen, exiftool and ffprobe judge the result. Those tests skip themselves, or leave out some
 * checks, when a tool isn't installed.
 */
#include "core/tags/riff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/os/process.hpp"
#include "core/tags/id3.hpp"
#include "tests/support/id3_tags.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;

// The body is held without its pad byte and without the size field: chunked() adds both and
// chunks_of() strips both. The default equality therefore compares a built chunk with a parsed one
// directly, and whole vectors of them too.
struct Chunk {
  std::string id;
  std::string body;
  bool operator==(const Chunk&) const = default;
};

// Takes the value's bytes from the lowest up and places them from the front or from the back.
// 48000 is 0xBB80, so it gives 80 BB 00 00 little-endian and 00 00 BB 80 big-endian.
std::string u32(std::uint32_t v, bool big_endian) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[big_endian ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Low half first, which is how the 64-bit sizes in a ds64 chunk are laid out: 1001 becomes E9 03
// followed by six zero bytes.
std::string u64le(std::uint64_t v) {
  return u32(static_cast<std::uint32_t>(v), false) + u32(static_cast<std::uint32_t>(v >> 32), false);
}

// Walks from the most significant byte down, so the same shift serves both byte orders and only
// the index differs. There is no bounds check: the caller must know that four bytes exist at `at`.
std::uint32_t get_u32(const std::string& bytes, std::size_t at, bool big_endian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // Going through uint8_t matters where char is signed: a byte such as 0xE9 would otherwise
    // widen to a negative number and set all the higher bits of the result.
    const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(big_endian ? i : 3 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}

std::uint64_t get_u64le(const std::string& bytes, std::size_t at) {
  // The upper half is widened before it is shifted, because shifting a 32-bit value by 32 is
  // undefined.
  return get_u32(bytes, at, false) | (std::uint64_t{get_u32(bytes, at + 4, false)} << 32);
}

// A chunked file as written by hand: the header's size counts every chunk, a size field may be given instead.
std::string chunked(const std::string& form_id, const std::string& form_type, const std::vector<Chunk>& chunks,
                    bool big_endian) {
  // The form type is part of the counted body. With a 16-byte fmt and an 8-byte data chunk the
  // form size is 4 + 24 + 16 = 44, and the file is 8 bytes longer than that.
  std::string body = form_type;
  // A chunk's size field gives the true length, and the pad byte follows uncounted. A body of 1001
  // bytes is written with size 1001 but takes 8 + 1001 + 1 = 1010 bytes, all of which the form
  // size does count.
  for (const auto& c : chunks)
    body += c.id + u32(static_cast<std::uint32_t>(c.body.size()), big_endian) + c.body +
            (c.body.size() % 2 ? std::string(1, '\0') : "");
  return form_id + u32(static_cast<std::uint32_t>(body.size()), big_endian) + body;
}

std::string wav(const std::vector<Chunk>& chunks, const std::string& form_id = "RIFF") {
  return chunked(form_id, "WAVE", chunks, false);
}
std::string aiff(const std::vector<Chunk>& chunks, const std::string& form_type = "AIFF") {
  return chunked("FORM", form_type, chunks, true);
}

// A little-endian file with its form size field set to `size`, whatever its chunks add up to.
std::string with_form_size(std::string file, std::size_t size) {
  // Bytes 4 to 7 are replaced by four others, so the file keeps its length and only the claim in
  // its header changes.
  return file.replace(4, 4, u32(static_cast<std::uint32_t>(size), false));
}

// The chunks of a file we wrote, checking that its form size counts exactly its bytes.
std::vector<Chunk> chunks_of(const std::string& bytes, bool big_endian = false) {
  std::vector<Chunk> out;
  // A fatal assertion can't be used in a function that returns a value, so the failure is recorded
  // here and the next line leaves before anything reads past a short header.
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return out;
  EXPECT_EQ(get_u32(bytes, 4, big_endian), bytes.size() - 8);
  std::size_t at = 12;
  // Stops when fewer than eight bytes remain, too few for another chunk header. Such leftovers
  // aren't ignored: the comparison after the loop reports them.
  while (at + 8 <= bytes.size()) {
    const auto size = get_u32(bytes, at + 4, big_endian);
    out.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
    if (size % 2) {
      EXPECT_EQ(bytes[at + 8 + size], '\0');
    }
    // The stride includes the pad byte, so an odd chunk of 33 bytes moves the position by 8 + 33 +
    // 1 = 42.
    at += 8 + size + size % 2;
  }
  // Catches stray bytes after the last chunk, and also a last odd chunk written without its pad.
  // In that case the check for a zero byte passes, since a string yields a NUL at its own end, but
  // the position lands one past the size.
  EXPECT_EQ(at, bytes.size());
  return out;
}

std::vector<std::string> ids_of(const std::vector<Chunk>& chunks) {
  std::vector<std::string> ids;
  for (const auto& c : chunks) ids.push_back(c.id);
  return ids;
}

// Returns the first match, or null when there is none. The pointer refers into the vector passed
// in, so that vector has to be a named one that outlives the use.
const Chunk* find(const std::vector<Chunk>& chunks, const std::string& id) {
  for (const auto& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Sixteen bytes for 16-bit PCM stereo: 48000 frames a second times 4 bytes a frame gives the
// 192000 bytes a second stored after the rate. The literals contain NULs, so their lengths must be
// given or they would end early.
Chunk fmt_chunk() {
  std::string b;
  b += std::string("\x01\x00\x02\x00", 4) + u32(48000, false) + u32(192000, false) + std::string("\x04\x00\x10\x00", 4);
  return {"fmt ", b};
}

// The bytes depend on the position only, so a test can call this again with the same length to get
// the expected audio. The first ones are 13, 252 and 235, and no value repeats within 256 bytes,
// so audio shifted by a byte or two doesn't compare equal.
Chunk data_chunk(std::size_t bytes) {
  std::string b(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<char>((i * 7919 + 13) & 0xFF);
  return {"data", b};
}

// Entries are written like chunks within the list, with an uncounted pad after an odd text. A
// terminating NUL is not added: a caller who wants one puts it in the text, so "Old" has size 3
// here and "Old" with its NUL has size 4.
Chunk info(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string b = "INFO";
  for (const auto& [id, text] : entries)
    b +=
        id + u32(static_cast<std::uint32_t>(text.size()), false) + text + (text.size() % 2 ? std::string(1, '\0') : "");
  return {"LIST", b};
}

// Frames given by the caller go in first and the fields are then written into that list, which is
// how a test gets a tag holding frames that belong to no field. A failed build is reported as a
// test failure and yields an empty string.
std::string id3_tag(const Tags& tags, std::vector<Id3Frame> frames = {}) {
  write_id3_frames(frames, tags);
  const auto bytes = build_id3_tag(frames);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Tags tags_in_id3(const std::string& body) {
  // The span only views the string's bytes, so the body has to stay alive while it is parsed.
  const auto frames = parse_id3_tag(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  EXPECT_TRUE(frames.has_value());
  return frames ? read_id3_frames(*frames) : Tags{};
}

std::string message_of(const CoreError& error) { return core_error_message(error); }

// The fixed opening of the error for unusable audio, kept in one place so that the tables name
// only the part that differs.
std::string invalid(const std::string& text) { return "This file doesn't look like valid audio: " + text; }

// Embedded NULs survive only if the view's length is known. A plain literal is cut at its first
// NUL, so callers wrap such text in a std::string with an explicit length.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ---------------------------------------------------------------------------------------------------------------

TEST(WavTags, AFileWithoutTagChunksGainsThemAroundItsData) {
  test::TempDir dir;
  // An odd length makes the writer copy a pad byte after the audio and count it in the form size,
  // which chunks_of() verifies.
  const auto data = data_chunk(1001);
  const auto source = dir.write("in.wav", wav({fmt_chunk(), data}));
  const auto before = test::slurp(source);

  ASSERT_TRUE(write_wav_tags(source, dir / "tagged.wav", {{TagField::Title, "Song"}, {TagField::Description, "Desc"}}));
  const auto tagged = chunks_of(test::slurp(dir / "tagged.wav"));
  // Description goes into bext, which is placed ahead of the audio, while the other new chunks
  // follow it. ASSERT isn't used here, so the indexes below rely on this order holding.
  EXPECT_EQ(ids_of(tagged), (std::vector<std::string>{"fmt ", "bext", "data", "LIST", "iXML", "id3 "}));
  EXPECT_EQ(tagged[2], data);
  const auto& bext = tagged[1].body;
  // 602 bytes is the fixed part of a bext chunk, without any coding history after it.
  ASSERT_EQ(bext.size(), 602u);
  EXPECT_EQ(bext.substr(0, 256), "Desc" + std::string(252, '\0'));
  // The version is a little-endian 16-bit number at offset 346, so these two bytes mean version 1.
  // Writing loudness values gives version 2 instead, as the bext copy test shows.
  EXPECT_EQ(bext.substr(346, 2), std::string("\x01\x00", 2));
  // Everything apart from Description and version must be zero: 90 bytes from 256 to 345 and 254
  // bytes from 348 to 601, which together with the 256 and the 2 make up the 602.
  EXPECT_EQ(bext.substr(256, 90) + bext.substr(348), std::string(90 + 254, '\0'));
  EXPECT_EQ(tagged[3], info({{"INAM", std::string("Song\0", 5)}, {"ICMT", std::string("Desc\0", 5)}}));
  EXPECT_EQ(tags_in_id3(tagged[5].body), (Tags{{TagField::Title, "Song"}, {TagField::Description, "Desc"}}));

  // With no fields to write and no tag chunks to update, nothing is added, not even empty chunks.
  ASSERT_TRUE(write_wav_tags(source, dir / "empty.wav", {}));
  EXPECT_EQ(chunks_of(test::slurp(dir / "empty.wav")), (std::vector<Chunk>{fmt_chunk(), data}));
  EXPECT_EQ(test::slurp(source), before);
}

TEST(WavTags, ListInfoKeepsForeignEntriesAndPadsOddSizes) {
  // `existing` is the list as parsed from the source file. `body` is the whole LIST body expected,
  // or nullopt when no list should be left at all.
  struct Case {
    const char* what;
    std::vector<InfoEntry> existing;
    Tags tags;
    std::optional<std::string> body;
  };
  // BPM has no INFO entry, so it never shows up in an expected body. In the Abba case the size
  // field says 5, for four letters and a NUL, and one more NUL pads it: 4 + 4 + 4 + 5 + 1 = 18
  // bytes. Entries follow a fixed order of title, artist, album, comment and genre, whatever order
  // the case lists them in.
  const std::vector<Case> cases = {
      {"a software entry stays before the new title",
       {{{'I', 'S', 'F', 'T'}, bytes_of(std::string("Lavf\0", 5))}, {{'I', 'N', 'A', 'M'}, bytes_of("Old")}},
       {{TagField::Title, "New"}, {TagField::Bpm, "120"}},
       info({{"ISFT", std::string("Lavf\0", 5)}, {"INAM", std::string("New\0", 4)}}).body},
      {"a list of our fields only disappears",
       {{{'I', 'N', 'A', 'M'}, bytes_of("Old")}},
       {{TagField::Bpm, "120"}},
       std::nullopt},
      {"a four-byte artist is five bytes and a pad",
       {},
       {{TagField::Artist, "Abba"}},
       std::string("INFOIART\x05\0\0\0Abba\0\0", 18)},
      {"all five in their order",
       {},
       {{TagField::Genre, "Pop"},
        {TagField::Title, "T"},
        {TagField::Album, "Al"},
        {TagField::Artist, "Ar"},
        {TagField::Description, "D"}},
       info({{"INAM", std::string("T\0", 2)},
             {"IART", std::string("Ar\0", 3)},
             {"IPRD", std::string("Al\0", 3)},
             {"ICMT", std::string("D\0", 2)},
             {"IGNR", std::string("Pop\0", 4)}})
           .body},
  };
  for (const auto& c : cases) {
    const auto built = build_list_info(c.existing, c.tags);
    // Has to be fatal: when one side has a list and the other hasn't, the comparison below would
    // dereference an empty optional.
    ASSERT_EQ(built.has_value(), c.body.has_value()) << c.what;
    if (built) {
      EXPECT_EQ(std::string(built->begin(), built->end()), *c.body) << c.what;
    }
  }

  // The rebuilt list stands where the old one stood; an emptied one is left out of the file.
  test::TempDir dir;
  const auto source = dir.write("in.wav", wav({fmt_chunk(), info({{"INAM", std::string("Old\0", 4)}}), data_chunk(4)}));
  ASSERT_TRUE(write_wav_tags(source, dir / "out.wav", {{TagField::Bpm, "120"}}));
  // There is no bext because no Description is written, and the BPM lands in iXML and ID3 alone.
  EXPECT_EQ(ids_of(chunks_of(test::slurp(dir / "out.wav"))),
            (std::vector<std::string>{"fmt ", "data", "iXML", "id3 "}));
}

// Some writers leave out the pad byte after an odd-sized entry; the next entry is read where it truly starts.
TEST(WavTags, AnOddInfoEntryWithoutItsPadByteDoesntHideTheNextOne) {
  // The first text fills bytes 12 to 16, so the next id starts at 17 where a strict reader would
  // skip a pad and begin at 18, reading "ART" and a size byte as the id.
  const std::string unpadded = std::string("INFOINAM\x05\0\0\0Odd!\0IART\x03\0\0\0Art", 28);
  const auto entries = parse_list_info(bytes_of(unpadded));
  ASSERT_EQ(entries.size(), 2u);
  // An entry's id is four characters without a terminator, so the length has to be stated.
  EXPECT_EQ(std::string_view(entries[1].id.data(), 4), "IART");
  EXPECT_EQ(std::string(entries[1].bytes.begin(), entries[1].bytes.end()), "Art");
  // The same two entries written with their pads, 30 bytes instead of 28. Tolerating a lost pad
  // must not make the parser stop skipping one that is there.
  const std::string padded = std::string("INFOINAM\x05\0\0\0Odd!\0\0IART\x03\0\0\0Art\0", 30);
  const auto kept = parse_list_info(bytes_of(padded));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::string(kept[1].bytes.begin(), kept[1].bytes.end()), "Art");
}

TEST(WavTags, TheBextDescriptionIsPrintableAsciiOfAtMost256Characters) {
  std::string originator(32, '\0');
  originator.replace(0, 6, "Studio");
  // The pieces add up to the 602 fixed bytes: 9 + 247 for Description, 32 for the originator and
  // 314 filler bytes. The seven bytes of coding history after them show whether a rewrite also
  // keeps what lies beyond the fixed part.
  std::string old_bext =
      "Old words" + std::string(247, '\0') + originator + std::string(602 - 288, '\x07') + "A=PCM\r\n";
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    Tags tags;
    std::string description;  // the bext Description's 256 bytes
    // The comment entry's bytes with their terminating NUL, or nullopt when the list should hold
    // no comment.
    std::optional<std::string> icmt;
  };
  const std::string long_text(300, 'x');
  const std::vector<Case> cases = {
      {"300 characters leave no NUL",
       {fmt_chunk(), data_chunk(2)},
       {{TagField::Description, long_text}},
       std::string(256, 'x'),
       std::string(300, 'x') + '\0'},
      {"an accented letter is a question mark",
       {fmt_chunk(), data_chunk(2)},
       {{TagField::Description, "Caf\xc3\xa9\tbar"}},
       "Caf??bar" + std::string(248, '\0'),
       std::string("Caf\xc3\xa9\tbar\0", 10)},
      {"a line break is CR LF, as recorders write their take lines",
       {fmt_chunk(), data_chunk(2)},
       {{TagField::Description, "sTAKE=01\nsSCENE=12A"}},
       "sTAKE=01\r\nsSCENE=12A" + std::string(236, '\0'),
       std::string("sTAKE=01\nsSCENE=12A\0", 20)},
      {"a break that would be cut in half at the end is left off",
       {fmt_chunk(), data_chunk(2)},
       {{TagField::Description, std::string(255, 'x') + "\nA"}},
       std::string(255, 'x') + '\0',
       std::string(255, 'x') + "\nA" + '\0'},
      {"no description clears it",
       {fmt_chunk(), {"bext", old_bext}, data_chunk(2)},
       {{TagField::Title, "T"}},
       std::string(256, '\0'),
       std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    ASSERT_TRUE(write_wav_tags(dir.write("in.wav", wav(c.chunks)), dir / "out.wav", c.tags)) << c.what;
    const auto out = chunks_of(test::slurp(dir / "out.wav"));
    const auto* bext = find(out, "bext");
    ASSERT_NE(bext, nullptr) << c.what;
    EXPECT_EQ(bext->body.substr(0, 256), c.description) << c.what;
    // The list can be dereferenced without a check since every case writes a Description or a
    // Title, and either one puts an entry in it.
    const auto entries = parse_list_info(bytes_of(find(out, "LIST")->body));
    std::optional<std::string> icmt;
    for (const auto& e : entries) {
      if (std::string_view(e.id.data(), 4) == "ICMT") icmt = std::string(e.bytes.begin(), e.bytes.end());
    }
    EXPECT_EQ(icmt, c.icmt) << c.what;
    // Only the case that starts with a bext chunk has three chunks. It checks that clearing the
    // Description touches nothing after byte 256, the version bytes and the coding history
    // included.
    if (c.chunks.size() == 3) {
      EXPECT_EQ(bext->body.substr(256), old_bext.substr(256)) << c.what;
    }
  }
}

TEST(WavTags, TheIxmlUserElementHoldsOneLinePerField) {
  // The opening of a document built from nothing. Cases that begin with an existing document reuse
  // it to show that this part comes through unchanged.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>2.10</IXML_VERSION>\n";
  struct Case {
    const char* what;
    // The iXML text already in the file, with nullopt for a file that has no such chunk. In
    // `built`, nullopt likewise means that no chunk should be written.
    std::optional<std::string> existing;
    Tags tags;
    std::optional<std::string> built;
  };
  // In the foreign-lines case TITLE and BPM are known fields and go, the blank lines go, and SCENE
  // and TAKE stay ahead of the new TITLE. The kept SLATE line must not be decoded twice or escaped
  // twice, or "&amp;#39;" would turn into an apostrophe. With two closing BWFXML tags the USER
  // element goes before the last one. In the ISO-8859-1 documents a letter outside ASCII is
  // written by its code point, so \xC3\xA9, U+00E9, becomes "&#233;".
  const std::vector<Case> cases = {
      {"nothing to write", std::nullopt, {}, std::nullopt},
      {"a new document, escaped and on single lines",
       std::nullopt,
       {{TagField::Title, "A & B <x>"}, {TagField::Artist, "say \"hi\""}, {TagField::Description, "two\nlines"}},
       head + "<USER>TITLE: A &amp; B &lt;x&gt;\nARTIST: say \"hi\"\nDESCRIPTION: two lines</USER>\n</BWFXML>\n"},
      {"foreign lines stay first, in order",
       head + "<SPEED><TIMECODE_RATE>25</TIMECODE_RATE></SPEED><USER>TITLE: Old\r\nSCENE: 12\n\n  \nTAKE: 3\nBPM: "
              "99</USER>\n</BWFXML>\n",
       {{TagField::Title, "New"}},
       head +
           "<SPEED><TIMECODE_RATE>25</TIMECODE_RATE></SPEED><USER>SCENE: 12\nTAKE: 3\nTITLE: New</USER>\n</BWFXML>\n"},
      {"a kept line means what it meant",
       "<BWFXML><USER>SLATE: it&#39;s &lt;ok&gt; &amp;#39;</USER></BWFXML>",
       {},
       "<BWFXML><USER>SLATE: it&#39;s &lt;ok&gt; &amp;#39;</USER></BWFXML>"},
      {"a document without USER gets one before its end",
       "<BWFXML><A/></BWFXML><BWFXML></BWFXML>",
       {{TagField::Bpm, "120"}},
       "<BWFXML><A/></BWFXML><BWFXML><USER>BPM: 120</USER>\n</BWFXML>"},
      {"even an empty one", "<BWFXML></BWFXML>", {}, "<BWFXML><USER></USER>\n</BWFXML>"},
      {"a text that isn't iXML stays as it is", "<OTHER/>", {{TagField::Bpm, "120"}}, "<OTHER/>"},
      {"a document in ISO-8859-1 keeps its bytes, and the new lines go in ASCII",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><BWFXML><PROJECT>Caf\xE9 Sc\xE8ne</PROJECT><USER>TITLE: "
       "Old</USER></BWFXML>",
       {{TagField::Title, "Caf\xC3\xA9 Noir"}},
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><BWFXML><PROJECT>Caf\xE9 Sc\xE8ne</PROJECT><USER>TITLE: "
       "Caf&#233; Noir</USER></BWFXML>"},
      {"so does one that declares ISO-8859-1 and holds only ASCII",
       "<?xml version='1.0' encoding='iso-8859-1'?><BWFXML><NOTE>boom</NOTE></BWFXML>",
       {{TagField::Artist, "Bj\xC3\xB6rk"}},
       "<?xml version='1.0' encoding='iso-8859-1'?><BWFXML><NOTE>boom</NOTE><USER>ARTIST: Bj&#246;rk</USER>\n"
       "</BWFXML>"},
      {"a document declared UTF-8 takes the letters as they are",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><BWFXML></BWFXML>",
       {{TagField::Artist, "Bj\xC3\xB6rk"}},
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><BWFXML><USER>ARTIST: Bj\xC3\xB6rk</USER>\n</BWFXML>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_ixml(c.existing, c.tags), c.built) << c.what;
  }

  // Written into a file, such a document's production notes keep every letter, and reading gives them back.
  const std::string latin1 = "<BWFXML><PROJECT>Caf\xE9 Sc\xE8ne</PROJECT><USER>TITLE: Pr\xE8s</USER></BWFXML>";
  test::TempDir dir;
  // The document declares no encoding, and its lone bytes E8 and E9 aren't valid UTF-8, so it also
  // covers recognising the older encoding from the bytes themselves.
  const auto source = dir.write("in.wav", wav({fmt_chunk(), {"iXML", latin1}, data_chunk(2)}));
  const auto read = read_wav_tags(source);
  ASSERT_TRUE(read.has_value());
  // The single byte E8 in the file comes back as the two UTF-8 bytes C3 A8, since fields are held
  // as UTF-8 whatever the chunk used.
  EXPECT_EQ(read->tags.at(TagField::Title), "Pr\xC3\xA8s");
  ASSERT_TRUE(write_wav_tags(source, dir / "out.wav", {{TagField::Artist, "Z"}}));
  const auto written = chunks_of(test::slurp(dir / "out.wav"));
  const auto* ixml = find(written, "iXML");
  ASSERT_NE(ixml, nullptr);
  // Searches for the raw single-byte letters: converting the document to UTF-8 on the way would
  // change these bytes and make the search fail.
  EXPECT_NE(ixml->body.find("<PROJECT>Caf\xE9 Sc\xE8ne</PROJECT>"), std::string::npos) << ixml->body;
  // The letters such a document can't hold, written as references, read back as themselves.
  const auto again = dir.write(
      "again.wav",
      wav({fmt_chunk(), {"iXML", build_ixml(latin1, {{TagField::Artist, "Zo\xC3\xAB"}}).value()}, data_chunk(2)}));
  const auto reread = read_wav_tags(again);
  ASSERT_TRUE(reread.has_value());
  // The caller gets the two UTF-8 bytes for U+00EB back, not the text of the reference.
  EXPECT_EQ(reread->tags.at(TagField::Artist), "Zo\xC3\xAB");
}

TEST(WavTags, ReadingTakesEachFieldFromTheFirstChunkKindThatHasIt) {
  // Besides two known fields it holds a SCENE line, which is no field, and a line without a colon.
  // Both must be passed over without disturbing the others.
  const std::string ixml = "<BWFXML><USER>TITLE: From iXML\nMOOD: Calm &amp; slow\nSCENE: 4\nno colon</USER></BWFXML>";
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    Tags tags;
    // The chunk kinds that supplied a value, in order of precedence and not in file order. In the
    // first case the file has bext, INFO, iXML and ID3, and the list comes out the other way
    // round.
    std::vector<std::string> sources;
  };
  // Precedence is settled field by field. In the first case all of ID3, iXML and INFO carry a
  // title and ID3's is taken, yet INFO still supplies the artist, iXML the mood and bext the
  // description. Between two INFO lists the later title "B" replaces "A", while "Me" from the
  // first stays because the second has no artist. References are decoded once, so "&amp;#39;"
  // reads as "&#39;", and numbers that are no XML character, such as 0x110000, stay as written.
  const std::vector<Case> cases = {
      {"every kind",
       {fmt_chunk(),
        {"bext", "Words  " + std::string(249, '\0') + std::string(346, '\0')},
        info({{"INAM", std::string("From INFO\0", 10)}, {"IART", "Artist "}}),
        {"iXML", ixml},
        data_chunk(2),
        {"id3 ", id3_tag({{TagField::Title, "From ID3"}})}},
       {{TagField::Title, "From ID3"},
        {TagField::Artist, "Artist"},
        {TagField::Description, "Words"},
        {TagField::Mood, "Calm & slow"}},
       {"ID3", "iXML", "INFO", "bext"}},
      {"a list that only repeats a field is no source",
       {fmt_chunk(), info({{"INAM", "B"}}), data_chunk(2), {"ID3 ", id3_tag({{TagField::Title, "A"}})}},
       {{TagField::Title, "A"}},
       {"ID3"}},
      {"of two INFO lists the later one's value counts, as other readers take it",
       {fmt_chunk(), info({{"INAM", "A"}, {"IART", "Me"}}), data_chunk(2), {"LIST", "adtlxxxx"}, info({{"INAM", "B"}})},
       {{TagField::Title, "B"}, {TagField::Artist, "Me"}},
       {"INFO"}},
      {"a short bext reads as all its bytes", {{"bext", "Short\0\0"}}, {{TagField::Description, "Short"}}, {"bext"}},
      {"numeric references in iXML read as their letters, beating INFO as iXML does",
       {fmt_chunk(),
        info({{"INAM", "Cafe"}}),
        {"iXML",
         "<BWFXML><USER>TITLE: Caf&#233; Noir\nARTIST: Zo&#xEB;\nMOOD: &amp;#39; &#0; &#x110000;</USER></BWFXML>"},
        data_chunk(2)},
       {{TagField::Title, "Caf\u00e9 Noir"}, {TagField::Artist, "Zo\u00eb"}, {TagField::Mood, "&#39; &#0; &#x110000;"}},
       {"iXML"}},
      {"INFO text that isn't UTF-8 reads as Windows-1252",
       {fmt_chunk(), info({{"INAM", std::string("Caf\xe9 M\xfcller\0", 12)}, {"IART", "\x93Me\x94 \x96 \x80"}})},
       {{TagField::Title, "Caf\u00e9 M\u00fcller"}, {TagField::Artist, "\u201cMe\u201d \u2013 \u20ac"}},
       {"INFO"}},
      {"an ID3 chunk that doesn't parse gives nothing", {{"ID32", "garbage"}, {"LIST", "adtlxxxx"}}, {}, {}},
      {"a file of 12 to 19 bytes has no chunks", {}, {}, {}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto bytes = wav(c.chunks);
    // Seven bytes on the 12-byte header make a file of 19 bytes, one too few for a chunk header,
    // so the reader must stop without treating them as one.
    if (c.chunks.empty()) bytes += "1234567";
    const auto read = read_wav_tags(dir.write("in.wav", bytes));
    ASSERT_TRUE(read.has_value()) << c.what << ": " << message_of(read.error());
    EXPECT_EQ(read->tags, c.tags) << c.what;
    EXPECT_EQ(read->sources, c.sources) << c.what;
  }
}

TEST(WavTags, TheFirstId3ChunkIsRebuiltInPlaceAndLaterOnesDrop) {
  // A private frame that stands for no field, so a rewrite has to carry it along.
  const Id3Frame foreign = id3_frame("PRIV", bytes_of(std::string("owner\0data", 10)));
  struct Case {
    const char* what;
    std::string first_body;
    std::vector<Id3Frame> frames;  // what the rebuilt chunk holds
  };
  // The expected frames are made by the same call on the starting list that a rebuild should end
  // up with: the foreign frame first, then the artist. The old title isn't in it, because a write
  // replaces the whole set of fields.
  std::vector<Id3Frame> expected_kept = {foreign};
  write_id3_frames(expected_kept, {{TagField::Artist, "New"}});
  std::vector<Id3Frame> expected_fresh;
  write_id3_frames(expected_fresh, {{TagField::Artist, "New"}});
  const std::vector<Case> cases = {
      {"a tag that parses keeps its foreign frames", id3_tag({{TagField::Title, "Old"}}, {foreign}), expected_kept},
      {"one that doesn't is replaced", "ID3 not really", expected_fresh},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // The second ID3 chunk carries an album. It must not be merged into the first, and since the
    // frames are compared as a whole, a leftover album would show.
    const auto source = dir.write(
        "in.wav",
        wav({fmt_chunk(), {"ID3 ", c.first_body}, data_chunk(6), {"ID32", id3_tag({{TagField::Album, "X"}})}}));
    ASSERT_TRUE(write_wav_tags(source, dir / "out.wav", {{TagField::Artist, "New"}})) << c.what;
    const auto out = chunks_of(test::slurp(dir / "out.wav"));
    // The rebuilt chunk keeps its place before the audio but takes the lower-case id, so "ID3 "
    // becomes "id3 ". That place is why index 1 is read below.
    EXPECT_EQ(ids_of(out), (std::vector<std::string>{"fmt ", "id3 ", "data", "LIST", "iXML"})) << c.what;
    const auto frames = parse_id3_tag(bytes_of(out[1].body));
    ASSERT_TRUE(frames.has_value()) << c.what;
    EXPECT_EQ(*frames, c.frames) << c.what;
  }
}

// Whether `needle` stands anywhere in the file's bytes, in any chunk.
bool file_holds(const fs::path& file, const std::string& needle) {
  // Looks at raw bytes rather than parsed fields, so an old value also counts if it is left in a
  // second chunk, in padding or anywhere else the reader wouldn't report it from.
  return test::slurp(file).find(needle) != std::string::npos;
}

// LIST is a shared id whose first four body bytes say what it holds, so the id alone can't tell an
// INFO list from a cue label list. The pointers refer into `chunks` and are valid as long as it
// is.
std::vector<const Chunk*> lists_of_type(const std::vector<Chunk>& chunks, const std::string& type) {
  std::vector<const Chunk*> lists;
  for (const auto& c : chunks) {
    if (c.id == "LIST" && c.body.starts_with(type)) lists.push_back(&c);
  }
  return lists;
}

TEST(WavTags, AWriteLeavesNoOldCopyOfItsFieldsInAnyChunk) {
  // One label for cue point 1. Its size 8 covers the cue number and "Cue" with its NUL, which
  // makes the body 4 + 8 + 8 = 20 bytes.
  const Chunk adtl{"LIST", "adtl" + std::string("labl") + u32(8, false) + u32(1, false) + "Cue" + std::string(1, '\0')};
  // bext bodies of the full 602 bytes, their Description first.
  const auto bext = [](const std::string& description) {
    // Padded with zeros to the full size, so it holds nothing but the description.
    return Chunk{"bext", description + std::string(602 - description.size(), '\0')};
  };
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    Tags tags;
    std::vector<std::string> ids;                                      // the chunks of the written file
    std::vector<std::pair<std::string, std::string>> foreign_entries;  // INFO entries other than ours, in order
  };
  const Tags title = {{TagField::Title, "New title"}};
  // When the lists merge, an entry keeps the place of its first appearance but takes the last
  // value: ICOP stays first and becomes "Copy B", and ISFT, new in the second list, follows.
  // Repeated INFO lists collapse into one, whereas a second bext or iXML chunk stays where it is
  // and is rewritten there. With no fields at all, neither iXML nor ID3 is added.
  const std::vector<Case> cases = {
      {"two INFO lists become one where the first stood, the later value winning",
       {fmt_chunk(), info({{"INAM", "OldTitleA"}, {"ICOP", "Copy A"}, {"IPRD", "OldAlbumA"}}), data_chunk(4),
        info({{"INAM", "OldTitleB"}, {"ISFT", "Soft B"}, {"ICOP", "Copy B"}})},
       title,
       {"fmt ", "LIST", "data", "iXML", "id3 "},
       {{"ICOP", "Copy B"}, {"ISFT", "Soft B"}}},
      {"an adtl list between them stays where and as it was",
       {fmt_chunk(), info({{"INAM", "OldTitleA"}}), data_chunk(4), adtl, info({{"IART", "OldArtistB"}})},
       title,
       {"fmt ", "LIST", "data", "LIST", "iXML", "id3 "},
       {}},
      {"clearing every field leaves only the foreign entries",
       {fmt_chunk(), info({{"INAM", "OldTitleA"}}), data_chunk(4), info({{"INAM", "OldTitleB"}, {"IENG", "Eng"}})},
       {},
       {"fmt ", "LIST", "data"},
       {{"IENG", "Eng"}}},
      {"a second bext and a second iXML lose their old values too",
       {fmt_chunk(),
        bext("OldDescA"),
        {"iXML", "<BWFXML><USER>TITLE: OldTitleA</USER></BWFXML>"},
        data_chunk(4),
        bext("OldDescB"),
        {"iXML", "<BWFXML><USER>TITLE: OldTitleB\nSCENE: 4</USER></BWFXML>"}},
       {{TagField::Description, "Fresh words"}},
       {"fmt ", "bext", "iXML", "data", "bext", "iXML", "LIST", "id3 "},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto source = dir.write("in.wav", wav(c.chunks));
    const auto out = dir / "out.wav";
    ASSERT_TRUE(write_wav_tags(source, out, c.tags));
    // Every old value is looked for in every case. Those a case never contained are trivially
    // absent, which saves keeping a separate list for each.
    for (const char* old : {"OldTitleA", "OldTitleB", "OldAlbumA", "OldArtistB", "OldDescA", "OldDescB"}) {
      EXPECT_FALSE(file_holds(out, old)) << old;
    }
    const auto chunks = chunks_of(test::slurp(out));
    EXPECT_EQ(ids_of(chunks), c.ids);
    const auto infos = lists_of_type(chunks, "INFO");
    // The zero-or-one rule is asserted before the only list is used, so the entries examined below
    // are all the INFO entries in the file.
    ASSERT_LE(infos.size(), 1u);
    std::vector<std::pair<std::string, std::string>> foreign;
    if (!infos.empty()) {
      for (const auto& entry : parse_list_info(bytes_of(infos[0]->body))) {
        const std::string id(entry.id.begin(), entry.id.end());
        // These five are the entries that fields map to. Any other entry counts as foreign and has
        // to survive with its value.
        if (id != "INAM" && id != "IART" && id != "IPRD" && id != "ICMT" && id != "IGNR") {
          foreign.emplace_back(id, std::string(entry.bytes.begin(), entry.bytes.end()));
        }
      }
    }
    EXPECT_EQ(foreign, c.foreign_entries);
    // The lists come from the source's chunks and are searched for in the output by id and full
    // body, so a changed byte in a label list fails here.
    for (const auto* kept : lists_of_type(c.chunks, "adtl")) {
      EXPECT_NE(std::ranges::find(chunks, *kept), chunks.end());
    }
    const auto read = read_wav_tags(out);
    ASSERT_TRUE(read) << message_of(read.error());
    // Equality in both directions: the new fields are there, and an old field that still turned up
    // from any chunk kind would be an extra one.
    EXPECT_EQ(read->tags, c.tags);
  }
}

// An RF64 (or BW64) file: ds64 with the form size, data size, a sample count and an empty table, then fmt, data
// (its size field 0xFFFFFFFF) and a chunk after the data.
std::string wide_wav(const std::string& form_id, std::size_t data_bytes) {
  const auto data = data_chunk(data_bytes);
  // The form size is left at 0, so the check on the written file can pass only if the writer works
  // it out. The sample count is the data size over 4-byte frames, 1001 / 4 = 250, and the chunk
  // body comes to 8 + 8 + 8 + 4 = 28 bytes.
  std::string ds64 = u64le(0) + u64le(data_bytes) + u64le(data_bytes / 4) + u32(0, false);
  std::string out = "WAVE";
  out += "ds64" + u32(static_cast<std::uint32_t>(ds64.size()), false) + ds64;
  out += "fmt " + u32(16, false) + fmt_chunk().body;
  out += "data" + u32(0xFFFFFFFF, false) + data.body + (data_bytes % 2 ? std::string(1, '\0') : "");
  // Lies after the audio, so it can be reached only by taking the data length from ds64 and
  // counting the pad byte. The 32-bit size field would lead nowhere.
  out += "JUNK" + u32(4, false) + "junk";
  return form_id + u32(0xFFFFFFFF, false) + out;
}

TEST(WavTags, Rf64AndBw64StayWideWithTheirSizesInDs64) {
  const std::vector<std::string> forms = {"RF64", "BW64"};
  for (const auto& form : forms) {
    for (const bool stamp : {false, true}) {
      test::TempDir dir;
      const auto source = dir.write("in.wav", wide_wav(form, 1001));
      // The two writers share the checks below, since both change the number of bytes in the form
      // and so have to update ds64. The stamp sets just the first of its five values.
      const auto done = stamp ? write_wav_bext_copy(source, dir / "out.wav", {-23.0, {}, {}, {}, {}})
                              : write_wav_tags(source, dir / "out.wav", {{TagField::Title, "Wide"}});
      ASSERT_TRUE(done.has_value()) << form << ": " << message_of(done.error());
      const auto out = test::slurp(dir / "out.wav");
      EXPECT_EQ(out.substr(0, 4), form);
      // The file is tiny and would fit the 32-bit field, but a wide file stays wide, and its real
      // size stands only in ds64.
      EXPECT_EQ(get_u32(out, 4, false), 0xFFFFFFFFu);
      ASSERT_EQ(out.substr(12, 4), "ds64");
      // The ds64 body starts at offset 20, after the 12-byte form header and its own 8-byte
      // header. The form size is at 20, the data size at 28, and the sample count and table length
      // fill the 12 bytes from 36.
      EXPECT_EQ(get_u64le(out, 20), out.size() - 8) << form;
      EXPECT_EQ(get_u64le(out, 28), 1001u) << form;
      EXPECT_EQ(out.substr(36, 12), wide_wav(form, 1001).substr(36, 12)) << "the rest of ds64 is kept";
      // Searched for with its size field included, which also proves that the marker value is
      // still in place of a 32-bit size.
      const auto data_at = out.find("data" + u32(0xFFFFFFFF, false));
      ASSERT_NE(data_at, std::string::npos) << form;
      EXPECT_EQ(out.substr(data_at + 8, 1001), data_chunk(1001).body);
      const auto read = read_wav_tags(dir / "out.wav");
      ASSERT_TRUE(read.has_value());
      if (!stamp) {
        EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Wide"}}));
      }
    }
  }
}

TEST(WavTags, ChunksPastTheEndAreCutAndWrittenWithTheirTrueSize) {
  struct Case {
    const char* what;
    std::uint32_t data_size_field;
  };
  const std::vector<Case> cases = {{"a data size of 0xFFFFFFFF without ds64 runs to the end", 0xFFFFFFFF},
                                   {"a data size past the end is cut to it", 5000}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto body = data_chunk(301).body;
    // The form size covers just the form type and fmt, 4 + 24 = 28, and the appended data chunk is
    // odd without a pad. The writer therefore has to look beyond the claimed form, cut the chunk
    // at the end of the file and add the pad itself.
    const auto source = dir.write("in.wav", wav({fmt_chunk()}) + "data" + u32(c.data_size_field, false) + body);
    ASSERT_TRUE(write_wav_tags(source, dir / "out.wav", {{TagField::Title, "T"}})) << c.what;
    const auto out = chunks_of(test::slurp(dir / "out.wav"));
    ASSERT_EQ(ids_of(out), (std::vector<std::string>{"fmt ", "data", "LIST", "iXML", "id3 "})) << c.what;
    // chunks_of() cuts the body by the size field it finds, so equal bodies mean that the field
    // now says 301.
    EXPECT_EQ(out[1].body, body) << c.what;
  }
}

// Taggers append an ID3v1 tag or a bare ID3v2 tag to a WAV without counting it in the form. Such bytes are no chunk
// of the form: every write keeps them after it, outside its size, and the reader takes nothing from them. A form
// size that would cut the audio short, runs past the file or leaves whole chunks after it isn't believed, and the
// file's end is the form's.
TEST(WavTags, BytesAfterTheFormStayAfterItAsTheyAre) {
  // The ID3v1 layout: three bytes of marker, a 30-byte title field made of 12 letters and 18
  // zeros, 94 bytes for the other text fields and one genre byte. The next line makes sure that it
  // adds up to 128.
  const std::string id3v1 = "TAG" + std::string("Vx Old title") + std::string(18 + 94, '\0') + "\xff";
  ASSERT_EQ(id3v1.size(), 128u);
  const auto stale = id3_tag({{TagField::Title, "Stale"}});
  const auto data = data_chunk(301);
  const auto form = wav({fmt_chunk(), data, info({{"INAM", std::string("Old\0", 4)}})});
  struct Case {
    const char* what;
    std::string file;
    std::string trailer;  // empty when the form size isn't believed
  };
  // A form size of 100 would end the form at byte 108, inside the audio that runs from 44 to 344.
  // In the last case the size equals the whole file's length, but it should be 8 less, so it
  // points 8 bytes past the end.
  const std::vector<Case> cases = {
      {"an ID3v1 tag", form + id3v1, id3v1},
      {"a bare ID3v2 tag", form + stale, stale},
      // A whole chunk that fills the rest of the file was appended by a writer that forgot the form size: it is
      // the form's, and replaced like any other.
      {"a whole id3 chunk", form + "id3 " + u32(static_cast<std::uint32_t>(stale.size()), false) + stale, ""},
      {"a form size that ends inside the data", with_form_size(form + id3v1, 100), ""},
      {"a form size past the end of the file", with_form_size(form + id3v1, form.size() + id3v1.size()), ""},
  };
  // Lambdas without captures convert to the plain function pointer, so both writers run through
  // the same loop although their last arguments differ.
  struct Writer {
    const char* name;
    Result<void> (*write)(const fs::path&, const fs::path&);
    std::vector<std::string> ids;  // of the form, when the trailer stays apart
    std::string title;             // read back from the written file
  };
  const Writer writers[] = {
      {"tags",
       [](const fs::path& in, const fs::path& out) {
         return write_wav_tags(in, out, {{TagField::Title, "New"}});
       },
       {"fmt ", "data", "LIST", "iXML", "id3 "},
       "New"},
      {"bext copy",
       [](const fs::path& in, const fs::path& out) { return write_wav_bext_copy(in, out, {-23.0}); },
       {"fmt ", "bext", "data", "LIST"},
       "Old"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto source = dir.write("in.wav", c.file);
    if (!c.trailer.empty()) {
      const auto read = read_wav_tags(source);
      ASSERT_TRUE(read.has_value()) << c.what;
      // The title comes from the INFO list in the form. A reader that looked into the appended
      // bytes could report their title instead, since ID3 takes precedence over INFO.
      EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Old"}})) << c.what;
    }
    for (const auto& writer : writers) {
      SCOPED_TRACE(std::string(c.what) + ", " + writer.name);
      const auto destination = dir / (std::string(writer.name) + ".wav");
      const auto written = writer.write(source, destination);
      ASSERT_TRUE(written.has_value()) << message_of(written.error());
      const auto out = test::slurp(destination);
      if (c.trailer.empty()) {
        // The whole file is the form, as it always was: its size counts every byte written.
        const auto chunks = chunks_of(out);
        EXPECT_EQ(find(chunks, "data")->body, data.body);
        // The tag writer makes one ID3 chunk and the bext copy makes none, so two would mean that
        // the appended chunk was kept beside a new one.
        EXPECT_LE(std::ranges::count(ids_of(chunks), std::string("id3 ")), 1);
        continue;
      }
      // Guards the subtractions below, which are unsigned and would wrap to a huge offset if the
      // output were shorter than the trailer.
      ASSERT_GT(out.size(), c.trailer.size());
      EXPECT_EQ(out.substr(out.size() - c.trailer.size()), c.trailer);
      // With the trailer cut off, the form size has to match what remains exactly, so this also
      // proves that the trailer isn't counted in it.
      const auto chunks = chunks_of(out.substr(0, out.size() - c.trailer.size()));
      ASSERT_EQ(ids_of(chunks), writer.ids);
      EXPECT_EQ(*find(chunks, "data"), data);
      const auto read = read_wav_tags(destination);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->tags, (Tags{{TagField::Title, writer.title}}));
    }
  }
}

TEST(WavTags, AWavThatWouldPassFourGigabytesIsRefusedBeforeAnythingIsWritten) {
  test::TempDir dir;
  // The source just fits. Its form size would be 12 + 0xFFFFFF00, which leaves 243 bytes below the
  // 32-bit limit. A 300-letter title needs more than that, and so does a bext chunk of 8 + 602
  // bytes.
  const std::uint32_t data_size = 0xFFFFFF00;
  const auto source = dir.write("big.wav", "RIFF" + u32(0xFFFFFFFF, false) + "WAVEdata" + u32(data_size, false));
  fs::resize_file(source, 20 + std::uint64_t{data_size});  // sparse: nothing of it is ever read
  const auto tags = write_wav_tags(source, dir / "a.wav", {{TagField::Title, std::string(300, 't')}});
  ASSERT_FALSE(tags.has_value());
  EXPECT_EQ(message_of(tags.error()), "This WAV would be over 4 GB with its tags. Convert it to RF64 first.");
  const auto stamp = write_wav_bext_copy(source, dir / "b.wav", {});
  ASSERT_FALSE(stamp.has_value());
  EXPECT_EQ(message_of(stamp.error()), "This WAV would be over 4 GB with a bext chunk. Convert it to RF64 first.");
  // The size has to be worked out before the output is opened. A writer that noticed the overflow
  // while copying would leave a file of several gigabytes behind.
  EXPECT_FALSE(fs::exists(dir / "a.wav"));
  EXPECT_FALSE(fs::exists(dir / "b.wav"));

  // The same layout with big-endian sizes. There is no wide form to suggest here, so the expected
  // sentence ends without advice to convert.
  const auto aiff_source = dir.write("big.aif", "FORM" + u32(0xFFFFFFFF, true) + "AIFFSSND" + u32(data_size, true));
  fs::resize_file(aiff_source, 20 + std::uint64_t{data_size});
  const auto aiff_tags = write_aiff_tags(aiff_source, dir / "c.aif", {{TagField::Title, std::string(300, 't')}});
  ASSERT_FALSE(aiff_tags.has_value());
  EXPECT_EQ(message_of(aiff_tags.error()), "This AIFF would be over 4 GB with its tags.");
  EXPECT_FALSE(fs::exists(dir / "c.aif"));
}

TEST(WavTags, ATagChunkThatWouldOutgrowWhatTheReaderTakesIsRefusedWithTheFramesItKeeps) {
  // A 15.5 MiB picture the ID3 chunk keeps, beside which a 1 MiB description takes the chunk past 16 MiB.
  constexpr std::size_t kMiB = 1024 * 1024;
  // 31 / 2 MiB is 16,252,928 bytes, below the limit of 16,777,216. Adding 1 MiB of description
  // gives at least 17,301,504, which is why the expected message has a number starting with "17,".
  const Id3Frame picture = id3_frame("APIC", bytes_of(test::apic_body("image/png", "", test::fake_png(31 * kMiB / 2))));
  test::TempDir dir;
  const std::string wav_file = wav({fmt_chunk(), data_chunk(64), {"id3 ", id3_tag({}, {picture})}});
  const std::string aiff_file =
      aiff({{"COMM", std::string(18, '\0')}, {"SSND", std::string(16, '\0')}, {"ID3 ", id3_tag({}, {picture})}});
  const Tags tags = {{TagField::Description, std::string(kMiB, 'd')}};
  // The WAV and AIFF functions have the same signatures, so they can be stored as pointers. The
  // chunk name differs only in case, as each format writes it.
  struct Case {
    const char* name;
    std::string file;
    Result<void> (*write)(const fs::path&, const fs::path&, const Tags&);
    Result<RawTagRead> (*read)(const fs::path&);
    std::string chunk;
  };
  const Case cases[] = {
      {"WAV", wav_file, write_wav_tags, read_wav_tags, "id3"},
      {"AIFF", aiff_file, write_aiff_tags, read_aiff_tags, "ID3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir.write("source", c.file);
    const auto destination = dir / (std::string(c.name) + " copy");
    const auto written = c.write(source, destination, tags);
    // The limit has to be applied to the kept frames and the new ones together. Neither the
    // picture nor the description is too large by itself, so a check on the new fields alone would
    // let this through and produce a file that can't be read back.
    ASSERT_FALSE(written.has_value());
    const std::string sentence = message_of(written.error());
    EXPECT_TRUE(sentence.starts_with("The tags would make this file's " + c.chunk + " chunk 17,")) << sentence;
    EXPECT_TRUE(sentence.ends_with(" bytes, larger than Vorn can read back (16 MiB); nothing was written."))
        << sentence;
    EXPECT_FALSE(fs::exists(destination));
    // The source must stay readable, which shows that the refusal comes from the added text and
    // not from the picture already in the file.
    EXPECT_TRUE(c.read(source).has_value());
    // Without the new value the same file is written, and reads back with its picture.
    ASSERT_TRUE(c.write(source, destination, {{TagField::Title, "Short"}}));
    const auto read = c.read(destination);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->tags.at(TagField::Title), "Short");
  }
}

TEST(WavTags, HostileFilesAreRefusedWithASentenceAndLeaveNothing) {
  test::TempDir dir;
  const auto huge_ixml = dir.write("huge.wav", wav({fmt_chunk()}) + "iXML" + u32(17 * 1024 * 1024, false));
  // Gives the chunk all the bytes it claims, so the complaint is about its size and not about a
  // chunk running past the end. The bytes are a hole in the file and take no room on most file
  // systems.
  fs::resize_file(huge_ixml, fs::file_size(huge_ixml) + 17 * 1024 * 1024);
  struct Case {
    const char* what;
    fs::path file;
    // Reading and writing differ on a file that isn't a WAVE: the reader succeeds, while the
    // writer refuses to make a copy.
    std::string read_error;  // empty when reading succeeds
    std::string write_error;
  };
  // The form size of the cut file agrees with the false claim: 4 for the type, 24 for fmt, 16 for
  // data and 4008 for a list said to hold 4000 bytes. The header alone looks consistent, and only
  // the real file length shows that eight of those bytes exist.
  const std::vector<Case> cases = {
      {"a tag chunk over 16 MiB", huge_ixml, invalid("a tag chunk is unreasonably large"),
       invalid("a tag chunk is unreasonably large")},
      {"a tag chunk that claims more than the file holds",
       dir.write("cut.wav", with_form_size(wav({fmt_chunk(), data_chunk(8)}) + "LIST" + u32(4000, false) + "INFOINAM",
                                           4 + 24 + 16 + 4008)),
       invalid("a tag chunk runs past the end of the file"), invalid("a tag chunk runs past the end of the file")},
      {"an AIFF given as a WAV", dir.write("form.wav", aiff({{"COMM", "x"}})), "", invalid("not a WAVE file")},
      {"big-endian RIFX", dir.write("rifx.wav", chunked("RIFX", "WAVE", {fmt_chunk()}, true)), "",
       invalid("not a WAVE file")},
  };
  for (const auto& c : cases) {
    const auto read = read_wav_tags(c.file);
    EXPECT_EQ(read ? std::string() : message_of(read.error()), c.read_error) << c.what;
    const auto written = write_wav_tags(c.file, dir / "out.wav", {{TagField::Title, "T"}});
    ASSERT_FALSE(written.has_value()) << c.what;
    EXPECT_EQ(message_of(written.error()), c.write_error) << c.what;
    // A refused write must leave no output, not even an empty file. The cases share one
    // destination name, so a leftover would also disturb the next case.
    EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.what;
  }

  // Shorter than the 12-byte form header. This counts as a failed read, an Io error that names the
  // file, and not as invalid audio.
  const auto tiny = dir.write("tiny.wav", "RIFF\x04\0");
  const auto read = read_wav_tags(tiny);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is<error::Io>()) << message_of(read.error());
  EXPECT_NE(message_of(read.error()).find(tiny.string()), std::string::npos);
}

TEST(WavBextCopy, AShortVersion1BextGrowsTo602BytesAndKeepsItsFields) {
  test::TempDir dir;
  // Shorter than the 602-byte fixed part, with values at the offsets of description, originator,
  // time reference and version, so the test can tell which bytes were carried over when the chunk
  // grew.
  std::string bext(400, '\0');
  bext.replace(0, 5, "Words");
  bext.replace(256, 6, "Studio");
  bext.replace(338, 8, std::string("\x10\x20\x30\x40\x01\x02\x03\x04", 8));
  bext[346] = 1;
  const auto source = dir.write("in.wav", wav({fmt_chunk(), {"bext", bext}, data_chunk(10)}));
  ASSERT_TRUE(write_wav_bext_copy(source, dir / "out.wav", {-23.0, std::nullopt, -1.0, -20.0, -21.0}));
  const auto out = chunks_of(test::slurp(dir / "out.wav"));
  const auto& body = out.at(1).body;
  ASSERT_EQ(body.size(), 602u);
  // Stops at 346, since the two version bytes there change from 1 to 2 when loudness values are
  // stored.
  EXPECT_EQ(body.substr(0, 346), bext.substr(0, 346));
  EXPECT_EQ(body.substr(346, 2), std::string("\x02\x00", 2));
  // Five little-endian signed 16-bit numbers, each the value times 100. -23.0 becomes -2300, or
  // 0xF704, written as 04 F7. The value that wasn't given is stored as 0x7FFF, and the rest are
  // -100, -2000 and -2100.
  EXPECT_EQ(body.substr(412, 10), std::string("\x04\xf7\xff\x7f\x9c\xff\x30\xf8\xcc\xf7", 10));
  EXPECT_EQ(body.substr(422), std::string(180, '\0'));

  // The same file under another spelling of its name, or through a link, is no new file.
  const auto before = test::slurp(source);
  // Comparing the two paths as text would miss a link or a doubled slash, and the writer would
  // then overwrite the file it is reading from.
  fs::create_symlink(source, dir / "link.wav");
  for (const auto& same :
       {dir.path() / "." / "in.wav", fs::path(dir.path().string() + "//in.wav"), dir.path() / "link.wav"}) {
    const auto refused = write_wav_bext_copy(source, same, {});
    ASSERT_FALSE(refused.has_value()) << same;
    EXPECT_EQ(message_of(refused.error()), "Internal error: bext writes need a new file");
  }
  EXPECT_EQ(test::slurp(source), before);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(AiffTags, WritingRebuildsTheTextAndId3Chunks) {
  const Chunk comm{"COMM", std::string(18, '\x01')};
  // The sound chunk begins with eight bytes of offset and block size, then the samples. 8 + 33
  // makes 41, so the chunk needs a pad byte.
  const Chunk ssnd{"SSND", std::string(8, '\0') + data_chunk(33).body};
  struct Case {
    const char* what;
    std::string form_type;
    std::vector<Chunk> chunks;
    Tags tags;
    std::vector<Chunk> expected;  // an ID3 chunk's body is checked by the tags it carries
  };
  const Tags both = {{TagField::Title, "New"}, {TagField::Artist, "Me"}};
  // Old text chunks aren't updated in place: in the first case NAME stood before the sound and the
  // new one comes after it. An ID3 chunk does keep its place. Its album "A" is gone afterwards,
  // because the written set of fields replaces the old one completely.
  const std::vector<Case> cases = {
      {"new text chunks and a tag at the end",
       "AIFF",
       {comm, {"NAME", "Old"}, ssnd},
       both,
       {comm, ssnd, {"NAME", "New"}, {"AUTH", "Me"}, {"ID3 ", ""}}},
      {"an empty set drops the text", "AIFF", {comm, {"NAME", "Old"}, {"AUTH", "Old"}, ssnd}, {}, {comm, ssnd}},
      {"AIFF-C stays AIFF-C; an odd title is padded",
       "AIFC",
       {comm, ssnd},
       {{TagField::Title, "Hello"}},
       {comm, ssnd, {"NAME", "Hello"}, {"ID3 ", ""}}},
      {"accents are UTF-8",
       "AIFF",
       {comm, ssnd},
       {{TagField::Title, "H\xc3\xa9llo"}},
       {comm, ssnd, {"NAME", "H\xc3\xa9llo"}, {"ID3 ", ""}}},
      {"the first ID3 chunk is rebuilt in place under its upper-case id, a second drops",
       "AIFF",
       {comm, {"id3 ", id3_tag({{TagField::Album, "A"}})}, ssnd, {"ID32", id3_tag({{TagField::Album, "B"}})}},
       both,
       {comm, {"ID3 ", ""}, ssnd, {"NAME", "New"}, {"AUTH", "Me"}}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto source = dir.write("in.aif", aiff(c.chunks, c.form_type));
    const auto before = test::slurp(source);
    ASSERT_TRUE(write_aiff_tags(source, dir / "out.aif", c.tags)) << c.what;
    const auto bytes = test::slurp(dir / "out.aif");
    EXPECT_EQ(bytes.substr(8, 4), c.form_type) << c.what;
    // AIFF sizes are big-endian, so the flag is needed. Read the other way round, even the form
    // size check would fail.
    auto out = chunks_of(bytes, true);
    for (auto& chunk : out) {
      if (chunk.id == "ID3 ") {
        EXPECT_EQ(tags_in_id3(chunk.body), c.tags) << c.what;
        // Emptied once its fields have been checked, so that the whole list can be compared with
        // the table, where ID3 chunks have an empty body.
        chunk.body.clear();
      }
    }
    EXPECT_EQ(out, c.expected) << c.what;
    EXPECT_EQ(test::slurp(source), before) << c.what;
  }
}

TEST(AiffTags, ReadingPrefersId3AndNamesEachSourceOnce) {
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    Tags tags;
    std::vector<std::string> sources;
  };
  // ID3 is listed first although a NAME chunk stands before it in the file. A later NAME replaces
  // an earlier one, but one with only spaces counts as no value, so "Later" stays. A tag that
  // parses is a source even with no fields in it, while one that doesn't parse is left out.
  const std::vector<Case> cases = {
      {"ID3 before the text chunks",
       {{"NAME", "B"}, {"ID3 ", id3_tag({{TagField::Title, "A"}})}, {"AUTH", "Me"}},
       {{TagField::Title, "A"}, {TagField::Artist, "Me"}},
       {"ID3", "AIFF text"}},
      {"trimmed text, listed once",
       {{"NAME", std::string("Title \0\0", 8)}, {"AUTH", " Me "}},
       {{TagField::Title, "Title"}, {TagField::Artist, "Me"}},
       {"AIFF text"}},
      {"of two text chunks of a kind the later one counts, as other readers take it",
       {{"NAME", "First"}, {"AUTH", "Me"}, {"NAME", "Later"}, {"NAME", "  "}},
       {{TagField::Title, "Later"}, {TagField::Artist, "Me"}},
       {"AIFF text"}},
      {"text that isn't UTF-8 reads as Windows-1252",
       {{"NAME", "Caf\xe9 \x85"}, {"AUTH", "Caf\u00e9"}},
       {{TagField::Title, "Caf\u00e9 \u2026"}, {TagField::Artist, "Caf\u00e9"}},
       {"AIFF text"}},
      {"a tag without fields is still a source", {{"ID3 ", id3_tag({})}}, {}, {"ID3"}},
      {"a tag that doesn't parse is none", {{"ID3 ", "nothing"}}, {}, {}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto read = read_aiff_tags(dir.write("in.aif", aiff(c.chunks)));
    ASSERT_TRUE(read.has_value()) << c.what << ": " << message_of(read.error());
    EXPECT_EQ(read->tags, c.tags) << c.what;
    EXPECT_EQ(read->sources, c.sources) << c.what;
  }
}

TEST(AiffTags, AWaveFileIsNotAnAiff) {
  test::TempDir dir;
  // A complete and valid WAV, so the refusal rests on the kind of file and not on damage.
  const auto source = dir.write("in.wav", wav({fmt_chunk(), data_chunk(4)}));
  const auto done = write_aiff_tags(source, dir / "out.aif", {{TagField::Title, "T"}});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(message_of(done.error()), invalid("not an AIFF file"));
  EXPECT_FALSE(fs::exists(dir / "out.aif"));
}

// ---------------------------------------------------------------------------------------------------------------
// Round trips with other programs: files made by ffmpeg and sox, our tags read back by mutagen and exiftool, and
// mutagen's tags read back by us.

// Every field, with text beyond ASCII, a credit list with shares and IPI numbers and lists of items.
Tags every_field() {
  // A hex escape in C++ runs on for as long as hex digits follow, so an "e" right after \x9f or
  // \xa9 would be swallowed by it. It is written as \x65 for that reason.
  return {
      {TagField::Title, "Nocturne f\xc3\xbcr Stra\xc3\x9f\x65n \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac"},
      {TagField::Artist, "Ren\xc3\xa9\x65 & The <Echoes>"},
      {TagField::Album, "Night Drives \xf0\x9f\x8c\x99"},
      {TagField::Composers, "Jane Doe (PRS, IPI 00012345678) 50%; J\xc3\xbcrgen Smith (GEMA, IPI 00087654321) 50%"},
      {TagField::Publishers, "Big Music Ltd (PRS, IPI 00011111111) 100%"},
      {TagField::Isrc, "GBABC2600012"},
      {TagField::Iswc, "T-034.524.680-1"},
      {TagField::Pro, "PRS"},
      {TagField::CatalogueNumber, "VRN-001"},
      {TagField::Description, "A quiet cue \"for\" late scenes"},
      {TagField::Bpm, "92"},
      {TagField::Key, "A minor"},
      {TagField::Genre, "Electronic, Ambient"},
      {TagField::Mood, "Calm, Dreamy"},
      {TagField::Instrumentation, "Piano, Strings"},
      {TagField::VersionType, "Main"},
      {TagField::Explicit, "Yes"},
      {TagField::Vocals, "Instrumental"},
      {TagField::TempoFeel, "Slow"},
      {TagField::Keywords, "night, city, rain"},
  };
}

constexpr const char* kMutagenScript = R"(
import json, sys
from mutagen.aiff import AIFF
from mutagen.id3 import COMM, TENC, TIT2, TPE1, TXXX
from mutagen.wave import WAVE
mode, path = sys.argv[1], sys.argv[2]
audio = (AIFF if path.endswith((".aif", ".aifc")) else WAVE)(path)
if mode == "dump":
    out = {}
    if audio.tags is not None:
        out["version"] = list(audio.tags.version)[:2]
        for key, frame in audio.tags.items():
            if hasattr(frame, "text"):
                out[key] = [str(t) for t in frame.text]
    print(json.dumps(out))
else:
    audio.add_tags()
    audio.tags.add(TIT2(encoding=3, text=["Mutagen T\u00edtulo"]))
    audio.tags.add(TPE1(encoding=1, text=["\u00c4rtist", "Second"]))
    audio.tags.add(TXXX(encoding=3, desc="ISWC", text=["T-034.524.680-1"]))
    audio.tags.add(COMM(encoding=3, lang="eng", desc="", text=["From mutagen"]))
    audio.tags.add(TENC(encoding=3, text=["kept encoder"]))
    audio.save()
)";

// Yields nullopt without python3. With -c, Python puts the following arguments at sys.argv[1] and
// [2], where the script looks for the mode and the path.
std::optional<os::Command> mutagen(const std::string& mode, const fs::path& file) {
  auto python = os::system_command("python3");
  if (!python) return std::nullopt;
  python->args = {"-c", kMutagenScript, mode, file.string()};
  return *python;
}

// A failed run is reported with the tool's own error output and gives a null value, so that text
// which isn't JSON never reaches the parser, which would throw.
nlohmann::json run_json(const os::Command& command) {
  const auto ran = os::run_capture(command);
  EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->stderr_bytes : message_of(ran.error()));
  if (!ran || !ran->status.success()) return {};
  return nlohmann::json::parse(ran->stdout_bytes);
}

nlohmann::json exiftool_json(const fs::path& file) {
  auto exiftool = os::system_command("exiftool");
  if (!exiftool) return {};
  // The -G1 option puts the group before each name, which gives keys such as "RIFF:Title" and
  // keeps the same field from INFO and ID3 apart. INFO text carries no encoding of its own, so
  // exiftool has to be told to take it as UTF-8.
  exiftool->args = {"-j", "-G1", "-charset", "UTF8", "-charset", "RIFF=UTF8", file.string()};
  const auto all = run_json(*exiftool);
  // exiftool prints an array with one object per file, and here there is only one file.
  return all.is_array() && !all.empty() ? all[0] : nlohmann::json{};
}

// Hashes the decoded audio stream and not the file, so the result stays the same when only the
// chunks around the audio change.
std::string audio_md5(const fs::path& file) {
  return test::tool_output("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
}

struct ToolFixture {
  const char* name;
  const char* file;
  std::vector<std::string> tool_args;  // the tool and its arguments, the output file last
  bool mutagen_reads = true;           // mutagen knows no RF64
};

// Short stereo tones from generators, so no sample files are needed. The -rf64 option forces the
// wide header on a file far below 4 GB. ffmpeg's titles give two of the files a text tag that the
// writer has to replace.
std::vector<ToolFixture> tool_fixtures() {
  const std::vector<std::string> sine = {
      "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac", "2"};
  // Each call copies the common arguments before adding to them, so the fixtures don't see each
  // other's options.
  auto with = [&](std::vector<std::string> extra) {
    auto args = sine;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  return {
      {"WAV", "in.wav", with({"-c:a", "pcm_s16le", "-metadata", "title=Old title"})},
      {"RF64", "in.wav", with({"-c:a", "pcm_s24le", "-rf64", "always"}), false},
      {"AIFF", "in.aif", with({"-c:a", "pcm_s16be", "-metadata", "title=Old title"})},
      {"AIFF-C", "in.aifc", {"sox", "-n", "-r", "48000", "-c", "2", "-t", "aifc"}},
  };
}

fs::path make_fixture(const test::TempDir& dir, const ToolFixture& fixture) {
  const auto path = dir / fixture.file;
  auto args = fixture.tool_args;
  const auto tool = args.front();
  args.erase(args.begin());
  args.push_back(path.string());
  // sox takes its effects after the output file, unlike ffmpeg, where the path comes last. They
  // can be appended only once the path is in place.
  if (tool == "sox") args.insert(args.end(), {"synth", "0.5", "sine", "440"});
  test::tool_output(tool, args);
  return path;
}

// Goes by the fixture's name, so the prefix covers both AIFF and AIFF-C. A new fixture has to be
// named accordingly, as the reader, the writer and the expected exiftool keys all depend on it.
bool is_aiff(const ToolFixture& fixture) { return std::string_view(fixture.name).starts_with("AIFF"); }

Result<RawTagRead> read_tags_of(const ToolFixture& fixture, const fs::path& file) {
  return is_aiff(fixture) ? read_aiff_tags(file) : read_wav_tags(file);
}

Result<void> write_tags_of(const ToolFixture& fixture, const fs::path& source, const fs::path& destination,
                           const Tags& tags) {
  return is_aiff(fixture) ? write_aiff_tags(source, destination, tags) : write_wav_tags(source, destination, tags);
}

class ChunkToolRoundTrip : public ::testing::Test {
 protected:
  // A skip raised during set-up also keeps the test body from running, so the tests can use both
  // tools without checking for them again.
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "sox"}) {
      if (!os::system_command(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps adds it)";
    }
  }
};

TEST_F(ChunkToolRoundTrip, EveryFieldReadsBackInMutagenExiftoolAndOurselves) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "the system python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  // The table below follows how fields spread over frames. Composers and publishers appear twice:
  // the standard frame holds the bare names, and a TXXX frame the full text with shares and IPI
  // numbers. "Yes" for Explicit is stored as "1".
  const auto tags = every_field();
  // What mutagen finds in the ID3 chunk, frame by frame.
  const std::vector<std::pair<std::string, std::vector<std::string>>> frames = {
      {"TIT2", {tags.at(TagField::Title)}},
      {"TPE1", {tags.at(TagField::Artist)}},
      {"TALB", {tags.at(TagField::Album)}},
      {"TCOM", {"Jane Doe", "J\xc3\xbcrgen Smith"}},
      {"TXXX:VORN_COMPOSERS", {tags.at(TagField::Composers)}},
      {"TPUB", {"Big Music Ltd"}},
      {"TXXX:VORN_PUBLISHERS", {tags.at(TagField::Publishers)}},
      {"TSRC", {"GBABC2600012"}},
      {"TXXX:ISWC", {"T-034.524.680-1"}},
      {"TXXX:PRO", {"PRS"}},
      {"TXXX:CATALOGNUMBER", {"VRN-001"}},
      {"COMM::eng", {tags.at(TagField::Description)}},
      {"TBPM", {"92"}},
      {"TKEY", {"A minor"}},
      {"TCON", {"Electronic", "Ambient"}},
      {"TMOO", {"Calm", "Dreamy"}},
      {"TXXX:INSTRUMENTATION", {"Piano, Strings"}},
      {"TXXX:VERSIONTYPE", {"Main"}},
      {"TXXX:ITUNESADVISORY", {"1"}},
      {"TXXX:VOCALS", {"Instrumental"}},
      {"TXXX:TEMPOFEEL", {"Slow"}},
      {"TXXX:KEYWORDS", {"night, city, rain"}},
  };
  for (const auto& fixture : tool_fixtures()) {
    SCOPED_TRACE(fixture.name);
    test::TempDir dir;
    const auto source = make_fixture(dir, fixture);
    const auto before = test::slurp(source);
    // Keeps the extension of the fixture, since the Python script picks its AIFF or WAVE class by
    // it.
    const auto out = dir / (std::string("out") + fs::path(fixture.file).extension().string());
    const auto written = write_tags_of(fixture, source, out, tags);
    ASSERT_TRUE(written.has_value()) << message_of(written.error());
    EXPECT_EQ(test::slurp(source), before);
    EXPECT_EQ(audio_md5(out), audio_md5(source));

    const auto ours = read_tags_of(fixture, out);
    ASSERT_TRUE(ours.has_value()) << message_of(ours.error());
    // The strictest check of the round trip: every field has to come back unchanged, the credit
    // lists with shares and the text beyond ASCII included.
    EXPECT_EQ(ours->tags, tags);

    if (fixture.mutagen_reads) {
      const auto theirs = run_json(*mutagen("dump", out));
      // The tag is expected to be ID3 version 2.4, which mutagen reports as 2 and 4.
      EXPECT_EQ(theirs.value("version", nlohmann::json()), nlohmann::json({2, 4}));
      for (const auto& [key, values] : frames) {
        // Lists may stand as several values of a frame or as one value with ", " between items.
        const auto found = theirs.value(key, nlohmann::json::array());
        std::string joined;
        // Both sides are joined in the same way before the comparison, so the two values
        // "Electronic" and "Ambient" match one value "Electronic, Ambient".
        for (const auto& value : found) joined += (joined.empty() ? "" : ", ") + value.get<std::string>();
        std::string wanted;
        for (const auto& value : values) wanted += (wanted.empty() ? "" : ", ") + value;
        EXPECT_EQ(joined, wanted) << key;
      }
    }

    // Moves on to the next fixture without failing, because exiftool is optional here, and what
    // was checked before still counts.
    if (!os::system_command("exiftool")) continue;
    const auto exif = exiftool_json(out);
    std::vector<std::pair<std::string, std::string>> expected;
    if (is_aiff(fixture)) {
      // exiftool takes AIFF text chunks for Mac Roman, so their UTF-8 is checked in the retag test with ASCII.
      expected = {{"ID3v2_4:Title", tags.at(TagField::Title)}, {"ID3v2_4:Artist", tags.at(TagField::Artist)}};
    } else {
      expected = {{"RIFF:Title", tags.at(TagField::Title)},   {"RIFF:Artist", tags.at(TagField::Artist)},
                  {"RIFF:Product", tags.at(TagField::Album)}, {"RIFF:Comment", tags.at(TagField::Description)},
                  {"RIFF:Genre", tags.at(TagField::Genre)},   {"RIFF:Description", "A quiet cue \"for\" late scenes"},
                  {"ID3v2_4:Title", tags.at(TagField::Title)}};
      // The USER element as exiftool reads it: one line per field in field order.
      std::string user;
      // The container's iteration order is the order of the lines, so a field written in another
      // position fails even if its value is right.
      for (const auto& [field, value] : tags)
        user += (user.empty() ? "" : "\n") + std::string(generic_key(field)) + ": " + value;
      expected.emplace_back("XML:BwfxmlUser", user);
      // The only fixture that mutagen can't read is the RF64 one, so the flag doubles as the test
      // for it. The data size must equal the source's because the audio is only copied, while for
      // the form size it is enough that exiftool finds one.
      if (!fixture.mutagen_reads) {
        const auto before_exif = exiftool_json(source);
        EXPECT_EQ(exif.value("RIFF:DataSize64", nlohmann::json()),
                  before_exif.value("RIFF:DataSize64", nlohmann::json()));
        EXPECT_NE(exif.value("RIFF:RIFFSize64", nlohmann::json()), nlohmann::json());
      }
    }
    for (const auto& [key, value] : expected) {
      // A key that exiftool didn't report gives null, which differs from the wanted text, so it
      // shows up as a failure naming the key and not as an exception.
      EXPECT_EQ(exif.value(key, nlohmann::json()), nlohmann::json(value)) << key;
    }
  }
}

TEST_F(ChunkToolRoundTrip, TagsMutagenWroteReadBackAndARetagKeepsWhatIsntOurs) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "the system python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  for (const auto& fixture : tool_fixtures()) {
    if (!fixture.mutagen_reads) continue;
    SCOPED_TRACE(fixture.name);
    test::TempDir dir;
    const auto source = make_fixture(dir, fixture);
    const auto wrote = os::run_capture(*mutagen("write", source));
    ASSERT_TRUE(wrote && wrote->status.success()) << (wrote ? wrote->stderr_bytes : message_of(wrote.error()));
    const auto read = read_tags_of(fixture, source);
    ASSERT_TRUE(read.has_value()) << message_of(read.error());
    // The two artist values come back joined with a comma, and mutagen's title wins over the one
    // that ffmpeg put in the file's own text chunks. The encoder frame matches no field and isn't
    // reported.
    EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Mutagen T\xc3\xadtulo"},
                                {TagField::Artist, "\xc3\x84rtist, Second"},
                                {TagField::Iswc, "T-034.524.680-1"},
                                {TagField::Description, "From mutagen"}}));
    EXPECT_EQ(read->sources.front(), "ID3");

    // Tag it fully, then again with two fields: the rest of ours goes, the encoder frame and ffmpeg's software
    // entry stay, and the audio never changes.
    const auto ext = fs::path(fixture.file).extension().string();
    const auto first = dir / ("first" + ext);
    const auto second = dir / ("second" + ext);
    ASSERT_TRUE(write_tags_of(fixture, source, first, every_field()));
    // Only two fields, against the full set in the file being retagged, so every other field has
    // to be removed and not just left alone.
    const Tags retag = {{TagField::Title, "Second title"}, {TagField::Genre, "Jazz"}};
    ASSERT_TRUE(write_tags_of(fixture, first, second, retag));
    const auto again = read_tags_of(fixture, second);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->tags, retag);
    const auto theirs = run_json(*mutagen("dump", second));
    // Written by mutagen and then carried through two writes by us, the second of them on a file
    // that we had written ourselves.
    EXPECT_EQ(theirs.value("TENC", nlohmann::json()), nlohmann::json({"kept encoder"}));
    EXPECT_FALSE(theirs.contains("TPE1"));
    // Compared with the file from before both writes, so a change made by either one would show.
    EXPECT_EQ(audio_md5(second), audio_md5(source));
    if (is_aiff(fixture) && os::system_command("exiftool")) {
      const auto exif = exiftool_json(second);
      EXPECT_EQ(exif.value("AIFF:Name", nlohmann::json()), "Second title");
      EXPECT_FALSE(exif.contains("AIFF:Author"));
    } else if (os::system_command("exiftool")) {
      const auto exif = exiftool_json(second);
      // Compared with what the source reports and not with a fixed text, since the entry names the
      // installed ffmpeg's version.
      EXPECT_EQ(exif.value("RIFF:Software", nlohmann::json()),
                exiftool_json(source).value("RIFF:Software", nlohmann::json()));
      EXPECT_EQ(exif.value("RIFF:Title", nlohmann::json()), "Second title");
      EXPECT_FALSE(exif.contains("RIFF:Artist"));
    }
  }
}

// The container tags ffprobe shows for a file.
nlohmann::json ffprobe_tags(const fs::path& file) {
  const auto text =
      test::tool_output("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", file.string()});
  // Empty output can't be parsed, so a null value is returned. A file without tags is another
  // matter and gives an empty object below.
  if (text.empty()) return {};
  return nlohmann::json::parse(text)["format"].value("tags", nlohmann::json::object());
}

// exiftool's RIFF and ID3 tags of a file, less those that name the file rather than its tags.
nlohmann::json exiftool_tags(const fs::path& file) {
  nlohmann::json tags = nlohmann::json::object();
  const auto all = exiftool_json(file);
  for (const auto& [key, value] : all.items()) {
    // The ID3 prefix has no colon, so it covers the groups of each tag version, such as ID3v2_3
    // and ID3v2_4. Leaving out the other groups matters since the file name and times differ
    // between source and copy.
    if (key.starts_with("RIFF:") || key.starts_with("ID3")) tags[key] = value;
  }
  return tags;
}

TEST_F(ChunkToolRoundTrip, OtherReadersSeeTheNewTitleAndEveryOtherTagOfAWavWithTwoInfoLists) {
  // The title in each tag block, a foreign INFO entry in both lists, an adtl list, and an ID3 chunk with a
  // foreign frame.
  std::vector<Id3Frame> foreign = {id3_frame("TENC", bytes_of(std::string("\x03"
                                                                          "Kept encoder",
                                                                          13)))};
  // Three different old titles sit in three places, so a failure names the chunk that was missed.
  // The 4800 data bytes are 1200 frames, 25 ms of sound, which gives ffprobe a real stream to
  // open.
  const auto source_bytes =
      wav({fmt_chunk(),
           info({{"INAM", "OldTitleA"}, {"ICOP", "Copy A"}}),
           data_chunk(4800),
           {"LIST", "adtl" + std::string("labl") + u32(8, false) + u32(1, false) + "Cue" + std::string(1, '\0')},
           info({{"INAM", "OldTitleB"}, {"ISFT", "Soft B"}, {"ICOP", "Copy B"}}),
           {"id3 ", id3_tag({{TagField::Title, "OldTitleC"}}, foreign)}});
  test::TempDir dir;
  const auto source = dir.write("in.wav", source_bytes);
  const auto out = dir / "out.wav";
  ASSERT_TRUE(write_wav_tags(source, out, {{TagField::Title, "New title"}}));
  for (const char* old : {"OldTitleA", "OldTitleB", "OldTitleC"}) EXPECT_FALSE(file_holds(out, old)) << old;

  // Every tag a reader saw before is still there with its value, but the title, which is the new one.
  const auto keeps_all_but_the_title = [](const nlohmann::json& before, const nlohmann::json& after,
                                          const std::vector<std::string>& title_keys) {
    // Goes through the tags that were there before, so tags that the write adds, such as those of
    // a new iXML chunk, don't count against it.
    for (const auto& [key, value] : before.items()) {
      if (std::ranges::find(title_keys, key) != title_keys.end()) continue;
      EXPECT_EQ(after.value(key, nlohmann::json()), value) << key;
    }
    for (const auto& key : title_keys) {
      // A title key may be absent, for instance one for an ID3 version the output doesn't use, but
      // where there is one it must have the new value.
      if (after.contains(key)) EXPECT_EQ(after[key], "New title") << key;
    }
  };
  const auto probed = ffprobe_tags(out);
  EXPECT_EQ(probed.value("title", ""), "New title");
  EXPECT_EQ(probed.value("copyright", ""), "Copy B");
  keeps_all_but_the_title(ffprobe_tags(source), probed, {"title"});
  if (os::system_command("exiftool")) {
    const auto exif = exiftool_tags(out);
    EXPECT_EQ(exif.value("RIFF:Title", ""), "New title");
    keeps_all_but_the_title(exiftool_tags(source), exif, {"RIFF:Title", "ID3v2_4:Title", "ID3v2_3:Title"});
  }
  if (test::have_mutagen()) {
    const auto theirs = run_json(*mutagen("dump", out));
    EXPECT_EQ(theirs.value("TIT2", nlohmann::json()), nlohmann::json({"New title"}));
    // The foreign frame came from a tag that we built, and here another program confirms that it
    // is still readable after the rebuild.
    EXPECT_EQ(theirs.value("TENC", nlohmann::json()), nlohmann::json({"Kept encoder"}));
  }
  const auto read = read_wav_tags(out);
  ASSERT_TRUE(read) << message_of(read.error());
  EXPECT_EQ(read->tags, (Tags{{TagField::Title, "New title"}}));
}
}  // namespace
}  // namespace vorn::metadata
