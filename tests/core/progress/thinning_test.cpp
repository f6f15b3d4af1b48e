#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/progress/thinning.hpp"

namespace vorn::progress {
namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test moves it.
class FakeClock {
 public:
  MonotonicClock clock() {
    return [this] { return now_; };
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{};
};

// The counts 1..total at which `rule` sends its message.
std::vector<std::uint64_t> counts_sent(EveryNth rule, std::uint64_t total) {
  std::vector<std::uint64_t> sent;
  for (std::uint64_t count = 1; count <= total; ++count) {
    if (rule.due(count, total)) sent.push_back(count);
  }
  return sent;
}

TEST(CountThinning, SendsAtEveryMultipleAndAlwaysAtTheLastCount) {
  struct Case {
    EveryNth rule;
    std::uint64_t total;
    std::vector<std::uint64_t> sent;
  };
  const Case cases[] = {
      {kFolderFilesRead, 120, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {kFolderFilesRead, 7, {7}},
      {kFolderFilesRead, 23, {10, 20, 23}},
      {kSampleFilesRead, 120, {50, 100, 120}},
      {kFilesChecked, 10, {4, 8, 10}},
      {kFilesChecked, 1, {1}},
      {kFilesListenedTo, 12, {5, 10, 12}},
      {kFilesListenedTo, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counts_sent(c.rule, c.total), c.sent) << "every " << c.rule.every << " of " << c.total;
  }
}

TEST(CountThinning, FilesFoundDuringTheWalkGoOutAtMultiplesOfFiftyOnly) {
  std::vector<std::uint64_t> sent;
  for (std::uint64_t found = 0; found <= 120; ++found) {
    if (kFilesFound.due(found)) sent.push_back(found);
  }
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{50, 100}));
}

TEST(PacedMessages, SendsOnlyAfterMoreThanTheGapAndAlwaysForTheLastFile) {
  struct Step {
    std::chrono::nanoseconds after;  // since the step before (the first: since the start)
    std::uint64_t done;
    bool sent;
  };
  const Step steps[] = {
      {99'999'999ns, 1, false},  // not yet more than the gap since the start
      {1ns, 2, true},            // 100 ms since the start
      {50ms, 3, false},          // 50 ms since the last send
      {49'999'999ns, 4, false},  // 99,999,999 ns since the last send: not over the gap
      {1ns, 5, true},            // 100 ms since the last send
      {0ns, 6, false},           // no time at all
      {0ns, 10, true},           // the last file, however soon
  };
  FakeClock time;
  PacedMessages pace(PacedMessages::kOrganiseGap, time.clock());
  for (const auto& step : steps) {
    time.advance(step.after);
    EXPECT_EQ(pace.due(step.done, 10), step.sent) << "file " << step.done;
  }
}

// The byte counts at which a zip of `total` bytes, written in chunks of `chunk` bytes, sends its progress.
std::vector<std::uint64_t> zip_messages(std::uint64_t total, std::uint64_t chunk) {
  ZipStride stride(total);
  std::vector<std::uint64_t> sent;
  for (std::uint64_t done = 0; done < total;) {
    done = std::min(total, done + chunk);
    if (stride.due(done)) sent.push_back(done);
  }
  return sent;
}

TEST(ZipStride, SendsAfterEachEightMebibytesAndAtTheLastByte) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::uint64_t total;
    std::uint64_t chunk;
    std::vector<std::uint64_t> sent;
  };
  const Case cases[] = {
      {5 * MiB, MiB, {5 * MiB}},
      {20 * MiB, MiB, {8 * MiB, 16 * MiB, 20 * MiB}},
      {16 * MiB, MiB, {8 * MiB, 16 * MiB}},
      {17 * MiB + 5, MiB, {8 * MiB, 16 * MiB, 17 * MiB + 5}},
      // chunks that don't divide the stride: a message once at least 8 MiB more are written
      {20 * MiB, 3 * MiB, {9 * MiB, 18 * MiB, 20 * MiB}},
      {1, MiB, {1}},
      {0, MiB, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zip_messages(c.total, c.chunk), c.sent) << c.total << " bytes in chunks of " << c.chunk;
  }
}

TEST(ZipStride, SendsNothingAtZeroBytesEvenForAnEmptyZip) {
  for (const std::uint64_t total : {0, 10}) {
    ZipStride stride(total);
    EXPECT_FALSE(stride.due(0)) << "of " << total;
  }
}

TEST(ItemBatches, ABatchGoesOutAtTwoHundredFiftyItems) {
  FakeClock time;
  ItemBatches<int> batches(time.clock());
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 600; ++i) {
    if (auto batch = batches.add(i)) sizes.push_back(batch->size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{250, 250}));
  const auto rest = batches.rest();
  ASSERT_EQ(rest.size(), 100U);
  EXPECT_EQ(rest.front(), 500);
  EXPECT_EQ(rest.back(), 599);
}

TEST(ItemBatches, ABatchGoesOutOnceTwoHundredMillisecondsHavePassedSinceTheLast) {
  struct Step {
    std::chrono::milliseconds after;
    std::size_t sent;  // the size of the batch that went out when the item joined; 0 for none
  };
  const Step steps[] = {
      {0ms, 0},   {199ms, 0}, {1ms, 3},  // 200 ms since the start
      {100ms, 0}, {99ms, 0},  {1ms, 3},  // 200 ms since the last batch
      {500ms, 1},
  };
  FakeClock time;
  ItemBatches<int> batches(time.clock());
  int item = 0;
  for (const auto& step : steps) {
    time.advance(step.after);
    const auto batch = batches.add(item++);
    EXPECT_EQ(batch ? batch->size() : 0, step.sent) << "item " << item - 1;
  }
}

TEST(ItemBatches, WhatIsLeftGoesOutWhateverItsSize) {
  FakeClock time;
  ItemBatches<int> batches(time.clock());
  EXPECT_TRUE(batches.rest().empty());
  EXPECT_FALSE(batches.add(7));
  EXPECT_EQ(batches.rest(), std::vector<int>{7});
  EXPECT_TRUE(batches.rest().empty());
}

}  // namespace
}  // namespace vorn::progress
