#pragma once

// Stems for cutdown render tests, made from interleaved stereo samples and kept alive beside the parts that point
// at them.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"

namespace vorn::test {

struct CutdownStemSpec {
  const std::vector<float>& interleaved;
  std::uint64_t index = 0;
  std::string role;
};

class CutdownStems {
 public:
  CutdownStems(std::initializer_list<CutdownStemSpec> specs) {
    for (const CutdownStemSpec& spec : specs) {
      std::vector<structure::StereoFrame>& frames = owned_.emplace_back(spec.interleaved.size() / 2);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = {spec.interleaved[2 * i], spec.interleaved[2 * i + 1]};
      }
      parts_.push_back({frames, spec.index, spec.role});
    }
  }
  CutdownStems(const CutdownStems&) = delete;
  CutdownStems& operator=(const CutdownStems&) = delete;

  operator std::span<const cutdown::StemPart>() const { return parts_; }

 private:
  std::deque<std::vector<structure::StereoFrame>> owned_;  // never moves what the parts point at
  std::vector<cutdown::StemPart> parts_;
};

}  // namespace vorn::test
