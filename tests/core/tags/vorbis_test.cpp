/*
 * Checks that Vorbis comments are read from and written to FLAC and Ogg files without disturbing
 * anything else in them. Small builders make blocks, pages and ID3 tags byte by byte, and two
 * parsers, flac_layout and ogg_pages, take the written files apart again without using the code
 * under test. The round-trip tests instead encode a real tone and compare with mutagen, ffmpeg and
 * exiftool, and are skipped where a tool is not installed. Each write goes from a source to a
 * separate destination, and the refused writes must leave no destination behind.
 */
#include "core/tags/vorbis.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/base64.hpp"
#include "core/base/error.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/id3_tags.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::le32;
using test::le64;
using test::TempDir;
using Comments = std::vector<std::pair<std::string, std::string>>;

// ---- Fixtures -----------------------------------------------------------------------------------------------------

std::string comment_block(std::string_view vendor, const std::vector<std::string>& texts,
                          std::optional<std::uint32_t> stated_count = std::nullopt) {
  // Lays the block out as length and vendor, count, then length and text for each comment, with
  // 32-bit little-endian numbers. The stated count can differ from the real one to make a damaged
  // block: one text with a stated count of 2 sends a reader past the end.
  std::string out = le32(static_cast<std::uint32_t>(vendor.size())) + std::string(vendor);
  out += le32(stated_count.value_or(static_cast<std::uint32_t>(texts.size())));
  for (const auto& text : texts) out += le32(static_cast<std::uint32_t>(text.size())) + text;
  return out;
}

// One metadata block before it is framed; flac_block adds the header when the file is put
// together.
struct Block {
  int type;
  std::string data;
};
// Block type numbers as the FLAC format defines them, stored in the low seven bits of a block's
// first byte.
constexpr int kStreamInfo = 0;
constexpr int kPadding = 1;
constexpr int kComments = 4;
constexpr int kPicture = 6;

// The four header bytes are the last-block flag and type, then a 24-bit big-endian length. A block
// of 300 bytes gets the length bytes 0, 1, 44, as 1 * 256 + 44 = 300.
std::string flac_block(int type, std::string_view data, bool last) {
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string out = test::bytes({(last ? 0x80 : 0) | type, static_cast<int>(n >> 16), static_cast<int>((n >> 8) & 0xFF),
                                 static_cast<int>(n & 0xFF)});
  return out + std::string(data);
}

// "fLaC", the blocks (the last one flagged), then `audio` standing in for the frames.
std::string flac_bytes(const std::vector<Block>& blocks, std::string_view audio = "<frames>") {
  std::string out = "fLaC";
  // The flag follows from the position, so a table row can list blocks in any order without
  // marking the last one itself.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    out += flac_block(blocks[i].type, blocks[i].data, i + 1 == blocks.size());
  return out + std::string(audio);
}

// STREAMINFO is 34 bytes long in every FLAC file, and the offsets in the damaged-file tests count
// on that length. The content is filler, which is enough because the tests compare it as bytes and
// do not decode it.
Block streaminfo() { return {kStreamInfo, std::string(34, '\x11')}; }

// An ID3v2.4 tag of `body_size` bytes of body, with its size as four 7-bit bytes.
std::string id3_tag(std::uint32_t body_size, int version = 4) {
  // The size leaves out the 10 header bytes. For a body of 100,000 bytes the size bytes are 0, 6,
  // 13, 32, since 6 * 16,384 + 13 * 128 + 32 = 100,000. The version can be set to a bad value such
  // as 0xFF to make a damaged tag.
  return std::string("ID3") +
         test::bytes({version, 0, 0, static_cast<int>((body_size >> 21) & 0x7F),
                      static_cast<int>((body_size >> 14) & 0x7F), static_cast<int>((body_size >> 7) & 0x7F),
                      static_cast<int>(body_size & 0x7F)}) +
         std::string(body_size, 'T');
}

// One Ogg page holding whole packets (the checksum is left zero: the readers don't verify it).
std::string ogg_page(std::uint32_t serial, std::uint32_t sequence, int header_type,
                     const std::vector<std::string>& packets) {
  // The lacing table tells a reader where packets end: each 255 means the packet goes on, and a
  // smaller value ends it. A 600-byte packet becomes 255, 255, 90.
  std::string lacing;
  std::string body;
  for (const auto& packet : packets) {
    std::size_t left = packet.size();
    while (left >= 255) {
      lacing.push_back(static_cast<char>(255));
      left -= 255;
    }
    // Written even when nothing is left: a packet of exactly 255 bytes needs 255 and then 0, or it
    // would run on into the next packet.
    lacing.push_back(static_cast<char>(left));
    body += packet;
  }
  // The fixed header is 27 bytes up to and including the segment count. That count is a single
  // byte, so a page made here must stay within 255 segments.
  return "OggS" + test::bytes({0, header_type}) + le64(0) + le32(serial) + le32(sequence) + le32(0) +
         std::string(1, static_cast<char>(lacing.size())) + lacing + body;
}

// The type byte and "vorbis" are the part that identifies the stream; the other 23 bytes are
// filler. The packet is 30 bytes, which makes its page 27 + 1 + 30 = 58 bytes long.
std::string vorbis_id_packet() { return "\x01vorbis" + std::string(23, '\x02'); }
// The final byte is the framing byte that closes a comment packet in Ogg and has no counterpart in
// a FLAC comment block.
std::string vorbis_comment_packet(const std::vector<std::string>& texts) {
  return "\x03vorbis" + comment_block("Hand", texts) + "\x01";
}
// Filler after the type byte and name. A write has to carry this packet over unchanged, so tests
// compare it byte for byte.
std::string vorbis_setup_packet() { return "\x05vorbis" + std::string(40, '\x05'); }

// The pages of an Ogg file as they lie in it.
struct PageInfo {
  // Bit flags: 0x01 for a page that continues a packet, 0x02 for the first page of a stream and
  // 0x04 for its last.
  int header_type;
  // All bits set means that no packet ends on the page.
  std::uint64_t granule;
  std::uint32_t serial;
  std::uint32_t sequence;
  std::string lacing;
  std::string body;
};
// Walks from page to page by computed lengths and does not search for "OggS", so a wrong length in
// a written file shows up as a failed check at the next page. The checks are EXPECTs, which lets
// this helper return a value and the caller go on.
std::vector<PageInfo> ogg_pages(const std::string& bytes) {
  std::vector<PageInfo> pages;
  std::size_t at = 0;
  const auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto le = [&](std::size_t i, int n) {
    std::uint64_t v = 0;
    // Takes the highest byte first and shifts it up, so the bytes 34 12 read as 0x1234.
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | u8(i + static_cast<std::size_t>(k));
    return v;
  };
  // A page header is at least 27 bytes, so a shorter remainder ends the walk and is caught by the
  // size check after the loop.
  while (at + 27 <= bytes.size()) {
    EXPECT_EQ(bytes.substr(at, 4), "OggS") << "at " << at;
    PageInfo page{u8(at + 5),
                  le(at + 6, 8),
                  static_cast<std::uint32_t>(le(at + 14, 4)),
                  static_cast<std::uint32_t>(le(at + 18, 4)),
                  bytes.substr(at + 27, u8(at + 26)),
                  {}};
    // A page does not state its body length; it is the sum of the lacing values.
    std::size_t body = 0;
    for (const char c : page.lacing) body += static_cast<std::uint8_t>(c);
    page.body = bytes.substr(at + 27 + page.lacing.size(), body);
    at += 27 + page.lacing.size() + body;
    pages.push_back(std::move(page));
  }
  // The pages must cover the file exactly. This is what proves that a write has dropped a partial
  // page or stray bytes, and a page that claims too much fails here as well.
  EXPECT_EQ(at, bytes.size());
  return pages;
}

// A one-second stereo tone encoded by the reference tools.
fs::path encoded_tone(const TempDir& dir, std::string_view extension) {
  const auto wav = dir / "tone.wav";
  // The WAV is made once per directory, so encodings of both kinds in one directory come from the
  // same samples.
  if (!fs::exists(wav)) test::sox_tone(wav, 2, 440, 1, 0.5);
  const auto out = dir / ("tone." + std::string(extension));
  if (extension == "flac") test::tool_output("flac", {"-s", "-f", "-o", out.string(), wav.string()});
  if (extension == "ogg") test::tool_output("oggenc", {"-Q", "-o", out.string(), wav.string()});
  return out;
}

bool tool_present(std::string_view name) { return os::system_command(name).has_value(); }

// The script's whole output is parsed as JSON. That is why scripts that merely change a file still
// print '{}': without it the parse would throw. The other arguments reach the script from
// sys.argv[1] on.
nlohmann::json run_python(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", script});
  return nlohmann::json::parse(test::tool_output("python3", std::move(args)));
}

// The vendor and the comments as mutagen reads them, keys as stored.
struct MutagenView {
  std::string vendor;
  Comments comments;
};
MutagenView mutagen_comments(const fs::path& path) {
  // Iterating over the tags gives the pairs in stored order with repeated keys apart. Looking them
  // up by key would group the values and hide the order that the tests compare.
  const auto json = run_python(
      "import json, sys\n"
      "from mutagen import File\n"
      "f = File(sys.argv[1])\n"
      "print(json.dumps({'vendor': f.tags.vendor, 'comments': [[k, v] for k, v in f.tags]}))\n",
      {path.string()});
  return {json.at("vendor").get<std::string>(), json.at("comments").get<Comments>()};
}

// The decoded audio's digest as ffmpeg gives it.
std::string decoded_md5(const fs::path& path) {
  // Mapping audio streams alone keeps a cover picture out of the digest. The digest covers decoded
  // samples and not file bytes, so a retagged file must give the same value as its source.
  return test::tool_output("ffmpeg", {"-v", "error", "-i", path.string(), "-map", "0:a", "-f", "md5", "-"});
}

std::string sentence(const CoreError& error) { return core_error_message(error); }

// Every field, with Unicode text, a credit list with shares and IPI numbers, and item lists.
Tags every_field() {
  // Several values are there to catch a conversion: the ISRC has hyphens and lower case that a
  // write removes, while the ISWC keeps its punctuation. The equals sign in the description shows
  // that a comment is split at the first one, after the key.
  return {
      {TagField::Title, "Nocturne für Streicher – 夜"},
      {TagField::Artist, "Zoë Ålund"},
      {TagField::Album, "Nordlys"},
      {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; Jürgen Groß (GEMA, IPI 00987654321) 50%"},
      {TagField::Publishers, "Big Music Ltd (PRS) 100%"},
      {TagField::Isrc, "gb-abc-26-00012"},
      {TagField::Iswc, "T-034.524.680-1"},
      {TagField::Pro, "ASCAP"},
      {TagField::CatalogueNumber, "VRN-001"},
      {TagField::Description, "Strings = calm, \"quiet\""},
      {TagField::Bpm, "92.5"},
      {TagField::Key, "A minor"},
      {TagField::Genre, "Classical, Film Score, Ambient"},
      {TagField::Mood, "Calm, Dark"},
      {TagField::Instrumentation, "Strings, Piano"},
      {TagField::VersionType, "Full Mix"},
      {TagField::Explicit, "No"},
      {TagField::Vocals, "Instrumental"},
      {TagField::TempoFeel, "Slow"},
      {TagField::Keywords, "night, snow"},
  };
}

// The comments that every_field() has to become, in the order of the fields. Each composer and
// publisher gets a plain name under the common key, and the full credit text follows under the
// VORN_ key, because the common key has no place for shares or IPI numbers. Item lists give one
// comment per item, and Explicit "No" is stored as "0".
const Comments& every_field_comments() {
  // Static and returned by reference, so that begin() and end() taken from two separate calls
  // belong to the same vector.
  static const Comments comments = {
      {"TITLE", "Nocturne für Streicher – 夜"},
      {"ARTIST", "Zoë Ålund"},
      {"ALBUM", "Nordlys"},
      {"COMPOSER", "Jane Doe"},
      {"COMPOSER", "Jürgen Groß"},
      {"VORN_COMPOSERS", "Jane Doe (ASCAP, IPI 00123456789) 50%; Jürgen Groß (GEMA, IPI 00987654321) 50%"},
      {"PUBLISHER", "Big Music Ltd"},
      {"VORN_PUBLISHERS", "Big Music Ltd (PRS) 100%"},
      {"ISRC", "GBABC2600012"},
      {"ISWC", "T-034.524.680-1"},
      {"PRO", "ASCAP"},
      {"CATALOGNUMBER", "VRN-001"},
      {"DESCRIPTION", "Strings = calm, \"quiet\""},
      {"BPM", "92.5"},
      {"INITIALKEY", "A minor"},
      {"GENRE", "Classical"},
      {"GENRE", "Film Score"},
      {"GENRE", "Ambient"},
      {"MOOD", "Calm"},
      {"MOOD", "Dark"},
      {"INSTRUMENTATION", "Strings"},
      {"INSTRUMENTATION", "Piano"},
      {"VERSIONTYPE", "Full Mix"},
      {"ITUNESADVISORY", "0"},
      {"VOCALS", "Instrumental"},
      {"TEMPOFEEL", "Slow"},
      {"KEYWORDS", "night"},
      {"KEYWORDS", "snow"},
  };
  return comments;
}

// Picks the container by file extension, with everything but ".ogg" taken as FLAC.
Result<RawTagRead> read_any(const fs::path& path) {
  return path.extension() == ".ogg" ? read_ogg_vorbis_tags(path) : read_flac_tags(path);
}
// The source's extension decides, so the destination is written in the container that the source
// has.
Result<void> write_any(const fs::path& source, const fs::path& destination, const Tags& tags) {
  return source.extension() == ".ogg" ? write_ogg_vorbis_tags(source, destination, tags)
                                      : write_flac_tags(source, destination, tags);
}

// ---- Round trips with the reference tools -------------------------------------------------------------------------

class VorbisRoundTrip : public testing::TestWithParam<std::string> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the bodies can use these tools
  // without checking again.
  void SetUp() override {
    for (const auto* tool : {"sox", "flac", "oggenc", "ffmpeg"}) {
      if (!tool_present(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps adds it)";
    }
    if (!test::have_mutagen()) GTEST_SKIP() << "the system Python has no mutagen (scripts/setup-deps adds it)";
  }
  // The fixture is built anew for each test, so each one has its own directory and tone.
  TempDir dir;
};

TEST_P(VorbisRoundTrip, EveryFieldIsWrittenAsTheReferenceToolsReadIt) {
  const auto source = encoded_tone(dir, GetParam());
  // Held to show afterwards that a write leaves its source untouched.
  const auto before = test::slurp(source);
  const auto [vendor, kept] = mutagen_comments(source);
  const auto destination = dir / ("tagged." + GetParam());

  ASSERT_TRUE(write_any(source, destination, every_field()));

  EXPECT_EQ(test::slurp(source), before) << "the source changed";
  // Equal digests show that the audio decodes the same although the metadata ahead of it has
  // changed size.
  EXPECT_EQ(decoded_md5(destination), decoded_md5(source));
  const auto seen = mutagen_comments(destination);
  EXPECT_EQ(seen.vendor, vendor) << "the encoder's vendor text is kept";
  auto comments = kept;  // the encoder's own comments come first, as they were
  comments.insert(comments.end(), every_field_comments().begin(), every_field_comments().end());
  EXPECT_EQ(seen.comments, comments);

  auto expected = every_field();
  // The one value that doesn't come back as given: "gb-abc-26-00012" was stored without hyphens
  // and in upper case, and reading does not put them back.
  expected[TagField::Isrc] = "GBABC2600012";
  const auto read = read_any(destination);
  ASSERT_TRUE(read) << sentence(read.error());
  EXPECT_EQ(read->tags, expected);
  EXPECT_EQ(read->sources, std::vector<std::string>{"Vorbis comments"});

  // Comes after the other checks, so those still count on a machine without exiftool.
  if (!tool_present("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  // exiftool's JSON is an array with one object per file, hence the first element.
  const auto exif = nlohmann::json::parse(test::tool_output("exiftool", {"-j", destination.string()})).at(0);
  EXPECT_EQ(exif.at("Title"), "Nocturne für Streicher – 夜");
  EXPECT_EQ(exif.at("Artist"), "Zoë Ålund");
  EXPECT_EQ(exif.at("Album"), "Nordlys");
  EXPECT_EQ(exif.at("ISRCNumber"), "GBABC2600012");
  // exiftool makes this name from the VORN_COMPOSERS key, so the full credit text can be reached
  // by other programs too.
  EXPECT_EQ(exif.at("VornComposers"), expected[TagField::Composers]);
  EXPECT_EQ(exif.at("Description"), expected[TagField::Description]);
}

TEST_P(VorbisRoundTrip, ReadsWhatMutagenWrote) {
  const auto source = encoded_tone(dir, GetParam());
  // Uses lower-case keys and aliases that differ from the ones Vorn writes: label and organization
  // for the publishers, comment for the description, Tempo for the BPM. The date names no field
  // and must not show up in the tags.
  run_python(
      "import json, sys\n"
      "from mutagen import File\n"
      "f = File(sys.argv[1])\n"
      "if f.tags is None: f.add_tags()\n"
      "f['title'] = 'Schnee'\n"
      "f['composer'] = ['Ann', 'Bo (IPI 123)']\n"
      "f['label'] = 'Label One'\n"
      "f['organization'] = 'Org Two'\n"
      "f['comment'] = 'from the comment'\n"
      "f['itunesadvisory'] = '4'\n"
      "f['genre'] = ['Rock', 'Pop']\n"
      "f['Tempo'] = '120'\n"
      "f['date'] = '2026'\n"
      "f.save()\n"
      "print('{}')\n",
      {source.string()});

  const auto read = read_any(source);
  ASSERT_TRUE(read) << sentence(read.error());
  // Repeated credits join with "; " and repeated items with ", ", which are separators that the
  // list splitters accept again. Advisory 4 reads as Yes.
  const Tags expected = {{TagField::Title, "Schnee"},
                         {TagField::Composers, "Ann; Bo (IPI 123)"},
                         {TagField::Publishers, "Label One; Org Two"},
                         {TagField::Description, "from the comment"},
                         {TagField::Bpm, "120"},
                         {TagField::Genre, "Rock, Pop"},
                         {TagField::Explicit, "Yes"}};
  EXPECT_EQ(read->tags, expected) << "TEMPO names the BPM and a write replaces it, so it is read";
}

TEST_P(VorbisRoundTrip, RetaggingReplacesFieldsAndKeepsOtherComments) {
  const auto source = encoded_tone(dir, GetParam());
  // Read before the script adds anything, because what the encoder left differs between the
  // containers and has to head the expected list.
  const auto encoder_comments = mutagen_comments(source).comments;
  run_python(
      "import sys\n"
      "from mutagen import File\n"
      "f = File(sys.argv[1])\n"
      "if f.tags is None: f.add_tags()\n"
      "f['date'] = '2026'\n"
      "f['title'] = 'Old title'\n"
      "f['label'] = 'Old label'\n"
      "f['replaygain_track_gain'] = '-3 dB'\n"
      "f.save()\n"
      "print('{}')\n",
      {source.string()});
  const auto once = dir / ("once." + GetParam());
  const auto twice = dir / ("twice." + GetParam());

  ASSERT_TRUE(write_any(source, once, every_field()));
  // The second write names two fields, and every other field from the first must go. The tags
  // passed in are the complete new set and not a list of changes.
  ASSERT_TRUE(write_any(once, twice, {{TagField::Title, "New title"}, {TagField::Genre, "Jazz"}}));

  auto expected = encoder_comments;
  // Comments that name no field stay ahead in their old order with their keys in upper case. The
  // new values follow in field order, the title before the genre.
  expected.insert(expected.end(),
                  {{"DATE", "2026"}, {"REPLAYGAIN_TRACK_GAIN", "-3 dB"}, {"TITLE", "New title"}, {"GENRE", "Jazz"}});
  EXPECT_EQ(mutagen_comments(twice).comments, expected);
  EXPECT_EQ(decoded_md5(twice), decoded_md5(source));
}

// The parameter serves as the file extension and as the suffix of the test name, which googletest
// limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Containers, VorbisRoundTrip, testing::Values("flac", "ogg"),
                         [](const auto& case_info) { return case_info.param; });

// ---- Comments to tags and back ------------------------------------------------------------------------------------

TEST(VorbisComments, ReadingFollowsTheKeyTable) {
  // Comment texts as they lie in a block, and the tags they should give.
  struct Case {
    std::vector<std::string> texts;
    Tags tags;
  };
  // Repeats of one key join in file order. Where a field has a main key with a usable value, that
  // wins over an alias: COMMENT counts when DESCRIPTION is blank. The publisher keys are the
  // exception, with LABEL, PUBLISHER and ORGANIZATION all joined. A text without an equals sign is
  // skipped, and "DESCRIPTION=a=b= " splits at the first one and is trimmed to "a=b=".
  const Case cases[] = {
      {{"TITLE=A", "title=B"}, {{TagField::Title, "A, B"}}},
      {{"COMPOSER=X", "Composer=Y"}, {{TagField::Composers, "X; Y"}}},
      {{"COMPOSER=Z", "VORN_COMPOSERS=Z 100%"}, {{TagField::Composers, "Z 100%"}}},
      // Another tagger changed the composer since: the full text names someone else, and the slot is what stands.
      {{"COMPOSER=X", "VORN_COMPOSERS=Z 100%"}, {{TagField::Composers, "X"}}},
      {{"COMPOSER=X", "COMPOSER=Y", "VORN_COMPOSERS=X (PRS) 50%; Y 50%"},
       {{TagField::Composers, "X (PRS) 50%; Y 50%"}}},
      {{"COMPOSER=X", "COMPOSER=W", "VORN_COMPOSERS=X (PRS) 50%; Y 50%"}, {{TagField::Composers, "X; W"}}},
      {{"COMPOSER=X", "VORN_COMPOSERS=  "}, {{TagField::Composers, "X"}}},
      {{"LABEL=L", "PUBLISHER=P", "ORGANIZATION=O"}, {{TagField::Publishers, "L; P; O"}}},
      {{"COMMENT=c", "DESCRIPTION=d"}, {{TagField::Description, "d"}}},
      {{"COMMENT=c", "DESCRIPTION= "}, {{TagField::Description, "c"}}},
      {{"KEY=Am", "INITIALKEY=C"}, {{TagField::Key, "C"}}},
      {{"ITUNESADVISORY=1"}, {{TagField::Explicit, "Yes"}}},
      {{"ITUNESADVISORY=2"}, {{TagField::Explicit, "No"}}},
      {{"ITUNESADVISORY=maybe"}, {{TagField::Explicit, "maybe"}}},
      {{"GENRE=Rock", "GENRE=", "GENRE=Pop"}, {{TagField::Genre, "Rock, , Pop"}}},
      {{"no equals sign", "DESCRIPTION=a=b= "}, {{TagField::Description, "a=b="}}},
      // A write replaces every key that names a field, so a field only its other keys hold reads from them.
      {{"TEMPO=120", "DATE=2026", "EXPLICIT=yes"}, {{TagField::Bpm, "120"}, {TagField::Explicit, "Yes"}}},
      {{"VERSION=Radio edit", "CATALOG #=VA-1", "Catalogue Number=VA-2", "NOTE=n", "COMMENTS=c"},
       {{TagField::VersionType, "Radio edit"},
        {TagField::CatalogueNumber, "VA-1, VA-2"},
        {TagField::Description, "n, c"}}},
      {{"NOTE=n", "COMMENT=c", "TEMPO=90", "BPM=120"}, {{TagField::Description, "c"}, {TagField::Bpm, "120"}}},
      {{"isrc=gbabc2600012"}, {{TagField::Isrc, "gbabc2600012"}}},
      // Text that isn't UTF-8 (Latin-1 here) reads with U+FFFD in place of each bad byte.
      {{"TITLE=Caf\xE9 latin1", "ARTIST=na\xEFve"},
       {{TagField::Title, "Caf\uFFFD latin1"}, {TagField::Artist, "na\uFFFDve"}}},
  };
  for (const auto& c : cases) {
    // Kept in a variable because the span handed to the parser points into it.
    const auto block = comment_block("v", c.texts);
    const auto parsed =
        parse_vorbis_comments(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
    ASSERT_TRUE(parsed) << testing::PrintToString(c.texts);
    EXPECT_EQ(comments_to_tags(*parsed), c.tags) << testing::PrintToString(c.texts);
  }
}

TEST(VorbisComments, ABlockWhoseLengthsRunPastItsEndIsUnreadable) {
  const std::vector<std::string> four = {"A=1", "B=2", "C=3", "D=4"};
  // In order: five comments stated but four present; a cut inside the third comment; a vendor
  // length of 100 with 6 bytes there; a cut inside the count; and too few bytes for one length.
  // For the second, vendor and count take 14 bytes and each comment 7, so two comments end at 28
  // and the cut at 30 falls inside the next length.
  const std::string cases[] = {
      comment_block("vendor", four, 5),
      comment_block("vendor", four).substr(0, 30),
      le32(100) + "vendor",
      comment_block("vendor", {}).substr(0, 12),
      "abc",
  };
  for (const auto& block : cases) {
    EXPECT_FALSE(parse_vorbis_comments(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size())))
        << testing::PrintToString(block);
  }
  // In an Ogg packet a framing byte follows the comments, so bytes after the last stated comment
  // must not count as damage.
  const auto good = comment_block("vendor", four) + "\x01";
  const auto parsed = parse_vorbis_comments(std::span(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()));
  ASSERT_TRUE(parsed) << "a trailing framing byte is ignored";
  EXPECT_EQ(parsed->comments.size(), 4U);
}

TEST(VorbisComments, MergingReplacesEveryFieldKeyAndKeepsTheRest) {
  // Mixes comments that name no field, DATE and ENCODER, with old values under aliases such as
  // LABEL and TEMPO.
  VorbisComments comments{"Enc",
                          {{"DATE", "2026"},
                           {"COMMENT", "old"},
                           {"LABEL", "old"},
                           {"KEY", "old"},
                           {"ITUNESADVISORY", "1"},
                           {"ENCODER", "x"},
                           {"TEMPO", "old"}}};
  // LABEL, KEY and TEMPO go although the new tags have no value for those fields; left in place,
  // they would be read back as current. "rock" repeats "Rock" and is dropped, and "perhaps" is
  // neither yes nor no, so no advisory is written. "(ASCAP) 50%" holds no name, so it gives the
  // full text but no COMPOSER comment.
  merge_tags_into_comments(comments, {{TagField::Title, "T"},
                                      {TagField::Genre, "Rock; Pop, rock"},
                                      {TagField::Explicit, "perhaps"},
                                      {TagField::Composers, "(ASCAP) 50%"}});
  const std::vector<VorbisComment> expected = {{"DATE", "2026"},  {"ENCODER", "x"},
                                               {"TITLE", "T"},    {"VORN_COMPOSERS", "(ASCAP) 50%"},
                                               {"GENRE", "Rock"}, {"GENRE", "Pop"}};
  EXPECT_EQ(comments.comments, expected);
  EXPECT_EQ(comments.vendor, "Enc");
}

TEST(VorbisComments, AStoredCleanAdvisoryStaysWhileTheFieldStaysNo) {
  using Comments = std::vector<VorbisComment>;
  struct Case {
    Comments stored;
    std::string value;
    Comments written;
  };
  // Both 0 and 2 read as No, so writing No must not turn a stored 2 into 0. The 2 is kept even
  // when it was stored under EXPLICIT, though it moves to the main key. Where both keys are
  // present, the value under ITUNESADVISORY is the one kept. A change of the answer replaces the
  // number: 2 becomes 1 for Yes.
  const Case cases[] = {
      {{{"ITUNESADVISORY", "2"}}, "No", {{"ITUNESADVISORY", "2"}}},
      {{{"EXPLICIT", "2"}}, "No", {{"ITUNESADVISORY", "2"}}},
      {{{"ITUNESADVISORY", "2"}}, "Yes", {{"ITUNESADVISORY", "1"}}},
      {{{"ITUNESADVISORY", "0"}, {"EXPLICIT", "2"}}, "No", {{"ITUNESADVISORY", "0"}}},
      {{{"ITUNESADVISORY", "1"}}, "No", {{"ITUNESADVISORY", "0"}}},
  };
  for (const auto& c : cases) {
    VorbisComments comments{"v", c.stored};
    // Checks the value before the merge too, so that a row where No is written over No really
    // starts from No.
    EXPECT_EQ(comments_to_tags(comments).at(TagField::Explicit), c.stored[0].value == "1" ? "Yes" : "No");
    merge_tags_into_comments(comments, {{TagField::Explicit, c.value}});
    EXPECT_EQ(comments.comments, c.written) << testing::PrintToString(c.stored) << " " << c.value;
  }
}

// ---- FLAC ---------------------------------------------------------------------------------------------------------

struct FlacLayout {
  // The bytes ahead of "fLaC", such as a leading ID3v2 tag.
  std::string prefix;
  std::vector<std::pair<int, std::string>> blocks;  // type, data
  // Stays false when the bytes run out before a block with the flag is found.
  bool last_flag_on_final = false;
  std::string rest;
};
// Splits a written file into its parts. The caller gives the length of the prefix, so a tag of
// another size shifts the "fLaC" check and fails it.
FlacLayout flac_layout(const std::string& bytes, std::size_t prefix_length) {
  FlacLayout layout{bytes.substr(0, prefix_length), {}, false, {}};
  std::size_t at = prefix_length;
  EXPECT_EQ(bytes.substr(at, 4), "fLaC");
  at += 4;
  while (at + 4 <= bytes.size()) {
    const auto header = static_cast<std::uint8_t>(bytes[at]);
    // The length is big-endian, unlike the lengths inside a comment block.
    const std::size_t length = (static_cast<std::uint8_t>(bytes[at + 1]) << 16) |
                               (static_cast<std::uint8_t>(bytes[at + 2]) << 8) |
                               static_cast<std::uint8_t>(bytes[at + 3]);
    layout.blocks.emplace_back(header & 0x7F, bytes.substr(at + 4, length));
    at += 4 + length;
    // Stops at the first flagged block, as a decoder would. If a write flagged a block too early,
    // the blocks behind it would end up in the rest and both comparisons would fail.
    if ((header & 0x80) != 0) {
      layout.last_flag_on_final = true;
      break;
    }
  }
  layout.rest = bytes.substr(at);
  return layout;
}

TEST(FlacTags, TheCommentBlockIsReplacedAndEverythingElseCarriedOver) {
  // The old block has the title first and the new one has it last: kept comments come before
  // written ones. The vendor stays when the old block can be read, and "Vorn Audio" stands in when
  // there is none or it can't be.
  const auto old_block = comment_block("Old vendor", {"TITLE=Old", "DATE=2026"});
  const auto new_block = comment_block("Old vendor", {"DATE=2026", "TITLE=New"});
  const auto fresh_block = comment_block("Vorn Audio", {"TITLE=New"});
  const std::string picture(300, 'P');
  const std::string padding(1000, '\0');
  // Holds bytes that look like a frame header and a trailing tag, to show that what follows the
  // blocks is copied and not interpreted.
  const std::string audio = "<frame bytes>\xFF\xF8 and a trailing tag: TAGxxxxxxxx";
  // A leading ID3v2 tag, and the same rewritten: its private frame kept, the new title for the old, 512 bytes of
  // padding.
  const std::string priv = test::frame_v4("PRIV", "owner" + std::string(1, '\0') + "data");
  const std::string leading_id3 = test::id3_tag(4, 0, priv + test::frame_v4("TIT2", test::utf8_text("Old")));
  const std::string rewritten_id3 =
      test::id3_tag(4, 0, priv + test::frame_v4("TIT2", test::utf8_text("New")) + std::string(512, '\0'));
  // The prefix and blocks describe the source, and the two written fields say what the destination
  // must hold.
  struct Case {
    std::string name;
    std::string prefix;
    std::vector<Block> blocks;
    std::vector<std::pair<int, std::string>> written;
    std::string written_prefix;
  };
  // The picture and the padding must come through with their sizes unchanged, even where the
  // comment block changes length. One comment block takes the place of the first old one, and
  // others are removed, since a reader could otherwise find old values in them.
  const Case cases[] = {
      {"comments in the middle, padding kept at its size",
       "",
       {streaminfo(), {kComments, old_block}, {kPicture, picture}, {kPadding, padding}},
       {{kStreamInfo, streaminfo().data}, {kComments, new_block}, {kPicture, picture}, {kPadding, padding}},
       ""},
      {"a leading ID3v2 tag stays ahead of fLaC, carrying the new values",
       leading_id3,
       {streaminfo(), {kComments, old_block}},
       {{kStreamInfo, streaminfo().data}, {kComments, new_block}},
       rewritten_id3},
      {"a second comment block disappears",
       "",
       {streaminfo(), {kComments, old_block}, {kPadding, padding}, {kComments, comment_block("x", {"TITLE=2"})}},
       {{kStreamInfo, streaminfo().data}, {kComments, new_block}, {kPadding, padding}},
       ""},
      {"no comment block: the new one follows STREAMINFO",
       "",
       {streaminfo(), {kPicture, picture}},
       {{kStreamInfo, streaminfo().data}, {kComments, fresh_block}, {kPicture, picture}},
       ""},
      {"no comment block and STREAMINFO last: the flag moves to the new block",
       "",
       {streaminfo()},
       {{kStreamInfo, streaminfo().data}, {kComments, fresh_block}},
       ""},
      {"an unreadable comment block gives way to the new comments alone",
       "",
       {streaminfo(), {kComments, comment_block("Old vendor", {"A=1", "B=2", "C=3", "D=4"}, 5)}},
       {{kStreamInfo, streaminfo().data}, {kComments, fresh_block}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto source = dir.write("in.flac", c.prefix + flac_bytes(c.blocks, audio));
    const auto destination = dir / "out.flac";
    ASSERT_TRUE(write_flac_tags(source, destination, {{TagField::Title, "New"}}));
    // Takes the expected prefix length and not the source's, because the rewritten ID3 tag is 512
    // bytes of padding longer.
    const auto layout = flac_layout(test::slurp(destination), c.written_prefix.size());
    EXPECT_EQ(layout.prefix, c.written_prefix);
    EXPECT_EQ(layout.blocks, c.written);
    EXPECT_TRUE(layout.last_flag_on_final);
    EXPECT_EQ(layout.rest, audio);
  }
}

// A leading ID3v2 tag too large to read was never read, so a write that left it out would lose what it holds.
TEST(FlacTags, ALeadingId3TagTooLargeToReadRefusesTheWrite) {
  TempDir dir;
  // 64 MiB of body and one byte more: a sparse file, so nothing of it is really written.
  const std::uint32_t body = 64u << 20;
  // Borrows the six bytes of marker, version and flags from an empty tag, then states the large
  // size by hand, so no string of that length is built in memory.
  const auto source = dir.write(
      "in.flac", id3_tag(0).substr(0, 6) +
                     test::bytes({static_cast<int>((body >> 21) & 0x7F), static_cast<int>((body >> 14) & 0x7F),
                                  static_cast<int>((body >> 7) & 0x7F), static_cast<int>(body & 0x7F)}));
  // Extends the file with zeros to the end of the tag; the 10 added are its header.
  fs::resize_file(source, 10 + std::uint64_t{body});
  {
    // The inner scope closes the stream, so the FLAC part is in the file before the write reads
    // it. That part is well formed, which leaves the tag's size as the reason for the refusal.
    std::ofstream out(source, std::ios::binary | std::ios::app);
    out << flac_bytes({streaminfo(), {kComments, comment_block("v", {"TITLE=Old"})}}, "audio");
  }
  const auto destination = dir / "out.flac";
  const auto written = write_flac_tags(source, destination, {{TagField::Title, "New"}});
  ASSERT_FALSE(written);
  // The size told is the whole tag, 67,108,864 + 10 = 67,108,874 bytes.
  EXPECT_TRUE(core_error_message(written.error()).starts_with("This file's ID3 tag is 67,108,874 bytes"))
      << core_error_message(written.error());
  EXPECT_FALSE(fs::exists(destination));
}

TEST(FlacTags, AWriteLeavesNoOldValueInALeadingId3TagAndKeepsItsOtherFrames) {
  for (const auto* tool : {"sox", "flac", "ffmpeg", "ffprobe", "exiftool"}) {
    if (!tool_present(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps adds it)";
  }
  using test::frame_v3;
  using test::latin1_text;
  TempDir dir;
  const auto tone = encoded_tone(dir, "flac");
  const auto with_comments = dir / "with-comments.flac";
  // Puts an old title into the Vorbis comments first, so that both kinds of tag hold a value to be
  // replaced.
  ASSERT_TRUE(write_flac_tags(tone, with_comments, {{TagField::Title, "Old vorbis title"}}));
  const std::string cover = test::fake_png(600);
  // The title is there twice, as a TIT2 frame and as a user text frame named TITLE, and the artist
  // once. The cover and the track number are no tag fields and have to survive.
  const std::string id3 =
      test::id3_tag(3, 0,
                    frame_v3("TIT2", latin1_text("Old id3 title")) + frame_v3("TPE1", latin1_text("Old id3 artist")) +
                        frame_v3("TXXX", latin1_text("TITLE" + std::string(1, '\0') + "Old user title")) +
                        frame_v3("APIC", test::apic_body("image/png", "", cover)) + frame_v3("TRCK", latin1_text("4")) +
                        std::string(100, '\0'));
  const auto source = dir.write("source.flac", id3 + test::slurp(with_comments));
  const auto destination = dir / "retitled.flac";
  // Gives a title and no artist, so the artist in the ID3 tag must go too.
  ASSERT_TRUE(write_flac_tags(source, destination, {{TagField::Title, "New title"}}));
  EXPECT_EQ(decoded_md5(destination), decoded_md5(source));

  const auto read = read_flac_tags(destination);
  ASSERT_TRUE(read) << sentence(read.error());
  EXPECT_EQ(read->tags, (Tags{{TagField::Title, "New title"}}));
  // Searching the raw bytes works because the old texts are stored with one byte per character. It
  // also finds text that no tool would list, for example in leftover padding.
  const std::string written = test::slurp(destination);
  const auto probed = test::tool_output(
      "ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", destination.string()});
  // The options list duplicates and show the group of each value, so an old value in either tag
  // would appear even where the other one hides it.
  const auto exif = test::tool_output("exiftool", {"-j", "-a", "-G1", destination.string()});
  for (const std::string_view old : {"Old vorbis title", "Old id3 title", "Old id3 artist", "Old user title"}) {
    EXPECT_EQ(written.find(old), std::string::npos) << old << " is still in the file";
    EXPECT_EQ(probed.find(old), std::string::npos) << old << " is what ffprobe finds: " << probed;
    EXPECT_EQ(exif.find(old), std::string::npos) << old << " is what exiftool finds: " << exif;
  }
  EXPECT_NE(probed.find("New title"), std::string::npos) << probed;
  EXPECT_NE(exif.find("New title"), std::string::npos) << exif;

  // The frames of the ID3 tag that aren't fields stay there, the cover byte for byte.
  const auto exif_cover = nlohmann::json::parse(
      test::tool_output("exiftool", {"-j", "-b", "-ID3:Picture", destination.string()}))[0]["Picture"];
  // exiftool prefixes binary values in its JSON with "base64:", so the expected text carries it as
  // well.
  EXPECT_EQ(exif_cover, "base64:" + base64_encode(cover));
  const auto track =
      nlohmann::json::parse(test::tool_output("exiftool", {"-j", "-ID3:Track", destination.string()}))[0]["Track"];
  EXPECT_EQ(track, 4);
}

TEST(FlacTags, ReadingTakesTheFirstReadableCommentBlock) {
  struct Case {
    std::string name;
    std::string bytes;
    Tags tags;
    std::vector<std::string> sources;
  };
  // Blocks are not merged, so the artist in the second one is not read. The ID3 footer flag, 0x10
  // in the sixth byte, adds 10 bytes that the tag's size leaves out, so "fLaC" starts at 10 + 20 +
  // 10 = 40. A block that can't be parsed is no error here: the file reads as having no tags and
  // no source.
  const Case cases[] = {
      {"first of two blocks",
       flac_bytes({streaminfo(),
                   {kComments, comment_block("v", {"TITLE=One"})},
                   {kComments, comment_block("v", {"TITLE=Two", "ARTIST=B"})}}),
       {{TagField::Title, "One"}},
       {"Vorbis comments"}},
      {"behind an ID3v2 tag with a footer",
       id3_tag(20).replace(5, 1, std::string(1, '\x10')) + std::string(10, 'F') +
           flac_bytes({streaminfo(), {kComments, comment_block("v", {"ARTIST=A"})}}),
       {{TagField::Artist, "A"}},
       {"Vorbis comments"}},
      {"no comment block", flac_bytes({streaminfo(), {kPadding, std::string(10, '\0')}}), {}, {}},
      {"an unreadable block", flac_bytes({streaminfo(), {kComments, comment_block("v", {"TITLE=x"}, 2)}}), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto read = read_flac_tags(dir.write("in.flac", c.bytes));
    ASSERT_TRUE(read) << sentence(read.error());
    EXPECT_EQ(read->tags, c.tags);
    EXPECT_EQ(read->sources, c.sources);
  }
}

TEST(FlacTags, DamagedFilesAreRefusedWithASentenceAndLeaveNoDestination) {
  const std::string good = flac_bytes({streaminfo(), {kComments, comment_block("v", {"TITLE=x"})}});
  std::string long_block = good;
  // After "fLaC", the STREAMINFO header and its 34 bytes, offset 42 is the comment block's type
  // and 43 the top byte of its length. With 0x7F there the length is at least 0x7F0000, or
  // 8,323,072.
  long_block[4 + 4 + 34 + 1] = '\x7F';  // the comment block now claims about 8 MB
  // The message is expected from both the read and the write.
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  // The ID3 row keeps just the 10 header bytes, which claim 100,000 more than the short file has.
  // The last row ends right after STREAMINFO, whose flag is clear because another block followed
  // it, so the missing header counts as cut short.
  const Case cases[] = {
      {"empty", "", "This file doesn't look like valid audio: not a FLAC file"},
      {"not FLAC", "RIFF....WAVEfmt ", "This file doesn't look like valid audio: not a FLAC file"},
      {"not FLAC after an ID3 tag", id3_tag(8) + "OggS", "This file doesn't look like valid audio: not a FLAC file"},
      {"a damaged ID3 tag", id3_tag(8, 0xFF) + good, "This file doesn't look like valid audio: damaged ID3 tag"},
      {"an ID3 tag longer than the file", id3_tag(100'000).substr(0, 10) + good,
       "This file doesn't look like valid audio: the ID3 tag before the FLAC stream claims more bytes than the file "
       "holds"},
      {"a block longer than the file", long_block,
       "This file doesn't look like valid audio: a FLAC metadata block claims more bytes than the file holds"},
      {"cut inside a block header", good.substr(0, 4 + 4 + 34 + 2),
       "This file doesn't look like valid audio: a FLAC metadata block header is cut short"},
      {"no block marked last and nothing after", good.substr(0, 4 + 4 + 34),
       "This file doesn't look like valid audio: a FLAC metadata block header is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto source = dir.write("in.flac", c.bytes);
    const auto read = read_flac_tags(source);
    ASSERT_FALSE(read);
    EXPECT_EQ(sentence(read.error()), c.message);
    const auto written = write_flac_tags(source, dir / "out.flac", {{TagField::Title, "T"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(sentence(written.error()), c.message);
    // The refusal must come before the destination is left in place, or a caller could take a
    // partial file for a finished one.
    EXPECT_FALSE(fs::exists(dir / "out.flac"));
  }
}

TEST(FlacTags, AFileWithMoreThan1001BlocksIsReadButNotWritten) {
  // Made block by block: STREAMINFO, comments, 1,000 empty paddings and a flagged one come to
  // 1,003 blocks, so the flag lies beyond the limit.
  std::string bytes = "fLaC" + flac_block(kStreamInfo, streaminfo().data, false) +
                      flac_block(kComments, comment_block("v", {"TITLE=Many"}), false);
  for (int i = 0; i < 1000; ++i) bytes += flac_block(kPadding, "", false);
  bytes += flac_block(kPadding, "", true) + "<frames>";
  TempDir dir;
  const auto source = dir.write("in.flac", bytes);

  const auto read = read_flac_tags(source);
  ASSERT_TRUE(read) << sentence(read.error());
  // The comments are in the second block, so a read gets them without having to find the end of
  // the metadata.
  EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Many"}}));
  // Even an empty set of tags is refused: the obstacle is the source's layout and not the new
  // values.
  const auto written = write_flac_tags(source, dir / "out.flac", {});
  ASSERT_FALSE(written);
  EXPECT_EQ(sentence(written.error()),
            "This FLAC file has more than 1,001 metadata blocks, so Vorn can't tell where its audio begins and won't "
            "retag it.");
  EXPECT_FALSE(fs::exists(dir / "out.flac"));

  // 1,001 blocks with the last one flagged is still a file we can write.
  std::string exact = "fLaC" + flac_block(kStreamInfo, streaminfo().data, false);
  // STREAMINFO, 999 paddings and the flagged one make exactly 1,001 blocks.
  for (int i = 0; i < 999; ++i) exact += flac_block(kPadding, "", false);
  exact += flac_block(kPadding, "", true) + "<frames>";
  const auto exact_source = dir.write("exact.flac", exact);
  ASSERT_TRUE(write_flac_tags(exact_source, dir / "exact-out.flac", {{TagField::Title, "T"}}));
  const auto layout = flac_layout(test::slurp(dir / "exact-out.flac"), 0);
  // The source has no comment block, so the write adds one to the 1,001.
  EXPECT_EQ(layout.blocks.size(), 1002U);
  EXPECT_EQ(layout.rest, "<frames>");
}

TEST(FlacTags, TagsTooLongForTheBlockLengthAreRefused) {
  TempDir dir;
  const auto source = dir.write("in.flac", flac_bytes({streaminfo()}));
  // A block length has 24 bits and so ends at 16,777,215, while this value alone is 17,825,792
  // bytes.
  const auto written =
      write_flac_tags(source, dir / "out.flac", {{TagField::Description, std::string(17 * 1024 * 1024, 'd')}});
  ASSERT_FALSE(written);
  EXPECT_EQ(sentence(written.error()),
            "The tags for this FLAC file are too long: its comment block can hold at most 16 MiB. Shorten the longest "
            "values and try again.");
  EXPECT_FALSE(fs::exists(dir / "out.flac"));
}

// ---- Ogg Vorbis ---------------------------------------------------------------------------------------------------

TEST(OggVorbisTags, AGrownCommentPacketShiftsTheAudioPagesAndKeepsThemValid) {
  for (const auto* tool : {"sox", "oggenc", "ffmpeg", "ogginfo"}) {
    if (!tool_present(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps adds it)";
  }
  TempDir dir;
  const auto source = encoded_tone(dir, "ogg");
  const auto destination = dir / "out.ogg";
  // 70,000 bytes of comment: the first comment page fills all 255 segments and the packet runs on.
  ASSERT_TRUE(write_ogg_vorbis_tags(source, destination, {{TagField::Description, std::string(70'000, 'x')}}));

  const auto before = ogg_pages(test::slurp(source));
  const auto after = ogg_pages(test::slurp(destination));
  // An ASSERT, because the lines below index into the pages and must not run on a shorter list.
  ASSERT_GE(after.size(), 4U);
  EXPECT_EQ(after[0].sequence, 0U);
  EXPECT_EQ(after[0].header_type, 0x02);
  EXPECT_EQ(after[1].sequence, 1U);
  // A full page carries 255 * 255 = 65,025 bytes, so a 70,000-byte value needs a second page.
  EXPECT_EQ(after[1].lacing, std::string(255, '\xFF'));
  // No packet ends on this page, which the format marks with a granule position of all ones.
  EXPECT_EQ(after[1].granule, ~std::uint64_t{0});
  // The flag says that the page goes on with the packet from the page before; the granule is 0
  // because header packets end here and no audio has been played.
  EXPECT_EQ(after[2].header_type, 0x01);
  EXPECT_EQ(after[2].granule, 0U);

  // oggenc's headers take pages 0 and 1; ours take 0, 1 and 2. Every audio page moves up by one.
  ASSERT_EQ(before[1].sequence, 1U);
  ASSERT_EQ(after.size(), before.size() + 1);
  // Starts at the first audio page. Everything but the sequence number must be equal, the body
  // included; the checksum covers the sequence number and is left to ogginfo.
  for (std::size_t i = 2; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& old_page = before[i];
    const auto& new_page = after[i + 1];
    EXPECT_EQ(new_page.sequence, old_page.sequence + 1);
    EXPECT_EQ(new_page.granule, old_page.granule);
    EXPECT_EQ(new_page.header_type, old_page.header_type);
    EXPECT_EQ(new_page.serial, old_page.serial);
    EXPECT_EQ(new_page.lacing, old_page.lacing);
    EXPECT_EQ(new_page.body, old_page.body);
  }
  // ogginfo checks every page's checksum and the sequence numbers.
  const auto info = test::tool_output("ogginfo", {destination.string()});
  EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
  EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
  EXPECT_EQ(decoded_md5(destination), decoded_md5(source));
  const auto read = read_ogg_vorbis_tags(destination);
  ASSERT_TRUE(read) << sentence(read.error());
  // The full length shows that the reader joins a packet spread over two pages.
  EXPECT_EQ(read->tags.at(TagField::Description).size(), 70'000U);
}

// The usual layout: the identification packet alone on page 0, flagged as the first, with the
// comment and setup packets together on page 1. Audio appended by a test therefore starts at
// sequence 2.
std::string ogg_headers(std::uint32_t serial, const std::vector<std::string>& comments) {
  return ogg_page(serial, 0, 0x02, {vorbis_id_packet()}) +
         ogg_page(serial, 1, 0, {vorbis_comment_packet(comments), vorbis_setup_packet()});
}

TEST(OggVorbisTags, HandMadeLayoutsAreReadOrRefusedAsTheirPagesAllow) {
  // Each of these pages is 27 + 1 + 9 = 37 bytes long, which the rows that cut the end rely on.
  const std::string audio = ogg_page(7, 2, 0, {"audio one"}) + ogg_page(7, 3, 0x04, {"audio two"});
  const std::string laid_out = "This Ogg file's headers are laid out in a way Vorn can't retag safely.";
  const std::string streams = "Ogg files with more than one stream can't be tagged.";
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> read_error;   // none: the read gives the title "T"
    std::optional<std::string> write_error;  // none: the write succeeds
    std::size_t audio_pages = 2;             // after a successful write
  };
  // Reading needs the header pages alone, so damage or a second stream further on stops the write
  // but not the read. At the end of the file, fewer than 27 bytes can't be a page header and are
  // dropped: cutting 20 bytes leaves 17 of the last page. Cutting 3 leaves 34, a whole header with
  // 6 of its 9 body bytes, and is refused. A tail of 27 stray bytes is taken for a header and
  // fails for want of "OggS".
  const Case cases[] = {
      {"headers as encoders lay them out", ogg_headers(7, {"TITLE=T"}) + audio, {}, {}},
      {"setup packet sharing its page with audio",
       ogg_page(7, 0, 2, {vorbis_id_packet()}) +
           ogg_page(7, 1, 0, {vorbis_comment_packet({"TITLE=T"}), vorbis_setup_packet(), "audio"}),
       laid_out, laid_out},
      {"a second packet that isn't a comment header",
       ogg_page(7, 0, 2, {vorbis_id_packet()}) + ogg_page(7, 1, 0, {"\x04vorbis stuff", vorbis_setup_packet()}),
       laid_out, laid_out},
      {"a second stream among the header pages",
       ogg_page(7, 0, 2, {vorbis_id_packet()}) + ogg_page(8, 0, 2, {vorbis_id_packet()}) +
           ogg_page(7, 1, 0, {vorbis_comment_packet({}), vorbis_setup_packet()}),
       streams, streams},
      {"a second stream chained after the first",
       ogg_headers(7, {"TITLE=T"}) + audio + ogg_headers(9, {}),
       {},
       streams},
      {"headers that end early", ogg_page(7, 0, 2, {vorbis_id_packet()}),
       "This file doesn't look like valid audio: the Ogg headers end early",
       "This file doesn't look like valid audio: the Ogg headers end early"},
      {"fewer than 27 stray bytes at the end", ogg_headers(7, {"TITLE=T"}) + audio + std::string(26, 'z'), {}, {}},
      {"cut inside the last page's header",
       ogg_headers(7, {"TITLE=T"}) + audio.substr(0, audio.size() - 20),
       {},
       {},
       1},
      {"27 stray bytes at the end",
       ogg_headers(7, {"TITLE=T"}) + audio + std::string(27, 'z'),
       {},
       "Couldn't access {source}: lost Ogg page sync"},
      {"cut inside a page body",
       ogg_headers(7, {"TITLE=T"}) + audio.substr(0, audio.size() - 3),
       {},
       "This file doesn't look like valid audio: an Ogg page runs past the end of the file"},
      {"cut inside a header page", ogg_headers(7, {"TITLE=T"}).substr(0, 100),
       "This file doesn't look like valid audio: an Ogg page runs past the end of the file",
       "This file doesn't look like valid audio: an Ogg page runs past the end of the file"},
      {"no page at all", "RIFF and nothing of an Ogg stream", "Couldn't access {source}: lost Ogg page sync",
       "Couldn't access {source}: lost Ogg page sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto source = dir.write("in.ogg", c.bytes);
    // The temporary path is not known when the table is built, so the messages hold the
    // 8-character placeholder "{source}" that is filled in here.
    const auto with_path = [&](std::string text) {
      if (const auto at = text.find("{source}"); at != std::string::npos) text.replace(at, 8, source.string());
      return text;
    };
    const auto read = read_ogg_vorbis_tags(source);
    if (c.read_error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(sentence(read.error()), with_path(*c.read_error));
    } else {
      ASSERT_TRUE(read) << sentence(read.error());
      EXPECT_EQ(read->tags, (Tags{{TagField::Title, "T"}}));
    }
    const auto destination = dir / "out.ogg";
    // Writes an artist and no title, so the comment packet changes in each row that succeeds.
    const auto written = write_ogg_vorbis_tags(source, destination, {{TagField::Artist, "A"}});
    if (c.write_error) {
      ASSERT_FALSE(written);
      EXPECT_EQ(sentence(written.error()), with_path(*c.write_error));
      EXPECT_FALSE(fs::exists(destination));
      continue;
    }
    ASSERT_TRUE(written) << sentence(written.error());
    const auto pages = ogg_pages(test::slurp(destination));
    // Two header pages plus the audio pages that were whole in the source.
    ASSERT_EQ(pages.size(), 2 + c.audio_pages) << "a partial page or stray bytes at the end are dropped";
    EXPECT_EQ(pages[2].body, "audio one");
    // The new comment packet still fits on page 1, so the audio keeps its old sequence numbers.
    EXPECT_EQ(pages[2].sequence, 2U);
    if (c.audio_pages == 2) {
      EXPECT_EQ(pages[3].body, "audio two");
      EXPECT_EQ(pages[3].header_type, 0x04);
      EXPECT_EQ(pages[3].sequence, 3U);
    }
  }
}

// A comment packet past what Vorn holds in memory, as a very large cover picture makes it: the file is valid audio,
// and is told as too large rather than as damaged.
TEST(OggVorbisTags, HeadersLargerThanVornReadsAreToldAsTooLargeNotAsDamagedAudio) {
  TempDir dir;
  std::string bytes = ogg_page(7, 0, 0x02, {vorbis_id_packet()});
  // Full pages of one comment packet that goes on: 255 segments of 255 bytes each, just past 16 MiB in all.
  const std::string full_lacing(255, static_cast<char>(255));
  const std::string full_body(255 * 255, 'c');
  // 16 MiB divided by 65,025 is 258 and a remainder, so one more makes 259 pages with 16,841,475
  // bytes of packet.
  const std::size_t pages = 16 * 1024 * 1024 / full_body.size() + 1;
  for (std::size_t i = 0; i < pages; ++i) {
    // Each page after the first of the packet carries the continued flag.
    const int header_type = i == 0 ? 0 : 0x01;
    // Built by hand because ogg_page ends each packet it is given, and this one must never end.
    // The last lacing value is 255 on each page and the granule says that no packet finishes
    // there.
    bytes += "OggS" + test::bytes({0, header_type}) + le64(~0ULL) + le32(7) + le32(static_cast<std::uint32_t>(i + 1)) +
             le32(0) + std::string(1, static_cast<char>(255)) + full_lacing + full_body;
  }
  const auto source = dir.write("cover.ogg", bytes);
  const std::string too_large =
      "This Ogg file's header packets, which hold its tags and any cover picture, are larger than Vorn reads "
      "(16 MiB), so its tags can't be read or written.";
  const auto read = read_ogg_vorbis_tags(source);
  ASSERT_FALSE(read);
  EXPECT_EQ(sentence(read.error()), too_large);
  const auto destination = dir / "out.ogg";
  const auto written = write_ogg_vorbis_tags(source, destination, {{TagField::Title, "T"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(sentence(written.error()), too_large);
  EXPECT_FALSE(fs::exists(destination));
}

TEST(OggVorbisTags, AnUnreadableCommentBlockStillCountsAsTheSource) {
  TempDir dir;
  // States three comments and holds one, so the block can't be parsed although the packet around
  // it is sound.
  const std::string broken_comment = "\x03vorbis" + comment_block("v", {"TITLE=x"}, 3) + "\x01";
  const auto source = dir.write("in.ogg", ogg_page(7, 0, 2, {vorbis_id_packet()}) +
                                              ogg_page(7, 1, 0, {broken_comment, vorbis_setup_packet()}) +
                                              ogg_page(7, 2, 4, {"audio"}));
  const auto read = read_ogg_vorbis_tags(source);
  ASSERT_TRUE(read) << sentence(read.error());
  EXPECT_TRUE(read->tags.empty());
  // Unlike a FLAC file with an unreadable block, an Ogg Vorbis file names its source even when no
  // tag could be read.
  EXPECT_EQ(read->sources, std::vector<std::string>{"Vorbis comments"});

  ASSERT_TRUE(write_ogg_vorbis_tags(source, dir / "out.ogg", {{TagField::Title, "New"}}));
  const auto pages = ogg_pages(test::slurp(dir / "out.ogg"));
  ASSERT_EQ(pages.size(), 3U);
  // Nothing of the old block is kept, neither its vendor nor its one readable comment, while the
  // setup packet behind it is carried over unchanged.
  EXPECT_EQ(pages[1].body, "\x03vorbis" + comment_block("Vorn Audio", {"TITLE=New"}) + "\x01" + vorbis_setup_packet());
}

// ---- Both containers ----------------------------------------------------------------------------------------------

// Another program may have written comments in Latin-1 or any other encoding; a write that doesn't replace one
// keeps its bytes, whether or not the write changes anything else.
TEST(VorbisCommentWrites, ACommentThatIsNotUtf8KeepsItsBytes) {
  // Holds Latin-1 bytes in values, a stray lead byte in a key and one comment in valid UTF-8.
  const std::vector<std::string> stored = {"TITLE=Caf\xE9 latin1", "CUSTOM=na\xEFve bytes", "custom=lower \xFF",
                                           "K\xC3Y=v\xC3", "ENCODER=na\xC3\xAFve"};
  // Keys are put in upper case for ASCII letters alone, so "custom" becomes "CUSTOM" and the odd
  // byte in "K\xC3Y" stays. The title is missing because it names a field, and a write removes
  // those whether or not it has a new value.
  const std::vector<std::string> kept = {"CUSTOM=na\xEFve bytes", "CUSTOM=lower \xFF", "K\xC3Y=v\xC3",
                                         "ENCODER=na\xC3\xAFve"};
  struct Case {
    std::string name;
    Tags tags;
    std::vector<std::string> added;
  };
  // The last row writes back what a read would give. The title then holds a real U+FFFD in place
  // of the Latin-1 byte, as a field that is written gets the text as read and not its old bytes.
  const Case cases[] = {
      {"no field set", {}, {}},
      {"the title replaced", {{TagField::Title, "Café"}}, {"TITLE=Café"}},
      {"the title read and written back", {{TagField::Title, "Caf\uFFFD latin1"}}, {"TITLE=Caf\uFFFD latin1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = kept;
    written.insert(written.end(), c.added.begin(), c.added.end());
    TempDir dir;

    // Both containers are run with the same comments and must give the same list; they differ in
    // the vendor that the fixtures use and in the framing around the block.
    const auto flac = dir.write("in.flac", flac_bytes({streaminfo(), {kComments, comment_block("v", stored)}}));
    ASSERT_TRUE(write_flac_tags(flac, dir / "out.flac", c.tags));
    const auto layout = flac_layout(test::slurp(dir / "out.flac"), 0);
    ASSERT_EQ(layout.blocks.size(), 2U);
    EXPECT_EQ(layout.blocks[1].second, comment_block("v", written));

    const auto ogg = dir.write("in.ogg", ogg_headers(7, stored) + ogg_page(7, 2, 0x04, {"audio"}));
    ASSERT_TRUE(write_ogg_vorbis_tags(ogg, dir / "out.ogg", c.tags));
    const auto pages = ogg_pages(test::slurp(dir / "out.ogg"));
    ASSERT_EQ(pages.size(), 3U);
    EXPECT_EQ(pages[1].body, vorbis_comment_packet(written) + vorbis_setup_packet());
  }
}

TEST(OggVorbisTags, OnlyAVorbisFirstPageCountsAsOggVorbis) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    bool vorbis;
  };
  // What counts is "vorbis" after the first byte of the page body, whatever that byte is. The page
  // cut to 40 bytes still holds the name, with 12 of its 30 body bytes left, but it is turned down
  // because the page is not whole.
  const Case cases[] = {
      {"Vorbis identification", ogg_page(1, 0, 2, {vorbis_id_packet()}), true},
      {"any first byte before vorbis", ogg_page(1, 0, 2, {"\x7Fvorbis"}), true},
      {"Opus", ogg_page(1, 0, 2, {"OpusHead" + std::string(11, '\1')}), false},
      {"FLAC in Ogg",
       ogg_page(1, 0, 2,
                {"\x7F"
                 "FLAC\x01\x00"}),
       false},
      {"a body shorter than 7 bytes", ogg_page(1, 0, 2, {"\x01vorbi"}), false},
      {"a page cut short", ogg_page(1, 0, 2, {vorbis_id_packet()}).substr(0, 40), false},
      {"not Ogg", flac_bytes({streaminfo()}), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ogg_vorbis(dir.write("f.ogg", c.bytes)), c.vorbis) << c.name;
  }
  // A path that can't be read as a file, missing or a directory, gives false and no error, so a
  // caller can ask before knowing what the path is.
  EXPECT_FALSE(is_ogg_vorbis(dir / "missing.ogg"));
  EXPECT_FALSE(is_ogg_vorbis(dir.path()));
}

}  // namespace
}  // namespace vorn::metadata
