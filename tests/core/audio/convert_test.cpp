/*
 * Drives convert_file_to_wav against real files in temporary folders and judges it by what lands
 * on disk and by the error it returns. A test writes or encodes a source, describes the job in a
 * ConvertItem, converts it, then reads the output back through decode_wav, read_pcm_header or
 * slurp. Expected samples are rebuilt from the decoded source with the project's own Resampler and
 * quantise_sample, so they can be compared exactly or to within one step. The failure tests list
 * the destination folder too, to show that no partial file stays behind. Some sources come from
 * the external tools ffmpeg, flac and sox.
 */
#include "core/audio/convert.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::audio {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// Reads raw bytes, with no newline translation and no skipped white space. A file that cannot be
// opened gives an empty string instead of an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Picks one channel out of interleaved samples by starting at its index and stepping by the
// channel count: with 2 channels, channel 1 takes samples 1, 3, 5 and so on. A channel beyond the
// end of the data gives an empty vector.
std::vector<float> channel_of(const test::DecodedWav& d, std::size_t channel) {
  std::vector<float> out;
  for (std::size_t i = channel; i < d.samples.size(); i += d.channels) out.push_back(d.samples[i]);
  return out;
}

// Builds the expected result of a rate change by pushing the whole interleaved signal at once. The
// tests compare this sample by sample with the converter's output, so the result must not depend
// on how the converter splits a file into blocks.
std::vector<float> resampled(const std::vector<float>& samples, std::uint32_t from, std::uint32_t to,
                             std::size_t channels) {
  Resampler resampler(from, to, channels);
  std::vector<float> out;
  resampler.push(samples, out);
  resampler.render(out, true);
  return out;
}

// Encodes a WAV with ffmpeg, which needs its libmp3lame encoder. The encoding is lossy, so
// expected samples have to come from decoding the MP3, not from the WAV that went in.
fs::path make_mp3(const TempDir& dir, const fs::path& wav, const std::string& name) {
  const auto path = dir / name;
  tool_output("ffmpeg", {"-v", "error", "-y", "-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "128k", path.string()});
  return path;
}

// Describes a plain conversion of one file. The file argument is the output name relative to the
// destination, while file_name carries the source's own name. The pair, frames and time_reference
// fields keep their defaults, and tests that need them set them afterwards.
ConvertItem convert_item(const fs::path& source, AudioContainer container, std::string file) {
  ConvertItem item;
  item.file = std::move(file);
  item.action = convert_action::Convert{"test"};
  item.source_path = source;
  item.source_container = container;
  item.file_name = source.filename().string();
  return item;
}

// Sorted because directory iteration has no fixed order. Names that start with a dot are listed
// too, so a staged file left behind shows up, but subfolders are not entered. A missing folder
// throws, which fails the test.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the error's text, or "ok" on success, so that it can be called on a result of either kind.
std::string message_of(const Result<WavWritten>& r) { return r ? "ok" : core_error_message(r.error()); }

// How many written samples differ from the plain rounding of what went in, as dither moves them: by one step at
// most (a sample further off fails the test and counts them all).
std::size_t samples_moved_from_rounding(const std::vector<float>& written, const std::vector<float>& plain,
                                        SampleFormat target) {
  // The number of steps from zero to full scale: 2^15 for 16-bit, 2^23 otherwise. The otherwise
  // branch means 24-bit, so a float target must not come here; the callers' tables or an earlier
  // branch keep it out.
  const float scale = target == SampleFormat::I16 ? 32768.0f : 8388608.0f;
  std::size_t moved = 0;
  // Both vectors are read by the same index, so written must be at least as long as plain. The
  // callers assert equal sizes first.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::uint32_t unused = 0;
    const auto rounded = quantise_sample(plain[i], target, false, unused);
    // The cast drops any fraction, yet loses nothing here: an integer sample decoded as value /
    // scale is exact in a float, and so is multiplying by a power of two. For 16-bit, -3 / 32768
    // comes back as -3.
    const auto value = static_cast<std::int32_t>(written[i] * scale);
    if (std::abs(value - rounded) > 1) {
      ADD_FAILURE() << "sample " << i << " is " << value - rounded << " steps from its rounding";
      return plain.size();
    }
    if (value != rounded) ++moved;
  }
  return moved;
}

// Dither shows as output integers that differ (by at most one step) from the plain rounding of what went in.
TEST(ConvertFile, DithersExactlyWhereDepthIsLost) {
  // With mp3 set, the WAV written in the source format is encoded first and the MP3 is what gets
  // converted. The dithered field is the expected outcome, not a setting handed to the converter.
  struct Case {
    const char* name;
    SampleFormat source;
    bool mp3;
    std::uint32_t source_rate;
    SampleFormat target;
    std::uint32_t target_rate;
    bool dithered;
  };
  // Dither is expected when an integer target cannot hold the samples exactly. A 16-bit value fits
  // a 24-bit target as 256 times itself, so that row expects none. A decoded MP3 or a resampled
  // signal has values between the steps, so even 16-bit to 16-bit expects it. A float target is
  // not dithered, with or without a rate change.
  const Case cases[] = {
      {"16-bit to i16", SampleFormat::I16, false, 48000, SampleFormat::I16, 48000, false},
      {"24-bit to i24", SampleFormat::I24, false, 48000, SampleFormat::I24, 48000, false},
      {"16-bit to i24", SampleFormat::I16, false, 48000, SampleFormat::I24, 48000, false},
      {"24-bit to i16", SampleFormat::I24, false, 48000, SampleFormat::I16, 48000, true},
      {"float to i24", SampleFormat::F32, false, 48000, SampleFormat::I24, 48000, true},
      {"float to i16", SampleFormat::F32, false, 48000, SampleFormat::I16, 48000, true},
      {"mp3 to i16", SampleFormat::I16, true, 48000, SampleFormat::I16, 48000, true},
      {"16-bit resampled to i16", SampleFormat::I16, false, 44100, SampleFormat::I16, 48000, true},
      {"float to f32", SampleFormat::F32, false, 48000, SampleFormat::F32, 48000, false},
      {"float resampled to f32", SampleFormat::F32, false, 44100, SampleFormat::F32, 48000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path source = test::write_wav(dir / "source.wav", c.source_rate, 2, c.source, test::exact_signal(6000, 2, 0));
    AudioContainer container = AudioContainer::Wav;
    if (c.mp3) {
      source = make_mp3(dir, source, "source.mp3");
      container = AudioContainer::Mp3;
    }
    // Decodes the source as the converter will meet it, after the rounding of its format or the
    // loss of MP3 encoding. The generated signal itself would be the wrong reference.
    const test::DecodedWav in = test::decode_wav(source, container);
    fs::create_directory(dir / "out");
    std::atomic<bool> cancel{false};
    auto size =
        convert_file_to_wav(convert_item(source, container, "out.wav"), dir / "out", c.target_rate, c.target, cancel);
    ASSERT_TRUE(size) << message_of(size);
    EXPECT_EQ(size->bytes, fs::file_size(dir / "out" / "out.wav"));

    const test::DecodedWav out = test::decode_wav(dir / "out" / "out.wav");
    EXPECT_EQ(out.info.sample_rate, c.target_rate);
    EXPECT_EQ(out.info.bits_per_sample, sample_format_bits(c.target));
    EXPECT_EQ(out.channels, 2u);
    const std::vector<float> plain =
        c.source_rate == c.target_rate ? in.samples : resampled(in.samples, c.source_rate, c.target_rate, 2);
    ASSERT_EQ(out.samples.size(), plain.size());
    // A float target needs no rounding, so the samples must match exactly, including those that
    // were resampled.
    if (c.target == SampleFormat::F32) {
      EXPECT_EQ(out.samples, plain);
      continue;
    }
    const std::size_t moved = samples_moved_from_rounding(out.samples, plain, c.target);
    // One moved sample is enough to prove dither, and a single one is too many where none is
    // expected. The unresampled WAV rows compare 12000 samples (6000 frames of 2 channels), which
    // gives dither ample chance to show.
    EXPECT_EQ(moved > 0, c.dithered) << moved << " of " << plain.size() << " samples moved";
  }
}

// A joined pair follows the same rule as a single file: dither only where depth is lost or a rate changes.
TEST(ConvertFile, PairDithersExactlyWhereDepthIsLost) {
  struct Case {
    const char* name;
    SampleFormat left;
    SampleFormat right;
    std::uint32_t left_rate;
    std::uint32_t right_rate;
    SampleFormat target;
    std::uint32_t target_rate;
    bool dithered;
  };
  // One side is enough to make the whole pair dithered. In the "24-bit right side to i16" row the
  // left file would fit 16 bits unchanged, but the right one would not. A right file at another
  // rate has the same effect even when both files and the target are 24-bit.
  const Case cases[] = {
      {"24-bit pair to i24", SampleFormat::I24, SampleFormat::I24, 48000, 48000, SampleFormat::I24, 48000, false},
      {"16-bit pair to i24", SampleFormat::I16, SampleFormat::I16, 48000, 48000, SampleFormat::I24, 48000, false},
      {"24-bit pair to i16", SampleFormat::I24, SampleFormat::I24, 48000, 48000, SampleFormat::I16, 48000, true},
      {"24-bit right side to i16", SampleFormat::I16, SampleFormat::I24, 48000, 48000, SampleFormat::I16, 48000, true},
      {"float right side to i24", SampleFormat::I24, SampleFormat::F32, 48000, 48000, SampleFormat::I24, 48000, true},
      {"right side at another rate", SampleFormat::I24, SampleFormat::I24, 48000, 24000, SampleFormat::I24, 48000,
       true},
      {"pair resampled to i24", SampleFormat::I24, SampleFormat::I24, 44100, 44100, SampleFormat::I24, 48000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::size_t left_frames = 4800;
    // Gives both sides the same duration: a right file at 24000 Hz gets 4800 * 24000 / 48000 =
    // 2400 frames.
    const std::size_t right_frames = left_frames * c.right_rate / c.left_rate;
    const auto left = test::write_wav(dir / "L.wav", c.left_rate, 1, c.left, test::exact_signal(left_frames, 1, 1));
    const auto right = test::write_wav(dir / "R.wav", c.right_rate, 1, c.right, test::exact_signal(right_frames, 1, 2));
    auto item = convert_item(left, AudioContainer::Wav, "LR.wav");
    item.pair_path = right;
    item.pair_container = AudioContainer::Wav;
    fs::create_directory(dir / "out");
    std::atomic<bool> cancel{false};
    auto size = convert_file_to_wav(item, dir / "out", c.target_rate, c.target, cancel);
    ASSERT_TRUE(size) << message_of(size);

    const auto left_in = test::decode_wav(left).samples;
    auto right_in = test::decode_wav(right).samples;
    // The expectation follows a fixed order: the right side goes to the left file's rate, the two
    // are joined, and the joined stereo signal is then resampled if the target rate differs. In
    // the 24000 Hz row the first step alone brings it to 48000 Hz, so no second resampling
    // follows.
    if (c.right_rate != c.left_rate) right_in = resampled(right_in, c.right_rate, c.left_rate, 1);
    std::vector<float> joined;
    // Runs to the longer side and fills the shorter one with silence, so resampling that leaves
    // the sides a little unequal cannot drop samples or read past an end.
    for (std::size_t i = 0; i < std::max(left_in.size(), right_in.size()); ++i) {
      joined.push_back(i < left_in.size() ? left_in[i] : 0.0f);
      joined.push_back(i < right_in.size() ? right_in[i] : 0.0f);
    }
    const std::vector<float> plain =
        c.left_rate == c.target_rate ? joined : resampled(joined, c.left_rate, c.target_rate, 2);

    const test::DecodedWav out = test::decode_wav(dir / "out" / "LR.wav");
    EXPECT_EQ(out.info.bits_per_sample, sample_format_bits(c.target));
    ASSERT_EQ(out.samples.size(), plain.size());
    const std::size_t moved = samples_moved_from_rounding(out.samples, plain, c.target);
    EXPECT_EQ(moved > 0, c.dithered) << moved << " of " << plain.size() << " samples moved";
  }
}

// A converted file keeps its channels as they are, so it keeps the speakers they feed (5.1 stays 5.1); a pair
// joined from two files is plain stereo.
TEST(ConvertFile, KeepsTheSpeakersOfTheSourceChannels) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::uint32_t mask;
    std::uint32_t source_rate;
    SampleFormat target;
  };
  // A mask has one bit per speaker: 0x3F has six for six channels, and 0x0B has three for front
  // left, front right and low frequency. The last row has six channels and no mask, which must
  // come out as 0 and not as a guessed 5.1 layout.
  const Case cases[] = {
      {"5.1 from 96 kHz", 6, 0x3F, 96000, SampleFormat::I24},
      {"5.1 at its own rate to float", 6, 0x3F, 48000, SampleFormat::F32},
      {"2.1 to 16-bit", 3, 0x0B, 48000, SampleFormat::I16},
      {"six channels without speakers", 6, 0, 96000, SampleFormat::I24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Bytes per frame: 3 for a 24-bit sample times the channels, so 18 for six channels and 9 for
    // three. The data chunk then holds 4800 whole frames of silence, as this test looks at the
    // header alone.
    const auto align = static_cast<std::uint16_t>(3 * c.channels);
    const auto source = dir.write(
        "surround.wav",
        wav_file(riff_chunk("fmt ", extensible_fmt_body(1, c.channels, c.source_rate, align, 24, 24, c.mask)) +
                 riff_chunk("data", zeros(align * 4800u))));
    fs::create_directory(dir / "out");
    std::atomic<bool> cancel{false};
    auto size =
        convert_file_to_wav(convert_item(source, AudioContainer::Wav, "out.wav"), dir / "out", 48000, c.target, cancel);
    ASSERT_TRUE(size) << message_of(size);
    auto header = read_pcm_header(dir / "out" / "out.wav", AudioContainer::Wav);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->channels, c.channels);
    EXPECT_EQ(header->sample_rate, 48000u);
    EXPECT_EQ(header->channel_mask, c.mask);
  }
}

// A decoded source has no WAV header to take the speakers from: they come from the stream's own layout.
TEST(ConvertFile, KeepsTheSpeakersOfADecodedSource) {
  // Two layouts with the same channel count show that the mask is read from the stream, since a
  // default picked for six channels could match one of them at most. The trace prints them in
  // decimal, as 1551 and 63.
  for (const std::uint32_t mask : {0x60Fu, 0x3Fu}) {  // 5.1 with side surrounds, and with back ones
    SCOPED_TRACE(mask);
    TempDir dir;
    const auto wav =
        dir.write("surround.wav", wav_file(riff_chunk("fmt ", extensible_fmt_body(1, 6, 48000, 18, 24, 24, mask)) +
                                           riff_chunk("data", zeros(18 * 4800u))));
    const auto flac = dir / "surround.flac";
    // Encodes the WAV with the flac command line tool, which has to be given a source with the
    // extensible header for the layout to reach the FLAC stream.
    tool_output("flac", {"--silent", "--force", "-o", flac.string(), wav.string()});
    fs::create_directory(dir / "out");
    std::atomic<bool> cancel{false};
    auto size = convert_file_to_wav(convert_item(flac, AudioContainer::Flac, "out.wav"), dir / "out", 48000,
                                    SampleFormat::I24, cancel);
    ASSERT_TRUE(size) << message_of(size);
    auto header = read_pcm_header(dir / "out" / "out.wav", AudioContainer::Wav);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->channels, 6u);
    EXPECT_EQ(header->channel_mask, mask);
  }
}

TEST(ConvertFile, ResampledOutputHasTheResampledLengthAndTheItemsBroadcastFacts) {
  TempDir dir;
  const auto source = test::write_wav(dir / "take.wav", 44100, 1, SampleFormat::I16, test::exact_signal(44100, 1, 0));
  auto item = convert_item(source, AudioContainer::Wav, "take.wav");
  // One hour counted in samples at 48000 Hz (3600 * 48000). It is expected back unchanged although
  // the source runs at 44100 Hz, so the item's value already counts in the output rate and must
  // not be scaled again.
  item.time_reference = 172800000;
  // Differs from the name of the source and of the output, both "take.wav", so finding it in the
  // output's bytes proves that it was taken from the item.
  item.file_name = "Take One.wav";
  fs::create_directory(dir / "out");
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(convert_file_to_wav(item, dir / "out", 48000, SampleFormat::I24, cancel));

  const auto header = read_pcm_header(dir / "out" / "take.wav", AudioContainer::Wav);
  ASSERT_TRUE(header);
  // One second in, one second out: 44100 frames at 44100 Hz become exactly 48000 at 48000 Hz.
  EXPECT_EQ(header->frames(), 48000u);
  EXPECT_EQ(header->sample_rate, 48000u);
  EXPECT_EQ(header->time_reference, 172800000u);
  EXPECT_NE(slurp(dir / "out" / "take.wav").find("Take One.wav"), std::string::npos);
}

TEST(ConvertFile, SourceWithoutSamplesGivesAValidEmptyWav) {
  TempDir dir;
  const auto source = test::write_wav(dir / "empty.wav", 48000, 2, SampleFormat::I24, {});
  std::atomic<bool> cancel{false};
  // Asks for another rate and depth as well, so the resampling and rounding path has to cope with
  // no input and still finish a header with consistent sizes.
  auto size = convert_file_to_wav(convert_item(source, AudioContainer::Wav, "empty out.wav"), dir.path(), 44100,
                                  SampleFormat::I16, cancel);
  ASSERT_TRUE(size) << message_of(size);
  const auto header = read_pcm_header(dir / "empty out.wav", AudioContainer::Wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frames(), 0u);
  EXPECT_FALSE(header->truncated);
  EXPECT_EQ(header->sample_rate, 44100u);
  EXPECT_EQ(size->bytes, fs::file_size(dir / "empty out.wav"));
}

// A compressed file states its length at its start, which a cut leaves whole: one cut after it was planned would be
// written shorter than the plan says without a word, so it is refused with where it runs out. One that was already
// short when it was planned goes out at the length planned.
TEST(ConvertFile, ACompressedSourceCutShortSinceItWasPlannedIsRefused) {
  // The sentence is the full error text expected, or null when the conversion should succeed.
  struct Case {
    const char* name;
    bool cut_after_planning;
    const char* sentence;  // none: converted
  };
  const Case cases[] = {
      {"Piano.flac", true,
       "it ends at 0:00.9, sooner than its header says: it may be an incomplete download or copy. "
       "Copy it again, then try again."},
      {"Bass.mp3", true,
       "it ends at 0:00.9, sooner than its header says: it may be an incomplete download or copy. "
       "Copy it again, then try again."},
      {"Piano.flac", false, nullptr},
      {"Bass.mp3", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}, cut {} planning", c.name, c.cut_after_planning ? "after" : "before"));
    TempDir dir;
    const fs::path source = dir / c.name;
    const bool mp3 = source.extension() == ".mp3";
    if (mp3) {
      sox_tone(dir / "tone.wav", 2, 220, 3, 0.5);
      make_mp3(dir, dir / "tone.wav", c.name);
    } else {
      sox_tone(source, 2, 440, 3, 0.5);
    }
    const AudioContainer container = mp3 ? AudioContainer::Mp3 : AudioContainer::Flac;
    std::atomic<bool> cancel{false};
    // What the file holds when it is planned: its frames as a conversion of it writes them.
    const auto planned_frames = [&](const char* folder) {
      fs::create_directory(dir / folder);
      EXPECT_TRUE(convert_file_to_wav(convert_item(source, container, "out.wav"), dir / folder, 48000,
                                      SampleFormat::I24, cancel));
      const auto header = read_pcm_header(dir / folder / "out.wav", AudioContainer::Wav);
      return header ? header->frames() : 0;
    };
    // Keeps the first third of the bytes. The stated length at the start of the file stays whole
    // while the audio behind it ends early.
    const auto cut = [&] { fs::resize_file(source, fs::file_size(source) / 3); };
    // The order decides the outcome. Cut first, the planned count is already the short one and the
    // conversion meets it. Cut after planning, item.frames holds the full count, the decoder runs
    // out near 0:00.9 and the conversion must be refused.
    if (!c.cut_after_planning) cut();
    auto item = convert_item(source, container, "out.wav");
    item.frames = planned_frames("planned");
    if (c.cut_after_planning) cut();

    fs::create_directory(dir / "out");
    const auto written = convert_file_to_wav(item, dir / "out", 48000, SampleFormat::I24, cancel);
    if (c.sentence == nullptr) {
      ASSERT_TRUE(written) << message_of(written);
      continue;
    }
    EXPECT_EQ(message_of(written), c.sentence);
    EXPECT_TRUE(names_in(dir / "out").empty()) << "nothing is left under the final name";
  }
}

TEST(ConvertFile, SetCancelFlagStopsBeforeReadingAndLeavesNothing) {
  TempDir dir;
  const auto source = test::write_wav(dir / "in.wav", 48000, 2, SampleFormat::I24, test::exact_signal(1000, 2, 0));
  fs::create_directory(dir / "out");
  std::atomic<bool> cancel{true};
  // Converting and copying are both tried with the flag already set, since each must honour it and
  // leave the folder empty.
  for (auto action : {ConvertAction{convert_action::Convert{"x"}}, ConvertAction{convert_action::Copy{}}}) {
    auto item = convert_item(source, AudioContainer::Wav, "in.wav");
    item.action = action;
    auto result = convert_file_to_wav(item, dir / "out", 48000, SampleFormat::I16, cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<error::Cancelled>());
    EXPECT_TRUE(names_in(dir / "out").empty());
  }
}

TEST(ConvertFile, CopyIsByteForByte) {
  TempDir dir;
  const auto source = test::write_wav(dir / "in.wav", 48000, 2, SampleFormat::I24, test::exact_signal(1000, 2, 0));
  // Neither "out" nor "Sub" exists yet, so the conversion has to create the folders on the way to
  // the output.
  auto item = convert_item(source, AudioContainer::Wav, "Sub/copy.wav");
  item.action = convert_action::Copy{};
  std::atomic<bool> cancel{false};
  auto size = convert_file_to_wav(item, dir / "out", 48000, SampleFormat::I24, cancel);
  ASSERT_TRUE(size) << message_of(size);
  EXPECT_EQ(size->bytes, fs::file_size(source));
  EXPECT_EQ(slurp(dir / "out" / "Sub" / "copy.wav"), slurp(source));
  // The exact listing also shows that no staged file is left beside the copy.
  EXPECT_EQ(names_in(dir / "out" / "Sub"), std::vector<std::string>{"copy.wav"});
}

// An output name near the 255 bytes a name may take (some 80 CJK characters) is written like any other.
TEST(ConvertFile, AnOutputNameOfAnyLegalLengthIsWritten) {
  std::string name;
  // The character takes 3 bytes in UTF-8, so the name has 80 * 3 + 6 = 246 bytes, which is legal.
  // Wrapping it as ".name.vorn-partial" would add 14 and reach 260, over the limit of 255, so the
  // staged file of a long name cannot simply be named that way.
  for (int i = 0; i < 80; ++i) name += "\u66f2";
  name += "ab.wav";
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "convert");
    TempDir dir;
    const auto source = test::write_wav(dir / "in.wav", 48000, 1, SampleFormat::I24, test::exact_signal(100, 1, 0));
    auto item = convert_item(source, AudioContainer::Wav, name);
    if (copy) item.action = convert_action::Copy{};
    std::atomic<bool> cancel{false};
    auto size = convert_file_to_wav(item, dir / "out", 44100, SampleFormat::I16, cancel);
    ASSERT_TRUE(size) << message_of(size);
    EXPECT_EQ(size->bytes, fs::file_size(dir / "out" / name));
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{name});
  }
}

TEST(ConvertFile, NeverReplacesAnExistingFile) {
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "convert");
    TempDir dir;
    const auto source = test::write_wav(dir / "in.wav", 48000, 1, SampleFormat::I24, test::exact_signal(100, 1, 0));
    // Known content at the output path, so that an overwrite, a truncation or a removal would
    // show. The source shares the folder, which is why the listing below expects two names.
    const auto existing = dir.write("out.wav", "precious");
    auto item = convert_item(source, AudioContainer::Wav, "out.wav");
    if (copy) item.action = convert_action::Copy{};
    std::atomic<bool> cancel{false};
    auto result = convert_file_to_wav(item, dir.path(), 48000, SampleFormat::I16, cancel);
    EXPECT_EQ(message_of(result), existing.string() + " already exists");
    EXPECT_EQ(slurp(existing), "precious");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
  }
}

TEST(ConvertFile, RefusesOutputNamesOutsideTheDestination) {
  TempDir dir;
  const auto source = test::write_wav(dir / "in.wav", 48000, 1, SampleFormat::I24, test::exact_signal(100, 1, 0));
  fs::create_directory(dir / "out");
  std::atomic<bool> cancel{false};
  // Different ways to miss the destination: climbing out directly, climbing out after first going
  // down, an absolute path, which replaces the folder when joined to it, and a name ending in a
  // slash, which has no file name. They are reported as internal errors, not as problems with the
  // user's files.
  for (const char* name : {"../escaped.wav", "a/../../escaped.wav", "/tmp/escaped.wav", "", "sub/"}) {
    SCOPED_TRACE(name);
    auto result = convert_file_to_wav(convert_item(source, AudioContainer::Wav, name), dir / "out", 48000,
                                      SampleFormat::I16, cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<error::Internal>());
  }
  // Both climbing names would resolve to this path, one level above "out". The empty listing after
  // it shows that no subfolder was created either.
  EXPECT_FALSE(fs::exists(dir / "escaped.wav"));
  EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(ConvertFile, FailuresLeaveNothingUnderTheFinalName) {
  TempDir dir;
  const auto good = test::write_wav(dir / "in.wav", 48000, 1, SampleFormat::I24, test::exact_signal(100, 1, 0));
  const auto bad = dir.write("bad.wav", "RIFF\x04\0\0\0WAVE");
  fs::create_directory(dir / "out");
  std::atomic<bool> cancel{false};

  auto unreadable = convert_file_to_wav(convert_item(bad, AudioContainer::Wav, "bad.wav"), dir / "out", 48000,
                                        SampleFormat::I16, cancel);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().is<error::InvalidAudio>()) << message_of(unreadable);
  EXPECT_TRUE(names_in(dir / "out").empty());

  // A folder where the staged file would go makes the write fail; the error names the file the user expects.
  fs::create_directories(dir / "out" / ".good.wav.vorn-partial" / "inside");
  // The blocking folder has a subfolder inside, so a plain remove of the staged path fails as well
  // and cannot clear the way for the write.
  auto blocked = convert_file_to_wav(convert_item(good, AudioContainer::Wav, "good.wav"), dir / "out", 48000,
                                     SampleFormat::I16, cancel);
  ASSERT_FALSE(blocked);
  const auto* io = blocked.error().as<error::Io>();
  // The pointer is null when the error is of another kind, so the test must stop here before
  // reading the path.
  ASSERT_NE(io, nullptr) << message_of(blocked);
  EXPECT_EQ(io->path, dir / "out" / "good.wav");
  EXPECT_FALSE(fs::exists(dir / "out" / "good.wav"));
}

using test::FileSizeLimit;

TEST(ConvertFile, WriteFailurePartWayRemovesTheStagedFile) {
  TempDir dir;
  // As float the output needs 192000 frames * 2 channels * 4 bytes = 1536000 bytes, far above the
  // 262144 allowed below, so the write fails after a good part has been written and not at the
  // first byte.
  const auto source = test::write_wav(dir / "in.wav", 48000, 2, SampleFormat::I16, test::exact_signal(48000 * 4, 2, 3));
  fs::create_directory(dir / "out");
  std::atomic<bool> cancel{false};
  Result<WavWritten> result;
  {
    // Limited to this block so that it covers the conversion alone. The source must be written
    // before it, as its 768000 bytes would exceed the limit too, and the result is declared
    // outside so that it can be checked afterwards.
    FileSizeLimit limit(256 * 1024);
    result = convert_file_to_wav(convert_item(source, AudioContainer::Wav, "in.wav"), dir / "out", 48000,
                                 SampleFormat::F32, cancel);
  }
  ASSERT_FALSE(result);
  const auto* io = result.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << message_of(result);
  EXPECT_EQ(io->path, dir / "out" / "in.wav");
  EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(ConvertFile, PairJoinsFirstChannelsAndPadsTheShorterSide) {
  TempDir dir;
  // The left file is stereo, but its first channel alone may reach the output. It is also the
  // shorter one, with 24000 frames against 28800.
  const auto left_samples = test::exact_signal(24000, 2, 1);
  const auto right_samples = test::exact_signal(28800, 1, 2);
  const auto left = test::write_wav(dir / "L.wav", 48000, 2, SampleFormat::F32, left_samples);
  const auto right = test::write_wav(dir / "R.wav", 48000, 1, SampleFormat::F32, right_samples);
  auto item = convert_item(left, AudioContainer::Wav, "LR.wav");
  item.pair_path = right;
  item.pair_container = AudioContainer::Wav;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(convert_file_to_wav(item, dir.path(), 48000, SampleFormat::F32, cancel));

  const test::DecodedWav out = test::decode_wav(dir / "LR.wav");
  ASSERT_EQ(out.channels, 2u);
  auto expected_left = channel_of(test::decode_wav(left), 0);
  // Adds 4800 frames of silence at the end, so the output keeps the full length of the right file.
  expected_left.resize(28800, 0.0f);
  EXPECT_EQ(channel_of(out, 0), expected_left);
  // Float in and float out at the same rate changes nothing, so the generated samples serve
  // directly as the expectation.
  EXPECT_EQ(channel_of(out, 1), right_samples);
}

TEST(ConvertFile, PairBringsTheRightFileToTheLeftRate) {
  TempDir dir;
  const auto left_samples = test::exact_signal(4800, 1, 1);
  // 3000 frames at 24000 Hz last longer than the left file's 4800 at 48000 Hz, though the count is
  // smaller. Padding must therefore compare lengths after the rate change: the right side becomes
  // 6000 frames and the left gets 1200 of silence.
  const auto right_samples = test::exact_signal(3000, 1, 2);
  const auto left = test::write_wav(dir / "L.wav", 48000, 1, SampleFormat::F32, left_samples);
  const auto right = test::write_wav(dir / "R.wav", 24000, 1, SampleFormat::F32, right_samples);
  auto item = convert_item(left, AudioContainer::Wav, "LR.wav");
  item.pair_path = right;
  item.pair_container = AudioContainer::Wav;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(convert_file_to_wav(item, dir.path(), 48000, SampleFormat::F32, cancel));

  const test::DecodedWav out = test::decode_wav(dir / "LR.wav");
  const auto expected_right = resampled(right_samples, 24000, 48000, 1);
  // Confirms the length that the padding of the left side below relies on.
  ASSERT_EQ(expected_right.size(), 6000u);
  auto expected_left = left_samples;
  expected_left.resize(6000, 0.0f);
  EXPECT_EQ(channel_of(out, 0), expected_left);
  EXPECT_EQ(channel_of(out, 1), expected_right);
}

}  // namespace
}  // namespace vorn::audio
