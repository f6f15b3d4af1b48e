#include "core/tidy/undo.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/file.hpp"
#include "core/tidy/run.hpp"
#include "tests/support/exfat_volume.hpp"
#include "tests/support/stem_folder.hpp"

namespace vorn::tidy {
namespace {

namespace fs = std::filesystem;
using test::StemFolder;

constexpr std::string_view kPrefix = ".vorn-tidy-4120-";

TidyMove move_of(const scan::Asset& file, std::string to) {
  return TidyMove{file.id, file.rel_path, std::move(to), file.size_bytes, false};
}

// A run of `moves` cut short: the journal says it is under way; the files stand wherever the test puts them.
void interrupted_journal(const StemFolder& folder, const std::vector<TidyMove>& moves,
                         std::vector<std::string> created = {}, std::optional<std::string> before = std::nullopt,
                         std::string prefix = std::string(kPrefix)) {
  TidyLog log;
  log.moves = moves;
  log.created_dirs = std::move(created);
  log.running = TidyRunning{std::move(prefix), moves, std::move(before), {}};
  ASSERT_TRUE(write_tidy_journal(folder.root() / ".vorn-tidy.json", log, false));
}

void park(const StemFolder& folder, const std::string& rel, std::size_t index) {
  fs::rename(folder.root() / rel, folder.root() / tidy_temp_name(kPrefix, index));
}

std::string closed(std::string_view middle) {
  return "Vorn was closed while tidying this folder. " + std::string(middle) + ", as if the tidy hadn't started.";
}

TEST(RecoverInterruptedTidy, NothingToDoWithoutARunInTheJournal) {
  StemFolder folder;
  EXPECT_TRUE(recover_interrupted_tidy(folder.root()).empty());
  folder.write(".vorn-tidy.json", R"({"version":1,"moves":[],"createdDirs":[]})");
  // The lock is held elsewhere: a recovery that took it would answer the refusal.
  auto held = take_tidy_lock(folder.root());
  ASSERT_TRUE(held && *held);
  EXPECT_TRUE(recover_interrupted_tidy(folder.root()).empty());
  folder.write(".vorn-tidy.json", "damaged");
  EXPECT_TRUE(recover_interrupted_tidy(folder.root()).empty());
}

TEST(RecoverInterruptedTidy, ClearsWhatATidyKilledBeforeItsFirstJournalWriteLeft) {
  struct Case {
    std::string name;
    std::vector<std::string> left;  // beside the user's file
    bool held;                      // another window holds the folder's lock
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"a partial journal", {".vorn-tidy.json.partial"}, false, {"a.wav"}},
      {"a lock file", {".vorn-tidy.lock"}, false, {"a.wav"}},
      {"both", {".vorn-tidy.json.partial", ".vorn-tidy.lock"}, false, {"a.wav"}},
      {"both beside a settled journal",
       {".vorn-tidy.json.partial", ".vorn-tidy.lock", ".vorn-tidy.json"},
       false,
       {".vorn-tidy.json", "a.wav"}},
      {"a partial journal while another window holds the lock",
       {".vorn-tidy.json.partial"},
       true,
       {".vorn-tidy.json.partial", ".vorn-tidy.lock", "a.wav"}},
  };
  for (const auto& c : cases) {
    StemFolder folder;
    folder.add("a.wav");
    for (const std::string& name : c.left) {
      folder.write(name, name == ".vorn-tidy.json" ? R"({"version":1,"moves":[],"createdDirs":[]})" : "{\"vers");
    }
    std::optional<TidyLock> held;
    if (c.held) {
      auto taken = take_tidy_lock(folder.root());
      ASSERT_TRUE(taken && *taken);
      held = std::move(*taken);
    }
    EXPECT_TRUE(recover_interrupted_tidy(folder.root()).empty()) << c.name;
    EXPECT_EQ(folder.listing(), c.after) << c.name;
  }
}

TEST(RecoverInterruptedTidy, PutsParkedFilesBackAndTheJournalAsItWas) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  const scan::Asset b = folder.add("Sub/b.wav");
  const scan::Asset c = folder.add("c.wav");
  const std::vector<TidyMove> moves{move_of(a, "Drums/A.wav"), move_of(b, "Drums/B.wav"), move_of(c, "C.wav")};
  interrupted_journal(folder, moves, {"Drums"});
  park(folder, "a.wav", 0);
  park(folder, "Sub/b.wav", 1);
  park(folder, "c.wav", 2);
  fs::create_directories(folder.root() / "Drums");
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("3 files were put back where they were before")});
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"Sub/", "Sub/b.wav", "a.wav", "c.wav"}));
}

TEST(RecoverInterruptedTidy, OneFileAndNoFile) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  const std::string before = R"({"version":1,"moves":[],"createdDirs":[]})";
  interrupted_journal(folder, {move_of(a, "A.wav")}, {}, before);
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("0 files were put back where they were before")});
  EXPECT_EQ(folder.content(".vorn-tidy.json"), before);

  interrupted_journal(folder, {move_of(a, "A.wav")});
  park(folder, "a.wav", 0);
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("1 file was put back where it was before")});
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"a.wav"});
}

TEST(RecoverInterruptedTidy, FilesAlreadyPlacedGoBackFromTheirNewPlaces) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const scan::Asset b = folder.add("b.wav", "b");
  // A swap cut short while placing: both were parked, a has reached b's old name, b is still parked.
  interrupted_journal(folder, {move_of(a, "b.wav"), move_of(b, "a.wav")});
  park(folder, "b.wav", 1);
  fs::rename(folder.root() / "a.wav", folder.root() / "b.wav");
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("2 files were put back where they were before")});
  EXPECT_EQ(folder.content("a.wav"), "a");
  EXPECT_EQ(folder.content("b.wav"), "b");
}

// A swap cut short at each point of its run. The plan names each file by its own number, so even a run cut short
// after placing both (the names as before, the contents traded) is told from one that never started.
TEST(RecoverInterruptedTidy, ASwapCutShortAnywhereIsPutBackByTheFilesOwnNumbers) {
  struct Case {
    std::string when;
    std::vector<std::pair<std::string, std::string>> renames;  // done by the run before it stopped, in order
    std::string recovered;
  };
  const std::string a_parked(tidy_temp_name(kPrefix, 0));
  const std::string b_parked(tidy_temp_name(kPrefix, 1));
  const std::vector<Case> cases = {
      {"before moving", {}, "0 files were put back where they were before"},
      {"one parked", {{"a.wav", a_parked}}, "1 file was put back where it was before"},
      {"both parked", {{"a.wav", a_parked}, {"b.wav", b_parked}}, "2 files were put back where they were before"},
      {"one placed",
       {{"a.wav", a_parked}, {"b.wav", b_parked}, {a_parked, "b.wav"}},
       "2 files were put back where they were before"},
      {"both placed",
       {{"a.wav", a_parked}, {"b.wav", b_parked}, {a_parked, "b.wav"}, {b_parked, "a.wav"}},
       "2 files were put back where they were before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav", "a");
    const scan::Asset b = folder.add("b.wav", "b");
    std::vector<TidyMove> moves{move_of(a, "b.wav"), move_of(b, "a.wav")};
    moves[0].file_id = os::file_id_text(folder.root() / "a.wav");
    moves[1].file_id = os::file_id_text(folder.root() / "b.wav");
    ASSERT_TRUE(moves[0].file_id && moves[1].file_id);
    interrupted_journal(folder, moves);
    for (const auto& [from, to] : c.renames) fs::rename(folder.root() / from, folder.root() / to);

    EXPECT_EQ(recover_interrupted_tidy(folder.root()), std::vector<std::string>{closed(c.recovered)});
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(folder.content("a.wav"), "a");
    EXPECT_EQ(folder.content("b.wav"), "b");
  }
}

// Files that can't be found by their numbers at all (the drive numbered them afresh when it was mounted again)
// are put back by their names, as a plan without numbers is.
TEST(RecoverInterruptedTidy, WithNoFileFoundByItsNumberTheNamesAreUsed) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const scan::Asset b = folder.add("b.wav", "b");
  std::vector<TidyMove> moves{move_of(a, "A.wav"), move_of(b, "B.wav")};
  moves[0].file_id = "1";
  moves[1].file_id = "2";
  interrupted_journal(folder, moves);
  park(folder, "a.wav", 0);
  park(folder, "b.wav", 1);
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("2 files were put back where they were before")});
  EXPECT_EQ(folder.content("a.wav"), "a");
  EXPECT_EQ(folder.content("b.wav"), "b");
}

// One file not found by its number (deleted, or an edit saved under its name while Vorn was closed) doesn't make
// the rest of the run be read from names: a swap whose names read the same before and after still unwinds. A file
// not found is read from its names only where they can't be another file's and the run can have got that far;
// where they could be either, the user is told and the run stays recorded.
TEST(RecoverInterruptedTidy, AFileNotFoundByItsNumberLeavesTheOthersToTheirs) {
  const std::string a_parked(tidy_temp_name(kPrefix, 0));
  const std::string b_parked(tidy_temp_name(kPrefix, 1));
  const std::string c_parked(tidy_temp_name(kPrefix, 2));
  const std::vector<std::pair<std::string, std::string>> two_placed{
      {"a.wav", a_parked}, {"b.wav", b_parked}, {"c.wav", c_parked}, {a_parked, "b.wav"}, {b_parked, "a.wav"}};
  std::vector<std::pair<std::string, std::string>> all_placed = two_placed;
  all_placed.emplace_back(c_parked, "C.wav");
  const auto replace = [](const StemFolder& folder, const std::string& rel, const std::string& bytes) {
    folder.write("edit.tmp", bytes);
    fs::rename(folder.root() / "edit.tmp", folder.root() / rel);
  };
  const auto some_not_back = [](int put_back) {
    return fmt::format("Vorn was closed while tidying this folder. {} put back; these couldn't be:", put_back);
  };
  struct Case {
    std::string when;
    std::vector<std::pair<std::string, std::string>> renames;  // done by the run before it stopped, in order
    std::function<void(const StemFolder&)> then;               // done by someone else while Vorn was closed
    std::vector<std::string> said;
    std::map<std::string, std::string> contents;  // the folder afterwards, the journal aside
  };
  const std::vector<Case> cases = {
      {"all placed, the third deleted",
       all_placed,
       [](const StemFolder& f) { fs::remove(f.root() / "C.wav"); },
       {closed("2 files were put back where they were before")},
       {{"a.wav", "a"}, {"b.wav", "b"}}},
      {"all placed, the third edited",
       all_placed,
       [&](const StemFolder& f) { replace(f, "C.wav", "c2"); },
       {closed("3 files were put back where they were before")},
       {{"a.wav", "a"}, {"b.wav", "b"}, {"c.wav", "c2"}}},
      {"all placed, one of the swap edited",
       all_placed,
       [&](const StemFolder& f) { replace(f, "b.wav", "a2"); },
       {closed("3 files were put back where they were before")},
       {{"a.wav", "a2"}, {"b.wav", "b"}, {"c.wav", "c"}}},
      // The third file, found placed, shows the run placed both halves of the swap before it.
      {"all placed, both of the swap edited",
       all_placed,
       [&](const StemFolder& f) {
         replace(f, "b.wav", "a2");
         replace(f, "a.wav", "b2");
       },
       {closed("3 files were put back where they were before")},
       {{"a.wav", "a2"}, {"b.wav", "b2"}, {"c.wav", "c"}}},
      // Nothing shows whether the swap was placed: each file at the other's name may be either. Nothing moves until
      // the user has seen to them, so the parked third file still tells how far the run got next time.
      {"two placed, both edited",
       two_placed,
       [&](const StemFolder& f) {
         replace(f, "b.wav", "a2");
         replace(f, "a.wav", "b2");
       },
       {some_not_back(0), "“a.wav” couldn't be found by Vorn; it may be the file now at “b.wav”.",
        "“b.wav” couldn't be found by Vorn; it may be the file now at “a.wav”."},
       {{"a.wav", "b2"}, {"b.wav", "a2"}, {c_parked, "c"}}},
      // The edit is saved through a new file, which may take the number the deleted file freed, and has its size.
      {"all placed, one of the swap deleted and the other edited to the same size",
       all_placed,
       [&](const StemFolder& f) {
         fs::remove(f.root() / "b.wav");
         replace(f, "a.wav", "B");
       },
       {closed("2 files were put back where they were before")},
       {{"b.wav", "B"}, {"c.wav", "c"}}},
      // The new place of the deleted file is the old one of a file that never moved: that file stays.
      {"before moving, one of the swap deleted",
       {},
       [](const StemFolder& f) { fs::remove(f.root() / "a.wav"); },
       {closed("0 files were put back where they were before")},
       {{"b.wav", "b"}, {"c.wav", "c"}}},
      {"one parked, the other edited before it moved",
       {{"a.wav", a_parked}},
       [&](const StemFolder& f) { replace(f, "b.wav", "b2"); },
       {closed("1 file was put back where it was before")},
       {{"a.wav", "a"}, {"b.wav", "b2"}, {"c.wav", "c"}}},
      // The first file still parked shows the second never reached its new place: the new recording there is the
      // user's and stays, and the parked file can't go back over it.
      {"one parked, the other deleted and a new recording at its new place",
       {{"a.wav", a_parked}},
       [&](const StemFolder& f) {
         fs::remove(f.root() / "b.wav");
         f.write("a.wav", "new");
       },
       {some_not_back(0),
        "“a.wav” couldn't go back to “a.wav”: something else is there now. It is at “" + a_parked + "”."},
       {{a_parked, "a"}, {"a.wav", "new"}, {"c.wav", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav", "a");
    const scan::Asset b = folder.add("b.wav", "b");
    const scan::Asset third = folder.add("c.wav", "c");
    std::vector<TidyMove> moves{move_of(a, "b.wav"), move_of(b, "a.wav"), move_of(third, "C.wav")};
    for (TidyMove& move : moves) {
      // Exported long before: an edit made now is told apart by its time.
      fs::last_write_time(folder.root() / move.from, fs::file_time_type::clock::now() - std::chrono::hours(48));
      note_file_identity(move, folder.root() / move.from);
    }
    interrupted_journal(folder, moves);
    for (const auto& [from, to] : c.renames) fs::rename(folder.root() / from, folder.root() / to);
    c.then(folder);

    EXPECT_EQ(recover_interrupted_tidy(folder.root()), c.said);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.contents) {
      names.push_back(name);
      EXPECT_EQ(folder.content(name), bytes) << name;
    }
    std::vector<std::string> listing = folder.listing();
    std::erase(listing, ".vorn-tidy.json");
    EXPECT_EQ(listing, names);
    // The run stays recorded exactly when something couldn't be put back.
    EXPECT_EQ(has_interrupted_tidy(folder.root()), c.said.size() > 1);
  }
}

// With no file numbers in the plan and nothing parked, every file is at its old name or all are at their new
// ones; a chain tells which, a swap can't and reads as never started.
TEST(RecoverInterruptedTidy, WithoutNumbersAChainPlacedWholeIsToldFromOneNeverStarted) {
  struct Case {
    std::string when;
    std::vector<std::pair<std::string, std::string>> moves;    // from, to
    std::vector<std::pair<std::string, std::string>> renames;  // done before the kill, in order
    std::function<void(const StemFolder&)> then;               // done by someone else while Vorn was closed
    std::string recovered;
    std::map<std::string, std::string> contents;  // the folder afterwards
  };
  const std::vector<Case> cases = {
      {"a chain placed whole",
       {{"a.wav", "b.wav"}, {"b.wav", "c.wav"}},
       {{"b.wav", "c.wav"}, {"a.wav", "b.wav"}},
       [](const StemFolder&) {},
       "2 files were put back where they were before",
       {{"a.wav", "a"}, {"b.wav", "b"}}},
      {"a chain never started",
       {{"a.wav", "b.wav"}, {"b.wav", "c.wav"}},
       {},
       [](const StemFolder&) {},
       "0 files were put back where they were before",
       {{"a.wav", "a"}, {"b.wav", "b"}}},
      {"a chain never started, a new file at its end",
       {{"a.wav", "b.wav"}, {"b.wav", "c.wav"}},
       {},
       [](const StemFolder& f) { f.write("c.wav", "new"); },
       "0 files were put back where they were before",
       {{"a.wav", "a"}, {"b.wav", "b"}, {"c.wav", "new"}}},
      {"a swap placed whole",
       {{"a.wav", "b.wav"}, {"b.wav", "a.wav"}},
       {{"a.wav", "x"}, {"b.wav", "a.wav"}, {"x", "b.wav"}},
       [](const StemFolder&) {},
       "0 files were put back where they were before",
       {{"a.wav", "b"}, {"b.wav", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StemFolder folder;
    std::vector<TidyMove> moves;
    for (const auto& [from, to] : c.moves) moves.push_back(move_of(folder.add(from, from.substr(0, 1)), to));
    interrupted_journal(folder, moves);
    for (const auto& [from, to] : c.renames) fs::rename(folder.root() / from, folder.root() / to);
    c.then(folder);

    EXPECT_EQ(recover_interrupted_tidy(folder.root()), std::vector<std::string>{closed(c.recovered)});
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.contents) {
      names.push_back(name);
      EXPECT_EQ(folder.content(name), bytes) << name;
    }
    EXPECT_EQ(folder.listing(), names);
  }
}

TEST(RecoverInterruptedTidy, ANewFileAtAnOldPlaceBlocksTheFolderUntilCleared) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const scan::Asset b = folder.add("b.wav", "b");
  interrupted_journal(folder, {move_of(a, "A.wav"), move_of(b, "B.wav")});
  park(folder, "a.wav", 0);
  park(folder, "b.wav", 1);
  folder.write("a.wav", "a new recording");

  const std::string conflict = "“a.wav” couldn't go back to “a.wav”: something else is there now. It is at “" +
                               tidy_temp_name(kPrefix, 0) + "”.";
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            (std::vector<std::string>{"Vorn was closed while tidying this folder. 1 put back; these couldn't be:",
                                      conflict}));
  EXPECT_EQ(folder.content("b.wav"), "b");
  EXPECT_EQ(folder.content(tidy_temp_name(kPrefix, 0)), "a");

  const std::string cut_short =
      "A tidy that was cut short couldn't be fully put back, so nothing else changes here "
      "until it is. " +
      conflict + " Move what's in the way, then open the folder again.";
  const auto undo = tidy_undo(folder.root());
  ASSERT_FALSE(undo);
  EXPECT_EQ(core_error_message(undo.error()), cut_short);
  const scan::Asset c = folder.add("c.wav");
  TidyPlan plan;
  plan.moves = {move_of(c, "C.wav")};
  const auto run = tidy_run(folder.root(), plan);
  ASSERT_FALSE(run);
  EXPECT_EQ(core_error_message(run.error()), cut_short);
  EXPECT_TRUE(folder.has("c.wav"));

  fs::rename(folder.root() / "a.wav", folder.beside() / "moved away.wav");
  EXPECT_TRUE(tidy_run(folder.root(), plan)) << "cleared: the run first puts the old one back";
  EXPECT_EQ(folder.content("a.wav"), "a");
}

TEST(RecoverInterruptedTidy, AFileAtItsNewPlaceWithItsOldPlaceTakenStaysSilently) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const std::string before = R"({"version":1,"moves":[],"createdDirs":[]})";
  interrupted_journal(folder, {move_of(a, "A.wav")}, {}, before);
  fs::rename(folder.root() / "a.wav", folder.root() / "A.wav");
  folder.write("a.wav", "another");
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("0 files were put back where they were before")});
  EXPECT_EQ(folder.content("A.wav"), "a");
  EXPECT_EQ(folder.content(".vorn-tidy.json"), before);
}

TEST(RecoverInterruptedTidy, WhilePlacingAPlacedFileWhoseOldPlaceIsTakenStaysSilently) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const scan::Asset b = folder.add("b.wav", "b");
  interrupted_journal(folder, {move_of(a, "A.wav"), move_of(b, "B.wav")});
  fs::rename(folder.root() / "a.wav", folder.root() / "A.wav");
  park(folder, "b.wav", 1);
  folder.write("a.wav", "another");
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{closed("1 file was put back where it was before")});
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"A.wav", "a.wav", "b.wav"}));
  EXPECT_EQ(folder.content("A.wav"), "a");
}

TEST(RecoverInterruptedTidy, AJournalLeadingOutOfTheFolderIsLeftAlone) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  interrupted_journal(folder, {move_of(a, "A.wav")}, {}, std::nullopt, "../x-");
  const std::string journal = folder.content(".vorn-tidy.json");
  EXPECT_EQ(
      recover_interrupted_tidy(folder.root()),
      std::vector<std::string>{"Vorn was closed while tidying this folder and couldn't put it right yet (“../x-0.tmp” "
                               "isn't inside the folder.). Nothing was deleted; try opening the folder again."});
  EXPECT_EQ(folder.content(".vorn-tidy.json"), journal);

  // A move's own path leading out is refused the same way, before any file moves.
  interrupted_journal(folder, {move_of(a, "A.wav"), TidyMove{"b", "b.wav", "/etc/b.wav", 1, false}});
  park(folder, "a.wav", 0);
  const auto restored = restore_interrupted_tidy(folder.root());
  ASSERT_FALSE(restored);
  EXPECT_EQ(core_error_message(restored.error()), "“/etc/b.wav” isn't inside the folder.");
  EXPECT_TRUE(folder.has(tidy_temp_name(kPrefix, 0)));
}

TEST(RecoverInterruptedTidy, AnotherHolderOfTheLockIsReported) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  interrupted_journal(folder, {move_of(a, "A.wav")});
  auto held = take_tidy_lock(folder.root());
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{"Another Vorn window is moving files in this folder right now. Wait for it to "
                                     "finish, then try again. Nothing was changed."});
}

// A folder tidied for real: four files into group folders.
struct Tidied {
  StemFolder folder;
  std::vector<scan::Asset> files;

  Tidied() {
    files = {folder.add("kick.wav", "kick"), folder.add("snare.wav", "snare"), folder.add("Bass/bass di.wav", "bass"),
             folder.add("vox.wav", "vox")};
    TidyPlan plan;
    plan.moves = {move_of(files[0], "Drums/Kick.wav"), move_of(files[1], "Drums/Snare.wav"),
                  move_of(files[2], "Low/Bass.wav"), move_of(files[3], "Vocals/Lead/Vox.wav")};
    const auto run = tidy_run(folder.root(), plan);
    EXPECT_TRUE(run.has_value());
  }
};

TEST(TidyUndo, PutsEveryFileBackAndRemovesTheJournal) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  folder.write("Vocals/notes.txt", "added by the user");
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 4u);
  EXPECT_TRUE(undo->skipped.empty());
  ASSERT_EQ(undo->moves.size(), 4u);
  EXPECT_EQ(undo->moves[0], (TidyMove{tidied.files[3].id, "Vocals/Lead/Vox.wav", "vox.wav", 3, false}));
  EXPECT_EQ(undo->moves[3], (TidyMove{tidied.files[0].id, "Drums/Kick.wav", "kick.wav", 4, false}));
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"Bass/", "Bass/bass di.wav", "Vocals/", "Vocals/notes.txt",
                                                        "kick.wav", "snare.wav", "vox.wav"}));
}

TEST(TidyUndo, ANameWhoseCaseAloneChangedGoesBackOnADriveThatIgnoresCase) {
  // On an exFAT card "vox.wav" finds "Vox.wav" itself: the tidied file, not something new at its old place.
  const test::ExfatVolume drive;
  if (!drive.ready()) GTEST_SKIP() << drive.why_not();
  const fs::path root = drive.root() / "Song";
  fs::create_directories(root / "kicks");
  { std::ofstream(root / "Vox.wav") << "vox"; }
  { std::ofstream(root / "kicks/Kick - 02.wav") << "kick"; }
  // Only the folder's case changed: the file landed in "drums" as it is.
  fs::create_directories(root / "drums");
  { std::ofstream(root / "drums/snare.wav") << "snare"; }
  TidyLog log;
  log.moves = {TidyMove{"a", "vox.wav", "Vox.wav", 3, false},
               TidyMove{"b", "kicks/kick - 02.wav", "Kicks/Kick - 02.wav", 4, false},
               TidyMove{"c", "drums/snare.wav", "Drums/snare.wav", 5, false}};
  ASSERT_TRUE(write_tidy_journal(root / ".vorn-tidy.json", log, false));
  const auto undo = tidy_undo(root);
  ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
  EXPECT_EQ(undo->restored, 3u);
  EXPECT_TRUE(undo->skipped.empty()) << undo->skipped.front();
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(entry.path().lexically_relative(root).generic_string());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"drums", "drums/snare.wav", "kicks", "kicks/kick - 02.wav", "vox.wav"}));
}

// Every folder (with a slash) and file under `root`, each file with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      tree[name + "/"];
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[name].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// The files of `moves` laid under `root`, each holding its old name, and the plan that tidies them.
TidyPlan laid_out(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& moves) {
  TidyPlan plan;
  for (const auto& [from, to] : moves) {
    fs::create_directories((root / from).parent_path());
    const std::string bytes = "audio of " + from;
    std::ofstream(root / from, std::ios::binary) << bytes;
    plan.moves.push_back(TidyMove{from, from, to, bytes.size(), false});
  }
  return plan;
}

// A tidy whose files take each other's old places under other spellings ("Kicks/Kick 01.wav" where "kicks/Kick
// 01.wav" was) is undone whole in one go on a card that ignores case, every byte and folder as it was.
TEST(TidyUndo, OldPlacesHeldUnderAnotherSpellingAllGoBackOnADriveThatIgnoresCase) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> moves;  // from, to
  };
  const std::vector<Case> cases = {
      {"a pack's kick sorted into the user's own kicks folder",
       {{"Drum Pack/Kicks/Kick 01.wav", "Kicks/Kick 01.wav"},
        {"kicks/Kick 01.wav", "Kicks/Kick 01 (2).wav"},
        {"kicks/Snare 01.wav", "Snares/Snare 01.wav"}}},
      {"the same, the user's kick listed first",
       {{"kicks/Kick 01.wav", "Kicks/Kick 01 (2).wav"},
        {"Drum Pack/Kicks/Kick 01.wav", "Kicks/Kick 01.wav"},
        {"kicks/Snare 01.wav", "Snares/Snare 01.wav"}}},
      {"a renamed file given the name another had, in other case",
       {{"kick 01.wav", "Kicks/Kick 01.wav"}, {"BD.wav", "Kick 01.wav"}}},
      {"two files renamed to each other's names, in other case",
       {{"snare.wav", "Kick.wav"}, {"kick.wav", "Snare.wav"}}},
      {"a file renamed into a folder another left, in other case",
       {{"drums/kick.wav", "Old/kick.wav"}, {"new kick.wav", "Drums/kick.wav"}}},
  };
  const test::ExfatVolume drive;
  if (!drive.ready()) GTEST_SKIP() << drive.why_not();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    const fs::path root = drive.root() / fmt::format("Library {}", n);
    const TidyPlan plan = laid_out(root, c.moves);
    const auto before = tree_of(root);
    const auto run = tidy_run(root, plan);
    ASSERT_TRUE(run.has_value()) << core_error_message(run.error());
    ASSERT_NE(tree_of(root), before) << "the tidy moved nothing";

    const auto undo = tidy_undo(root);
    ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
    EXPECT_EQ(undo->restored, c.moves.size());
    EXPECT_TRUE(undo->skipped.empty()) << undo->skipped.front();
    EXPECT_EQ(tree_of(root), before);
  }
}

// When the file standing at another's old place under another spelling stays, that other stays too, and the undo
// still puts back the rest instead of failing on the taken name.
TEST(TidyUndo, AFileThatStaysKeepsTheOldPlaceItHoldsUnderAnotherSpelling) {
  const test::ExfatVolume drive;
  if (!drive.ready()) GTEST_SKIP() << drive.why_not();
  const fs::path root = drive.root() / "Library";
  const TidyPlan plan = laid_out(root, {{"kicks/Kick 01.wav", "Kicks/Kick 01 (2).wav"},
                                        {"Drum Pack/Kicks/Kick 01.wav", "Kicks/Kick 01.wav"},
                                        {"kicks/Snare 01.wav", "Snares/Snare 01.wav"}});
  const auto run = tidy_run(root, plan);
  ASSERT_TRUE(run.has_value()) << core_error_message(run.error());
  fs::create_directories(root / "Drum Pack/Kicks");
  std::ofstream(root / "Drum Pack/Kicks/Kick 01.wav") << "a new kick";

  const auto undo = tidy_undo(root);
  ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
  EXPECT_EQ(undo->restored, 1u);
  EXPECT_EQ(undo->skipped, (std::vector<std::string>{
                               "Something new is at “Drum Pack/Kicks/Kick 01.wav”, so “Kicks/Kick 01.wav” stays.",
                               "Something new is at “kicks/Kick 01.wav”, so “Kicks/Kick 01 (2).wav” stays."}));
  EXPECT_EQ(tree_of(root / "kicks"),
            (std::map<std::string, std::string>{{"Kick 01 (2).wav", "audio of kicks/Kick 01.wav"},
                                                {"Kick 01.wav", "audio of Drum Pack/Kicks/Kick 01.wav"},
                                                {"Snare 01.wav", "audio of kicks/Snare 01.wav"}}));
}

// On a drive that tells case apart, a file at "kicks/Kick 01.wav" is something new even while "Kicks/Kick 01.wav"
// goes back.
TEST(TidyUndo, ANameInOtherCaseIsAnotherFileOnADriveThatTellsCaseApart) {
  StemFolder folder;
  const TidyPlan plan = laid_out(folder.root(), {{"Drum Pack/Kicks/Kick 01.wav", "Kicks/Kick 01.wav"},
                                                 {"kicks/Kick 01.wav", "Kicks/Kick 01 (2).wav"}});
  ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
  folder.write("kicks/Kick 01.wav", "a new kick");

  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
  EXPECT_EQ(undo->restored, 1u);
  EXPECT_EQ(undo->skipped,
            std::vector<std::string>{"Something new is at “kicks/Kick 01.wav”, so “Kicks/Kick 01 (2).wav” stays."});
  EXPECT_EQ(folder.content("Drum Pack/Kicks/Kick 01.wav"), "audio of Drum Pack/Kicks/Kick 01.wav");
  EXPECT_EQ(folder.content("kicks/Kick 01.wav"), "a new kick");
  EXPECT_EQ(folder.content("Kicks/Kick 01 (2).wav"), "audio of kicks/Kick 01.wav");
}

TEST(TidyUndo, AnEditedFileStaysAndTheJournalKeepsOnlyIt) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  folder.write("Drums/Snare.wav", "snare, edited");
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 3u);
  EXPECT_EQ(undo->skipped, std::vector<std::string>{"“Drums/Snare.wav” has changed or moved since, so it stays."});
  const auto log = read_tidy_journal(folder.content(".vorn-tidy.json"));
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->moves, std::vector<TidyMove>{move_of(tidied.files[1], "Drums/Snare.wav")});
  EXPECT_EQ(log->version, 1u);
  EXPECT_TRUE(folder.has("Drums/Snare.wav"));
  EXPECT_TRUE(folder.has("kick.wav"));
}

TEST(TidyUndo, WhatStaysAndWhy) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  fs::remove(folder.root() / "Vocals/Lead/Vox.wav");
  folder.write("kick.wav", "a new kick");
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 2u);
  EXPECT_EQ(undo->skipped, (std::vector<std::string>{"“Vocals/Lead/Vox.wav” has changed or moved since, so it stays.",
                                                     "Something new is at “kick.wav”, so “Drums/Kick.wav” stays."}));
  const auto log = read_tidy_journal(folder.content(".vorn-tidy.json"));
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->moves, (std::vector<TidyMove>{move_of(tidied.files[0], "Drums/Kick.wav"),
                                               move_of(tidied.files[3], "Vocals/Lead/Vox.wav")}));
}

// A file saved since under the name of a folder that files came from: those files stay, and only those.
TEST(TidyUndo, AFileWhereAnOldFolderWasKeepsOnlyItsOwnFilesFromGoingBack) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  fs::remove(folder.root() / "Bass");
  folder.write("Bass", "a file saved since");
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
  EXPECT_EQ(undo->restored, 3u);
  EXPECT_EQ(undo->skipped, std::vector<std::string>{"Something new is at “Bass”, so “Low/Bass.wav” stays."});
  EXPECT_EQ(folder.content("kick.wav"), "kick");
  EXPECT_EQ(folder.content("vox.wav"), "vox");
  EXPECT_EQ(folder.content("Low/Bass.wav"), "bass");
  EXPECT_EQ(folder.content("Bass"), "a file saved since");
  const auto log = read_tidy_journal(folder.content(".vorn-tidy.json"));
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->moves, std::vector<TidyMove>{move_of(tidied.files[2], "Low/Bass.wav")});
  EXPECT_FALSE(folder.has("Drums")) << "a folder the tidy made and the undo emptied is removed";
}

// Tidies that hand names on: every file must go back, each with its own bytes.
TEST(TidyUndo, NamesATidySwappedOrPassedOnGoBack) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> moves;  // from, to
  };
  const std::vector<Case> cases = {
      {"a swap", {{"a.wav", "b.wav"}, {"b.wav", "a.wav"}}},
      {"a round of three", {{"a.wav", "b.wav"}, {"b.wav", "c.wav"}, {"c.wav", "a.wav"}}},
      {"a name passed on", {{"a.wav", "Old/a.wav"}, {"c.wav", "a.wav"}}},
      {"a name passed on, listed first", {{"c.wav", "a.wav"}, {"a.wav", "Old/a.wav"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StemFolder folder;
    TidyPlan plan;
    for (const auto& [from, to] : c.moves) plan.moves.push_back(move_of(folder.add(from), to));
    const auto before = folder.listing();
    ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
    ASSERT_NE(folder.content(c.moves[0].second), "audio of " + c.moves[0].second) << "the tidy moved nothing";

    const auto undo = tidy_undo(folder.root());
    ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
    EXPECT_EQ(undo->restored, c.moves.size());
    EXPECT_TRUE(undo->skipped.empty()) << undo->skipped.front();
    EXPECT_EQ(folder.listing(), before);
    for (const auto& [from, to] : c.moves) EXPECT_EQ(folder.content(from), "audio of " + from);
  }
}

TEST(TidyUndo, ASwapWhoseOtherHalfChangedStaysWhole) {
  StemFolder folder;
  TidyPlan plan;
  plan.moves = {move_of(folder.add("a.wav"), "b.wav"), move_of(folder.add("b.wav"), "a.wav")};
  ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
  folder.write("a.wav", "b, edited since");  // b's audio, now under a's name
  const std::string journal = folder.content(".vorn-tidy.json");

  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 0u);
  EXPECT_EQ(undo->skipped, (std::vector<std::string>{"“a.wav” has changed or moved since, so it stays.",
                                                     "Something new is at “a.wav”, so “b.wav” stays."}));
  EXPECT_EQ(folder.content("b.wav"), "audio of a.wav");
  EXPECT_EQ(folder.content("a.wav"), "b, edited since");
  EXPECT_FALSE(read_tidy_journal(folder.content(".vorn-tidy.json"))->running);
  EXPECT_EQ(read_tidy_journal(folder.content(".vorn-tidy.json"))->moves, read_tidy_journal(journal)->moves);
}

// Names passed down a line (x to y, y to z, z to q) with the first file edited since: each old place stays taken
// by the file in front, so the whole line stays, and an unrelated file still goes back.
TEST(TidyUndo, ALineOfNamesBehindAnEditedFileStays) {
  StemFolder folder;
  TidyPlan plan;
  plan.moves = {move_of(folder.add("x.wav"), "y.wav"), move_of(folder.add("y.wav"), "z.wav"),
                move_of(folder.add("z.wav"), "q.wav"), move_of(folder.add("k.wav"), "K.wav")};
  ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
  folder.write("y.wav", "x, edited since");

  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 1u);
  EXPECT_EQ(undo->skipped, (std::vector<std::string>{"Something new is at “z.wav”, so “q.wav” stays.",
                                                     "Something new is at “y.wav”, so “z.wav” stays.",
                                                     "“y.wav” has changed or moved since, so it stays."}));
  EXPECT_EQ(folder.content("k.wav"), "audio of k.wav");
  EXPECT_EQ(folder.content("q.wav"), "audio of z.wav");
  EXPECT_EQ(read_tidy_journal(folder.content(".vorn-tidy.json"))->moves.size(), 3u);
}

// Two entries naming one place, as later tidies can leave them: the newest goes back, the older stays.
TEST(TidyUndo, OfTwoEntriesForOnePlaceTheNewestGoesBack) {
  struct Case {
    std::string what;
    std::vector<TidyMove> journal;
    std::vector<std::string> listing;
    std::string skipped;
  };
  const std::vector<Case> cases = {
      {"one old name twice (a new take under a name a tidy had freed, tidied too)",
       {{"1", "Audio 1.wav", "Kick.wav", 14, false}, {"2", "Audio 1.wav", "Snare.wav", 14, false}},
       {"Audio 1.wav", "Kick.wav"},
       "Something new is at “Audio 1.wav”, so “Kick.wav” stays."},
      {"one new name twice (the first file there deleted, another tidied to its name)",
       {{"1", "a.wav", "b.wav", 14, false}, {"2", "x.wav", "b.wav", 14, false}},
       {"x.wav"},
       "“b.wav” has changed or moved since, so it stays."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StemFolder folder;
    for (const TidyMove& move : c.journal) {
      if (!folder.has(move.to)) folder.write(move.to, "audio of " + move.to.substr(0, 5));
    }
    TidyLog log;
    log.moves = c.journal;
    ASSERT_TRUE(write_tidy_journal(folder.root() / ".vorn-tidy.json", log, false));

    const auto undo = tidy_undo(folder.root());
    ASSERT_TRUE(undo.has_value()) << core_error_message(undo.error());
    EXPECT_EQ(undo->restored, 1u);
    EXPECT_EQ(undo->skipped, std::vector<std::string>{c.skipped});
    auto listing = folder.listing();
    std::erase(listing, ".vorn-tidy.json");
    EXPECT_EQ(listing, c.listing);
  }
}

// An undo cut short is written down as a run: the recovery puts the files back where the tidy had put them and the
// journal as it was, so the undo can be asked for again.
TEST(TidyUndo, AnUndoCutShortIsPutBackToTheTidiedFolder) {
  StemFolder folder;
  TidyPlan plan;
  plan.moves = {move_of(folder.add("a.wav"), "b.wav"), move_of(folder.add("b.wav"), "a.wav")};
  ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
  const std::string tidied = folder.content(".vorn-tidy.json");
  // The undo's own run as it writes it, stopped with the file at a's old name parked.
  TidyLog log;
  log.running = TidyRunning{std::string(kPrefix),
                            {TidyMove{plan.moves[1].asset_id, "a.wav", "b.wav", 14, false},
                             TidyMove{plan.moves[0].asset_id, "b.wav", "a.wav", 14, false}},
                            tidied,
                            "undo"};
  ASSERT_TRUE(write_tidy_journal(folder.root() / ".vorn-tidy.json", log, false));
  park(folder, "a.wav", 0);

  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{"Vorn was closed while undoing the tidy of this folder. 1 file was put back "
                                     "where the tidy had put it; undo the tidy again to finish."});
  EXPECT_EQ(folder.content(".vorn-tidy.json"), tidied);
  EXPECT_EQ(folder.content("b.wav"), "audio of a.wav");
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 2u);
  EXPECT_EQ(folder.content("a.wav"), "audio of a.wav");
  EXPECT_EQ(folder.content("b.wav"), "audio of b.wav");
  EXPECT_FALSE(folder.has(".vorn-tidy.json"));
}

// An undo cut short that can't be put back says so as an undo when anything else is asked of the folder.
TEST(TidyUndo, AnUndoCutShortThatCantBePutBackSaysItWasAnUndo) {
  StemFolder folder;
  TidyPlan plan;
  plan.moves = {move_of(folder.add("a.wav"), "A.wav")};
  ASSERT_TRUE(tidy_run(folder.root(), plan).has_value());
  TidyLog log;
  log.running = TidyRunning{std::string(kPrefix),
                            {TidyMove{plan.moves[0].asset_id, "A.wav", "a.wav", 14, false}},
                            folder.content(".vorn-tidy.json"),
                            "undo"};
  ASSERT_TRUE(write_tidy_journal(folder.root() / ".vorn-tidy.json", log, false));
  park(folder, "A.wav", 0);
  folder.write("A.wav", "a new take");

  const auto undo = tidy_undo(folder.root());
  ASSERT_FALSE(undo);
  EXPECT_EQ(core_error_message(undo.error()),
            "An undo of a tidy that was cut short couldn't be fully put back, so nothing else changes here until it "
            "is. “A.wav” couldn't go back to “A.wav”: something else is there now. It is at “" +
                tidy_temp_name(kPrefix, 0) + "”. Move what's in the way, then open the folder again.");
  EXPECT_EQ(folder.content("A.wav"), "a new take");
  EXPECT_EQ(folder.content(tidy_temp_name(kPrefix, 0)), "audio of a.wav");
}

TEST(TidyUndo, WithoutAReadableJournal) {
  StemFolder folder;
  auto undo = tidy_undo(folder.root());
  ASSERT_FALSE(undo);
  EXPECT_EQ(core_error_message(undo.error()), "There's no tidy to undo in this folder.");
  folder.write(".vorn-tidy.json", "[1, 2");
  undo = tidy_undo(folder.root());
  ASSERT_FALSE(undo);
  EXPECT_EQ(core_error_message(undo.error()), "The tidy log is damaged, so Vorn can't undo it.");
  EXPECT_EQ(folder.listing(), std::vector<std::string>{".vorn-tidy.json"});
}

TEST(TidyUndo, AJournalLeadingOutOfTheFolderIsReportedAndLeftAlone) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  auto log = read_tidy_journal(folder.content(".vorn-tidy.json"));
  ASSERT_TRUE(log.has_value());
  log->moves.push_back(TidyMove{"x", "x.wav", "/etc/hostname", 1, false});
  ASSERT_TRUE(write_tidy_journal(folder.root() / ".vorn-tidy.json", *log, false));
  const std::string journal = folder.content(".vorn-tidy.json");
  const auto undo = tidy_undo(folder.root());
  ASSERT_FALSE(undo);
  EXPECT_EQ(core_error_message(undo.error()), "“/etc/hostname” isn't inside the folder.");
  EXPECT_EQ(folder.content(".vorn-tidy.json"), journal);
  EXPECT_TRUE(folder.has("Drums/Kick.wav"));
}

TEST(TidyUndo, ALegacyJournalIsAdoptedFirst) {
  Tidied tidied;
  StemFolder& folder = tidied.folder;
  fs::rename(folder.root() / ".vorn-tidy.json", folder.root() / ".kelm-tidy.json");
  EXPECT_TRUE(tidy_can_undo(folder.root()));
  const auto undo = tidy_undo(folder.root());
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->restored, 4u);
  EXPECT_FALSE(folder.has(".kelm-tidy.json"));
  EXPECT_FALSE(folder.has(".vorn-tidy.json"));
}

TEST(TidyCanUndo, LooksOnlyForAJournalFile) {
  StemFolder folder;
  EXPECT_FALSE(tidy_can_undo(folder.root()));
  fs::create_directories(folder.root() / ".vorn-tidy.json");
  EXPECT_FALSE(tidy_can_undo(folder.root())) << "a folder of that name";
  folder.write(".kelm-tidy.json", "{}");
  EXPECT_TRUE(tidy_can_undo(folder.root()));
  fs::remove(folder.root() / ".vorn-tidy.json");
  folder.write(".vorn-tidy.json", "damaged");
  EXPECT_TRUE(tidy_can_undo(folder.root()));
}

TEST(RemoveCreatedDirs, InnerFoldersFirstAndOnlyEmptyOnes) {
  StemFolder folder;
  fs::create_directories(folder.root() / "A/B/C");
  fs::create_directories(folder.root() / "D");
  folder.write("D/keep.txt", "x");
  fs::create_directories(folder.beside() / "Outside");
  const std::vector<std::string> dirs{"A", "A/B", "D", "A/B/C", "../Outside"};
  remove_created_dirs(folder.root(), dirs);
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"D/", "D/keep.txt"}));
  EXPECT_TRUE(fs::exists(folder.beside() / "Outside"));
}

}  // namespace
}  // namespace vorn::tidy
