#pragma once

// The rules of the delivery check and how strictly each counts. A spec keeps a severity for the rules it treats
// specially; check results name their rule and the severity that applied.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/text_reader.hpp"

namespace vorn::delivery {

// The codes are fixed and ordered: the severity map is kept and written in this order.
enum class RuleId : std::uint8_t {
  Readable = 0,
  Format = 1,
  SampleRate = 2,
  BitDepth = 3,
  Channels = 4,
  Naming = 5,
  Loudness = 6,
  TruePeak = 7,
  Versions = 8,
  Stems = 9,
  LengthVariance = 10,
  NullTest = 11,
  Clipping = 12,
  DcOffset = 13,
  Silence = 14,
  Headroom = 15,
  Limiting = 16,
  DualMono = 17,
  Phase = 18,
  ShortTermLoudness = 19,
  LoudnessRange = 20,
  StemsTogether = 21,
  Rms = 22,
  PeakLevel = 23,
  NoiseFloor = 24,
  DigitalSilence = 25,
  RoomTone = 26,
  Pauses = 27,
  BitRate = 28,
  FileLength = 29,
  FileSize = 30,
  Consistency = 31,
  Credits = 32,
  RetailSample = 33,
  ChapterNumbering = 34,
  BookNaming = 35,
  MetadataRequired = 36,
  MetadataCodes = 37,
  MetadataConsistent = 38,
};

inline constexpr std::size_t kRuleCount = 39;

enum class RuleSeverity : std::uint8_t {
  MustPass = 0,     // a failure of the rule fails the delivery
  WarningOnly = 1,  // a failure is reported but doesn't fail the delivery
};

// The severities a spec sets, by rule. A rule that isn't a key counts as must-pass.
using SeverityMap = std::map<RuleId, RuleSeverity>;

// How the rule is named to people ("File format", "Bit rate (MP3)").
std::string_view display_name(RuleId rule);
// "must pass", "warning only".
std::string_view display_name(RuleSeverity severity);

// The severity that applies to `rule` under `severities`.
RuleSeverity severity_of(const SeverityMap& severities, RuleId rule);

// The rule whose JSON name is exactly `name`; any other text (another letter case, spaces around it) is refused
// with the unknown-variant failure listing all 39 names in rule order.
std::expected<RuleId, json::Error> rule_id_from_name(std::string_view name);

// One rule read straight from JSON text: a string holding its JSON name. Any other JSON value is refused as a
// wrong type; the failure ends with the place where the reader stopped.
std::expected<RuleId, json::Error> deserialize_rule_id(json::TextReader& reader);

}  // namespace vorn::delivery
