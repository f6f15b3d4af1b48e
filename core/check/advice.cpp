/*
 * Turns one rule result into the advice shown beside it, working from the result's own fields and
 * keeping no state. Results that weren't checked are split off first, with unread files apart from
 * rules that couldn't be measured; the rest go through a switch on the rule. Several branches are
 * chosen by looking for English phrases in the evidence or by comparing the found text, so those
 * wordings act as an interface: rewording them where the evidence is written changes the advice
 * given here without any build error. Where a branch quotes the expected text, that text lands in
 * the middle of a sentence and has to read as part of it.
 */
#include "core/check/advice.hpp"

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/check/check.hpp"
#include "core/spec/naming_pattern.hpp"

namespace vorn::delivery {

namespace {

// An exact, case-sensitive match anywhere in the text: "Dialogue" at the start of a sentence
// doesn't match "dialogue".
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A rule that couldn't be judged: the evidence says why, and the why decides what to do.
std::string not_checked_advice(std::string_view evidence) {
  // The first match wins, so the order matters: evidence saying a rule doesn't apply because there
  // is no dialogue must end here, not in the advice to go and measure the dialogue.
  if (contains(evidence, "Doesn't apply")) return "Nothing to do: the rule doesn't apply to this file.";
  if (contains(evidence, "dialogue")) {
    return "Measure the dialogue with a dialogue-gated meter (such as Dolby Dialogue Intelligence) and note the "
           "reading with the delivery.";
  }
  if (contains(evidence, "couldn't be read") || contains(evidence, "decoded")) {
    return "Export the file again and re-check; until then this rule hasn't been checked.";
  }
  // Evidence with none of the phrases above, empty evidence included, ends here, so an unknown
  // reason is never presented as a pass.
  return "Check this by ear or with a meter: Vorn couldn't measure it, so it hasn't passed.";
}

// Whether what couldn't be read was kept from this account rather than damaged: the file or folder may be fine.
bool refused_permission(std::string_view evidence) {
  // Shared by the advice for files that weren't read and for files that failed to read, so a
  // phrase added here changes both.
  return contains(evidence, "isn't allowed to") || contains(evidence, "doesn't have permission");
}

// What the check didn't read: the files past its cap, or an item its walk couldn't list.
std::string unread_advice(const RuleResult& result) {
  // Compares the whole found text with the shared constant, not a part of it, and comes before the
  // evidence is looked at.
  if (result.found == kNotReadPastCap) {
    return "Split the delivery into smaller folders and check each one: the files past the limit of one check "
           "haven't been checked.";
  }
  // Has to come before the last return, which would tell someone with a locked file to replace a
  // link or change a name.
  if (refused_permission(result.evidence)) {
    return "Let your account open it (check its permissions and its folder's), or put it back if it was moved, and "
           "check again: until then it hasn't been checked.";
  }
  return "Put the file itself in the folder, under a name in plain text (not a link or a name that isn't text), "
         "and check again: until then it hasn't been checked.";
}

// A range measured as 0.x LU (or "measures 0" in the evidence) is too narrow rather than too wide.
bool range_too_narrow(const RuleResult& result) {
  // The empty test guards front(), which is undefined on an empty string. "0.4 LU" starts with '0'
  // and counts as too narrow; "12.3 LU" doesn't, and then the evidence decides. "measures 0" also
  // matches "measures 0.4".
  return (!result.found.empty() && result.found.front() == '0') || contains(result.evidence, "measures 0");
}

// Handles warnings as well as failures; Versions is the one rule here whose advice depends on
// which of the two it is. The switch has no default, so a compiler that warns about unhandled
// enumerators can point out a rule added without advice.
std::string failure_advice(const RuleResult& result) {
  switch (result.rule) {
    case RuleId::Readable:
      if (refused_permission(result.evidence)) {
        return "Let your account read the file (check its permissions and its folder's), then check again: the "
               "file itself may be fine.";
      }
      return "Export or copy the file again; it's damaged or incomplete.";
    case RuleId::Format: return fmt::format("Export it again as {}.", result.expected);
    case RuleId::SampleRate:
      return fmt::format(
          "Export it again at {} (from the session, rather than converting a finished file, where you can).",
          result.expected);
    case RuleId::BitDepth: return fmt::format("Export it again at {}.", result.expected);
    case RuleId::Channels: return fmt::format("Export it again as {}.", result.expected);
    // A caution alone isn't enough to replace the rename advice: a pattern that has one but that
    // some name can still fit falls through to the return below.
    case RuleId::Naming:
      // No new name would fit a pattern that no name can fit: the spec is what needs correcting.
      if (auto caution = naming_pattern_caution(result.expected);
          caution && no_name_fits_naming_pattern(result.expected)) {
        // The caution is local to this if, so its text can be moved out rather than copied.
        return std::move(*caution);
      }
      // The pattern is passed as an argument, not as part of the format string, so any braces in
      // it are printed as they stand.
      return fmt::format("Rename it to fit {}.", result.expected);
    case RuleId::Loudness:
      return "Turn the whole mix up or down to the target (gain only, after any limiter), then re-check true peak.";
    case RuleId::TruePeak:
      return "Lower the peaks with a true-peak limiter set below the ceiling, or turn the mix down, then re-export.";
    case RuleId::Versions:
      if (result.outcome == Outcome::Warn)
        return "Listen to confirm it's the right version, or rename it so it's clear.";
      // Lowered because it lands mid-sentence: an expected "Instrumental" gives "Add the
      // instrumental (or rename it ...".
      return fmt::format("Add the {} (or rename it if it's there under another name).", unicode_lower(result.expected));
    case RuleId::Stems: return "Add the track's stems, in a folder named \"Stems\" or with \"stem\" in their names.";
    case RuleId::LengthVariance:
      return "Export it again with the same start and end as the full mix (or the exact cutdown length).";
    case RuleId::NullTest:
      return "Export the stems again from the same session as the mix, with the master bus clean (no limiter or bus "
             "processing), and re-check.";
    case RuleId::Clipping:
      return "Turn down before the export (or the plugin that clips) and export again; clipped peaks can't be "
             "repaired afterwards.";
    case RuleId::DcOffset:
      return "Run a DC offset removal (or a high-pass at 10–20 Hz) on the source and export again.";
    case RuleId::Silence:
      return "Check the export: the track may have been muted, empty or routed elsewhere. Export it again, or leave "
             "it out if it should be silent.";
    case RuleId::Headroom:
      return "Turn the export down until the loudest peak leaves the headroom asked for. Don't add a limiter to get "
             "there.";
    case RuleId::Limiting:
      return "Take the limiter (or maximiser) off the master bus and export again with headroom. Listen first: this "
             "is a guess.";
    case RuleId::DualMono: return "Send it as a mono file, or export the real stereo source if there is one.";
    case RuleId::Phase:
      return "Check those parts in mono: flip polarity or fix the stereo widener/miking that puts left and right "
             "against each other.";
    case RuleId::ShortTermLoudness:
      return "Bring down the loudest moments (ride the level or compress gently there) and re-check.";
    case RuleId::LoudnessRange:
      // One rule covers both directions, and the remedies are opposite, so the direction has to be
      // worked out from the result's texts.
      if (range_too_narrow(result)) {
        return "Let quiet and loud parts differ more (less compression), or ask whether the range rule fits this "
               "kind of material.";
      }
      return "Even out quiet and loud parts (gentle compression or level rides) until the range fits.";
    case RuleId::StemsTogether:
      return "Export every stem from the same start point to the same end point (the whole song), so they line up "
             "when dropped in at the start.";
    case RuleId::Rms:
      // Only this phrase selects raising the level; any other evidence for the rule gets the
      // advice to bring it down.
      if (contains(result.evidence, "too quiet")) {
        return "Raise the chapter's level (normalise or a gentle compressor and gain), then re-check peak and noise "
               "floor.";
      }
      return "Bring the chapter's level down (gain, or less compression), then re-check.";
    case RuleId::PeakLevel:
      return "Lower the peaks with a limiter set below the limit (or turn the file down), then re-check RMS.";
    case RuleId::NoiseFloor:
      return "Reduce background noise: gentle noise reduction or a re-record in a quieter room; a noise gate between "
             "sentences is usually rejected as unnatural.";
    case RuleId::DigitalSilence:
      return "Replace the dead air with room tone recorded in the same room (most editors can fill a selection with "
             "it).";
    case RuleId::RoomTone: return "Trim or add room tone at the start or end so it fits (room tone, not silence).";
    case RuleId::Pauses: return "Listen at that time: shorten the pause, or check that nothing was cut out by mistake.";
    case RuleId::BitRate:
      return "Export the MP3 again at a constant bit rate (CBR) at or above the rate asked, from the WAV master "
             "(never re-encode an MP3).";
    case RuleId::FileLength:
      return "Split the chapter into two files at a natural break, with a spoken \"continued\" heading on the "
             "second.";
    case RuleId::FileSize:
      return "Split the file, export at the bit rate asked (not higher), or use mono for voice-only books.";
    case RuleId::Consistency:
      return "Export every file with the same settings (format, sample rate, mono or stereo, bit rate) and matching "
             "levels.";
    case RuleId::Credits:
      return "Add the credits as their own file, named so it's clear (e.g. \"00 Opening Credits\", \"99 Closing "
             "Credits\").";
    case RuleId::RetailSample:
      // Here the sample is unwanted rather than missing, so the usual advice to add one would be
      // the reverse of what's needed.
      if (contains(result.evidence, "makes its own preview")) return "Leave the sample file out of this upload.";
      return "Add a retail sample of the length asked, named \"Retail Sample\" (no credits, music or explicit "
             "content).";
    case RuleId::ChapterNumbering:
      return "Rename the chapters so each has one number, in order with no gaps, padded with zeros (01, 02 … 10).";
    case RuleId::BookNaming:
      // The pattern stands alone in the brackets, so the leading word is cut: "named X_01" appears
      // as "(X_01)".
      return fmt::format("Rename the files to the distributor's pattern ({}), with the book's real ISBN.",
                         trim_named_prefix(result.expected));
    case RuleId::MetadataRequired:
      return "Open the folder in Metadata, fill in the missing fields and write tagged copies (Vorn never fills them "
             "in by itself).";
    case RuleId::MetadataCodes:
      return "Correct the code in Metadata: copy it again from the registration (PPL/RIAA for ISRC, the society for "
             "ISWC and IPI) rather than retyping it.";
    case RuleId::MetadataConsistent:
      return "Decide which value is right, then set it on every version and stem of the track in Metadata (select "
             "them together) and write tagged copies.";
  }
  // Reached only by a rule value with no case above, which gets empty advice. Without this return,
  // such a value would run off the end of the function, which is undefined.
  return {};
}

}  // namespace

// The narrower test has to come first, because the second would also catch an unread file and
// advise checking it by ear or with a meter. A passing result isn't filtered out: it would get its
// rule's failure advice, so callers must leave passes out.
std::string rule_advice(const RuleResult& result) {
  if (result.outcome == Outcome::NotChecked && result.rule == RuleId::Readable) return unread_advice(result);
  if (result.outcome == Outcome::NotChecked) return not_checked_advice(result.evidence);
  return failure_advice(result);
}

// Returns a view into the caller's characters, not a copy, so it is valid only as long as they
// are.
std::string_view trim_named_prefix(std::string_view text) {
  // The trailing space is part of the prefix: "named X" and "named named X" both give "X", "named
  // " gives an empty view, and "named" alone stays whole. Each pass removes six characters, so the
  // loop ends.
  constexpr std::string_view kNamed = "named ";
  while (text.starts_with(kNamed)) text.remove_prefix(kNamed.size());
  return text;
}

}  // namespace vorn::delivery
