#include "core/base/blake3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/base/blake3_internal.hpp"
#include "core/base/cpu_features.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

// Bytes that repeat only every 251, so no chunk or block looks like its neighbour.
std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i % 251);
  }
  return bytes;
}

// The digest the independent b3sum tool gives for a file.
std::string b3sum_hex(const std::filesystem::path& file) {
  const std::string command = "/usr/bin/b3sum --no-names '" + file.string() + "'";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return "popen failed";
  }
  char line[128] = {};
  if (std::fgets(line, sizeof line, pipe.get()) == nullptr) {
    return "no output from b3sum";
  }
  std::string hex(line);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
    hex.pop_back();
  }
  return hex;
}

std::string hash_in_one_update(std::string_view bytes) {
  Blake3Hasher hasher;
  hasher.update(bytes);
  return blake3_hex(hasher.finalize());
}

TEST(Blake3, EmptyInputGivesThePublishedDigest) {
  EXPECT_EQ(hash_in_one_update(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, MatchesB3sumAcrossBlockChunkAndTreeBoundaries) {
  // Block 64 B, chunk 1 KiB; sizes around them, around subtree sizes and around uneven trees.
  const std::size_t sizes[] = {0,
                               1,
                               63,
                               64,
                               65,
                               1023,
                               1024,
                               1025,
                               2048,
                               2049,
                               3 * 1024,
                               3 * 1024 + 1,
                               8 * 1024,
                               8 * 1024 + 1,
                               31 * 1024 + 100,
                               64 * 1024,
                               128 * 1024,
                               129 * 1024 + 1,
                               200 * 1024 + 7,
                               1024 * 1024 + 1};
  const test::TempDir dir;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const auto file = dir.write("data.bin", patterned_bytes(size));
    EXPECT_EQ(hash_in_one_update(patterned_bytes(size)), b3sum_hex(file));
  }
}

TEST(Blake3, DigestDoesNotDependOnHowTheInputIsSplit) {
  // The last chunk holds a whole block and then a partial one, so a stale tail in the final block would show.
  const std::string data = patterned_bytes(1024 * 1024 + 100);
  const test::TempDir dir;
  const std::string expected = b3sum_hex(dir.write("data.bin", data));

  // Each row is a cycle of piece sizes, repeated until the data runs out.
  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {7}, {64}, {1000}, {1024}, {1025}, {4097}, {65537}, {1, 1023, 3000, 64, 70000, 5}, {2048, 1, 262144}};
  for (const auto& pieces : splits) {
    SCOPED_TRACE(::testing::PrintToString(pieces));
    Blake3Hasher hasher;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < data.size(); ++i) {
      const std::size_t take = std::min(pieces[i % pieces.size()], data.size() - pos);
      hasher.update(std::string_view(data).substr(pos, take));
      pos += take;
    }
    EXPECT_EQ(blake3_hex(hasher.finalize()), expected);
  }
}

TEST(Blake3, FinalizeLeavesTheHasherReadyForMoreInput) {
  const std::string data = patterned_bytes(5000);
  Blake3Hasher hasher;
  hasher.update(std::string_view(data).substr(0, 2048));
  EXPECT_EQ(blake3_hex(hasher.finalize()), hash_in_one_update(std::string_view(data).substr(0, 2048)));
  hasher.update(std::string_view(data).substr(2048));
  EXPECT_EQ(blake3_hex(hasher.finalize()), hash_in_one_update(data));
}

TEST(Blake3, ByteSpanAndTextUpdatesAgree) {
  const std::string data = patterned_bytes(3000);
  Blake3Hasher hasher;
  hasher.update(std::as_bytes(std::span(data)));
  EXPECT_EQ(blake3_hex(hasher.finalize()), hash_in_one_update(data));
}

// The hasher as a whole gives the same digest on the widest path the processor has and on the portable path the
// CPU switch forces, at sizes that take a single chunk, a few, and subtrees wider than any vector.
TEST(Blake3, VectorAndPortablePathsGiveTheSameDigest) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1025}, std::size_t{3 * 1024 + 1},
                                 std::size_t{17 * 1024}, std::size_t{129 * 1024 + 1}, std::size_t{1024 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    const std::string data = patterned_bytes(size);
    const std::string widest = hash_in_one_update(data);
    const ScopedPortableCpu portable;
    EXPECT_EQ(hash_in_one_update(data), widest);
  }
}

#if defined(__x86_64__)
// The vector routines must agree with the portable one for every group size, for chunks and for parents, and
// when the chunk counter crosses into its high 32 bits. Paths this CPU cannot run are skipped.
class Blake3VectorPath : public ::testing::TestWithParam<const char*> {};

TEST_P(Blake3VectorPath, AgreesWithPortableCompression) {
  using namespace blake3_detail;
  const std::string path = GetParam();
  void (*hash_many_vector)(const HashManyArgs&) = nullptr;
  if (path == "avx2") {
    if (!cpu_features().avx2) {
      GTEST_SKIP() << "no AVX2 on this CPU";
    }
    hash_many_vector = hash_many_avx2;
  } else {
    if (!cpu_features().avx512f) {
      GTEST_SKIP() << "no AVX-512F on this CPU";
    }
    hash_many_vector = hash_many_avx512;
  }

  std::mt19937 random(7);
  std::vector<std::uint8_t> data(40 * kChunkLen);
  for (auto& byte : data) {
    byte = static_cast<std::uint8_t>(random());
  }
  struct Shape {
    std::size_t blocks;
    std::uint64_t counter;
    bool increment;
    std::uint8_t flags, start, end;
  };
  const Shape shapes[] = {
      {kBlocksPerChunk, 0, true, 0, kChunkStart, kChunkEnd},
      {kBlocksPerChunk, 0xFFFFFFFAull, true, 0, kChunkStart, kChunkEnd},
      {1, 0, false, kParent, 0, 0},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t count = 1; count <= 40; ++count) {
      SCOPED_TRACE(::testing::Message() << "blocks " << shape.blocks << " counter " << shape.counter << " count "
                                        << count);
      std::vector<const std::uint8_t*> inputs(count);
      for (std::size_t i = 0; i < count; ++i) {
        inputs[i] = data.data() + i * shape.blocks * kBlockLen;
      }
      std::vector<std::uint8_t> expected(count * kOutLen), actual(count * kOutLen);
      HashManyArgs args{inputs.data(),   count,       shape.blocks, kIv.data(), shape.counter,
                        shape.increment, shape.flags, shape.start,  shape.end,  expected.data()};
      hash_many_portable(args);
      args.out = actual.data();
      hash_many_vector(args);
      EXPECT_EQ(actual, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Simd, Blake3VectorPath, ::testing::Values("avx2", "avx512"),
                         [](const auto& info) { return std::string(info.param); });
#endif

}  // namespace
}  // namespace vorn
