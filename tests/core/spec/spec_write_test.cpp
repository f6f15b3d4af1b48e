/*
 * Checks how a DeliverySpec becomes text and how that text reaches the disk. The spec_to_json
 * tests compare its output with literal JSON, the format number it picks and the sentences it
 * refuses with, and a round trip through parse_spec ties writing to reading. The save_spec tests
 * work in a temporary folder and look at the result and at what is left beside the spec, because a
 * save stages its text in a partial file there before renaming it. The tests start from library()
 * and share no other state.
 */
#include "core/spec/spec_write.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/error.hpp"
#include "core/os/whole_file.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

// The smallest spec the tests use: a name, otherwise defaults. vornspec is 5 although nothing here
// needs more than format 1, so a test that finds 1 in the text shows the number was worked out
// from the contents, not copied from this field.
DeliverySpec library() {
  DeliverySpec spec;
  spec.vornspec = 5;
  spec.name = "Library";
  return spec;
}

// Counts the direct entries of a folder, dot files and subfolders included, so a leftover partial
// file raises the count. The folder must exist, or the iterator's constructor throws.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// The whole text is compared, which fixes key order, indentation and the final newline. Unset
// rules such as naming are still written, as null, while later additions such as audiobook or id
// leave no key at all when unset.
TEST(SpecToJson, ASpecOfDefaultsIsWrittenInThePrettyLayoutWithTheLowestFormat) {
  const auto text = spec_to_json(library());
  ASSERT_TRUE(text) << core_error_message(text.error());
  EXPECT_EQ(*text,
            "{\n"
            "  \"vornspec\": 1,\n"
            "  \"name\": \"Library\",\n"
            "  \"revision\": 1,\n"
            "  \"author\": \"\",\n"
            "  \"notes\": \"\",\n"
            "  \"audio\": {\n"
            "    \"sampleRates\": [],\n"
            "    \"bitDepths\": [],\n"
            "    \"formats\": [],\n"
            "    \"channels\": []\n"
            "  },\n"
            "  \"naming\": null,\n"
            "  \"versions\": [],\n"
            "  \"requireStems\": false,\n"
            "  \"loudness\": null,\n"
            "  \"truePeak\": null,\n"
            "  \"maxLengthVarianceSecs\": null,\n"
            "  \"nullTest\": null\n"
            "}\n");
}

TEST(SpecToJson, NestedRulesAreIndentedTwoSpacesALevel) {
  auto spec = library();
  spec.audio.sample_rates = {48000};
  spec.audio.formats = {DeliveryFormat::Wav};
  spec.notes = "Tab\there, \"quoted\", back\\slash, caf\xC3\xA9";
  AudiobookRules book;
  book.rms_min_db = -23;
  book.rms_max_db = -18;
  book.peak_max_db = -3;
  book.noise_floor_max_db = -60;
  book.no_digital_silence = true;
  book.head_room_tone = SecsRange{1.0, 5.0};
  book.tail_room_tone = SecsRange{1.0, 5.0};
  book.max_pause_secs = 5;
  book.mp3_constant_bit_rate = true;
  book.mp3_min_kbps = 192;
  book.max_file_secs = 7200;
  book.consistent = true;
  book.opening_credits = true;
  book.closing_credits = true;
  // Only the upper bound is set. The text expected below has max and no min key, so a missing
  // bound is left out, not written as null.
  book.retail_sample = SecsRange{std::nullopt, 300.0};
  spec.audiobook = book;
  // By position: the required tags, required on stems, valid codes, then the tags to match across
  // versions. The true for valid codes lifts the spec to format 4; the audiobook rules alone would
  // give 3.
  spec.metadata = MetadataRules{{metadata::TagField::Title, metadata::TagField::Isrc}, false, true, {}};
  const auto text = spec_to_json(spec);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 22), "{\n  \"vornspec\": 4,\n  \"");
  EXPECT_NE(text->find("  \"notes\": \"Tab\\there, \\\"quoted\\\", back\\\\slash, caf\xC3\xA9\",\n"),
            std::string::npos);
  EXPECT_NE(text->find("  \"audio\": {\n    \"sampleRates\": [\n      48000\n    ],\n    \"bitDepths\": [],\n"
                       "    \"formats\": [\n      \"wav\"\n    ],\n"),
            std::string::npos);
  EXPECT_NE(text->find("  \"nullTest\": null,\n"
                       "  \"audiobook\": {\n"
                       "    \"rmsMinDb\": -23.0,\n"
                       "    \"rmsMaxDb\": -18.0,\n"
                       "    \"peakMaxDb\": -3.0,\n"
                       "    \"noiseFloorMaxDb\": -60.0,\n"
                       "    \"noDigitalSilence\": true,\n"
                       "    \"headRoomTone\": {\n"
                       "      \"min\": 1.0,\n"
                       "      \"max\": 5.0\n"
                       "    },\n"
                       "    \"tailRoomTone\": {\n"
                       "      \"min\": 1.0,\n"
                       "      \"max\": 5.0\n"
                       "    },\n"
                       "    \"maxPauseSecs\": 5.0,\n"
                       "    \"mp3ConstantBitRate\": true,\n"
                       "    \"mp3MinKbps\": 192,\n"
                       "    \"maxFileSecs\": 7200.0,\n"
                       "    \"consistent\": true,\n"
                       "    \"openingCredits\": true,\n"
                       "    \"closingCredits\": true,\n"
                       "    \"retailSample\": {\n"
                       "      \"max\": 300.0\n"
                       "    },\n"
                       "    \"noRetailSample\": false,\n"
                       "    \"chapterNumbering\": false\n"
                       "  },\n"
                       "  \"metadata\": {\n"
                       "    \"required\": [\n"
                       "      \"title\",\n"
                       "      \"isrc\"\n"
                       "    ],\n"
                       "    \"requiredOnStems\": false,\n"
                       "    \"validCodes\": true,\n"
                       "    \"sameAcrossVersions\": []\n"
                       "  }\n"
                       "}\n"),
            std::string::npos)
      << *text;
}

// What counts is whether a rule's contents need a newer format, not whether the rule is there: a
// true-peak rule with tolerance 0 fits format 1, the same rule with 0.5 needs 2.
TEST(SpecFormatNumber, IsTheLowestThatHoldsWhatTheSpecUses) {
  struct Case {
    std::string_view what;
    std::function<void(DeliverySpec&)> change;
    std::uint32_t format;
  };
  // A value of zero still counts as set where unset is the default: min_correlation = 0,
  // max_length_variance_frames = 0 and an Origin without contents each call for format 2.
  const Case cases[] = {
      {"defaults", [](DeliverySpec&) {}, 1},
      {"format 1 rules",
       [](DeliverySpec& s) {
         s.naming = NamingRule{"x", true};
         s.versions = {VersionKind::Clean};
         s.require_stems = true;
         s.loudness = LoudnessRule{"ebu-r128", -23, 1, AppliesTo::All};
         s.true_peak = TruePeakRule{-1, 0, AppliesTo::All};
         s.max_length_variance_secs = 1;
         s.null_test = NullRule{-60};
         s.quality = QualityRules{.applies_to = QualityScope::Stems};
         s.metadata = MetadataRules{.required_on_stems = true};
       },
       1},
      {"peak tolerance",
       [](DeliverySpec& s) {
         s.true_peak = TruePeakRule{-1, 0.5, AppliesTo::Mixes};
       },
       2},
      {"dialogue gated",
       [](DeliverySpec& s) {
         s.loudness = LoudnessRule{std::nullopt, -23, 1};
         s.loudness->dialogue_gated = true;
       },
       2},
      {"short term",
       [](DeliverySpec& s) {
         s.loudness = LoudnessRule{std::nullopt, -23, 1};
         s.loudness->max_short_term_lufs = -10;
       },
       2},
      {"quality switch", [](DeliverySpec& s) { s.quality = QualityRules{.no_dual_mono = true}; }, 2},
      {"quality limit", [](DeliverySpec& s) { s.quality = QualityRules{.min_correlation = 0}; }, 2},
      {"frames", [](DeliverySpec& s) { s.max_length_variance_frames = 0; }, 2},
      {"stems together", [](DeliverySpec& s) { s.stems_start_together = StemsTogetherRule{}; }, 2},
      {"severity", [](DeliverySpec& s) { s.severity[RuleId::Phase] = RuleSeverity::MustPass; }, 2},
      {"origin", [](DeliverySpec& s) { s.origin = Origin{}; }, 2},
      {"audiobook", [](DeliverySpec& s) { s.audiobook = AudiobookRules{}; }, 3},
      {"valid codes", [](DeliverySpec& s) { s.metadata = MetadataRules{.valid_codes = true}; }, 4},
      {"same across versions",
       [](DeliverySpec& s) { s.metadata = MetadataRules{.same_across_versions = {metadata::TagField::Bpm}}; }, 4},
      {"id", [](DeliverySpec& s) { s.id = "x"; }, 5},
      {"change log", [](DeliverySpec& s) { s.changelog = {SpecChange{2}}; }, 5},
  };
  for (const auto& c : cases) {
    auto spec = library();
    c.change(spec);
    EXPECT_EQ(spec_format_number(spec), c.format) << c.what;
    const auto text = spec_to_json(spec);
    ASSERT_TRUE(text) << c.what;
    // Offset 4 is just past the brace, the newline and two spaces. The comma after the number
    // keeps 1 from matching a longer number.
    EXPECT_EQ(text->find("\"vornspec\": " + std::to_string(c.format) + ",\n"), 4u) << c.what;
  }
}

// A refused spec gives an error in place of text. Its message holds one sentence for each problem
// found, joined by spaces, so the first case yields two.
TEST(SpecToJson, ASpecWithProblemsIsRefusedWithTheirSentences) {
  auto blank = library();
  blank.name = "  ";
  blank.audio.bit_depths = {12};
  EXPECT_EQ(core_error_message(spec_to_json(blank).error()),
            "Give the spec a name. Bit depths can be 8, 16, 24, 32 or 64.");
  // Numbers that aren't finite would be written as null and not read back as they were.
  auto endless = library();
  endless.max_length_variance_secs = std::numeric_limits<double>::infinity();
  EXPECT_EQ(core_error_message(spec_to_json(endless).error()),
            "The length allowance must be between 0 and 60 seconds.");
  auto unknown_tolerance = library();
  // NaN compares false with both ends of a range, so a check that only asked whether the value is
  // below 0 or above 3 would let it through. It must be refused all the same.
  unknown_tolerance.true_peak = TruePeakRule{-1, std::numeric_limits<double>::quiet_NaN(), AppliesTo::Mixes};
  EXPECT_EQ(core_error_message(spec_to_json(unknown_tolerance).error()),
            "The true-peak tolerance must be between 0 and 3 dB.");
  // A preset this version doesn't know is written as it stands.
  auto preset = library();
  preset.loudness = LoudnessRule{"house-style", -20, 1};
  const auto text = spec_to_json(preset);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"preset\": \"house-style\""), std::string::npos);
}

TEST(SpecToJson, ReadingWhatWasWrittenGivesTheSameTextByteForByte) {
  auto spec = library();
  spec.notes = "Every rule";
  spec.audio = {{44100, 48000}, {16, 24}, {DeliveryFormat::Wav, DeliveryFormat::M4a}, {1, 2}};
  spec.naming = NamingRule{"{title}", false};
  spec.versions = {VersionKind::FullMix, VersionKind::Cut15};
  // A decimal such as 0.1 has no exact binary form, so it comes back equal only if the text
  // carries enough digits; -9.5 and 12.25 are exact.
  spec.loudness = LoudnessRule{"spotify", -14, 1, AppliesTo::All, true, -9.5, 12.25, 0.1};
  spec.true_peak = TruePeakRule{-1, 0.3, AppliesTo::Mixes};
  spec.max_length_variance_secs = 0.1;
  spec.max_length_variance_frames = 24000;
  spec.null_test = NullRule{-72.5};
  spec.quality = QualityRules{true, 0.2, false, 1e-5, false, true, -0.5, QualityScope::Mixes};
  spec.stems_start_together = StemsTogetherRule{2};
  spec.severity = {{RuleId::MetadataConsistent, RuleSeverity::WarningOnly}, {RuleId::Readable, RuleSeverity::MustPass}};
  spec.origin = Origin{OriginKind::VornExample, "https://example.org", "2026-10-18", true, "2026-11-01", 1};
  // retail_sample is present but has neither bound. It must come back as a range without bounds,
  // not as no range, or the second text would differ.
  spec.audiobook =
      AudiobookRules{.rms_min_db = -23, .retail_sample = SecsRange{}, .naming = BookNaming::IsbnPartOfTotal};
  spec.metadata = MetadataRules{{metadata::TagField::Iswc}, true, false, {metadata::TagField::Title}};
  spec.id = "3f2a";
  spec.changelog = {SpecChange{2, "2026-11-01", {"Loudness target: -16.0 to -14.0 LUFS", "Naming: none to {title}"}}};
  const auto first = spec_to_json(spec);
  ASSERT_TRUE(first);
  const auto read = parse_spec(*first);
  ASSERT_TRUE(read) << core_error_message(read.error());
  EXPECT_EQ(read->vornspec, 5u);
  const auto second = spec_to_json(*read);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // The spec inside a receipt is read straight from the text: the same spec.
  EXPECT_EQ(json::read_text<DeliverySpec>(*first), *read);
}

// Two forms of leftover name are planted, each file holding JSON cut off in the middle, and the
// next save must work in spite of them. The loop lets them stay or go, as long as whatever lies
// beside the spec starts with a dot.
TEST(SaveSpec, WhatASaveCutShortLeftIsHiddenAndNeverInTheWay) {
  test::TempDir dir;
  const auto path = dir / "My spec.vornspec";
  for (const char* left : {".My spec.vornspec.vorn-partial", ".My spec.vornspec-4194300-1.vorn-partial"}) {
    ASSERT_TRUE(os::write_whole_file(dir / left, "{\"vornspec\": 1, \"na"));
  }
  ASSERT_TRUE(save_spec(path, library()));
  EXPECT_EQ(*os::read_whole_file(path, 1 << 20), *spec_to_json(library()));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path() == path || entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// Two saves of one spec at once (the window and a script): each lands whole, and whoever reads the spec meanwhile
// reads one of the two, never an empty file or one save's text over the other's.
TEST(SaveSpec, TwoSavesOfOneSpecAtOnceEachLandWhole) {
  test::TempDir dir;
  const auto path = dir / "Pair.vornspec";
  auto small = library();
  small.notes = "short";
  auto large = library();
  // The texts differ greatly in length, so a short one written over a long one, or half a long
  // one, matches neither.
  large.notes = std::string(100'000, 'n');
  const std::string texts[] = {*spec_to_json(small), *spec_to_json(large)};
  ASSERT_TRUE(save_spec(path, small));

  std::atomic<int> failed_saves{0};
  std::atomic<int> torn_reads{0};
  std::atomic<bool> saving{true};
  const auto saver = [&](const DeliverySpec& spec) {
    for (int i = 0; i < 40; ++i) {
      if (!save_spec(path, spec)) ++failed_saves;
    }
  };
  std::thread reader([&] {
    while (saving) {
      const auto read = os::read_whole_file(path, 1 << 20);
      // A read that fails isn't counted as torn; one that succeeds must give one of the two whole
      // texts.
      if (read && *read != texts[0] && *read != texts[1]) ++torn_reads;
    }
  });
  {
    // std::cref passes a reference where the thread would otherwise copy the spec. Leaving this
    // block joins both threads, so all 80 saves are finished before saving is cleared.
    std::jthread first(saver, std::cref(small));
    std::jthread second(saver, std::cref(large));
  }
  // This has to come before the join: the reader loops until it sees false, so joining first would
  // wait for ever.
  saving = false;
  reader.join();
  EXPECT_EQ(failed_saves, 0);
  EXPECT_EQ(torn_reads, 0);
  EXPECT_EQ(entries_in(dir.path()), 1u) << "only the spec is left";
}

// The second save goes to the same path, so this also shows an existing spec being replaced: the
// new id is read back and the folder still has one entry.
TEST(SaveSpec, WritesTheTextAndLeavesNoPartialFile) {
  test::TempDir dir;
  const auto path = dir / "Library.vornspec";
  ASSERT_TRUE(save_spec(path, library()));
  EXPECT_EQ(*os::read_whole_file(path, 1 << 20), *spec_to_json(library()));
  auto changed = library();
  changed.id = "new";
  ASSERT_TRUE(save_spec(path, changed));
  EXPECT_EQ(open_spec(path)->id, "new");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(SaveSpec, ARefusedSpecTouchesNoFile) {
  test::TempDir dir;
  auto blank = library();
  blank.name = "";
  const auto saved = save_spec(dir / "Blank.vornspec", blank);
  ASSERT_FALSE(saved);
  EXPECT_EQ(core_error_message(saved.error()), "Give the spec a name.");
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(SaveSpec, ASpecTooBigToOpenAgainIsNotSaved) {
  // The written text grows with the notes byte for byte, so the notes can set it to exactly the size opening takes.
  test::TempDir dir;
  auto spec = library();
  spec.notes = "n";
  const auto with_one = spec_to_json(spec)->size();
  // with_one already counts one n, hence the + 1. If it were 300 bytes, the rest of the text would
  // take 299, and notes of the limit minus 299 characters bring the total to the limit exactly.
  spec.notes = std::string(kMaxSpecFileBytes - with_one + 1, 'n');
  const auto at_limit = dir / "At the limit.vornspec";
  ASSERT_TRUE(save_spec(at_limit, spec));
  ASSERT_EQ(std::filesystem::file_size(at_limit), kMaxSpecFileBytes);
  EXPECT_TRUE(open_spec(at_limit)) << "what a save writes opens again";

  spec.notes += 'n';
  const auto over = save_spec(dir / "Over.vornspec", spec);
  ASSERT_FALSE(over);
  EXPECT_EQ(core_error_message(over.error()), "This spec is too big to save (more than 256 KB): shorten its notes.");
  EXPECT_EQ(entries_in(dir.path()), 1u) << "nothing more is written";
}

// Two failures at different steps: first the parent folder is missing and the save doesn't make
// it, then the destination is itself a folder. Both errors must carry the path the caller gave,
// not that of the partial file.
TEST(SaveSpec, AFailedWriteOrRenameNamesTheDestinationAndLeavesNoPartialFile) {
  test::TempDir dir;
  const auto unwritable = save_spec(dir / "missing" / "Library.vornspec", library());
  ASSERT_FALSE(unwritable);
  ASSERT_TRUE(unwritable.error().is<error::Io>());
  EXPECT_EQ(unwritable.error().as<error::Io>()->path, dir / "missing" / "Library.vornspec");

  // A folder in the way of the rename stays as it was, and the partial file is taken away.
  const auto folder = dir / "Taken.vornspec";
  std::filesystem::create_directories(folder / "inside");
  const auto blocked = save_spec(folder, library());
  ASSERT_FALSE(blocked);
  ASSERT_TRUE(blocked.error().is<error::Io>());
  EXPECT_EQ(blocked.error().as<error::Io>()->path, folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  // The one entry is Taken.vornspec itself; the folder inside it isn't counted, so a partial file
  // would make it 2.
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the staged file is taken away";
}

}  // namespace
}  // namespace vorn::delivery
