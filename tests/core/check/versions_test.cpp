/*
 * Checks how audio paths are told apart as stems or mixes, how a mix's name and length become a
 * guess at its versions and track, and how both are gathered per track. guess_version yields
 * kinds, confidence, reason, track and track_key; group_tracks joins mixes that share a track_key
 * and looks for that key in stem paths. Entries for grouping come from three helpers: mix fills in
 * a guess by hand, guessed runs guess_version on the file name, and stem carries an empty guess
 * with the stem flag set. Reasons are compared as whole strings, so new wording in the code under
 * test has to be repeated in these tables.
 */
#include "core/check/versions.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// Folders and file names follow different rules. "stems" counts anywhere inside a folder name, in
// any case, so even "Systems/" matches, while "multitrack" has to be the whole folder name:
// "Multitrack Takes/" is refused. In the file name "stem" has to be a word of its own, where a
// case step also starts a word ("MyStem" matches, "Stemwinder" doesn't), and the extension isn't
// looked at, so "Song.stem" is no stem.
TEST(IsStemPath, FoldersHoldingStemAndNamesWithTheWordStem) {
  struct Case {
    const char* path;
    bool stem;
  };
  for (const auto& c : std::vector<Case>{{"Stems/Bass.wav", true},
                                         {"Song/STEMS/Bass.wav", true},
                                         {"Drum stems/Kick.wav", true},
                                         {"Systems/Kick.wav", true},
                                         {"Multitracks/Kick.wav", true},
                                         {"multitrack/Kick.wav", true},
                                         {"Multitrack Takes/Kick.wav", false},
                                         {"Song Stems.wav", true},
                                         {"Song_stem_Drums.wav", true},
                                         {"MyStem_Bass.wav", true},
                                         {"Stemwinder.wav", false},
                                         {"Song.stem", false},
                                         {"Mixes/Song.wav", false},
                                         {"", false}}) {
    EXPECT_EQ(is_stem_path(c.path), c.stem) << c.path;
  }
}

// Builds a mix without guess_version, so a grouping test fails for grouping reasons alone. The
// kinds stay empty: such a mix names its track but counts as no version until a test fills them
// in.
GroupEntry mix(std::string rel_path, std::string track) {
  VersionGuess guess{{}, lexicon::Confidence::Low, {}, track, {}};
  // Lower-cases byte by byte, which suits the ASCII titles passed here; accented titles go through
  // guessed instead. The cast matters because tolower is undefined for a negative char.
  for (char c : track) guess.track_key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return GroupEntry{std::move(rel_path), std::move(guess), false};
}

// A stem's guess stays empty because its path alone decides which track it joins.
GroupEntry stem(std::string rel_path) { return GroupEntry{std::move(rel_path), {}, true}; }

// The keys are "sea" and "sea song". "Sea_Song-Bass" names both and goes to the longer one, with
// the underscore counting as the key's space. "SeaKeys" names just "sea", and "Drums" names
// neither, so it ends up loose.
TEST(GroupTracks, StemsJoinTheTrackWithTheLongestKeyTheirPathNames) {
  std::vector<GroupEntry> entries = {
      mix("sea.wav", "sea"),           mix("Sea Song.wav", "Sea Song"), mix("SEA SONG 2.wav", "Sea Song"),
      stem("Stems/Sea_Song-Bass.wav"), stem("Stems/SeaKeys.wav"),       stem("Stems/Drums.wav")};
  // Just this one entry gets a kind. That is why "Sea Song" has a single found version below, and
  // why its full mix is still reported missing although "Sea Song.wav" belongs to the track.
  entries[2].guess.kinds = {VersionKind::Instrumental};
  const Grouping grouping = group_tracks(entries, std::vector<VersionKind>{VersionKind::FullMix});
  // Three mixes give two tracks, since "Sea Song" and "SEA SONG 2.wav" were given the same key.
  ASSERT_EQ(grouping.tracks.size(), 2u);
  EXPECT_EQ(grouping.tracks[0].track_key, "sea");
  EXPECT_EQ(grouping.tracks[0].stems, std::vector<std::string>{"Stems/SeaKeys.wav"});
  EXPECT_EQ(grouping.tracks[1].track, "Sea Song");
  EXPECT_EQ(grouping.tracks[1].stems, std::vector<std::string>{"Stems/Sea_Song-Bass.wav"});
  ASSERT_EQ(grouping.tracks[1].found.size(), 1u);
  EXPECT_EQ(grouping.tracks[1].found[0].files, std::vector<std::string>{"SEA SONG 2.wav"});
  EXPECT_EQ(grouping.tracks[1].missing, std::vector<VersionKind>{VersionKind::FullMix});
  EXPECT_EQ(grouping.loose_stems, std::vector<std::string>{"Stems/Drums.wav"});
}

// A lone track takes a stem whose path doesn't name it. Tests of matching by name therefore need
// at least two tracks, or they would pass without any match.
TEST(GroupTracks, WithOneTrackEveryStemIsItsAndWithNoneEveryStemIsLoose) {
  const std::vector<GroupEntry> one = {mix("Song.wav", "Song"), stem("Stems/Drums.wav")};
  const Grouping grouped = group_tracks(one, {});
  ASSERT_EQ(grouped.tracks.size(), 1u);
  EXPECT_EQ(grouped.tracks[0].stems, std::vector<std::string>{"Stems/Drums.wav"});
  EXPECT_TRUE(grouped.loose_stems.empty());

  // Drums stands before Bass here and in the result, so loose stems keep their input order and
  // aren't sorted.
  const std::vector<GroupEntry> none = {stem("Stems/Drums.wav"), stem("Stems/Bass.wav")};
  EXPECT_EQ(group_tracks(none, {}).loose_stems, (std::vector<std::string>{"Stems/Drums.wav", "Stems/Bass.wav"}));
}

using lexicon::Confidence;
using K = VersionKind;

// One row of a guess table. The track is compared as it is shown to the user, with its capitals;
// keys have a test of their own.
struct GuessCase {
  const char* name;
  // Seconds. Without a value the length is unknown and the name decides alone, which holds a
  // cutdown at Medium instead of High.
  std::optional<double> length;
  std::vector<VersionKind> kinds;
  Confidence confidence;
  const char* reason;
  const char* track;
};

// Uses EXPECT rather than ASSERT, so one run reports each wrong field of each row, with the file
// name to find it by.
void expect_guesses(const std::vector<GuessCase>& cases) {
  for (const auto& c : cases) {
    const VersionGuess guess = guess_version(c.name, c.length);
    EXPECT_EQ(guess.kinds, c.kinds) << c.name;
    EXPECT_EQ(guess.confidence, c.confidence) << c.name;
    EXPECT_EQ(guess.reason, c.reason) << c.name;
    EXPECT_EQ(guess.track, c.track) << c.name;
  }
}

constexpr auto kNone = std::nullopt;
// The reason for a full mix assumed by default, at Medium confidence. A name that states the full
// mix gets a different reason and High.
constexpr const char* kNoOther = "No other version named, so the full mix.";

// Several findings join into one reason with "; " and take the weakest confidence: "Clean Radio
// Edit" is Medium because its alternate half is. An explicit version also counts as the full mix
// unless another kind, such as an alternate, is named with it. A cutdown whose length disagrees is
// kept but drops to Low, as with "Song 30.wav" at 45 seconds.
TEST(GuessVersion, ReadsTheVersionsConfidenceReasonAndTrackOfCommonNames) {
  // Track numbers, tempo, musical key and version marks fall away from the track, so "01 - Song
  // 120bpm Am" becomes "Song". A case step turns into a space, which makes "MySong" into "My
  // Song".
  expect_guesses({
      {"Song Title (Instrumental) 30s.wav",
       30.4,
       {K::Instrumental, K::Cut30},
       Confidence::High,
       "The name says instrumental; a cutdown by name and length.",
       "Song Title"},
      {"MySong_v2_Instrumental.wav",
       kNone,
       {K::Instrumental},
       Confidence::High,
       "The name says instrumental.",
       "My Song"},
      {"Song TV Mix.wav", kNone, {K::Instrumental}, Confidence::Medium, "A TV mix (no lead vocal).", "Song"},
      {"Song Bed.wav", kNone, {K::Underscore}, Confidence::Medium, "The name says underscore.", "Song"},
      {"Song (Clean Radio Edit).wav",
       kNone,
       {K::Clean, K::Alternate},
       Confidence::Medium,
       "The name says clean; the name says it's an alternate mix.",
       "Song"},
      {"Song Explicit.wav", kNone, {K::FullMix, K::Explicit}, Confidence::High, "The name says explicit.", "Song"},
      {"Song No Lead Vocal.wav",
       kNone,
       {K::Instrumental, K::Alternate},
       Confidence::Medium,
       "The name says instrumental; the name says it's an alternate mix.",
       "Song"},
      {"Song 30.wav", 45.0, {K::Cut30}, Confidence::Low, "A cutdown by name, but its length doesn't match.", "Song"},
      {"Song.wav", 60.9, {K::Cut60}, Confidence::Medium, "A cutdown by its length.", "Song"},
      {"01 - Song 120bpm Am.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Song"},
      {"Song_Main.wav", kNone, {K::FullMix}, Confidence::High, "The name says full mix.", "Song"},
  });
}

// Guards against eating real titles. "15 Days" and "30sec Rush" keep their opening number,
// although "60 Song" and "30s Song" in the next test are read as cutdowns. "Score" and "TV" stay
// in the track when "Instrumental" already states the version. A single letter such as F is
// dropped beside a tempo, yet "Ebm" stays when "Live" follows it.
TEST(GuessVersion, TitleWordsThatLookLikeVersionWordsStayInTheTrack) {
  // A name that would have nothing left keeps its text: "Am 120bpm" stays whole, and ".wav",
  // "__.wav" and the empty name give ".wav", "__" and an empty track.
  expect_guesses({
      {"15 Days.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "15 Days"},
      {"30sec Rush.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "30sec Rush"},
      {"3 Doors.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "3 Doors"},
      {"2024 Tour.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "2024 Tour"},
      {"Rhythm Section.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Rhythm Section"},
      {"No Surprises.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Surprises"},
      {"Song Score Instrumental.wav",
       kNone,
       {K::Instrumental},
       Confidence::High,
       "The name says instrumental.",
       "Song Score"},
      {"Song TV Mix Instrumental.wav",
       kNone,
       {K::Instrumental},
       Confidence::High,
       "The name says instrumental.",
       "Song TV"},
      {"A Day A Cappella.wav", kNone, {K::ACappella}, Confidence::High, "The name says a cappella.", "Day"},
      {"Song Vox Only.wav", kNone, {K::ACappella}, Confidence::High, "The name says a cappella.", "Song"},
      {"Am 120bpm.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Am 120bpm"},
      {"Song F 120bpm.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Song"},
      {"Song Ebm Live.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Song Ebm Live"},
      {".wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, ".wav"},
      {"", kNone, {K::FullMix}, Confidence::Medium, kNoOther, ""},
      {"__.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "__"},
  });
}

// A length matches within 1.5 seconds: 31.5 still fits 30, while 31.6 gives the full mix. Of two
// numbers the first is the cutdown and the second stays in the title, so "Song 15 30" at 30
// seconds is a 15 that doesn't match. 45 is no known cutdown, and a NaN length fits none.
TEST(GuessVersion, CutdownsByNameAndByLength) {
  // "015s" reads as 15, but the long digit run must neither overflow nor match through its last
  // two digits. "30.wav" is both the cutdown and, with nothing else left, the track. In the last
  // row the name alone would be High; the cutdown found just by length pulls the guess down to
  // Medium.
  expect_guesses({
      {"60 Song.wav", kNone, {K::Cut60}, Confidence::Medium, "A cutdown by name.", "Song"},
      {"30s Song.wav", 29.0, {K::Cut30}, Confidence::High, "A cutdown by name and length.", "Song"},
      {"Song 30 sec.wav", 31.5, {K::Cut30}, Confidence::High, "A cutdown by name and length.", "Song"},
      {"Song_015s.wav", kNone, {K::Cut15}, Confidence::Medium, "A cutdown by name.", "Song"},
      {"Song 15 30.wav",
       30.0,
       {K::Cut15},
       Confidence::Low,
       "A cutdown by name, but its length doesn't match.",
       "Song 30"},
      {"30.wav", kNone, {K::Cut30}, Confidence::Medium, "A cutdown by name.", "30"},
      {"Song 45s.wav", 46.0, {K::FullMix}, Confidence::Medium, kNoOther, "Song 45s"},
      {"Song 99999999999999999999930.wav",
       kNone,
       {K::FullMix},
       Confidence::Medium,
       kNoOther,
       "Song 99999999999999999999930"},
      {"Song.wav", 61.4, {K::Cut60}, Confidence::Medium, "A cutdown by its length.", "Song"},
      {"Song.wav", 31.6, {K::FullMix}, Confidence::Medium, kNoOther, "Song"},
      {"Song.wav", std::numeric_limits<double>::quiet_NaN(), {K::FullMix}, Confidence::Medium, kNoOther, "Song"},
      {"Song Instrumental.wav",
       14.0,
       {K::Instrumental, K::Cut15},
       Confidence::Medium,
       "The name says instrumental; a cutdown by its length.",
       "Song"},
  });
}

// Without this rule a finished song that happens to run about a minute would be listed as a
// cutdown. The full-mix words also silence the length when another version is named: "Song
// Instrumental Full Mix" at 14 seconds is an instrumental and no 15-second cut. "Main Mix.wav"
// keeps those words as its track because nothing else is left.
TEST(GuessVersion, ANameSayingFullOrMainMixWinsOverACutdownsLength) {
  constexpr const char* kFull = "The name says full mix.";
  expect_guesses({
      {"Night Drive_Full Mix.wav", 60.0, {K::FullMix}, Confidence::High, kFull, "Night Drive"},
      {"Main Mix.wav", 30.4, {K::FullMix}, Confidence::High, kFull, "Main Mix"},
      {"Song_FullMix.wav", 15.0, {K::FullMix}, Confidence::High, kFull, "Song"},
      {"Song Main.wav", 59.0, {K::FullMix}, Confidence::High, kFull, "Song"},
      {"Song Instrumental Full Mix.wav",
       14.0,
       {K::Instrumental},
       Confidence::High,
       "The name says instrumental.",
       "Song"},
      // A cutdown the name states is still a cutdown.
      {"Song Full Mix 30s.wav", 30.0, {K::Cut30}, Confidence::High, "A cutdown by name and length.", "Song"},
      {"Song.wav", 60.0, {K::Cut60}, Confidence::Medium, "A cutdown by its length.", "Song"},
  });
}

// Neighbouring words change the meaning: "Radio" says clean but "Radio Edit" an alternate mix, and
// "Rhythm" counts here although "Rhythm Section" above is a title. "Bed" alone gives Medium, and a
// stronger word beside it, as in "Underscore Bed", lifts the guess to High.
TEST(GuessVersion, WordRulesAndAlternatePhrases) {
  // "Mastered" is dropped as a production word and leaves the default guess, whereas "Master"
  // states the full mix. In "Song Master.final.wav" just the last dot starts the extension; the
  // other one separates words.
  expect_guesses({
      {"Song Score.wav", kNone, {K::Underscore}, Confidence::High, "The name says underscore.", "Song"},
      {"Song Underscore Bed.wav", kNone, {K::Underscore}, Confidence::High, "The name says underscore.", "Song"},
      {"Song Radio.wav", kNone, {K::Clean}, Confidence::High, "The name says clean.", "Song"},
      {"Song Radio Edit.wav",
       kNone,
       {K::Alternate},
       Confidence::Medium,
       "The name says it's an alternate mix.",
       "Song"},
      {"Song Rhythm.wav", kNone, {K::Alternate}, Confidence::Medium, "The name says it's an alternate mix.", "Song"},
      {"Song Drum n Bass.wav",
       kNone,
       {K::Alternate},
       Confidence::Medium,
       "The name says it's an alternate mix.",
       "Song"},
      {"Song No Drums Dirty.wav",
       kNone,
       {K::Explicit, K::Alternate},
       Confidence::Medium,
       "The name says explicit; the name says it's an alternate mix.",
       "Song"},
      {"Song Acapella.wav", kNone, {K::ACappella}, Confidence::High, "The name says a cappella.", "Song"},
      {"Song NoVox 60.wav",
       59.0,
       {K::Instrumental, K::Cut60},
       Confidence::High,
       "The name says instrumental; a cutdown by name and length.",
       "Song"},
      {"Song Vocal.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Song Vocal"},
      {"Song Final Mastered V3 Stereo 24bit.wav", kNone, {K::FullMix}, Confidence::Medium, kNoOther, "Song"},
      {"Song Master.final.wav", kNone, {K::FullMix}, Confidence::High, "The name says full mix.", "Song"},
  });
}

// The key is what grouping compares, so versions of one song have to agree on it even if they were
// typed in different case.
TEST(GuessVersion, TrackKeyIsTheTrackInLowerCaseSoVersionsShareIt) {
  // Lower-casing has to reach past ASCII: a bytewise version would leave "É" as it is, and the two
  // names would give two tracks.
  const VersionGuess full = guess_version("ÉTÉ Song.wav", std::nullopt);
  const VersionGuess inst = guess_version("été song instrumental.wav", 30.0);
  EXPECT_EQ(full.track, "ÉTÉ Song");
  EXPECT_EQ(full.track_key, "été song");
  EXPECT_EQ(inst.track_key, full.track_key);
  // "TV" stayed in the first track, so the keys are "song tv" and "song", and these two files
  // count as different songs.
  EXPECT_NE(guess_version("Song TV Mix Instrumental.wav", std::nullopt).track_key,
            guess_version("Song Instrumental.wav", std::nullopt).track_key);
  EXPECT_EQ(guess_version("", std::nullopt).track_key, "");
  // One title typed on two systems, its accent composed on one and written apart on the other, is one track.
  const VersionGuess apart = guess_version("Cafe\u0301 Song Instrumental.wav", 30.0);
  // The track keeps the accent as it was typed, as a separate mark after the "e"; just the key is
  // brought to the composed form.
  EXPECT_EQ(apart.track, "Cafe\u0301 Song");
  EXPECT_EQ(apart.track_key, "café song");
  EXPECT_EQ(guess_version("Café Song.wav", std::nullopt).track_key, apart.track_key);
}

// A cut falls between a small and a capital letter and between a letter and a following digit, but
// not between a digit and a following letter, so "24bit" stays whole. A "v" that starts a word
// keeps its number, as "v2" does, whereas in "Take10v2" it belongs to "10v". A run of capitals
// isn't split ("TVMix"), a digit outside ASCII makes no cut, and an accent with no letter before
// it is dropped.
TEST(NameTokens, CutsAtSeparatorsCaseStepsAndNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
  };
  for (const auto& c : std::vector<Case>{
           {"drumBus_02", {"drum", "Bus", "02"}},
           {"Café-Mix", {"Café", "Mix"}},
           // Accents written apart, as names made on a Mac are, stay in their word.
           {"Cafe\u0301-Mix", {"Cafe\u0301", "Mix"}},
           {"Sen\u0303or", {"Sen\u0303or"}},
           {"Cafe\u0301Bar", {"Cafe\u0301", "Bar"}},
           {"\u0301Mix", {"Mix"}},
           {"ÉTÉ", {"ÉTÉ"}},
           {"étéMix", {"été", "Mix"}},
           {"Take10v2", {"Take", "10v", "2"}},
           {"mix2", {"mix", "2"}},
           {"Song v2 V10", {"Song", "v2", "V10"}},
           {"24bit 60s 2mix", {"24bit", "60s", "2mix"}},
           {"TVMix", {"TVMix"}},
           {"Ω٣", {"Ω٣"}},
           {"Ω3", {"Ω", "3"}},
           {"曲名 ミックス", {"曲名", "ミックス"}},
           {"  --..", {}},
           {"", {}},
       }) {
    EXPECT_EQ(name_tokens(c.name), c.tokens) << c.name;
  }
}

// Runs the real guess on the part after the last slash, so words in folder names don't influence
// it.
GroupEntry guessed(std::string rel_path, std::optional<double> length = std::nullopt) {
  const auto slash = rel_path.rfind('/');
  // The guess has to be taken before the next statement moves rel_path away.
  VersionGuess guess = guess_version(slash == std::string::npos ? rel_path : rel_path.substr(slash + 1), length);
  return GroupEntry{std::move(rel_path), std::move(guess), false};
}

// Runs guessing and grouping together. "Song Two Drums" goes to the longer key "song two", while
// "Songbird Keys" joins "song" because a key may also match the start of a longer word.
TEST(GroupTracks, GuessedVersionsGatherUnderTheirTrackWithWhatIsMissing) {
  const std::vector<GroupEntry> entries = {
      guessed("Mixes/song.wav"),       guessed("Mixes/Song Clean.wav"),
      guessed("Mixes/Song Main.wav"),  guessed("Mixes/Song Instrumental 30s.wav", 30.2),
      guessed("Mixes/Song Two.wav"),   stem("Stems/Song Two Drums.wav"),
      stem("Stems/Songbird Keys.wav"), stem("Stems/Other Bass.wav")};
  const std::vector<VersionKind> required = {VersionKind::FullMix, VersionKind::Instrumental, VersionKind::Cut15,
                                             VersionKind::Cut30};
  const Grouping grouping = group_tracks(entries, required);
  ASSERT_EQ(grouping.tracks.size(), 2u);
  const TrackVersions& song = grouping.tracks[0];
  EXPECT_EQ(song.track, "Song");
  EXPECT_EQ(song.track_key, "song");
  // Four files give four kinds: two of them are full mixes, and the 30-second instrumental is
  // listed under both of its kinds. The result follows the order of the kinds, not of the files,
  // so Instrumental stands before Clean although the clean file came earlier.
  ASSERT_EQ(song.found.size(), 4u);
  EXPECT_EQ(song.found[0].kind, VersionKind::FullMix);
  EXPECT_EQ(song.found[0].files, (std::vector<std::string>{"Mixes/song.wav", "Mixes/Song Main.wav"}));
  // The group takes the best confidence of its files: "song.wav" is a Medium default, "Song
  // Main.wav" is High.
  EXPECT_EQ(song.found[0].confidence, lexicon::Confidence::High);
  EXPECT_EQ(song.found[1].kind, VersionKind::Instrumental);
  EXPECT_EQ(song.found[2].kind, VersionKind::Clean);
  EXPECT_EQ(song.found[3].kind, VersionKind::Cut30);
  EXPECT_EQ(song.found[3].files, std::vector<std::string>{"Mixes/Song Instrumental 30s.wav"});
  // Missing means required but not found. Clean was found without being required, which is no
  // error.
  EXPECT_EQ(song.missing, std::vector<VersionKind>{VersionKind::Cut15});
  EXPECT_EQ(song.stems, std::vector<std::string>{"Stems/Songbird Keys.wav"});

  const TrackVersions& two = grouping.tracks[1];
  EXPECT_EQ(two.track_key, "song two");
  // Missing kinds come in the order of the required list.
  EXPECT_EQ(two.missing, (std::vector<VersionKind>{VersionKind::Instrumental, VersionKind::Cut15, VersionKind::Cut30}));
  EXPECT_EQ(two.stems, std::vector<std::string>{"Stems/Song Two Drums.wav"});
  EXPECT_EQ(grouping.loose_stems, std::vector<std::string>{"Stems/Other Bass.wav"});
}

// The first file may be all lower case, so the shown name comes from the first one with a capital,
// and a later "SONG" doesn't replace it. Capitals outside ASCII count too, as in "Été". If there
// are none, the lower-case name stays.
TEST(GroupTracks, TheFirstNameWithCapitalsNamesTheTrack) {
  struct Case {
    std::vector<const char*> files;
    const char* track;
  };
  for (const auto& c : std::vector<Case>{{{"song.wav", "Song Clean.wav", "SONG Main.wav"}, "Song"},
                                         {{"Song.wav", "SONG clean.wav"}, "Song"},
                                         {{"été.wav", "Été Clean.wav"}, "Été"},
                                         {{"song.wav", "song clean.wav"}, "song"}}) {
    std::vector<GroupEntry> entries;
    for (const char* file : c.files) entries.push_back(guessed(file));
    const Grouping grouping = group_tracks(entries, {});
    // ASSERT stops the test here because the next lines index tracks[0].
    ASSERT_EQ(grouping.tracks.size(), 1u) << c.files.front();
    EXPECT_EQ(grouping.tracks[0].track, c.track) << c.files.front();
    EXPECT_TRUE(grouping.tracks[0].missing.empty());
  }
}

// An empty key is contained in any text, so it has to be kept out of stem matching or this track
// would attract stems that name no song. It still counts as a track: "Drums" stays loose because
// "Song" is no longer alone.
TEST(GroupTracks, MixesWithoutAGuessShareAKeylessTrackThatNoStemMatches) {
  const std::vector<GroupEntry> entries = {GroupEntry{"a.wav", {}, false}, GroupEntry{"b.wav", {}, false},
                                           guessed("Song.wav"), stem("Stems/Drums.wav"), stem("Stems/SongBass.wav")};
  const Grouping grouping = group_tracks(entries, std::vector<VersionKind>{VersionKind::FullMix});
  ASSERT_EQ(grouping.tracks.size(), 2u);
  EXPECT_EQ(grouping.tracks[0].track_key, "");
  EXPECT_TRUE(grouping.tracks[0].found.empty());
  EXPECT_EQ(grouping.tracks[0].missing, std::vector<VersionKind>{VersionKind::FullMix});
  EXPECT_TRUE(grouping.tracks[0].stems.empty());
  EXPECT_EQ(grouping.tracks[1].stems, std::vector<std::string>{"Stems/SongBass.wav"});
  EXPECT_EQ(grouping.loose_stems, std::vector<std::string>{"Stems/Drums.wav"});

  // With no mixes there is no track to report a missing version under, so the required list has no
  // effect.
  const std::vector<GroupEntry> stems_only = {stem("Stems/Song Drums.wav")};
  const Grouping nothing = group_tracks(stems_only, std::vector<VersionKind>{VersionKind::FullMix});
  EXPECT_TRUE(nothing.tracks.empty());
  EXPECT_EQ(nothing.loose_stems, std::vector<std::string>{"Stems/Song Drums.wav"});
}

TEST(GroupTracks, MixesAndStemsWhoseAccentsAreWrittenApartJoinTheirTrack) {
  // "Other.wav" makes a second track on purpose. With one track both stems would join it even if
  // their accents failed to match.
  const std::vector<GroupEntry> entries = {guessed("Café Song.wav"), guessed("Cafe\u0301 Song Instrumental.wav"),
                                           guessed("Other.wav"), stem("Stems/Cafe\u0301_Song_Drums.wav"),
                                           stem("Stems/CAFÉ SONG Bass.wav")};
  const Grouping grouping = group_tracks(entries, std::vector<VersionKind>{VersionKind::FullMix});
  ASSERT_EQ(grouping.tracks.size(), 2u);
  EXPECT_EQ(grouping.tracks[0].track, "Café Song");
  EXPECT_EQ(grouping.tracks[0].found.size(), 2u);
  EXPECT_EQ(grouping.tracks[0].stems,
            (std::vector<std::string>{"Stems/Cafe\u0301_Song_Drums.wav", "Stems/CAFÉ SONG Bass.wav"}));
  EXPECT_TRUE(grouping.loose_stems.empty());
}

}  // namespace
}  // namespace vorn::delivery
