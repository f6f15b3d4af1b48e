// A stem folder built into a DAWproject session by the program as a script reaches it:
// `vorn-audio invoke scan_folder … plan_build … run_build …` in one process.

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/blake3.hpp"
#include "tests/support/dawproject_checks.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Three generated tones are scanned, planned and built into a session by one program process, and
// the finished archive is then judged from outside by unzip, libzip, xmllint and plain text
// searches. The plan and the build get the same request, so the session file name the plan
// foretells can be compared with the path the build answers. The helper copies an entry out of the
// open archive into a string, or gives an empty string when the name isn't there, so a missing
// entry shows up as a failed comparison.
std::string entry_text(zip_t* zip, const char* name) {
  zip_stat_t stat;
  if (zip_stat(zip, name, 0, &stat) != 0) return {};
  // The size libzip reports here is the uncompressed one, so a single read can fill the whole
  // text.
  std::string text(stat.size, '\0');
  zip_file_t* file = zip_fopen(zip, name, 0);
  zip_fread(file, text.data(), stat.size);
  zip_fclose(file);
  return text;
}

TEST(DawprojectBuildProgram, BuildsAPackageThatPassesTheSchemaAndResolvesEveryId) {
  test::TempDir home;
  test::TempDir work;
  const fs::path root = work / "Song";
  const fs::path destination = work / "Out";
  fs::create_directories(root);
  fs::create_directories(destination);
  test::sox_tone(root / "Kick.wav", 1, 60, 2, 0.3);
  test::sox_tone(root / "Snare.wav", 2, 200, 2, 0.3);
  test::sox_tone(root / "Bass.wav", 2, 55, 2, 0.3);

  // Asset ids come from the file names through test::scanned_id, so the request can be written
  // before the scan has run. Two tracks share the group "drums" and one is in "bass".
  const json request = {
      {"projectName", "Song"},
      {"destination", destination.string()},
      {"profile", {{"daw", "bitwig"}, {"sampleRate", 48000}, {"format", "i24"}, {"numberFiles", false}}},
      {"tracks",
       {{{"assetId", test::scanned_id("Kick.wav")}, {"name", "Kick"}, {"group", "drums"}},
        {{"assetId", test::scanned_id("Snare.wav")}, {"name", "Snare"}, {"group", "drums"}},
        {{"assetId", test::scanned_id("Bass.wav")}, {"name", "Bass"}, {"group", "bass"}}}},
      {"tempo", 100}};
  const std::string scan_args = json{{"root", root.string()}, {"onEvent", "channel"}}.dump();
  const std::string plan_args = json{{"root", root.string()}, {"request", request}}.dump();
  const std::string build_args = json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump();

  // Each command adds one result in the order given: 0 is the scan, 1 the plan, 2 the build.
  const auto run = test::invoke_program(VORN_PROGRAM, home.path(),
                                        {"scan_folder", scan_args, "plan_build", plan_args, "run_build", build_args});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 3u) << run.errors;
  EXPECT_EQ(run.results[1]["sessionFile"], "Song.dawproject");
  const fs::path session = run.results[2]["sessionPath"].get<std::string>();
  EXPECT_EQ(session, destination / "Song (Vorn Audio)" / "Song.dawproject");
  ASSERT_TRUE(fs::is_regular_file(session));

  EXPECT_EQ(std::system(("unzip -tqq '" + session.string() + "' >/dev/null").c_str()), 0);
  int code = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other on opening, on top of
  // the checksum test unzip has just done.
  zip_t* zip = zip_open(session.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(zip, nullptr) << code;
  std::vector<std::string> names;
  // The order counts too: project.xml first, the audio in the request's track order, metadata.xml
  // last.
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.emplace_back(zip_get_name(zip, i, 0));
  EXPECT_EQ(names, (std::vector<std::string>{"project.xml", "Audio/Kick.wav", "Audio/Snare.wav", "Audio/Bass.wav",
                                             "metadata.xml"}));
  const std::string project = entry_text(zip, "project.xml");
  const std::string metadata = entry_text(zip, "metadata.xml");
  // The audio inside is the session folder's own file, byte for byte.
  EXPECT_EQ(entry_text(zip, "Audio/Bass.wav"), test::slurp(session.parent_path() / "Audio/Bass.wav"));
  // Discarding closes the archive without writing anything; the texts checked below are copies and
  // outlive it.
  zip_discard(zip);

  test::TempDir checks;
  EXPECT_EQ(test::xmllint_schema(test::kDawprojectSchemas / "Project.xsd", checks.path(), "project.xml", project), 0);
  EXPECT_EQ(test::xmllint_schema(test::kDawprojectSchemas / "MetaData.xsd", checks.path(), "metadata.xml", metadata),
            0);
  EXPECT_EQ(test::dawproject_id_problems(project), std::vector<std::string>{});
  EXPECT_NE(project.find(R"(<Tempo id="tempo" max="999.0" min="20.0" unit="bpm" value="100"/>)"), std::string::npos);
  // The group key "drums" comes out as an enclosing track named "Drums" with an id of its own.
  EXPECT_NE(project.find(R"(<Track id="f1" contentType="tracks" loaded="true" name="Drums" color="#FF5A5F">)"),
            std::string::npos)
      << project;
}

}  // namespace
}  // namespace vorn
