/*
 * Checks read_mp4_tags and write_mp4_tags from outside, by what they return and by the bytes they
 * leave on disk. Two kinds of input feed them: files put together byte by byte from nested atoms,
 * where the expected output can be spelled out exactly, and files encoded by ffmpeg, where other
 * programs judge the result. A typical test builds a source in a temporary directory, writes tags
 * to a second path, then looks at that output through ilst_item_order, mutagen, ffprobe or
 * exiftool and reads it back with read_mp4_tags. Tests that need mutagen skip themselves without
 * it, and exiftool checks are left out when the program is absent.
 */
#include "core/tags/mp4.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::be16;
using test::be32;

// ---- Hand-made atoms
// -------------------------------------------------------------------------------------------------

std::string be64(std::uint64_t v) {
  // The high half goes first, which makes the whole number big-endian. For 1 << 40 the halves are
  // 256 and 0, giving 00 00 01 00 00 00 00 00.
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}
// The size counts the 8 header bytes as well as the body, so atom("free", "xy") starts with a size
// of 10. Sizes 0 (open-ended) and 1 (64-bit size follows) can't come out of this helper; tests
// that need them, or a wrong size, write the header by hand with be32.
std::string atom(std::string_view type, std::string_view body) {
  return be32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + std::string(body);
}
// The item types whose first byte is 0xA9 ("©" in Latin-1), as bytes in a file and as mutagen names them (UTF-8).
std::string c_type(std::string_view rest) { return "\xA9" + std::string(rest); }
// Here and in c_type the prefix is joined at run time. In a single literal a hex escape takes in
// all the hex digits that follow it, so "\xA9" written straight before "alb" would swallow the a
// and the b.
std::string c_key(std::string_view rest) { return "\xC2\xA9" + std::string(rest); }
// The value sits behind 8 bytes: the type code and four zero bytes. A two-byte value therefore
// makes a data atom of 8 + 8 + 2 = 18 bytes.
std::string data(std::uint32_t type_code, std::string_view value) {
  return atom("data", be32(type_code) + be32(0) + std::string(value));
}
// Type code 1 marks the value as UTF-8 text. The item wraps one data atom; tests that want several
// values in one item call atom with data atoms joined together.
std::string text_item(std::string_view type, std::string_view text) { return atom(type, data(1, text)); }
// A freeform item carries its identity in two child atoms, mean and name, each starting with four
// bytes of version and flags before the text. ilst_item_order skips the same four bytes when it
// reads the name back.
std::string freeform(std::string_view name, std::string_view text) {
  return atom("----",
              atom("mean", be32(0) + "com.apple.iTunes") + atom("name", be32(0) + std::string(name)) + data(1, text));
}
// This is the full-box form of meta, with four bytes of version and flags ahead of its children.
// The handler's body is 4 + 4 + 8 + 4 + 4 + 1 = 25 bytes, so the atom is 33 bytes long, the size
// that the layout tests spell out by hand.
std::string full_meta(std::string_view ilst_items) {
  const std::string hdlr = atom("hdlr", be32(0) + be32(0) + "mdirappl" + be32(0) + be32(0) + std::string(1, '\0'));
  return atom("meta", be32(0) + hdlr + atom("ilst", ilst_items));
}
// The entry width follows the type name: 4 bytes for "stco", 8 for anything else, which here means
// "co64". The table's length depends on how many entries there are and not on their values, which
// the chunk offset test relies on.
std::string stco(std::string_view type, const std::vector<std::uint64_t>& entries) {
  std::string body = be32(0) + be32(static_cast<std::uint32_t>(entries.size()));
  for (const auto entry : entries) body += type == "stco" ? be32(static_cast<std::uint32_t>(entry)) : be64(entry);
  return atom(type, body);
}
// Chunk tables are found by their place in the tree, so the table is nested as in a real track:
// trak, mdia, minf, stbl. The boxes a playable track would also hold are left out.
std::string track_with_offsets(std::string_view table_type, const std::vector<std::uint64_t>& entries) {
  return atom("trak", atom("mdia", atom("minf", atom("stbl", stco(table_type, entries)))));
}

// The body is 4 + 4 + 8 = 16 bytes, so this box takes 24 bytes and whatever follows it in
// write_file starts at offset 24. Offset sums use kFtyp.size() for this.
const std::string kFtyp = atom("ftyp", "M4A " + be32(0) + "M4A isom");

// A file of hand-made boxes: ftyp, then `boxes` as given.
fs::path write_file(const test::TempDir& dir, std::string_view name, std::string_view boxes) {
  // No moov or mdat is added, so a test decides on its own which boxes exist, in what order, and
  // whether they are well formed.
  return dir.write(name, kFtyp + std::string(boxes));
}

// The item types of the item list, in file order, read straight from the bytes of a file whose moov holds
// udta/meta (full box)/ilst; a freeform item shows as "----:" and its name.
std::vector<std::string> ilst_item_order(const fs::path& path) {
  // The views that children and child hand out point into this string, so it has to stay alive and
  // unchanged until the order has been collected.
  const std::string file = test::slurp(path);
  // Walks sibling atoms with a parser of its own, so that the check doesn't depend on the code
  // under test. It stops quietly at a size below 8 or past the range, which includes the special
  // sizes 0 and 1; a file given to it needs plain 32-bit sizes up to the atom being looked for.
  auto children = [](std::string_view range) {
    std::vector<std::pair<std::string, std::string_view>> out;
    std::size_t p = 0;
    while (p + 8 <= range.size()) {
      // The cast to an unsigned byte comes before widening because char may be signed: a byte such
      // as 0x80 would otherwise be sign-extended and spoil the upper bits of the size.
      const auto size = (std::uint32_t{static_cast<std::uint8_t>(range[p])} << 24) |
                        (std::uint32_t{static_cast<std::uint8_t>(range[p + 1])} << 16) |
                        (std::uint32_t{static_cast<std::uint8_t>(range[p + 2])} << 8) |
                        std::uint32_t{static_cast<std::uint8_t>(range[p + 3])};
      if (size < 8 || p + size > range.size()) break;
      out.emplace_back(std::string(range.substr(p + 4, 4)), range.substr(p + 8, size - 8));
      p += size;
    }
    return out;
  };
  // Returns the body of the first child with that type. When there is none it records a test
  // failure and hands back an empty view, since a lambda returning a value can't use the ASSERT
  // macros.
  auto child = [&](std::string_view range, std::string_view type) -> std::string_view {
    for (const auto& [t, body] : children(range)) {
      if (t == type) return body;
    }
    ADD_FAILURE() << "no " << type << " atom";
    return {};
  };
  const auto meta = child(child(child(file, "moov"), "udta"), "meta");
  std::vector<std::string> order;
  // The substr(4) steps over meta's version and flags. Without it the walk would read those four
  // zero bytes as a size of 0 and stop before reaching ilst.
  for (const auto& [type, body] : children(child(meta.substr(4), "ilst"))) {
    std::string name = type;
    if (type == "----") name += ":" + std::string(child(body, "name").substr(4));
    order.push_back(name);
  }
  return order;
}

// ---- Other tools
// -----------------------------------------------------------------------------------------------------

// mutagen's view of the item lists of some files: for each path, each key with its values (texts, numbers, or
// "cover:N" for N bytes of cover art).
constexpr const char* kMutagenDump = R"(
import json, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
out = {}
for path in sys.argv[1:]:
    tags = MP4(path).tags or {}
    items = {}
    for key, values in tags.items():
        shown = []
        for v in values:
            if isinstance(v, MP4Cover):
                shown.append("cover:%d" % len(v))
            elif isinstance(v, (bytes, MP4FreeForm)):
                shown.append(bytes(v).decode("utf-8"))
            elif isinstance(v, tuple):
                shown.append(list(v))
            else:
                shown.append(v)
        items[key] = shown
    out[path] = items
print(json.dumps(out))
)";

// Writes tags with mutagen: a JSON object of key to list of values (freeform keys "----:com.apple.iTunes:NAME"
// take texts, "covr" a text made bytes, tmpo/rtng numbers, trkn pairs).
constexpr const char* kMutagenWrite = R"(
import json, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
if f.tags is None:
    f.add_tags()
for key, values in json.loads(sys.argv[2]).items():
    if key.startswith("----"):
        f[key] = [MP4FreeForm(v.encode("utf-8")) for v in values]
    elif key == "covr":
        f[key] = [MP4Cover(v.encode("utf-8"), MP4Cover.FORMAT_PNG) for v in values]
    elif key == "trkn":
        f[key] = [tuple(v) for v in values]
    else:
        f[key] = values
f.save()
)";

// With -c, Python puts "-c" itself in sys.argv[0], so the arguments passed here start at
// sys.argv[1], where both scripts look for them. The two extra entries must come first, as Python
// takes everything after the script for the script's own arguments.
std::string python(const char* script, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", script});
  return test::tool_output("python3", std::move(args));
}

// Takes a list so that one Python process can report on many files; the tests with a table of
// cases write all their outputs first and call this once. The result is keyed by the path string
// exactly as passed in. Empty output becomes an empty object, since parsing an empty string would
// throw.
nlohmann::json mutagen_items(const std::vector<fs::path>& paths) {
  std::vector<std::string> args;
  for (const auto& path : paths) args.push_back(path.string());
  const auto text = python(kMutagenDump, args);
  return nlohmann::json::parse(text.empty() ? "{}" : text);
}

// Edits the file in place: the script opens the path, sets the given keys and saves. Keys it isn't
// given are left alone, which is why ffmpeg's own encoder item is still there afterwards.
void mutagen_write(const fs::path& path, const nlohmann::json& items) {
  python(kMutagenWrite, {path.string(), items.dump()});
}

// A second of a 440 Hz tone encoded by ffmpeg into an M4A; `moov_first` puts the index in front of the audio.
fs::path ffmpeg_m4a(const test::TempDir& dir, std::string_view name, std::string_view codec, bool moov_first) {
  // The order of the arguments matters to ffmpeg: options apply to the file named after them. The
  // lavfi input comes first, then the codec and the optional movflags, and the output path has to
  // be last.
  const auto path = dir / name;
  std::vector<std::string> args{
      "-v",   "error",           "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100",
      "-c:a", std::string(codec)};
  if (moov_first) args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(path.string());
  test::tool_output("ffmpeg", args);
  return path;
}

// The MD5 of the decoded audio, as ffmpeg gives it.
std::string decoded_md5(const fs::path& path) {
  // Hashes the decoded samples rather than the file, so changed tags don't affect it but a chunk
  // offset pointing at the wrong bytes does. Mapping 0:a keeps cover art, which ffmpeg presents as
  // a video stream, out of the hash.
  return test::tool_output("ffmpeg", {"-v", "error", "-i", path.string(), "-map", "0:a", "-f", "md5", "-"});
}

std::string error_text(const CoreError& error) { return core_error_message(error); }

// Every field, with Unicode, credits with shares and IPI, and item lists.
Tags every_field() {
  // The literals are split before "ber" because b and e are hex digits and would be read as part
  // of the escape in front of them. The tempo has a fraction on purpose: it can't be held by the
  // whole-number tempo item, so it exercises the pair of items, tmpo and freeform BPM.
  return {
      {TagField::Title,
       "Nachtmusik \xE2\x80\x93 \xC3\x9C"
       "ber \xE2\x9C\x93"},
      {TagField::Artist, "Zo\xC3\xAB \xC3\x98rsted"},
      {TagField::Album, "\xC3\x85lbum \xE6\x9D\xB1\xE4\xBA\xAC"},
      {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; J\xC3\xB6hn Smith (PRS, IPI 00987654321) 50%"},
      {TagField::Publishers, "Big Music Ltd (IPI 00111111111) 60%; Small Pub 40%"},
      {TagField::Isrc, "GBABC2600012"},
      {TagField::Iswc, "T-034.524.680-1"},
      {TagField::Pro, "ASCAP"},
      {TagField::CatalogueNumber, "VRN-001"},
      {TagField::Description, "Two lines\nof notes"},
      {TagField::Bpm, "120.5"},
      {TagField::Key, "A minor"},
      {TagField::Genre, "Rock, Pop"},
      {TagField::Mood, "Calm, Dark"},
      {TagField::Instrumentation, "Piano, Strings"},
      {TagField::VersionType, "Full mix"},
      {TagField::Explicit, "Yes"},
      {TagField::Vocals, "With vocals"},
      {TagField::TempoFeel, "Medium"},
      {TagField::Keywords, "night, rain"},
  };
}

// Builds the key under which mutagen lists a freeform item. It is for looking things up in
// mutagen's output; ilst_item_order uses the shorter "----:NAME" form instead.
std::string itunes(std::string_view name) { return "----:com.apple.iTunes:" + std::string(name); }

// ---- Round trips with real files
// -------------------------------------------------------------------------------------

struct RealFile {
  // Doubles as the last part of the test's name, so it may hold only characters googletest accepts
  // there: letters, digits and underscores.
  const char* name;
  const char* codec;
  // Decides whether the write has to touch chunk offsets. With the index in front, a moov of a
  // different size shifts the audio; with the index at the end the audio stays where it was.
  bool moov_first;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealFile. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const RealFile& file, std::ostream* out) { *out << file.name; }

// Needs no set-up of its own; it exists to give TEST_P a parameter type, and each test makes its
// own temporary directory.
class Mp4RealFiles : public testing::TestWithParam<RealFile> {};

// Writes the full set of fields once and then checks the result from several sides: the source
// file is untouched, the audio decodes to the same samples, other programs see the standard items,
// and our own reader gets back what was written.
TEST_P(Mp4RealFiles, EveryFieldReadsBackThroughMutagenExiftoolAndUsWithTheAudioUnchanged) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto source = ffmpeg_m4a(dir, "source.m4a", GetParam().codec, GetParam().moov_first);
  const auto source_bytes = test::slurp(source);
  const auto out = dir / "tagged.m4a";

  ASSERT_TRUE(write_mp4_tags(source, out, every_field()));

  // Output goes to another path, and the source has to keep its exact bytes. This is checked
  // before the audio comparison, which uses the source as its reference.
  EXPECT_EQ(test::slurp(source), source_bytes);
  EXPECT_EQ(decoded_md5(out), decoded_md5(source));

  const auto items = mutagen_items({out})[out.string()];
  // Several fields become two items: a plain one that other programs understand and one holding
  // the full text. Composers end up as names in the writer item, with shares and IPI numbers in
  // VORN_COMPOSERS; publishers do the same with PUBLISHER and VORN_PUBLISHERS. A tempo of 120.5 is
  // rounded up to 121 in tmpo, while the freeform BPM item keeps "120.5".
  const std::map<std::string, nlohmann::json> expected{
      {c_key("nam"),
       {"Nachtmusik \xE2\x80\x93 \xC3\x9C"
        "ber \xE2\x9C\x93"}},
      {c_key("ART"), {"Zo\xC3\xAB \xC3\x98rsted"}},
      {c_key("alb"), {"\xC3\x85lbum \xE6\x9D\xB1\xE4\xBA\xAC"}},
      {c_key("wrt"), {"Jane Doe, J\xC3\xB6hn Smith"}},
      {itunes("VORN_COMPOSERS"),
       {"Jane Doe (ASCAP, IPI 00123456789) 50%; J\xC3\xB6hn Smith (PRS, IPI 00987654321) 50%"}},
      {itunes("PUBLISHER"), {"Big Music Ltd, Small Pub"}},
      {itunes("VORN_PUBLISHERS"), {"Big Music Ltd (IPI 00111111111) 60%; Small Pub 40%"}},
      {c_key("gen"), {"Rock, Pop"}},
      {c_key("cmt"), {"Two lines\nof notes"}},
      {"tmpo", {121}},
      {itunes("BPM"), {"120.5"}},
      {"rtng", {1}},
      {itunes("ISRC"), {"GBABC2600012"}},
      {itunes("ISWC"), {"T-034.524.680-1"}},
      {itunes("PRO"), {"ASCAP"}},
      {itunes("CATALOGNUMBER"), {"VRN-001"}},
      {itunes("INITIALKEY"), {"A minor"}},
      {itunes("MOOD"), {"Calm, Dark"}},
      {itunes("INSTRUMENTATION"), {"Piano, Strings"}},
      {itunes("VERSIONTYPE"), {"Full mix"}},
      {itunes("VOCALS"), {"With vocals"}},
      {itunes("TEMPOFEEL"), {"Medium"}},
      {itunes("KEYWORDS"), {"night, rain"}},
  };
  // The null default turns a missing key into an ordinary mismatch that names the key, so the
  // remaining keys are still checked.
  for (const auto& [key, values] : expected) EXPECT_EQ(items.value(key, nlohmann::json()), values) << key;
  // ffmpeg's encoder item belongs to no field and stays.
  EXPECT_TRUE(items.contains(c_key("too"))) << items.dump();

  if (os::system_command("exiftool")) {
    // exiftool prints an array with one object per file, hence the [0]. The -n switch asks for raw
    // values instead of its formatted ones.
    const auto exif = nlohmann::json::parse(test::tool_output("exiftool", {"-j", "-n", out.string()}))[0];
    EXPECT_EQ(exif.value("Title", ""),
              "Nachtmusik \xE2\x80\x93 \xC3\x9C"
              "ber \xE2\x9C\x93");
    EXPECT_EQ(exif.value("Artist", ""), "Zo\xC3\xAB \xC3\x98rsted");
    EXPECT_EQ(exif.value("Album", ""), "\xC3\x85lbum \xE6\x9D\xB1\xE4\xBA\xAC");
    EXPECT_EQ(exif.value("Composer", ""), "Jane Doe, J\xC3\xB6hn Smith");
    EXPECT_EQ(exif.value("Genre", ""), "Rock, Pop");
    EXPECT_EQ(exif.value("BeatsPerMinute", 0), 121);
    EXPECT_EQ(exif.value("ISRC", ""), "GBABC2600012");
  }

  // The same output is read by our own code, which has to prefer the detailed items over the plain
  // ones: from the writer item alone the composers would come back without shares and IPI numbers.
  const auto read = read_mp4_tags(out);
  ASSERT_TRUE(read) << error_text(read.error());
  EXPECT_EQ(read->sources, std::vector<std::string>{"iTunes tags"});
  EXPECT_TRUE(tags_equal(read->tags, every_field()));
}

// Crosses both codecs with both places for the index. The lambda takes the readable name from the
// parameter, giving tests such as Containers/Mp4RealFiles.<test>/AacIndexAtEnd instead of a bare
// number.
INSTANTIATE_TEST_SUITE_P(Containers, Mp4RealFiles,
                         testing::Values(RealFile{"AacIndexAtEnd", "aac", false},
                                         RealFile{"AacIndexInFront", "aac", true},
                                         RealFile{"AlacIndexAtEnd", "alac", false},
                                         RealFile{"AlacIndexInFront", "alac", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The opposite direction of the round trip: the items come from mutagen, so reading can't pass
// just because our writer and reader share a habit.
TEST(Mp4Tags, WhatMutagenWritesReadsBackAsFields) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto path = ffmpeg_m4a(dir, "fresh.m4a", "aac", false);
  // A brace list whose members are pairs starting with a string becomes a JSON object; other brace
  // lists become arrays. So {"One", "Two"} is an array of two values for a single key, which
  // mutagen stores as one item with two data atoms.
  mutagen_write(path, {
                          {c_key("nam"), {"T\xC3\xADtulo"}},
                          {c_key("ART"), {"One", "Two"}},
                          {c_key("wrt"), {"Jane Doe"}},
                          {c_key("gen"), {"Jazz"}},
                          {c_key("cmt"), {"Notes"}},
                          {"tmpo", {65535}},
                          {"rtng", {4}},
                          {itunes("ISRC"), {"GBABC2600012"}},
                          {itunes("LABEL"), {"Label Co"}},
                          {itunes("INITIALKEY"), {"Em"}},
                          {itunes("MOOD"), {"Warm"}},
                          {itunes("COMMENT"), {"Freeform notes"}},
                      });

  const auto read = read_mp4_tags(path);
  ASSERT_TRUE(read) << error_text(read.error());
  // Two values of one item come back joined as "One, Two", LABEL stands in for the publishers when
  // there is nothing better, and a rating of 4 reads as explicit.
  const Tags expected{
      {TagField::Title, "T\xC3\xADtulo"},
      {TagField::Artist, "One, Two"},
      {TagField::Composers, "Jane Doe"},
      {TagField::Publishers, "Label Co"},
      {TagField::Isrc, "GBABC2600012"},
      // A freeform item beats the standard item of its field.
      {TagField::Description, "Freeform notes"},
      // The tempo is an unsigned 16-bit number.
      {TagField::Bpm, "65535"},
      {TagField::Key, "Em"},
      {TagField::Genre, "Jazz"},
      {TagField::Mood, "Warm"},
      {TagField::Explicit, "Yes"},
  };
  // Compares the whole map, so an extra field fails too. ffmpeg's encoder item is in the file and
  // must not turn up as a field.
  EXPECT_EQ(read->tags, expected);
}

// The tags given to a write are the complete new state: a field that is missing from them is
// removed from the file, while items that belong to no field are carried over.
TEST(Mp4Tags, RetaggingReplacesTheFieldsAndKeepsOtherItemsInTheirOrderAheadOfTheNewOnes) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto path = ffmpeg_m4a(dir, "tagged.m4a", "alac", true);
  mutagen_write(path, {
                          {c_key("nam"), {"Old title"}},
                          {"covr", {"picture"}},
                          {"trkn", {{3, 12}}},
                          {itunes("TITLE"), {"Old freeform title"}},
                          {itunes("LABEL"), {"Old label"}},
                          {itunes("PUBLISHER"), {"Old publisher"}},
                          {itunes("REPLAYGAIN_TRACK_GAIN"), {"-6.0 dB"}},
                          {"tmpo", {90}},
                          {"rtng", {1}},
                      });
  // The starting order is taken from the file itself, so the expectation doesn't rest on the order
  // in which mutagen happens to store items.
  const auto before = ilst_item_order(path);
  const auto out = dir / "retagged.m4a";

  // Title and publishers are set; tempo and rating, both present in the source, are left out so
  // that their removal can be seen further down.
  const Tags tags{{TagField::Title, "New title"}, {TagField::Publishers, "New Pub (IPI 00111111111) 100%"}};
  ASSERT_TRUE(write_mp4_tags(path, out, tags));

  std::vector<std::string> kept;
  for (const auto& item : before) {
    // Picks the items that belong to no field: cover, track number, ffmpeg's encoder and an
    // unknown freeform name. The old TITLE, LABEL and PUBLISHER items are fields in freeform dress
    // and therefore not kept.
    if (item == "covr" || item == "trkn" || item == "\xA9too" || item == "----:REPLAYGAIN_TRACK_GAIN") {
      kept.push_back(item);
    }
  }
  // Guards the comparison that follows: were one of the four missing from the source, its loss in
  // the output would go unnoticed.
  ASSERT_EQ(kept.size(), 4u) << testing::PrintToString(before);
  auto expected_order = kept;
  // One field may add several items. The publisher text "New Pub (IPI 00111111111) 100%" gives
  // PUBLISHER with the name alone, followed by VORN_PUBLISHERS with the text as given.
  expected_order.insert(expected_order.end(), {c_type("nam"), "----:PUBLISHER", "----:VORN_PUBLISHERS"});
  EXPECT_EQ(ilst_item_order(out), expected_order);

  const auto items = mutagen_items({out})[out.string()];
  // The cover was written as the text "picture", which is 7 bytes long.
  EXPECT_EQ(items["covr"], nlohmann::json({"cover:7"}));
  EXPECT_EQ(items["trkn"], nlohmann::json({{3, 12}}));
  EXPECT_EQ(items[itunes("PUBLISHER")], nlohmann::json({"New Pub"}));
  EXPECT_FALSE(items.contains("tmpo"));
  EXPECT_FALSE(items.contains("rtng"));
  EXPECT_EQ(decoded_md5(out), decoded_md5(path));

  const auto read = read_mp4_tags(out);
  ASSERT_TRUE(read);
  // Also shows that the old freeform items are gone: a leftover TITLE item would beat the new
  // title on reading, and it would differ from what was written.
  EXPECT_EQ(read->tags, tags);
}

// The stored rating tells apart more than the field can: 0 and 2 are different numbers, but a
// written "No" fits both. A write that leaves the field at "No" must not flatten a 2 into a 0.
TEST(Mp4Tags, AStoredCleanRatingStaysWhileTheFieldStaysNo) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto clean = ffmpeg_m4a(dir, "clean.m4a", "aac", false);
  mutagen_write(clean, {{"rtng", {2}}});
  const auto none = ffmpeg_m4a(dir, "none.m4a", "aac", false);
  mutagen_write(none, {{"rtng", {0}}});
  const auto read = read_mp4_tags(clean);
  ASSERT_TRUE(read) << error_text(read.error());
  // The extra parentheses are needed because the preprocessor doesn't treat braces as grouping;
  // without them the comma inside would split the macro argument.
  EXPECT_EQ(read->tags, (Tags{{TagField::Explicit, "No"}}));

  struct Case {
    fs::path source;
    Tags tags;
    // The rating expected in the output, as an array of one number, or null when the item must be
    // absent.
    nlohmann::json rtng;
  };
  // From a source rated 2, "No" keeps the 2, "Yes" replaces it with 1, and leaving the field out
  // removes the item. The last case starts from 0 to show that "No" keeps the number found and
  // doesn't simply write 2.
  const std::vector<Case> cases = {
      {clean, {{TagField::Explicit, "No"}, {TagField::Title, "T"}}, {2}},
      {clean, {{TagField::Explicit, "Yes"}}, {1}},
      {clean, {{TagField::Title, "T"}}, nlohmann::json()},
      {none, {{TagField::Explicit, "No"}}, {0}},
  };
  std::vector<fs::path> outputs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case gets its own output, because all of them have to exist together when mutagen looks
    // at them in a single run.
    outputs.push_back(dir / ("case" + std::to_string(i) + ".m4a"));
    ASSERT_TRUE(write_mp4_tags(cases[i].source, outputs.back(), cases[i].tags));
  }
  const auto items = mutagen_items(outputs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(items.at(outputs[i].string()).value("rtng", nlohmann::json()), cases[i].rtng) << i;
  }
}

// ---- Values as written ---------------------------------------------------------------------------------------------

TEST(Mp4Tags, TempoAndExplicitTextsBecomeTheItemsOtherToolsRead) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  struct Case {
    TagField field;
    const char* text;
    nlohmann::json tmpo;  // null when no item
    nlohmann::json bpm;
    nlohmann::json rtng;
  };
  // A null stands for an item that must be absent and also serves as the default in the lookups
  // below, so both sides compare equal when the item is missing.
  const nlohmann::json none;
  // A tmpo of 65535 is the item FF FF, which mutagen shows as -1: it reads integers of type 21 as signed.
  const std::vector<Case> cases{
      {TagField::Bpm, "120", {120}, none, none},        {TagField::Bpm, "120.4", {120}, {"120.4"}, none},
      {TagField::Bpm, "120,5", {121}, {"120,5"}, none}, {TagField::Bpm, "fast", none, {"fast"}, none},
      {TagField::Bpm, "-3", {0}, none, none},           {TagField::Bpm, "70000", {-1}, none, none},
      {TagField::Bpm, "1.2e2", {120}, none, none},      {TagField::Bpm, "inf", {-1}, none, none},
      {TagField::Bpm, "nan", {0}, none, none},          {TagField::Bpm, " 120", none, {" 120"}, none},
      {TagField::Explicit, "yes", none, none, {1}},     {TagField::Explicit, "Clean", none, none, {0}},
      {TagField::Explicit, "maybe", none, none, none},
  };
  // The cases above fix how a tempo text is turned into items. Whole numbers need tmpo alone;
  // "120.4" and "120,5" are rounded to 120 and 121 and keep their text in BPM. Out-of-range values
  // are held to 0 and 65535 without a BPM item, as "-3", "70000" and "inf" show. "fast" and "
  // 120", with its leading space, don't count as numbers and give the BPM text alone.
  const test::TempDir dir;
  const auto source = ffmpeg_m4a(dir, "source.m4a", "aac", false);
  std::vector<fs::path> outputs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    outputs.push_back(dir / ("case" + std::to_string(i) + ".m4a"));
    // Writes a single field per output, so an item found there can have come from that field and
    // nothing else.
    ASSERT_TRUE(write_mp4_tags(source, outputs.back(), {{cases[i].field, cases[i].text}}));
  }
  const auto items = mutagen_items(outputs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& got = items.at(outputs[i].string());
    SCOPED_TRACE(cases[i].text);
    // All three items are checked in each case, which catches an item written where none belongs.
    // For "maybe" that means neither a rating nor anything else appears.
    EXPECT_EQ(got.value("tmpo", none), cases[i].tmpo);
    EXPECT_EQ(got.value(itunes("BPM"), none), cases[i].bpm);
    EXPECT_EQ(got.value("rtng", none), cases[i].rtng);
  }
}

// List fields are split at commas and semicolons, stripped of empty entries and of repeats that
// differ just in case, and joined again with a comma and a space. The first spelling wins: "Calm;
// calm, Dark" becomes "Calm, Dark".
TEST(Mp4Tags, ListAndCreditFieldsAreWrittenInTheirStandardForms) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto source = ffmpeg_m4a(dir, "source.m4a", "aac", true);
  const auto out = dir / "out.m4a";
  ASSERT_TRUE(write_mp4_tags(source, out,
                             {{TagField::Mood, "Calm; calm, Dark"},
                              {TagField::Genre, "Rock;rock, Pop,,"},
                              {TagField::Keywords, ",;"},
                              {TagField::Isrc, "gb-abc-26-00012"},
                              {TagField::Composers, "A (PRS) 50%\nB 50%"}}));
  const auto items = mutagen_items({out})[out.string()];
  EXPECT_EQ(items[itunes("MOOD")], nlohmann::json({"Calm, Dark"}));
  EXPECT_EQ(items[c_key("gen")], nlohmann::json({"Rock, Pop"}));
  // The text ",;" has no entries left after splitting, yet the field was given, so its item is
  // written with an empty text instead of being left out.
  EXPECT_EQ(items[itunes("KEYWORDS")], nlohmann::json({""}));
  // "gb-abc-26-00012" loses its hyphens and is put in capitals.
  EXPECT_EQ(items[itunes("ISRC")], nlohmann::json({"GBABC2600012"}));
  // Credits may be separated by a line break as well as by a semicolon. The writer item gets the
  // names alone, while VORN_COMPOSERS holds the text unchanged, line break included.
  EXPECT_EQ(items[c_key("wrt")], nlohmann::json({"A, B"}));
  EXPECT_EQ(items[itunes("VORN_COMPOSERS")], nlohmann::json({"A (PRS) 50%\nB 50%"}));
}

// ---- Which value wins on reading -----------------------------------------------------------------------------------

TEST(Mp4Tags, ReadingTakesTheFirstValueInTheOrderFreeformOwnItemsFirst) {
  struct Case {
    const char* what;
    // The raw content of the item list, in file order. Order matters here, since several cases
    // differ in nothing but which item stands first.
    std::string items;
    Tags expected;
  };
  // The detailed items win over the plain ones as long as both name the same people.
  // VORN_PUBLISHERS with "A (IPI 1) 100%" beside PUBLISHER "A" gives the detailed text; beside
  // PUBLISHER "B" the names differ, so "B" is the newer truth. The same rule ties VORN_COMPOSERS
  // to the writer item. Further down, one-byte integers are read as unsigned (0x5A is 90, 0x80 is
  // 128), and a value in an unexpected width or type leaves the field unset.
  const std::vector<Case> cases{
      {"two titles",
       text_item(c_type("nam"), "First") + text_item(c_type("nam"), "Second"),
       {{TagField::Title, "First"}}},
      {"freeform title beats the standard item",
       text_item(c_type("nam"), "Standard") + freeform("Title", "Free"),
       {{TagField::Title, "Free"}}},
      {"own publishers beat PUBLISHER standing first",
       freeform("PUBLISHER", "A") + freeform("VORN_PUBLISHERS", "A (IPI 1) 100%"),
       {{TagField::Publishers, "A (IPI 1) 100%"}}},
      {"own publishers beat PUBLISHER standing after",
       freeform("VORN_PUBLISHERS", "A (IPI 1) 100%") + freeform("PUBLISHER", "A"),
       {{TagField::Publishers, "A (IPI 1) 100%"}}},
      {"other names in PUBLISHER and the writer item than in the own items: another tagger's edit stands",
       freeform("VORN_PUBLISHERS", "A (IPI 1) 100%") + freeform("PUBLISHER", "B") +
           text_item(c_type("wrt"), "Bob Jones") + freeform("VORN_COMPOSERS", "Alice Smith (PRS) 100%"),
       {{TagField::Publishers, "B"}, {TagField::Composers, "Bob Jones"}}},
      {"the same names keep the own items",
       text_item(c_type("wrt"), "Alice Smith") + freeform("VORN_COMPOSERS", "Alice Smith (PRS) 100%"),
       {{TagField::Composers, "Alice Smith (PRS) 100%"}}},
      {"a LABEL alone gives publishers", freeform("LABEL", "Label Co"), {{TagField::Publishers, "Label Co"}}},
      {"freeform BPM beats tmpo",
       atom("tmpo", data(21, be16(121))) + freeform("BPM", "120,5"),
       {{TagField::Bpm, "120,5"}}},
      {"tmpo in 8 bytes and a value of type 2 are ignored",
       atom("tmpo", data(21, be64(120))) + atom(c_type("nam"), data(2, be16(0x0041))),
       {}},
      {"implicit integer and several values joined",
       atom("tmpo", data(0, std::string(1, '\x5A'))) + atom(c_type("ART"), data(1, "A") + data(1, "B")),
       {{TagField::Artist, "A, B"}, {TagField::Bpm, "90"}}},
      {"a tmpo of one byte is unsigned", atom("tmpo", data(21, std::string(1, '\x80'))), {{TagField::Bpm, "128"}}},
      {"rtng 4 is explicit", atom("rtng", data(21, std::string(1, '\x04'))), {{TagField::Explicit, "Yes"}}},
      {"rtng 2 is clean", atom("rtng", data(21, std::string(1, '\x02'))), {{TagField::Explicit, "No"}}},
      {"rtng 3 says nothing", atom("rtng", data(21, std::string(1, '\x03'))), {}},
      {"freeform explicit keeps its text", freeform("ITUNESADVISORY", "1"), {{TagField::Explicit, "1"}}},
      {"invalid UTF-8 is replaced", text_item(c_type("alb"), "A\xFF"), {{TagField::Album, "A\xEF\xBF\xBD"}}},
      {"blank values count as none",
       text_item(c_type("nam"), "  ") + text_item(c_type("nam"), "Real"),
       {{TagField::Title, "Real"}}},
      {"unknown freeform names are skipped", freeform("SOMETHING", "x"), {}},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    // Each case overwrites the same file. The item list is wrapped in the full path of boxes down
    // from moov, and an empty mdat follows.
    const auto path = write_file(dir, "case.m4a", atom("moov", atom("udta", full_meta(c.items))) + atom("mdat", ""));
    const auto read = read_mp4_tags(path);
    ASSERT_TRUE(read) << c.what << ": " << error_text(read.error());
    EXPECT_EQ(read->tags, c.expected) << c.what;
    // The source is reported even in the cases that yield no field: it says that an item list was
    // found, not that something in it was understood.
    EXPECT_EQ(read->sources, std::vector<std::string>{"iTunes tags"}) << c.what;
  }
}

// Each case breaks off the path to the item list one level further down. That is no error: the
// read succeeds, and in contrast to a list without known items, no source is named.
TEST(Mp4Tags, FilesWithoutAnItemListReadAsNoTags) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {"no udta", atom("moov", atom("mvhd", std::string(100, '\0')))},
      {"no meta", atom("moov", atom("udta", atom("name", "x")))},
      {"no ilst", atom("moov", atom("udta", atom("meta", be32(0) + atom("hdlr", std::string(25, '\0')))))},
      {"a meta too short for version and flags", atom("moov", atom("udta", atom("meta", "ab")))},
  };
  const test::TempDir dir;
  for (const auto& [what, moov] : cases) {
    const auto read = read_mp4_tags(write_file(dir, "case.m4a", moov));
    ASSERT_TRUE(read) << what;
    EXPECT_TRUE(read->tags.empty()) << what;
    EXPECT_TRUE(read->sources.empty()) << what;
  }
}

// ---- Layout of what is written -------------------------------------------------------------------------------------

TEST(Mp4Tags, AFileWithoutUdtaGetsOneAtTheEndOfMoovWithAFullMetaHandlerAndItemList) {
  // The expected file is written out byte by byte rather than with full_meta and text_item, so a
  // mistake shared by those helpers and the writer would still show.
  const test::TempDir dir;
  const std::string mvhd = atom("mvhd", std::string(100, '\x01'));
  // The audio stands in front of moov, so growing moov shifts nothing, and the expected file
  // differs from the source in moov alone.
  const auto source = write_file(dir, "source.m4a", atom("mdat", "abc") + atom("moov", mvhd));
  const auto out = dir / "out.m4a";
  ASSERT_TRUE(write_mp4_tags(source, out, {{TagField::Title, "Hi"}}));

  // The size 33 is made up of the 8-byte header, 8 zero bytes, the 8 characters "mdirappl" and 9
  // more zero bytes.
  const std::string hdlr =
      test::bytes({0, 0, 0, 33}) + "hdlr" + std::string(8, '\0') + "mdirappl" + std::string(9, '\0');
  // The title item exactly as iTunes lays it out.
  const std::string title = test::bytes({0x00, 0x00, 0x00, 0x1A, 0xA9, 0x6E, 0x61, 0x6D, 0x00, 0x00, 0x00, 0x12, 0x64,
                                         0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x48, 0x69});
  // The sizes inside the title nest: "Hi" takes 2 bytes, its data atom 8 + 8 + 2 = 18 (0x12), and
  // the item around it 8 + 18 = 26 (0x1A). The new udta comes after mvhd, the child that was
  // already there.
  const std::string expected_moov =
      atom("moov", mvhd + atom("udta", atom("meta", std::string(4, '\0') + hdlr + atom("ilst", title))));
  EXPECT_EQ(test::slurp(out), kFtyp + atom("mdat", "abc") + expected_moov);
}

TEST(Mp4Tags, MetaKeepsItsFormAndGetsAHandlerAheadOfItsChildrenWhenItHasNone) {
  const std::string hdlr =
      test::bytes({0, 0, 0, 33}) + "hdlr" + std::string(8, '\0') + "mdirappl" + std::string(9, '\0');
  // Differs from the standard handler in both length and content, so a handler that was replaced
  // instead of kept would show up in the byte comparison.
  const std::string own_hdlr = atom("hdlr", std::string(24, '\x07'));
  const std::string other = atom("free", "xy");
  // Stands behind meta inside udta, to show that the siblings of a rebuilt meta survive and keep
  // their place.
  const std::string kept = atom("Xtra", "kept");
  struct Case {
    const char* what;
    std::string udta_before;
    std::string udta_after;
  };
  // A meta without version and flags must not gain them: its children would then start four bytes
  // later than before. In the last case the four zero bytes that close udta are dropped, and the
  // size of udta shrinks with them.
  const std::vector<Case> cases{
      {"children straight in meta, handler first", atom("meta", own_hdlr + other + atom("ilst", "")) + kept,
       atom("meta", own_hdlr + other + atom("ilst", "")) + kept},
      {"full box without a handler", atom("meta", be32(0) + other + atom("ilst", "")) + kept,
       atom("meta", be32(0) + hdlr + other + atom("ilst", "")) + kept},
      {"udta ending in 4 zero bytes", atom("meta", be32(0) + hdlr + atom("ilst", "")) + be32(0),
       atom("meta", be32(0) + hdlr + atom("ilst", ""))},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto source = write_file(dir, "source.m4a", atom("mdat", "abc") + atom("moov", atom("udta", c.udta_before)));
    const auto out = dir / "out.m4a";
    // Writing an empty set still rewrites the structure around the list, which lets these cases
    // compare the layout without new items in the way.
    ASSERT_TRUE(write_mp4_tags(source, out, {}));
    EXPECT_EQ(test::slurp(out), kFtyp + atom("mdat", "abc") + atom("moov", atom("udta", c.udta_after)));
    const auto read = read_mp4_tags(out);
    ASSERT_TRUE(read);
    // The item list is empty but present, and that is enough for the source to be named.
    EXPECT_EQ(read->sources, std::vector<std::string>{"iTunes tags"});
  }
}

TEST(Mp4Tags, AnAtomRunningToTheEndOfItsParentGetsItsSizeSoThatNewAtomsAfterItAreSeen) {
  // Size 0: the atom runs to the end of the range that holds it.
  const std::string open_ended = be32(0) + "Xtra" + "kept";
  // The same atom with its real size, 8 + 4 = 12. Left at 0 it would reach to the end of its
  // parent and swallow an atom appended behind it.
  const std::string closed = atom("Xtra", "kept");
  const std::string hdlr =
      test::bytes({0, 0, 0, 33}) + "hdlr" + std::string(8, '\0') + "mdirappl" + std::string(9, '\0');
  struct Case {
    const char* what;
    std::string moov_before;
    std::string moov_after;
  };
  // The open-ended atom is tried at each level where the writer may append something: a new udta
  // in moov, a new meta in udta and a new item in ilst.
  const std::vector<Case> cases{
      {"last child of moov", atom("moov", open_ended),
       atom("moov", closed + atom("udta", atom("meta", be32(0) + hdlr + atom("ilst", text_item(c_type("nam"), "T")))))},
      {"last child of udta", atom("moov", atom("udta", open_ended)),
       atom("moov", atom("udta", closed + atom("meta", be32(0) + hdlr + atom("ilst", text_item(c_type("nam"), "T")))))},
      {"last kept item", atom("moov", atom("udta", atom("meta", be32(0) + hdlr + atom("ilst", open_ended)))),
       atom("moov", atom("udta", atom("meta", be32(0) + hdlr + atom("ilst", closed + text_item(c_type("nam"), "T")))))},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the first case moov ends the file as well, so an atom that runs to the end of its parent
    // also ends exactly where the file does.
    const auto source = write_file(dir, "source.m4a", atom("mdat", "abc") + c.moov_before);
    const auto out = dir / "out.m4a";
    ASSERT_TRUE(write_mp4_tags(source, out, {{TagField::Title, "T"}}));
    EXPECT_EQ(test::slurp(out), kFtyp + atom("mdat", "abc") + c.moov_after);
    const auto read = read_mp4_tags(out);
    ASSERT_TRUE(read);
    // The read back is the point of the test: if the size had stayed 0, the bytes of the new title
    // would be in the file but hidden inside the atom before it.
    EXPECT_EQ(read->tags, (Tags{{TagField::Title, "T"}}));
  }
}

// ---- Chunk offsets
// ---------------------------------------------------------------------------------------------------

TEST(Mp4Tags, ChunkOffsetsPastMoovMoveByItsChangeInSize) {
  struct Case {
    const char* what;
    const char* table;
    std::string old_title;
    std::string new_title;
    // When false, moov comes last and the table has to come through unchanged, however much moov
    // grows.
    bool moov_first;
  };
  const std::vector<Case> cases{
      {"stco, moov grows", "stco", "ab", std::string(102, 'x'), true},
      {"co64, moov grows", "co64", "ab", std::string(102, 'x'), true},
      {"stco, moov shrinks", "stco", std::string(60, 'x'), "ab", true},
      {"co64, moov shrinks", "co64", std::string(60, 'x'), "ab", true},
      {"stco, same size", "stco", "ab", "cd", true},
      {"stco, moov after the audio", "stco", "ab", std::string(102, 'x'), false},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A short mdat ahead of moov and the audio behind it; one table entry points into each, one at the exact
    // end of moov.
    const std::string front = atom("mdat", "front");
    // Builds moov for given table entries and a title, once for the source and once for the
    // expected output. Both then differ in just those two things.
    auto moov_with = [&](const std::vector<std::uint64_t>& entries, std::string_view title) {
      return atom("moov",
                  track_with_offsets(c.table, entries) + atom("udta", full_meta(text_item(c_type("nam"), title))));
    };
    const std::uint64_t moov_offset = kFtyp.size() + front.size();
    // The entries depend on the size of moov, and moov contains the entries. Three zeros break the
    // circle, because three entries take the same room whatever their values.
    const std::uint64_t moov_size = moov_with({0, 0, 0}, c.old_title).size();
    const std::uint64_t moov_end = moov_offset + moov_size;
    // The entries are a point ahead of moov, the first byte after it, and the start of the audio's
    // content. In the first case moov starts at 24 + 13 = 37 and is 155 bytes long, so they are
    // 32, 192 and 200. The middle one tests the boundary: an offset equal to the end of moov has
    // to move.
    const std::vector<std::uint64_t> old_entries{kFtyp.size() + 8, moov_end, moov_end + 8};
    const std::string audio = atom("mdat", "audio bytes");
    const std::string before = c.moov_first ? front + moov_with(old_entries, c.old_title) + audio
                                            : front + audio + moov_with(old_entries, c.old_title);
    const auto source = write_file(dir, "source.m4a", before);
    const auto out = dir / "out.m4a";
    ASSERT_TRUE(write_mp4_tags(source, out, {{TagField::Title, c.new_title}}));

    // Signed, because the title may get shorter. Nothing else in moov changes length, so the
    // difference between the titles is also the difference between the two moov sizes.
    const auto delta = static_cast<std::int64_t>(c.new_title.size()) - static_cast<std::int64_t>(c.old_title.size());
    std::vector<std::uint64_t> new_entries = old_entries;
    if (c.moov_first) {
      // A negative delta works through unsigned wrap-around: adding -58 as a 64-bit unsigned
      // number subtracts 58. When the title grows from 2 to 102 characters, 192 and 200 become 292
      // and 300, while 32 stays, as it lies ahead of moov.
      new_entries[1] += static_cast<std::uint64_t>(delta);
      new_entries[2] += static_cast<std::uint64_t>(delta);
    }
    const std::string new_moov = moov_with(new_entries, c.new_title);
    EXPECT_EQ(test::slurp(out), kFtyp + (c.moov_first ? front + new_moov + audio : front + audio + new_moov));
  }
}

// The same offset and the same tags are tried with both table types, so the width of the table's
// entries is what decides between a refusal and a write.
TEST(Mp4Tags, A32BitChunkOffsetPast4GbRefusesTheWriteAnd64BitTablesTakeIt) {
  const test::TempDir dir;
  // This leaves 15 up to the largest 32-bit value. The source has no udta, so the write adds a
  // whole one, 104 bytes with this title, and the moved offset no longer fits. The source itself
  // stays tiny: the offset points far beyond its end.
  const std::uint64_t near_limit = 0xFFFFFFF0;
  for (const char* table : {"stco", "co64"}) {
    SCOPED_TRACE(table);
    const auto source = write_file(dir, std::string(table) + ".m4a",
                                   atom("moov", track_with_offsets(table, {near_limit})) + atom("mdat", "x"));
    const auto out = dir / (std::string(table) + "-out.m4a");
    const auto written = write_mp4_tags(source, out, {{TagField::Title, "A title long enough"}});
    if (std::string_view(table) == "stco") {
      ASSERT_FALSE(written);
      EXPECT_EQ(error_text(written.error()), "The tags would push this M4A's audio past 4 GB.");
      // A refused write must not leave a partial output behind.
      EXPECT_FALSE(fs::exists(out));
    } else {
      ASSERT_TRUE(written) << error_text(written.error());
      const auto bytes = test::slurp(out);
      const auto at = bytes.find("co64");
      ASSERT_NE(at, std::string::npos);
      // moov is the one box that changes, so the growth of the file equals the distance by which
      // the offset has to move.
      const std::uint64_t growth = bytes.size() - test::slurp(source).size();
      // Counted from the type name, the first entry comes after 4 bytes of type, 4 of version and
      // flags and 4 of entry count, hence 12.
      EXPECT_EQ(bytes.substr(at + 12, 8), be64(near_limit + growth));
    }
  }
}

// ---- Genre numbers and files cut short -----------------------------------------------------------------------------

TEST(Mp4Tags, AGnreNumberReadsAsItsIdOneGenreAndAWriteReplacesIt) {
  struct Case {
    const char* what;
    std::string items;
    Tags expected;
  };
  // The stored number is one more than the index in the ID3v1 genre list, so 18 means index 17.
  // That leaves 0 free to mean nothing, and a number past the end of the list gives no genre
  // rather than an error. A text genre beats the number whichever of them comes first.
  const std::vector<Case> cases{
      {"18 is Rock, the list's index 17", atom("gnre", data(0, be16(18))), {{TagField::Genre, "Rock"}}},
      {"1 is the first, Blues", atom("gnre", data(0, be16(1))), {{TagField::Genre, "Blues"}}},
      {"an integer type says the same", atom("gnre", data(21, be16(33))), {{TagField::Genre, "Classical"}}},
      {"126 is the last of the original list", atom("gnre", data(0, be16(126))), {{TagField::Genre, "Dance Hall"}}},
      {"0 names no genre", atom("gnre", data(0, be16(0))), {}},
      {"past the list names none", atom("gnre", data(0, be16(1000))), {}},
      {"the text item beats the number after it",
       text_item(c_type("gen"), "Ambient") + atom("gnre", data(0, be16(18))),
       {{TagField::Genre, "Ambient"}}},
      {"and before it",
       atom("gnre", data(0, be16(18))) + text_item(c_type("gen"), "Ambient"),
       {{TagField::Genre, "Ambient"}}},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A title goes with each case, so that the file has a readable tag even when the number names
    // no genre.
    const auto items = text_item(c_type("nam"), "T") + c.items;
    const auto path = write_file(dir, "case.m4a", atom("moov", atom("udta", full_meta(items))) + atom("mdat", ""));
    const auto read = read_mp4_tags(path);
    ASSERT_TRUE(read) << error_text(read.error());
    Tags expected = c.expected;
    expected[TagField::Title] = "T";
    EXPECT_EQ(read->tags, expected);

    // Whatever the set holds, the number goes: left behind, it would still say the old genre.
    for (const Tags& written : {Tags{{TagField::Title, "T"}}, Tags{{TagField::Genre, "Jazz"}}}) {
      const auto out = dir / "out.m4a";
      ASSERT_TRUE(write_mp4_tags(path, out, written));
      const auto order = ilst_item_order(out);
      EXPECT_EQ(std::ranges::count(order, "gnre"), 0);
      const auto back = read_mp4_tags(out);
      ASSERT_TRUE(back) << error_text(back.error());
      // For the set without a genre this shows that the old number no longer speaks; for the set
      // with "Jazz", that the text item has taken its place.
      EXPECT_EQ(back->tags, written);
    }
  }
}

// Reading needs an intact moov and nothing more, so a damaged end of the file is tolerated there.
// Writing has to copy the rest of the file, and it refuses when the last box doesn't hold what its
// size promises.
TEST(Mp4Tags, AFileWhoseLastBoxIsCutShortReadsItsTagsButIsNotWritten) {
  const std::string moov =
      atom("moov", atom("udta", full_meta(text_item(c_type("nam"), "Song") + text_item(c_type("ART"), "Someone") +
                                          atom("gnre", data(0, be16(18))))));
  const Tags tags{{TagField::Title, "Song"}, {TagField::Artist, "Someone"}, {TagField::Genre, "Rock"}};
  const std::string cut_short =
      "This M4A file is cut short: its last box runs past the end of the file, so its tags can't be written.";
  const std::string past_end = "This file doesn't look like valid audio: a box runs past the end of the file";
  struct Case {
    const char* what;
    std::string boxes;
    bool readable;
    std::string write_error;
  };
  // The damaged headers are written by hand. In the first case the box claims 1000 bytes and has
  // 13; in the second a 32-bit size of 1 says that a 64-bit size follows the type, here 1 << 40.
  // In the last case moov itself loses 3 bytes, so there is nothing left to read the tags from,
  // and both calls report the general error.
  const std::vector<Case> cases{
      {"mdat claims more than the file holds", moov + be32(1000) + "mdat" + "short", true, cut_short},
      {"a 64-bit mdat size past the end", moov + be32(1) + "mdat" + be64(1ull << 40) + "audio", true, cut_short},
      {"a box after whole audio", moov + atom("mdat", "audio") + be32(64) + "free", true, cut_short},
      {"moov in front of cut audio", atom("free", "") + moov + be32(99) + "mdat", true, cut_short},
      {"moov itself cut short", atom("mdat", "audio") + moov.substr(0, moov.size() - 3), false, past_end},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = write_file(dir, "cut.m4a", c.boxes);
    const auto before = test::slurp(path);
    const auto read = read_mp4_tags(path);
    if (c.readable) {
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_EQ(read->tags, tags);
      EXPECT_EQ(read->sources, std::vector<std::string>{"iTunes tags"});
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(error_text(read.error()), past_end);
    }
    const auto out = dir / "out.m4a";
    const auto written = write_mp4_tags(path, out, {{TagField::Title, "New"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(error_text(written.error()), c.write_error);
    EXPECT_FALSE(fs::exists(out));
    // A refusal must leave the input as it was, not just avoid making an output.
    EXPECT_EQ(test::slurp(path), before);
  }
}

// The container tags ffprobe shows.
nlohmann::json ffprobe_tags(const fs::path& path) {
  // The container's tags are asked for by name, so stream tags stay out of the answer. A file
  // without tags has no "tags" member, and the default below turns that into an empty object.
  const auto text =
      test::tool_output("ffprobe", {"-v", "quiet", "-show_entries", "format_tags", "-of", "json", path.string()});
  if (text.empty()) return {};
  return nlohmann::json::parse(text)["format"].value("tags", nlohmann::json::object());
}

TEST(Mp4Tags, OtherReadersAndWeAgreeOnAGnreNumberInWholeAndCutFilesAndAWriteReplacesIt) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  // Our own item list with a two-letter genre, whose item is then swapped for a gnre item of the same size.
  const auto source = ffmpeg_m4a(dir, "source.m4a", "aac", true);
  // The file is made by our writer first because it can't write a gnre item itself; the item is
  // put in afterwards by editing the bytes.
  const auto texts = dir / "texts.m4a";
  ASSERT_TRUE(write_mp4_tags(source, texts,
                             {{TagField::Title, "Old title"}, {TagField::Artist, "Someone"}, {TagField::Genre, "Xx"}}));
  auto bytes = test::slurp(texts);
  const auto genre_item = text_item(c_type("gen"), "Xx");
  const auto number_item = atom("gnre", data(0, be16(18)));
  // Both items are 8 + 8 + 8 + 2 = 26 bytes: the two letters "Xx" take as much room as the 16-bit
  // number. Equal size is what allows the plain replacement, since otherwise the sizes of the
  // enclosing atoms and the chunk offsets would have to change as well.
  ASSERT_EQ(genre_item.size(), number_item.size());
  const auto at = bytes.find(genre_item);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, genre_item.size(), number_item);
  const auto whole = dir.write("whole.m4a", bytes);
  // The source has its index in front, so the bytes taken off the end belong to the audio and the
  // tags stay whole.
  const auto cut = dir.write("cut.m4a", bytes.substr(0, bytes.size() - 2000));

  for (const auto& file : {whole, cut}) {
    SCOPED_TRACE(file.filename().string());
    const auto probed = ffprobe_tags(file);
    EXPECT_EQ(probed.value("title", ""), "Old title");
    EXPECT_EQ(probed.value("genre", ""), "Rock");
    const auto items = mutagen_items({file})[file.string()];
    // mutagen turns the number into a text and lists it under the key of the text genre, not under
    // "gnre".
    EXPECT_EQ(items.value(c_key("gen"), nlohmann::json()), nlohmann::json({"Rock"}));
    if (os::system_command("exiftool")) {
      const auto exif = nlohmann::json::parse(test::tool_output("exiftool", {"-j", file.string()}))[0];
      EXPECT_EQ(exif.value("Genre", ""), "Rock");
    }
    const auto read = read_mp4_tags(file);
    ASSERT_TRUE(read) << error_text(read.error());
    EXPECT_EQ(read->tags,
              (Tags{{TagField::Title, "Old title"}, {TagField::Artist, "Someone"}, {TagField::Genre, "Rock"}}));
  }
  EXPECT_FALSE(write_mp4_tags(cut, dir / "cut-out.m4a", {{TagField::Title, "New title"}}));
  EXPECT_FALSE(fs::exists(dir / "cut-out.m4a"));

  // A new title and no genre: the number is gone, and every other tag ffprobe saw stays.
  const auto out = dir / "out.m4a";
  ASSERT_TRUE(write_mp4_tags(whole, out, {{TagField::Title, "New title"}, {TagField::Artist, "Someone"}}));
  EXPECT_EQ(std::ranges::count(ilst_item_order(out), "gnre"), 0);
  // Not const, unlike its counterpart, because the two tags that are meant to change are erased
  // before the rest is compared.
  auto before = ffprobe_tags(whole);
  const auto after = ffprobe_tags(out);
  EXPECT_EQ(after.value("title", ""), "New title");
  EXPECT_FALSE(after.contains("genre")) << after.dump();
  before.erase("title");
  before.erase("genre");
  for (const auto& [key, value] : before.items()) EXPECT_EQ(after.value(key, nlohmann::json()), value) << key;
  // Since mutagen shows a number under this key too, the check covers a leftover of either kind.
  EXPECT_FALSE(mutagen_items({out})[out.string()].contains(c_key("gen")));
  // The output went through two writes and a byte edit, and the audio still has to decode as it
  // did in the first file.
  EXPECT_EQ(decoded_md5(out), decoded_md5(source));
}

// ---- Refusals
// --------------------------------------------------------------------------------------------------------

TEST(Mp4Tags, DamagedFilesAreRefusedWithASentenceAndNothingIsLeftBehind) {
  struct Case {
    const char* what;
    std::string boxes;
    // This and the next member are plain pointers, partly into the strings built below. Those
    // strings have to outlive the table of cases.
    const char* read_error;  // null when the read succeeds
    const char* write_error;
  };
  const std::string moov = atom("moov", atom("udta", full_meta(text_item(c_type("nam"), "T"))));
  const std::string invalid = "This file doesn't look like valid audio: ";
  const std::string past_end = invalid + "a box runs past the end of the file";
  const std::string no_moov = invalid + "no moov box";
  const std::string cut_short =
      "This M4A file is cut short: its last box runs past the end of the file, so its tags can't be written.";
  // Bad top-level boxes are told apart by kind. A size that reaches past the end of the file still
  // allows reading, while a size of 4, less than the header itself, stops both. A moof box marks a
  // fragmented file: its tags can be read, but a write is refused.
  const std::vector<Case> cases{
      {"mdat claims more than the file holds", moov + be32(1000) + "mdat" + "short", nullptr, cut_short.c_str()},
      {"a top box smaller than its header", moov + be32(4) + "free", past_end.c_str(), past_end.c_str()},
      {"a 64-bit size past the end", moov + be32(1) + "mdat" + be64(1ull << 40), nullptr, cut_short.c_str()},
      {"no moov", atom("mdat", "audio"), no_moov.c_str(), no_moov.c_str()},
      {"fragmented", moov + atom("moof", "") + atom("mdat", ""), nullptr, "Fragmented MP4 files can't be tagged yet."},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = write_file(dir, "damaged.m4a", c.boxes);
    const auto read = read_mp4_tags(path);
    if (c.read_error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(error_text(read.error()), c.read_error);
    } else {
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_EQ(read->tags.at(TagField::Title), "T");
    }
    const auto out = dir / "out.m4a";
    const auto written = write_mp4_tags(path, out, {{TagField::Title, "New"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(error_text(written.error()), c.write_error);
    EXPECT_FALSE(fs::exists(out));
  }
}

// A malformed atom among the tags ends the walk of its parent; rebuilt from the atoms walked, the parent would lose
// everything after it (here a cover) while the audio stays the same.
TEST(Mp4Tags, AMalformedAtomAmongTheTagsRefusesTheWriteRatherThanDropWhatFollowsIt) {
  // The handler is intact in all the cases, so the one bad atom placed in each of them is the sole
  // reason for the refusal.
  const std::string hdlr =
      test::bytes({0, 0, 0, 33}) + "hdlr" + std::string(8, '\0') + "mdirappl" + std::string(9, '\0');
  const std::string title = text_item(c_type("nam"), "T");
  const std::string cover = atom("covr", data(14, "\x89PNG cover"));
  // Claims 5 bytes, fewer than the 8 of its own header, so there is no telling where the next atom
  // starts. The other bad atom claims 4000 bytes, more than any of the parents used here has.
  const std::string too_short = be32(5) + "bad!" + "x";
  const std::string too_long = be32(4000) + "bad!" + "xxxx";
  const auto meta = [&](std::string_view children) { return atom("meta", be32(0) + std::string(children)); };
  // The message names the parent whose children couldn't be walked to the end, so the cases also
  // check at which level the damage was noticed.
  const auto refusal = [](std::string_view where) {
    return "This M4A file is damaged: an atom in " + std::string(where) +
           " is too short or runs past the end of it, so writing tags would lose what follows that atom, such as "
           "cover art. Nothing was written.";
  };
  struct Case {
    const char* what;
    std::string moov;
    bool reads_title;
    std::string refusal;
  };
  // The title can be read when it stands ahead of the bad atom and is lost when the bad atom
  // blocks the way to the list. Either way the write is refused, and the refusal names the level
  // of the damage: ilst, meta, udta or moov.
  const std::vector<Case> cases{
      {"an item too short", atom("moov", atom("udta", meta(hdlr + atom("ilst", title + too_short + cover)))), true,
       refusal("its tag list (ilst)")},
      {"an item past the list's end", atom("moov", atom("udta", meta(hdlr + atom("ilst", title + too_long + cover)))),
       true, refusal("its tag list (ilst)")},
      {"a child of meta", atom("moov", atom("udta", meta(hdlr + too_short + atom("ilst", title + cover)))), false,
       refusal("its metadata (meta)")},
      {"a child of udta ahead of meta", atom("moov", atom("udta", too_long + meta(hdlr + atom("ilst", title + cover)))),
       false, refusal("its user data (udta)")},
      {"a child of moov ahead of udta",
       atom("moov",
            atom("mvhd", std::string(20, '\0')) + too_short + atom("udta", meta(hdlr + atom("ilst", title + cover)))),
       false, refusal("its index (moov)")},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A sound mdat closes the file, so the list of top-level boxes is in order and the damage lies
    // purely inside moov.
    const auto source = write_file(dir, "damaged.m4a", c.moov + atom("mdat", "audio"));
    const auto read = read_mp4_tags(source);
    // Damage among the tags is no reading error: the walk ends at the bad atom, and what was found
    // before it is returned.
    ASSERT_TRUE(read) << error_text(read.error());
    EXPECT_EQ(read->tags.contains(TagField::Title), c.reads_title);
    const auto out = dir / "out.m4a";
    const auto written = write_mp4_tags(source, out, {{TagField::Title, "New"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(error_text(written.error()), c.refusal);
    EXPECT_FALSE(fs::exists(out));
  }
}

// What mutagen wrote, with one item's size field broken in the middle of the list: the cover after it is kept out
// of reach of a write.
TEST(Mp4Tags, ARealFileWithABrokenItemAheadOfItsCoverIsNotWritten) {
  if (!test::have_mutagen())
    GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps adds python3-mutagen)";
  const test::TempDir dir;
  const auto whole = ffmpeg_m4a(dir, "whole.m4a", "aac", true);
  mutagen_write(whole, {{c_key("nam"), {"Old"}}, {"trkn", {{3, 12}}}, {"covr", {"cover bytes"}}});
  std::string bytes = test::slurp(whole);
  const auto track = bytes.find("trkn");
  ASSERT_NE(track, std::string::npos);
  // The size field is the four bytes in front of the type name. A size of 3 is smaller than any
  // header, and as the bytes are replaced one for one, nothing else in the file moves.
  bytes.replace(track - 4, 4, be32(3));
  const auto broken = dir.write("broken.m4a", bytes);
  const auto refused = write_mp4_tags(broken, dir / "out.m4a", {{TagField::Title, "New"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()),
            "This M4A file is damaged: an atom in its tag list (ilst) is too short or runs past the end of it, so "
            "writing tags would lose what follows that atom, such as cover art. Nothing was written.");
  EXPECT_FALSE(fs::exists(dir / "out.m4a"));
}

// Runs without mutagen, as it relies on ffmpeg and our own code alone.
TEST(Mp4Tags, ARealFileCutShortIsReadButNotWrittenAndAMissingFileNamesItsPath) {
  const test::TempDir dir;
  const auto whole = ffmpeg_m4a(dir, "whole.m4a", "aac", true);
  const auto bytes = test::slurp(whole);
  // The index was put in front, so the first half of the file holds the whole moov and the cut
  // goes through the audio.
  const auto cut = dir.write("cut.m4a", bytes.substr(0, bytes.size() / 2));
  const auto read = read_mp4_tags(cut);
  ASSERT_TRUE(read) << error_text(read.error());
  // The intact file serves as the reference, so the test needn't know which tags ffmpeg writes by
  // itself.
  EXPECT_EQ(read->tags, read_mp4_tags(whole).value().tags);
  const auto refused = write_mp4_tags(cut, dir / "cut-out.m4a", {{TagField::Title, "New"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()),
            "This M4A file is cut short: its last box runs past the end of the file, so its tags can't be written.");
  EXPECT_FALSE(fs::exists(dir / "cut-out.m4a"));

  const auto missing = dir / "missing.m4a";
  const auto not_there = read_mp4_tags(missing);
  ASSERT_FALSE(not_there);
  // The type has to be settled before the next line follows the pointer that as() returns.
  ASSERT_TRUE(not_there.error().is<error::Io>());
  EXPECT_EQ(not_there.error().as<error::Io>()->path, missing);
  // A write reads its source first, so a missing source gives the same kind of error even when
  // there are no tags to write.
  const auto not_written = write_mp4_tags(missing, dir / "out.m4a", {});
  ASSERT_FALSE(not_written);
  EXPECT_TRUE(not_written.error().is<error::Io>());
}

}  // namespace
}  // namespace vorn::metadata
