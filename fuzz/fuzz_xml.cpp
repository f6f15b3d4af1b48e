// The XML reader, and the DAWproject id index built on its tree.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/formats/xml.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

// Looks one level down only. A child must start after its parent but may share its end: in a
// parent spanning 0 to 10, a child at 3 to 10 passes and one at 0 to 5 fails.
void check_ranges(const formats::XmlElement& element, std::uint64_t size) {
  fuzz::require(element.start < element.end && element.end <= size, "an element's range lies outside the text");
  for (const auto& child : element.children) {
    fuzz::require(child.start > element.start && child.end <= element.end, "a child outside its parent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)formats::decode_xml_entities(text);
  const auto root = formats::parse_xml(text);
  if (!root) return 0;
  check_ranges(*root, size);
  // Taking each descendant as a parent in turn carries the nesting check below the root's own
  // children.
  for (const formats::XmlElement& element : formats::xml_descendants(*root)) check_ranges(element, size);
  for (const auto& [track, paths] : formats::index_xml_ids(*root).files) {
    // The set drops repeats, so two equal paths give 1 against 2 and fail.
    fuzz::require(std::set<std::string>(paths.begin(), paths.end()).size() == paths.size(),
                  "a track lists one path twice");
  }
  return 0;
}
