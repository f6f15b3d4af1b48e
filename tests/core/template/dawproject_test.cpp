/*
 * Fills DAWproject templates with a session's tracks and compares the resulting XML with text
 * spelled out by hand, down to spaces and line breaks. The main case uses kTemplate with session()
 * and expects filled_text(), which the packaging test uses again after a round trip through a zip.
 * Smaller templates cover missing or self-closing elements, and one test covers the two edit
 * helpers directly. Because the comparison is exact, a change to the template, the session or the
 * writer's indentation has to be carried into the expected text.
 */
#include "core/template/dawproject.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/template/load.hpp"
#include "tests/support/dawproject_checks.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::templates {
namespace {

namespace fs = std::filesystem;

// A hand-made template: a master, a drums folder with content, an empty bass folder written self-closing, a
// vocal bus, an effect return and a first arrangement lane of its own.
constexpr std::string_view kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept as it is -->
<Project version="1.0">
  <Transport>
    <Tempo id="tempo" unit="bpm" value="120.0"/>
  </Transport>
  <Structure>
    <Track id="m" name="Master"><Channel id="cmaster" role="master"/></Track>
    <Track id="d" contentType="tracks" name="Drums"><Channel id="cd" role="submix" destination="cmaster"/>
    </Track>
    <Track id="b" contentType="tracks" name="Bass"/>
    <Track id="v" contentType="audio" name="VOX"><Channel id="cv" role="submix" destination="cmaster"/></Track>
    <Track id="r" contentType="audio" name="Drum Reverb"><Channel id="cr" role="effect" destination="cmaster"/></Track>
  </Structure>
  <Arrangement id="arr">
    <Lanes id="top" timeUnit="beats">
      <Lanes id="old" track="d"/>
    </Lanes>
  </Arrangement>
</Project>
)";

// Makes a stereo item one second long, which is where the 1.000000 durations in the expected clips
// come from.
daw::BuildItem track(std::string name, lexicon::TrackGroup group) {
  daw::BuildItem item;
  // Has to come before the name is moved from on the next line, or the path would be built from a
  // moved-from string.
  item.file = "Audio/" + name + ".wav";
  item.name = std::move(name);
  item.group = group;
  item.channels = 2;
  item.length_secs = 1;
  return item;
}

daw::BuildPlan session() {
  daw::BuildPlan plan;
  plan.session = daw::SessionKind::DawProject;
  plan.session_file = "Song.dawproject";
  plan.sample_rate = 48000;
  plan.tempo = 98.5f;
  // The position here fixes the number in the new ids: Kick is 1, Vox 2, Bass 3 and Keys 6. The
  // numbers stay with the items when the tracks end up elsewhere in the structure, so Bass comes
  // out ahead of Vox as vorn_t3.
  plan.items = {track("Kick", lexicon::TrackGroup::Drums),    track("Vox", lexicon::TrackGroup::Vocals),
                track("Bass", lexicon::TrackGroup::Bass),     track("Gtr 1", lexicon::TrackGroup::Guitars),
                track("Gtr 2", lexicon::TrackGroup::Guitars), track("Keys", lexicon::TrackGroup::Keys)};
  return plan;
}

// The expected mixer channel, indented by the given prefix. The ids of its mute, pan and volume
// derive from the channel id, so they are unique as long as that is. It writes a destination
// unconditionally, so the case without a master spells out its channel itself.
std::string channel(std::string_view indent, std::string_view id, std::string_view destination,
                    std::string_view role = "regular") {
  const std::string in(indent);
  return in + "<Channel id=\"" + std::string(id) + "\" audioChannels=\"2\" destination=\"" + std::string(destination) +
         "\" role=\"" + std::string(role) + "\" solo=\"false\">\n" + in + "  <Mute id=\"" + std::string(id) +
         "_m\" value=\"false\"/>\n" + in + "  <Pan id=\"" + std::string(id) +
         "_p\" max=\"1.0\" min=\"0.0\" unit=\"normalized\" value=\"0.5000\"/>\n" + in + "  <Volume id=\"" +
         std::string(id) + "_v\" max=\"2.0\" min=\"0.0\" unit=\"linear\" value=\"1.000000\"/>\n" + in + "</Channel>\n";
}

// The filled text up to the first added track. Apart from the tempo value the template lines are
// unchanged, comment included. Kick's line starts with ten spaces: four that stood before the
// folder's end tag in the template, then six from the inserted text.
constexpr std::string_view kFilledHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept as it is -->
<Project version="1.0">
  <Transport>
    <Tempo id="tempo" unit="bpm" value="98.5"/>
  </Transport>
  <Structure>
    <Track id="m" name="Master"><Channel id="cmaster" role="master"/></Track>
    <Track id="d" contentType="tracks" name="Drums"><Channel id="cd" role="submix" destination="cmaster"/>
          <Track id="vorn_t1" contentType="audio" loaded="true" name="Kick" color="#FF5A5F">
)";

std::string filled_text() {
  std::string t(kFilledHead);
  t += channel("        ", "vorn_c1", "cd");
  // The second end tag belongs to the template's Drums folder. Its indentation now stands before
  // the inserted track, which leaves the tag at the start of the line.
  t += "      </Track>\n</Track>\n";
  // The self-closing Bass folder is opened with a line break after its start tag, and the inserted
  // text brings another, hence the blank line.
  t += "    <Track id=\"b\" contentType=\"tracks\" name=\"Bass\">\n\n";
  t += "      <Track id=\"vorn_t3\" contentType=\"audio\" loaded=\"true\" name=\"Bass\" color=\"#FF9F43\">\n";
  // The Bass folder has no channel to feed, so the track goes straight to the master, whereas Kick
  // goes to the channel of Drums.
  t += channel("        ", "vorn_c3", "cmaster");
  t += "      </Track>\n</Track>\n";
  // VOX matches the vocals but holds audio, not tracks, so it can't contain the new track. Vox is
  // placed right after it as a sibling and reaches it by routing to cv.
  t += "    <Track id=\"v\" contentType=\"audio\" name=\"VOX\"><Channel id=\"cv\" role=\"submix\" "
       "destination=\"cmaster\"/></Track>\n";
  t += "      <Track id=\"vorn_t2\" contentType=\"audio\" loaded=\"true\" name=\"Vox\" color=\"#9B6BFF\">\n";
  t += channel("        ", "vorn_c2", "cv");
  t += "      </Track>\n\n";
  t += "    <Track id=\"r\" contentType=\"audio\" name=\"Drum Reverb\"><Channel id=\"cr\" role=\"effect\" "
       "destination=\"cmaster\"/></Track>\n";
  // Guitars has no match in the template and two tracks, so it gets a new folder with a submix
  // channel that both tracks feed. The effect return Drum Reverb ahead of it is left as it was,
  // despite its name.
  t += "      <Track id=\"vorn_f1\" contentType=\"tracks\" loaded=\"true\" name=\"Guitars\" color=\"#FFD166\">\n";
  t += channel("      ", "vorn_bus1", "cmaster", "submix");
  t += "      <Track id=\"vorn_t4\" contentType=\"audio\" loaded=\"true\" name=\"Gtr 1\" color=\"#FFD166\">\n";
  t += channel("        ", "vorn_c4", "vorn_bus1");
  t += "      </Track>\n";
  t += "      <Track id=\"vorn_t5\" contentType=\"audio\" loaded=\"true\" name=\"Gtr 2\" color=\"#FFD166\">\n";
  t += channel("        ", "vorn_c5", "vorn_bus1");
  t += "      </Track>\n";
  t += "    </Track>\n";
  // A single track without a match gets no folder: Keys stands directly in the structure and feeds
  // the master.
  t += "    <Track id=\"vorn_t6\" contentType=\"audio\" loaded=\"true\" name=\"Keys\" color=\"#7BD389\">\n";
  t += channel("      ", "vorn_c6", "cmaster");
  t += "    </Track>\n";
  t += "</Structure>\n  <Arrangement id=\"arr\">\n    <Lanes id=\"top\" timeUnit=\"beats\">\n";
  // The trailing four spaces are the template's indentation of the closing Lanes tag, which now
  // comes before the first added lane.
  t += "      <Lanes id=\"old\" track=\"d\"/>\n    ";
  // Lanes follow session order, not the order of tracks in the structure, so the number k + 1
  // links lane, clips and audio to the track with the same number.
  const std::vector<std::pair<std::string, std::string>> lanes = {{"Kick", "#FF5A5F"},  {"Vox", "#9B6BFF"},
                                                                  {"Bass", "#FF9F43"},  {"Gtr 1", "#FFD166"},
                                                                  {"Gtr 2", "#FFD166"}, {"Keys", "#7BD389"}};
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    const auto& [name, colour] = lanes[k];
    t += "      <Lanes id=\"vorn_l" + n + "\" track=\"vorn_t" + n + "\" timeUnit=\"seconds\">\n";
    t += "        <Clips id=\"vorn_cl" + n + "\">\n";
    t += "          <Clip time=\"0.000000\" duration=\"1.000000\" contentTimeUnit=\"seconds\" playStart=\"0.0\" "
         "playStop=\"1.000000\" name=\"" +
         name + "\" color=\"" + colour + "\">\n";
    t += "            <Audio id=\"vorn_a" + n +
         "\" timeUnit=\"seconds\" algorithm=\"raw\" channels=\"2\" "
         "duration=\"1.000000\" sampleRate=\"48000\">\n";
    t += "              <File path=\"Audio/" + name + ".wav\"/>\n";
    t += "            </Audio>\n          </Clip>\n        </Clips>\n      </Lanes>\n";
  }
  t += "</Lanes>\n  </Arrangement>\n</Project>\n";
  return t;
}

TEST(DawprojectFilling, PutsTracksWhereTheirGroupsMatchAndKeepsTheRest) {
  const auto filled = fill_dawproject_template(session(), kTemplate);
  ASSERT_TRUE(filled.has_value()) << core_error_message(filled.error());
  EXPECT_EQ(*filled, filled_text());
  // The text comparison alone would accept an id mistake made in both places, so the ids are also
  // checked independently of the expected text.
  EXPECT_EQ(test::dawproject_id_problems(*filled), std::vector<std::string>{});
}

TEST(DawprojectFilling, MakesTheArrangementWhenThereIsNone) {
  // The smallest template that can be filled: a Structure, but no Transport, master or
  // Arrangement.
  constexpr std::string_view bare = "<Project><Structure>\n  </Structure></Project>";
  daw::BuildPlan plan = session();
  plan.items = {track("Kick", lexicon::TrackGroup::Drums)};
  plan.tempo.reset();
  const auto filled = fill_dawproject_template(plan, bare);
  ASSERT_TRUE(filled.has_value());
  std::string expected = "<Project><Structure>\n  ";
  expected += "    <Track id=\"vorn_t1\" contentType=\"audio\" loaded=\"true\" name=\"Kick\" color=\"#FF5A5F\">\n";
  // No master anywhere: the channel feeds nothing named.
  expected += "      <Channel id=\"vorn_c1\" audioChannels=\"2\" role=\"regular\" solo=\"false\">\n";
  expected += "        <Mute id=\"vorn_c1_m\" value=\"false\"/>\n";
  expected += "        <Pan id=\"vorn_c1_p\" max=\"1.0\" min=\"0.0\" unit=\"normalized\" value=\"0.5000\"/>\n";
  expected += "        <Volume id=\"vorn_c1_v\" max=\"2.0\" min=\"0.0\" unit=\"linear\" value=\"1.000000\"/>\n";
  expected += "      </Channel>\n    </Track>\n</Structure>\n";
  // The arrangement goes right behind the structure, and as both it and its outer lanes are new,
  // they get ids of their own.
  expected += "  <Arrangement id=\"vorn_arrangement\">\n    <Lanes id=\"vorn_lanes\" timeUnit=\"seconds\">\n";
  expected += "      <Lanes id=\"vorn_l1\" track=\"vorn_t1\" timeUnit=\"seconds\">\n";
  expected += "        <Clips id=\"vorn_cl1\">\n";
  expected +=
      "          <Clip time=\"0.000000\" duration=\"1.000000\" contentTimeUnit=\"seconds\" playStart=\"0.0\" "
      "playStop=\"1.000000\" name=\"Kick\" color=\"#FF5A5F\">\n";
  expected +=
      "            <Audio id=\"vorn_a1\" timeUnit=\"seconds\" algorithm=\"raw\" channels=\"2\" "
      "duration=\"1.000000\" sampleRate=\"48000\">\n";
  expected += "              <File path=\"Audio/Kick.wav\"/>\n";
  expected += "            </Audio>\n          </Clip>\n        </Clips>\n      </Lanes>\n";
  expected += "    </Lanes>\n  </Arrangement></Project>";
  EXPECT_EQ(*filled, expected);
}

// An element written self-closing has no inside to insert into, so it must first be split into a
// start and an end tag while keeping its attributes. The plan still carries a tempo although
// neither template has a Transport, and that must not make the fill fail.
TEST(DawprojectFilling, OpensSelfClosingArrangementsAndLanes) {
  daw::BuildPlan plan = session();
  plan.items = {track("Kick", lexicon::TrackGroup::Drums)};
  const auto with_lanes = fill_dawproject_template(
      plan, "<Project><Structure/><Arrangement id=\"a\"><Lanes id=\"l\" /></Arrangement></Project>");
  ASSERT_TRUE(with_lanes.has_value());
  EXPECT_NE(with_lanes->find("<Structure>\n\n    <Track id=\"vorn_t1\""), std::string::npos) << *with_lanes;
  // Existing outer lanes are used as they are, without a timeUnit being added; the added lane
  // states its own.
  EXPECT_NE(with_lanes->find("<Lanes id=\"l\">\n\n      <Lanes id=\"vorn_l1\""), std::string::npos) << *with_lanes;
  EXPECT_NE(with_lanes->find("      </Lanes>\n    </Lanes></Arrangement>"), std::string::npos) << *with_lanes;

  const auto bare = fill_dawproject_template(plan, "<Project><Structure></Structure><Arrangement id=\"a\"/></Project>");
  ASSERT_TRUE(bare.has_value());
  // Here the arrangement has no lanes at all, so the outer vorn_lanes is made inside the opened
  // element.
  EXPECT_NE(bare->find("<Arrangement id=\"a\">\n\n    <Lanes id=\"vorn_lanes\" timeUnit=\"seconds\">\n      <Lanes "
                       "id=\"vorn_l1\""),
            std::string::npos)
      << *bare;
  EXPECT_NE(bare->find("      </Lanes>\n    </Lanes>\n  </Arrangement></Project>"), std::string::npos) << *bare;
}

TEST(DawprojectFilling, EditsHelpers) {
  const std::string text = "<a><b x='1'  /><c>t</c></a>";
  const auto root = formats::parse_xml(text);
  ASSERT_TRUE(root.has_value());
  const auto edit = expand_self_closing(text, root->children[0]);
  ASSERT_TRUE(edit.has_value());
  // The edit spans the whole element: it starts at 3, is 12 characters long and so ends at 15. The
  // two spaces before the slash are dropped and the single quotes stay.
  EXPECT_EQ(*edit, (TextEdit{3, 15, "<b x='1'>\n</b>"}));
  // The second child already has an end tag, so there is nothing to expand.
  EXPECT_FALSE(expand_self_closing(text, root->children[1]).has_value());
  // With an end tag the insertion point is where that tag begins, offset 19 here, behind the
  // existing content. The self-closing element has none and gives its own end, 15, which lies
  // outside it.
  EXPECT_EQ(insertion_point(text, root->children[1].start, root->children[1].end), text.find("</c>"));
  EXPECT_EQ(insertion_point(text, root->children[0].start, root->children[0].end), 15u);
}

TEST(DawprojectFilling, PackagesTheFilledProjectWithTheTemplatesFiles) {
  test::TempDir dir;
  const auto template_path = dir / "Band.dawproject";
  // Audio/Kick.wav exists here and in the session, with different content, to show which of the
  // two ends up in the package.
  test::write_zip(template_path, {{"project.xml", std::string(kTemplate)},
                                  {"metadata.xml", "<MetaData><Title>Old</Title></MetaData>"},
                                  {"plugins/p.bin", "preset"},
                                  {"Audio/Kick.wav", "the template's kick"}});
  const fs::path out = dir / "out";
  fs::create_directories(out / "Audio");
  daw::BuildPlan plan = session();
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before they are packaged.
  for (const auto& item : plan.items) std::ofstream(out / item.file, std::ios::binary) << "audio of " << item.name;
  ASSERT_TRUE(write_dawproject_from_template(plan, template_path, out / "Song.dawproject").has_value());

  int code = 0;
  // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive, so a damaged one
  // fails to open.
  zip_t* zip = zip_open((out / "Song.dawproject").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(zip, nullptr);
  std::vector<std::string> names;
  // The names are copied into strings because the pointers from zip_get_name belong to the archive
  // and end with it.
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.emplace_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  // The project comes first, then the template's other files, the session's audio in session
  // order, and the metadata last. Kick.wav must appear only once although both sides supply it.
  EXPECT_EQ(names, (std::vector<std::string>{"project.xml", "plugins/p.bin", "Audio/Kick.wav", "Audio/Vox.wav",
                                             "Audio/Bass.wav", "Audio/Gtr 1.wav", "Audio/Gtr 2.wav", "Audio/Keys.wav",
                                             "metadata.xml"}));
  const auto read = read_dawproject_template(out / "Song.dawproject");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->project, filled_text());
  // The project text is held apart from files, so index 1 is the second of the other entries. Its
  // content shows that the session's audio replaced the template's.
  EXPECT_EQ(read->files[1], (std::pair<std::string, std::string>{"Audio/Kick.wav", "audio of Kick"}));
}

// A template without a Structure is refused when writing, with the reason in the message. No
// output file may remain, so a failed build can't be taken for a finished one.
TEST(DawprojectFilling, AChangedTemplateFailsWithItsReason) {
  test::TempDir dir;
  const auto path = dir / "Band.dawproject";
  test::write_zip(path, {{"project.xml", "<Project><Arrangement/></Project>"}});
  const auto written = write_dawproject_from_template(session(), path, dir / "Song.dawproject");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(core_error_message(written.error()).find("(no Structure)"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "Song.dawproject"));
}

}  // namespace
}  // namespace vorn::templates
