// Damaged and hostile files must end in a sentence, never in a crash or a hang.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/audio/pcm_reader.hpp"
#include "core/audio/probe.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::audio {
namespace {

using namespace vorn::test;

// Sniffs, probes and reads a file to its end; returns the frames read, or nothing when it was refused.
std::optional<std::uint64_t> read_through(const std::filesystem::path& path) {
  auto container = sniff_container(path);
  if (!container) return std::nullopt;
  auto probed = probe_audio(path, *container);
  if (!probed) {
    EXPECT_FALSE(core_error_message(probed.error()).empty());
    return std::nullopt;
  }
  std::vector<float> block;
  std::uint64_t frames = 0;
  for (int guard = 0; guard < 1'000'000; ++guard) {
    auto n = probed->reader->read_block(block);
    if (!n) {
      EXPECT_FALSE(core_error_message(n.error()).empty());
      return frames;
    }
    if (*n == 0) return frames;
    EXPECT_EQ(block.size(), *n * probed->reader->channels());
    frames += *n;
  }
  ADD_FAILURE() << "reading never ended: " << path;
  return frames;
}

TEST(DamagedFiles, MutatedAndCutFixturesNeverCrash) {
  std::vector<std::filesystem::path> sources;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir())) {
    if (entry.is_regular_file() && entry.file_size() > 0 && entry.file_size() < 4'000'000 &&
        entry.path().extension() != ".tsv") {
      sources.push_back(entry.path());
    }
  }
  ASSERT_FALSE(sources.empty()) << "no fixtures in " << fixture_dir();
  std::sort(sources.begin(), sources.end());

  TempDir dir;
  std::mt19937 random(20261216);
  for (const auto& source : sources) {
    const std::string original = slurp(source);
    const auto target = dir / ("damaged" + source.extension().string());
    for (int round = 0; round < 12; ++round) {
      std::string bytes = original;
      // the first rounds hit the header, where parsers are most fragile; later ones anywhere
      const std::size_t span = round < 6 ? std::min<std::size_t>(bytes.size(), 256) : bytes.size();
      const int flips = 1 + static_cast<int>(random() % 16);
      for (int i = 0; i < flips; ++i) {
        bytes[random() % span] = static_cast<char>(random());
      }
      if (round % 3 == 2) bytes.resize(random() % bytes.size());
      std::ofstream(target, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      SCOPED_TRACE(source.filename().string() + " round " + std::to_string(round));
      read_through(target);
    }
  }
}

// A damaged frame of a compressed file is skipped, but its time isn't: what follows plays when it should.
TEST(DamagedFiles, ADamagedFlacFrameBecomesSilenceSoTheAudioAfterItKeepsItsTime) {
  TempDir dir;
  constexpr std::size_t kFrames = 96000;
  std::vector<float> tone(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i)
    tone[i] = std::round(8000.0f * std::sin(static_cast<float>(i) * 0.05f)) / 32768.0f;  // exact in 16 bits
  const auto wav = test::write_wav(dir / "tone.wav", 48000, 1, SampleFormat::I16, tone);
  const auto flac = dir / "tone.flac";
  tool_output("flac", {"--silent", "--force", "-o", flac.string(), wav.string()});
  const std::string clean = slurp(flac);

  // Three bytes turned over inside a frame; not every such change is one the decoder can tell, so the first that is
  // from 40 % of the file on is taken.
  struct Decoded {
    std::vector<float> samples;
    std::uint64_t damaged = 0;
  };
  const auto damaged_at = [&](std::size_t at) -> Decoded {
    std::string bytes = clean;
    for (std::size_t i = at; i < at + 3; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(flac, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto probed = probe_audio(flac, AudioContainer::Flac);
    EXPECT_TRUE(probed) << core_error_message(probed.error());
    Decoded out;
    if (!probed) return out;
    std::vector<float> block;
    for (;;) {
      auto frames = probed->reader->read_block(block);
      EXPECT_TRUE(frames) << core_error_message(frames.error());
      if (!frames || *frames == 0) break;
      out.samples.insert(out.samples.end(), block.begin(), block.end());
    }
    out.damaged = probed->reader->damaged_blocks();
    return out;
  };
  Decoded decoded;
  for (std::size_t at = clean.size() * 4 / 10; at < clean.size() * 6 / 10 && decoded.damaged == 0; at += 97)
    decoded = damaged_at(at);
  ASSERT_GT(decoded.damaged, 0u) << "no change the decoder tells was found";
  ASSERT_EQ(decoded.samples.size(), kFrames);
  std::size_t longest_silence = 0;
  for (std::size_t i = 0, run = 0; i < kFrames; ++i) {
    run = decoded.samples[i] == 0.0f ? run + 1 : 0;
    longest_silence = std::max(longest_silence, run);
  }
  EXPECT_GE(longest_silence, 1000u) << "the damaged frame is silence";
  for (std::size_t i = kFrames * 3 / 4; i < kFrames; ++i) ASSERT_EQ(decoded.samples[i], tone[i]) << "frame " << i;
}

// An ADTS stream's frames, each of 1,024 samples, that lie whole within `bytes`.
std::uint64_t whole_adts_frames(std::string_view bytes) {
  std::uint64_t frames = 0;
  for (std::size_t at = 0; at + 7 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    if (byte(0) != 0xFF || (byte(1) & 0xF0) != 0xF0) break;
    const std::size_t length = ((byte(3) & 0x03u) << 11) | (byte(4) << 3) | (byte(5) >> 5);
    if (length < 7 || at + length > bytes.size()) break;
    ++frames;
    at += length;
  }
  return frames * 1024;
}

// A packet cut off by the end of the file is where the audio ends, not a dropout to be filled with silence: the
// file is as long as the audio it holds, and no damage is reported within it.
TEST(DamagedFiles, APacketCutByTheEndOfTheFileEndsTheAudioThere) {
  const std::string whole = slurp(fixture_dir() / "adts.aac");
  TempDir dir;
  const auto intact = dir / "intact.aac";
  write_file(intact, whole);
  ASSERT_EQ(read_through(intact), whole_adts_frames(whole)) << "every frame decodes to 1,024 samples";

  for (const double share : {0.6, 0.85}) {
    const std::string cut = whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * share));
    const auto path = dir / "cut.aac";
    write_file(path, cut);
    auto probed = probe_audio(path, AudioContainer::Adts);
    ASSERT_TRUE(probed) << core_error_message(probed.error());
    std::vector<float> block;
    std::uint64_t frames = 0;
    for (auto n = probed->reader->read_block(block); n && *n > 0; n = probed->reader->read_block(block)) frames += *n;
    EXPECT_EQ(frames, whole_adts_frames(cut)) << share;
    EXPECT_EQ(probed->reader->damaged_blocks(), 0u) << share;
  }
}

// An Ogg file's length comes from its last page, which a cut moves: a copy cut part-way through a page is told
// by that page, and a whole file, however its pages fall, isn't.
TEST(DamagedFiles, AnOggFileCutPartWayThroughAPageIsCutOff) {
  const std::string whole = slurp(fixture_dir() / "ogg_vorbis.ogg");
  TempDir dir;
  const struct {
    double share;
    bool cut_off;
  } cases[] = {{1.0, false}, {0.6, true}, {0.85, true}, {0.97, true}};
  for (const auto& c : cases) {
    const auto path = dir / "take.ogg";
    write_file(path, whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * c.share)));
    const auto probed = probe_audio(path, AudioContainer::Ogg);
    ASSERT_TRUE(probed) << core_error_message(probed.error());
    EXPECT_EQ(probed->cut_off, c.cut_off) << c.share;
  }
}

// An Ogg page that fails its checksum is dropped by the demuxer and the audio closes up over it: the stream ends
// short of where its last page says, which is a dropout to tell of. A whole file, a chained one (which runs past its
// last link's length) and one whose last page went with a cut have none.
TEST(DamagedFiles, AnOggPageLostInTheMiddleIsCountedAsDamage) {
  const std::string whole = slurp(fixture_dir() / "ogg_vorbis.ogg");
  // The pages that hold audio, after the two of the stream's headers.
  std::vector<std::size_t> pages;
  for (std::size_t at = whole.find("OggS"); at != std::string::npos; at = whole.find("OggS", at + 4))
    pages.push_back(at);
  ASSERT_GE(pages.size(), 5u) << "the fixture's audio spans several pages";
  std::string lost = whole;
  std::fill_n(lost.begin() + static_cast<std::ptrdiff_t>(pages[3] + 100), 256, '\0');
  const std::string cut = whole.substr(0, pages.back() + 100);

  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"whole.ogg", whole, false},
      {"lost.ogg", lost, true},
      {"cut.ogg", cut, false},
      {"chained.ogg", slurp(fixture_dir() / "ogg_chained.ogg"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    write_file(path, c.bytes);
    auto probed = probe_audio(path, AudioContainer::Ogg);
    ASSERT_TRUE(probed) << core_error_message(probed.error());
    std::vector<float> block;
    std::uint64_t frames = 0;
    for (;;) {
      auto n = probed->reader->read_block(block);
      ASSERT_TRUE(n) << core_error_message(n.error());
      if (*n == 0) break;
      frames += *n;
    }
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(probed->reader->damaged_blocks(), c.damaged ? 1u : 0u);
  }
}

TEST(DamagedFiles, ReadErrorInTheMiddleIsADecodeFailure) {
  // Reading this process's memory at an unmapped address fails with EIO: a stand-in for a failing disk.
  PcmHeader header;
  header.data_offset = 0;
  header.data_len = 1 << 20;
  header.sample_rate = 8000;
  header.channels = 1;
  header.bits_per_sample = 16;
  header.bytes_per_sample = 2;
  auto reader = open_pcm_reader("/proc/self/mem", header);
  ASSERT_TRUE(reader) << core_error_message(reader.error());
  std::vector<float> block;
  auto n = (*reader)->read_block(block);
  ASSERT_FALSE(n) << "a failing read must not look like the end of the audio";
  EXPECT_TRUE(n.error().is<error::Decode>());
  EXPECT_EQ(core_error_message(n.error()), "Couldn't decode the audio: Input/output error");
}

}  // namespace
}  // namespace vorn::audio
