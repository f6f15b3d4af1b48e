// Temporary definitions so the planner links while its passes are written on separate branches. Each pass's
// author deletes its placeholders here as the real definitions land; this file is removed when it is empty.

#include "core/fix/plan_state.hpp"

namespace vorn::fix {

// -- frame, gain, format, naming --
CutdownMaker no_cutdowns() { return {}; }
Result<FixPlan> plan_fixes(const delivery::DeliveryReport&, const FixOptions&, const CutdownMaker&) {
  return FixPlan{};
}
Result<std::uint64_t> count_overs_after_gain(const std::filesystem::path&, float) { return 0; }
std::optional<std::string> fill_naming_pattern(std::string_view, const NameValues&) { return std::nullopt; }
std::optional<std::string> version_pattern_text(std::span<const delivery::VersionKind>) { return std::nullopt; }
const delivery::TrackVersions* track_of(const delivery::DeliveryReport&, std::string_view) { return nullptr; }
bool spec_is_relaxed(const delivery::DeliverySpec&) { return true; }
void plan_gain(PlanState&, FilePlan&) {}
void plan_format(PlanState&, FilePlan&) {}
void plan_name(PlanState&, FilePlan&) {}
std::string claim_output_path(PlanState&, const std::string& out) { return out; }
void plan_clip_checks(PlanState&) {}

}  // namespace vorn::fix
