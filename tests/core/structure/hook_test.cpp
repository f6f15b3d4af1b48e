/*
 * Checks how choose_hook scores the lettered sections of a song and which section of the winning
 * letter it picks. A case is a short list of parts, which sections_of lays out in bars and hook_of
 * passes on, so it spells out only the values that matter to it. Expected scores are products of
 * factors, rounded to three decimals.
 */
#include "core/structure/hook.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorn::structure {
namespace {

// One section as the hook reads it: its label, length, energy, level, lead and vocal repetition.
struct Part {
  // The tables below fill these fields by position, so reordering them would change what the cases
  // mean.
  std::string label;
  std::uint64_t bars = 8;
  double energy = 1.0;
  double level = -10.0;
  double lead = 0.5;
  double vocal_rep = 0.0;
};

// The parts laid end to end.
SectionSummary sections_of(const std::vector<Part>& parts) {
  SectionSummary out;
  std::uint64_t at = 0;
  for (const Part& p : parts) {
    Section s;
    s.start = at;
    // The end is exclusive: two parts of 8 bars become 0 to 8 and 8 to 16.
    s.end = at + p.bars;
    s.label = p.label;
    s.db = p.level;
    s.lead = p.lead;
    s.vocal_rep = p.vocal_rep;
    at = s.end;
    out.sections.push_back(s);
    // Levels and energies run parallel to the sections: one index means the same section in all
    // three.
    out.levels.push_back(p.level);
    out.energies.push_back(p.energy);
  }
  return out;
}

std::optional<Hook> hook_of(const std::vector<Part>& parts, std::vector<std::uint32_t> vocal_rep = {},
                            bool no_lead = false) {
  const SectionSummary sections = sections_of(parts);
  // An empty list becomes one zero per bar, the last section's end being the bar count. Without
  // sections there is no back() to read, hence the check.
  if (vocal_rep.empty()) vocal_rep.assign(sections.sections.empty() ? 0 : sections.sections.back().end, 0);
  return choose_hook({sections, vocal_rep, no_lead});
}

TEST(Hook, ScoresEachLetterByEnergyLeadLengthRepeatsAndVocal) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<std::uint32_t> vocal_rep;  // empty: every bar 0, so the vocal factor is left out
    double score;
  };
  const std::vector<std::uint32_t> repeats_elsewhere = [] {
    std::vector<std::uint32_t> v(24, 0);
    // Bar 20 lies in the intro (bars 16 to 23), outside both A sections.
    v[20] = 1;
    return v;
  }();
  // The default pair fits (0.3 + 1.0) × (0.4 + 0.5) × (1 + 0.15 × 2) = 1.521; a lone section fits
  // 1.3 × 0.9 × 1.15 × 0.45. The mixed three go by their means, energy 0.75 and lead 0.8: 1.05 ×
  // 1.2 × 1.45 = 1.827. Vocal repetition v multiplies by 0.5 + v / 3, with v capped at 3.
  const Case cases[] = {
      {"a repeated chorus", {{"A"}, {"A"}}, {}, 1.521},
      {"a lone section", {{"B"}}, {}, 0.605},  // 0.605475
      {"three of mixed length",
       {{"C", 8, 1.0, -10, 0.9}, {"C", 8, 0.5, -16, 0.7}, {"C", 4, 0.75, -13, 0.8}},
       {},
       1.827},
      // With a lead of 0.6, F = 1 and the base of two loudest sections is 1.3 × 1.3 = 1.69.
      {"short sections are halved", {{"A", 2, 1, -10, 0.6}, {"A", 2, 1, -10, 0.6}}, {}, 0.845},
      {"sections of four bars are not", {{"A", 4, 1, -10, 0.6}, {"A", 4, 1, -10, 0.6}}, {}, 1.69},
      {"vocal repeating in 1.5 places", {{"A", 8, 1, -10, 0.5, 1.5}, {"A", 8, 1, -10, 0.5, 1.5}}, {1}, 1.521},
      {"vocal repeating in 3 places", {{"A", 8, 1, -10, 0.6, 3}, {"A", 8, 1, -10, 0.6, 3}}, {1}, 2.535},
      {"vocal repeating in 5 places counts as 3", {{"A", 8, 1, -10, 0.6, 5}, {"A", 8, 1, -10, 0.6, 5}}, {1}, 2.535},
      {"vocal repeating only elsewhere",
       {{"A", 8, 1, -10, 0.6}, {"A", 8, 1, -10, 0.6}, {"intro"}},
       repeats_elsewhere,
       0.845},
      {"heard five times counts as four", {{"D"}, {"D"}, {"D"}, {"D"}, {"D"}}, {}, 1.872},  // 1.3 × 0.9 × 1.6
  };
  for (const auto& c : cases) {
    const auto hook = hook_of(c.parts, c.vocal_rep);
    ASSERT_TRUE(hook) << c.what;
    EXPECT_DOUBLE_EQ(hook->score, c.score) << c.what;
    // This holds for the five-section case too, although its score counts only four.
    EXPECT_EQ(hook->repeats, hook->sections.size()) << c.what;
  }
}

TEST(Hook, TheBestLetterWinsAndTiesGoToTheEarlierLetter) {
  // A chorus heard twice beats a louder verse heard once.
  auto hook = hook_of({{"B", 8, 0.6}, {"A", 8, 1.0}, {"B", 8, 0.6}, {"A", 8, 1.0}, {"C", 8, 1.0}});
  ASSERT_TRUE(hook);
  // A scores 1.521, B 0.9 × 0.9 × 1.3 = 1.053, and C, heard once, 0.605.
  EXPECT_EQ(hook->label, "A");
  EXPECT_EQ(hook->sections, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(hook->use, 1u);
  EXPECT_EQ(hook->start, 8u);
  EXPECT_EQ(hook->end, 16u);
  EXPECT_EQ(hook->repeats, 2u);

  hook = hook_of({{"B"}, {"A"}, {"B"}, {"A"}});
  ASSERT_TRUE(hook);
  // Both letters score the same and B is heard first, so the alphabet decides, not the position in
  // the song.
  EXPECT_EQ(hook->label, "A");
}

TEST(Hook, NoLetteredSectionMeansNoHook) {
  EXPECT_FALSE(hook_of({{"intro"}, {"quiet"}, {"intro"}}));
  EXPECT_FALSE(hook_of({}));
  // A letter whose sections all lack a level can't be placed.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(hook_of({{"A", 8, 1.0, nan}, {"A", 8, 1.0, nan}}));
}

TEST(Hook, UsesTheFirstSectionWithinADecibelOfTheLetterLoudest) {
  const auto hook = hook_of({{"A", 8, 1, -10.0}, {"A", 8, 1, -9.5}, {"A", 8, 1, -12.0}});
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->use, 0u);

  const auto later = hook_of({{"A", 8, 1, -11.0}, {"B"}, {"A", 8, 1, -9.5}});
  ASSERT_TRUE(later);
  // The first A is 1.5 dB under the loudest, so it is passed over. The index counts all sections,
  // B included.
  EXPECT_EQ(later->use, 2u);
  EXPECT_EQ(later->start, 16u);
}

TEST(Hook, CarriesTheLeadOnlyAboveAThirdOfTheSectionAndWithALeadGroup) {
  struct Case {
    double lead;
    bool no_lead;
    bool carries;
    double score;
  };
  const Case cases[] = {
      {0.3, false, false, 1.183},
      {0.31, false, true, 1.2},   // 1.3 × 0.71 × 1.3 = 1.1999
      {0.9, true, false, 1.521},  // without a lead group F is 0.9 whatever the sections say
  };
  for (const auto& c : cases) {
    const auto hook = hook_of({{"A", 8, 1, -10, c.lead}, {"A", 8, 1, -10, c.lead}}, {}, c.no_lead);
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->lead, c.carries) << c.lead;
    EXPECT_DOUBLE_EQ(hook->score, c.score) << c.lead;
  }
}

}  // namespace
}  // namespace vorn::structure
