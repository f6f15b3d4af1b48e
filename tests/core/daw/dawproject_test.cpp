/*
 * Compares the DAWproject XML and archive made from a `BuildPlan` with exact text, with outside
 * tools and with the program's own XML and template readers. `small_session` is a plan without a
 * mix and `session_with_mix` one with buses, sends and a device; the writer tests use these plans
 * as they are or alter a copy. Text checks call `dawproject_project_xml` and
 * `dawproject_metadata_xml` directly, whereas `write_dawproject` also needs the audio files on
 * disk beside the archive. Expected ids follow the order of the items in the plan, so reordering a
 * plan changes what several tests must expect.
 */
#include "core/daw/dawproject.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/formats/xml.hpp"
#include "core/template/load.hpp"
#include "tests/support/dawproject_checks.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::daw {
namespace {

namespace fs = std::filesystem;

// `group` decides a track's colour and, in a plan without a session mix, the folder it lands in.
BuildItem track(std::string name, lexicon::TrackGroup group, std::string file, std::uint16_t channels, double position,
                double length) {
  BuildItem item;
  item.name = std::move(name);
  item.group = group;
  item.file = std::move(file);
  item.channels = channels;
  item.position_secs = position;
  item.length_secs = length;
  return item;
}

// Two drum tracks (a mono one among them), a bass that starts late, a reference mix and a MIDI part.
BuildPlan small_session() {
  BuildPlan plan;
  plan.session = SessionKind::DawProject;
  plan.session_file = "Song.dawproject";
  plan.sample_rate = 48000;
  plan.tempo = 92.5f;
  // Only the drums get a style here. Their name goes on the folder f1 and their colour is written
  // in capitals, as #00FF00; the other groups fall back to the writer's own colours, such as
  // #FF9F43 for the bass.
  plan.style.names[lexicon::TrackGroup::Drums] = "Kit";
  plan.style.colours[lexicon::TrackGroup::Drums] = "#00ff00";
  // Items are numbered from 1 in this order, which gives the kick t1, c1 and a1. The two drum
  // tracks share a folder, while the lone bass and reference tracks stay at the top level.
  plan.items = {track("Kick", lexicon::TrackGroup::Drums, "Audio/Kick.wav", 1, 0, 10),
                track("Snare", lexicon::TrackGroup::Drums, "Audio/Snare.wav", 2, 0, 10),
                track("Bass & Sub", lexicon::TrackGroup::Bass, "Audio/Bass.wav", 2, 2.5, 7.5),
                track("Mix", lexicon::TrackGroup::Reference, "Audio/Mix.wav", 2, 0, 10)};
  BuildMidi midi;
  midi.name = "Keys";
  midi.group = lexicon::TrackGroup::Keys;
  midi.file = "MIDI/Keys.mid";
  midi.length_beats = 4;
  // The fields are start and length in beats, key, velocity and channel. Velocity is written as a
  // fraction of 127, so 64 becomes 0.5039.
  midi.notes = {formats::MidiNote{0, 1, 60, 127, 0}, formats::MidiNote{1, 0.5, 64, 64, 1}};
  plan.midi = {midi};
  return plan;
}

// The comparison is exact, down to indentation, attribute order and the final line break. Audio
// lanes inherit seconds from the outer `Lanes`, but the MIDI lane switches to beats, so its
// duration of 4 means four beats. Item ids count from 1 and MIDI ids from 0, as in tm0. The late
// bass moves only `time`, to 2.5: its playStart stays at 0.0, the beginning of its own file.
constexpr std::string_view kSmallProject = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Project version="1.0">
  <Application name="Vorn Audio" version="0.1.0"/>
  <Transport>
    <Tempo id="tempo" max="999.0" min="20.0" unit="bpm" value="92.5"/>
    <TimeSignature id="timesig" denominator="4" numerator="4"/>
  </Transport>
  <Structure>
    <Track id="tmaster" loaded="true" name="Master" color="#8A8F98">
      <Channel id="master" audioChannels="2" role="master" solo="false">
        <Mute id="master_m" value="false"/>
        <Pan id="master_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
        <Volume id="master_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
      </Channel>
    </Track>
    <Track id="f1" contentType="tracks" loaded="true" name="Kit" color="#00FF00">
      <Channel id="bus1" audioChannels="2" destination="master" role="submix" solo="false">
        <Mute id="bus1_m" value="false"/>
        <Pan id="bus1_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
        <Volume id="bus1_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
      </Channel>
      <Track id="t1" contentType="audio" loaded="true" name="Kick" color="#00FF00">
        <Channel id="c1" audioChannels="1" destination="bus1" role="regular" solo="false">
          <Mute id="c1_m" value="false"/>
          <Pan id="c1_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
          <Volume id="c1_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
        </Channel>
      </Track>
      <Track id="t2" contentType="audio" loaded="true" name="Snare" color="#00FF00">
        <Channel id="c2" audioChannels="2" destination="bus1" role="regular" solo="false">
          <Mute id="c2_m" value="false"/>
          <Pan id="c2_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
          <Volume id="c2_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
        </Channel>
      </Track>
    </Track>
    <Track id="t3" contentType="audio" loaded="true" name="Bass &amp; Sub" color="#FF9F43">
      <Channel id="c3" audioChannels="2" destination="master" role="regular" solo="false">
        <Mute id="c3_m" value="false"/>
        <Pan id="c3_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
        <Volume id="c3_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
      </Channel>
    </Track>
    <Track id="t4" contentType="audio" loaded="true" name="Mix" color="#8A8F98">
      <Channel id="c4" audioChannels="2" destination="master" role="regular" solo="false">
        <Mute id="c4_m" value="false"/>
        <Pan id="c4_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
        <Volume id="c4_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
      </Channel>
    </Track>
    <Track id="tm0" contentType="notes" loaded="true" name="Keys" color="#7BD389">
      <Channel id="cm0" audioChannels="2" destination="master" role="regular" solo="false">
        <Mute id="cm0_m" value="false"/>
        <Pan id="cm0_p" max="1.0" min="0.0" unit="normalized" value="0.5000"/>
        <Volume id="cm0_v" max="2.0" min="0.0" unit="linear" value="1.000000"/>
      </Channel>
    </Track>
  </Structure>
  <Arrangement id="arrangement">
    <Lanes id="lanes" timeUnit="seconds">
      <Lanes id="l1" track="t1">
        <Clips id="cl1">
          <Clip time="0.000000" duration="10.000000" contentTimeUnit="seconds" playStart="0.0" playStop="10.000000" name="Kick" color="#00FF00">
            <Audio id="a1" timeUnit="seconds" algorithm="raw" channels="1" duration="10.000000" sampleRate="48000">
              <File path="Audio/Kick.wav"/>
            </Audio>
          </Clip>
        </Clips>
      </Lanes>
      <Lanes id="l2" track="t2">
        <Clips id="cl2">
          <Clip time="0.000000" duration="10.000000" contentTimeUnit="seconds" playStart="0.0" playStop="10.000000" name="Snare" color="#00FF00">
            <Audio id="a2" timeUnit="seconds" algorithm="raw" channels="2" duration="10.000000" sampleRate="48000">
              <File path="Audio/Snare.wav"/>
            </Audio>
          </Clip>
        </Clips>
      </Lanes>
      <Lanes id="l3" track="t3">
        <Clips id="cl3">
          <Clip time="2.500000" duration="7.500000" contentTimeUnit="seconds" playStart="0.0" playStop="7.500000" name="Bass &amp; Sub" color="#FF9F43">
            <Audio id="a3" timeUnit="seconds" algorithm="raw" channels="2" duration="7.500000" sampleRate="48000">
              <File path="Audio/Bass.wav"/>
            </Audio>
          </Clip>
        </Clips>
      </Lanes>
      <Lanes id="l4" track="t4">
        <Clips id="cl4">
          <Clip time="0.000000" duration="10.000000" contentTimeUnit="seconds" playStart="0.0" playStop="10.000000" name="Mix" color="#8A8F98">
            <Audio id="a4" timeUnit="seconds" algorithm="raw" channels="2" duration="10.000000" sampleRate="48000">
              <File path="Audio/Mix.wav"/>
            </Audio>
          </Clip>
        </Clips>
      </Lanes>
      <Lanes id="lm0" track="tm0" timeUnit="beats">
        <Clips id="clm0">
          <Clip time="0.0" duration="4.000000" playStart="0.0" playStop="4.000000" name="Keys" color="#7BD389">
            <Notes id="nm0">
              <Note time="0.000000" duration="1.000000" channel="0" key="60" vel="1.0000" rel="0.5"/>
              <Note time="1.000000" duration="0.500000" channel="1" key="64" vel="0.5039" rel="0.5"/>
            </Notes>
          </Clip>
        </Clips>
      </Lanes>
    </Lanes>
  </Arrangement>
</Project>
)";

// A session mix: the first and third tracks feed the submix bus b7, the second sends to the effect bus b9, and a
// bus of role "effect" that no one sends to stays out.
BuildPlan session_with_mix() {
  BuildPlan plan;
  plan.session = SessionKind::DawProject;
  plan.session_file = "Mixed.dawproject";
  plan.items = {track("Kick", lexicon::TrackGroup::Drums, "Audio/Kick.wav", 2, 0, 4),
                track("Vox", lexicon::TrackGroup::Vocals, "Audio/Vox.wav", 2, 0, 4),
                track("Snare", lexicon::TrackGroup::Drums, "Audio/Snare.wav", 2, 0, 4)};
  review::Mix mix;
  // Imported ids get the prefix "s_" in the project. b7 becomes s_b7, which can't clash with
  // generated ids such as bus1 or c1.
  review::BusMix drums{"b7", "Drum Bus", std::nullopt, "submix", {}};
  drums.channel.volume_db = -6.0f;
  review::BusMix reverb{"b9", "Plate", std::nullopt, "effect", {}};
  review::BusMix unused{"b10", "Unused", std::nullopt, "effect", {}};
  mix.buses = {drums, reverb, unused};
  // 12 dB is above the writer's ceiling of +6 dB, so it comes out as 10^(6/20) = 1.995262. The
  // snare's level below meets the same limit.
  mix.master.volume_db = 12.0f;
  review::TrackMix kick;
  kick.channel.output = "b7";
  // As a linear gain this is about 0.00000006, which six decimals show as 0.000000. Pan runs from
  // -1 to 1 here but from 0 to 1 in the project, so the -1 below becomes 0.0000 and the vox's 1
  // becomes 1.0000.
  kick.channel.volume_db = -144.0f;
  kick.channel.pan = -1.0f;
  kick.channel.mute = true;
  // The device's XML is carried over as it stands except for its ids: eq1 and eq1e come out as
  // s_eq1 and s_eq1e.
  kick.channel.devices = {review::DeviceMix{
      "Equalizer", "EQ", std::nullopt, true, std::nullopt, std::nullopt,
      R"(<Equalizer id="eq1" deviceRole="audioFX" deviceName="EQ"><Enabled id="eq1e" value="true"/></Equalizer>)"}};
  // The vox names no output, so its channel goes to the master.
  review::TrackMix vox;
  vox.channel.pan = 1.0f;
  vox.channel.solo = true;
  vox.channel.sends = {review::SendMix{"b9", -6.0f, true, true}};
  review::TrackMix snare;
  snare.channel.output = "b7";
  snare.channel.volume_db = 12.0f;
  // The vox sits between the two tracks of the drum bus, so the writer has to gather kick and
  // snare into one folder across it.
  plan.items[0].mix = kick;
  plan.items[1].mix = vox;
  plan.items[2].mix = snare;
  plan.session_mix = mix;
  return plan;
}

TEST(DawprojectWriter, WritesTheProjectLineForLine) {
  EXPECT_EQ(dawproject_project_xml(small_session()), kSmallProject);
}

TEST(DawprojectWriter, ProjectsPassTheSchemaAndEveryIdResolves) {
  test::TempDir dir;
  BuildPlan with_video = small_session();
  // The video is the only difference from the small session, so a failure of this plan alone
  // points at what is written for the video.
  with_video.video = BuildVideo{"v", "Picture.mov", "Video/Picture.mov", 10, std::nullopt, true, {}};
  for (const BuildPlan& plan : {small_session(), with_video, session_with_mix()}) {
    const std::string project = dawproject_project_xml(plan);
    // 0 means that the document passed. Project and metadata are separate documents with a schema
    // each, and the id check comes on top because elements refer to one another by id across the
    // whole project.
    EXPECT_EQ(test::xmllint_schema(test::kDawprojectSchemas / "Project.xsd", dir.path(), "project.xml", project), 0);
    EXPECT_EQ(test::xmllint_schema(test::kDawprojectSchemas / "MetaData.xsd", dir.path(), "metadata.xml",
                                   dawproject_metadata_xml(plan)),
              0);
    EXPECT_EQ(test::dawproject_id_problems(project), std::vector<std::string>{});
  }
}

TEST(DawprojectWriter, CarriesTheSessionMix) {
  const std::string project = dawproject_project_xml(session_with_mix());
  // The list is in document order, because the search below only moves forward. Within a channel
  // the devices come before mute and pan, and the sends after them. Ids keep the plan's numbering,
  // which is why c3 is listed ahead of c2: the snare has moved up into the folder.
  const std::vector<std::string> expected_lines = {
      // the master's own level, held at +6 dB
      R"(        <Volume id="master_v" max="2.0" min="0.0" unit="linear" value="1.995262"/>)",
      // the submix bus becomes the folder of the tracks feeding it, wherever they sit
      R"(    <Track id="f1" contentType="tracks" loaded="true" name="Drum Bus" color="#FF5A5F">)",
      R"(      <Channel id="s_b7" audioChannels="2" destination="master" role="submix" solo="false">)",
      R"(        <Volume id="s_b7_v" max="2.0" min="0.0" unit="linear" value="0.501187"/>)",
      R"(        <Channel id="c1" audioChannels="2" destination="s_b7" role="regular" solo="false">)",
      R"(            <Equalizer id="s_eq1" deviceRole="audioFX" deviceName="EQ"><Enabled id="s_eq1e" value="true"/></Equalizer>)",
      R"(          <Mute id="c1_m" value="true"/>)",
      R"(          <Pan id="c1_p" max="1.0" min="0.0" unit="normalized" value="0.0000"/>)",
      R"(          <Volume id="c1_v" max="2.0" min="0.0" unit="linear" value="0.000000"/>)",
      R"(        <Channel id="c3" audioChannels="2" destination="s_b7" role="regular" solo="false">)",
      R"(          <Volume id="c3_v" max="2.0" min="0.0" unit="linear" value="1.995262"/>)",
      R"(      <Channel id="c2" audioChannels="2" destination="master" role="regular" solo="true">)",
      R"(        <Pan id="c2_p" max="1.0" min="0.0" unit="normalized" value="1.0000"/>)",
      R"(          <Send id="c2_s0" destination="s_b9" type="pre">)",
      R"(            <Enable id="c2_s0e" value="true"/>)",
      R"(            <Volume id="c2_s0v" max="2.0" min="0.0" unit="linear" value="0.501187"/>)",
      R"(    <Track id="r_b9" contentType="audio" loaded="true" name="Plate" color="#8A8F98">)",
      R"(      <Channel id="s_b9" audioChannels="2" destination="master" role="effect" solo="false">)",
  };
  std::size_t from = 0;
  for (const auto& expected : expected_lines) {
    // The added line break makes a match run to the end of its line. Searching from the last hit
    // also catches a line that exists but comes too early, and the ASSERT below stops the test
    // before npos could become the next starting point.
    const auto at = project.find(expected + "\n", from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << expected << "\n" << project;
    from = at;
  }
  // Looking for the bare id covers a track, a channel and a destination of the unused bus at once.
  EXPECT_EQ(project.find("b10"), std::string::npos);
  // Kick (track 1) and Snare (track 3) sit in the folder, Vox (track 2) after it.
  EXPECT_LT(project.find(R"(<Track id="t3")"), project.find(R"(<Track id="t2")"));
}

TEST(DawprojectWriter, BusIdsThatNeedEscapingStillParseAndReadBack) {
  struct Case {
    std::string submix;
    std::string effect;
  };
  const std::vector<Case> cases = {
      {"b&7", "fx&1"},
      {R"(b"7")", "fx <1> 'plate'"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    BuildPlan plan = session_with_mix();
    // A reference, because the edits must reach the plan that gets written. Each new id goes to
    // the bus and to the places that name it: kick and snare feed the submix, and the vox sends to
    // the effect bus. Changing only one side would leave a track pointing at a bus that isn't in
    // the mix.
    auto& mix = *plan.session_mix;
    mix.buses[0].id = c.submix;
    mix.buses[1].id = c.effect;
    plan.items[0].mix->channel.output = c.submix;
    plan.items[2].mix->channel.output = c.submix;
    plan.items[1].mix->channel.sends[0].to = c.effect;
    const std::string project = dawproject_project_xml(plan);

    // A strict reader first: a raw "&" or "<" in an attribute is not XML at all.
    std::ofstream(dir / "project.xml", std::ios::binary) << project;
    // The temporary stream above closes at the end of its statement, so xmllint finds the complete
    // text on disk. Without a schema it checks only that the XML is well formed, and `std::system`
    // gives 0 when the command succeeds.
    EXPECT_EQ(std::system(("xmllint --noout '" + (dir / "project.xml").string() + "' 2>/dev/null").c_str()), 0)
        << c.effect << "\n"
        << project;
    EXPECT_EQ(test::dawproject_id_problems(project), std::vector<std::string>{}) << c.effect;
    // Parsing undoes the escaping, so the sets below hold plain text: the submix "b&7" is escaped
    // in the file and must come back as "s_b&7".
    const auto root = formats::parse_xml(project);
    ASSERT_TRUE(root) << root.error().text;
    std::set<std::string> channels;
    std::set<std::string> destinations;
    std::set<std::string> tracks;
    for (const formats::XmlElement& element : formats::xml_descendants(*root)) {
      const std::string* id = element.attribute("id");
      if (element.name == "Channel" && id) channels.insert(*id);
      if (element.name == "Track" && id) tracks.insert(*id);
      // Taken from elements of whatever name, which brings in the targets of both channels and
      // sends.
      if (const std::string* to = element.attribute("destination")) destinations.insert(*to);
    }
    EXPECT_TRUE(channels.contains("s_" + c.submix)) << c.submix;
    EXPECT_TRUE(channels.contains("s_" + c.effect)) << c.effect;
    // An effect bus gets a track of its own, named "r_" plus the id. A submix has no such track,
    // since its channel sits in the numbered folder.
    EXPECT_TRUE(tracks.contains("r_" + c.effect)) << c.effect;
    EXPECT_TRUE(destinations.contains("s_" + c.submix)) << c.submix;
    EXPECT_TRUE(destinations.contains("s_" + c.effect)) << c.effect;
  }
}

// An imported mix routed through buses the project doesn't write: the kick also sends to a submix bus no track
// feeds ("Parallel Comp"), the vox feeds an effect bus no one sends to ("Vox FX"), and the drum bus and the master
// send to an effect bus that no track sends to ("Hall").
BuildPlan session_routed_to_unwritten_buses() {
  BuildPlan plan = session_with_mix();
  auto& mix = *plan.session_mix;
  mix.buses.push_back(review::BusMix{"pc", "Parallel Comp", std::nullopt, "submix", {}});
  mix.buses.push_back(review::BusMix{"vfx", "Vox FX", std::nullopt, "effect", {}});
  mix.buses.push_back(review::BusMix{"hall", "Hall", std::nullopt, "effect", {}});
  // Appending leaves the older buses at their indices, so 0 is still the drum bus. Its send and
  // the master's don't bring the hall bus into the project, because only a send from a track does
  // that for an effect bus.
  mix.buses[0].channel.sends = {review::SendMix{"hall", -3.0f, false, true}};
  mix.master.sends = {review::SendMix{"hall", -3.0f, false, true}};
  plan.items[0].mix->channel.sends = {review::SendMix{"pc", -6.0f, false, true}};
  // The vox keeps its send to b9, so the plan holds a reference that must stay next to others that
  // must go.
  plan.items[1].mix->channel.output = "vfx";
  return plan;
}

TEST(DawprojectWriter, SendsToBusesTheProjectDoesntWriteAreLeftOutSoEveryReferenceResolves) {
  const BuildPlan plan = session_routed_to_unwritten_buses();
  const std::string project = dawproject_project_xml(plan);
  EXPECT_EQ(test::dawproject_id_problems(project), std::vector<std::string>{}) << project;
  test::TempDir dir;
  // The kick's only send is dropped, and what remains of its channel must still fit the schema.
  EXPECT_EQ(test::xmllint_schema(test::kDawprojectSchemas / "Project.xsd", dir.path(), "project.xml", project), 0);
  // The send the project can carry stays.
  EXPECT_NE(project.find(R"(<Send id="c2_s0" destination="s_b9" type="pre">)"), std::string::npos) << project;
}

TEST(DawprojectWriter, MetadataTitleDropsEveryTrailingExtension) {
  BuildPlan plan = small_session();
  // The ending is cut off until none is left: first "A & B.dawproject", then "A & B", whose
  // ampersand is escaped in the title.
  plan.session_file = "A & B.dawproject.dawproject";
  EXPECT_EQ(dawproject_metadata_xml(plan), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<MetaData>
  <Title>A &amp; B</Title>
  <Comment>Prepared with Vorn Audio</Comment>
</MetaData>
)");
  // Without a session file there is no name to take, so the title is a fixed text.
  plan.session_file.reset();
  EXPECT_NE(dawproject_metadata_xml(plan).find("<Title>Vorn session</Title>"), std::string::npos);
}

TEST(DawprojectWriter, ReadsBackAsTheSameTracksFoldersColoursAndPositions) {
  const BuildPlan plan = small_session();
  const auto root = formats::parse_xml(dawproject_project_xml(plan));
  ASSERT_TRUE(root.has_value());
  // The tracks come back as a flat list in document order, a folder ahead of its content, which is
  // why `expected` has Kit before Kick and Snare.
  auto tracks = templates::dawproject_template_tracks(*root);
  ASSERT_TRUE(tracks.has_value());
  std::vector<std::tuple<std::string, std::string, bool, std::string>> seen;
  for (const auto& t : *tracks) {
    // `attribute` gives a null pointer for a missing attribute, so these dereferences rely on the
    // writer putting a name and a colour on each track.
    seen.emplace_back(*t.element->attribute("name"), *t.element->attribute("color"), t.folder, t.role);
  }
  const std::vector<std::tuple<std::string, std::string, bool, std::string>> expected = {
      {"Master", "#8A8F98", false, "master"},      {"Kit", "#00FF00", true, "submix"},
      {"Kick", "#00FF00", false, "regular"},       {"Snare", "#00FF00", false, "regular"},
      {"Bass & Sub", "#FF9F43", false, "regular"}, {"Mix", "#8A8F98", false, "regular"},
      {"Keys", "#7BD389", false, "regular"}};
  EXPECT_EQ(seen, expected);
  // Kit is both a folder and a submix, yet it must turn up as a single target. The master is not
  // offered as one.
  const auto targets = templates::dawproject_targets_of(templates::dawproject_folders_and_submixes(*tracks));
  EXPECT_EQ(targets, (std::vector<templates::TemplateTarget>{{"Kit", true}}));

  auto files = formats::index_xml_ids(*root->child("Arrangement")).files;
  for (std::size_t k = 0; k < plan.items.size(); ++k) {
    // Ids count from 1, hence k + 1. The index leads from a track's id to the files its lanes
    // play, so this ties each audio file to the right track and not merely to the project.
    const std::string id = "t" + std::to_string(k + 1);
    EXPECT_EQ(files[id], std::vector<std::string>{plan.items[k].file});
  }
  for (const formats::XmlElement& clip : formats::xml_descendants(*root)) {
    // Only audio clips carry contentTimeUnit. The MIDI clip has to be skipped because "Keys" is
    // not among `plan.items`: the search below would return the end iterator, which must not be
    // dereferenced. The search also relies on item names being unique in this plan.
    if (clip.name != "Clip" || clip.attribute("contentTimeUnit") == nullptr) continue;
    const auto& item = *std::find_if(plan.items.begin(), plan.items.end(),
                                     [&](const BuildItem& i) { return i.name == *clip.attribute("name"); });
    // The plan's times fit in six decimals, so the written text converts back to the same double.
    EXPECT_DOUBLE_EQ(std::stod(*clip.attribute("time")), item.position_secs);
    EXPECT_DOUBLE_EQ(std::stod(*clip.attribute("duration")), item.length_secs);
  }
}

TEST(DawprojectWriter, PacksProjectStatesAudioAndMetadata) {
  test::TempDir dir;
  const fs::path source = dir / "source";
  const fs::path session = dir / "session";
  fs::create_directories(source / "plugins");
  fs::create_directories(session / "Audio");
  test::TempDir elsewhere;
  // This file, like outside.bin below, really exists. If it is absent from the archive, that is
  // because its path was refused and not because there was nothing to read.
  elsewhere.write("secret.bin", "not yours");
  std::ofstream(source / "plugins" / "eq.bin", std::ios::binary) << "eq state";
  std::ofstream(dir / "outside.bin", std::ios::binary) << "outside";
  fs::create_symlink(elsewhere / "secret.bin", source / "plugins" / "linked.bin");

  BuildPlan plan = session_with_mix();
  // State paths are relative to this folder, unlike audio paths, which are relative to the
  // archive's folder.
  plan.mix_folder = source;
  const auto state = [](std::string path) {
    return review::DeviceMix{"Vst3Plugin", "P", std::nullopt, true, std::move(path), std::nullopt, "<Vst3Plugin/>"};
  };
  // Only the first of the five may be packed, and its backslash becomes a slash in the entry name.
  // The others climb out of the folder, are absolute, lead out through a symbolic link or name no
  // file. They are left out without making the write fail.
  plan.session_mix->master.devices = {state("plugins\\eq.bin"), state("../outside.bin"),
                                      state((elsewhere / "secret.bin").string()), state("plugins/linked.bin"),
                                      state("plugins/missing.bin")};
  // The list is taken from the mix before paths are judged, so it has all five. The kick's
  // equalizer has no state path and adds nothing.
  EXPECT_EQ(mix_state_files(*plan.session_mix).size(), 5u);
  const std::string kick(3 << 20, 'k');  // longer than one copy piece
  std::ofstream(session / "Audio" / "Kick.wav", std::ios::binary) << kick;
  std::ofstream(session / "Audio" / "Vox.wav", std::ios::binary) << "vox";
  // Writing an empty string still creates the file, so the archive must get an entry of zero bytes
  // for it.
  std::ofstream(session / "Audio" / "Snare.wav", std::ios::binary) << "";

  const fs::path archive = session / "Mixed.dawproject";
  ASSERT_TRUE(write_dawproject(plan, archive).has_value());

  const auto entries = test::read_zip_entries(archive);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // The project comes first, then the states, the audio in plan order and the metadata last. An
  // exact list also proves that none of the four refused states slipped in.
  EXPECT_EQ(names, (std::vector<std::string>{"project.xml", "plugins/eq.bin", "Audio/Kick.wav", "Audio/Vox.wav",
                                             "Audio/Snare.wav", "metadata.xml"}));
  // The name comparison above doesn't stop the test, so this guards the fixed indices that follow.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].content, dawproject_project_xml(plan));
  EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries[1].content, "eq state");
  EXPECT_EQ(entries[1].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries[2].content, kick);
  // Audio is stored as it is, while the project and the device states are deflated.
  EXPECT_EQ(entries[2].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[5].content, dawproject_metadata_xml(plan));
  for (const auto& e : entries) {
    // The octal value stands for a regular file that its owner may write and others may only read.
    EXPECT_EQ(e.mode, 0100644u) << e.name;
    struct tm stamp {};
    // Zip times carry no time zone, so the stamp is compared in local time. tm_year counts from
    // 1900 and tm_mon from 0, which makes this the first minute the zip format can express. A
    // fixed stamp means that the entries don't depend on when the archive was written.
    localtime_r(&e.mtime, &stamp);
    EXPECT_EQ(std::tuple(stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min),
              std::tuple(80, 0, 1, 0, 0))
        << e.name;
  }
  // An independent tool reads each entry again and compares its checksum.
  EXPECT_EQ(std::system(("unzip -tqq '" + archive.string() + "' >/dev/null").c_str()), 0);
}

TEST(DawprojectWriter, RefusesTwoTracksOfOneFile) {
  test::TempDir dir;
  fs::create_directories(dir / "Audio");
  // The file has to exist, or the write would fail on a missing file before it came to the
  // repeated entry name.
  std::ofstream(dir / "Audio" / "Kick.wav", std::ios::binary) << "kick";
  BuildPlan plan = small_session();
  plan.items = {track("Kick", lexicon::TrackGroup::Drums, "Audio/Kick.wav", 2, 0, 1),
                track("Kick again", lexicon::TrackGroup::Drums, "Audio/Kick.wav", 2, 0, 1)};
  const auto written = write_dawproject(plan, dir / "Song.dawproject");
  ASSERT_FALSE(written.has_value());
  // Entries are named after the item's file, not the track, so two different track names don't
  // help. The message gives the entry that was there already.
  EXPECT_EQ(core_error_message(written.error()),
            "Internal error: couldn't write the DAWproject file: there is already an entry named Audio/Kick.wav");
}

TEST(DawprojectWriter, AMissingAudioFileNamesThatFile) {
  test::TempDir dir;
  BuildPlan plan = small_session();
  // Without the MIDI part, the audio items are the only files this plan refers to.
  plan.midi.clear();
  const auto written = write_dawproject(plan, dir / "Song.dawproject");
  ASSERT_FALSE(written.has_value());
  // `as` gives null when the error is of another kind, so the ASSERT has to come before the path
  // is read.
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  // No audio file exists here, and the error names the first one in plan order, resolved against
  // the folder of the archive.
  EXPECT_EQ(io->path, dir / "Audio/Kick.wav");
}

TEST(DawprojectStatePaths, OnlyRelativePathsThatStayDownAreRead) {
  // Both kinds of slash separate parts. A part that is a single dot changes nothing, and "x..y" is
  // an ordinary name because the two dots are not the whole part.
  for (const auto* inside : {"plugins/eq.bin", "plugins\\eq.bin", "a/./b", "x..y/z"}) {
    EXPECT_TRUE(state_path_stays_inside(inside)) << inside;
  }
  // An empty path, a leading slash of either kind and a drive letter are refused, the last even
  // without a slash after it. So is a part made of two dots, wherever it stands: "a\..\x" would
  // end up inside the folder and is still turned down. This looks at the text only; the symbolic
  // link in the packing test needs the file system.
  for (const auto* outside : {"", "/etc/passwd", "\\server\\share", "../x", "a/../../x", "a\\..\\x", "C:/x", "c:x"}) {
    EXPECT_FALSE(state_path_stays_inside(outside)) << outside;
  }
}

}  // namespace
}  // namespace vorn::daw
