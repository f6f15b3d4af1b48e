/*
 * Builds small audio files from byte strings, writes them to a temporary directory and checks what
 * read_pcm_header makes of them. On success the tests compare fields such as data offset, length
 * and encoding; on failure they mostly compare the exact user-facing sentence. Nearly all cases
 * run through header_of and message_of, and the container is passed in rather than detected. WAV
 * and its 64-bit relatives come first, then Wave64 with builders of its own, then AIFF and AIFF-C.
 */
#include "core/audio/pcm.hpp"

#include <gtest/gtest.h>

#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audio {
namespace {

using namespace vorn::test;

// The directory object stays in scope until the header has been read. Taking the container
// separately lets a test read the same kind of bytes under another container, as the plain AIFF
// case with "sowt" does.
Result<PcmHeader> header_of(const std::string& bytes, AudioContainer container = AudioContainer::Wav) {
  TempDir dir;
  return read_pcm_header(dir.write("file", bytes), container);
}

// Success becomes "ok", so a header accepted by mistake shows up as a plain text mismatch against
// the expected sentence.
std::string message_of(const Result<PcmHeader>& r) { return r ? "ok" : core_error_message(r.error()); }

// Format tag 1, two channels, 44100 Hz, 4 bytes per frame, 16 bits. Data lengths used with it
// divide by 4 to give frames.
const std::string kFmt16Stereo = riff_chunk("fmt ", fmt_body(1, 2, 44100, 4, 16));

TEST(ReadPcmHeader, PlainWav) {
  const auto h = header_of(wav_file(kFmt16Stereo + riff_chunk("data", zeros(400))));
  ASSERT_TRUE(h) << message_of(h);
  // 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the data chunk's own header
  // make 44.
  EXPECT_EQ(h->data_offset, 44u);
  EXPECT_EQ(h->data_len, 400u);
  EXPECT_EQ(h->frames(), 100u);
  EXPECT_EQ(h->sample_rate, 44100u);
  EXPECT_EQ(h->channels, 2);
  EXPECT_EQ(h->bits_per_sample, 16);
  EXPECT_EQ(h->bytes_per_sample, 2);
  EXPECT_EQ(h->encoding, SampleEncoding::IntLittle);
  EXPECT_FALSE(h->truncated);
  EXPECT_FALSE(h->time_reference);
}

TEST(ReadPcmHeader, DataBeforeFormatIsSteppedOver) {
  // The LIST body has an odd length of 3, and RIFF chunks start on even offsets, so the walk has
  // to allow for a pad byte to land on the format chunk.
  const auto h = header_of(wav_file(riff_chunk("data", zeros(40)) + riff_chunk("LIST", "abc") + kFmt16Stereo));
  ASSERT_TRUE(h) << message_of(h);
  EXPECT_EQ(h->data_offset, 20u);
  EXPECT_EQ(h->data_len, 40u);
}

TEST(ReadPcmHeader, StreamingSizesTakeTheRestOfTheFile) {
  for (std::uint32_t size : {0u, 0xFFFFFFFFu}) {
    // 402 bytes after the header: rounded down to 100 whole frames
    const auto h = header_of(wav_file(kFmt16Stereo + riff_chunk_sized("data", size, zeros(402))));
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(h->data_len, 400u) << size;
    // Neither size counts as a promised length, so taking what is there is not a truncation.
    EXPECT_FALSE(h->truncated);
  }
  // Size 0 with nothing behind it is a valid, empty recording, not an error.
  const auto empty = header_of(wav_file(kFmt16Stereo + riff_chunk_sized("data", 0, "")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data_len, 0u);
}

TEST(ReadPcmHeader, Ds64SizeIsUsedAndClippedToTheFile) {
  const std::uint64_t six_gib = 6ull << 30;
  // The second 8-byte field is the data size. 6 GiB does not fit in 32 bits, so it can only be
  // stated here.
  const std::string ds64 = riff_chunk("ds64", le64(0) + le64(six_gib) + le64(0) + le32(0));
  for (auto [id, container] : {std::pair{"RF64", AudioContainer::Rf64}, std::pair{"BW64", AudioContainer::Bw64}}) {
    const auto h = header_of(
        riff_file("WAVE", ds64 + kFmt16Stereo + riff_chunk_sized("data", 0xFFFFFFFF, zeros(800)), id), container);
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(h->data_len, 800u);
    EXPECT_TRUE(h->truncated);  // it said 6 GiB
  }
  // a plain RIFF file with a ds64 chunk and a streaming data size takes the ds64 size too
  const std::string small_ds64 = riff_chunk("ds64", le64(0) + le64(200) + le64(0) + le32(0));
  const auto riff = header_of(wav_file(small_ds64 + kFmt16Stereo + riff_chunk_sized("data", 0xFFFFFFFF, zeros(800))));
  ASSERT_TRUE(riff) << message_of(riff);
  // The 200 from ds64 wins over the 800 bytes that the rest-of-file rule would give, and as those
  // 200 are present nothing is truncated.
  EXPECT_EQ(riff->data_len, 200u);
  EXPECT_FALSE(riff->truncated);
}

TEST(ReadPcmHeader, ExtensibleFormats) {
  struct Case {
    // The format always has two channels, so half of block_align is the width of one stored
    // sample: 6 gives 3 bytes, whatever the bit fields say.
    std::uint16_t sub_tag, block_align, bits, valid;
    SampleEncoding encoding;
    // The expected bits are the valid bits, or the declared bits if those are 0, or the container
    // width if both are 0, capped at that width. For {1, 4, 32, 0} the sample is 2 bytes wide, so
    // the declared 32 drops to 16.
    std::uint16_t bytes, expected_bits;
  };
  const Case cases[] = {
      {1, 6, 24, 24, SampleEncoding::IntLittle, 3, 24},
      {1, 6, 24, 20, SampleEncoding::IntLittle, 3, 20},
      {1, 8, 32, 24, SampleEncoding::IntLittle, 4, 24},
      {1, 6, 24, 0, SampleEncoding::IntLittle, 3, 24},  // valid bits 0: the declared bits
      {1, 6, 0, 0, SampleEncoding::IntLittle, 3, 24},   // nothing declared: the container width
      {1, 4, 32, 0, SampleEncoding::IntLittle, 2, 16},  // never more than the container holds
      {3, 8, 32, 32, SampleEncoding::FloatLittle, 4, 32},
  };
  for (const auto& c : cases) {
    const auto h = header_of(
        wav_file(riff_chunk("fmt ", extensible_fmt_body(c.sub_tag, 2, 48000, c.block_align, c.bits, c.valid)) +
                 riff_chunk("data", zeros(c.block_align * 10u))));
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(h->encoding, c.encoding);
    EXPECT_EQ(h->bytes_per_sample, c.bytes);
    EXPECT_EQ(h->bits_per_sample, c.expected_bits) << c.bits << "/" << c.valid;
  }
  // an extensible block cut below 40 bytes keeps the FFFE tag and is refused as compressed
  const auto shortened = header_of(
      wav_file(riff_chunk("fmt ", fmt_body(0xFFFE, 2, 48000, 4, 16) + le16(0)) + riff_chunk("data", zeros(8))));
  EXPECT_EQ(message_of(shortened), "This audio format isn't supported yet: compressed WAV (format code 0xFFFE)");
}

// Which speaker each channel feeds, where the block says; a mask naming more speakers than there are channels
// can't say it.
TEST(ReadPcmHeader, ExtensibleFormatsTellTheSpeakers) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::uint32_t mask;
    // The mask is kept while its set bits do not outnumber the channels. 0x3F has six bits, so it
    // stands for six channels but becomes 0 for two; 0x03 for four channels is kept although two
    // stay unnamed.
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"5.1", 6, 0x3F, 0x3F},
      {"2.1", 3, 0x0B, 0x0B},
      {"7.1", 8, 0x63F, 0x63F},
      {"none claimed", 6, 0, 0},
      {"fewer speakers than channels", 4, 0x03, 0x03},
      {"more speakers than channels", 2, 0x3F, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three bytes per 24-bit sample, so six channels give 18-byte frames; a mismatch would fail on
    // the frame size instead.
    const auto align = static_cast<std::uint16_t>(3 * c.channels);
    const auto h =
        header_of(wav_file(riff_chunk("fmt ", extensible_fmt_body(1, c.channels, 48000, align, 24, 24, c.mask)) +
                           riff_chunk("data", zeros(align * 10u))));
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(h->channel_mask, c.expected);
  }
  const auto plain = header_of(wav_file(kFmt16Stereo + riff_chunk("data", zeros(40))));
  ASSERT_TRUE(plain) << message_of(plain);
  EXPECT_EQ(plain->channel_mask, 0u);
}

TEST(ReadPcmHeader, BextTimeReference) {
  // The time reference sits at byte 338 and ends at 346; zeros fill the block up to its fixed 602
  // bytes. The value needs more than 32 bits, so a reader that took just the low half would fail.
  std::string bext = zeros(338) + le64(0x0000000112345678ull) + zeros(602 - 346);
  const auto h = header_of(wav_file(kFmt16Stereo + riff_chunk("bext", bext) + riff_chunk("data", zeros(4))));
  ASSERT_TRUE(h) << message_of(h);
  EXPECT_EQ(h->time_reference, 0x0000000112345678ull);
  // a short bext drops a time reference noted earlier
  const auto dropped = header_of(wav_file(riff_chunk("bext", bext) + riff_chunk("bext", zeros(100)) + kFmt16Stereo +
                                          riff_chunk("data", zeros(4))));
  ASSERT_TRUE(dropped);
  // The second block's 100 bytes end before offset 338, so the later block replaces the earlier
  // value even though it holds none.
  EXPECT_FALSE(dropped->time_reference);
}

TEST(ReadPcmHeader, TruncatedFileKeepsWholeFramesPresent) {
  // declares 10 s of 8 kHz mono 16-bit, holds 4 s and one odd byte
  const auto h = header_of(
      wav_file(riff_chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)) + riff_chunk_sized("data", 160000, zeros(64001))));
  ASSERT_TRUE(h) << message_of(h);
  EXPECT_TRUE(h->truncated);
  // 64001 bytes at 2 per frame leave 32000 whole frames, against the 80000 declared.
  EXPECT_EQ(h->frames(), 32000u);
}

TEST(ReadPcmHeader, MalformedWavHeaders) {
  struct Case {
    std::string name, bytes, sentence;
  };
  // A valid data chunk, so that rows using it fail because of their format block.
  const std::string data = riff_chunk("data", zeros(8));
  // Frame size 5 cannot be split over two channels, while 5 for one channel divides evenly and is
  // refused for its sample width instead. A format chunk that declares 14 bytes is "too short";
  // one that declares 16 but has 10 left in the file gets the sentence about the header ending
  // early.
  const Case cases[] = {
      {"short fmt", wav_file(riff_chunk("fmt ", zeros(14)) + data),
       "This file doesn't look like valid audio: the format block is too short"},
      {"no fmt", wav_file(data), "This file doesn't look like valid audio: there is no format block"},
      {"no data", wav_file(kFmt16Stereo), "This file doesn't look like valid audio: there is no audio data block"},
      {"no channels", wav_file(riff_chunk("fmt ", fmt_body(1, 0, 44100, 4, 16)) + data),
       "This file doesn't look like valid audio: the file says it has no channels"},
      {"rate zero", wav_file(riff_chunk("fmt ", fmt_body(1, 2, 0, 4, 16)) + data),
       "This file doesn't look like valid audio: the file says its sample rate is zero"},
      {"align zero", wav_file(riff_chunk("fmt ", fmt_body(1, 2, 44100, 0, 16)) + data),
       "This file doesn't look like valid audio: the frame size in the header is inconsistent"},
      {"align odd", wav_file(riff_chunk("fmt ", fmt_body(1, 2, 44100, 5, 16)) + data),
       "This file doesn't look like valid audio: the frame size in the header is inconsistent"},
      {"int too wide", wav_file(riff_chunk("fmt ", fmt_body(1, 1, 44100, 5, 40)) + data),
       "This file doesn't look like valid audio: the sample size in the header is unusual"},
      {"float of 3 bytes", wav_file(riff_chunk("fmt ", fmt_body(3, 1, 44100, 3, 24)) + data),
       "This file doesn't look like valid audio: the sample size in the header is unusual"},
      {"mpeg in wav", wav_file(riff_chunk("fmt ", fmt_body(0x55, 2, 44100, 4, 16)) + data),
       "This audio format isn't supported yet: compressed WAV (format code 0x0055)"},
      {"fmt cut by the end", wav_file(riff_chunk_sized("fmt ", 16, zeros(10))),
       "This file doesn't look like valid audio: the header ends before the audio starts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(header_of(c.bytes)), c.sentence) << c.name;
  }
}

TEST(ReadPcmHeader, ChunkWalkLimits) {
  // 100,001 tiny chunks before the format: the walk gives up first
  std::string many;
  // Each chunk is a bare 8-byte header, about 800 kB in total. A valid format chunk follows them,
  // so reporting it as absent shows that the count stopped the walk, not the end of the file.
  for (int i = 0; i < 100001; ++i) many += riff_chunk("junk", "");
  EXPECT_EQ(message_of(header_of(wav_file(many + kFmt16Stereo + riff_chunk("data", zeros(4))))),
            "This file doesn't look like valid audio: there is no format block");
  // a chunk whose size runs past the end ends the walk
  EXPECT_EQ(message_of(header_of(wav_file(riff_chunk_sized("junk", 0x7FFFFFF0, zeros(4)) + kFmt16Stereo))),
            "This file doesn't look like valid audio: there is no format block");
}

TEST(ReadPcmHeader, OtherContainersAreRefusedByName) {
  EXPECT_EQ(message_of(header_of("fLaC", AudioContainer::Flac)), "This audio format isn't supported yet: FLAC");
  // Even an empty file gets the unsupported-format sentence, so the container decides before the
  // bytes do.
  EXPECT_EQ(message_of(header_of("", AudioContainer::Unknown)), "This audio format isn't supported yet: Unknown");
}

TEST(ReadPcmHeader, MissingFileIsAnIoError) {
  TempDir dir;
  // Calls the reader directly, since header_of would create the file.
  const auto h = read_pcm_header(dir / "gone.wav", AudioContainer::Wav);
  ASSERT_FALSE(h);
  EXPECT_TRUE(h.error().is<error::Io>());
}

// Wave64 chunks have a 16-byte id, here the four characters plus twelve fixed bytes, and a 64-bit
// size that counts the 24-byte header too. A 36-byte body is therefore stored with size 60.
std::string wave64_chunk(std::string_view id, std::string_view body) {
  std::string s(id);
  s += bytes({0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
  s += le64(24 + body.size());
  s += body;
  // Pads to a multiple of 8 without counting the padding in the size: 60 bytes get 4 more. The
  // outer remainder turns 8 into 0 for a chunk that is already aligned.
  s += zeros((8 - s.size() % 8) % 8);
  return s;
}

std::string wave64_file(std::string_view chunks) {
  // The header is 16 + 8 + 16 = 40 bytes and is included in the stored size. The explicit length
  // 16 is needed because the ids are raw bytes, not terminated strings.
  return std::string(reinterpret_cast<const char*>(kWave64RiffGuid), 16) + le64(40 + chunks.size()) +
         std::string(reinterpret_cast<const char*>(kWave64WaveGuid), 16) + std::string(chunks);
}

TEST(ReadPcmHeader, Wave64) {
  const auto h =
      header_of(wave64_file(wave64_chunk("fmt ", fmt_body(3, 1, 96000, 4, 32)) + wave64_chunk("data", zeros(36))),
                AudioContainer::Wave64);
  ASSERT_TRUE(h) << message_of(h);
  EXPECT_EQ(h->encoding, SampleEncoding::FloatLittle);
  EXPECT_EQ(h->data_offset, 40u + 40u + 24u);
  // The 4 padding bytes after the samples are left out, which gives 9 whole frames.
  EXPECT_EQ(h->data_len, 36u);
  std::string damaged = wave64_file(wave64_chunk("fmt ", fmt_body(1, 1, 96000, 2, 16)));
  // Byte 30 lies in the second id, at bytes 24 to 39, so the start of the file still looks right.
  damaged[30] = 'x';
  EXPECT_EQ(message_of(header_of(damaged, AudioContainer::Wave64)),
            "This file doesn't look like valid audio: the Wave64 header is damaged");
}

TEST(ReadPcmHeader, AiffFamily) {
  const std::string samples = zeros(4 * 50);
  {
    // the format block after the samples is still found
    const auto h = header_of(
        aiff_file(aiff_chunk("SSND", ssnd_body(samples, 4)) + aiff_chunk("COMM", comm_body(2, 50, 16, 44100))),
        AudioContainer::Aiff);
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(h->encoding, SampleEncoding::IntBig);
    EXPECT_EQ(h->sample_rate, 44100u);
    // FORM header, chunk header, the two 4-byte SSND fields, then the 4 bytes of offset that those
    // fields announce before the first sample.
    EXPECT_EQ(h->data_offset, 12u + 8u + 8u + 4u);
    EXPECT_EQ(h->data_len, 200u);
    EXPECT_FALSE(h->truncated);
  }
  struct Compression {
    std::string type;
    SampleEncoding encoding;
    // For fl32 and FL64 the compression type sets the width: the COMM block says 16 bits in every
    // row, yet 32 and 64 are expected.
    std::uint16_t bits, bytes;
  };
  for (const auto& c :
       {Compression{"sowt", SampleEncoding::IntLittle, 16, 2}, Compression{"twos", SampleEncoding::IntBig, 16, 2},
        Compression{"fl32", SampleEncoding::FloatBig, 32, 4}, Compression{"FL64", SampleEncoding::FloatBig, 64, 8}}) {
    // 80 bytes hold the ten frames even at 8 bytes per sample, so no row runs short of data.
    const auto h = header_of(
        aiff_file(aiff_chunk("COMM", comm_body(1, 10, 16, 48000, c.type)) + aiff_chunk("SSND", ssnd_body(zeros(80))),
                  "AIFC"),
        AudioContainer::Aifc);
    ASSERT_TRUE(h) << c.type << ": " << message_of(h);
    EXPECT_EQ(h->encoding, c.encoding) << c.type;
    EXPECT_EQ(h->bits_per_sample, c.bits) << c.type;
    EXPECT_EQ(h->bytes_per_sample, c.bytes) << c.type;
  }
  // the same compression words in plain AIFF are not read: it is always "NONE" there
  const auto plain = header_of(
      aiff_file(aiff_chunk("COMM", comm_body(1, 10, 16, 48000, "sowt")) + aiff_chunk("SSND", ssnd_body(zeros(20)))),
      AudioContainer::Aiff);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->encoding, SampleEncoding::IntBig);
}

TEST(ReadPcmHeader, AiffTruncation) {
  // the samples are the last chunk and hold fewer bytes than the frames need: truncated, kept as far as the file goes
  const auto last =
      header_of(aiff_file(aiff_chunk("COMM", comm_body(1, 100, 16, 8000)) + aiff_chunk("SSND", ssnd_body(zeros(120)))),
                AudioContainer::Aiff);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->truncated);
  EXPECT_EQ(last->data_len, 120u);
  // with a chunk after the samples, only the chunk's own bytes are taken
  const auto followed = header_of(aiff_file(aiff_chunk("COMM", comm_body(1, 100, 16, 8000)) +
                                            aiff_chunk("SSND", ssnd_body(zeros(120))) + aiff_chunk("ANNO", zeros(400))),
                                  AudioContainer::Aiff);
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->truncated);
  // The 100 frames need 200 bytes. The ANNO chunk could supply the missing 80, so a reader that
  // clipped at the end of the file would return them as sound.
  EXPECT_EQ(followed->data_len, 120u);
}

TEST(ReadPcmHeader, MalformedAiffHeaders) {
  struct Case {
    std::string name, bytes, sentence;
  };
  const std::string ssnd = aiff_chunk("SSND", ssnd_body(zeros(8)));
  // The limits sit close to the refused values: COMM needs 18 bytes and gets 16, SSND needs 8
  // bytes for its two fields and gets 6, and 33 bits is one more than 32. A zero rate gets the
  // same sentence as one that is too high, unlike in WAV, where it has its own.
  const Case cases[] = {
      {"short COMM", aiff_file(aiff_chunk("COMM", zeros(16)) + ssnd),
       "This file doesn't look like valid audio: the format block is too short"},
      {"no COMM", aiff_file(ssnd), "This file doesn't look like valid audio: there is no format block"},
      {"no SSND", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 16, 8000))),
       "This file doesn't look like valid audio: there is no audio data block"},
      {"short SSND", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 16, 8000)) + aiff_chunk("SSND", zeros(6))),
       "This file doesn't look like valid audio: the audio data block is damaged"},
      {"no channels", aiff_file(aiff_chunk("COMM", comm_body(0, 4, 16, 8000)) + ssnd),
       "This file doesn't look like valid audio: the file says it has no channels"},
      {"rate zero", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 16, 0)) + ssnd),
       "This file doesn't look like valid audio: the sample rate in the header is invalid"},
      {"rate too high", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 16, 20000000)) + ssnd),
       "This file doesn't look like valid audio: the sample rate in the header is invalid"},
      {"zero bits", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 0, 8000)) + ssnd),
       "This file doesn't look like valid audio: the sample size in the header is unusual"},
      {"33 bits", aiff_file(aiff_chunk("COMM", comm_body(1, 4, 33, 8000)) + ssnd),
       "This file doesn't look like valid audio: the sample size in the header is unusual"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(header_of(c.bytes, AudioContainer::Aiff)), c.sentence) << c.name;
  }
  // "Fl32" is refused although "fl32" is accepted, so the type is matched by exact spelling. The
  // loop variable is a std::string because the expected sentence is joined from it with +.
  for (const std::string type : {"ima4", "alaw", "Fl32"}) {
    EXPECT_EQ(message_of(header_of(aiff_file(aiff_chunk("COMM", comm_body(1, 4, 16, 8000, type)) + ssnd, "AIFC"),
                                   AudioContainer::Aifc)),
              "This audio format isn't supported yet: compressed AIFF-C (" + type + ")");
  }
}

}  // namespace
}  // namespace vorn::audio
