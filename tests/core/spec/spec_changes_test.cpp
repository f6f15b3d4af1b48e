/*
 * Checks how two delivery specs are compared and how the differences are put into words. A spec is
 * flattened into a sorted map from dotted JSON paths to values, the two maps are compared path by
 * path, and each difference becomes a line made of a label for the path and a rendering of the old
 * and new values. The tests cover these steps one at a time and then the whole diff. Specs are
 * built by applying small edits to one plain spec, so a case differs from the default just where
 * its edit says so.
 */
#include "core/spec/spec_changes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

using Lines = std::vector<std::string>;
using Edit = std::function<void(DeliverySpec&)>;

DeliverySpec plain_spec() {
  DeliverySpec spec;
  // Everything else stays at its default. The name gets no path when the spec is flattened, so it
  // can't add a line to a diff.
  spec.name = "Library";
  return spec;
}

DeliverySpec edited(const Edit& edit) {
  // Each call starts from a new plain spec, so edits can't leak from one case into another.
  DeliverySpec spec = plain_spec();
  edit(spec);
  return spec;
}

// Stands for the side of a case that stays at the defaults.
void no_edit(DeliverySpec&) {}

LoudnessRule loudness(double target, double tolerance) {
  // The fields not set here keep their defaults. One of them still shows up in a diff: removing
  // such a rule also gives a line for applies to, with the value mixes.
  LoudnessRule rule;
  rule.target_lufs = target;
  rule.tolerance_lu = tolerance;
  return rule;
}

// Every rule record set, every optional value given: the widest flat form a spec has.
DeliverySpec spec_with_every_rule() {
  DeliverySpec spec = plain_spec();
  // The records are filled by position, so reordering the fields of a rule struct changes what
  // these values mean, and may still compile where neighbouring types agree.
  spec.audio = {{48000}, {24}, {DeliveryFormat::Wav}, {2}};
  spec.naming = NamingRule{"{title}", true};
  spec.versions = {VersionKind::FullMix};
  spec.require_stems = true;
  spec.loudness = LoudnessRule{"ebu-r128", -23.0, 0.5, AppliesTo::All, true, -18.0, 20.0, 4.0};
  spec.true_peak = TruePeakRule{-1.0, 0.25, AppliesTo::Mixes};
  spec.max_length_variance_secs = 0.1;
  spec.max_length_variance_frames = 4800;
  spec.null_test = NullRule{-60.0};
  spec.quality = QualityRules{true, 0.5, true, 3.0, true, true, -0.2, QualityScope::Stems};
  spec.stems_start_together = StemsTogetherRule{12};
  // Must pass is written out here although it is the default. An entry that is present gets its
  // path, so severity.truePeak appears in the flat form.
  spec.severity = {{RuleId::DcOffset, RuleSeverity::WarningOnly}, {RuleId::TruePeak, RuleSeverity::MustPass}};
  // The switches, such as consistent and openingCredits, are left at their defaults. They have
  // paths all the same, which is why the expected list below holds more audiobook keys than are
  // set here.
  AudiobookRules book;
  book.rms_min_db = -23.0;
  book.rms_max_db = -18.0;
  book.peak_max_db = -3.0;
  book.noise_floor_max_db = -60.0;
  book.head_room_tone = SecsRange{0.5, 1.0};
  book.tail_room_tone = SecsRange{1.0, 5.0};
  book.max_pause_secs = 5.0;
  book.mp3_min_kbps = 192;
  book.max_file_secs = 7200.0;
  book.max_file_mb = 170.0;
  book.max_book_mb = 2000.0;
  book.max_rms_spread_db = 2.0;
  book.retail_sample = SecsRange{60.0, 300.0};
  book.naming = BookNaming::IsbnNumbered;
  spec.audiobook = book;
  spec.metadata = MetadataRules{{metadata::TagField::Title}, true, true, {metadata::TagField::Isrc}};
  // From here on come the members that say which spec this is and where it came from, not what it
  // asks for. They are filled so that the tests can show them being blanked or left out.
  spec.origin = Origin{OriginKind::Customer, "mail", "2026-01-02", true, "2026-02-03", 6};
  spec.id = "spec-1";
  spec.changelog = {SpecChange{6, "2026-02-03", {"x"}}};
  return spec;
}

TEST(ComparisonCopy, BlanksWhatASpecIsAndKeepsWhatItAsks) {
  DeliverySpec spec = spec_with_every_rule();
  // The values are set away from 0 so that blanking them is visible.
  spec.vornspec = 5;
  spec.revision = 9;
  spec.author = "Ann";
  spec.notes = "n";
  const DeliverySpec copy = comparison_copy(spec);
  EXPECT_EQ(copy.vornspec, 0u);
  EXPECT_EQ(copy.revision, 0u);
  EXPECT_FALSE(copy.origin);
  EXPECT_EQ(copy.id, "");
  EXPECT_TRUE(copy.changelog.empty());

  // Comparing with a full copy that has just these five members reset also proves that the rest
  // survives, including name, author and notes. Those three are kept here and drop out later, when
  // the spec is flattened.
  DeliverySpec expected = spec;
  expected.vornspec = 0;
  expected.revision = 0;
  expected.origin.reset();
  expected.id.clear();
  expected.changelog.clear();
  EXPECT_EQ(copy, expected);
}

TEST(FlattenSpec, ASpecOfDefaultsHoldsOnlyTheListsAndTheStemsSwitch) {
  const FlatSpec flat = flatten_spec(plain_spec());
  // Lists and requireStems are written even when empty or false, while rules that aren't set leave
  // no entry at all. The diff therefore has to treat an empty list or a false switch as not
  // checked by itself.
  const FlatSpec expected = {
      {"audio.bitDepths", nlohmann::json::array()},
      {"audio.channels", nlohmann::json::array()},
      {"audio.formats", nlohmann::json::array()},
      {"audio.sampleRates", nlohmann::json::array()},
      {"requireStems", false},
      {"versions", nlohmann::json::array()},
  };
  EXPECT_EQ(flat, expected);
}

TEST(FlattenSpec, EverySetValueHasItsPathAndNothingThatNamesTheSpecHasOne) {
  const FlatSpec flat = flatten_spec(spec_with_every_rule());
  std::vector<std::string> paths;
  // The paths are collected in the order of the map, so this checks sorting as well as content.
  // The order goes by bytes: noRetailSample comes before noiseFloorMaxDb because a capital R sorts
  // below a small i.
  for (const auto& entry : flat) paths.push_back(entry.first);
  const std::vector<std::string> expected = {"audio.bitDepths",
                                             "audio.channels",
                                             "audio.formats",
                                             "audio.sampleRates",
                                             "audiobook.chapterNumbering",
                                             "audiobook.closingCredits",
                                             "audiobook.consistent",
                                             "audiobook.headRoomTone.max",
                                             "audiobook.headRoomTone.min",
                                             "audiobook.maxBookMb",
                                             "audiobook.maxFileMb",
                                             "audiobook.maxFileSecs",
                                             "audiobook.maxPauseSecs",
                                             "audiobook.maxRmsSpreadDb",
                                             "audiobook.mp3ConstantBitRate",
                                             "audiobook.mp3MinKbps",
                                             "audiobook.naming",
                                             "audiobook.noDigitalSilence",
                                             "audiobook.noRetailSample",
                                             "audiobook.noiseFloorMaxDb",
                                             "audiobook.openingCredits",
                                             "audiobook.peakMaxDb",
                                             "audiobook.retailSample.max",
                                             "audiobook.retailSample.min",
                                             "audiobook.rmsMaxDb",
                                             "audiobook.rmsMinDb",
                                             "audiobook.tailRoomTone.max",
                                             "audiobook.tailRoomTone.min",
                                             "loudness.appliesTo",
                                             "loudness.dialogueGated",
                                             "loudness.maxRangeLu",
                                             "loudness.maxShortTermLufs",
                                             "loudness.minRangeLu",
                                             "loudness.preset",
                                             "loudness.targetLufs",
                                             "loudness.toleranceLu",
                                             "maxLengthVarianceFrames",
                                             "maxLengthVarianceSecs",
                                             "metadata.required",
                                             "metadata.requiredOnStems",
                                             "metadata.sameAcrossVersions",
                                             "metadata.validCodes",
                                             "naming.includeStems",
                                             "naming.pattern",
                                             "nullTest.maxResidualDb",
                                             "quality.appliesTo",
                                             "quality.maxDcOffsetPct",
                                             "quality.minCorrelation",
                                             "quality.minHeadroomDb",
                                             "quality.noClipping",
                                             "quality.noDualMono",
                                             "quality.noLimiting",
                                             "quality.noSilentFiles",
                                             "requireStems",
                                             "severity.dcOffset",
                                             "severity.truePeak",
                                             "stemsStartTogether.toleranceFrames",
                                             "truePeak.appliesTo",
                                             "truePeak.maxDbtp",
                                             "truePeak.toleranceDb",
                                             "versions"};
  EXPECT_EQ(paths, expected);
  // Values keep their JSON form here: enums are their JSON names, lists are arrays and numbers
  // stay numbers. Turning them into words happens later, when a line is rendered.
  EXPECT_EQ(flat.at("audiobook.naming"), "isbnNumbered");
  EXPECT_EQ(flat.at("metadata.required"), nlohmann::json::array({"title"}));
  EXPECT_EQ(flat.at("severity.dcOffset"), "warningOnly");
  EXPECT_EQ(flat.at("maxLengthVarianceFrames"), 4800u);
}

TEST(FlattenSpec, ValuesTheFileLeavesOutHaveNoPath) {
  DeliverySpec spec = plain_spec();
  // A true-peak tolerance of 0 is left out of the flat form, the same as a rule without one. This
  // decides how a diff words a step from 0 to 0.5.
  spec.true_peak = TruePeakRule{-1.0, 0.0, AppliesTo::Mixes};
  spec.loudness = loudness(-23.0, 1.0);
  // NaN has no JSON number, so a length allowance holding it is treated as unset.
  spec.max_length_variance_secs = std::numeric_limits<double>::quiet_NaN();
  AudiobookRules book;
  // A range with neither bound given must leave no entry under its own path either.
  book.head_room_tone = SecsRange{};
  spec.audiobook = book;
  const FlatSpec flat = flatten_spec(spec);
  EXPECT_FALSE(flat.contains("truePeak.toleranceDb"));
  EXPECT_FALSE(flat.contains("loudness.dialogueGated"));
  EXPECT_FALSE(flat.contains("loudness.preset"));
  EXPECT_FALSE(flat.contains("maxLengthVarianceSecs"));
  EXPECT_FALSE(flat.contains("audiobook.headRoomTone"));
  EXPECT_TRUE(flat.contains("truePeak.maxDbtp"));
  // A default audiobook switch does have a path, unlike dialogueGated above: whether a default is
  // written depends on the field, so there is no general rule to rely on.
  EXPECT_TRUE(flat.contains("audiobook.consistent"));
}

TEST(PathLabel, NamesTheSectionThenEachKeyInWords) {
  // The first key is looked up as a section title and the later keys are split into words, joined
  // by commas: audiobook.headRoomTone.min gives Audiobook, then head room tone, then min. Some
  // titles aren't the key in words, such as Tags for metadata and Stem-sum test for nullTest. In
  // the last case the sharp s becomes SS when capitalised, so the label has one letter more than
  // the path. Its literal is split because the e of eite would otherwise be read as part of the
  // hex escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"audio.bitDepths", "Audio, bit depths"},
      {"audio.sampleRates", "Audio, sample rates"},
      {"audiobook.headRoomTone.min", "Audiobook, head room tone, min"},
      {"audiobook.maxBookMb", "Audiobook, max book mb"},
      {"audiobook.maxFileSecs", "Audiobook, max file seconds"},
      {"audiobook.maxRmsSpreadDb", "Audiobook, max RMS spread dB"},
      {"audiobook.mp3ConstantBitRate", "Audiobook, MP3 constant bit rate"},
      {"audiobook.mp3MinKbps", "Audiobook, MP3 min kbps"},
      {"audiobook.noiseFloorMaxDb", "Audiobook, noise floor max dB"},
      {"audiobook.retailSample.max", "Audiobook, retail sample, max"},
      {"audiobook.rmsMinDb", "Audiobook, RMS min dB"},
      {"loudness.maxShortTermLufs", "Loudness, max short term LUFS"},
      {"loudness.targetLufs", "Loudness, target LUFS"},
      {"loudness.toleranceLu", "Loudness, tolerance LU"},
      {"maxLengthVarianceFrames", "Length allowance (frames)"},
      {"maxLengthVarianceSecs", "Length allowance (seconds)"},
      {"metadata.sameAcrossVersions", "Tags, same across versions"},
      {"naming.includeStems", "Naming, include stems"},
      {"nullTest.maxResidualDb", "Stem-sum test, max residual dB"},
      {"quality.maxDcOffsetPct", "Quality checks, max DC offset pct"},
      {"quality.noDualMono", "Quality checks, no dual mono"},
      {"requireStems", "Stems required"},
      {"severity.dcOffset", "How much it counts, DC offset"},
      {"severity.truePeak", "How much it counts, true peak"},
      {"stemsStartTogether.toleranceFrames", "Stems start together, tolerance frames"},
      {"truePeak.maxDbtp", "True peak, max dBTP"},
      {"versions", "Versions required"},
      // A section this version has no title for is its key in words, capitalised the Unicode way.
      {"colourScheme.mainHz", "Colour scheme, main Hz"},
      {"\xc3\x9f"
       "eite",
       "SSeite"},
  };
  for (const auto& [path, label] : cases) {
    EXPECT_EQ(path_label(path), label) << path;
  }
}

TEST(KeyInWords, SplitsBeforeCapitalsAndSpellsUnitsAsPeopleDo) {
  // Each capital starts a new word, which is put in lower case and then swapped for its usual
  // spelling if it is a known unit or abbreviation: maxDbtp splits into max and dbtp, and dbtp
  // becomes dBTP. A run of capitals is therefore split letter by letter, so ABC gives a b c.
  // Digits don't split a word, which keeps mp3 whole, and mb has no special spelling.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"maxDbtp", "max dBTP"},
      {"maxPauseSecs", "max pause seconds"},
      {"mp3MinKbps", "MP3 min kbps"},
      {"maxFileMb", "max file mb"},
      {"noiseFloorMaxDb", "noise floor max dB"},
      {"isbnPartOfTotal", "ISBN part of total"},
      {"peakDbfs", "peak dBFS"},
      {"rateHz", "rate Hz"},
      {"ipiIsrcIswc", "IPI ISRC ISWC"},
      {"ABC", "a b c"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [identifier, words] : cases) {
    EXPECT_EQ(key_in_words(identifier), words) << identifier;
  }
}

TEST(RenderChangeValue, WritesEachKindOfValueAsAChangeLineShowsIt) {
  // Whole doubles lose their decimal point, so 48000.0 and the integer 48000 read the same, and
  // minus zero loses its sign. At 1e15 the double keeps its .0 instead. The largest unsigned
  // 64-bit value must come out digit for digit, which a detour through double would spoil. Lists
  // join their rendered items, an empty list reads none, and an object falls back to its JSON
  // text.
  const std::pair<nlohmann::json, std::string_view> cases[] = {
      {true, "yes"},
      {false, "no"},
      {48000.0, "48000"},
      {-23.0, "-23"},
      {-0.0, "0"},
      {-23.5, "-23.5"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {std::uint64_t{48000}, "48000"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::int64_t{-5}, "-5"},
      {nlohmann::json::array(), "none"},
      {nlohmann::json::array({44100, 48000}), "44100, 48000"},
      {nlohmann::json::array({"fullMix", "cut60"}), "full mix, cut60"},
      {"warningOnly", "warning only"},
      {nlohmann::json(nullptr), "not set"},
      {nlohmann::json::object({{"min", 1.0}}), "{\"min\":1.0}"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(render_change_value(value), text) << value.dump();
  }
}

TEST(RenderTextValue, PutsJsonNamesInWordsAndCutsLongTexts) {
  // Text is split into words just when it looks like a JSON name: starting with a small letter and
  // holding nothing but letters and digits. FullMix, full_Mix and naming patterns stay as typed,
  // since a user may have written them. The limit is 60 characters: 61 are cut to 57 plus three
  // dots, which makes 60 again.
  const std::pair<std::string, std::string> cases[] = {
      {"fullMix", "full mix"},
      {"aCappella", "a cappella"},
      {"mustPass", "must pass"},
      {"isbnPartOfTotal", "ISBN part of total"},
      {"catalogueNumber", "catalogue number"},
      {"cut60", "cut60"},
      {"wav", "wav"},
      {"FullMix", "FullMix"},
      {"full_Mix", "full_Mix"},
      {"{title}_{version}", "{title}_{version}"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), std::string(57, 'x') + "..."},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(render_text_value(text), shown) << text;
  }

  // Characters are counted, not bytes: 60 two-byte letters stay whole, 61 are cut after the 57th.
  std::string sixty;
  // These two bytes are one accented letter in UTF-8, so the string is 60 characters but 120 bytes
  // long.
  for (int i = 0; i < 60; ++i) sixty += "\xc3\xa9";
  EXPECT_EQ(render_text_value(sixty), sixty);
  // The cut falls at byte 114, which is 57 letters of two bytes, so no letter is split in half.
  EXPECT_EQ(render_text_value(sixty + "\xc3\xa9"), sixty.substr(0, 57 * 2) + "...");
}

TEST(DiffSpecs, DescribesEachChangeInTheWordsOfTheChangeLog) {
  struct Case {
    // Printed when a case fails, to tell which one it was; it plays no part in the comparison.
    std::string_view change;
    Edit older;
    Edit newer;
    Lines lines;
  };
  // The tolerance of 0 matters: flattening leaves it out, so cases that start or end here see that
  // path as missing.
  const TruePeakRule ceiling{-1.0, 0.0, AppliesTo::Mixes};
  const std::string long_pattern = "{title}_{version}_{artist}_{album}_{isrc}_{bpm}_{key}_{genre}_{mood}";
  // An arrow is used when both sides have a value. When one side has none, the line says now or no
  // longer checked instead; an absent path, an empty list and a false switch all count as none.
  // Severity is the exception, since a missing entry there means must pass.
  const Case cases[] = {
      {"loudness target from -23 to -24",
       [](DeliverySpec& s) { s.loudness = loudness(-23.0, 1.0); },
       [](DeliverySpec& s) { s.loudness = loudness(-24.0, 1.0); },
       {"Loudness, target LUFS: -23 \u2192 -24"}},
      {"true-peak tolerance from 0 to 0.5",
       [&](DeliverySpec& s) { s.true_peak = ceiling; },
       [&](DeliverySpec& s) {
         s.true_peak = ceiling;
         // The older side has no tolerance path at all, so the line reads now 0.5 and not 0 to
         // 0.5.
         s.true_peak->tolerance_db = 0.5;
       },
       {"True peak, tolerance dB: now 0.5 (wasn't checked)"}},
      {"versions from full mix and instrumental to none",
       [](DeliverySpec& s) {
         // The newer side still has a versions entry, but it is an empty list, and that reads as
         // no longer checked.
         s.versions = {VersionKind::FullMix, VersionKind::Instrumental};
       },
       no_edit,
       {"Versions required: no longer checked (was full mix, instrumental)"}},
      {"true-peak severity from must pass to warning only",
       [](DeliverySpec& s) {
         s.severity = {{RuleId::TruePeak, RuleSeverity::MustPass}};
       },
       [](DeliverySpec& s) {
         s.severity = {{RuleId::TruePeak, RuleSeverity::WarningOnly}};
       },
       {"How much it counts, true peak: must pass \u2192 warning only"}},
      {"sample rates reordered",
       [](DeliverySpec& s) {
         s.audio.sample_rates = {44100, 48000};
       },
       [](DeliverySpec& s) {
         // Lists are compared item by item, so the same rates in another order count as a change.
         s.audio.sample_rates = {48000, 44100};
       },
       {"Audio, sample rates: 44100, 48000 \u2192 48000, 44100"}},
      {"stems newly required",
       no_edit,
       [](DeliverySpec& s) { s.require_stems = true; },
       {"Stems required: now yes (wasn't checked)"}},
      {"loudness rule removed",
       [](DeliverySpec& s) { s.loudness = loudness(-23.0, 1.0); },
       no_edit,
       {"Loudness, applies to: no longer checked (was mixes)", "Loudness, target LUFS: no longer checked (was -23)",
        "Loudness, tolerance LU: no longer checked (was 1)"}},
      {"quality rules added with everything off",
       no_edit,
       [](DeliverySpec& s) { s.quality = QualityRules{}; },
       {"Quality checks, applies to: now all (wasn't checked)"}},
      {"true-peak tolerance from 0.5 to 0",
       [&](DeliverySpec& s) {
         s.true_peak = ceiling;
         // The reverse of the earlier tolerance case: going back to 0 drops the path, so the old
         // value is reported as no longer checked.
         s.true_peak->tolerance_db = 0.5;
       },
       [&](DeliverySpec& s) { s.true_peak = ceiling; },
       {"True peak, tolerance dB: no longer checked (was 0.5)"}},
      {"a new severity, a book naming scheme and tag lists",
       no_edit,
       [](DeliverySpec& s) {
         // The older spec has no entry for this rule, yet the line shows must pass as its old
         // value.
         s.severity = {{RuleId::DcOffset, RuleSeverity::WarningOnly}};
         // The book's other fields stay at their defaults and add no lines, so naming is the one
         // audiobook line expected.
         AudiobookRules book;
         book.naming = BookNaming::IsbnPartOfTotal;
         s.audiobook = book;
         // The two false switches and the empty last list add nothing. Lines follow the paths and
         // not the labels: Tags comes before How much it counts because metadata sorts before
         // severity.
         s.metadata = MetadataRules{{metadata::TagField::Title, metadata::TagField::CatalogueNumber}, false, false, {}};
       },
       {"Audiobook, naming: now ISBN part of total (wasn't checked)",
        "Tags, required: now title, catalogue number (wasn't checked)",
        "How much it counts, DC offset: must pass \u2192 warning only"}},
      // The editor keeps "must pass" as no entry at all: taking a warning back is a stricter rule, not one dropped.
      {"limiting set back to must pass",
       [](DeliverySpec& s) {
         s.severity = {{RuleId::Limiting, RuleSeverity::WarningOnly}};
       },
       no_edit,
       {"How much it counts, limiting: warning only \u2192 must pass"}},
      {"a must pass written out, then left to the default",
       [](DeliverySpec& s) {
         // The two flat forms do differ here, as the older one holds severity.truePeak, but both
         // sides mean must pass, so no line may appear.
         s.severity = {{RuleId::TruePeak, RuleSeverity::MustPass}};
       },
       no_edit,
       {}},
      {"several changes come in path order",
       [](DeliverySpec& s) { s.max_length_variance_frames = 480; },
       [](DeliverySpec& s) {
         // The edits are made in another order than the lines below, which shows that the order
         // comes from the paths: audio.formats, the two length allowances, requireStems, versions.
         s.versions = {VersionKind::Cut30};
         s.require_stems = true;
         s.audio.formats = {DeliveryFormat::Wav, DeliveryFormat::Flac};
         s.max_length_variance_frames = 960;
         s.max_length_variance_secs = 2.0;
       },
       {"Audio, formats: now wav, flac (wasn't checked)", "Length allowance (frames): 480 \u2192 960",
        "Length allowance (seconds): now 2 (wasn't checked)", "Stems required: now yes (wasn't checked)",
        "Versions required: now cut30 (wasn't checked)"}},
      {"a length allowance that isn't a number counts as unset",
       [](DeliverySpec& s) { s.max_length_variance_secs = std::nan(""); },
       [](DeliverySpec& s) { s.max_length_variance_secs = 0.25; },
       {"Length allowance (seconds): now 0.25 (wasn't checked)"}},
  };
  for (const Case& c : cases) {
    // Whole lists are compared, so an extra line, a missing line or a wrong order fails the case.
    EXPECT_EQ(diff_specs(edited(c.older), edited(c.newer)), c.lines) << c.change;
  }

  // A pattern of more than 60 characters shows its first 57 and an ellipsis.
  const Lines pattern_lines = diff_specs(plain_spec(), edited([&](DeliverySpec& s) {
                                           // The pattern has 68 characters, so it is cut inside
                                           // its eighth placeholder and ends in {ge and the dots.
                                           // It isn't split into words, because it holds braces
                                           // and underscores. The false includeStems adds no
                                           // second line.
                                           s.naming = NamingRule{long_pattern, false};
                                         }));
  EXPECT_EQ(pattern_lines, Lines{"Naming, pattern: now " + long_pattern.substr(0, 57) + "... (wasn't checked)"});
}

TEST(DiffSpecs, BoundsClearedFromARangeReadAsTheRangeRemoved) {
  // The audiobook rules are present whatever the tone is, so nothing but the range can differ
  // between two specs made here.
  const auto with_tone = [](std::optional<SecsRange> tone) {
    return edited([&](DeliverySpec& s) {
      AudiobookRules book;
      book.head_room_tone = tone;
      s.audiobook = book;
    });
  };
  const DeliverySpec older = with_tone(SecsRange{0.5, 1.0});
  // Max comes before min because the paths are sorted. Each bound is a path of its own, so losing
  // the range takes two lines.
  const Lines lines = {"Audiobook, head room tone, max: no longer checked (was 1)",
                       "Audiobook, head room tone, min: no longer checked (was 0.5)"};
  // A range kept with both bounds cleared and no range at all flatten alike, so both must give the
  // same lines.
  EXPECT_EQ(diff_specs(older, with_tone(SecsRange{})), lines);
  EXPECT_EQ(diff_specs(older, with_tone(std::nullopt)), lines);
}

TEST(DiffSpecs, WhatNamesOrDescribesASpecNeverMakesALine) {
  const DeliverySpec older = spec_with_every_rule();
  // Starting from a copy with every rule set keeps the rules equal on both sides, so any line
  // would have to come from the members changed below.
  DeliverySpec newer = older;
  newer.vornspec = 2;
  newer.name = "Other";
  newer.author = "Someone";
  newer.notes = "Changed notes";
  newer.revision = 40;
  newer.origin = Origin{OriginKind::Official, "web", "2020-01-01", false, "", std::nullopt};
  newer.id = "spec-2";
  newer.changelog.clear();
  EXPECT_TRUE(diff_specs(older, newer).empty());
}

TEST(DiffSpecs, RulesThatAskForNothingAddNoLine) {
  // Empty tag lists and false switches count as unset on both sides. Default quality rules do add
  // a line, because their applies to has a value even with everything off; tag rules have no such
  // field.
  const DeliverySpec with_empty_tag_rules = edited([](DeliverySpec& s) { s.metadata = MetadataRules{}; });
  EXPECT_TRUE(diff_specs(plain_spec(), with_empty_tag_rules).empty());
  // The other direction matters too: dropping rules that asked for nothing must not read as
  // something no longer checked.
  EXPECT_TRUE(diff_specs(with_empty_tag_rules, plain_spec()).empty());
}

}  // namespace
}  // namespace vorn::delivery
