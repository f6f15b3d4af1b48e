// Named pipes where the program expects files to read, as a script reaches it (`vorn-audio invoke`): opening a
// pipe nobody writes to waits for a writer for ever, so each command must answer at once, with a sentence naming
// what it refused, or pass the pipe over with a note. Every run is bounded: a run that hangs is killed and fails.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/invoke_program.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Far longer than any of these runs takes; only a run stuck on a pipe reaches it.
constexpr std::chrono::seconds kBound{30};

std::string refusal(const fs::path& path) { return path.string() + " isn't a regular file, so Vorn doesn't read it."; }

class PipesInvoked : public ::testing::Test {
 protected:
  test::ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program_within(kBound, VORN_PROGRAM, home_.path(), std::move(args));
  }

  // A folder of one short stem, `Kick.wav`.
  fs::path stem_folder(const std::string& name) const {
    const fs::path root = work_ / name;
    fs::create_directories(root);
    test::sox_tone(root / "Kick.wav", 1, 60, 1, 0.4);
    return root;
  }

  // The arguments of `scan_folder` and of a `plan_build` of the scanned Kick.wav for `daw` with `template_path`.
  std::vector<std::string> scan_and_plan(const fs::path& root, const std::string& daw,
                                         const fs::path& template_path) const {
    fs::create_directories(work_ / "Out");
    const json request = {
        {"projectName", "Song"},
        {"destination", (work_ / "Out").string()},
        {"profile",
         {{"daw", daw},
          {"sampleRate", 48000},
          {"format", "i24"},
          {"numberFiles", false},
          {"template", template_path.string()}}},
        {"tracks", json::array({{{"assetId", test::scanned_id("Kick.wav")}, {"name", "Kick"}, {"group", "drums"}}})},
        {"tempo", 100}};
    return {"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump(), "plan_build",
            json{{"root", root.string()}, {"request", request}}.dump()};
  }

  test::TempDir home_;
  test::TempDir work_;
};

TEST_F(PipesInvoked, EachCommandRefusesThePipeItWasGivenAtOnce) {
  const test::LonelyPipe archive(work_ / "f.zip");
  const test::LonelyPipe project(work_ / "Song.dawproject");
  const fs::path mixed = stem_folder("Mixed");
  const test::LonelyPipe mix(mixed / ".vorn-mix.json");
  const fs::path stems = stem_folder("Stems");
  const test::LonelyPipe live_set(work_ / "Band.als");
  const test::LonelyPipe reaper_project(work_ / "Band.rpp");
  const test::LonelyPipe dawproject(work_ / "Band Template.dawproject");

  struct Case {
    std::string what;
    std::vector<std::string> args;
    fs::path refused;
  };
  const std::vector<Case> cases = {
      {"a zip to unpack", {"prepare_source", json{{"path", archive.path().string()}}.dump()}, archive.path()},
      {"a DAWproject to import", {"prepare_source", json{{"path", project.path().string()}}.dump()}, project.path()},
      {"the mix kept in a folder", {"session_mix", json{{"root", mixed.string()}}.dump()}, mix.path()},
      {"the mix of a folder opened as a source", {"prepare_source", json{{"path", mixed.string()}}.dump()}, mix.path()},
      {"a Live set template", scan_and_plan(stems, "ableton", live_set.path()), live_set.path()},
      {"a REAPER template", scan_and_plan(stems, "reaper", reaper_project.path()), reaper_project.path()},
      {"a DAWproject template", scan_and_plan(stems, "bitwig", dawproject.path()), dawproject.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ProgramRun run = invoke(c.args);
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_NE(run.errors.find(refusal(c.refused)), std::string::npos) << run.errors;
  }
}

TEST_F(PipesInvoked, AScanPassesAPipeOverWithANote) {
  const fs::path root = stem_folder("Session");
  const test::LonelyPipe pipe(root / "Snare.wav");
  const test::ProgramRun run = invoke({"scan_folder", json{{"root", root.string()}, {"onEvent", "channel"}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0]["files"], 1);
  std::vector<json> skipped;
  for (const json& m : run.messages) {
    if (m["message"]["type"] == "skipped") skipped.push_back(m["message"]);
  }
  EXPECT_EQ(skipped, (std::vector<json>{{{"type", "skipped"},
                                         {"path", "Snare.wav"},
                                         {"reason",
                                          "This isn't a regular file (a pipe, device or socket), so Vorn "
                                          "doesn't read it."}}}));
}

}  // namespace
}  // namespace vorn
