/*
 * Checks the byte reader, the byte writer and the two copy functions that join them, using real
 * files in a temporary folder. A typical case writes a source with counting_bytes, moves the
 * reader to some position, copies or reads from there, and compares the result with the source
 * from that same offset. Written files are compared only after a flush or close, and a writer that
 * is never closed takes its file with it. The remaining checks pin refusals: lengths, seeks and
 * patches that run out of range, and a device that accepts no data.
 */
#include "core/tags/stream_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

using test::slurp;
using test::TempDir;

// Bytes that differ from place to place, so a copy from the wrong offset shows.
std::string counting_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // The i * 7 part repeats every 256 bytes, and i / 251 shifts it by one about as often, so bytes
  // 256 apart still differ: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which masks to 1.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(StreamCopy, CopyExactCopiesTheCountFromTheReadersPositionAndLeavesTheRest) {
  TempDir dir;
  const std::string source = counting_bytes(100'000);
  auto reader = ByteReader::open(dir.write("source.bin", source)).value();
  ASSERT_EQ(reader.size(), source.size());
  std::vector<std::uint8_t> head(3);
  ASSERT_TRUE(reader.read_exact(head));  // the first bytes sit in the reader's buffer now

  const auto destination = dir / "copy.bin";
  auto writer = ByteWriter::create(destination).value();
  // Together with the 3 bytes already read, these counts end at position 76,388, which leaves
  // 23,612 bytes for copy_to_end. A count of 0 has to succeed without moving the reader.
  for (const std::uint64_t count : {0ull, 1ull, 8191ull, 8193ull, 70'000ull}) {
    const auto before = reader.position();
    // The last argument is the path an error would name; the copy succeeds although nothing exists
    // there.
    ASSERT_TRUE(copy_exact(reader, writer, count, dir / "named")) << count;
    EXPECT_EQ(reader.position(), before + count);
  }
  ASSERT_TRUE(copy_to_end(reader, writer, dir / "named"));
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(slurp(destination), source.substr(3));
}

TEST(StreamCopy, CopyToEndCopiesBufferedBytesFirstAndZeroAtTheEnd) {
  TempDir dir;
  const std::string source = counting_bytes(20'000);
  auto reader = ByteReader::open(dir.write("source.bin", source)).value();
  std::vector<std::uint8_t> head(10);
  ASSERT_TRUE(reader.read_exact(head));
  ASSERT_TRUE(reader.seek(5));  // back into what is buffered

  auto writer = ByteWriter::create(dir / "copy.bin").value();
  // The seek went back from 10 to 5, so 19,995 bytes are due and bytes 5 to 9 are delivered a
  // second time.
  EXPECT_EQ(copy_to_end(reader, writer, dir / "named"), source.size() - 5);
  // Having nothing left is a success with count 0 here, whereas copy_exact treats a shortfall as
  // an error.
  EXPECT_EQ(copy_to_end(reader, writer, dir / "named"), 0u);
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(slurp(dir / "copy.bin"), source.substr(5));
}

TEST(StreamCopy, ASourceShorterThanTheCountEndsEarlyAfterWritingWhatItHeld) {
  TempDir dir;
  auto reader = ByteReader::open(dir.write("seven.bin", "1234567")).value();
  auto writer = ByteWriter::create(dir / "copy.bin").value();
  const auto copied = copy_exact(reader, writer, 10, dir / "seven.bin");
  ASSERT_FALSE(copied);
  EXPECT_EQ(core_error_message(copied.error()), "This file doesn't look like valid audio: the file ended early");
  // Flushing lets slurp see the seven bytes while the writer is still open; the writer is never
  // closed, so the partial file goes away with it.
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(slurp(dir / "copy.bin"), "1234567");
}

TEST(StreamCopy, ReaderRefusesLengthsPastTheEndWithoutAllocating) {
  TempDir dir;
  auto reader = ByteReader::open(dir.write("small.bin", counting_bytes(64))).value();
  ASSERT_TRUE(reader.skip(10));
  // After the skip 54 bytes remain, so 55 is the smallest count to refuse. The largest, 2^64 - 1,
  // would wrap to 9 if added to position 10 and look in range, so a check on that sum would let it
  // through.
  for (const std::uint64_t count : {55ull, 0xffff'ffffull, ~0ull}) {
    const auto body = reader.read_body(count);
    ASSERT_FALSE(body) << count;
    EXPECT_EQ(core_error_message(body.error()),
              "This file doesn't look like valid audio: a length field claims more bytes than the file holds");
    EXPECT_FALSE(reader.skip(count)) << count;
  }
  EXPECT_EQ(reader.position(), 10u);
  EXPECT_FALSE(reader.seek(65));
  // The refused calls, the seek included, left the position at 10, so the exact remainder can
  // still be read.
  const auto rest = reader.read_body(54).value();
  EXPECT_EQ(text_of(rest), counting_bytes(64).substr(10));
  std::vector<std::uint8_t> one(1);
  const auto past = reader.read_exact(one);
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().is<error::InvalidAudio>());
}

TEST(StreamCopy, ABodyLargerThanTheInMemoryLimitIsRefusedEvenWhenTheFileHoldsIt) {
  TempDir dir;
  const auto big = dir / "big.bin";
  { std::ofstream touch(big); }
  // The 10 spare bytes keep a request of one byte over the limit inside the file, so the limit and
  // not the end of the file refuses it.
  std::filesystem::resize_file(big, kMaxTagBodyBytes + 10);  // sparse: nothing is written
  auto reader = ByteReader::open(big).value();
  const auto body = reader.read_body(kMaxTagBodyBytes + 1);
  ASSERT_FALSE(body);
  EXPECT_EQ(core_error_message(body.error()),
            "This file doesn't look like valid audio: a tag in it is larger than 16 MiB, more than Vorn reads into "
            "memory");
  // The limit itself is allowed, and the refusal before it consumed nothing.
  EXPECT_EQ(reader.read_body(kMaxTagBodyBytes).value().size(), kMaxTagBodyBytes);
}

TEST(StreamCopy, SeeksInsideAndOutsideTheBufferReadTheRightBytes) {
  TempDir dir;
  const std::string source = counting_bytes(300'000);
  auto reader = ByteReader::open(dir.write("source.bin", source)).value();
  std::vector<std::uint8_t> piece(16);
  // 200,008 lies inside the piece just read, 199,990 starts shortly before it, and 299,984 + 16 is
  // exactly the end of the file.
  for (const std::uint64_t at : {0ull, 200'000ull, 200'008ull, 199'990ull, 12ull, 299'984ull, 65'530ull}) {
    ASSERT_TRUE(reader.seek(at));
    ASSERT_TRUE(reader.read_exact(piece)) << at;
    EXPECT_EQ(text_of(piece), source.substr(at, 16)) << at;
    EXPECT_EQ(reader.position(), at + 16);
  }
}

TEST(StreamCopy, AWriterDroppedBeforeCloseRemovesItsFileAndPatchesLandInPlace) {
  TempDir dir;
  const auto abandoned = dir / "abandoned.bin";
  {
    // The writer needs its own scope, because its destructor has to run before the check that the
    // file is gone.
    auto writer = ByteWriter::create(abandoned).value();
    ASSERT_TRUE(writer.write(std::vector<std::uint8_t>(100, 1)));
    ASSERT_TRUE(writer.flush());
    ASSERT_TRUE(std::filesystem::exists(abandoned));
  }
  EXPECT_FALSE(std::filesystem::exists(abandoned));

  const auto kept = dir / "kept.bin";
  {
    auto writer = ByteWriter::create(kept).value();
    ASSERT_TRUE(writer.write(std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
    // This turns abcd into aXYd without moving the append position, so the next write still puts e
    // at offset 4.
    ASSERT_TRUE(writer.write_at(1, std::vector<std::uint8_t>{'X', 'Y'}));
    ASSERT_TRUE(writer.write(std::vector<std::uint8_t>{'e'}));
    EXPECT_EQ(writer.position(), 5u);
    // Offsets 4 and 5 are asked for but only five bytes exist, so the patch is refused as a whole
    // and e stays.
    EXPECT_FALSE(writer.write_at(4, std::vector<std::uint8_t>{'1', '2'}));
    ASSERT_TRUE(writer.close());
  }
  EXPECT_EQ(slurp(kept), "aXYde");
}

TEST(StreamCopy, AFailedWriteIsAnIoErrorNamingTheFileTheCallerGives) {
  // A device that refuses every write as a full disk.
  const std::filesystem::path full_disk = "/dev/full";
  if (!std::filesystem::exists(full_disk)) GTEST_SKIP() << "this system has no always-full device";
  TempDir dir;
  const auto source = dir.write("source.wav", counting_bytes(3 * 1024 * 1024));
  auto reader = ByteReader::open(source).value();
  ByteWriter writer(os::OutFile::create(full_disk).value());
  // No flush or close follows, so the copy itself has to report the failed write.
  const auto copied = copy_to_end(reader, writer, source);
  ASSERT_FALSE(copied);
  const auto* io = copied.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  // The device failed, yet the error carries the path passed to copy_to_end.
  EXPECT_EQ(io->path, source);
  EXPECT_TRUE(core_error_message(copied.error()).starts_with("Couldn't access " + source.string()));
}

}  // namespace
}  // namespace vorn::metadata
