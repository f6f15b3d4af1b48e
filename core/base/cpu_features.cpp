#include "core/base/cpu_features.hpp"

#include <atomic>

namespace vorn {

namespace {

CpuFeatures read_cpu_features() {
  CpuFeatures features;
#if defined(__x86_64__)
  // The compiler's own check also asks whether the operating system saves the wide registers.
  __builtin_cpu_init();
  features.avx2 = __builtin_cpu_supports("avx2");
  features.avx512f = __builtin_cpu_supports("avx512f");
#endif
  return features;
}

// How many `ScopedPortableCpu` live. Trivially destroyed, so it outlives every static that might still hash.
std::atomic<int> portable_scopes{0};

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = read_cpu_features();
  return features;
}

CpuFeatures usable_cpu_features() {
  if (portable_scopes.load(std::memory_order_relaxed) > 0) return {};
  return cpu_features();
}

ScopedPortableCpu::ScopedPortableCpu() { portable_scopes.fetch_add(1, std::memory_order_relaxed); }

ScopedPortableCpu::~ScopedPortableCpu() { portable_scopes.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace vorn
