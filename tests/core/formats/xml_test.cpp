/*
 * Checks the XML reader and the helpers built on its tree. parse_xml gives a root element with
 * attributes, children, direct text and a byte range into the source, or an error with a kind and
 * mostly a byte position. The later tests pass such trees to xml_descendants and index_xml_ids,
 * while decode_xml_entities is tried on plain strings. Strictness is uneven on purpose of the
 * expectations: several odd forms must read, while broken structure, deep nesting and sizes past
 * the limits must be refused.
 */
#include "core/formats/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vorn::formats {
namespace {

// On a refusal the test fails with the source and the error, and an empty element comes back so
// that later checks still run.
XmlElement parsed(std::string_view text) {
  auto root = parse_xml(text);
  EXPECT_TRUE(root.has_value()) << text << ": " << (root ? "" : root.error().text);
  return root.value_or(XmlElement{});
}

// The list refers to elements inside a tree, so the root must outlive it.
std::vector<std::string> names(const std::vector<std::reference_wrapper<const XmlElement>>& elements) {
  std::vector<std::string> out;
  for (const XmlElement& e : elements) out.push_back(e.name);
  return out;
}

TEST(XmlReader, ReadsElementsWithTheirByteRanges) {
  const auto empty = parsed("<a/>");
  EXPECT_EQ(empty.name, "a");
  EXPECT_TRUE(empty.attributes.empty());
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.start, 0u);
  // The end is one past the last byte, so end - start is the element's length in the source.
  EXPECT_EQ(empty.end, 4u);

  const std::string text = R"(<?xml version="1.0"?><!-- c --><P v="1"><T id='t1' name="a &amp; b"><C/></T></P>)";
  const auto project = parsed(text);
  EXPECT_EQ(project.name, "P");
  ASSERT_EQ(project.children.size(), 1u);
  const auto& track = project.children[0];
  EXPECT_EQ(track.attributes, (std::vector<std::pair<std::string, std::string>>{{"id", "t1"}, {"name", "a & b"}}));
  // The range points at the raw source, with its original quotes and undecoded &amp;, whereas the
  // attribute above holds the decoded value.
  EXPECT_EQ(text.substr(track.start, track.end - track.start), R"(<T id='t1' name="a &amp; b"><C/></T>)");
  // The root's range starts at its own tag, leaving out the declaration and the comment before it.
  EXPECT_EQ(text.substr(project.start, project.end - project.start), text.substr(text.find("<P")));
}

TEST(XmlReader, KeepsTextDirectlyInsideAnElement) {
  const auto mixed = parsed("<a>x<b>inner</b>y</a>");
  // The pieces around a child are joined without a gap, and the child's own text stays with the
  // child.
  EXPECT_EQ(mixed.text, "xy");
  ASSERT_EQ(mixed.children.size(), 1u);
  EXPECT_EQ(mixed.children[0].text, "inner");
  EXPECT_EQ(parsed("  <a> 1 </a>  ").text, " 1 ");
  // Inside CDATA neither entities nor tags are interpreted.
  EXPECT_EQ(parsed("<a><![CDATA[&amp;<b>]]></a>").text, "&amp;<b>");
}

TEST(XmlReader, TakesTheLastTopLevelElementAsRoot) {
  // A second top-level element replaces the first and isn't an error.
  EXPECT_EQ(parsed("<a/><b/>").name, "b");
  // The > that ends the ENTITY declaration must not be taken for the end of the DOCTYPE.
  EXPECT_EQ(parsed("<!DOCTYPE r [<!ENTITY x 'y'>]><r/>").name, "r");
  // The two dashes of <!--> both open and close the comment, so the element after it is still
  // seen.
  EXPECT_EQ(parsed("<!--><r/>").name, "r");
}

TEST(XmlReader, KeepsRepeatedAndEmptyAttributeNames) {
  // Attributes are an ordered list of pairs, so a repeated name keeps both values. No space is
  // needed between one value and the next name.
  EXPECT_EQ(parsed("<a b='1'c='2' c='3'/>").attributes,
            (std::vector<std::pair<std::string, std::string>>{{"b", "1"}, {"c", "2"}, {"c", "3"}}));
  EXPECT_EQ(parsed("<a ='x'/>").attributes, (std::vector<std::pair<std::string, std::string>>{{"", "x"}}));
  EXPECT_EQ(parsed("<a></a >").name, "a");
}

TEST(XmlReader, RefusesBrokenDocumentsWithThePlace) {
  // Positions count from 0 and point at the piece that is wrong: the end tag in <a><b></a> starts
  // at byte 6, and the value in <a b=c> at byte 5. Constructs cut off by the end of the text
  // report where they began, except an open attribute value, which reports the byte after its
  // quote.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no root element"},
      {"<?xml version='1.0'?><!-- only a comment -->", "no root element"},
      {"<a>", "<a> is never closed"},
      {"<a><b></a>", "</a> closes <b> at byte 6"},
      {"</a>", "unexpected end tag at byte 0"},
      {"<a b>", "attribute without a value at byte 3"},
      {"<a b=c>", "unquoted attribute at byte 5"},
      {"<a b='x>", "unclosed attribute at byte 6"},
      {"<a/ >", "bad self-closing tag at byte 2"},
      {"< a>", "empty tag name at byte 0"},
      {"<a b=", "unclosed start tag at byte 0"},
      {"<a><!-- open", "unclosed comment at byte 3"},
      {"<a><![CDATA[ open", "unclosed CDATA at byte 3"},
      {"<a><?pi ", "unclosed declaration at byte 3"},
      {"<a></a", "unclosed end tag at byte 3"},
  };
  for (const auto& [text, error] : cases) {
    const auto root = parse_xml(text);
    ASSERT_FALSE(root.has_value()) << text;
    EXPECT_EQ(root.error().text, error) << text;
    EXPECT_EQ(root.error().kind, XmlError::Kind::Malformed) << text;
  }
}

TEST(XmlReader, RefusesNestingTooDeepForTheStack) {
  std::string deep;
  // The limit is 1000 levels. The 1001st tag starts after 1000 tags of three bytes, at byte 3000,
  // and must be refused there, before the missing end tags could be reported.
  for (int i = 0; i < 1001; ++i) deep += "<a>";
  const auto root = parse_xml(deep);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().text, "elements nested too deeply at byte 3000");
  std::string fine;
  for (int i = 0; i < 1000; ++i) fine += "<a>";
  for (int i = 0; i < 1000; ++i) fine += "</a>";
  EXPECT_TRUE(parse_xml(fine).has_value());
}

TEST(XmlReader, StopsAtTheFirstElementOrAttributePastTheAllowance) {
  // The reading ends where the first element or attribute past the allowance starts, before it is kept: a
  // document of millions costs no more memory than the allowance, and nothing after that place (here a broken
  // tail) is looked at.
  const XmlLimits limits{.elements = 10, .attributes = 20};
  struct Case {
    std::string what;
    std::string text;
    std::string error;  // empty: reads
    // Only compared when an error is expected, so the cases that read carry a filler value.
    XmlError::Kind kind;
  };
  // Together with <r> these make exactly ten elements. The eleventh would start at 3 + 9 * 4 =
  // byte 39.
  const std::string nine_a = "<a/><a/><a/><a/><a/><a/><a/><a/><a/>";
  const std::string twenty =
      "<a b='1' c='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9' k='10'/>"
      "<a b='1' c='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9' k='10'/>";
  // The twenty-first attribute is x, which starts after <r>, the two full elements and the three
  // bytes of "<a ", hence 3 + size + 3. Only four elements are opened by then, so the element
  // limit can't be what stops it.
  const std::vector<Case> cases = {
      {"ten elements", "<r>" + nine_a + "</r>", "", XmlError::Kind::Malformed},
      {"eleven elements", "<r>" + nine_a + "<a/><a/><b>", "more than 10 elements at byte 39",
       XmlError::Kind::TooManyElements},
      {"twenty attributes", "<r>" + twenty + "</r>", "", XmlError::Kind::Malformed},
      {"twenty-one attributes", "<r>" + twenty + "<a x='y' z='w'/><b>",
       "more than 20 attributes at byte " + std::to_string(3 + twenty.size() + 3), XmlError::Kind::TooManyAttributes},
  };
  for (const auto& c : cases) {
    const auto root = parse_xml(c.text, limits);
    if (c.error.empty()) {
      EXPECT_TRUE(root.has_value()) << c.what << ": " << (root ? "" : root.error().text);
      continue;
    }
    ASSERT_FALSE(root.has_value()) << c.what;
    EXPECT_EQ(root.error().text, c.error) << c.what;
    EXPECT_EQ(root.error().kind, c.kind) << c.what;
  }
}

TEST(XmlReader, NeverExpandsEntitiesADocumentDeclares) {
  // A template is a stranger's file: its declarations are skipped, never obeyed, so nothing can grow or reach
  // outside the text.
  const std::string text = R"(<?xml version="1.0"?>
<!DOCTYPE r [
  <!ENTITY a "aaaaaaaaaa">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY file SYSTEM "file:///etc/passwd">
]>
<r name="&b;">&b; &file; &amp;</r>)";
  const auto root = parsed(text);
  EXPECT_EQ(root.name, "r");
  // A reference to a declared entity stays as written in attributes and in text; just the
  // predefined &amp; is decoded.
  EXPECT_EQ(root.attributes, (std::vector<std::pair<std::string, std::string>>{{"name", "&b;"}}));
  EXPECT_EQ(root.text, "&b; &file; &");
  EXPECT_EQ(text.substr(root.start, root.end - root.start), R"(<r name="&b;">&b; &file; &amp;</r>)");
}

TEST(XmlEntities, DecodesThePredefinedOnesAndCharacterReferencesOnce) {
  // One pass only: &amp;lt; gives &lt; and is not decoded again to <. An upper-case X and a plus
  // sign are accepted, while unknown names, the surrogate D800 and a reference without a semicolon
  // stay as they are.
  EXPECT_EQ(decode_xml_entities("&amp;lt; &#65;&#x42;&#X43; &#+68; &nbsp; &#xD800; &bad"),
            "&lt; ABC D &nbsp; &#xD800; &bad");
  EXPECT_EQ(decode_xml_entities("&lt;&gt;&quot;&apos;"), "<>\"'");
  EXPECT_EQ(decode_xml_entities("&#x1F3B5;"), "\xF0\x9F\x8E\xB5");
  // 110000 is the first value past the Unicode range, and 4294967296 is 2 to the 32nd, which would
  // wrap to 0 in 32 bits. Both must be left alone, like references without digits.
  EXPECT_EQ(decode_xml_entities("&#x110000; &#; &#x; &#4294967296; a;b"), "&#x110000; &#; &#x; &#4294967296; a;b");
  EXPECT_EQ(decode_xml_entities("no references"), "no references");
  EXPECT_EQ(decode_xml_entities("&amp"), "&amp");
}

TEST(XmlDescendants, WalksInDocumentOrder) {
  const auto root = parsed("<r><a><b/></a><c/></r>");
  // A parent comes before its children and they before its next sibling; the starting element
  // itself is not in the list.
  EXPECT_EQ(names(xml_descendants(root)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(xml_descendants(root.children[0].children[0]).empty());
}

TEST(XmlIds, IndexesTrackFilesAndMovingAutomation) {
  const auto arrangement = parsed(R"(<Arrangement>
      <Lanes track="t1"><Clips><Clip><Audio><File path="audio/x.wav"/></Audio></Clip>
                               <Clip><Audio><File path="audio/x.wav"/></Audio></Clip></Clips></Lanes>
      <Lanes track="t2"><Clip><File path="b.wav"/></Clip><Clip track="t3"><File path="c.wav"/></Clip></Lanes>
      <File path="nobody.wav"/>
      <Points><Target parameter="p7"/><RealPoint time="0"/></Points>
      <Points><Target parameter="p8"/><RealPoint time="0"/><RealPoint time="1"/></Points>
      <Points><Target/><RealPoint/><RealPoint/></Points>
    </Arrangement>)");
  const ArrangementIds ids = index_xml_ids(arrangement);
  // A file belongs to the nearest enclosing element with a track, so c.wav goes to t3 and not t2.
  // The path used twice in t1 is listed once, and nobody.wav, with no track around it, is dropped.
  EXPECT_EQ(ids.files, (std::unordered_map<std::string, std::vector<std::string>>{
                           {"t1", {"audio/x.wav"}}, {"t2", {"b.wav"}}, {"t3", {"c.wav"}}}));
  // True needs more than one point: p7 has one, p8 two. A Target without a parameter adds no
  // entry.
  EXPECT_EQ(ids.automation, (std::unordered_map<std::string, bool>{{"p7", false}, {"p8", true}}));
}

TEST(XmlIds, IndexesATrackOfManyFilesInTimeThatGrowsWithTheirNumber) {
  // Each path is met twice; a list searched for every new path would take minutes over this many.
  constexpr int kPaths = 200'000;
  std::string text = "<Arrangement><Lanes track=\"t1\">";
  // The second round repeats the same paths, so every one of them must be recognised as already
  // listed.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kPaths; ++i) text += "<File path=\"audio/" + std::to_string(i) + ".wav\"/>";
  }
  text += "</Lanes></Arrangement>";
  const ArrangementIds ids = index_xml_ids(parsed(text));
  ASSERT_EQ(ids.files.size(), 1u);
  const auto& paths = ids.files.at("t1");
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(kPaths));
  // Paths keep the order in which they were first met. ASSERT stops at the first mismatch, which
  // spares a flood of failures.
  for (int i = 0; i < kPaths; ++i) ASSERT_EQ(paths[i], "audio/" + std::to_string(i) + ".wav");
}

}  // namespace
}  // namespace vorn::formats
