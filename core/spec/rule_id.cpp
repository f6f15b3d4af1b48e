/*
 * Turns rule codes into words for people, looks up severities and reads rules from their JSON
 * names. The display words come from a table indexed by the code, while the JSON names come from
 * the enumeration in rule_id_json.hpp, so either spelling can change without the other.
 */
#include "core/spec/rule_id.hpp"

#include <array>

#include "core/spec/rule_id_json.hpp"

namespace vorn::delivery {

namespace {

// The position is the rule's code, so the entries must stay in RuleId order: BitRate is 28 and
// picks "Bit rate (MP3)". A missing entry still compiles, shifts later names and leaves the last
// one empty.
constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
    "Readable",
    "File format",
    "Sample rate",
    "Bit depth",
    "Channels",
    "Naming",
    "Loudness",
    "True peak",
    "Versions",
    "Stems",
    "Length",
    "Null test",
    "Clipping",
    "DC offset",
    "Silent or blank",
    "Headroom",
    "Master limiting",
    "Dual mono",
    "Phase",
    "Short-term loudness",
    "Loudness range",
    "Stems start together",
    "RMS level",
    "Peak level",
    "Noise floor",
    "Digital silence",
    "Room tone",
    "Longest pause",
    "Bit rate (MP3)",
    "File length",
    "File size",
    "Same across files",
    "Credits",
    "Retail sample",
    "Chapter numbering",
    "Book file names",
    "Required tags",
    "ISRC, ISWC and IPI",
    "Same tags on every version",
};

}  // namespace

std::string_view display_name(RuleId rule) {
  const auto index = static_cast<std::size_t>(rule);
  // A code cast from outside the enum, such as 39, gives an empty text instead of reading past the
  // table.
  return index < kRuleNames.size() ? kRuleNames[index] : std::string_view();
}

std::string_view display_name(RuleSeverity severity) {
  return severity == RuleSeverity::WarningOnly ? "warning only" : "must pass";
}

RuleSeverity severity_of(const SeverityMap& severities, RuleId rule) {
  const auto found = severities.find(rule);
  return found == severities.end() ? RuleSeverity::MustPass : found->second;
}

std::expected<RuleId, json::Error> rule_id_from_name(std::string_view name) {
  RuleId rule{};
  if (auto ok = json::enum_from_name(name, rule); !ok) return std::unexpected(std::move(ok.error()));
  return rule;
}

std::expected<RuleId, json::Error> deserialize_rule_id(json::TextReader& reader) {
  const auto c = reader.skip_ws();
  if (!c) return std::unexpected(reader.peek_error(json::Syntax::EofWhileParsingValue));
  if (*c != '"') return std::unexpected(reader.peek_invalid_type("a rule name"));
  // parse_string starts after the opening quote, so the quote is eaten first.
  reader.eat();
  auto name = reader.parse_string();
  if (!name) return std::unexpected(std::move(name.error()));
  auto rule = rule_id_from_name(*name);
  // The lookup sees only the name, so the reader adds the place to its failure.
  if (!rule) return std::unexpected(reader.fix_position(std::move(rule.error())));
  return rule;
}

}  // namespace vorn::delivery
