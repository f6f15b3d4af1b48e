// A stem folder scanned, planned and built by the program as a script reaches it (`vorn-audio invoke scan_folder
// … plan_build … run_build …`), for REAPER, Final Cut Pro XML, Ableton Live and AAF: the session file lands in the
// built folder and names the audio files the build wrote there.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/formats/xml.hpp"
#include "core/template/rpp_chunks.hpp"
#include "tests/support/aaf_checks.hpp"
#include "tests/support/compound_reader.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The file names are also the keys that built() looks up with ids.at(), so a name changed here
// alone makes that lookup throw std::out_of_range even though three files were scanned.
fs::path stem_folder(const fs::path& root) {
  fs::create_directories(root);
  test::sox_tone(root / "Kick.wav", 1, 60, 1, 0.4);
  test::sox_tone(root / "Snare.wav", 2, 200, 1, 0.4);
  test::sox_tone(root / "Bass.wav", 1, 55, 1, 0.4);
  return root;
}

// The ids the program gives the scanned files, by relPath.
std::map<std::string, std::string> scanned_ids(const fs::path& home, const fs::path& root) {
  // The ids found here go into the request of a later process started with the same home, so the
  // tests rely on a file keeping its id from one run to the next.
  const auto run = test::invoke_program(VORN_PROGRAM, home,
                                        {"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump()});
  // An EXPECT, since gtest's ASSERT macros can't stand in a function that returns a value. After a
  // failed run the function still returns what it collected, and built() checks the count.
  EXPECT_EQ(run.code, 0) << run.errors;
  std::map<std::string, std::string> ids;
  for (const auto& m : run.messages) {
    // Messages of other types are passed over. relPath is the key, so a file reported twice counts
    // once and keeps the id of its later message.
    if (m["message"]["type"] == "asset") ids[m["message"]["asset"]["relPath"]] = m["message"]["asset"]["id"];
  }
  return ids;
}

// The tests unpack this by position as [out_dir, session], so the order of the fields matters.
// After a failure both are empty, and the caller's comparison of "" with "Song.RPP" or the like
// fails as well.
struct BuiltSession {
  fs::path out_dir;
  fs::path session;  // empty when the build gave none
};

// A stem folder in `work` scanned, planned and built in one run for `daw`, into `work`/Out.
BuiltSession built(const test::TempDir& home, const test::TempDir& work, const std::string& daw,
                   const std::optional<fs::path>& template_path = std::nullopt) {
  const fs::path root = stem_folder(work / "Stems");
  fs::create_directories(work / "Out");
  // Tracks name their files by id, so the ids must be known before the request can be written: one
  // process scans for them, and a second one scans again ahead of planning and building.
  const auto ids = scanned_ids(home.path(), root);
  if (ids.size() != 3) {
    ADD_FAILURE() << "scanned " << ids.size() << " files";
    return {};
  }
  // nlohmann reads a brace list as an object when every element is a pair that starts with a
  // string, and as an array otherwise, so "tracks" becomes an array of three objects. A brace pair
  // lost here changes the shape of the request without a compile error. Kick and Snare share a
  // group and Bass is alone in its own, which decides the folder tracks the tests expect.
  json request = {{"projectName", "Song"},
                  {"destination", (work / "Out").string()},
                  {"profile", {{"daw", daw}, {"sampleRate", 48000}, {"format", "i24"}, {"numberFiles", false}}},
                  {"tracks",
                   {{{"assetId", ids.at("Kick.wav")}, {"name", "Kick"}, {"group", "drums"}},
                    {{"assetId", ids.at("Snare.wav")}, {"name", "Snare"}, {"group", "drums"}},
                    {{"assetId", ids.at("Bass.wav")}, {"name", "Bass"}, {"group", "bass"}}}}};
  // Without a template the key is left out altogether, not sent as null.
  if (template_path) request["profile"]["template"] = template_path->string();
  const json scan_args = {{"root", root.string()}, {"onEvent", "channel"}};
  const json plan_args = {{"root", root.string()}, {"request", request}};
  const json build_args = {{"root", root.string()}, {"request", request}, {"onEvent", "channel"}};
  // Command names and their JSON arguments alternate, and the results are read in the same order,
  // so results[2] is the answer of run_build.
  const auto run = test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"scan_folder", scan_args.dump(), "plan_build", plan_args.dump(), "run_build", build_args.dump()});
  EXPECT_EQ(run.code, 0) << run.errors;
  // The order matters: the size is checked before the index, and contains() before operator[],
  // which on a const json must not be given a missing key. A null sessionPath is caught by
  // is_string().
  if (run.results.size() != 3 || !run.results[2].contains("sessionPath") ||
      !run.results[2]["sessionPath"].is_string()) {
    ADD_FAILURE() << run.errors;
    return {};
  }
  return {run.results[2]["outDir"].get<std::string>(), run.results[2]["sessionPath"].get<std::string>()};
}

// "%20" and the like back to bytes.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' with fewer than two characters after it is copied as it is: in "50%" i is 2 and 4 < 3
    // fails. Otherwise hex digits are expected, and std::stoi throws when the first of the two is
    // none.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      // Skips the two digits; the loop's own step passes the '%'. In "a%20b" the escape is met at
      // i = 1, i becomes 3 here, and the next turn reads 'b' at 4.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(SessionWritersProgram, BuildsAReaperProjectThatReadsBack) {
  const test::TempDir home;
  const test::TempDir work;
  const auto [out_dir, session] = built(home, work, "reaper");
  EXPECT_EQ(session, out_dir / "Song.RPP");
  ASSERT_TRUE(fs::is_regular_file(session));

  const auto project = templates::read_rpp_template(session);
  ASSERT_TRUE(project.has_value()) << core_error_message(project.error());
  // "Drums" is no scanned file but the folder track made for the group of Kick and Snare, which
  // therefore sit at depth 1. Bass, the only track of its group, gets no folder and stays at depth
  // 0.
  const std::vector<std::string> names = {"Drums", "Kick", "Snare", "Bass"};
  const std::vector<std::int32_t> depths = {0, 1, 1, 0};
  // An ASSERT, because the loop indexes project->tracks by the expected names.
  ASSERT_EQ(project->tracks.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(templates::rpp_chunk_name(project->tracks[i].lines), names[i]);
    EXPECT_EQ(project->tracks[i].depth, depths[i]) << names[i];
  }
  // Every FILE names a file of the built folder, relative to it.
  int files = 0;
  for (const auto& track : project->tracks) {
    for (const auto& line : track.lines) {
      const auto at = line.find("FILE \"");
      if (at == std::string::npos) continue;
      // The text after FILE and its opening quote, 6 characters, up to the closing quote that ends
      // the line. For `FILE "a.wav"`, 12 characters with at = 0, this takes 12 - 7 = 5 characters
      // from position 6: a.wav.
      const std::string rel = line.substr(at + 6, line.size() - at - 7);
      EXPECT_TRUE(fs::is_regular_file(out_dir / rel)) << rel;
      ++files;
    }
  }
  // Without the count, a project with no FILE line at all would pass the loop above.
  EXPECT_EQ(files, 3);
}

TEST(SessionWritersProgram, FillsAReaperTemplateWithTheSessionsGroups) {
  const test::TempDir home;
  const test::TempDir work;
  // In ISBUS, "1 1" opens a folder at DRUMS and "2 -1" closes it after Overheads, so Click stands
  // outside. The group in the request is spelled "drums", which has to match the template's track
  // in spite of the capitals.
  const fs::path template_path =
      work.write("Band.RPP",
                 "<REAPER_PROJECT 0.1 \"7.0/linux\" 1\n  TEMPO 120 4 4\n  SAMPLERATE 44100 0 0\n"
                 "  <TRACK\n    NAME \"DRUMS\"\n    ISBUS 1 1\n  >\n  <TRACK\n    NAME Overheads\n    ISBUS 2 -1\n  >\n"
                 "  <TRACK\n    NAME Click\n  >\n>\n");
  const auto [out_dir, session] = built(home, work, "reaper", template_path);
  EXPECT_EQ(session, out_dir / "Song.RPP");
  const auto project = templates::read_rpp_template(session);
  ASSERT_TRUE(project.has_value()) << core_error_message(project.error());
  // Kick and Snare join the existing folder after Overheads, so the folder's end has to move from
  // Overheads to Snare. Click keeps its place, and Bass, which has no counterpart in the template,
  // comes last.
  const std::vector<std::string> names = {"DRUMS", "Overheads", "Kick", "Snare", "Click", "Bass"};
  const std::vector<std::int32_t> depths = {0, 1, 1, 1, 0, 0};
  ASSERT_EQ(project->tracks.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(templates::rpp_chunk_name(project->tracks[i].lines), names[i]);
    EXPECT_EQ(project->tracks[i].depth, depths[i]) << names[i];
  }
  // SAMPLERATE is the last template line before the first track, hence back(). The profile's 48000
  // replaces the template's 44100, while the rest of the line and its indent stay.
  EXPECT_EQ(project->head.back(), "  SAMPLERATE 48000 0 0");
}

TEST(SessionWritersProgram, BuildsFinalCutXmlThatNamesTheFinalFolder) {
  const test::TempDir home;
  const test::TempDir work;
  const auto [out_dir, session] = built(home, work, "logic");
  EXPECT_EQ(session, out_dir / "Song.fcpxml");
  ASSERT_TRUE(fs::is_regular_file(session));

  // A second parser, independent of formats::parse_xml, has to accept the file too; --nonet keeps
  // it from fetching anything over the network.
  test::tool_output("xmllint", {"--noout", "--nonet", session.string()});
  const auto root_element = formats::parse_xml(test::slurp(session));
  ASSERT_TRUE(root_element.has_value()) << root_element.error().text;
  const auto* resources = root_element->child("resources");
  ASSERT_NE(resources, nullptr);
  int assets = 0;
  for (const auto& child : resources->children) {
    if (child.name != "asset") continue;
    const std::string src = *child.attribute("src");
    ASSERT_TRUE(src.starts_with("file://")) << src;
    const fs::path file = percent_decoded(src.substr(7));
    // Each audio file lies exactly one folder below out_dir. A URL that still pointed to some
    // other folder used during the build would fail here.
    EXPECT_EQ(file.parent_path().parent_path(), out_dir) << src;
    EXPECT_TRUE(fs::is_regular_file(file)) << src;
    ++assets;
  }
  EXPECT_EQ(assets, 3);
}

TEST(SessionWritersProgram, BuildsALiveSetWhoseClipsAreInTheBuiltFolder) {
  const test::TempDir home;
  const test::TempDir work;
  const auto [out_dir, session] = built(home, work, "ableton");
  EXPECT_EQ(session, out_dir / "Song.als");
  ASSERT_TRUE(fs::is_regular_file(session));

  // A Live set is gzipped XML. The unpacked copy goes to the work folder, beside the built one,
  // because xmllint needs a file to read.
  const fs::path xml = work.write("Song.xml", test::gunzip(test::slurp(session)));
  test::tool_output("xmllint", {"--noout", "--nonet", xml.string()});
  const auto root_element = formats::parse_xml(test::slurp(xml));
  ASSERT_TRUE(root_element.has_value()) << root_element.error().text;
  std::vector<std::string> names;
  int clips = 0;
  // The children of Tracks include the two return tracks, A-Reverb and B-Delay. They show up in
  // names but add nothing to the three clips.
  for (const auto& track : root_element->child("LiveSet")->child("Tracks")->children) {
    names.push_back(*track.child("Name")->child("EffectiveName")->attribute("Value"));
    for (const formats::XmlElement& element : formats::xml_descendants(track)) {
      if (element.name != "AudioClip") continue;
      const formats::XmlElement* file = element.child("SampleRef")->child("FileRef");
      const std::string rel = *file->child("RelativePath")->attribute("Value");
      const fs::path absolute = *file->child("Path")->attribute("Value");
      ASSERT_TRUE(fs::is_regular_file(out_dir / rel)) << rel;
      // The set stores each place twice, relative and absolute, and both have to lead to the same
      // file.
      EXPECT_EQ(absolute, out_dir / rel);
      EXPECT_EQ(std::stoull(*file->child("OriginalFileSize")->attribute("Value")), fs::file_size(out_dir / rel));
      ++clips;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Drums", "Kick", "Snare", "Bass", "A-Reverb", "B-Delay"}));
  EXPECT_EQ(clips, 3);
}

// The AAF at `path` agrees with its own meta-dictionary, and its composition's tracks, in order, are `names`, each
// followed through its master mob to a WAV of the built folder.
void expect_aaf_of_the_built_files(const fs::path& path, const fs::path& out_dir,
                                   const std::vector<std::string>& names) {
  const std::string bytes = test::slurp(path);
  const auto tree = test::read_compound(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(tree.has_value());
  const auto problems = test::aaf_model_problems(*tree);
  // gtest evaluates the streamed text only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Reads the property stream of one storage. at() and value() throw when something is absent, so
  // a broken path ends the test instead of being skipped.
  const auto props = [&](const std::string& storage) {
    return test::aaf_checks::props_of(tree->at(storage + "/properties").bytes).value();
  };
  const std::string mobs = "Header-2/Content-3b03/Mobs-1901";
  std::map<std::vector<std::uint8_t>, std::string> mob_by_id;
  for (const auto& [storage, node] : *tree) {
    // Takes the mobs themselves and not what lies inside them: "Mobs-1901{2}" passes,
    // "Mobs-1901{2}/Slots-4403{0}" has a further slash and doesn't.
    if (storage.starts_with(mobs + "{") && storage.find('/', mobs.size()) == std::string::npos) {
      // References between mobs hold the raw id bytes, so these bytes are the key by which the
      // chain below is followed.
      mob_by_id[props(storage).at(0x4401).value] = storage;
    }
  }
  // The composition names no source; every other mob is reached from it.
  std::string composition;
  for (const auto& [id, storage] : mob_by_id) {
    if (props(storage).contains(0x4408)) composition = storage;
  }
  ASSERT_FALSE(composition.empty());
  std::set<fs::path> linked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Doubled braces are literal in fmt and the index is lower-case hex: slot 1 ends in "{1}",
    // slot 10 would end in "{a}".
    const std::string slot = fmt::format("{}/Slots-4403{{{:x}}}", composition, i);
    EXPECT_EQ(test::aaf_checks::name_of(props(slot).at(0x4802).value), names[i]);
    const std::string components = slot + "/Segment-4803/Components-1001";
    // The index stream beside the components begins with their number, as four little-endian
    // bytes.
    const std::uint32_t count = test::aaf_checks::le(tree->at(components + " index").bytes, 0, 4);
    // Has to stop here, since count - 1 is unsigned and would wrap for 0.
    ASSERT_GT(count, 0u) << slot;
    // The last component is the clip, whatever stands before it in the slot: with a count of 2
    // this is "{1}".
    std::string clip = fmt::format("{}{{{:x}}}", components, count - 1);
    // A multichannel clip is a channel combiner over one source clip a channel; the first leads to the file.
    if (props(clip).contains(0x0B02)) clip += "/InputSegments-b02{0}";
    // The first of two hops, composition to master mob and master mob to source mob; at() throws
    // when a reference names no mob of the file.
    const std::string master = mob_by_id.at(props(clip).at(0x1101).value);
    const std::string master_clip = master + "/Slots-4403{0}/Segment-4803/Components-1001{0}";
    const std::string source = mob_by_id.at(props(master_clip).at(0x1101).value);
    const std::string url =
        test::aaf_checks::name_of(props(source + "/EssenceDescription-4701/Locator-2f01{0}").at(0x4001).value);
    ASSERT_TRUE(url.starts_with("file://")) << url;
    const fs::path file = percent_decoded(url.substr(7));
    EXPECT_EQ(file.parent_path().parent_path(), out_dir) << url;
    EXPECT_TRUE(fs::is_regular_file(file)) << url;
    linked.insert(file);
  }
  // linked is a set, so two tracks leading to the same file give 2 instead of 3 and fail.
  EXPECT_EQ(linked.size(), names.size());
}

// Pro Tools takes its session as an AAF; Logic gets one beside its XML.
TEST(SessionWritersProgram, BuildsAnAafOfTheBuiltFiles) {
  struct Case {
    std::string daw, session, aaf;
  };
  // For Logic the session is the XML, so the AAF is looked for by its own name in out_dir, not
  // through the session path.
  for (const auto& c : {Case{"proTools", "Song.aaf", "Song.aaf"}, Case{"logic", "Song.fcpxml", "Song.aaf"}}) {
    SCOPED_TRACE(c.daw);
    // Fresh folders for each case, so the Song.aaf of the first can't stand in for that of the
    // second.
    const test::TempDir home;
    const test::TempDir work;
    const auto [out_dir, session] = built(home, work, c.daw);
    EXPECT_EQ(session, out_dir / c.session);
    ASSERT_TRUE(fs::is_regular_file(out_dir / c.aaf));
    // No "Drums" here: the AAF has a slot for each audio track and none for the group.
    expect_aaf_of_the_built_files(out_dir / c.aaf, out_dir, {"Kick", "Snare", "Bass"});
  }
}

}  // namespace
}  // namespace vorn
