/*
 * Puts a studio profile into short readable lines and, separately, lists the problems found in it.
 * The summary doesn't validate, and the check gathers problems rather than stopping at the first,
 * so an empty list means it found none.
 */
#include "core/profiles/profile_check.hpp"

#include <cmath>
#include <fmt/format.h>
#include <set>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"
#include "core/reports/branding.hpp"
#include "core/spec/spec_read.hpp"

namespace vorn::profiles {

namespace {

// Compared with code points, not bytes, so an accented letter in one code point counts once. The
// message in `check_profile` spells the number out and must change with it.
constexpr std::size_t kPrefixLimit = 12;  // characters

// "48 kHz", "44.1 kHz", "11.0 kHz": whole kilohertz without a point, anything else to one decimal.
std::string rate_text(std::uint32_t hertz) {
  const double khz = static_cast<double>(hertz) / 1000.0;
  // 48000 gives 48.0, equal to its floor, and prints "48 kHz"; 44100 gives 44.1 and takes the line
  // below.
  if (khz == std::floor(khz)) return fmt::format("{} kHz", static_cast<std::uint64_t>(khz));
  return fmt::format("{:.1f} kHz", khz);
}

std::string_view format_text(audio::SampleFormat format) {
  switch (format) {
    case audio::SampleFormat::I16: return "16-bit";
    case audio::SampleFormat::I24: return "24-bit";
    case audio::SampleFormat::F32: return "32-bit float";
  }
  // Reached only by a value outside the enumeration; without a `default`, compilers can warn when
  // a new format isn't handled above.
  return "24-bit";
}

// The DAWs whose builds always bring an AAF along; for another DAW the flag decides.
bool writes_aaf(const BuildDefaults& build) {
  switch (build.daw) {
    case daw::Daw::StudioOne:
    case daw::Daw::Cubase:
    case daw::Daw::Logic: return true;
    case daw::Daw::Other: return build.aaf;
    default: return false;
  }
}

std::string naming_line(const NamingRules& naming) {
  std::string line = naming.number_files ? "Naming: numbered tracks" : "Naming: unnumbered tracks";
  if (naming.group_folders) line += ", a folder per group when tidying";
  const std::string_view prefix = trim_unicode_space(naming.name_prefix);
  if (!prefix.empty()) line += fmt::format(", names start \"{}\"", prefix);
  return line;
}

}  // namespace

// The naming line always comes first, so the result is never empty; the other parts add a line
// only when the profile has something to say there.
std::vector<std::string> profile_summary(const StudioProfile& profile) {
  std::vector<std::string> lines{naming_line(profile.naming)};
  if (const auto& build = profile.build) {
    lines.push_back(fmt::format("Bounces for {} at {}, {}{}", daw::daw_display_name(build->daw),
                                build->sample_rate ? rate_text(*build->sample_rate) : "the files' own rate",
                                format_text(build->format), writes_aaf(*build) ? ", with an AAF" : ""));
  }
  // Either list is enough for the line, so one count may be 0: "Groups: 2 renamed, 0 recoloured".
  if (!profile.style.names.empty() || !profile.style.colours.empty()) {
    lines.push_back(
        fmt::format("Groups: {} renamed, {} recoloured", profile.style.names.size(), profile.style.colours.size()));
  }
  if (const auto terms = profile.lexicon.size(); terms > 0) {
    lines.push_back(fmt::format("{} naming term{}", terms, terms == 1 ? "" : "s"));
  }
  if (!profile.specs.empty()) {
    std::string names;
    for (const auto& spec : profile.specs) names += (names.empty() ? "" : ", ") + spec.name;
    lines.push_back("Delivery specs: " + names);
  }
  // A branding that is present but empty is treated like none. One with a logo and a blank name
  // reads "Report branding, with a logo".
  if (profile.branding && !reports::branding_is_empty(*profile.branding)) {
    std::string line = "Report branding";
    const std::string_view name = trim_unicode_space(profile.branding->name);
    if (!name.empty()) line += fmt::format(": {}", name);
    if (profile.branding->logo) line += ", with a logo";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> check_profile(const StudioProfile& profile) {
  std::vector<std::string> problems;
  if (trim_unicode_space(profile.name).empty()) problems.emplace_back("The profile needs a name.");
  for (auto& problem : lexicon::check_group_style(profile.style)) problems.push_back(std::move(problem));
  if (profile.branding) {
    for (auto& problem : reports::check_branding(*profile.branding)) problems.push_back(std::move(problem));
  }
  for (const auto& spec : profile.specs) {
    for (const auto& problem : delivery::validate_spec(spec)) {
      // The spec's name goes in front because several specs may report the same problem.
      problems.push_back(fmt::format("Spec \"{}\": {}", spec.name, problem));
    }
  }
  std::set<std::string> seen;
  for (const auto& entry : profile.lexicon) {
    const std::string_view term = trim_unicode_space(entry.term);
    // Trimmed and lower-cased, so "Kick" and " kick " count as the same term. The key is moved
    // into the set below, which is why the messages quote `term`.
    std::string key = unicode_lower(term);
    // Tested before the set is touched, so two blank terms are each reported as blank, not as a
    // repeat.
    if (key.empty()) {
      problems.emplace_back("A naming term is blank.");
    } else if (!seen.insert(std::move(key)).second) {
      problems.push_back(fmt::format("The naming term \"{}\" is there twice.", term));
    }
  }
  // Counts the prefix as stored, surrounding spaces included: exactly 12 characters pass, 13
  // don't.
  if (code_point_count(profile.naming.name_prefix) > kPrefixLimit) {
    problems.emplace_back("The name prefix is longer than 12 characters.");
  }
  return problems;
}

}  // namespace vorn::profiles
