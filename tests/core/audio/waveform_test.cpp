/*
 * Checks the outline of lows and highs made from an audio file, and the check that a converted WAV
 * matches its plan. Both work on real files: write_wav makes the regular ones through WavWriter,
 * while damaged or empty ones are put together from raw chunks. Outlines are compared by their
 * points and their length in seconds. check_converted_wav gets the planned item, the folder, the
 * rate and the format, and several of its failures are compared by their full text, which tells
 * what was found in the file.
 */
#include "core/audio/waveform.hpp"

#include <gtest/gtest.h>

#include "core/audio/probe.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::audio {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// Samples are interleaved, so a stereo file takes two for each frame. The file is finished before
// the path is returned, and callers can read it at once.
fs::path write_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, SampleFormat format,
                   const std::vector<float>& samples) {
  WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  auto writer = WavWriter::create(path, spec);
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->write(samples));
  EXPECT_TRUE(std::move(*writer).finish());
  return path;
}

std::string message_of(const CoreError& e) { return core_error_message(e); }

TEST(AudioWaveformPeaks, PointsAreHeldBetween16And4000) {
  struct Case {
    std::size_t frames;
    std::uint32_t asked;
    std::size_t points;
  };
  // 256 frames a block: 100 blocks asked for 5 points are outlined in chunks of 7 (as for 16 points), and 4001
  // blocks asked for 10,000 in chunks of 2 (as for 4,000).
  const Case cases[] = {{100 * 256, 5, 15}, {4001 * 256, 10000, 2001}, {100 * 256, 50, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempDir dir;
    const auto path = write_wav(dir / "a.wav", 48000, 1, SampleFormat::I16, std::vector<float>(c.frames, 0.25f));
    auto peaks = audio_waveform_peaks(path, c.asked);
    ASSERT_TRUE(peaks) << message_of(peaks.error());
    EXPECT_EQ(peaks->waveform.mins.size(), c.points);
    EXPECT_EQ(peaks->waveform.maxs.size(), c.points);
    // The length is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(peaks->duration_secs);
    EXPECT_DOUBLE_EQ(*peaks->duration_secs, static_cast<double>(c.frames) / 48000);
  }
}

TEST(AudioWaveformPeaks, OutlinesTheSamplesOfEveryChannel) {
  TempDir dir;
  std::vector<float> samples;
  // Each loop fills one block of 256 stereo frames, and two blocks give two points although 16
  // were asked for. A point covers both channels: the first takes its low from the right one and
  // its high from the left, the second the other way round.
  for (int i = 0; i < 256; ++i) samples.insert(samples.end(), {0.5f, -0.125f});
  for (int i = 0; i < 256; ++i) samples.insert(samples.end(), {-0.75f, 0.0f});
  const auto path = write_wav(dir / "s.wav", 44100, 2, SampleFormat::F32, samples);
  auto peaks = audio_waveform_peaks(path, 16);
  ASSERT_TRUE(peaks) << message_of(peaks.error());
  EXPECT_EQ(peaks->waveform.mins, (std::vector<float>{-0.125f, -0.75f}));
  EXPECT_EQ(peaks->waveform.maxs, (std::vector<float>{0.5f, 0.0f}));
}

TEST(AudioWaveformPeaks, EmptyDataGivesEmptyOutlineAndZeroLength) {
  TempDir dir;
  const auto path = dir.write("empty.wav", pcm_wav(1, 2, 44100, 2, ""));
  auto peaks = audio_waveform_peaks(path, 800);
  ASSERT_TRUE(peaks) << message_of(peaks.error());
  EXPECT_TRUE(peaks->waveform.mins.empty());
  EXPECT_TRUE(peaks->waveform.maxs.empty());
  // Comparing the optional itself with 0.0 also fails when there is no length, so an empty file
  // must have one of zero.
  EXPECT_EQ(peaks->duration_secs, 0.0);
}

TEST(AudioWaveformPeaks, LengthOfAnUndeclaredMp3ComesFromItsDecodedFrames) {
  TempDir dir;
  const auto wav = write_wav(dir / "s.wav", 44100, 1, SampleFormat::I16, std::vector<float>(44100, 0.1f));
  const auto mp3 = dir / "s.mp3";
  // Switching off the Xing header leaves out the frame count that an MP3 otherwise states at its
  // start, so the length can't be read without decoding.
  tool_output("ffmpeg",
              {"-v", "error", "-y", "-i", wav.string(), "-c:a", "libmp3lame", "-write_xing", "0", mp3.string()});

  auto probed = probe_audio(mp3, AudioContainer::Mp3);
  ASSERT_TRUE(probed) << message_of(probed.error());
  ASSERT_FALSE(probed->info.duration_secs) << "the fixture must declare no length";
  std::uint64_t decoded = 0;
  std::vector<float> block;
  // Decodes the whole file through the same reader to get the count that the outline's length is
  // held against.
  while (auto n = probed->reader->read_block(block)) {
    if (*n == 0) break;
    decoded += *n;
  }

  auto peaks = audio_waveform_peaks(mp3, 800);
  ASSERT_TRUE(peaks) << message_of(peaks.error());
  ASSERT_TRUE(peaks->duration_secs);
  // MP3 encoding adds delay and fills up the last frame, so more than the 44100 original frames
  // come out. A length of exactly one second would be wrong here.
  EXPECT_GT(decoded, 44100u);
  EXPECT_DOUBLE_EQ(*peaks->duration_secs, static_cast<double>(decoded) / 44100);
}

TEST(AudioWaveformPeaks, ProbeErrorsComeBackAsTheyAre) {
  TempDir dir;
  // The error has to name the format although nothing but its four magic bytes is real here.
  const auto caf = dir.write("x.caf", "caff" + zeros(60));
  auto peaks = audio_waveform_peaks(caf, 800);
  ASSERT_FALSE(peaks);
  EXPECT_EQ(message_of(peaks.error()), "This audio format isn't supported yet: Core Audio Format (CAF)");

  auto missing = audio_waveform_peaks(dir / "missing.wav", 800);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

// Fills in the file name, the source container and the planned frame count; the item's other
// fields keep their defaults.
ConvertItem converted_item(std::string file, AudioContainer source, std::uint64_t frames) {
  ConvertItem item;
  item.file = std::move(file);
  item.source_container = source;
  item.frames = frames;
  return item;
}

TEST(CheckConvertedWav, PassingFileGivesItsFramesAndChannels) {
  TempDir dir;
  write_wav(dir / "ok.wav", 48000, 2, SampleFormat::I24, std::vector<float>(2 * 1000, 0.0f));
  // The item carries a bare file name, which is looked up in the folder passed beside it. 2000
  // interleaved samples make the 1000 planned frames.
  auto checked =
      check_converted_wav(converted_item("ok.wav", AudioContainer::Wav, 1000), dir.path(), 48000, SampleFormat::I24);
  ASSERT_TRUE(checked) << message_of(checked.error());
  EXPECT_EQ(checked->frames, 1000u);
  EXPECT_EQ(checked->channels, 2u);
}

TEST(CheckConvertedWav, FileThatDiffersFromTheConversionFails) {
  TempDir dir;
  // The 480000 frames and the 24 bits agree with the plan, so the rate alone makes this file fail.
  write_wav(dir / "slow.wav", 44100, 1, SampleFormat::I24, std::vector<float>(480000, 0.0f));
  auto checked = check_converted_wav(converted_item("slow.wav", AudioContainer::Mp3, 480000), dir.path(), 48000,
                                     SampleFormat::I24);
  ASSERT_FALSE(checked);
  EXPECT_EQ(message_of(checked.error()), "slow.wav didn't come out as expected (480000 frames at 44100 Hz, 24-bit)");

  // Here rate and frame count agree, and the sample format is what differs.
  write_wav(dir / "f32.wav", 48000, 1, SampleFormat::F32, std::vector<float>(10, 0.0f));
  auto depth =
      check_converted_wav(converted_item("f32.wav", AudioContainer::Wav, 10), dir.path(), 48000, SampleFormat::I24);
  ASSERT_FALSE(depth);
  EXPECT_EQ(message_of(depth.error()), "f32.wav didn't come out as expected (10 frames at 48000 Hz, 32-bit)");

  // Everything agrees with the plan, even the count of 0, yet a file without frames still fails.
  write_wav(dir / "none.wav", 48000, 1, SampleFormat::I16, {});
  auto empty =
      check_converted_wav(converted_item("none.wav", AudioContainer::Mp3, 0), dir.path(), 48000, SampleFormat::I16);
  ASSERT_FALSE(empty);
  EXPECT_EQ(message_of(empty.error()), "none.wav didn't come out as expected (0 frames at 48000 Hz, 16-bit)");
}

TEST(CheckConvertedWav, FrameCountIsHeldOnlyForNativelyReadSources) {
  struct Case {
    AudioContainer source;
    std::uint64_t planned;
    bool passes;
  };
  // The written file holds 1000 frames.
  const Case cases[] = {
      {AudioContainer::Wav, 1000, true},  {AudioContainer::Wav, 1001, true},  {AudioContainer::Wav, 999, true},
      {AudioContainer::Wav, 1002, false}, {AudioContainer::Aiff, 998, false}, {AudioContainer::Rf64, 1200, false},
      {AudioContainer::Wave64, 0, true},  {AudioContainer::Mp3, 1200, true},  {AudioContainer::Flac, 800, true},
  };
  TempDir dir;
  write_wav(dir / "w.wav", 48000, 1, SampleFormat::I16, std::vector<float>(1000, 0.0f));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(container_display_name(c.source)) + " " + std::to_string(c.planned));
    auto checked =
        check_converted_wav(converted_item("w.wav", c.source, c.planned), dir.path(), 48000, SampleFormat::I16);
    EXPECT_EQ(checked.has_value(), c.passes);
  }
}

TEST(CheckConvertedWav, FileShorterThanItsHeaderFails) {
  TempDir dir;
  // The data chunk declares 400 bytes (200 frames) and holds 100.
  const std::string file =
      wav_file(riff_chunk("fmt ", fmt_body(1, 1, 48000, 2, 16)) + riff_chunk_sized("data", 400, zeros(100)));
  dir.write("short.wav", file);
  // An Mp3 source with a plan of 0 keeps the frame comparison out of it, so the cut data is what
  // fails. The message counts the frames that are there: 100 bytes / 2 = 50.
  auto checked =
      check_converted_wav(converted_item("short.wav", AudioContainer::Mp3, 0), dir.path(), 48000, SampleFormat::I16);
  ASSERT_FALSE(checked);
  EXPECT_EQ(message_of(checked.error()), "short.wav didn't come out as expected (50 frames at 48000 Hz, 16-bit)");
}

TEST(CheckConvertedWav, UnreadableFileGivesTheHeaderReadersError) {
  TempDir dir;
  // A data chunk with no fmt chunk before it leaves the samples without a rate or a width.
  dir.write("junk.wav", wav_file(riff_chunk("data", zeros(8))));
  auto checked =
      check_converted_wav(converted_item("junk.wav", AudioContainer::Wav, 0), dir.path(), 48000, SampleFormat::I16);
  ASSERT_FALSE(checked);
  EXPECT_EQ(message_of(checked.error()), "This file doesn't look like valid audio: there is no format block");
  // Rejecting a file must not delete it.
  EXPECT_TRUE(fs::exists(dir / "junk.wav"));
}

}  // namespace
}  // namespace vorn::audio
