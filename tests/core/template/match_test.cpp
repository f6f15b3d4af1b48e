/*
 * Checks how template track names are paired with track groups, from the bottom up: a name is
 * split into words, the words are scored for one group, and the scores decide which target each
 * group takes. The matcher returns indexes into the target list, so the order of the targets in
 * each test matters.
 */
#include "core/template/match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::templates {
namespace {

// Words come out in lower case, including letters outside ASCII such as Ü, and a run of separators
// leaves no empty word.
TEST(TemplateWords, SplitsAtEverythingButLettersAndNumbers) {
  EXPECT_EQ(template_words("VOX_BUS (2)"), (std::vector<std::string>{"vox", "bus", "2"}));
  EXPECT_EQ(template_words("  Ünterstimme--Chor "), (std::vector<std::string>{"ünterstimme", "chor"}));
  EXPECT_TRUE(template_words(" _-() ").empty());
}

TEST(TemplateScore, RatesHowWellANameSpeaksForAGroup) {
  struct Case {
    lexicon::TrackGroup group;
    std::string name;
    std::vector<std::string> custom;
    int score;
  };
  // Extra words pull a score down step by step: "DRUMS BUS" gets 3, "Drums 2" gets 2. Some words,
  // such as room and reverb, bring it to 0 unless the studio's own words contain them, as the two
  // Vocal Reverb rows show. Reference gets 0 even for its own name and scores only through a
  // custom word.
  const std::vector<Case> cases = {
      {lexicon::TrackGroup::Drums, "DRUMS BUS", {}, 3},
      {lexicon::TrackGroup::Drums, "Drums 2", {}, 2},
      {lexicon::TrackGroup::Vocals, "Lead Vox", {}, 2},
      {lexicon::TrackGroup::Guitars, "Acoustic Guitar Doubles L", {}, 1},
      {lexicon::TrackGroup::Drums, "Drum Room", {}, 0},
      {lexicon::TrackGroup::Vocals, "Vocal Reverb", {}, 0},
      {lexicon::TrackGroup::Vocals, "Vocal Reverb", {"vocals", "reverb"}, 3},
      {lexicon::TrackGroup::Drums, "Bus 1", {}, 0},
      {lexicon::TrackGroup::Drums, "", {}, 0},
      {lexicon::TrackGroup::Reference, "Reference", {}, 0},
      {lexicon::TrackGroup::Reference, "Mix Ref", {"ref"}, 3},
      {lexicon::TrackGroup::Bass, "808 808 sub", {}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_template_target(c.group, c.name, c.custom), c.score) << c.name;
  }
}

TEST(TemplateMatching, EarlierGroupsPickFirstAndFoldersWinTies) {
  const std::vector<TemplateTarget> targets = {
      {"Drums", false}, {"Drums", true}, {"Vocal Reverb", false}, {"VOX", false}, {"Bus 1", true}};
  // Matches come back in request order and a target is used once. That is why the second Drums
  // gets index 0 after the first took 1, and Bass gets nothing although "Bus 1" is still free.
  const auto matches = match_template_tracks(
      {lexicon::TrackGroup::Drums, lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Bass, lexicon::TrackGroup::Drums},
      targets, {});
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0], (TemplateMatch{lexicon::TrackGroup::Drums, 1}));  // the folder, not the bus before it
  EXPECT_EQ(matches[1], (TemplateMatch{lexicon::TrackGroup::Vocals, 3}));
  EXPECT_EQ(matches[2], (TemplateMatch{lexicon::TrackGroup::Bass, std::nullopt}));
  EXPECT_EQ(matches[3], (TemplateMatch{lexicon::TrackGroup::Drums, 0}));  // the next best free target
}

// Being a folder only settles equal scores. The extra words in the folder's name cost it more than
// that, so the plain "Drums" at index 1 wins.
TEST(TemplateMatching, ABetterWordScoreBeatsTheFolderBonus) {
  const auto matches =
      match_template_tracks({lexicon::TrackGroup::Drums}, {{"Drums and Perc Stuff", true}, {"Drums", false}}, {});
  EXPECT_EQ(matches, (std::vector<TemplateMatch>{{lexicon::TrackGroup::Drums, 1}}));
}

TEST(TemplateMatching, ReferenceMatchesOnlyThroughTheStudiosName) {
  const std::vector<TemplateTarget> targets = {{"Print Mix", true}};
  // Indexing with [0] is valid because a group without a target still gets an entry. Below, 0u is
  // the first target's index, not a sign of failure.
  EXPECT_EQ(match_template_tracks({lexicon::TrackGroup::Reference}, targets, {})[0].target, std::nullopt);
  EXPECT_EQ(
      match_template_tracks({lexicon::TrackGroup::Reference}, targets, {{lexicon::TrackGroup::Reference, "Print"}})[0]
          .target,
      0u);
}

}  // namespace
}  // namespace vorn::templates
