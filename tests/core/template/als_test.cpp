/*
 * Builds session plans, fills them into the XML text of a Live Set, and checks what comes out.
 * Where placement, ids or colours matter the result is parsed again and read by track index, and
 * where the template's own bytes matter the raw text is compared. The sets are either literals or
 * the text from band_live_set, whose track order the fixed indices depend on. Further tests cover
 * the refusals, the gzip reading and two text helpers, and the last one writes a file and compares
 * it with the in-memory fill. No state is shared: each test makes its own plan, and those that
 * touch the disk have their own TempDir.
 */
#include "core/template/als.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/daw/als.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/live_set_template.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::templates {
namespace {

namespace fs = std::filesystem;

// The groups are deliberately interleaved, with Bass between Kick and Snare, so a fill that merely
// kept session order would not pass the placement test. Keys has two tracks and Guitars one, which
// exercises both ways of handling a group the template lacks.
daw::BuildPlan band_session() {
  daw::BuildPlan session;
  session.sample_rate = 48000;
  // More decimals than the fill writes, so the rounding shows: the placement test expects 97.123
  // in the set.
  session.tempo = 97.12345f;
  const auto item = [](std::string name, lexicon::TrackGroup group) {
    return test::session_item(name, group, 2, 0, 48000, "Samples/Imported/" + name + ".wav");
  };
  session.items = {item("Kick", lexicon::TrackGroup::Drums),  item("Bass", lexicon::TrackGroup::Bass),
                   item("Snare", lexicon::TrackGroup::Drums), item("Vox", lexicon::TrackGroup::Vocals),
                   item("Keys 1", lexicon::TrackGroup::Keys), item("Keys 2", lexicon::TrackGroup::Keys),
                   item("Gtr", lexicon::TrackGroup::Guitars)};
  return session;
}

// Reads the Value attribute of child a, or of a's child b when b is given. A missing element or
// attribute comes back as the text <missing>, so a wrong structure shows up as a failed comparison
// naming the gap instead of a null dereference.
std::string child_value(const formats::XmlElement& element, std::string_view a, std::string_view b = {}) {
  const formats::XmlElement* at = element.child(a);
  if (at && !b.empty()) at = at->child(b);
  return at && at->attribute("Value") ? *at->attribute("Value") : "<missing>";
}

// A parse failure is recorded without stopping the test, and an empty element is returned. Callers
// that follow child pointers from the result without checking them therefore rely on the text
// having parsed.
formats::XmlElement parsed(const std::string& text) {
  auto root = formats::parse_xml(text);
  // GoogleTest evaluates the streamed message only when the check fails, so error() isn't called
  // on a result that holds a value.
  EXPECT_TRUE(root.has_value()) << root.error().text;
  return root ? std::move(*root) : formats::XmlElement{};
}

TEST(AlsTemplate, PutsEachGroupIntoItsTemplateGroupAndTheRestBeforeTheReturns) {
  const std::string text = test::band_live_set();
  // The last two arguments are the folder the set will refer to and the folder the audio is read
  // from. No audio is written for this test, and the fill must succeed all the same.
  const auto filled = fill_live_set_template(band_session(), text, "/Song", "/nowhere");
  ASSERT_TRUE(filled) << core_error_message(filled.error());
  const formats::XmlElement root = parsed(*filled);
  const formats::XmlElement* tracks = root.child("LiveSet")->child("Tracks");

  // One track as it should appear in the filled set. All fields are text because they are compared
  // with raw attribute values; a group of -1 means the track stands outside any group.
  struct Row {
    std::string kind;
    std::string id;
    std::string name;
    std::string group;
  };
  // New ids follow the order of placement, not of the session: Bass is second in the session but
  // gets 102, after Kick and Snare. Group names match regardless of case, as DRUMS takes the Drums
  // tracks. Kick and Snare go behind the nested Drum Sub and its Room Mic, yet belong to group 10,
  // not 11. Keys, missing from the template, gets a group track of its own for its two tracks,
  // while the single Gtr stands alone.
  const std::vector<Row> expected = {
      {"GroupTrack", "10", "DRUMS", "-1"},    {"GroupTrack", "11", "Drum Sub", "10"},
      {"AudioTrack", "12", "Room Mic", "11"}, {"AudioTrack", "100", "Kick", "10"},
      {"AudioTrack", "101", "Snare", "10"},   {"GroupTrack", "13", "Bass", "-1"},
      {"AudioTrack", "102", "Bass", "13"},    {"GroupTrack", "14", "Vocals", "-1"},
      {"AudioTrack", "15", "Lead", "14"},     {"AudioTrack", "103", "Vox", "14"},
      {"AudioTrack", "16", "Click", "-1"},    {"GroupTrack", "104", "Keys", "-1"},
      {"AudioTrack", "105", "Keys 1", "104"}, {"AudioTrack", "106", "Keys 2", "104"},
      {"AudioTrack", "107", "Gtr", "-1"},     {"ReturnTrack", "2", "A-Reverb", "-1"},
      {"ReturnTrack", "3", "B-Delay", "-1"},
  };
  // Has to stop the test on a mismatch, since the loop and the fixed indices below would otherwise
  // read past the end of the children.
  ASSERT_EQ(tracks->children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const formats::XmlElement& t = tracks->children[i];
    EXPECT_EQ(t.name, expected[i].kind) << i;
    EXPECT_EQ(*t.attribute("Id"), expected[i].id) << i;
    EXPECT_EQ(child_value(t, "Name", "EffectiveName"), expected[i].name) << i;
    EXPECT_EQ(child_value(t, "TrackGroupId"), expected[i].group) << i;
  }
  // In a template group a track plays into the group; outside one into the main track.
  const auto out_of = [](const formats::XmlElement& t) {
    return child_value(*t.child("DeviceChain")->child("AudioOutputRouting"), "Target");
  };
  // Row 3 is Kick inside DRUMS, and row 14 is Gtr, which has no group.
  EXPECT_EQ(out_of(tracks->children[3]), "AudioOut/GroupTrack");
  EXPECT_EQ(out_of(tracks->children[14]), "AudioOut/Main");

  // Fresh ids run on from the template's NextPointeeId: six audio tracks and one group track.
  EXPECT_EQ(child_value(*root.child("LiveSet"), "NextPointeeId"), std::to_string(300 + 7 * 36 + 26));
  // Gathers the ids of automation targets, modulation targets and pointees, the kind numbered from
  // NextPointeeId. Track ids are left out, because they come from a separate sequence that starts
  // at 100 here.
  std::vector<std::string> fresh;
  // Rows 3 and 4 are the added Kick and Snare, and row 11 is the added Keys group track.
  for (std::size_t i : {3u, 4u, 11u}) {
    for (const formats::XmlElement& e : formats::xml_descendants(tracks->children[i])) {
      if (e.name == "AutomationTarget" || e.name == "Pointee" || e.name.ends_with("ModulationTarget"))
        fresh.push_back(*e.attribute("Id"));
    }
  }
  // Kick is the first new track in the list, so its first target takes the template's
  // NextPointeeId itself, 300, and not the number after it.
  EXPECT_EQ(fresh.front(), "300");
  EXPECT_EQ(
      child_value(*root.child("LiveSet")->child("MainTrack")->child("DeviceChain")->child("Mixer"), "Tempo", "Manual"),
      "97.123");

  // Two sends for two returns, three clip slots and group slots for three scenes.
  const formats::XmlElement& kick = tracks->children[3];
  EXPECT_EQ(kick.child("DeviceChain")->child("Mixer")->child("Sends")->children.size(), 2u);
  EXPECT_EQ(kick.child("DeviceChain")->child("MainSequencer")->child("ClipSlotList")->children.size(), 3u);
  EXPECT_EQ(tracks->children[11].child("Slots")->children.size(), 3u);

  // Everything of the template is still there as it was.
  const auto original = parsed(text);  // held: a range-for keeps no temporary but the last alive
  // Each original track is cut out of the source by its start and end offsets and searched for as
  // text. Unlike a comparison of parsed trees, this also catches changed whitespace, attribute
  // order or quoting.
  for (const auto& old_track : original.child("LiveSet")->child("Tracks")->children) {
    EXPECT_NE(filled->find(text.substr(old_track.start, old_track.end - old_track.start)), std::string::npos);
  }
  // From the Scenes list to the end the bytes must be identical, so the tempo and NextPointeeId
  // edits have to fall before that point.
  EXPECT_TRUE(filled->ends_with(text.substr(text.find("\t\t<Scenes>"))));
}

// Live reads a track into a group only when it stands among that group's tracks: new members must follow their
// own group's tracks even where another insertion falls on the same place.
TEST(AlsTemplate, KeepsEveryGroupsNewTracksTogetherWhereInsertionsMeet) {
  struct Row {
    std::string name;
    std::string group;
  };
  // A set, the items to add and the full track order expected afterwards. The what text labels
  // failures, since both cases run through one loop.
  struct Case {
    std::string what;
    std::string text;
    std::vector<daw::BuildItem> items;
    std::vector<Row> expected;
  };
  const auto item = [](std::string name, lexicon::TrackGroup group) {
    return test::session_item(name, group, 2, 0, 480, name + ".wav");
  };
  const std::string head = "<Ableton MinorVersion=\"12.0_12049\">\n\t<LiveSet>\n\t\t<NextPointeeId Value=\"1\" />\n";
  // In the first case Synths is the last thing inside Keys, so both groups end at the same offset.
  // Pad (group 11) must be written before Piano (group 10); the other way round, Pad would be cut
  // off from Synths by a track of the outer group. In the second case the end of Drums is also the
  // place for ungrouped tracks, so Kick has to precede Bass and Vox.
  const std::vector<Case> cases = {
      {"a nested group ends its outer group, and its part comes first in the session",
       head + "\t\t<Tracks>\n" + test::live_set_track("GroupTrack", 10, "Keys", -1) +
           test::live_set_track("GroupTrack", 11, "Synths", 10) + test::live_set_track("ReturnTrack", 2, "A", -1) +
           "\t\t</Tracks>\n\t</LiveSet>\n</Ableton>\n",
       {item("Pad", lexicon::TrackGroup::Synths), item("Piano", lexicon::TrackGroup::Keys)},
       {{"Keys", "-1"}, {"Synths", "10"}, {"Pad", "11"}, {"Piano", "10"}, {"A", "-1"}}},
      {"a set written on one line, its group last before the end of the tracks",
       "<Ableton MinorVersion=\"12.0_12049\"><LiveSet><NextPointeeId Value=\"1\" /><Tracks><GroupTrack Id=\"10\">"
       "<Name><EffectiveName Value=\"Drums\" /></Name><TrackGroupId Value=\"-1\" /></GroupTrack></Tracks></LiveSet>"
       "</Ableton>",
       {item("Kick", lexicon::TrackGroup::Drums), item("Bass", lexicon::TrackGroup::Bass),
        item("Vox", lexicon::TrackGroup::Vocals)},
       {{"Drums", "-1"}, {"Kick", "10"}, {"Bass", "-1"}, {"Vox", "-1"}}},
  };
  for (const auto& c : cases) {
    daw::BuildPlan session;
    session.sample_rate = 48000;
    session.items = c.items;
    const auto filled = fill_live_set_template(session, c.text, "/s", "/nowhere");
    ASSERT_TRUE(filled) << c.what << ": " << core_error_message(filled.error());
    const formats::XmlElement root = parsed(*filled);
    const auto& tracks = root.child("LiveSet")->child("Tracks")->children;
    // The row loop indexes expected by the position in tracks, so the sizes must agree before it
    // starts.
    ASSERT_EQ(tracks.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(child_value(tracks[i], "Name", "EffectiveName"), c.expected[i].name) << c.what << ", row " << i;
      EXPECT_EQ(child_value(tracks[i], "TrackGroupId"), c.expected[i].group) << c.what << ", row " << i;
    }
  }
}

// A set stores a colour as an index into Live's palette, so a free hex colour has to be mapped to
// a close entry. The recoloured Keys must land on the same index as the built-in strings-and-brass
// colour, and the override must reach the added group track as well as the tracks inside it.
TEST(AlsTemplate, AddedTracksTakeTheStudiosColoursInLivesPalette) {
  auto session = band_session();
  // Keys recoloured near the built-in strings-and-brass blue; the other groups keep their own.
  session.style.colours[lexicon::TrackGroup::Keys] = "#4A90FA";
  const auto filled = fill_live_set_template(session, test::band_live_set(), "/Song", "/nowhere");
  ASSERT_TRUE(filled) << core_error_message(filled.error());
  const formats::XmlElement root = parsed(*filled);
  const formats::XmlElement* tracks = root.child("LiveSet")->child("Tracks");
  const std::string blue = std::to_string(daw::live_colour_index(lexicon::TrackGroup::StringsBrass));
  const std::string gtr = std::to_string(daw::live_colour_index(lexicon::TrackGroup::Guitars));
  EXPECT_EQ(child_value(tracks->children[11], "Color"), blue);  // the Keys group track added
  EXPECT_EQ(child_value(tracks->children[12], "Color"), blue);  // Keys 1
  EXPECT_EQ(child_value(tracks->children[14], "Color"), gtr);
}

TEST(AlsTemplate, StartsIdsAboveEverythingTheTemplateHolds) {
  // first_track is the Id expected on the added track, and next_pointee the NextPointeeId expected
  // after the fill.
  struct Case {
    std::string text;
    std::string first_track;
    std::string next_pointee;
  };
  // The two placeholders take the NextPointeeId and the content of Tracks. There are no returns,
  // scenes or main track, so the fill has to cope without them.
  const std::string bare_head =
      "<Ableton MinorVersion=\"12.1\"><LiveSet><NextPointeeId Value=\"{}\" /><Tracks>{}</Tracks></LiveSet></Ableton>";
  // Without return tracks a new audio track loses its two sends, and with them four of its 36 ids.
  const std::vector<Case> cases = {
      {fmt::format(fmt::runtime(bare_head), 20000, "<AudioTrack Id=\"12\"><X Id=\"24999\" /></AudioTrack>"), "100",
       std::to_string(25000 + 32)},
      {fmt::format(fmt::runtime(bare_head), 5, "<AudioTrack Id=\"250\" />"), "251", std::to_string(251 + 32)},
      {fmt::format(fmt::runtime(bare_head), 900, ""), "100", std::to_string(900 + 32)},
      // A set without tracks, whose list Live may write as an empty element.
      {"<Ableton MinorVersion=\"12.1\"><LiveSet><NextPointeeId Value=\"900\" /><Tracks /></LiveSet></Ableton>", "100",
       std::to_string(900 + 32)},
  };
  // One track is enough: the last child of Tracks is then the added one. Track ids start at 100 or
  // one past the highest track id, so a track 250 gives 251 while a track 12 still gives 100.
  // Target ids start at the larger of NextPointeeId and one past the highest id anywhere: with
  // 20000 stated but 24999 in use, they start at 25000 and end with 25032 as the next.
  daw::BuildPlan session;
  session.items = {test::session_item("A", lexicon::TrackGroup::Fx, 2, 0, 480, "A.wav")};
  for (const auto& c : cases) {
    const auto filled = fill_live_set_template(session, c.text, "/s", "/nowhere");
    ASSERT_TRUE(filled) << core_error_message(filled.error());
    const formats::XmlElement root = parsed(*filled);
    EXPECT_EQ(*root.child("LiveSet")->child("Tracks")->children.back().attribute("Id"), c.first_track) << c.text;
    EXPECT_EQ(child_value(*root.child("LiveSet"), "NextPointeeId"), c.next_pointee) << c.text;
  }
  // No returns and no scenes: empty lists; the track goes on the closing line of `Tracks`.
  const auto filled = fill_live_set_template(session, fmt::format(fmt::runtime(bare_head), 1, ""), "/s", "/nowhere");
  ASSERT_TRUE(filled);
  // With nothing to hold, the lists keep separate start and end tags and do not collapse to a
  // self-closing element.
  EXPECT_NE(filled->find("<Sends>\n\t\t\t\t\t\t</Sends>"), std::string::npos);
  EXPECT_NE(filled->find("<ClipSlotList>\n\t\t\t\t\t\t</ClipSlotList>"), std::string::npos);
  // The inserted text ends in a carriage return and line feed whatever line ends the template
  // uses, and the template's closing tags follow untouched.
  EXPECT_TRUE(filled->ends_with("</AudioTrack>\r\n</Tracks></LiveSet></Ableton>"));

  // An empty `Tracks` element is opened up, its end tag on a line of its own indented like the element.
  const auto opened = fill_live_set_template(
      session,
      "<Ableton MinorVersion=\"12.0_12049\">\n\t<LiveSet>\n\t\t<NextPointeeId Value=\"1\" />\n\t\t<Tracks/>\n"
      "\t\t<Scenes />\n\t</LiveSet>\n</Ableton>\n",
      "/s", "/nowhere");
  ASSERT_TRUE(opened) << core_error_message(opened.error());
  // The added track starts directly on the line after the opened tag, one tab deeper than Tracks,
  // with no blank line between them.
  EXPECT_NE(opened->find("\t\t<Tracks>\n\t\t\t<AudioTrack Id=\"100\">"), std::string::npos);
  EXPECT_TRUE(opened->ends_with("</AudioTrack>\r\n\t\t</Tracks>\n\t\t<Scenes />\n\t</LiveSet>\n</Ableton>\n"))
      << *opened;
}

TEST(AlsTemplate, WithoutAudioOnlyTheNextIdAndTempoChange) {
  daw::BuildPlan session;
  // Below the lowest tempo the fill writes, so 10 comes out as 20.
  session.tempo = 10;
  const std::string text = test::band_live_set("77");
  const auto filled = fill_live_set_template(session, text, "/s", "/nowhere");
  ASSERT_TRUE(filled);
  std::string expected = text;
  // NextPointeeId is corrected even when no track is added: 77 is lower than ids already in the
  // set, so it moves up to 251. The replace count is the length of the old text, 4 for 77 with its
  // quotes.
  expected.replace(expected.find("\"77\""), 4, "\"251\"");
  expected.replace(expected.find("<Manual Value=\"128\" />"), 22, "<Manual Value=\"20\" />");
  // Comparing the whole text shows that nothing besides these two values was touched.
  EXPECT_EQ(*filled, expected);

  session.tempo.reset();  // no tempo: the template keeps its own
  expected.replace(expected.find("<Manual Value=\"20\" />"), 21, "<Manual Value=\"128\" />");
  EXPECT_EQ(*fill_live_set_template(session, text, "/s", "/nowhere"), expected);
}

TEST(AlsTemplate, RefusesWhatIsntALive12Set) {
  // A set that must be turned away and the exact message shown for it.
  struct Case {
    std::string text;
    std::string message;
  };
  // Starts with the closing bracket of the Ableton tag, so each case can choose its own
  // attributes, or none. The rest is a set that would otherwise pass, which leaves the version as
  // the sole reason for refusal.
  const std::string tail = "><LiveSet><NextPointeeId Value=\"1\" /><Tracks></Tracks></LiveSet></Ableton>";
  const std::string refused = "That template isn't a Live Set Vorn can use ({}).";
  const std::string version =
      "That template was saved by Live {}. Open it in Live 12 and save it again, then choose it here.";
  // Newer versions are refused like older ones: 13.0 gives Live 13. A missing MinorVersion, or one
  // without a number ahead of the dot such as .5, is reported as before 12. The remaining cases go
  // from a wrong root element, through a missing LiveSet and a missing Tracks, to text that breaks
  // off before its end tags.
  const std::vector<Case> cases = {
      {"<Ableton MinorVersion=\"11.0_433\"" + tail, fmt::format(fmt::runtime(version), "11")},
      {"<Ableton MinorVersion=\"13.0\"" + tail, fmt::format(fmt::runtime(version), "13")},
      {"<Ableton" + tail, fmt::format(fmt::runtime(version), "before 12")},
      {"<Ableton MinorVersion=\".5\"" + tail, fmt::format(fmt::runtime(version), "before 12")},
      {"<Project MinorVersion=\"12.0\"><LiveSet /></Project>",
       fmt::format(fmt::runtime(refused), "it isn't a saved Live Set")},
      {"<Ableton MinorVersion=\"12.0\"><Live/></Ableton>", fmt::format(fmt::runtime(refused), "no LiveSet")},
      {"<Ableton MinorVersion=\"12.0\"><LiveSet/></Ableton>", fmt::format(fmt::runtime(refused), "no Tracks")},
      {"<Ableton MinorVersion=\"12.0\"><LiveSet>", fmt::format(fmt::runtime(refused), "its contents don't read")},
  };
  for (const auto& c : cases) {
    const auto targets = live_set_template_targets(c.text);
    ASSERT_FALSE(targets) << c.text;
    EXPECT_EQ(core_error_message(targets.error()), c.message);
  }
  // Planning passes a set without NextPointeeId; the build refuses it.
  const std::string unnumbered =
      "<Ableton MinorVersion=\"12.0_12049\"><LiveSet><Tracks>"
      "<GroupTrack Id=\"1\"><Name><UserName Value=\"Drums\" /></Name></GroupTrack>"
      "</Tracks></LiveSet></Ableton>";
  // The group has just a UserName and no EffectiveName, so its name must be taken from there.
  EXPECT_EQ(live_set_template_targets(unnumbered).value(), (std::vector<TemplateTarget>{{"Drums", true}}));
  // Even an empty plan is refused, because the fill needs a starting number before it knows
  // whether tracks will be added.
  const auto filled = fill_live_set_template(daw::BuildPlan{}, unnumbered, "/s", "/nowhere");
  ASSERT_FALSE(filled);
  EXPECT_EQ(core_error_message(filled.error()), fmt::format(fmt::runtime(refused), "no NextPointeeId"));
}

TEST(AlsTemplate, ReadsOnlyWholeGzipStreamsOfBoundedSize) {
  test::TempDir dir;
  const std::string refused = "That template isn't a Live Set Vorn can use (it isn't a saved Live Set).";
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::string packed = test::gzip(test::band_live_set());
  // In turn: text that was never compressed, a gzip stream cut in half, a complete stream whose
  // content has a lone 0xE9 byte and so isn't valid UTF-8, and one that unpacks to 268435457
  // bytes, a single byte over the 256 MiB limit.
  const std::vector<Case> cases = {
      {"plain.als", test::band_live_set(), refused},
      {"cut.als", packed.substr(0, packed.size() / 2), refused},
      {"latin1.als", test::gzip("<Ableton Creator=\"\xe9\" />"), refused},
      {"bomb.als", test::gzip(std::string((256u << 20) + 1, ' '), 1),
       "That template isn't a Live Set Vorn can use (it unpacks to more than 256 MiB)."},
  };
  for (const auto& c : cases) {
    const auto text = read_live_set_text(dir.write(c.name, c.bytes));
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(core_error_message(text.error()), c.message) << c.name;
  }
  EXPECT_EQ(read_live_set_text(dir.write("good.als", packed)).value(), test::band_live_set());
  // A file that can't be opened is an Io error and not a refused template, so the two can be told
  // apart.
  const auto missing = read_live_set_text(dir / "gone.als");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

// Gives the start of the line when only tabs and spaces stand between it and pos, and otherwise
// pos itself. In the second text the line starts at 2: from 4 the skipped characters are a space
// and a tab, so the answer is 2, but from 5 the letter b is in the way and the answer stays 5. The
// start of the text counts as a line start.
TEST(AlsTemplate, FindsTheStartOfABlankLine) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::size_t start;
  };
  for (const auto& c : std::vector<Case>{{"a\n\t\t<X", 3, 2},
                                         {"a\n \tb<X", 4, 2},
                                         {"a\n \tb<X", 5, 5},
                                         {"\t<X", 1, 0},
                                         {"<X", 0, 0},
                                         {"a\n<X", 2, 2}}) {
    EXPECT_EQ(line_start_if_blank(c.text, c.pos), c.start) << c.text;
  }
}

// Fits a track for one return and two scenes. Old entries are discarded, not added to, and a
// self-closing list such as ClipSlotList is left alone.
TEST(AlsTemplate, FittingSizesEveryListWithAnEndTag) {
  // Passed by reference and moved on as ids are used. The one send takes two, 40 for its
  // AutomationTarget and 41 for its ModulationTarget, leaving 42; the group slots are numbered
  // from 0 and take none.
  std::uint64_t counter = 40;
  const std::string track =
      "\t\t\t<T>\n\t\t\t\t<Sends>\n\t\t\t\t\t<Old />\n\t\t\t\t</Sends>\n\t\t\t\t<ClipSlotList />\n"
      "\t\t\t\t<Slots>\n\t\t\t\t</Slots>\n\t\t\t</T>\n";
  const std::string fitted = fit_track_text(track, 1, 2, counter);
  EXPECT_EQ(fitted.find("<Old />"), std::string::npos);
  EXPECT_NE(fitted.find("\t\t\t\t<Sends>\n\t\t\t\t\t<TrackSendHolder Id=\"0\">\n\t\t\t\t\t\t<Send>\n"),
            std::string::npos);
  EXPECT_NE(fitted.find("<AutomationTarget Id=\"40\">"), std::string::npos);
  EXPECT_NE(fitted.find("<ModulationTarget Id=\"41\">"), std::string::npos);
  EXPECT_EQ(counter, 42u);
  EXPECT_NE(fitted.find("\t\t\t\t<ClipSlotList />\n"), std::string::npos);
  EXPECT_NE(fitted.find("\t\t\t\t<Slots>\n\t\t\t\t\t<GroupTrackSlot Id=\"0\">\n\t\t\t\t\t\t<LomId Value=\"0\" />\n"
                        "\t\t\t\t\t</GroupTrackSlot>\n\t\t\t\t\t<GroupTrackSlot Id=\"1\">"),
            std::string::npos);
}

TEST(AlsTemplate, WritesTheFilledSetGzipped) {
  test::TempDir dir;
  const fs::path template_path = dir.write("Band.als", test::gzip(test::band_live_set()));
  fs::create_directories(dir / "Out" / "Samples" / "Imported");
  // Five bytes, so the size recorded in the set can be recognised. The other tracks of the session
  // get no file, and writing must still succeed.
  dir.write("Out/Samples/Imported/Kick.wav", "12345");
  const fs::path path = dir / "Out" / "Song.als";
  // The set is written to Out but refers to its audio under Final, which doesn't exist yet. Sizes
  // therefore have to be read next to the output file, not at the place the set names.
  ASSERT_TRUE(write_als_from_template(band_session(), template_path, dir / "Final", path));
  const std::string text = test::gunzip(test::slurp(path));
  EXPECT_EQ(text, fill_live_set_template(band_session(), test::band_live_set(), dir / "Final", dir / "Out").value());
  EXPECT_NE(text.find("<OriginalFileSize Value=\"5\" />"), std::string::npos);
  // The template is only read. Packing the same text again must give the bytes still on disk,
  // which relies on the gzip helper giving the same output for the same input.
  EXPECT_EQ(test::slurp(template_path), test::gzip(test::band_live_set()));
}

}  // namespace
}  // namespace vorn::templates
