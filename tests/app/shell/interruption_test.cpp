// The writing jobs killed with SIGKILL part-way, at every progress message they send: afterwards no folder stands
// under a final name, the user's originals are byte for byte what they were, and the same job run again
// finishes and proves every file it lists.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/blake3.hpp"
#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::visible_entries;

struct Part {
  std::string rel;
  std::string name;
  std::string group;
  std::uint32_t rate;
  double hertz;
};

class Interruption : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = work_ / "Song";
    destination_ = work_ / "Out";
    fs::create_directories(destination_);
    for (const auto& part : parts_) {
      const std::size_t frames = part.rate * 3;
      std::vector<float> samples(frames * 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(
            0.2 * std::sin(2 * std::numbers::pi * part.hertz * static_cast<double>(i / 2) / part.rate));
      }
      test::write_wav(root_ / part.rel, part.rate, 2, audio::SampleFormat::I24, samples);
    }
    originals_ = test::tree_digest(root_);
  }

  json tracks() const {
    json list = json::array();
    for (const auto& part : parts_) {
      list.push_back({{"assetId", test::scanned_id(part.rel)}, {"name", part.name}, {"group", part.group}});
    }
    return list;
  }

  std::vector<std::string> with_scan(const std::string& command, const json& args) const {
    return {"scan_folder", json{{"root", root_.string()}, {"onEvent", "channel"}}.dump(), command, args.dump()};
  }

  // Kills the job at each of its own progress messages in turn (the scan's are channel 1, the job's channel 2),
  // and checks what is left after each kill. Answers how many kill points there were.
  std::size_t kill_at_every_message(const std::vector<std::string>& args) {
    std::size_t point = 0;
    for (;; ++point) {
      std::size_t job_messages = 0;
      const auto run = test::run_and_kill(VORN_PROGRAM, home_.path(), args, [&](const json& line) {
        return line["channel"] == 2 && job_messages++ == point;
      });
      if (!run.killed) {
        EXPECT_EQ(run.exit_code, 0) << "the job failed on its own before kill point " << point << ": " << run.errors;
        break;
      }
      SCOPED_TRACE("killed at message " + std::to_string(point));
      // Anything under a final name is whole: a finished folder whose record holds, or a zip that tests clean.
      for (const auto& name : visible_entries(destination_)) {
        const fs::path path = destination_ / name;
        if (fs::is_directory(path)) {
          expect_record_holds(path);
        } else {
          EXPECT_TRUE(name.ends_with(".zip")) << name;
          EXPECT_EQ(std::system(("unzip -tqq '" + path.string() + "' >/dev/null").c_str()), 0) << name;
        }
        fs::remove_all(path);
      }
      EXPECT_EQ(test::tree_digest(root_), originals_);
    }
    return point;
  }

  // A finished job's folder is whole: every file its record lists is there as recorded, or, for a job that keeps
  // no record, every file in it reads as audio.
  void expect_record_holds(const fs::path& folder) {
    if (!fs::exists(folder / session::kBuildRecordPath)) {
      std::size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_FALSE(test::decode_wav(entry.path()).samples.empty()) << entry.path();
      }
      EXPECT_GT(files, 0u) << folder;
      return;
    }
    auto text = os::read_whole_file(folder / session::kBuildRecordPath, 1 << 20);
    ASSERT_TRUE(text) << folder;
    auto record = session::read_build_record(*text);
    ASSERT_TRUE(record);
    ASSERT_FALSE(record->files.empty());
    for (const auto& file : record->files) {
      const fs::path path = folder / file.path;
      ASSERT_TRUE(fs::is_regular_file(path)) << file.path;
      EXPECT_EQ(fs::file_size(path), file.bytes) << file.path;
      if (file.hash) {
        EXPECT_EQ(*os::file_blake3_hex(path), *file.hash) << file.path;
      }
    }
  }

  test::TempDir home_;
  test::TempDir work_;
  fs::path root_;
  fs::path destination_;
  std::map<std::string, std::string> originals_;
  const std::vector<Part> parts_ = {{"Kick.wav", "Kick", "drums", 48000, 60},
                                    {"Bass.wav", "Bass", "bass", 44100, 110},
                                    {"Keys.wav", "Keys", "keys", 48000, 440},
                                    {"Mix.wav", "Mix", "reference", 48000, 220}};
};

TEST_F(Interruption, SessionBuild) {
  const json request = {
      {"projectName", "Song"},
      {"destination", destination_.string()},
      {"profile", {{"daw", "reaper"}, {"sampleRate", 48000}, {"format", "i24"}, {"numberFiles", false}}},
      {"tracks", tracks()}};
  const auto points = kill_at_every_message(
      with_scan("run_build", {{"root", root_.string()}, {"request", request}, {"onEvent", "channel"}}));
  EXPECT_GE(points, 5u);  // started, a file message per track, finishing
  expect_record_holds(destination_ / "Song (Vorn Audio)");
}

// An undo killed at any of its writes leaves what the next undo finishes: never a folder of the build's own empty
// folders that the next undo takes for one Vorn didn't make.
TEST_F(Interruption, AnUndoStoppedAnywhereIsFinishedByTheNext) {
  const json request = {
      {"projectName", "Song"},
      {"destination", destination_.string()},
      {"profile", {{"daw", "reaper"}, {"sampleRate", 48000}, {"format", "i24"}, {"numberFiles", false}}},
      {"tracks", tracks()}};
  const auto built = test::invoke_program(
      VORN_PROGRAM, home_.path(),
      with_scan("run_build", {{"root", root_.string()}, {"request", request}, {"onEvent", "channel"}}));
  ASSERT_EQ(built.code, 0) << built.errors;
  const fs::path session = destination_ / "Song (Vorn Audio)";
  const fs::path kept = work_ / "Kept";
  fs::copy(session, kept, fs::copy_options::recursive);
  const std::vector<std::string> undo = {"undo_build", json{{"outDir", session.string()}}.dump()};

  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(),
      [&] {
        fs::remove_all(session);
        fs::copy(kept, session, fs::copy_options::recursive);
        return undo;
      },
      [&](std::uint64_t) {
        const auto again = test::invoke_program(VORN_PROGRAM, home_.path(), undo);
        EXPECT_EQ(again.code, 0) << again.errors;
        EXPECT_FALSE(fs::exists(session));
      });
  EXPECT_GE(kills, 5u);  // a file per track, the record and the folders
  EXPECT_FALSE(fs::exists(session));
}

TEST_F(Interruption, StemsDelivery) {
  const json request = {
      {"projectName", "Song"},
      {"destination", destination_.string()},
      {"sampleRate", 48000},
      {"format", "i24"},
      {"tracks", tracks()},
      {"mode", "grouped"},
      {"alternates", json::array({{{"name", "Instrumental"}, {"groups", {"drums", "bass", "keys"}}}})},
      {"zip", true}};
  const auto points = kill_at_every_message(
      with_scan("run_stems", {{"root", root_.string()}, {"request", request}, {"onEvent", "channel"}}));
  EXPECT_GE(points, 9u);  // started, four tracks, three stems and a mix, finishing, zipping
  expect_record_holds(destination_ / "Song Stems (Vorn Audio)");
}

TEST_F(Interruption, Conversion) {
  const json request = {{"destination", destination_.string()}, {"sampleRate", 48000}, {"format", "f32"}};
  const auto points = kill_at_every_message(
      with_scan("run_convert", {{"root", root_.string()}, {"request", request}, {"onEvent", "channel"}}));
  EXPECT_GE(points, 4u);
  ASSERT_EQ(visible_entries(destination_).size(), 1u);
  expect_record_holds(destination_ / visible_entries(destination_).front());
}

}  // namespace
}  // namespace vorn
