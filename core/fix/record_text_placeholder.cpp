// Temporary: the marker's text is written on another branch; this stand-in lets the writer link and be tested
// until then, and is deleted when the real definition lands.

#include <nlohmann/json.hpp>

#include "core/fix/records.hpp"

namespace vorn::fix {

Result<std::string> make_it_pass_record_text(const FixPlan& plan) {
  const auto record = fix_record_from_plan(plan);
  nlohmann::json text = {{"plan",
                          {{"changes", record.changes},
                           {"coming", record.coming},
                           {"from", record.from},
                           {"leftToYou", record.left_to_you}}},
                         {"spec", plan.spec_name},
                         {"specRevision", plan.spec_revision}};
  try {
    return text.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
}

}  // namespace vorn::fix
