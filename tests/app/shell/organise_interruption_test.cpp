// An organise of a generated sample library, killed with SIGKILL at each of its
// write points (the child dies at its N-th create, write, rename or removal, N
// = 1, 2, … until a run finishes by itself): afterwards no sample is lost or
// changed, and the undo (or the recovery that comes before it) puts the library
// back byte for byte; a copy leaves nothing under a visible name until it is
// whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/digest.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/sample_library.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The digests of every file under `folder` wherever it lies, parked files
// included; the tidy's own journal and lock files left out.
std::multiset<std::string> contents(const fs::path& folder) {
  std::multiset<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".vorn-tidy.")) {
      out.insert(*os::file_blake3_hex(entry.path()));
    }
  }
  return out;
}

// Every sample file with its digest; the program's hidden records left out.
std::map<std::string, std::string> samples_of(const fs::path& folder) {
  auto tree = test::tree_digest(folder);
  std::erase_if(tree, [](const auto& entry) { return fs::path(entry.first).filename().string().starts_with("."); });
  return tree;
}

class OrganiseInterruption : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = work_.path() / "Library";
    test::write_generated_library(root_, test::generated_library_layout(2));
    originals_ = samples_of(root_);
    original_contents_ = contents(root_);
    fs::create_directories(destination_);
  }

  json request(bool in_place) const {
    json mode = in_place ? json{{"type", "inPlace"}} : json{{"type", "copy"}, {"destination", destination_.string()}};
    return {{"mode", mode}, {"byType", true}, {"keepPacks", true}, {"rename", true}, {"setAsideDuplicates", true}};
  }

  std::vector<std::string> scan_then_organise(bool in_place) const {
    return {"scan_samples", json{{"root", root_.string()}, {"onEvent", "channel"}}.dump(), "run_organise",
            json{{"root", root_.string()}, {"request", request(in_place)}, {"onEvent", "channel"}}.dump()};
  }

  test::ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program(VORN_PROGRAM, home_.path(), std::move(args));
  }

  test::TempDir home_;
  test::TempDir work_;
  fs::path root_;
  fs::path destination_ = work_.path() / "Sorted";
  std::map<std::string, std::string> originals_;
  std::multiset<std::string> original_contents_;
};

TEST_F(OrganiseInterruption, InPlaceIsPutBackWhereverItStopped) {
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return scan_then_organise(true); },
      [&](std::uint64_t) {
        EXPECT_EQ(contents(root_), original_contents_) << "a sample was lost or changed";
        const auto undo = invoke({"undo_organise", json{{"root", root_.string()}}.dump()});
        if (undo.code != 0) {
          EXPECT_EQ(undo.errors, "There's no tidy to undo in this folder.\n");
        }
        EXPECT_EQ(samples_of(root_), originals_);
      });
  EXPECT_GT(kills, 3U);

  // The run that finished by itself is undone the same way.
  EXPECT_NE(samples_of(root_), originals_);
  const auto undo = invoke({"undo_organise", json{{"root", root_.string()}}.dump()});
  ASSERT_EQ(undo.code, 0) << undo.errors;
  EXPECT_TRUE(undo.results.at(0).at("skipped").empty());
  EXPECT_EQ(samples_of(root_), originals_);
}

TEST_F(OrganiseInterruption, ACopyIsNeverVisibleHalfWritten) {
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return scan_then_organise(false); },
      [&](std::uint64_t) {
        EXPECT_EQ(samples_of(root_), originals_) << "the library is never touched by a copy";
        // Killed before its last rename, a copy shows nothing; after it, it is
        // whole and the undo takes it away.
        for (const std::string& name : test::visible_entries(destination_)) {
          const auto removed = invoke({"undo_organise_copy", json{{"outDir", (destination_ / name).string()}}.dump()});
          EXPECT_EQ(removed.code, 0) << removed.errors;
          EXPECT_EQ(removed.results.at(0).at("folderKept"), false);
        }
        EXPECT_TRUE(test::visible_entries(destination_).empty());
      });
  EXPECT_GT(kills, 3U);
  const auto made = test::visible_entries(destination_);
  ASSERT_EQ(made.size(), 1U);
  EXPECT_EQ(made[0], "Library (Vorn Audio)");
}

// A removal of the copy killed at any of its writes leaves what the next removal finishes: never a tree of the
// copy's own empty folders that the next removal takes for a folder Vorn didn't make.
TEST_F(OrganiseInterruption, ARemovalOfTheCopyStoppedAnywhereIsFinishedByTheNext) {
  const auto copied = invoke(scan_then_organise(false));
  ASSERT_EQ(copied.code, 0) << copied.errors;
  const fs::path copy = destination_ / "Library (Vorn Audio)";
  const fs::path kept = work_.path() / "Kept";
  fs::copy(copy, kept, fs::copy_options::recursive);
  const std::vector<std::string> remove = {"undo_organise_copy", json{{"outDir", copy.string()}}.dump()};

  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(),
      [&] {
        fs::remove_all(copy);
        fs::copy(kept, copy, fs::copy_options::recursive);
        return remove;
      },
      [&](std::uint64_t) {
        const auto again = invoke(remove);
        EXPECT_EQ(again.code, 0) << again.errors;
        EXPECT_FALSE(fs::exists(copy));
      });
  EXPECT_GT(kills, 3U);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(samples_of(root_), originals_) << "the library is never touched by the copy's removal";
}

}  // namespace
}  // namespace vorn
