// ID3v2 tags: the in-memory layer over the bytes as a tag, and the MP3 reader and writer over the bytes as a file.
// What is read is written again and read back, and a second write of what came back reads the same: a rewrite
// settles after one round.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/tags/id3.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // A version 2.2 frame with no later form can't go into the 2.4 tag a write makes: such a tag is refused whole.
  if (const auto frames = metadata::parse_id3_tag(bytes)) {
    const auto built = metadata::build_id3_tag(*frames);
    if (std::ranges::any_of(*frames, &metadata::Id3Frame::v22_only)) {
      fuzz::require(!built.has_value(), "a version 2.2 frame with no later form was written");
      return 0;
    }
    fuzz::require(built.has_value(), "frames read from a tag can't be built again");
    const auto again = metadata::parse_id3_tag(*built);
    fuzz::require(again && *again == *frames, "a built tag doesn't read back as its frames");
  }

  const fuzz::TempDir dir;
  const auto input = dir.write("input.mp3", bytes);
  const auto first = metadata::read_mp3_tags(input);
  if (!first) return 0;
  const auto once = dir.path() / "once.mp3";
  fuzz::require(metadata::write_mp3_tags(input, once, first->tags).has_value(), "a file read can't be written");
  const auto second = metadata::read_mp3_tags(once);
  fuzz::require(second.has_value() && second->sources.size() == 1, "a written file doesn't read back");
  const auto twice = dir.path() / "twice.mp3";
  fuzz::require(metadata::write_mp3_tags(once, twice, second->tags).has_value(), "a written file can't be rewritten");
  const auto third = metadata::read_mp3_tags(twice);
  fuzz::require(third.has_value() && third->tags == second->tags, "a rewrite changed the tags again");
  return 0;
}
