#include "core/check/mp3_frames.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::tool_output;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

fs::path write_bytes(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

// --- Frames made by hand -------------------------------------------------------------------------------------------

// The second header byte: sync bits, version code and Layer III.
constexpr std::uint8_t kMpeg1 = 0xFB;   // version 11, no CRC
constexpr std::uint8_t kMpeg2 = 0xF3;   // version 10
constexpr std::uint8_t kMpeg25 = 0xE3;  // version 00

struct Frame {
  std::uint8_t version = kMpeg1;
  std::uint8_t kbps_index = 9;  // 128 kbit/s at MPEG-1
  std::uint8_t rate_index = 0;  // 44100 Hz at MPEG-1
  bool mono = false;
  std::size_t bytes = 417;       // the length its header gives
  const char* marker = nullptr;  // four bytes written `marker_at` bytes into the frame
  std::size_t marker_at = 0;
};

void append(Bytes& out, const Frame& f) {
  const std::size_t at = out.size();
  out.resize(at + f.bytes, 0);
  out[at] = 0xFF;
  out[at + 1] = f.version;
  out[at + 2] = static_cast<std::uint8_t>((f.kbps_index << 4) | (f.rate_index << 2));
  out[at + 3] = f.mono ? 0xC0 : 0x00;
  if (f.marker) std::copy(f.marker, f.marker + 4, out.begin() + static_cast<std::ptrdiff_t>(at + f.marker_at));
}

Bytes frames(const Frame& f, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) append(out, f);
  return out;
}

Bytes first_bytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Frame k128{};
const Frame k160{.kbps_index = 10, .bytes = 522};
const Frame xing{.marker = "Xing", .marker_at = 36};

// Bytes that never hold a frame sync (no 0xFF), from a fixed seed.
Bytes junk(std::size_t count) {
  std::mt19937 random(7);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random() % 0xFF);
  return out;
}

// An ID3v2.4 tag of `size` bytes after its header, filled with what looks like Layer III frames at 32 kbit/s, so
// a walk that starts inside the tag finds frames of a rate the audio doesn't have.
Bytes id3_tag(std::uint32_t size, bool footer) {
  Bytes tag = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0)};
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
  for (std::uint32_t i = 0; i < size; ++i) tag.push_back(std::array<std::uint8_t, 4>{0xFF, kMpeg1, 0x10, 0x00}[i % 4]);
  if (footer) {
    Bytes foot = {'3', 'D', 'I', 4, 0, 0x10};
    foot.insert(foot.end(), tag.begin() + 6, tag.begin() + 10);
    tag = tag + foot;
  }
  return tag;
}

std::string shown(const std::optional<Mp3Rate>& rate) {
  if (!rate) return "none";
  return (rate->constant ? "constant " : "varying ") + std::to_string(rate->kbps) + " (" +
         std::to_string(rate->min_kbps) + " to " + std::to_string(rate->max_kbps) + "), tag " +
         rate->tag.value_or("none") + ", " + std::to_string(rate->frames) + " frames";
}

struct MadeCase {
  const char* name;
  Bytes bytes;
  std::optional<Mp3Rate> expected;
};

TEST(WalkMp3Frames, ReadsTheRatesOfHandMadeStreams) {
  const Bytes mixed = frames(k128, 50) + frames(k160, 50);
  const std::vector<MadeCase> cases = {
      {"a Xing header before 100 frames at 128", frames(xing, 1) + frames(k128, 100),
       Mp3Rate{true, 128, 128, 128, "Xing", 100}},
      {"half at 128, half at 160: the tie goes to the higher", mixed, Mp3Rate{false, 160, 128, 160, std::nullopt, 100}},
      {"160 the more common", frames(k160, 3) + frames(k128, 4) + frames(k160, 2),
       Mp3Rate{false, 160, 128, 160, std::nullopt, 9}},
      {"only a Xing frame", frames(xing, 1), std::nullopt},
      // MPEG-2 mono: 9 bytes of side information, 8 kbit/s at 22050 Hz are 26 bytes.
      {"an Info header of an MPEG-2 mono stream",
       frames({.version = kMpeg2, .kbps_index = 1, .mono = true, .bytes = 26, .marker = "Info", .marker_at = 13}, 1) +
           frames({.version = kMpeg2, .kbps_index = 1, .mono = true, .bytes = 26}, 12),
       Mp3Rate{true, 8, 8, 8, "Info", 12}},
      // MPEG-1 mono: 17 bytes of side information.
      {"an Info header of an MPEG-1 mono stream",
       frames({.mono = true, .marker = "Info", .marker_at = 21}, 1) + frames({.mono = true}, 5),
       Mp3Rate{true, 128, 128, 128, "Info", 5}},
      {"a marker in the wrong place is audio", frames({.marker = "Xing", .marker_at = 21}, 1) + frames(k128, 5),
       Mp3Rate{true, 128, 128, 128, std::nullopt, 6}},
      {"a VBRI header is not audio and no tag", frames({.marker = "VBRI", .marker_at = 36}, 1) + frames(k160, 7),
       Mp3Rate{true, 160, 160, 160, std::nullopt, 7}},
      // MPEG-2.5 at 8000 Hz and 16 kbit/s: 144 bytes.
      {"MPEG-2.5", frames({.version = kMpeg25, .kbps_index = 2, .rate_index = 2, .bytes = 144}, 20),
       Mp3Rate{true, 16, 16, 16, std::nullopt, 20}},
      {"MPEG-1 at 48000 Hz, 320 kbit/s", frames({.kbps_index = 14, .rate_index = 1, .bytes = 960}, 4),
       Mp3Rate{true, 320, 320, 320, std::nullopt, 4}},
      {"frames followed by other data keep their count", frames(k128, 20) + junk(3000),
       Mp3Rate{true, 128, 128, 128, std::nullopt, 20}},
      {"a last frame cut short is not counted, only its header being there",
       frames(k128, 10) + first_bytes(frames(k160, 1), 100), Mp3Rate{true, 128, 128, 128, std::nullopt, 10}},
      {"two bytes of a header at the end", frames(k128, 10) + Bytes{0xFF, kMpeg1},
       Mp3Rate{true, 128, 128, 128, std::nullopt, 10}},
      {"junk of 65536 bytes before the first frame", junk(65536) + frames(k128, 3),
       Mp3Rate{true, 128, 128, 128, std::nullopt, 3}},
      {"junk of 65537 bytes before the first frame", junk(65537) + frames(k128, 3), std::nullopt},
      {"Layer II frames", frames({.version = 0xFD}, 30), std::nullopt},
      // Chance bytes that read as a header, in a cover picture or another layer's audio, start no walk: no frame
      // of their kind follows where they end.
      {"a lone header in other data before the frames",
       junk(300) + Bytes{0xFF, kMpeg1, 0xA0, 0x00} + junk(700) + frames(k128, 20),
       Mp3Rate{true, 128, 128, 128, std::nullopt, 20}},
      {"Layer II frames each holding a Layer III header",
       frames({.version = 0xFD, .marker = "\xFF\xFB\xA0\x00", .marker_at = 100}, 30), std::nullopt},
      {"free-format frames", frames({.kbps_index = 0}, 30), std::nullopt},
      {"the reserved version", frames({.version = 0xEB}, 30), std::nullopt},
      {"the reserved sample rate", frames({.rate_index = 3}, 30), std::nullopt},
      {"the forbidden bit-rate index", frames({.kbps_index = 15}, 30), std::nullopt},
      {"junk only", junk(100000), std::nullopt},
      {"a header alone, shorter than an ID3 header", Bytes{0xFF, kMpeg1, 0x90, 0x00, 0, 0}, std::nullopt},
      {"nothing", Bytes{}, std::nullopt},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    const auto got = walk_mp3_frames(write_bytes(dir, "made.mp3", c.bytes));
    EXPECT_EQ(got, c.expected) << c.name << ": got " << shown(got);
  }
}

TEST(WalkMp3Frames, StartsWhereAnId3v2TagEnds) {
  const Bytes audio = frames(xing, 1) + frames(k128, 30);
  const Mp3Rate expected{true, 128, 128, 128, "Xing", 30};
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Mp3Rate> expected;
  };
  const std::vector<Case> cases = {
      // 0x00 0x00 0x02 0x01: the search starts at 267.
      {"a tag of 257 bytes", id3_tag(257, false) + audio, expected},
      {"a tag of 257 bytes and a footer", id3_tag(257, true) + audio, expected},
      {"a tag of 4096 bytes", id3_tag(4096, false) + audio, expected},
      {"an empty tag", id3_tag(0, false) + audio, expected},
      {"two tags one after the other", id3_tag(257, false) + id3_tag(4096, true) + audio, expected},
      {"a tag longer than the file", id3_tag(257, false) + first_bytes(audio, 100), std::nullopt},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    const auto got = walk_mp3_frames(write_bytes(dir, "tagged.mp3", c.bytes));
    EXPECT_EQ(got, c.expected) << c.name << ": got " << shown(got);
  }
}

TEST(WalkMp3Frames, StopsCountingAtOneAndAHalfMillionFrames) {
  // The shortest frames there are: MPEG-2.5 at 12000 Hz and 8 kbit/s, 48 bytes each.
  const Frame shortest{.version = kMpeg25, .kbps_index = 1, .rate_index = 1, .bytes = 48};
  const TempDir dir;
  const auto rate = walk_mp3_frames(write_bytes(dir, "long.mp3", frames(shortest, 1'500'000) + frames(k128, 5)));
  ASSERT_TRUE(rate.has_value());
  EXPECT_EQ(rate->frames, 1'500'000U);
  EXPECT_TRUE(rate->constant) << "a frame past the limit was counted";
  EXPECT_EQ(rate->kbps, 8U);
}

TEST(WalkMp3Frames, GivesNothingForAFileThatIsNotThere) {
  const TempDir dir;
  EXPECT_EQ(walk_mp3_frames(dir / "missing.mp3"), std::nullopt);
  EXPECT_EQ(walk_mp3_frames(dir.path()), std::nullopt);
}

// --- Files made by an encoder, held against ffprobe ---------------------------------------------------------------

struct Encoding {
  const char* name;
  int sample_rate;
  int channels;
  std::vector<std::string> rate_args;  // what makes the encoder keep one bit rate or vary it
  bool constant;
  const char* tag;  // the header ffmpeg writes in the first frame
};

// A tone for the first half and noise over it in the second, so that a varying rate has something to vary with.
fs::path encode(const TempDir& dir, const Encoding& e) {
  const auto path = dir / (std::string(e.name) + ".mp3");
  std::vector<std::string> args = {
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "aevalsrc=0.4*sin(2*PI*440*t)+0.3*gt(t\\,1.5)*(2*random(0)-1):s=" + std::to_string(e.sample_rate) + ":d=3",
      "-ac",
      std::to_string(e.channels),
      "-c:a",
      "libmp3lame"};
  args.insert(args.end(), e.rate_args.begin(), e.rate_args.end());
  args.push_back(path.string());
  tool_output("ffmpeg", args);
  return path;
}

struct ProbedFrame {
  std::uint64_t pos;
  std::uint64_t size;
};

// Every audio frame ffprobe's decoder meets, with its place and length in the file. The decoder is asked to leave
// the encoder's delay in, so the frames it would skip whole are listed too.
std::vector<ProbedFrame> ffprobe_frames(const fs::path& path) {
  const auto out =
      tool_output("ffprobe", {"-v", "error", "-flags2", "+skip_manual", "-select_streams", "a:0", "-show_frames",
                              "-show_entries", "frame=pkt_pos,pkt_size", "-of", "json", path.string()});
  std::vector<ProbedFrame> found;
  const auto listed = nlohmann::json::parse(out);
  for (const auto& f : listed.at("frames")) {
    found.push_back(
        {std::stoull(f.at("pkt_pos").get<std::string>()), std::stoull(f.at("pkt_size").get<std::string>())});
  }
  return found;
}

// The bit rate a Layer III frame of `bytes` has at `sample_rate`: its length is 144000 × kbit/s ÷ rate (72000 at
// the lower rates of MPEG-2 and 2.5) rounded down, plus a padding byte, so the rate is the nearest whole number.
std::uint32_t kbps_of(std::uint64_t bytes, int sample_rate) {
  const double per_kbps = sample_rate >= 32000 ? 144000.0 : 72000.0;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(bytes) * sample_rate / per_kbps));
}

Mp3Rate rate_from(const std::vector<ProbedFrame>& probed, int sample_rate) {
  std::map<std::uint32_t, std::uint64_t> counts;
  for (const auto& f : probed) ++counts[kbps_of(f.size, sample_rate)];
  Mp3Rate rate{.constant = counts.size() == 1,
               .min_kbps = counts.begin()->first,
               .max_kbps = counts.rbegin()->first,
               .frames = probed.size()};
  std::uint64_t most = 0;
  for (const auto& [kbps, count] : counts) {
    if (count >= most) {
      most = count;
      rate.kbps = kbps;
    }
  }
  return rate;
}

const std::vector<Encoding> kEncodings = {
    {"cbr_44100_stereo", 44100, 2, {"-b:a", "128k"}, true, "Info"},
    {"cbr_48000_mono", 48000, 1, {"-b:a", "96k"}, true, "Info"},
    {"cbr_32000_stereo", 32000, 2, {"-b:a", "256k"}, true, "Info"},
    {"cbr_22050_stereo", 22050, 2, {"-b:a", "64k"}, true, "Info"},
    {"cbr_24000_mono", 24000, 1, {"-b:a", "32k"}, true, "Info"},
    {"cbr_8000_mono", 8000, 1, {"-b:a", "16k"}, true, "Info"},
    {"vbr_44100_stereo", 44100, 2, {"-q:a", "2"}, false, "Xing"},
    {"vbr_48000_mono", 48000, 1, {"-q:a", "4"}, false, "Xing"},
    {"vbr_22050_mono", 22050, 1, {"-q:a", "6"}, false, "Xing"},
    {"vbr_11025_stereo", 11025, 2, {"-q:a", "5"}, false, "Xing"},
};

TEST(WalkMp3Frames, AgreesWithFfprobeOnEncodedFiles) {
  const TempDir dir;
  for (const auto& e : kEncodings) {
    SCOPED_TRACE(e.name);
    const auto path = encode(dir, e);
    const auto probed = ffprobe_frames(path);
    ASSERT_FALSE(probed.empty());
    auto expected = rate_from(probed, e.sample_rate);
    expected.tag = e.tag;
    ASSERT_EQ(expected.constant, e.constant) << "the encoder didn't make the rate the test needs";
    const auto got = walk_mp3_frames(path);
    EXPECT_EQ(got, expected) << "got " << shown(got) << ", ffprobe " << shown(expected);
  }
}

TEST(WalkMp3Frames, CountsOnlyTheWholeFramesOfACutFile) {
  const TempDir dir;
  for (const auto& e : {kEncodings[0], kEncodings[6]}) {
    SCOPED_TRACE(e.name);
    const auto path = encode(dir, e);
    const auto probed = ffprobe_frames(path);
    ASSERT_GT(probed.size(), 10U);
    const Bytes whole = read_bytes(path);
    const auto& last = probed.back();
    ASSERT_EQ(last.pos + last.size, whole.size()) << "the encoder wrote something after the last frame";
    // Where to cut, and how many frames are left whole.
    const std::vector<std::pair<std::uint64_t, std::size_t>> cuts = {
        {last.pos + last.size / 2, probed.size() - 1},
        {last.pos + 2, probed.size() - 1},
        {last.pos, probed.size() - 1},
        {probed[5].pos + probed[5].size - 1, 5},
    };
    for (const auto& [at, left] : cuts) {
      const auto got = walk_mp3_frames(write_bytes(dir, "cut.mp3", first_bytes(whole, at)));
      ASSERT_TRUE(got.has_value()) << "cut at " << at;
      EXPECT_EQ(got->frames, left) << "cut at " << at;
    }
  }
}

TEST(WalkMp3Frames, GivesNothingForRandomBytesWithoutAFrame) {
  // Random bytes hold a frame sync now and then; bytes around one that can't begin a frame leave nothing to find.
  std::mt19937 random(11);
  Bytes bytes(200000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF) bytes[i + 1] = 0x00;
  }
  const TempDir dir;
  EXPECT_EQ(walk_mp3_frames(write_bytes(dir, "random.mp3", bytes)), std::nullopt);
}

}  // namespace
}  // namespace vorn::delivery
