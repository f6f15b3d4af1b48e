/*
 * Reads a key classifier from JSON, checks its shape and scores the 24 keys with it. key_model()
 * parses the built-in text once and shares the result. key_model_scores() turns register energies
 * into centred log shares, rotates them to put each candidate tonic first, and applies the same
 * weights to each rotation; a softmax and rank_key_candidates() finish the list, and
 * key_model_confidence() grades a probability from it. Scoring indexes the two output rows and
 * biases unchecked, so it depends on the shape checks made in read_key_model().
 */
#include "core/analysis/key_model.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <exception>
#include <limits>

#include "core/json/json.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::analysis {

// Internal linkage, yet found by argument-dependent lookup from the record layer.
static auto json_form(json::For<KeyModel>) {
  // A text without a floor falls back to 0.001, the same default as the struct's; the built-in
  // text sets 0.01.
  return json::record<KeyModel>(
      "KeyModel", json::field("format", &KeyModel::format), json::field("cuts", &KeyModel::cuts),
      json::field("floor", &KeyModel::floor).or_value(0.001), json::field("hidden_w", &KeyModel::hidden_w),
      json::field("hidden_b", &KeyModel::hidden_b), json::field("out_w", &KeyModel::out_w),
      json::field("out_b", &KeyModel::out_b), json::field("likely_from", &KeyModel::likely_from),
      json::field("sure_from", &KeyModel::sure_from));
}

namespace {

constexpr std::uint32_t kKeyModelFormat = 2;

// `lambda`, `hidden` and `data_sha256` describe how the weights were fitted; the reader ignores them.
constexpr std::string_view kBuiltinText =
    "{\r\n"
    " \"format\": 2,\r\n"
    " \"cuts\": [\r\n"
    "  48,\r\n"
    "  60,\r\n"
    "  72\r\n"
    " ],\r\n"
    " \"floor\": 0.01,\r\n"
    " \"hidden_w\": [],\r\n"
    " \"hidden_b\": [],\r\n"
    " \"out_w\": [\r\n"
    "  [\r\n"
    "   1.116343,\r\n"
    "   -0.005663,\r\n"
    "   -0.183684,\r\n"
    "   -0.446844,\r\n"
    "   0.141394,\r\n"
    "   0.117387,\r\n"
    "   -0.188767,\r\n"
    "   0.50242,\r\n"
    "   -0.097667,\r\n"
    "   -0.273678,\r\n"
    "   -0.566473,\r\n"
    "   -0.114769,\r\n"
    "   1.66006,\r\n"
    "   -1.076211,\r\n"
    "   0.077744,\r\n"
    "   -0.63961,\r\n"
    "   0.947138,\r\n"
    "   0.12044,\r\n"
    "   -0.763188,\r\n"
    "   0.942946,\r\n"
    "   -0.385001,\r\n"
    "   -0.300173,\r\n"
    "   -0.561206,\r\n"
    "   -0.022938,\r\n"
    "   1.329168,\r\n"
    "   -0.712907,\r\n"
    "   -0.015446,\r\n"
    "   -0.09104,\r\n"
    "   1.096115,\r\n"
    "   0.04781,\r\n"
    "   -1.08069,\r\n"
    "   0.802236,\r\n"
    "   -0.356088,\r\n"
    "   -0.305856,\r\n"
    "   -0.479866,\r\n"
    "   -0.233437,\r\n"
    "   1.236722,\r\n"
    "   0.184851,\r\n"
    "   0.042646,\r\n"
    "   -1.189703,\r\n"
    "   0.831875,\r\n"
    "   0.238144,\r\n"
    "   -0.433555,\r\n"
    "   0.710404,\r\n"
    "   -0.474225,\r\n"
    "   -0.074654,\r\n"
    "   -0.971408,\r\n"
    "   -0.101097\r\n"
    "  ],\r\n"
    "  [\r\n"
    "   1.375458,\r\n"
    "   0.011432,\r\n"
    "   -0.327573,\r\n"
    "   -0.070789,\r\n"
    "   -0.185793,\r\n"
    "   -0.264924,\r\n"
    "   -0.134264,\r\n"
    "   0.172954,\r\n"
    "   -0.309865,\r\n"
    "   -0.161988,\r\n"
    "   -0.067386,\r\n"
    "   -0.037263,\r\n"
    "   1.38897,\r\n"
    "   -0.622436,\r\n"
    "   -0.273633,\r\n"
    "   0.659539,\r\n"
    "   0.410217,\r\n"
    "   -0.550301,\r\n"
    "   -0.60536,\r\n"
    "   1.29453,\r\n"
    "   -0.035193,\r\n"
    "   -1.188898,\r\n"
    "   -0.051269,\r\n"
    "   -0.426166,\r\n"
    "   1.260864,\r\n"
    "   -0.63908,\r\n"
    "   0.37784,\r\n"
    "   0.963907,\r\n"
    "   -0.303995,\r\n"
    "   -0.264702,\r\n"
    "   0.119717,\r\n"
    "   0.559063,\r\n"
    "   -0.606828,\r\n"
    "   -1.106883,\r\n"
    "   0.228756,\r\n"
    "   -0.588659,\r\n"
    "   1.665052,\r\n"
    "   -0.10578,\r\n"
    "   -0.917266,\r\n"
    "   0.020233,\r\n"
    "   -0.61081,\r\n"
    "   -0.117828,\r\n"
    "   -0.16397,\r\n"
    "   1.040456,\r\n"
    "   -0.437059,\r\n"
    "   -0.138241,\r\n"
    "   0.252252,\r\n"
    "   -0.487038\r\n"
    "  ]\r\n"
    " ],\r\n"
    " \"out_b\": [\r\n"
    "  -0.799537,\r\n"
    "  0.799537\r\n"
    " ],\r\n"
    " \"likely_from\": 0.36,\r\n"
    " \"sure_from\": 2.0,\r\n"
    " \"lambda\": 0.001,\r\n"
    " \"hidden\": 0,\r\n"
    " \"data_sha256\": \"fd4e8f5c9cc8734d6f74fac81f4d41bd8cdd71e7bf5495c502b51975cc33b862\"\r\n"
    "}";

// Guards the shapes scoring relies on, since dot() would quietly ignore the surplus of a row of
// the wrong length. The built-in model's three cuts give 12 * (3 + 1) = 48 inputs.
bool model_is_consistent(const KeyModel& m) {
  if (m.format != kKeyModelFormat) return false;
  if (m.out_w.size() != 2 || m.out_b.size() != 2) return false;
  const std::size_t n = m.input_size();
  for (const auto& row : m.hidden_w) {
    if (row.size() != n) return false;
  }
  if (m.hidden_b.size() != m.hidden_w.size()) return false;
  // Without hidden units the output rows weigh the features directly and must match the input
  // length; otherwise they need one weight per hidden unit.
  const std::size_t out_len = m.hidden_w.empty() ? n : m.hidden_w.size();
  for (const auto& row : m.out_w) {
    if (row.size() != out_len) return false;
  }
  for (std::size_t i = 1; i < m.cuts.size(); ++i) {
    if (!(m.cuts[i] > m.cuts[i - 1])) return false;  // written so that a NaN cut fails too
  }
  return true;
}

// Per register: the log of each pitch class's share of the register, centred on the register's mean, so that the
// model hears the shape of the register and not its level.
std::vector<double> model_features(const KeyModel& model, std::span<const double> energies) {
  std::vector<double> features(energies.size());
  for (std::size_t start = 0; start + 12 <= energies.size(); start += 12) {
    const auto band = energies.subspan(start, 12);
    double sum = 0;
    for (const double v : band) sum += v;
    double mean = 0;
    for (std::size_t i = 0; i < 12; ++i) {
      // A positive floor keeps the logarithm of an absent pitch class finite: with 0.01, a share
      // of 0 gives about -4.6 and a share of 1 about 0.01. A register with no energy gets twelve
      // equal values, which the centring below brings to about zero, so it favours no key.
      features[start + i] = sum > 0 ? std::log(band[i] / sum + model.floor) : std::log(model.floor);
      mean += features[start + i];
    }
    mean /= 12;
    for (std::size_t i = 0; i < 12; ++i) features[start + i] -= mean;
  }
  return features;
}

double dot(std::span<const double> weights, std::span<const double> x) {
  const std::size_t n = std::min(weights.size(), x.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += weights[i] * x[i];
  return sum;
}

}  // namespace

void rank_key_candidates(std::vector<KeyCandidate>& candidates) {
  // A plain `>` would give NaN no consistent place and break the ordering the sort requires. The
  // total order ranks a positive NaN above every number and +0 above -0.
  std::stable_sort(candidates.begin(), candidates.end(), [](const KeyCandidate& a, const KeyCandidate& b) {
    return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
  });
}

std::string_view builtin_key_model_text() { return kBuiltinText; }

std::optional<KeyModel> read_key_model(std::string_view text) {
  auto model = json::read_text<KeyModel>(text);
  if (!model || !model_is_consistent(*model)) return std::nullopt;
  return std::move(*model);
}

// The pointer refers to a function-local static, initialised once even if several threads make the
// first call together. Callers share it and must not delete it.
const KeyModel* key_model() {
  // A failed read, an exception included, is remembered as no model and never retried.
  static const std::optional<KeyModel> model = []() -> std::optional<KeyModel> {
    try {
      return read_key_model(kBuiltinText);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  return model ? &*model : nullptr;
}

std::vector<KeyCandidate> key_model_scores(const KeyModel& model, std::span<const double> energies) {
  if (energies.size() != model.input_size()) return {};
  const std::vector<double> features = model_features(model, energies);
  const std::size_t bands = energies.size() / 12;
  const std::size_t units = std::min(model.hidden_w.size(), model.hidden_b.size());

  std::vector<KeyCandidate> candidates;
  candidates.reserve(24);
  std::vector<double> x(energies.size());
  std::vector<double> hidden(units);
  for (std::uint8_t tonic = 0; tonic < 12; ++tonic) {
    for (std::size_t b = 0; b < bands; ++b) {
      // Rotates each register so that place k holds the pitch class k semitones above the tonic,
      // which lets one set of weights serve all twelve tonics. For tonic 7 (G), k = 0 reads pitch
      // class 7 and k = 5 reads (7 + 5) % 12 = 0, which is C.
      for (std::size_t k = 0; k < 12; ++k) x[12 * b + k] = features[12 * b + (tonic + k) % 12];
    }
    std::span<const double> h = x;
    if (!model.hidden_w.empty()) {
      // A hidden unit's output is cut off at zero. With no hidden rows, as in the built-in model,
      // `h` stays the rotated features and the model is purely linear.
      for (std::size_t u = 0; u < units; ++u) hidden[u] = std::max(0.0, model.hidden_b[u] + dot(model.hidden_w[u], x));
      h = hidden;
    }
    // Pushing major before minor, in rising tonic order, sets the order of ties, because the
    // ranking at the end is stable.
    candidates.push_back({model.out_b[0] + dot(model.out_w[0], h), tonic, lexicon::KeyMode::Major});
    candidates.push_back({model.out_b[1] + dot(model.out_w[1], h), tonic, lexicon::KeyMode::Minor});
  }

  // Softmax with the largest score subtracted first, so that finite scores give exponentials of at
  // most 1 and can't overflow. Two scores of 1000 and 999 become 1 and 0.368, hence 0.73 and 0.27,
  // where exp(1000) alone would be infinite.
  double largest = -std::numeric_limits<double>::infinity();
  for (const auto& c : candidates) {
    if (!std::isnan(c.score)) largest = std::max(largest, c.score);
  }
  double total = 0;
  for (auto& c : candidates) {
    c.score = std::exp(c.score - largest);
    total += c.score;
  }
  for (auto& c : candidates) c.score /= total;

  rank_key_candidates(candidates);
  return candidates;
}

// The higher threshold is tested first, since a value that reaches it normally reaches the lower
// one too. With the built-in 0.36 and 2.0, a probability of 0.5 is Medium and none reaches High,
// as probabilities end at 1. A NaN fails both tests and comes out Low.
lexicon::Confidence key_model_confidence(const KeyModel& model, double p) {
  if (p >= model.sure_from) return lexicon::Confidence::High;
  if (p >= model.likely_from) return lexicon::Confidence::Medium;
  return lexicon::Confidence::Low;
}

}  // namespace vorn::analysis
