/*
 * Pins, word for word, the sentence rule_advice gives for a rule's result. The helpers build a
 * RuleResult by hand, setting only the fields the advice is drawn from, and expect_advice runs a
 * table of them against the sentences expected, so no audio is read and no check is run. The tests
 * go by what decides the sentence: the evidence of a result that wasn't checked, the expected
 * text, the found text and evidence, or the rule alone. Because the wording is compared exactly,
 * rewording any advice listed here means changing its row too. The last test calls
 * trim_named_prefix directly, the trimming that shows in the advice on book file names.
 */
#include "core/check/advice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// Sets what every result here needs and leaves expected, found and evidence at their defaults for
// the caller to fill in. The subject is the same throughout and appears in none of the sentences
// expected, so advice that began to quote the subject would fail these tests.
RuleResult result_of(RuleId rule, Outcome outcome) {
  RuleResult result;
  result.rule = rule;
  result.outcome = outcome;
  result.subject = "Song/Song_Full.wav";
  return result;
}

// One row of a table. The result and the advice are owned by the row, but what is only a view:
// give it a string literal, or something else that outlives the table.
struct AdviceCase {
  std::string_view what;
  RuleResult result;
  std::string advice;
};

// The texts are taken by value and moved in. Found and evidence default to empty, so a row names
// only the texts its advice should turn on. The outcome is Fail; a test that wants Warn overwrites
// it on the result returned.
RuleResult failed(RuleId rule, std::string expected, std::string found = "", std::string evidence = "") {
  auto result = result_of(rule, Outcome::Fail);
  result.expected = std::move(expected);
  result.found = std::move(found);
  result.evidence = std::move(evidence);
  return result;
}

// The found text is fixed and expected stays at its default, so between two of these results only
// the rule and the evidence can change the advice.
RuleResult unmeasured(RuleId rule, std::string evidence) {
  auto result = result_of(rule, Outcome::NotChecked);
  result.found = "couldn't measure";
  result.evidence = std::move(evidence);
  return result;
}

void expect_advice(const std::vector<AdviceCase>& cases) {
  for (const auto& c : cases) {
    // Every row is compared at this one line, so the row's own label is what tells a failure
    // apart. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(rule_advice(c.result), c.advice) << c.what;
  }
}

// The rows fix an order of precedence. Evidence saying both "Doesn't apply" and "couldn't be read"
// gets the doesn't-apply sentence, and "the dialogue couldn't be read" gets the dialogue one, so
// the read failure has to be tested after both. "doesn't apply; DECODED" differs from the matching
// phrases only in case and falls through to the general sentence. Limiting shows that an unchecked
// result gets the general sentence even where a failure of the same rule has its own.
TEST(RuleAdvice, RulesThatCouldntBeJudgedAreAdvisedOnFromTheirEvidence) {
  // Neighbouring string literals join into one, so the space that ends a line inside a sentence is
  // part of the text compared.
  expect_advice({
      {"doesn't apply, whatever the rule", unmeasured(RuleId::Phase, "Doesn't apply: the file isn't stereo."),
       "Nothing to do: the rule doesn't apply to this file."},
      {"doesn't apply comes before the read failure",
       unmeasured(RuleId::Loudness, "Doesn't apply, and the file couldn't be read."),
       "Nothing to do: the rule doesn't apply to this file."},
      {"dialogue, even with a read failure",
       unmeasured(RuleId::Loudness, "Couldn't measure: the dialogue couldn't be read."),
       "Measure the dialogue with a dialogue-gated meter (such as Dolby Dialogue Intelligence) and note the reading "
       "with the delivery."},
      {"a file that couldn't be read",
       unmeasured(RuleId::SampleRate, "Couldn't measure: the file couldn't be read (Not a WAV file.)."),
       "Export the file again and re-check; until then this rule hasn't been checked."},
      {"audio that couldn't be decoded",
       unmeasured(RuleId::Clipping, "Couldn't measure: the audio couldn't be decoded."),
       "Export the file again and re-check; until then this rule hasn't been checked."},
      {"the tests are case as written", unmeasured(RuleId::Phase, "doesn't apply; DECODED"),
       "Check this by ear or with a meter: Vorn couldn't measure it, so it hasn't passed."},
      {"any other reason, even for a rule with its own advice",
       unmeasured(RuleId::Limiting, "Couldn't measure: the file is too short or too quiet to judge."),
       "Check this by ear or with a meter: Vorn couldn't measure it, so it hasn't passed."},
  });
}

// A file or folder kept from this account may be fine: the advice is to let Vorn in, not to export it again.
TEST(RuleAdvice, WhatThisAccountMayNotReadIsAdvisedOnAsAPermission) {
  // Built without unmeasured(), which would also set the found text: here the evidence is the only
  // text given.
  auto unlisted = result_of(RuleId::Readable, Outcome::NotChecked);
  // This evidence leaves two causes open, no permission or no longer there, and the sentence
  // expected below answers both: open the permissions, or put it back.
  unlisted.evidence =
      "Vorn couldn't list this, so it wasn't checked: Vorn doesn't have permission to read this, or it is no longer "
      "there.";
  // Copied so that the two results differ in evidence alone. Both texts start with the same "Vorn
  // couldn't list this, so it wasn't checked:", so the advice has to be chosen from what follows
  // the colon.
  auto unlinked = unlisted;
  unlinked.evidence =
      "Vorn couldn't list this, so it wasn't checked: Shortcuts and links aren't followed, so the scan stays inside "
      "the folder you chose.";
  // The first two rows share rule and outcome, a failed Readable, and only the evidence parts
  // them: "isn't allowed to" leads to the permissions, while damage leads to a new export. The
  // last two are NotChecked, and their sentences end by saying that it hasn't been checked.
  expect_advice({
      {"a file it may not open",
       failed(RuleId::Readable, "", "",
              "Couldn't access /d/Keys.wav: Vorn isn't allowed to. Check the folder's permissions, then try again."),
       "Let your account read the file (check its permissions and its folder's), then check again: the file itself "
       "may be fine."},
      {"a damaged file", failed(RuleId::Readable, "", "", "The audio is damaged part-way through."),
       "Export or copy the file again; it's damaged or incomplete."},
      {"a folder it may not open", unlisted,
       "Let your account open it (check its permissions and its folder's), or put it back if it was moved, and check "
       "again: until then it hasn't been checked."},
      {"a link", unlinked,
       "Put the file itself in the folder, under a name in plain text (not a link or a name that isn't text), and "
       "check again: until then it hasn't been checked."},
  });
}

// The expected text is put into the sentence, so "48 kHz" becomes "Export it again at 48 kHz".
// Three rules do more with it. Naming looks for a "/" in the pattern and then gives up on
// renaming, while a ":" is let through, which holds for systems whose file names may contain one.
// Versions puts the name in lower case, and "ÉDIT RADIO" must become "édit radio", which lowering
// only A to Z would miss. BookNaming drops leading "named " words.
TEST(RuleAdvice, FailuresTellWhatToExportFromWhatWasExpected) {
  // Versions is a rule where the outcome changes the sentence: a failure says to add the version,
  // a warning says to listen to the one that is there. The helper returns a failure, so the
  // outcome is replaced afterwards.
  auto versions_warning = failed(RuleId::Versions, "Instrumental");
  versions_warning.outcome = Outcome::Warn;
  expect_advice({
      {"format", failed(RuleId::Format, "WAV or AIFF"), "Export it again as WAV or AIFF."},
      {"rate", failed(RuleId::SampleRate, "48 kHz"),
       "Export it again at 48 kHz (from the session, rather than converting a finished file, where you can)."},
      {"depth", failed(RuleId::BitDepth, "24-bit"), "Export it again at 24-bit."},
      {"channels", failed(RuleId::Channels, "stereo"), "Export it again as stereo."},
      {"naming", failed(RuleId::Naming, "{title}_{version}"), "Rename it to fit {title}_{version}."},
      {"a naming pattern no name can fit", failed(RuleId::Naming, "{title}/{version}"),
       "The naming pattern puts a \"/\" in file names, which no file name can hold: no file will fit it, and Make it "
       "pass can't rename files to it. Ask for a corrected spec."},
      {"a pattern Windows refuses still fits on this system", failed(RuleId::Naming, "{title}:{version}"),
       "Rename it to fit {title}:{version}."},
      {"an empty expected text is put in as it is", failed(RuleId::Format, ""), "Export it again as ."},
      {"a missing version, in lower case", failed(RuleId::Versions, "A cappella"),
       "Add the a cappella (or rename it if it's there under another name)."},
      {"lower case beyond ASCII", failed(RuleId::Versions, "ÉDIT RADIO"),
       "Add the édit radio (or rename it if it's there under another name)."},
      {"a version that needs a listen", versions_warning,
       "Listen to confirm it's the right version, or rename it so it's clear."},
      {"a book pattern without its leading words", failed(RuleId::BookNaming, "named named ISBN_01"),
       "Rename the files to the distributor's pattern (ISBN_01), with the book's real ISBN."},
      {"a book pattern that doesn't begin so", failed(RuleId::BookNaming, "ISBN_1of3, named so"),
       "Rename the files to the distributor's pattern (ISBN_1of3, named so), with the book's real ISBN."},
  });
}

// Here the expected text isn't enough to tell which way a value missed, so the found text or the
// evidence decides. "0.8 LU" begins with the digit 0 and counts as too narrow. "10.0 LU" contains
// "0." as well, but not at its start, so it must get the advice for a wide range; a plain search
// for "0." would get that row wrong. With no found text, "It measures 0 LU." in the evidence is
// enough.
TEST(RuleAdvice, SomeRulesAreAdvisedOnFromWhatWasFound) {
  expect_advice({
      {"a range that reads 0.x is too narrow", failed(RuleId::LoudnessRange, "at least 4.0 LU", "0.8 LU"),
       "Let quiet and loud parts differ more (less compression), or ask whether the range rule fits this kind of "
       "material."},
      {"evidence of a range of 0", failed(RuleId::LoudnessRange, "at least 4.0 LU", "", "It measures 0 LU."),
       "Let quiet and loud parts differ more (less compression), or ask whether the range rule fits this kind of "
       "material."},
      {"a wide range", failed(RuleId::LoudnessRange, "at most 12.0 LU", "14.3 LU", "It measures 14.3 LU."),
       "Even out quiet and loud parts (gentle compression or level rides) until the range fits."},
      {"a range of 10 doesn't begin with the digit 0", failed(RuleId::LoudnessRange, "at most 8.0 LU", "10.0 LU"),
       "Even out quiet and loud parts (gentle compression or level rides) until the range fits."},
      {"a quiet chapter", failed(RuleId::Rms, "", "", "The chapter is too quiet."),
       "Raise the chapter's level (normalise or a gentle compressor and gain), then re-check peak and noise floor."},
      {"a loud chapter", failed(RuleId::Rms, "", "", "The chapter is too loud."),
       "Bring the chapter's level down (gain, or less compression), then re-check."},
      {"a sample the distributor makes itself",
       failed(RuleId::RetailSample, "", "", "This distributor makes its own preview."),
       "Leave the sample file out of this upload."},
      {"a missing sample", failed(RuleId::RetailSample, "", "", "No retail sample."),
       "Add a retail sample of the length asked, named \"Retail Sample\" (no credits, music or explicit content)."},
  });
}

// Lists rules whose sentence stays the same whatever the texts say. Rules that quote the expected
// text or choose by the evidence are tested above instead. Only the rows listed are checked, so a
// new rule of this kind needs a row of its own.
TEST(RuleAdvice, EveryOtherRuleHasItsOwnSentenceWhateverItsTexts) {
  const std::vector<std::pair<RuleId, std::string>> sentences = {
      {RuleId::Readable, "Export or copy the file again; it's damaged or incomplete."},
      {RuleId::Loudness,
       "Turn the whole mix up or down to the target (gain only, after any limiter), then re-check true peak."},
      {RuleId::TruePeak,
       "Lower the peaks with a true-peak limiter set below the ceiling, or turn the mix down, then re-export."},
      {RuleId::Stems, "Add the track's stems, in a folder named \"Stems\" or with \"stem\" in their names."},
      {RuleId::LengthVariance,
       "Export it again with the same start and end as the full mix (or the exact cutdown length)."},
      {RuleId::NullTest,
       "Export the stems again from the same session as the mix, with the master bus clean (no limiter or bus "
       "processing), and re-check."},
      {RuleId::Clipping,
       "Turn down before the export (or the plugin that clips) and export again; clipped peaks can't be repaired "
       "afterwards."},
      {RuleId::DcOffset, "Run a DC offset removal (or a high-pass at 10–20 Hz) on the source and export again."},
      {RuleId::Silence,
       "Check the export: the track may have been muted, empty or routed elsewhere. Export it again, or leave it out "
       "if it should be silent."},
      {RuleId::Headroom,
       "Turn the export down until the loudest peak leaves the headroom asked for. Don't add a limiter to get there."},
      {RuleId::Limiting,
       "Take the limiter (or maximiser) off the master bus and export again with headroom. Listen first: this is a "
       "guess."},
      {RuleId::DualMono, "Send it as a mono file, or export the real stereo source if there is one."},
      {RuleId::Phase,
       "Check those parts in mono: flip polarity or fix the stereo widener/miking that puts left and right against "
       "each other."},
      {RuleId::ShortTermLoudness,
       "Bring down the loudest moments (ride the level or compress gently there) and re-check."},
      {RuleId::StemsTogether,
       "Export every stem from the same start point to the same end point (the whole song), so they line up when "
       "dropped in at the start."},
      {RuleId::PeakLevel,
       "Lower the peaks with a limiter set below the limit (or turn the file down), then re-check RMS."},
      {RuleId::NoiseFloor,
       "Reduce background noise: gentle noise reduction or a re-record in a quieter room; a noise gate between "
       "sentences is usually rejected as unnatural."},
      {RuleId::DigitalSilence,
       "Replace the dead air with room tone recorded in the same room (most editors can fill a selection with it)."},
      {RuleId::RoomTone, "Trim or add room tone at the start or end so it fits (room tone, not silence)."},
      {RuleId::Pauses, "Listen at that time: shorten the pause, or check that nothing was cut out by mistake."},
      {RuleId::BitRate,
       "Export the MP3 again at a constant bit rate (CBR) at or above the rate asked, from the WAV master (never "
       "re-encode an MP3)."},
      {RuleId::FileLength,
       "Split the chapter into two files at a natural break, with a spoken \"continued\" heading on the second."},
      {RuleId::FileSize,
       "Split the file, export at the bit rate asked (not higher), or use mono for voice-only books."},
      {RuleId::Consistency,
       "Export every file with the same settings (format, sample rate, mono or stereo, bit rate) and matching levels."},
      {RuleId::Credits,
       "Add the credits as their own file, named so it's clear (e.g. \"00 Opening Credits\", \"99 Closing Credits\")."},
      {RuleId::ChapterNumbering,
       "Rename the chapters so each has one number, in order with no gaps, padded with zeros (01, 02 … 10)."},
      {RuleId::MetadataRequired,
       "Open the folder in Metadata, fill in the missing fields and write tagged copies (Vorn never fills them in by "
       "itself)."},
      {RuleId::MetadataCodes,
       "Correct the code in Metadata: copy it again from the registration (PPL/RIAA for ISRC, the society for ISWC and "
       "IPI) rather than retyping it."},
      {RuleId::MetadataConsistent,
       "Decide which value is right, then set it on every version and stem of the track in Metadata (select them "
       "together) and write tagged copies."},
  };
  for (const auto& [rule, sentence] : sentences) {
    // Both outcomes are tried because an outcome can change the advice, as it does for Versions.
    for (const auto outcome : {Outcome::Fail, Outcome::Warn}) {
      // The texts are bait: a leading 0, "measures 0", "too quiet" and "makes its own preview" are
      // the cues that steer LoudnessRange, Rms and RetailSample above. If one of those tests were
      // applied without looking at the rule first, a row here would get another rule's sentence.
      auto result = failed(rule, "an expected text", "0 found", "measures 0, too quiet, makes its own preview");
      result.outcome = outcome;
      EXPECT_EQ(rule_advice(result), sentence) << display_name(rule);
    }
  }
}

TEST(RuleAdvice, OnlyLeadingNamedWordsAreTrimmed) {
  // The trimming repeats: "named named ISBN_01" becomes "named ISBN_01", then "ISBN_01". Removing
  // the word once would leave the first of these behind.
  EXPECT_EQ(trim_named_prefix("named named ISBN_01"), "ISBN_01");
  EXPECT_EQ(trim_named_prefix("named ISBN_1of3"), "ISBN_1of3");
  // The word counts only at the start, so the later "named " stays, and so does the space at the
  // end.
  EXPECT_EQ(trim_named_prefix("ISBN named "), "ISBN named ");
  // The match is by exact case: a capital N keeps the word.
  EXPECT_EQ(trim_named_prefix("Named ISBN"), "Named ISBN");
  // What is trimmed is the word with the space after it, so a bare "named" comes back whole rather
  // than as an empty text.
  EXPECT_EQ(trim_named_prefix("named"), "named");
  EXPECT_EQ(trim_named_prefix(""), "");
}

}  // namespace
}  // namespace vorn::delivery
