/*
 * Checks how a template path turns into a list of routes, one for each track group asked for. The
 * first tests take a DAWproject text or package through parsing, the walk over its tracks and the
 * choice of folders and submixes as targets. The later ones call load_template, which puts checks
 * on the DAW, the extension and the file in front and then matches the groups to those targets.
 * One XML project feeds both halves, so changing a track in it shifts the listed tracks, the
 * targets and the expected routes together. Refusals are mostly compared as the full message.
 */
#include "core/template/load.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::templates {
namespace {

namespace fs = std::filesystem;

// The tracks differ in what the walk reads: contentType and the role of the channel. contentType
// is a list split at spaces, so "audio tracks" makes x a folder, while "audio,tracks" is one
// unknown word and y stays an ordinary track. x and y have no Channel, which gives them the role
// regular and no channel id. The track under Lanes isn't part of the Structure's own track tree
// and must not be listed, though its name would suit the Bass group.
constexpr std::string_view kTemplateProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0">
  <Structure>
    <Track id="m" name="Master"><Channel id="cmaster" role="master"/></Track>
    <Track id="d" contentType="tracks" name="DRUMS"><Channel id="cd" role="submix"/>
      <Track id="k" contentType="audio" name="Kick"><Channel id="ck" destination="cd"/></Track>
    </Track>
    <Track id="v" contentType="audio" name="VOX"><Channel id="cv" role="submix"/></Track>
    <Track id="r" contentType="audio" name="Vocal Reverb"><Channel id="cr" role="effect"/></Track>
    <Track id="x" contentType="audio tracks" name="Strings Folder"/>
    <Track id="y" contentType="audio,tracks" name="Keys"/>
    <Lanes><Track id="hidden" contentType="tracks" name="Bass"/></Lanes>
  </Structure>
</Project>
)";

std::string error_text(const CoreError& error) { return core_error_message(error); }

// The list keeps document order with a parent before its children, so k comes right after d and
// before v. Being a folder and having a role are separate facts: d has both the submix role and
// the folder flag, x is a folder with the role regular.
TEST(DawprojectTemplate, ListsFoldersAndSubmixesDepthFirst) {
  const auto root = formats::parse_xml(kTemplateProject);
  ASSERT_TRUE(root.has_value());
  const auto tracks = dawproject_template_tracks(*root);
  ASSERT_TRUE(tracks.has_value());
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>, bool>> seen;
  // The id is dereferenced unchecked, which needs an id on each listed Track of the fixture.
  for (const auto& t : *tracks) seen.emplace_back(*t.element->attribute("id"), t.role, t.channel, t.folder);
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, std::optional<std::string>, bool>>{
                      {"m", "master", "cmaster", false},
                      {"d", "submix", "cd", true},
                      {"k", "regular", "ck", false},
                      {"v", "submix", "cv", false},
                      {"r", "effect", "cr", false},
                      {"x", "regular", std::nullopt, true},
                      {"y", "regular", std::nullopt, false}}));
  // Targets are the folders and submixes of that list. x counts as a folder and v by its submix
  // role; d is both, yet appears once and is marked as a folder. The master, the effect channel
  // and the plain tracks k and y drop out.
  const auto targets = dawproject_template_targets(kTemplateProject);
  ASSERT_TRUE(targets.has_value());
  EXPECT_EQ(*targets, (std::vector<TemplateTarget>{{"DRUMS", true}, {"VOX", false}, {"Strings Folder", true}}));
}

TEST(DawprojectTemplate, RefusesPackagesItCantUse) {
  test::TempDir dir;
  // Returns the path it has just written, so that a package can be made in place inside the table
  // below.
  const auto package = [&](std::string name, const std::vector<test::ZipMember>& members) {
    const auto path = dir / name;
    test::write_zip(path, members);
    return path;
  };
  // Each reason is the part in brackets of the message. One member stating 3 GiB breaks the 1 GiB
  // limit alone. Two of 600 MiB break it only as a sum, 1200 against 1024 MiB, so sizes have to be
  // added up. A project.xml stating 300 MiB fits the total but not its own limit of 256 MiB. A
  // project.xml inside a folder doesn't count as the project, and the bytes ff and fe can't occur
  // in UTF-8.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir.write("plain.dawproject", "not a zip at all"), "not a zip"},
      {package("nested.dawproject", {{"Song/", ""}, {"Song/project.xml", "<Project/>"}}), "no project.xml"},
      {package("binary.dawproject", {{"project.xml", "<Project>\xff\xfe</Project>"}}), "project.xml isn't text"},
      // Packages that would unpack to more than memory can hold are refused from their stated sizes.
      {test::write_raw_zip(dir / "bomb.dawproject",
                           {{.name = "project.xml", .data = "<Project/>"},
                            {.name = "audio/big.wav", .data = "RIFF", .declared_size = 3ull << 30}}),
       "it unpacks to more than 1 GiB"},
      {test::write_raw_zip(dir / "two.dawproject", {{.name = "a.wav", .data = "RIFF", .declared_size = 600ull << 20},
                                                    {.name = "b.wav", .data = "RIFF", .declared_size = 600ull << 20},
                                                    {.name = "project.xml", .data = "<Project/>"}}),
       "it unpacks to more than 1 GiB"},
      {test::write_raw_zip(dir / "text.dawproject",
                           {{.name = "project.xml", .data = "<Project/>", .declared_size = 300ull << 20}}),
       "its project.xml is larger than 256 MiB"},
  };
  for (const auto& [path, reason] : cases) {
    const auto read = read_dawproject_template(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(error_text(read.error()), "That template isn't a DAWproject file Vorn can read (" + reason +
                                            "). Save the template again with File \u203A Export \u203A DAWproject.");
  }
  // These texts go straight to the target finder, so no package is needed. The first leaves
  // Structure unclosed and fails in the parser; the second is well formed but has no Structure.
  // Searching with the brackets included keeps a reason from matching as part of a longer one.
  for (const auto& [text, reason] :
       std::vector<std::pair<std::string, std::string>>{{"<Project><Structure></Project>", "project.xml doesn't parse"},
                                                        {"<Project><Arrangement/></Project>", "no Structure"}}) {
    const auto targets = dawproject_template_targets(text);
    ASSERT_FALSE(targets.has_value());
    EXPECT_NE(error_text(targets.error()).find("(" + reason + ")"), std::string::npos) << text;
  }
  // A path with no file gives an Io error, not the message for an unusable package, so a caller
  // can tell the two apart.
  const auto missing = read_dawproject_template(dir / "gone.dawproject");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<error::Io>());
}

// project.xml goes into a field of its own, metadata.xml and the entry ending in a slash are
// dropped, and the rest keep their full names and their order in the archive. The files are
// compared as a vector, so a changed order fails as well.
TEST(DawprojectTemplate, KeepsEveryFileButMetadataAndFolders) {
  test::TempDir dir;
  const auto path = dir / "t.dawproject";
  test::write_zip(path, {{"metadata.xml", "<MetaData/>"},
                         {"plugins/", ""},
                         {"plugins/a.vstpreset", "A"},
                         {"project.xml", std::string(kTemplateProject)},
                         {"Audio/Click.wav", "RIFF"}});
  const auto read = read_dawproject_template(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->project, kTemplateProject);
  EXPECT_EQ(read->files, (std::vector<std::pair<std::string, std::string>>{{"plugins/a.vstpreset", "A"},
                                                                           {"Audio/Click.wav", "RIFF"}}));
}

// Apart from Folder.rpp nothing in the table exists on disk. If the file were looked at first, the
// early cases would end in "isn't there any more" instead of the message about the DAW or the
// extension.
TEST(TemplateLoading, ChecksTheDawAndTheExtensionBeforeTheFile) {
  test::TempDir dir;
  const auto folder = dir / "Folder.rpp";
  fs::create_directories(folder);
  struct Case {
    daw::Daw daw;
    fs::path path;
    std::string message;
  };
  // std::filesystem sees no extension in the name ".rpp", and ".rpp-bak" is an extension of its
  // own, so both are refused like song.wav. The last three rows get past the extension check and
  // fail on the file itself; the directory Folder.rpp counts as absent even though its path
  // exists.
  const std::vector<Case> cases = {
      {daw::Daw::Logic, dir / "x.logicx",
       "Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and "
       "Cubase, not Logic Pro."},
      {daw::Daw::Other, dir / "x.rpp",
       "Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and "
       "Cubase, not another DAW."},
      {daw::Daw::Reaper, dir / "song.wav", "That template isn't a REAPER file. Choose a .rpp file."},
      {daw::Daw::Reaper, dir / "Song.rpp-bak", "That template isn't a REAPER file. Choose a .rpp file."},
      {daw::Daw::Reaper, dir / ".rpp", "That template isn't a REAPER file. Choose a .rpp file."},
      {daw::Daw::ProTools, dir / "s.dawproject", "That template isn't a Pro Tools file. Choose a .ptx or .ptxt file."},
      {daw::Daw::Cubase, dir / "s.als", "That template isn't a Cubase file. Choose a .dawproject file."},
      {daw::Daw::Ableton, dir / "s.rpp", "That template isn't a Ableton Live file. Choose a .als file."},
      {daw::Daw::Ableton, dir / "s.als",
       "The template " + (dir / "s.als").string() + " isn't there any more. Choose it again."},
      {daw::Daw::Reaper, dir / "song.rpp",
       "The template " + (dir / "song.rpp").string() + " isn't there any more. Choose it again."},
      {daw::Daw::Reaper, folder, "The template " + folder.string() + " isn't there any more. Choose it again."},
  };
  for (const auto& c : cases) {
    const auto loaded = load_template(c.daw, c.path, {lexicon::TrackGroup::Drums}, {});
    ASSERT_FALSE(loaded.has_value()) << c.path;
    EXPECT_EQ(error_text(loaded.error()), c.message);
  }
}

TEST(TemplateLoading, ProToolsTemplatesAreOnlyChecked) {
  test::TempDir dir;
  // The upper-case extension is accepted, and the content is plain words, so success shows that
  // the template isn't parsed.
  const auto path = dir.write("Band.PTXT", "whatever Pro Tools keeps");
  const auto loaded =
      load_template(daw::Daw::ProTools, path, {lexicon::TrackGroup::Drums, lexicon::TrackGroup::Bass}, {});
  ASSERT_TRUE(loaded.has_value()) << error_text(loaded.error());
  EXPECT_EQ(loaded->name, "Band");
  // With no targets known, each requested group still gets a route, in the order asked, with no
  // target name and the folder flag off.
  EXPECT_EQ(loaded->routes, (std::vector<daw::TemplateRoute>{{lexicon::TrackGroup::Drums, std::nullopt, false},
                                                             {lexicon::TrackGroup::Bass, std::nullopt, false}}));
  EXPECT_EQ(template_summary(*loaded, daw::Daw::ProTools),
            "Template: Band. When Pro Tools builds the session, each part goes into the template's folder for it "
            "when it has one.");
}

TEST(TemplateLoading, RoutesGroupsIntoADawprojectTemplate) {
  test::TempDir dir;
  const auto path = dir / "Band Template.dawproject";
  test::write_zip(path, {{"project.xml", std::string(kTemplateProject)}});
  // Drums finds the folder DRUMS and Vocals the submix VOX; Vocal Reverb is an effect channel and
  // so no target. Bass stays unplaced because the only track of that name is under Lanes, and Keys
  // because its track is neither a folder nor a submix.
  const auto loaded = load_template(
      daw::Daw::Bitwig, path,
      {lexicon::TrackGroup::Drums, lexicon::TrackGroup::Vocals, lexicon::TrackGroup::Bass, lexicon::TrackGroup::Keys},
      {});
  ASSERT_TRUE(loaded.has_value()) << error_text(loaded.error());
  EXPECT_EQ(loaded->path, path);
  EXPECT_EQ(loaded->name, "Band Template");
  EXPECT_EQ(loaded->routes, (std::vector<daw::TemplateRoute>{{lexicon::TrackGroup::Drums, "DRUMS", true},
                                                             {lexicon::TrackGroup::Vocals, "VOX", false},
                                                             {lexicon::TrackGroup::Bass, std::nullopt, false},
                                                             {lexicon::TrackGroup::Keys, std::nullopt, false}}));
  // The route's flag picks the word: true gives "folder", false with a target name gives "bus".
  // Placed groups come first, then the unplaced ones after a semicolon, sharing one "in new
  // folders".
  EXPECT_EQ(template_summary(*loaded, daw::Daw::Bitwig),
            "Your template \"Band Template\" is kept as it is, with the tracks added: Drums \u2192 folder \"DRUMS\", "
            "Vocals \u2192 bus \"VOX\"; Bass, Keys in new folders.");
}

// The plans are built by hand, so no file is read. With only one kind of group, the semicolon and
// the other half of the sentence must disappear.
TEST(TemplateLoading, SummariesWithOnlyPlacedOrOnlyLooseGroups) {
  daw::PlannedTemplate loose{"t.dawproject", "t", {{lexicon::TrackGroup::Drums, std::nullopt, false}}};
  EXPECT_EQ(template_summary(loose, daw::Daw::Cubase),
            "Your template \"t\" is kept as it is, with the tracks added: Drums in new folders.");
  daw::PlannedTemplate placed{"t.dawproject", "t", {{lexicon::TrackGroup::StringsBrass, "Orch", true}}};
  EXPECT_EQ(template_summary(placed, daw::Daw::Cubase),
            "Your template \"t\" is kept as it is, with the tracks added: Strings and Brass \u2192 folder \"Orch\".");
}

// Only the last extension is cut, so Song.v2.rpp keeps its ".v2". ".rpp" and ".." have no
// extension by the rules of std::filesystem and stay whole, and a path ending in a slash has no
// file name, which gives an empty string.
TEST(TemplateLoading, NamesTheTemplateByItsFileName) {
  EXPECT_EQ(template_name("/x/Song.v2.rpp"), "Song.v2");
  EXPECT_EQ(template_name("/x/.rpp"), ".rpp");
  EXPECT_EQ(template_name("/x/.."), "..");
  EXPECT_EQ(template_name("/x/"), "");
}

}  // namespace
}  // namespace vorn::templates
