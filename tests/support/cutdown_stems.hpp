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

struct CutdownStemSource {
  const std::vector<float>& interleaved;
  std::uint64_t index = 0;
  std::string role;
};

class CutdownStems {
 public:
  CutdownStems(std::initializer_list<CutdownStemSource> sources) {
    for (const CutdownStemSource& source : sources) {
      std::vector<structure::StereoFrame>& frames = owned_.emplace_back(source.interleaved.size() / 2);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = {source.interleaved[2 * i], source.interleaved[2 * i + 1]};
      }
      parts_.push_back({frames, source.index, source.role});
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
