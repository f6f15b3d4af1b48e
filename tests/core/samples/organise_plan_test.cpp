/*
 * Checks how a sample library is planned into folders before a file is touched: a root, a request
 * and a list of samples go into plan_organise_samples, which answers with moves, folder counts,
 * notes and totals. The samples are made by hand and mostly have no file behind them, so the
 * result comes from their paths, classes and hashes. Files are written only where a test is about
 * what the disk already holds. Moves and numbering follow the order of the list, so the order of
 * the items is part of each expectation on names. The tests that plan make their own temporary
 * root, so none needs another to run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/samples/organise.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::samples {
namespace {

namespace fs = std::filesystem;

// Builds an item from its path alone. The high confidence keeps the note on unsure samples out of
// the plan until a test lowers it, and the fixed 1000 bytes make a copy's total easy to foresee.
// No hash is set, so items count as duplicates of each other only where a test gives them the same
// one.
SampleItem sample(std::string id, std::string rel_path, SampleClass sample_class, std::string suggested = "") {
  SampleItem item;
  item.id = std::move(id);
  item.rel_path = rel_path;
  item.file_name = fs::path(rel_path).filename().string();
  // The pack is simply the first folder: "Warm Pack/Hard/kick 01.wav" gives "Warm Pack", and a
  // loose "top hat.wav" gets none. A path such as "Kicks/Kick.wav" gets "Kicks" here too, so the
  // plan itself has to tell a class folder from a pack.
  if (const auto slash = rel_path.find('/'); slash != std::string::npos) item.pack = rel_path.substr(0, slash);
  item.size_bytes = 1000;
  item.sample_class = sample_class;
  item.confidence = lexicon::Confidence::High;
  item.duration_secs = 0.3;
  item.suggested_name = suggested.empty() ? fs::path(rel_path).stem().string() : suggested;
  return item;
}

// Duplicates are off, so a test about them must switch them on, and a test of copying replaces the
// mode. The maps of typed names, chosen classes and kept copies stay empty.
OrganiseRequest in_place(bool by_type, bool keep_packs, bool rename) {
  OrganiseRequest request;
  request.mode = organise_mode::InPlace{};
  request.by_type = by_type;
  request.keep_packs = keep_packs;
  request.rename = rename;
  request.set_aside_duplicates = false;
  return request;
}

// Lists the new paths in plan order. A sample that stays where it is has no move and so doesn't
// show up here; the unchanged count is what tells of it.
std::vector<std::string> targets(const OrganisePlan& plan) {
  std::vector<std::string> out;
  for (const auto& move : plan.moves) out.push_back(move.to);
  return out;
}

// Follows four samples through sorting with packs kept. "Warm Pack/Hard/kick 01.wav" loses the
// inner folder "Hard" and keeps its pack below the class folder, while a loose sample goes
// straight into the class folder.
TEST(OrganisePlan, SortsByClassKeepingPacksAndCountsEachFolder) {
  test::TempDir root;
  const std::vector<SampleItem> items = {sample("a", "Warm Pack/Hard/kick 01.wav", SampleClass::Kick),
                                         sample("b", "Warm Pack/snr.wav", SampleClass::Snare),
                                         sample("c", "top hat.wav", SampleClass::Hat),
                                         sample("d", "Kicks/Kick.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, true, false), items);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  // A kick already in a Kicks folder of its own has no pack and stays where it is.
  EXPECT_EQ(targets(*plan),
            (std::vector<std::string>{"Kicks/Warm Pack/kick 01.wav", "Snares/Warm Pack/snr.wav", "Hats/top hat.wav"}));
  // The counts describe the library after the moves, so they include the sample that stays: 1 + 1
  // + 1 + 1 is four samples for three moves. They are sorted by folder name, unlike the moves,
  // which keep the order of the samples.
  EXPECT_EQ(plan->folders,
            (std::vector<FolderCount>{{"Hats", 1}, {"Kicks", 1}, {"Kicks/Warm Pack", 1}, {"Snares/Warm Pack", 1}}));
  EXPECT_EQ(plan->unchanged, 1U);
  EXPECT_TRUE(plan->in_place);
  // Moving in place makes no new folder and copies nothing, so there is no output folder and the
  // total is 0 bytes even though three samples of 1000 bytes move.
  EXPECT_FALSE(plan->out_dir);
  EXPECT_EQ(plan->total_bytes, 0U);
  // The folders go out as pairs, as the page reads them.
  auto text = json::write_compact(*plan);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("folders":[["Hats",1],["Kicks",1])"), std::string::npos) << *text;
}

// Planning must give the same result for a library that was organised before, or each run would
// push the packs one folder deeper. The pack field can't settle this, because sample() fills it
// with the first folder, which is a class folder in most of these rows.
TEST(OrganisePlan, ALibraryLaidOutByTypeKeepsItsPacksOneFolderDown) {
  struct Case {
    std::string rel_path;
    SampleClass sample_class;
    std::string expected;  // empty: stays where it is
  };
  // The expected paths read as if a leading "Set aside/Duplicates" were dropped first, then a
  // leading class folder, with the next folder taken as the pack. "Set
  // aside/Duplicates/Kicks/PackA/k.wav" comes down to "PackA/k.wav" and goes to
  // "Kicks/PackA/k.wav". A class folder is matched on its whole name, so "Kicks Vol 2" stays a
  // pack.
  const std::vector<Case> cases = {
      {"Kicks/PackA/k.wav", SampleClass::Kick, ""},                     // organised already
      {"808s/PackA/bass.wav", SampleClass::Bass808, ""},                // a folder name with digits
      {"kicks/PackA/k.wav", SampleClass::Kick, "Kicks/PackA/k.wav"},    // the type folder in other letters
      {"Snares/PackA/k.wav", SampleClass::Kick, "Kicks/PackA/k.wav"},   // a class changed since
      {"Loops/Deep/Dry/l.wav", SampleClass::Loop, "Loops/Deep/l.wav"},  // only the next folder is the pack
      {"Snares/s.wav", SampleClass::Kick, "Kicks/s.wav"},               // a type folder holds no pack
      {"Set aside/Duplicates/PackA/k.wav", SampleClass::Kick, "Kicks/PackA/k.wav"},
      {"Set aside/Duplicates/Kicks/PackA/k.wav", SampleClass::Kick, "Kicks/PackA/k.wav"},
      {"Set aside/Duplicates/k.wav", SampleClass::Kick, "Kicks/k.wav"},
      {"Kicks Vol 2/k.wav", SampleClass::Kick, "Kicks/Kicks Vol 2/k.wav"},  // a pack, not a type folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel_path);
    test::TempDir root;
    const std::vector<SampleItem> items = {sample("a", c.rel_path, c.sample_class)};
    auto plan = plan_organise_samples(root.path(), in_place(true, true, false), items);
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    // An empty expectation has to become an empty list, not a list holding one empty path. The
    // single sample is then counted as unchanged, so each row checks both sides: either one move
    // and 0 unchanged, or no move and 1 unchanged.
    EXPECT_EQ(targets(*plan), c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
    EXPECT_EQ(plan->unchanged, c.expected.empty() ? 1U : 0U);
  }
}

// With no sorting, renaming or setting aside, the target of a sample is the path it already has,
// and that makes no move. The folder counts are still filled in, with the empty string standing
// for the library's top folder.
TEST(OrganisePlan, WithEverythingOffNothingMovesAndAllCountAsUnchanged) {
  test::TempDir root;
  const std::vector<SampleItem> items = {sample("a", "A/kick.wav", SampleClass::Kick),
                                         sample("b", "snare.wav", SampleClass::Snare)};
  auto plan = plan_organise_samples(root.path(), in_place(false, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->moves.empty());
  EXPECT_EQ(plan->unchanged, 2U);
  EXPECT_EQ(plan->folders, (std::vector<FolderCount>{{"", 1}, {"A", 1}}));
}

// Dropping the packs brings three files from different folders together in "Kicks". The first in
// the list keeps its name and the later ones get a number before the extension, each in its own
// spelling. The third gets 3 and not 2, because "Kick (2).wav" would clash with "kick (2).WAV"
// once case is ignored.
TEST(OrganisePlan, NamesThatClashIgnoringCaseAreNumberedInSampleOrder) {
  test::TempDir root;
  const std::vector<SampleItem> items = {sample("a", "x/Kick.wav", SampleClass::Kick),
                                         sample("b", "y/kick.WAV", SampleClass::Kick),
                                         sample("c", "z/Kick.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Kicks/Kick.wav", "Kicks/kick (2).WAV", "Kicks/Kick (3).wav"}));
  // The note counts the files that were given a number, so it says 2 although three files wanted
  // the name.
  EXPECT_EQ(plan->notes, (std::vector<std::string>{"2 files would have had the same name as another, so they are "
                                                   "numbered."}));
}

// A name from a Mac carries its accents apart; a disk that ignores that, and case, holds the two as one file.
TEST(OrganisePlan, NamesThatClashOnceAccentsAreComposedAreNumbered) {
  test::TempDir root;
  // The first two names are equal once case is ignored and the E is joined with its mark, so the
  // second is numbered. Only the comparison works on that common form: the target keeps the
  // capitals and the separate mark of the file. A plain "Cafe" has a different letter and doesn't
  // clash.
  const std::vector<SampleItem> items = {sample("a", "x/Caf\u00e9 Kick.wav", SampleClass::Kick),
                                         sample("b", "y/CAFE\u0301 Kick.wav", SampleClass::Kick),
                                         sample("c", "z/Cafe Kick.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Kicks/Caf\u00e9 Kick.wav", "Kicks/CAFE\u0301 Kick (2).wav",
                                                      "Kicks/Cafe Kick.wav"}));
}

// A number added to a name near the most a file name may take still fits: the stem is cut between characters.
TEST(OrganisePlan, ANumberedLongNameStillFitsTheBytesANameMayTake) {
  test::TempDir root;
  // The loop ends at 250 bytes: 4 for "kick" and 82 characters of 3. With ".wav" the name takes
  // 254 bytes and fits, but " (2)" would bring it to 258. To stay within 255 the stem may take 247
  // bytes at most, which is "kick" and 81 characters.
  std::string stem = "kick";
  while (stem.size() + 3 < 251) stem += "\u30AD";  // three bytes a character
  const std::string name = stem + ".wav";
  ASSERT_LE(name.size(), 255u);
  const std::vector<SampleItem> items = {sample("a", "P1/" + name, SampleClass::Kick),
                                         sample("b", "P2/" + name, SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  // Both moves must exist before the second is read below, so this check stops the test instead of
  // letting it index past the end.
  ASSERT_EQ(plan->moves.size(), 2u);
  const std::string numbered = fs::path(plan->moves[1].to).filename().string();
  EXPECT_LE(numbered.size(), 255u);
  EXPECT_TRUE(numbered.ends_with(" (2).wav")) << numbered;
  // The 8 is the length of " (2).wav" in bytes. What is left after taking it off has to be the
  // beginning of the first stem, so nothing but its end was shortened.
  EXPECT_TRUE(stem.starts_with(numbered.substr(0, numbered.size() - 8))) << "cut between characters";
}

// A folder the sounds would go into that stands in the library as a file or a link (one to a drive that is gone)
// is told before anything moves, by its name.
TEST(OrganisePlan, AFileOrLinkWhereAClassFolderGoesIsRefusedByName) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a dangling link" : "a file");
    test::TempDir root;
    if (link) {
      // The link's target is never created. A check that follows links would find nothing at
      // "Kicks" and take the name as free, so the plan has to look at the link itself.
      fs::create_symlink(root.path() / "gone" / "Kicks", root.path() / "Kicks");
    } else {
      test::write_file(root / "Kicks", "notes");
    }
    const std::vector<SampleItem> items = {sample("a", "P1/kick.wav", SampleClass::Kick)};
    auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
    ASSERT_FALSE(plan);
    EXPECT_EQ(core_error_message(plan.error()),
              "\u201CKicks\u201D in the library is a file or a link, not a folder, so Vorn can't put sounds in it. "
              "Move or rename it, then try again.");
  }
}

// The file on disk that seems to hold the name is the very sample being renamed, so it can't be in
// its own way. Counting it as a clash would turn a change from "kick.wav" to "Kick.wav" into "Kick
// (2).wav", along with a note about numbering.
TEST(OrganisePlan, OnlyAChangeOfLetterCaseIsNotNumbered) {
  test::TempDir root;
  test::write_file(root / "Kicks/kick.wav", "x");
  const std::vector<SampleItem> items = {sample("a", "Kicks/kick.wav", SampleClass::Kick, "Kick")};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, true), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), std::vector<std::string>{"Kicks/Kick.wav"});
  EXPECT_TRUE(plan->notes.empty());
}

// A name on disk is taken unless its file is a sample that leaves it. "Kicks/Boom.wav" isn't in
// the list, so the incoming Boom gets a number. "Snares/Crack.wav" is in the list and goes to
// "Kicks", which frees its name for the sample coming from "b".
TEST(OrganisePlan, InPlaceAFileOnDiskTakesTheNameButAMovingSampleDoesNot) {
  test::TempDir root;
  test::write_file(root / "Kicks/Boom.wav", "not a sample of the list");
  test::write_file(root / "Snares/Crack.wav", "a sample that moves away");
  const std::vector<SampleItem> items = {sample("a", "a/Boom.wav", SampleClass::Kick),
                                         sample("b", "Snares/Crack.wav", SampleClass::Kick),
                                         sample("c", "b/Crack.wav", SampleClass::Snare)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Kicks/Boom (2).wav", "Kicks/Crack.wav", "Snares/Crack.wav"}));
}

// Names read from the disk are compared in the same way as planned ones: "BOOM.wav" blocks
// "Boom.wav", and an e followed by its accent blocks the composed letter. The third sample shows
// that other files in the folder don't cause a number by themselves.
TEST(OrganisePlan, InPlaceANameOnDiskInAnotherCaseOrAccentFormTakesTheName) {
  test::TempDir root;
  test::write_file(root / "Kicks/BOOM.wav", "not a sample of the list");
  test::write_file(root / "Kicks/Cafe\u0301.wav", "nor this one");
  const std::vector<SampleItem> items = {sample("a", "a/Boom.wav", SampleClass::Kick),
                                         sample("b", "b/Caf\u00e9.wav", SampleClass::Kick),
                                         sample("c", "c/Other.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan),
            (std::vector<std::string>{"Kicks/Boom (2).wav", "Kicks/Caf\u00e9 (2).wav", "Kicks/Other.wav"}));
}

// A name typed by the user goes before the suggested one, and the file's own extension is put back
// after either. A typed ending is dropped only if it equals that extension, ignoring case, so "Big
// Kick.wav.mp3" keeps both of its endings and gets ".wav" once more.
TEST(OrganisePlan, RenamingKeepsTheOwnExtensionAndCleansTypedNames) {
  struct Case {
    std::string rel_path;
    std::string typed;  // empty: none typed
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a/boom", "", "Kicks/Suggested"},                                // no extension, none added
      {"a/.hidden", "", "Kicks/Suggested"},                             // a leading dot is no extension
      {"a/hit.Wav", "", "Kicks/Suggested.Wav"},                         // the extension as written
      {"a/hit.wav", "   ", "Kicks/Suggested.wav"},                      // a blank typed name is ignored
      {"a/hit.wav", " Big: Kick? ", "Kicks/Big- Kick-.wav"},            // cleaned for the disk
      {"a/hit.wav", "Big Kick.WAV", "Kicks/Big Kick.wav"},              // a typed extension isn't doubled
      {"a/hit.wav", "Big Kick.wav.mp3", "Kicks/Big Kick.wav.mp3.wav"},  // only the file's own one is dropped
      {"a/hit.wav", ".wav", "Kicks/wav.wav"},                           // a typed extension alone is a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel_path + " / " + c.typed);
    test::TempDir root;
    auto request = in_place(true, false, true);
    // With nothing typed the sample has no entry in the map at all. The row of three spaces does
    // make an entry, so it tests a different path: a name that is present but blank.
    if (!c.typed.empty()) request.names["a"] = c.typed;
    const std::vector<SampleItem> items = {sample("a", c.rel_path, SampleClass::Kick, "Suggested")};
    auto plan = plan_organise_samples(root.path(), request, items);
    ASSERT_TRUE(plan);
    EXPECT_EQ(targets(*plan), std::vector<std::string>{c.expected});
  }
}

// The choice is looked up by the sample's id. Sample "a" was heard as a snare but goes to "Claps",
// and its low confidence no longer matters, so the note counts 2 of the three unsure samples.
TEST(OrganisePlan, TheUsersClassChoosesTheFolderAndCountsAsSure) {
  test::TempDir root;
  auto request = in_place(true, false, false);
  request.classes["a"] = SampleClass::Clap;
  std::vector<SampleItem> items = {sample("a", "x.wav", SampleClass::Snare), sample("b", "y.wav", SampleClass::Hat),
                                   sample("c", "z.wav", SampleClass::Hat)};
  items[0].confidence = lexicon::Confidence::Low;
  items[1].confidence = lexicon::Confidence::Low;
  items[2].confidence = lexicon::Confidence::Low;
  auto plan = plan_organise_samples(root.path(), request, items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Claps/x.wav", "Hats/y.wav", "Hats/z.wav"}));
  EXPECT_EQ(plan->notes, std::vector<std::string>{"2 samples Vorn isn't sure about. Check them, or "
                                                  "they go where Vorn thinks best."});
}

// Covers a path that climbs out, an absolute one and an empty one. They get no move, but they
// don't make the plan fail, so one odd entry can't keep the rest of the library from being
// organised.
TEST(OrganisePlan, PathsThatLeaveTheLibraryAreLeftOutOfThePlan) {
  test::TempDir root;
  const std::vector<SampleItem> items = {sample("a", "../outside.wav", SampleClass::Kick),
                                         sample("b", "/etc/passwd", SampleClass::Kick),
                                         sample("c", "", SampleClass::Kick), sample("d", "ok.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), items);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), std::vector<std::string>{"Kicks/ok.wav"});
}

// A name the plan won't carry (one that reads like a drive, as "B:Bass.wav" would on Windows) is left where it is,
// and the plan says so, naming it: a sample the scan found never leaves the organise without a word.
TEST(OrganisePlan, ASampleLeftOutForItsNameIsNamed) {
  test::TempDir root;
  const std::vector<SampleItem> one = {sample("a", "B:Bass.wav", SampleClass::Bass808),
                                       sample("b", "Kick.wav", SampleClass::Kick)};
  auto plan = plan_organise_samples(root.path(), in_place(true, false, false), one);
  ASSERT_TRUE(plan);
  EXPECT_EQ(targets(*plan), std::vector<std::string>{"Kicks/Kick.wav"});
  // The note is searched for among all the notes instead of being compared as the whole list, and
  // on failure the notes are printed joined together. The other sample still gets its move.
  EXPECT_NE(std::ranges::find(plan->notes,
                              "1 sample left where it is: “B:Bass.wav” reads like a drive or a way out "
                              "of the folder. Rename it to organise it."),
            plan->notes.end())
      << fmt::format("{}", fmt::join(plan->notes, " | "));

  std::vector<SampleItem> many;
  // Four names pass the point where the note stops listing them: three are spelled out in list
  // order and the rest become "and 1 more". The wording also changes to the plural here.
  for (const char* name : {"A:1.wav", "B:2.wav", "C:3.wav", "D:4.wav"})
    many.push_back(sample(name, name, SampleClass::Kick));
  plan = plan_organise_samples(root.path(), in_place(true, false, false), many);
  ASSERT_TRUE(plan);
  EXPECT_NE(std::ranges::find(plan->notes,
                              "4 samples left where they are: “A:1.wav”, “B:2.wav”, “C:3.wav” and 1 more "
                              "read like a drive or a way out of the folder. Rename them to organise "
                              "them."),
            plan->notes.end())
      << fmt::format("{}", fmt::join(plan->notes, " | "));
}

// One group of three equal samples goes through both modes. In place, the spare copies move to a
// folder of their own or stay there; in a copy they are just not among the moves.
TEST(OrganisePlan, DuplicatesAreSetAsideInPlaceAndLeftOutOfACopy) {
  test::TempDir root;
  auto a = sample("a", "Pack/Kick.wav", SampleClass::Kick);
  auto b = sample("b", "Pack/Old/Kick copy.wav", SampleClass::Kick);
  auto c = sample("c", "Set aside/Duplicates/Kick.wav", SampleClass::Kick);
  // The shared hash is what makes these three a group. Their names and folders differ on purpose,
  // since neither decides whether samples are equal.
  for (auto* item : {&a, &b, &c}) item->file_hash = "same";
  const std::vector<SampleItem> items = {a, b, c};

  auto request = in_place(true, false, false);
  request.set_aside_duplicates = true;
  auto plan = plan_organise_samples(root.path(), request, items);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->moves.size(), 2U);
  EXPECT_EQ(plan->moves[0].to, "Kicks/Kick.wav");
  // A spare copy isn't sorted by class. It keeps its whole old path below the set-aside folder, so
  // it still shows where it came from.
  EXPECT_EQ(plan->moves[1].to, "Set aside/Duplicates/Pack/Old/Kick copy.wav");
  EXPECT_TRUE(plan->moves[1].duplicate);
  // The one already set aside stays where it is.
  EXPECT_EQ(plan->unchanged, 1U);
  // Only the sample that this plan sets aside is counted. The one that was there before is part of
  // the unchanged count, so the note says 1 and not 2.
  EXPECT_EQ(plan->notes, std::vector<std::string>{"1 copy of other samples set aside in "
                                                  "“Set aside/Duplicates”, never deleted."});

  test::TempDir destination;
  request.mode = organise_mode::Copy{destination.path().string()};
  auto copy = plan_organise_samples(root.path(), request, items);
  ASSERT_TRUE(copy);
  // Here both spares count, the one already set aside included, because neither is written to the
  // copy. One sample of 1000 bytes remains, which is the total checked below.
  EXPECT_EQ(copy->left_out, 2U);
  EXPECT_EQ(targets(*copy), std::vector<std::string>{"Kicks/Kick.wav"});
  EXPECT_EQ(copy->total_bytes, 1000U);
  EXPECT_NE(std::ranges::find(copy->notes, "2 copies of other samples left out of the copy."), copy->notes.end());
}

TEST(OrganisePlan, OrganisingAgainLeavesTheKeptCopyOutOfTheSetAsideFolder) {
  // A first organise kept the pack's copy (the user's choice) and set the loose one aside.
  test::TempDir root;
  auto kept = sample("kept", "Packs/Drums/Snares/snare.wav", SampleClass::Snare);
  auto spare = sample("spare", "Set aside/Duplicates/snare.wav", SampleClass::Snare);
  kept.file_hash = spare.file_hash = "same";
  auto request = in_place(false, false, false);
  request.set_aside_duplicates = true;
  auto plan = plan_organise_samples(root.path(), request, std::vector<SampleItem>{kept, spare});
  ASSERT_TRUE(plan);
  // If the spare were picked as the one to keep, the copy in the pack would be set aside and this
  // list would hold its move. A copy outside the set-aside folder therefore goes before one inside
  // it.
  EXPECT_EQ(targets(*plan), std::vector<std::string>{});
  EXPECT_EQ(plan->unchanged, 2U);
}

// The keep map names the sample to hold on to in a group. Since "z" shares no hash with the
// others, the plan falls back to its own choice: "a.wav" stays, and "b/b.wav" is the copy set
// aside.
TEST(OrganisePlan, AKeepOutsideTheGroupIsIgnored) {
  test::TempDir root;
  auto a = sample("a", "a.wav", SampleClass::Kick);
  auto b = sample("b", "b/b.wav", SampleClass::Kick);
  a.file_hash = b.file_hash = "same";
  auto other = sample("z", "z.wav", SampleClass::Snare);
  auto request = in_place(false, false, false);
  request.set_aside_duplicates = true;
  // Whatever the group's id, a sample that isn't in it can't be the one kept.
  request.keep["anything"] = "z";
  auto plan = plan_organise_samples(root.path(), request, std::vector<SampleItem>{a, b, other});
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->moves.size(), 1U);
  EXPECT_TRUE(plan->moves[0].duplicate);
  EXPECT_EQ(plan->moves[0].id, "b");
}

// The new folder is named after the last part of the library's path with a fixed ending. The lists
// of samples are empty because the name doesn't depend on them. Once the first folder exists, the
// next plan adds " 2" to the name.
TEST(OrganisePlan, ACopyIsNamedAfterTheLibraryAndNeverOverAnExistingFolder) {
  test::TempDir destination;
  test::TempDir library;
  const fs::path root = library / "Drum Sounds";
  fs::create_directories(root);
  OrganiseRequest request = in_place(true, true, false);
  request.mode = organise_mode::Copy{destination.path().string()};
  auto first = plan_organise_samples(root, request, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->folder_name, "Drum Sounds (Vorn Audio)");
  EXPECT_EQ(first->out_dir, destination / "Drum Sounds (Vorn Audio)");
  EXPECT_FALSE(fs::exists(*first->out_dir)) << "planning writes nothing";
  fs::create_directories(*first->out_dir);
  auto second = plan_organise_samples(root, request, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->folder_name, "Drum Sounds (Vorn Audio) 2");

  // The root of the disk has no name to build on, so "Samples" is used in its place.
  auto of_disk_root = plan_organise_samples("/", request, {});
  ASSERT_TRUE(of_disk_root);
  EXPECT_EQ(of_disk_root->folder_name, "Samples (Vorn Audio)");
}

// An existing file and a path with nothing there end in the same kind of error. A missing
// destination is refused, not created.
TEST(OrganisePlan, ACopyIntoSomethingThatIsNotAFolderIsRefused) {
  test::TempDir root;
  const fs::path file = root.write("file.txt", "x");
  for (const fs::path& destination : {file, root / "missing"}) {
    OrganiseRequest request = in_place(true, true, false);
    request.mode = organise_mode::Copy{destination.string()};
    auto plan = plan_organise_samples(root.path(), request, {});
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().as<error::NotAFolder>(), nullptr) << core_error_message(plan.error());
  }
}

// A path passes if it can't leave the folder it is joined to, with both kinds of slash seen as
// separators. A ".." counts only as a whole part, so "a..b.wav" is an ordinary name. A single dot
// is refused at the front but accepted in the middle.
TEST(OrganisePlan, PlainRelativePaths) {
  for (const std::string_view bad : {"", "C:x.wav", "/a.wav", "\\a.wav", "./a.wav", "a/../b.wav", "..", "a\\..\\b"}) {
    EXPECT_FALSE(is_plain_relative_path(bad)) << bad;
  }
  for (const std::string_view good : {"a.wav", "a/b.wav", "a//b.wav", "a/./b.wav", "a..b.wav"}) {
    EXPECT_TRUE(is_plain_relative_path(good)) << good;
  }
  EXPECT_EQ(relative_folder_of("a/b/c.wav"), "a/b");
  // A file at the top gives an empty folder, the same value that the folder counts use for the
  // library itself.
  EXPECT_EQ(relative_folder_of("c.wav"), "");
}

// The maps may be left out and are then empty, and an unknown key such as "extra" is ignored. The
// switches must all be present.
TEST(OrganisePlan, TheRequestReadsWithItsOptionalMapsAndRefusesAMissingKey) {
  auto request = json::read_text<OrganiseRequest>(
      R"({"mode":{"type":"copy","destination":"/x"},"byType":true,"keepPacks":false,"rename":true,)"
      R"("setAsideDuplicates":false,"classes":{"a":"kick"},"extra":1})");
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<organise_mode::Copy>(request->mode).destination, "/x");
  EXPECT_EQ(request->classes.at("a"), SampleClass::Kick);
  EXPECT_TRUE(request->names.empty());
  // The text lacks "setAsideDuplicates". Reading it has to fail, since a quiet default would
  // decide for the user what happens to duplicates.
  EXPECT_FALSE(json::read_text<OrganiseRequest>(R"({"mode":{"type":"inPlace"},"byType":true,"keepPacks":false,)"
                                                R"("rename":true})"));
}

}  // namespace
}  // namespace vorn::samples
