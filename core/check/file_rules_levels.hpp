#pragma once

// The level rules of a delivered file: integrated loudness, the loudest 3 s, the loudness range and the true peak.

#include <vector>

#include "core/spec/rule_id.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The loudness rules `rule` asks of a file it covers: `loudness`, then `shortTermLoudness` and `loudnessRange`
// where their limits are set.
std::vector<RuleId> loudness_rules_asked(const LoudnessRule& rule);

// Records `loudness`, `shortTermLoudness` and `loudnessRange` for `file` when the spec's loudness rule covers it.
void judge_loudness(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder);

// Records `truePeak` for `file` when the spec's true-peak rule covers it.
void judge_true_peak(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder);

}  // namespace vorn::delivery
