/*
 * Cuts a stream of samples into passages of one length and keeps the loudest by RMS. Pushes fill
 * the current passage and add up its squares; a full one is closed and, once `kMaxKept` are held,
 * must beat the quietest to get in. Finishing settles the last partial passage and then drops
 * whatever is too quiet beside the loudest.
 */
#include "core/analysis/passages.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <utility>

namespace vorn::analysis {

namespace {

// A last passage shorter than this share of a full one is too short to compete, unless it is all there is.
constexpr std::uint64_t kShortPassageDivisor = 4;
// Passages quieter than a quarter of the loudest RMS (about 12 dB down) are not worth hearing.
constexpr double kLoudEnough = 0.25;

}  // namespace

PassageKeeper passage_keeper_new(std::uint64_t passage_length) {
  PassageKeeper keeper;
  keeper.passage_length = passage_length;
  return keeper;
}

void passage_keeper_push(PassageKeeper& keeper, float sample) {
  if (keeper.current.empty()) {
    keeper.current.reserve(keeper.passage_length);
  }
  keeper.current.push_back(sample);
  keeper.sum_squares += static_cast<double>(sample) * static_cast<double>(sample);
  if (keeper.current.size() >= keeper.passage_length) {
    close_passage(keeper);
  }
}

void passage_keeper_push(PassageKeeper& keeper, std::span<const float> samples) {
  std::size_t at = 0;
  while (at < samples.size()) {
    if (keeper.current.empty()) {
      keeper.current.reserve(keeper.passage_length);
    }
    // A length of 0 closes every sample's passage at once, as one push at a time does.
    const std::uint64_t room =
        keeper.passage_length > keeper.current.size() ? keeper.passage_length - keeper.current.size() : 1;
    // With a length of 4 and 3 samples waiting, 6 new ones are taken as runs of 1, 4 and 1,
    // closing two passages.
    const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size() - at));
    const auto run_samples = samples.subspan(at, run);
    keeper.current.insert(keeper.current.end(), run_samples.begin(), run_samples.end());
    for (const float sample : run_samples) {
      keeper.sum_squares += static_cast<double>(sample) * static_cast<double>(sample);
    }
    at += run;
    if (keeper.current.size() >= keeper.passage_length) {
      close_passage(keeper);
    }
  }
}

void close_passage(PassageKeeper& keeper) {
  if (keeper.current.empty()) {
    return;
  }
  const double rms = std::sqrt(keeper.sum_squares / static_cast<double>(keeper.current.size()));
  // The exchange leaves `current` empty, ready for the next passage; the RMS above needs its size
  // first.
  KeptPassage passage{rms, std::exchange(keeper.current, {})};
  keeper.sum_squares = 0;
  if (keeper.kept.size() < PassageKeeper::kMaxKept) {
    keeper.kept.push_back(std::move(passage));
    return;
  }
  auto quietest = keeper.kept.begin();
  for (auto it = keeper.kept.begin() + 1; it != keeper.kept.end(); ++it) {
    if (std::strong_order(it->rms, quietest->rms) < 0) {
      quietest = it;
    }
  }
  // A tie keeps the passage already held. The winner takes the loser's slot, so `kept` may no
  // longer be in order of time.
  if (std::strong_order(passage.rms, quietest->rms) > 0) {
    *quietest = std::move(passage);
  }
}

std::vector<LoudPassage> finish_passages(PassageKeeper keeper) {
  // For a length of 1000, a tail of 249 samples is dropped when another passage is kept, while one
  // of 250 competes.
  if (keeper.current.size() < keeper.passage_length / kShortPassageDivisor && !keeper.kept.empty()) {
    keeper.current = {};
    keeper.sum_squares = 0;
  } else {
    close_passage(keeper);
  }
  double loudest = 0;
  for (const auto& passage : keeper.kept) {
    if (passage.rms > loudest) {
      loudest = passage.rms;
    }
  }
  std::vector<LoudPassage> loud;
  // Pure silence has no loudest passage and gives an empty answer.
  if (loudest > 0) {
    for (auto& passage : keeper.kept) {
      if (passage.rms >= kLoudEnough * loudest) {
        loud.push_back({static_cast<float>(passage.rms), std::move(passage.samples)});
      }
    }
  }
  return loud;
}

}  // namespace vorn::analysis
