/*
 * Checks key estimation layer by layer: reading the stored model, scoring energies with it,
 * ranking by profile, choosing between the two, and finally estimating from sound. The lower tests
 * pass hand-made lists of twelve energies per register. The upper ones synthesize chords with
 * render, turn them into a chroma summary with listen and hand that to estimate_key. The built-in
 * model from key_model is shared and only read; passing nullptr instead selects the profile
 * ranking.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/chroma.hpp"
#include "core/analysis/key_model.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::analysis {
namespace {

// Both render and listen use this rate; if they differed, the pitches heard would shift.
constexpr std::uint32_t kRate = 22050;

// Notes as MIDI numbers sounding together for `seconds`.
struct Chord {
  std::vector<int> notes;
  double seconds = 2.0;
};

// Each note a tone with six harmonics falling as 1/h, faded in and out over 20 ms so that chord changes don't click.
// `cents` detunes everything from A = 440 Hz.
std::vector<float> render(const std::vector<Chord>& chords, double cents = 0.0) {
  std::vector<float> out;
  for (const Chord& chord : chords) {
    const auto frames = static_cast<std::size_t>(chord.seconds * kRate);
    // 22050 / 50 = 441 samples, which is 20 ms.
    const std::size_t fade = kRate / 50;
    // The chord is appended after what is there, and its notes are then summed into the same
    // stretch.
    const std::size_t start = out.size();
    out.resize(start + frames, 0.0f);
    for (const int note : chord.notes) {
      // MIDI note 69 is A at 440 Hz and twelve notes double the frequency: note 60 gives 440 ·
      // 2^(-9/12), about 261.6 Hz.
      const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0 + cents / 1200.0);
      // Harmonics stop below half the sample rate, 11025 Hz, as higher ones would fold back as
      // false pitches.
      for (int h = 1; h <= 6 && hz * h < kRate / 2.0; ++h) {
        // A rotating phasor: a sine without a call to sin for every sample.
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * hz * h / kRate);
        // Starting at 1 makes the imaginary part 0, so each tone begins at a zero crossing.
        std::complex<double> phase = 1.0;
        for (std::size_t i = 0; i < frames; ++i) {
          // The smallest of full level, fade-in and fade-out wins. The first sample is 0 and the
          // last is 1/441.
          const double gain = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - i) / fade});
          // Six harmonics sum to at most 1 + 1/2 + … + 1/6 = 2.45, so a four-note triad stays
          // within 4 × 0.08 × 2.45 = 0.784.
          out[start + i] += static_cast<float>(0.08 * gain * phase.imag() / h);
          phase *= step;
        }
      }
    }
  }
  return out;
}

ChromaSummary listen(const std::vector<float>& samples) {
  ChromaAccumulator chroma(kRate);
  for (const float s : samples) chroma.push(s);
  // Finishing consumes the accumulator, hence the move; nothing may be pushed afterwards.
  return std::move(chroma).finish();
}

// A triad on `root` (a MIDI note) over its root two octaves down, as a player would voice it.
Chord triad(int root, bool minor, double seconds = 1.5) {
  // Root 60 in major gives 36, 60, 64 and 67; minor has 63 in place of 64.
  return {{root - 24, root, root + (minor ? 3 : 4), root + 7}, seconds};
}

// I–IV–V–I, or i–iv–V–i with the leading tone raised, played twice: `tonic` is the pitch class (0 = C).
std::vector<Chord> cadence(int tonic, lexicon::KeyMode mode) {
  const bool minor = mode == lexicon::KeyMode::Minor;
  const int root = 60 + tonic;
  std::vector<Chord> chords;
  // Two passes of four chords at 1.5 s last 12 s, long enough for a segment of eight seconds,
  // which the agreement checks in the cadence test rely on.
  for (int pass = 0; pass < 2; ++pass) {
    chords.push_back(triad(root, minor));
    chords.push_back(triad(root + 5, minor));
    // Major in both modes: in A minor this is E major, whose G# is the raised leading tone.
    chords.push_back(triad(root + 7, false));
    chords.push_back(triad(root, minor));
  }
  return chords;
}

// Changes only the first match. A missing `from` is reported as a failure, because the unchanged
// text would otherwise be tested as if it had been edited.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Copies one register's twelve values into `times` registers, so 4 gives the 48 values the
// built-in model takes. Empty input gives an empty list.
std::vector<double> repeated(std::span<const double> values, std::size_t times) {
  std::vector<double> out(values.size() * times);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i % values.size()];
  return out;
}

// Pitch classes in which `profile` is played with its tonic on `tonic`.
std::array<double, 12> rotated_to(const std::array<double, 12>& profile, int tonic) {
  std::array<double, 12> out{};
  // `k` counts semitones above the tonic: with tonic 7, k = 0 lands on 7 and k = 5 wraps round to
  // 0.
  for (int k = 0; k < 12; ++k) out[static_cast<std::size_t>((tonic + k) % 12)] = profile[static_cast<std::size_t>(k)];
  return out;
}

TEST(KeyModel, BuiltInTextIsTheFourRegisterLinearModel) {
  const std::string_view text = builtin_key_model_text();
  EXPECT_EQ(text.size(), 1740u);
  // The stored text has CRLF line ends; the edits in the reader test below match on them.
  EXPECT_EQ(text.substr(0, 3), "{\r\n");
  const KeyModel* model = key_model();
  ASSERT_NE(model, nullptr);
  // A second call has to return the same object, so callers may hold on to the pointer.
  EXPECT_EQ(key_model(), model);
  EXPECT_EQ(model->cuts, (std::vector<double>{48, 60, 72}));
  // Three cuts part the pitches into four registers of twelve classes each, 4 × 12 = 48.
  EXPECT_EQ(model->input_size(), 48u);
  EXPECT_TRUE(model->hidden_w.empty());
  EXPECT_EQ(model->floor, 0.01);
  // Output 0 is major and output 1 minor, so with nothing else to go by the model leans towards
  // minor.
  EXPECT_EQ(model->out_b, (std::vector<double>{-0.799537, 0.799537}));
  EXPECT_EQ(model->likely_from, 0.36);
  // Scores are probabilities, so a threshold of 2.0 can't be reached.
  EXPECT_EQ(model->sure_from, 2.0);
  // Tonic, minor third, major third and fifth of the highest register.
  EXPECT_EQ(model->out_w[0][36], 1.236722);
  EXPECT_EQ(model->out_w[0][39], -1.189703);
  EXPECT_EQ(model->out_w[1][40], -0.61081);
  EXPECT_EQ(model->out_w[1][43], 1.040456);
  // 36 + 11 = 47 is the semitone below the tonic and the last of the 48 inputs.
  EXPECT_EQ(model->out_w[1][47], -0.487038);
}

TEST(KeyModel, ReaderRefusesInconsistentModels) {
  const std::string builtin(builtin_key_model_text());
  struct Case {
    std::string name;
    std::string text;
    std::optional<double> floor;  // none: no model
  };
  const std::vector<Case> cases = {
      {"as stored", builtin, 0.01},
      {"another format", replaced(builtin, "\"format\": 2", "\"format\": 3"), std::nullopt},
      {"cuts that fall", replaced(builtin, "  48,\r\n  60,", "  60,\r\n  48,"), std::nullopt},
      {"cuts that repeat", replaced(builtin, "  48,\r\n  60,", "  60,\r\n  60,"), std::nullopt},
      {"a major row of 47", replaced(builtin, "   -0.114769,\r\n", ""), std::nullopt},
      {"one output bias", replaced(builtin, "  -0.799537,\r\n", ""), std::nullopt},
      {"a hidden bias without a unit", replaced(builtin, "\"hidden_b\": []", "\"hidden_b\": [0.5]"), std::nullopt},
      {"no floor", replaced(builtin, " \"floor\": 0.01,\r\n", ""), 0.001},
      {"no sure_from", replaced(builtin, " \"sure_from\": 2.0,\r\n", ""), std::nullopt},
      {"trailing white space", builtin + "\r\n \t", 0.01},
      {"trailing text", builtin + " x", std::nullopt},
      {"not JSON", "format 2", std::nullopt},
  };
  // An accepted text is told apart by its floor: the stored 0.01, or 0.001 when the field is
  // absent. A missing `sure_from` has no such default and the model is refused. White space may
  // follow the JSON, other text may not.
  for (const Case& c : cases) {
    const std::optional<KeyModel> model = read_key_model(c.text);
    ASSERT_EQ(model.has_value(), c.floor.has_value()) << c.name;
    if (model) {
      EXPECT_EQ(model->floor, *c.floor) << c.name;
    }
  }
}

TEST(KeyModel, HiddenLayerRotatesRectifiesAndSoftmaxes) {
  // One hidden unit that passes the feature of the tonic under test; only major listens to it.
  std::string text = R"({"format": 2, "cuts": [], "hidden_w": [[1)";
  for (int i = 1; i < 12; ++i) text += ", 0";
  // No floor is given, so the default of 0.001 applies, which the expected value below depends on.
  // With no cuts there is a single register and twelve inputs.
  text += R"(]], "hidden_b": [0], "out_w": [[1], [0]], "out_b": [0, 0], "likely_from": 0.5, "sure_from": 0.9})";
  const std::optional<KeyModel> model = read_key_model(text);
  ASSERT_TRUE(model.has_value());

  std::vector<double> energies(12, 0.0);
  // The size of 3.0 does not matter: energies are scaled first, and G alone becomes 1.
  energies[7] = 3.0;  // G alone
  const std::vector<KeyCandidate> scores = key_model_scores(*model, energies);
  ASSERT_EQ(scores.size(), 24u);
  // The feature of G is ln(1 + 0.001) less the mean of the twelve logarithms: 11/12 · ln 1001.
  const double z = 11.0 / 12.0 * std::log(1001.0);
  EXPECT_EQ(scores[0].tonic, 7);
  EXPECT_EQ(scores[0].mode, lexicon::KeyMode::Major);
  // The softmax runs over 24 keys. G major has the output z, and the other 23 have 0: eleven
  // majors through the rectifier, twelve minors through their zero weight. Each of those adds e^0
  // = 1 to the denominator.
  EXPECT_NEAR(scores[0].score, std::exp(z) / (std::exp(z) + 23.0), 1e-12);
  // Every other tonic sees a negative feature, which the unit cuts to 0: equal scores in C major, C minor … order.
  EXPECT_EQ(scores[1], (KeyCandidate{scores[1].score, 0, lexicon::KeyMode::Major}));
  EXPECT_EQ(scores[2], (KeyCandidate{scores[1].score, 0, lexicon::KeyMode::Minor}));
  EXPECT_EQ(scores[23], (KeyCandidate{scores[1].score, 11, lexicon::KeyMode::Minor}));
  // The score is about 0.96, above this model's `sure_from` of 0.9.
  EXPECT_EQ(key_model_confidence(*model, scores[0].score), lexicon::Confidence::High);
}

TEST(KeyModel, EqualEnergiesLeaveOnlyTheBiases) {
  const KeyModel& model = *key_model();
  // Equal energies have equal logarithms, so each feature less the mean is 0 and the weights drop
  // out.
  const std::vector<KeyCandidate> scores = key_model_scores(model, std::vector<double>(48, 0.25));
  ASSERT_EQ(scores.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) {
    const lexicon::KeyMode mode = i < 12 ? lexicon::KeyMode::Minor : lexicon::KeyMode::Major;
    EXPECT_EQ(scores[i].tonic, i % 12) << i;
    EXPECT_EQ(scores[i].mode, mode) << i;
    // e^0.799537 is about 2.2245 and e^-0.799537 about 0.4495. Twelve of each sum to 32.09, giving
    // 2.2245 / 32.09 = 0.0693 for a minor key and 0.4495 / 32.09 = 0.0140 for a major one.
    EXPECT_NEAR(scores[i].score, mode == lexicon::KeyMode::Minor ? 0.069324 : 0.014009, 5e-7) << i;
  }
  EXPECT_EQ(key_model_confidence(model, scores[0].score), lexicon::Confidence::Low);
  // A register without energy reads like an even one.
  EXPECT_EQ(key_model_scores(model, std::vector<double>(48, 0.0)), scores);
}

TEST(KeyModel, EnergiesOfAnotherLengthGetNoScores) {
  // 12, 36 and 60 are whole registers and are still refused: the length has to equal the model's
  // input size, with no padding or folding.
  for (const std::size_t length : {0u, 12u, 36u, 47u, 60u}) {
    const std::vector<double> energies(length, 1.0);
    EXPECT_TRUE(key_model_scores(*key_model(), energies).empty()) << length;
    EXPECT_TRUE(model_key_ranking(energies, *key_model()).empty()) << length;
  }
}

TEST(KeyModel, ConfidenceThresholdsAreInclusiveAndTheBuiltInModelIsNeverSure) {
  const KeyModel& model = *key_model();
  EXPECT_EQ(key_model_confidence(model, 0.3599), lexicon::Confidence::Low);
  EXPECT_EQ(key_model_confidence(model, 0.36), lexicon::Confidence::Medium);
  // 1.0 is the highest probability there is, and it still gives Medium.
  EXPECT_EQ(key_model_confidence(model, 1.0), lexicon::Confidence::Medium);
}

TEST(ProfileRanking, FindsTheRotationAndBreaksTiesTowardsLowTonicsAndMajor) {
  const std::vector<KeyCandidate> g_major = profile_key_ranking(rotated_to(kMajorProfile, 7));
  EXPECT_EQ(g_major[0].tonic, 7);
  EXPECT_EQ(g_major[0].mode, lexicon::KeyMode::Major);
  EXPECT_NEAR(g_major[0].score, 1.0, 1e-12);

  const std::vector<KeyCandidate> b_minor = profile_key_ranking(rotated_to(kMinorProfile, 11));
  EXPECT_EQ(b_minor[0].tonic, 11);
  EXPECT_EQ(b_minor[0].mode, lexicon::KeyMode::Minor);

  std::array<double, 12> even{};
  // An even list has no variation to correlate, so the score is defined as 0 instead of the result
  // of dividing by zero.
  even.fill(1.0);
  const std::vector<KeyCandidate> ties = profile_key_ranking(even);
  ASSERT_EQ(ties.size(), 24u);
  // With all scores equal the order is C major, C minor, C# major and so on: i = 5 is tonic 5 / 2
  // = 2 in minor.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(ties[i], (KeyCandidate{0.0, static_cast<std::uint8_t>(i / 2),
                                     i % 2 == 0 ? lexicon::KeyMode::Major : lexicon::KeyMode::Minor}));
  }
}

TEST(KeyFromChroma, ModelJudgesOnlyListsOfItsOwnLength) {
  const auto d_major = rotated_to(kMajorProfile, 2);
  struct Case {
    std::string name;
    std::vector<double> chroma;
    std::optional<lexicon::MusicalKey> key;
    lexicon::Confidence confidence;
    // Set when the list has 48 values and the score is expected from the model; 12 and 24 values
    // go to the profile ranking.
    bool by_model;
  };
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, lexicon::Confidence::Low, false},
      {"silent", std::vector<double>(48, 0.0), std::nullopt, lexicon::Confidence::Low, false},
      {"even, fitting no profile", std::vector<double>(12, 1.0), std::nullopt, lexicon::Confidence::Low, false},
      {"twelve classes", repeated(d_major, 1), lexicon::MusicalKey{"D", lexicon::KeyMode::Major},
       lexicon::Confidence::Medium, false},
      {"two registers", repeated(d_major, 2), lexicon::MusicalKey{"D", lexicon::KeyMode::Major},
       lexicon::Confidence::Medium, false},
      {"four registers", repeated(d_major, 4), lexicon::MusicalKey{"D", lexicon::KeyMode::Major},
       lexicon::Confidence::Medium, true},
      {"F# minor in four registers", repeated(rotated_to(kMinorProfile, 6), 4),
       lexicon::MusicalKey{"F#", lexicon::KeyMode::Minor}, lexicon::Confidence::Medium, true},
  };
  for (const Case& c : cases) {
    const std::optional<KeyEstimate> estimate = key_from_chroma(c.chroma);
    ASSERT_EQ(estimate.has_value(), c.key.has_value()) << c.name;
    // The assertion above also passes when both sides are empty, and then there is nothing to
    // read.
    if (!estimate) continue;
    EXPECT_EQ(estimate->key, *c.key) << c.name;
    EXPECT_EQ(estimate->confidence, c.confidence) << c.name;
    // The two figures are the best score and its lead over the second best.
    ASSERT_EQ(estimate->evidence.size(), 2u) << c.name;
    // The profile correlation of a rotated profile is exactly 1; a model probability is below it.
    if (c.by_model) {
      const auto scores = key_model_scores(*key_model(), c.chroma);
      EXPECT_EQ(estimate->evidence[0], static_cast<float>(scores[0].score)) << c.name;
      EXPECT_EQ(estimate->evidence[1], static_cast<float>(scores[0].score - scores[1].score)) << c.name;
    } else {
      EXPECT_NEAR(estimate->evidence[0], 1.0f, 1e-6) << c.name;
    }
  }
}

TEST(KeyFromChroma, ValuesThatAreNotFiniteCountAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::size_t registers : {1u, 4u}) {
    std::vector<double> zeros = repeated(rotated_to(kMinorProfile, 4), registers);
    std::vector<double> junk = zeros;
    // With one register 13 % 12 = 1, so both writes hit the same place and the NaN below is
    // replaced by -inf. With four registers positions 1 and 13 differ, and both kinds of value are
    // tested together.
    zeros[1] = zeros[13 % zeros.size()] = 0.0;
    junk[1] = nan;
    junk[13 % junk.size()] = -inf;
    const auto expected = key_from_chroma(zeros);
    ASSERT_TRUE(expected.has_value()) << registers;
    EXPECT_EQ(key_from_chroma(junk), expected) << registers;
  }
}

TEST(KeyFromChroma, WithoutAModelFourRegistersGoByProfile) {
  // An explicit nullptr turns the model off, whereas leaving the argument out uses the built-in
  // one. The evidence of 1 shows the profile ranking answered, although 48 values would suit the
  // model.
  const auto estimate = key_from_chroma(repeated(rotated_to(kMinorProfile, 9), 4), nullptr);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_EQ(estimate->key, (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}));
  EXPECT_NEAR(estimate->evidence[0], 1.0f, 1e-6);
}

TEST(EstimateKey, NamesTheKeyOfPlayedTriadsAndCadences) {
  struct Case {
    std::string name;
    std::vector<Chord> music;
    double cents;
    bool with_model;
    lexicon::MusicalKey key;
  };
  const std::vector<Case> cases = {
      {"C major cadence", cadence(0, lexicon::KeyMode::Major), 0, true, {"C", lexicon::KeyMode::Major}},
      {"G major cadence", cadence(7, lexicon::KeyMode::Major), 0, true, {"G", lexicon::KeyMode::Major}},
      {"Eb major cadence", cadence(3, lexicon::KeyMode::Major), 0, true, {"Eb", lexicon::KeyMode::Major}},
      {"A minor cadence", cadence(9, lexicon::KeyMode::Minor), 0, true, {"A", lexicon::KeyMode::Minor}},
      {"F# minor cadence", cadence(6, lexicon::KeyMode::Minor), 0, true, {"F#", lexicon::KeyMode::Minor}},
      {"D minor cadence", cadence(2, lexicon::KeyMode::Minor), 0, true, {"D", lexicon::KeyMode::Minor}},
      {"Bb major cadence, 30 cents sharp",
       cadence(10, lexicon::KeyMode::Major),
       30,
       true,
       {"Bb", lexicon::KeyMode::Major}},
      {"B minor cadence, 40 cents flat",
       cadence(11, lexicon::KeyMode::Minor),
       -40,
       true,
       {"B", lexicon::KeyMode::Minor}},
      {"E major triad", {triad(64, false, 10.0)}, 0, true, {"E", lexicon::KeyMode::Major}},
      {"C# minor triad", {triad(61, true, 10.0)}, 0, true, {"C#", lexicon::KeyMode::Minor}},
      {"F major cadence without a model",
       cadence(5, lexicon::KeyMode::Major),
       0,
       false,
       {"F", lexicon::KeyMode::Major}},
      {"E minor cadence without a model",
       cadence(4, lexicon::KeyMode::Minor),
       0,
       false,
       {"E", lexicon::KeyMode::Minor}},
  };
  // The detuned cases show that the tuning is followed before pitch classes are counted: 40 cents
  // flat is only 10 cents from the midpoint between two semitones.
  for (const Case& c : cases) {
    const ChromaSummary summary = listen(render(c.music, c.cents));
    const std::optional<KeyEstimate> estimate = estimate_key(summary, c.with_model ? key_model() : nullptr);
    ASSERT_TRUE(estimate.has_value()) << c.name;
    EXPECT_EQ(estimate->key, c.key) << c.name;
    // A key estimate is at most Medium: the built-in model can't reach its Sure threshold.
    EXPECT_EQ(estimate->confidence, lexicon::Confidence::Medium) << c.name;
    // Two figures more than key_from_chroma gives: the share of segments that agree with the key,
    // and the number of segments.
    ASSERT_EQ(estimate->evidence.size(), 4u) << c.name;
    EXPECT_EQ(estimate->evidence[3], static_cast<float>(summary.segments.size())) << c.name;
    // This also proves there was at least one segment, since without any the share is 0.
    EXPECT_EQ(estimate->evidence[2], 1.0f) << c.name << ": every segment agrees";
  }
}

TEST(EstimateKey, ChromaticClusterHasNoKey) {
  // Notes 60 to 71 cover the twelve pitch classes once each at equal level, so no key stands out.
  // The result has to be empty with the model and without it, not a weak guess.
  std::vector<int> cluster;
  for (int note = 60; note < 72; ++note) cluster.push_back(note);
  const ChromaSummary summary = listen(render({{cluster, 8.0}}));
  EXPECT_EQ(estimate_key(summary), std::nullopt);
  EXPECT_EQ(estimate_key(summary, nullptr), std::nullopt);
}

TEST(EstimateKey, OneDominantPitchClassIsLowWhateverTheModelSays) {
  std::vector<float> a4(8 * kRate);
  for (std::size_t i = 0; i < a4.size(); ++i) {
    // A pure sine, without the harmonics render adds, keeps the energy in the pitch class A.
    a4[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
  }
  const std::optional<KeyEstimate> estimate = estimate_key(listen(a4));
  ASSERT_TRUE(estimate.has_value());
  // The score reaches the built-in model's Medium threshold of 0.36, so the Low below comes from
  // estimate_key's own check for one dominant pitch class and not from the score.
  EXPECT_GE(estimate->evidence[0], 0.36f);
  EXPECT_EQ(estimate->confidence, lexicon::Confidence::Low);
}

TEST(EstimateKey, SilenceAndTooShortSoundHaveNoKey) {
  EXPECT_EQ(estimate_key(listen(std::vector<float>(3 * kRate, 0.0f))), std::nullopt);
  // This one does contain a clear triad; 0.3 s is simply too little to judge.
  EXPECT_EQ(estimate_key(listen(render({triad(60, false, 0.3)}))), std::nullopt);
  // A default summary, as if nothing had been heard, is valid input and gives no key.
  EXPECT_EQ(estimate_key(ChromaSummary{}), std::nullopt);
}

TEST(EstimateKey, ShortMusicHasNoSegmentsToAgree) {
  // 2 s is under half a segment of eight seconds.
  const std::optional<KeyEstimate> estimate = estimate_key(listen(render({triad(67, false, 2.0)})));
  ASSERT_TRUE(estimate.has_value());
  EXPECT_EQ(estimate->key, (lexicon::MusicalKey{"G", lexicon::KeyMode::Major}));
  // With no segments the share is given as 0, not as a division by zero. The key itself comes from
  // the whole sound and is still found.
  EXPECT_EQ(estimate->evidence[2], 0.0f);
  EXPECT_EQ(estimate->evidence[3], 0.0f);
}

}  // namespace
}  // namespace vorn::analysis
