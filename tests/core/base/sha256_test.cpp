/*
 * Checks the one-shot SHA-256 against fixed digests and the sha256sum tool, then checks the stream
 * form against the one-shot form and the same fixed digests. Digests are mostly compared as
 * lower-case hex, so the hex writer has its own test at the end. The input lengths gather around
 * the 64-byte block, where padding and buffering change course.
 */
#include "core/base/sha256.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256(bytes)); }

// The digest the independent sha256sum tool gives for a file.
std::string sha256sum_hex(const std::filesystem::path& file) {
  const std::string command = "/usr/bin/sha256sum '" + file.string() + "'";
  // The deleter closes the pipe on each return below. The texts returned on failure can't equal a
  // digest, so the comparison fails and shows the reason.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return "popen failed";
  }
  // The tool prints the digest before the file name, so a long path cut off by this buffer does no
  // harm: the first 64 characters are the 32 bytes in hex.
  char line[160] = {};
  if (std::fgets(line, sizeof line, pipe.get()) == nullptr) {
    return "no output from sha256sum";
  }
  return std::string(line).substr(0, 64);
}

TEST(Sha256, GivesThePublishedDigests) {
  struct Case {
    std::string input;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(sha256_hex(c.input), c.digest);
  }
}

TEST(Sha256, MatchesSha256sumAroundTheLengthThatNeedsASecondPaddingBlock) {
  // The length field fits after the marker up to 55 bytes into a block; from 56 the padding takes another block.
  const test::TempDir dir;
  // With one marker byte and an 8-byte length, 55 bytes fill a block exactly (55 + 1 + 8 = 64) and
  // 56 spill over. 119 and 120 repeat that edge one block later.
  for (const std::size_t size : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      // 37 is odd, so the values repeat only after 256 bytes; within these sizes no two bytes are
      // equal, and a swapped or dropped byte changes the input.
      bytes[i] = static_cast<char>((i * 37 + 11) % 256);
    }
    const auto file = dir.write("bytes", bytes);
    EXPECT_EQ(sha256_hex(bytes), sha256sum_hex(file));
  }
}

// The span borrows the characters, so the text must outlive its use.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

TEST(Sha256Stream, FedInPiecesGivesTheOneShotDigest) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
  // Pieces that end inside a block, on its edge and one past it, and single bytes.
  for (const std::size_t piece : {1, 3, 55, 63, 64, 65, 127, 999, 1000}) {
    SCOPED_TRACE(piece);
    Sha256Stream stream;
    // substr shortens the last piece: with 999 the stream gets 999 bytes and then 1.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      stream.update(bytes_of(std::string_view(bytes).substr(at, piece)));
      stream.update({});  // an empty piece changes nothing
    }
    EXPECT_EQ(stream.finish(), sha256(bytes));
  }
}

TEST(Sha256Stream, GivesThePublishedDigestsForNothingAndForAMillionLetters) {
  EXPECT_EQ(lower_hex(Sha256Stream().finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string letters(1000000, 'a');
  Sha256Stream stream;
  // 4096 is 64 whole blocks. The last piece has 576 bytes, or 9 blocks, so the data ends on a
  // block edge and the padding gets a block of its own.
  for (std::size_t at = 0; at < letters.size(); at += 4096) {
    stream.update(bytes_of(std::string_view(letters).substr(at, 4096)));
  }
  EXPECT_EQ(lower_hex(stream.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Covers both move construction and move assignment; the three streams together see "abc".
TEST(Sha256Stream, AMovedStreamCarriesOnWithWhatWasFed) {
  Sha256Stream first;
  first.update(bytes_of("ab"));
  Sha256Stream second = std::move(first);
  second.update(bytes_of("c"));
  Sha256Stream third;
  third = std::move(second);
  EXPECT_EQ(lower_hex(third.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, LowerHexWritesTwoZeroPaddedDigitsPerByte) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(lower_hex(bytes), "000fa0ff");
  EXPECT_EQ(lower_hex({}), "");
}

}  // namespace
}  // namespace vorn
