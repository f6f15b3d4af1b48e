/*
 * Runs the folder-tidying commands on real files and compares the whole file tree, the kept scan
 * and the audit log before and after. The order matters: song_folder writes eight stems, scan
 * fills app.state, and only then can request turn file names into the scan's ids for plan_tidy and
 * run_tidy. Each test makes its own AppContext, so the kept scan and the running flags start
 * fresh, while the fixture holds the folders and the dispatcher. The last test goes below the
 * commands: it forks, kills tidy_run at a chosen step and lets the next scan repair the folder.
 */
#include "app/commands/tidy.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "app/commands/register.hpp"
#include "app/commands/scan.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/tidy/records_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

// The defaulted comparison lets a whole log be checked as one vector, so an extra, missing or
// reordered entry fails the test.
struct AuditLine {
  std::string action;
  std::string summary;
  std::uint64_t files;
  bool operator==(const AuditLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AuditLine.
void PrintTo(const AuditLine& line, std::ostream* os) {
  *os << line.action << " / " << line.summary << " / " << line.files;
}

class TidyCommands : public ::testing::Test {
 protected:
  // The scan commands are needed too, because plan_tidy and run_tidy work from the scan kept in
  // app.state and refuse without one.
  void SetUp() override {
    register_scan_commands(dispatcher_);
    register_tidy_commands(dispatcher_);
  }

  // A short tone, different for every index.
  static void write_stem(const fs::path& path, int index) {
    fs::create_directories(path.parent_path());
    audio::WavSpec spec;
    spec.sample_rate = 8000;
    spec.channels = 1;
    spec.format = audio::SampleFormat::I16;
    auto writer = audio::WavWriter::create(path, spec);
    // A fatal assertion returns from this function only, which has to be void for it to compile.
    // The calling test carries on after a failure here.
    ASSERT_TRUE(writer.has_value());
    // Length and pitch both follow the index, so no two stems have the same content: stem 0 has
    // 800 samples (0.1 s) at 200 Hz, stem 7 has 870 at 480 Hz.
    std::vector<float> samples(800 + 10 * static_cast<std::size_t>(index));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<float>(
          0.3 * std::sin(2 * std::numbers::pi * (200.0 + 40 * index) * static_cast<double>(i) / 8000.0));
    }
    ASSERT_TRUE(writer->write(samples).has_value());
    ASSERT_TRUE(std::move(*writer).finish().has_value());
  }

  // Eight stems as a session leaves them: loose names, a subfolder, an old take.
  fs::path song_folder() {
    const fs::path root = folders_.dir() / "Song";
    const std::vector<std::string> names{"kick_01.wav", "snare.wav", "Bass/bass di.wav", "gtr L.wav",
                                         "gtr R.wav",   "vox.wav",   "Old/take 3.wav",   "pad.wav"};
    for (std::size_t i = 0; i < names.size(); ++i) write_stem(root / names[i], static_cast<int>(i));
    // Resolved last, because fs::canonical fails on a path that doesn't exist. A test compares the
    // logPath it is answered with this root, so a symbolic link on the way must not give two
    // spellings.
    return fs::canonical(root);
  }

  // Dumping through JSON adds the quotes and escapes, so any quote or backslash in the path
  // survives being pasted into the arguments.
  static std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

  // Returns once the scan has answered, so id_of and stored_paths can read its results straight
  // away. Whatever it sends on channel 1 goes to a recorder that is then dropped.
  Answer scan(AppContext& app, const fs::path& root) {
    return call_and_wait(dispatcher_, app, "scan_folder",
                         R"({"root":)" + quoted(root) + R"(,"onEvent":"__CHANNEL__:1"})",
                         std::make_shared<test::RecordingChannels>());
  }

  // The scan's id of a file.
  static std::string id_of(AppContext& app, const fs::path& root, const std::string& rel) {
    const auto assets = scan_results(app.state, root);
    // A failed lookup gives a readable text in place of an id, which then travels in the request
    // and names the file.
    if (!assets) return "no scan";
    for (const auto& asset : *assets) {
      if (asset.rel_path == rel) return asset.id;
    }
    return "not scanned: " + rel;
  }

  // Every track with its group and the old take set aside; numbered, a folder per group.
  static std::string request(AppContext& app, const fs::path& root) {
    const auto id = [&](const std::string& rel) { return id_of(app, root, rel); };
    // Six tracks and one old take cover all eight files, since the guitar brings its right side
    // along through pairWith. The order here decides the numbers, from 01 for Kick to 06 for Pad.
    nlohmann::json tracks = nlohmann::json::array({
        {{"assetId", id("kick_01.wav")}, {"name", "Kick"}, {"group", "drums"}},
        {{"assetId", id("snare.wav")}, {"name", "Snare"}, {"group", "drums"}},
        {{"assetId", id("Bass/bass di.wav")}, {"name", "Bass"}, {"group", "bass"}},
        {{"assetId", id("gtr L.wav")}, {"name", "Guitar"}, {"group", "guitars"}, {"pairWith", id("gtr R.wav")}},
        {{"assetId", id("vox.wav")}, {"name", "Lead"}, {"group", "leadVocal"}},
        {{"assetId", id("pad.wav")}, {"name", "Pad"}, {"group", "synths"}},
    });
    return nlohmann::json{
        {"tracks", tracks}, {"setAside", {id("Old/take 3.wav")}}, {"groupFolders", true}, {"numberFiles", true}}
        .dump();
  }

  std::string args(const fs::path& root, const std::string& request_json) {
    // The request is pasted in as raw JSON, so it arrives as an object and not as a string.
    return R"({"root":)" + quoted(root) + R"(,"request":)" + request_json + "}";
  }

  static std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // Folders are listed too, with a slash at the end, so an empty folder left behind shows up
      // as a difference. So do dot files such as the undo log.
      out.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<AuditLine> audit() const {
    std::vector<AuditLine> out;
    // With no log file the stream fails to open, the loop doesn't run and the result is empty, the
    // same as for a log without lines.
    std::ifstream in(folders_.local_folder() / "audit-log.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line);
      out.push_back({entry["action"].get<std::string>(), entry["summary"].get<std::string>(),
                     entry["files"].get<std::uint64_t>()});
    }
    return out;
  }

  static std::vector<std::string> stored_paths(AppContext& app, const fs::path& root) {
    std::vector<std::string> out;
    if (const auto assets = scan_results(app.state, root)) {
      for (const auto& asset : *assets) out.push_back(asset.rel_path);
    }
    // Needed for more than comparing lists: the binary search in the undo test requires sorted
    // input.
    std::sort(out.begin(), out.end());
    return out;
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
};

// In the byte order that listing sorts by, so the dot file comes first and a folder comes just
// before its contents. Numbers run on across the groups, both sides of the guitar share 04, and
// the file set aside keeps its Old subfolder and gets no number.
const std::vector<std::string> kTidied{
    ".vorn-tidy.json",
    "Bass/",
    "Bass/03 Bass.wav",
    "Drums/",
    "Drums/01 Kick.wav",
    "Drums/02 Snare.wav",
    "Guitars/",
    "Guitars/04 Guitar L.wav",
    "Guitars/04 Guitar R.wav",
    "Set aside/",
    "Set aside/Old/",
    "Set aside/Old/take 3.wav",
    "Synths/",
    "Synths/06 Pad.wav",
    "Vocals/",
    "Vocals/05 Lead.wav",
};

TEST_F(TidyCommands, ATidyAndItsUndoPutEveryNameBack) {
  AppContext app;
  const fs::path root = song_folder();
  ASSERT_TRUE(scan(app, root).ok);
  const auto before = listing(root);
  const auto stored_before = stored_paths(app, root);
  // Built once, while the files still have the names id_of looks for. Using it again after the run
  // also shows that the ids stay the same when the files move.
  const std::string req = request(app, root);

  const Answer planned = call_and_wait(dispatcher_, app, "plan_tidy", args(root, req));
  ASSERT_TRUE(planned.ok) << planned.json;
  EXPECT_EQ(nlohmann::json::parse(planned.json)["moves"].size(), 8u);
  EXPECT_EQ(listing(root), before) << "a plan moves nothing";

  const Answer ran = call_and_wait(dispatcher_, app, "run_tidy", args(root, req));
  ASSERT_TRUE(ran.ok) << ran.json;
  const auto moved = nlohmann::json::parse(ran.json);
  EXPECT_EQ(moved["moved"], 8);
  EXPECT_EQ(moved["logPath"], (root / ".vorn-tidy.json").string());
  EXPECT_EQ(listing(root), kTidied);
  EXPECT_FALSE(app.state.moving_in_place.load());
  // One entry in all: neither the scan nor the plan writes to the audit log.
  EXPECT_EQ(audit(), (std::vector<AuditLine>{{"tidy", "8 files moved or renamed in place, with an undo log", 8}}));

  // The kept scan follows the files: planning again, without a new scan, finds every file in place, the one set
  // aside included (it isn't sent one "Set aside" deeper).
  EXPECT_EQ(stored_paths(app, root).size(), 8u);
  EXPECT_TRUE(std::ranges::binary_search(stored_paths(app, root), std::string("Drums/01 Kick.wav")));
  const auto again = nlohmann::json::parse(call_and_wait(dispatcher_, app, "plan_tidy", args(root, req)).json);
  EXPECT_EQ(again["unchanged"], 8);
  EXPECT_TRUE(again["moves"].empty()) << again.dump();
  EXPECT_EQ(call_and_wait(dispatcher_, app, "can_undo_tidy", R"({"root":)" + quoted(root) + "}").json, "true");

  const Answer undone = call_and_wait(dispatcher_, app, "undo_tidy", R"({"root":)" + quoted(root) + "}");
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(nlohmann::json::parse(undone.json)["restored"], 8);
  // The first listing had Old/ but no undo log and no group folders, so equality also means the
  // undo cleared away what the tidy had added.
  EXPECT_EQ(listing(root), before);
  EXPECT_EQ(stored_paths(app, root), stored_before);
  EXPECT_EQ(audit().back(), (AuditLine{"tidyUndo", "8 files put back where they were", 8}));
  EXPECT_EQ(call_and_wait(dispatcher_, app, "can_undo_tidy", R"({"root":)" + quoted(root) + "}").json, "false");
}

TEST_F(TidyCommands, AnUndoThatLeavesFilesSaysHowMany) {
  AppContext app;
  const fs::path root = song_folder();
  ASSERT_TRUE(scan(app, root).ok);
  ASSERT_TRUE(call_and_wait(dispatcher_, app, "run_tidy", args(root, request(app, root))).ok);
  // Replaces the tidied Kick with other audio (1200 samples at 1800 Hz), so it is no longer the
  // file the tidy put there.
  write_stem(root / "Drums/01 Kick.wav", 40);
  // Takes the snare's old name with the very tone it first held. The tidied Snare still stays
  // where it is, which leaves 8 - 2 = 6 files to restore.
  write_stem(root / "snare.wav", 1);
  const Answer undone = call_and_wait(dispatcher_, app, "undo_tidy", R"({"root":)" + quoted(root) + "}");
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(audit().back(), (AuditLine{"tidyUndo", "6 files put back where they were, 2 left as they are", 6}));
}

TEST_F(TidyCommands, RefusalsBeforeAnythingMoves) {
  AppContext app;
  const fs::path root = song_folder();
  // Well formed but naming no files, so the refusals it is used for come from the folder or the
  // app's state.
  const std::string empty_request = R"({"tracks":[],"setAside":[],"groupFolders":true,"numberFiles":true})";
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "plan_tidy", args(root, empty_request))),
            "Scan the folder first.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_tidy", args(root, empty_request))), "Scan the folder first.");
  EXPECT_FALSE(app.state.moving_in_place.load());
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "undo_tidy", R"({"root":)" + quoted(root) + "}")),
            "There's no tidy to undo in this folder.");
  // A relative path gets its own sentence although nothing is scanned yet, so the path is checked
  // before the scan.
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_tidy", args("Song", empty_request))),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_tidy", R"({"root":)" + quoted(root) + "}")),
            "invalid args `request` for command `run_tidy`: command run_tidy missing required key request");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "can_undo_tidy", R"({"root":"/no/such/folder"})")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");

  ASSERT_TRUE(scan(app, root).ok);
  app.state.scan_running = true;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_tidy", args(root, empty_request))),
            "A scan is reading files. Try again once it has finished.");
  // A refused run must not leave this flag raised, or later moves would be turned away as well.
  EXPECT_FALSE(app.state.moving_in_place.load());
  app.state.scan_running = false;
  // No tidy has run here, yet the undo answers about the move in progress: the flag is looked at
  // before the undo log.
  app.state.moving_in_place = true;
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "undo_tidy", R"({"root":)" + quoted(root) + "}")),
            "Vorn is already moving files. Wait for it to finish.");
  EXPECT_TRUE(app.state.moving_in_place.load()) << "the flag belongs to the move that holds it";
  app.state.moving_in_place = false;
  EXPECT_TRUE(audit().empty());
}

TEST_F(TidyCommands, ASecondTidyWhileTheLockIsHeldIsRefused) {
  AppContext app;
  const fs::path root = song_folder();
  ASSERT_TRUE(scan(app, root).ok);
  const auto before = listing(root);
  // Taken directly, without raising moving_in_place, so the refusal has to come from the lock and
  // not from the flag.
  auto held = tidy::take_tidy_lock(root);
  // Two conditions: the call succeeded, and it came back holding a lock.
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "run_tidy", args(root, request(app, root)))),
            "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. "
            "Nothing was changed.");
  // Assigning an empty optional destroys the lock. That comes before the listing, so nothing the
  // lock may keep in the folder counts as a change.
  held = std::optional<tidy::TidyLock>();
  EXPECT_EQ(listing(root), before);
  EXPECT_FALSE(app.state.moving_in_place.load());
  EXPECT_TRUE(audit().empty());
}

// A point at which to kill the run, with a zero-based file index, and the part of the recovery
// sentence that depends on it.
struct Kill {
  tidy::TidyRunStep step;
  std::size_t index;
  std::string recovered;
};

TEST_F(TidyCommands, ARunKilledMidwayIsPutBackByTheNextScan) {
  // A checkpoint comes after its step: dying at Parked 0 leaves one file to put back, at Parked 7
  // all eight. Placed 2 still gives eight, because every file is parked before the first is
  // placed.
  const std::vector<Kill> kills = {
      {tidy::TidyRunStep::JournalWritten, 0, "0 files were put back where they were before"},
      {tidy::TidyRunStep::Parked, 0, "1 file was put back where it was before"},
      {tidy::TidyRunStep::Parked, 7, "8 files were put back where they were before"},
      {tidy::TidyRunStep::Placed, 2, "8 files were put back where they were before"},
      {tidy::TidyRunStep::Placed, 7, "8 files were put back where they were before"},
  };
  for (const auto& kill : kills) {
    AppContext app;
    const fs::path root = song_folder();
    ASSERT_TRUE(scan(app, root).ok);
    const auto before = listing(root);
    const auto assets = scan_results(app.state, root);
    ASSERT_TRUE(assets.has_value());
    const auto req = json::read_text<tidy::TidyRequest>(request(app, root));
    ASSERT_TRUE(req.has_value());
    // Planned in the parent, where a failure stops the test with a message.
    const auto plan = tidy::tidy_plan(root, *req, *assets);
    ASSERT_TRUE(plan.has_value());

    // The child is a copy of this process: nothing else may be halfway through anything when it is made.
    wait_for_tasks();
    // Only the forking thread exists in the child, so tidy_run is called directly there and not
    // through a command that needs a worker.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The program closing mid-run, as a power cut or a kill would.
      tidy::set_tidy_run_checkpoint([&](tidy::TidyRunStep step, std::size_t index) {
        if (step == kill.step && index == kill.index) ::raise(SIGKILL);
      });
      // If no checkpoint matches, the child leaves through _exit without going on with the test,
      // and the parent sees an ordinary exit where it expects SIGKILL.
      ignore_failure(tidy::tidy_run(root, *plan), "the checkpoint kills the process before it answers");
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was to die at its checkpoint";
    EXPECT_NE(listing(root), before) << "the killed run left its journal";

    const Answer rescanned = scan(app, root);
    ASSERT_TRUE(rescanned.ok) << rescanned.json;
    const auto summary = nlohmann::json::parse(rescanned.json);
    EXPECT_EQ(summary["recovered"], nlohmann::json::array({"Vorn was closed while tidying this folder. " +
                                                           kill.recovered + ", as if the tidy hadn't started."}));
    EXPECT_EQ(summary["files"], 8);
    EXPECT_EQ(listing(root), before) << "every name back, no journal, no lock, no parked file, no new folder";
    // Every round uses the same path, so the next one has to start without these files.
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace vorn::app
