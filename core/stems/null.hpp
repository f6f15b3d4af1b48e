#pragma once

#include <string_view>

#include "core/audio/null_test.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// Whose null test a summary speaks of: the grouped stems against the full mix, or an alternate mix that Vorn
// summed against the bounce it should match.
enum class NullTestWording { GroupedStems, AlternateAgainstBounce };

// One null test in a sentence for the info sheet and the stems page: "{label} against {name}" and what it found,
// naming up to three stretches where the two differ as minutes and seconds.
StemNullTest describe_null_test(const audio::NullResult& result, std::string_view label, std::string_view name,
                                NullTestWording wording);

}  // namespace vorn::stems
