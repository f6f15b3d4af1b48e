#pragma once

// The built-in key model: a small linear classifier, stored in the program as JSON text, that scores the 24
// major and minor keys from pitch-class energies in a few registers and turns the scores into probabilities.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::analysis {

struct KeyModel {
  std::uint32_t format = 0;  // only 2 is accepted
  // MIDI note numbers at which the pitch range splits into registers, strictly increasing; k cuts make k + 1
  // registers and 12 · (k + 1) inputs.
  std::vector<double> cuts;
  double floor = 0.001;                       // added to every pitch-class share before its logarithm
  std::vector<std::vector<double>> hidden_w;  // one row per hidden unit, each as long as the input; may be empty
  std::vector<double> hidden_b;
  std::vector<std::vector<double>> out_w;  // row 0 scores major, row 1 minor
  std::vector<double> out_b;               // the major and the minor bias
  double likely_from = 0;                  // best probability from which a key is `Medium`
  double sure_from = 0;                    // best probability from which a key is `High`

  std::size_t input_size() const { return 12 * (cuts.size() + 1); }
};

// One key with its score: a correlation or a probability, by the ranking that made it.
struct KeyCandidate {
  double score = 0;
  std::uint8_t tonic = 0;  // pitch class, 0 = C
  lexicon::KeyMode mode = lexicon::KeyMode::Major;

  bool operator==(const KeyCandidate&) const = default;
};

// Sorts candidates by descending score, stably, under the total order of 64-bit floats, so that equal scores
// keep their order.
void rank_key_candidates(std::vector<KeyCandidate>& candidates);

// The stored text of the built-in model (1,740 bytes of JSON with CR LF line ends).
std::string_view builtin_key_model_text();

// The model a text describes, or none when the text doesn't parse or fails the model's checks.
std::optional<KeyModel> read_key_model(std::string_view text);

// The process-wide built-in model, read on the first call; null, for the whole run, when it can't be read.
const KeyModel* key_model();

// The 24 keys scored by the model from register energies (register by register from the lowest, each in pitch-class
// order C … B), as probabilities, highest first; ties keep the order C major, C minor, C# major, …
// Empty when the energies are not `input_size()` values.
std::vector<KeyCandidate> key_model_scores(const KeyModel& model, std::span<const double> energies);

// How sure the model is of a key it gives probability `p`.
lexicon::Confidence key_model_confidence(const KeyModel& model, double p);

}  // namespace vorn::analysis
