// The tracks of a check report and the kinds of its spans, as the page sends them back with a report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::delivery {
namespace {

// Turns success and failure into one string, so that a single table can hold accepted and refused
// inputs. The text must be well-formed JSON, because nlohmann's parse throws on anything else
// before read_tree runs; only the shape of the tree is tested here.
std::string refusal_of_tracks(const std::string& text) {
  auto read = json::read_tree<std::vector<TrackVersions>>(nlohmann::json::parse(text));
  return read ? "(read)" : read.error().text();
}

// By position the order is track, trackKey, found, missing, stems, and the array must hold exactly
// five elements: four or six are refused, each with its own message. By key, an unknown name such
// as `extra` is skipped, but all five fields must be there. When several are absent the first in
// that order is named, so an object without track and trackKey reports just `track`.
TEST(TrackVersionsJson, TracksAreReadByKeyOrPositionAndRefusedWithTheFirstFault) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"([])", "(read)"},
      {R"([{"track":"A","trackKey":"a","found":[],"missing":[],"stems":[]}])", "(read)"},
      {R"([{"track":"A","trackKey":"a","found":[],"missing":[],"stems":[],"extra":{"x":1}}])", "(read)"},
      {R"([["A","a",[],["cut60"],["Stems/A bass.wav"]]])", "(read)"},
      {R"([{"track":"A","trackKey":"a","found":[],"missing":[]}])", "missing field `stems`"},
      {R"([{"found":[],"missing":[],"stems":[]}])", "missing field `track`"},
      {R"([["A","a",[],[]]])", "invalid length 4, expected struct TrackVersions with 5 elements"},
      {R"([["A","a",[],[],[],[]]])", "invalid length 6, expected fewer elements in array"},
      {R"([{"track":null,"trackKey":"a","found":[],"missing":[],"stems":[]}])",
       "invalid type: null, expected a string"},
      {R"([{"track":"A","trackKey":"a","found":null,"missing":[],"stems":[]}])",
       "invalid type: null, expected a sequence"},
      {R"([{"track":"A","trackKey":"a","found":[],"missing":[],"stems":[3]}])",
       "invalid type: integer `3`, expected a string"},
      {R"([5])", "invalid type: integer `5`, expected struct TrackVersions"},
      {R"({"track":"A"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of_tracks(c.text), c.message) << c.text;
}

// A key given twice is caught where the text is read, as it is where text is parsed into a tree.
TEST(TrackVersionsJson, AKeyGivenTwiceInTheTextIsRefused) {
  // This needs read_text, because nlohmann's own parse keeps one value for a repeated key, which
  // would leave no duplicate to find in the finished tree.
  auto read = json::read_text<std::vector<TrackVersions>>(
      R"([{"track":"A","track":"B","trackKey":"a","found":[],"missing":[],"stems":[]}])");
  ASSERT_FALSE(read.has_value());
  // Compares the start alone, so the message may go on after the field name.
  EXPECT_TRUE(read.error().text().starts_with("duplicate field `track`")) << read.error().text();
}

TEST(TrackVersionsJson, AMissingVersionNamedTwiceIsKeptTwice) {
  auto read = json::read_tree<std::vector<TrackVersions>>(
      nlohmann::json::parse(R"([{"track":"A","trackKey":"a","found":[],"missing":["cut60","cut60"],"stems":[]}])"));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  ASSERT_EQ(read->size(), 1u);
  // The list keeps repeats as given, so two "cut60" entries give two Cut60 values; code that uses
  // it can't assume that the kinds are distinct.
  EXPECT_EQ(read->front().missing, (std::vector<VersionKind>{VersionKind::Cut60, VersionKind::Cut60}));
  EXPECT_TRUE(read->front().stems.empty());
}

TEST(TrackVersionsJson, ASpanKindIsReadByItsExactNameOrASingleKeyMap) {
  // The fallback is a different kind from the expected one, so a failed read shows up as a
  // mismatch instead of passing unnoticed.
  EXPECT_EQ(json::read_tree<SpanKind>(nlohmann::json("truePeakOver")).value_or(SpanKind::Clipping),
            SpanKind::TruePeakOver);
  // In the map form the single key names the kind and its value is null.
  EXPECT_EQ(json::read_tree<SpanKind>(nlohmann::json::parse(R"({"longPause":null})")).value_or(SpanKind::Clipping),
            SpanKind::LongPause);
  // Names are case-sensitive: a capital first letter is enough to make the kind unknown, and the
  // error then lists the accepted names in a fixed order.
  auto capital = json::read_tree<SpanKind>(nlohmann::json("TruePeakOver"));
  ASSERT_FALSE(capital.has_value());
  EXPECT_EQ(capital.error().text(),
            "unknown variant `TruePeakOver`, expected one of `clipping`, `truePeakOver`, `shortTermOver`, "
            "`outOfPhase`, `digitalSilence`, `longPause`");
}

}  // namespace
}  // namespace vorn::delivery
