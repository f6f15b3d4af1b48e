/*
 * Carries out organise plans on real files and checks what is left on disk. A generated library is
 * written and listed, plan_organise_samples turns the list into a plan, and the plan is either
 * copied into a new folder or moved within the library, where tidy_undo can take it back. Two
 * promises run through the tests: copying leaves the library as it was, and a copy that stops or
 * fails leaves the destination empty. Digests of the library are taken before planning, so they
 * cover the plan as well as the run. The last test works on a map of cached samples alone and
 * needs no files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/os/digest.hpp"
#include "core/samples/names.hpp"
#include "core/samples/organise.hpp"
#include "core/tidy/undo.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/sample_library.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::samples {
namespace {

namespace fs = std::filesystem;

// Collects the progress messages of a run. The channel holds a pointer to this object, so the
// object must outlive the run. The lock allows messages to arrive from more than one thread, and a
// message that isn't valid JSON throws in the parser.
struct Messages {
  std::mutex lock;
  std::vector<nlohmann::json> seen;
  progress::ProgressChannel channel() {
    return [this](std::string_view text) {
      const std::lock_guard hold(lock);
      seen.push_back(nlohmann::json::parse(text));
      return true;
    };
  }
};

// Duplicates are handled here, unlike in a plain request, so the copies planted in the generated
// library are left out of a copy and set aside in place. Names stay as they are unless a test
// turns renaming on.
OrganiseRequest by_type(OrganiseMode mode) {
  OrganiseRequest request;
  request.mode = std::move(mode);
  request.by_type = true;
  request.keep_packs = true;
  request.rename = false;
  request.set_aside_duplicates = true;
  return request;
}

// A library on disk with the matching list of samples. Members are built in the order they are
// declared, so the temporary folder has to stand before the root that is made from it, and the
// layout before the constructor body that uses it.
struct Library {
  test::TempDir dir;
  // The library lies one folder down to give it a known name: copies are named after it, and one
  // test checks for "Library (Vorn Audio) 2".
  fs::path root = dir / "Library";
  std::vector<test::GeneratedSample> layout = test::generated_library_layout(4);
  std::vector<SampleItem> items;
  Library() {
    test::write_generated_library(root, layout);
    items = test::generated_items(root, layout);
  }
};

TEST(OrganiseCopy, CopiesEveryKeptSampleByteForByteAndRecordsItsDigest) {
  Library library;
  test::TempDir destination;
  const auto before = test::tree_digest(library.root);
  auto plan =
      plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), library.items);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  EXPECT_EQ(plan->left_out, 2U);  // the two planted copies
  Messages messages;
  const std::atomic<bool> cancel{false};
  auto copied = run_organise_copy(library.root, *plan, cancel, messages.channel());
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  EXPECT_EQ(copied->out_dir, *plan->out_dir);
  EXPECT_EQ(copied->files, plan->moves.size());
  EXPECT_EQ(test::tree_digest(library.root), before) << "the library is never touched";

  // The record is found by a path relative to the copy's folder, not the library's. It is read
  // back through the same type that other code would use, so its format is checked too.
  auto record = json::read_text<CopyManifest>(test::slurp(copied->out_dir / kCopyRecord));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->source, library.root.native());
  ASSERT_EQ(record->files.size(), plan->moves.size());
  std::uint64_t bytes = 0;
  // The record keeps the order of the moves, so one index serves both lists. The file is compared
  // byte for byte with its source.
  for (std::size_t i = 0; i < plan->moves.size(); ++i) {
    const auto& move = plan->moves[i];
    EXPECT_EQ(record->files[i].path, move.to);
    EXPECT_EQ(test::slurp(copied->out_dir / move.to), test::slurp(library.root / move.from)) << move.to;
    // The expected digest is worked out from the file in the library. The record therefore vouches
    // for the original bytes, and not just for whatever ended up in the copy.
    EXPECT_EQ(record->files[i].hash, os::file_blake3_hex(library.root / move.from).value());
    bytes += record->files[i].bytes;
  }
  EXPECT_EQ(copied->bytes, bytes);
  ASSERT_FALSE(messages.seen.empty());
  // The first message gives the total before any file is done, and the last has done equal to
  // total. What comes between them isn't checked, so the steps may vary.
  EXPECT_EQ(messages.seen.front(), (nlohmann::json{{"type", "started"}, {"total", plan->moves.size()}}));
  EXPECT_EQ(messages.seen.back(),
            (nlohmann::json{{"type", "file"}, {"done", plan->moves.size()}, {"total", plan->moves.size()}}));
  // Only the copy's folder is visible in the destination.
  EXPECT_EQ(test::visible_entries(destination.path()), std::vector<std::string>{*plan->folder_name});
}

TEST(OrganiseCopy, EachCopyHasThePermissionsOfItsSample) {
  Library library;
  test::TempDir destination;
  auto plan =
      plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), library.items);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  // These are 0600, 0664 and 0444. The second would lose its group write bit under a usual umask
  // of 022 if the mode were only asked for when the file is created, so it has to be set
  // explicitly. The third is a sample that nobody may write to.
  const std::vector<fs::perms> modes = {fs::perms::owner_read | fs::perms::owner_write,
                                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read,
                                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read};
  ASSERT_GE(plan->moves.size(), modes.size());
  // The modes change after planning, so the run has to read them from the files while it copies.
  for (std::size_t i = 0; i < modes.size(); ++i) fs::permissions(library.root / plan->moves[i].from, modes[i]);

  const std::atomic<bool> cancel{false};
  auto copied = run_organise_copy(library.root, *plan, cancel, {});
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(fs::status(copied->out_dir / plan->moves[i].to).permissions(), modes[i]) << plan->moves[i].to;
  }
}

// The three blocks share one destination, which works because each must leave it empty. The block
// that deletes a sample stands last, since it damages the library that the others rely on.
TEST(OrganiseCopy, AStopOrAFailureLeavesNothingVisible) {
  Library library;
  test::TempDir destination;
  auto plan =
      plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), library.items);
  ASSERT_TRUE(plan);
  {
    // The flag is set before the run starts, so this is the earliest possible stop.
    const std::atomic<bool> cancel{true};
    auto copied = run_organise_copy(library.root, *plan, cancel, {});
    ASSERT_FALSE(copied);
    EXPECT_EQ(core_error_message(copied.error()), "Stopped before finishing. Nothing was changed.");
    EXPECT_TRUE(fs::is_empty(destination.path()));
  }
  {
    // A move out of the library is refused before anything is copied.
    auto bad = *plan;
    // Only a copy of the plan is changed, which leaves the good one for the next block. A plan is
    // checked again when it is run, even though planning already leaves such paths out.
    bad.moves.front().from = "../outside.wav";
    const std::atomic<bool> cancel{false};
    auto copied = run_organise_copy(library.root, bad, cancel, {});
    ASSERT_FALSE(copied);
    EXPECT_EQ(core_error_message(copied.error()), "“../outside.wav” isn't inside the folder.");
    EXPECT_TRUE(fs::is_empty(destination.path()));
  }
  {
    auto gone = *plan;
    // The missing file belongs to the last move, so others may have been copied by the time it
    // fails. They have to be gone from the destination as well.
    fs::remove(library.root / gone.moves.back().from);
    const std::atomic<bool> cancel{false};
    EXPECT_FALSE(run_organise_copy(library.root, gone, cancel, {}));
    EXPECT_TRUE(fs::is_empty(destination.path()));
  }
}

TEST(OrganiseCopy, AFailedFileIsNamedWhereTheUserLooksForIt) {
  struct Case {
    std::string_view what;
    // Breaks the run and gives the path its failure must name.
    std::function<fs::path(const Library&, const OrganisePlan&)> spoil;
  };
  // Returns the move by value, so the result stays valid on its own. The plan must hold at least
  // one move, as there would be nothing to dereference otherwise.
  const auto largest = [](const OrganisePlan& plan) {
    return *std::ranges::max_element(plan.moves, {}, &OrganiseMove::size);
  };
  // The first case changes nothing on disk and leaves the failure to the size limit set below. The
  // second removes the largest sample, so its failure comes from reading the library and the path
  // named is the one there.
  const Case cases[] = {
      {"a sample the drive can't hold is named in the copy, not in the hidden folder it was written in",
       [&](const Library&, const OrganisePlan& plan) { return *plan.out_dir / largest(plan).to; }},
      {"a sample gone from the library is named in the library",
       [&](const Library& library, const OrganisePlan& plan) {
         fs::remove(library.root / largest(plan).from);
         return library.root / largest(plan).from;
       }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    Library library;
    test::TempDir destination;
    auto plan =
        plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), library.items);
    ASSERT_TRUE(plan);
    const fs::path named = one.spoil(library, *plan);
    const std::atomic<bool> cancel{false};
    // Only the largest sample outgrows the limit, as one too big for the drive's file system.
    const test::FileSizeLimit limit(largest(*plan).size - 1);
    auto copied = run_organise_copy(library.root, *plan, cancel, {});
    ASSERT_FALSE(copied);
    // Only the beginning is compared, up to the colon. The reason after it is left open, as its
    // wording may differ between systems.
    EXPECT_TRUE(core_error_message(copied.error()).starts_with("Couldn't access " + named.string() + ": "))
        << core_error_message(copied.error());
    EXPECT_TRUE(fs::is_empty(destination.path()));
  }
}

TEST(OrganiseCopy, AFolderThatTookThePlannedNameMeanwhileGetsTheNextName) {
  Library library;
  test::TempDir destination;
  auto plan =
      plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), library.items);
  ASSERT_TRUE(plan);
  // The folder appears between planning and running, so the name chosen by the plan is no longer
  // free. The run has to look again and may neither fail nor write into a folder it didn't make.
  fs::create_directories(*plan->out_dir);
  test::write_file(*plan->out_dir / "mine.txt", "mine");
  const std::atomic<bool> cancel{false};
  auto copied = run_organise_copy(library.root, *plan, cancel, {});
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  // The result tells where the copy really is. Callers have to use this path, because the one in
  // the plan now belongs to the other folder.
  EXPECT_EQ(copied->out_dir.filename(), "Library (Vorn Audio) 2");
  EXPECT_EQ(test::tree_of(*plan->out_dir), std::set<std::string>{"mine.txt"});
}

TEST(OrganiseCopy, ALibraryWithNothingToCopyStillGetsItsFolderAndRecord) {
  test::TempDir library;
  test::TempDir destination;
  auto plan = plan_organise_samples(library.path(), by_type(organise_mode::Copy{destination.path().string()}), {});
  ASSERT_TRUE(plan);
  const std::atomic<bool> cancel{false};
  auto copied = run_organise_copy(library.path(), *plan, cancel, {});
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  EXPECT_EQ(copied->files, 0U);
  EXPECT_EQ(copied->bytes, 0U);
  // Folders are listed with a slash at the end. Nothing but the record and its hidden folder is
  // there, so an empty copy can still be recognised by its record.
  EXPECT_EQ(test::tree_of(copied->out_dir), (std::set<std::string>{".vorn/", ".vorn/samples.json"}));
  auto record = json::read_text<CopyManifest>(test::slurp(copied->out_dir / kCopyRecord));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->files.empty());
}

// Makes a full round trip with renaming on, so the undo has to bring back old names as well as old
// folders.
TEST(OrganiseInPlace, MovesIntoClassFoldersAndTheUndoPutsEveryByteBack) {
  Library library;
  const auto before = test::tree_digest(library.root);
  auto request = by_type(organise_mode::InPlace{});
  request.rename = true;
  auto plan = plan_organise_samples(library.root, request, library.items);
  ASSERT_TRUE(plan);
  auto moved = organise_in_place(library.root, *plan);
  ASSERT_TRUE(moved) << core_error_message(moved.error());
  EXPECT_EQ(moved->moved, plan->moves.size());
  EXPECT_TRUE(fs::is_regular_file(library.root / "Kicks/Warm Pack/Kick 1.wav"));
  // The duplicate keeps its pack and inner folder below the set-aside folder, while the samples
  // around it are sorted by class.
  EXPECT_TRUE(fs::is_regular_file(library.root / "Set aside/Duplicates/Dusty Pack/Old/kick copy.wav"));
  EXPECT_TRUE(fs::is_regular_file(library.root / "Loops/Dusty Pack/Loop 120bpm 2.wav"));

  auto restored = tidy::tidy_undo(library.root);
  ASSERT_TRUE(restored) << core_error_message(restored.error());
  // The number put back must equal the number moved and nothing may be skipped. The digest below
  // then shows that each file is back at its own path.
  EXPECT_EQ(restored->restored, moved->moved);
  EXPECT_TRUE(restored->skipped.empty());
  auto after = test::tree_digest(library.root);
  // The journal of the undone tidy may stay, hidden; every sample and folder is
  // as it was.
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".vorn"); });
  EXPECT_EQ(after, before);
}

// The targets of a copy plan are meant for its new folder, so moving by them would rearrange the
// library instead. The plan has no moves at all here, which shows that the refusal depends on the
// kind of plan and not on its contents.
TEST(OrganiseInPlace, ACopyPlanIsRefused) {
  Library library;
  test::TempDir destination;
  auto plan = plan_organise_samples(library.root, by_type(organise_mode::Copy{destination.path().string()}), {});
  ASSERT_TRUE(plan);
  auto moved = organise_in_place(library.root, *plan);
  ASSERT_FALSE(moved);
  EXPECT_EQ(core_error_message(moved.error()), "This plan makes a copy.");
}

// The cache is keyed by path, so after a move each entry needs a new key, while its id stays the
// same. The last argument says whether the suggested name should follow the new file name.
TEST(RemapCachedSamples, MovedSamplesFollowTheirMovesAndKeepTheirIds) {
  SampleItem kick;
  kick.id = "k";
  kick.rel_path = "a/Kick 1.wav";
  kick.file_name = "Kick 1.wav";
  kick.suggested_name = "Kick 1";
  SampleItem spare = kick;
  spare.id = "s";
  spare.rel_path = "b/Kick 1.wav";
  SampleItem still = kick;
  still.id = "t";
  still.rel_path = "c.wav";
  const std::map<std::string, SampleItem> cached = {
      {kick.rel_path, kick}, {spare.rel_path, spare}, {still.rel_path, still}};
  EXPECT_EQ(remap_cached_samples("/lib", cached, {}, true).size(), 3U);
  // The first move gives a name with two dots, of which only the last part is the extension, so
  // the suggestion becomes "Big.one". The second is set aside and keeps its suggestion "Kick 1"
  // although its file is now "x.wav".
  const std::vector<tidy::TidyMove> moves = {
      {.asset_id = "k", .from = "a/Kick 1.wav", .to = "Kicks/Big.one.wav"},
      {.asset_id = "s", .from = "b/Kick 1.wav", .to = "Set aside/x.wav", .set_aside = true}};
  const auto remapped = remap_cached_samples("/lib", cached, moves, true);
  ASSERT_EQ(remapped.size(), 3U);
  const auto& moved = remapped.at("Kicks/Big.one.wav");
  EXPECT_EQ(moved.id, "k");
  EXPECT_EQ(moved.abs_path, fs::path("/lib/Kicks/Big.one.wav"));
  EXPECT_EQ(moved.file_name, "Big.one.wav");
  EXPECT_EQ(moved.suggested_name, "Big.one");
  EXPECT_EQ(remapped.at("Set aside/x.wav").suggested_name, "Kick 1");
  // A sample without a move is carried over under its old path. Dropping it would lose it from the
  // cache.
  EXPECT_EQ(remapped.at("c.wav").id, "t");
  // Moves that kept the file names (or put them back) keep the names Vorn suggested.
  EXPECT_EQ(remap_cached_samples("/lib", cached, moves, false).at("Kicks/Big.one.wav").suggested_name, "Kick 1");
  const std::vector<tidy::TidyMove> kept_names = {{.asset_id = "k", .from = "a/Kick 1.wav", .to = "Kicks/Kick 1.wav"}};
  EXPECT_EQ(remap_cached_samples("/lib", cached, kept_names, false).at("Kicks/Kick 1.wav").suggested_name, "Kick 1");

  // An undo puts a renamed file back: the suggestion that followed the organise's name loses the number it was
  // given against a clash ("Kick (2)"), and keeps what it was otherwise.
  SampleItem numbered = kick;
  numbered.rel_path = "Kicks/Kick (2).wav";
  numbered.file_name = "Kick (2).wav";
  numbered.suggested_name = "Kick (2)";
  numbered.sample_class = SampleClass::Kick;
  const std::vector<tidy::TidyMove> undo = {{.asset_id = "k", .from = "Kicks/Kick (2).wav", .to = "b/kick.wav"}};
  // The map returned here is a temporary, so the entry is copied out of it; a reference would
  // dangle after this line. The file name comes from the move, but the suggestion is "Kick" with a
  // capital, made from the old suggestion and not from "kick.wav".
  const auto back = remap_cached_samples("/lib", {{numbered.rel_path, numbered}}, undo, false).at("b/kick.wav");
  EXPECT_EQ(back.file_name, "kick.wav");
  EXPECT_EQ(back.suggested_name, "Kick");
  // Brackets that hold a word are part of the name. Only a number in them is taken off, so "Kick
  // (Live)" comes back whole.
  SampleItem unnumbered = numbered;
  unnumbered.rel_path = "Kicks/Kick (Live).wav";
  unnumbered.file_name = "Kick (Live).wav";
  unnumbered.suggested_name = "Kick (Live)";
  const std::vector<tidy::TidyMove> undo_live = {
      {.asset_id = "k", .from = "Kicks/Kick (Live).wav", .to = "b/live.wav"}};
  EXPECT_EQ(remap_cached_samples("/lib", {{unnumbered.rel_path, unnumbered}}, undo_live, false)
                .at("b/live.wav")
                .suggested_name,
            "Kick (Live)");
}

}  // namespace
}  // namespace vorn::samples
