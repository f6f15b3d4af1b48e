// FLAC and Ogg Vorbis tags: the bytes as a file, read by both readers. Whatever one of them reads is written back
// with the tags it gave, and the written file must read again with the same title; a write that fails must leave no
// file behind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/tags/vorbis.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

using Reader = Result<metadata::RawTagRead> (*)(const std::filesystem::path&);
using Writer = Result<void> (*)(const std::filesystem::path&, const std::filesystem::path&, const metadata::Tags&);

void read_write_read(const fuzz::TempDir& dir, const std::filesystem::path& input, Reader read, Writer write) {
  const auto first = read(input);
  if (!first) return;
  const auto output = dir.path() / "output";
  if (!write(input, output, first->tags)) {
    fuzz::require(!std::filesystem::exists(output), "a failed write left its destination behind");
    return;
  }
  const auto again = read(output);
  fuzz::require(again.has_value(), "a written file doesn't read again");
  const auto title = [](const metadata::Tags& tags) {
    const auto found = tags.find(metadata::TagField::Title);
    return found == tags.end() ? std::string() : found->second;
  };
  fuzz::require(title(again->tags) == title(first->tags), "the title changed through a write");
  std::filesystem::remove(output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir dir;
  const auto input = dir.write("input", std::span<const std::uint8_t>(data, size));
  read_write_read(dir, input, metadata::read_flac_tags, metadata::write_flac_tags);
  read_write_read(dir, input, metadata::read_ogg_vorbis_tags, metadata::write_ogg_vorbis_tags);
  static_cast<void>(metadata::is_ogg_vorbis(input));
  return 0;
}
