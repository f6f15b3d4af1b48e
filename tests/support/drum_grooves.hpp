#pragma once

// Drum grooves of known tempo and meter, synthesised: a swept-sine kick, a noise-and-tone snare and short
// bright hats, the same every run.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vorn::test {

struct Groove {
  double bpm = 120.0;
  int beats_per_bar = 4;  // 4: kick on 1 and 3, snare on 2 and 4; 3: kick on 1, snare on 2 and 3
  double swing = 0.0;     // delay of the off-beat hat, as a share of half a beat
  double seconds = 30.0;
  double first_beat = 0.25;  // seconds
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
  const std::vector<double> beats = groove_beats(g);
  const double beat = 60.0 / g.bpm;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const auto in_bar = static_cast<int>(i % static_cast<std::size_t>(g.beats_per_bar));
    const bool kick_here = in_bar == 0 || (g.beats_per_bar == 4 && in_bar == 2);
    const bool snare_here = g.beats_per_bar == 4 ? in_bar % 2 == 1 : in_bar > 0;
    if (kick_here) add(beats[i], 0.4, 0.8, kick);
    if (snare_here) add(beats[i], 0.25, 0.45, snare);
    add(beats[i], 0.08, 0.25, hat);
    add(beats[i] + beat * (0.5 + 0.5 * g.swing), 0.08, 0.15, hat);
  }
  return out;
}

// The share of true beats matched, one to one, by a found beat within `tolerance` seconds, combined with the
// share of found beats that match: the F-measure.
inline double beat_f_measure(const std::vector<float>& found, const std::vector<double>& truth, double tolerance) {
  if (found.empty() || truth.empty()) return found.empty() && truth.empty() ? 1.0 : 0.0;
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
  if (hits == 0) return 0.0;
  const double precision = static_cast<double>(hits) / static_cast<double>(found.size());
  const double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
  return 2.0 * precision * recall / (precision + recall);
}

}  // namespace vorn::test
