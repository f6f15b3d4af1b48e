/*
 * Answers two questions about a version kind through plain switches, with no shared state: its
 * wording for people, and the target length of a cutdown.
 */
#include "core/spec/version_kind.hpp"

namespace vorn::delivery {

std::string_view display_name(VersionKind kind) {
  switch (kind) {
    case VersionKind::FullMix: return "Full mix";
    case VersionKind::Instrumental: return "Instrumental";
    case VersionKind::Underscore: return "Underscore";
    case VersionKind::Clean: return "Clean";
    case VersionKind::Explicit: return "Explicit";
    case VersionKind::ACappella: return "A cappella";
    case VersionKind::Cut60: return "60 s cutdown";
    case VersionKind::Cut30: return "30 s cutdown";
    case VersionKind::Cut15: return "15 s cutdown";
    case VersionKind::Alternate: return "Alternate mix";
  }
  // Reached only by a value outside the enum, such as a cast 10; leaving out a default lets
  // compilers warn about an unhandled kind.
  return "";
}

std::optional<double> nominal_length_secs(VersionKind kind) {
  switch (kind) {
    case VersionKind::Cut60: return 60.0;
    case VersionKind::Cut30: return 30.0;
    case VersionKind::Cut15: return 15.0;
    // A new cutdown kind falls in here and reports no length until it gets its own case.
    default: return std::nullopt;
  }
}

}  // namespace vorn::delivery
