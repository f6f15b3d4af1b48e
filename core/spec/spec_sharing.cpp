/*
 * Puts a received spec's origin, rules and warnings together for display, and writes the covering
 * message for a spec being sent. Both take their wording of the origin from `spec_origin_text`, so
 * receiver and sender read the same line. `given_spec_cautions` reads the spec several times and
 * then hands it on inside the result, while `share_note_text` only reads it. No state is kept
 * between calls.
 */
#include "core/spec/spec_sharing.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/spec/naming_pattern.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_text.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kOriginNotStated = "Not stated";
constexpr std::string_view kNoOrigin = "The spec doesn't say where it came from: ask whoever sent it if you're unsure.";
constexpr std::string_view kVornExample =
    "A Vorn example, not the destination's own requirements: check its source before relying on it.";
constexpr std::string_view kChangedByYou =
    "This copy was edited after it came from its source (marked \"changed by you\" by whoever edited it).";

}  // namespace

GivenSpec given_spec_cautions(DeliverySpec spec) {
  GivenSpec given;
  given.origin = spec.origin ? spec_origin_text(*spec.origin) : std::string(kOriginNotStated);
  given.rules = spec_rules_text(spec);
  if (!spec.origin) {
    given.cautions.emplace_back(kNoOrigin);
  } else {
    if (spec.origin->kind == OriginKind::VornExample) given.cautions.emplace_back(kVornExample);
    if (spec.origin->changed_by_you) given.cautions.emplace_back(kChangedByYou);
  }
  // Problems are told apart by their text alone: a problem reworded in `validate_spec` without the
  // phrase `kUnknownToThisVersion` would drop out of the cautions here.
  for (auto& problem : validate_spec(spec)) {
    if (problem.find(kUnknownToThisVersion) != std::string::npos) given.cautions.push_back(std::move(problem));
  }
  if (spec.naming) {
    if (auto caution = naming_pattern_caution(spec.naming->pattern)) given.cautions.push_back(std::move(*caution));
  }
  // The spec is moved last, because the origin, the rules and the checks above all still read it.
  given.spec = std::move(spec);
  return given;
}

std::string share_note_text(const DeliverySpec& spec) { return share_note_text(spec, spec.name + ".vornspec"); }

// An empty id is left out of the first line rather than shown blank. The file name is printed as
// given, so a full path passed here would appear whole in the message.
std::string share_note_text(const DeliverySpec& spec, std::string_view attached_file) {
  std::string note = spec.id.empty()
                         ? fmt::format("Delivery spec: {} (revision {})\n", spec.name, spec.revision)
                         : fmt::format("Delivery spec: {} (revision {}, id {})\n", spec.name, spec.revision, spec.id);
  if (spec.origin) note += fmt::format("\nWhere it comes from: {}\n", spec_origin_text(*spec.origin));
  note += '\n';
  note += fmt::format("Please check your delivery against the attached \"{}\" before you send it:\n", attached_file);
  note += "1. Open the .vornspec with Vorn Audio. Double-click it, or Check with a spec \u203a Open a spec.\n";
  note += "2. Choose your delivery folder and Check. Fix anything marked Fail.\n";
  note += "3. Save the receipt into the delivery folder and send it with the files.\n";
  note += '\n';
  note += "We'll re-check it with Vorn when it arrives: the receipt tells us if any file changed after your check.\n";
  return note;
}

}  // namespace vorn::delivery
