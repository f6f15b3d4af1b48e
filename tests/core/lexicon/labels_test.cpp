/*
 * Checks what is read from literal file names, namely their words, an instrument label, a tempo
 * and a key, and also the built-in word tables. The cases stand in tables walked with EXPECT
 * checks, so one failing row doesn't hide the next. The label cases rest on the splitting cases:
 * terms are matched against words as name_words gives them, so a change in splitting can shift
 * labels too.
 */
#include "core/lexicon/labels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lexicon/tables.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::lexicon {
namespace {

using Words = std::vector<std::string>;

struct WordsCase {
  std::string name;
  Words words;
};

void expect_words(const std::vector<WordsCase>& cases) {
  for (const auto& [name, words] : cases) {
    EXPECT_EQ(name_words(name), words) << "name: \"" << name << "\"";
  }
}

// A step from lower to upper case splits, one from upper to lower doesn't: "eGuitar" gives "e" and
// "guitar", but "KICKSnare" has no lower-to-upper step and stays one word.
TEST(NameWords, SplitsAtSeparatorsAndCaseChanges) {
  expect_words({
      {"Kick In.wav", {"kick", "in"}},
      {"HiHat_01.wav", {"hi", "hat", "01"}},
      {"gtr_DI_L.wav", {"gtr", "di", "l"}},
      {"kickIn", {"kick", "in"}},
      {"eGuitar", {"e", "guitar"}},
      {"Kick", {"kick"}},
      {"KICKSnare", {"kicksnare"}},
      {"[Snare]-(Top)", {"snare", "top"}},
      {"Kick\u00A0Snare\u2014Top", {"kick", "snare", "top"}},
      {"bassÉcho", {"bass", "écho"}},  // lower to upper outside ASCII
      {"ÜBERbass", {"überbass"}},
  });
}

// A lone letter keeps the digit after it, a longer word doesn't: "B3" stays whole, "Gtr2" splits.
// In "A1B2" the step from 1 to B splits as well, giving "a1" and "b2".
TEST(NameWords, SplitsWhereAsciiDigitsMeetOtherCharacters) {
  expect_words({
      {"Gtr2", {"gtr", "2"}},
      {"808s", {"808", "s"}},
      {"2nd", {"2", "nd"}},
      {"B3", {"b3"}},
      {"V2", {"v2"}},
      {"B3s", {"b3", "s"}},
      {"A1B2", {"a1", "b2"}},
      {"x-2", {"x", "2"}},
      {"Kick٣", {"kick٣"}},  // a non-ASCII digit is an ordinary word character
      {"٣2", {"٣", "2"}},    // one ASCII digit, and the character before it is no letter
  });
}

// The limit counts UTF-8 bytes: ñ takes two, so "ññ" is cut and "ñññ" stays. A dot at the very
// start begins no extension, which is why ".wav" keeps its word.
TEST(NameWords, CutsOnlyAShortExtensionAfterTheLastDot) {
  expect_words({
      {"take.final.wav", {"take", "final"}},
      {"take.backup01", {"take", "backup", "01"}},  // eight bytes after the dot
      {"Kick.aiff1", {"kick"}},                     // five bytes after the dot
      {"Kick.aiff12", {"kick", "aiff", "12"}},      // six
      {"Kick.ññ", {"kick"}},                        // four bytes
      {"Kick.ñññ", {"kick", "ñññ"}},                // six bytes, three characters
      {".hidden", {"hidden"}},
      {".wav", {"wav"}},
      {"Kick.", {"kick"}},
  });
}

TEST(NameWords, LowerCasesByTheFullUnicodeMapping) {
  expect_words({
      {"ÉCLAT", {"éclat"}},
      {"İzmir", {"i\u0307zmir"}},  // one character becomes two
      {"ΟΔΟΣ", {"οδοσ"}},          // each character on its own: no final-sigma form
      {"STRAẞE", {"straße"}},
  });
}

// Strings are compared byte by byte, so a composed letter differs from a letter with a separate
// mark even when both look the same; the escapes show which form is meant.
TEST(NameWords, KeepsMarksWithTheLetterTheyBelongTo) {
  expect_words({
      // Accents written apart come out composed, as the same name typed elsewhere.
      {"Cre\u0300me Bru\u0302le\u0301e", {"cr\u00e8me", "br\u00fbl\u00e9e"}},
      {"\u30ad\u3099\u30bf\u30fc", {"\u30ae\u30bf\u30fc"}},
      {"E\u0301CHO", {"\u00e9cho"}},
      // Marks that never compose stay in their word: a virama, a Thai tone mark, a joiner.
      {"\u0938\u094d\u0935\u0930_Snare", {"\u0938\u094d\u0935\u0930", "snare"}},
      {"\u0e43\u0e2b\u0e21\u0e48 Hat", {"\u0e43\u0e2b\u0e21\u0e48", "hat"}},
      {"\u0915\u094d\u200d\u0937", {"\u0915\u094d\u200d\u0937"}},
      // The letter before a mark still decides the splits: B with a mark then 3 stays one word, as B3 does.
      {"B\u03323", {"b\u03323"}},
      {"kick\u0332In", {"kick\u0332", "in"}},
      // A mark with no letter before it is no word.
      {"\u0301 Kick", {"kick"}},
  });
}

TEST(NameWords, NameWithoutLettersOrDigitsHasNoWords) {
  expect_words({{"", {}}, {"___.wav", {}}, {"-- ! --", {}}, {"\xFF\xFE", {}}});
}

// One row is a name with its full expected label. `matched` is the text that decided: lower-case
// words for the built-in lexicon, joined by a space for a phrase, but the user's own spelling for
// a user term.
struct LabelCase {
  std::string name;
  TrackGroup group;
  std::optional<std::string> instrument;
  Confidence confidence;
  LabelSource source;
  std::optional<std::string> matched;
};

// The span doesn't own the terms, so the caller's vector has to live until the call returns.
// Without terms only the built-in lexicon can match.
void expect_labels(const std::vector<LabelCase>& cases, std::span<const UserTerm> terms = {}) {
  for (const auto& c : cases) {
    const Classification expected{c.group, c.instrument, c.confidence, c.source, c.matched};
    const Classification got = label_from_name(c.name, terms);
    EXPECT_EQ(got, expected) << "name: \"" << c.name << "\" gave " << track_group_name(got.group) << ", "
                             << got.instrument.value_or("-") << ", " << confidence_name(got.confidence) << ", "
                             << label_source_name(got.source) << ", " << got.matched.value_or("-");
  }
}

using enum TrackGroup;
using enum Confidence;
constexpr LabelSource kFilename = LabelSource::Filename;

// "Room" alone gives Medium, but in "Kick Room" the label comes from the stronger "kick" and is
// High. "808s" is found because it splits into "808" and "s".
TEST(LabelFromName, LexiconWords) {
  expect_labels({
      {"Kick In.wav", Drums, "Kick", High, kFilename, "kick"},
      {"gtr_DI_L.wav", Guitars, "Guitar", High, kFilename, "gtr"},
      {"BV stack 2.aif", Vocals, "Backing Vocal", High, kFilename, "bv"},
      {"Kick Room.wav", Drums, "Kick", High, kFilename, "kick"},
      {"Room.wav", Drums, "Room", Medium, kFilename, "room"},
      {"Verse 2.wav", Vocals, "Vocal", Low, kFilename, "verse"},
      {"808s.wav", Bass, "808", Medium, kFilename, "808"},
      {"B3 Organ.wav", Keys, "Organ", High, kFilename, "organ"},
      {"B3.wav", Keys, "Organ", Medium, kFilename, "b3"},
      {"Acapella.wav", Reference, "A Cappella", High, kFilename, "acapella"},
      {"Celeste.wav", Keys, "Celeste", High, kFilename, "celeste"},
      {"ep.wav", Keys, "Electric Piano", Low, kFilename, "ep"},
      {"Contrabass.wav", StringsBrass, "Double Bass", High, kFilename, "contrabass"},
      {"sfx_01.wav", Fx, "FX", High, kFilename, "sfx"},
      {"Atmos.wav", Fx, "Atmosphere", Medium, kFilename, "atmos"},
      {"Juno.wav", Synths, "Synth", High, kFilename, "juno"},
      {"Gang.wav", Vocals, "Gang Vocal", Medium, kFilename, "gang"},
      {"KICK.WAV", Drums, "Kick", High, kFilename, "kick"},
  });
}

// Position decides only between equal scores. "kick" and "snare" tie, so the first one wins; "sn"
// and "room" also come first but score less than the word after them.
TEST(LabelFromName, HighestScoreWinsAndTheEarlierWordBreaksTies) {
  expect_labels({
      {"sn Kick.wav", Drums, "Kick", High, kFilename, "kick"},
      {"Kick Snare.wav", Drums, "Kick", High, kFilename, "kick"},
      {"Snare Kick.wav", Drums, "Snare", High, kFilename, "snare"},
      {"Room Drums.wav", Drums, "Drums", High, kFilename, "drums"},
  });
}

// A rival is a word of another group scoring within 0.15 of the best. Against Kick at 1.0, Strat
// is 0.1 away and lowers High to Medium; Sub is 0.2 away and doesn't. In the last row "no" cancels
// "drums", so Mix has no rival.
TEST(LabelFromName, CloseWordOfAnotherGroupMakesTheLabelMedium) {
  expect_labels({
      {"Bass and Gtr.wav", Bass, "Bass", Medium, kFilename, "bass"},
      {"Kick Strat.wav", Drums, "Kick", Medium, kFilename, "kick"},  // 0.9 within 0.15 of 1.0
      {"Kick Sub.wav", Drums, "Kick", High, kFilename, "kick"},      // 0.8 is not
      {"Mix no drums.wav", Reference, "Mix", Low, kFilename, "mix"},
  });
}

// Two weak words of different groups are no surer than one: the rival rule caps, never raises.
TEST(LabelFromName, CloseWordOfAnotherGroupNeverRaisesALowLabel) {
  // Both rows have a close rival, so setting Medium outright would lift them from Low. The rule
  // has to take the lower of Medium and the label's own confidence.
  expect_labels({
      {"Lead Noise.wav", Synths, "Lead Synth", Low, kFilename, "lead"},
      {"Mix Verse.wav", Reference, "Mix", Low, kFilename, "mix"},
  });
}

// The other vocal words go before a winner is chosen, so the backing word wins even in second
// place, as in "Vocal BV". A guitar word stays and competes: the earlier word wins, and the close
// rival makes it Medium.
TEST(LabelFromName, BackingWordDropsOtherVocalWords) {
  expect_labels({
      {"Vocal BV.wav", Vocals, "Backing Vocal", High, kFilename, "bv"},
      {"Choir Backing.wav", Vocals, "Backing Vocal", High, kFilename, "backing"},
      {"Harmony bkg.wav", Vocals, "Backing Vocal", High, kFilename, "bkg"},
      {"BV Gtr.wav", Vocals, "Backing Vocal", Medium, kFilename, "bv"},  // other groups stay
      {"Gtr BV.wav", Guitars, "Guitar", Medium, kFilename, "gtr"},
  });
}

// In the first row "no" is used up on "kick", which leaves "snare" to decide. After "minus kick"
// nothing is left, hence the unknown label. The phrase "lead vox" isn't cancelled by "without".
TEST(LabelFromName, NegatingWordCancelsOnlyTheNextLexiconWord) {
  expect_labels({
      {"no kick snare.wav", Drums, "Snare", High, kFilename, "snare"},
      {"Sans_Vox Gtr.wav", Guitars, "Guitar", High, kFilename, "gtr"},
      {"minus kick.wav", Unknown, std::nullopt, Low, LabelSource::None, std::nullopt},
      {"Without Lead Vox.wav", Vocals, "Lead Vocal", High, kFilename, "lead vox"},
  });
}

// A phrase is two neighbouring words after splitting, so "HiHat" matches as "hi hat". It also
// escapes the rival rule: "Kick Lead Vox" is High although "kick" is a strong word of another
// group.
TEST(LabelFromName, PhrasesComeBeforeLexiconWords) {
  expect_labels({
      {"HiHat_01.wav", Drums, "Hats", High, kFilename, "hi hat"},
      {"Lead Vox.wav", Vocals, "Lead Vocal", High, kFilename, "lead vox"},
      {"Kick Lead Vox.wav", Vocals, "Lead Vocal", High, kFilename, "lead vox"},
      {"Stereo_MIX.wav", Reference, "Mix", High, kFilename, "stereo mix"},
      {"Rhythm Guitar.wav", Guitars, "Rhythm Guitar", High, kFilename, "rhythm guitar"},
      {"Upright Bass.wav", StringsBrass, "Double Bass", High, kFilename, "upright bass"},
      {"Electric Piano.wav", Keys, "Electric Piano", High, kFilename, "electric piano"},
      {"overHeads.wav", Drums, "Overheads", High, kFilename, "over heads"},
      {"Sub Bass DI.wav", Bass, "Sub", High, kFilename, "sub bass"},  // the earlier pair wins
      {"Lead_Gtr.wav", Guitars, "Guitar", High, kFilename, "gtr"},    // "lead gtr" is no phrase
  });
}

TEST(LabelFromName, NothingKnownGivesTheUnknownLabel) {
  const LabelCase unknown{"", Unknown, std::nullopt, Low, LabelSource::None, std::nullopt};
  std::vector<LabelCase> cases;
  for (const char* name : {"Take 3.wav", "___.wav", "", "kicks.wav", "hi.wav"}) {
    LabelCase c = unknown;
    c.name = name;
    cases.push_back(c);
  }
  expect_labels(cases);
}

TEST(LabelFromName, UserTermsComeFirstInTheirOwnOrder) {
  // The first matching term in this list wins, ahead of phrases and negation, so "Lead Vox" and
  // "no vox" both go to "vox". "Kick In" has to stand before "kick", or "kick_in_01" would take
  // the shorter term.
  const std::vector<UserTerm> terms = {
      {"Kick In", Drums, "Kick Inside"}, {"Gtr.", Fx, "Never"},      {"vox", Fx, std::nullopt},
      {"ÉCLAT", Keys, "Glass"},          {"kick", Synths, "Second"},
  };
  const LabelSource user = LabelSource::UserLexicon;
  expect_labels(
      {
          {"kick_in_01.wav", Drums, "Kick Inside", High, user, "Kick In"},
          {"Kick Out In.wav", Synths, "Second", High, user, "kick"},  // not consecutive
          {"Gtr.wav", Guitars, "Guitar", High, kFilename, "gtr"},     // "gtr." is no word
          {"Lead Vox.wav", Fx, std::nullopt, High, user, "vox"},
          {"no vox.wav", Fx, std::nullopt, High, user, "vox"},
          {"éclat.wav", Keys, "Glass", High, user, "ÉCLAT"},
          {"Snare.wav", Drums, "Snare", High, kFilename, "snare"},
      },
      terms);
}

TEST(LabelFromName, SingleWordTermIsComparedAsItsWholeText) {
  const std::vector<UserTerm> terms = {{" kick ", Fx, "Spaced"}, {"--", Fx, "Dashes"}, {"", Fx, "Empty"}};
  expect_labels({{"kick -- .wav", Drums, "Kick", High, kFilename, "kick"}}, terms);
}

// These three words score so low that an instrument word beats them by more than the rival margin:
// "Bass Bounce" stays High although its words belong to different groups.
TEST(LabelFromName, BouncesPrintsAndMixdownsAreMixesUnlessAnInstrumentIsNamed) {
  expect_labels({
      {"Night Drive Bounce.wav", Reference, "Mix", Low, kFilename, "bounce"},
      {"SON_print_v4.wav", Reference, "Mix", Low, kFilename, "print"},
      {"Song Mixdown.wav", Reference, "Mix", Low, kFilename, "mixdown"},
      {"Bass Bounce.wav", Bass, "Bass", High, kFilename, "bass"},
      {"Vocal Print.wav", Vocals, "Vocal", High, kFilename, "vocal"},
  });
}

// "Kick Drum" has two words and the term three, so the search must not run past the end of the
// word list.
TEST(LabelFromName, TermLongerThanTheNameNeverMatches) {
  const std::vector<UserTerm> terms = {{"big kick drum", Fx, "Big"}};
  expect_labels({{"Kick Drum.wav", Drums, "Kick", High, kFilename, "kick drum"},
                 {"Big_Kick_Drum_2.wav", Fx, "Big", High, LabelSource::UserLexicon, "big kick drum"}},
                terms);
}

TEST(Lexicon, TermsAreUniqueLowerCaseWordsWithScoresInRange) {
  std::set<std::string_view> seen;
  for (const auto& entry : lexicon::single_words()) {
    EXPECT_TRUE(seen.insert(entry.term).second) << entry.term;
    // A term that name_words would split or respell could never equal a word of a name, so each
    // has to come back alone and unchanged.
    EXPECT_EQ(name_words(entry.term), Words{std::string(entry.term)}) << entry.term;
    EXPECT_GE(entry.score, 0.5f) << entry.term;
    EXPECT_LE(entry.score, 1.0f) << entry.term;
  }
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  for (const auto& pair : lexicon::word_pairs()) {
    EXPECT_TRUE(pairs.insert({pair.first, pair.second}).second) << pair.first << " " << pair.second;
  }
  EXPECT_EQ(pairs.size(), 28u);
}

TEST(LabelNames, CamelCaseSpellings) {
  EXPECT_EQ(track_group_name(StringsBrass), "stringsBrass");
  EXPECT_EQ(track_group_name(Fx), "fx");
  EXPECT_EQ(label_source_name(LabelSource::UserLexicon), "userLexicon");
  EXPECT_EQ(confidence_name(Medium), "medium");
  EXPECT_EQ(key_mode_name(KeyMode::Minor), "minor");
}

struct TempoCase {
  std::string name;
  std::optional<float> bpm;
};

// The number may stand on either side of "bpm" and counts from 40 to 300 inclusive. White space
// and one dash or underscore may come between, so "120 - bpm" reads but "120__bpm" doesn't.
TEST(BpmFromName, ReadsTheFirstStatedTempo) {
  // "1200bpm" gives nothing, while "bpm1200" takes the first three digits and gives 120. At most
  // two decimals are read, so in "120.123bpm" the number starts anew after the point and gives
  // 123. The literal after "\xFF" is split because the hex escape would otherwise swallow the
  // digits and the b.
  const std::vector<TempoCase> cases = {
      {"Song 120bpm.wav", 120.0f},
      {"Song_BPM-92,5.wav", 92.5f},
      {"Loop 90 BPM.wav", 90.0f},
      {"bpm_128.wav", 128.0f},
      {"Verse_120bpm_Am.wav", 120.0f},
      {"Pad F# minor 92 BPM.aif", 92.0f},
      {"Loop 92.55bPm.wav", 92.55f},
      {"Loop 120 - bpm.wav", 120.0f},
      {"Loop 120\u3000BPM.wav", 120.0f},  // ideographic space
      {"bpm\u00A0\u00A0140.wav", 140.0f},
      {"Loop 35bpm.wav", std::nullopt},
      {"Loop 40bpm.wav", 40.0f},
      {"300bpm", 300.0f},
      {"301bpm", std::nullopt},
      {"1200bpm.wav", std::nullopt},
      {"bpm1200.wav", 120.0f},
      {"Beat 120.123bpm.wav", 123.0f},
      {"90bpm_bpm140.wav", 90.0f},
      {"Loop 120__bpm.wav", std::nullopt},
      {"Loop 120 bpx.wav", std::nullopt},
      {"Loop 9bpm.wav", std::nullopt},
      {"Take 120.wav", std::nullopt},
      {"١٢٠bpm.wav", std::nullopt},         // matched as digits, but not readable
      {"١٢٠bpm 120bpm.wav", std::nullopt},  // and only the first match counts
      {"\xFF"
       "120bpm.wav",
       120.0f},  // a stray byte reads as a replacement character
  };
  for (const auto& [name, bpm] : cases) {
    // The floats are compared exactly: 92.55 has no exact float, so the reader has to round to the
    // same value as 92.55f.
    EXPECT_EQ(bpm_from_name(name), bpm) << "name: \"" << name << "\"";
  }
}

struct KeyCase {
  std::string name;
  std::optional<MusicalKey> key;
};

// Two forms are read: a tonic with its mode, as in "Am", and the word "key" followed by a tonic,
// where a missing mode means major. A bare "Eb" is neither.
TEST(KeyFromName, ReadsTheFirstStatedKey) {
  const auto major = [](std::string tonic) { return MusicalKey{std::move(tonic), KeyMode::Major}; };
  const auto minor = [](std::string tonic) { return MusicalKey{std::move(tonic), KeyMode::Minor}; };
  // The tonic is a capital from A to G and comes back with ASCII signs, so ♭ turns into b. A lone
  // "m" has to touch it: "A m" gives nothing, while "C min" reads. A letter just before or a digit
  // just after spoils the match, as in "SAm" and "Am7".
  const std::vector<KeyCase> cases = {
      {"Verse_Am.wav", minor("A")},
      {"Pad F#m.wav", minor("F#")},
      {"Bbmaj", major("Bb")},
      {"Lead A♭ minor.wav", minor("Ab")},
      {"Lead A♯m.wav", minor("A#")},
      {"E_Minor", minor("E")},
      {"Pad F# minor 92 BPM.aif", minor("F#")},
      {"Verse_120bpm_Am.wav", minor("A")},
      {"Gb-MAJOR.wav", major("Gb")},
      {"C min.wav", minor("C")},
      {"D\u3000minor.wav", minor("D")},
      {"Key_D.wav", major("D")},
      {"keyD.wav", major("D")},
      {"KEY EM.wav", minor("E")},
      {"Key\u00A0C#\u2003Min.wav", minor("C#")},
      {"Key-A-minor.wav", major("A")},  // the mode of the key form may follow white space only
      {"Keys Am.wav", minor("A")},
      {"Bass Dm.wav", minor("D")},
      {"\xFF"
       "Am.wav",
       minor("A")},
      {"AM.wav", std::nullopt},
      {"A m.wav", std::nullopt},
      {"Am7.wav", std::nullopt},
      {"Cmaj7.wav", std::nullopt},
      {"Eb.wav", std::nullopt},
      {"Sam.wav", std::nullopt},
      {"SAm.wav", std::nullopt},
      {"#Am.wav", std::nullopt},
      {"Am#.wav", std::nullopt},
      {"key d.wav", std::nullopt},
      {"Hm.wav", std::nullopt},
  };
  for (const auto& [name, key] : cases) {
    const auto got = key_from_name(name);
    EXPECT_EQ(got, key) << "name: \"" << name << "\" gave "
                        << (got ? got->tonic + " " + std::string(key_mode_name(got->mode)) : "nothing");
  }
}

}  // namespace
}  // namespace vorn::lexicon
