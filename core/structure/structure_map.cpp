/*
 * Counts the gaps between bar lines.
 */
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// Unsigned 0 − 1 would wrap to a huge count, hence the empty check.
std::size_t bar_count(const StructureMap& map) { return map.bars.empty() ? 0 : map.bars.size() - 1; }

}  // namespace vorn::structure
