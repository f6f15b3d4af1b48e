// A stem folder bounced for Pro Tools by the program, then built live in a stand-in Pro Tools, as a script reaches
// both (`vorn-audio invoke … run_build …`, then `pt_test_connection` and `pt_build_session`).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/invoke_program.hpp"
#include "tests/support/pt_stand_in.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `vorn-audio invoke ARGS…` with the stand-in's port named.
test::ProgramRun invoke_with_pro_tools(const fs::path& home, std::uint16_t port, std::vector<std::string> args) {
  // Starts from the plain invoke command, so the run differs from `invoke_program` only in the
  // added variable.
  auto command = test::invoke_command(VORN_PROGRAM, home, std::move(args));
  command.extra_env.emplace_back("VORN_PROTOOLS_PORT", std::to_string(port));
  return test::run_invoke_command(command);
}

// Three stems scanned and bounced for Pro Tools into `work`/Out; the bounce folder.
fs::path pro_tools_bounce(const fs::path& home, const fs::path& work) {
  const fs::path root = work / "Stems";
  fs::create_directories(root);
  fs::create_directories(work / "Out");
  test::sox_tone(root / "Kick.wav", 1, 60, 1, 0.4);
  test::sox_tone(root / "Snare.wav", 2, 200, 1, 0.4);
  test::sox_tone(root / "Bass.wav", 1, 55, 1, 0.4);
  const auto scan = test::invoke_program(VORN_PROGRAM, home,
                                         {"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump()});
  // Maps each file's relative path to its asset id. The build request names tracks by id, so the
  // scan has to come first and its messages have to be read before the request can be written.
  std::map<std::string, std::string> ids;
  for (const auto& m : scan.messages) {
    if (m["message"]["type"] == "asset") ids[m["message"]["asset"]["relPath"]] = m["message"]["asset"]["id"];
  }
  // A function that returns a value can't use ASSERT, so a wrong count is recorded as a failure
  // and an empty path returned, which the test checks before it goes on.
  if (ids.size() != 3) {
    ADD_FAILURE() << scan.errors;
    return {};
  }
  const json request = {
      {"projectName", "Song"},
      {"destination", (work / "Out").string()},
      {"profile", {{"daw", "proTools"}, {"sampleRate", 48000}, {"format", "i24"}, {"numberFiles", false}}},
      {"tracks",
       {{{"assetId", ids.at("Kick.wav")}, {"name", "Kick"}, {"group", "drums"}},
        {{"assetId", ids.at("Snare.wav")}, {"name", "Snare"}, {"group", "drums"}},
        {{"assetId", ids.at("Bass.wav")}, {"name", "Bass"}, {"group", "bass"}}}}};
  // This is a second process with the same home: it scans again, then builds with the ids the
  // first process reported. There is one result for each command, so `results[1]` is the build's.
  const auto run =
      test::invoke_program(VORN_PROGRAM, home,
                           {"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump(), "run_build",
                            json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()});
  // The size is checked before `results[1]` is read; with the terms the other way round a failed
  // run would index past the end.
  if (run.code != 0 || run.results.size() != 2 || !run.results[1].contains("outDir")) {
    ADD_FAILURE() << run.errors;
    return {};
  }
  return run.results[1]["outDir"].get<std::string>();
}

TEST(ProToolsProgram, BuildsABouncedSessionInTheRunningProTools) {
  // One folder holds the program's own data, the other the stems and the bounce.
  const test::TempDir home;
  const test::TempDir work;
  const fs::path bounce = pro_tools_bounce(home.path(), work.path());
  ASSERT_FALSE(bounce.empty());

  test::FakeProTools fake;
  // The server works on this very `fake` through the reference, so its tracks can be read after
  // the run. `fake` is declared first and so outlives the server.
  test::PtStandIn server(std::ref(fake));
  const auto run = invoke_with_pro_tools(home.path(), server.port(),
                                         {"pt_test_connection", "{}", "pt_build_session",
                                          json{{"outDir", bounce.string()}, {"onEvent", "channel"}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  EXPECT_EQ(run.results[0]["connected"], true);
  EXPECT_EQ(run.results[0]["tier"], "full");
  const json& built = run.results[1];
  ASSERT_TRUE(built.contains("sessionPath")) << built;
  EXPECT_EQ(built["tracks"], 3);
  // The folder and the file both take the request's `projectName`, below the bounce folder.
  EXPECT_EQ(built["sessionPath"], (bounce / "Song" / "Song.ptx").string());

  // The bounce's tracks in its order: the drums in their part folder, the bass after them, each placed and coloured.
  std::vector<std::string> made;
  // Joining name and type lets one comparison check names, types and order together.
  for (const auto& track : fake.tracks) made.push_back(track.name + " " + track.type);
  EXPECT_EQ(made,
            (std::vector<std::string>{"Drums TT_RoutingFolder", "Kick TT_Audio", "Snare TT_Audio", "Bass TT_Audio"}));
  std::vector<std::uint8_t> build_commands;
  const auto commands = server.commands();
  // The search starts at the second entry, so a 70 in first place isn't taken. The slice from the
  // match to the end leaves out all commands before it.
  const auto second = std::find(commands.begin() + 1, commands.end(), 70);
  ASSERT_NE(second, commands.end());
  build_commands.assign(second, commands.end());
  EXPECT_EQ(build_commands,
            (std::vector<std::uint8_t>{70, 55, 42, 13, 0, 43, 156, 72, 72, 72, 72, 123, 124, 124, 124, 153, 153, 18}));
  const auto requests = server.requests();
  const auto import = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.command == 123; });
  ASSERT_NE(import, requests.end());
  for (const auto& file : import->body["file_list"]) EXPECT_TRUE(fs::is_regular_file(file.get<std::string>())) << file;
  // `front` and `back` need at least one message, so an empty list has to stop the test here.
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.front()["message"]["what"], "Creating the session");
  EXPECT_EQ(run.messages.back()["message"]["what"], "Saving the session");
  EXPECT_EQ(run.messages.back()["message"]["total"], 7);
}

}  // namespace
}  // namespace vorn
