#include "core/crash/scrub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::crash {
namespace {

struct Case {
  std::string text;
  std::string scrubbed;
};

std::string scrub(std::string_view text, std::size_t max = 600) { return scrub_report_text(text, max, "/home/ana"); }

TEST(ScrubReportText, PathsAddressesAndFileNames) {
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n ", ""},
      {"Couldn't read C:\\Users\\ana\\Mix.wav now", "Couldn't read <path> now"},
      {"/home/bob/Music/kick.wav failed", "<path> failed"},
      {"open /srv/a/b: denied", "open <path> denied"},
      {"~/Music/x and more", "<path> and more"},
      {"in /tmp only", "in /tmp only"},
      {"either/or stays", "either/or stays"},
      {"KICK.WAV is loud", "<file> is loud"},
      {"take.wave and take.wav2", "<file> and take.wav2"},
      {"mail ana@example.com now", "mail <email> now"},
      {"a\tb\nc\x7F d", "a b c d"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.text), c.scrubbed) << c.text;
}

TEST(ScrubReportText, PathsWithSpacesAfterCommasAndInQuotesGoWhole) {
  const std::vector<Case> cases = {
      {"read /media/disk/My Music/Song 1/kick drum.wav failed", "read <path> failed"},
      {"read C:\\Users\\Ana Lyon\\Music\\mix final.aif failed", "read <path> failed"},
      {"files a,/srv/x/y.wav,b", "files a,<path>"},
      {"tried '/srv/Studio B/Big Song' twice", "tried '<path>' twice"},
      {"tried \"C:\\Mixes\\Old Songs\" twice", "tried \"<path>\" twice"},
      {"the home /home/ana and /home/ana/Desk", "the home ~ and <path>"},
      {"not /home/anabel/x", "not <path>"},
      // A share on another machine names the studio's server and its client as much as any folder.
      {"read \\\\studio-nas\\Clients\\Acme\\Stems\\Kick In.wav failed", "read <path> failed"},
      {"tried \"\\\\nas\\Jobs\\Old Songs\" twice", "tried \"<path>\" twice"},
      {"a \\\\ alone stays", "a \\\\ alone stays"},
      // A bracketed part of a file's name is part of it.
      {"see Title (Radio Edit).wav and (Final).aif now", "see Title <file> and <file> now"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.text), c.scrubbed) << c.text;
}

// Folder names of several words, and names with an apostrophe, go whole; the words after a path that ends in a
// file name or a comma, or that come before a path of their own, stay.
TEST(ScrubReportText, FolderNamesOfSeveralWordsAndApostrophesGoWhole) {
  const std::vector<Case> cases = {
      {"[/home/ana/Jobs/Nike Spot 30s/Stems/Kick In.wav]", "[<path>]"},
      {"Reading /home/ana/Music/Big Band Session 2024/Horns/tpt 1.wav failed", "Reading <path> failed"},
      {"/home/ana/Music/Client's Song/take 1.wav", "<path>"},
      {"copy D:\\Jobs\\Nike Spot 30s\\Stems\\Kick In.wav gone", "copy <path> gone"},
      {"can't read Bob's.wav now", "can't read <file> now"},
      {"tried \"C:\\Mixes\\Client's Songs\" twice", "tried \"<path>\" twice"},
      {"Reading ~/a/b and ~/c/d both", "Reading <path> and <path> both"},
      {"/srv/a/b could not be read, see /srv/log", "<path> could not be read, see <path>"},
      {"/srv/a/mix.wav was not read as the kick.wav was", "<path> was not read as the <file> was"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.text), c.scrubbed) << c.text;
}

// The file system's errors name their paths in square brackets and Vorn's own sentences name files in curly quotes:
// the whole name goes, whatever its last folder is called, and the marks stay.
TEST(ScrubReportText, BracketedAndCurlyQuotedNamesGoWhole) {
  const std::vector<Case> cases = {
      {"filesystem error: cannot open: No such file or directory [/srv/My Stems/Client Ana Lopez]",
       "filesystem error: cannot open: No such file or directory [<path>]"},
      {"cannot copy: File exists [/srv/Jane Doe/mix] [/srv/Jane Doe/mix 2]",
       "cannot copy: File exists [<path>] [<path>]"},
      {"status: Permission denied [/home/ana/Jane Doe Album]", "status: Permission denied [<path>]"},
      {"cannot open [C:\\Users\\Ana Lopez\\Music] now", "cannot open [<path>] now"},
      {"Couldn't read “/srv/Jane Doe/Takes”: Permission denied", "Couldn't read “<path>”: Permission denied"},
      {"“Client Ana Lopez/Final Mix.wav” isn't inside the folder.", "“<path>” isn't inside the folder."},
      {"“Ana Lopez - Final Mix.WAV” has gone since the scan.", "“<file>” has gone since the scan."},
      {"“Drums/Kick In.wav” couldn't go back to “Drums/Kick.wav”", "“<path>” couldn't go back to “<path>”"},
      {"see “/srv/Jane Doe/take 2.wav", "see “<path>"},
      // Names that are no file's, and brackets that hold no path, stay.
      {"There's already a folder called “Midnight Drive (sample project)” that Vorn didn't make.",
       "There's already a folder called “Midnight Drive (sample project)” that Vorn didn't make."},
      {"step [2 of 3] and “Drums”", "step [2 of 3] and “Drums”"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.text), c.scrubbed) << c.text;
}

// A path whose last folder's name has spaces, a relative path and a name in straight quotes go whole too: the words
// before the last space of such a name are the user's as much as the rest.
TEST(ScrubReportText, LastFoldersRelativePathsAndStraightQuotedNamesGoWhole) {
  const std::vector<Case> cases = {
      {"Couldn't access /media/ana/USB DRIVE: Permission denied", "Couldn't access <path> Permission denied"},
      {"Couldn't access /srv/Client Ana Lopez: it isn't there any more (moved, renamed, or its drive was "
       "disconnected).",
       "Couldn't access <path> it isn't there any more (moved, renamed, or its drive was disconnected)."},
      {"Couldn't access D:\\Jobs\\Ana Lopez Mixes: denied", "Couldn't access <path> denied"},
      {"/media/ana/USB DRIVE isn't a folder Vorn can open", "<path> isn't a folder Vorn can open"},
      {"/srv/Jane Doe/Old Take isn't a regular file, so Vorn doesn't read it.",
       "<path> isn't a regular file, so Vorn doesn't read it."},
      {"loading Music/Ana Lopez Album/01 Intro.wav failed", "loading <path> failed"},
      {"see Jobs/Jane Doe/Stems twice", "see <path> twice"},
      {"read Stems\\Kick In.wav, then", "read <path> then"},
      {"stem 'Ana Lopez - Final Mix.wav' clipped", "stem '<file>' clipped"},
      {"tried \"Jane's Final Mix.aif\" and 'Old Takes/Jane Doe' twice", "tried \"<file>\" and '<path>' twice"},
      // Words with a slash, a colon after words that follow a path, and quotes around other words stay.
      {"either/or, L/R and 60/30/15 cutdowns stay", "either/or, L/R and 60/30/15 cutdowns stay"},
      {"/srv/a/b could not be read, see: the log", "<path> could not be read, see: the log"},
      {"Ana's 'Make it pass' and Bob's take", "Ana's 'Make it pass' and Bob's take"},
      {"core/x.cpp:1", "core/x.cpp:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.text), c.scrubbed) << c.text;
}

// The program's own sentences, slashes and colons in them included, reach a report as they were written.
TEST(ScrubReportText, ProgramSentencesStay) {
  for (const char* sentence : {
           "ATSC A/85: -24 LKFS; 2 dB either side is the usual allowance, -2 dBTP ceiling.",
           "Check those parts in mono: flip polarity or fix the stereo widener/miking that puts left and right apart.",
           "Correct the code in Metadata: copy it again from the registration (PPL/RIAA for ISRC).",
           "Add 60/30/15 cutdowns to the versions when the brief asks: Vorn's own.",
           "Named as a left/right pair, same rate and exact same length.",
           "The update couldn't be downloaded. Check the internet connection and try again; nothing was changed.",
           "This file doesn't look like valid audio: its header says it has 0 channels: the file is probably damaged",
           "Pro Tools didn't let Vorn connect: no session. You can bring the tracks in with the AAF instead: File › "
           "Import › Session Data.",
           "There's already a folder called “Midnight Drive (sample project)” that Vorn didn't make.",
       }) {
    EXPECT_EQ(scrub(sentence), sentence);
  }
}

TEST(ScrubReportText, EveryExtensionTheProgramHandlesIsAFileName) {
  for (const char* name :
       {"a.wav",        "a.bwf",   "a.aifc",   "a.flac", "a.mp3",      "a.m4a",       "a.mp4",         "a.mov",
        "a.aac",        "a.ogg",   "a.opus",   "a.caf",  "a.w64",      "a.rf64",      "a.mid",         "a.als",
        "a.rpp",        "a.ptx",   "a.flp",    "a.cpr",  "a.song",     "a.aup3",      "a.bwproject",   "a.logicx",
        "a.dawproject", "a.aaf",   "a.fcpxml", "a.xml",  "a.vornspec", "a.vorncheck", "a.vornprofile", "a.zip",
        "a.json",       "a.jsonl", "a.pdf",    "a.csv",  "a.html",     "a.png",       "a.jpg",         "a.txt"}) {
    EXPECT_EQ(scrub(std::string("see ") + name + " now"), "see <file> now") << name;
  }
  EXPECT_EQ(scrub("version 1.2 and a.exe"), "version 1.2 and a.exe");
}

TEST(ScrubReportText, CutsToCharactersAfterReplacing) {
  const std::string long_text(700, 'x');
  EXPECT_EQ(scrub(long_text), std::string(600, 'x'));
  EXPECT_EQ(scrub("ééééé", 3), "ééé");
  EXPECT_EQ(scrub("see /a/b/c.wav", 7), "see <pa");
}

TEST(ScrubProblemText, KeepsLinesApartAndDropsBlankOnes) {
  EXPECT_EQ(scrub_problem_text("Screen: check\r\n\n  \nError: /srv/a/b.wav gone\n", 1500),
            "Screen: check\nError: <path> gone");
  EXPECT_EQ(scrub_problem_text(std::string(2000, 'y'), 1500), std::string(400, 'y'));
  std::string many;
  for (int i = 0; i < 10; ++i) many += std::string(300, 'z') + "\n";
  EXPECT_EQ(scrub_problem_text(many, 1500).size(), 1500u);
}

}  // namespace
}  // namespace vorn::crash
