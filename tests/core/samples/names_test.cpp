#include "core/samples/names.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorn::samples {
namespace {

using lexicon::Confidence;
using lexicon::KeyMode;
using lexicon::MusicalKey;

TEST(SuggestSampleName, CleansTheNameByClassTempoAndKey) {
  struct Case {
    SampleNaming naming;
    std::string expected;
  };
  const Case cases[] = {
      // A weak keyword of the sample's own class still goes.
      {{"BD_Tight_03.wav", SampleClass::Kick}, "Kick - Tight 03"},
      // The loop part, a loop word, the tempo within 0.6 and the filler "bpm" all go.
      {{"Drum Loop 120 bpm.wav", SampleClass::Loop, "Drum", 120.0f, Confidence::High}, "Drum Loop - 120 BPM"},
      // A key told in two tokens goes whole.
      {{"Keys A min 90.wav", SampleClass::Loop, "Keys", 90.0f, Confidence::High, MusicalKey{"A", KeyMode::Minor},
        Confidence::High},
       "Keys Loop - 90 BPM - Am"},
      {{"groove.wav", SampleClass::Loop, std::nullopt, 92.5f, Confidence::Medium}, "Loop - groove - 92.5 BPM"},
      {{"groove.wav", SampleClass::Loop, std::nullopt, 120.02f, Confidence::Medium}, "Loop - groove - 120 BPM"},
      // Below medium, neither the tempo nor the key is added or taken out.
      {{"groove 120.wav", SampleClass::Loop, std::nullopt, 120.0f, Confidence::Low, MusicalKey{"C", KeyMode::Major},
        Confidence::Low},
       "Loop - groove 120"},
      // A name that cleans to nothing, or to the first part again, is just the first part.
      {{"one shot.wav", SampleClass::Other}, "Other"},
      {{"Snare.wav", SampleClass::Snare}, "Snare"},
      {{"snare.wav", SampleClass::Clap}, "Clap - snare"},  // another class's keyword stays
      {{"808 Sub Cm.wav", SampleClass::Bass808, std::nullopt, std::nullopt, std::nullopt,
        MusicalKey{"C", KeyMode::Minor}, Confidence::High},
       "808 - Cm"},
      {{"Vox_Chop-hey!.wav", SampleClass::VocalChop}, "Vocal Chop - hey"},
      {{"weird.name.longextension", SampleClass::Fx}, "FX - weird name longextension"},
  };
  for (const Case& c : cases) EXPECT_EQ(suggest_sample_name(c.naming), c.expected) << c.naming.file_name;
}

TEST(SuggestSampleName, KeepsMarksWithTheLetterTheyBelongTo) {
  struct Case {
    std::string file_name;
    SampleClass sample_class;
    std::string expected;
  };
  const Case cases[] = {
      // Accents written apart, as a Mac names files, come out composed.
      {"Cre\u0300me Bru\u0302le\u0301e Kick.wav", SampleClass::Kick, "Kick - Cr\u00e8me Br\u00fbl\u00e9e"},
      {"\u30ad\u3099\u30bf\u30fc Kick.wav", SampleClass::Kick, "Kick - \u30ae\u30bf\u30fc"},
      // Marks that never compose stay inside their word: a virama, a Thai tone mark, a joiner.
      {"\u0938\u094d\u0935\u0930 Snare.wav", SampleClass::Snare, "Snare - \u0938\u094d\u0935\u0930"},
      {"\u0e43\u0e2b\u0e21\u0e48 Hat.wav", SampleClass::Hat, "Hat - \u0e43\u0e2b\u0e21\u0e48"},
      {"\u0915\u094d\u200d\u0937 Perc.wav", SampleClass::Perc, "Perc - \u0915\u094d\u200d\u0937"},
      // A mark with no letter before it starts nothing.
      {"\u0301\u0301 Kick.wav", SampleClass::Kick, "Kick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggest_sample_name({c.file_name, c.sample_class}), c.expected) << c.file_name;
  }
}

TEST(LoopPartWords, FollowTheClassesAPartSoundsLike) {
  EXPECT_EQ(loop_part_word(SampleClass::Clap), "Drum");
  EXPECT_EQ(loop_part_word(SampleClass::Bass808), "Bass");
  EXPECT_EQ(loop_part_word(SampleClass::VocalChop), "Vocal");
  EXPECT_EQ(loop_part_word(SampleClass::Loop), std::nullopt);
  EXPECT_EQ(loop_part_word(SampleClass::Other), std::nullopt);
}

}  // namespace
}  // namespace vorn::samples
