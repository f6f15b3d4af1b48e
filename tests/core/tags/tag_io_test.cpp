/*
 * Exercises tagging from end to end: normalising values, comparing paths, hashing decoded audio,
 * writing JSON, and reading and writing tags in real containers. Audio files are made on the spot
 * with ffmpeg, sox or the WAV helper, so those tools and b3sum have to be installed. The round
 * trips pass raw values to write_tags, read them back with read_tags and compare them with what
 * normalise_tags gives, while audio_content_hash shows that the sound did not change. Writes go to
 * a new file, never into the source, and the refusals are checked down to their exact sentences.
 */
#include "core/tags/tag_io.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/tags/tag_io_json.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::metadata {
namespace {

using test::TempDir;

TEST(TagIo, NormalisingTrimsJoinsItemListsAndCanonicalisesWords) {
  // Title holds only blanks and Mood only separators, so both disappear from the result. The
  // keyword string needs its length of 21 because it contains a NUL, at which a plain literal
  // would end.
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
  // Item lists are split, stripped of repeats regardless of case, and joined with a comma and a
  // space, the first spelling winning: Rock;rock; Pop becomes Rock, Pop. Composers is not such a
  // list, so its semicolon and inner double space survive. Words outside the known set, such as
  // Sort of quick, are only trimmed.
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
  // A second pass must change nothing, or values would drift each time a file is read and saved
  // again.
  EXPECT_EQ(normalise_tags(expected), expected);
}

TEST(TagIo, NormalisingGivesCodesTheFormWritersStoreAndLeavesNonCodesAsTyped) {
  struct Case {
    TagField field;
    std::string typed;
    std::optional<std::string> normal;  // none: the field is dropped
  };
  // An ISRC keeps only its letters and digits, in upper case, so n/a becomes NA and a lone hyphen
  // leaves nothing to store. An ISWC is put into its dotted form only when a T and ten digits are
  // found; with nine digits, slashes, or the T at the end it stays as typed. The last digit is not
  // corrected: a value ending in 2 passes through just like the one ending in 1.
  const std::vector<Case> cases = {
      {TagField::Isrc, " gb-abc-26-00012 ", "GBABC2600012"},
      {TagField::Isrc, "GB ABC 26 00012", "GBABC2600012"},
      {TagField::Isrc, "GBABC2600012", "GBABC2600012"},
      {TagField::Isrc, "n/a", "NA"},
      {TagField::Isrc, " - ", std::nullopt},
      {TagField::Iswc, "t0345246801", "T-034.524.680-1"},
      {TagField::Iswc, "T 034 524 680 1", "T-034.524.680-1"},
      {TagField::Iswc, "T-034.524.680-1", "T-034.524.680-1"},
      {TagField::Iswc, "T-034.524.680-2", "T-034.524.680-2"},
      {TagField::Iswc, "T-034.524.680", "T-034.524.680"},
      {TagField::Iswc, "T/034/524/680/1", "T/034/524/680/1"},
      {TagField::Iswc, "0345246801T", "0345246801T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const Tags normal = normalise_tags({{c.field, c.typed}});
    if (c.normal) {
      // The extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      EXPECT_EQ(normal, (Tags{{c.field, *c.normal}}));
      // Normalising what was normalised changes nothing, so a value read back equals the one written.
      EXPECT_EQ(normalise_tags(normal), normal);
    } else {
      EXPECT_TRUE(normal.empty());
    }
  }
}

TEST(TagIo, OnePathSpeltTwoWaysOrReachedThroughALinkIsTheSameFile) {
  TempDir dir;
  const auto file = dir.write("take.wav", "RIFF");
  // Its content equals that of take.wav, so the case expecting false shows that bytes are not what
  // is compared.
  const auto other = dir.write("other.wav", "RIFF");
  std::filesystem::create_symlink(file, dir / "link.wav");
  std::filesystem::create_hard_link(file, dir / "hard.wav");
  // The folder has to exist, since the system resolves sub/.. by walking through it.
  std::filesystem::create_directories(dir / "sub");

  struct Case {
    std::filesystem::path a, b;
    bool same;
  };
  // The first four pairs name files that need not exist, so they are settled by spelling: slash
  // and backslash count as equal, dots and doubled slashes drop out, and letter case matters. The
  // hard link has a path of its own and can only be matched by file identity. A missing file gives
  // false, not an error.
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
    // The lowest byte goes first whatever the byte order of the machine: 1.0f is 0x3f800000 and
    // becomes 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xff);
  }
  return bytes;
}

TEST(TagIo, TheAudioDigestIsBlake3OfTheDecodedSamplesInLittleEndianFloats) {
  TempDir dir;
  const auto wav =
      test::write_wav(dir / "take.wav", 48000, 2, audio::SampleFormat::I24, test::exact_signal(3000, 2, 1));
  // The samples are decoded back from the WAV, so the comparison covers what a reader of the file
  // hears after rounding to 24 bits.
  const auto raw = dir.write("samples.f32", float_bytes(test::decode_wav(wav).samples));
  const std::string b3sum = test::tool_output("b3sum", {"--no-names", raw.string()});
  // b3sum prints 64 hex digits and the digest is the first 32 of them; a shorter output would mean
  // that the tool did not run properly.
  ASSERT_GE(b3sum.size(), 64u);
  EXPECT_EQ(audio_content_hash(wav).value(), b3sum.substr(0, 32));
}

TEST(TagIo, TheAudioDigestFollowsTheDecodedAudioNotTheFilesOtherBytes) {
  TempDir dir;
  const auto exact = test::exact_signal(5000, 2, 7);
  // Every value of `exact` is a multiple of 2^-15, so 16 and 24 bits hold it alike; `finer` needs 24 bits.
  auto finer = exact;
  // This adds 2^-20, a whole number of 24-bit steps (2^-23) but only 1/32 of a 16-bit step
  // (2^-15).
  finer[10] += 1.0f / 1048576.0f;
  using audio::SampleFormat;
  const auto base = test::write_wav(dir / "a.wav", 48000, 2, SampleFormat::I24, exact);
  struct Case {
    std::string name;
    SampleFormat format;
    const std::vector<float>* samples;
    std::uint64_t time_reference;  // lands in the bext chunk: other bytes, same audio
    bool same_digest;
  };
  // Rounding to 16 bits loses the small addition, so finer16.wav matches the base digest again,
  // while the 24-bit and float files keep it and differ.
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
    // The files must differ as bytes, otherwise an equal digest would prove nothing about ignoring
    // the container.
    EXPECT_NE(test::slurp(path), test::slurp(base)) << c.name;
    EXPECT_EQ(audio_content_hash(path).value() == digest, c.same_digest) << c.name;
  }
}

TEST(TagIo, TheAudioDigestOfSomethingThatIsntAudioFails) {
  TempDir dir;
  const auto text = dir.write("notes.wav", "These are my notes, not a recording.\n");
  const auto digest = audio_content_hash(text);
  ASSERT_FALSE(digest);
  EXPECT_FALSE(core_error_message(digest.error()).empty());
  EXPECT_FALSE(audio_content_hash(dir / "missing.wav"));
}

TEST(TagIo, TagSetsAndFolderRecordsWriteTheirJsonInFieldOrder) {
  // The fields are inserted out of order on purpose: the output follows their codes, with title
  // before bpm before mood.
  Tags tags;
  tags[TagField::Mood] = "Dark";
  tags[TagField::Title] = "Caf\u00e9 \"Noir\"";
  tags[TagField::Bpm] = "120";
  EXPECT_EQ(json::write_compact(tags).value(), R"({"title":"Café \"Noir\"","bpm":"120","mood":"Dark"})");
  EXPECT_EQ(json::write_compact(Tags{}).value(), "{}");
  EXPECT_EQ(
      json::read_tree<Tags>(nlohmann::json::parse(R"({"mood":"Dark","bpm":"120","title":"Café \"Noir\""})")).value(),
      tags);
  // One unknown key refuses the whole object; it is not skipped.
  EXPECT_FALSE(json::read_tree<Tags>(nlohmann::json::parse(R"({"year":"1999"})")));

  FileTags read;
  read.rel_path = "Stems/Kick.wav";
  read.abs_path = "/music/Stems/Kick.wav";
  read.file_name = "Kick.wav";
  read.sources = {"LIST-INFO", "ID3v2.4"};
  read.meta = {{TagField::Genre, "Rock, Pop"}};
  read.format = TagFormat::OggVorbis;
  // Format, meta and sources stay at their defaults, which are written as null, {} and [] so that
  // a failed record has the same keys as a good one.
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

  // The byte 0xff occurs nowhere in valid UTF-8, and one such path makes the whole list fail to
  // write.
  failed.abs_path = std::filesystem::path("/music/Bad\xff.w64");
  const auto unreadable = json::write_compact(std::vector<FileTags>{failed});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "path contains invalid UTF-8 characters");
}

// A short stereo tone in each container, made by ffmpeg from the same source.
struct Container {
  // The extension matters, because ffmpeg picks the container from it while codec_args picks the
  // encoding inside.
  std::string name;
  std::vector<std::string> codec_args;
  TagFormat format;
};

const Container kContainers[] = {
    {"take.wav", {"-c:a", "pcm_s24le"}, TagFormat::Wav},
    {"take.aiff", {"-c:a", "pcm_s16be"}, TagFormat::Aiff},
    {"take.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, TagFormat::Mp3},
    {"take.flac", {"-c:a", "flac"}, TagFormat::Flac},
    {"take.ogg", {"-c:a", "libvorbis"}, TagFormat::OggVorbis},
    {"take.m4a", {"-c:a", "aac", "-b:a", "96k"}, TagFormat::Mp4},
};

// Makes half a second of a 440 Hz tone and returns its path. The order of the arguments counts for
// ffmpeg: options before -i describe the generated input, those after it apply to the output, so
// the codec arguments go between the input and the path.
std::filesystem::path encoded_tone(const TempDir& dir, const std::string& name, const std::vector<std::string>& codec) {
  const auto path = dir / name;
  std::vector<std::string> args{
      "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=44100",
      "-ac",          "2"};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path.string());
  test::tool_output("ffmpeg", args);
  return path;
}

// Sets all twenty fields. Genre, Vocals and TempoFeel are deliberately not in normal form, and
// several values hold non-ASCII text, semicolons, commas or percent signs that each container has
// to carry through.
Tags every_field() {
  return {
      {TagField::Title, "Caf\u00e9 Noir \u266b"},
      {TagField::Artist, "J\u00f6rg & The \u201cQuotes\u201d"},
      {TagField::Album, "Night Shift"},
      {TagField::Composers, "Jane Doe (ASCAP, IPI 00123456789) 50%; Zo\u00eb Smith (PRS) 50%"},
      {TagField::Publishers, "Big Music Ltd (IPI 00987654321) 100%"},
      {TagField::Isrc, "GBABC2600012"},
      {TagField::Iswc, "T-034.524.680-1"},
      {TagField::Pro, "ASCAP"},
      {TagField::CatalogueNumber, "VRN-042"},
      {TagField::Description, "Late night, \u00e9l\u00e9gant"},
      {TagField::Bpm, "120"},
      {TagField::Key, "F# minor"},
      {TagField::Genre, "Jazz; jazz, Noir"},
      {TagField::Mood, "Dark, Smoky"},
      {TagField::Instrumentation, "Piano, Upright bass"},
      {TagField::VersionType, "Main"},
      {TagField::Explicit, "No"},
      {TagField::Vocals, "instrumental"},
      {TagField::TempoFeel, "mid-tempo"},
      {TagField::Keywords, "club, smoke, rain"},
  };
}

TEST(TagDoor, EveryContainerWritesEveryFieldIntoANewFileAndReadsItBack) {
  TempDir dir;
  // The raw set is what gets written further down, so matching this one proves that tags are
  // normalised on the way through.
  const auto wanted = normalise_tags(every_field());
  EXPECT_EQ(wanted.at(TagField::Genre), "Jazz, Noir");
  EXPECT_EQ(wanted.at(TagField::Vocals), "Instrumental");
  EXPECT_EQ(wanted.at(TagField::TempoFeel), "Medium");
  for (const auto& c : kContainers) {
    SCOPED_TRACE(c.name);
    const auto source = encoded_tone(dir, c.name, c.codec_args);
    const auto before = test::slurp(source);
    const auto tagged = dir / ("tagged-" + c.name);
    const auto written = write_tags(source, tagged, every_field());
    ASSERT_TRUE(written) << core_error_message(written.error());
    // Tagging builds a new file and must leave the source as it was, byte for byte.
    EXPECT_EQ(test::slurp(source), before);

    const auto read = read_tags(tagged);
    ASSERT_TRUE(read) << core_error_message(read.error());
    EXPECT_EQ(read->format, c.format);
    EXPECT_FALSE(read->sources.empty());
    for (const auto& [field, value] : wanted)
      EXPECT_EQ(read->tags.count(field) ? read->tags.at(field) : "(absent)", value) << json_name(field);
    // Equal digests mean that the samples still decode to the same values, which encoding a lossy
    // format again would not give.
    EXPECT_EQ(audio_content_hash(tagged).value(), audio_content_hash(source).value());

    // Retagging the tagged file replaces values and drops what the new set leaves out.
    const Tags fewer{{TagField::Title, "Second take"}, {TagField::Bpm, "96"}};
    const auto retagged = dir / ("retagged-" + c.name);
    ASSERT_TRUE(write_tags(tagged, retagged, fewer));
    const auto again = read_tags(retagged);
    ASSERT_TRUE(again) << core_error_message(again.error());
    EXPECT_EQ(again->tags.at(TagField::Title), "Second take");
    EXPECT_EQ(again->tags.at(TagField::Bpm), "96");
    EXPECT_EQ(again->tags.count(TagField::Artist), 0u);
    EXPECT_EQ(again->tags.count(TagField::Genre), 0u);
    // Compared with the untouched source, so a change made by either of the two writes would show.
    EXPECT_EQ(audio_content_hash(retagged).value(), audio_content_hash(source).value());
  }
}

TEST(TagDoor, EachContainerGetsItsLayoutOrASentenceSayingWhyItCantBeTagged) {
  using C = audio::AudioContainer;
  // Each case holds either the layout to use or the sentence of the refusal. Ogg has no entry,
  // because its answer depends on the codec inside; the Opus file in the next test covers that.
  const std::pair<C, std::variant<TagFormat, std::string>> cases[] = {
      {C::Wav, TagFormat::Wav},
      {C::Rf64, TagFormat::Wav},
      {C::Bw64, TagFormat::Wav},
      {C::Wave64, "Sony Wave64 files can't be tagged yet. Convert to WAV first."},
      {C::Aiff, TagFormat::Aiff},
      {C::Aifc, TagFormat::Aiff},
      {C::Flac, TagFormat::Flac},
      {C::Mp3, TagFormat::Mp3},
      {C::M4a, TagFormat::Mp4},
      {C::Adts, "Raw AAC files have nowhere to keep tags. Use M4A instead."},
      {C::Caf, "CAF files can't be tagged yet."},
      {C::Midi, "Not an audio file Vorn can tag."},
      {C::Zip, "Not an audio file Vorn can tag."},
      {C::Unknown, "Not an audio file Vorn can tag."},
  };
  for (const auto& [container, expected] : cases) {
    // No file exists at this path, so the answer for these containers comes from the container
    // alone.
    const auto format = format_of_container(container, "unused.bin");
    // get_if gives null when the case holds a sentence, which selects the refusal branch.
    if (const auto* wanted = std::get_if<TagFormat>(&expected)) {
      EXPECT_EQ(format, *wanted) << audio::container_display_name(container);
    } else {
      ASSERT_FALSE(format) << audio::container_display_name(container);
      EXPECT_TRUE(format.error().is<error::Message>());
      EXPECT_EQ(core_error_message(format.error()), std::get<std::string>(expected));
    }
  }
}

TEST(TagDoor, FilesThatCantBeTaggedAreRefusedWithTheirSentence) {
  TempDir dir;
  const auto opus = encoded_tone(dir, "voice.ogg", {"-c:a", "libopus"});
  // The second file is named .wav but holds plain text, so the decision rests on content and not
  // on the extension.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {opus, "Only Ogg Vorbis files can be tagged (this looks like Opus or another codec)."},
      {dir.write("notes.wav", "These are my notes, not a recording.\n"), "Not an audio file Vorn can tag."},
  };
  for (const auto& [path, sentence] : cases) {
    const auto read = read_tags(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(core_error_message(read.error()), sentence);
    const auto written = write_tags(path, dir / "out.bin", {{TagField::Title, "x"}});
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(core_error_message(written.error()), sentence);
    // Both cases share this output name, and a refused write must not leave even an empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
  }
}

TEST(TagDoor, AWriteIntoItsOwnSourceIsRefusedHoweverThePathIsSpelt) {
  TempDir dir;
  const auto source = encoded_tone(dir, "take.wav", {"-c:a", "pcm_s16le"});
  const auto before = test::slurp(source);
  std::filesystem::create_symlink(source, dir / "link.wav");
  std::filesystem::create_directories(dir / "sub");
  // The same file by its own path, through a symlink, by way of a parent folder and with a dot;
  // comparing the strings alone would miss the last three.
  for (const auto& destination : {source, dir / "link.wav", dir / "sub" / ".." / "take.wav", dir / "." / "take.wav"}) {
    const auto written = write_tags(source, destination, {{TagField::Title, "Overwritten"}});
    ASSERT_FALSE(written) << destination;
    EXPECT_EQ(core_error_message(written.error()), "Internal error: metadata writes need a new file");
  }
  // Checked after all the attempts, since an output opened before the refusal would already have
  // emptied the source.
  EXPECT_EQ(test::slurp(source), before);

  // Another letter case is another name here; the missing source then fails as a missing file, not as the same path.
  const auto other_case = write_tags("C:/a/b.wav", "C:\\a\\B.wav", {});
  ASSERT_FALSE(other_case);
  EXPECT_TRUE(other_case.error().is<error::Io>());
}

TEST(TagDoor, AFolderReadListsAudioFilesInInputOrderWithTheirTagsOrTheirRefusal) {
  TempDir dir;
  const auto wav = encoded_tone(dir, "Kick.wav", {"-c:a", "pcm_s16le"});
  const auto tagged = dir / "Tagged Kick.wav";
  ASSERT_TRUE(write_tags(wav, tagged, {{TagField::Title, "Kick"}, {TagField::Genre, "Drums;drums"}}));
  const auto w64 = dir / "Long.w64";
  test::tool_output("sox", {"-n", "-r", "44100", "-c", "2", w64.string(), "synth", "0.2", "sine", "440"});
  // The length is given because the data contains NULs; without it the string would end after
  // MThd.
  const auto midi = dir.write("Song.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26));

  // Two of the four leave no record: the MIDI file, which is not audio, and the path that does not
  // exist. The Wave64 file is audio, so it stays in the list with its refusal.
  const std::vector<FoundTagFile> found{
      {midi, "Song.mid"}, {w64, "Long.w64"}, {dir / "gone.wav", "gone.wav"}, {tagged, "Tagged Kick.wav"}};
  const auto records = read_tags_in_parallel(found);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].rel_path, "Long.w64");
  EXPECT_EQ(records[0].file_name, "Long.w64");
  EXPECT_EQ(records[0].error, "Sony Wave64 files can't be tagged yet. Convert to WAV first.");
  EXPECT_FALSE(records[0].format);
  EXPECT_TRUE(records[0].meta.empty());
  EXPECT_EQ(records[1].rel_path, "Tagged Kick.wav");
  EXPECT_EQ(records[1].abs_path, tagged);
  EXPECT_EQ(records[1].file_name, "Tagged Kick.wav");
  EXPECT_EQ(records[1].error, std::nullopt);
  EXPECT_EQ(records[1].format, TagFormat::Wav);
  EXPECT_EQ(records[1].meta, (Tags{{TagField::Title, "Kick"}, {TagField::Genre, "Drums"}}));
  EXPECT_FALSE(records[1].sources.empty());

  // Many files at once still come back in the order given.
  std::vector<FoundTagFile> many;
  std::vector<std::string> expected_order;
  // The 40 names rotate through Wave64, tagged WAV and MIDI, 14, 13 and 13 of them; with the MIDI
  // files left out, 27 records are expected.
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::to_string(i) + (i % 3 == 0 ? ".w64" : i % 3 == 1 ? ".wav" : ".mid");
    std::filesystem::copy_file(i % 3 == 0 ? w64 : i % 3 == 1 ? tagged : midi, dir / name);
    many.push_back({dir / name, name});
    if (i % 3 != 2) expected_order.push_back(name);
  }
  std::vector<std::string> order;
  // The order is compared as a whole, so results gathered in the order in which the parallel reads
  // finish would fail here.
  for (const auto& record : read_tags_in_parallel(many)) order.push_back(record.rel_path);
  EXPECT_EQ(order, expected_order);
}

}  // namespace
}  // namespace vorn::metadata
