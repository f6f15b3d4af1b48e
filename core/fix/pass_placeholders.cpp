// Temporary definitions so the planner links while its passes are written on separate branches. Each pass's
// author deletes its placeholders here as the real definitions land; this file is removed when it is empty.

#include "core/fix/plan_state.hpp"

namespace vorn::fix {

// -- tags, versions, grouped stems, track details, closing --
void plan_tags(PlanState&) {}
void plan_versions(PlanState&) {}
void plan_track_details(PlanState&) {}
void plan_failures_left(PlanState&) {}
void plan_sum_clip_checks(PlanState&) {}
Result<void> plan_copy_list(PlanState&) { return {}; }
std::optional<stems::StemGroup> stem_group_of(std::string_view) { return std::nullopt; }

}  // namespace vorn::fix
