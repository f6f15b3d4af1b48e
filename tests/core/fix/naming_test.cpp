/*
 * Checks how a fix plan picks the name of each output, first through the helpers and then through
 * whole plans. The helper tests feed tables to fill_naming_pattern, version_pattern_text and
 * claim_output_path and compare the text that comes back. The NamingPass tests build a
 * FixDelivery, set the formats or pattern its spec asks for, add facts for the delivered files in
 * report order, list tracks by hand where a name depends on them, and then call plan(). They read
 * the result as three parts that must agree: the output paths, the steps that tell of a change,
 * and the manual fixes left to the user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/fix/plan_state.hpp"
#include "core/fix/planner.hpp"
#include "tests/support/fix_deliveries.hpp"
#include "tests/support/tagged_audio.hpp"

namespace vorn::fix {
namespace {

using delivery::DeliveryFormat;
using delivery::RuleId;
using delivery::VersionKind;
using test::FixDelivery;

// A pattern is filled completely or not at all. A field that is missing or blank, a placeholder
// that isn't known and a brace left open each give nullopt, so a caller never gets a name with a
// hole in it.
TEST(FillNamingPattern, FillsEachFieldOrGivesNothing) {
  // The title has spaces around it on purpose: the expected names hold "Song", so values are
  // trimmed before they go in.
  const NameValues all{.has_number = true,
                       .number = 3,
                       .title = " Song ",
                       .version = "Instrumental",
                       .bpm = "120",
                       .key = "Am",
                       .isrc = "GBABC2600012"};
  auto no_bpm = all;
  no_bpm.bpm.reset();
  // The version is set but holds only white space. It has to count as missing, or
  // "{title}_{version}" would come out as "Song_".
  auto blank_version = all;
  blank_version.version = " \t ";
  auto blank_title = all;
  blank_title.title = "  ";
  auto no_number = all;
  no_number.has_number = false;
  // Two digits are the least a number gets, not the most: 3 is written "03" and 112 stays "112".
  auto big_number = all;
  big_number.number = 112;
  struct Case {
    std::string pattern;
    NameValues values;
    std::optional<std::string> name;
  };
  // {any} stands for no text, so "{title}{any}_{bpm}" gives "Song_120", and a pattern of {any}
  // alone leaves nothing and falls back to "Untitled". A "}" with no "{" before it is plain text,
  // while a "{" that is never closed voids the name. Placeholder names are matched by case, so
  // {Title} is unknown. A "/" from the pattern turns into "-", which keeps the result a single
  // file name and not a path.
  const std::vector<Case> cases = {
      {"{title}_{version}", all, "Song_Instrumental"},
      {"{n} {title} {bpm} {key} {isrc}", all, "03 Song 120 Am GBABC2600012"},
      {"{n} {title}", big_number, "112 Song"},
      {"{title}{any}_{bpm}", all, "Song_120"},
      {"  {title} - ", all, "Song -"},
      {"{title}/{version}", all, "Song-Instrumental"},
      {"{any}", all, "Untitled"},
      {"title} {title}", all, "title} Song"},
      {"{title} {bpm}", no_bpm, std::nullopt},
      {"{title}_{version}", blank_version, std::nullopt},
      {"{title}", blank_title, std::nullopt},
      {"{n} {title}", no_number, std::nullopt},
      {"{Title}", all, std::nullopt},
      {"{mix}", all, std::nullopt},
      {"{}", all, std::nullopt},
      {"{title", all, std::nullopt},
      {"{title} {bpm", all, std::nullopt},
      // An audio extension is the caller's to add; other text after a dot is the name's.
      {"{title}_{version}.wav", all, "Song_Instrumental"},
      {"{title}_{version}.AIFF", all, "Song_Instrumental"},
      {"{title}.mix", all, "Song.mix"},
  };
  // The pattern is printed on failure because every row fails on this same line.
  for (const auto& c : cases) EXPECT_EQ(fill_naming_pattern(c.pattern, c.values), c.name) << c.pattern;
}

// When the whole name is too long, the title is what gets shortened. A cut at the end would take
// the version off, and versions of one track would then end up with the same name.
TEST(FillNamingPattern, ALongTitleGivesWaySoTheVersionStaysInTheName) {
  // The title is 106 characters by itself, already over the limit of 100 checked below, so the
  // name can't be made without shortening it.
  NameValues values{.title =
                        "Symphony No. 9 in D minor, Op. 125 Choral- IV. Presto - Allegro assai (Live at the "
                        "Royal Albert Hall 2026)"};
  std::set<std::string> names;
  for (const char* version : {"30", "60"}) {
    values.version = version;
    const auto name = fill_naming_pattern("{title} - {version}", values);
    ASSERT_TRUE(name);
    // The separator before the version must survive too, so the cut falls inside the title and not
    // in the pattern's own text.
    EXPECT_TRUE(name->ends_with(std::string(" - ") + version)) << *name;
    EXPECT_TRUE(name->starts_with("Symphony No. 9 in D minor")) << *name;
    EXPECT_LE(name->size(), 100u);
    names.insert(*name);
  }
  // Two different names show that "30" and "60" didn't collapse into one.
  EXPECT_EQ(names.size(), 2u);
  // Fields long enough on their own leave the name cut as before rather than the title dropped.
  values.version = std::string(120, 'v');
  EXPECT_EQ(fill_naming_pattern("{title} {version}", values), safe_file_name(values.title + " " + *values.version));
}

// Words come in the order of the kinds. "Full Mix" is written only when it stands alone: with
// Clean beside it the text is just "Clean". Alternate has no word, and a single Alternate in the
// list makes the whole text nullopt, because leaving it out would name the file as something it
// isn't.
TEST(VersionPatternText, JoinsTheWordsOfTheKinds) {
  using K = VersionKind;
  const std::vector<std::pair<std::vector<K>, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{K::FullMix}, "Full Mix"},
      {{K::FullMix, K::Clean}, "Clean"},
      {{K::Instrumental, K::Clean}, "Instrumental Clean"},
      {{K::Underscore, K::Cut60}, "Underscore 60"},
      {{K::ACappella}, "Acappella"},
      {{K::Explicit, K::Cut30, K::Cut15}, "Explicit 30 15"},
      {{K::Alternate}, std::nullopt},
      {{K::Clean, K::Alternate}, std::nullopt},
  };
  for (const auto& [kinds, text] : cases) {
    // The text is tested before it is printed, since reading an empty optional is undefined and
    // some rows expect none.
    EXPECT_EQ(version_pattern_text(kinds), text) << (text ? *text : "none");
  }
}

// Paths are compared without regard to letter case, but the claimed path keeps the spelling that
// was asked for.
TEST(ClaimOutputPath, GivesEveryOutputItsOwnNameWhateverTheLetterCase) {
  const delivery::DeliveryReport report;
  const FixOptions options;
  const auto cutdowns = no_cutdowns();
  PlanState state{.report = report, .options = options, .cutdowns = cutdowns};
  // The rows share one state, so their order matters and each result rests on the rows above it.
  // The third asks for "Mixes/Song.wav" again: the plain name is taken by the first row and the
  // one with 2 by the second, so it gets 3. The fourth then wants "Mixes/Song 2.wav", which is
  // taken as well, and becomes "Song 2 2.wav". The number goes before the last extension only, as
  // in "Song.V2 2.WAV", and equal names in different folders don't clash.
  const std::vector<std::pair<std::string, std::string>> claims = {
      {"Mixes/Song.wav", "Mixes/Song.wav"},
      {"mixes/song.WAV", "mixes/song 2.WAV"},
      {"Mixes/Song.wav", "Mixes/Song 3.wav"},
      {"Mixes/Song 2.wav", "Mixes/Song 2 2.wav"},
      {"Other/Song.wav", "Other/Song.wav"},
      {"Song.wav", "Song.wav"},
      {"Song.v2.wav", "Song.v2.wav"},
      {"Song.V2.WAV", "Song.V2 2.WAV"},
      {"README", "README"},
      {"readme", "readme 2"},
      // Accents composed or written apart are one name on disks that ignore how they are written.
      {"Caf\u00E9.wav", "Caf\u00E9.wav"},
      {"Cafe\u0301.wav", "Cafe\u0301 2.wav"},
  };
  for (const auto& [wanted, claimed] : claims) EXPECT_EQ(claim_output_path(state, wanted), claimed) << wanted;
  // Each claim adds one entry, numbered names included. If those weren't entered, a later file
  // could be given the same numbered name.
  EXPECT_EQ(state.taken_paths.size(), claims.size());
  // The path was claimed as "Mixes/Song 2 2.wav" and is found in lower case, so the set holds
  // folded keys and must be searched with folded text.
  EXPECT_TRUE(state.taken_paths.contains("mixes/song 2 2.wav"));
}

TEST(NamingPass, GivesConvertedFilesOfOneNameDistinctNamesInReportOrder) {
  FixDelivery delivery;
  // WAV is the one format allowed, so the AIFF and the FLAC must be converted and both want the
  // name "Song.wav".
  delivery.report.spec.audio.formats = {DeliveryFormat::Wav};
  auto aiff = test::wav_facts("Song.aif");
  aiff.format = DeliveryFormat::Aiff;
  auto flac = test::wav_facts("Song.flac");
  flac.format = DeliveryFormat::Flac;
  delivery.add(aiff);
  delivery.add(flac);
  delivery.add(test::wav_facts("a.wav"));
  // This differs from the file before it in letter case only, which would make the two overwrite
  // each other on a disk that ignores case.
  delivery.add(test::wav_facts("A.WAV"));
  const auto plan = delivery.plan();
  // An assertion and not an expectation, because the lines below index into the files.
  ASSERT_EQ(plan.files.size(), 4u);
  EXPECT_EQ(plan.files[0].out, "Song.wav");
  EXPECT_EQ(plan.files[1].out, "Song 2.wav");
  EXPECT_EQ(plan.files[2].out, "a.wav");
  EXPECT_EQ(plan.files[3].out, "A 2.WAV");
  // Just the two conversions make steps. "A 2.WAV" got a number but no step, and it still counts
  // as unchanged below.
  ASSERT_EQ(plan.steps.size(), 2u) << test::lines(plan.steps);
  EXPECT_EQ(plan.steps[1].file, "Song 2.wav") << "a step names the output it made";
  EXPECT_EQ(plan.unchanged, 2u) << "a new name for a clash is no change of its own";
}

// A delivered file that keeps its own name in the copy keeps it even when a file before it in the report would be
// converted to that name: the master stays the master, and the converted duplicate is the one numbered.
TEST(NamingPass, KeepsAFileThatKeepsItsNameAheadOfAConvertedFileOfThatName) {
  // The rate lets a WAV need conversion while its name stays as it is: at 44100 against a spec of
  // 48000 it is rewritten under the same path.
  struct Delivered {
    std::string rel;
    DeliveryFormat format;
    std::uint32_t rate = 48000;
    std::string out;
  };
  struct Case {
    std::string name;
    std::vector<Delivered> files;
  };
  // In the first three rows the file that needs a new extension comes first in the report, so
  // handing out names in plain report order would give it the other file's name. The FLAC row
  // shows that keeping the name is what counts, not being left unconverted. In the last row both
  // clashing files change their extension, neither has a prior right to "Song.wav", and report
  // order decides.
  const std::vector<Case> cases = {
      {"an MP3 preview before its master",
       {{"Song.mp3", DeliveryFormat::Mp3, 48000, "Song 2.wav"}, {"Song.wav", DeliveryFormat::Wav, 48000, "Song.wav"}}},
      {"a FLAC before a WAV converted in its own place",
       {{"Mixes/Song.flac", DeliveryFormat::Flac, 48000, "Mixes/Song 2.wav"},
        {"Mixes/Song.wav", DeliveryFormat::Wav, 44100, "Mixes/Song.wav"}}},
      {"a master named in other letter case",
       {{"Song.aif", DeliveryFormat::Aiff, 48000, "Song 2.wav"}, {"SONG.WAV", DeliveryFormat::Wav, 48000, "SONG.WAV"}}},
      {"two converted files keep report order",
       {{"Song.flac", DeliveryFormat::Flac, 48000, "Song.wav"},
        {"Song.aif", DeliveryFormat::Aiff, 48000, "Song 2.wav"},
        {"Other.wav", DeliveryFormat::Wav, 48000, "Other.wav"}}},
  };
  for (const auto& c : cases) {
    FixDelivery delivery;
    delivery.report.spec.audio.formats = {DeliveryFormat::Wav};
    delivery.report.spec.audio.sample_rates = {48000};
    for (const auto& file : c.files) {
      auto facts = test::wav_facts(file.rel);
      facts.format = file.format;
      facts.sample_rate = file.rate;
      delivery.add(facts);
    }
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), c.files.size()) << c.name;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Names are claimed in another order than the report's, but the planned files must still
      // stand in report order. Checking the source path as well as the output catches a plan that
      // has the right names on the wrong files.
      EXPECT_EQ(std::get<source::File>(plan.files[i].source).rel, c.files[i].rel) << c.name;
      EXPECT_EQ(plan.files[i].out, c.files[i].out) << c.name << ": " << c.files[i].rel;
    }
  }
}

// A number added for a clash changes what the check reads a name as ("Song A_Full Mix 2" is a full mix of a track
// "Song A 2"), so a copy numbered so would fail where the delivery didn't.
TEST(NamingPass, ANumberThatMakesAnotherTrackIsUndoneOrTold) {
  struct Delivered {
    std::string rel;
    DeliveryFormat format = DeliveryFormat::Wav;
    std::string out;
  };
  struct Case {
    std::string name;
    std::optional<std::string> pattern;
    std::vector<Delivered> files;
    std::vector<ManualFix> manual;
  };
  // In the first row both full mixes fill the pattern to the same name but for letter case. A
  // number would make the second read as another track, so it goes back to its delivered name and
  // becomes a manual fix under the naming rule. In the second row going back isn't possible, since
  // the FLAC must become a WAV and that name is taken: the number stands, and the manual fix
  // carries no rule. Stems in the third row take a number with nothing to tell.
  const std::vector<Case> cases = {
      {"two full mixes renamed to one name: the second keeps its own",
       "{n}_{title}_{version}",
       {{"song a full mix 120bpm.wav", DeliveryFormat::Wav, "01_song a_Full Mix.wav"},
        {"Song A Full Mix.wav", DeliveryFormat::Wav, "Song A Full Mix.wav"},
        {"Song A Instrumental.wav", DeliveryFormat::Wav, "01_Song A_Instrumental.wav"}},
       {{RuleId::Naming, "Song A Full Mix.wav", "Doesn't follow {n}_{title}_{version}",
         "The pattern names it 01_Song A_Full Mix.wav, as it names another file of the delivery, and with a number "
         "added it would be read as another track: rename one of the two yourself."}}},
      {"converted to one name: the number stands and the user hears why",
       std::nullopt,
       {{"Song A Full Mix.aif", DeliveryFormat::Aiff, "Song A Full Mix.wav"},
        {"Song A Full Mix.flac", DeliveryFormat::Flac, "Song A Full Mix 2.wav"}},
       {{std::nullopt, "Song A Full Mix.flac", "Goes into the copy as Song A Full Mix 2.wav",
         "Another file of the delivery goes into the copy as Song A Full Mix.wav, and with a number added this one "
         "is read as another track: take one of the two out of the delivery, or rename one, and check again."}}},
      {"stems are read by their track, not their name alone",
       std::nullopt,
       {{"Stems/Song A Bass.aif", DeliveryFormat::Aiff, "Stems/Song A Bass.wav"},
        {"Stems/Song A Bass.flac", DeliveryFormat::Flac, "Stems/Song A Bass 2.wav"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    delivery.report.spec.audio.formats = {DeliveryFormat::Wav};
    if (c.pattern) delivery.report.spec.naming = delivery::NamingRule{.pattern = *c.pattern};
    // The tracks are put together by hand from the facts. This is the only track in the report,
    // which is where the "01" in the expected names comes from.
    delivery::TrackVersions track{.track = "Song A", .track_key = "song a"};
    for (const auto& file : c.files) {
      // The reference leads to the facts held by the delivery, so setting the format here changes
      // what plan() sees. It is used only before the next add.
      auto& facts = delivery.add(test::wav_facts(file.rel));
      facts.format = file.format;
      if (facts.is_stem) {
        track.stems.push_back(file.rel);
        continue;
      }
      // Files that aren't stems must have a version with at least one kind here; stems have left
      // the loop body by this point.
      const auto kind = facts.version->kinds.front();
      // Files of one kind are gathered in one entry, so two full mixes appear as two files of the
      // same found version.
      const auto found = std::ranges::find(track.found, kind, &delivery::FoundVersion::kind);
      if (found == track.found.end()) {
        track.found.push_back({kind, {file.rel}});
      } else {
        found->files.push_back(file.rel);
      }
    }
    delivery.report.tracks = {track};
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(plan.files[i].out, c.files[i].out);
    EXPECT_EQ(plan.manual, c.manual) << test::lines(plan.manual);
    for (const auto& step : plan.steps) {
      // A rename that was undone must leave no step behind. The kind is checked as well because in
      // the conversion row a step may rightly name this same output.
      EXPECT_TRUE(step.kind != FixStepKind::Rename || step.file != "Song A Full Mix.wav") << test::lines(plan.steps);
    }
  }
}

// Expected when {bpm} finds no value in the path, in what the user typed or in the file's tags.
constexpr std::string_view kTempoWhy =
    "Vorn doesn't know this track's tempo for the name: type it in under Make it pass and plan again.";
constexpr std::string_view kKeyWhy =
    "Vorn doesn't know this track's key for the name: type it in under Make it pass and plan again.";
// Covers the cases with no single value to type in: no track number, no words for the version, or
// a filled name that would be read as another track or version.
constexpr std::string_view kGenericWhy =
    "Vorn couldn't fill the pattern without changing what the file is read as: rename it yourself.";

// One delivered file and what the plan should make of it. An empty `why` means no manual fix is
// expected, and a row with a `why` keeps `out` equal to `rel`.
struct RenameCase {
  std::string name;
  std::string pattern;
  std::string rel;
  std::string out;    // the same as `rel`: no new name
  std::string why{};  // the manual fix's, when the name can't be made
  FixOptions options{};
  bool in_track = false;  // the file is the full mix of the report's second track
};

TEST(NamingPass, RenamesToThePatternOrSaysWhyNot) {
  // A value read from the path wins over a typed one: "92.5bpm/" gives 93 although 120 was typed,
  // and "Dmaj" gives "D" although E was typed. A major key is written as its bare letter and a
  // minor one with "m". Filled names are read back before they are accepted: "Song 30" under
  // "{title} Master" would lose its cutdown, and "Song 120" would no longer be the track "Song",
  // so both files keep their names.
  const std::vector<RenameCase> cases = {
      {.name = "a name that fits",
       .pattern = "{title}_{version}",
       .rel = "Song_Instrumental.wav",
       .out = "Song_Instrumental.wav"},
      {.name = "a name filled from its guess",
       .pattern = "{title}_{version}",
       .rel = "Mixes/Song Instrumental.wav",
       .out = "Mixes/Song_Instrumental.wav"},
      {.name = "no tempo anywhere",
       .pattern = "{title}_{bpm}bpm",
       .rel = "Song.wav",
       .out = "Song.wav",
       .why = std::string(kTempoWhy)},
      {.name = "a typed tempo",
       .pattern = "{title}_{bpm}bpm",
       .rel = "Song.wav",
       .out = "Song_120bpm.wav",
       .options = {.bpm = " 120 "}},
      {.name = "a tempo with a decimal in the path is rounded",
       .pattern = "{title}_{bpm}bpm",
       .rel = "92.5bpm/Song.wav",
       .out = "92.5bpm/Song_93bpm.wav",
       .options = {.bpm = "120"}},
      {.name = "no key anywhere",
       .pattern = "{title}_{key}",
       .rel = "Song.wav",
       .out = "Song.wav",
       .why = std::string(kKeyWhy)},
      {.name = "a minor key in the name",
       .pattern = "{title}_{bpm}bpm_{key}",
       .rel = "Song Am 120bpm.wav",
       .out = "Song_120bpm_Am.wav"},
      {.name = "a major key in the name",
       .pattern = "{title}_{bpm}bpm_{key}",
       .rel = "Song Dmaj 120bpm.wav",
       .out = "Song_120bpm_D.wav",
       .options = {.key = "E"}},
      {.name = "a typed key",
       .pattern = "{title}_{bpm}bpm_{key}",
       .rel = "Song 120bpm.wav",
       .out = "Song_120bpm_Fm.wav",
       .options = {.key = "Fm"}},
      {.name = "a number for a file of no track",
       .pattern = "{n} {title}",
       .rel = "Song.wav",
       .out = "Song.wav",
       .why = std::string(kGenericWhy)},
      {.name = "the track's place in the report",
       .pattern = "{n} {title}",
       .rel = "Song.wav",
       .out = "02 Song.wav",
       .in_track = true},
      {.name = "an alternate mix has no version words",
       .pattern = "{title}_{version}",
       .rel = "Song Alt Mix.wav",
       .out = "Song Alt Mix.wav",
       .why = std::string(kGenericWhy)},
      {.name = "a cutdown would be read as a full mix",
       .pattern = "{title} Master",
       .rel = "Song 30.wav",
       .out = "Song 30.wav",
       .why = std::string(kGenericWhy)},
      {.name = "a name that changes the track it's read as",
       .pattern = "{title} {bpm}",
       .rel = "Song.wav",
       .out = "Song.wav",
       .why = std::string(kGenericWhy),
       .options = {.bpm = "120"}},
      {.name = "a pattern that writes the extension gets it once",
       .pattern = "{title}_{version}.wav",
       .rel = "Alpha.wav",
       .out = "Alpha_Full Mix.wav"},
      {.name = "a name that fits a pattern with the extension",
       .pattern = "{title}_{version}.WAV",
       .rel = "Bravo_Full Mix.wav",
       .out = "Bravo_Full Mix.wav"},
      {.name = "a file that stays in another format",
       .pattern = "{title}_{version}.wav",
       .rel = "Song_Instrumental.aif",
       .out = "Song_Instrumental.aif",
       .why = "The pattern ends in .wav and this file stays a .aif, so Vorn can't name it to fit: convert it "
              "yourself, or ask for a corrected spec."},
      // No one can rename a file to fit a "/", and typing in a tempo wouldn't help either.
      {.name = "a pattern asking for a slash",
       .pattern = "{title}/{bpm}",
       .rel = "Song.wav",
       .out = "Song.wav",
       .why = "The naming pattern puts a \"/\" in file names, which no file name can hold: no file will fit it, and "
              "Make it pass can't rename files to it. Ask for a corrected spec."},
      {.name = "a pattern asking for a character Windows refuses",
       .pattern = "{title}:{version}",
       .rel = "Song Instrumental.wav",
       .out = "Song Instrumental.wav",
       .why = "The naming pattern puts a \":\" in file names, which Windows doesn't allow: Make it pass won't rename "
              "files to it, and a file that fits it can't be copied to Windows. Ask for a corrected spec."},
      {.name = "a name that already fits such a pattern",
       .pattern = "{title}:{version}",
       .rel = "Song:Instrumental.wav",
       .out = "Song:Instrumental.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    delivery.report.spec.naming = delivery::NamingRule{.pattern = c.pattern};
    delivery.add(test::wav_facts(c.rel));
    // An unrelated track comes first so that "Song", when it is added, is second and {n} becomes
    // "02". Without it the file belongs to no track and {n} has no value.
    delivery.report.tracks = {delivery::TrackVersions{.track = "Other"}};
    if (c.in_track) {
      delivery.report.tracks.push_back(
          delivery::TrackVersions{.track = "Song", .found = {{VersionKind::FullMix, {c.rel}}}});
    }
    const auto plan = delivery.plan(c.options);
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].out, c.out);
    if (c.why.empty() && c.out != c.rel) {
      // With no slash in the path, rfind gives npos and adding 1 wraps to 0, so the whole path is
      // taken as the name. "Mixes/Song Instrumental.wav" gives "Song Instrumental.wav".
      const auto delivered = c.rel.substr(c.rel.rfind('/') + 1);
      EXPECT_EQ(plan.steps,
                (std::vector<FixStep>{{FixStepKind::Rename, RuleId::Naming, c.out, "Renamed from " + delivered}}))
          << test::lines(plan.steps);
    } else {
      // A file that keeps its name has no step, whether it fits already or can't be renamed.
      EXPECT_TRUE(plan.steps.empty()) << test::lines(plan.steps);
    }
    std::vector<ManualFix> manual;
    // The manual fix names the file by its delivered path, which is the one the user can find and
    // rename.
    if (!c.why.empty()) manual.push_back({RuleId::Naming, c.rel, "Doesn't follow " + c.pattern, c.why});
    EXPECT_EQ(plan.manual, manual) << test::lines(plan.manual);
  }
}

// The extension in the pattern is held against the one the output will have, not the delivered
// one. An .aif that becomes a WAV can therefore be named, where one that stays an .aif is left to
// the user.
TEST(NamingPass, NamesAFileConvertedToThePatternsExtension) {
  FixDelivery delivery;
  delivery.report.spec.audio.formats = {DeliveryFormat::Wav};
  delivery.report.spec.naming = delivery::NamingRule{.pattern = "{title}_{version}.wav"};
  auto aiff = test::wav_facts("Mixes/Song.aif");
  aiff.format = DeliveryFormat::Aiff;
  delivery.add(aiff);
  const auto plan = delivery.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].out, "Mixes/Song_Full Mix.wav");
  EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
}

TEST(NamingPass, TakesATempoFromTheFilesOwnTagsAfterOneTypedIn) {
  FixDelivery delivery;
  delivery.report.spec.naming = delivery::NamingRule{.pattern = "{title}_{bpm}bpm"};
  // The tag has to be in a real file under the delivery's root, as the facts added next are made
  // from the path alone.
  test::tagged_wav(delivery.root(), "Song.wav", {{metadata::TagField::Bpm, "128"}});
  delivery.add(test::wav_facts("Song.wav"));
  EXPECT_EQ(delivery.plan().files.at(0).out, "Song_128bpm.wav");
  // The same delivery is planned again with a typed tempo, and 120 wins over the tag's 128.
  EXPECT_EQ(delivery.plan({.bpm = "120"}).files.at(0).out, "Song_120bpm.wav");
}

TEST(NamingPass, RenamesStemsOnlyWhenThePatternCoversThem) {
  // The same two stems are planned with and without the pattern covering them, so any difference
  // comes from include_stems alone.
  for (const bool include_stems : {false, true}) {
    SCOPED_TRACE(include_stems);
    FixDelivery delivery;
    delivery.report.spec.naming = delivery::NamingRule{.pattern = "{title}_{version}", .include_stems = include_stems};
    delivery.add(test::stem_facts("Stems/song - Bass.wav"));
    delivery.add(test::stem_facts("Stems/Loose Stem.wav"));
    // Only the first stem belongs to a track. Its new name takes the title as the track spells it,
    // "Song", and not the "song" of the file.
    delivery.report.tracks = {delivery::TrackVersions{.track = "Song", .stems = {"Stems/song - Bass.wav"}}};
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 2u);
    if (!include_stems) {
      EXPECT_EQ(plan.files[0].out, "Stems/song - Bass.wav");
      EXPECT_EQ(plan.files[1].out, "Stems/Loose Stem.wav");
      EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
      continue;
    }
    // The stem's part is its name without the track's, trimmed to letters and digits at both ends.
    EXPECT_EQ(plan.files[0].out, "Stems/Song_Bass.wav");
    // A stem of no track has no title to fill in. It keeps its name and is the one manual fix.
    EXPECT_EQ(plan.files[1].out, "Stems/Loose Stem.wav");
    ASSERT_EQ(plan.manual.size(), 1u) << test::lines(plan.manual);
    EXPECT_EQ(plan.manual[0].subject, "Stems/Loose Stem.wav");
  }
}

TEST(NamingPass, TakesTheTracksNameOutOfAStemWhoseAccentsAreSpelledApart) {
  // "Café" with its accent as a letter and a combining mark (NFD), as a Mac names files, under a track in NFC.
  const std::string nfd_stem = "Stems/Cafe\u0301 Noir Bass.wav";
  FixDelivery delivery;
  delivery.report.spec.naming = delivery::NamingRule{.pattern = "{title}_{version}", .include_stems = true};
  delivery.add(test::stem_facts(nfd_stem));
  // The two spellings look alike but differ in bytes, so a plain comparison wouldn't find the
  // track's name in the stem and "Bass" couldn't be split off. The output takes the track's
  // composed spelling.
  delivery.report.tracks = {delivery::TrackVersions{.track = "Caf\u00e9 Noir", .stems = {nfd_stem}}};
  const auto plan = delivery.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].out, "Stems/Caf\u00e9 Noir_Bass.wav");
}

}  // namespace
}  // namespace vorn::fix
