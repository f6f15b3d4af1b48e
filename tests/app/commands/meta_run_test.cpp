/*
 * Sends the metadata commands through a dispatcher as JSON text and checks four things: the
 * answer, the files on disk, the audit entries and the progress messages. Each test starts with
 * three tagged WAV files whose digests are kept in before_, so a refusal or an undo can be
 * compared with the untouched album. A write in place leaves a backup set that the undo reads
 * back, while a write of copies makes a folder beside the originals that its own undo removes. Two
 * guards are tried: flags in the shared app state for jobs of this process, and folder locks for
 * other processes. A test that raises a flag or takes a lock has to release it before the command
 * can go ahead.
 */
#include "app/commands/meta_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/store/audit.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "core/os/file_lock.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/tagged_audio.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using metadata::TagField;
using test::call_and_wait;
using test::sentence;

// The title each fixture file starts with. A plan reports it as the "from" value, and since the
// requests ask for other titles, each request is a real change.
const metadata::Tags kOld{{TagField::Title, "Old"}};

// Gives each test its own folders, dispatcher and app state. Album holds the originals and Out,
// its sibling, takes the copies, so a digest of Album isn't disturbed by copies being written.
class MetaRunCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    // Out has to exist before a run: the tests resolve it with fs::canonical, which fails on a
    // path that isn't there, and look inside it after a cancelled run.
    fs::create_directories(destination());
    for (int i = 0; i < 3; ++i) test::tagged_wav(root(), name(i), kOld, static_cast<std::size_t>(i));
    // Taken last, once all three files exist. Anything written into the album before this line
    // would count as part of the original state.
    before_ = test::tree_digest(root());
  }

  fs::path root() const { return dir_.path() / "Album"; }
  fs::path destination() const { return dir_.path() / "Out"; }
  static std::string name(int i) { return "track " + std::to_string(i) + ".wav"; }

  // Every file retitled, plus one that isn't there.
  json request(const json& target) const {
    json items = json::array();
    for (int i = 0; i < 3; ++i) items.push_back({{"relPath", name(i)}, {"meta", {{"title", "New " + name(i)}}}});
    // The absent file must not stop the others: a plan counts it as 1 error beside 3 writes, and a
    // run lists it as skipped and still writes the three.
    items.push_back({{"relPath", "missing.wav"}, {"meta", {{"title", "X"}}}});
    return {{"items", items}, {"target", target}};
  }
  static json in_place() { return {{"kind", "inPlace"}}; }
  // The destination is sent as a full path, because the commands refuse a relative one.
  json copies() const { return {{"kind", "copies"}, {"destination", destination().string()}}; }

  // Sends the arguments as JSON text and blocks until the command has answered. The channels may
  // be left null even for a command that reports progress, which is how most tests here call
  // meta_run.
  Answer call(const std::string& command, const json& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, command, args.dump(), std::move(channels));
  }
  // The 4 in onEvent is the channel the progress arrives on, so a test that records messages has
  // to read them back with parsed(4).
  Answer run(const json& target, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call("meta_run", {{"root", root().string()}, {"request", request(target)}, {"onEvent", "__CHANNEL__:4"}},
                std::move(channels));
  }

  // The jobs a change in place waits for, each with the sentence it is refused with while that job runs.
  struct BusyJob {
    std::string what;
    // A reference into the app's state, so setting it through a BusyJob raises the real flag. It
    // also works through a const BusyJob, since const doesn't reach what a reference refers to.
    std::atomic<bool>& busy;
    std::string sentence;
  };
  // Built anew on each call with references into app_, so the list must not outlive the fixture.
  // An atomic can't be copied, but a struct that refers to one can, which is what lets these stand
  // in a vector.
  std::vector<BusyJob> busy_jobs() {
    return {{"another change in place (a write, an undo, a tidy or an organise)", app_.state.moving_in_place,
             "Vorn is already moving files. Wait for it to finish."},
            {"a scan", app_.state.scan_running, "A scan is reading files. Try again once it has finished."}};
  }

  // Members are constructed in the order they are declared and destroyed in reverse, so the
  // folders are in place before app_ is built and remain until after it is gone.
  test::AppFolders folders_;
  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
  std::map<std::string, std::string> before_;
};

TEST_F(MetaRunCommands, APlanShowsTheChangesAndWritesNothing) {
  const Answer answer = call("meta_plan", {{"root", root().string()}, {"request", request(in_place())}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto plan = json::parse(answer.json);
  EXPECT_EQ(plan["writes"], 3);
  EXPECT_EQ(plan["errors"], 1);
  // A write in place makes no output folder, so the plan answers null instead of a path.
  EXPECT_EQ(plan["outDir"], nullptr);
  // Items keep the order of the request, so the first is track 0.wav. Its title goes from "Old" to
  // "New " plus the file name, and a field that stays the same isn't listed.
  EXPECT_EQ(plan["items"][0]["changes"], json::parse(R"([{"field":"title","from":"Old","to":"New track 0.wav"}])"));
  // Both maps are compared whole, so a file added to the album fails this as surely as a changed
  // one.
  EXPECT_EQ(test::tree_digest(root()), before_);
}

// Each row is one refused call and the exact sentence it must answer with. The audit and the album
// are checked once at the end, so a row that wrote something would show there, without saying
// which row it was.
TEST_F(MetaRunCommands, ArgumentsAndPathsAreCheckedBeforeAnythingRuns) {
  struct Case {
    std::string command;
    json args;
    std::string sentence;
  };
  // The first two rows each leave out one required key. The others carry all of theirs, onEvent
  // included for the run, so that the call gets past the argument check and is refused for its
  // path or for having nothing to undo.
  const std::vector<Case> cases = {
      {"meta_run",
       {{"root", root().string()}, {"request", request(in_place())}},
       "invalid args `onEvent` for command `meta_run`: command meta_run missing required key onEvent"},
      {"meta_plan",
       {{"root", root().string()}},
       "invalid args `request` for command `meta_plan`: command meta_plan missing required key request"},
      {"meta_plan",
       {{"root", "relative/folder"}, {"request", request(in_place())}},
       "That location isn't a full path Vorn can open."},
      // A relative destination would land in the folder the program started in.
      {"meta_run",
       {{"root", root().string()},
        {"request", request({{"kind", "copies"}, {"destination", "."}})},
        {"onEvent", "__CHANNEL__:4"}},
       "That location isn't a full path Vorn can open."},
      {"meta_plan",
       {{"root", root().string()}, {"request", request({{"kind", "copies"}, {"destination", "Out"}})}},
       "That location isn't a full path Vorn can open."},
      {"meta_undo_in_place",
       {{"root", (dir_.path() / "gone").string()}},
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
      {"meta_undo_in_place", {{"root", root().string()}}, "There's no metadata write to undo in this folder."},
      {"meta_undo_copies",
       {{"outDir", root().string()}},
       "This folder wasn't made by Vorn's metadata writer, so there's nothing to undo."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(call(c.command, c.args)), c.sentence) << c.command;
  EXPECT_TRUE(test::audit_entries().empty());
  EXPECT_EQ(test::tree_digest(root()), before_);
}

// Follows one write through its whole life: meta_can_undo answers false, then true after the
// write, then false again once the undo has closed the set.
TEST_F(MetaRunCommands, AWriteInPlaceIsAuditedAndItsUndoPutsEveryOriginalBack) {
  EXPECT_EQ(call("meta_can_undo", {{"root", root().string()}}).json, "false");
  auto channels = std::make_shared<test::RecordingChannels>();
  const Answer ran = run(in_place(), channels);
  ASSERT_TRUE(ran.ok) << ran.json;
  const auto result = json::parse(ran.json);
  EXPECT_EQ(result["written"], 3);
  const fs::path set = result["folder"].get<std::string>();
  // The answer gives the resolved path. The temporary directory may be reached through a symbolic
  // link, so the root is made canonical before the two are compared.
  EXPECT_EQ(set.parent_path(), fs::canonical(root()) / ".vorn-metadata-backup");
  EXPECT_EQ(result["skipped"].size(), 1u);
  // Each skipped entry is an array whose first element is the relative path, hence the double
  // index.
  EXPECT_EQ(result["skipped"][0][0], "missing.wav");
  const auto progress = channels->parsed(4);
  // Three files give four messages: one as each file begins, with done at 0, 1 and 2, and a last
  // one with done at 3 and an empty name. The missing file isn't in the total.
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0], json::parse(R"({"done":0,"total":3,"name":"track 0.wav"})"));
  EXPECT_EQ(progress[3], json::parse(R"({"done":3,"total":3,"name":""})"));
  EXPECT_EQ(test::tags_of(root() / name(1)).at(TagField::Title), "New track 1.wav");

  EXPECT_EQ(call("meta_can_undo", {{"root", root().string()}}).json, "true");
  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  // The answer is compared whole, so an extra key such as "warning" would fail here too.
  EXPECT_EQ(json::parse(undone.json), (json{{"restored", 3}, {"skipped", json::array()}, {"backup", set.string()}}));
  EXPECT_EQ(call("meta_can_undo", {{"root", root().string()}}).json, "false");
  auto after = test::tree_digest(root());
  // Goes through the original paths instead of comparing the maps, because the backup folder lies
  // inside the album and may add entries. at() throws if an original is gone.
  for (const auto& [path, digest] : before_) EXPECT_EQ(after.at(path), digest) << path;

  const auto entries = test::audit_entries();
  // One entry for the write and one for the undo. The three meta_can_undo calls leave none.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, AuditAction::MetadataWrite);
  EXPECT_EQ(entries[0].summary, "Tags written into 3 files, 1 skipped");
  // Counts the files written, not the four that were asked for; the skipped one appears in the
  // summary alone.
  EXPECT_EQ(entries[0].files, 3u);
  EXPECT_EQ(entries[0].output, set.string());
  EXPECT_EQ(entries[1].action, AuditAction::MetadataUndo);
  EXPECT_EQ(entries[1].summary, "3 files put back from the backup");
}

TEST_F(MetaRunCommands, AnUndoThatFindsAnEditedFileSaysSoInTheAudit) {
  ASSERT_TRUE(run(in_place()).ok);
  // Edited after the write, so the file no longer holds what the write left in it. Putting the
  // original back would lose the edit, so the undo leaves this one and restores the other two.
  test::write_file(root() / name(2), "edited since");
  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(json::parse(undone.json)["skipped"], json::array({name(2)}));
  EXPECT_EQ(test::audit_entries().back().summary,
            "2 files put back from the backup, 1 changed since and left as they are");
}

// The files matter more than the record of them: when the journal can't be saved, the undo still
// succeeds, and the failure travels as a warning in the answer and a clause in the audit. The
// folder "held" keeps the obstacle from being empty, so a plain remove can't clear it away.
TEST_F(MetaRunCommands, AnUndoWhoseJournalCantBeSavedAnswersWhatItPutBackAndIsAudited) {
  const Answer ran = run(in_place());
  ASSERT_TRUE(ran.ok) << ran.json;
  const fs::path set = json::parse(ran.json)["folder"].get<std::string>();
  // The journal is saved through its temporary; a folder standing there makes the save fail as a full disk would.
  fs::create_directories(set / "journal.json.partial" / "held");

  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  const auto answer = json::parse(undone.json);
  EXPECT_EQ(answer["restored"], 3);
  EXPECT_EQ(answer["skipped"], json::array());
  EXPECT_EQ(answer["backup"], set.string());
  // Has to be an ASSERT: answer is const, and reading a missing key from a const json object with
  // [] is undefined, so the test must end here if there is no warning.
  ASSERT_TRUE(answer.contains("warning")) << answer;
  const auto warning = answer["warning"].get<std::string>();
  EXPECT_TRUE(
      warning.starts_with("The backup's journal couldn't be updated, so the next undo checks these files "
                          "again: "))
      << warning;
  // The warning carries the underlying error, which names the file that couldn't be written.
  EXPECT_NE(warning.find("journal.json.partial"), std::string::npos) << warning;
  auto after = test::tree_digest(root());
  for (const auto& [path, digest] : before_) EXPECT_EQ(after.at(path), digest) << path;
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].action, AuditAction::MetadataUndo);
  EXPECT_EQ(entries[1].summary, "3 files put back from the backup; the backup's journal couldn't be updated");
  // The count stays at 3, since the files did go back whatever became of the journal.
  EXPECT_EQ(entries[1].files, 3u);

  // Once the journal can be saved, the next undo finds every file back and closes the set without touching one.
  fs::remove_all(set / "journal.json.partial");
  const Answer again = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(again.ok) << again.json;
  // Nothing is left to restore, so the count is 0. The exact comparison also shows that the
  // warning has gone now that the journal could be saved.
  EXPECT_EQ(json::parse(again.json), (json{{"restored", 0}, {"skipped", json::array()}, {"backup", set.string()}}));
  EXPECT_EQ(call("meta_can_undo", {{"root", root().string()}}).json, "false");
  after = test::tree_digest(root());
  for (const auto& [path, digest] : before_) EXPECT_EQ(after.at(path), digest) << path;
}

TEST_F(MetaRunCommands, CopiesAreWrittenBesideAndTakenBackWithTheirFolder) {
  const Answer ran = run(copies());
  ASSERT_TRUE(ran.ok) << ran.json;
  // The folder is named after the root, so "Album" becomes "Album (tagged)" inside the resolved
  // destination.
  const auto out_dir = fs::canonical(destination()) / "Album (tagged)";
  EXPECT_EQ(json::parse(ran.json)["folder"], out_dir.string());
  EXPECT_EQ(test::tree_digest(root()), before_);

  const Answer undone = call("meta_undo_copies", {{"outDir", out_dir.string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  // All three copies were as the write left them, so all are removed. With nothing else inside,
  // the folder goes as well and folderKept is false.
  EXPECT_EQ(json::parse(undone.json), (json{{"removed", 3}, {"folderKept", false}}));
  EXPECT_FALSE(fs::exists(out_dir));
  EXPECT_EQ(test::audit_entries().back().summary, "3 tagged copies removed");
}

TEST_F(MetaRunCommands, MetaCancelStopsARunningWriteButNotTheNextOne) {
  auto channels = std::make_shared<test::ActingChannels>();
  // Sends the cancel from inside the progress callback. A message with done at 0 proves that the
  // run has begun, and the cancel has been answered by the time the callback returns. The
  // dispatcher therefore has to answer meta_cancel while a write is still going on.
  channels->on_message = [&](const json& m) {
    if (m["done"] == 0) {
      EXPECT_EQ(call_and_wait(dispatcher_, app_, "meta_cancel", "{}").json, "null");
    }
  };
  EXPECT_EQ(sentence(run(copies(), channels)), "Stopped before finishing. Nothing was changed.");
  // A stopped run takes its output folder away again, so not even an empty "Album (tagged)" is
  // left behind.
  EXPECT_TRUE(fs::is_empty(destination()));
  EXPECT_TRUE(test::audit_entries().empty());

  // A Stop given while nothing runs doesn't reach the next run.
  channels->on_message = nullptr;
  EXPECT_EQ(call_and_wait(dispatcher_, app_, "meta_cancel", "{}").json, "null");
  // Would answer with the "Stopped" sentence if the earlier cancel were still remembered, so a run
  // must not start with an old stop in force.
  EXPECT_TRUE(run(copies(), channels).ok);
}

TEST_F(MetaRunCommands, TheStopOfABuildOrAConversionDoesntEndATagWrite) {
  // The page's Stop after a "Vorn is already writing files" refusal sends cancel_build naming no job.
  auto channels = std::make_shared<test::ActingChannels>();
  // Same timing as a real stop: the write has begun but no file is done, so a cancel_build that
  // reached it would leave fewer than three files written.
  channels->on_message = [&](const json& m) {
    if (m["done"] == 0) {
      EXPECT_EQ(call_and_wait(dispatcher_, app_, "cancel_build", "{}").json, "null");
    }
  };
  const Answer written = run(copies(), channels);
  ASSERT_TRUE(written.ok) << written.json;
  EXPECT_EQ(json::parse(written.json)["written"], 3);
}

// Two pages writing into the same originals at once: each would tag a copy of the file as it was before the other
// and put it back, so one's tags would be lost while both said written. While another job changes files in place
// a write into originals is refused; copies go ahead.
TEST_F(MetaRunCommands, AWriteIntoOriginalsWaitsForAnyOtherJobThatChangesThemInPlace) {
  // The flags are raised by hand instead of running a real job, which keeps the busy state steady
  // for as long as the checks need it.
  for (const auto& c : busy_jobs()) {
    c.busy = true;
    EXPECT_EQ(sentence(run(in_place())), c.sentence) << c.what;
    EXPECT_TRUE(c.busy.load()) << c.what << ": the flag belongs to the job that holds it";
    EXPECT_EQ(test::tree_digest(root()), before_) << c.what;
    // Copies read the originals without changing them, so neither job stands in their way.
    EXPECT_TRUE(run(copies()).ok) << c.what;
    // Clears the copies just made, so that the next turn of the loop starts with an empty
    // destination as this one did.
    fs::remove_all(destination());
    fs::create_directories(destination());
    // Lowered before the next turn, which would otherwise meet two busy jobs at once and couldn't
    // tell which of them caused the refusal.
    c.busy = false;
  }
  EXPECT_FALSE(app_.state.moving_in_place.load());

  const Answer ran = run(in_place());
  ASSERT_TRUE(ran.ok) << ran.json;
  EXPECT_FALSE(app_.state.moving_in_place.load()) << "the write gives the claim back when it ends";
  // Shows that the last run really wrote, so the unchanged digests above came from the refusals
  // and not from a request that does nothing.
  EXPECT_NE(test::tree_digest(root()), before_);
}

// Another Vorn (a second window, a script's invoke) writing or undoing in the same folder holds the folder's lock,
// which this process's claim can't see: a write or an undo into originals is refused while it is held, and copies
// go ahead.
TEST_F(MetaRunCommands, AWriteOrUndoIntoOriginalsWaitsForAnotherProgramInTheSameFolder) {
  const std::string refused =
      "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing "
      "was changed.";
  {
    // Taken in this process, the lock plays the part of another program. The result is nested: the
    // outer value says the attempt itself worked, the inner one that the lock was obtained. It is
    // held until the end of the block.
    auto other = os::FileLock::try_take_folder(root());
    ASSERT_TRUE(other.has_value() && other->has_value());
    EXPECT_EQ(sentence(run(in_place())), refused);
    EXPECT_FALSE(app_.state.moving_in_place.load()) << "the refused write gives the claim back";
    EXPECT_TRUE(run(copies()).ok);
  }
  // Not created again, since the rest of the test writes in place.
  fs::remove_all(destination());
  EXPECT_EQ(test::tree_digest(root()), before_) << "nothing changed";

  const Answer ran = run(in_place());
  ASSERT_TRUE(ran.ok) << ran.json;
  // A new baseline: the titles have changed by now, so a refused undo must leave this state and
  // not the one in before_.
  const auto written = test::tree_digest(root());
  {
    auto other = os::FileLock::try_take_folder(root());
    ASSERT_TRUE(other.has_value() && other->has_value());
    EXPECT_EQ(sentence(call("meta_undo_in_place", {{"root", root().string()}})), refused);
  }
  EXPECT_EQ(test::tree_digest(root()), written);
  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(json::parse(undone.json)["restored"], 3);
}

// Two programs on one album: one opened on the album, one on a disc inside it, write the same files. The one that
// comes second is refused, whichever folder it was opened on.
TEST_F(MetaRunCommands, AWriteFromAFolderAboveOrBelowAnotherProgramsWriteIsRefused) {
  // The one file is reached from two roots: as "Disc 1/song.wav" from the album and as "song.wav"
  // from the disc. The two requests below name it each way.
  const fs::path disc = root() / "Disc 1";
  test::tagged_wav(disc, "song.wav", kOld, 7);
  const auto album_request = [&] {
    return json{{"items", {{{"relPath", "Disc 1/song.wav"}, {"meta", {{"title", "From the album"}}}}}},
                {"target", in_place()}};
  };
  const auto disc_request = [&] {
    return json{{"items", {{{"relPath", "song.wav"}, {"meta", {{"title", "From the disc"}}}}}}, {"target", in_place()}};
  };
  const std::string refused =
      "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing "
      "was changed.";
  const auto before = test::tree_digest(disc);
  {
    // The album's own folder is free here and the disc's alone is held. The write opened on the
    // album must still be refused, so it has to look at the folders of the files it will replace
    // and not just at its root.
    auto writing_the_disc = os::FileLock::try_take_folder(disc);
    ASSERT_TRUE(writing_the_disc.has_value() && writing_the_disc->has_value());
    EXPECT_EQ(sentence(call("meta_run",
                            {{"root", root().string()}, {"request", album_request()}, {"onEvent", "__CHANNEL__:4"}})),
              refused);
  }
  {
    auto writing_the_album = os::FileLock::try_take_folder(root());
    ASSERT_TRUE(writing_the_album.has_value() && writing_the_album->has_value());
    // The album's writer holds the disc's folder too, as it replaces a file in it.
    auto and_its_disc = os::FileLock::try_take_folder(disc);
    ASSERT_TRUE(and_its_disc.has_value() && and_its_disc->has_value());
    EXPECT_EQ(sentence(call("meta_run",
                            {{"root", disc.string()}, {"request", disc_request()}, {"onEvent", "__CHANNEL__:4"}})),
              refused);
  }
  EXPECT_EQ(test::tree_digest(disc), before);
  // The same album request now goes through, which shows that the locks caused the refusals and
  // not a mistake in the request.
  const Answer ran =
      call("meta_run", {{"root", root().string()}, {"request", album_request()}, {"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(ran.ok) << ran.json;
}

// An undo into originals puts files back in the folders below its root too: while another Vorn holds one of
// those (a tidy or a write opened on the disc), the undo is refused and puts nothing back.
TEST_F(MetaRunCommands, AnUndoInPlaceIsRefusedWhileAnotherProgramHoldsAFolderOfItsFiles) {
  const fs::path disc = root() / "Disc 1";
  test::tagged_wav(disc, "song.wav", kOld, 7);
  // Hides the fixture's request() for the rest of this test. It names one file, so the backup set
  // holds that file and none of the album's three tracks.
  const json request = {{"items", {{{"relPath", "Disc 1/song.wav"}, {"meta", {{"title", "From the album"}}}}}},
                        {"target", in_place()}};
  const Answer ran = call("meta_run", {{"root", root().string()}, {"request", request}, {"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(ran.ok) << ran.json;
  const auto written = test::tree_digest(root());
  {
    // Held on the disc alone, after the write has finished, so the refusal can't come from the
    // album's own folder.
    auto tidying_the_disc = os::FileLock::try_take_folder(disc);
    ASSERT_TRUE(tidying_the_disc.has_value() && tidying_the_disc->has_value());
    EXPECT_EQ(sentence(call("meta_undo_in_place", {{"root", root().string()}})),
              "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. "
              "Nothing was changed.");
  }
  EXPECT_EQ(test::tree_digest(root()), written);
  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  // One file, because the undo restores what the write changed and not everything in the album.
  EXPECT_EQ(json::parse(undone.json)["restored"], 1);
}

TEST_F(MetaRunCommands, AnUndoInPlaceWaitsForAnyOtherMoveOrScanToFinish) {
  const Answer ran = run(in_place());
  ASSERT_TRUE(ran.ok) << ran.json;
  const auto written = test::tree_digest(root());
  for (const auto& c : busy_jobs()) {
    c.busy = true;
    EXPECT_EQ(sentence(call("meta_undo_in_place", {{"root", root().string()}})), c.sentence) << c.what;
    EXPECT_TRUE(c.busy.load()) << c.what << ": the flag belongs to the job that holds it";
    c.busy = false;
    EXPECT_EQ(test::tree_digest(root()), written) << c.what;
  }
  EXPECT_FALSE(app_.state.moving_in_place.load());
  // The entry is the write's. A refused undo changed nothing, so it isn't audited.
  EXPECT_EQ(test::audit_entries().size(), 1u);

  // Once nothing else runs, the undo goes ahead, and gives the claim back when it ends.
  const Answer undone = call("meta_undo_in_place", {{"root", root().string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(json::parse(undone.json)["restored"], 3);
  EXPECT_FALSE(app_.state.moving_in_place.load());
}

// Two clicks on Undo: the files are big enough that the first undo is still putting them back when the second
// arrives. Only one of the two may go over the backup set, so each file is put back once and counted once.
TEST_F(MetaRunCommands, TwoUndosSentAtOncePutEachFileBackOnce) {
  // Six files of 16 MiB, since 16u << 20 is 16,777,216 bytes. That makes 96 MiB to put back,
  // enough to keep the first undo busy when the second arrives.
  constexpr int kFiles = 6;
  constexpr std::size_t kBytes = 16u << 20;
  const fs::path folder = dir_.path() / "Big";
  // The backup set is built by hand instead of by a run, so the files can be plain bytes without
  // any tags.
  const fs::path set = metadata::backup_folder_of(folder) / "set-100";
  metadata::Journal journal;
  journal.created_unix = 100;
  journal.sequence = 1;
  std::map<std::string, std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    const std::string rel = "take " + std::to_string(i) + ".wav";
    // File 0 is filled with 'a', file 5 with 'f'. Each has its own hash, so an original put back
    // under the wrong name would be noticed.
    std::string bytes(kBytes, static_cast<char>('a' + i));
    test::write_file(set / rel, bytes);
    originals[rel] = *os::short_file_hash(set / rel);
    // Changing the first byte makes the file in the folder differ from its backup while keeping
    // the same size, which stands for a finished write.
    bytes.front() = 'T';
    test::write_file(folder / rel, bytes);
    // Holds the hash of the original in the set first, then that of the file as it now stands.
    // Both files must have been written by this point, as both are read here.
    journal.entries.push_back({rel, originals[rel], *os::short_file_hash(folder / rel), false});
  }
  ASSERT_TRUE(metadata::write_journal(set / metadata::kJournalName, journal));

  const std::string args = json{{"root", folder.string()}}.dump();
  // send_call returns a future at once, so the second undo is sent without waiting for the first
  // to answer.
  auto first = test::send_call(dispatcher_, app_, "meta_undo_in_place", args);
  auto second = test::send_call(dispatcher_, app_, "meta_undo_in_place", args);
  std::vector<Answer> answers;
  for (auto* answer : {&first, &second}) {
    // The wait has a limit, so two undos that blocked each other would fail the test after a
    // minute instead of hanging it.
    ASSERT_EQ(answer->wait_for(std::chrono::minutes(1)), std::future_status::ready);
    answers.push_back(answer->get());
  }

  std::uint64_t restored = 0;
  int refused = 0;
  for (const auto& answer : answers) {
    const auto value = json::parse(answer.json);
    if (!answer.ok) {
      ++refused;
      // Normally the first is still at work; on a machine slow to start the second, the first has closed the set.
      EXPECT_TRUE(value == "Vorn is already moving files. Wait for it to finish." ||
                  value == "There's no metadata write to undo in this folder.")
          << value;
      // A refusal is a plain JSON string, and asking a string for "restored" would throw.
      continue;
    }
    restored += value["restored"].get<std::uint64_t>();
    EXPECT_EQ(value["skipped"], json::array()) << value;
    EXPECT_FALSE(value.contains("warning")) << value;
  }
  // Exactly one refusal means exactly one undo did the work. Which of the two it was is left open,
  // since the order of arrival isn't fixed.
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(restored, static_cast<std::uint64_t>(kFiles));
  for (const auto& [rel, hash] : originals) EXPECT_EQ(os::short_file_hash(folder / rel), hash) << rel;
  EXPECT_EQ(call("meta_can_undo", {{"root", folder.string()}}).json, "false");
  const auto entries = test::audit_entries();
  // The undo that was refused leaves no entry, so the audit tells of six files once and not twice.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].summary, "6 files put back from the backup");
  EXPECT_FALSE(app_.state.moving_in_place.load());
}

}  // namespace
}  // namespace vorn::app
