/*
 * Checks the wording that turns a spec into readable lines: lists joined with "or", one line per
 * rule, and the line about where the spec came from. The expected strings are exact, so rounding,
 * units, order and suffixes are all part of what is checked. The rule table builds a small spec
 * per case and compares the whole list of lines, which also catches a line that shouldn't be
 * there. A separate test sets many rules at once to check their order.
 */
#include "core/spec/spec_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

using Lines = std::vector<std::string>;

TEST(JoinWithOr, JoinsTheLastItemWithOr) {
  // An empty list gives an empty string, and a single item stands alone without "or".
  EXPECT_EQ(join_with_or(Lines{}), "");
  EXPECT_EQ(join_with_or(Lines{"WAV"}), "WAV");
  EXPECT_EQ(join_with_or(Lines{"WAV", "AIFF"}), "WAV or AIFF");
  EXPECT_EQ(join_with_or(Lines{"a", "b", "c", "d"}), "a, b, c or d");
}

TEST(SpecRulesText, ASpecWithoutRulesOrWithOnlyBookAndTagRulesHasNoLines) {
  DeliverySpec spec;
  spec.name = "Empty";
  spec.notes = "Notes make no line.";
  // Origin, notes and id are filled in to show that none of them makes a rule line.
  spec.origin = Origin{OriginKind::Official, "https://example.com", "2026-01-01", true, "2026-02-01", 2};
  spec.id = "spec-0123456789abcdef";
  EXPECT_EQ(spec_rules_text(spec), Lines{});

  AudiobookRules book;
  book.rms_min_db = -23;
  book.chapter_numbering = true;
  spec.audiobook = book;
  spec.metadata = MetadataRules{{metadata::TagField::Title}, true, true, {}};
  // Must-pass adds nothing here, since the severity line names warning-only rules.
  spec.severity = {{RuleId::Loudness, RuleSeverity::MustPass}};
  EXPECT_EQ(spec_rules_text(spec), Lines{});
}

// Each case sets a few rules and lists every line they make, in the order of the list.
TEST(SpecRulesText, EachRuleReadsAsItsLine) {
  struct Case {
    const char* what;
    DeliverySpec spec;
    Lines lines;
  };
  std::vector<Case> cases;
  // Adds one case: `set` fills in a fresh spec, so no rule leaks from one case into the next. It
  // is an `auto` parameter because every lambda has a type of its own. `cases` is captured by
  // reference and must outlive the calls.
  const auto with = [&](const char* what, auto set, Lines lines) {
    DeliverySpec spec;
    set(spec);
    cases.push_back({what, std::move(spec), std::move(lines)});
  };
  with("audio lists",
       [](DeliverySpec& s) {
         s.audio.formats = {DeliveryFormat::M4a};
         // Whole kilohertz drop their decimals, so 44100 reads 44.1 but 48000 reads 48.
         s.audio.sample_rates = {44100, 48000, 96000};
         s.audio.bit_depths = {16, 24};
         // One and two channels have names; 6 is written as a count.
         s.audio.channels = {1, 2, 6};
       },
       {"Format: M4A/AAC", "Sample rate: 44.1 kHz, 48 kHz or 96 kHz", "Bit depth: 16-bit or 24-bit",
        "Channels: mono, stereo or 6 channels"});
  with("a rate that rounds up",
       [](DeliverySpec& s) {
         // 22050 Hz is 22.05 kHz, which shows as 22.1 with one decimal. The rates keep the order
         // of the spec and aren't sorted.
         s.audio.sample_rates = {22050, 8000};
       },
       {"Sample rate: 22.1 kHz or 8 kHz"});
  with("every format in list order",
       [](DeliverySpec& s) {
         s.audio.formats = {DeliveryFormat::Ogg, DeliveryFormat::Wav, DeliveryFormat::Aiff, DeliveryFormat::Flac,
                            DeliveryFormat::Mp3};
       },
       {"Format: Ogg Vorbis, WAV, AIFF, FLAC or MP3"});
  with("naming, versions and stems",
       [](DeliverySpec& s) {
         s.naming = NamingRule{"{title}_{version}", true};
         // Versions are joined with commas and no "or", because a track needs all of them and not
         // one of them.
         s.versions = {VersionKind::FullMix, VersionKind::ACappella, VersionKind::Cut60};
         s.require_stems = true;
       },
       {"Names fit {title}_{version} (stems too)", "Every track has: Full mix, A cappella, 60 s cutdown",
        "Every track comes with stems"});
  with("naming for mixes only", [](DeliverySpec& s) { s.naming = NamingRule{"*.wav", false}; }, {"Names fit *.wav"});
  // The last three values are the short-term limit, the highest range and the lowest range, so 12
  // comes before 4 here but the line reads 4.0 to 12.0. The preset's name doesn't appear in the
  // line.
  with("loudness with every limit",
       [](DeliverySpec& s) { s.loudness = LoudnessRule{"ebu-r128", -14, 1, AppliesTo::All, true, -9.5, 12, 4}; },
       {"Loudness -14.0 LUFS \u00b11.0 LU, dialogue-gated, stems too", "Loudest 3 s (short-term) at most -9.5 LUFS",
        "Loudness range 4.0 to 12.0 LU"});
  with("loudness range low end only",
       [](DeliverySpec& s) {
         s.loudness = LoudnessRule{std::nullopt, -23, 0.5, AppliesTo::Mixes, false, std::nullopt, std::nullopt, 3};
       },
       {"Loudness -23.0 LUFS \u00b10.5 LU", "Loudness range at least 3.0 LU"});
  with("loudness range high end only",
       [](DeliverySpec& s) {
         s.loudness = LoudnessRule{std::nullopt, -24, 2, AppliesTo::Mixes, false, std::nullopt, 15, std::nullopt};
       },
       {"Loudness -24.0 LUFS \u00b12.0 LU", "Loudness range at most 15.0 LU"});
  with("true peak without allowance",
       [](DeliverySpec& s) {
         // An allowance of 0 leaves out the bracket that the next case shows.
         s.true_peak = TruePeakRule{-1, 0, AppliesTo::All};
       },
       {"True peak at most -1.0 dBTP, stems too"});
  with("true peak with allowance",
       [](DeliverySpec& s) {
         s.true_peak = TruePeakRule{-2, 0.5, AppliesTo::All};
       },
       {"True peak at most -2.0 dBTP (+0.5 dB allowed), stems too"});
  // Lines come in an order of their own, not that of the fields: the headroom of 3 is the fourth
  // value and makes the first line. The scope is repeated on every line.
  with("every quality rule for stems",
       [](DeliverySpec& s) { s.quality = QualityRules{true, 0.5, true, 3, true, true, -0.2, QualityScope::Stems}; },
       {"Headroom: peaks at least 3.0 dB below full scale (stems) (space above the peaks, not loudness)",
        "No master limiting (stems)", "No clipping (stems)", "DC offset at most 0.5% (stems)",
        "No silent or blank files (stems)", "No dual mono (stereo files really stereo) (stems)",
        "Phase: correlation at least -0.20 throughout (stems)"});
  with("quality for mixes",
       [](DeliverySpec& s) {
         QualityRules q;
         q.no_clipping = true;
         // Zero is a real limit here, not a missing one, so it makes a line. Correlation is
         // written with a sign and two decimals.
         q.min_correlation = 0;
         q.applies_to = QualityScope::Mixes;
         s.quality = q;
       },
       {"No clipping (mixes)", "Phase: correlation at least +0.00 throughout (mixes)"});
  with("quality for every file has no suffix",
       [](DeliverySpec& s) {
         // The scope is left at its default, which covers every file and so needs no suffix.
         QualityRules q;
         q.no_silent_files = true;
         s.quality = q;
       },
       {"No silent or blank files"});
  with("a DC offset limit in hundredths",
       [](DeliverySpec& s) {
         QualityRules q;
         // Gets a second decimal, because one decimal couldn't show 0.05. The limits of 0.5 and 2
         // read 0.5 and 2.0.
         q.max_dc_offset_pct = 0.05;
         s.quality = q;
       },
       {"DC offset at most 0.05%"});
  with("a whole-number DC offset limit",
       [](DeliverySpec& s) {
         QualityRules q;
         q.max_dc_offset_pct = 2;
         s.quality = q;
       },
       {"DC offset at most 2.0%"});
  // Rules that are present but ask for nothing make no line, just as if they were absent.
  with("quality that sets nothing", [](DeliverySpec& s) { s.quality = QualityRules{}; }, {});
  with("length in seconds and frames",
       [](DeliverySpec& s) {
         // Both limits share one line, with seconds before frames.
         s.max_length_variance_secs = 0.5;
         s.max_length_variance_frames = 4800;
       },
       {"Versions within 0.5 s and 4800 frames of the full mix's length"});
  with("length in seconds", [](DeliverySpec& s) { s.max_length_variance_secs = 2; },
       {"Versions within 2.0 s of the full mix's length"});
  with("length in frames", [](DeliverySpec& s) { s.max_length_variance_frames = 12; },
       {"Versions within 12 frames of the full mix's length"});
  with("stems together within frames", [](DeliverySpec& s) { s.stems_start_together = StemsTogetherRule{64}; },
       {"Stems start together (within 64 frames)"});
  // A tolerance of 0 frames is worded as an exact match instead of "within 0 frames".
  with("stems together exactly", [](DeliverySpec& s) { s.stems_start_together = StemsTogetherRule{0}; },
       {"Stems start together (same start and length)"});
  with("warning-only rules in rule order",
       [](DeliverySpec& s) {
         // Listed out of order on purpose: the line puts file format first, then bit rate, then
         // tags, and leaves out loudness because it must pass.
         s.severity = {{RuleId::MetadataConsistent, RuleSeverity::WarningOnly},
                       {RuleId::Loudness, RuleSeverity::MustPass},
                       {RuleId::BitRate, RuleSeverity::WarningOnly},
                       {RuleId::Format, RuleSeverity::WarningOnly}};
       },
       {"Warning only (doesn't fail the delivery): File format, Bit rate (MP3), Same tags on every version"});
  with("must-pass severities make no line",
       [](DeliverySpec& s) {
         s.severity = {{RuleId::Loudness, RuleSeverity::MustPass}};
       },
       {});
  // Shown in whole decibels, so -59.6 reads -60.
  with("null test", [](DeliverySpec& s) { s.null_test = NullRule{-59.6}; },
       {"Stems null against the full mix (at most -60 dB left)"});
  // Uses EXPECT so that one wrong line doesn't hide the cases after it; `what` names the case that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(spec_rules_text(c.spec), c.lines) << c.what;
}

TEST(SpecRulesText, LinesFollowTheFixedOrder) {
  DeliverySpec spec;
  // The rules are set in exactly the reverse of the expected order, from null test back to format,
  // so lines that followed the order of setting would come out backwards.
  spec.null_test = NullRule{-50};
  spec.severity = {{RuleId::Clipping, RuleSeverity::WarningOnly}};
  spec.stems_start_together = StemsTogetherRule{0};
  spec.max_length_variance_secs = 1;
  QualityRules q;
  q.no_limiting = true;
  spec.quality = q;
  spec.true_peak = TruePeakRule{-1, 0, AppliesTo::Mixes};
  spec.loudness = LoudnessRule{std::nullopt, -16, 1, AppliesTo::Mixes, false, std::nullopt, std::nullopt, std::nullopt};
  spec.require_stems = true;
  spec.versions = {VersionKind::Instrumental};
  spec.naming = NamingRule{"{title}", false};
  spec.audio.channels = {2};
  spec.audio.bit_depths = {24};
  spec.audio.sample_rates = {48000};
  spec.audio.formats = {DeliveryFormat::Wav};
  EXPECT_EQ(
      spec_rules_text(spec),
      (Lines{"Format: WAV", "Sample rate: 48 kHz", "Bit depth: 24-bit", "Channels: stereo", "Names fit {title}",
             "Every track has: Instrumental", "Every track comes with stems", "Loudness -16.0 LUFS \u00b11.0 LU",
             "True peak at most -1.0 dBTP", "No master limiting", "Versions within 1.0 s of the full mix's length",
             "Stems start together (same start and length)", "Warning only (doesn't fail the delivery): Clipping",
             "Stems null against the full mix (at most -50 dB left)"}));
}

TEST(SpecOriginText, JoinsThePiecesThatAreThere) {
  // A source or check date made of blanks counts as missing, and outer blanks are trimmed,
  // including the no-break space, which takes two bytes in UTF-8. The edit date and revision show
  // only when the changed flag is set: with the flag off, a stored date and revision 3 still give
  // plain "Official". With the flag on, the bracket holds whichever of the two is there and
  // disappears when both are missing.
  const struct {
    Origin origin;
    std::string line;
  } cases[] = {
      {{OriginKind::Official, "", "", false, "", std::nullopt}, "Official"},
      {{OriginKind::Official, "   ", " \t ", false, "", std::nullopt}, "Official"},
      {{OriginKind::VornExample, "https://partnerhelp.example/spec", "", false, "", std::nullopt},
       "Vorn example (unofficial: check the source) \u00b7 https://partnerhelp.example/spec"},
      {{OriginKind::Customer, "  The label's mail \u00a0", " 2026-01-05 ", false, "", std::nullopt},
       "Supplied by the customer \u00b7 The label's mail \u00b7 checked 2026-01-05"},
      {{OriginKind::Customer, "mail", "", true, "2026-03-07", 3},
       "Supplied by the customer \u00b7 mail \u00b7 changed by you (2026-03-07, from revision 3)"},
      {{OriginKind::Customer, "", "", true, "", 3}, "Supplied by the customer \u00b7 changed by you (from revision 3)"},
      {{OriginKind::Official, "", "", true, "2026-03-07", std::nullopt}, "Official \u00b7 changed by you (2026-03-07)"},
      {{OriginKind::Official, "", "", true, "", std::nullopt}, "Official \u00b7 changed by you"},
      {{OriginKind::Official, "", "", false, "2026-03-07", 3}, "Official"},
      // The edit date is shown as stored.
      {{OriginKind::Official, "", "", true, " 7 March ", std::nullopt}, "Official \u00b7 changed by you ( 7 March )"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_origin_text(c.origin), c.line) << c.line;
}

}  // namespace
}  // namespace vorn::delivery
