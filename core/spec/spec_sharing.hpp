#pragma once

// A spec that travels between people: what the receiver is shown before relying on a spec someone gave them, and
// the message a user sends with one of their own specs to whoever will deliver against it.

#include <string>
#include <string_view>
#include <vector>

#include "core/spec/given_specs.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// A given spec as the screen for checking against it shows it.
struct GivenSpec {
  DeliverySpec spec;
  std::string origin;                 // where it came from, in one line; "Not stated" when it doesn't say
  std::vector<std::string> rules;     // one line per rule
  std::vector<std::string> cautions;  // what to keep in mind before relying on it; may be empty
  GivenSpecNews news;                 // how it stands against the copy kept from earlier openings
};

// The spec with its origin line, its rules in words and its cautions, in this order: no origin stated; a Vorn
// example; edited since it left its source; each name this version doesn't know (a problem of `validate_spec`
// that leaves the spec usable); a naming pattern no name Vorn gives can fit (`naming_pattern_caution`). Other
// problems of the spec are no cautions. The news is left empty.
GivenSpec given_spec_cautions(DeliverySpec spec);

// The message to send with a spec: its name, revision and id, where it comes from, and how to check a delivery
// against it and send the receipt with the files. Each line ends in a line feed. It asks for a check against the
// attached "NAME.vornspec", the spec's name as it stands.
std::string share_note_text(const DeliverySpec& spec);
// The same message naming the spec file that goes with it.
std::string share_note_text(const DeliverySpec& spec, std::string_view attached_file);

}  // namespace vorn::delivery
