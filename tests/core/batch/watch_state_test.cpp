/*
 * Pins down how a folder watch decides what to check, how it measures deliveries and how it
 * remembers them between looks. folder_fingerprint reduces a folder to a file count, a byte total
 * and a newest write time. plan_watch_tick compares such fingerprints with the WatchState of
 * earlier looks, updates that state in place and names what is ready or waiting; its caller then
 * records what was checked. write_watch_state and read_watch_state carry the state through a JSON
 * file, and a read gives the whole state or none. Planning tests pass the clock in as a number, so
 * nothing here sleeps.
 */
#include "core/batch/watch_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

using Deliveries = std::vector<std::pair<std::string, Fingerprint>>;
using Names = std::vector<std::string>;

// Fixed "now" in Unix seconds from which the times below are offset, so results don't depend on
// the real clock.
constexpr std::int64_t T = 1'700'000'000;

Fingerprint print(std::uint64_t files, std::uint64_t bytes, std::int64_t newest) { return {files, bytes, newest}; }

// Sets the last-write time of `path` itself, a link as the link.
void set_modified(const fs::path& path, std::int64_t unix_secs) {
  // utimensat takes the access time first and the modification time second; both get the same
  // whole second, with no nanoseconds.
  const struct timespec times[2] = {{unix_secs, 0}, {unix_secs, 0}};
  // Without AT_SYMLINK_NOFOLLOW, dating a link would date its target instead. A failed ASSERT
  // returns from this helper only, so the calling test is marked failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// One look of a watch: what it saw and what it should find ready and waiting; after it, the names remembered.
struct Look {
  std::int64_t now;
  // The order matters: ready and waiting are expected in this same order, not sorted.
  Deliveries deliveries;
  Names ready;
  Names waiting;
  // In the order of the state's map, which puts upper case before lower: a look at "b" then "A" is
  // remembered as "A", "b".
  Names remembered;
};

// A sequence of looks that share one state, so each look's expected result depends on the ones
// before it.
struct Watch {
  const char* what;
  // Seconds a delivery must keep still. The bound is inclusive: with 60, a change dated T + 50 is
  // waiting at T + 109 and ready at T + 110.
  std::int64_t settle;
  bool include_existing;
  std::vector<Look> looks;  // the first is the first look
};

// Each case walks up to the exact second where the answer flips. A recent write dates a change, so
// a file written at T + 20 and seen at T + 30 is ready at T + 80 with settle 60. A write too old
// to explain the change doesn't: "Kept times" shows T - 900 at T + 30 and waits until T + 60 with
// settle 30. A time ahead of the clock counts once the clock passes it: "Ahead", dated T + 40 and
// seen at T + 30, still waits at T + 69 and is ready at T + 70.
TEST(PlanWatchTick, ChecksEachDeliveryOnceItHasSettled) {
  // Quiet for 1000 seconds at T, longer than the 30 or 60 seconds used with it, so only being new,
  // already checked or under the huge settle keeps it from being ready.
  const Fingerprint old_album = print(2, 10, T - 1000);
  // Five seconds old at T, so with settle 60 it becomes ready at T + 55, not at T + 60.
  const Fingerprint fresh = print(1, 5, T - 5);
  const std::vector<Watch> watches{
      {"a first look without includeExisting takes what is there as checked, until it changes",
       60,
       false,
       {{T, {{"Old", old_album}, {"Fresh", fresh}}, {}, {}, {"Fresh", "Old"}},
        {T + 30, {{"Old", old_album}, {"Fresh", fresh}}, {}, {}, {"Fresh", "Old"}},
        {T + 60, {{"Old", print(2, 10, T + 50)}, {"Fresh", fresh}}, {}, {"Old"}, {"Fresh", "Old"}},
        {T + 109, {{"Old", print(2, 10, T + 50)}, {"Fresh", fresh}}, {}, {"Old"}, {"Fresh", "Old"}},
        {T + 110, {{"Old", print(2, 10, T + 50)}, {"Fresh", fresh}}, {"Old"}, {}, {"Fresh", "Old"}},
        {T + 500, {{"Old", print(2, 10, T + 50)}, {"Fresh", fresh}}, {}, {}, {"Fresh", "Old"}}}},
      {"a first look with includeExisting checks at once what has long settled",
       60,
       true,
       {{T, {{"Old", old_album}, {"Fresh", fresh}}, {"Old"}, {"Fresh"}, {"Fresh", "Old"}},
        {T + 54, {{"Old", old_album}, {"Fresh", fresh}}, {}, {"Fresh"}, {"Fresh", "Old"}},
        {T + 55, {{"Old", old_album}, {"Fresh", fresh}}, {"Fresh"}, {}, {"Fresh", "Old"}}}},
      {"a delivery that arrives after the first look waits settle seconds from the look that first sees it",
       60,
       false,
       {{T, {}, {}, {}, {}},
        {T + 30, {{"New", old_album}}, {}, {"New"}, {"New"}},
        {T + 89, {{"New", old_album}}, {}, {"New"}, {"New"}},
        {T + 90, {{"New", old_album}}, {"New"}, {}, {"New"}},
        {T + 200, {{"New", old_album}}, {}, {}, {"New"}}}},
      {"files only touched, same count and size, are a change",
       60,
       true,
       {{T, {{"A", old_album}}, {"A"}, {}, {"A"}},
        {T + 30, {{"A", print(2, 10, T + 20)}}, {}, {"A"}, {"A"}},
        {T + 79, {{"A", print(2, 10, T + 20)}}, {}, {"A"}, {"A"}},
        {T + 80, {{"A", print(2, 10, T + 20)}}, {"A"}, {}, {"A"}}}},
      {"a delivery still being copied waits until it stops changing",
       60,
       false,
       {{T, {{"A", print(1, 10, T - 100)}}, {}, {}, {"A"}},
        {T + 30, {{"A", print(2, 20, T + 25)}}, {}, {"A"}, {"A"}},
        {T + 100, {{"A", print(3, 30, T + 95)}}, {}, {"A"}, {"A"}},
        {T + 154, {{"A", print(3, 30, T + 95)}}, {}, {"A"}, {"A"}},
        {T + 155, {{"A", print(3, 30, T + 95)}}, {"A"}, {}, {"A"}}}},
      {"with looks as far apart as the settle time, a delivery is ready a settle after its last write, even when "
       "the clock's whole seconds put the next look a second short",
       30,
       false,
       {{T, {}, {}, {}, {}},
        {T + 30, {{"New", print(2, 10, T + 2)}}, {}, {"New"}, {"New"}},
        {T + 59, {{"New", print(2, 10, T + 2)}}, {"New"}, {}, {"New"}}}},
      {"a look asked for early finds a delivery ready once a settle has passed since its last write",
       30,
       false,
       {{T, {}, {}, {}, {}},
        {T + 30, {{"New", print(1, 5, T + 5)}}, {}, {"New"}, {"New"}},
        {T + 34, {{"New", print(1, 5, T + 5)}}, {}, {"New"}, {"New"}},
        {T + 35, {{"New", print(1, 5, T + 5)}}, {"New"}, {}, {"New"}}}},
      {"a change no newer write explains counts from the look that sees it",
       30,
       true,
       {{T,
         {{"Removed", print(2, 10, T - 1000)}, {"Kept times", print(1, 5, T - 1000)}},
         {"Removed", "Kept times"},
         {},
         {"Kept times", "Removed"}},
        {T + 30,
         {{"Removed", print(1, 5, T - 1000)}, {"Kept times", print(2, 10, T - 900)}},
         {},
         {"Removed", "Kept times"},
         {"Kept times", "Removed"}},
        {T + 59,
         {{"Removed", print(1, 5, T - 1000)}, {"Kept times", print(2, 10, T - 900)}},
         {},
         {"Removed", "Kept times"},
         {"Kept times", "Removed"}},
        {T + 60,
         {{"Removed", print(1, 5, T - 1000)}, {"Kept times", print(2, 10, T - 900)}},
         {"Removed", "Kept times"},
         {},
         {"Kept times", "Removed"}}}},
      {"a write ahead of the clock dates nothing: the change counts from the look",
       30,
       false,
       {{T, {}, {}, {}, {}},
        {T + 30, {{"Ahead", print(1, 5, T + 40)}}, {}, {"Ahead"}, {"Ahead"}},
        {T + 69, {{"Ahead", print(1, 5, T + 40)}}, {}, {"Ahead"}, {"Ahead"}},
        {T + 70, {{"Ahead", print(1, 5, T + 40)}}, {"Ahead"}, {}, {"Ahead"}}}},
      {"an empty delivery is neither ready nor waiting, but remembered",
       60,
       true,
       {{T, {{"Empty", print(0, 0, 0)}}, {}, {}, {"Empty"}},
        {T + 1000, {{"Empty", print(0, 0, 0)}}, {}, {}, {"Empty"}},
        {T + 1030, {{"Empty", print(1, 4, T + 1020)}}, {}, {"Empty"}, {"Empty"}}}},
      {"a delivery that goes away is forgotten and comes back as new",
       60,
       false,
       {{T, {{"A", old_album}, {"B", old_album}}, {}, {}, {"A", "B"}},
        {T + 30, {{"A", old_album}}, {}, {}, {"A"}},
        {T + 60, {{"A", old_album}, {"B", old_album}}, {}, {"B"}, {"A", "B"}},
        {T + 120, {{"A", old_album}, {"B", old_album}}, {"B"}, {}, {"A", "B"}}}},
      {"with settle 0 every unchecked delivery is ready on the look that sees it, in the look's order",
       0,
       true,
       {{T, {{"b", print(1, 1, T)}, {"A", print(1, 1, T - 10)}}, {"b", "A"}, {}, {"A", "b"}},
        {T + 1, {{"b", print(1, 1, T)}, {"A", print(2, 2, T + 1)}}, {"A"}, {}, {"A", "b"}}}},
      {"a file time far in the future counts as a change on the look that sees it",
       60,
       true,
       {{T, {{"F", print(1, 1, T + 500'000'000)}}, {}, {"F"}, {"F"}},
        {T + 59, {{"F", print(1, 1, T + 500'000'000)}}, {}, {"F"}, {"F"}},
        {T + 60, {{"F", print(1, 1, T + 500'000'000)}}, {"F"}, {}, {"F"}}}},
      {"a delivery that arrives with a file time in the future settles from the look that first sees it",
       60,
       false,
       {{T, {}, {}, {}, {}},
        {T + 30, {{"F", print(1, 1, T + 500)}}, {}, {"F"}, {"F"}},
        {T + 89, {{"F", print(1, 1, T + 500)}}, {}, {"F"}, {"F"}},
        {T + 90, {{"F", print(1, 1, T + 500)}}, {"F"}, {}, {"F"}}}},
      {"with settle 0 a file time in the future is ready on the look that sees it",
       0,
       true,
       {{T, {{"F", print(1, 1, T + 10)}}, {"F"}, {}, {"F"}}}},
      {"a settle longer than the clock's whole range keeps every delivery waiting",
       std::numeric_limits<std::int64_t>::max(),
       true,
       {{T, {{"A", old_album}}, {}, {"A"}, {"A"}}, {T + 1'000'000, {{"A", old_album}}, {}, {"A"}, {"A"}}}},
  };
  for (const auto& watch : watches) {
    // One state per watch, carried through all its looks; a fresh one for each look would make
    // every delivery seem new.
    WatchState state;
    for (std::size_t i = 0; i < watch.looks.size(); ++i) {
      const Look& look = watch.looks[i];
      // Only the look at index 0 is passed as the first. includeExisting is passed every time, yet
      // later looks with it off still report new and changed deliveries, so it matters just on the
      // first.
      const WatchPlan plan =
          plan_watch_tick(state, look.deliveries, look.now, watch.settle, i == 0, watch.include_existing);
      // EXPECT rather than ASSERT, so one wrong look doesn't hide the results of the later ones;
      // the watch's text and the look's index tell which row failed.
      EXPECT_EQ(plan.ready, look.ready) << watch.what << ", look " << i;
      EXPECT_EQ(plan.waiting, look.waiting) << watch.what << ", look " << i;
      Names remembered;
      // Names are read from the state after the plan, which shows that plan_watch_tick itself adds
      // newcomers and drops deliveries missing from the look.
      for (const auto& [name, seen] : state.seen) remembered.push_back(name);
      EXPECT_EQ(remembered, look.remembered) << watch.what << ", look " << i;
      // As the watch does once it has checked them.
      for (const auto& name : plan.ready) state.seen.at(name).checked = state.seen.at(name).fingerprint;
    }
  }
}

// Looks inside the state rather than at the plan: each Seen holds the fingerprint, the time of the
// last change and the fingerprint last checked, in that order.
TEST(PlanWatchTick, RemembersWhenEachDeliveryChangedAndWhatWasTakenAsChecked) {
  // Three kinds of newest time for a look at T: well in the past, 50 seconds ahead, and the 0 of a
  // delivery without files.
  const Deliveries first{{"Old", print(2, 10, T - 1000)}, {"Future", print(1, 1, T + 50)}, {"Empty", print(0, 0, 0)}};
  WatchState baseline;
  // First look without includeExisting, so each delivery's checked fingerprint is filled in at
  // once although nothing was checked.
  plan_watch_tick(baseline, first, T, 60, true, false);
  // On a first look the newest file's time stands for the last change, unless it lies ahead.
  EXPECT_EQ(baseline.seen.at("Old"), (Seen{print(2, 10, T - 1000), T - 1000, print(2, 10, T - 1000)}));
  // The change is dated T, the look itself, while the fingerprint keeps the file's own T + 50;
  // altering the fingerprint would make the next look see a change.
  EXPECT_EQ(baseline.seen.at("Future"), (Seen{print(1, 1, T + 50), T, print(1, 1, T + 50)}));
  // An empty delivery is recorded as checked with a zero fingerprint, which differs from nullopt:
  // files added later no longer match it and so count as a change.
  EXPECT_EQ(baseline.seen.at("Empty"), (Seen{print(0, 0, 0), 0, print(0, 0, 0)}));

  // The same look with includeExisting leaves checked unset, even for "Old", which has long
  // settled. Planning doesn't mark a delivery as checked; that is left to the caller.
  WatchState everything;
  plan_watch_tick(everything, first, T, 60, true, true);
  EXPECT_EQ(everything.seen.at("Old").checked, std::nullopt);

  // Later a change is dated by the newer write that made it; a new delivery with old files changed just now; a
  // change keeps what was checked.
  const Deliveries later{
      {"Old", print(3, 12, T + 20)}, {"Late", print(1, 1, T - 1000)}, {"Written", print(1, 1, T + 25)}};
  // This look leaves out "Future" and "Empty" and brings in "Late" and "Written", so it covers
  // forgetting and arriving as well as changing.
  plan_watch_tick(baseline, later, T + 30, 60, false, false);
  // The checked fingerprint stays at 2 files and 10 bytes while the current one moves to 3 and 12;
  // that difference is what marks the delivery as needing another check.
  EXPECT_EQ(baseline.seen.at("Old"), (Seen{print(3, 12, T + 20), T + 20, print(2, 10, T - 1000)}));
  // The file's time of T - 1000 can't date an arrival seen only now, so the look's T + 30 is used.
  // Otherwise a copy that keeps old file times would seem settled the moment it appears.
  EXPECT_EQ(baseline.seen.at("Late"), (Seen{print(1, 1, T - 1000), T + 30, std::nullopt}));
  EXPECT_EQ(baseline.seen.at("Written"), (Seen{print(1, 1, T + 25), T + 25, std::nullopt}));
  // Old, Late and Written remain; an entry kept for a delivery that has gone would make this 4 or
  // 5.
  EXPECT_EQ(baseline.seen.size(), 3u);
}

TEST(FolderFingerprint, CountsEveryFileAtAnyDepthButNoLinkOrFolder) {
  const test::TempDir dir;
  const fs::path delivery = dir / "Album";
  test::write_file(delivery / "01 Intro.wav", std::string(10, 'a'));
  test::write_file(delivery / "Stems" / "Bass.wav", std::string(20, 'b'));
  test::write_file(delivery / "Stems" / "Deeper" / "Keys.wav", std::string(5, 'c'));
  test::write_file(delivery / ".DS_Store", "xyz");
  // Hidden files and a check receipt count like any other file, so adding or touching one changes
  // the fingerprint.
  test::write_file(delivery / "Vorn check receipt.vorncheck", std::string(7, 'r'));
  fs::create_directories(delivery / "Empty");
  // At 1000 bytes, this file would stand out in the byte total if the folder link below were
  // followed.
  test::write_file(dir / "Outside" / "Big.wav", std::string(1000, 'o'));
  fs::create_symlink(delivery / "01 Intro.wav", delivery / "Intro link.wav");
  fs::create_directory_symlink(dir / "Outside", delivery / "Outside link");

  // Times are set once all files are written, since writing a file would reset its time. The
  // newest counted one, T - 100, lies a folder down, so a scan of the top level alone would give T
  // - 300.
  set_modified(delivery / "01 Intro.wav", T - 300);
  set_modified(delivery / "Stems" / "Bass.wav", T - 100);
  set_modified(delivery / "Stems" / "Deeper" / "Keys.wav", T - 200);
  set_modified(delivery / ".DS_Store", T - 400);
  set_modified(delivery / "Vorn check receipt.vorncheck", T - 500);
  // Newer than anything counted: if a link or what it points to were counted, these would show.
  set_modified(dir / "Outside" / "Big.wav", T + 900);
  set_modified(delivery / "Intro link.wav", T + 800);
  set_modified(delivery / "Outside link", T + 700);
  set_modified(delivery / "Empty", T + 600);

  // Five files of 10, 20, 5, 3 and 7 bytes make 45. The two links and the folder "Empty" add
  // nothing, not even their later times.
  EXPECT_EQ(folder_fingerprint(delivery), print(5, 45, T - 100));
}

// A missing folder gives the same zeros as an empty one, so a caller can't tell them apart by
// fingerprint.
TEST(FolderFingerprint, GivesNothingForAnEmptyOrMissingFolderAndNoTimeBefore1970) {
  const test::TempDir dir;
  fs::create_directories(dir / "Empty" / "Sub");
  EXPECT_EQ(folder_fingerprint(dir / "Empty"), print(0, 0, 0));
  EXPECT_EQ(folder_fingerprint(dir / "Missing"), print(0, 0, 0));
  test::write_file(dir / "Old" / "take.wav", "1234");
  // One day before 1970. The newest time is held at 0, and the file count of 1 still sets this
  // folder apart from an empty one.
  set_modified(dir / "Old" / "take.wav", -86'400);
  EXPECT_EQ(folder_fingerprint(dir / "Old"), print(1, 4, 0));
}

// A state as a watch of `root` keeps it: one delivery checked, one never checked.
WatchState kept_state(const fs::path& root) {
  WatchState state;
  state.root = root;
  state.seen["album"] = Seen{print(3, 1200, T), T + 100, print(3, 1200, T)};
  // Covers the edge values: a negative change time and no checked fingerprint. "Zed" is also added
  // after "album" but sorts before it, so the written order shows the map's order.
  state.seen["Zed"] = Seen{print(1, 5, 0), -20, std::nullopt};
  return state;
}

TEST(WriteWatchState, WritesIndentedJsonThatReadsBackTheSame) {
  const test::TempDir dir;
  const WatchState state = kept_state(dir / "Watch");
  ASSERT_TRUE(write_watch_state(dir.path(), state));
  // The state file is the sole entry left, so no temporary file stays behind after a successful
  // write.
  EXPECT_EQ(test::tree_of(dir.path()), (std::set<std::string>{".vorn-watch.json"}));
  // The exact text is fixed, down to the missing line break at the end. The root goes in
  // unescaped, which holds as long as the temporary path has no quote or backslash.
  EXPECT_EQ(test::slurp(dir / ".vorn-watch.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"root\": \"" +
                (dir / "Watch").string() +
                "\",\n"
                "  \"seen\": {\n"
                "    \"Zed\": {\n"
                "      \"fingerprint\": {\n"
                "        \"files\": 1,\n"
                "        \"bytes\": 5,\n"
                "        \"newest\": 0\n"
                "      },\n"
                "      \"changedUnix\": -20,\n"
                "      \"checked\": null\n"
                "    },\n"
                "    \"album\": {\n"
                "      \"fingerprint\": {\n"
                "        \"files\": 3,\n"
                "        \"bytes\": 1200,\n"
                "        \"newest\": 1700000000\n"
                "      },\n"
                "      \"changedUnix\": 1700000100,\n"
                "      \"checked\": {\n"
                "        \"files\": 3,\n"
                "        \"bytes\": 1200,\n"
                "        \"newest\": 1700000000\n"
                "      }\n"
                "    }\n"
                "  }\n"
                "}");
  EXPECT_EQ(read_watch_state(dir.path()), state);

  // A second write into the same folder replaces the longer first text completely. The version is
  // written as the state holds it, and an empty map stays on one line.
  WatchState empty;
  empty.version = 7;
  empty.root = "/Watch";
  ASSERT_TRUE(write_watch_state(dir.path(), empty));
  EXPECT_EQ(test::slurp(dir / ".vorn-watch.json"), "{\n  \"version\": 7,\n  \"root\": \"/Watch\",\n  \"seen\": {}\n}");
}

TEST(WriteWatchState, FailsWithoutWritingForARootThatIsNoText) {
  const test::TempDir dir;
  // The byte 0xFF never occurs in valid UTF-8, so this root can't be put into JSON text.
  auto written = write_watch_state(dir.path(), kept_state("/Watch/\xff"));
  ASSERT_FALSE(written);
  EXPECT_EQ(core_error_message(written.error()), "Internal error: path contains invalid UTF-8 characters");
  // An empty folder shows that the failure left neither a state file nor a temporary one.
  EXPECT_TRUE(test::tree_of(dir.path()).empty());
}

TEST(WriteWatchState, AFailedWriteNamesTheTemporaryFile) {
  const test::TempDir dir;
  // The write doesn't create a missing folder; it fails with an Io error.
  auto written = write_watch_state(dir / "Missing", kept_state("/Watch"));
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  // Must stop the test here on null, because the lines below read through the pointer.
  ASSERT_NE(io, nullptr) << core_error_message(written.error());
  EXPECT_EQ(io->path.parent_path(), dir / "Missing");
  const std::string staged = io->path.filename().string();
  // The temporary name is a dot, the state file's own name, a dash, a part that isn't checked
  // here, and the ending. It sits in the folder of the final file.
  EXPECT_TRUE(staged.starts_with("..vorn-watch.json-") && staged.ends_with(".vorn-partial")) << staged;
}

// JSON for print(files, 5, 0), so with 1 it matches the fingerprint in the states that one()
// builds.
std::string fingerprint_text(std::uint64_t files) {
  return "{\"files\": " + std::to_string(files) + ", \"bytes\": 5, \"newest\": 0}";
}

TEST(ReadWatchState, ReadsWhatAnyVersionWroteAndRefusesTheWholeStateOnAnyError) {
  const std::string fp = fingerprint_text(1);
  // The state that accepted texts must give; just the version and the checked fingerprint vary
  // between them.
  const auto one = [](std::uint32_t version, std::optional<Fingerprint> checked) {
    WatchState state;
    state.version = version;
    state.root = "/Watch";
    state.seen["A"] = Seen{print(1, 5, 0), -20, checked};
    return state;
  };
  struct Case {
    std::string text;
    // nullopt means the text must be refused as a whole, with no partly filled state.
    std::optional<WatchState> state;
  };
  // Accepted texts come first, then refused ones. "checked" may be absent or null, but other known
  // keys are required. A known key given twice is refused, while a delivery name given twice is
  // not. Number limits are met from both sides: version 4294967295 fits 32 unsigned bits and
  // 4294967296 doesn't, and changedUnix 9223372036854775808 is one past the signed 64-bit maximum.
  // After the closing brace, white space is fine and anything else refuses the state.
  const std::vector<Case> cases{
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp +
           ", \"changedUnix\": -20, \"checked\": " + fp + "}}}",
       one(1, print(1, 5, 0))},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp + ", \"changedUnix\": -20}}}",
       one(1, std::nullopt)},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp +
           ", \"changedUnix\": -20, \"checked\": null}}}",
       one(1, std::nullopt)},
      {"{\"version\": 7, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp +
           ", \"changedUnix\": -20}}}\n  \n",
       one(7, std::nullopt)},
      // Keys in any order, unknown ones skipped whatever they hold.
      {"{\"seen\": {\"A\": {\"note\": [1, {\"x\": null}], \"changedUnix\": -20, \"fingerprint\": {\"newest\": 0, "
       "\"extra\": true, \"bytes\": 5, \"files\": 1}}}, \"kind\": \"watch\", \"root\": \"/Watch\", \"version\": 1}",
       one(1, std::nullopt)},
      // A delivery named twice keeps its later entry.
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fingerprint_text(9) +
           ", \"changedUnix\": 3}, \"A\": {\"fingerprint\": " + fp + ", \"changedUnix\": -20}}}",
       one(1, std::nullopt)},
      // The array forms, values in key order.
      {"[1, \"/Watch\", {\"A\": [[1, 5, 0], -20, null]}]", one(1, std::nullopt)},
      {"[4294967295, \"/Watch\", {\"A\": [" + fp + ", -20, [1, 5, 0]]}]", one(4294967295u, print(1, 5, 0))},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {}} x", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {}}{}", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": {\"files\": -1, \"bytes\": 5, "
       "\"newest\": 0}, \"changedUnix\": -20}}}",
       std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp +
           ", \"changedUnix\": -20, \"changedUnix\": 5}}}",
       std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": {\"files\": 1, \"files\": 1, "
       "\"bytes\": 5, \"newest\": 0}, \"changedUnix\": -20}}}",
       std::nullopt},
      {"{\"version\": 1, \"version\": 1, \"root\": \"/Watch\", \"seen\": {}}", std::nullopt},
      {"{\"version\": -1, \"root\": \"/Watch\", \"seen\": {}}", std::nullopt},
      {"{\"version\": 4294967296, \"root\": \"/Watch\", \"seen\": {}}", std::nullopt},
      {"{\"version\": 1.5, \"root\": \"/Watch\", \"seen\": {}}", std::nullopt},
      {"{\"root\": \"/Watch\", \"seen\": {}}", std::nullopt},
      {"{\"version\": 1, \"seen\": {}}", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\"}", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp + "}}}", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"changedUnix\": 1}}}", std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": {\"files\": 1, \"bytes\": 5}, "
       "\"changedUnix\": 1}}}",
       std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": {\"A\": {\"fingerprint\": " + fp +
           ", \"changedUnix\": 9223372036854775808}}}",
       std::nullopt},
      {"{\"version\": 1, \"root\": \"/Watch\", \"seen\": []}", std::nullopt},
      {"{\"version\": 1, \"root\": 5, \"seen\": {}}", std::nullopt},
      {"[1, \"/Watch\"]", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    // A folder for each case, so no text is read from an earlier case's file.
    const test::TempDir dir;
    dir.write(".vorn-watch.json", c.text);
    EXPECT_EQ(read_watch_state(dir.path()), c.state) << c.text;
  }
}

TEST(ReadWatchState, GivesNoStateForAFileThatIsMissingUnreadableOrTooLarge) {
  const test::TempDir dir;
  EXPECT_EQ(read_watch_state(dir.path()), std::nullopt);
  EXPECT_EQ(read_watch_state(dir / "Missing"), std::nullopt);
  // A folder stands where the state file should be, so the path exists but can't be read as a
  // file.
  fs::create_directories(dir / "Folder" / ".vorn-watch.json");
  EXPECT_EQ(read_watch_state(dir / "Folder"), std::nullopt);

  // White space may follow the state; past 256 MiB the file isn't read at all (a sparse file: no room is taken).
  const std::string state = "{\"version\": 1, \"root\": \"/Watch\", \"seen\": {}}";
  // The padded text must still be read, which shows that trailing white space alone is no reason
  // to refuse.
  test::write_file(dir / "Small" / ".vorn-watch.json", state + std::string(1000, ' '));
  EXPECT_NE(read_watch_state(dir / "Small"), std::nullopt);
  test::write_file(dir / "Large" / ".vorn-watch.json", state);
  // One byte past 256 MiB, the smallest size that goes over the limit.
  fs::resize_file(dir / "Large" / ".vorn-watch.json", 256ull * 1024 * 1024 + 1);
  EXPECT_EQ(read_watch_state(dir / "Large"), std::nullopt);
}

// An intake folder that is never emptied: the state of forty thousand deliveries with long names is past 16 MiB,
// and must read back, or every tick would take the folder as a first look and pass new deliveries unchecked.
TEST(ReadWatchState, ReadsBackTheStateOfAVeryFullWatchFolder) {
  const test::TempDir dir;
  WatchState state;
  state.root = dir / "Watch";
  for (int i = 0; i < 40'000; ++i) {
    // The zero-padded number keeps names distinct and 306 bytes long. An entry takes about 559
    // bytes as indented JSON, so 40,000 come to roughly 22 million, past the 16,777,216 of 16 MiB.
    state.seen[fmt::format("{:05} {}", i, std::string(300, 'x'))] = Seen{print(3, 1200, T), T + 100, print(3, 1200, T)};
  }
  ASSERT_TRUE(write_watch_state(dir.path(), state));
  // Guards the test itself: if the written form became more compact, the state could drop below 16
  // MiB and the read would no longer prove anything about large files.
  ASSERT_GT(fs::file_size(dir / ".vorn-watch.json"), 16u * 1024 * 1024);
  EXPECT_EQ(read_watch_state(dir.path()), state);
}

}  // namespace
}  // namespace vorn::delivery
