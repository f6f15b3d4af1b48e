// A stem folder built into the user's own Live set by the program as a script reaches it (`vorn-audio invoke
// scan_folder … plan_build … run_build …` with the set named as the profile's template): the filled set is a
// readable Live document whose clips name the built folder's files, and the template is kept as it was around
// the new tracks. A template that can't be filled stops the build with a sentence and leaves no folder behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/formats/xml.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/live_set_template.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Stem {
  std::string file;
  std::string name;
  std::string group;
};

// In the order the request lists them: the template has groups for drums and bass, none for keys or guitars.
const std::vector<Stem> kStems = {
    {"Kick.wav", "Kick", "drums"},   {"Bass.wav", "Bass", "bass"},  {"Keys 1.wav", "Keys 1", "keys"},
    {"Snare.wav", "Snare", "drums"}, {"Gtr.wav", "Gtr", "guitars"}, {"Keys 2.wav", "Keys 2", "keys"},
};

// The stems in `work`/Stems, scanned and built in one run into `work`/Out with the Live set at `template_path`.
test::ProgramRun build_with_live_template(const test::TempDir& home, const test::TempDir& work,
                                          const fs::path& template_path, bool plan_first) {
  const fs::path root = work / "Stems";
  fs::create_directories(root);
  fs::create_directories(work / "Out");
  json tracks = json::array();
  int hertz = 60;
  for (const auto& stem : kStems) {
    test::sox_tone(root / stem.file, 1, hertz += 40, 1, 0.4);
    tracks.push_back({{"assetId", test::scanned_id(stem.file)}, {"name", stem.name}, {"group", stem.group}});
  }
  const json request = {{"projectName", "Song"},
                        {"destination", (work / "Out").string()},
                        {"profile",
                         {{"daw", "ableton"},
                          {"sampleRate", 48000},
                          {"format", "i24"},
                          {"numberFiles", false},
                          {"template", template_path.string()}}},
                        {"tracks", tracks},
                        {"tempo", 100}};
  std::vector<std::string> args = {"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump()};
  if (plan_first) args.insert(args.end(), {"plan_build", json{{"root", root.string()}, {"request", request}}.dump()});
  args.insert(args.end(),
              {"run_build", json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()});
  return test::invoke_program(VORN_PROGRAM, home.path(), args);
}

std::string value_of(const formats::XmlElement* element) {
  const std::string* value = element ? element->attribute("Value") : nullptr;
  return value ? *value : "<missing>";
}

std::string element_text(std::string_view text, const formats::XmlElement& element) {
  return std::string(text.substr(element.start, element.end - element.start));
}

bool renumbered_kind(std::string_view name) {
  return name == "Pointee" || name == "AutomationTarget" || name.ends_with("ModulationTarget") ||
         name.starts_with("ControllerTargets.");
}

TEST(LiveTemplateProgram, FillsTheUsersSetAndKeepsEverythingOfItsOwn) {
  const test::TempDir home;
  const test::TempDir work;
  // The set's own NextPointeeId is stale: the main track's tempo target already has id 250.
  const std::string template_text = test::band_live_set("5");
  const fs::path template_path = work.write("Band.als", test::gzip(template_text));

  const auto run = build_with_live_template(home, work, template_path, true);
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 3u) << run.errors;
  EXPECT_EQ(run.results[1]["sessionFile"], "Song.als");
  const fs::path out_dir = run.results[2]["outDir"].get<std::string>();
  const fs::path session = run.results[2]["sessionPath"].get<std::string>();
  EXPECT_EQ(session, out_dir / "Song.als");
  EXPECT_EQ(test::slurp(template_path), test::gzip(template_text));

  const std::string text = test::gunzip(test::slurp(session));
  const fs::path xml = work.write("Song.xml", text);
  test::tool_output("xmllint", {"--noout", "--nonet", xml.string()});
  const auto root = formats::parse_xml(text);
  ASSERT_TRUE(root.has_value()) << root.error().text;
  const formats::XmlElement* live_set = root->child("LiveSet");
  ASSERT_NE(live_set, nullptr);
  const formats::XmlElement* track_list = live_set->child("Tracks");
  ASSERT_NE(track_list, nullptr);

  // The template's groups take their stems after their own tracks, in the order the request gave; keys become a
  // new group and the lone guitar a plain track, both before the returns.
  std::map<std::string, std::string> name_by_id;
  for (const auto& track : track_list->children) {
    name_by_id[*track.attribute("Id")] = value_of(track.child("Name")->child("EffectiveName"));
  }
  struct Row {
    std::string kind;
    std::string name;
    std::string group;  // the name of the group track it sits in
  };
  const std::vector<Row> expected = {
      {"GroupTrack", "DRUMS", ""},      {"GroupTrack", "Drum Sub", "DRUMS"}, {"AudioTrack", "Room Mic", "Drum Sub"},
      {"AudioTrack", "Kick", "DRUMS"},  {"AudioTrack", "Snare", "DRUMS"},    {"GroupTrack", "Bass", ""},
      {"AudioTrack", "Bass", "Bass"},   {"GroupTrack", "Vocals", ""},        {"AudioTrack", "Lead", "Vocals"},
      {"AudioTrack", "Click", ""},      {"GroupTrack", "Keys", ""},          {"AudioTrack", "Keys 1", "Keys"},
      {"AudioTrack", "Keys 2", "Keys"}, {"AudioTrack", "Gtr", ""},           {"ReturnTrack", "A-Reverb", ""},
      {"ReturnTrack", "B-Delay", ""},
  };
  ASSERT_EQ(track_list->children.size(), expected.size());
  std::set<std::string> track_ids;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const formats::XmlElement& track = track_list->children[i];
    EXPECT_EQ(track.name, expected[i].kind) << i;
    EXPECT_EQ(value_of(track.child("Name")->child("EffectiveName")), expected[i].name) << i;
    const std::string group = value_of(track.child("TrackGroupId"));
    EXPECT_EQ(group == "-1" ? "" : name_by_id[group], expected[i].group) << expected[i].name;
    EXPECT_TRUE(track_ids.insert(*track.attribute("Id")).second) << "track id " << *track.attribute("Id") << " twice";
  }

  // Every automation and modulation target and pointee has an id of its own, and the set's next id lies above
  // every id it holds; the template's own tempo target keeps its id.
  std::set<std::uint64_t> pointees;
  std::uint64_t greatest = 0;
  for (const formats::XmlElement& element : formats::xml_descendants(*root)) {
    const std::string* id = element.attribute("Id");
    if (id == nullptr) continue;
    const std::uint64_t number = std::stoull(*id);
    greatest = std::max(greatest, number);
    if (renumbered_kind(element.name)) {
      EXPECT_TRUE(pointees.insert(number).second) << element.name << " " << number;
    }
  }
  EXPECT_GT(std::stoull(value_of(live_set->child("NextPointeeId"))), greatest);
  EXPECT_TRUE(pointees.contains(250));

  // Every clip names a file the build copied into the session folder, by a path inside it and its true size.
  int clips = 0;
  for (const formats::XmlElement& element : formats::xml_descendants(*track_list)) {
    if (element.name != "AudioClip") continue;
    const formats::XmlElement* file = element.child("SampleRef")->child("FileRef");
    const fs::path rel = value_of(file->child("RelativePath"));
    EXPECT_FALSE(rel.is_absolute() || rel.lexically_normal().string().starts_with("..")) << rel;
    ASSERT_TRUE(fs::is_regular_file(out_dir / rel)) << rel;
    EXPECT_EQ(fs::path(value_of(file->child("Path"))), out_dir / rel);
    EXPECT_EQ(std::stoull(value_of(file->child("OriginalFileSize"))), fs::file_size(out_dir / rel)) << rel;
    ++clips;
  }
  EXPECT_EQ(clips, static_cast<int>(kStems.size()));

  // New tracks fit the template: a send for each of its two returns, a slot for each of its three scenes, and a
  // stem in a group plays into the group, a loose one into the main track.
  const auto mixer_of = [](const formats::XmlElement& track) { return track.child("DeviceChain")->child("Mixer"); };
  const formats::XmlElement& kick = track_list->children[3];
  const formats::XmlElement& guitar = track_list->children[13];
  EXPECT_EQ(mixer_of(kick)->child("Sends")->children.size(), 2u);
  EXPECT_EQ(kick.child("DeviceChain")->child("MainSequencer")->child("ClipSlotList")->children.size(), 3u);
  EXPECT_EQ(track_list->children[10].child("Slots")->children.size(), 3u);
  EXPECT_EQ(value_of(kick.child("DeviceChain")->child("AudioOutputRouting")->child("Target")), "AudioOut/GroupTrack");
  EXPECT_EQ(value_of(guitar.child("DeviceChain")->child("AudioOutputRouting")->child("Target")), "AudioOut/Main");

  // The template's own tracks, returns, main track and everything after them are there byte for byte; of the
  // main track only the tempo follows the session.
  const auto template_root = formats::parse_xml(template_text);
  ASSERT_TRUE(template_root.has_value());
  const formats::XmlElement* template_set = template_root->child("LiveSet");
  for (const auto& track : template_set->child("Tracks")->children) {
    EXPECT_NE(text.find(element_text(template_text, track)), std::string::npos)
        << value_of(track.child("Name")->child("EffectiveName"));
  }
  std::string main_track = element_text(template_text, *template_set->child("MainTrack"));
  main_track.replace(main_track.find("<Manual Value=\"128\" />"), 22, "<Manual Value=\"100\" />");
  EXPECT_EQ(element_text(text, *live_set->child("MainTrack")), main_track);
  const std::string from_scenes = template_text.substr(template_text.find("\t\t<Scenes>"));
  EXPECT_TRUE(text.ends_with(from_scenes));
  const std::string head = template_text.substr(0, template_text.find("\t\t<NextPointeeId"));
  EXPECT_TRUE(text.starts_with(head));
}

TEST(LiveTemplateProgram, RefusesATemplateItCantFillAndLeavesNoFolder) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string sentence;
    bool bounced;  // whether the audio was written before the refusal
  };
  const std::string refused = "That template isn't a Live Set Vorn can use ({}).";
  const std::vector<Case> cases = {
      // Not gzip at all: the set's XML saved as it is.
      {"Plain.als", test::band_live_set(), fmt::format(fmt::runtime(refused), "it isn't a saved Live Set"), false},
      // gzip, but of some other program's XML.
      {"Other.als", test::gzip("<?xml version=\"1.0\"?>\n<Project><Tracks /></Project>\n"),
       fmt::format(fmt::runtime(refused), "it isn't a saved Live Set"), false},
      // A Live 12 set that passes planning but can't be numbered: refused only after the audio is bounced.
      {"Unnumbered.als",
       test::gzip("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MinorVersion=\"12.0_12049\"><LiveSet><Tracks>"
                  "<GroupTrack Id=\"1\"><Name><UserName Value=\"Drums\" /></Name></GroupTrack>"
                  "</Tracks></LiveSet></Ableton>\n"),
       fmt::format(fmt::runtime(refused), "no NextPointeeId"), true},
  };
  for (const auto& c : cases) {
    const test::TempDir home;
    const test::TempDir work;
    const fs::path template_path = work.write(c.name, c.bytes);
    const auto run = build_with_live_template(home, work, template_path, false);
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_EQ(run.errors, c.sentence + "\n") << c.name;
    const bool bounced = std::any_of(run.messages.begin(), run.messages.end(),
                                     [](const json& m) { return m["message"]["type"] == "file"; });
    EXPECT_EQ(bounced, c.bounced) << c.name;
    EXPECT_EQ(test::tree_of(work / "Out"), std::set<std::string>{}) << c.name;
    EXPECT_EQ(test::slurp(template_path), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace vorn
