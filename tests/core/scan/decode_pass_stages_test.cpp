// The decoding pass with its measurements beside the decoding against the same pass on one thread: the same
// results, and the same ends when the reader fails or the stream changes under it.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/wav_writer.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/scan/decode_pass.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::scan {
namespace {

using namespace vorn::test;

// A chord over a kick on the beat and some hiss, so that tempo, key, loudness and the tagger all have something to
// find; `seed` keeps any two files apart.
std::vector<float> music(std::uint32_t rate, std::uint16_t channels, double seconds, std::uint32_t seed) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  std::uint32_t noise = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double beat = std::fmod(t, 0.5);
    const double kick = std::exp(-beat * 30.0) * std::sin(2.0 * std::numbers::pi * 60.0 * beat);
    const double chord = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                         0.2 * std::sin(2.0 * std::numbers::pi * 277.18 * t) +
                         0.2 * std::sin(2.0 * std::numbers::pi * 329.63 * t);
    for (std::uint16_t c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
      out[i * channels + c] = static_cast<float>(0.5 * kick + chord * (1.0 + 0.1 * c) + hiss);
    }
  }
  return out;
}

std::filesystem::path music_wav(const TempDir& dir, const std::string& name, std::uint32_t rate, std::uint16_t channels,
                                double seconds, audio::SampleFormat format) {
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  auto writer = audio::WavWriter::create(dir / name, spec);
  EXPECT_TRUE(writer && writer->write(music(rate, channels, seconds, rate + channels)));
  EXPECT_TRUE(std::move(*writer).finish());
  return dir / name;
}

Result<AnalysedAudio> pass(const std::filesystem::path& path, StageThreads threads) {
  auto container = VORN_TRY(audio::sniff_container(path));
  DecodePassOptions options;
  options.stage_threads = threads;
  options.beat_mode = analysis::BeatMode::Always;
  return analyse_audio_file(path, container, options);
}

void expect_same(const AnalysedAudio& beside, const AnalysedAudio& alone) {
  EXPECT_EQ(beside.info, alone.info);
  EXPECT_EQ(beside.waveform, alone.waveform);
  EXPECT_EQ(beside.stats, alone.stats);
  EXPECT_EQ(beside.loudness, alone.loudness);
  EXPECT_EQ(beside.issues, alone.issues);
  EXPECT_EQ(beside.features, alone.features);
  EXPECT_EQ(beside.audio_hash, alone.audio_hash);
}

TEST(DecodePassStages, OverlappedMeasurementsGiveTheResultsOfOneThread) {
  TempDir dir;
  const auto long_stereo = music_wav(dir, "long stereo.wav", 44100, 2, 25.0, audio::SampleFormat::F32);
  std::vector<std::filesystem::path> files = {
      long_stereo,
      music_wav(dir, "mono 48k.wav", 48000, 1, 8.0, audio::SampleFormat::I16),
      music_wav(dir, "six channels.wav", 48000, 6, 3.0, audio::SampleFormat::I24),
      music_wav(dir, "short 96k.wav", 96000, 2, 0.3, audio::SampleFormat::F32),
      music_wav(dir, "one frame.wav", 44100, 2, 1.0 / 44100, audio::SampleFormat::F32),
      dir.write("empty.wav", pcm_wav(1, 2, 44100, 2, "")),
      fixture_dir() / "mp3_corrupt.mp3",
      fixture_dir() / "flac_truncated.flac",
      fixture_dir() / "adts.aac",
  };
  // Compressed streams come in small decoder blocks, many to a slot.
  const auto mp3 = dir / "long.mp3";
  tool_output("lame", {"--quiet", "-b", "128", long_stereo.string(), mp3.string()});
  files.push_back(mp3);
  const auto flac = dir / "long.flac";
  tool_output("flac", {"--silent", "-o", flac.string(), dir.path().string() + "/mono 48k.wav"});
  files.push_back(flac);

  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto beside = pass(file, StageThreads::Overlapped);
    auto alone = pass(file, StageThreads::Single);
    ASSERT_TRUE(beside && alone);
    expect_same(*beside, *alone);
  }
  auto heard = pass(long_stereo, StageThreads::Overlapped);
  ASSERT_TRUE(heard && heard->features && heard->loudness);
  EXPECT_TRUE(heard->loudness->integrated_lufs);
}

// A reader handing out `blocks` in turn, each with its channel count, then the end; or, at block `fail_at`, an
// error or a fault.
struct ScriptedBlock {
  std::vector<float> samples;
  std::size_t channels = 2;
};

enum class Failure { None, Error, Fault };

// The Stop pressed from the reader itself as it hands out block `at`, and how many blocks it handed out in all.
struct StopAtBlock {
  std::size_t at = 0;
  std::atomic<bool> raised{false};
  std::size_t handed = 0;
};

class ScriptedReader final : public audio::SampleReader {
 public:
  ScriptedReader(std::vector<ScriptedBlock> blocks, Failure failure, std::size_t fail_at, StopAtBlock* stop = nullptr)
      : blocks_(std::move(blocks)), failure_(failure), fail_at_(fail_at), stop_(stop) {}

  std::size_t channels() const override { return channels_; }
  std::uint64_t damaged_blocks() const override { return 0; }

  Result<std::size_t> read_block(std::vector<float>& out) override {
    out.clear();
    if (failure_ != Failure::None && next_ == fail_at_) {
      if (failure_ == Failure::Fault) throw std::bad_alloc();
      return std::unexpected(decode_error("the disk went away"));
    }
    if (next_ == blocks_.size()) return 0;
    const ScriptedBlock& block = blocks_[next_++];
    if (stop_ != nullptr) {
      stop_->handed = next_;
      if (next_ - 1 == stop_->at) stop_->raised.store(true);
    }
    channels_ = block.channels;
    out = block.samples;
    return block.samples.size() / block.channels;
  }

 private:
  std::vector<ScriptedBlock> blocks_;
  Failure failure_;
  std::size_t fail_at_;
  StopAtBlock* stop_;
  std::size_t next_ = 0;
  std::size_t channels_ = 2;
};

// `count` blocks of 1152 stereo frames of music, as an MP3 decoder hands them out.
std::vector<ScriptedBlock> decoder_blocks(std::size_t count, std::size_t channels = 2) {
  constexpr std::size_t kFrames = 1152;
  auto all = music(44100, static_cast<std::uint16_t>(channels), static_cast<double>(count * kFrames) / 44100, 7);
  all.resize(count * kFrames * channels, 0.0f);  // the length in seconds can round a frame short
  std::vector<ScriptedBlock> blocks;
  for (std::size_t b = 0; b < count; ++b) {
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(b * kFrames * channels);
    blocks.push_back({std::vector<float>(from, from + static_cast<std::ptrdiff_t>(kFrames * channels)), channels});
  }
  return blocks;
}

audio::ProbedAudio scripted(std::vector<ScriptedBlock> blocks, Failure failure = Failure::None, std::size_t fail_at = 0,
                            StopAtBlock* stop = nullptr) {
  audio::ProbedAudio probed;
  probed.info.codec = "MP3";
  probed.info.sample_rate = 44100;
  probed.info.channels = 2;
  probed.info.sample_format = audio::SampleFormatKind::Compressed;
  probed.reader = std::make_unique<ScriptedReader>(std::move(blocks), failure, fail_at, stop);
  return probed;
}

Result<AnalysedAudio> scripted_pass(std::vector<ScriptedBlock> blocks, StageThreads threads,
                                    Failure failure = Failure::None, std::size_t fail_at = 0) {
  DecodePassOptions options;
  options.stage_threads = threads;
  return analyse_probed_audio(scripted(std::move(blocks), failure, fail_at), options);
}

TEST(DecodePassStages, AReadErrorAnywhereEndsThePassWithThatError) {
  // The first block, inside the first slot, at a slot's end, and after the ring has filled and wrapped many times.
  for (const std::size_t fail_at : {std::size_t{0}, std::size_t{3}, std::size_t{15}, std::size_t{400}}) {
    for (const auto threads : {StageThreads::Overlapped, StageThreads::Single}) {
      SCOPED_TRACE(fail_at);
      auto a = scripted_pass(decoder_blocks(500), threads, Failure::Error, fail_at);
      ASSERT_FALSE(a);
      EXPECT_EQ(core_error_message(a.error()), core_error_message(decode_error("the disk went away")));
    }
  }
}

TEST(DecodePassStages, AStopEndsThePassBeforeTheNextBlockIsRead) {
  // The first block, inside the first slot, at a slot's end, and after the ring has filled and wrapped many times.
  for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{15}, std::size_t{400}}) {
    for (const auto threads : {StageThreads::Overlapped, StageThreads::Single}) {
      SCOPED_TRACE(at);
      StopAtBlock stop{.at = at};
      DecodePassOptions options;
      options.stage_threads = threads;
      options.cancel = &stop.raised;
      auto a = analyse_probed_audio(scripted(decoder_blocks(500), Failure::None, 0, &stop), options);
      ASSERT_FALSE(a);
      EXPECT_TRUE(a.error().is<error::Cancelled>()) << core_error_message(a.error());
      EXPECT_EQ(stop.handed, at + 1);
    }
  }
}

TEST(DecodePassStages, AFaultInTheReaderReachesTheCallerWithTheStagesStopped) {
  for (const std::size_t fail_at : {std::size_t{0}, std::size_t{40}, std::size_t{300}}) {
    SCOPED_TRACE(fail_at);
    EXPECT_THROW((void)scripted_pass(decoder_blocks(400), StageThreads::Overlapped, Failure::Fault, fail_at),
                 std::bad_alloc);
  }
}

TEST(DecodePassStages, AStreamWithoutFramesIsEmptyEitherWay) {
  auto beside = scripted_pass({}, StageThreads::Overlapped);
  auto alone = scripted_pass({}, StageThreads::Single);
  ASSERT_TRUE(beside && alone);
  expect_same(*beside, *alone);
  ASSERT_EQ(beside->issues.size(), 1u);
  EXPECT_EQ(beside->issues[0].code, "empty");
  EXPECT_FALSE(beside->features);
  EXPECT_FALSE(beside->loudness);
}

TEST(DecodePassStages, AChannelCountChangingMidStreamEndsOnlyTheLoudness) {
  auto blocks = decoder_blocks(300, 2);
  for (auto& mono : decoder_blocks(200, 1)) blocks.push_back(std::move(mono));
  auto beside = scripted_pass(blocks, StageThreads::Overlapped);
  auto alone = scripted_pass(blocks, StageThreads::Single);
  ASSERT_TRUE(beside && alone);
  expect_same(*beside, *alone);
  EXPECT_FALSE(beside->loudness);
  EXPECT_TRUE(beside->features);
  ASSERT_TRUE(beside->stats);
  EXPECT_EQ(beside->stats->frames_read, 300u * 1152 + 200u * 1152 / 2);  // counted in the first block's channels
}

}  // namespace
}  // namespace vorn::scan
