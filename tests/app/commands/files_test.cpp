/*
 * Checks the commands that reach the user's files: opening and revealing items, exporting text,
 * asking whether a path is taken, finding cloud folders, choosing a default destination and
 * dragging files out. A test builds a Fixture, sends a command with JSON arguments through its
 * dispatcher and compares the answer. Grants in the context decide what may be opened or dragged,
 * so they're set before the call. Many refusals are also checked for side effects, through the
 * recorded opener requests, the grants and the files on disk.
 */
#include "app/commands/files.hpp"

#include <cerrno>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/opener.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::AppFolders;
using test::RecordingOpener;
using test::sentence;
using test::slurp;

// Written out in full, so a change to the program's wording fails these tests. Opening, revealing,
// dragging and default_destination share this sentence for a relative path; export_text and
// path_taken use the one about saving.
constexpr std::string_view kNotFullToOpen = "That location isn't a full path Vorn can open.";
constexpr std::string_view kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";
constexpr std::string_view kNotFullToSave = "That location isn't a full path Vorn can save to.";
constexpr std::string_view kFolderNotFound =
    "That folder can't be found. It may have been moved or the drive disconnected.";
constexpr std::string_view kNotGranted = "Vorn opens only the files and folders you chose or it made.";
constexpr std::string_view kNotExport = "Exports are saved as CSV or JSON.";
constexpr std::string_view kOwnFolder = "That folder holds Vorn's own files. Choose another place to save.";

// A path is answered as a JSON string, so the expected text needs the quotes and escapes that dump
// adds.
std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

// Members are initialised in the order they're declared, and work is built from folders.dir(), so
// folders must stay ahead of it.
struct Fixture {
  AppFolders folders;
  fs::path work = folders.dir() / "work";
  AppContext app;
  // Borrowed: app owns the opener, so this pointer is good only while app.opener isn't replaced.
  RecordingOpener* opener = nullptr;
  Dispatcher dispatcher;

  Fixture() {
    // The folder has to exist first, because canonical throws on a missing path. Commands hand on
    // resolved paths, so the expected ones must be free of links as well.
    fs::create_directories(work);
    work = fs::canonical(work);
    auto recording = std::make_unique<RecordingOpener>();
    // Taken before the move, which leaves recording null.
    opener = recording.get();
    app.opener = std::move(recording);
    register_file_commands(dispatcher);
  }

  Answer call(const std::string& name, const nlohmann::json& args) {
    return test::call_and_wait(dispatcher, app, name, args.dump());
  }
  // Makes missing parent folders and replaces the contents of a file that is already there. It
  // grants nothing; a test does that itself.
  fs::path write(const std::string& relative, const std::string& bytes) const {
    const fs::path path = work / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the bytes are flushed and the file is closed before the path
    // is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

using Request = RecordingOpener::Request;

TEST(OpenUrl, OpensOnlyTheProgramsOwnAddresses) {
  const struct {
    std::string url;
    bool opened;
  } cases[] = {
      {"https://vorn.audio", true},
      {"https://vorn.audio/", true},
      {"https://vorn.audio/download?v=0.1.0", true},
      {"https://vornlabs.com/about", true},
      {"mailto:support@vorn.audio", true},
      {"http://vorn.audio", false},
      {"http://vorn.audio/download", false},
      {"https://vorn.audio.example.com/", false},
      {"https://vorn.audiox/", false},
      {"https://vorn.audio@example.com", false},
      {"HTTPS://vorn.audio", false},
      {"https://Vorn.Audio", false},
      {"https://example.com", false},
      {"mailto:support@vorn.audio?subject=hi", false},
      {"mailto:someone@vorn.audio", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // One fixture for each case, so the requests recorded for one address can't be counted for the
    // next.
    Fixture f;
    const Answer answer = f.call("open_url", {{"url", c.url}});
    if (c.opened) {
      // A command with nothing to say answers the JSON text null, and the address reaches the
      // opener unchanged.
      EXPECT_EQ(answer, (Answer{true, "null"})) << c.url;
      EXPECT_EQ(f.opener->requests(), (std::vector<Request>{{"url", c.url}})) << c.url;
    } else {
      EXPECT_EQ(sentence(answer), "Only Vorn Audio's own pages open from here.") << c.url;
      EXPECT_TRUE(f.opener->requests().empty()) << c.url;
    }
  }
}

TEST(OpenUrl, AFailingOpenerIsReportedWithItsText) {
  Fixture f;
  // The address itself is acceptable, so the failure can come only from the opener, whose text
  // follows the command's own opening words.
  f.opener->fail_with("no browser is set");
  EXPECT_EQ(sentence(f.call("open_url", {{"url", "https://vorn.audio/help"}})),
            "Couldn't open the page: no browser is set");
}

TEST(OpenUrl, AMissingOrNonTextUrlIsAnArgumentError) {
  Fixture f;
  EXPECT_EQ(sentence(f.call("open_url", nlohmann::json::object())),
            json::invalid_args("url", "open_url", json::missing_key_reason("open_url", "url")));
  // A number isn't turned into text. Only the start of the sentence is fixed here; the reason
  // after the colon is left open.
  EXPECT_TRUE(sentence(f.call("open_url", {{"url", 7}})).starts_with("invalid args `url` for command `open_url`: "));
}

TEST(OpenFile, OpensAGrantedFileOrFolder) {
  Fixture f;
  const fs::path report = f.write("Session/Delivery report.html", "<html></html>");
  // Granting the folder covers both the file inside it and the folder itself.
  f.app.grants.allow_folder(f.work / "Session");

  EXPECT_EQ(f.call("open_file", {{"path", report.string()}}), (Answer{true, "null"}));
  // The path is resolved before it is handed over: Session/../Session reaches the opener as
  // Session.
  EXPECT_EQ(f.call("open_file", {{"path", (f.work / "Session/../Session").string()}}), (Answer{true, "null"}));
  EXPECT_EQ(f.opener->requests(),
            (std::vector<Request>{{"open", report.string()}, {"open", (f.work / "Session").string()}}));
}

TEST(OpenFile, RefusesWhatIsNotGrantedOrWouldRunAProgram) {
  Fixture f;
  const fs::path granted = f.work / "Granted";
  fs::create_directories(granted);
  f.app.grants.allow_folder(granted);
  // This one has no extension, so only its executable bit and its first line mark it as a program.
  // notes.txt further down has a plain document's extension, and there the first line has to give
  // it away.
  const fs::path script = f.write("Granted/render", "#!/bin/sh\necho hi\n");
  fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
  f.write("Granted/Mixer.desktop", "[Desktop Entry]\nExec=mixer\n");
  f.write("Granted/tidy.sh", "echo tidy\n");
  f.write("Granted/notes.txt", "#!/usr/bin/python3\nprint()\n");
  f.write("Outside/report.html", "<html></html>");
  // The link lies in the granted folder but leads out of it. The grant is checked on the target,
  // so the link is refused.
  fs::create_symlink(f.work / "Outside/report.html", granted / "link.html");

  // Every case runs against the same grant. Granted/tidy.sh is a script as well, but a relative
  // path is refused as such before its kind matters, and the missing file gets the not-found
  // sentence although its folder is granted.
  const struct {
    std::string path;
    std::string sentence;
  } cases[] = {
      {(granted / "render").string(), std::string(kNotADocument)},
      {(granted / "Mixer.desktop").string(), std::string(kNotADocument)},
      {(granted / "tidy.sh").string(), std::string(kNotADocument)},
      {(granted / "notes.txt").string(), std::string(kNotADocument)},
      {(f.work / "Outside/report.html").string(), std::string(kNotGranted)},
      {(granted / "link.html").string(), std::string(kNotGranted)},
      {(f.work / "Outside").string(), std::string(kNotGranted)},
      {"Granted/tidy.sh", std::string(kNotFullToOpen)},
      {"", std::string(kNotFullToOpen)},
      {(granted / "missing.html").string(), std::string(kNotFound)},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(f.call("open_file", {{"path", c.path}})), c.sentence) << c.path;
  // All the cases share one opener, so an empty list shows that none of them reached it.
  EXPECT_TRUE(f.opener->requests().empty());
}

TEST(OpenFile, AFailingOpenerIsReportedWithItsText) {
  Fixture f;
  const fs::path sheet = f.write("sheet.zzz", "x");
  // The extension isn't taken for a program's, so the granted file gets as far as the opener and
  // the opener's own text is passed on.
  f.app.grants.allow_file(sheet);
  f.opener->fail_with("No application is registered as handling this file");
  EXPECT_EQ(sentence(f.call("open_file", {{"path", sheet.string()}})),
            "Couldn't open it: No application is registered as handling this file");
}

TEST(Reveal, ShowsAnExistingItemInItsFolder) {
  Fixture f;
  const fs::path take = f.write("Stems/Take 1.wav", "RIFF");
  // Nothing is granted in this test: showing an item in its folder works without a grant. The "./"
  // is gone by the time the opener sees the path.
  EXPECT_EQ(f.call("reveal", {{"path", (f.work / "Stems/./Take 1.wav").string()}}), (Answer{true, "null"}));
  EXPECT_EQ(f.opener->requests(), (std::vector<Request>{{"reveal", take.string()}}));

  EXPECT_EQ(sentence(f.call("reveal", {{"path", (f.work / "Stems/Take 2.wav").string()}})), kNotFound);
  EXPECT_EQ(sentence(f.call("reveal", {{"path", "Stems/Take 1.wav"}})), kNotFullToOpen);
  // Set last, so that the calls above meet a working opener.
  f.opener->fail_with("no file manager");
  EXPECT_EQ(sentence(f.call("reveal", {{"path", take.string()}})), "Couldn't show it: no file manager");
}

TEST(ExportText, WritesTheTextAndGrantsTheFile) {
  Fixture f;
  // The upper-case extension is accepted, so case doesn't count in the check, and the file keeps
  // the spelling it was given.
  const fs::path sheet = f.work / "Out/Sheet.CSV";
  fs::create_directories(sheet.parent_path());
  const std::string contents = "Title,Composer\n\"Nachtflug\",Zoë\n";
  // No grant is needed beforehand; the export itself grants the file it wrote.
  EXPECT_EQ(f.call("export_text", {{"path", sheet.string()}, {"contents", contents}}), (Answer{true, "null"}));
  EXPECT_EQ(slurp(sheet), contents);
  EXPECT_TRUE(f.app.grants.allowed(sheet));

  // Shorter than the first text, so old bytes would show at the end if the file were written over
  // without being cut.
  EXPECT_EQ(f.call("export_text", {{"path", sheet.string()}, {"contents", "short"}}), (Answer{true, "null"}));
  EXPECT_EQ(slurp(sheet), "short");
  // Only the export may be in the folder; a temporary file left by either write would fail here.
  for (const auto& entry : fs::directory_iterator(sheet.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "Sheet.CSV") << "left behind: " << entry.path();
  }

  // The accepted extensions take in .txt as well as .csv and .json.
  for (const std::string name : {"notes.json", "notes.txt"}) {
    EXPECT_EQ(f.call("export_text", {{"path", (f.work / "Out" / name).string()}, {"contents", "{}"}}),
              (Answer{true, "null"}))
        << name;
  }
}

TEST(ExportText, RefusesOtherKindsAndUnusablePlacesBeforeWriting) {
  Fixture f;
  const fs::path out = f.work / "Out";
  fs::create_directories(out);
  // Only the last extension counts, so sheet.csv.exe is refused. A name that is just ".csv" is a
  // hidden file without an extension, and "/" has no file name at all.
  const struct {
    std::string path;
    std::string sentence;
  } cases[] = {
      {(out / "sheet.xlsx").string(), std::string(kNotExport)},
      {(out / "sheet").string(), std::string(kNotExport)},
      {(out / ".csv").string(), std::string(kNotExport)},
      {(out / "sheet.csv.exe").string(), std::string(kNotExport)},
      {(f.work / "Missing/sheet.csv").string(), std::string(kFolderNotFound)},
      {"Out/sheet.csv", std::string(kNotFullToSave)},
      {"/", std::string(kNotFullToSave)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence(f.call("export_text", {{"path", c.path}, {"contents", "a,b"}})), c.sentence) << c.path;
  }
  EXPECT_TRUE(fs::is_empty(out));
  // An export never makes the folder it is told to save in.
  EXPECT_FALSE(fs::exists(f.work / "Missing"));
}

// The program's stores are trusted to name files the page may open: a favourite written by an export would let the
// page read any file through it, so nothing is saved among them, however the path reaches them.
TEST(ExportText, NeverWritesAmongTheProgramsOwnStores) {
  Fixture f;
  const fs::path favourites = f.folders.roaming_folder() / "favourites.json";
  fs::create_directories(favourites.parent_path());
  const std::string kept = R"({"version":1,"items":[]})";
  std::ofstream(favourites, std::ios::binary) << kept;
  fs::create_directories(f.folders.local_folder() / "Analysis");
  // A link from the user's folder into the data folder: comparing the path as written would miss
  // it, so the folder has to be resolved before it is judged.
  fs::create_directory_symlink(f.folders.roaming_folder(), f.work / "Shortcut");
  const std::string forged = R"({"version":1,"items":[{"absPath":"/etc/passwd"}]})";
  // The targets are the store by its own path, the same store through the link, a subfolder of the
  // local data folder, and the cache folder. All of them end in .json or .txt, so the extension
  // check lets them through and the place alone must stop them.
  for (const fs::path& target :
       {favourites, f.work / "Shortcut/favourites.json", f.folders.local_folder() / "Analysis/forged.json",
        f.folders.cache() / "audio.vorn.desktop/notes.txt"}) {
    EXPECT_EQ(sentence(f.call("export_text", {{"path", target.string()}, {"contents", forged}})), kOwnFolder) << target;
  }
  // The old contents must still be there, so the refusal comes before the write and not after it.
  EXPECT_EQ(slurp(favourites), kept);
  EXPECT_FALSE(fs::exists(f.folders.local_folder() / "Analysis/forged.json"));
  EXPECT_FALSE(f.app.grants.allowed(favourites));

  // A folder whose name only starts like the program's is the user's own.
  const fs::path beside = f.folders.config() / "audio.vorn.desktop-old/notes.csv";
  fs::create_directories(beside.parent_path());
  EXPECT_EQ(f.call("export_text", {{"path", beside.string()}, {"contents", "a,b"}}), (Answer{true, "null"}));
}

TEST(ExportText, AFailedWriteGivesThePlainReasonAndLeavesNothingBehind) {
  Fixture f;
  const fs::path taken = f.work / "Out/taken.csv";
  // A folder that isn't empty sits where the file should go, so the write can't replace it and
  // ends in EISDIR.
  fs::create_directories(taken / "inside");
  EXPECT_EQ(sentence(f.call("export_text", {{"path", taken.string()}, {"contents", "a,b"}})),
            "Couldn't save the export: " + friendly_io_error(IoError::from_errno(EISDIR)));
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  // taken.csv itself is the one entry allowed; a second would be a temporary file left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(taken.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // The grant belongs to a finished export, so a failed one must not give it.
  EXPECT_FALSE(f.app.grants.allowed(taken));
}

TEST(ExportText, AReadOnlyFileInTheWayIsLeftAsItWas) {
  Fixture f;
  const fs::path sheet = f.write("Out/check.csv", "Result,Severity\n");
  // On POSIX systems, renaming a file over another needs write permission on the folder, not on
  // the file being replaced. The read-only mark therefore protects a file from that kind of save
  // only if the command looks at it.
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(sheet, kReadOnly, fs::perm_options::replace);

  EXPECT_EQ(sentence(f.call("export_text", {{"path", sheet.string()}, {"contents", "a,b"}})),
            "Couldn't save the export: that file is read-only, so Vorn won't replace it. Make it writable first, or "
            "save under another name.");
  EXPECT_EQ(slurp(sheet), "Result,Severity\n");
  // The mode is compared whole, since a refused export must not have made the file writable on its
  // way.
  EXPECT_EQ(fs::status(sheet).permissions() & fs::perms::all, kReadOnly);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(sheet.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(f.app.grants.allowed(sheet));
}

TEST(ExportText, ArgumentsAreReadPathFirst) {
  Fixture f;
  // Both arguments are wrong here: path is missing and contents is a number. The answer names path
  // because it is read first.
  EXPECT_EQ(sentence(f.call("export_text", {{"contents", 1}})),
            json::invalid_args("path", "export_text", json::missing_key_reason("export_text", "path")));
  // With a usable path the missing contents are reported, and still no file is made.
  EXPECT_EQ(sentence(f.call("export_text", {{"path", (f.work / "a.csv").string()}})),
            json::invalid_args("contents", "export_text", json::missing_key_reason("export_text", "contents")));
  EXPECT_FALSE(fs::exists(f.work / "a.csv"));
}

TEST(PathTaken, SaysWhetherASaveWouldReplaceSomethingAndRefusesWhatNoSaveCouldUse) {
  Fixture f;
  const fs::path report = f.write("Client/report.pdf", "%PDF");
  fs::create_directories(f.work / "Client/Stems");
  // gone.pdf is never created, so the link dangles. A check that follows links would call the path
  // free, so the command has to look at the link itself.
  fs::create_symlink(f.work / "Client/gone.pdf", f.work / "Client/link.pdf");
  // Answers are compared as JSON text, hence "true" and "false" as strings. A folder counts as
  // taken just like a file.
  const struct {
    fs::path path;
    const char* answer;
  } cases[] = {
      {report, "true"},
      {f.work / "Client/Stems", "true"},
      {f.work / "Client/link.pdf", "true"},  // a dangling link is still replaced by a save
      {f.work / "Client/report (2).pdf", "false"},
      {f.work / "Client/Stems/../report.pdf", "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.call("path_taken", {{"path", c.path.string()}}), (Answer{true, c.answer})) << c.path;
  }
  // A path that no save could use gets a refusal instead of "false", which would read as free to
  // use.
  EXPECT_EQ(sentence(f.call("path_taken", {{"path", (f.work / "Missing/report.pdf").string()}})), kFolderNotFound);
  EXPECT_EQ(sentence(f.call("path_taken", {{"path", "Client/report.pdf"}})), kNotFullToSave);
  // Asking must leave the file alone.
  EXPECT_EQ(slurp(report), "%PDF");
}

TEST(CloudFolders, ListsTheSyncedFoldersThatExistInOrder) {
  Fixture f;
  const fs::path home = f.folders.home();
  const fs::path runtime = f.folders.dir() / "runtime";
  // Mounted drives are looked for in the gvfs folder under this one, so it points into the test's
  // own tree.
  f.folders.set("XDG_RUNTIME_DIR", runtime);
  fs::create_directories(home / "OneDrive");
  fs::create_directories(home / "Dropbox");
  // Three things here must stay out of the answer: Documents belongs to no cloud service, "Google
  // Drive" in the home folder is a file, and the sftp mount is a plain server.
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Google Drive") << "a file of that name doesn't count";
  fs::create_directories(runtime / "gvfs/google-drive:host=gmail.com,user=ana/My Drive");
  fs::create_directories(runtime / "gvfs/sftp:host=studio.local");

  const auto answer = f.call("cloud_folders", nlohmann::json::object());
  ASSERT_TRUE(answer.ok) << answer.json;
  // OneDrive was made before Dropbox but is listed after it, so the order is the command's own.
  // The mount follows the folders from home and is listed by the My Drive folder inside it.
  const nlohmann::json expected = {
      {{"name", "Dropbox"}, {"path", (home / "Dropbox").string()}},
      {{"name", "OneDrive"}, {"path", (home / "OneDrive").string()}},
      {{"name", "Google Drive"}, {"path", (runtime / "gvfs/google-drive:host=gmail.com,user=ana/My Drive").string()}},
  };
  EXPECT_EQ(answer.json, expected.dump());
}

TEST(CloudFolders, AMountWithoutMyDriveIsListedItselfAndNoHomeGivesOnlyMounts) {
  Fixture f;
  const fs::path runtime = f.folders.dir() / "runtime";
  f.folders.set("XDG_RUNTIME_DIR", runtime);
  // Without a home its folders are passed over and no error is raised; the mounts don't depend on
  // it.
  f.folders.set("HOME", {});
  fs::create_directories(runtime / "gvfs/onedrive:host=live.com,user=ana");
  const auto answer = f.call("cloud_folders", nlohmann::json::object());
  const nlohmann::json expected = {
      {{"name", "OneDrive"}, {"path", (runtime / "gvfs/onedrive:host=live.com,user=ana").string()}},
  };
  EXPECT_EQ(answer, (Answer{true, expected.dump()}));
}

TEST(CloudFolders, NothingFoundIsAnEmptyList) {
  Fixture f;
  // This folder is never made. A missing runtime folder counts as no mounts, and the answer is an
  // empty list rather than null.
  f.folders.set("XDG_RUNTIME_DIR", f.folders.dir() / "no-runtime");
  EXPECT_EQ(f.call("cloud_folders", nlohmann::json::object()), (Answer{true, "[]"}));
}

TEST(CloudFolders, APathThatIsNotTextFailsTheCommand) {
  Fixture f;
  const fs::path runtime = f.folders.dir() / "runtime";
  f.folders.set("XDG_RUNTIME_DIR", runtime);
  // The byte 0xff can't occur in UTF-8, so this name can't be written as a JSON string. The whole
  // command fails instead of leaving the folder out.
  fs::create_directories(runtime / "gvfs" / std::string("google-drive:user=\xff"));
  EXPECT_FALSE(f.call("cloud_folders", nlohmann::json::object()).ok);
}

TEST(CloudFolders, KeepsEachPathOnceUnderTheFirstName) {
  test::TempDir dir;
  fs::create_directories(dir / "Sync");
  fs::create_directories(dir / "Drive");
  // Traced: Dropbox names a missing folder and drops out, OneDrive takes Sync, and Google Drive
  // takes Drive. The last two repeat paths already taken, one of them under another name, so two
  // of the five stay, in the order given.
  const std::vector<CloudFolder> places = {
      {"Dropbox", dir / "missing"}, {"OneDrive", dir / "Sync"},      {"Google Drive", dir / "Drive"},
      {"Dropbox", dir / "Sync"},    {"Google Drive", dir / "Drive"},
  };
  EXPECT_EQ(existing_cloud_folders(places),
            (std::vector<CloudFolder>{{"OneDrive", dir / "Sync"}, {"Google Drive", dir / "Drive"}}));
}

TEST(DefaultDestination, IsBesideTheSourceOrOnTheDesktop) {
  Fixture f;
  const fs::path home = f.folders.home();
  const fs::path desktop = home / "Desktop";
  fs::create_directories(desktop);
  const fs::path song = f.work / "Sessions/Song";
  fs::create_directories(song);
  // The sample project lives in Vorn's data folder; a folder merely beside that data folder is the user's own.
  const fs::path sample = f.folders.local_folder() / "Midnight Drive (sample project)";
  const fs::path beside_data = f.folders.data() / "Song";
  fs::create_directories(sample);
  fs::create_directories(beside_data);
  // The usual answer is the parent: Sessions/Song gives Sessions. The desktop takes over when the
  // source came from a zip, when it is the root or lies directly under it, as /usr does, and when
  // it lies in the program's own data folder. The source must exist in each case, even for a zip,
  // where its parent isn't used.
  const struct {
    std::string root;
    bool from_zip;
    Answer answer;
  } cases[] = {
      {song.string(), false, {true, quoted(f.work / "Sessions")}},
      {(f.work / "Sessions/Song/../Song").string(), false, {true, quoted(f.work / "Sessions")}},
      {song.string(), true, {true, quoted(desktop)}},
      {"/", false, {true, quoted(desktop)}},
      {"/usr", false, {true, quoted(desktop)}},
      {sample.string(), false, {true, quoted(desktop)}},
      {beside_data.string(), false, {true, quoted(fs::canonical(f.folders.data()))}},
      {(f.work / "Sessions/Gone").string(), true, {false, nlohmann::json(kNotFound).dump()}},
      {"Sessions/Song", false, {false, nlohmann::json(kNotFullToOpen).dump()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.call("default_destination", {{"root", c.root}, {"fromZip", c.from_zip}}), c.answer)
        << c.root << " " << c.from_zip;
  }
}

TEST(DefaultDestination, FallsBackToHomeAndThenAsks) {
  Fixture f;
  const fs::path home = f.folders.home();
  // Home exists but no Desktop is made in it, so home itself is the answer.
  fs::create_directories(home);
  const fs::path song = f.work / "Song";
  fs::create_directories(song);

  EXPECT_EQ(f.call("default_destination", {{"root", song.string()}, {"fromZip", true}}), (Answer{true, quoted(home)}));
  // With no home either there is nowhere left to suggest, and the sentence asks the user to
  // choose.
  f.folders.set("HOME", {});
  EXPECT_EQ(sentence(f.call("default_destination", {{"root", song.string()}, {"fromZip", true}})),
            "Choose where to save the session.");
  // fromZip has no default: leaving it out is an argument error and isn't taken as false.
  EXPECT_EQ(
      sentence(f.call("default_destination", {{"root", song.string()}})),
      json::invalid_args("fromZip", "default_destination", json::missing_key_reason("default_destination", "fromZip")));
}

}  // namespace
}  // namespace vorn::app

namespace vorn::app {
namespace {

// The window hands the files to its native drag and tells the page when the drag is over; nothing but granted,
// existing files ever reaches the drag, and a browser on serve mode (no drag hook) gets the sentence the page shows.
TEST(StartDrag, HandsGrantedFilesToTheWindowsDragAndReportsItsEnd) {
  Fixture f;
  const auto kick = f.write("Stems/Kick.wav", "RIFF");
  const auto snare = f.write("Stems/Snare #2.wav", "RIFF");
  const auto outside = f.write("Elsewhere/Secret.wav", "RIFF");
  f.app.grants.allow_folder(f.work / "Stems");
  auto channels = std::make_shared<test::RecordingChannels>();
  // Sends the items with channel 7 for the events; parsed(7) below reads the messages of that same
  // channel.
  const auto drag = [&](const std::vector<fs::path>& items) {
    nlohmann::json args = {{"items", nlohmann::json::array()}, {"onEvent", "__CHANNEL__:7"}};
    for (const auto& item : items) args["items"].push_back(item.string());
    return test::call_and_wait(f.dispatcher, f.app, "start_drag", args.dump(), channels);
  };

  // The hook isn't set yet, so even a granted file gets this refusal.
  EXPECT_EQ(sentence(drag({kick})), "Dragging into a DAW works only in the Vorn window, not in a browser.");

  std::vector<std::vector<fs::path>> started;
  std::function<void(bool)> end_drag;
  // Stands in for the window: it keeps the callback instead of calling it, so the test decides
  // when the drag ends.
  f.app.start_file_drag = [&](std::vector<fs::path> files, std::function<void(bool)> ended) -> Result<void> {
    started.push_back(std::move(files));
    end_drag = std::move(ended);
    return {};
  };
  const Answer answer = drag({kick, snare});
  ASSERT_TRUE(answer.ok) << answer.json;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<fs::path>{kick, snare}));
  EXPECT_TRUE(channels->messages().empty()) << "the end is reported when the drag ends, not when it starts";
  // Ending the drag by hand must send exactly one message, which carries the flag given here.
  end_drag(true);
  const std::vector<nlohmann::json> ends = channels->parsed(7);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], nlohmann::json::parse(R"({"dropped":true})"));

  struct Case {
    std::string name;
    std::vector<fs::path> items;
    std::string refusal;
  };
  // One bad item refuses the whole list: kick is granted, yet it isn't dragged along with the file
  // from outside. The folder is granted too and is refused only because it isn't a file.
  const std::vector<Case> refused = {
      {"a file outside what the user chose", {kick, outside}, std::string(kNotGranted)},
      {"a file that has gone", {f.work / "Stems/Gone.wav"}, std::string(kNotFound)},
      {"a folder", {f.work / "Stems"}, "Stems isn't a file; only files are dragged into a DAW."},
      {"a relative path", {"Stems/Kick.wav"}, std::string(kNotFullToOpen)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence(drag(c.items)), c.refusal);
  }
  EXPECT_EQ(drag({}).json, "null") << "an empty list starts nothing";
  EXPECT_EQ(started.size(), 1u) << "refused and empty lists never reach the drag";

  // The hook's own error is answered as it stands, with no opening words in front, unlike a
  // failure of the opener.
  f.app.start_file_drag = [](std::vector<fs::path>, std::function<void(bool)>) -> Result<void> {
    return std::unexpected(message_error("the window couldn't take hold of the pointer"));
  };
  EXPECT_EQ(sentence(drag({kick})), "the window couldn't take hold of the pointer");
}

}  // namespace
}  // namespace vorn::app
