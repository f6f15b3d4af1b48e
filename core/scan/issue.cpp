/*
 * Spells a severity as a fixed word; a value outside the enum reads "info".
 */
#include "core/scan/issue.hpp"

namespace vorn::scan {

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Critical: return "critical";
  }
  return "info";
}

}  // namespace vorn::scan
