/*
 * Checks that ScopedPortableCpu scopes nest: usable_cpu_features() reports no vector unit while at
 * least one scope lives, and matches the processor again once both have ended.
 */
#include "core/base/cpu_features.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

bool any(const CpuFeatures& f) { return f.avx2 || f.avx512f; }

TEST(CpuFeatures, ScopedPortableCpuTurnsEveryVectorUnitOffUntilTheLastScopeEnds) {
  const CpuFeatures processor = cpu_features();
  EXPECT_EQ(usable_cpu_features().avx2, processor.avx2);
  EXPECT_EQ(usable_cpu_features().avx512f, processor.avx512f);
  {
    const ScopedPortableCpu outer;
    EXPECT_FALSE(any(usable_cpu_features()));
    {
      // The two scopes overlap so that a plain on/off flag, cleared when this one ends, would fail
      // the check after the block.
      const ScopedPortableCpu inner;
      EXPECT_FALSE(any(usable_cpu_features()));
    }
    EXPECT_FALSE(any(usable_cpu_features())) << "the outer scope still lives";
    // What the processor offers is not what the switch allows.
    EXPECT_EQ(cpu_features().avx2, processor.avx2);
    EXPECT_EQ(cpu_features().avx512f, processor.avx512f);
  }
  EXPECT_EQ(usable_cpu_features().avx2, processor.avx2);
  EXPECT_EQ(usable_cpu_features().avx512f, processor.avx512f);
}

}  // namespace
}  // namespace vorn
