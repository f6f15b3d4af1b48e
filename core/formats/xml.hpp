#pragma once

// A small, forgiving XML reader for the documents DAWs give us (a DAWproject's project.xml, templates). It keeps
// what its callers use — names, attributes in order, child elements, character data and each element's byte
// range in the source — and drops comments, processing instructions and declarations. No validation, no
// namespaces, only the five predefined entities and character references. Errors are short texts with the byte
// offset where the problem starts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Why a document wasn't read.
struct XmlError {
  enum class Kind : std::uint8_t {
    Malformed,          // the text isn't XML the reader understands
    TooManyElements,    // it may be fine, but it holds more than the reader's allowance
    TooManyAttributes,  // likewise
  };
  std::string text;  // "unclosed comment at byte 12", "more than 10 elements at byte 40", …
  Kind kind = Kind::Malformed;
};

// How much of a document the reader takes. Each element costs the tree some 150 bytes and each attribute some 64,
// so these bound the memory a document can take, whatever its size on disk. The defaults are far above any
// document we read (a large Live Set holds a few hundred thousand elements, with one or two attributes each) and
// hold a hostile one to about 1.1 GB.
struct XmlLimits {
  std::size_t elements = 4'000'000;
  std::size_t attributes = 8'000'000;
};

// The whole document's root element, or why not ("unclosed comment at byte 12", "<a> is never closed", "no root
// element", …). When several top-level elements follow each other, the last one is the root. Elements nested
// more than 1,000 deep are refused ("elements nested too deeply at byte N"), and so is a document holding more
// elements or attributes than `limits` allows: the reader stops at the first one past them, before it is kept
// ("more than N elements at byte M", "more than N attributes at byte M").
std::expected<XmlElement, XmlError> parse_xml(std::string_view text, const XmlLimits& limits = {});

// Replaces "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and character references ("&#65;", "&#x41;") in one
// pass; anything else that starts with "&" stays as written.
std::string decode_xml_entities(std::string_view text);

// "{message} at byte {offset}".
std::string xml_error_at(std::string_view message, std::uint64_t offset);

// Every element below `element` (not itself), in document order.
std::vector<std::reference_wrapper<const XmlElement>> xml_descendants(const XmlElement& element);

// What a DAWproject arrangement says of its tracks' files and its automation.
struct ArrangementIds {
  // The audio file paths of each track, by the track's id: a `File` element's `path` under an element whose
  // `track` attribute names it, each distinct path once, in the order first met.
  std::unordered_map<std::string, std::vector<std::string>> files;
  // Whether each automated parameter really moves, by the parameter's id: a `Points` element with its `Target`
  // and at least two points.
  std::unordered_map<std::string, bool> automation;
};

// Indexes `arrangement` and everything below it. Time grows with the number of elements only, however many
// paths a track names.
ArrangementIds index_xml_ids(const XmlElement& arrangement);

}  // namespace vorn::formats
