/*
 * Runs real tidies in temporary folders and checks the files, the journal and the messages they
 * leave. A run takes the folder's lock, parks files under temporary names, places them at their
 * destinations and records the moves in ".vorn-tidy.json". Several tests use a checkpoint to
 * change the folder between those steps, which is how they reach the paths that put files back.
 * Expected listings are compared whole, so a leftover lock, parked file or empty folder fails a
 * test.
 */
#include "core/tidy/run.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/os/file_lock.hpp"
#include "core/tidy/undo.hpp"
#include "tests/support/stem_folder.hpp"

namespace vorn::tidy {
namespace {

namespace fs = std::filesystem;
using test::StemFolder;

// A checkpoint for the length of one test.
class Checkpoint {
 public:
  // The hook is set through a free function, not on one run, so it applies to whatever run comes
  // next. Declare a Checkpoint after the locals its lambda captures by reference, so that it is
  // destroyed before them.
  explicit Checkpoint(std::function<void(TidyRunStep, std::size_t)> hook) { set_tidy_run_checkpoint(std::move(hook)); }
  // Clears the hook instead of restoring an earlier one, so two Checkpoints must not overlap: the
  // end of the inner one would silence the outer.
  ~Checkpoint() { set_tidy_run_checkpoint({}); }
};

// Takes the old place and the size from the scan record, not from the disk. That lets a test
// change the file afterwards and have the run meet a stale plan.
TidyMove move_of(const scan::Asset& file, std::string to, bool set_aside = false) {
  return TidyMove{file.id, file.rel_path, std::move(to), file.size_bytes, set_aside};
}

TidyPlan plan_of(std::vector<TidyMove> moves) {
  TidyPlan plan;
  plan.moves = std::move(moves);
  return plan;
}

// Empty when there is no journal. An unreadable one also gives empty but fails the test first, so
// callers assert the result before using it.
std::optional<TidyLog> journal_of(const StemFolder& folder) {
  if (!folder.has(".vorn-tidy.json")) return std::nullopt;
  auto log = read_tidy_journal(folder.content(".vorn-tidy.json"));
  EXPECT_TRUE(log.has_value());
  return log ? std::optional<TidyLog>(*log) : std::nullopt;
}

// A run that succeeded fails the test here and gives an empty text, so error() is not read from a
// result that holds a value.
std::string message_of(const Result<MovedResult>& result) {
  EXPECT_FALSE(result.has_value());
  return result ? std::string() : core_error_message(result.error());
}

TEST(TidyRun, TwoFilesSwapNamesWithoutLoss) {
  StemFolder folder;
  const scan::Asset a = folder.add("A.wav", "first");
  const scan::Asset b = folder.add("B.wav", "second one");
  // Each destination is the other file's current name, so renaming straight to it would overwrite
  // that file. Both have to leave their names before either is placed.
  const auto moved = tidy_run(folder.root(), plan_of({move_of(a, "B.wav"), move_of(b, "A.wav")}));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(folder.content("B.wav"), "first");
  EXPECT_EQ(folder.content("A.wav"), "second one");
  EXPECT_EQ(moved->moved, 2u);
  EXPECT_EQ(moved->log_path, folder.root() / ".vorn-tidy.json");
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{".vorn-tidy.json", "A.wav", "B.wav"}))
      << "no lock, no parked file";
}

TEST(TidyRun, AChainSucceedsInEitherOrder) {
  // In the plan's first order A.wav goes to B.wav while b still has that name; in the reversed one
  // b leaves first. The order of the list must make no difference.
  for (const bool reversed : {false, true}) {
    StemFolder folder;
    const scan::Asset a = folder.add("A.wav", "a");
    const scan::Asset b = folder.add("B.wav", "b");
    std::vector<TidyMove> moves{move_of(a, "B.wav"), move_of(b, "C.wav")};
    if (reversed) std::swap(moves[0], moves[1]);
    ASSERT_TRUE(tidy_run(folder.root(), plan_of(moves)));
    EXPECT_EQ(folder.content("B.wav"), "a");
    EXPECT_EQ(folder.content("C.wav"), "b");
    EXPECT_FALSE(folder.has("A.wav"));
  }
}

TEST(TidyRun, APlanMadeBeforeTheFolderChangedIsRefusedBeforeAnythingMoves) {
  StemFolder folder;
  const scan::Asset a = folder.add("A.wav", "a");
  const scan::Asset b = folder.add("B.wav", "b");
  // Each move carries the size seen at the scan, 1 byte for "B.wav". The edit below makes it 9,
  // and the run refuses.
  const TidyPlan plan = plan_of({move_of(a, "Keys/A.wav"), move_of(b, "Keys/B.wav")});

  folder.write("B.wav", "b, edited");
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan)), "“B.wav” changed since the scan. Scan again first.");
  fs::remove(folder.root() / "B.wav");
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan)), "“B.wav” has gone since the scan. Scan again first.");
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan_of({move_of(a, "../A.wav")}))),
            "“../A.wav” isn't inside the folder.");
  // The move of "A.wav" is valid and comes first in the plan, yet it was not carried out: every
  // move is checked before one is made. No "Keys" folder, journal or lock is left either.
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"A.wav"});
}

TEST(TidyRun, ParksDirectlyInTheFolderUnderItsProcessPrefix) {
  StemFolder folder;
  const scan::Asset deep = folder.add("Old/Takes/kick.wav");
  std::vector<std::string> seen;
  {
    // Takes the listing while the file is under its temporary name, a state that is gone once the
    // run returns. The inner scope removes the hook before the checks.
    Checkpoint at([&](TidyRunStep step, std::size_t) {
      if (step == TidyRunStep::Parked) seen = folder.listing();
    });
    ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(deep, "Drums/Kick.wav")})));
  }
  // The name is the prefix with the process id, then the move's index in the plan: process 4120
  // would park its first file as ".vorn-tidy-4120-0.tmp". It lies in the root although the file
  // came from "Old/Takes".
  const std::string parked = ".vorn-tidy-" + std::to_string(::getpid()) + "-0.tmp";
  EXPECT_NE(std::find(seen.begin(), seen.end(), parked), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), ".vorn-tidy.lock"), seen.end());
  // The folders the tidy emptied are gone; the root stays.
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{".vorn-tidy.json", "Drums/", "Drums/Kick.wav"}));
}

TEST(TidyRun, AFolderThatStillHoldsAnotherFileStays) {
  StemFolder folder;
  const scan::Asset kick = folder.add("Old/kick.wav");
  folder.write("Old/readme.txt", "keep me");
  // "Old" has lost its audio file but still holds the text file, so it must not be removed as
  // emptied.
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(kick, "Kick.wav")})));
  EXPECT_TRUE(folder.has("Old/readme.txt"));
}

TEST(TidyRun, TheJournalListsEachFileOnceFromItsFirstPlace) {
  StemFolder folder;
  const scan::Asset kick = folder.add("kick.wav");
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(kick, "Drums/Kick.wav")})));
  // Stands for a new scan after the first tidy: the same id and size at the new place.
  scan::Asset moved = kick;
  moved.rel_path = "Drums/Kick.wav";
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(moved, "Perc/Kick.wav")})));
  const auto log = journal_of(folder);
  ASSERT_TRUE(log);
  // The second move starts where the first ended, so the two join: "kick.wav" to "Drums/Kick.wav"
  // to "Perc/Kick.wav" is kept as "kick.wav" to "Perc/Kick.wav". One undo then leads back to the
  // first place.
  EXPECT_EQ(log->moves, (std::vector<TidyMove>{{kick.id, "kick.wav", "Perc/Kick.wav", kick.size_bytes, false}}));
  // Folders add up over the runs: "Drums" stays listed although its file has moved on.
  EXPECT_EQ(log->created_dirs, (std::vector<std::string>{"Drums", "Perc"}));
  EXPECT_FALSE(log->running);
}

TEST(TidyRun, AFileTidiedBackToItsOldNameLeavesTheJournalAndTheUndoStillWorks) {
  // Without the second file the journal ends up with no moves at all; with it, one unrelated move
  // has to survive.
  for (const bool with_another : {false, true}) {
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav", "a");
    const scan::Asset c = folder.add("c.wav", "c");
    std::vector<TidyMove> first{move_of(a, "Bass.wav")};
    if (with_another) first.push_back(move_of(c, "Keys.wav"));
    ASSERT_TRUE(tidy_run(folder.root(), plan_of(first)));
    scan::Asset tidied = a;
    tidied.rel_path = "Bass.wav";
    // Joined with the first tidy this gives "a.wav" to "a.wav", which is no move, so the entry is
    // dropped.
    ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(tidied, "a.wav")})));

    const auto log = journal_of(folder);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->moves, with_another ? std::vector<TidyMove>{move_of(c, "Keys.wav")} : std::vector<TidyMove>{})
        << with_another;

    // Even with nothing to restore, the undo must succeed and remove the journal.
    const auto undone = tidy_undo(folder.root());
    ASSERT_TRUE(undone.has_value()) << with_another;
    EXPECT_EQ(undone->restored, with_another ? 1u : 0u);
    EXPECT_TRUE(undone->skipped.empty()) << (undone->skipped.empty() ? "" : undone->skipped.front());
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"a.wav", "c.wav"})) << "the journal is gone too";
    EXPECT_EQ(folder.content("a.wav"), "a");
  }
}

TEST(TidyRun, MovesOfOnePlanAreNeverMergedWithEachOther) {
  StemFolder folder;
  const scan::Asset a = folder.add("A.wav", "a");
  const scan::Asset b = folder.add("B.wav", "b");
  // An earlier entry gives the run something to merge with. Its files need not exist, since the
  // run looks at its own moves.
  folder.write(
      ".vorn-tidy.json",
      R"({"version":1,"moves":[{"assetId":"z","from":"Z.wav","to":"Y.wav","size":1,"setAside":false}],"createdDirs":[]})");
  // Joining is meant for moves of successive runs. Here "A.wav" to "B.wav" and "B.wav" to "C.wav"
  // happen together, and joining them would claim that a went to "C.wav" and lose b's move.
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(a, "B.wav"), move_of(b, "C.wav")})));
  const auto log = journal_of(folder);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->moves,
            (std::vector<TidyMove>{{"z", "Z.wav", "Y.wav", 1, false}, move_of(a, "B.wav"), move_of(b, "C.wav")}));
}

TEST(TidyRun, APlanWithoutMovesStillLeavesAJournal) {
  StemFolder folder;
  // Nothing moves, yet a journal is written, equal to a default TidyLog.
  const auto moved = tidy_run(folder.root(), TidyPlan{});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->moved, 0u);
  const auto log = journal_of(folder);
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, TidyLog{});
}

TEST(TidyRun, SomethingAppearingAtADestinationPutsEveryFileBack) {
  for (const bool had_journal : {false, true}) {
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav", "a");
    const scan::Asset b = folder.add("b.wav", "b");
    const std::string earlier = R"({"version":1,"moves":[],"createdDirs":["Old"]})";
    if (had_journal) folder.write(".vorn-tidy.json", earlier);
    Checkpoint at([&](TidyRunStep step, std::size_t index) {
      // Index 1 is the second file, so both are parked by now. The destination was free when the
      // plan was checked and is taken before the placing.
      if (step == TidyRunStep::Parked && index == 1) folder.write("Keys/B.wav", "someone else's");
    });
    const auto moved = tidy_run(folder.root(), plan_of({move_of(a, "Drums/A.wav"), move_of(b, "Keys/B.wav")}));
    EXPECT_EQ(message_of(moved), "“Keys/B.wav” appeared while tidying.");
    EXPECT_EQ(folder.content("a.wav"), "a");
    EXPECT_EQ(folder.content("b.wav"), "b");
    // The run's new folders go, whether or not the folder had a journal; the one still holding the stranger's
    // file stays.
    if (had_journal) {
      // Compared as text: the earlier journal comes back byte for byte, not rewritten with the
      // same meaning.
      EXPECT_EQ(folder.content(".vorn-tidy.json"), earlier);
      EXPECT_EQ(folder.listing(),
                (std::vector<std::string>{".vorn-tidy.json", "Keys/", "Keys/B.wav", "a.wav", "b.wav"}));
    } else {
      EXPECT_EQ(folder.listing(), (std::vector<std::string>{"Keys/", "Keys/B.wav", "a.wav", "b.wav"}));
    }
  }
}

TEST(TidyRun, AFailedRunLeavesTheFoldersAnEarlierTidyMade) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  fs::create_directories(folder.root() / "Old");
  // Lists two folders, of which only "Old" exists when the run starts.
  const std::string earlier = R"({"version":1,"moves":[],"createdDirs":["Old","Drums"]})";
  folder.write(".vorn-tidy.json", earlier);
  Checkpoint at([&](TidyRunStep step, std::size_t) {
    if (step == TidyRunStep::Parked) folder.write("B.wav", "someone else's");
  });
  // "Drums" was made by the earlier tidy and removed by the user since: this run makes it again.
  const auto moved =
      tidy_run(folder.root(), plan_of({move_of(a, "Drums/Old/B.wav"), move_of(folder.add("b.wav"), "B.wav")}));
  EXPECT_EQ(message_of(moved), "“B.wav” appeared while tidying.");
  EXPECT_EQ(folder.content(".vorn-tidy.json"), earlier);
  // "Drums" and "Drums/Old" were made by this run and go, while the empty "Old" at the root stays.
  // Being empty or listed in the earlier journal therefore doesn't decide it; having been made by
  // this run does.
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{".vorn-tidy.json", "B.wav", "Old/", "a.wav", "b.wav"}));
}

TEST(TidyRun, FilesThatCantGoBackAreCountedAndLeftForTheRecovery) {
  // The number of files whose old names are taken, which is also the count the message has to
  // give.
  for (const std::size_t blocked : {1u, 2u}) {
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav", "a");
    const scan::Asset b = folder.add("b.wav", "b");
    Checkpoint at([&](TidyRunStep step, std::size_t index) {
      if (step != TidyRunStep::Parked || index != 1) return;
      // "B.wav" makes the placing fail, and "a.wav" then keeps the first file from going back.
      // With 1 blocked, b still returns to its free old name; with 2 it can't either.
      folder.write("B.wav", "in the way");
      folder.write("a.wav", "new a");
      if (blocked == 2) folder.write("b.wav", "new b");
    });
    const auto moved = tidy_run(folder.root(), plan_of({move_of(a, "A.wav"), move_of(b, "B.wav")}));
    EXPECT_EQ(message_of(moved),
              blocked == 1 ? "“B.wav” appeared while tidying. Vorn couldn't put 1 file back yet (in use?). Close "
                             "what's using them and open the folder again: Vorn puts them back then."
                           : "“B.wav” appeared while tidying. Vorn couldn't put 2 files back yet (in use?). Close "
                             "what's using them and open the folder again: Vorn puts them back then.");
    const auto log = journal_of(folder);
    ASSERT_TRUE(log);
    // The run must stay recorded, since a later recovery learns from it where the files belong.
    EXPECT_TRUE(log->running) << "the journal still describes the run";
  }
}

TEST(TidyRun, ARunWhoseLastWriteFailsIsPutBackByTheNextRecovery) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav", "a");
  const scan::Asset b = folder.add("b.wav", "b");
  {
    Checkpoint at([&](TidyRunStep step, std::size_t index) {
      // A folder under the name the journal is first written to makes that write fail. It appears
      // after the second and last file is placed, so the journal writes before it have succeeded.
      if (step == TidyRunStep::Placed && index == 1) fs::create_directories(folder.root() / ".vorn-tidy.json.partial");
    });
    const auto moved = tidy_run(folder.root(), plan_of({move_of(a, "Drums/A.wav"), move_of(b, "Drums/B.wav")}));
    EXPECT_TRUE(
        message_of(moved).starts_with("Couldn't access " + (folder.root() / ".vorn-tidy.json.partial").string()));
  }
  // The failed write doesn't move the files back at once: they stay at their new places with the
  // run still recorded.
  EXPECT_EQ(folder.content("Drums/A.wav"), "a");
  // The obstacle has to go first, as the recovery can't be expected to clear a folder standing
  // there.
  fs::remove(folder.root() / ".vorn-tidy.json.partial");
  EXPECT_EQ(recover_interrupted_tidy(folder.root()),
            std::vector<std::string>{"Vorn was closed while tidying this folder. 2 files were put back where they were "
                                     "before, as if the tidy hadn't started."});
  // There was no journal before the run, so none is left, and the "Drums" folder it made is gone
  // too.
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST(TidyRun, ASecondTidyWhileTheLockIsHeldChangesNothing) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  // The result is checked twice: the call must have succeeded and it must have given a lock. The
  // lock is held until the test ends.
  auto held = take_tidy_lock(folder.root());
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan_of({move_of(a, "A.wav")}))),
            "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. "
            "Nothing was changed.");
  // The lock file is still there because its holder is; the refused run must not remove it.
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{".vorn-tidy.lock", "a.wav"}));
}

// A tag write into originals in another Vorn holds the folders' own locks: its root's and those of the folders of
// the files it replaces. A tidy or its undo that would move a file out of one of them is refused whole; a lock on a
// folder it doesn't move from leaves it alone.
TEST(TidyRun, ARunOrUndoMovingFromAFolderAnotherProgramHoldsChangesNothing) {
  const std::string refused =
      "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing "
      "was changed.";
  struct Case {
    std::string what;
    std::string held;  // below the root; empty is the root itself
    bool refuses_run;
    bool refuses_undo;
  };
  // The run moves files out of the root and "Disc 1", the undo out of the root and "Tidied".
  // Holding "Disc 1" doesn't refuse the undo, because the run emptied and removed that folder.
  const Case cases[] = {
      {"the root", "", true, true},
      {"the folder a file is tidied out of", "Disc 1", true, false},
      {"the folder a file was tidied into", "Tidied", false, true},
      {"a folder nothing moves from", "Artwork", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StemFolder folder;
    const scan::Asset a = folder.add("Disc 1/a.wav", "first");
    const scan::Asset b = folder.add("b.wav", "second");
    fs::create_directories(folder.root() / "Artwork");
    // Made beforehand so that it can be held before the run, and so that it isn't a folder the
    // tidy made: the undo leaves it in place and the last listing can equal the first.
    fs::create_directories(folder.root() / "Tidied");
    const auto before = folder.listing();
    const auto plan = plan_of({move_of(a, "Tidied/A.wav"), move_of(b, "B.wav")});
    // A folder the tidy emptied is gone afterwards, and nobody holds it then.
    const auto hold = [&] {
      const fs::path held_folder = folder.root() / c.held;
      if (!fs::exists(held_folder)) return std::optional<os::FileLock>();
      auto held = os::FileLock::try_take_folder(held_folder);
      EXPECT_TRUE(held && *held);
      return held && *held ? std::move(*held) : std::optional<os::FileLock>();
    };
    {
      const auto held = hold();
      const auto moved = tidy_run(folder.root(), plan);
      EXPECT_EQ(!moved, c.refuses_run);
      if (!moved) {
        EXPECT_EQ(core_error_message(moved.error()), refused);
        EXPECT_EQ(folder.listing(), before);
      }
    }
    // The refused run changed nothing, so the same plan still fits once the lock is released. This
    // also gives the undo below something to undo in each case.
    if (c.refuses_run) {
      ASSERT_TRUE(tidy_run(folder.root(), plan));
    }
    EXPECT_EQ(folder.content("Tidied/A.wav"), "first");
    const auto tidied = folder.listing();
    {
      const auto held = hold();
      const auto undone = tidy_undo(folder.root());
      EXPECT_EQ(!undone, c.refuses_undo);
      if (!undone) {
        EXPECT_EQ(core_error_message(undone.error()), refused);
        EXPECT_EQ(folder.listing(), tidied);
      }
    }
    if (c.refuses_undo) {
      ASSERT_TRUE(tidy_undo(folder.root()));
    }
    EXPECT_EQ(folder.listing(), before) << "everything back where it was";
  }
}

TEST(TidyRun, ADamagedJournalIsNeverReplaced) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  // JSON cut off in the middle. The run must refuse it instead of starting a new journal, which
  // would drop the earlier moves.
  folder.write(".vorn-tidy.json", "{\"version\":1,");
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan_of({move_of(a, "A.wav")}))),
            "The tidy log in this folder is damaged, so Vorn won't tidy here again: it would lose the way back to how "
            "the folder was. Nothing was moved.");
  EXPECT_EQ(folder.content(".vorn-tidy.json"), "{\"version\":1,");
  EXPECT_TRUE(folder.has("a.wav"));
}

TEST(TidyRun, GoesOnWithoutALockWhereNoneCanBeMade) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  // A folder with the lock's name keeps the lock file from being made. That is different from a
  // lock held by someone else, which refuses the run.
  fs::create_directories(folder.root() / ".vorn-tidy.lock");
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(a, "A.wav")})));
  EXPECT_TRUE(folder.has("A.wav"));
}

TEST(TidyRun, AdoptsALegacyJournal) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  folder.write(
      ".kelm-tidy.json",
      R"({"version":1,"moves":[{"assetId":"z","from":"z.wav","to":"Z.wav","size":1,"setAside":false}],"createdDirs":[]})");
  ASSERT_TRUE(tidy_run(folder.root(), plan_of({move_of(a, "A.wav")})));
  EXPECT_FALSE(folder.has(".kelm-tidy.json"));
  const auto log = journal_of(folder);
  ASSERT_TRUE(log);
  // One move from the adopted journal and one from this run, now together under the current name.
  EXPECT_EQ(log->moves.size(), 2u);
}

TEST(TidyRun, RefusesToMoveThroughALinkOutOfTheFolder) {
  StemFolder folder;
  const scan::Asset a = folder.add("a.wav");
  fs::create_directories(folder.beside() / "Elsewhere");
  fs::create_symlink(folder.beside() / "Elsewhere", folder.root() / "Drums");
  // Read as text, "Drums/a.wav" lies inside the folder. It is refused because "Drums" is a link
  // leading to a folder beside the root.
  EXPECT_EQ(message_of(tidy_run(folder.root(), plan_of({move_of(a, "Drums/a.wav")}))),
            "“Drums/a.wav” isn't inside the folder.");
  EXPECT_TRUE(folder.has("a.wav"));
  EXPECT_TRUE(fs::is_empty(folder.beside() / "Elsewhere"));
}

}  // namespace
}  // namespace vorn::tidy
