#include "core/cutdown/tail_cache.hpp"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

std::vector<double> ramp(std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(0.37 * static_cast<double>(i)) * 0.5;
  return out;
}

// The full linear convolution, sample by sample.
std::vector<double> convolved(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  }
  return out;
}

TEST(CutdownRoomResponse, StartsFromTheSeededNoiseAtFullLevel) {
  // Seed 12345: the first generator state is 87628868, whose top 24 bits are 342300.
  const double first = 342300.0 * 0x1p-24 * 2.0 - 1.0;
  EXPECT_DOUBLE_EQ(first, -0.9591946601867676);
  for (const std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
    EXPECT_DOUBLE_EQ(decaying_noise_response(4, rate, kLeftTailSeed, 2.5).at(0), first) << rate;
  }
  const auto response = decaying_noise_response(3, 48000, kLeftTailSeed, 1.0);
  EXPECT_NEAR(response[1], -0.966656, 1e-6);
  EXPECT_NEAR(response[2], 0.0861159, 1e-6);
  EXPECT_NE(decaying_noise_response(3, 48000, kRightTailSeed, 1.0), response);
}

TEST(CutdownRoomResponse, ItsLowPartFallsBy60DecibelsInTheDecayTime) {
  const std::uint32_t rate = 48000;
  const auto response = decaying_noise_response(rate * 2, rate, kLeftTailSeed, 1.0);
  const auto rms = [&](std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + 4800; ++i) sum += response[i] * response[i];
    return std::sqrt(sum / 4800);
  };
  // From half a second on the high part (falling 2.5 times as fast) is gone, and the low part falls 30 dB in
  // the next half second.
  EXPECT_NEAR(20.0 * std::log10(rms(rate) / rms(rate / 2)), -30.0, 2.0);
  EXPECT_LT(20.0 * std::log10(rms(rate / 2) / rms(0)), -30.0);
}

struct ConvolutionCase {
  std::string name;
  std::size_t input;
  std::size_t response;
  std::size_t output;
};

class CutdownReverbTail : public testing::TestWithParam<ConvolutionCase> {};

TEST_P(CutdownReverbTail, IsTheStartOfTheFullConvolutionPaddedWithZeros) {
  const auto& c = GetParam();
  const auto input = ramp(c.input);
  TailScratch scratch;
  const auto tail = render_reverb_tail(scratch, {.input = input,
                                                 .response_length = c.response,
                                                 .rate = 48000,
                                                 .seed = kRightTailSeed,
                                                 .rt60 = 0.8,
                                                 .output_length = c.output});
  const auto want = convolved(input, decaying_noise_response(c.response, 48000, kRightTailSeed, 0.8));
  ASSERT_EQ(tail->size(), c.output);
  for (std::size_t i = 0; i < c.output; ++i) EXPECT_NEAR((*tail)[i], i < want.size() ? want[i] : 0.0, 2e-5) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CutdownReverbTail,
                         testing::Values(ConvolutionCase{"OneByOne", 1, 1, 4},
                                         // 50 + 64 - 1 = 113, a prime size; the real ending keeps N samples.
                                         ConvolutionCase{"PrimeSizeCutToTheResponse", 50, 64, 64},
                                         ConvolutionCase{"LongerThanTheConvolution", 30, 20, 80},
                                         ConvolutionCase{"NoOutput", 30, 20, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(CutdownReverbTail, AnEmptyInputOrResponseGivesZerosAndTheResponseIsStillKept) {
  TailCache cache;
  TailScratch scratch(&cache);
  const auto tail = render_reverb_tail(
      scratch, {.input = {}, .response_length = 100, .rate = 48000, .rt60 = 1.0, .output_length = 10});
  EXPECT_EQ(*tail, std::vector<double>(10, 0.0));
  EXPECT_EQ(cache.response_count(), 1u);
  EXPECT_EQ(cache.tail_count(), 1u);
  EXPECT_EQ(cache.charged_bytes(), 100u * 8 + 10u * 8);

  const auto input = ramp(5);
  const auto no_response = render_reverb_tail(
      scratch, {.input = input, .response_length = 0, .rate = 48000, .rt60 = 1.0, .output_length = 3});
  EXPECT_EQ(*no_response, std::vector<double>(3, 0.0));
}

TEST(CutdownTailCache, TheSameRequestIsComputedOnceWithACacheAndEveryTimeWithout) {
  const auto input = ramp(200);
  const TailRequest request{.input = input, .response_length = 300, .rate = 44100, .rt60 = 1.2, .output_length = 300};
  TailScratch alone;
  const auto a = render_reverb_tail(alone, request);
  const auto b = render_reverb_tail(alone, request);
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(alone.responses_used(), 1u);

  TailCache cache;
  TailScratch first(&cache);
  TailScratch second(&cache);
  const auto c = render_reverb_tail(first, request);
  EXPECT_EQ(render_reverb_tail(second, request), c);
  EXPECT_EQ(*c, *a);
  EXPECT_EQ(second.responses_used(), 0u);  // a stored tail needs no response
}

TEST(CutdownTailCache, EveryNumberOfTheRequestAndEverySampleTellsTailsApart) {
  const auto input = ramp(64);
  auto changed_input = input;
  changed_input[63] = std::nextafter(changed_input[63], 1.0);
  const TailRequest base{
      .input = input, .response_length = 128, .rate = 48000, .seed = kLeftTailSeed, .rt60 = 0.0, .output_length = 128};
  std::vector<TailRequest> variants(7, base);
  variants[1].output_length = 129;
  variants[2].seed = kRightTailSeed;
  variants[3].rate = 44100;
  variants[4].response_length = 127;
  variants[5].rt60 = -0.0;  // another bit pattern, another response
  variants[6].input = changed_input;

  TailCache cache;
  TailScratch scratch(&cache);
  std::vector<RoomTail> tails;
  for (const auto& request : variants) tails.push_back(render_reverb_tail(scratch, request));
  EXPECT_EQ(cache.tail_count(), variants.size());
  EXPECT_EQ(cache.response_count(), 5u);  // the output length and the input share the base's response
  for (std::size_t i = 0; i < variants.size(); ++i) EXPECT_EQ(render_reverb_tail(scratch, variants[i]), tails[i]);
}

TEST(CutdownTailCache, ResponsesAreSharedBetweenRendersThroughTheCache) {
  TailCache cache;
  const auto input = ramp(16);
  const TailRequest request{.input = input, .response_length = 64, .rate = 48000, .rt60 = 0.5, .output_length = 64};
  TailScratch first(&cache);
  (void)render_reverb_tail(first, request);
  const auto charged = cache.charged_bytes();

  auto other = request;
  other.output_length = 32;
  TailScratch second(&cache);
  (void)render_reverb_tail(second, other);
  EXPECT_EQ(second.responses_used(), 1u);
  EXPECT_EQ(cache.response_count(), 1u);
  EXPECT_EQ(cache.charged_bytes(), charged + 32 * 8);  // only the new tail is charged
}

TEST(CutdownTailCache, EmptiesWholeOnlyWhenTheChargePasses192MiB) {
  TailCache cache;
  TailScratch scratch(&cache);
  const auto input = ramp(8);
  const TailRequest request{.input = input, .response_length = 10, .rate = 48000, .rt60 = 1.0, .output_length = 10};
  const auto held = render_reverb_tail(scratch, request);
  ASSERT_EQ(cache.charged_bytes(), 160u);

  charge_tail_cache(cache, kTailCacheBytes - 160);
  EXPECT_EQ(cache.charged_bytes(), kTailCacheBytes);
  EXPECT_EQ(cache.tail_count(), 1u);
  EXPECT_EQ(cache.response_count(), 1u);

  charge_tail_cache(cache, 1);
  EXPECT_EQ(cache.tail_count(), 0u);
  EXPECT_EQ(cache.response_count(), 0u);
  EXPECT_EQ(cache.charged_bytes(), 1u);

  // The tail a render still holds stays usable; asking again computes it anew.
  EXPECT_EQ(held->size(), 10u);
  TailScratch later(&cache);
  const auto again = render_reverb_tail(later, request);
  EXPECT_NE(again, held);
  EXPECT_EQ(*again, *held);
  EXPECT_EQ(cache.charged_bytes(), 1u + 80 + 80);
}

TEST(CutdownTailCache, RendersOnManyThreadsShareOneCacheAcrossItsEmptyings) {
  // Small requests that keep crossing the limit, from threads that hold the cache's locks in turn.
  TailCache cache;
  const auto input = ramp(32);
  const auto want = [&] {
    TailScratch alone;
    return *render_reverb_tail(
        alone, {.input = input, .response_length = 48, .rate = 48000, .rt60 = 0.3, .output_length = 48});
  }();
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        TailScratch scratch(&cache);
        const auto tail = render_reverb_tail(
            scratch, {.input = input, .response_length = 48, .rate = 48000, .rt60 = 0.3, .output_length = 48});
        if (*tail != want) ++wrong[static_cast<std::size_t>(t)];
        if (i % 10 == 0) charge_tail_cache(cache, kTailCacheBytes);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
  EXPECT_LE(cache.tail_count(), 1u);
}

}  // namespace
}  // namespace vorn::cutdown
