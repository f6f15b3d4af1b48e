#pragma once

// The one place that asks the processor which vector units it has, and the switch the vector paths consult when
// they choose between their vector code and the portable code. Every vector path gives the same bits as its
// portable twin; the switch lets a test run both on one machine and compare them.

namespace vorn {

// The vector units the program has code for. All false off x86-64.
struct CpuFeatures {
  bool avx2 = false;
  bool avx512f = false;  // AVX-512 Foundation; a processor that has it also has AVX2
};

// What the processor offers, read once; the same for the whole run whatever the switch says.
const CpuFeatures& cpu_features();

// What a vector path may use now: the processor's features, or none while a `ScopedPortableCpu` lives. Ask it
// where a path is chosen, once a call or a block, never once a sample and never kept in a static.
CpuFeatures usable_cpu_features();

// While one of these lives, every vector path in the process takes its portable code. They may nest; the
// vector paths come back when the last one ends. For tests that hold a vector path to its portable twin.
class ScopedPortableCpu {
 public:
  ScopedPortableCpu();
  ~ScopedPortableCpu();
  ScopedPortableCpu(const ScopedPortableCpu&) = delete;
  ScopedPortableCpu& operator=(const ScopedPortableCpu&) = delete;
};

}  // namespace vorn
