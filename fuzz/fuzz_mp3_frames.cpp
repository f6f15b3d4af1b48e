// The MP3 frame walk: any bytes as a file, the rates it gives held to what frame headers can say.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/check/mp3_frames.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

// The shortest Layer III frame: MPEG-2 at 24000 Hz and 8 kbit/s. Only whole frames are counted.
constexpr std::uint64_t kShortestFrame = 24;
constexpr std::uint64_t kMostFrames = 1'500'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir dir;
  const auto path = dir.write("input.mp3", std::span<const std::uint8_t>(data, size));
  const auto rate = delivery::walk_mp3_frames(path);
  if (!rate) return 0;
  fuzz::require(rate->frames > 0, "a rate without frames");
  fuzz::require(rate->frames <= kMostFrames, "more frames counted than the limit");
  fuzz::require(rate->frames * kShortestFrame <= size, "more whole frames than the file can hold");
  fuzz::require(rate->min_kbps >= 8 && rate->max_kbps <= 320, "a bit rate no Layer III header gives");
  fuzz::require(rate->min_kbps <= rate->kbps && rate->kbps <= rate->max_kbps, "the common rate is out of range");
  fuzz::require(rate->constant == (rate->min_kbps == rate->max_kbps), "constant disagrees with the range");
  fuzz::require(!rate->tag || *rate->tag == "Xing" || *rate->tag == "Info", "a tag other than Xing or Info");
  return 0;
}
