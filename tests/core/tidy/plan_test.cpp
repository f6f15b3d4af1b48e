/*
 * Checks how tidy_plan turns scanned files and a request into moves, counts and notes. The planner
 * tests put real files in a StemFolder, name them by asset id in a TidyRequest and compare the
 * result with exact targets, since the planner also looks at what is on disk. Files have to be
 * added before plan_of is called, because it takes the folder's asset list at that moment. One
 * test goes on to tidy_run, to show that the plan can be carried out. The last test covers
 * rel_path_text, which needs no folder.
 */
#include "core/tidy/plan.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/tidy/run.hpp"
#include "tests/support/stem_folder.hpp"

namespace vorn::tidy {
namespace {

namespace fs = std::filesystem;
using test::StemFolder;

// Only the file's id goes into the track, so the planner has to find the file again in the scan.
// By default the track has no known group and no partner.
lexicon::BuildTrack track(const scan::Asset& file, std::string name,
                          lexicon::TrackGroup group = lexicon::TrackGroup::Unknown,
                          std::optional<std::string> pair = std::nullopt) {
  return lexicon::BuildTrack{file.id, std::move(name), group, std::move(pair)};
}

// A failed plan is reported with its message and then replaced by an empty one, so the caller's
// own checks still run. EXPECT is needed because ASSERT can't be used in a function that returns a
// value.
TidyPlan plan_of(const StemFolder& folder, const TidyRequest& request) {
  auto plan = tidy_plan(folder.root(), request, folder.assets());
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : core_error_message(plan.error()));
  return plan.value_or(TidyPlan{});
}

// Keeps the order of the moves, so the tests check the order of the plan as well as its names.
std::vector<std::string> targets(const TidyPlan& plan) {
  std::vector<std::string> out;
  for (const auto& move : plan.moves) out.push_back(move.to);
  return out;
}

TEST(TidyPlan, NumbersHaveTwoDigitsBelowAHundredTracksAndThreeFrom) {
  // The width follows the number of tracks in the request: with 99 the first is "01", with 100 it
  // is "001". The last file shows that the larger number fits the same width.
  for (const std::size_t count : {99u, 100u}) {
    StemFolder folder;
    TidyRequest request;
    request.number_files = true;
    for (std::size_t i = 0; i < count; ++i)
      request.tracks.push_back(track(folder.add(fmt::format("t{}.wav", i)), "Take"));
    const auto to = targets(plan_of(folder, request));
    ASSERT_EQ(to.size(), count);
    EXPECT_EQ(to.front(), count == 99 ? "01 Take.wav" : "001 Take.wav");
    EXPECT_EQ(to.back(), count == 99 ? "99 Take.wav" : "100 Take.wav");
  }
}

// A number at the start of the name gives way to the track's own place: "01 Snare" comes second
// and becomes "02 Snare", and "3) Hats" and "7 - Bass" lose their marks too. "808 Sub" keeps its
// 808, which is part of the name, and becomes "04 808 Sub".
TEST(TidyPlan, ANameThatOpensWithATrackNumberIsNotNumberedAgain) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"01 Kick", "01 Kick.wav"},    {"01 Snare", "02 Snare.wav"}, {"3) Hats", "03 Hats.wav"},
      {"808 Sub", "04 808 Sub.wav"}, {"7 - Bass", "05 Bass.wav"},  {"Keys", "06 Keys.wav"},
  };
  StemFolder folder;
  TidyRequest request;
  request.number_files = true;
  std::vector<std::string> expected;
  for (const auto& [name, target] : names) {
    // The size of the expected list serves as a counter, giving each source file a name of its
    // own.
    request.tracks.push_back(track(folder.add("take " + std::to_string(expected.size()) + ".wav"), name));
    expected.push_back(target);
  }
  EXPECT_EQ(targets(plan_of(folder, request)), expected);
}

TEST(TidyPlan, AMissingFileUsesUpItsNumber) {
  StemFolder folder;
  TidyRequest request;
  request.number_files = true;
  // The first track's id matches no scanned file, so it yields no move, yet it still uses up
  // number 1 and Bass gets 02.
  request.tracks = {lexicon::BuildTrack{"not scanned", "Ghost", lexicon::TrackGroup::Keys, {}},
                    track(folder.add("b.wav"), "Bass")};
  EXPECT_EQ(targets(plan_of(folder, request)), std::vector<std::string>{"02 Bass.wav"});
}

TEST(TidyPlan, APairSharesItsNumberAndGroupFolder) {
  StemFolder folder;
  TidyRequest request;
  request.number_files = true;
  request.group_folders = true;
  // These six take 01 to 06, so the pair comes to 07 and its two moves stand at indexes 6 and 7.
  for (int i = 0; i < 6; ++i) request.tracks.push_back(track(folder.add(fmt::format("x{}.wav", i)), "X"));
  const scan::Asset left = folder.add("pno-l.wav");
  const scan::Asset right = folder.add("pno-r.wav");
  request.tracks.push_back(track(left, "Piano", lexicon::TrackGroup::Keys, right.id));
  // The id "gone" isn't in the scan, so these tracks add no moves. The pair counts as one track: 6
  // + 1 + 17 makes 24 tracks but only 8 moves.
  for (int i = 0; i < 17; ++i) request.tracks.push_back(lexicon::BuildTrack{"gone", "Y", lexicon::TrackGroup::Fx, {}});
  const TidyPlan plan = plan_of(folder, request);
  ASSERT_EQ(plan.moves.size(), 8u);
  // The track's own file gets the L and its partner the R, both under one number. The partner is
  // never listed as a track; its name, number and folder come from the first file's entry.
  EXPECT_EQ(plan.moves[6].to, "Keys/07 Piano L.wav");
  EXPECT_EQ(plan.moves[6].from, "pno-l.wav");
  EXPECT_EQ(plan.moves[7].to, "Keys/07 Piano R.wav");
  EXPECT_EQ(plan.moves[7].from, "pno-r.wav");
}

TEST(TidyPlan, AMissingPartnerLeavesASingleFile) {
  StemFolder folder;
  TidyRequest request;
  // With no partner in the scan the name gets no L. The ending is kept as it was, capitals
  // included.
  request.tracks = {track(folder.add("pno.WAV"), "Piano", lexicon::TrackGroup::Keys, "not scanned")};
  EXPECT_EQ(targets(plan_of(folder, request)), std::vector<std::string>{"Piano.WAV"});
}

TEST(TidyPlan, CountsWhatStaysAndWhatIsLeftAlone) {
  StemFolder folder;
  const scan::Asset placed = folder.add("Bass/Bass.wav");
  const scan::Asset moved = folder.add("kick.wav");
  folder.add("notes.wav");
  folder.add("other.wav");
  TidyRequest request;
  request.group_folders = true;
  request.tracks = {track(placed, "Bass", lexicon::TrackGroup::Bass), track(moved, "Kick", lexicon::TrackGroup::Drums)};
  const TidyPlan plan = plan_of(folder, request);
  // A file already at its target counts as unchanged and gets no move. The two files the request
  // doesn't mention count as untouched.
  EXPECT_EQ(plan.unchanged, 1u);
  EXPECT_EQ(plan.untouched, 2u);
  EXPECT_EQ(plan.moves, (std::vector<TidyMove>{{moved.id, "kick.wav", "Drums/Kick.wav", moved.size_bytes, false}}));
  EXPECT_TRUE(plan.notes.empty());
}

TEST(TidyPlan, ALetterCaseChangeIsAMove) {
  StemFolder folder;
  TidyRequest request;
  request.tracks = {track(folder.add("bass.wav"), "Bass")};
  const TidyPlan plan = plan_of(folder, request);
  // A file's own present name doesn't stand in its way, even though the two names differ only in
  // case; otherwise this would come out as "Bass (2).wav" with a note.
  EXPECT_EQ(targets(plan), std::vector<std::string>{"Bass.wav"});
  EXPECT_TRUE(plan.notes.empty());
}

struct Clash {
  std::string name;
  std::string in_the_way;  // a file the scan didn't list, a folder when it ends with "/", a dangling link when it
                           // starts with "@"
  bool listed;             // the thing in the way is a scanned file the request leaves alone
  std::string to;
};

// Names are compared without regard to case, so BASS.wav blocks Bass.wav even on a file system
// that would hold both. Things the scan didn't list block a name as well, but only in the same
// folder: Keys/Bass.wav leaves Bass.wav free at the root.
TEST(TidyPlan, ATakenNameGetsANumberInParentheses) {
  const std::vector<Clash> cases = {
      {"an untouched scanned file differing in case", "BASS.wav", true, "Bass (2).wav"},
      {"a text file", "Bass.wav", false, "Bass (2).wav"},
      {"a folder", "Bass.wav/", false, "Bass (2).wav"},
      {"a dangling link", "@Bass.wav", false, "Bass (2).wav"},
      {"something elsewhere", "Keys/Bass.wav", false, "Bass.wav"},
  };
  for (const auto& c : cases) {
    StemFolder folder;
    if (c.listed) {
      folder.add(c.in_the_way);
    } else if (c.in_the_way.starts_with('@')) {
      // The link's target doesn't exist, so a check that followed the link would find the name
      // free.
      fs::create_symlink(folder.root() / "nowhere", folder.root() / c.in_the_way.substr(1));
    } else if (c.in_the_way.ends_with('/')) {
      fs::create_directories(folder.root() / c.in_the_way);
    } else {
      folder.write(c.in_the_way, "not audio");
    }
    TidyRequest request;
    request.tracks = {track(folder.add("b.wav"), "Bass")};
    const TidyPlan plan = plan_of(folder, request);
    EXPECT_EQ(targets(plan), std::vector<std::string>{c.to}) << c.name;
    // A note is due only when the wanted name had to change.
    if (c.to != "Bass.wav") {
      EXPECT_EQ(plan.notes, std::vector<std::string>{"“Bass.wav” was already used, so one file is “" + c.to + "”."})
          << c.name;
    }
  }
}

TEST(TidyPlan, PlacesOfOtherPlannedFiles) {
  StemFolder folder;
  const scan::Asset a = folder.add("A.wav");
  const scan::Asset b = folder.add("B.wav");
  const scan::Asset c = folder.add("C.wav");
  TidyRequest request;
  // A takes B's place, which a later entry empties; C takes A's place, which an earlier entry emptied.
  request.tracks = {track(a, "B"), track(b, "Other"), track(c, "A")};
  // No name gets a number, since a place counts as free once its file is planned to leave, whether
  // that file comes earlier or later in the request. The moves therefore can't simply be run one
  // by one in this order: B.wav is still there when A wants its place.
  EXPECT_EQ(targets(plan_of(folder, request)), (std::vector<std::string>{"B.wav", "Other.wav", "A.wav"}));

  // A place an earlier planned file keeps is taken.
  StemFolder kept;
  const scan::Asset stays = kept.add("Keys.wav");
  const scan::Asset wants = kept.add("k2.wav");
  // The request is used again with new tracks; their ids belong to the second folder, so the plan
  // has to be made there too.
  request.tracks = {track(stays, "Keys"), track(wants, "Keys")};
  const TidyPlan plan = plan_of(kept, request);
  EXPECT_EQ(plan.unchanged, 1u);
  EXPECT_EQ(targets(plan), std::vector<std::string>{"Keys (2).wav"});
}

struct Keeper {
  std::string name;
  std::vector<std::string> files;   // scanned, in this order
  std::vector<std::string> tracks;  // the track name of each file, "" to set it aside
  bool group_folders;
  std::vector<std::string> to;  // the planned moves' targets
  std::string used;             // the target the note names
};

// The order of the request doesn't decide here. In the first case a.wav comes first and wants
// Bass.wav, but the second file already has that name and stays, so a.wav becomes "Bass (2).wav".
// This way a file that is already right isn't moved just to make room, and unchanged is 1 each
// time.
TEST(TidyPlan, APlannedFileAlreadyInPlaceKeepsItsNameFromEarlierEntries) {
  const std::vector<Keeper> cases = {
      {"a track", {"a.wav", "Bass.wav"}, {"Bass", "Bass"}, false, {"Bass (2).wav"}, "Bass.wav"},
      {"a track in its group folder",
       {"b.wav", "Bass/Bass.wav"},
       {"Bass", "Bass"},
       true,
       {"Bass/Bass (2).wav"},
       "Bass/Bass.wav"},
      {"a file already set aside",
       {"Old/take.wav", "Set aside/Old/take.wav"},
       {"", ""},
       false,
       {"Set aside/Old/take (2).wav"},
       "Set aside/Old/take.wav"},
  };
  for (const auto& c : cases) {
    StemFolder folder;
    TidyRequest request;
    request.group_folders = c.group_folders;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const scan::Asset file = folder.add(c.files[i]);
      if (c.tracks[i].empty()) {
        request.set_aside.push_back(file.id);
      } else {
        // The group is the same for all tracks and shows in the target only when the case asks for
        // group folders.
        request.tracks.push_back(track(file, c.tracks[i], lexicon::TrackGroup::Bass));
      }
    }
    const TidyPlan plan = plan_of(folder, request);
    EXPECT_EQ(targets(plan), c.to) << c.name;
    EXPECT_EQ(plan.unchanged, 1u) << c.name;
    EXPECT_EQ(plan.notes,
              std::vector<std::string>{"“" + c.used + "” was already used, so one file is “" + c.to.front() + "”."})
        << c.name;
  }
}

struct Twice {
  std::string name;
  std::vector<std::pair<std::string, bool>> tracks;  // track name, paired with its own file
  bool set_aside;                                    // the file is in setAside too
  std::string to;
};

// Tracks come before the set-aside list, and an earlier track before a later one, so the first
// mention decides the target. A file paired with itself is treated as single and gets neither L
// nor R. Later mentions are dropped without a note, and the file doesn't count as untouched.
TEST(TidyPlan, AFileTheRequestNamesTwiceMovesOnceByItsFirstMention) {
  const std::vector<Twice> cases = {
      {"a track paired with itself", {{"Bass", true}}, false, "Bass.wav"},
      {"a track also set aside", {{"Bass", false}}, true, "Bass.wav"},
      {"two tracks of one file", {{"Bass", false}, {"Keys", false}}, false, "Bass.wav"},
      {"set aside only", {}, true, "Set aside/a.wav"},
  };
  for (const auto& c : cases) {
    StemFolder folder;
    const scan::Asset a = folder.add("a.wav");
    TidyRequest request;
    for (const auto& [name, self_paired] : c.tracks)
      request.tracks.push_back(
          track(a, name, lexicon::TrackGroup::Bass, self_paired ? std::optional(a.id) : std::nullopt));
    if (c.set_aside) request.set_aside = {a.id};
    const TidyPlan plan = plan_of(folder, request);
    EXPECT_EQ(targets(plan), std::vector<std::string>{c.to}) << c.name;
    EXPECT_TRUE(plan.notes.empty()) << c.name;
    EXPECT_EQ(plan.untouched, 0u) << c.name;
    // The plan runs: no second move finds the file gone.
    EXPECT_TRUE(tidy_run(folder.root(), plan).has_value()) << c.name;
    EXPECT_TRUE(folder.has(c.to)) << c.name;
  }
}

TEST(TidyPlan, TwoTracksOfOneNameAndGroup) {
  StemFolder folder;
  TidyRequest request;
  request.group_folders = true;
  request.tracks = {track(folder.add("b1.wav"), "Bass", lexicon::TrackGroup::Bass),
                    track(folder.add("b2.wav"), "Bass", lexicon::TrackGroup::Bass),
                    track(folder.add("b3.wav"), "Bass", lexicon::TrackGroup::Bass)};
  const TidyPlan plan = plan_of(folder, request);
  // The number counts up until a name is free, so the third file becomes (3) and not "Bass (2)
  // (2)". Each note names the target first wanted, with its group folder, not the last one tried.
  EXPECT_EQ(targets(plan), (std::vector<std::string>{"Bass/Bass.wav", "Bass/Bass (2).wav", "Bass/Bass (3).wav"}));
  EXPECT_EQ(plan.notes,
            (std::vector<std::string>{"“Bass/Bass.wav” was already used, so one file is “Bass/Bass (2).wav”.",
                                      "“Bass/Bass.wav” was already used, so one file is “Bass/Bass (3).wav”."}));
}

TEST(TidyPlan, SetAsideKeepsTheSubfolder) {
  StemFolder folder;
  const scan::Asset take = folder.add("Old/take 3.wav");
  TidyRequest request;
  // The second id matches no scanned file and is skipped without a note or an error.
  request.set_aside = {take.id, "not scanned"};
  const TidyPlan plan = plan_of(folder, request);
  // The old path is kept whole below "Set aside", so files of the same name from different folders
  // don't meet there. The last value marks the move as a set-aside one.
  EXPECT_EQ(plan.moves,
            (std::vector<TidyMove>{{take.id, "Old/take 3.wav", "Set aside/Old/take 3.wav", take.size_bytes, true}}));
}

TEST(TidyPlan, AFileAlreadySetAsideStaysPut) {
  StemFolder folder;
  const scan::Asset aside = folder.add("Set aside/Old/take 3.wav");
  // This folder only begins with the same letters. The folder name has to match as a whole part,
  // so this file is still moved, while the one really below "Set aside" stays.
  const scan::Asset lookalike = folder.add("Set asideways/take 4.wav");
  TidyRequest request;
  request.set_aside = {aside.id, lookalike.id};
  const TidyPlan plan = plan_of(folder, request);
  EXPECT_EQ(plan.unchanged, 1u);
  EXPECT_EQ(plan.moves, (std::vector<TidyMove>{{lookalike.id, "Set asideways/take 4.wav",
                                                "Set aside/Set asideways/take 4.wav", lookalike.size_bytes, true}}));
}

struct Naming {
  std::string name;
  std::string track_name;
  lexicon::TrackGroup group;
  std::map<lexicon::TrackGroup, std::string> names;
  std::string to;
};

// A group name from the request's style is trimmed, so " Vox " gives "Vox", and one of spaces only
// falls back to the built-in name. Characters that don't suit a file name become dashes: "Mix:
// final?" turns into "Mix- final-". The slash in "Gtr / DI" is replaced as well, so it can't open
// a subfolder. A track name with nothing left becomes "Untitled".
TEST(TidyPlan, FolderAndFileNames) {
  const std::vector<Naming> cases = {
      {"built-in group folder", "Strings", lexicon::TrackGroup::StringsBrass, {}, "Strings and Brass/Strings.wav"},
      {"the studio's own name",
       "Lead",
       lexicon::TrackGroup::Vocals,
       {{lexicon::TrackGroup::Vocals, " Vox "}},
       "Vox/Lead.wav"},
      {"a name of spaces only",
       "Lead",
       lexicon::TrackGroup::Vocals,
       {{lexicon::TrackGroup::Vocals, "   "}},
       "Vocals/Lead.wav"},
      {"a folder name made safe",
       "Ref",
       lexicon::TrackGroup::Reference,
       {{lexicon::TrackGroup::Reference, "Mix: final?"}},
       "Mix- final-/Ref.wav"},
      {"a track name of removed characters", "...", lexicon::TrackGroup::Fx, {}, "FX/Untitled.wav"},
      {"a track name made safe", "Gtr / DI", lexicon::TrackGroup::Guitars, {}, "Guitars/Gtr - DI.wav"},
  };
  for (const auto& c : cases) {
    StemFolder folder;
    TidyRequest request;
    request.group_folders = true;
    request.style.names = c.names;
    request.tracks = {track(folder.add("src.wav"), c.track_name, c.group)};
    EXPECT_EQ(targets(plan_of(folder, request)), std::vector<std::string>{c.to}) << c.name;
  }
}

TEST(TidyPlan, AScannedPathOutsideTheFolderFailsThePlan) {
  StemFolder folder;
  scan::Asset outside = folder.add("x.wav");
  // The file itself exists in the folder; only the copied asset's path is changed, as if the scan
  // had reported a place outside.
  outside.rel_path = "../x.wav";
  TidyRequest request;
  request.tracks = {track(outside, "X")};
  // Calls tidy_plan directly, because plan_of would count the expected error as a failure and
  // would pass the folder's own asset list.
  const auto plan = tidy_plan(folder.root(), request, std::vector<scan::Asset>{outside});
  ASSERT_FALSE(plan);
  EXPECT_EQ(core_error_message(plan.error()), "“../x.wav” isn't inside the folder.");
}

TEST(TidyPlan, WithoutScannedFilesThePlanIsEmpty) {
  StemFolder folder;
  TidyRequest request;
  request.tracks = {lexicon::BuildTrack{"a", "A", lexicon::TrackGroup::Bass, {}}};
  request.set_aside = {"b"};
  const TidyPlan plan = plan_of(folder, request);
  // Equal to a default plan means no moves, no notes and counts of zero: ids without a file aren't
  // reported at all.
  EXPECT_EQ(plan, TidyPlan{});
}

// The root, "." and ".." are dropped, not resolved, so "./a/../b" gives "a/b" and not "b", and
// "../.." leaves nothing. A byte that isn't valid UTF-8 is replaced by U+FFFD, whose three bytes
// are EF BF BD, so the result can always be written as text.
TEST(RelPathText, PlainPartsJoinedBySlash) {
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {"Drums/Kick.wav", "Drums/Kick.wav"},
      {"/music/Song/Drums", "music/Song/Drums"},
      {"./a/../b", "a/b"},
      {"a//b/", "a/b"},
      {"", ""},
      {"../..", ""},
      {fs::path(std::string("bad\xff/x")), "bad\xEF\xBF\xBD/x"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(rel_path_text(path), text) << path;
}

}  // namespace
}  // namespace vorn::tidy
