/*
 * Checks how a BuildPlan becomes FCPXML text and how that text reaches the disk. The session from
 * fcp_session() and the expected document form a pair, shared by the exact comparison and the file
 * test, while other tests build small plans by hand to isolate one rule. Those are checked by
 * searching the text for fragments, so attribute order and spacing matter as much as the values.
 * The disk is touched in the last test alone, through write_fcpxml.
 */
#include "core/daw/fcpxml.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/formats/xml.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::daw {
namespace {

namespace fs = std::filesystem;

// Times are sample counts over the session rate: Bass starts at 1.5 s, and 1.5 x 48000 gives
// 72000/48000s. Its 96000 samples then end at 168000, which is the length of the sequence and of
// the gap. Zero is written as a plain 0s. The first clip refers to asset a1 on lane -1, the second
// to a2 on lane -2, and so on. The raw string starts right at the XML declaration and ends with a
// newline, and the exact comparison depends on both.
constexpr std::string_view kSmallSessionFcpxml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.8">
  <resources>
    <format id="r0" name="FFVideoFormat1080p25" frameDuration="1/25s" width="1920" height="1080"/>
    <asset id="a1" name="Kick" src="file:///music/Song%20%28Vorn%20Audio%29/Audio/Kick.wav" start="0s" duration="96000/48000s" hasAudio="1" audioSources="1" audioChannels="1" audioRate="48000"/>
    <asset id="a2" name="Snare" src="file:///music/Song%20%28Vorn%20Audio%29/Audio/Snare.wav" start="0s" duration="96000/48000s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000"/>
    <asset id="a3" name="Bass" src="file:///music/Song%20%28Vorn%20Audio%29/Audio/Bass.wav" start="0s" duration="96000/48000s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000"/>
    <asset id="a4" name="Lead &quot;Vox&quot;" src="file:///music/Song%20%28Vorn%20Audio%29/Audio/Lead%20Vox.wav" start="0s" duration="84000/48000s" hasAudio="1" audioSources="1" audioChannels="1" audioRate="48000"/>
    <asset id="a5" name="Mix.Final" src="file:///music/Song%20%28Vorn%20Audio%29/Audio/Mix.Final.wav" start="0s" duration="168000/48000s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000"/>
  </resources>
  <library>
    <event name="Vorn">
      <project name="Song">
        <sequence format="r0" duration="168000/48000s" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">
          <spine>
            <gap name="Gap" offset="0s" start="0s" duration="168000/48000s">
              <asset-clip ref="a1" lane="-1" offset="0s" name="Kick" start="0s" duration="96000/48000s" audioRole="music.Kick"/>
              <asset-clip ref="a2" lane="-2" offset="0s" name="Snare" start="0s" duration="96000/48000s" audioRole="music.Snare"/>
              <asset-clip ref="a3" lane="-3" offset="72000/48000s" name="Bass" start="0s" duration="96000/48000s" audioRole="music.Bass"/>
              <asset-clip ref="a4" lane="-4" offset="12000/48000s" name="Lead &quot;Vox&quot;" start="0s" duration="84000/48000s" audioRole="music.Lead &quot;Vox&quot;"/>
              <asset-clip ref="a5" lane="-5" offset="0s" name="Mix.Final" start="0s" duration="168000/48000s" audioRole="music.Mix-Final"/>
            </gap>
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
)";

// Both extensions have to be stripped for the project to be named Song, as the expected document
// has it.
BuildPlan fcp_session() {
  auto session = test::small_session();
  session.session = SessionKind::Fcpxml;
  session.session_file = "Song.fcpxml.fcpxml";
  return session;
}

// Compares the complete text, so a change in indentation, attribute order or the final newline
// fails here even where the XML would still mean the same.
TEST(FcpxmlWriter, WritesTheSmallSessionLineForLine) {
  EXPECT_EQ(fcpxml_text(fcp_session(), "/music/Song (Vorn Audio)"), kSmallSessionFcpxml);
}

TEST(FcpxmlWriter, DocumentParsesWithEveryClipOnItsOwnLane) {
  const auto root = formats::parse_xml(fcpxml_text(fcp_session(), "/music/Song (Vorn Audio)"));
  ASSERT_TRUE(root.has_value()) << root.error().text;
  const auto* gap =
      root->child("library")->child("event")->child("project")->child("sequence")->child("spine")->child("gap");
  ASSERT_NE(gap, nullptr);
  // The video and MIDI parts of the small session get no element here, which leaves the five audio
  // clips. Stopping on a wrong count also keeps children[3] in range below.
  ASSERT_EQ(gap->children.size(), 5u);
  // Parsing undoes the escaping, so the name is compared with real quote marks.
  EXPECT_EQ(*gap->children[3].attribute("name"), "Lead \"Vox\"");
  EXPECT_EQ(*gap->children[3].attribute("lane"), "-4");
}

// With no items there is no clip end to measure, so the sequence and the gap are held at one
// sample, 1/22050 s, instead of zero.
TEST(FcpxmlWriter, EmptySessionLastsOneSample) {
  BuildPlan session;
  session.sample_rate = 22050;
  const auto text = fcpxml_text(session, "/out");
  EXPECT_EQ(text.find("<asset "), std::string::npos);
  EXPECT_EQ(text.find("<asset-clip"), std::string::npos);
  EXPECT_NE(text.find("<project name=\"Vorn session\">"), std::string::npos);
  EXPECT_NE(
      text.find("duration=\"1/22050s\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">"),
      std::string::npos);
  EXPECT_NE(text.find("<gap name=\"Gap\" offset=\"0s\" start=\"0s\" duration=\"1/22050s\">"), std::string::npos);
}

TEST(FcpxmlWriter, SequenceRateTextByRate) {
  // The last two rates have no short text of their own and fall back to 48k.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {32000, "32k"},     {44100, "44.1k"}, {48000, "48k"}, {88200, "88.2k"}, {96000, "96k"},
      {176400, "176.4k"}, {192000, "192k"}, {22050, "48k"}, {384000, "48k"}};
  for (const auto& [rate, text] : cases) {
    BuildPlan session;
    session.sample_rate = rate;
    session.items = {test::session_item("T", lexicon::TrackGroup::Keys, 2, 0, 10, "Audio/T.wav")};
    const auto document = fcpxml_text(session, "/out");
    // The endings tell two attributes of the same name apart: audioRate closes the sequence's
    // opening tag here, and the self-closing asset tag in the next check. The asset keeps the
    // exact rate, so 384000 appears there although the sequence says 48k.
    EXPECT_NE(document.find("audioLayout=\"stereo\" audioRate=\"" + text + "\">"), std::string::npos) << rate;
    EXPECT_NE(document.find("audioRate=\"" + std::to_string(rate) + "\"/>"), std::string::npos) << rate;
  }
}

TEST(FcpxmlWriter, RolesAndUrlsOfAwkwardNames) {
  struct Case {
    std::string name;
    std::string file;
    std::string role;
    std::string src;
  };
  // The role is made from the name, the URL from the file path. A blank name becomes Track, and a
  // dot becomes a hyphen because a dot already separates the role from its subrole. In the URL,
  // UTF-8 bytes are percent-encoded one by one, so ø gives %C3%B8, while dots, tildes and slashes
  // stay.
  const std::vector<Case> cases = {
      {"   ", "Audio/   .wav", "music.Track", "file:///out/Audio/%20%20%20.wav"},
      {"Kick & Snare", "Audio/Kick & Snare.wav", "music.Kick &amp; Snare", "file:///out/Audio/Kick%20%26%20Snare.wav"},
      {"Lead.Vox", "Audio/Lead.Vox.wav", "music.Lead-Vox", "file:///out/Audio/Lead.Vox.wav"},
      {"Bjørk [take~1]", "Audio/Bjørk [take~1].wav", "music.Bjørk [take~1]",
       "file:///out/Audio/Bj%C3%B8rk%20%5Btake~1%5D.wav"},
  };
  for (const auto& c : cases) {
    BuildPlan session;
    session.items = {test::session_item(c.name, lexicon::TrackGroup::Keys, 2, 0, 10, c.file)};
    const auto text = fcpxml_text(session, "/out");
    EXPECT_NE(text.find("audioRole=\"" + c.role + "\"/>"), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find("src=\"" + c.src + "\""), std::string::npos) << c.name << "\n" << text;
  }
}

TEST(FcpxmlWriter, ClipTimesAreSampleCounts) {
  BuildPlan session;
  // A starts at 1.5 s and ends at sample 72000 + 96000 = 168000, which sets the sequence length. B
  // is empty and gets 0s. C starts before zero, so its offset is held at 0s while its 48 samples
  // are kept.
  session.items = {test::session_item("A", lexicon::TrackGroup::Keys, 2, 1.5, 96000, "Audio/A.wav"),
                   test::session_item("B", lexicon::TrackGroup::Keys, 2, 0, 0, "Audio/B.wav"),
                   test::session_item("C", lexicon::TrackGroup::Keys, 2, -2, 48, "Audio/C.wav")};
  const auto text = fcpxml_text(session, "/out");
  EXPECT_NE(text.find("offset=\"72000/48000s\" name=\"A\" start=\"0s\" duration=\"96000/48000s\""), std::string::npos);
  EXPECT_NE(text.find("offset=\"0s\" name=\"B\" start=\"0s\" duration=\"0s\""), std::string::npos);
  EXPECT_NE(text.find("offset=\"0s\" name=\"C\" start=\"0s\" duration=\"48/48000s\""), std::string::npos);
  EXPECT_NE(text.find("<sequence format=\"r0\" duration=\"168000/48000s\""), std::string::npos);
}

TEST(FcpxmlWriter, WritesTheFileAndReportsOneItCantCreate) {
  test::TempDir dir;
  const auto session = fcp_session();
  ASSERT_TRUE(write_fcpxml(session, "/music/Song (Vorn Audio)", dir / "Song.fcpxml").has_value());
  EXPECT_EQ(test::slurp(dir / "Song.fcpxml"), kSmallSessionFcpxml);
  // The parent folder was never made, so the writer has to return an error that carries the path
  // it was given.
  const auto refused = write_fcpxml(session, "/music", dir / "nowhere" / "Song.fcpxml");
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().is<error::Io>());
  EXPECT_EQ(refused.error().as<error::Io>()->path, dir / "nowhere" / "Song.fcpxml");
}

}  // namespace
}  // namespace vorn::daw
