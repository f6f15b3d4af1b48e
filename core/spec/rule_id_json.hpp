/*
 * Pairs the values of both enums with their JSON names, through json_form overloads told apart by
 * the type inside json::For. They sit in the enums' own namespace, where argument-dependent lookup
 * can find them. The lookup in rule_id_from_name rests on the rule overload.
 */
#pragma once

// The JSON names of the check's rules and severities, the only spellings readers accept.

#include "core/json/json.hpp"
#include "core/spec/rule_id.hpp"

namespace vorn::delivery {

// A new rule needs an entry here, one in kRuleNames and a higher kRuleCount. Renaming an entry
// makes files that hold the old name unreadable, since names must match exactly.
inline auto json_form(json::For<RuleId>) {
  using R = RuleId;
  // Kept in code order, because the unknown-variant failure lists the names in rule order.
  return json::enumeration(
      json::named(R::Readable, "readable"), json::named(R::Format, "format"), json::named(R::SampleRate, "sampleRate"),
      json::named(R::BitDepth, "bitDepth"), json::named(R::Channels, "channels"), json::named(R::Naming, "naming"),
      json::named(R::Loudness, "loudness"), json::named(R::TruePeak, "truePeak"), json::named(R::Versions, "versions"),
      json::named(R::Stems, "stems"), json::named(R::LengthVariance, "lengthVariance"),
      json::named(R::NullTest, "nullTest"), json::named(R::Clipping, "clipping"), json::named(R::DcOffset, "dcOffset"),
      json::named(R::Silence, "silence"), json::named(R::Headroom, "headroom"), json::named(R::Limiting, "limiting"),
      json::named(R::DualMono, "dualMono"), json::named(R::Phase, "phase"),
      json::named(R::ShortTermLoudness, "shortTermLoudness"), json::named(R::LoudnessRange, "loudnessRange"),
      json::named(R::StemsTogether, "stemsTogether"), json::named(R::Rms, "rms"),
      json::named(R::PeakLevel, "peakLevel"), json::named(R::NoiseFloor, "noiseFloor"),
      json::named(R::DigitalSilence, "digitalSilence"), json::named(R::RoomTone, "roomTone"),
      json::named(R::Pauses, "pauses"), json::named(R::BitRate, "bitRate"), json::named(R::FileLength, "fileLength"),
      json::named(R::FileSize, "fileSize"), json::named(R::Consistency, "consistency"),
      json::named(R::Credits, "credits"), json::named(R::RetailSample, "retailSample"),
      json::named(R::ChapterNumbering, "chapterNumbering"), json::named(R::BookNaming, "bookNaming"),
      json::named(R::MetadataRequired, "metadataRequired"), json::named(R::MetadataCodes, "metadataCodes"),
      json::named(R::MetadataConsistent, "metadataConsistent"));
}

// The text "mustPass" is repeated as kMustPass in spec_changes.cpp, where it stands in for an
// absent severity. Were only one changed, diff_specs would report a change when a rule without a
// severity is given an explicit must-pass.
inline auto json_form(json::For<RuleSeverity>) {
  return json::enumeration(json::named(RuleSeverity::MustPass, "mustPass"),
                           json::named(RuleSeverity::WarningOnly, "warningOnly"));
}

}  // namespace vorn::delivery
