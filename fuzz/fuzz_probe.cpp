// The audio probe: a file's container sniffed, then opened with the native reader or the decoder wrapper, and
// its first blocks decoded. Which decoder meets the bytes is left to the sniffing: the fuzzer reaches each one by
// mutating the magic, and opening every decoder on every input would cost most of the run in codec set-up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/decoder_library.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

void drain(audio::SampleReader& reader) {
  std::vector<float> block;
  for (int i = 0; i < 32; ++i) {
    auto got = reader.read_block(block);
    if (!got || *got == 0) return;
    fuzz::require(block.size() == *got * reader.channels(), "a block's size disagrees with its frames");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir dir;
  const auto path = dir.write("input", std::span<const std::uint8_t>(data, size));
  const auto container = audio::sniff_container(path);
  if (!container) return 0;
  if (auto probed = audio::probe_audio(path, *container)) {
    if (probed->info.channels) fuzz::require(*probed->info.channels > 0, "a probe answered no channels");
    if (probed->reader) drain(*probed->reader);
  }
  // Without the decoder library every compressed input would end in the same error, and the run would pass
  // having fuzzed nothing of the decoders.
  fuzz::require(!audio::decoder_library_failed(), "the decoder library beside the target could not be loaded");
  return 0;
}
