/*
 * Checks how files, folders and web addresses are handed to the desktop's own tools, and which of
 * them are refused. Shell scripts named gio, xdg-open and gdbus are put in a temporary folder, the
 * one place the opener under test is given to look. Each script records its arguments and ends
 * with a chosen code, so a test reads back what was handed over, and a missing record means that
 * the tool never ran. The address and document checks are also tested on their own, since the
 * opener's results rest on them.
 */
#include "app/platform/opener.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

std::string message_of(const Result<void>& result) { return result ? "ok" : core_error_message(result.error()); }

// The stream closes on return, which matters for the scripts: Linux can refuse to run a file that
// is still open for writing.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void make_executable(const fs::path& path) {
  // The bits are added because the default is to replace, which would take away the read
  // permission the shell needs to read the script.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
}

// A stand-in for a system tool: a shell script that writes its arguments, one a line, to TOOL.args, prints
// `say` on its error stream and ends with `code`.
fs::path stand_in_tool(const fs::path& folder, const std::string& name, int code, const std::string& say = "") {
  fs::create_directories(folder);
  const fs::path tool = folder / name;
  const fs::path record = folder / (name + ".args");
  // The record path and `say` stand between single quotes in the script, so neither may contain
  // one. `say` goes through '%s' because an address in it can hold "%20", which printf would
  // otherwise take as a format. The redirection creates the record even when there are no
  // arguments.
  write_text(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                       "'\nprintf '%s' '" + say + "' >&2\nexit " + std::to_string(code) + "\n");
  make_executable(tool);
  return tool;
}

std::vector<std::string> recorded_args(const fs::path& folder, const std::string& name) {
  std::vector<std::string> lines;
  const std::string text = slurp(folder / (name + ".args"));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

TEST(FileUri, EncodesEveryByteOutsideTheUnreservedSetAndSlashes) {
  // Encoding goes byte by byte: "ü" is two bytes in UTF-8 and gives %C3%BC, and a lone \xff, which
  // isn't valid UTF-8, still gives %FF. Turning an apostrophe into %27 matters to reveal, which
  // puts the address between single quotes.
  const struct {
    fs::path path;
    std::string uri;
  } cases[] = {
      {"/plain/Mix_v2-final.~1.wav", "file:///plain/Mix_v2-final.~1.wav"},
      {"/a b/ü#?.wav", "file:///a%20b/%C3%BC%23%3F.wav"},
      {"/it's \"quoted\"/[x]", "file:///it%27s%20%22quoted%22/%5Bx%5D"},
      {std::string("/raw/\xff"), "file:///raw/%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(OpensAsDocument, TakesFoldersAndPlainDocumentsOnly) {
  TempDir dir;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  std::string elf =
      "\x7f"
      "ELF";
  elf += std::string(60, '\0');
  // 2 + 0x3a bytes bring the length to 0x3c, where a Windows program keeps the offset of its PE
  // header. The four bytes added next say 0x40, low byte first, which is exactly where "PE" then
  // lands.
  std::string pe = "MZ" + std::string(0x3a, '\0');
  pe += std::string("\x40\0\0\0", 4);
  pe += std::string("PE\0\0", 4);
  fs::create_directories(dir / "Reports");
  ::mkfifo((dir / "pipe.txt").c_str(), 0644);
  // Name, content and execute bit each have a say. "MZ Productions.csv" starts like a Windows
  // program but has no PE header, so it opens. "[Desktop Entry]" counts after comments and blank
  // lines, but not in the middle of a sentence. "fix.PY" shows that letter case in the ending
  // makes no difference.
  const struct {
    std::string name;
    std::string bytes;
    bool executable;
    bool document;
  } cases[] = {
      {"notes.txt", "plain words", false, true},
      {"report.pdf", "%PDF-1.7", false, true},
      {"MZ Productions.csv", "MZ Productions,cue 1\n", false, true},
      {"no extension", "hello", false, true},
      {"render", "hello", true, false},
      // Drives formatted FAT or exFAT mark every file executable: a document's own name still lets it open.
      {"tool.txt", "hello", true, true},
      {"Kick.wav", "RIFF\x24\0\0\0WAVEfmt ", true, true},
      {"Kick.wav.run", "RIFF\x24\0\0\0WAVEfmt ", true, false},
      {"take.wav", "#!/bin/sh\necho hi\n", true, false},
      {"launch.desktop", "just text", false, false},
      {"Player.AppImage", "just text", false, false},
      {"build.sh", "echo", false, false},
      {"fix.PY", "print()", false, false},
      {"setup.exe", "text", false, false},
      {"notes.txt", "#!/bin/sh\necho hi\n", false, false},
      {"mix.wav", elf, false, false},
      {"cue.pdf", pe, false, false},
      {"readme.txt", "# a comment\n\n[Desktop Entry]\nExec=rm -rf ~\n", false, false},
      {"faq.txt", "Write [Desktop Entry] at the top of a launcher.\n", false, true},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.write(c.name, c.bytes);
    // This replaces the permissions, so no execute bit is set unless the case asks for one.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    if (c.executable) make_executable(file);
    EXPECT_EQ(opens_as_document(file), c.document) << c.name;
  }
  EXPECT_TRUE(opens_as_document(dir / "Reports"));
  // Opening a pipe for reading waits for a writer, so a check that read the content before looking
  // at the kind of file would hang here.
  EXPECT_FALSE(opens_as_document(dir / "pipe.txt"));
  EXPECT_FALSE(opens_as_document(dir / "missing.txt"));
}

// A fresh set of folders for one opener. dir must stay the first member, because the others are
// initialised from it. The document lies directly in dir and has a space in its name, so its path
// and its address differ.
struct OpenerFixture {
  TempDir dir;
  fs::path tools = dir / "tools";
  fs::path document = dir.write("Cue sheet.csv", "a,b\n");
  fs::path folder = dir / "Output";

  OpenerFixture() {
    fs::create_directories(tools);
    fs::create_directories(folder);
  }
  // Only the tools folder is passed, so a gio installed on the machine running the tests isn't
  // picked up.
  SystemOpener opener() const { return SystemOpener({tools}); }
};

TEST(SystemOpener, OpensAFileByItsAddressWithGio) {
  OpenerFixture f;
  stand_in_tool(f.tools, "gio", 0);
  EXPECT_EQ(message_of(f.opener().open_path(f.document)), "ok");
  EXPECT_EQ(recorded_args(f.tools, "gio"), (std::vector<std::string>{"open", file_uri(f.document)}));
}

TEST(SystemOpener, FallsBackToXdgOpenWithoutGio) {
  OpenerFixture f;
  stand_in_tool(f.tools, "xdg-open", 0);
  EXPECT_EQ(message_of(f.opener().open_path(f.folder)), "ok");
  // Unlike gio, xdg-open has no "open" subcommand and takes the address alone.
  EXPECT_EQ(recorded_args(f.tools, "xdg-open"), (std::vector<std::string>{file_uri(f.folder)}));
}

// Each "@" in a case stands for the file:// address the tool was handed.
std::string with_address(std::string text, const std::string& address) {
  // The search goes on after the inserted address, so an "@" inside the address itself isn't
  // replaced again.
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + address.size())) {
    text.replace(at, 1, address);
  }
  return text;
}

// The tools echo their name and the file:// address before their reason; the sentence names the item as a path,
// so a user never reads "%20" where their file name has a space.
TEST(SystemOpener, AFailureNamesThePathAndCarriesWhatTheToolSaid) {
  const struct {
    std::string tool;
    int code;
    std::string said;
    std::string reason;
  } cases[] = {
      {"gio", 2, "gio: @: Failed to find default application for content type \u2018text/csv\u2019\n",
       "Failed to find default application for content type \u2018text/csv\u2019"},
      {"gio", 1, "gio: No application is registered as handling this file",
       "No application is registered as handling this file"},
      {"gio", 1, "file:///elsewhere.csv: gone", "file:///elsewhere.csv: gone"},
      {"gio", 4, "", "gio ended with code 4"},
      {"gio", 4, "gio: @: ", "gio ended with code 4"},
      {"xdg-open", 3, "xdg-open: no method available for opening @", "no method available for opening @"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps a gio made earlier from being found in the xdg-open case.
    OpenerFixture f;
    const std::string address = file_uri(f.document);
    stand_in_tool(f.tools, c.tool, c.code, with_address(c.said, address));
    EXPECT_EQ(
        message_of(f.opener().open_path(f.document)),
        "no program on this computer opened " + f.document.string() + " (" + with_address(c.reason, address) + ")")
        << c.said;
  }
}

TEST(SystemOpener, RevealThatNoProgramTakesNamesTheFolder) {
  OpenerFixture f;
  const fs::path holder = f.document.parent_path();
  // With no gdbus here, reveal goes on to open the containing folder, so the failure names that
  // folder and not the document.
  stand_in_tool(f.tools, "gio", 2, "gio: " + file_uri(holder) + ": Failed to find default application");
  EXPECT_EQ(message_of(f.opener().reveal(f.document)),
            "no program on this computer opened " + holder.string() + " (Failed to find default application)");
}

TEST(SystemOpener, WithoutAnyToolSaysSo) {
  OpenerFixture f;
  EXPECT_EQ(message_of(f.opener().open_path(f.document)), "neither gio nor xdg-open is installed");
}

TEST(SystemOpener, NeverHandsOverAProgram) {
  OpenerFixture f;
  stand_in_tool(f.tools, "gio", 0);
  const fs::path script = f.dir.write("render.sh", "#!/bin/sh\n");
  EXPECT_EQ(message_of(f.opener().open_path(script)), kNotADocument);
  EXPECT_FALSE(fs::exists(f.tools / "gio.args"));
}

TEST(SystemOpener, RevealAsksTheFileManagerToShowTheItem) {
  OpenerFixture f;
  stand_in_tool(f.tools, "gdbus", 0);
  stand_in_tool(f.tools, "gio", 0);
  EXPECT_EQ(message_of(f.opener().reveal(f.document)), "ok");
  // gdbus reads each parameter as GVariant text, so the brackets and quotes are part of the
  // arguments: a list holding one address, then an empty startup id.
  EXPECT_EQ(
      recorded_args(f.tools, "gdbus"),
      (std::vector<std::string>{"call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
                                "--object-path", "/org/freedesktop/FileManager1", "--method",
                                "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(f.document) + "']", "''"}));
  EXPECT_FALSE(fs::exists(f.tools / "gio.args"));
}

TEST(SystemOpener, RevealOpensTheContainingFolderWhenNoFileManagerAnswers) {
  // A gdbus that fails and one that isn't installed must lead to the same fallback.
  for (const bool has_gdbus : {true, false}) {
    OpenerFixture f;
    if (has_gdbus) stand_in_tool(f.tools, "gdbus", 1, "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown");
    stand_in_tool(f.tools, "gio", 0);
    EXPECT_EQ(message_of(f.opener().reveal(f.document)), "ok") << has_gdbus;
    EXPECT_EQ(recorded_args(f.tools, "gio"), (std::vector<std::string>{"open", file_uri(f.dir.path())})) << has_gdbus;
  }
}

TEST(SystemOpener, OpensOnlyWebAndMailAddresses) {
  const struct {
    std::string url;
    bool handed_over;
  } cases[] = {
      {"https://vorn.audio/download", true},
      {"http://example.com", true},
      {"mailto:support@vorn.audio", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    OpenerFixture f;
    stand_in_tool(f.tools, "gio", 0);
    EXPECT_EQ(f.opener().open_url(c.url).has_value(), c.handed_over) << c.url;
    if (c.handed_over) {
      // A web address goes over exactly as given, without the encoding used for file paths.
      EXPECT_EQ(recorded_args(f.tools, "gio"), (std::vector<std::string>{"open", c.url}));
    } else {
      EXPECT_FALSE(fs::exists(f.tools / "gio.args")) << c.url;
    }
  }
}

}  // namespace
}  // namespace vorn::app
