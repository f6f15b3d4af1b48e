/*
 * Checks reading and writing of ID3 tags in MP3 files, both through the values that come back and
 * through the exact bytes on disk. Each test builds a source in its own temporary directory, from
 * an encoded tone or hand-made bytes, and passes it to read_mp3_tags, write_mp3_tags or both.
 * Writes go to a second path, so a test can compare the result with the source or check that a
 * refused write left no file. Helpers run mutagen, exiftool and ffmpeg for a view of the file that
 * doesn't depend on the code under test. Tests that need mutagen or exiftool skip where the tool
 * is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "core/tags/id3.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/id3_tags.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::bytes;
using test::slurp;
using test::sync_safe;
using test::TempDir;
using test::tool_output;
using test::zeros;

// Both conversions copy by iterator range, so NUL bytes, which fill much of a tag, pass through
// instead of ending the text.
Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One second of a tone as an MP3 without any tag, encoded by lame.
fs::path plain_mp3(const TempDir& dir, std::string_view name) {
  // The suffix is added to the full name, so "plain.mp3" is encoded from "plain.mp3.wav" and the
  // two files don't collide.
  const auto wav = dir / (std::string(name) + ".wav");
  test::sox_tone(wav, 2, 440, 1, 0.5);
  const auto mp3 = dir / name;
  tool_output("lame", {"--quiet", "-b", "128", wav.string(), mp3.string()});
  return mp3;
}

// The MD5 of the decoded audio, by ffmpeg.
std::string audio_md5(const fs::path& file) {
  // Mapping only the audio streams matters because ffmpeg shows an embedded cover as a video
  // stream, which would otherwise enter the output. The hash goes to standard output, so two files
  // with the same decoded samples give equal strings whatever their tags hold.
  return tool_output("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
}

// Every frame mutagen finds, by its hash key ("TIT2", "TXXX:ISWC", "COMM::eng"), with its text values (null for
// frames without text), and the tag's version.
nlohmann::json mutagen_frames(const fs::path& file) {
  // mutagen turns older frames into their 2.4 forms as it loads them, while tag.version still
  // tells the version stored in the file. The keys can therefore be compared across versions and
  // the version checked separately.
  static constexpr const char* kScript = R"(
import json, sys
from mutagen.id3 import ID3
tag = ID3(sys.argv[1])
frames = {}
for frame in tag.values():
    frames[frame.HashKey] = [str(t) for t in frame.text] if hasattr(frame, "text") else None
print(json.dumps({"version": list(tag.version), "frames": frames}))
)";
  // parse throws on anything that isn't JSON, so a script that prints no result fails the test
  // instead of yielding an empty object.
  return nlohmann::json::parse(tool_output("python3", {"-c", kScript, file.string()}));
}

// Tags written by mutagen itself, in ID3v2.3 (UTF-16, values separated by NUL) or ID3v2.4 (UTF-8), with the
// foreign frames a real library leaves in a file: a cover, a private frame, a track number, a volume comment, a
// replay-gain user text and a label.
void mutagen_tag(const fs::path& file, int version) {
  // The tag starts as an empty ID3() and not from the file, so saving replaces a tag already there
  // instead of adding to it. Encoding 1 is UTF-16 and 3 is UTF-8. With v23_sep=None several values
  // stay NUL-separated in a 2.3 tag; the default would join them with a slash, and "Rock" and
  // "Électro" would be stored as one text.
  static constexpr const char* kScript = R"(
import sys
from mutagen.id3 import (ID3, APIC, COMM, PRIV, TALB, TBPM, TCOM, TCON, TDRC, TIT2, TKEY, TMOO, TPE1, TPUB, TRCK,
                         TSRC, TXXX)
path, version = sys.argv[1], int(sys.argv[2])
enc = 1 if version == 3 else 3
tag = ID3()
tag.add(APIC(encoding=0, mime="image/png", type=3, desc="cover", data=b"\x89PNG fake picture"))
tag.add(TIT2(encoding=enc, text=["\u00dcberschrift \u2603"]))
tag.add(TPE1(encoding=enc, text=["Bj\u00f6rk"]))
tag.add(TALB(encoding=enc, text=["Album"]))
tag.add(TCOM(encoding=enc, text=["Jane Doe, Zo\u00eb"]))
tag.add(TXXX(encoding=enc, desc="VORN_COMPOSERS", text=["Jane Doe (ASCAP, IPI 00123456789) 50%; Zo\u00eb 50%"]))
tag.add(TPUB(encoding=enc, text=["Big Music Ltd"]))
tag.add(TSRC(encoding=enc, text=["GBABC2600012"]))
tag.add(TBPM(encoding=enc, text=["128"]))
tag.add(TKEY(encoding=enc, text=["F#m"]))
tag.add(TCON(encoding=enc, text=["Rock", "\u00c9lectro"]))
tag.add(TMOO(encoding=enc, text=["Dark"]))
tag.add(COMM(encoding=enc, lang="eng", desc="", text=["Notes"]))
tag.add(COMM(encoding=enc, lang="eng", desc="iTunNORM", text=[" 00000100"]))
tag.add(TXXX(encoding=enc, desc="ISWC", text=["T-345246800-1"]))
tag.add(TXXX(encoding=enc, desc="CATALOG NUMBER", text=["CAT 001"]))
tag.add(TXXX(encoding=enc, desc="ITUNESADVISORY", text=["1"]))
tag.add(TXXX(encoding=enc, desc="REPLAYGAIN_TRACK_GAIN", text=["-6.20 dB"]))
tag.add(TXXX(encoding=enc, desc="Label", text=["Old Label"]))
tag.add(PRIV(owner="com.example", data=b"\x00\x01\x02"))
tag.add(TRCK(encoding=enc, text=["3/12"]))
tag.add(TDRC(encoding=enc, text=["2024"]))
tag.save(path, v2_version=version, v23_sep=None)
)";
  tool_output("python3", {"-c", kScript, file.string(), std::to_string(version)});
}

// One value for each of twenty fields, shared as the input of a write and the expected result of
// the read after it. Several are picked to strain the format: text outside Latin-1, a fractional
// tempo, lists, and composers with shares and numbers that a plain composer frame doesn't carry.
const Tags& twenty_fields() {
  static const Tags tags = {
      {TagField::Title, "Überschrift ☃"},
      {TagField::Artist, "Björk"},
      {TagField::Album, "東京 Nights"},
      {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; Zoë Roe (PRS, IPI 00987654321) 50%"},
      {TagField::Publishers, "Big Music Ltd 100%"},
      {TagField::Isrc, "GBABC2600012"},
      {TagField::Iswc, "T-345246800-1"},
      {TagField::Pro, "ASCAP"},
      {TagField::CatalogueNumber, "CAT 001"},
      {TagField::Description, "A long description"},
      {TagField::Bpm, "127.5"},
      {TagField::Key, "F# minor"},
      {TagField::Genre, "Rock, Électro"},
      {TagField::Mood, "Dark, Tense"},
      {TagField::Instrumentation, "Piano, Strings"},
      {TagField::VersionType, "Main"},
      {TagField::Explicit, "Yes"},
      {TagField::Vocals, "With vocals"},
      {TagField::TempoFeel, "Fast"},
      {TagField::Keywords, "night, city"},
  };
  return tags;
}

// Takes one write through three readers: our own for the round trip, then mutagen and exiftool for
// the frames others see. The exiftool part comes last because its skip ends the test; failures
// recorded before that still count.
TEST(Mp3Tags, EveryFieldWrittenReadsBackInOtherToolsAndTheAudioIsUntouched) {
  if (!test::have_mutagen()) GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps installs it)";
  TempDir dir;
  const auto source = plain_mp3(dir, "plain.mp3");
  const std::string source_bytes = slurp(source);
  const auto tagged = dir / "tagged.mp3";
  ASSERT_TRUE(write_mp3_tags(source, tagged, twenty_fields()));

  EXPECT_EQ(slurp(source), source_bytes);
  EXPECT_EQ(audio_md5(tagged), audio_md5(source));
  // The source has no tag, so the whole of it must be the tail of the new file, byte for byte.
  // This is stricter than the hash of the decoded audio, which wouldn't notice a changed byte that
  // decodes to the same samples.
  EXPECT_EQ(slurp(tagged).substr(slurp(tagged).size() - source_bytes.size()), source_bytes);

  const auto read = read_mp3_tags(tagged);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sources, std::vector<std::string>{"ID3"});
  // The full values must return although some standard frames hold a shortened form: TBPM has 128
  // where the field is 127.5, and TCOM has the names without shares. The TXXX frames beside them
  // carry the rest.
  EXPECT_EQ(read->tags, twenty_fields());

  const auto m = mutagen_frames(tagged);
  EXPECT_EQ(m["version"], nlohmann::json::parse("[2, 4, 0]"));
  const auto& f = m["frames"];
  // Twenty fields make 23 frames, since composers, publishers and the fractional tempo each take a
  // standard frame for other programs and a TXXX frame with the exact value. Genre and mood are
  // split into separate values, while instrumentation and keywords stay one text.
  const std::pair<const char*, std::vector<std::string>> expected[] = {
      {"TIT2", {"Überschrift ☃"}},
      {"TPE1", {"Björk"}},
      {"TALB", {"東京 Nights"}},
      {"TCOM", {"Jane Doe, Zoë Roe"}},
      {"TXXX:VORN_COMPOSERS", {"Jane Doe (ASCAP, IPI 00123456789) 50%; Zoë Roe (PRS, IPI 00987654321) 50%"}},
      {"TPUB", {"Big Music Ltd"}},
      {"TXXX:VORN_PUBLISHERS", {"Big Music Ltd 100%"}},
      {"TSRC", {"GBABC2600012"}},
      {"TBPM", {"128"}},
      {"TXXX:BPM", {"127.5"}},
      {"TKEY", {"F# minor"}},
      {"TCON", {"Rock", "Électro"}},
      {"TMOO", {"Dark", "Tense"}},
      {"COMM::eng", {"A long description"}},
      {"TXXX:ISWC", {"T-345246800-1"}},
      {"TXXX:PRO", {"ASCAP"}},
      {"TXXX:CATALOGNUMBER", {"CAT 001"}},
      {"TXXX:INSTRUMENTATION", {"Piano, Strings"}},
      {"TXXX:VERSIONTYPE", {"Main"}},
      {"TXXX:VOCALS", {"With vocals"}},
      {"TXXX:TEMPOFEEL", {"Fast"}},
      {"TXXX:KEYWORDS", {"night, city"}},
      {"TXXX:ITUNESADVISORY", {"1"}},
  };
  // Equal counts together with the lookups below prove the sets are the same, so an extra frame
  // fails as surely as a lost one. The dump shows which frame it was.
  EXPECT_EQ(f.size(), std::size(expected)) << f.dump();
  for (const auto& [key, texts] : expected) {
    // Must stop the test and not just record a failure: f is const, and operator[] on a const JSON
    // object has no defined result for an absent key.
    ASSERT_TRUE(f.contains(key)) << key;
    EXPECT_EQ(f[key], nlohmann::json(texts)) << key;
  }

  if (!os::system_command("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps adds it)";
  // exiftool prints an array with one object for each file, hence the [0]. It writes values that
  // look like numbers without quotes, which is why the tempo is compared with a number and not a
  // string.
  const auto e = nlohmann::json::parse(tool_output("exiftool", {"-j", tagged.string()}))[0];
  EXPECT_EQ(e["Title"], "Überschrift ☃");
  EXPECT_EQ(e["Artist"], "Björk");
  EXPECT_EQ(e["Album"], "東京 Nights");
  EXPECT_EQ(e["Composer"], "Jane Doe, Zoë Roe");
  EXPECT_EQ(e["Publisher"], "Big Music Ltd");
  EXPECT_EQ(e["ISRC"], "GBABC2600012");
  EXPECT_EQ(e["BeatsPerMinute"], 128);
  EXPECT_EQ(e["InitialKey"], "F# minor");
  EXPECT_EQ(e["Genre"], "Rock/Électro");  // exiftool's way of showing several values
  EXPECT_EQ(e["Mood"], "Dark/Tense");
  EXPECT_EQ(e["Comment"], "A long description");
  // Without -a exiftool would show just one of the frames that share this tag name. The output is
  // a single string, so it also pins the order of the TXXX frames.
  EXPECT_EQ(tool_output("exiftool", {"-a", "-s3", "-UserDefinedText", tagged.string()}),
            "(VORN_COMPOSERS) Jane Doe (ASCAP, IPI 00123456789) 50%; Zoë Roe (PRS, IPI 00987654321) 50%\n"
            "(VORN_PUBLISHERS) Big Music Ltd 100%\n"
            "(BPM) 127.5\n"
            "(ISWC) T-345246800-1\n"
            "(PRO) ASCAP\n"
            "(CATALOGNUMBER) CAT 001\n"
            "(INSTRUMENTATION) Piano, Strings\n"
            "(VERSIONTYPE) Main\n"
            "(VOCALS) With vocals\n"
            "(TEMPOFEEL) Fast\n"
            "(KEYWORDS) night, city\n"
            "(ITUNESADVISORY) 1\n");
}

// Reads a tag laid down by another program, with its own spellings of some names, and expects the
// same fields from either version.
TEST(Mp3Tags, ReadsWhatMutagenWritesInBothVersions) {
  if (!test::have_mutagen()) GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps installs it)";
  TempDir dir;
  const auto file = plain_mp3(dir, "plain.mp3");
  // Both passes use the same file; the second save replaces the 2.3 tag with a 2.4 one, so nothing
  // read in the second pass stems from the first.
  for (const int version : {3, 4}) {
    mutagen_tag(file, version);
    const auto read = read_mp3_tags(file);
    ASSERT_TRUE(read) << version;
    EXPECT_EQ(read->sources, std::vector<std::string>{"ID3"});
    // Several entries show which frame wins. The publisher is the TXXX "Label" and not TPUB's "Big
    // Music Ltd", the composers come from VORN_COMPOSERS with their shares and not from TCOM, and
    // the description is the comment with an empty name and not iTunNORM. An advisory of "1" reads
    // as "Yes". Fields without a frame, such as the PRO, have no entry at all, and neither do the
    // track number and the year.
    const Tags expected = {
        {TagField::Title, "Überschrift ☃"},
        {TagField::Artist, "Björk"},
        {TagField::Album, "Album"},
        {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; Zoë 50%"},
        {TagField::Publishers, "Old Label"},
        {TagField::Isrc, "GBABC2600012"},
        {TagField::Iswc, "T-345246800-1"},
        {TagField::CatalogueNumber, "CAT 001"},
        {TagField::Description, "Notes"},
        {TagField::Bpm, "128"},
        {TagField::Key, "F#m"},
        {TagField::Genre, "Rock, Électro"},
        {TagField::Mood, "Dark"},
        {TagField::Explicit, "Yes"},
    };
    EXPECT_EQ(read->tags, expected) << version;
  }
}

// Shows that a write replaces the whole set of our fields and not just those passed in: a field
// left out of the new tags loses its frames, while frames that belong to no field are carried
// over.
TEST(Mp3Tags, ARetagReplacesOurFramesAndKeepsEveryOtherInItsPlace) {
  if (!test::have_mutagen()) GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps installs it)";
  TempDir dir;
  const auto source = plain_mp3(dir, "source.mp3");
  mutagen_tag(source, 3);
  const auto retagged = dir / "retagged.mp3";
  // Just two of the fields the source holds are given, so the rest must disappear.
  const Tags tags = {{TagField::Title, "New title"}, {TagField::Genre, "Ambient"}};
  ASSERT_TRUE(write_mp3_tags(source, retagged, tags));
  EXPECT_EQ(audio_md5(retagged), audio_md5(source));

  const auto before = mutagen_frames(source)["frames"];
  const auto after = mutagen_frames(retagged)["frames"];
  EXPECT_EQ(after["TRCK"], before["TRCK"]);
  EXPECT_EQ(after["COMM:iTunNORM:eng"], before["COMM:iTunNORM:eng"]);
  EXPECT_EQ(after["TXXX:REPLAYGAIN_TRACK_GAIN"], before["TXXX:REPLAYGAIN_TRACK_GAIN"]);
  EXPECT_EQ(after["TDRC"], nlohmann::json::parse(R"(["2024"])"));
  EXPECT_TRUE(after.contains("APIC:cover"));
  EXPECT_EQ(after["TIT2"], nlohmann::json::parse(R"(["New title"])"));
  EXPECT_EQ(after["TCON"], nlohmann::json::parse(R"(["Ambient"])"));
  // These include the foreign spellings "CATALOG NUMBER" and "Label". If they stayed, the next
  // read would bring back a catalogue number or publisher that the user had removed.
  for (const char* gone : {"TPE1", "TALB", "TCOM", "TPUB", "TSRC", "TBPM", "TKEY", "TMOO", "COMM::eng", "TXXX:ISWC",
                           "TXXX:VORN_COMPOSERS", "TXXX:CATALOG NUMBER", "TXXX:ITUNESADVISORY", "TXXX:Label"}) {
    EXPECT_FALSE(after.contains(gone)) << gone;
  }

  // The frames we keep stand ahead of ours, in their old order, bodies unchanged (the 2.3 year under its 2.4 name).
  const std::string bytes_after = slurp(retagged);
  const auto frames = parse_id3_tag(to_bytes(bytes_after));
  ASSERT_TRUE(frames);
  std::vector<std::string> ids;
  for (const auto& frame : *frames) ids.emplace_back(frame.id_text());
  const std::string old_tag = slurp(source);
  const auto old_frames = parse_id3_tag(to_bytes(old_tag));
  ASSERT_TRUE(old_frames);
  // The expected survivors are picked from the old tag with keep_id3_frame. The mutagen checks
  // above cover that rule independently for five of them; PRIV is compared only here.
  std::vector<Id3Frame> foreign;
  for (const auto& frame : *old_frames) {
    if (keep_id3_frame(frame)) foreign.push_back(frame);
  }
  // The six are the cover, the iTunNORM comment, the replay gain, PRIV, TRCK and TDRC. The same 6
  // is the offset into ids below, so a foreign frame added to mutagen_tag changes both.
  ASSERT_EQ(foreign.size(), 6u);
  EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), frames->begin()));
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 6, ids.end()), (std::vector<std::string>{"TIT2", "TCON"}));
}

// Every frame mutagen finds, by its hash key, in a form that leaves out how the text was encoded: the texts of a
// text frame (times to the minute, the finest a version 2.3 tag holds), a genre's names, a picture's MIME type,
// kind, description, size and SHA-256, else the whole frame.
nlohmann::json mutagen_view(const fs::path& file) {
  // A date such as "2004-03-15 12:30:00" is cut to its first 16 characters, "2004-03-15 12:30".
  // The genres property resolves numeric genre references to names, so both ways of storing a
  // genre look alike. The list check is there for lyrics, whose text is one string and would
  // otherwise be split into single characters.
  static constexpr const char* kScript = R"(
import hashlib, json, sys
from mutagen.id3 import ID3, ID3TimeStamp
tag = ID3(sys.argv[1])
def view(f):
    if f.FrameID == "APIC":
        return {"mime": f.mime, "type": int(f.type), "desc": f.desc, "size": len(f.data),
                "sha256": hashlib.sha256(f.data).hexdigest()}
    if f.FrameID == "TCON":
        return f.genres
    if hasattr(f, "text") and isinstance(f.text, list):
        return [str(t)[:16] if isinstance(t, ID3TimeStamp) else str(t) for t in f.text]
    if hasattr(f, "text"):
        return str(f.text)
    return repr(f)
print(json.dumps({"version": list(tag.version), "frames": {f.HashKey: view(f) for f in tag.values()}}))
)";
  return nlohmann::json::parse(tool_output("python3", {"-c", kScript, file.string()}));
}

// Every ID3v2 tag exiftool finds, binary values in Base64, by tag name and copy number ("Copy1:Picture") without
// the group, which names the version.
nlohmann::json exiftool_view(const fs::path& file) {
  // -G1:4 puts the group and the copy number before each name, as in "ID3v2_3:Copy1:Picture".
  // Without the copy number, repeated tags would share one JSON key and hide each other.
  const auto all = nlohmann::json::parse(tool_output("exiftool", {"-j", "-a", "-b", "-G1:4", file.string()}))[0];
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : all.items()) {
    // Only the part up to the first colon is cut, so "ID3v2_3:Copy1:Picture" becomes
    // "Copy1:Picture" and matches the same picture under ID3v2_4. The prefix test drops file
    // names, sizes and dates, which differ between any two files.
    if (key.starts_with("ID3v2_")) out[key.substr(key.find(':') + 1)] = value;
  }
  return out;
}

// Writes back exactly the fields that were read, so other programs should find the same content in
// the new 2.4 tag, however old or badly built the source tag was.
TEST(Mp3Tags, OtherReadersSeeEveryFrameOfAnOlderOrMisbuiltTagAgainAfterARewrite) {
  if (!test::have_mutagen()) GTEST_SKIP() << "/usr/bin/python3 has no mutagen (scripts/setup-deps installs it)";
  if (!os::system_command("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps adds it)";
  struct Case {
    const char* name;
    std::string tag;
    // What exiftool shows under other names once the tag is version 2.4: the names it showed before, and the
    // names and values it shows in their place.
    std::vector<std::string> renamed;
    // Has to be an object even where nothing is renamed: a default JSON value is null, and
    // update() throws when given one.
    nlohmann::json renamed_to;
  };
  const Case cases[] = {
      {"version 2.2",
       test::v22_tag_with_pictures_and_lyrics(),
       {"Year", "Date", "Time", "Copy1:PictureFormat", "PictureFormat"},
       {{"RecordingTime", "2004:03:15 12:30"},
        {"Copy1:PictureMIMEType", "image/png"},
        {"PictureMIMEType", "image/jpeg"}}},
      {"version 2.4 with plain sizes", test::v24_tag_with_plain_sizes(), {}, nlohmann::json::object()},
      {"version 2.4 with a lying extended header flag",
       test::tag_with_a_lying_extended_header_flag(4),
       {},
       nlohmann::json::object()},
      {"version 2.3 with a lying extended header flag",
       test::tag_with_a_lying_extended_header_flag(3),
       {},
       nlohmann::json::object()},
      {"version 2.3 with encrypted frames and one that doesn't inflate",
       test::v23_tag_with_frames_it_cant_read(),
       {},
       nlohmann::json::object()},
      {"version 2.4 with encrypted frames and one that doesn't inflate",
       test::v24_tag_with_frames_it_cant_read(),
       {},
       nlohmann::json::object()},
      {"version 2.3 with a split date and compressed frames",
       test::v23_tag_with_split_date_and_compressed_frames(),
       {"Year", "Date", "Time"},
       {{"RecordingTime", "2004:03:15 12:30"}}},
  };
  TempDir dir;
  // The tone is encoded once and put behind each case's tag, so differences between the cases come
  // from the tags alone.
  const std::string audio = slurp(plain_mp3(dir, "plain.mp3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir.write("source.mp3", c.tag + audio);
    const auto read = read_mp3_tags(source);
    ASSERT_TRUE(read);
    const auto destination = dir / "rewritten.mp3";
    ASSERT_TRUE(write_mp3_tags(source, destination, read->tags));
    EXPECT_EQ(audio_md5(destination), audio_md5(source));

    const auto before = mutagen_view(source);
    const auto after = mutagen_view(destination);
    EXPECT_EQ(after["version"], nlohmann::json::parse("[2, 4, 0]"));
    // Equality in both directions: mutagen may see neither fewer nor more frames than before,
    // unlike exiftool below.
    EXPECT_EQ(after["frames"], before["frames"]);

    // exiftool may see more after the rewrite (it reads no frame behind a lying extended header flag, nor a
    // compressed picture), never less.
    auto expected = exiftool_view(source);
    // For the split date, Year, Date and Time are taken out and RecordingTime "2004:03:15 12:30"
    // is put in, since version 2.4 has one frame for what took three.
    for (const auto& name : c.renamed) expected.erase(name);
    expected.update(c.renamed_to);
    const auto exif_after = exiftool_view(destination);
    // Walks the expected names only, which is what lets exiftool see more after the rewrite. A
    // name that is gone compares as null and so fails with its name shown.
    for (const auto& [name, value] : expected.items()) {
      EXPECT_EQ(exif_after.contains(name) ? exif_after[name] : nullptr, value) << name;
    }
  }
}

// A hand-made tag header: version, flags and a sync-safe size.
std::string header(int version, int flags, std::uint32_t size) {
  // The size leaves out these ten bytes and any footer, as ID3v2 defines it. Sync-safe means seven
  // bits to a byte, so 200 is stored as 00 00 01 48.
  return "ID3" + bytes({version, 0, flags}) + sync_safe(size);
}

// Pins where the old tag ends: a wrong end would either leave tag bytes in front of the audio or
// cut into it.
TEST(Mp3Tags, TheAudioStartsAfterTheWholeOldTagWhateverItIs) {
  const std::string audio = bytes({0xFF, 0xFB, 0x90, 0x64}) + std::string(300, 'a');
  // Fourteen bytes: a ten-byte frame header, then the encoding byte for UTF-8 and three letters.
  // The 14 in the headers below is this length, so a change to the text must be carried into them.
  const std::string frame = "TIT2" + sync_safe(4) + zeros(2) + "\x03Old";
  struct Case {
    const char* name;
    std::string file;
    std::string rest;  // what follows the new tag
    Tags read;         // what the source reads as
  };
  // With a footer the old tag takes 10 + 14 + 10 = 34 bytes. The 2.2 frame has a three-letter name
  // and a three-byte size, 10 bytes with its text, and its leading NUL is why that text is built
  // with an explicit length. Where the bytes don't count as a tag, they belong to the file and
  // must follow the new tag unchanged.
  const Case cases[] = {
      {"no tag", audio, audio, {}},
      {"a footer adds ten bytes",
       header(4, 0x10, 14) + frame + "3DI" + bytes({4, 0, 0x10}) + sync_safe(14) + audio,
       audio,
       {{TagField::Title, "Old"}}},
      {"a version 2.2 tag is read, and the audio starts after it",
       header(2, 0, 10) + "TT2" + bytes({0, 0, 4}) + std::string("\0Old", 4) + audio,
       audio,
       {{TagField::Title, "Old"}}},
      {"version byte 255 means no tag", header(255, 0, 0) + audio, header(255, 0, 0) + audio, {}},
      {"a file shorter than a header", "ID3\x04", "ID3\x04", {}},
      {"an empty file", "", "", {}},
      {"a tag that fills the file", header(4, 0, 14) + frame, "", {{TagField::Title, "Old"}}},
  };
  TempDir dir;
  const Tags tags = {{TagField::Artist, "New"}};
  std::vector<Id3Frame> frames;
  write_id3_frames(frames, tags);
  // One expected tag serves all cases because no source holds a foreign frame; the old title is
  // ours and is dropped. It is built with the library's own functions, so this test fixes where
  // the tag goes and not how it is encoded.
  const std::string new_tag = to_string(*build_id3_tag(frames));
  for (const Case& c : cases) {
    const auto source = dir.write("source.mp3", c.file);
    const auto read = read_mp3_tags(source);
    ASSERT_TRUE(read) << c.name << ": " << core_error_message(read.error());
    EXPECT_EQ(read->tags, c.read) << c.name;
    // ID3 is named as a source only when the tag gave a field, so a file without a tag lists none.
    EXPECT_EQ(read->sources.empty(), c.read.empty()) << c.name;
    const auto destination = dir / "destination.mp3";
    ASSERT_TRUE(write_mp3_tags(source, destination, tags)) << c.name;
    // From the second case on the destination already exists, so this also shows that a write
    // replaces the old file completely and leaves no tail of a longer one.
    EXPECT_EQ(slurp(destination), new_tag + c.rest) << c.name;
    EXPECT_EQ(slurp(source), c.file) << c.name;
  }
}

TEST(Mp3Tags, ATagClaimingMoreThanTheFileHoldsIsRefusedAndNothingIsWritten) {
  const std::string frame = "TIT2" + sync_safe(4) + zeros(2) + "\x03Old";
  struct Case {
    const char* name;
    std::string file;
    std::string sentence;
  };
  // The claim is the header's size plus ten bytes, and ten more for a footer: 200 + 10 = 210
  // against 10 + 14 + 100 = 124 held, and 34 against 27. The last case has the largest size 28
  // bits can hold. It is over the 64 MiB limit too, yet the sentence is the one about the file's
  // length, so that check takes precedence.
  const Case cases[] = {
      {"a few bytes short", header(4, 0, 200) + frame + std::string(100, 'a'),
       "This file doesn't look like valid audio: the ID3 tag at the start of source.mp3 claims 210 bytes, but the "
       "file holds only 124"},
      {"its footer past the end", header(4, 0x10, 14) + frame + "3DI",
       "This file doesn't look like valid audio: the ID3 tag at the start of source.mp3 claims 34 bytes, but the "
       "file holds only 27"},
      {"beyond the size read into memory", header(3, 0, 0x0FFFFFFF) + frame,
       "This file doesn't look like valid audio: the ID3 tag at the start of source.mp3 claims 268,435,465 bytes, "
       "but the file holds only 24"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto source = dir.write("source.mp3", c.file);
    const auto read = read_mp3_tags(source);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(core_error_message(read.error()), c.sentence) << c.name;
    const auto destination = dir / "destination.mp3";
    // The write must give the same sentence as the read, so the user is told the same thing
    // whichever comes first.
    const auto written = write_mp3_tags(source, destination, {{TagField::Title, "New"}});
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(core_error_message(written.error()), c.sentence) << c.name;
    EXPECT_FALSE(fs::exists(destination)) << c.name;
  }
}

// A tag too large to read reads as none, so a scan still takes the file; a write refuses it, since what the tag
// holds (a large cover, say) was never read and would be lost.
TEST(Mp3Tags, ATagTooLargeToReadReadsAsNoneAndIsNeverWrittenOver) {
  // 64 MiB of frames and one byte more: a sparse file, so nothing of it is really written.
  const std::uint32_t size = (64u << 20) - 9;
  // A readable title stands at the front, so the empty result below shows that the tag was passed
  // over and not that it held nothing.
  const std::string head = header(4, 0, size) + "TIT2" + sync_safe(4) + zeros(2) + "\x03Old";
  const std::string audio = bytes({0xFF, 0xFB, 0x90, 0x64}) + "audio";
  TempDir dir;
  const auto source = dir.write("source.mp3", head);
  // Growing the file fills it with zeros up to the claimed length. Without this the tag would
  // claim more than the file holds and meet the other refusal.
  fs::resize_file(source, 10 + std::uint64_t{size});
  {
    // The block closes the stream, which flushes the audio to disk before the file is read.
    std::ofstream out(source, std::ios::binary | std::ios::app);
    out << audio;
  }
  const auto read = read_mp3_tags(source);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->tags.empty());
  EXPECT_TRUE(read->sources.empty());

  const auto destination = dir / "destination.mp3";
  const auto written = write_mp3_tags(source, destination, {{TagField::Title, "New"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(core_error_message(written.error()),
            "This file's ID3 tag is 67,108,865 bytes, larger than Vorn can read (64 MiB), so writing tags would lose "
            "what it holds; nothing was written.");
  EXPECT_FALSE(fs::exists(destination));
}

// The read still succeeds and gives the title; only the write is refused, because it would have to
// drop a frame it can't carry over.
TEST(Mp3Tags, AVersionTwoPointTwoFrameWithNoLaterFormRefusesTheWriteAndNothingIsWritten) {
  TempDir dir;
  const auto source = dir.write("source.mp3", test::v22_tag_with_an_encrypted_meta_frame() + bytes({0xFF, 0xFB}));
  const auto read = read_mp3_tags(source);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Meta"}}));
  const auto destination = dir / "destination.mp3";
  const auto written = write_mp3_tags(source, destination, {{TagField::Title, "New"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(core_error_message(written.error()),
            "The file's ID3v2.2 tag holds a CRM frame, which the ID3v2.4 tag Vorn writes has no place for, so "
            "nothing was written.");
  EXPECT_FALSE(fs::exists(destination));
}

TEST(Mp3Tags, AWriteThatWouldMakeATagTooLargeToReadBackIsRefusedAndNothingIsWritten) {
  // A picture the rewrite keeps, 1 MiB short of the 64 MiB read; 2 MiB of new values take the tag past it.
  constexpr std::size_t kMiB = 1024 * 1024;
  // About 63 MiB of picture is within the limit, and so are the 2 MiB of text alone; only their
  // sum, about 65 MiB, is past it. The check therefore has to look at the finished tag and not at
  // its parts.
  const std::string picture = test::apic_body("image/png", "", test::fake_png(63 * kMiB));
  const std::string tag = test::id3_tag(4, 0, test::frame_v4("APIC", picture));
  const std::string audio = bytes({0xFF, 0xFB, 0x90, 0x64}) + "audio";
  TempDir dir;
  const auto source = dir.write("source.mp3", tag + audio);
  const auto destination = dir / "destination.mp3";
  const auto written = write_mp3_tags(source, destination, {{TagField::Description, std::string(2 * kMiB, 'd')}});
  ASSERT_FALSE(written);
  const std::string sentence = core_error_message(written.error());
  // Only the start of the number is fixed, as 65 MiB is 68,157,440 bytes and the frame headers add
  // a little that this test doesn't pin.
  EXPECT_TRUE(sentence.starts_with("The tags would make this file's ID3 tag 68,")) << sentence;
  EXPECT_TRUE(sentence.ends_with(" bytes, larger than Vorn can read back (64 MiB); nothing was written.")) << sentence;
  EXPECT_FALSE(fs::exists(destination));

  // A small value still fits beside the picture, which reads back.
  ASSERT_TRUE(write_mp3_tags(source, destination, {{TagField::Title, "Small"}}));
  const auto read = read_mp3_tags(destination);
  ASSERT_TRUE(read);
  // Finding the title proves the tag stayed within the limit, since one past it would read as
  // having no fields.
  EXPECT_EQ(read->tags, (Tags{{TagField::Title, "Small"}}));
}

TEST(Mp3Tags, AMissingSourceIsAnErrorNamingIt) {
  TempDir dir;
  const auto missing = dir / "missing.mp3";
  const auto read = read_mp3_tags(missing);
  ASSERT_FALSE(read);
  ASSERT_TRUE(read.error().is<error::Io>());
  EXPECT_EQ(read.error().as<error::Io>()->path, missing);
  const auto written = write_mp3_tags(missing, dir / "out.mp3", {});
  ASSERT_FALSE(written);
  // Two paths went in, and the error must name the source that couldn't be read and not the
  // destination.
  EXPECT_EQ(written.error().as<error::Io>()->path, missing);
  EXPECT_FALSE(fs::exists(dir / "out.mp3"));
}

}  // namespace
}  // namespace vorn::metadata
