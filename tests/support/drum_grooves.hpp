#pragma once

// Drum grooves of known tempo and meter, synthesised: a swept-sine kick, a noise-and-tone snare and short
// bright hats, the same every run.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vorn::test {

struct Groove {
  double bpm = 120.0;
  int beats_per_bar = 4;  // 4: kick on 1, 3 and the off-beat after 3, snare on 2 and 4; 3: kick on 1, snare on 2 and 3
  double swing = 0.0;     // delay of the off-beat hat, as a share of half a beat
  double seconds = 30.0;
  double first_beat = 0.25;  // seconds
  bool bass = false;         // a bass note held through each bar, its pitch changing from bar to bar
};

// Every beat of the groove, in seconds; the bar's first beat is every `beats_per_bar`-th from the first.
inline std::vector<double> groove_beats(const Groove& g) {
  std::vector<double> beats;
  for (double t = g.first_beat; t < g.seconds; t += 60.0 / g.bpm) beats.push_back(t);
  return beats;
}

inline std::vector<double> groove_downbeats(const Groove& g) {
  const std::vector<double> beats = groove_beats(g);
  std::vector<double> downbeats;
  for (std::size_t i = 0; i < beats.size(); i += static_cast<std::size_t>(g.beats_per_bar))
    downbeats.push_back(beats[i]);
  return downbeats;
}

// Mono samples of the groove at `rate`.
inline std::vector<float> drum_groove(const Groove& g, std::uint32_t rate) {
  const auto length = static_cast<std::size_t>(g.seconds * rate);
  std::vector<float> out(length, 0.0f);
  std::uint32_t noise_state = 12345;
  const auto noise = [&noise_state] {
    noise_state = noise_state * 1664525u + 1013904223u;
    return static_cast<double>(noise_state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  };
  const auto add = [&](double at, double seconds, double gain, auto&& voice) {
    const auto first = static_cast<std::size_t>(at * rate);
    const auto count = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < count && first + i < length; ++i) {
      const double t = static_cast<double>(i) / rate;
      out[first + i] += static_cast<float>(gain * voice(t));
    }
  };
  const auto kick = [](double t) {
    const double phase = 2.0 * std::numbers::pi * (45.0 * t + 75.0 * (1.0 - std::exp(-t / 0.03)) * 0.03);
    return std::sin(phase) * std::exp(-t / 0.12);
  };
  const auto snare = [&noise](double t) {
    return (0.7 * noise() + 0.5 * std::sin(2.0 * std::numbers::pi * 190.0 * t)) * std::exp(-t / 0.06);
  };
  double previous = 0.0;
  const auto hat = [&noise, &previous](double t) {
    const double n = noise();
    const double bright = n - previous;  // a first difference keeps the top of the noise
    previous = n;
    return bright * std::exp(-t / 0.015);
  };
  const auto crash = [&noise](double t) { return noise() * std::exp(-t / 0.4); };
  const std::vector<double> beats = groove_beats(g);
  const double beat = 60.0 / g.bpm;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const auto in_bar = static_cast<int>(i % static_cast<std::size_t>(g.beats_per_bar));
    const bool kick_here = in_bar == 0 || (g.beats_per_bar == 4 && in_bar == 2);
    // A kick pushed ahead of the bar's second half tells its two halves apart.
    if (g.beats_per_bar == 4 && in_bar == 2) add(beats[i] + beat * (0.5 + 0.5 * g.swing), 0.4, 0.6, kick);
    const bool snare_here = g.beats_per_bar == 4 ? in_bar % 2 == 1 : in_bar > 0;
    if (kick_here) add(beats[i], 0.4, 0.8, kick);
    // A crash opens every fourth bar, as a drummer marks the phrase.
    if (i % (4 * static_cast<std::size_t>(g.beats_per_bar)) == 0) add(beats[i], 1.2, 0.2, crash);
    if (snare_here) add(beats[i], 0.25, 0.45, snare);
    if (g.bass && in_bar == 0) {
      // Roots of a four-bar turn: A, F, C, G.
      constexpr double kRoots[] = {55.0, 43.65, 65.41, 49.0};
      const double hz = kRoots[(i / static_cast<std::size_t>(g.beats_per_bar)) % 4];
      const double bar = beat * g.beats_per_bar;
      add(beats[i], bar * 0.95, 0.3, [hz, bar](double t) {
        const double w = 2.0 * std::numbers::pi * hz * t;
        return (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w)) * std::min(1.0, (bar - t) / 0.05) *
               std::exp(-t / (2.0 * bar));
      });
    }
    add(beats[i], 0.08, 0.25, hat);
    add(beats[i] + beat * (0.5 + 0.5 * g.swing), 0.08, 0.15, hat);
  }
  return out;
}

// Found beats against true ones, each true beat matched by at most one found beat within `tolerance` seconds.
struct BeatMatch {
  double precision = 0.0;  // share of found beats that match
  double recall = 0.0;     // share of true beats matched
  double f_measure = 0.0;
};

inline BeatMatch match_beats(const std::vector<float>& found, const std::vector<double>& truth, double tolerance) {
  if (found.empty() || truth.empty()) return {};
  std::vector<bool> used(found.size(), false);
  std::size_t hits = 0;
  for (const double t : truth) {
    std::size_t best = found.size();
    for (std::size_t k = 0; k < found.size(); ++k) {
      const double off = std::abs(static_cast<double>(found[k]) - t);
      if (!used[k] && off <= tolerance && (best == found.size() || off < std::abs(found[best] - t))) best = k;
    }
    if (best < found.size()) {
      used[best] = true;
      ++hits;
    }
  }
  if (hits == 0) return {};
  BeatMatch m;
  m.precision = static_cast<double>(hits) / static_cast<double>(found.size());
  m.recall = static_cast<double>(hits) / static_cast<double>(truth.size());
  m.f_measure = 2.0 * m.precision * m.recall / (m.precision + m.recall);
  return m;
}

}  // namespace vorn::test
