// The probe and both sample readers over the files that scripts/make-fixtures writes with real encoders (sox,
// ffmpeg, flac, lame, oggenc, opusenc) and by hand (python). FFmpeg's command-line tools are the outside opinion on
// what each file holds; the manifest fixtures.tsv is the ground truth for lengths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "tests/support/damaged_files.hpp"
#include "tests/support/ffprobe.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audio {
namespace {

struct ManifestEntry {
  std::string container;                // display name
  std::optional<std::uint64_t> frames;  // frames generated, before any lossy encoding
};

const std::map<std::string, ManifestEntry>& manifest() {
  static const auto entries = [] {
    std::map<std::string, ManifestEntry> out;
    std::ifstream in(test::fixture_dir() / "fixtures.tsv");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string name, container, frames;
      if (std::getline(fields, name, '\t') && std::getline(fields, container, '\t') && std::getline(fields, frames)) {
        out[name] = {container, frames == "-" ? std::nullopt : std::optional<std::uint64_t>(std::stoull(frames))};
      }
    }
    return out;
  }();
  return entries;
}

std::filesystem::path fixture(const std::string& name) { return test::fixture_dir() / name; }

std::uint64_t generated_frames(const std::string& name) {
  const auto it = manifest().find(name);
  if (it == manifest().end() || !it->second.frames) {
    ADD_FAILURE() << name << " has no frame count in fixtures.tsv";
    return 0;
  }
  return *it->second.frames;
}

Result<ProbedAudio> probe_fixture(const std::string& name) {
  const auto container = VORN_TRY(sniff_container(fixture(name)));
  return probe_audio(fixture(name), container);
}

struct ReadOutcome {
  std::uint64_t frames = 0;
  std::optional<CoreError> error;  // the error that ended the reading, if one did
  std::uint64_t damaged_blocks = 0;
  bool block_sizes_consistent = true;  // every block held frames × channels samples
  std::vector<float> samples;          // kept only when asked for
};

ReadOutcome read_to_end(SampleReader& reader, bool keep_samples = false) {
  ReadOutcome outcome;
  std::vector<float> block;
  // A reader that never reports its end must fail the test, not hang it: no fixture comes near this many blocks.
  for (int guard = 0; guard < 100000; ++guard) {
    const auto got = reader.read_block(block);
    if (!got) {
      outcome.error = got.error();
      break;
    }
    if (*got == 0) {
      break;
    }
    if (block.size() != *got * reader.channels()) {
      outcome.block_sizes_consistent = false;
    }
    outcome.frames += *got;
    if (keep_samples) {
      outcome.samples.insert(outcome.samples.end(), block.begin(), block.end());
    }
  }
  outcome.damaged_blocks = reader.damaged_blocks();
  return outcome;
}

std::vector<float> decode_with_our_reader(const std::string& name) {
  auto probed = probe_fixture(name);
  if (!probed) {
    ADD_FAILURE() << name << ": " << core_error_message(probed.error());
    return {};
  }
  auto outcome = read_to_end(*probed->reader, true);
  if (outcome.error) {
    ADD_FAILURE() << name << ": " << core_error_message(*outcome.error);
  }
  return std::move(outcome.samples);
}

// Index of the first sample where two decodings differ, or the shorter length when one is a prefix of the other.
std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as bits of value: the sources hold no NaN, and -0.0 == 0.0 is fine here.
    if (a[i] != b[i]) {
      return i;
    }
  }
  return n;
}

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) {
    p = std::max(p, std::abs(s));
  }
  return p;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// --- Every fixture ------------------------------------------------------------------------------------------------

TEST(ProbeFixtures, SniffingNamesTheContainerOfEveryFixture) {
  ASSERT_FALSE(manifest().empty()) << "no fixtures.tsv in " << test::fixture_dir() << ": build the fixtures target";
  for (const auto& [name, entry] : manifest()) {
    const auto container = sniff_container(fixture(name));
    ASSERT_TRUE(container) << name << ": " << core_error_message(container.error());
    EXPECT_EQ(container_display_name(*container), entry.container) << name;
  }
}

// --- Files that play ----------------------------------------------------------------------------------------------

enum class Length {
  Exact,       // the file declares its length (gapless where the codec primes): info.frames and reading agree
  Undeclared,  // nothing in the file states a length; reading delivers the source plus the codec's priming/padding
};

struct PlayableCase {
  const char* name;
  Length length = Length::Exact;
  std::uint32_t codec_block = 0;  // frames per codec packet, for Undeclared lengths
  // The fixture whose ffprobe report describes this file, when ffprobe misreads the file itself.
  const char* ffprobe_reference = nullptr;
};

void PrintTo(const PlayableCase& c, std::ostream* os) { *os << c.name; }

const PlayableCase kPlayable[] = {
    {"wav_s16.wav"},
    {"wav_u8.wav"},
    {"wav_s24.wav"},
    {"wav_ext_s24.wav"},
    // FFmpeg 5.1 takes 24 valid bits in 4-byte extensible containers for its "pcm_f24le" and counts 3-byte frames
    // (64,000 frames instead of 48,000); the same samples stand in wav_s24.wav.
    {"wav_ext_s24in32.wav", Length::Exact, 0, "wav_s24.wav"},
    {"rf64_s24.wav"},
    {"bw64_s16.wav"},
    {"wav_s32.wav"},
    {"wav_f32.wav"},
    {"wav_f64.wav"},
    {"wav_ext_6ch.wav"},
    {"wav_bext.wav"},
    {"w64_s24.w64"},
    {"aiff_s16.aiff"},
    {"aiff_s24.aiff"},
    {"aifc_sowt.aifc"},
    {"aifc_fl32.aifc"},
    {"flac_s16.flac"},
    {"flac_s24.flac"},
    {"m4a_alac16.m4a"},
    {"m4a_alac24.m4a"},
    // The edit list of the M4A says 44,100 frames; FFmpeg's decoder alone would also deliver the final packet's
    // padding (45,056 frames), so an exact count shows the reader trims to the declared length.
    {"m4a_aac.m4a"},
    // The LAME tag records the encoder delay and padding around the 40 MP3 frames.
    {"mp3_lame.mp3"},
    {"ogg_vorbis.ogg"},
    // ffprobe can't read Ogg Vorbis inside a WAV file; the stream it carries is ogg_vorbis.ogg.
    {"wav_ogg_vorbis.wav", Length::Exact, 0, "ogg_vorbis.ogg"},
    // An ADTS stream has no header for the whole stream, so no length; FFmpeg's duration for it is only an
    // estimate from the bit rate (46,083 frames where 46,080 decode) and must not pass for a declared length.
    {"adts.aac", Length::Undeclared, 1024},
    // Without a Xing/LAME frame an MP3 states neither its length nor its delay.
    {"mp3_cbr_notag.mp3", Length::Undeclared, 1152},
};

class PlayableFixture : public testing::TestWithParam<PlayableCase> {};

TEST_P(PlayableFixture, ProbeAgreesWithFfprobe) {
  const auto& c = GetParam();
  const auto probed = probe_fixture(c.name);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto& info = probed->info;
  const auto theirs = test::FfprobeStream::of(fixture(c.ffprobe_reference ? c.ffprobe_reference : c.name));
  ASSERT_TRUE(theirs) << "ffprobe could not read the file";

  EXPECT_EQ(info.sample_rate, theirs->number("sample_rate"));
  EXPECT_EQ(info.channels, theirs->number("channels"));

  // FFmpeg reports the significant bits as bits_per_raw_sample where it knows them (FLAC, ALAC, 24- and 32-bit
  // PCM) and otherwise only the bits of its PCM codec (8 for unsigned bytes, 32 and 64 for floats, 16); lossy
  // codecs have neither, and neither do we.
  std::optional<std::uint64_t> bits = theirs->number("bits_per_raw_sample");
  if (!bits || *bits == 0) {
    bits = theirs->number("bits_per_sample");
  }
  if (bits == 0u) {
    bits.reset();
  }
  EXPECT_EQ(info.bits_per_sample, bits);

  const auto codec = theirs->text("codec_name");
  const bool pcm = codec.starts_with("pcm_");
  const bool float_pcm = codec.starts_with("pcm_f");
  if (pcm) {
    EXPECT_EQ(info.codec, std::to_string(bits.value_or(0)) + (float_pcm ? "-bit float PCM" : "-bit PCM"));
  } else {
    EXPECT_EQ(info.codec, upper(codec));
  }
  auto kind = SampleFormatKind::Compressed;
  if (float_pcm) {
    kind = SampleFormatKind::Float;
  } else if (pcm || codec == "flac" || codec == "alac") {
    kind = SampleFormatKind::Int;
  }
  EXPECT_EQ(info.sample_format, kind);

  EXPECT_EQ(probed->header.has_value(), pcm) << "header facts are for the files we read ourselves";

  if (c.length == Length::Exact) {
    EXPECT_EQ(info.frames, generated_frames(c.name));
    if (pcm) {
      EXPECT_EQ(info.frames, theirs->number("duration_ts"));
    }
    ASSERT_TRUE(info.frames && info.sample_rate && info.duration_secs);
    EXPECT_DOUBLE_EQ(*info.duration_secs, static_cast<double>(*info.frames) / *info.sample_rate);
  } else {
    EXPECT_EQ(info.frames, std::nullopt);
    EXPECT_EQ(info.duration_secs, std::nullopt);
  }
}

TEST_P(PlayableFixture, ReadingDeliversEveryFrameOnce) {
  const auto& c = GetParam();
  auto probed = probe_fixture(c.name);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader);

  ASSERT_FALSE(outcome.error) << core_error_message(*outcome.error);
  EXPECT_EQ(outcome.damaged_blocks, 0u);
  EXPECT_TRUE(outcome.block_sizes_consistent);
  EXPECT_EQ(probed->reader->channels(), probed->info.channels.value_or(0));
  const auto source = generated_frames(c.name);
  if (c.length == Length::Exact) {
    EXPECT_EQ(outcome.frames, source);
    EXPECT_EQ(probed->info.frames, outcome.frames);
  } else {
    // Nothing may be lost, and what comes in addition is the codec's priming and padding: under three packets.
    EXPECT_GE(outcome.frames, source);
    EXPECT_LT(outcome.frames, source + 3 * c.codec_block);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayableFixture, testing::ValuesIn(kPlayable),
                         [](const testing::TestParamInfo<PlayableCase>& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// --- Sample values ------------------------------------------------------------------------------------------------

// Our native reader against FFmpeg's decoding of the same file: both scale integers by the container width and
// convert to 32-bit floats, so they agree to the bit.
TEST(ProbeFixtures, NativeReaderDecodesPcmLikeFfmpeg) {
  for (const char* name : {"wav_s16.wav", "wav_u8.wav", "wav_s24.wav", "wav_s32.wav", "wav_f32.wav", "wav_f64.wav",
                           "wav_ext_6ch.wav", "wav_bext.wav"}) {
    SCOPED_TRACE(name);
    const auto ours = decode_with_our_reader(name);
    const auto theirs = test::ffmpeg_decode_f32(fixture(name));
    ASSERT_TRUE(theirs) << "ffmpeg could not decode the file";
    ASSERT_EQ(ours.size(), theirs->size());
    EXPECT_GT(peak(ours), 0.5f) << "the fixture should hold a loud signal";
    const auto at = first_difference(ours, *theirs);
    EXPECT_EQ(at, ours.size()) << "first difference at sample " << at << ": " << ours[at] << " vs " << (*theirs)[at];
  }
}

// Files made losslessly from one WAV, read through either reader, give exactly the samples of that WAV.
TEST(ProbeFixtures, LosslessFilesDecodeToTheSamplesOfTheirSource) {
  const struct {
    const char* file;
    const char* source;
  } cases[] = {
      {"flac_s16.flac", "wav_s16.wav"},       {"flac_s24.flac", "wav_s24.wav"},  {"m4a_alac16.m4a", "wav_s16.wav"},
      {"m4a_alac24.m4a", "wav_s24.wav"},      {"aiff_s16.aiff", "wav_s16.wav"},  {"aiff_s24.aiff", "wav_s24.wav"},
      {"aifc_sowt.aifc", "wav_s16.wav"},      {"aifc_fl32.aifc", "wav_f32.wav"}, {"w64_s24.w64", "wav_s24.wav"},
      {"rf64_s24.wav", "wav_s24.wav"},        {"bw64_s16.wav", "wav_s16.wav"},   {"wav_ext_s24.wav", "wav_s24.wav"},
      {"wav_ext_s24in32.wav", "wav_s24.wav"},
  };
  std::map<std::string, std::vector<float>> sources;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto& source = sources[c.source];
    if (source.empty()) {
      source = decode_with_our_reader(c.source);
      ASSERT_GT(peak(source), 0.5f) << "the source should hold a loud signal";
    }
    const auto decoded = decode_with_our_reader(c.file);
    ASSERT_EQ(decoded.size(), source.size());
    const auto at = first_difference(decoded, source);
    EXPECT_EQ(at, decoded.size()) << "first difference at sample " << at << ": " << decoded[at] << " vs " << source[at];
  }
}

TEST(ProbeFixtures, BroadcastWaveTimeReferenceUsesBothWords) {
  const auto probed = probe_fixture("wav_bext.wav");
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto theirs = test::FfprobeStream::of(fixture("wav_bext.wav"));
  ASSERT_TRUE(theirs);
  // 5,000,000,123 needs the high word: a reader of the low word alone gets 705,032,827.
  EXPECT_EQ(probed->info.time_reference, 5'000'000'123u);
  EXPECT_EQ(probed->info.time_reference, theirs->number("TAG:time_reference"));
  ASSERT_TRUE(probed->header);
  EXPECT_EQ(probed->header->time_reference, probed->info.time_reference);
}

// A WAV file carrying an Ogg stream decodes as the stream alone does, and nothing of the file around it (the RIFF
// header before it, the LIST block after it) reaches the decoder.
TEST(ProbeFixtures, OggVorbisInAWavFileDecodesAsTheStreamItCarries) {
  const auto carried = decode_with_our_reader("wav_ogg_vorbis.wav");
  const auto alone = decode_with_our_reader("ogg_vorbis.ogg");
  ASSERT_GT(peak(alone), 0.5f) << "the stream should hold a loud signal";
  ASSERT_EQ(carried.size(), alone.size());
  const auto at = first_difference(carried, alone);
  EXPECT_EQ(at, carried.size()) << "first difference at sample " << at;
}

// The Ogg Vorbis codes with anything but an Ogg stream in the data block are still compressed WAV we can't read,
// said with the code; a stream whose block the file cuts short decodes as far as it goes.
TEST(ProbeFixtures, OggVorbisCodesWithoutAWholeOggStream) {
  test::TempDir dir;
  const std::string wav = test::slurp(fixture("wav_ogg_vorbis.wav"));
  const auto at = wav.find("OggS");
  ASSERT_NE(at, std::string::npos);

  std::string not_ogg = wav;
  not_ogg.replace(at, 4, "Ogg ");
  const auto refused = probe_audio(dir.write("not_ogg.wav", not_ogg), AudioContainer::Wav);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "This audio format isn't supported yet: compressed WAV (format code 0x674F)");

  const auto cut = dir.write("cut.wav", wav.substr(0, at + (wav.size() - at) / 2));
  auto probed = probe_audio(cut, AudioContainer::Wav);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader);
  EXPECT_GT(outcome.frames, generated_frames("wav_ogg_vorbis.wav") / 4);
  EXPECT_LT(outcome.frames, generated_frames("wav_ogg_vorbis.wav"));
}

// --- Files that are refused ---------------------------------------------------------------------------------------

TEST(ProbeFixtures, RecognisedButUnsupportedFormatsAreRefusedByName) {
  const struct {
    const char* name;
    const char* sentence;  // nullptr: any UnsupportedFormat sentence
  } cases[] = {
      {"caf_s16.caf", "This audio format isn't supported yet: Core Audio Format (CAF)"},
      {"opus.opus", "This audio format isn't supported yet: Opus audio"},
      {"mov_in24.mov", "This audio format isn't supported yet: 24-bit PCM audio in a QuickTime or MP4 file"},
      {"mov_sowt.mov", "This audio format isn't supported yet: 16-bit PCM audio in a QuickTime or MP4 file"},
      {"mp4_ac3.mp4", "This audio format isn't supported yet: Dolby Digital (AC-3)"},
      {"archive.zip", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probed = probe_fixture(c.name);
    ASSERT_FALSE(probed);
    EXPECT_TRUE(probed.error().is<error::UnsupportedFormat>()) << core_error_message(probed.error());
    if (c.sentence) {
      EXPECT_EQ(core_error_message(probed.error()), c.sentence);
    }
  }
}

TEST(ProbeFixtures, EmptyFileIsNotAudio) {
  const auto container = sniff_container(fixture("empty.wav"));
  ASSERT_TRUE(container);
  EXPECT_EQ(*container, AudioContainer::Unknown);
  EXPECT_FALSE(probe_audio(fixture("empty.wav"), *container));
}

// Whatever its name, and whatever an earlier look found in it, an empty file is said to be empty: not a format
// Vorn doesn't read, not a header that ends early, and never audio that plays as nothing.
TEST(ProbeFixtures, AnEmptyFileIsSaidToBeEmpty) {
  test::TempDir dir;
  const struct {
    const char* name;
    AudioContainer container;
  } cases[] = {
      {"Mix.wav", AudioContainer::Unknown},
      {"Mix.flac", AudioContainer::Unknown},
      {"Mix.mp3", AudioContainer::Unknown},
      {"Bass.wav", AudioContainer::Wav},  // emptied by a failed export since it was scanned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probed = probe_audio(dir.write(c.name, ""), c.container);
    ASSERT_FALSE(probed);
    EXPECT_EQ(core_error_message(probed.error()),
              "This file doesn't look like valid audio: the file is empty (0 bytes), so it may be a failed export or "
              "download");
  }
}

// Text saved under a sound's name is refused as a kind of file Vorn doesn't know, whichever name it has: the
// decoder takes some names on trust, and a ".flac" of no audio would otherwise open and play as silence.
TEST(ProbeFixtures, TextUnderAnAudioNameIsRefused) {
  test::TempDir dir;
  const std::string text(2000, 'a');
  for (const char* name : {"Mix.flac", "Mix.mp3", "Mix.ogg", "Mix.m4a", "Mix.aac"}) {
    SCOPED_TRACE(name);
    const auto probed = probe_audio(dir.write(name, "a note, not a recording\n" + text), AudioContainer::Unknown);
    ASSERT_FALSE(probed);
    EXPECT_EQ(core_error_message(probed.error()),
              "This audio format isn't supported yet: an unrecognised kind of file");
  }
}

// --- Damaged files ------------------------------------------------------------------------------------------------

TEST(ProbeFixtures, TruncatedWavReadsTheWholeFramesPresent) {
  auto probed = probe_fixture("wav_truncated.wav");
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  ASSERT_TRUE(probed->header);
  EXPECT_TRUE(probed->header->truncated);
  // The file ends 3 bytes into the next frame; ffprobe counts that partial frame (20,001), we do not.
  const auto present = generated_frames("wav_truncated.wav");
  EXPECT_EQ(probed->info.frames, present);
  const auto outcome = read_to_end(*probed->reader);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.frames, present);
}

TEST(ProbeFixtures, CorruptMp3FramesAreSkippedAndCounted) {
  auto probed = probe_fixture("mp3_corrupt.mp3");
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader);
  ASSERT_FALSE(outcome.error) << core_error_message(*outcome.error);
  // make-fixtures breaks exactly three frames; each is one packet of 1,152 frames that comes out as silence, so
  // the audio after it keeps its time and the file its length.
  EXPECT_EQ(outcome.damaged_blocks, 3u);
  EXPECT_EQ(outcome.frames, generated_frames("mp3_corrupt.mp3"));
}

TEST(ProbeFixtures, CutShortCompressedFilesEndEarlyWithoutCrashing) {
  for (const char* name : {"flac_truncated.flac", "mp3_truncated.mp3"}) {
    SCOPED_TRACE(name);
    auto probed = probe_fixture(name);
    ASSERT_TRUE(probed) << core_error_message(probed.error());
    const auto declared = generated_frames(name);
    // The length stands in the header at the start, which the cut leaves whole.
    EXPECT_EQ(probed->info.frames, declared);
    const auto outcome = read_to_end(*probed->reader);
    // Half of each file remains: its audio comes out, and the reading stops (with an error or not) short of the
    // declared length.
    EXPECT_GT(outcome.frames, declared / 3);
    EXPECT_LT(outcome.frames, declared);
  }
}

// A file that opened as a format we read and then can't be decoded further is damaged, and says so in our words;
// it is not a format we don't support.
TEST(ProbeFixtures, AStreamTheDecoderRefusesPartWayIsDamagedNotUnsupported) {
  test::TempDir dir;
  const auto failing = test::alac_failing_part_way(dir);
  ASSERT_FALSE(failing.empty());
  auto probed = probe_audio(failing, AudioContainer::M4a);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader);
  EXPECT_GT(outcome.frames, 0u);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->is<error::Decode>()) << core_error_message(*outcome.error);
  EXPECT_NE(core_error_message(*outcome.error).find("the audio is damaged part-way through"), std::string::npos)
      << core_error_message(*outcome.error);
}

// A refused stretch with good audio after it is damage like any other (a bad sector, a glitch in a copy): it comes
// out as silence, is counted, and the rest of the file is read in its time.
TEST(ProbeFixtures, AStretchTheDecoderRefusesWithGoodAudioAfterItIsSkippedAsDamage) {
  const auto clean = decode_with_our_reader("m4a_alac16.m4a");
  ASSERT_FALSE(clean.empty());
  test::TempDir dir;
  // A sixth of the audio, more than one of the file's packets, so that at least one starts inside it.
  const auto damaged = test::alac_overwritten(dir, 0.5, 0.5 + 1.0 / 6);
  ASSERT_FALSE(damaged.empty());
  auto probed = probe_audio(damaged, AudioContainer::M4a);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader, true);
  ASSERT_FALSE(outcome.error) << core_error_message(*outcome.error);
  EXPECT_GT(outcome.damaged_blocks, 0u);
  ASSERT_EQ(outcome.samples.size(), clean.size()) << "the audio after the damage keeps its time";
  const std::size_t last_quarter = clean.size() * 3 / 4;
  EXPECT_TRUE(std::equal(clean.begin() + static_cast<std::ptrdiff_t>(last_quarter), clean.end(),
                         outcome.samples.begin() + static_cast<std::ptrdiff_t>(last_quarter)));
}

// A chained Ogg file holds its links one after another; the container states the last one's length alone.
TEST(ProbeFixtures, AChainedOggStreamIsReadThroughEveryLink) {
  auto probed = probe_audio(fixture("ogg_chained.ogg"), AudioContainer::Ogg);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  EXPECT_FALSE(probed->length_declared) << "an Ogg stream's length is the last page's guess";
  const auto outcome = read_to_end(*probed->reader);
  EXPECT_FALSE(outcome.error) << core_error_message(*outcome.error);
  EXPECT_TRUE(outcome.block_sizes_consistent);
  // Both links of 44,100 frames; the first link's last block may come out whole.
  EXPECT_GE(outcome.frames, generated_frames("ogg_chained.ogg"));
  EXPECT_LE(outcome.frames, generated_frames("ogg_chained.ogg") + 2048);
}

// A link that turns mono at another rate would be dealt out as stereo pairs at the first link's speed: the reading
// stops there with the reason instead.
TEST(ProbeFixtures, AChainedOggStreamWhoseChannelsAndRateChangeIsRefusedWhereTheyChange) {
  auto probed = probe_audio(fixture("ogg_chained_mono.ogg"), AudioContainer::Ogg);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  const auto outcome = read_to_end(*probed->reader);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(core_error_message(*outcome.error),
            "Couldn't decode the audio: its channels or sample rate change part-way through (a chained stream), so "
            "it can't be read as one file");
  EXPECT_TRUE(outcome.block_sizes_consistent);
  EXPECT_EQ(probed->reader->channels(), 2U) << "every block given was the first link's two channels";
  EXPECT_GE(outcome.frames, 44100U - 2048);
  EXPECT_LE(outcome.frames, 44100U + 2048);
}

// Two ID3v2 tags one after the other, as taggers that don't read the first leave them: the length the encoder
// stated still counts, so a copy cut short is still found short.
TEST(ProbeFixtures, AnMp3BehindTwoTagsKeepsTheLengthItsEncoderStated) {
  const auto tag = [](std::size_t size) {
    std::string bytes = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) bytes.push_back(static_cast<char>((size >> shift) & 0x7F));
    return bytes + std::string(size, '\0');
  };
  std::ifstream in(fixture("mp3_truncated.mp3"), std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(audio.empty());
  const test::TempDir dir;
  // The second tag is longer than the stretch a reader looks through for the first frame.
  const auto tagged = dir.write("Tagged twice.mp3", tag(257) + tag(20000) + audio);
  auto probed = probe_audio(tagged, AudioContainer::Mp3);
  ASSERT_TRUE(probed) << core_error_message(probed.error());
  EXPECT_EQ(probed->info.frames, generated_frames("mp3_truncated.mp3"));
  EXPECT_TRUE(probed->length_declared);
}

// The manifest and these tests move together: a fixture without expectations here would go untested.
TEST(ProbeFixtures, EveryFixtureHasExpectations) {
  std::vector<std::string> covered = {
      "caf_s16.caf",     "opus.opus",           "archive.zip",       "empty.wav",       "wav_truncated.wav",
      "mp3_corrupt.mp3", "flac_truncated.flac", "mp3_truncated.mp3", "ogg_chained.ogg", "ogg_chained_mono.ogg",
      "mov_in24.mov",    "mov_sowt.mov",        "mp4_ac3.mp4"};
  for (const auto& c : kPlayable) {
    covered.emplace_back(c.name);
  }
  for (const auto& [name, entry] : manifest()) {
    EXPECT_NE(std::find(covered.begin(), covered.end(), name), covered.end()) << name << " has no expectations";
  }
  for (const auto& name : covered) {
    EXPECT_TRUE(manifest().contains(name)) << name << " is not in fixtures.tsv";
  }
}

}  // namespace
}  // namespace vorn::audio
