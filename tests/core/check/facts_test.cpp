/*
 * Runs check_file on small audio files made on the spot or copied from fixtures, and compares the
 * facts it returns with values worked out by hand from how each file was made. Each file test
 * builds its input in its own TempDir, turns a DeliverySpec into a MeasurePlan with measure_plan
 * when a rule should matter, and reads the result through facts_of. The plan decides how much is
 * filled in: header facts alone, levels and spans, book facts, MP3 frame facts or the file size.
 * Two further tests cover container_format and measure_plan without touching a file. Many inputs
 * come from the ffmpeg, flac and lame command line tools, so those tests need them installed.
 */
#include "core/check/facts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/os/whole_file.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using audio::AudioContainer;
using test::TempDir;

// A default plan asks for no measurement. It is the default argument of facts_of, so a test that
// passes no plan checks what is known without any spec rule.
const MeasurePlan kNothingMeasured{};

// The relative path is handed over as well as the full one, because the stem and version facts are
// judged from the delivered path and not from the temporary folder around it.
std::optional<FileFacts> facts_of(const fs::path& root, const std::string& rel_path,
                                  const MeasurePlan& plan = kNothingMeasured) {
  return check_file(DeliveredFile{rel_path, root / rel_path}, plan);
}

// `source` encoded by ffmpeg with the given output options into `target`.
void ffmpeg_encode(const fs::path& source, const fs::path& target, std::vector<std::string> options) {
  // ffmpeg applies options to the next file named after them, so the caller's options must come
  // after the input and before the target. With -y an existing target is overwritten without a
  // question, and -nostdin keeps ffmpeg from reading the test runner's input.
  std::vector<std::string> args = {"-v", "error", "-nostdin", "-y", "-i", source.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(target.string());
  test::tool_output("ffmpeg", args);
}

// There are two levels of absence here. The outer optional is empty when the container is not
// delivered audio at all (MIDI, Zip, Unknown), while the inner format is empty when it is audio
// that no spec format covers, as with CAF. Code that tests only one of them would confuse the two.
TEST(ContainerFormat, EachContainerHasItsFamilyAndLabel) {
  using F = DeliveryFormat;
  struct Case {
    AudioContainer container;
    std::optional<F> format;
    const char* label;
  };
  for (const auto& c : std::vector<Case>{{AudioContainer::Wav, F::Wav, "WAV"},
                                         {AudioContainer::Rf64, F::Wav, "RF64"},
                                         {AudioContainer::Bw64, F::Wav, "BW64"},
                                         {AudioContainer::Wave64, F::Wav, "Wave64"},
                                         {AudioContainer::Aiff, F::Aiff, "AIFF"},
                                         {AudioContainer::Aifc, F::Aiff, "AIFF-C"},
                                         {AudioContainer::Flac, F::Flac, "FLAC"},
                                         {AudioContainer::Mp3, F::Mp3, "MP3"},
                                         {AudioContainer::M4a, F::M4a, "M4A"},
                                         {AudioContainer::Adts, F::M4a, "AAC"},
                                         {AudioContainer::Ogg, F::Ogg, "Ogg"},
                                         {AudioContainer::Caf, std::nullopt, "CAF"}}) {
    // Several containers share one family, so the label is what keeps them apart: RF64 and Wave64
    // both satisfy a rule for WAV, yet each is still reported under its own name.
    const auto kind = container_format(c.container);
    ASSERT_TRUE(kind.has_value()) << c.label;
    EXPECT_EQ(kind->format, c.format) << c.label;
    EXPECT_EQ(kind->label, c.label);
  }
  for (const auto none : {AudioContainer::Midi, AudioContainer::Zip, AudioContainer::Unknown}) {
    EXPECT_FALSE(container_format(none).has_value());
  }
}

TEST(CheckFile, ContainersReadByTheirContentNotTheirName) {
  const TempDir dir;
  const fs::path source = test::plain_wav(dir / "source.wav");
  // RF64 is normally needed only past the 4 GB limit of WAV sizes. Setting it to always gives a
  // tiny file the RF64 header, while its name still ends in .wav.
  ffmpeg_encode(source, dir / "Mix.rf64.wav", {"-c:a", "pcm_s24le", "-rf64", "always"});
  ffmpeg_encode(source, dir / "Mix.aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"});
  ffmpeg_encode(source, dir / "Mix.caf", {"-c:a", "pcm_s16le", "-f", "caf"});
  struct Case {
    const char* name;
    std::optional<DeliveryFormat> format;
    const char* label;
  };
  for (const auto& c :
       std::vector<Case>{{"Mix.rf64.wav", DeliveryFormat::Wav, "RF64"}, {"Mix.aac", DeliveryFormat::M4a, "AAC"}}) {
    // The raw AAC stream belongs to the M4A family although it has no MP4 container around it, so
    // its format is M4a while its label stays AAC.
    const auto facts = facts_of(dir.path(), c.name);
    ASSERT_TRUE(facts.has_value()) << c.name;
    EXPECT_EQ(facts->format, c.format) << c.name;
    EXPECT_EQ(facts->format_label, c.label) << c.name;
    EXPECT_EQ(facts->sample_rate, 48000u) << c.name;
    EXPECT_EQ(facts->channels, 2u) << c.name;
    EXPECT_FALSE(facts->error.has_value()) << c.name << ": " << facts->error.value_or("");
  }
  // CAF is named, though no spec rule can ask for it; its audio isn't read yet, and the facts say so.
  const auto caf = facts_of(dir.path(), "Mix.caf");
  ASSERT_TRUE(caf.has_value());
  EXPECT_EQ(caf->format, std::nullopt);
  EXPECT_EQ(caf->format_label, "CAF");
  EXPECT_EQ(caf->error, "This audio format isn't supported yet: Core Audio Format (CAF)");
  EXPECT_FALSE(caf->version.has_value());

  // Compressed audio has no bit depth, whatever its decoder says.
  EXPECT_EQ(facts_of(dir.path(), "Mix.aac")->bit_depth, std::nullopt);
  // The depth of 24 comes from the pcm_s24le encoding above, which shows that the missing depth of
  // the AAC file is due to its compression and not to the header being skipped.
  EXPECT_EQ(facts_of(dir.path(), "Mix.rf64.wav")->bit_depth, 24u);
}

TEST(CheckFile, FilesWithoutAudioGiveNoFacts) {
  const TempDir dir;
  // The length of 14 is given because the bytes contain zeros. Built from the bare literal, the
  // string would end at the first zero and hold just the four letters MThd.
  test::write_file(dir / "Song.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
  test::write_file(dir / "notes.txt", "these are words, not samples");
  test::write_file(dir / "empty.pdf", "");
  // The name gone.wav is never written, so a missing file gives no facts even though its name ends
  // like audio. The others exist but have neither audio content nor an audio name.
  for (const char* name : {"Song.mid", "notes.txt", "empty.pdf", "gone.wav"}) {
    EXPECT_FALSE(facts_of(dir.path(), name).has_value()) << name;
  }
}

// The name decides whether a file without audio is worth reporting. The same words that give no
// facts as notes.txt give an error as Song_Instrumental.wav, since someone expects audio there.
// The ending counts in upper case too, as Song.MP3 shows.
TEST(CheckFile, AFileNamedAsAudioThatHoldsNoneCantBeRead) {
  const TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* label;
    const char* error;
  };
  const Case cases[] = {
      {"Stems/Song_Vocals.wav", "", "Unknown", "This file doesn't look like valid audio: the file is empty"},
      {"Song_Instrumental.wav", "these are words, not samples", "Unknown",
       "This file doesn't look like valid audio: it holds no audio, whatever its name says"},
      {"Song.MP3", std::string("PK\x03\x04\0\0\0\0", 8), "Zip",
       "This file doesn't look like valid audio: it holds no audio, whatever its name says"},
  };
  for (const auto& c : cases) {
    test::write_file(dir / c.name, c.bytes);
    const auto facts = facts_of(dir.path(), c.name);
    ASSERT_TRUE(facts.has_value()) << c.name;
    EXPECT_EQ(facts->rel_path, c.name);
    EXPECT_EQ(facts->format, std::nullopt) << c.name;
    // The label still tells what the content was recognised as, so a Zip named .MP3 is labelled
    // Zip. The empty file and the plain words match nothing and are labelled Unknown.
    EXPECT_EQ(facts->format_label, c.label) << c.name;
    EXPECT_EQ(facts->error, c.error) << c.name;
    EXPECT_FALSE(facts->sample_rate.has_value()) << c.name;
    EXPECT_FALSE(facts->version.has_value()) << c.name;
  }
  // Being a stem follows from the path, so it is known even for an empty file that could not be
  // read.
  EXPECT_TRUE(facts_of(dir.path(), "Stems/Song_Vocals.wav")->is_stem);
}

TEST(CheckFile, WithNothingToMeasureTheHeaderIsTakenAndTheAudioNotRead) {
  const TempDir dir;
  // Each argument reappears in a check below: 0.5 s at 44,100 Hz makes 22,050 frames, F32 makes a
  // depth of 32 with the float flag set, and the last argument, 1234, comes back as the time
  // reference.
  test::write_wav(dir / "Mix.wav", 44100, 1, audio::SampleFormat::F32, test::sine(0.5, 44100, 1, 440, 0.5), 1234);
  const auto facts = facts_of(dir.path(), "Mix.wav");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->rel_path, "Mix.wav");
  EXPECT_EQ(facts->file_name, "Mix.wav");
  EXPECT_EQ(facts->format, DeliveryFormat::Wav);
  EXPECT_EQ(facts->format_label, "WAV");
  EXPECT_EQ(facts->sample_rate, 44100u);
  EXPECT_EQ(facts->channels, 1u);
  EXPECT_EQ(facts->bit_depth, 32u);
  EXPECT_TRUE(facts->is_float);
  EXPECT_EQ(facts->frames, 22050u);
  ASSERT_TRUE(facts->duration_secs.has_value());
  EXPECT_DOUBLE_EQ(*facts->duration_secs, 0.5);
  EXPECT_EQ(facts->time_reference, 1234u);
  // Absent means not measured, which differs from a measured value of zero or silence. The same
  // file under a plan that measures would have quality filled in.
  EXPECT_FALSE(facts->quality.has_value());
  EXPECT_FALSE(facts->lufs.has_value());
  EXPECT_FALSE(facts->true_peak_dbtp.has_value());
  EXPECT_TRUE(facts->spans.empty());
  EXPECT_FALSE(facts->size_bytes.has_value()) << "sizes are read for audiobook rules only";
  EXPECT_FALSE(facts->error.has_value());
}

TEST(CheckFile, WhenARuleNeedsTheAudioOnePassMeasuresIt) {
  const TempDir dir;
  test::write_wav(dir / "Mix.wav", 48000, 2, audio::SampleFormat::I24, test::sine(3.0, 48000, 2, 997, 0.1));
  // The target of -23 only makes the plan read the audio. The file measures -20 and misses that
  // target, yet no error is set, because check_file gathers facts and does not judge them against
  // the rule.
  const MeasurePlan plan = measure_plan(DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}});
  const auto facts = facts_of(dir.path(), "Mix.wav", plan);
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->quality.has_value());
  // An amplitude of 0.1 is 20 * log10(0.1) = -20 dB at its peak. A sine near 1 kHz reads about 3
  // dB lower in loudness on one channel, and the same tone on two channels adds that 3 dB back, so
  // loudness and peak agree at -20.
  EXPECT_EQ(facts->lufs, -20.0);
  EXPECT_EQ(facts->true_peak_dbtp, -20.0);
  EXPECT_EQ(facts->quality->sample_peak_dbfs, -20.0);
  EXPECT_FALSE(facts->quality->silent);
  // The generator puts the same tone in both channels, so this stereo file counts as dual mono.
  EXPECT_EQ(facts->quality->dual_mono, true);
  EXPECT_EQ(facts->frames, 144000u);
  EXPECT_FALSE(facts->error.has_value());
}

TEST(CheckFile, MeasuredLevelsAreTheNumbersTheyAreWrittenAs) {
  const TempDir dir;
  // 0.4 dB below -20 dBFS: the loudness reads -20.4, which must be that number and not one a hair beside it.
  test::write_wav(dir / "Mix.wav", 48000, 2, audio::SampleFormat::F32, test::sine(3.0, 48000, 2, 997, 0.0954993));
  const MeasurePlan plan = measure_plan(DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}});
  const auto facts = facts_of(dir.path(), "Mix.wav", plan);
  ASSERT_TRUE(facts.has_value());
  // EXPECT_EQ compares doubles exactly, and it is meant to: the fact must be the same double as
  // the literal -20.4. A near comparison would let a value such as -20.400000000000002 through.
  EXPECT_EQ(facts->lufs, -20.4);
  EXPECT_EQ(facts->true_peak_dbtp, -20.4);
  ASSERT_TRUE(facts->quality.has_value());
  EXPECT_EQ(facts->quality->sample_peak_dbfs, -20.4);
  EXPECT_EQ(facts->quality->correlation, 1.0);
}

TEST(CheckFile, AnEmptyStreamMeasuredIsBlankWithoutLevels) {
  const TempDir dir;
  // The file has a valid header and no samples. It counts as both silent and blank, but its levels
  // stay absent, since there is nothing to take a level from, and its frame count is a known 0
  // rather than missing.
  test::write_wav(dir / "Empty.wav", 48000, 2, audio::SampleFormat::I24, {});
  const MeasurePlan plan = measure_plan(DeliverySpec{.quality = QualityRules{.no_silent_files = true}});
  const auto facts = facts_of(dir.path(), "Empty.wav", plan);
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->quality.has_value());
  EXPECT_TRUE(facts->quality->silent);
  EXPECT_TRUE(facts->quality->blank);
  EXPECT_FALSE(facts->quality->sample_peak_dbfs.has_value());
  EXPECT_FALSE(facts->lufs.has_value());
  EXPECT_EQ(facts->frames, 0u);
}

// A mono 44.1 kHz narration: 1 s of room tone at -60 dB, a 1 s word, a 1.5 s pause, a 1 s word, 0.5 s of room tone
// and 0.5 s of exact zeros.
std::vector<float> short_narration() {
  // The parts sit at fixed times that the tests below rely on: room tone from 0 to 1 s, a word to
  // 2 s, the pause to 3.5 s, a word to 4.5 s, room tone to 5 s and zeros to 5.5 s. Changing one
  // part moves each later time.
  constexpr std::uint32_t rate = 44100;
  std::vector<float> out;
  const auto room = [&](double secs) {
    // Samples alternate between 0.001 and -0.001, which is -60 dB. None of them is zero, so room
    // tone is quiet without counting as digital silence, and the alternating sign keeps a constant
    // offset out.
    for (std::size_t i = 0; i < static_cast<std::size_t>(secs * rate); ++i) out.push_back(i % 2 ? -0.001F : 0.001F);
  };
  const auto word = [&] {
    const auto tone = test::sine(1.0, rate, 1, 997, 0.1);
    out.insert(out.end(), tone.begin(), tone.end());
  };
  room(1.0);
  word();
  room(1.5);
  word();
  room(0.5);
  // The exact zeros are appended by growing the vector by 22,050 samples. They must be true zeros,
  // as even the faintest noise would make this room tone instead of digital silence.
  out.resize(out.size() + rate / 2, 0.0F);
  return out;
}

TEST(CheckFile, AudiobookLevelRulesHaveEveryDecodedBlockMetered) {
  const TempDir dir;
  test::write_wav(dir / "Chapter 01.wav", 44100, 1, audio::SampleFormat::F32, short_narration());
  // Only the pause limit is set, yet the whole set of book levels is expected below. One level
  // rule is enough to have them all metered.
  const MeasurePlan plan = measure_plan(DeliverySpec{.audiobook = AudiobookRules{.max_pause_secs = 1.0}});
  const auto facts = facts_of(dir.path(), "Chapter 01.wav", plan);
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->book.has_value());
  const BookFacts& book = *facts->book;
  EXPECT_EQ(book.peak_db, -20.0);
  EXPECT_EQ(book.noise_floor_db, -60.0);
  // The threshold of -40 lies between the room tone at -60 and the words at -20, which is what
  // lets the meter tell the pause from speech.
  EXPECT_EQ(book.speech_threshold_db, -40.0);
  EXPECT_EQ(book.head_secs, 1.0);
  // The tail runs from the end of the last word to the end of the file: 0.5 s of room tone plus
  // 0.5 s of zeros. Its zeros make it digital, while the head is room tone throughout and is not.
  EXPECT_EQ(book.tail_secs, 1.0);
  EXPECT_FALSE(book.head_digital);
  EXPECT_TRUE(book.tail_digital);
  EXPECT_EQ(book.longest_pause_secs, 1.5);
  EXPECT_EQ(book.longest_pause_at_secs, 2.0);
  EXPECT_EQ(book.digital_silence_secs, 0.5);
  // Only the 1.5 s gap between the words exceeds the limit of 1 s and becomes a long pause. The
  // head and tail are reported by their own lengths and add no pause span.
  ASSERT_EQ(book.spans.size(), 2u);
  EXPECT_EQ(book.spans[0].kind, SpanKind::LongPause);
  EXPECT_NEAR(book.spans[0].start_secs, 2.0, 1e-9);
  EXPECT_NEAR(book.spans[0].end_secs, 3.5, 1e-9);
  EXPECT_EQ(book.spans[1].kind, SpanKind::DigitalSilence);
  EXPECT_NEAR(book.spans[1].start_secs, 5.0, 1e-9);
  EXPECT_NEAR(book.spans[1].end_secs, 5.5, 1e-9);
}

TEST(CheckFile, AChaptersPausesAndDeadAirAreAmongItsPlacesWithTheQualitySpansByStart) {
  const TempDir dir;
  auto narration = short_narration();
  // A clipped run in the second word, between the long pause (from 2 s) and the dead air (from 5 s).
  std::fill_n(narration.begin() + 4 * 44100, 6, 1.0F);
  // Six samples in a row at full scale, starting at 4 s, fall inside the word that runs from 3.5
  // to 4.5 s. They stand for clipping because the tone around them only reaches 0.1.
  test::write_wav(dir / "Chapter 01.wav", 44100, 1, audio::SampleFormat::I16, narration);
  const MeasurePlan plan = measure_plan(
      DeliverySpec{.quality = QualityRules{.no_clipping = true}, .audiobook = AudiobookRules{.max_pause_secs = 1.0}});
  const auto facts = facts_of(dir.path(), "Chapter 01.wav", plan);
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->book.has_value());
  std::vector<SpanKind> kinds;
  for (const Span& span : facts->spans) kinds.push_back(span.kind);
  // The spans come from two sources, the quality pass and the book meter, and must be merged by
  // start time: 2 s, 4 s, 5 s. Appending one list to the other would put the clipping first or
  // last.
  EXPECT_EQ(kinds, (std::vector<SpanKind>{SpanKind::LongPause, SpanKind::Clipping, SpanKind::DigitalSilence}));
  // The merge leaves the book's own list as it was, with the pause and the dead air but not the
  // clipping.
  EXPECT_EQ(facts->book->spans.size(), 2u);
}

TEST(CheckFile, BookFactsAreMadeOnlyForAudiobookLevelRules) {
  const TempDir dir;
  test::write_wav(dir / "Chapter 01.wav", 44100, 1, audio::SampleFormat::F32, short_narration());
  test::write_wav(dir / "Empty.wav", 44100, 1, audio::SampleFormat::F32, {});
  // These level rules are used on the empty file, where nothing can be metered. The book facts are
  // then present with their starting values, which is not the same as the absent book facts of the
  // other two cases.
  const DeliverySpec levels{.audiobook = AudiobookRules{.rms_min_db = -23, .max_pause_secs = 1.0}};
  struct Case {
    const char* what;
    DeliverySpec spec;
    const char* file;
    std::optional<BookFacts> book;
  };
  const std::vector<Case> cases = {
      {"loudness rules only", DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}}, "Chapter 01.wav", {}},
      {"book sizes only", DeliverySpec{.audiobook = AudiobookRules{.max_file_mb = 100}}, "Chapter 01.wav", {}},
      {"nothing decoded", levels, "Empty.wav", BookFacts{.digital_silence_secs = 0, .speech_threshold_db = -50}},
  };
  for (const Case& c : cases) {
    const auto facts = facts_of(dir.path(), c.file, measure_plan(c.spec));
    ASSERT_TRUE(facts.has_value()) << c.what;
    // The whole struct is compared, so a book level that appears for an empty file fails here even
    // though the table doesn't name it.
    EXPECT_EQ(facts->book, c.book) << c.what;
  }
}

TEST(CheckFile, ALengthTheFileDoesNotStateIsCountedByDecoding) {
  const TempDir dir;
  const fs::path source =
      test::write_wav(dir / "source.wav", 48000, 1, audio::SampleFormat::I16, test::sine(2.0, 48000, 1, 440, 0.3));
  ffmpeg_encode(source, dir / "Mix.aac", {"-c:a", "aac", "-b:a", "96k", "-f", "adts"});
  const auto facts = facts_of(dir.path(), "Mix.aac");
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->frames.has_value());
  ASSERT_TRUE(facts->duration_secs.has_value());
  // Two seconds at 48 kHz are 96,000 frames. AAC works in blocks of 1,024 samples and the encoder
  // pads the stream, so the count may be off by up to two blocks.
  EXPECT_NEAR(static_cast<double>(*facts->frames), 96000.0, 2048.0);
  // The duration must come from the counted frames and not from an estimate by bit rate, so the
  // two facts can't disagree.
  EXPECT_DOUBLE_EQ(*facts->duration_secs, static_cast<double>(*facts->frames) / 48000.0);
  // Decoding to find the length is not measuring: no quality facts appear, because no rule asked
  // for them.
  EXPECT_FALSE(facts->quality.has_value());
}

TEST(CheckFile, AStemByItsPathHasNoVersionGuess) {
  const TempDir dir;
  test::plain_wav(dir / "Stems" / "Bass.wav");
  // The same instrument word outside a Stems folder does not make a stem. This file is taken for a
  // mix and gets a version guess, which shows that the folder decided the case above.
  test::plain_wav(dir / "Song Bass.wav");
  const auto stem = facts_of(dir.path(), "Stems/Bass.wav");
  ASSERT_TRUE(stem.has_value());
  EXPECT_TRUE(stem->is_stem);
  EXPECT_EQ(stem->file_name, "Bass.wav");
  EXPECT_FALSE(stem->version.has_value());
  const auto mix = facts_of(dir.path(), "Song Bass.wav");
  ASSERT_TRUE(mix.has_value());
  EXPECT_FALSE(mix->is_stem);
  EXPECT_TRUE(mix->version.has_value());
}

TEST(CheckFile, AFileCutShortKeepsWhatItHasWithTheIncompleteCopySentence) {
  const TempDir dir;
  const fs::path path = test::plain_wav(dir / "Mix.wav");
  // This takes 18,000 bytes off the end and leaves the header as it was, so the header now
  // promises more audio than the file holds. No measuring plan is needed to notice that.
  fs::resize_file(path, fs::file_size(path) - 3000 * 6);
  const auto facts = facts_of(dir.path(), "Mix.wav");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->error, std::string(kCutShort));
  EXPECT_EQ(facts->sample_rate, 48000u);
  // A cut file was still opened, so its rate and version guess are kept beside the error. A file
  // that can't be opened at all has neither.
  EXPECT_TRUE(facts->version.has_value());
}

TEST(CheckFile, ACompressedFileCutShortIsFoundWhenItsAudioIsRead) {
  const TempDir dir;
  const fs::path source = test::write_wav(dir / "source" / "Mix.wav", 48000, 2, audio::SampleFormat::I24,
                                          test::sine(3.0, 48000, 2, 997, 0.1));
  test::tool_output("flac", {"--silent", "-o", (dir / "Mix.flac").string(), source.string()});
  const auto whole = os::read_whole_file(dir / "Mix.flac", 1 << 24);
  ASSERT_TRUE(whole);
  // The FLAC header at the start states the full 144,000 samples and survives the cut, so the loss
  // shows only when decoding ends early. Half the bytes of a steady tone hold roughly half the
  // frames, well under the 100,000 checked below.
  test::write_file(dir / "Half.flac", std::string_view(*whole).substr(0, whole->size() / 2));
  const MeasurePlan measured = measure_plan(DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}});

  const auto intact = facts_of(dir.path(), "Mix.flac", measured);
  ASSERT_TRUE(intact.has_value());
  // The message after the check is evaluated only when the check fails, which is when the error
  // has a value. That is why it can be dereferenced here and in the similar checks below.
  EXPECT_FALSE(intact->error.has_value()) << *intact->error;
  EXPECT_EQ(intact->frames, 144000u);

  const auto half = facts_of(dir.path(), "Half.flac", measured);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->error, std::string(kCutShort));
  ASSERT_TRUE(half->frames.has_value());
  EXPECT_LT(*half->frames, 100000u);
  EXPECT_TRUE(half->lufs.has_value()) << "what is there is still measured";

  // Without a rule that measures the audio it is still read through, as its stated length proves nothing.
  const auto unmeasured = facts_of(dir.path(), "Half.flac");
  ASSERT_TRUE(unmeasured.has_value());
  EXPECT_EQ(unmeasured->error, std::string(kCutShort));
  // A missing frame count is replaced by 144,000, which is above the limit, so an absent length
  // fails this check instead of passing unseen.
  EXPECT_LT(unmeasured->frames.value_or(144000), 100000u);
  const auto whole_unmeasured = facts_of(dir.path(), "Mix.flac");
  ASSERT_TRUE(whole_unmeasured.has_value());
  EXPECT_FALSE(whole_unmeasured->error.has_value()) << *whole_unmeasured->error;
  EXPECT_EQ(whole_unmeasured->frames, 144000u);
}

TEST(CheckFile, AFileWithPartsThatCouldNotBeDecodedSaysSoAndIsStillMeasured) {
  const TempDir dir;
  test::write_file(dir / "Mix.mp3", test::slurp(test::fixture_dir() / "mp3_corrupt.mp3"));
  const std::string skipped =
      "3 damaged parts of the audio couldn't be decoded and were skipped: listen for a dropout.";
  const MeasurePlan measured = measure_plan(DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}});

  const auto facts = facts_of(dir.path(), "Mix.mp3", measured);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->error, skipped);
  EXPECT_TRUE(facts->lufs.has_value()) << "the rest of the file is still measured";
  EXPECT_EQ(facts->sample_rate, 44100u);

  const auto unmeasured = facts_of(dir.path(), "Mix.mp3");
  ASSERT_TRUE(unmeasured.has_value());
  // The sentence is the same with and without a measuring rule, so the damaged parts are counted
  // whenever the file is decoded and not only when levels are taken.
  EXPECT_EQ(unmeasured->error, skipped);
}

TEST(CheckFile, AChainedOggIsCheckedAtTheLengthOfAllItsLinks) {
  const TempDir dir;
  test::write_file(dir / "Mix.ogg", test::slurp(test::fixture_dir() / "ogg_chained.ogg"));
  test::write_file(dir / "Radio.ogg", test::slurp(test::fixture_dir() / "ogg_chained_mono.ogg"));

  // Not even a measuring rule asks for it to be read: the container states only its last link's second.
  const auto facts = facts_of(dir.path(), "Mix.ogg");
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->error) << *facts->error;
  ASSERT_TRUE(facts->frames && facts->duration_secs);
  // Two seconds at 44.1 kHz are 88,200 frames. A length taken from the last link alone would be
  // about half of that and fail.
  EXPECT_GE(*facts->frames, 88200U);
  EXPECT_NEAR(*facts->duration_secs, 2.0, 0.05);

  const auto changing = facts_of(dir.path(), "Radio.ogg");
  ASSERT_TRUE(changing.has_value());
  EXPECT_EQ(changing->error,
            "Couldn't decode the audio: its channels or sample rate change part-way through (a chained stream), so "
            "it can't be read as one file");
}

TEST(CheckFile, ALongCompressedFileMissingAFractionOfASecondIsCutShort) {
  // Three minutes of tone, whole and without the last 0.3 % of its bytes: about half a second gone, well under a
  // hundredth of the length, yet far more than a whole file of any of these kinds ends short of its stated length.
  const TempDir dir;
  // One hundredth of this length is 1.8 s, while the cut removes about half a second. A check that
  // allowed one per cent of slack would call the cut files whole.
  constexpr std::uint64_t kFrames = 180 * 44100;
  const fs::path source = test::write_wav(dir / "source" / "Chapter.wav", 44100, 1, audio::SampleFormat::I16,
                                          test::sine(180.0, 44100, 1, 440, 0.2));
  struct Kind {
    const char* file;
    const char* tool;
    std::vector<std::string> options;
  };
  // The MP3 files come from two encoders and from constant and variable rates, as each states its
  // length in its own way. For M4A, faststart moves the index to the front of the file, so that
  // cutting the end removes audio and not the index needed to open it.
  const std::vector<Kind> kinds = {
      {"cbr.mp3", "lame", {"--quiet", "--cbr", "-b", "64"}},
      {"vbr.mp3", "lame", {"--quiet", "-V", "6"}},
      {"lavc.mp3", "ffmpeg", {"-c:a", "libmp3lame", "-b:a", "64k"}},
      {"flac.flac", "flac", {"--silent"}},
      {"aac.m4a", "ffmpeg", {"-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"}},
      {"alac.m4a", "ffmpeg", {"-c:a", "alac", "-movflags", "+faststart"}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.file);
    const fs::path whole = dir / kind.file;
    if (std::string_view(kind.tool) == "ffmpeg") {
      ffmpeg_encode(source, whole, kind.options);
    } else {
      std::vector<std::string> args = kind.options;
      // The tools take their files in different orders: flac names its output with -o before the
      // input, while lame wants the input first and then the output.
      if (std::string_view(kind.tool) == "flac") args.insert(args.end(), {"-o", whole.string(), source.string()});
      if (std::string_view(kind.tool) == "lame") args.insert(args.end(), {source.string(), whole.string()});
      test::tool_output(kind.tool, args);
    }
    const auto bytes = os::read_whole_file(whole, 1 << 26);
    ASSERT_TRUE(bytes);
    const std::string cut_name = std::string("cut ") + kind.file;
    // At 64 kbit/s, 180 s take about 1,440,000 bytes, so this removes 4,320 bytes, or 0.54 s at
    // 8,000 bytes a second.
    test::write_file(dir / cut_name, std::string_view(*bytes).substr(0, bytes->size() - bytes->size() * 3 / 1000));

    const auto intact = facts_of(dir.path(), kind.file);
    ASSERT_TRUE(intact.has_value());
    EXPECT_FALSE(intact->error.has_value()) << *intact->error;
    ASSERT_TRUE(intact->frames.has_value());
    // Encoders add or trim a little at the ends, so a whole file may differ by 4,410 frames, which
    // is 0.1 s.
    EXPECT_NEAR(static_cast<double>(*intact->frames), static_cast<double>(kFrames), 4410.0);

    const auto cut = facts_of(dir.path(), cut_name);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->error, std::string(kCutShort));
    ASSERT_TRUE(cut->frames.has_value());
    // The cut file must be at least 0.2 s short. That is more than the 0.1 s allowed to a whole
    // file, so the two results can't overlap. The next check, at 5 s, makes sure decoding went on
    // to near the end.
    EXPECT_LT(*cut->frames, kFrames - 8820) << "its length is what decodes, not what the start promised";
    EXPECT_GT(*cut->frames, kFrames - 5 * 44100);
  }
}

// MPEG audio files as encoders and damage leave them: the MP3 container holds any layer, a stray run of bytes can
// look like a frame of another rate, and a free-format stream is one the decoder can't play.
TEST(CheckFile, ReadsMpegAudioOfOtherLayersAndDamageForWhatItIs) {
  const TempDir dir;
  const fs::path source = test::write_wav(dir / "source" / "Chapter.wav", 44100, 1, audio::SampleFormat::I16,
                                          test::sine(2.0, 44100, 1, 440, 0.3));
  const MeasurePlan measured = measure_plan(DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}});

  ffmpeg_encode(source, dir / "Layer II.mp3", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
  const auto layer2 = facts_of(dir.path(), "Layer II.mp3", measured);
  ASSERT_TRUE(layer2.has_value());
  EXPECT_EQ(layer2->format, std::nullopt) << "a spec that asks for MP3 doesn't mean Layer II";
  EXPECT_EQ(layer2->format_label, "MPEG Layer II");
  EXPECT_FALSE(layer2->error.has_value()) << *layer2->error;
  EXPECT_TRUE(layer2->lufs.has_value());

  const fs::path cbr = dir / "source" / "cbr.mp3";
  test::tool_output("lame", {"--quiet", "--cbr", "-b", "192", "-m", "m", source.string(), cbr.string()});
  const auto bytes = os::read_whole_file(cbr, 1 << 24);
  ASSERT_TRUE(bytes);
  // The frame boundaries of the encoded stream, from its headers: MPEG-1 Layer III at 44.1 kHz.
  std::vector<std::size_t> starts;
  // The walk goes from header to header and stops at the first position that doesn't start with
  // 0xFF or has fewer than four bytes left. The casts to an unsigned byte matter: where char is
  // signed, 0xFF would compare as -1 and the shifted table index could be negative.
  for (std::size_t at = 0; at + 4 <= bytes->size() && static_cast<std::uint8_t>((*bytes)[at]) == 0xFF;) {
    starts.push_back(at);
    const int kbps = std::array{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}
        [static_cast<std::uint8_t>((*bytes)[at + 2]) >> 4];
    // A frame is 144,000 * kbps / 44,100 bytes, rounded down, plus one if its padding bit is set.
    // At 192 kbps that is 626 or 627 bytes. A step that is off by one would miss the next header
    // and end the walk.
    at += static_cast<std::size_t>(144000 * kbps / 44100 + ((static_cast<std::uint8_t>((*bytes)[at + 2]) >> 1) & 1));
  }
  // Two seconds at 1,152 samples a frame make more than 76 frames. Requiring over 40 proves the
  // walk didn't stop early, so the middle entry really lies inside the audio.
  ASSERT_GT(starts.size(), 40u);
  const std::size_t middle = starts[starts.size() / 2];
  // Four bytes that read as an MPEG-2.5 header at 11,025 Hz, between two frames.
  test::write_file(dir / "Stray.mp3",
                   bytes->substr(0, middle) + std::string("\xFF\xE4\x22\x79", 4) + bytes->substr(middle));
  const auto stray = facts_of(dir.path(), "Stray.mp3", measured);
  ASSERT_TRUE(stray.has_value());
  ASSERT_TRUE(stray->error.has_value());
  // Only the end of the sentence is checked, which leaves the number of skipped parts open. The
  // rate must remain 44,100 and not switch to that of the stray header.
  EXPECT_TRUE(stray->error->ends_with("skipped: listen for a dropout.")) << *stray->error;
  EXPECT_TRUE(stray->lufs.has_value()) << "the rest of the file is still measured";
  EXPECT_EQ(stray->sample_rate, 44100u);

  // Long enough that the decoder gives up without an error of its own.
  const fs::path longer = test::write_wav(dir / "source" / "Longer.wav", 44100, 1, audio::SampleFormat::I16,
                                          test::sine(10.0, 44100, 1, 440, 0.3));
  test::tool_output(
      "lame", {"--quiet", "--freeformat", "-b", "200", "-m", "m", longer.string(), (dir / "Free format.mp3").string()});
  const auto free = facts_of(dir.path(), "Free format.mp3");
  ASSERT_TRUE(free.has_value());
  // The decoder reports no failure here, so the absence of any decoded audio has to be turned into
  // an error on its own. Otherwise the file would look like one without problems.
  EXPECT_EQ(free->error, std::string(kNothingDecoded)) << "no audio is no pass";
  const auto free_measured = facts_of(dir.path(), "Free format.mp3", measured);
  ASSERT_TRUE(free_measured.has_value());
  EXPECT_TRUE(free_measured->error.has_value());
  // A short one makes the decoder refuse its frames outright.
  test::tool_output("lame", {"--quiet", "--freeformat", "-b", "200", "-m", "m", source.string(),
                             (dir / "Short free format.mp3").string()});
  const auto short_free = facts_of(dir.path(), "Short free format.mp3");
  ASSERT_TRUE(short_free.has_value());
  EXPECT_EQ(short_free->error, "Couldn't decode the audio: its frames are damaged or of a kind Vorn can't read");
}

TEST(CheckFile, AFileThatCannotBeOpenedAsAudioSaysWhyAndIsNotGuessed) {
  const TempDir dir;
  // A WAV whose format chunk claims no channels: its container is named, but it holds nothing to read.
  std::string bytes("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\0\0\x44\xac\0\0\0\0\0\0\0\0\x10\0data\0\0\0\0", 44);
  test::write_file(dir / "Broken.wav", bytes);
  // The size limit is there so that the plan asks for the file size, which is otherwise left out.
  // The size of 44 bytes is then reported even though the audio can't be opened.
  DeliverySpec book{.name = "Book", .audiobook = AudiobookRules{.max_file_mb = 100}};
  const auto facts = facts_of(dir.path(), "Broken.wav", measure_plan(book));
  ASSERT_TRUE(facts.has_value());
  ASSERT_TRUE(facts->error.has_value());
  EXPECT_FALSE(facts->error->empty());
  EXPECT_EQ(facts->format, DeliveryFormat::Wav);
  EXPECT_EQ(facts->format_label, "WAV");
  EXPECT_EQ(facts->size_bytes, 44u);
  // The version guess is left out although the name could be read, in contrast to a file cut
  // short, which keeps its guess.
  EXPECT_FALSE(facts->version.has_value());
  EXPECT_FALSE(facts->sample_rate.has_value());
  EXPECT_FALSE(facts->quality.has_value());
}

TEST(CheckFile, AnMp3sFramesAreWalkedOnlyWhenABookRuleJudgesItsBitRate) {
  const TempDir dir;
  const fs::path source = test::plain_wav(dir / "Chapter.wav");
  ffmpeg_encode(source, dir / "Chapter.mp3", {"-c:a", "libmp3lame", "-b:a", "96k"});
  struct Case {
    const char* name;
    const char* file;
    AudiobookRules rules;
    bool walked;
  };
  // Three rules need the bit rate of the frames: a constant rate, a lowest rate and one rate
  // across the book. The size rule can do without them, and a WAV has no MP3 frames to walk
  // whatever the rule says.
  for (const auto& c : std::vector<Case>{
           {"constant rate asked", "Chapter.mp3", {.mp3_constant_bit_rate = true}, true},
           {"lowest rate asked", "Chapter.mp3", {.mp3_min_kbps = 64}, true},
           {"one rate across the book", "Chapter.mp3", {.consistent = true}, true},
           {"only sizes", "Chapter.mp3", {.max_file_mb = 100}, false},
           {"not an MP3", "Chapter.wav", {.mp3_constant_bit_rate = true}, false},
       }) {
    SCOPED_TRACE(c.name);
    const auto facts = facts_of(dir.path(), c.file, measure_plan(DeliverySpec{.audiobook = c.rules}));
    ASSERT_TRUE(facts.has_value());
    // This has to be an assertion that ends the test, because the lines below dereference the MP3
    // facts whenever the case expects them.
    ASSERT_EQ(facts->mp3.has_value(), c.walked);
    if (c.walked) {
      EXPECT_TRUE(facts->mp3->constant);
      EXPECT_EQ(facts->mp3->kbps, 96u);
      EXPECT_GT(facts->mp3->frames, 0u);
    }
  }
  EXPECT_FALSE(facts_of(dir.path(), "Chapter.mp3")->mp3.has_value()) << "a spec without a book section";
}

TEST(MeasurePlan, TheAudioIsReadOnlyForRulesThatNeedItAndSpansFollowTheLimits) {
  struct Case {
    const char* what;
    DeliverySpec spec;
    bool measure;
  };
  // A section being present is not enough to have the audio read. Quality rules with each switch
  // off and book rules about sizes give false, while a single rule about levels, offset or silence
  // gives true.
  const std::vector<Case> cases = {
      {"nothing", DeliverySpec{}, false},
      {"format rules only", DeliverySpec{.audio = AudioRules{.sample_rates = {48000}, .bit_depths = {24}}}, false},
      {"loudness", DeliverySpec{.loudness = LoudnessRule{.target_lufs = -23}}, true},
      {"true peak", DeliverySpec{.true_peak = TruePeakRule{.max_dbtp = -1}}, true},
      {"quality switches all off", DeliverySpec{.quality = QualityRules{}}, false},
      {"clipping", DeliverySpec{.quality = QualityRules{.no_clipping = true}}, true},
      {"DC offset", DeliverySpec{.quality = QualityRules{.max_dc_offset_pct = 1}}, true},
      {"dual mono", DeliverySpec{.quality = QualityRules{.no_dual_mono = true}}, true},
      {"book sizes only", DeliverySpec{.audiobook = AudiobookRules{.max_file_mb = 100}}, false},
      {"book levels", DeliverySpec{.audiobook = AudiobookRules{.rms_min_db = -23}}, true},
      {"book silence", DeliverySpec{.audiobook = AudiobookRules{.no_digital_silence = true}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(measure_plan(c.spec).measure, c.measure) << c.what;

  const MeasurePlan plan = measure_plan(DeliverySpec{.loudness = LoudnessRule{.max_short_term_lufs = -10},
                                                     .true_peak = TruePeakRule{.max_dbtp = -1, .tolerance_db = 0.5},
                                                     .quality = QualityRules{.min_correlation = -0.2}});
  // The limits are pairs of a switch and a value. The peak limit includes its tolerance, -1 + 0.5
  // = -0.5, so a peak within the tolerance is not marked as a place to look at. The short-term
  // loudness and correlation limits are passed on unchanged.
  EXPECT_EQ(plan.span_limits, (SpanLimits{true, -0.5, true, -10, true, -0.2}));
  EXPECT_EQ(measure_plan(DeliverySpec{}).span_limits, SpanLimits{});
}

}  // namespace
}  // namespace vorn::delivery
