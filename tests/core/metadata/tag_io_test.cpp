/*
 * Checks the helpers around reading and writing tags: tidying typed values, telling whether two
 * paths mean one file, digesting the audio alone, and writing the JSON records. The file tests
 * build their inputs in a temporary folder. The digest is first compared with an independent
 * BLAKE3 tool, then with variants of one recording to show which changes count. The JSON test also
 * covers reading tags back and a path that can't be written.
 */
#include "core/metadata/tag_io.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/metadata/tag_io_json.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::metadata {
namespace {

using test::TempDir;

TEST(TagIo, NormalisingTrimsJoinsItemListsAndCanonicalisesWords) {
  // Blank values disappear, as does Mood, whose list has separators but no items. Lists keep the
  // first spelling of a repeated item. Keywords needs the explicit length of 21, since the text
  // has a NUL in the middle; "Dark" with that NUL still counts as a repeat of "dark". Composers is
  // trimmed at the ends but keeps its inner double space.
  const Tags typed{
      {TagField::Title, "   "},
      {TagField::Artist, "\u00a0Jane Doe \t"},
      {TagField::Composers, " Jane (ASCAP) 50%;  Bob 50% "},
      {TagField::Bpm, " 120,5 "},
      {TagField::Genre, "Rock;rock; Pop"},
      {TagField::Mood, " ; , "},
      {TagField::Keywords, std::string("dark,Dark\0,DARK light", 21)},
      {TagField::Explicit, " yes "},
      {TagField::Vocals, " with vocals"},
      {TagField::TempoFeel, " Sort of quick "},
  };
  const Tags expected{
      {TagField::Artist, "Jane Doe"},
      {TagField::Composers, "Jane (ASCAP) 50%;  Bob 50%"},
      {TagField::Bpm, "120,5"},
      {TagField::Genre, "Rock, Pop"},
      {TagField::Keywords, "dark, DARK light"},
      {TagField::Explicit, "yes"},
      {TagField::Vocals, "With vocals"},
      {TagField::TempoFeel, "Sort of quick"},
  };
  EXPECT_EQ(normalise_tags(typed), expected);
  // Tidying a tidy set changes nothing, so it may be applied more than once.
  EXPECT_EQ(normalise_tags(expected), expected);
}

TEST(TagIo, OnePathSpeltTwoWaysOrReachedThroughALinkIsTheSameFile) {
  TempDir dir;
  // Both files hold the same bytes, so the case that tells them apart shows that content doesn't
  // make two paths one file.
  const auto file = dir.write("take.wav", "RIFF");
  const auto other = dir.write("other.wav", "RIFF");
  std::filesystem::create_symlink(file, dir / "link.wav");
  std::filesystem::create_hard_link(file, dir / "hard.wav");
  // The folder has to exist for the path that goes through "sub/.." to be resolved on disk.
  std::filesystem::create_directories(dir / "sub");

  struct Case {
    std::filesystem::path a, b;
    bool same;
  };
  // Slash and backslash are equal but letter case isn't, and "." and doubled slashes are ignored,
  // all for paths that needn't exist. A hard link counts as the same file, although its path can't
  // be turned into the other by following links.
  const Case cases[] = {
      {"C:/a/b.wav", "C:\\a\\b.wav", true},
      {"C:/a/b.wav", "C:\\a\\B.wav", false},
      {"a/./b.wav", "a/b.wav", true},
      {"a//b.wav", "a/b.wav", true},
      {file, dir / "sub" / ".." / "take.wav", true},
      {file, dir / "link.wav", true},
      {file, dir / "hard.wav", true},
      {file, other, false},
      {file, dir / "missing.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " and " << c.b;
}

// The decoded samples of a file, as the bytes the digest is defined over.
std::string float_bytes(const std::vector<float>& samples) {
  std::string bytes;
  for (const float sample : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    // Lowest byte first, by shifting, so the result doesn't depend on the machine's byte order:
    // 1.0f, 0x3F800000, becomes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xff);
  }
  return bytes;
}

TEST(TagIo, TheAudioDigestIsBlake3OfTheDecodedSamplesInLittleEndianFloats) {
  TempDir dir;
  const auto wav =
      test::write_wav(dir / "take.wav", 48000, 2, audio::SampleFormat::I24, test::exact_signal(3000, 2, 1));
  const auto raw = dir.write("samples.f32", float_bytes(test::decode_wav(wav).samples));
  const std::string b3sum = test::tool_output("b3sum", {"--no-names", raw.string()});
  ASSERT_GE(b3sum.size(), 64u);
  // The digest is the first 32 of the tool's 64 hex digits, that is 128 bits.
  EXPECT_EQ(audio_content_hash(wav).value(), b3sum.substr(0, 32));
}

TEST(TagIo, TheAudioDigestFollowsTheDecodedAudioNotTheFilesOtherBytes) {
  TempDir dir;
  const auto exact = test::exact_signal(5000, 2, 7);
  // Every value of `exact` is a multiple of 2^-15, so 16 and 24 bits hold it alike; `finer` needs 24 bits.
  auto finer = exact;
  // This adds 2^-20: eight steps of a 24-bit sample, but just 1/32 of a 16-bit step, so it is lost
  // when written as I16.
  finer[10] += 1.0f / 1048576.0f;
  using audio::SampleFormat;
  const auto base = test::write_wav(dir / "a.wav", 48000, 2, SampleFormat::I24, exact);
  struct Case {
    std::string name;
    SampleFormat format;
    // Points at one of the two vectors above, which outlive the table.
    const std::vector<float>* samples;
    std::uint64_t time_reference;  // lands in the bext chunk: other bytes, same audio
    bool same_digest;
  };
  const Case cases[] = {
      {"retagged.wav", SampleFormat::I24, &exact, 48000, true}, {"sixteen.wav", SampleFormat::I16, &exact, 0, true},
      {"finer.wav", SampleFormat::I24, &finer, 0, false},       {"finer16.wav", SampleFormat::I16, &finer, 0, true},
      {"float.wav", SampleFormat::F32, &finer, 0, false},
  };
  const auto digest = audio_content_hash(base).value();
  EXPECT_EQ(digest.size(), 32u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const auto& c : cases) {
    const auto path = test::write_wav(dir / c.name, 48000, 2, c.format, *c.samples, c.time_reference);
    // The files must differ as bytes, or an equal digest would prove nothing.
    EXPECT_NE(test::slurp(path), test::slurp(base)) << c.name;
    EXPECT_EQ(audio_content_hash(path).value() == digest, c.same_digest) << c.name;
  }
}

TEST(TagIo, TheAudioDigestOfSomethingThatIsntAudioFails) {
  TempDir dir;
  // The name ends in .wav, so the failure has to come from the content.
  const auto text = dir.write("notes.wav", "These are my notes, not a recording.\n");
  const auto digest = audio_content_hash(text);
  ASSERT_FALSE(digest);
  EXPECT_FALSE(core_error_message(digest.error()).empty());
  EXPECT_FALSE(audio_content_hash(dir / "missing.wav"));
}

TEST(TagIo, TagSetsAndFolderRecordsWriteTheirJsonInFieldOrder) {
  // Filled out of order on purpose: the JSON must follow the field order, with title before bpm
  // and mood.
  Tags tags;
  tags[TagField::Mood] = "Dark";
  tags[TagField::Title] = "Caf\u00e9 \"Noir\"";
  tags[TagField::Bpm] = "120";
  EXPECT_EQ(json::write_compact(tags).value(), R"({"title":"Café \"Noir\"","bpm":"120","mood":"Dark"})");
  EXPECT_EQ(json::write_compact(Tags{}).value(), "{}");
  EXPECT_EQ(
      json::read_tree<Tags>(nlohmann::json::parse(R"({"mood":"Dark","bpm":"120","title":"Café \"Noir\""})")).value(),
      tags);
  // An unknown field name is refused instead of being skipped.
  EXPECT_FALSE(json::read_tree<Tags>(nlohmann::json::parse(R"({"year":"1999"})")));

  FileTags read;
  read.rel_path = "Stems/Kick.wav";
  read.abs_path = "/music/Stems/Kick.wav";
  read.file_name = "Kick.wav";
  read.sources = {"LIST-INFO", "ID3v2.4"};
  read.meta = {{TagField::Genre, "Rock, Pop"}};
  read.format = TagFormat::OggVorbis;
  // A file that couldn't be read still gets a full record: format is null, meta and sources are
  // empty, and error holds the sentence.
  FileTags failed;
  failed.rel_path = "Bad.w64";
  failed.abs_path = "/music/Bad.w64";
  failed.file_name = "Bad.w64";
  failed.error = "Sony Wave64 files can't be tagged yet. Convert to WAV first.";
  EXPECT_EQ(json::write_compact(std::vector<FileTags>{read, failed}).value(),
            R"([{"relPath":"Stems/Kick.wav","absPath":"/music/Stems/Kick.wav","fileName":"Kick.wav",)"
            R"("format":"oggVorbis","meta":{"genre":"Rock, Pop"},"sources":["LIST-INFO","ID3v2.4"],"error":null},)"
            R"({"relPath":"Bad.w64","absPath":"/music/Bad.w64","fileName":"Bad.w64","format":null,"meta":{},)"
            R"("sources":[],"error":"Sony Wave64 files can't be tagged yet. Convert to WAV first."}])");

  // The byte 0xFF can't occur in UTF-8, so writing fails with an error instead of putting a
  // changed path into the JSON.
  failed.abs_path = std::filesystem::path("/music/Bad\xff.w64");
  const auto unreadable = json::write_compact(std::vector<FileTags>{failed});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace vorn::metadata
