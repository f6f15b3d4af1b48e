/*
 * Tests the probe step that turns a file path and a container kind into audio facts plus a sample
 * reader, or into an error with a user-facing sentence. The tests build small audio files from
 * bytes, write them to a temporary directory, call probe_audio and then compare the facts, the
 * decoded floats or the exact error text. Probing comes first and reading second, so one test can
 * shrink a file between the two. The last test covers the nesting of the quiet-panics scope.
 */
#include "core/audio/probe.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core/audio/sniff.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audio {
namespace {

using namespace vorn::test;

// Success becomes "ok", so a refusal test whose file is wrongly accepted fails with a readable
// mismatch instead of touching an error that isn't there.
std::string message_of(const Result<ProbedAudio>& r) { return r ? "ok" : core_error_message(r.error()); }

// Drains the reader until it reports 0 frames. Each count is in frames, while the block holds
// interleaved samples, so a stereo block is twice as long as its count. The closing 0 is not added
// to `blocks`. A failed read marks the test failed and returns the samples gathered so far.
std::vector<float> read_all(SampleReader& reader, std::vector<std::size_t>* blocks = nullptr) {
  std::vector<float> all, block;
  for (;;) {
    auto n = reader.read_block(block);
    EXPECT_TRUE(n) << core_error_message(n.error());
    // The error check must come first: the count may be dereferenced only when the read succeeded.
    if (!n || *n == 0) break;
    if (blocks) blocks->push_back(*n);
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

// Writes the bytes to a file, probes it and decodes it whole. `dir` is declared before `probed`,
// so it is destroyed after the reader that may still have the file open. A refused file gives an
// empty vector, which the callers' size checks then catch.
std::vector<float> decode_wav(const std::string& bytes, AudioContainer container = AudioContainer::Wav) {
  TempDir dir;
  auto probed = probe_audio(dir.write("f", bytes), container);
  EXPECT_TRUE(probed) << message_of(probed);
  if (!probed) return {};
  return read_all(*probed->reader);
}

// Copies the bit pattern instead of converting the value, so infinities come through unchanged:
// 0.25f is 0x3E800000 and is stored as 00 00 80 3E.
std::string float_bytes_le(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return le32(u);
}
// The high word goes first, so 0.1 (0x3FB999999999999A) is stored as 3F B9 99 99 99 99 99 9A.
std::string double_bytes_be(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return be32(static_cast<std::uint32_t>(u >> 32)) + be32(static_cast<std::uint32_t>(u));
}

// Every encoding, byte pattern by byte pattern, to the exact float the reader must give.
TEST(NativeReader, BytePatternsToFloats) {
  struct Case {
    std::string name;
    std::string file;
    AudioContainer container;
    std::vector<float> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Signed integers are divided by 2^(bits - 1), which makes the lowest value exactly -1 and
  // leaves the highest just under 1. Unsigned 8-bit is centred on 128 first: 64 gives (64 - 128) /
  // 128 = -0.5. The 12-bit case scales by its 16-bit container: 0x7FF0 is 32752, divided by 32768.
  const Case cases[] = {
      {"u8", pcm_wav(1, 1, 8000, 1, bytes({0, 128, 255, 64})), AudioContainer::Wav, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
      {"s16",
       pcm_wav(1, 1, 8000, 2, bytes({0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00})),
       AudioContainer::Wav,
       {-1.0f, 32767.0f / 32768, -1.0f / 32768, 1.0f / 32768}},
      {"s24",
       pcm_wav(1, 1, 8000, 3, bytes({0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40})),
       AudioContainer::Wav,
       {-1.0f, 8388607.0f / 8388608, -1.0f / 8388608, 0.5f}},
      {"s32",
       pcm_wav(1, 1, 8000, 4, le32(0x80000000u) + le32(0x7FFFFFFFu) + le32(0xFFFFFFFFu)),
       AudioContainer::Wav,
       {-1.0f, 1.0f /* 2^31-1 rounds to 2^31 in float */, -1.0f / 2147483648.0f}},
      {"f32",
       pcm_wav(3, 1, 8000, 4, float_bytes_le(0.25f) + float_bytes_le(-2.5f) + float_bytes_le(inf)),
       AudioContainer::Wav,
       {0.25f, -2.5f, inf}},
      {"f64",
       pcm_wav(3, 1, 8000, 8, le64(0x3FD0000000000000ull) + le64(0xC004000000000000ull)),
       AudioContainer::Wav,
       {0.25f, -2.5f}},
      {"aiff s16 big",
       aiff_file(aiff_chunk("COMM", comm_body(1, 2, 16, 8000)) +
                 aiff_chunk("SSND", ssnd_body(bytes({0x80, 0x00, 0x40, 0x00})))),
       AudioContainer::Aiff,
       {-1.0f, 0.5f}},
      {"aiff s24 big",
       aiff_file(aiff_chunk("COMM", comm_body(1, 1, 24, 8000)) +
                 aiff_chunk("SSND", ssnd_body(bytes({0xC0, 0x00, 0x00})))),
       AudioContainer::Aiff,
       {-0.5f}},
      {"aifc sowt",
       aiff_file(aiff_chunk("COMM", comm_body(1, 2, 16, 8000, "sowt")) +
                     aiff_chunk("SSND", ssnd_body(bytes({0x00, 0x80, 0x00, 0x40}))),
                 "AIFC"),
       AudioContainer::Aifc,
       {-1.0f, 0.5f}},
      {"aifc fl64",
       aiff_file(
           aiff_chunk("COMM", comm_body(1, 1, 64, 8000, "fl64")) + aiff_chunk("SSND", ssnd_body(double_bytes_be(0.1))),
           "AIFC"),
       AudioContainer::Aifc,
       {static_cast<float>(0.1)}},
      {"aiff 12-bit in 2 bytes",
       aiff_file(aiff_chunk("COMM", comm_body(1, 1, 12, 8000)) + aiff_chunk("SSND", ssnd_body(bytes({0x7F, 0xF0})))),
       AudioContainer::Aiff,
       {32752.0f / 32768}},
  };
  for (const auto& c : cases) {
    const auto got = decode_wav(c.file, c.container);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Exact comparison is fair here: the divisors are powers of two, so samples of up to 24 bits
      // lose nothing in a float.
      EXPECT_EQ(got[i], c.expected[i]) << c.name << " sample " << i;
    }
  }
  // NaN is kept out of the table because it never equals itself, so the exact comparison above
  // would fail on a right answer.
  const auto nan = decode_wav(pcm_wav(3, 1, 8000, 4, le32(0x7FC00000u)));
  ASSERT_EQ(nan.size(), 1u);
  EXPECT_TRUE(std::isnan(nan[0]));
}

// 0x40000000 is 2^30, and divided by 2^31 gives 0.5. Scaling by the 24 valid bits instead would
// divide by 2^23 and give 128.
TEST(NativeReader, TwentyFourBitsInFourByteContainersScaleByTheContainer) {
  // extensible, valid bits 24, left-justified in 32: full scale stays full scale
  const std::string file =
      wav_file(riff_chunk("fmt ", extensible_fmt_body(1, 1, 48000, 4, 32, 24)) + riff_chunk("data", le32(0x40000000u)));
  const auto got = decode_wav(file);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 0.5f);
}

TEST(NativeReader, BlocksOfAtMost16384Frames) {
  TempDir dir;
  // Four bytes make one stereo 16-bit frame, so this is one second of silence. 44100 frames split
  // into 16384 + 16384 + 11332.
  const auto path = dir.write("s.wav", pcm_wav(1, 2, 44100, 2, zeros(44100 * 4)));
  auto probed = probe_audio(path, AudioContainer::Wav);
  ASSERT_TRUE(probed) << message_of(probed);
  EXPECT_EQ(probed->info.codec, "16-bit PCM");
  EXPECT_EQ(probed->info.sample_format, SampleFormatKind::Int);
  EXPECT_EQ(probed->info.frames, 44100u);
  EXPECT_EQ(probed->info.duration_secs, 1.0);
  EXPECT_EQ(probed->reader->channels(), 2u);
  std::vector<std::size_t> blocks;
  read_all(*probed->reader, &blocks);
  EXPECT_EQ(blocks, (std::vector<std::size_t>{16384, 16384, 11332}));
  std::vector<float> block;
  EXPECT_EQ(probed->reader->read_block(block), 0u);  // stays at the end
  EXPECT_EQ(probed->reader->damaged_blocks(), 0u);
}

TEST(NativeReader, TruncatedFileEndsWhereTheFileEnds) {
  TempDir dir;
  // The data chunk claims 80000 bytes, or 40000 frames, but 1001 are present. The frame count must
  // follow the bytes present: 1001 / 2 gives 500 whole frames.
  const auto path = dir.write("t.wav", wav_file(riff_chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)) +
                                                riff_chunk_sized("data", 80000, zeros(1001))));
  auto probed = probe_audio(path, AudioContainer::Wav);
  ASSERT_TRUE(probed) << message_of(probed);
  ASSERT_TRUE(probed->header);
  EXPECT_TRUE(probed->header->truncated);
  EXPECT_EQ(probed->info.frames, 500u);
  EXPECT_EQ(read_all(*probed->reader).size(), 500u);
}

TEST(NativeReader, FileCutWhileReadingEndsEarlyWithoutError) {
  TempDir dir;
  const auto path = dir.write("shrinks.wav", pcm_wav(1, 1, 8000, 2, zeros(8000 * 2 * 4)));
  auto probed = probe_audio(path, AudioContainer::Wav);
  ASSERT_TRUE(probed);
  // The probe has already seen 32000 frames, so the reader must cope with a count that no longer
  // holds. 44 is the size of the headers before the samples: 12 for RIFF, 24 for the format chunk
  // and 8 for the data chunk's own header.
  std::filesystem::resize_file(path, 44 + 3001);
  // 1,500 whole frames remain; the odd byte of a broken frame is dropped
  EXPECT_EQ(read_all(*probed->reader).size(), 1500u);
}

TEST(ProbeAudio, InfoOfTheNativeFamilies) {
  TempDir dir;
  // The 64-bit time reference sits after 338 bytes of other fields. Its value is a sample count,
  // here one hour at 48000 Hz.
  const std::string bext = zeros(338) + le64(48000ull * 3600) + zeros(256);
  auto wav = probe_audio(dir.write("b.wav", wav_file(riff_chunk("fmt ", fmt_body(3, 2, 48000, 8, 32)) +
                                                     riff_chunk("bext", bext) + riff_chunk("data", zeros(8 * 480)))),
                         AudioContainer::Wav);
  ASSERT_TRUE(wav) << message_of(wav);
  EXPECT_EQ(wav->info.codec, "32-bit float PCM");
  EXPECT_EQ(wav->info.sample_format, SampleFormatKind::Float);
  EXPECT_EQ(wav->info.frames, 480u);
  EXPECT_DOUBLE_EQ(*wav->info.duration_secs, 0.01);
  EXPECT_EQ(wav->info.time_reference, 48000ull * 3600);
  EXPECT_EQ(sample_format_name(*wav->info.sample_format), "float");
}

// Two outcomes are kept apart: an impossible channel count or sample rate refuses the file, while
// an implausible length or bit depth is cleared and the remaining facts survive.
TEST(ProbeAudio, ImpossibleFactsAreRefusedOrDropped) {
  TempDir dir;
  EXPECT_EQ(
      message_of(probe_audio(dir.write("c.wav", pcm_wav(1, 100, 44100, 2, zeros(200))), AudioContainer::Wav)),
      "This file doesn't look like valid audio: its header says it has 100 channels: the file is probably damaged");
  EXPECT_EQ(
      message_of(probe_audio(dir.write("r.wav", pcm_wav(1, 1, 2000000, 2, zeros(20))), AudioContainer::Wav)),
      "This file doesn't look like valid audio: its header says it plays at 2000000 Hz, which no real audio does: the "
      "file is probably damaged");

  // Fifty hours is too long to be believed, so frames and duration are cleared together and the
  // sample rate stays.
  AudioInfo long_mp3{"MP3",       44100,       2, std::nullopt, SampleFormatKind::Compressed, 44100ull * 3600 * 50,
                     3600.0 * 50, std::nullopt};
  auto kept = validate_audio_info(long_mp3);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->frames);
  EXPECT_FALSE(kept->duration_secs);
  EXPECT_EQ(kept->sample_rate, 44100u);
  // A bad bit depth says nothing about the length, so the 10 frames must survive.
  AudioInfo odd_bits{"FLAC", 44100, 2, 80, SampleFormatKind::Int, 10, 10.0 / 44100, std::nullopt};
  auto dropped = validate_audio_info(odd_bits);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->bits_per_sample);
  EXPECT_EQ(dropped->frames, 10u);
  // The frame count looks fine by itself, but a NaN duration takes it down too.
  AudioInfo nan_length{"MP3", 44100, 2, std::nullopt, std::nullopt, 10, std::nan(""), std::nullopt};
  EXPECT_FALSE(validate_audio_info(nan_length)->frames);
}

// A FLAC stream header with one metadata block of the given type and body.
std::string flac_with_block(int type, const std::string& body, int declared_len = -1) {
  // A negative declared length means the body's true size; any other value lets the block header
  // lie about it.
  const int len = declared_len < 0 ? static_cast<int>(body.size()) : declared_len;
  std::string streaminfo = zeros(34);
  // 0x80 marks the last metadata block and shares its byte with the type. The length follows as
  // three bytes, high byte first: 100000 is written as 01 86 A0.
  return "fLaC" + bytes({0x00, 0, 0, 34}) + streaminfo +
         bytes({0x80 | type, (len >> 16) & 0xFF, (len >> 8) & 0xFF, len & 0xFF}) + body;
}

// `data_len` is what the picture claims and `data_present` is what is written, so the two can
// disagree. The mime and description texts are written at their full claimed length, which is why
// the case with a huge mime length builds its body by hand.
std::string picture_body(std::uint32_t mime_len, std::uint32_t desc_len, std::uint32_t data_len,
                         std::size_t data_present) {
  return be32(3) + be32(mime_len) + std::string(mime_len, 'm') + be32(desc_len) + std::string(desc_len, 'd') + be32(1) +
         be32(1) + be32(24) + be32(0) + be32(data_len) + zeros(data_present);
}

TEST(ProbeAudio, DamagedFlacMetadataIsRefusedBeforeDecoding) {
  TempDir dir;
  const std::string tags =
      "This file doesn't look like valid audio: its tag information is damaged (it claims more than the file holds)";
  struct Case {
    std::string name, bytes, sentence;
  };
  // Each case claims more than its block or file holds, at a different depth: 5000 picture bytes
  // against 10, a million comments against one, a tag of 2^28 - 1 bytes against four. A cut block
  // header and an overlong ID3 tag have their own sentences.
  const Case cases[] = {
      {"picture data longer than the block", flac_with_block(6, picture_body(9, 0, 5000, 10)), tags},
      {"picture mime past the block", flac_with_block(6, be32(3) + be32(0xFFFFFFF0u) + zeros(8)), tags},
      {"vorbis vendor past the block", flac_with_block(4, le32(1000) + zeros(4)), tags},
      {"vorbis comment count too big", flac_with_block(4, le32(0) + le32(1000000) + le32(2) + "ab"), tags},
      {"last block past the end", flac_with_block(1, zeros(10), 100000), tags},
      {"block header cut", "fLaC" + bytes({0x00, 0, 0, 34}) + zeros(34) + bytes({0x01, 0}),
       "This file doesn't look like valid audio: its header is damaged (it claims more than the file holds)"},
      {"id3 tag past the end", "ID3" + bytes({4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + "fLaC",
       "This file doesn't look like valid audio: its ID3 tag is damaged (it claims more than the file holds)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(probe_audio(dir.write("x.flac", c.bytes), AudioContainer::Flac)), c.sentence) << c.name;
  }
}

TEST(ProbeAudio, RefusedContainers) {
  TempDir dir;
  EXPECT_EQ(message_of(probe_audio(dir.write("a.caf", "caff" + zeros(60)), AudioContainer::Caf)),
            "This audio format isn't supported yet: Core Audio Format (CAF)");
  // The caller says Ogg, which is not refused as such; the OpusHead marker inside the page decides
  // the outcome.
  const std::string opus_page = "OggS" + zeros(24) + "OpusHead" + zeros(11);
  EXPECT_EQ(message_of(probe_audio(dir.write("a.opus", opus_page), AudioContainer::Ogg)),
            "This audio format isn't supported yet: Opus audio");
  const auto zip = probe_audio(dir.write("a.zip", bytes({0x50, 0x4B, 0x05, 0x06}) + zeros(18)), AudioContainer::Zip);
  ASSERT_FALSE(zip);
  EXPECT_TRUE(zip.error().is<error::UnsupportedFormat>()) << message_of(zip);
  // The .mp3 name must not count as evidence: plain text is still an unsupported format.
  const auto text = probe_audio(dir.write("notes.mp3", "just some words, not audio at all\n"), AudioContainer::Unknown);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().is<error::UnsupportedFormat>()) << message_of(text);
  const auto empty = probe_audio(dir.write("empty.mp3", ""), AudioContainer::Unknown);
  EXPECT_FALSE(empty);
}

// Whichever reader a container leads to (our own PCM reader or the library's, through our reads), a pipe at the
// path is refused at once, never waited on.
TEST(ProbeAudio, APipeIsRefusedByEveryReader) {
  TempDir dir;
  const LonelyPipe pipe(dir / "Kick.wav");
  for (const AudioContainer container : {AudioContainer::Wav, AudioContainer::Aiff, AudioContainer::Flac,
                                         AudioContainer::Mp3, AudioContainer::M4a, AudioContainer::Unknown}) {
    SCOPED_TRACE(std::string(container_display_name(container)));
    // Opening a pipe for reading normally blocks until a writer appears, so the call runs under a
    // time limit and a regression shows up as a failure, not a hung test run.
    EXPECT_EQ(
        ends_within(std::chrono::seconds(10), {&pipe}, [&] { return message_of(probe_audio(pipe.path(), container)); }),
        pipe.path().string() + " isn't a regular file, so Vorn doesn't read it.");
  }
  // Sniffing opens the path by itself, ahead of a probe, so it needs the same refusal.
  const auto sniffed = ends_within(std::chrono::seconds(10), {&pipe}, [&] { return sniff_container(pipe.path()); });
  ASSERT_FALSE(sniffed);
  EXPECT_TRUE(sniffed.error().is<error::NotAFile>());
}

TEST(QuietPanics, ScopeRestoresThePreviousValue) {
  EXPECT_FALSE(quiet_panics());
  {
    QuietPanicsScope outer;
    EXPECT_TRUE(quiet_panics());
    {
      QuietPanicsScope inner;
      EXPECT_TRUE(quiet_panics());
    }
    // This check tells restoring from clearing: an inner scope that simply reset the flag to false
    // on exit would fail here.
    EXPECT_TRUE(quiet_panics());
  }
  EXPECT_FALSE(quiet_panics());
}

}  // namespace
}  // namespace vorn::audio
