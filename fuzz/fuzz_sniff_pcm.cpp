// Container sniffing and the WAV/AIFF family header and sample reader, over any bytes as a file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/pcm.hpp"
#include "core/audio/pcm_reader.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const audio::AudioContainer from_magic = audio::container_from_magic(bytes.first(size < 64 ? size : 64));
  (void)audio::container_display_name(from_magic);
  (void)audio::container_serialised_name(from_magic);

  const fuzz::TempDir dir;
  const auto path = dir.write("input", bytes);
  const auto container = audio::sniff_container(path);
  if (!container) return 0;
  // The header reader of every PCM family, as a misnamed file would meet it.
  for (auto kind : {audio::AudioContainer::Wav, audio::AudioContainer::Rf64, audio::AudioContainer::Wave64,
                    audio::AudioContainer::Aiff, audio::AudioContainer::Aifc, audio::AudioContainer::Bw64}) {
    if (!audio::is_native_pcm(kind)) continue;
    const auto header = audio::read_pcm_header(path, kind);
    if (!header) continue;
    // An offset past the end (an AIFF sound block skipping beyond the file) is allowed with no samples.
    fuzz::require(
        header->data_len == 0 || (header->data_offset <= size && header->data_len <= size - header->data_offset),
        "the sample range lies outside the file");
    fuzz::require(header->frame_bytes() == 0 || header->data_len % header->frame_bytes() == 0,
                  "the sample range holds a part frame");
    // Samples only through the sniffed family: each reader sets up a large read buffer, which would slow every run.
    if (kind != *container) continue;
    auto reader = audio::open_pcm_reader(path, *header);
    if (!reader) continue;
    std::vector<float> block;
    std::uint64_t frames = 0;
    for (int i = 0; i < 64; ++i) {
      auto got = (*reader)->read_block(block);
      if (!got || *got == 0) break;
      fuzz::require(block.size() == *got * (*reader)->channels(), "a block's size disagrees with its frames");
      frames += *got;
    }
    fuzz::require(frames <= header->frames(), "read more frames than the header holds");
  }
  return 0;
}
