/*
 * Checks how raw sound measurements and learnt layers turn into suggested tag values, each with a
 * confidence and a reason. The first tests fill feature structures by hand and call the conversion
 * functions directly, so no audio is decoded. The last one goes through the path-taking entry
 * point with files that can't be read as sound. Small helpers build the score vector and pick one
 * field out of the returned list.
 */
#include "core/scan/tag_suggestions.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/analysis/classify.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::scan {
namespace {

using lexicon::Confidence;
using metadata::TagField;

// The sound tagger's scores with every class silent but the first vocal class of its table.
std::vector<float> tagger_scores_with_voice(float voice) {
  std::vector<float> scores(527, 0.0f);
  for (const auto& row : analysis::tagger_classes()) {
    if (row.group == lexicon::TrackGroup::Vocals) {
      scores[row.index] = voice;
      break;
    }
  }
  return scores;
}

std::optional<TagSuggestion> suggestion_for(const std::vector<TagSuggestion>& all, TagField field) {
  const auto found = std::ranges::find(all, field, &TagSuggestion::field);
  if (found == all.end()) return std::nullopt;
  return *found;
}

// The order is part of the check: tempo comes first, then key. The tempo is rounded to a whole
// number, so 119.6 reads "120", while each confidence passes through unchanged.
TEST(TagSuggestions, MeasuredTempoAndKeyReadAsTagValues) {
  analysis::SoundFeatures features;
  features.tempo = analysis::TempoEstimate{.bpm = 119.6f, .confidence = Confidence::High, .cues = {}};
  features.key =
      analysis::KeyEstimate{.key = {"F#", lexicon::KeyMode::Minor}, .evidence = {}, .confidence = Confidence::Medium};
  const auto all = suggestions_from_sound(features);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (TagSuggestion{TagField::Bpm, "120", Confidence::High, "Measured from the rhythm."}));
  EXPECT_EQ(all[1], (TagSuggestion{TagField::Key, "F# minor", Confidence::Medium, "Measured from the notes."}));
}

TEST(TagSuggestions, VocalsAndInstrumentComeOnlyFromTheSoundTagger) {
  struct Case {
    const char* what;
    std::optional<float> voice;  // none: the tagger didn't hear the file
    lexicon::TrackGroup group;
    std::optional<std::string> vocals;
    std::optional<Confidence> vocals_confidence;
    std::optional<std::string> instrument;
  };
  const Case cases[] = {
      {"no tagger: the guess of the rules alone says nothing", std::nullopt, lexicon::TrackGroup::Drums, std::nullopt,
       std::nullopt, std::nullopt},
      {"a clear voice", 0.7f, lexicon::TrackGroup::Vocals, "With vocals", Confidence::High, "Vocals"},
      {"a faint voice", 0.3f, lexicon::TrackGroup::Keys, "With vocals", Confidence::Medium, "Keys"},
      {"too unclear to say", 0.1f, lexicon::TrackGroup::Bass, std::nullopt, std::nullopt, "Bass"},
      {"no voice at all", 0.0f, lexicon::TrackGroup::Drums, "Instrumental", Confidence::Medium, "Drums"},
      {"effects name no instrument", 0.0f, lexicon::TrackGroup::Fx, "Instrumental", Confidence::Medium, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    analysis::SoundFeatures features;
    features.guess = lexicon::Classification{};
    features.guess->group = c.group;
    features.guess->confidence = Confidence::Medium;
    // Without a voice value tag_scores stays unset, and the group guess alone must yield neither
    // vocals nor an instrument. A score of 0.0 is different: the tagger did listen, so silence
    // counts as "Instrumental".
    if (c.voice) features.tag_scores = tagger_scores_with_voice(*c.voice);
    const auto all = suggestions_from_sound(features);
    const auto vocals = suggestion_for(all, TagField::Vocals);
    // Wrapping the value in an optional lets one comparison cover both a missing suggestion and a
    // wrong one.
    EXPECT_EQ(vocals ? std::optional(vocals->value) : std::nullopt, c.vocals);
    if (vocals) {
      EXPECT_EQ(vocals->confidence, c.vocals_confidence);
    }
    const auto instrument = suggestion_for(all, TagField::Instrumentation);
    EXPECT_EQ(instrument ? std::optional(instrument->value) : std::nullopt, c.instrument);
  }
}

TEST(TagSuggestions, LearntValuesAreOfferedFromTheirThresholdAndSureFromTheirSureScore) {
  analysis::OwnTags tags;
  // Zero means and unit scales leave the heard values as they are, so with a weight of 1 on the
  // first value alone, that value decides the score.
  tags.mean.assign(analysis::kHeardValues, 0.0f);
  tags.scale.assign(analysis::kHeardValues, 1.0f);
  const auto layer = [](std::string value, bool used) {
    analysis::TagLayer l;
    l.field = TagField::Mood;
    l.value = std::move(value);
    l.used = used;
    l.threshold = 0.5f;
    l.sure = 0.9f;
    l.w.assign(analysis::kHeardValues, 0.0f);
    l.w[0] = 1.0f;
    return l;
  };
  tags.tags = {layer("Calm", true), layer("Tense", false)};
  struct Case {
    float heard;  // the score is the logistic of this
    std::optional<Confidence> calm;
  };
  // The logistic gives about 0.27 for -1, under the 0.5 threshold; 0.62 for 0.5, offered but below
  // the sure score of 0.9; and 0.95 for 3, which is sure.
  const Case cases[] = {{-1.0f, std::nullopt}, {0.5f, Confidence::Medium}, {3.0f, Confidence::High}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heard);
    std::vector<float> heard(analysis::kHeardValues, 0.0f);
    heard[0] = c.heard;
    const auto all = suggestions_from_learnt(tags, heard);
    ASSERT_EQ(all.size(), c.calm ? 1u : 0u);  // the layer not in use never speaks
    if (!c.calm) continue;
    EXPECT_EQ(all[0].value, "Calm");
    EXPECT_EQ(all[0].confidence, *c.calm);
    EXPECT_EQ(all[0].reason, "Sounds like the files of your catalogue tagged \"Calm\".");
  }
}

TEST(TagSuggestions, AFileThatIsntAudioIsTheReadersError) {
  test::TempDir dir;
  const auto text = dir.write("notes.wav", "these are words, not sound");
  // The .wav name doesn't help: the content is text, so the result holds an error, as it does for
  // a path that doesn't exist.
  EXPECT_FALSE(suggest_tag_values(text, std::nullopt));
  EXPECT_FALSE(suggest_tag_values(dir / "missing.wav", std::nullopt));
}

}  // namespace
}  // namespace vorn::scan
