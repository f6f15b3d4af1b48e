#pragma once

// What the person who made a delivery should do about a result that didn't pass: one sentence, made from the
// result alone (its rule, its outcome and, for a few rules, its texts), never from the spec or the files.

#include <string>
#include <string_view>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The advice for `result`. A result that couldn't be judged is advised on from its evidence alone; a failure or a
// warning from its rule. Not meant for a passing result, which needs none.
std::string rule_advice(const RuleResult& result);

// `text` without its leading "named " (every leading copy of it).
std::string_view trim_named_prefix(std::string_view text);

}  // namespace vorn::delivery
