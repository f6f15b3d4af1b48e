#pragma once

// The sentences a made cutdown keeps about how its edit ends and how it was made.

#include <string>
#include <vector>

#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"

namespace vorn::edits {

// The sentences for `made` (candidate, joins, ending facts, mix checks, judge, peak and asked note filled in).
[[nodiscard]] std::vector<std::string> describe_ending(const CutdownPlanner& planner, const MadeCutdown& made);

}  // namespace vorn::edits
