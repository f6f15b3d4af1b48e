#pragma once

// The signal-quality rules of a delivered file: clipping, DC offset, silence, headroom, limiting, dual mono and
// phase, judged on the quality facts of its one decoding pass.

#include <vector>

#include "core/spec/rule_id.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The quality rules `rules` asks of a file they cover, in evaluation order.
std::vector<RuleId> quality_rules_asked(const QualityRules& rules);

// Records the quality rules for `file` when the spec's quality rules cover it. A file whose audio couldn't be
// decoded gets each of them as `notChecked`.
void judge_quality(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder);

}  // namespace vorn::delivery
