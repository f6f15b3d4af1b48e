/*
 * Checks that samples handed to WavWriter end up as the expected bytes, sizes and header fields.
 * Many tests call write_wav, which creates a writer, writes one block and finishes it, and then
 * read fields back at fixed offsets with the little-endian helpers. Others call quantise_sample
 * directly to pin rounding and clipping, and one sends several formats through the project's own
 * reader, ffprobe and sox. A lowered RF64 limit lets the switch to 64-bit sizes be tested with
 * small files.
 */
#include "core/audio/wav_writer.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/audio/probe.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::audio {
namespace {

using namespace vorn::test;

// Each byte goes through uint8_t first, because a plain char may be signed and would spread its
// sign over the higher bits. The top byte is made unsigned 32-bit before the shift by 24, which
// could overflow an int. The four bytes from at onwards must lie inside the string.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
         (static_cast<std::uint8_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
// The low half comes first. The high half is widened before the shift, since shifting a 32-bit
// value by 32 is undefined.
std::uint64_t u64_at(const std::string& b, std::size_t at) {
  return u32_at(b, at) | (std::uint64_t{u32_at(b, at + 4)} << 32);
}

// Uses EXPECT throughout, as gtest's ASSERT macros can't be used in a function that returns a
// value. The default limit of 2^32 is the first size that a 32-bit field can't hold.
std::filesystem::path write_wav(const TempDir& dir, const std::string& name, WavSpec spec,
                                const std::vector<float>& samples, std::uint64_t rf64_threshold = 1ull << 32) {
  const auto path = dir / name;
  auto writer = WavWriter::create(path, std::move(spec));
  EXPECT_TRUE(writer);
  writer->set_rf64_threshold_for_test(rf64_threshold);
  EXPECT_TRUE(writer->write(samples));
  // finish() is called on an rvalue and uses up the writer; the path is returned after it, so that
  // callers read a complete file.
  auto frames = std::move(*writer).finish();
  // error() is evaluated only when the check fails, because gtest puts the streamed text in the
  // failure branch.
  EXPECT_TRUE(frames) << core_error_message(frames.error());
  return path;
}

// Dither, description and time reference keep WavSpec's defaults; tests that need them set them on
// the returned copy.
WavSpec spec_of(SampleFormat format, std::uint16_t channels, std::uint32_t rate = 48000) {
  WavSpec spec;
  spec.format = format;
  spec.channels = channels;
  spec.sample_rate = rate;
  return spec;
}

TEST(WavWriter, HeaderLayout) {
  TempDir dir;
  // 20 samples in two channels are 10 frames of 6 bytes, so the data takes 60 bytes, and 48000 * 6
  // gives the 288000 bytes per second. The chunks start at 12 (JUNK), 48 (bext), 658 (fmt) and 682
  // (data), with the samples at 690.
  const auto stereo = slurp(write_wav(dir, "s.wav", spec_of(SampleFormat::I24, 2), std::vector<float>(20, 0.0f)));
  EXPECT_EQ(stereo.substr(0, 4), "RIFF");
  EXPECT_EQ(stereo.substr(8, 8), std::string("WAVEJUNK"));
  // 28 bytes is the size of a ds64 body, so the switch to RF64 can take over this chunk's place
  // without moving a later offset.
  EXPECT_EQ(u32_at(stereo, 16), 28u);
  EXPECT_EQ(stereo.substr(48, 4), "bext");
  EXPECT_EQ(u32_at(stereo, 52), 602u);
  // The originator follows the 256-byte description. The explicit length of 5 keeps the zero byte,
  // which the conversion from a plain literal would drop.
  EXPECT_EQ(stereo.substr(56 + 256, 5), std::string("Vorn\0", 5));
  EXPECT_EQ(u16_at(stereo, 56 + 346), 1);  // bext version
  EXPECT_EQ(stereo.substr(658, 4), "fmt ");
  EXPECT_EQ(u32_at(stereo, 662), 16u);
  EXPECT_EQ(u16_at(stereo, 666), 1);        // PCM
  EXPECT_EQ(u16_at(stereo, 668), 2);        // channels
  EXPECT_EQ(u32_at(stereo, 670), 48000u);   // rate
  EXPECT_EQ(u32_at(stereo, 674), 288000u);  // bytes per second
  EXPECT_EQ(u16_at(stereo, 678), 6);        // block align
  EXPECT_EQ(u16_at(stereo, 680), 24);       // bits
  EXPECT_EQ(stereo.substr(682, 4), "data");
  EXPECT_EQ(u32_at(stereo, 686), 60u);
  EXPECT_EQ(stereo.size(), 690u + 60u);
  // The RIFF size leaves out the first eight bytes: 750 - 8 = 742.
  EXPECT_EQ(u32_at(stereo, 4), stereo.size() - 8);

  // Six channels need the extensible fmt chunk of 40 bytes instead of 16, which moves the samples
  // from 690 to 714. One frame of six floats is 24 bytes.
  const auto six = slurp(write_wav(dir, "6.wav", spec_of(SampleFormat::F32, 6), std::vector<float>(6, 0.0f)));
  EXPECT_EQ(u32_at(six, 662), 40u);
  // 0xFFFE marks the extensible form, so the real sample type is found in the sub-format further
  // on. The zero channel mask assigns no speaker positions.
  EXPECT_EQ(u16_at(six, 666), 0xFFFE);
  EXPECT_EQ(u16_at(six, 666 + 18), 32);  // valid bits
  EXPECT_EQ(u32_at(six, 666 + 20), 0u);  // channel mask
  EXPECT_EQ(u16_at(six, 666 + 24), 3);   // float sub-format
  EXPECT_EQ(six.substr(706, 4), "data");
  EXPECT_EQ(six.size(), 714u + 24u);
}

TEST(WavWriter, OddDataGetsAPadByteAndEmptyFilesAreWhole) {
  TempDir dir;
  // Three mono 24-bit samples are 9 bytes, and the pad byte brings the file to 690 + 9 + 1 = 700.
  // The RIFF size counts the pad (692) but the data size doesn't (9).
  const auto odd = slurp(write_wav(dir, "odd.wav", spec_of(SampleFormat::I24, 1), {0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(u32_at(odd, 686), 9u);
  EXPECT_EQ(u32_at(odd, 4), 692u);
  EXPECT_EQ(odd.size(), 700u);
  EXPECT_EQ(odd.back(), '\0');
  // With no samples the file is the 690-byte header alone, and its sizes still have to be filled
  // in.
  const auto empty = slurp(write_wav(dir, "empty.wav", spec_of(SampleFormat::I16, 2), {}));
  EXPECT_EQ(u32_at(empty, 686), 0u);
  EXPECT_EQ(u32_at(empty, 4), 682u);
  EXPECT_EQ(empty.size(), 690u);
}

TEST(WavWriter, Quantising) {
  struct Case {
    float in;
    SampleFormat format;
    std::int32_t out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Expected values are the input times 32768 or 8388608, rounded and then clamped. For I16, 1.0
  // gives 32768 and is held to 32767, while -1.0 fits exactly as -32768. NaN becomes 0.
  const Case cases[] = {
      {1.0f, SampleFormat::I16, 32767},       {-1.0f, SampleFormat::I16, -32768},
      {0.5f, SampleFormat::I16, 16384},       {nan, SampleFormat::I16, 0},
      {2.0f, SampleFormat::I16, 32767},       {-INFINITY, SampleFormat::I16, -32768},
      {0.5f / 32768, SampleFormat::I16, 1},   {-0.5f / 32768, SampleFormat::I16, -1},
      {0.49f / 32768, SampleFormat::I16, 0},  {1.0f, SampleFormat::I24, 8388607},
      {-1.0f, SampleFormat::I24, -8388608},   {0.25f, SampleFormat::I24, 2097152},
      {1.5f / 8388608, SampleFormat::I24, 2}, {nan, SampleFormat::I24, 0},
  };
  for (const auto& c : cases) {
    // Starting from the same state, no case can depend on the ones before it.
    std::uint32_t state = 0x9E3779B9u;
    EXPECT_EQ(quantise_sample(c.in, c.format, false, state), c.out) << c.in << " " << sample_format_name(c.format);
  }
}

TEST(WavWriter, QuantisingRoundsHalvesAwayFromZeroEverywhere) {
  // halves, near-halves and random values across (and beyond) full scale, against the textbook rule
  std::mt19937 random(7);
  // The fixed seed above makes a failing value come back on the next run with the same standard
  // library.
  std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
  for (auto format : {SampleFormat::I16, SampleFormat::I24}) {
    const float scale = format == SampleFormat::I16 ? 32768.0f : 8388608.0f;
    const float high = scale - 1.0f;
    std::vector<float> values;
    // For I16, k = 0 gives half a step, which has to become 1, and k = -1 gives minus half a step,
    // which has to become -1.
    for (int k = -300; k <= 300; ++k) {
      const float half = (static_cast<float>(k) + 0.5f) / scale;
      // nextafter moves by a single representable float. The value just under half a step must
      // give 0, though adding 0.5 in float arithmetic would round the sum up to 1.
      values.insert(values.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f)});
    }
    for (int i = 0; i < 100000; ++i) values.push_back(wide(random));
    for (const float v : values) {
      // The scale is a power of two, so v * scale is exact and round() sees the true value. Both
      // limits are exact floats too, even 8388607.
      const float expected = std::clamp(std::round(v * scale), -scale, high);
      std::uint32_t state = 0;
      // ASSERT stops at the first wrong value, as more than 100,000 are tried for each format.
      ASSERT_EQ(quantise_sample(v, format, false, state), static_cast<std::int32_t>(expected)) << v;
    }
  }
}

TEST(WavWriter, CountsTheSamplesItClipsToFullScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Five of these lie beyond full scale: the float just above 1, -1.0001, 2, minus infinity and
  // -2.5. NaN is stored as 0 and doesn't count as clipped.
  const std::vector<float> samples = {1.0f, -1.0f, std::nextafter(1.0f, 2.0f), -1.0001f, 2.0f, -INFINITY, 0.99f, nan,
                                      0.0f, -2.5f};
  struct Case {
    SampleFormat format;
    bool dither;
    std::uint64_t clipped;
  };
  // Full scale itself isn't over it, and a 32-bit float file keeps what is.
  const Case cases[] = {{SampleFormat::I16, false, 5},
                        {SampleFormat::I24, false, 5},
                        {SampleFormat::I24, true, 5},
                        {SampleFormat::F32, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sample_format_name(c.format));
    TempDir dir;
    WavSpec spec = spec_of(c.format, 2);
    spec.dither = c.dither;
    auto writer = WavWriter::create(dir / "clipped.wav", spec);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->clipped(), 0u);
    // The first block has two clipped samples and the second has three, so the total of 5 shows
    // that the count carries on from one write to the next. Both blocks hold whole stereo frames.
    ASSERT_TRUE(writer->write(std::span(samples).first(4)));
    ASSERT_TRUE(writer->write(std::span(samples).subspan(4)));
    EXPECT_EQ(writer->clipped(), c.clipped);
    ASSERT_TRUE(std::move(*writer).finish());
  }
}

TEST(WavWriter, FloatsAreWrittenBitForBit) {
  TempDir dir;
  const std::vector<float> samples = {1.5f, -3.0f, std::numeric_limits<float>::infinity(), 1e-30f};
  const auto bytes = slurp(write_wav(dir, "f.wav", spec_of(SampleFormat::F32, 1), samples));
  // Four floats are 16 bytes, starting at 690. The memory can be compared directly on a
  // little-endian machine, since WAV data has that byte order. Values beyond full scale, infinity
  // included, have to come through unchanged.
  EXPECT_EQ(bytes.substr(690), std::string(reinterpret_cast<const char*>(samples.data()), 16));
}

TEST(WavWriter, DitherIsTriangularAndRepeatable) {
  TempDir dir;
  std::vector<float> quiet(20000);
  // The values are 0, 0.3 and 0.6 of a 16-bit step, which round to 0, 0 and 1 without dither.
  // Sitting between steps, they are easily moved to a neighbour by the dither.
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = 0.3f / 32768 * static_cast<float>(i % 3);
  WavSpec spec = spec_of(SampleFormat::I16, 1);
  spec.dither = true;
  const auto a = slurp(write_wav(dir, "a.wav", spec, quiet));
  const auto b = slurp(write_wav(dir, "b.wav", spec, quiet));
  // Two writers given the same input must agree to the byte, so the dither can't draw on the clock
  // or on a state shared between writers.
  EXPECT_EQ(a, b);
  spec.dither = false;
  const auto plain = slurp(write_wav(dir, "p.wav", spec, quiet));
  EXPECT_NE(a, plain);
  // the dither spans one step either way: every dithered sample is within one step of the plain one
  int moved = 0;
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    // The cast brings the sign back: 0xFFFF has to be compared as -1, not as 65535.
    const auto d = static_cast<std::int16_t>(u16_at(a, 690 + 2 * i));
    const auto p = static_cast<std::int16_t>(u16_at(plain, 690 + 2 * i));
    EXPECT_LE(std::abs(d - p), 1);
    moved += d != p;
  }
  // A tenth of the 20,000 samples is a low bar, but it rules out a dither that hardly acts.
  EXPECT_GT(moved, 2000);
}

TEST(WavWriter, Description) {
  TempDir dir;
  WavSpec spec = spec_of(SampleFormat::I16, 1);
  // 300 characters are cut to the 256-byte field, which is then full and has no terminating zero.
  // The originator right behind it must stay intact.
  spec.description = std::string(300, 'x');
  const auto long_desc = slurp(write_wav(dir, "l.wav", spec, {}));
  EXPECT_EQ(long_desc.substr(56, 256), std::string(256, 'x'));
  EXPECT_EQ(long_desc.substr(56 + 256, 4), "Vorn");
  spec.description.clear();
  // The low five bytes all differ, so a wrong byte order or swapped halves would show.
  spec.time_reference = 0x0102030405ull;
  const auto empty_desc = slurp(write_wav(dir, "e.wav", spec, {}));
  EXPECT_EQ(empty_desc.substr(56, 256), std::string(256, '\0'));
  EXPECT_EQ(u64_at(empty_desc, 56 + 338), 0x0102030405ull);
}

TEST(WavWriter, SwitchesToRf64WhenTheRiffSizeNoLongerFits) {
  TempDir dir;
  const std::vector<float> samples(2 * 1000, 0.25f);
  // the limit lowered to just below this file's RIFF size: 690 + 4000 - 8
  const auto path = write_wav(dir, "big.wav", spec_of(SampleFormat::I16, 2), samples, 4682);
  const auto bytes = slurp(path);
  EXPECT_EQ(bytes.substr(0, 4), "RF64");
  // 0xFFFFFFFF in a 32-bit size field sends the reader to ds64 for the real size; the data chunk's
  // field at 686 does the same.
  EXPECT_EQ(u32_at(bytes, 4), 0xFFFFFFFFu);
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_EQ(bytes.substr(12, 4), "ds64");
  EXPECT_EQ(u32_at(bytes, 16), 28u);
  // After the eight-byte chunk head, ds64 holds the RIFF size, the data size (1000 frames * 4
  // bytes) and the frame count as 64-bit values, then a table length of 0.
  EXPECT_EQ(u64_at(bytes, 20), 4682u);
  EXPECT_EQ(u64_at(bytes, 28), 4000u);
  EXPECT_EQ(u64_at(bytes, 36), 1000u);
  EXPECT_EQ(u32_at(bytes, 44), 0u);
  EXPECT_EQ(u32_at(bytes, 686), 0xFFFFFFFFu);
  // one byte under the limit stays plain RIFF
  const auto plain = slurp(write_wav(dir, "small.wav", spec_of(SampleFormat::I16, 2), samples, 4683));
  EXPECT_EQ(plain.substr(0, 4), "RIFF");
}

// Everything we write reads back through our own reader and through the usual tools.
TEST(WavWriter, EveryFormatReadsBack) {
  TempDir dir;
  struct Case {
    std::string name;
    WavSpec spec;
    std::uint64_t rf64_threshold;
  };
  WavSpec dithered = spec_of(SampleFormat::I24, 2, 44100);
  dithered.dither = true;
  WavSpec with_bext = spec_of(SampleFormat::I16, 2, 96000);
  with_bext.time_reference = 96000ull * 60;
  with_bext.description = "Kick.wav";
  const Case cases[] = {
      {"i16", spec_of(SampleFormat::I16, 2, 44100), 1ull << 32},
      {"i24", spec_of(SampleFormat::I24, 1, 48000), 1ull << 32},
      {"i24 dithered", dithered, 1ull << 32},
      {"f32", spec_of(SampleFormat::F32, 2, 48000), 1ull << 32},
      {"bext", with_bext, 1ull << 32},
      {"six channels", spec_of(SampleFormat::I24, 6, 48000), 1ull << 32},
      {"rf64", spec_of(SampleFormat::I24, 2, 48000), 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t channels = c.spec.channels;
    // An odd frame count makes the mono 24-bit case 4801 * 3 = 14403 bytes long, so the pad byte
    // is covered here as well.
    const std::size_t frames = 4801;
    const std::uint16_t bits = sample_format_bits(c.spec.format);
    // values on the integer grid, so that a lossless round trip is exact even with dither off
    const float step = c.spec.format == SampleFormat::F32 ? 1.0f / 3.0f : 1.0f / static_cast<float>(1 << (bits - 1));
    std::vector<float> samples(frames * channels);
    // The samples run from -1000 to 1000 steps and start over. The remainder is cast to int before
    // the subtraction, which would wrap around in an unsigned type.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = step * static_cast<float>(static_cast<int>(i % 2001) - 1000);
    const auto path = write_wav(dir, "out.wav", c.spec, samples, c.rf64_threshold);

    auto container = sniff_container(path);
    ASSERT_TRUE(container);
    auto probed = probe_audio(path, *container);
    ASSERT_TRUE(probed) << core_error_message(probed.error());
    EXPECT_EQ(probed->info.frames, frames);
    EXPECT_EQ(probed->info.sample_rate, c.spec.sample_rate);
    EXPECT_EQ(probed->info.channels, channels);
    EXPECT_EQ(probed->info.bits_per_sample, bits);
    EXPECT_EQ(probed->info.time_reference, c.spec.time_reference.value_or(0));
    std::vector<float> back, block;
    // A block of 0 marks the end, and a failed read ends the loop too; the comparison with the
    // samples below then catches whatever is absent.
    while (auto n = probed->reader->read_block(block)) {
      if (*n == 0) break;
      back.insert(back.end(), block.begin(), block.end());
    }
    if (c.spec.dither) {
      ASSERT_EQ(back.size(), samples.size());
      // Dither may move a sample by one step; the extra hundredth leaves room for float rounding.
      for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], samples[i], 1.01 * step) << i;
    } else {
      EXPECT_EQ(back, samples);
    }

    const auto probe =
        tool_output("ffprobe", {"-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                                "stream=sample_rate,channels,bits_per_sample,duration_ts", "-of",
                                "default=noprint_wrappers=1", path.string()});
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.spec.sample_rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(channels)), std::string::npos) << probe;
    EXPECT_NE(probe.find("bits_per_sample=" + std::to_string(bits)), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration_ts=" + std::to_string(frames)), std::string::npos) << probe;

    const auto sox = tool_output("sox", {"--i", path.string()});
    EXPECT_NE(sox.find("Sample Rate    : " + std::to_string(c.spec.sample_rate)), std::string::npos) << sox;
    EXPECT_NE(sox.find("Channels       : " + std::to_string(channels)), std::string::npos) << sox;
    // sox gives 32-bit float a precision of 25 bits: 24 significant bits and the sign.
    EXPECT_NE(sox.find("Precision      : " + std::to_string(c.spec.format == SampleFormat::F32 ? 25 : bits) + "-bit"),
              std::string::npos)
        << sox;
    EXPECT_NE(sox.find("= " + std::to_string(frames) + " samples"), std::string::npos) << sox;
  }
}

TEST(WavWriter, CreateFailsWithThePath) {
  TempDir dir;
  // create doesn't make the parent folder, so a path below one that isn't there fails.
  auto writer = WavWriter::create(dir / "missing" / "x.wav", spec_of(SampleFormat::I16, 2));
  ASSERT_FALSE(writer);
  EXPECT_TRUE(writer.error().is<error::Io>());
  // a folder where the file should go
  std::filesystem::create_directory(dir / "taken.wav");
  EXPECT_FALSE(WavWriter::create(dir / "taken.wav", spec_of(SampleFormat::I16, 2)));
}

TEST(WavWriter, FormatNames) {
  // Names and formats have to convert both ways without loss, and an unknown name gives an empty
  // result, not a default format.
  for (auto f : {SampleFormat::I16, SampleFormat::I24, SampleFormat::F32}) {
    EXPECT_EQ(sample_format_from_name(sample_format_name(f)), f);
  }
  EXPECT_FALSE(sample_format_from_name("i32"));
}

}  // namespace
}  // namespace vorn::audio
