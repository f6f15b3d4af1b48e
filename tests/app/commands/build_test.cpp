/*
 * Runs the build, undo, zip, open, mail and copy commands against real files in temporary folders.
 * Each test starts with two short tones in a song folder and an empty deliveries folder beside it.
 * scan has to come before request or build_args, since these take asset ids from the scan kept in
 * app_.state, and the build commands refuse an unscanned folder. Several tests act from inside a
 * progress message to hit a moment in the middle of a build or zip, then look at the disk, the
 * build_running flag or the audit entries to see what was left.
 */
#include "app/commands/build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "app/commands/files.hpp"
#include "app/commands/register.hpp"
#include "app/commands/scan.hpp"
#include "app/store/audit.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/os/digest.hpp"
#include "core/os/process.hpp"
#include "core/session/record.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/name_taken.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

// Writes a quarter of a second of a sine wave as 24-bit WAV, making the parent folders first. At
// 48000 with two channels that is 12000 frames and 24000 samples. channels must not be zero, as
// the loop divides by it. A failed ASSERT returns from here only, without stopping the caller.
void write_tone(const fs::path& path, std::uint32_t rate, std::uint16_t channels, double hertz) {
  fs::create_directories(path.parent_path());
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = audio::SampleFormat::I24;
  auto writer = audio::WavWriter::create(path, spec);
  ASSERT_TRUE(writer);
  const std::size_t frames = rate / 4;
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Samples are interleaved, so the whole-number division i / channels gives the frame: in
    // stereo, samples 6 and 7 both belong to frame 3 and get the same value.
    samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hertz * (i / channels) / rate));
  }
  ASSERT_TRUE(writer->write(samples));
  ASSERT_TRUE(std::move(*writer).finish());
}

// Gives the path as a JSON string with its quotes and escapes, ready to be joined into the raw
// argument text.
std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

class BuildCommands : public ::testing::Test {
 protected:
  // The folder isn't scanned here, so a test can still see how the commands answer before a scan.
  // The two tones differ in rate and channels, and only Kick has the 48000 asked for in request.
  void SetUp() override {
    register_scan_commands(dispatcher_);
    register_cancel_commands(dispatcher_);
    register_build_commands(dispatcher_);
    root_ = folders_.dir() / "Song";
    write_tone(root_ / "Kick.wav", 48000, 2, 60);
    write_tone(root_ / "Bass.wav", 44100, 1, 110);
    destination_ = folders_.dir() / "Deliveries";
    fs::create_directories(destination_);
  }

  Answer call(const std::string& name, const std::string& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, name, args, std::move(channels));
  }

  // Leaves the scan of root_ in app_.state, where asset_ids and the build commands find it. The
  // number after `__CHANNEL__:` is the channel the events go to.
  void scan() {
    const auto answer = call("scan_folder", R"({"root":)" + quoted(root_) + R"(,"onEvent":"__CHANNEL__:1"})");
    ASSERT_TRUE(answer.ok) << answer.json;
  }

  // The scanned asset ids by relPath.
  std::map<std::string, std::string> asset_ids() {
    std::map<std::string, std::string> ids;
    auto stored = stored_scan(app_.state, root_);
    if (stored) {
      for (const auto& [rel, asset] : *stored) ids[rel] = asset.id;
    }
    return ids;
  }

  // Without a stored scan asset_ids is empty and at() throws, so scan must have run. The
  // destination is plain text so a test can pass a relative or missing one. With numberFiles on,
  // the order of the tracks gives the file names: Kick becomes 01 Kick.wav, Bass becomes 02
  // Bass.wav.
  std::string request(const std::string& destination) {
    const auto ids = asset_ids();
    return R"({"projectName":"Song","destination":)" + nlohmann::json(destination).dump() +
           R"(,"profile":{"daw":"bitwig","sampleRate":48000,"format":"i24","numberFiles":true},"tracks":[)" +
           R"({"assetId":")" + ids.at("Kick.wav") + R"(","name":"Kick","group":"drums"},)" + R"({"assetId":")" +
           ids.at("Bass.wav") + R"(","name":"Bass","group":"bass"}]})";
  }

  std::string build_args(const std::string& destination) {
    return R"({"root":)" + quoted(root_) + R"(,"request":)" + request(destination) + R"(,"onEvent":"__CHANNEL__:3"})";
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  fs::path root_;
  fs::path destination_;
};

TEST_F(BuildCommands, RefuseBeforeTouchingAnythingWhenTheArgumentsOrPathsAreWrong) {
  // Written by hand because request needs a scan. Its track list is empty, yet the answer is about
  // the scan, which shows that the scan is looked for before the tracks.
  const std::string unscanned =
      R"({"root":)" + quoted(root_) + R"(,"request":{"projectName":"S","destination":)" + quoted(destination_) +
      R"(,"profile":{"daw":"reaper","format":"i24","numberFiles":false},"tracks":[]},"onEvent":"__CHANNEL__:1"})";
  EXPECT_EQ(sentence(call("plan_build", unscanned)), "Scan the folder first.");
  EXPECT_EQ(sentence(call("run_build", unscanned)), "Scan the folder first.");
  // A refused build must leave the flag clear, or later builds and zips would be answered that a
  // build is already running.
  EXPECT_FALSE(app_.state.build_running.load());

  scan();
  struct Case {
    std::string name;
    std::string args;
    std::string answer;
  };
  // The third case gives a relative root as well, but is answered about the missing profile: the
  // arguments are parsed before a path is looked at. The last one has a good root and destination,
  // so only the empty track list is left to refuse.
  const std::vector<Case> cases = {
      {"relative destination", R"({"root":)" + quoted(root_) + R"(,"request":)" + request("Music") + "}",
       "That location isn't a full path Vorn can open."},
      {"missing destination",
       R"({"root":)" + quoted(root_) + R"(,"request":)" + request((root_ / "nowhere").string()) + "}",
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
      {"no profile", R"({"root":"Music","request":{"projectName":"S","destination":"/","tracks":[]}})",
       "invalid args `request` for command `plan_build`: missing field `profile`"},
      {"no tracks",
       R"({"root":)" + quoted(root_) + R"(,"request":{"projectName":"S","destination":)" + quoted(destination_) +
           R"(,"profile":{"daw":"reaper","format":"i24","numberFiles":false},"tracks":[]}})",
       "There are no tracks to build. Add some on the Arrange screen."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(call("plan_build", c.args)), c.answer) << c.name;
  EXPECT_TRUE(fs::is_empty(destination_));
}

TEST_F(BuildCommands, PlanThenBuildThenUndoLeavesTheDeliveriesAsTheyWere) {
  scan();
  std::ofstream(destination_ / "Older delivery.txt") << "the user's own";
  // The user's own file is in place before the snapshot, so the comparison after the undo covers
  // it too. The stems get a snapshot of their own, as neither build nor undo may alter the source
  // folder.
  const auto before = test::tree_digest(destination_);
  const auto stems_before = test::tree_digest(root_);

  const auto planned =
      call("plan_build", R"({"root":)" + quoted(root_) + R"(,"request":)" + request(destination_.string()) + "}");
  ASSERT_TRUE(planned.ok) << planned.json;
  const auto plan = nlohmann::json::parse(planned.json);
  EXPECT_EQ(plan["folderName"], "Song (Vorn Audio)");
  EXPECT_EQ(plan["items"].size(), 2u);
  EXPECT_EQ(plan["session"], "dawProject");
  EXPECT_EQ(plan["sessionFile"], "Song.dawproject");
  EXPECT_EQ(test::tree_digest(destination_), before);

  auto channels = std::make_shared<test::ActingChannels>();
  const auto built = call("run_build", build_args(destination_.string()), channels);
  ASSERT_TRUE(built.ok) << built.json;
  // ordered_json keeps the keys as they came; the plain json type would sort them, and the order
  // check below would mean nothing.
  const auto outcome = nlohmann::ordered_json::parse(built.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : outcome.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"verified", "outDir", "sessionPath", "reportPath", "reportPdfPath", "files",
                                            "bytes"}));
  EXPECT_EQ(outcome["verified"], 2);
  const fs::path out_dir = outcome["outDir"].get<std::string>();
  EXPECT_EQ(outcome["sessionPath"], (out_dir / "Song.dawproject").string());
  EXPECT_TRUE(fs::is_regular_file(out_dir / "Song.dawproject"));
  EXPECT_TRUE(fs::exists(out_dir / "Audio/01 Kick.wav"));
  EXPECT_TRUE(fs::exists(out_dir / "Audio/02 Bass.wav"));
  EXPECT_FALSE(app_.state.build_running.load());
  EXPECT_EQ(channels->messages().front()["type"], "started");
  EXPECT_EQ(channels->messages().back()["type"], "finishing");

  // Verified: every file the record lists is there with its recorded size and digest.
  const auto record = session::read_build_record(test::slurp(out_dir / ".vorn/build.json"));
  ASSERT_TRUE(record);
  for (const auto& file : record->files) EXPECT_EQ(*os::file_blake3_hex(out_dir / file.path), *file.hash) << file.path;

  const auto undone = call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}");
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(undone.json, R"({"removed":)" + std::to_string(record->files.size()) + R"(,"folderKept":false,"left":[]})");
  EXPECT_EQ(test::tree_digest(destination_), before);
  EXPECT_EQ(test::tree_digest(root_), stems_before);

  // Two entries for the whole round: planning adds none, and neither do the two refused undos
  // below.
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, AuditAction::Build);
  EXPECT_EQ(entries[0].summary, "2 files bounced, every one checked after writing");
  EXPECT_EQ(entries[0].files, 2u);
  EXPECT_EQ(entries[0].folder, root_.string());
  EXPECT_EQ(entries[0].output, out_dir.string());
  EXPECT_EQ(entries[1].action, AuditAction::BuildUndo);
  EXPECT_EQ(entries[1].summary, std::to_string(record->files.size()) + " files Vorn wrote were removed");

  EXPECT_EQ(sentence(call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_EQ(sentence(call("undo_build", R"({"outDir":)" + quoted(root_) + "}")),
            "This folder wasn't made by Vorn, so it won't be changed.");
  EXPECT_EQ(test::audit_entries().size(), 2u);
}

TEST_F(BuildCommands, UndoKeepsAFileTheUserAddedToTheSessionFolder) {
  scan();
  const auto built = call("run_build", build_args(destination_.string()), std::make_shared<test::ActingChannels>());
  ASSERT_TRUE(built.ok) << built.json;
  const fs::path out_dir = nlohmann::json::parse(built.json)["outDir"].get<std::string>();
  std::ofstream(out_dir / "Audio/My idea.wav") << "not the build's";
  const auto undone = call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}");
  ASSERT_TRUE(undone.ok);
  EXPECT_EQ(nlohmann::json::parse(undone.json)["folderKept"], true);
  // tree_digest gives "folder" for a directory and the digest for a file. Only the added file and
  // the folder it lies in are left: the rest of the build, its .vorn folder included, is gone.
  EXPECT_EQ(test::tree_digest(out_dir),
            (std::map<std::string, std::string>{
                {"Audio", "folder"}, {"Audio/My idea.wav", *os::file_blake3_hex(out_dir / "Audio/My idea.wav")}}));
}

// A record is a file in the folder like any other: one that lists a file behind a link to another folder gets an
// answer naming it, and the file in the other folder stays.
TEST_F(BuildCommands, UndoNamesAListedFileBehindALinkAndLeavesIt) {
  const fs::path out_dir = folders_.dir() / "Forged";
  const fs::path thesis = folders_.dir() / "Elsewhere/thesis.txt";
  test::write_file(thesis, "my thesis");
  fs::create_directories(out_dir);
  fs::create_symlink(thesis.parent_path(), out_dir / "Audio");
  session::Manifest record;
  // Size and digest are those of the real file, 9 being the length of "my thesis", so the link in
  // its path is what sets it apart from a file the undo would remove.
  record.files = {{"Audio/thesis.txt", 9, *os::file_blake3_hex(thesis)}};
  test::write_file(out_dir / ".vorn/build.json", *session::serialize_manifest_pretty(record));

  const auto undone = call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}");
  ASSERT_TRUE(undone.ok) << undone.json;
  EXPECT_EQ(nlohmann::json::parse(undone.json),
            nlohmann::json::parse(R"({"removed":0,"folderKept":true,"left":[)"
                                  R"("“Audio/thesis.txt” is reached through a link, so it was left alone."]})"));
  EXPECT_EQ(test::slurp(thesis), "my thesis");
}

TEST_F(BuildCommands, AStoppedOrFailedBuildLeavesNoFolderAndNoAuditEntry) {
  scan();
  auto channels = std::make_shared<test::ActingChannels>();
  // The cancel is sent and answered from inside the handling of the build's own started message,
  // so the stop arrives while the build is running. This works only if the dispatcher can serve a
  // cancel during a build.
  channels->on_message = [&](const nlohmann::json& m) {
    if (m["type"] == "started") {
      call_and_wait(dispatcher_, app_, "cancel_build", R"({"job":"build"})");
    }
  };
  EXPECT_EQ(sentence(call("run_build", build_args(destination_.string()), channels)),
            "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::is_empty(destination_));
  EXPECT_FALSE(app_.state.build_running.load());

  // A folder put where the build's report should go.
  const fs::path partial =
      destination_ / (".Song (Vorn Audio).vorn-partial-" + std::to_string(os::current_process_id()));
  channels->on_message = [&](const nlohmann::json& m) {
    // At the finishing message the report hasn't been written yet; a directory at its path then
    // makes writing that file fail.
    if (m["type"] == "finishing") fs::create_directories(partial / ".vorn/Vorn Audio report.pdf");
  };
  const auto failed = call("run_build", build_args(destination_.string()), channels);
  EXPECT_NE(sentence(failed).find("Vorn Audio report.pdf"), std::string::npos) << failed.json;
  // The clean-up has to take the whole partial folder, with the directory the test put into it.
  EXPECT_TRUE(fs::is_empty(destination_));
  EXPECT_TRUE(test::audit_entries().empty());

  // A Stop sent before a build starts doesn't reach it.
  channels->on_message = nullptr;
  // The empty arguments name no job, and no build is running: the request must not be kept for the
  // build that follows.
  call_and_wait(dispatcher_, app_, "cancel_build", "{}");
  EXPECT_TRUE(call("run_build", build_args(destination_.string()), channels).ok);
}

// The page says "Copying the picture and writing the session…" from the finishing message on: a Stop then still
// ends the build before its folder is put in place.
TEST_F(BuildCommands, AStopWhileTheSessionIsFinishedLeavesNoFolder) {
  scan();
  auto channels = std::make_shared<test::ActingChannels>();
  channels->on_message = [&](const nlohmann::json& m) {
    if (m["type"] == "finishing") call_and_wait(dispatcher_, app_, "cancel_build", R"({"job":"build"})");
  };
  EXPECT_EQ(sentence(call("run_build", build_args(destination_.string()), channels)),
            "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::is_empty(destination_));
  EXPECT_TRUE(test::audit_entries().empty());
}

// Another window's build of the same song lands first, just before this one's rename: this one is answered, and
// kept in the audit trail, under the name it got.
TEST_F(BuildCommands, ABuildWhoseNameIsTakenAtTheLastMomentLandsBesideItAndSaysWhere) {
  scan();
  // Has to live for the length of the build, as it takes the wanted name just before the rename.
  // happened is asserted first, because without the collision the rest would prove nothing.
  const test::NameTakenBeforeRename taken(destination_ / "Song (Vorn Audio)");
  const auto built = call("run_build", build_args(destination_.string()));
  ASSERT_TRUE(taken.happened());
  ASSERT_TRUE(built.ok) << built.json;
  const auto outcome = nlohmann::json::parse(built.json);
  const fs::path out_dir = destination_ / "Song (Vorn Audio) 2";
  // What is said about the build follows the name it got: the answer, the session path and the
  // audit entry all carry the 2. The other folder still holds only theirs.txt, so the two weren't
  // merged.
  EXPECT_EQ(outcome["outDir"], out_dir.string());
  EXPECT_EQ(outcome["sessionPath"], (out_dir / "Song.dawproject").string());
  EXPECT_TRUE(fs::is_regular_file(out_dir / "Audio/01 Kick.wav"));
  EXPECT_EQ(test::tree_of(destination_ / "Song (Vorn Audio)"), (std::set<std::string>{"theirs.txt"}));
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::Build);
  EXPECT_EQ(entries[0].output, out_dir.string());
}

TEST_F(BuildCommands, OneBuildAtATime) {
  scan();
  // Setting the flag by hand plays the part of a running build. Zipping shares the flag with
  // building, so both are refused.
  app_.state.build_running = true;
  EXPECT_EQ(sentence(call("run_build", build_args(destination_.string()))), "A build is already running.");
  EXPECT_EQ(sentence(call("zip_session", R"({"outDir":)" + quoted(root_) + R"(,"onProgress":"__CHANNEL__:2"})")),
            "A build is already running.");
  // The refused commands must not clear a flag they didn't set, or a further build could start
  // beside the running one.
  EXPECT_TRUE(app_.state.build_running.load());
  EXPECT_TRUE(fs::is_empty(destination_));
  app_.state.build_running = false;
  EXPECT_TRUE(call("run_build", build_args(destination_.string())).ok);
}

TEST_F(BuildCommands, ZipsASessionFolderBesideIt) {
  auto channels = std::make_shared<test::RecordingChannels>();
  // The song folder was neither scanned nor built, so the zip needs no build record. The name is
  // the folder's with .zip added, and the file lands beside the folder, not in it.
  const auto zipped =
      call("zip_session", R"({"outDir":)" + quoted(root_) + R"(,"onProgress":"__CHANNEL__:2"})", channels);
  ASSERT_TRUE(zipped.ok) << zipped.json;
  EXPECT_EQ(nlohmann::json::parse(zipped.json), (folders_.dir() / "Song.zip").string());
  ASSERT_EQ(channels->parsed(2).size(), 1u);
  EXPECT_EQ(channels->parsed(2)[0]["done"], channels->parsed(2)[0]["total"]);
  EXPECT_FALSE(app_.state.build_running.load());

  // A file in place of the folder is answered as if the folder had gone.
  EXPECT_EQ(
      sentence(call("zip_session", R"({"outDir":)" + quoted(root_ / "Kick.wav") + R"(,"onProgress":"__CHANNEL__:2"})")),
      "The session folder has gone. Bounce again to zip it.");
  EXPECT_EQ(sentence(call("zip_session", R"({"outDir":"Song","onProgress":"__CHANNEL__:2"})")),
            "That location isn't a full path Vorn can open.");
}

// An undo asked for while the session is zipped would remove the folder under the zip, and the zip would be left
// whole where the folder was, after the undo said it removed everything.
TEST_F(BuildCommands, AnUndoWaitsForTheZipOfItsSession) {
  scan();
  const auto built = call("run_build", build_args(destination_.string()), std::make_shared<test::ActingChannels>());
  ASSERT_TRUE(built.ok) << built.json;
  const fs::path out_dir = nlohmann::json::parse(built.json)["outDir"].get<std::string>();
  // The undo asked for at the zip's first progress message, while the zip still runs.
  Answer undo;
  // The undo runs inside the zip's progress message, so the zip can't have returned yet. Its
  // answer is kept in undo and looked at afterwards.
  auto channels = std::make_shared<test::ActAtFirstMessage>(
      [&] { undo = call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}"); });
  const auto zipped =
      call("zip_session", R"({"outDir":)" + quoted(out_dir) + R"(,"onProgress":"__CHANNEL__:2"})", channels);
  ASSERT_TRUE(zipped.ok) << zipped.json;
  EXPECT_EQ(sentence(undo), "This session is being zipped. Wait for the zip to finish, or stop it, then undo.");
  EXPECT_TRUE(fs::is_directory(out_dir));
  // A second zip asked for meanwhile (the page's Zip, come back to while the first runs) is one zip too many, not an
  // undo.
  Answer second_zip;
  auto again = std::make_shared<test::ActAtFirstMessage>([&] {
    second_zip = call("zip_session", R"({"outDir":)" + quoted(out_dir) + R"(,"onProgress":"__CHANNEL__:3"})");
  });
  ASSERT_TRUE(call("zip_session", R"({"outDir":)" + quoted(out_dir) + R"(,"onProgress":"__CHANNEL__:2"})", again).ok);
  EXPECT_EQ(sentence(second_zip), "A build is already running.");
  // Once the zip has finished, the undo goes through.
  EXPECT_TRUE(call("undo_build", R"({"outDir":)" + quoted(out_dir) + "}").ok);
  EXPECT_FALSE(fs::exists(out_dir));
}

TEST_F(BuildCommands, ThePageOpensWhatABuildAndItsZipWrote) {
  // SetUp leaves the file commands out, so open_file is registered here. The opener is set before
  // the first open_file, so the test needs no desktop program.
  register_file_commands(dispatcher_);
  app_.opener = std::make_unique<test::RecordingOpener>();
  std::ofstream(destination_ / "Older delivery.txt") << "the user's own";
  scan();
  const auto built = call("run_build", build_args(destination_.string()), std::make_shared<test::ActingChannels>());
  ASSERT_TRUE(built.ok) << built.json;
  const auto outcome = nlohmann::json::parse(built.json);
  const fs::path out_dir = outcome["outDir"].get<std::string>();
  const auto zipped = call("zip_session", R"({"outDir":)" + quoted(out_dir) + R"(,"onProgress":"__CHANNEL__:2"})",
                           std::make_shared<test::RecordingChannels>());
  ASSERT_TRUE(zipped.ok) << zipped.json;
  const fs::path zip = nlohmann::json::parse(zipped.json).get<std::string>();
  for (const fs::path& written :
       {fs::path(outcome["reportPath"].get<std::string>()), fs::path(outcome["reportPdfPath"].get<std::string>()),
        fs::path(outcome["sessionPath"].get<std::string>()), out_dir, zip}) {
    // No step of the test grants these paths: the build and the zip must have done so themselves,
    // for both reports, the session, the folder and the zip.
    EXPECT_EQ(call("open_file", R"({"path":)" + quoted(written) + "}"), (Answer{true, "null"})) << written;
  }
  // Only what the build wrote: the destination around it stays the user's.
  EXPECT_EQ(sentence(call("open_file", R"({"path":)" + quoted(destination_ / "Older delivery.txt") + "}")),
            "Vorn opens only the files and folders you chose or it made.");
}

TEST_F(BuildCommands, MailRefusesPathsItCantOpen) {
  EXPECT_EQ(sentence(call("share_by_mail", R"({"path":"Kick.wav"})")),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call("share_by_mail", R"({"path":)" + quoted(root_ / "gone.wav") + "}")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
}

// A stand-in for xdg-email that writes down its arguments, one a line, and ends with `status`.
fs::path stand_in_mail_tool(const fs::path& folder, int status) {
  fs::create_directories(folder);
  const fs::path tool = folder / "xdg-email";
  // The script finds its own folder through $0 and writes args beside itself, replacing what an
  // earlier run left. The unnamed stream closes at the end of the statement, so the file is
  // complete before it is run.
  std::ofstream(tool)
      << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\nexit " << status
      << "\n";
  fs::permissions(tool, fs::perms::owner_all);
  return tool;
}

TEST_F(BuildCommands, MailAttachesExactlyTheFileGiven) {
  const fs::path tools = folders_.dir() / "tools";
  stand_in_mail_tool(tools, 0);
  // The name is full of characters a shell would split at or expand. The args file must hold
  // exactly two lines, --attach and the untouched path, which holds only if the path arrives as
  // one argument.
  const fs::path odd = folders_.dir() / "Mix & Master ^1 $(x) 'a'.wav";
  std::ofstream(odd) << "x";
  const std::vector<fs::path> folders = {tools};
  ASSERT_TRUE(open_mail_with_attachment(odd, folders));
  EXPECT_EQ(test::slurp(tools / "args"), "--attach\n" + odd.string() + "\n");

  stand_in_mail_tool(tools, 3);
  const std::string refusal =
      "Couldn't open your mail app. Copy the file instead and paste it into an email, or drag it in.";
  // An exit status other than zero, here 3, and a tool that can't be found give the same sentence.
  // The function is called directly because the folders to search are its second argument.
  const auto failed = open_mail_with_attachment(odd, folders);
  ASSERT_FALSE(failed);
  EXPECT_EQ(core_error_message(failed.error()), refusal);

  const std::vector<fs::path> none = {folders_.dir() / "no tools"};
  const auto missing = open_mail_with_attachment(odd, none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(core_error_message(missing.error()), refusal);
}

TEST_F(BuildCommands, CopyFileHandsTheFoundFileToTheWindowsClipboard) {
  const std::string kick = R"({"path":)" + quoted(root_ / "Kick.wav") + "}";
  // app_.copy_file_to_clipboard isn't set yet, the state without a window; the command answers
  // with advice instead of calling it.
  EXPECT_EQ(sentence(call("copy_file_to_clipboard", kick)),
            "Copying files needs the Vorn window. Drag the file or show it in its folder instead.");

  std::vector<fs::path> copied;
  bool refuse = false;
  // Captures by reference, so the later change of refuse takes effect without setting the function
  // again, and copied gathers each path that reaches it.
  app_.copy_file_to_clipboard = [&](const fs::path& file) -> Result<void> {
    copied.push_back(file);
    if (refuse) return std::unexpected(message_error("the clipboard refused the file"));
    return {};
  };
  const Answer answer = call("copy_file_to_clipboard", kick);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(copied, std::vector<fs::path>{root_ / "Kick.wav"});

  EXPECT_EQ(sentence(call("copy_file_to_clipboard", R"({"path":)" + quoted(root_ / "gone.wav") + "}")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_EQ(sentence(call("copy_file_to_clipboard", R"({"path":"Kick.wav"})")),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call("copy_file_to_clipboard", "{}")),
            "invalid args `path` for command `copy_file_to_clipboard`: command copy_file_to_clipboard missing "
            "required key path");
  EXPECT_EQ(copied.size(), 1u) << "paths that fail never reach the clipboard";

  refuse = true;
  // The function's own reason is dropped: the page gets a fixed sentence with another way to go
  // on.
  EXPECT_EQ(sentence(call("copy_file_to_clipboard", kick)), "Couldn't copy the file. Drag it instead.");
}

}  // namespace
}  // namespace vorn::app
