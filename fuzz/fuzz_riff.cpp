// The WAV and AIFF tag chunks over any bytes: read as either family; a file that reads is written anew with the
// tags it gave and read again, which must work too.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/tags/riff.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

template <class Read, class Write>
void round_trip(const fuzz::TempDir& dir, const std::filesystem::path& input, Read read, Write write) {
  const auto first = read(input);
  if (!first) return;
  const auto output = dir.path() / "output";
  if (!write(input, output, first->tags)) {
    fuzz::require(!std::filesystem::exists(output), "a failed write left its file");
    return;
  }
  const auto again = read(output);
  fuzz::require(again.has_value(), "a file we wrote doesn't read");
  std::filesystem::remove(output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir dir;
  const auto input = dir.write("input", std::span<const std::uint8_t>(data, size));
  round_trip(dir, input, metadata::read_wav_tags, metadata::write_wav_tags);
  round_trip(dir, input, metadata::read_aiff_tags, metadata::write_aiff_tags);
  return 0;
}
