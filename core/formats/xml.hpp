#pragma once

// A small, forgiving XML reader for the documents DAWs give us (a DAWproject's project.xml, templates). It keeps
// what its callers use — names, attributes in order, child elements, character data and each element's byte
// range in the source — and drops comments, processing instructions and declarations. No validation, no
// namespaces, only the five predefined entities and character references. Errors are short texts with the byte
// offset where the problem starts.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::formats {

struct XmlElement {
  std::string name;                                             // as written, a prefix included
  std::vector<std::pair<std::string, std::string>> attributes;  // in order; values entity-decoded
  std::vector<XmlElement> children;
  std::string text;         // the character data directly inside, runs decoded, CDATA as written
  std::uint64_t start = 0;  // offset of the `<` of the start tag
  std::uint64_t end = 0;    // offset just past the element

  // The value of the first attribute called `key`.
  const std::string* attribute(std::string_view key) const;
  // The first child called `child_name`.
  const XmlElement* child(std::string_view child_name) const;
};

// The whole document's root element, or an error text ("unclosed comment at byte 12", "<a> is never closed",
// "no root element", …). When several top-level elements follow each other, the last one is the root. Elements
// nested more than 1,000 deep are refused ("elements nested too deeply at byte N").
std::expected<XmlElement, std::string> parse_xml(std::string_view text);

// Replaces "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and character references ("&#65;", "&#x41;") in one
// pass; anything else that starts with "&" stays as written.
std::string decode_xml_entities(std::string_view text);

// "{message} at byte {offset}".
std::string xml_error_at(std::string_view message, std::uint64_t offset);

// Every element below `element` (not itself), in document order.
std::vector<std::reference_wrapper<const XmlElement>> xml_descendants(const XmlElement& element);

// From a DAWproject arrangement: the audio file paths of each track (a `File` element's `path` under an element
// whose `track` attribute names it, each distinct path once, in order first met) and whether each automated
// parameter really moves (a `Points` element with its `Target` and at least two points).
void index_xml_ids(const XmlElement& element, const std::optional<std::string>& track,
                   std::map<std::string, std::vector<std::string>>& files, std::map<std::string, bool>& automation);

}  // namespace vorn::formats
