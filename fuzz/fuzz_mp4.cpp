// The MP4 tag reader over any bytes; what it reads is written back into a copy, which must read again with the
// same texts in the fields the writer stores unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/tags/mp4.hpp"
#include "fuzz/support.hpp"

using namespace vorn;
using metadata::TagField;

namespace {

// Fields written as their text exactly: composers and publishers keep the whole text in their own freeform items.
constexpr std::array kVerbatimFields{
    TagField::Title,       TagField::Artist, TagField::Album,     TagField::Composers,       TagField::Publishers,
    TagField::Description, TagField::Iswc,   TagField::Pro,       TagField::CatalogueNumber, TagField::Key,
    TagField::VersionType, TagField::Vocals, TagField::TempoFeel,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir dir;
  const auto path = dir.write("input.m4a", std::span<const std::uint8_t>(data, size));
  const auto read = metadata::read_mp4_tags(path);
  if (!read) return 0;
  for (const auto& [field, value] : read->tags) fuzz::require(!value.empty(), "an empty value was read");

  const auto copy = dir.path() / "copy.m4a";
  const auto written = metadata::write_mp4_tags(path, copy, read->tags);
  if (!written) {
    fuzz::require(!std::filesystem::exists(copy), "a failed write left its file");
    return 0;
  }
  const auto again = metadata::read_mp4_tags(copy);
  fuzz::require(again.has_value(), "a written file doesn't read");
  fuzz::require(again->sources.size() == 1, "a written file has no item list");
  for (const TagField field : kVerbatimFields) {
    const auto before = read->tags.find(field);
    const auto after = again->tags.find(field);
    fuzz::require((before == read->tags.end()) == (after == again->tags.end()), "a field came or went");
    if (before != read->tags.end()) fuzz::require(before->second == after->second, "a field changed");
  }
  return 0;
}
