/*
 * Checks how an audio container is recognised from its first bytes, first on strings in memory and
 * then on files written to a temporary folder. magic() hands a string to container_from_magic, and
 * the table sets complete heads beside near misses that are cut short or altered. The file tests
 * go through sniff_container, which also has to step over an ID3 tag and to report a path it can't
 * read as an error. The last test pins the two names a container has.
 */
#include "core/audio/sniff.hpp"

#include <gtest/gtest.h>

#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audio {
namespace {

using namespace vorn::test;

// The length travels with the pointer, so a head may hold zero bytes and needs no terminator.
AudioContainer magic(std::string_view head) {
  return container_from_magic({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
}

// 16 bytes of RIFF GUID, an 8-byte size and 16 bytes of WAVE GUID make 40 bytes, which is why the
// table's cut to 39 has to fail.
std::string wave64_head() {
  std::string s(reinterpret_cast<const char*>(kWave64RiffGuid), 16);
  s += le64(1000);
  s += std::string(reinterpret_cast<const char*>(kWave64WaveGuid), 16);
  return s;
}

TEST(ContainerFromMagic, Table) {
  struct Case {
    std::string head;
    AudioContainer expected;
  };
  // 0xF1 and 0xE1 both have layer bits 00. The twelfth sync bit, set in 0xF1 and clear in 0xE1, is
  // what makes the first one ADTS.
  const Case cases[] = {
      {"", AudioContainer::Unknown},
      {bytes({0xFF}), AudioContainer::Unknown},
      {bytes({0xFF, 0xFB}), AudioContainer::Mp3},
      {bytes({0xFF, 0xF1}), AudioContainer::Adts},
      {bytes({0xFF, 0xF9}), AudioContainer::Adts},
      {bytes({0xFF, 0xE1}), AudioContainer::Unknown},  // layer bits 00 are reserved
      {bytes({0xFF, 0xD3}), AudioContainer::Unknown},  // not all eleven sync bits
      {"RIFF" + le32(0) + "WAVE", AudioContainer::Wav},
      {"RF64" + le32(0xFFFFFFFF) + "WAVE", AudioContainer::Rf64},
      {"BW64" + le32(0xFFFFFFFF) + "WAVE", AudioContainer::Bw64},
      {"RIFF" + le32(0) + "AVI ", AudioContainer::Unknown},
      {"RIFX" + le32(0) + "WAVE", AudioContainer::Unknown},
      {"FORM" + be32(0) + "AIFF", AudioContainer::Aiff},
      {"FORM" + be32(0) + "AIFC", AudioContainer::Aifc},
      {"FORM" + be32(0) + "ILBM", AudioContainer::Unknown},
      {wave64_head(), AudioContainer::Wave64},
      {wave64_head().substr(0, 39), AudioContainer::Unknown},
      {"fLaC", AudioContainer::Flac},
      {"fLa", AudioContainer::Unknown},
      {zeros(4) + "ftyp", AudioContainer::M4a},
      {zeros(4) + "moov", AudioContainer::M4a},
      {zeros(4) + "pnot", AudioContainer::M4a},
      {zeros(4) + "ftp", AudioContainer::Unknown},
      {"OggS", AudioContainer::Ogg},
      {"caff", AudioContainer::Caf},
      {"MThd", AudioContainer::Midi},
      {bytes({0x50, 0x4B, 0x03, 0x04}), AudioContainer::Zip},
      {bytes({0x50, 0x4B, 0x05, 0x06}), AudioContainer::Zip},
      {"oggs", AudioContainer::Unknown},
  };
  for (const auto& c : cases) {
    // Many heads hold unprintable bytes, so a failure names its row by length instead.
    EXPECT_EQ(magic(c.head), c.expected) << "head of " << c.head.size() << " bytes";
  }
}

TEST(SniffContainer, ReadsFromTheFileWhateverItsExtension) {
  TempDir dir;
  // Comparing the result directly with a container also fails on an error, so a file of zero or
  // one byte has to be read as Unknown, not refused.
  EXPECT_EQ(sniff_container(dir.write("empty.wav", "")), AudioContainer::Unknown);
  EXPECT_EQ(sniff_container(dir.write("one.wav", "R")), AudioContainer::Unknown);
  EXPECT_EQ(sniff_container(dir.write("song.mp3", "RIFF" + le32(100) + "WAVE" + zeros(100))), AudioContainer::Wav);
}

TEST(SniffContainer, LooksBehindAnId3Tag) {
  TempDir dir;
  // Builds a ten-byte ID3v2.4 header whose size is split into four 7-bit groups, highest first.
  // 200 becomes 0, 0, 1, 72, since 1 * 128 + 72 = 200. The size doesn't count the header itself.
  const auto id3 = [](std::uint32_t size, int flags) {
    return "ID3" + bytes({4, 0, flags, static_cast<int>((size >> 21) & 0x7F), static_cast<int>((size >> 14) & 0x7F),
                          static_cast<int>((size >> 7) & 0x7F), static_cast<int>(size & 0x7F)});
  };
  EXPECT_EQ(sniff_container(dir.write("a", id3(200, 0) + zeros(200) + "fLaC" + zeros(40))), AudioContainer::Flac);
  // Flag 0x10 announces a ten-byte footer that the size leaves out, hence 210 zeros for a size of
  // 200.
  EXPECT_EQ(sniff_container(dir.write("b", id3(200, 0x10) + zeros(210) + "fLaC" + zeros(40))), AudioContainer::Flac);
  EXPECT_EQ(sniff_container(dir.write("c", id3(200, 0) + zeros(200) + bytes({0xFF, 0xFB, 0x90, 0x00}))),
            AudioContainer::Mp3);
  // a tag that claims more than the file holds still makes an MP3
  EXPECT_EQ(sniff_container(dir.write("d", id3(100000, 0) + zeros(20))), AudioContainer::Mp3);
  // too short for an ID3 header: the magic table decides
  EXPECT_EQ(sniff_container(dir.write("e", "ID3" + bytes({4, 0}))), AudioContainer::Unknown);
  // 128 MiB past the end (the largest synchsafe size): no crash, still MP3
  EXPECT_EQ(sniff_container(dir.write("f", id3(0x0FFFFFFF, 0x10) + zeros(4))), AudioContainer::Mp3);
}

TEST(SniffContainer, MissingFileAndFolderAreIoErrors) {
  TempDir dir;
  const auto missing = sniff_container(dir / "nope.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(core_error_message(missing.error()),
            "Couldn't access " + (dir / "nope.wav").string() +
                ": it isn't there any more (moved, renamed, or its drive was disconnected).");
  // This path exists but is a folder; the kind of error is pinned here, not its wording.
  const auto folder = sniff_container(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().is<error::Io>());
}

// Neither name can be derived from the other: Adts is shown as AAC but serialised as adts, and M4a
// is serialised as mp4.
TEST(ContainerNames, DisplayAndSerialisedNames) {
  EXPECT_EQ(container_display_name(AudioContainer::Aifc), "AIFF-C");
  EXPECT_EQ(container_serialised_name(AudioContainer::Aifc), "aifc");
  EXPECT_EQ(container_display_name(AudioContainer::M4a), "M4A");
  EXPECT_EQ(container_serialised_name(AudioContainer::M4a), "mp4");
  EXPECT_EQ(container_display_name(AudioContainer::Adts), "AAC");
  EXPECT_EQ(container_serialised_name(AudioContainer::Adts), "adts");
  EXPECT_EQ(container_display_name(AudioContainer::Unknown), "Unknown");
}

}  // namespace
}  // namespace vorn::audio
