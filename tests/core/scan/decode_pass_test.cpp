/*
 * Runs whole audio files through container sniffing, probing and the decoding pass, then compares
 * the issues, lengths, loudness, waveform and hash that come back. The inputs are built from RIFF
 * and AIFF chunks, written by the WAV writer, encoded by lame or ffmpeg while the test runs, or
 * taken from fixtures. One helper sniffs and analyses in a single call and serves nearly every
 * test; the test of files that shrink calls probing and analysing apart, because it has to change
 * the file between them. Tests that cut an encoded file compare the stated length with the frames
 * decoding found, since the exact number depends on the codec.
 */
#include "core/scan/decode_pass.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/damaged_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::scan {
namespace {

using namespace vorn::test;

// Order and duplicates are kept, so comparing the result with a one-element list also proves that
// no second issue was reported.
std::vector<std::string> codes(const AnalysedAudio& a) {
  std::vector<std::string> out;
  for (const auto& i : a.issues) out.push_back(i.code);
  return out;
}

// F32 stores the samples without rounding them to integers, which the hash test needs when it
// compares this file with one built from the same floats in memory. Failures are recorded with
// EXPECT because ASSERT can't be used in a function that returns a value.
std::filesystem::path float_wav(const TempDir& dir, const std::string& name, std::uint32_t rate, std::uint16_t channels,
                                const std::vector<float>& samples) {
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = audio::SampleFormat::F32;
  auto writer = audio::WavWriter::create(dir / name, spec);
  EXPECT_TRUE(writer && writer->write(samples));
  // Finishing consumes the writer, hence the move; the path is handed out only after this, so a
  // reader never meets a file still being written.
  EXPECT_TRUE(std::move(*writer).finish());
  return dir / name;
}

// An error from sniffing leaves here as the result of the call, so a test that expects a failure
// sees the same kind of result whether sniffing or analysing gave it.
Result<AnalysedAudio> pass(const std::filesystem::path& path, DecodePassOptions options = {}) {
  auto container = VORN_TRY(audio::sniff_container(path));
  return analyse_audio_file(path, container, options);
}

TEST(DecodePass, TruncatedWavKeepsHeaderFramesAndMeasuresWhatIsThere) {
  TempDir dir;
  // declares 10 s of 8 kHz mono 16-bit, holds 4 s
  const auto path = dir.write("t.wav", wav_file(riff_chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)) +
                                                riff_chunk_sized("data", 160000, std::string(64000, '\x10'))));
  auto a = pass(path);
  ASSERT_TRUE(a) << core_error_message(a.error());
  EXPECT_EQ(codes(*a), std::vector<std::string>{"truncated"});
  EXPECT_EQ(a->issues[0].severity, Severity::Critical);
  EXPECT_EQ(a->issues[0].message,
            "The file is shorter than its header says. It may be an incomplete download or copy.");
  // Both counts are what the file holds: 64,000 bytes at 2 bytes a frame are 32,000 frames, not
  // the 80,000 that the 160,000 declared bytes would make.
  EXPECT_EQ(a->info.frames, 32000u);
  ASSERT_TRUE(a->stats);
  EXPECT_EQ(a->stats->frames_read, 32000u);
  EXPECT_TRUE(a->audio_hash);
}

TEST(DecodePass, FlacEndingWellBeforeItsLengthIsTruncated) {
  auto a = pass(fixture_dir() / "flac_truncated.flac");
  ASSERT_TRUE(a) << core_error_message(a.error());
  ASSERT_TRUE(a->stats);
  const auto read = a->stats->frames_read;
  // The margin asks for a clear shortfall: with 8,192 added, the count passes only below 35,908
  // frames, so a file that merely ends a block early would fail here.
  EXPECT_LT(read + 8192, 44100u);  // the fixture is cut near its middle
  EXPECT_EQ(a->info.frames, read);
  EXPECT_DOUBLE_EQ(*a->info.duration_secs, static_cast<double>(read) / 44100);
  // Only the first issue is pinned down; others may follow it. The check for an empty list has to
  // stop the test before element 0 is read.
  ASSERT_FALSE(a->issues.empty());
  EXPECT_EQ(a->issues[0].code, "truncated");
}

// What a scan meets in a folder that a bounce or a copy is still writing: a WAV or AIFF opened whole, then cut or
// written over by a shorter file before its audio was read. Its length is what there was to read, and it says so.
TEST(DecodePass, PcmFileThatGetsShorterWhileItIsReadIsTruncatedAtWhatWasRead) {
  // 2 s of 8 kHz mono 16-bit, every sample 0x1010.
  const std::string audio(32000, '\x10');
  const std::string wav = pcm_wav(1, 1, 8000, 2, audio);
  const std::string aiff =
      aiff_file(aiff_chunk("COMM", comm_body(1, 16000, 16, 8000)) + aiff_chunk("SSND", ssnd_body(audio)));
  // Taking the audio's size off the whole gives the header's size only because the audio comes
  // last in both files. Resizing to the header plus 8,000 bytes therefore leaves 4,000 frames of 2
  // bytes.
  const std::size_t wav_head = wav.size() - audio.size();
  const std::size_t aiff_head = aiff.size() - audio.size();
  struct Case {
    const char* what;
    // Held by reference so that the loop can tell by address which of the two files a case uses
    // and pick the extension. Both strings outlive the table.
    const std::string& file;
    std::function<void(const TempDir&, const std::filesystem::path&)> change;
    std::uint64_t frames;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"a WAV left alone", wav, [](const TempDir&, const std::filesystem::path&) {}, 16000, false},
      {"a WAV cut to a quarter of its audio", wav,
       [&](const TempDir&, const std::filesystem::path& p) { std::filesystem::resize_file(p, wav_head + 8000); }, 4000,
       true},
      {"an AIFF cut to a quarter of its audio", aiff,
       [&](const TempDir&, const std::filesystem::path& p) { std::filesystem::resize_file(p, aiff_head + 8000); }, 4000,
       true},
      {"a WAV written over by one of a quarter second", wav,
       [](const TempDir& dir, const std::filesystem::path& p) {
         // The replacement goes to the name already probed. Its 4,000 bytes are 2,000 frames, a
         // quarter of a second at 8 kHz, while the earlier probe saw 16,000 frames.
         dir.write(p.filename().string(), pcm_wav(1, 1, 8000, 2, std::string(4000, '\x20')));
       },
       2000, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.write(&c.file == &wav ? "take.wav" : "take.aif", c.file);
    const auto container = audio::sniff_container(path);
    ASSERT_TRUE(container) << c.what;
    // Probing has to come before the change and analysing after it: in the other order the probe
    // would see the shorter file, and nothing would fall short of its stated length.
    auto probed = audio::probe_audio(path, *container);
    ASSERT_TRUE(probed) << c.what << ": " << core_error_message(probed.error());
    c.change(dir, path);
    auto a = analyse_probed_audio(std::move(*probed), {});
    ASSERT_TRUE(a) << c.what << ": " << core_error_message(a.error());
    EXPECT_EQ(codes(*a), c.truncated ? std::vector<std::string>{"truncated"} : std::vector<std::string>{}) << c.what;
    ASSERT_TRUE(a->stats) << c.what;
    EXPECT_EQ(a->stats->frames_read, c.frames) << c.what;
    EXPECT_EQ(a->info.frames, c.frames) << c.what;
    // A missing duration becomes 0.0, which no case expects, so it shows up as a failed comparison
    // instead of a read of an empty optional.
    EXPECT_DOUBLE_EQ(a->info.duration_secs.value_or(0.0), static_cast<double>(c.frames) / 8000) << c.what;
  }
}

// A 44.1 kHz stereo tone of `seconds` (3 s unless told) encoded as `name` by `tool` with `args`, made when the test
// runs: lame takes the source after its options, ffmpeg before them; the output goes last.
struct Encoding {
  std::string name;
  std::string tool;
  std::vector<std::string> args;
  bool declares_length;  // a Xing/Info frame or an MP4 track header states the length
};

constexpr std::uint32_t kToneRate = 44100;
constexpr double kToneSecs = 3.0;

// The source is named after its length, so 3 seconds give "tone 3.000000.wav" and each further
// encoding of that length in the same directory reuses it, while the 180-second test gets a source
// of its own.
std::filesystem::path encoded_tone(const TempDir& dir, const Encoding& encoding, double seconds = kToneSecs) {
  const auto source = dir / ("tone " + std::to_string(seconds) + ".wav");
  if (!std::filesystem::exists(source)) {
    audio::WavSpec spec;
    spec.sample_rate = kToneRate;
    spec.channels = 2;
    spec.format = audio::SampleFormat::I16;
    auto writer = audio::WavWriter::create(source, spec);
    // Frames are cut to a whole number before doubling, which keeps the sample count even for any
    // length: 44,100 times 3 is 132,300 frames, so 264,600 samples.
    std::vector<float> samples(static_cast<std::size_t>(kToneRate * seconds) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Integer division gives both channels of a frame the same time: samples 0 and 1 use frame
      // 0, samples 2 and 3 use frame 1.
      samples[i] =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i / 2) / kToneRate));
    }
    EXPECT_TRUE(writer && writer->write(samples));
    EXPECT_TRUE(std::move(*writer).finish());
  }
  const auto out = dir / encoding.name;
  std::vector<std::string> args;
  if (encoding.tool == "ffmpeg") {
    // With -nostdin ffmpeg doesn't read the test's own input, and -y replaces an existing output
    // without asking, which would otherwise stop the run.
    args = {"-v", "error", "-nostdin", "-y", "-i", source.string()};
    args.insert(args.end(), encoding.args.begin(), encoding.args.end());
  } else {
    args = encoding.args;
    args.push_back(source.string());
  }
  args.push_back(out.string());
  tool_output(encoding.tool, args);
  return out;
}

// The first half of a file's bytes under another name, as an interrupted download or copy leaves it.
std::filesystem::path cut_in_half(const TempDir& dir, const std::filesystem::path& whole) {
  const std::string bytes = slurp(whole);
  // The prefix goes in front of the full name, so the extension survives: "aac.m4a" becomes "half
  // aac.m4a".
  return dir.write("half " + whole.filename().string(), bytes.substr(0, bytes.size() / 2));
}

// For lame, -t leaves out the Xing/Info frame, which is why the two untagged rows state no length.
// For the MP4 rows, faststart moves the movie box ahead of the audio, so a file that loses its
// second half still has its index and its stated length.
const std::vector<Encoding>& compressed_encodings() {
  static const std::vector<Encoding> encodings = {
      {"cbr info.mp3", "lame", {"--quiet", "--noreplaygain", "-b", "128"}, true},
      {"vbr xing.mp3", "lame", {"--quiet", "--noreplaygain", "-V", "4"}, true},
      {"cbr untagged.mp3", "lame", {"--quiet", "--noreplaygain", "-t", "-b", "128"}, false},
      {"vbr untagged.mp3", "lame", {"--quiet", "--noreplaygain", "-t", "-V", "4"}, false},
      {"lavc.mp3", "ffmpeg", {"-c:a", "libmp3lame", "-b:a", "128k"}, true},
      {"aac.m4a", "ffmpeg", {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}, true},
      {"alac.m4a", "ffmpeg", {"-c:a", "alac", "-movflags", "+faststart"}, true},
  };
  return encodings;
}

// Serves the tests that ask about one issue and leave the others open, since a file cut in the
// middle of a packet may be reported for more than its length.
bool has_code(const AnalysedAudio& a, const std::string& code) {
  const auto all = codes(a);
  return std::find(all.begin(), all.end(), code) != all.end();
}

TEST(DecodePass, IntactCompressedFilesAreWhole) {
  TempDir dir;
  for (const auto& encoding : compressed_encodings()) {
    SCOPED_TRACE(encoding.name);
    auto a = pass(encoded_tone(dir, encoding));
    ASSERT_TRUE(a) << core_error_message(a.error());
    EXPECT_EQ(codes(*a), std::vector<std::string>{});
    ASSERT_TRUE(a->info.duration_secs);
    // Lossy encoders add delay and padding, so the decoded length may differ slightly from the
    // tone's; 0.1 s allows 4,410 frames either way.
    EXPECT_NEAR(*a->info.duration_secs, kToneSecs, 0.1);
  }
}

TEST(DecodePass, CompressedFilesCutInHalfAreTruncatedAtTheirDecodedLength) {
  TempDir dir;
  for (const auto& encoding : compressed_encodings()) {
    SCOPED_TRACE(encoding.name);
    auto a = pass(cut_in_half(dir, encoded_tone(dir, encoding)));
    ASSERT_TRUE(a) << core_error_message(a.error());
    ASSERT_TRUE(a->stats);
    const std::uint64_t decoded = a->stats->frames_read;
    // Half the bytes need not hold exactly half the frames, because headers and varying bit rates
    // shift the balance. The bounds are 44,100 and 88,200 frames around the even split of 66,150.
    EXPECT_GT(decoded, static_cast<std::uint64_t>(kToneRate * kToneSecs / 3));
    EXPECT_LT(decoded, static_cast<std::uint64_t>(kToneRate * kToneSecs * 2 / 3));
    // Without a stated length there is nothing to fall short of: the length is what decoding found either way.
    EXPECT_EQ(has_code(*a, "truncated"), encoding.declares_length);
    EXPECT_EQ(a->info.frames, decoded);
    ASSERT_TRUE(a->info.duration_secs);
    EXPECT_DOUBLE_EQ(*a->info.duration_secs, static_cast<double>(decoded) / kToneRate);
  }
}

TEST(DecodePass, LongCompressedFilesMissingAFractionOfASecondAreTruncated) {
  // Three minutes without the last 0.3 % of their bytes: about half a second gone, under a hundredth of the length but
  // far more than a whole file ends short of its stated length.
  constexpr double kLongSecs = 180.0;
  TempDir dir;
  // Copied because the shared list is const and the FLAC row belongs to this test alone.
  std::vector<Encoding> encodings = compressed_encodings();
  encodings.push_back({"flac.flac", "ffmpeg", {"-c:a", "flac"}, true});
  for (const auto& encoding : encodings) {
    if (!encoding.declares_length) continue;
    SCOPED_TRACE(encoding.name);
    const auto whole = encoded_tone(dir, encoding, kLongSecs);
    // The intact file holds the tolerance from the other side: a limit too tight would report it
    // here, and one too loose would let the cut file below pass.
    auto intact = pass(whole);
    ASSERT_TRUE(intact) << core_error_message(intact.error());
    EXPECT_EQ(codes(*intact), std::vector<std::string>{});

    const std::string bytes = slurp(whole);
    // Integer arithmetic rounds the loss down. At 128 kbit/s three minutes are about 2,880,000
    // bytes, so 8,640 are dropped, or 0.54 s.
    const auto cut = dir.write("cut " + encoding.name, bytes.substr(0, bytes.size() - bytes.size() * 3 / 1000));
    auto a = pass(cut);
    ASSERT_TRUE(a) << core_error_message(a.error());
    ASSERT_TRUE(a->stats);
    const std::uint64_t decoded = a->stats->frames_read;
    // A fifth of a second is 8,820 frames, so of the 7,938,000 in the whole tone fewer than
    // 7,929,180 may have been decoded.
    EXPECT_LT(decoded + kToneRate / 5, static_cast<std::uint64_t>(kToneRate * kLongSecs));
    EXPECT_EQ(codes(*a), std::vector<std::string>{"truncated"});
    EXPECT_EQ(a->info.frames, decoded);
  }
}

TEST(DecodePass, DamagedPacketsAreCountedInTheMessage) {
  auto a = pass(fixture_dir() / "mp3_corrupt.mp3");
  ASSERT_TRUE(a) << core_error_message(a.error());
  EXPECT_EQ(codes(*a), std::vector<std::string>{"damaged-packets"});
  EXPECT_EQ(a->issues[0].message,
            "3 damaged parts of the audio couldn't be decoded and were skipped: listen for a dropout.");
  // The fixture reaches only the plural, so the singular wording is checked by calling the
  // function itself with 1.
  EXPECT_EQ(damaged_packets_message(1),
            "1 damaged part of the audio couldn't be decoded and was skipped: listen for a dropout.");
}

// A stretch the decoder refuses costs the file its measurements only when no good audio follows it.
TEST(DecodePass, ARefusedStretchIsADropoutWhenGoodAudioFollowsIt) {
  TempDir dir;
  // The first stretch runs from 0.5 to about 0.67 and leaves good audio behind it; the second runs
  // to 1.0 and leaves none, which turns the whole result into an error.
  const struct {
    double from, to;
    bool measured;
  } cases[] = {{0.5, 0.5 + 1.0 / 6, true}, {1.0 / 3, 1.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto a = pass(alac_overwritten(dir, c.from, c.to));
    if (!c.measured) {
      ASSERT_FALSE(a);
      EXPECT_EQ(core_error_message(a.error()), "Couldn't decode the audio: the audio is damaged part-way through");
      continue;
    }
    ASSERT_TRUE(a) << core_error_message(a.error());
    EXPECT_EQ(codes(*a), std::vector<std::string>{"damaged-packets"});
    ASSERT_TRUE(a->stats);
    EXPECT_EQ(a->stats->frames_read, 44100u);
    ASSERT_TRUE(a->loudness);
    EXPECT_TRUE(a->loudness->integrated_lufs);
  }
}

TEST(DecodePass, HeaderWithoutSamplesIsEmpty) {
  TempDir dir;
  auto a = pass(dir.write("e.wav", pcm_wav(1, 2, 44100, 2, "")));
  ASSERT_TRUE(a);
  EXPECT_EQ(codes(*a), std::vector<std::string>{"empty"});
  EXPECT_EQ(a->issues[0].message, "The file contains no audio.");
  // An empty data chunk is no failure: statistics and a waveform exist and describe nothing, while
  // the hash is left out, as it would be the same for every file without samples.
  ASSERT_TRUE(a->stats);
  EXPECT_TRUE(a->stats->silent);
  EXPECT_EQ(a->stats->frames_read, 0u);
  ASSERT_TRUE(a->waveform);
  EXPECT_TRUE(a->waveform->mins.empty());
  EXPECT_FALSE(a->audio_hash);
  EXPECT_EQ(a->info.frames, 0u);
}

// The loudness of a 2.1 file leaves out its low-frequency third channel, as its speakers say.
TEST(DecodePass, LoudnessLeavesOutTheLowFrequencyChannelTheSpeakersName) {
  TempDir dir;
  constexpr std::size_t kFrames = 48000 * 5;
  std::vector<float> stereo;
  std::vector<float> two_one;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const auto front = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * t));
    // The low tone has five times the amplitude of the front channels, about 14 dB more, so
    // counting it would move the loudness far beyond the 0.01 allowed below.
    const auto low = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 60.0 * t));
    stereo.insert(stereo.end(), {front, front});
    two_one.insert(two_one.end(), {front, front, low});
  }
  audio::WavSpec spec;
  spec.sample_rate = 48000;
  spec.channels = 3;
  // The mask is 0x1 + 0x2 + 0x8. The bit for a front centre, 0x4, is not set, so the third channel
  // in the file is the low-frequency one.
  spec.channel_mask = 0x0B;  // front left, front right, low frequency
  spec.format = audio::SampleFormat::F32;
  auto writer = audio::WavWriter::create(dir / "2.1.wav", spec);
  ASSERT_TRUE(writer && writer->write(two_one));
  ASSERT_TRUE(std::move(*writer).finish());

  auto front_only = pass(float_wav(dir, "stereo.wav", 48000, 2, stereo));
  auto with_low = pass(dir / "2.1.wav");
  ASSERT_TRUE(front_only && front_only->loudness && front_only->loudness->integrated_lufs);
  ASSERT_TRUE(with_low && with_low->loudness && with_low->loudness->integrated_lufs);
  EXPECT_NEAR(*with_low->loudness->integrated_lufs, *front_only->loudness->integrated_lufs, 0.01);

  // A FLAC names its speakers in its own way (a comment the decoder reads as its layout), and is heard the same.
  tool_output("ffmpeg", {"-nostdin", "-v", "error", "-i", (dir / "2.1.wav").string(), "-c:a", "flac", "-sample_fmt",
                         "s32", (dir / "2.1.flac").string()});
  auto flac = pass(dir / "2.1.flac");
  ASSERT_TRUE(flac && flac->loudness && flac->loudness->integrated_lufs);
  EXPECT_NEAR(*flac->loudness->integrated_lufs, *front_only->loudness->integrated_lufs, 0.01);
}

TEST(DecodePass, Loudness) {
  TempDir dir;
  std::vector<float> silence(48000 * 10, 0.0f);
  auto quiet = pass(float_wav(dir, "silence.wav", 48000, 1, silence));
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(quiet->loudness);  // measured, nothing above the gate
  EXPECT_FALSE(quiet->loudness->integrated_lufs);
  // A peak of zero has no finite value in decibels, so the field stays empty rather than holding a
  // very low number.
  EXPECT_FALSE(quiet->loudness->true_peak_dbtp);

  std::vector<float> sine(48000 * 5);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / 48000.0));
  }
  auto full = pass(float_wav(dir, "sine.wav", 48000, 1, sine));
  ASSERT_TRUE(full && full->loudness);
  // A full-scale sine has a mean power of 0.5, which is -3.01 dB; at 997 Hz the weighting filter's
  // gain cancels the constant offset in the loudness formula. Its peak of 1.0 is 0 dB.
  EXPECT_NEAR(*full->loudness->integrated_lufs, -3.0, 0.05);
  EXPECT_NEAR(*full->loudness->true_peak_dbtp, 0.0, 0.05);

  DecodePassOptions no_loudness;
  no_loudness.loudness_wanted = false;
  // Reads the sine written above again, so the option alone explains why the loudness is missing.
  auto skipped = pass(dir / "sine.wav", no_loudness);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->loudness);
  EXPECT_TRUE(skipped->stats);
}

TEST(DecodePass, AudioHashIgnoresTheContainer) {
  TempDir dir;
  std::vector<float> samples(2 * 3000);
  // The values run from -0.5 to about 0.44 in a cycle of 17, an odd length, so the two interleaved
  // channels differ.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
  auto plain = pass(float_wav(dir, "a.wav", 44100, 2, samples));
  // the same samples with an extra chunk in front of the data
  const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  // Format 3 is float, and 8 bytes a frame are two channels of 4 bytes. The data is the memory of
  // the same vector, so only the chunks around it differ from the plain file.
  auto tagged =
      pass(dir.write("b.wav", wav_file(riff_chunk("fmt ", fmt_body(3, 2, 44100, 8, 32)) +
                                       riff_chunk("LIST", "INFOISFT" + le32(4) + "Vorn") + riff_chunk("data", data))));
  ASSERT_TRUE(plain && tagged);
  ASSERT_TRUE(plain->audio_hash);
  EXPECT_EQ(plain->audio_hash->size(), 32u);
  EXPECT_EQ(plain->audio_hash, tagged->audio_hash);
  // One sample of 6,000 moves by a thousandth, which must be enough for another hash.
  samples[100] += 1e-3f;
  auto changed = pass(float_wav(dir, "c.wav", 44100, 2, samples));
  EXPECT_NE(changed->audio_hash, plain->audio_hash);
}

TEST(DecodePass, WithoutMeasuringOnlyTheProbedFacts) {
  TempDir dir;
  DecodePassOptions options;
  options.measure_audio = false;
  auto a = pass(dir.write("t.wav", wav_file(riff_chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)) +
                                            riff_chunk_sized("data", 1000, std::string(10, '\0')))),
                options);
  ASSERT_TRUE(a);
  // Truncation is found without decoding, by comparing the 1,000 declared bytes with the 10 the
  // file holds, so it is reported even when nothing is measured.
  EXPECT_EQ(codes(*a), std::vector<std::string>{"truncated"});
  EXPECT_FALSE(a->stats);
  EXPECT_FALSE(a->waveform);
  EXPECT_FALSE(a->loudness);
  EXPECT_FALSE(a->audio_hash);
}

TEST(DecodePass, FramesComeFromDecodingWhenTheFileStatesNone) {
  auto a = pass(fixture_dir() / "adts.aac");
  ASSERT_TRUE(a) << core_error_message(a.error());
  // Asks whether a length is present, not whether it is above zero. An ADTS stream has no overall
  // header to state one, so decoding has to supply it.
  ASSERT_TRUE(a->info.frames);
  EXPECT_EQ(a->info.frames, a->stats->frames_read);
  EXPECT_DOUBLE_EQ(*a->info.duration_secs, static_cast<double>(*a->info.frames) / 44100);
}

TEST(DecodePass, AChainedOggIsAsLongAsItsLinksTogether) {
  auto a = pass(fixture_dir() / "ogg_chained.ogg");
  ASSERT_TRUE(a) << core_error_message(a.error());
  ASSERT_TRUE(a->info.frames);
  // The container states the second link's 44,100 frames alone.
  EXPECT_EQ(a->info.frames, a->stats->frames_read);
  // Two links of at least 44,100 frames each make 88,200 a lower bound, not an exact figure.
  EXPECT_GE(*a->info.frames, 88200U);
  EXPECT_DOUBLE_EQ(*a->info.duration_secs, static_cast<double>(*a->info.frames) / 44100);
  EXPECT_TRUE(codes(*a).empty());
}

TEST(DecodePass, AChainedOggWhoseChannelsChangeIsNotMeasured) {
  auto a = pass(fixture_dir() / "ogg_chained_mono.ogg");
  ASSERT_FALSE(a);
  // A change of channels between links fails the whole pass with a Decode error, rather than
  // giving a partial result that carries an issue.
  EXPECT_TRUE(a.error().is<error::Decode>()) << core_error_message(a.error());
}

TEST(DecodePass, ProbeErrorsPassThrough) {
  auto a = pass(fixture_dir() / "caf_s16.caf");
  ASSERT_FALSE(a);
  // A failure before decoding reaches the caller with its own type and isn't recast as a Decode
  // error.
  EXPECT_TRUE(a.error().is<error::UnsupportedFormat>());
}

}  // namespace
}  // namespace vorn::scan
