// The writing jobs that send few or no progress messages, killed with SIGKILL at their own write points (the child
// dies at its N-th create, write, rename or removal, N = 1, 2, … until a run finishes by itself): afterwards the
// user's files are all there byte for byte, nothing under a final name is half written, and the job's own way
// back (the tidy undo, the next read of a store, the same job run again) leaves everything as it should be.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/formats/zip_writer.hpp"
#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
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

// The digests of the audio under `folder` wherever it lies, parked files included; the tidy's own journal and
// lock files left out.
std::multiset<std::string> contents(const fs::path& folder) {
  std::multiset<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".vorn-tidy.")) {
      out.insert(*os::file_blake3_hex(entry.path()));
    }
  }
  return out;
}

std::string read_text(const fs::path& path) {
  auto text = os::read_whole_file(path, 1 << 24);
  return text ? *text : std::string();
}

struct Part {
  std::string rel;
  std::string name;
  std::string group;
  double hertz;
};

class WriteInterruption : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = work_.path() / "Song";
    for (const auto& part : parts_) make_wav(root_ / part.rel, part.hertz, 0.5);
    originals_ = test::tree_digest(root_);
    original_contents_ = contents(root_);
  }

  static void make_wav(const fs::path& path, double hertz, double seconds) {
    constexpr std::uint32_t kRate = 48000;
    const auto frames = static_cast<std::size_t>(kRate * seconds);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] =
          static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i / 2) / kRate));
    }
    test::write_wav(path, kRate, 2, audio::SampleFormat::I24, samples);
  }

  test::ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program(VORN_PROGRAM, home_.path(), std::move(args));
  }

  std::vector<std::string> scan_then(const std::string& command, const json& args) const {
    return {"scan_folder", json{{"root", root_.string()}, {"onEvent", "channel"}}.dump(), command, args.dump()};
  }

  // Every track renamed, numbered and moved into a folder of its group.
  json tidy_args() const {
    json tracks = json::array();
    for (const auto& part : parts_) {
      tracks.push_back({{"assetId", test::scanned_id(part.rel)}, {"name", part.name}, {"group", part.group}});
    }
    return {
        {"root", root_.string()},
        {"request", {{"tracks", tracks}, {"setAside", json::array()}, {"groupFolders", true}, {"numberFiles", true}}}};
  }

  // Kick and Bass trade names, in place.
  json swap_args() const {
    const json tracks = json::array({{{"assetId", test::scanned_id("Kick.wav")}, {"name", "Bass"}, {"group", "drums"}},
                                     {{"assetId", test::scanned_id("Bass.wav")}, {"name", "Kick"}, {"group", "bass"}}});
    return {{"root", root_.string()},
            {"request",
             {{"tracks", tracks}, {"setAside", json::array()}, {"groupFolders", false}, {"numberFiles", false}}}};
  }

  // The undo as the user would ask for it; a folder whose cut-short tidy put itself back has nothing left to undo.
  void undo_tidy() const {
    const auto run = invoke({"undo_tidy", json{{"root", root_.string()}}.dump()});
    if (run.code != 0) {
      EXPECT_EQ(run.errors, "There's no tidy to undo in this folder.\n");
    }
  }

  // The job `start` names, killed at each of its write points in turn; after every kill no file is lost or changed
  // and the undo (or the recovery before it) puts the folder back exactly. Answers how many runs were killed.
  std::size_t kill_then_undo(const std::function<std::vector<std::string>()>& start) const {
    return test::kill_at_write_points(VORN_PROGRAM, home_.path(), start, [&](std::uint64_t) {
      EXPECT_EQ(contents(root_), original_contents_) << "a file was lost or changed";
      undo_tidy();
      EXPECT_EQ(test::tree_digest(root_), originals_);
    });
  }

  fs::path data_dir() const { return home_.path() / "share" / "audio.vorn.desktop"; }

  test::TempDir home_;
  test::TempDir work_;
  fs::path root_;
  std::map<std::string, std::string> originals_;
  std::multiset<std::string> original_contents_;
  const std::vector<Part> parts_ = {{"Kick.wav", "Kick", "drums", 60},
                                    {"Bass.wav", "Bass", "bass", 110},
                                    {"Keys.wav", "Keys", "keys", 440},
                                    {"Mix.wav", "Mix", "reference", 220}};
};

TEST_F(WriteInterruption, TidyPutsBackWhereverItStopped) {
  const auto kills = kill_then_undo([&] { return scan_then("run_tidy", tidy_args()); });
  EXPECT_GE(kills, 12u);  // the journal, four parkings, four placings with their folders, the journal again
  RecordProperty("killPoints", static_cast<int>(kills));
  EXPECT_NE(test::tree_digest(root_), originals_) << "the last run tidied";
  undo_tidy();
  EXPECT_EQ(test::tree_digest(root_), originals_);
}

TEST_F(WriteInterruption, TidyUndoFinishesWhereverItStopped) {
  const auto tidy = [&] {
    const auto run = invoke(scan_then("run_tidy", tidy_args()));
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_NE(test::tree_digest(root_), originals_);
  };
  const auto kills = kill_then_undo([&] {
    tidy();
    return std::vector<std::string>{"undo_tidy", json{{"root", root_.string()}}.dump()};
  });
  EXPECT_GE(kills, 9u);  // four moves back with their folders, the journal's removal
  RecordProperty("killPoints", static_cast<int>(kills));
  EXPECT_EQ(test::tree_digest(root_), originals_);
}

TEST_F(WriteInterruption, TidyOfSwappedNamesPutsBackWhereverItStopped) {
  const auto kills = kill_then_undo([&] { return scan_then("run_tidy", swap_args()); });
  EXPECT_GE(kills, 6u);  // the journal, two parkings, two placings, the journal again
  RecordProperty("killPoints", static_cast<int>(kills));
  EXPECT_EQ(test::tree_digest(root_).at("Kick.wav"), originals_.at("Bass.wav")) << "the last run swapped them";
  undo_tidy();
  EXPECT_EQ(test::tree_digest(root_), originals_);
}

TEST_F(WriteInterruption, TidyUndoOfSwappedNamesFinishesWhereverItStopped) {
  const auto kills = kill_then_undo([&] {
    const auto run = invoke(scan_then("run_tidy", swap_args()));
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(test::tree_digest(root_).at("Kick.wav"), originals_.at("Bass.wav")) << "the names were swapped";
    return std::vector<std::string>{"undo_tidy", json{{"root", root_.string()}}.dump()};
  });
  EXPECT_GE(kills, 6u);  // the journal, two parkings, two placings, the journal's removal
  RecordProperty("killPoints", static_cast<int>(kills));
  EXPECT_EQ(test::tree_digest(root_), originals_);
}

TEST_F(WriteInterruption, SessionZip) {
  const fs::path out = work_.path() / "Out";
  const fs::path folder = out / "Song (Vorn Audio)";
  for (const auto& part : parts_) make_wav(folder / "Audio" / part.rel, part.hertz, 3);
  const auto before = test::tree_digest(folder);
  const auto zip_args =
      std::vector<std::string>{"zip_session", json{{"outDir", folder.string()}, {"onProgress", "channel"}}.dump()};
  const auto tests_clean = [](const fs::path& zip) {
    return std::system(("unzip -tqq '" + zip.string() + "' >/dev/null").c_str()) == 0;
  };
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return zip_args; },
      [&](std::uint64_t) {
        EXPECT_EQ(test::tree_digest(folder), before);
        for (const auto& name : visible_entries(out)) {
          if (name == folder.filename()) continue;
          EXPECT_EQ(name, "Song (Vorn Audio).zip");
          EXPECT_TRUE(tests_clean(out / name)) << name;
          fs::remove(out / name);
        }
      });
  EXPECT_GE(kills, 4u);  // creating it, a write per MiB, the rename
  RecordProperty("killPoints", static_cast<int>(kills));
  const fs::path zip = out / "Song (Vorn Audio).zip";
  ASSERT_TRUE(tests_clean(zip));
  const fs::path unpacked = work_.path() / "Unpacked";
  ASSERT_EQ(std::system(("unzip -qq '" + zip.string() + "' -d '" + unpacked.string() + "'").c_str()), 0);
  EXPECT_EQ(test::tree_digest(unpacked / folder.filename()), before);
}

TEST_F(WriteInterruption, ArchiveUnpacking) {
  // A zip of the song's folder, made with our writer: the archive the user drops.
  const fs::path archive = work_.path() / "Song.zip";
  {
    auto zip = formats::StoredZipWriter::create(archive);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add_folder("Song"));
    for (const auto& part : parts_) {
      ASSERT_TRUE(zip->begin_file("Song/" + part.rel));
      const std::string bytes = read_text(root_ / part.rel);
      ASSERT_TRUE(zip->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
      ASSERT_TRUE(zip->end_file());
    }
    ASSERT_TRUE(zip->finish());
  }
  const std::string archive_digest = *os::file_blake3_hex(archive);
  std::map<std::string, std::string> expected = {{"Song", "folder"}};
  for (const auto& [rel, digest] : originals_) expected["Song/" + rel] = digest;

  const fs::path imports = data_dir() / "Imports";
  const auto args = std::vector<std::string>{"prepare_source", json{{"path", archive.string()}}.dump()};
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return args; },
      [&](std::uint64_t) {
        EXPECT_EQ(*os::file_blake3_hex(archive), archive_digest);
        // Only a whole folder may stand under a visible name; the staging folder is hidden.
        for (const auto& name : visible_entries(imports)) {
          EXPECT_EQ(test::tree_digest(imports / name), expected) << name;
          fs::remove_all(imports / name);
        }
      });
  EXPECT_GE(kills, 64u);  // 8 KiB a write: every one of the first 64 points, then a spread
  RecordProperty("killPoints", static_cast<int>(kills));
  ASSERT_EQ(visible_entries(imports), std::vector<std::string>{"Song"});
  EXPECT_EQ(test::tree_digest(imports / "Song"), expected);
}

TEST_F(WriteInterruption, AnalysisCacheReadsOldOrNew) {
  const auto scan =
      std::vector<std::string>{"scan_folder", json{{"root", root_.string()}, {"onEvent", "channel"}}.dump()};
  ASSERT_EQ(invoke(scan).code, 0);
  const fs::path analysis = data_dir() / "Analysis";
  ASSERT_EQ(visible_entries(analysis).size(), 1u);
  const fs::path cache = analysis / visible_entries(analysis).front();
  const std::string old_text = read_text(cache);
  ASSERT_FALSE(old_text.empty());

  make_wav(root_ / "Pad.wav", 330, 0.5);  // the next scan stores five files
  const auto before = test::tree_digest(root_);
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(),
      [&] {
        EXPECT_TRUE(os::write_whole_file(cache, old_text));
        return scan;
      },
      [&](std::uint64_t) {
        EXPECT_EQ(test::tree_digest(root_), before);
        const auto stored = json::parse(read_text(cache), nullptr, false);
        ASSERT_FALSE(stored.is_discarded()) << "a half-written cache under its own name";
        if (stored["assets"].size() == 4) {
          EXPECT_EQ(read_text(cache), old_text);
        } else {
          EXPECT_EQ(stored["assets"].size(), 5u);
        }
        for (const auto& entry : fs::directory_iterator(analysis)) {
          if (entry.path() != cache) {
            EXPECT_TRUE(entry.path().string().ends_with(".json.tmp")) << entry.path();
          }
        }
      });
  EXPECT_GE(kills, 3u);  // creating the staged file, writing it, the rename
  RecordProperty("killPoints", static_cast<int>(kills));
  // The next scan reads the whole new cache, whatever strays the kills left beside it.
  const auto next = invoke(scan);
  ASSERT_EQ(next.code, 0) << next.errors;
  EXPECT_EQ(next.results[0]["reused"], 5);
}

TEST_F(WriteInterruption, ProjectStoreReadsOldOrNew) {
  const std::string root = root_.string();
  ASSERT_EQ(invoke({"touch_project", json{{"root", root}, {"files", 4}, {"tracks", 4}}.dump()}).code, 0);
  fs::path projects;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path() / "config")) {
    if (entry.path().filename() == "Projects") projects = entry.path();
  }
  ASSERT_EQ(visible_entries(projects).size(), 1u);
  const fs::path file = projects / visible_entries(projects).front();
  const std::string old_text = read_text(file);

  const json decisions = {{test::scanned_id("Kick.wav"), {{"group", "drums"}, {"name", "Kick"}, {"order", 1}}}};
  const json project = {{"version", 1}, {"root", root}, {"decisions", decisions}, {"clean", {{"hum", true}}}};
  const auto load = [&] {
    const auto run = invoke({"load_project", json{{"root", root}}.dump(), "list_projects", "{}"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.results.size(), 2u);
    return run.results.size() == 2 ? run.results : std::vector<json>{json(), json()};
  };
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(),
      [&] {
        EXPECT_TRUE(os::write_whole_file(file, old_text));
        return std::vector<std::string>{"save_project", json{{"project", project}}.dump()};
      },
      [&](std::uint64_t) {
        const auto read = load();
        ASSERT_TRUE(read[0].is_object()) << "the stored project was lost";
        if (read[0]["decisions"].empty()) {
          EXPECT_EQ(read_text(file), old_text);
        } else {
          EXPECT_EQ(read[0]["decisions"], decisions);
          EXPECT_EQ(read[0]["clean"], project["clean"]);
        }
        ASSERT_EQ(read[1].size(), 1u) << "a temporary file listed as a project";
        EXPECT_EQ(read[1][0]["root"], root);
        EXPECT_EQ(read[1][0]["files"], 4);
      });
  EXPECT_GE(kills, 3u);  // creating the staged file, writing it, the rename
  RecordProperty("killPoints", static_cast<int>(kills));
  const auto read = load();
  EXPECT_EQ(read[0]["decisions"], decisions);
  EXPECT_EQ(read[0]["meta"]["files"], 4) << "saving keeps when the folder was opened";
}

}  // namespace
}  // namespace vorn
