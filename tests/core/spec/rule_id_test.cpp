/*
 * Checks the names of rules, severities, formats, versions and origins: the JSON names a spec file
 * uses and the words shown to people. A rule name is looked up directly or read through a JSON
 * text reader, and both ways share one error text, to which the reader adds a line and column.
 */
#include "core/spec/rule_id.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/json/json.hpp"
#include "core/spec/rule_id_json.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {
namespace {

std::string unknown(std::string_view name) {
  // Errors are compared as whole strings, so this list must keep the exact names and order of the
  // real message; a rule added to the enum has to be added here too.
  return "unknown variant `" + std::string(name) +
         "`, expected one of `readable`, `format`, `sampleRate`, `bitDepth`, `channels`, `naming`, `loudness`, "
         "`truePeak`, `versions`, `stems`, `lengthVariance`, `nullTest`, `clipping`, `dcOffset`, `silence`, "
         "`headroom`, `limiting`, `dualMono`, `phase`, `shortTermLoudness`, `loudnessRange`, `stemsTogether`, `rms`, "
         "`peakLevel`, `noiseFloor`, `digitalSilence`, `roomTone`, `pauses`, `bitRate`, `fileLength`, `fileSize`, "
         "`consistency`, `credits`, `retailSample`, `chapterNumbering`, `bookNaming`, `metadataRequired`, "
         "`metadataCodes`, `metadataConsistent`";
}

TEST(RuleId, EveryRuleIsFoundByItsOwnNameAndHasItsOwnDisplayName) {
  std::set<std::string_view> display_names;
  // Casting each index works because the enumerators run from 0 to kRuleCount - 1 without gaps.
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    const auto rule = static_cast<RuleId>(i);
    const auto name = json::form_of<RuleId>().name_of(rule);
    ASSERT_FALSE(name.empty()) << i;
    EXPECT_EQ(rule_id_from_name(name), rule) << name;
    // The set holds views, so the text behind a display name must outlive the call. A name shared
    // by two rules would leave the set smaller than kRuleCount.
    display_names.insert(display_name(rule));
  }
  EXPECT_EQ(display_names.size(), kRuleCount);
  EXPECT_EQ(display_name(RuleId::Readable), "Readable");
  EXPECT_EQ(display_name(RuleId::BitRate), "Bit rate (MP3)");
  EXPECT_EQ(display_name(RuleId::MetadataConsistent), "Same tags on every version");
}

TEST(RuleId, ANameIsMatchedExactly) {
  // Case and spaces count: nothing is trimmed or folded before the lookup, and the empty name gets
  // the same error as a wrong one.
  for (const std::string_view name : {"Loudness", " loudness", "loudness ", "volume", ""}) {
    const auto rule = rule_id_from_name(name);
    ASSERT_FALSE(rule) << name;
    EXPECT_EQ(rule.error().text(), unknown(name));
  }
}

TEST(RuleId, ReadStraightFromTextItIsAStringAndItsFailuresHaveTheirPlace) {
  // The leading spaces are skipped before the string is read.
  json::TextReader phase(R"(  "phase")");
  EXPECT_EQ(deserialize_rule_id(phase), RuleId::Phase);
  json::TextReader number("1");
  EXPECT_EQ(deserialize_rule_id(number).error().text(),
            "invalid type: integer `1`, expected a rule name at line 1 column 1");
  json::TextReader capital(R"("Phase")");
  // Column 7 is the closing quote of the seven-character token, so the place given is the end of
  // the string, unlike the number above, which is reported at its first character.
  EXPECT_EQ(deserialize_rule_id(capital).error().text(), unknown("Phase") + " at line 1 column 7");
}

TEST(RuleSeverity, ARuleTheMapDoesntNameMustPass) {
  // The map needs entries just for rules that differ from the default; a lookup that finds none
  // gives MustPass.
  const SeverityMap severities{{RuleId::Loudness, RuleSeverity::WarningOnly}};
  EXPECT_EQ(severity_of(severities, RuleId::Loudness), RuleSeverity::WarningOnly);
  EXPECT_EQ(severity_of(severities, RuleId::TruePeak), RuleSeverity::MustPass);
  EXPECT_EQ(display_name(RuleSeverity::MustPass), "must pass");
  EXPECT_EQ(display_name(RuleSeverity::WarningOnly), "warning only");
}

TEST(DisplayNames, FormatsVersionsAndOriginsAreNamedInWords) {
  EXPECT_EQ(display_name(DeliveryFormat::M4a), "M4A/AAC");
  EXPECT_EQ(display_name(DeliveryFormat::Ogg), "Ogg Vorbis");
  EXPECT_EQ(display_name(VersionKind::ACappella), "A cappella");
  EXPECT_EQ(display_name(VersionKind::Cut60), "60 s cutdown");
  EXPECT_EQ(nominal_length_secs(VersionKind::Cut15), 15.0);
  // A version without a fixed length gives nullopt rather than 0, so callers can tell the two
  // apart.
  EXPECT_EQ(nominal_length_secs(VersionKind::Alternate), std::nullopt);
  EXPECT_EQ(display_name(OriginKind::VornExample), "Vorn example (unofficial: check the source)");
}

}  // namespace
}  // namespace vorn::delivery
