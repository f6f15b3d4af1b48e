/*
 * Markup is read in one forward pass into a tree that owns its strings, and that tree can then be
 * searched or indexed. `parse_xml` keeps the started elements on a stack of its own instead of
 * recursing; an end tag takes the top one off and moves it into its parent, or into the root slot.
 * Start tags are finished by a helper that shares the element and attribute counts with the main
 * loop. Character data and attribute values go through the same entity decoder, while CDATA skips
 * it. Errors end the read at once, without a partial tree.
 */
#include "core/formats/xml.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"

namespace vorn::formats {

namespace {

using Parsed = std::expected<XmlElement, XmlError>;

std::unexpected<XmlError> malformed(std::string text) {
  return std::unexpected(XmlError{std::move(text), XmlError::Kind::Malformed});
}

// The elements and attributes met so far, held against the reader's limits.
struct Allowance {
  XmlLimits limits;
  std::size_t elements = 0;
  std::size_t attributes = 0;
};

// Documents come from strangers, and the tree is walked and freed recursively: a bound on nesting keeps a
// hostile file from exhausting the stack. Real projects nest a few dozen levels.
constexpr std::size_t kMaxDepth = 1000;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Character data runs up to the next "<"; it counts only inside an element.
void add_text(std::vector<XmlElement>& open, std::string_view run, bool decode) {
  // Text before or after the root is dropped without an error.
  if (open.empty()) return;
  // Runs are joined across child elements, so "a<b/>c" leaves "ac". Each is decoded by itself, so
  // a reference split by a comment isn't put together.
  open.back().text += decode ? decode_xml_entities(run) : std::string(run);
}

// Puts a completed element where it belongs: into its parent, or in the root slot when it is at the top.
void place(std::vector<XmlElement>& open, std::optional<XmlElement>& root, XmlElement element) {
  if (open.empty()) {
    // A later top-level element replaces an earlier one.
    root = std::move(element);
  } else {
    open.back().children.push_back(std::move(element));
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  // Trims whole code points from each end; an invalid byte is not white space, so it stops the trim.
  while (!text.empty()) {
    std::size_t pos = 0;
    const char32_t cp = next_code_point(text, pos);
    if (!is_unicode_space(cp)) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    // UTF-8 can't be decoded backwards, so this steps over continuation bytes (10xxxxxx) to the
    // lead byte: for C2 A0, from A0 back to C2.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t cp = next_code_point(text, pos);
    // If decoding stops short of the end, the last bytes are not one whole character, and the trim
    // stops.
    if (pos != text.size() || !is_unicode_space(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Reads the attributes and the end of a start tag from `q`; answers the offset past its ">" or "/>" and
// whether it closed itself.
std::expected<std::pair<std::size_t, bool>, XmlError> read_start_tag_rest(std::string_view text, std::size_t p,
                                                                          std::size_t q, XmlElement& element,
                                                                          Allowance& allowance) {
  // Each pass skips white space, then either ends the tag or reads one attribute. `p` is the tag's
  // own start, used for errors about the tag as a whole; `q` is the reading position.
  for (;;) {
    while (q < text.size() && is_ascii_space(text[q])) ++q;
    if (q >= text.size()) return malformed(xml_error_at("unclosed start tag", p));
    if (text[q] == '/') {
      if (q + 1 >= text.size() || text[q + 1] != '>') return malformed(xml_error_at("bad self-closing tag", q));
      return std::pair{q + 2, true};
    }
    if (text[q] == '>') return std::pair{q + 1, false};

    const std::size_t name_start = q;
    // Counted before it is read, so with a limit of 2 the third attribute is refused before it
    // takes memory.
    if (++allowance.attributes > allowance.limits.attributes) {
      return std::unexpected(
          XmlError{xml_error_at(fmt::format("more than {} attributes", allowance.limits.attributes), name_start),
                   XmlError::Kind::TooManyAttributes});
    }
    while (q < text.size() && !is_ascii_space(text[q]) && text[q] != '=' && text[q] != '>') ++q;
    std::string name(text.substr(name_start, q - name_start));
    while (q < text.size() && is_ascii_space(text[q])) ++q;
    if (q >= text.size() || text[q] != '=') return malformed(xml_error_at("attribute without a value", name_start));
    ++q;
    while (q < text.size() && is_ascii_space(text[q])) ++q;
    if (q >= text.size()) return malformed(xml_error_at("unclosed start tag", p));
    const char quote = text[q];
    if (quote != '"' && quote != '\'') return malformed(xml_error_at("unquoted attribute", q));
    const std::size_t value_start = q + 1;
    // The value runs to the next quote of the same kind, so it may hold the other kind, and ">"
    // too.
    const std::size_t value_end = text.find(quote, value_start);
    if (value_end == std::string_view::npos) return malformed(xml_error_at("unclosed attribute", value_start));
    // Repeated names are all kept; `XmlElement::attribute` answers with the first.
    element.attributes.emplace_back(std::move(name),
                                    decode_xml_entities(text.substr(value_start, value_end - value_start)));
    q = value_end + 1;
  }
}

// A character reference's digits: an optional "+", then digits of the base, read as an unsigned 32-bit number.
std::optional<char32_t> character_reference(std::string_view digits, int base) {
  // `std::from_chars` takes no leading "+", so it is removed by hand.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Digits must be used up to the last one: "12z" is refused, and so is a number too large for 32
  // bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Surrogates and values above 0x10FFFF are not characters UTF-8 can encode.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Takes what stands between "&" and ";". No value means it isn't a known reference, and the
// decoder then leaves the source text as it is. Names are matched with their case, so "LT" isn't
// known.
std::optional<std::string> reference_text(std::string_view reference) {
  if (reference == "lt") return "<";
  if (reference == "gt") return ">";
  if (reference == "amp") return "&";
  if (reference == "quot") return "\"";
  if (reference == "apos") return "'";
  if (!reference.starts_with('#')) return std::nullopt;
  reference.remove_prefix(1);
  std::optional<char32_t> cp;
  // For "#x41" the "#" is already gone; dropping the "x" leaves "41", which in base 16 is 65, "A".
  if (reference.starts_with('x') || reference.starts_with('X')) {
    cp = character_reference(reference.substr(1), 16);
  } else {
    cp = character_reference(reference, 10);
  }
  if (!cp) return std::nullopt;
  std::string out;
  append_utf8(out, *cp);
  return out;
}

}  // namespace

// The pointer leads into this element, so it holds only while the element and its attributes stay
// in place; null when there is no such attribute.
const std::string* XmlElement::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Looks at direct children only, not deeper, and answers null when none matches.
const XmlElement* XmlElement::child(std::string_view child_name) const {
  for (const auto& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

std::string xml_error_at(std::string_view message, std::uint64_t offset) {
  return fmt::format("{} at byte {}", message, offset);
}

std::string decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    const auto semicolon = text.find(';', amp + 1);
    // Without a ";" ahead no later reference can be complete either, so the rest is copied as it
    // stands.
    if (semicolon == std::string_view::npos) {
      out.append(text.substr(amp));
      break;
    }
    // The replacement goes straight to the output and isn't scanned again: "&amp;lt;" becomes
    // "&lt;", not "<".
    if (auto replaced = reference_text(text.substr(amp + 1, semicolon - amp - 1))) {
      out += *replaced;
      pos = semicolon + 1;
    } else {
      // Only the "&" is passed over, since a real reference may start before that same ";". In "a
      // & b &lt; c" the first "&" stays and the second still becomes "<".
      out += '&';
      pos = amp + 1;
    }
  }
  return out;
}

Parsed parse_xml(std::string_view text, const XmlLimits& limits) {
  // The started but unclosed elements, outermost first; the last one receives text and finished
  // children.
  std::vector<XmlElement> open;
  std::optional<XmlElement> root;
  std::size_t cursor = 0;
  Allowance allowance{limits};
  for (;;) {
    if (cursor >= text.size()) {
      // The innermost open element is the one named in the error.
      if (!open.empty()) return malformed(fmt::format("<{}> is never closed", open.back().name));
      if (!root) return malformed("no root element");
      return std::move(*root);
    }
    if (text[cursor] != '<') {
      // With no further "<", `find` gives npos and `min` turns that into the end of the text.
      const auto next = std::min(text.find('<', cursor), text.size());
      add_text(open, text.substr(cursor, next - cursor), true);
      cursor = next;
      continue;
    }
    const std::size_t p = cursor;
    const std::string_view rest = text.substr(p);
    // Comments and CDATA also begin with "<!", so they must be tested before the general
    // declaration branch, which would end them at the first ">".
    if (rest.starts_with("<!--")) {
      const auto close = text.find("-->", p);
      if (close == std::string_view::npos) return malformed(xml_error_at("unclosed comment", p));
      cursor = close + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      const auto close = text.find("]]>", p);
      if (close == std::string_view::npos) return malformed(xml_error_at("unclosed CDATA", p));
      // 9 is the length of "<![CDATA[". That opening holds no "]", so `close` is at least p + 9
      // and the length can't wrap below zero.
      add_text(open, text.substr(p + 9, close - p - 9), false);
      cursor = close + 3;
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      const auto close = text.find('>', p);
      if (close == std::string_view::npos) return malformed(xml_error_at("unclosed declaration", p));
      cursor = close + 1;
    } else if (rest.starts_with("</")) {
      const auto close = text.find('>', p);
      if (close == std::string_view::npos) return malformed(xml_error_at("unclosed end tag", p));
      // White space around the name is allowed, so "</a >" closes "a".
      const std::string_view name = trim_unicode_space(text.substr(p + 2, close - p - 2));
      if (open.empty()) return malformed(xml_error_at("unexpected end tag", p));
      XmlElement element = std::move(open.back());
      // Popped before it is placed, so that `open.back()` is then its parent.
      open.pop_back();
      if (element.name != name) {
        return malformed(xml_error_at(fmt::format("</{}> closes <{}>", name, element.name), p));
      }
      // Replaces the end of the start tag, stored when the element was opened, with the end of the
      // whole element.
      element.end = close + 1;
      place(open, root, std::move(element));
      cursor = close + 1;
    } else {
      std::size_t q = p + 1;
      while (q < text.size() && !is_ascii_space(text[q]) && text[q] != '/' && text[q] != '>') ++q;
      // Reached by "<>" and by "<" followed by a space.
      if (q == p + 1) return malformed(xml_error_at("empty tag name", p));
      // Counted before the element is made: the tree never grows past the allowance, however long the text.
      if (++allowance.elements > limits.elements) {
        return std::unexpected(XmlError{xml_error_at(fmt::format("more than {} elements", limits.elements), p),
                                        XmlError::Kind::TooManyElements});
      }
      XmlElement element;
      element.name = std::string(text.substr(p + 1, q - p - 1));
      element.start = p;
      auto tag_end = VORN_TRY(read_start_tag_rest(text, p, q, element, allowance));
      // Final for a self-closing element; otherwise it stands until the end tag is read.
      element.end = tag_end.first;
      cursor = tag_end.first;
      if (tag_end.second) {
        place(open, root, std::move(element));
      } else {
        // With 1,000 elements open, one more that stays open is refused. A self-closing element
        // doesn't join the stack, so it isn't checked here.
        if (open.size() >= kMaxDepth) return malformed(xml_error_at("elements nested too deeply", p));
        open.push_back(std::move(element));
      }
    }
  }
}

// Uses its own stack rather than recursion. The references point into `element`, so the tree must
// outlive the result and stay unchanged.
std::vector<std::reference_wrapper<const XmlElement>> xml_descendants(const XmlElement& element) {
  std::vector<std::reference_wrapper<const XmlElement>> out;
  std::vector<const XmlElement*> stack;
  const auto push_children = [&](const XmlElement& e) {
    // Pushed last to first so that the first child is popped first. For a holding b, followed by
    // c, the stack starts as c, a, and the output is a, b, c.
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) stack.push_back(&*it);
  };
  push_children(element);
  while (!stack.empty()) {
    const XmlElement* next = stack.back();
    stack.pop_back();
    out.emplace_back(*next);
    push_children(*next);
  }
  return out;
}

namespace {

// The walk behind `index_xml_ids`: each track's paths met so far are kept in a set beside its list, so a track
// naming many files costs no more per file than one naming a few. The views point into the walked tree.
class IdIndexer {
 public:
  void visit(const XmlElement& element, const std::string* track) {
    // An element's own `track` takes over from the inherited one, for itself and for what lies
    // below it.
    if (const std::string* named = element.attribute("track")) track = named;
    if (element.name == "File") {
      const std::string* path = element.attribute("path");
      // `insert` reports true only for a path new to this track, so a repeat isn't listed again. A
      // file with no track around it is left out.
      if (path != nullptr && track != nullptr && seen_[*track].insert(*path).second)
        ids_.files[*track].push_back(*path);
    } else if (element.name == "Points") {
      if (const XmlElement* target = element.child("Target")) {
        if (const std::string* parameter = target->attribute("parameter")) {
          // Three children are the `Target` and two points. If a parameter has several such
          // `Points`, the last one visited decides.
          ids_.automation[*parameter] = element.children.size() >= 3;
        }
      }
    }
    // Recursive, which the nesting bound in `parse_xml` keeps shallow enough for trees it made.
    for (const auto& child : element.children) visit(child, track);
  }

  ArrangementIds ids() && { return std::move(ids_); }

 private:
  // Holds copies of the strings, so the result doesn't depend on the tree, unlike `seen_`.
  ArrangementIds ids_;
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> seen_;
};

}  // namespace

ArrangementIds index_xml_ids(const XmlElement& arrangement) {
  IdIndexer indexer;
  // No track is known at the top, so files count once an element with a `track` attribute has been
  // entered.
  indexer.visit(arrangement, nullptr);
  return std::move(indexer).ids();
}

}  // namespace vorn::formats
