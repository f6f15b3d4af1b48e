// The three files a cutdown folder documents itself with: the edit list as a spreadsheet reads it, the run record
// with its sorted keys and the SHA-256 fingerprints a receipt takes, and the build record that grows by a receipt.

#include "core/cutdown_delivery/edit_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/os/process.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;

structure::StructureMap map_of_bars(int bars) {
  structure::StructureMap map;
  for (int i = 0; i <= bars; ++i) map.bars.push_back(2.0 * i + 0.5);
  return map;
}

// Segments are pairs of bar-line indexes counted from zero with the end left out: {4, 12} is eight
// bars, or 16 s on the map above. The length is fixed at 30 s whatever the bars add up to, so a
// case whose bars run longer has to set its own length to keep its last run whole.
edits::MadeCutdown made_of(std::vector<std::pair<std::uint64_t, std::uint64_t>> segments) {
  edits::MadeCutdown made;
  made.length = 30;
  made.candidate = cutdown::Candidate{};
  made.candidate->segments = std::move(segments);
  made.candidate->kind = "intro, chorus, ending";
  return made;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before a caller reads or hashes the file.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(EditRecord, KeepsTheBarsAndTrackTimesOfEachRunClampedToTheLastBarLine) {
  const auto map = map_of_bars(40);
  auto bars_of_32 = made_of({{4, 12}, {28, 36}});
  // Two runs of eight 2 s bars come to 32 s. At the default 30 s the last run would end 2 s early,
  // at 70.5 instead of 72.5.
  bars_of_32.length = 32;
  const auto two = edit_record_of(bars_of_32, {"Song 32.wav"}, map);
  // The text counts bars from one and includes the last one, so the indexes {4, 12} read as 5-12.
  EXPECT_EQ(two.bars, "5-12, 29-36");
  EXPECT_EQ(two.joins, 1u);
  ASSERT_EQ(two.times.size(), 2u);
  EXPECT_DOUBLE_EQ(two.times[0].start_secs, 8.5);
  EXPECT_DOUBLE_EQ(two.times[1].end_secs, 72.5);

  const auto past = edit_record_of(made_of({{30, 45}}), {}, map);
  EXPECT_EQ(past.joins, 0u);
  EXPECT_DOUBLE_EQ(past.times[0].end_secs, 80.5);  // the last bar line, not past it
}

// The times say what the file plays: the pickup heard before the first bar line, and a last stretch that ends
// where the file's length does, not at the bar line past it.
TEST(EditRecord, TrackTimesIncludeThePickupAndEndWhereTheFileEnds) {
  const auto map = map_of_bars(60);
  auto made = made_of({{40, 56}});  // 32 s of bars, the song's own ending
  made.length = 30;
  made.candidate->pickup = 0.5;
  const auto one = edit_record_of(made, {}, map);
  ASSERT_EQ(one.times.size(), 1u);
  EXPECT_DOUBLE_EQ(one.times[0].start_secs, 80.0);
  EXPECT_DOUBLE_EQ(one.times[0].end_secs, 110.0);

  // The first run uses 8 of the 30 s, which leaves 22 s for the second: 80.5 + 22 gives 102.5, not
  // the 112.5 s of its closing bar line.
  auto joined = made_of({{4, 8}, {40, 56}});  // 8 s then 32 s of bars into a 30 s file
  joined.length = 30;
  const auto two = edit_record_of(joined, {}, map);
  ASSERT_EQ(two.times.size(), 2u);
  EXPECT_DOUBLE_EQ(two.times[0].start_secs, 8.5);
  EXPECT_DOUBLE_EQ(two.times[0].end_secs, 16.5);
  EXPECT_DOUBLE_EQ(two.times[1].start_secs, 80.5);
  EXPECT_DOUBLE_EQ(two.times[1].end_secs, 102.5);
}

TEST(EditRecord, JoinsPassOnlyWhenEveryJoinAndEveryMadeMixPasses) {
  struct Case {
    const char* what;
    cutdown::JoinCheck join;
    // A failing mix counts only if it was made: the last two cases differ in this field alone and
    // have opposite results.
    bool mix_made;
    bool mix_ok;
    bool passes;
  };
  const cutdown::JoinCheck good{.level_ok = true, .tone_ok = true};
  const std::vector<Case> cases = {
      {"all good", good, true, true, true},
      {"a click", {.clicks = true, .level_ok = true, .tone_ok = true}, true, true, false},
      {"a level step", {.level_ok = false, .tone_ok = true}, true, true, false},
      {"a tone change", {.level_ok = true, .tone_ok = false}, true, true, false},
      {"a lead cut off", {.level_ok = true, .tone_ok = true, .lead_sounding = true}, true, true, false},
      {"a made mix failing", good, true, false, false},
      {"an unmade mix failing", good, false, false, true},
  };
  for (const auto& c : cases) {
    auto made = made_of({{0, 8}, {16, 24}});
    // Two runs meet at one join, so one check covers the whole edit.
    made.joins = {c.join};
    made.mix_types = {{"instrumental", edits::MixCheck{.made = c.mix_made, .joins_ok = c.mix_ok}}};
    EXPECT_EQ(edit_record_of(made, {}, map_of_bars(30)).joins_ok, c.passes) << c.what;
  }
}

TEST(EditRecord, HeardJoinsAreNumberedFromOne) {
  // Four runs give three joins. The flags false, true, true below therefore become joins 2 and 3.
  auto made = made_of({{0, 4}, {8, 12}, {16, 20}, {24, 28}});
  made.judge = edits::JoinReport{.joins = {{.heard = false}, {.heard = true}, {.heard = true}}};
  made.final_hit = cutdown::FinalHit{.intact = false};
  const auto record = edit_record_of(made, {}, map_of_bars(30));
  EXPECT_EQ(record.heard, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_FALSE(record.final_hit_intact);
  // An edit that carries no final hit at all is recorded as having it intact.
  EXPECT_TRUE(edit_record_of(made_of({{0, 4}}), {}, map_of_bars(8)).final_hit_intact);
}

TEST(EditList, QuotesTextCellsNamesFilesAsTheyStandAndListsRefusalsLast) {
  // The File cell names a delivered file, so a name a spreadsheet would take for a formula stays the file's name.
  delivery::EditRecord edit{.length_secs = 12.5,
                            .files = {"Say \"Hi\" 12.5s.wav", "=HYPERLINK(1) Instrumental.wav"},
                            .bars = "1-8",
                            .times = {{12.3456, 40.0}},
                            .kind = "verse, chorus",
                            .joins = 0,
                            .joins_ok = true,
                            .fixes = {"wider crossfade", "no tail"},
                            .final_hit_intact = false};
  // Rows are written per delivered file: the edit with two files fills two rows, and this copy
  // without files adds none to the expected text.
  delivery::EditRecord no_files = edit;
  no_files.files.clear();
  const std::vector<Refusal> refused = {{60, "No 60 s cutdown."}};
  const std::string text = edit_list_text(std::vector{edit, no_files}, refused);
  // Quotes inside a cell are doubled, times are rounded to two decimals (12.3456 becomes 12.35)
  // and fixes are joined with a semicolon. A refusal keeps all nine columns, with its sentence
  // under Edit and the others after the length left empty.
  EXPECT_EQ(text,
            "Length (s),File,Bars kept,Track time kept (s),Edit,Joins,Joins pass,Fixes,Final hit untouched\n"
            "12.5,\"Say \"\"Hi\"\" 12.5s.wav\",\"1-8\",\"12.35-40.00\",\"verse, chorus\",0,yes,"
            "\"wider crossfade; no tail\",no\n"
            "12.5,\"=HYPERLINK(1) Instrumental.wav\",\"1-8\",\"12.35-40.00\",\"verse, chorus\",0,yes,"
            "\"wider crossfade; no tail\",no\n"
            "60,,,,\"No 60 s cutdown.\",,,,\n");
}

TEST(RunRecord, SortsEveryKeyAndWritesAButtonBarOnlyWhenThereIsOne) {
  auto button = made_of({{0, 8}});
  button.candidate->button = 0.5;
  // The largest 64-bit value shows whether the number is written as an integer: a double can't
  // hold it and would round it up by one.
  button.candidate->button_bar = std::numeric_limits<std::uint64_t>::max();
  auto plain = made_of({{0, 8}});
  const auto record = edit_record_of(button, {"Song 30.wav"}, map_of_bars(10));
  const std::vector<delivery::HashedFile> prints = {{"Song 30.wav", 4, std::string(64, 'a')}};
  const auto text = run_record_text("Song ", std::vector{record}, std::vector{button, plain},
                                    std::vector<Refusal>{{400, "too long"}}, prints);
  ASSERT_TRUE(text) << core_error_message(text.error());
  // Looked for in the raw text, since parsing would discard the indentation and the order of the
  // keys.
  EXPECT_NE(text->find("\"button\": 0.5,\n        \"button_bar\": 18446744073709551615,"), std::string::npos) << *text;
  EXPECT_EQ(text->back(), '}');

  const auto value = nlohmann::json::parse(*text);
  std::vector<std::string> top;
  for (const auto& [key, _] : value.items()) top.push_back(key);
  // nlohmann::json walks an object's keys in sorted order, so this list has to be alphabetical; it
  // settles which keys are present.
  EXPECT_EQ(top, (std::vector<std::string>{"edits", "fingerprints", "made", "refused", "track"}));
  EXPECT_EQ(value["track"], "Song ");
  EXPECT_EQ(value["edits"][0].size(), 9u);  // no `heard`, no `facts` when empty
  EXPECT_EQ(value["refused"][0], (nlohmann::json{{"length", 400.0}, {"why", "too long"}}));
  // The second made edit is the plain one, which has no button.
  EXPECT_FALSE(value["made"][1]["candidate"].contains("button_bar"));
  EXPECT_EQ(value["fingerprints"][0]["sha256"], std::string(64, 'a'));
}

TEST(CutdownFingerprints, AgreeWithSha256sumAndLeaveTheSideFolderOut) {
  if (!os::system_command("sha256sum")) GTEST_SKIP() << "sha256sum (coreutils) is not installed";
  const test::TempDir dir;
  const std::vector<std::string> files = {"Song 30.wav", "Stems/Song 30/Bass.wav", "Cutdowns edit list.csv",
                                          ".vorn/Vorn Cutdowns.json"};
  // The files are 7, 1007, 2007 and 3007 bytes long, so no two share a digest and a mix-up between
  // paths would show.
  for (std::size_t i = 0; i < files.size(); ++i) write_file(dir.path() / files[i], std::string(1000 * i + 7, 'x'));
  std::vector<std::string> args;
  // Stops before the last name, the one in the side folder, which the fingerprints must leave out
  // too.
  for (std::size_t i = 0; i + 1 < files.size(); ++i) args.push_back((dir.path() / files[i]).string());
  std::map<std::string, std::string> theirs;
  std::istringstream lines(test::tool_output("sha256sum", args));
  // Only the digest is read up to white space; the path takes the rest of the line, because these
  // names contain spaces.
  for (std::string digest, path; lines >> digest && std::getline(lines >> std::ws, path);) {
    // Keyed by the path relative to the folder, with forward slashes, the form the fingerprints
    // use.
    theirs[fs::relative(path, dir.path()).generic_string()] = digest;
  }
  const std::atomic<bool> cancel{false};
  const auto prints = cutdown_fingerprints(dir.path(), files, cancel);
  ASSERT_TRUE(prints) << core_error_message(prints.error());
  ASSERT_EQ(prints->size(), 3u);
  // `at` throws for a path sha256sum was not given, so an unexpected file fails the test as well
  // as a wrong digest.
  for (const auto& file : *prints) EXPECT_EQ(file.sha256, theirs.at(file.path)) << file.path;
  EXPECT_EQ(prints->front().path, "Cutdowns edit list.csv");  // sorted, as a receipt lists them
}

TEST(BuildRecord, GrowsByTheFilesInsideTheFolderAndStaysAsItWasWhenOneIsMissing) {
  const test::TempDir dir;
  const fs::path folder = dir.path() / "Song Cutdowns";
  write_file(folder / "Song 30.wav", "audio");
  fs::create_directories(folder / ".vorn");
  structure::TrackStems track;
  // The stem is never created on disk; its parent folder is what the record gives back as the
  // source.
  track.stems.push_back({.path = dir.path() / "Song" / "Bass.wav", .name = "Bass"});
  ASSERT_TRUE(write_cutdown_build_record(folder, std::vector<std::string>{"Song 30.wav"}, track, 44100,
                                         audio::SampleFormat::I16));
  write_file(folder / "Vorn check receipt.vorncheck", "{}");
  write_file(dir.path() / "Elsewhere.txt", "not ours");
  // The file outside the folder is passed over without failing the call, so the record grows from
  // one file to two, not three.
  ASSERT_TRUE(add_files_to_build_record(
      folder, std::vector<fs::path>{folder / "Vorn check receipt.vorncheck", dir.path() / "Elsewhere.txt"}));
  const auto before = os::read_whole_file(folder / ".vorn/build.json", 1 << 20);
  ASSERT_TRUE(before);
  const auto record = session::read_build_record(*before);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->files.size(), 2u);
  EXPECT_EQ(record->files[1].path, "Vorn check receipt.vorncheck");
  EXPECT_EQ(record->daw, daw::Daw::Other);
  EXPECT_EQ(record->source, dir.path() / "Song");

  // A path inside the folder with no file behind it fails the call, unlike one outside it. The
  // record must then match the earlier copy byte for byte.
  EXPECT_FALSE(add_files_to_build_record(folder, std::vector<fs::path>{folder / "Gone.txt"}));
  const auto after = os::read_whole_file(folder / ".vorn/build.json", 1 << 20);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace vorn::cutdown_delivery
