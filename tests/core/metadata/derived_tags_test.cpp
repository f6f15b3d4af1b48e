/*
 * Checks how tags for a file derived from a source recording are worked out and then written. The
 * first half calls functions on in-memory tag maps, mostly as tables of cases run in a loop with
 * the inputs streamed into the failure message. The second half runs tag_derived_file on real
 * files in a TempDir, comparing tags, audio hash, raw bytes and the folder listing before and
 * after. The FLAC and MP3 cases need ffmpeg to make their input, while WAV input is built
 * directly.
 */
#include "core/metadata/derived_tags.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::metadata {
namespace {

using test::TempDir;

// Looks the field up with find, so a missing one gives a readable marker instead of the exception
// that at() throws. This lets one expected string in a table cover both a value and its absence.
std::string value_or_absent(const Tags& tags, TagField field) {
  const auto found = tags.find(field);
  return found == tags.end() ? "(absent)" : found->second;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// literal list. Dot files are included, which is how a working file left behind by a retag would
// show up.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(DerivedTags, ACutdownLabelGivesTheLengthAndTheMixsDisplayWord) {
  struct Case {
    // No value, NaN and infinity all give a label without the length part.
    std::optional<double> seconds;
    std::string word, label;
  };
  // 45.25 is exact in binary, so printf-style formatting to one decimal would round half to even
  // and give 45.2. The 45.3 row holds the code to rounding halves up.
  const std::vector<Case> cases = {
      {30.0, "instrumental", "30 s \u00b7 Instrumental"},
      {60.0, "underscore", "60 s \u00b7 Underscore"},
      {45.5, "full", "45.5 s \u00b7 Full"},
      {29.97, "full", "30.0 s \u00b7 Full"},  // not whole, so a tenth is shown even where it rounds to one
      {45.25, "full", "45.3 s \u00b7 Full"},  // halfway rounds up
      {15.0, "radio edit", "15 s \u00b7 radio edit"},
      {std::nullopt, "underscore", "Underscore"},
      {std::nullopt, "Instrumental", "Instrumental"},  // only the lower-case words are known
      {std::nullopt, "No Drums", "No Drums"},
      {std::numeric_limits<double>::quiet_NaN(), "full", "Full"},
      {std::numeric_limits<double>::infinity(), "full", "Full"},
  };
  for (const auto& c : cases) {
    // A length of -1 in the failure message stands for a case with no length.
    EXPECT_EQ(cutdown_version_label(c.seconds, c.word), c.label) << c.word << " " << c.seconds.value_or(-1);
  }
}

// The values are deliberately not in normalised form: the title has outer spaces and Vocals is
// "yes", which normalises to "With vocals". Tests can then tell whether the result was normalised
// or merely copied.
Tags full_source() {
  return {
      {TagField::Title, "  Night Drive "},
      {TagField::Artist, "Mara Lind"},
      {TagField::Composers, "Mara Lind (PRS, IPI 123456789) 100%"},
      {TagField::Isrc, "GBABC2600012"},
      {TagField::Iswc, "T-123.456.789-0"},
      {TagField::Genre, "Synthwave; Electronic"},
      {TagField::Instrumentation, "Piano, Lead Vocal, Choir, Strings"},
      {TagField::VersionType, "Full mix"},
      {TagField::Vocals, "yes"},
      {TagField::Explicit, "No"},
      {TagField::Keywords, "night, drive"},
  };
}

TEST(DerivedTags, ADerivedFileKeepsTheSourcesTagsButNeverItsIsrc) {
  // Kept fields are compared with the normalised source, since tags_for_version is given the raw
  // one and must normalise it itself.
  const auto source = normalise_tags(full_source());
  const auto stem =
      tags_for_version(full_source(), {"Stem \u00b7 Drums", std::vector<std::string>{"Drums"}, VocalsHint::NotKnown});
  EXPECT_EQ(stem.count(TagField::Isrc), 0u);
  EXPECT_EQ(stem.at(TagField::VersionType), "Stem \u00b7 Drums");
  EXPECT_EQ(stem.at(TagField::Instrumentation), "Drums");
  // The source says "yes", but NotKnown drops the field, because a stem of a vocal track need not
  // contain the voice.
  EXPECT_EQ(stem.count(TagField::Vocals), 0u);
  for (const auto field : {TagField::Title, TagField::Artist, TagField::Composers, TagField::Iswc, TagField::Genre,
                           TagField::Explicit, TagField::Keywords}) {
    EXPECT_EQ(value_or_absent(stem, field), source.at(field)) << json_name(field);
  }
  // A literal check beside the loop, so the trimming is proved without relying on normalise_tags
  // for the expected value.
  EXPECT_EQ(stem.at(TagField::Title), "Night Drive");

  // A blank label leaves the source's version type.
  const auto unlabelled = tags_for_version(full_source(), {"  ", std::nullopt, VocalsHint::KeepSource});
  EXPECT_EQ(unlabelled.at(TagField::VersionType), "Full mix");
  EXPECT_EQ(unlabelled.count(TagField::Isrc), 0u);
}

TEST(DerivedTags, TheVocalsHintDecidesTheVocalsField) {
  struct Case {
    // No value means the source map has no Vocals key at all.
    std::optional<std::string> source;
    VocalsHint hint;
    std::string expected;
  };
  // HasVocals never adds a claim: it keeps "With vocals" if the source has it, removes a
  // contradicting "Instrumental", and leaves a missing field missing. NoVocals does set the field,
  // even where the source had none.
  const std::vector<Case> cases = {
      {"yes", VocalsHint::KeepSource, "With vocals"},       {"Instrumental", VocalsHint::KeepSource, "Instrumental"},
      {"yes", VocalsHint::HasVocals, "With vocals"},        {"Instrumental", VocalsHint::HasVocals, "(absent)"},
      {std::nullopt, VocalsHint::HasVocals, "(absent)"},    {"yes", VocalsHint::NoVocals, "Instrumental"},
      {std::nullopt, VocalsHint::NoVocals, "Instrumental"}, {"yes", VocalsHint::NotKnown, "(absent)"},
      {"Instrumental", VocalsHint::NotKnown, "(absent)"},
  };
  for (const auto& c : cases) {
    Tags source{{TagField::Title, "Night Drive"}};
    if (c.source) source[TagField::Vocals] = *c.source;
    const auto tags = tags_for_version(source, {"", std::nullopt, c.hint});
    EXPECT_EQ(value_or_absent(tags, TagField::Vocals), c.expected)
        << c.source.value_or("(absent)") << " hint " << static_cast<int>(c.hint);
  }
}

TEST(DerivedTags, TheInstrumentationIsReplacedOrLosesItsVoicesOrStays) {
  struct Case {
    std::string source;
    // No value and an empty list differ: without a value the source's list is the starting point,
    // while an empty list, or one of blanks alone, removes the field.
    std::optional<std::vector<std::string>> instruments;
    VocalsHint hint;
    std::string expected;
  };
  // Voice words match in either case, as "Lead Vocal" and "Lead vocal" both go. Items may be split
  // by commas or semicolons, and a list left with no items removes the field instead of storing an
  // empty one.
  const std::vector<Case> cases = {
      // An instrumental cutdown drops every item that names a voice, wherever the word sits.
      {"Piano, Lead Vocal, Choir, Strings", std::nullopt, VocalsHint::NoVocals, "Piano, Strings"},
      {"Trap drums; Bass; VOX chops; Spoken word; Singer", std::nullopt, VocalsHint::NoVocals, "Bass"},
      {"Lead vocal, Choir", std::nullopt, VocalsHint::NoVocals, "(absent)"},
      // Without NoVocals the source's list stays as it is.
      {"Piano, Lead Vocal", std::nullopt, VocalsHint::KeepSource, "Piano, Lead Vocal"},
      {"Piano, Lead Vocal", std::nullopt, VocalsHint::HasVocals, "Piano, Lead Vocal"},
      // Given instruments replace the list, trimmed, blanks dropped, not filtered.
      {"Piano, Strings", std::vector<std::string>{" Bass ", "", "Vocals"}, VocalsHint::NoVocals, "Bass, Vocals"},
      {"Piano, Strings", std::vector<std::string>{}, VocalsHint::NotKnown, "(absent)"},
      {"Piano, Strings", std::vector<std::string>{" ", ""}, VocalsHint::KeepSource, "(absent)"},
  };
  for (const auto& c : cases) {
    const Tags source{{TagField::Instrumentation, c.source}};
    const auto tags = tags_for_version(source, {"", c.instruments, c.hint});
    EXPECT_EQ(value_or_absent(tags, TagField::Instrumentation), c.expected) << c.source;
  }
}

TEST(DerivedTags, FillingMissingTagsKeepsEveryValueTheFileHas) {
  // Title and Bpm are in both maps, so the file's own values must win: 120 stays and 96 is
  // ignored. Genre is missing from the file and is the one field taken from the wanted tags.
  // Values from both sides end up normalised, so "no" becomes "Instrumental" and " Jazz " loses
  // its spaces.
  const Tags current{{TagField::Title, " Own title "}, {TagField::Bpm, "120"}, {TagField::Vocals, "no"}};
  const Tags wanted{{TagField::Title, "Source title"}, {TagField::Genre, " Jazz "}, {TagField::Bpm, "96"}};
  const auto merged = fill_missing_tags(current, wanted);
  const Tags expected{{TagField::Title, "Own title"},
                      {TagField::Bpm, "120"},
                      {TagField::Vocals, "Instrumental"},
                      {TagField::Genre, "Jazz"}};
  EXPECT_TRUE(tags_equal(merged, expected));
}

// A file of one container with a title of its own.
std::filesystem::path tagged_take(const TempDir& dir, const std::string& name, const std::vector<std::string>& codec) {
  // The untagged input needs its own name because write_tags reads one path and writes another. It
  // keeps the extension at the end, from which ffmpeg picks the container.
  const auto plain = dir / ("plain-" + name);
  if (codec.empty()) {
    test::write_wav(plain, 44100, 2, audio::SampleFormat::I16, test::exact_signal(4410, 2, 3));
  } else {
    std::vector<std::string> args{
        "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=44100"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(plain.string());
    test::tool_output("ffmpeg", args);
  }
  const auto path = dir / name;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and so can't be used in a
  // function that returns a path.
  EXPECT_TRUE(write_tags(plain, path, {{TagField::Title, "Own title"}, {TagField::Bpm, "120"}}));
  // Callers compare the whole folder listing, so the untagged input must not stay behind.
  std::filesystem::remove(plain);
  return path;
}

TEST(DerivedTags, AFileLackingAWantedFieldIsRetaggedWithItsAudioAndOwnValuesKept) {
  struct Case {
    std::string name;
    // Empty means a WAV written without ffmpeg; otherwise these are ffmpeg's output options.
    std::vector<std::string> codec;
  };
  const std::vector<Case> cases = {
      {"stem.wav", {}},
      {"stem.flac", {"-c:a", "flac"}},
      {"stem.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = tagged_take(dir, c.name, c.codec);
    const auto audio_before = audio_content_hash(path).value();

    const Tags wanted{{TagField::Title, "Source title"}, {TagField::Bpm, "96"}, {TagField::Genre, "Jazz"}};
    const auto retagged = tag_derived_file(path, wanted);
    ASSERT_TRUE(retagged) << core_error_message(retagged.error());
    // The result has two layers: whether the call succeeded, then whether the file was rewritten.
    // False inside a success means there was nothing to add.
    EXPECT_TRUE(*retagged);
    const auto read = read_tags(path).value();
    const Tags expected{{TagField::Title, "Own title"}, {TagField::Bpm, "120"}, {TagField::Genre, "Jazz"}};
    EXPECT_TRUE(tags_equal(read.tags, expected));
    EXPECT_EQ(audio_content_hash(path).value(), audio_before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});

    // Now it has every wanted field, even with other values: nothing is written.
    const auto bytes = test::slurp(path);
    // Title and Genre are both present by now, so "Another" and "Rock" are ignored. The byte
    // comparison below also rules out a rewrite that happens to give the same tags.
    const auto again = tag_derived_file(path, {{TagField::Title, "Another"}, {TagField::Genre, "Rock"}});
    ASSERT_TRUE(again) << core_error_message(again.error());
    EXPECT_FALSE(*again);
    EXPECT_EQ(test::slurp(path), bytes);
  }
}

// A name near the 255 bytes a name may take (80 CJK characters) leaves no room for the retag's own marker.
TEST(DerivedTags, AFileWithALongLegalNameIsRetaggedAndLeavesNothingBeside) {
  // Each character takes 3 bytes in UTF-8, so the name is 80 * 3 + 6 = 246 bytes. The "plain-"
  // prefix used by tagged_take brings it to 252, which still fits, but a leading dot, ".vorn-tag-"
  // and a process id need at least 12 more, giving 258. Lengthening the name could break the setup
  // instead of testing the retag.
  std::string name;
  for (int i = 0; i < 80; ++i) name += "\u66f2";
  name += "ab.wav";
  TempDir dir;
  const auto path = tagged_take(dir, name, {});
  const auto retagged = tag_derived_file(path, {{TagField::Genre, "Jazz"}});
  ASSERT_TRUE(retagged) << core_error_message(retagged.error());
  EXPECT_TRUE(*retagged);
  EXPECT_EQ(read_tags(path).value().tags.at(TagField::Genre), "Jazz");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST(DerivedTags, AFileThatCantBeReadIsLeftAloneWithTheReadsError) {
  TempDir dir;
  const auto path = dir.write("notes.wav", "these are words, not audio");
  const auto retagged = tag_derived_file(path, {{TagField::Genre, "Jazz"}});
  ASSERT_FALSE(retagged);
  // The error must be the one read_tags gives for the same file, passed on without rewording.
  EXPECT_EQ(core_error_message(retagged.error()), core_error_message(read_tags(path).error()));
  EXPECT_EQ(test::slurp(path), "these are words, not audio");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.wav"});
}

// A WAV whose data chunk gives size 0, which players read as "to the end of the file"; the tag writer keeps the
// chunk at its stated size, so the samples would be read as chunks and the audio would change.
std::string wav_with_open_ended_data() {
  // Taken as a chunk header, the first 8 bytes are an id "abcd" and a size of 1048576, far more
  // than the 64 bytes that follow. Taken as audio, all 72 bytes are 16-bit samples.
  const std::string samples = std::string("abcd") + test::le32(0x00100000) + std::string(64, '\x11');
  return test::wav_file(test::riff_chunk("fmt ", test::fmt_body(1, 1, 8000, 2, 16)) +
                        test::riff_chunk_sized("data", 0, samples));
}

TEST(DerivedTags, ARetagThatWouldChangeTheAudioKeepsNothingAndNamesTheFile) {
  TempDir dir;
  const auto path = dir.write("odd stem.wav", wav_with_open_ended_data());
  const auto before = test::slurp(path);
  // Without this, the retag could fail simply because the file can't be decoded, and the case of
  // changed audio would not be reached.
  ASSERT_TRUE(audio_content_hash(path)) << "the fixture must decode";

  const auto retagged = tag_derived_file(path, {{TagField::Genre, "Jazz"}});
  ASSERT_FALSE(retagged);
  EXPECT_EQ(core_error_message(retagged.error()),
            "Tagging odd stem.wav would have changed its audio, so it was left untagged.");
  EXPECT_EQ(test::slurp(path), before);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"odd stem.wav"});
}

TEST(DerivedTags, ALeftoverUnderTheRetagNameIsNeverWrittenThrough) {
  TempDir dir;
  const auto path = tagged_take(dir, "stem.wav", {});
  const auto outside = dir.write("outside.txt", "keep me");
  // The retag runs in this same process, so getpid gives the id it puts in its working name. This
  // pattern must stay in step with that name; if they drift apart, the link is never touched and
  // the final listing fails.
  const auto leftover = dir / (".stem.wav.vorn-tag-" + std::to_string(::getpid()));
  std::filesystem::create_symlink(outside, leftover);

  const auto retagged = tag_derived_file(path, {{TagField::Genre, "Jazz"}});
  ASSERT_TRUE(retagged) << core_error_message(retagged.error());
  EXPECT_TRUE(*retagged);
  // Seven bytes is the length of "keep me". ASSERT stops here if audio was written through the
  // link, before the contents are compared and printed.
  ASSERT_EQ(std::filesystem::file_size(outside), 7u);
  EXPECT_EQ(test::slurp(outside), "keep me");
  EXPECT_EQ(read_tags(path).value().tags.at(TagField::Genre), "Jazz");
  // The link itself must be gone too, while the file it pointed to stays.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"outside.txt", "stem.wav"}));
}

}  // namespace
}  // namespace vorn::metadata
