#include "core/structure/vocal_repetition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/structure/envelope.hpp"

namespace vorn::structure {
namespace {

constexpr double kBarSeconds = 2.0;
constexpr std::size_t kQuarterSamples = 11025;  // a quarter of a two-second bar

// A sung line of four bars, one note a quarter bar (MIDI note numbers).
constexpr int kLine[16] = {64, 67, 69, 71, 72, 71, 69, 67, 62, 65, 69, 72, 74, 72, 67, 60};

void sing(std::vector<float>& out, std::size_t quarter, int note) {
  const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
  constexpr std::size_t kFade = 110;  // 5 ms at each end of a note
  for (std::size_t i = 0; i < kQuarterSamples; ++i) {
    const double edge = std::min<double>(1.0, std::min<double>(i, kQuarterSamples - 1 - i) / kFade);
    out[quarter * kQuarterSamples + i] =
        static_cast<float>(0.3 * edge * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0));
  }
}

// A vocal of `bars` two-second bars: the line where it starts at one of `line_at`, other notes (a fixed
// pseudo-random walk over two octaves) in the bars marked 's' by `sung`, silence in the rest.
std::vector<float> vocal(std::size_t bars, const std::vector<std::size_t>& line_at, const std::string& sung) {
  std::vector<float> out(bars * 4 * kQuarterSamples, 0.0f);
  std::uint32_t seed = 12345;
  for (std::size_t b = 0; b < bars; ++b) {
    std::optional<std::size_t> line_bar;
    for (const std::size_t start : line_at) {
      if (b >= start && b < start + 4) line_bar = b - start;
    }
    for (std::size_t q = 0; q < 4; ++q) {
      seed = seed * 1664525u + 1013904223u;
      if (line_bar) {
        sing(out, b * 4 + q, kLine[*line_bar * 4 + q]);
      } else if (sung[b] == 's') {
        sing(out, b * 4 + q, 55 + static_cast<int>((seed >> 16) % 24));
      }
    }
  }
  return out;
}

struct Song {
  std::vector<std::string> roles;
  std::vector<std::vector<float>> stems;
  std::vector<std::span<const float>> signals;
  std::vector<double> bars;
  std::vector<std::string> groups;
  std::vector<ActivityMask> masks;
  std::size_t frames = 0;

  // A drum stem of silence and the vocal; the vocal group sits second, after the drums.
  Song(std::vector<float> voice, std::size_t bar_count, const std::string& vocal_role = "vocal") {
    frames = voice.size() / 441 + 1;
    roles = {"drums", vocal_role};
    groups = {"drums", vocal_role};
    masks = {ActivityMask(frames, 0), active_mask(rms_db_envelope(voice, 882))};
    stems = {std::vector<float>(voice.size(), 0.0f), std::move(voice)};
    for (const auto& s : stems) signals.emplace_back(s);
    for (std::size_t b = 0; b <= bar_count; ++b) bars.push_back(static_cast<double>(b) * kBarSeconds);
  }

  std::vector<std::uint32_t> repetition() const {
    const CosineBasis basis = cosine_basis();
    const analysis::BeatFrontEnd front_end = analysis::make_beat_front_end();
    return vocal_repetition({.roles = roles,
                             .signals = signals,
                             .bars = bars,
                             .groups = groups,
                             .group_masks = masks,
                             .frames = frames,
                             .basis = basis,
                             .front_end = front_end});
  }
};

void expect_counts(const std::vector<std::uint32_t>& got, const std::vector<std::size_t>& bars, std::uint32_t count,
                   const char* what) {
  for (const std::size_t b : bars) EXPECT_EQ(got.at(b), count) << what << ": bar " << b;
}

TEST(VocalRepetition, ALineSungThreeTimesComesBackInTwoPlaces) {
  const Song song(vocal(36, {0, 12, 24}, std::string(36, 's')), 36);
  const auto got = song.repetition();
  ASSERT_EQ(got.size(), 36u);
  expect_counts(got, {0, 1, 2, 3, 12, 13, 14, 15, 24, 25, 26, 27}, 2, "the line");
  expect_counts(got, {7, 8, 19, 20, 32, 33, 34, 35}, 0, "bars 3 or more from the line");
}

TEST(VocalRepetition, ALineSungTwiceEightBarsApartComesBackInOnePlace) {
  const Song song(vocal(24, {4, 12}, std::string(24, 's')), 24);
  const auto got = song.repetition();
  ASSERT_EQ(got.size(), 24u);
  expect_counts(got, {4, 5, 6, 7, 12, 13, 14, 15}, 1, "the line");
  expect_counts(got, {0, 19, 20, 21, 22, 23}, 0, "bars 3 or more from the line");
}

TEST(VocalRepetition, OnlyBarsTheVocalFillsTwoFifthsOfAreCompared) {
  // The third time the line comes, the vocal's mask is set in `frames` of each bar's 100 frames.
  struct Case {
    std::size_t frames;
    std::uint32_t places;
  };
  for (const Case c : {Case{40, 2}, Case{39, 1}}) {
    Song song(vocal(36, {0, 12, 24}, std::string(36, 's')), 36);
    for (std::size_t b = 24; b < 28; ++b) {
      for (std::size_t f = 0; f < 100; ++f) song.masks[1][b * 100 + f] = f < c.frames ? 1 : 0;
    }
    const auto got = song.repetition();
    expect_counts(got, {0, 1, 2, 3}, c.places, c.frames == 40 ? "sung third time" : "unsung third time");
  }
}

TEST(VocalRepetition, SongsWithoutEnoughToCompareGetZeros) {
  struct Case {
    const char* what;
    std::vector<float> voice;
    std::size_t bars;
    std::string role;
  };
  const Case cases[] = {
      {"no vocal stem, though a lead sings the line twice", vocal(24, {4, 12}, std::string(24, 's')), 24, "lead"},
      {"11 bars", vocal(11, {0}, std::string(11, 's')), 11, "vocal"},
      // 8 sung bars make 16 pairs 4 bars or more apart: too few to set a threshold.
      {"too few pairs", vocal(12, {0, 8}, std::string(12, '-')), 12, "vocal"},
      {"silence", std::vector<float>(24 * 44100, 0.0f), 24, "vocal"},
  };
  for (const Case& c : cases) {
    const Song song(c.voice, c.bars, c.role);
    EXPECT_EQ(song.repetition(), std::vector<std::uint32_t>(c.bars, 0)) << c.what;
  }
  // The same 12 bars with the four between the lines sung too have pairs enough, and the line is heard.
  const Song sung_between(vocal(12, {0, 8}, std::string(12, 's')), 12);
  expect_counts(sung_between.repetition(), {0, 1, 2, 3, 8, 9, 10, 11}, 1, "sung between");
}

TEST(DimensionStats, AreTakenOverTheFlaggedVectorsOnly) {
  const std::vector<std::vector<double>> vectors = {{1, 10}, {3, 10}, {100, -5}, {5, 10}};
  const auto got = dimension_stats(vectors, std::vector<std::uint8_t>{1, 1, 0, 1});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_DOUBLE_EQ(got[0].first, 3.0);
  EXPECT_DOUBLE_EQ(got[0].second, std::sqrt(8.0 / 3.0));
  EXPECT_DOUBLE_EQ(got[1].first, 10.0);
  EXPECT_DOUBLE_EQ(got[1].second, 0.0);
  for (const auto& [mean, sd] : dimension_stats(vectors, std::vector<std::uint8_t>(4, 0))) {
    EXPECT_TRUE(std::isnan(mean));
    EXPECT_TRUE(std::isnan(sd));
  }
}

}  // namespace
}  // namespace vorn::structure
