/*
 * Checks the two steps that close a fix plan: turning failures nobody has answered into manual
 * fixes, with a loudness stamp where one is due, and listing what else in the folder goes into the
 * copy. Both steps change a shared plan state in place and read the report it is tied to, so a
 * test fills in the report and the state first, makes the call, then inspects the state. The copy
 * tests walk real temporary folders, because links, pipes and odd names have to exist on disk to
 * be met.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/fix_deliveries.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/plan_states.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unix_socket.hpp"

namespace vorn::fix {
namespace {

using delivery::Outcome;
using delivery::RuleId;
using test::PlanFixture;

// Takes found before expected, as the messages read, while the result's own fields put expected
// first. Both are strings, so a swap would compile and only show up in the wording.
delivery::RuleResult failed(RuleId rule, std::string subject, std::string found, std::string expected) {
  return test::rule_result(
      {rule, Outcome::Fail, std::move(subject), std::nullopt, std::move(expected), std::move(found), "evidence", true});
}

// The loose stem and the failed rule speak of the same path. The loose stem's fix, with its
// specific advice, answers both, so the rule adds no generic second entry.
TEST(FailuresLeft, ALooseStemGetsOneFixEvenWhenItsStemsRuleFailedToo) {
  PlanFixture plan;
  plan.report.loose_stems = {"Stems/Shaker.wav"};
  plan.report.results = {failed(RuleId::Stems, "Stems/Shaker.wav", "no track", "a track")};
  plan_failures_left(plan.state);
  ASSERT_EQ(plan.state.manual.size(), 1u);
  EXPECT_EQ(plan.state.manual[0],
            (ManualFix{RuleId::Stems, "Stems/Shaker.wav", "A stem that doesn't name its track",
                       "Vorn can't tell which track this stem belongs to: put the track's name in the stem's name or "
                       "folder."}));
}

TEST(FailuresLeft, EveryFailureNotYetAnsweredGetsOneGenericFixWithItsRulesWhy) {
  PlanFixture plan;
  // Handled entries are pairs of rule and subject, so this silences the loudness failure of
  // Song.wav and no other.
  plan.state.handled.emplace(RuleId::Loudness, "Song.wav");  // a gain fixes it
  // A version already on its way answers the Versions failure of "Song" only; the same rule
  // failing for "Other" still gets its fix.
  plan.state.coming.push_back(Coming{"Song", delivery::VersionKind::Cut30, "coming"});
  auto warning_only = failed(RuleId::Phase, "Song.wav", "", "");
  // Severity doesn't matter here: a result that failed gets a fix even when its rule only warns. A
  // Warn outcome, as for Clipping below, gets none.
  warning_only.severity = delivery::RuleSeverity::WarningOnly;
  plan.report.results = {
      failed(RuleId::Loudness, "Song.wav", "-9 LUFS", "-14 LUFS"),
      failed(RuleId::DcOffset, "Song.wav", "2 %", "under 1 %"),
      failed(RuleId::DcOffset, "Song.wav", "3 %", "under 1 %"),  // the same pair again
      failed(RuleId::NullTest, "Song", "", "silence"),
      failed(RuleId::Versions, "Song", "no 30 s", "a 30 s cutdown"),  // coming
      failed(RuleId::Versions, "Other", "no clean", "a clean version"),
      test::result_of(RuleId::Clipping, Outcome::Warn, "Song.wav"),
      test::result_of(RuleId::Silence, Outcome::NotChecked, "Song.wav"),
      warning_only,
      failed(RuleId::FileSize, "Book", "3 GB", "under 2 GB"),
  };
  plan_failures_left(plan.state);

  // Ten results leave five fixes. Loudness is handled, the second DC offset repeats a pair, the 30
  // s cut is coming, and Warn and NotChecked aren't failures. The fixes keep the order of the
  // results. A title carries the values only when something was found: the null test expected
  // "silence" but found nothing to quote, so its title is the bare rule name.
  const std::vector<ManualFix> expected = {
      {RuleId::DcOffset, "Song.wav", "DC offset: 2 % (expected under 1 %)",
       "This is in the recording or the mix: fix it in your session (a DC filter, a polarity or panning change) and "
       "bounce again. Vorn won't change the sound."},
      {RuleId::NullTest, "Song", "Null test",
       "The stems don't add up to the mix: something on the master bus (or a missing track) is in one and not the "
       "other. Bounce mix and stems again with the same processing."},
      {RuleId::Versions, "Other", "Versions: no clean (expected a clean version)",
       "Vorn can't fix this one on its own: see the check's advice for this rule."},
      {RuleId::Phase, "Song.wav", std::string(delivery::display_name(RuleId::Phase)),
       "This is in the recording or the mix: fix it in your session (a DC filter, a polarity or panning change) and "
       "bounce again. Vorn won't change the sound."},
      {RuleId::FileSize, "Book",
       fmt::format("{}: 3 GB (expected under 2 GB)", delivery::display_name(RuleId::FileSize)),
       "Audiobook files are fixed in your editor or encoder: Vorn doesn't change them yet."},
  };
  EXPECT_EQ(plan.state.manual, expected);
  // Each fix records its pair as handled, which is what stops the second DC offset result. The
  // first one wins, so the title says 2 % and not 3 %.
  EXPECT_TRUE(plan.state.handled.contains({RuleId::DcOffset, "Song.wav"}));
}

// The stamp needs two things at once: a loudness or true peak rule in the spec, and at least one
// other step in the plan. The blocks below take these away in turn.
TEST(FailuresLeft, TheBextStepComesWithALoudnessOrTruePeakRuleOnly) {
  const FixStep bext{FixStepKind::Bext, std::nullopt, "",
                     "Measured loudness written into bext on every WAV mix (after the re-check)"};
  {
    // Neither a rule nor a step, so nothing is added.
    PlanFixture plan;
    plan_failures_left(plan.state);
    EXPECT_TRUE(plan.state.steps.empty());
  }
  {
    PlanFixture plan;
    // A true peak rule is enough without a loudness rule. The stamp goes after the gain, since it
    // has to hold what is measured once the sound has changed.
    plan.report.spec.true_peak = delivery::TruePeakRule{};
    plan.state.steps.push_back(FixStep{FixStepKind::Gain, RuleId::TruePeak, "Song.wav", "gain"});
    plan_failures_left(plan.state);
    ASSERT_EQ(plan.state.steps.size(), 2u);
    EXPECT_EQ(plan.state.steps.back(), bext);
  }
  {
    PlanFixture plan;
    plan.report.spec.loudness = delivery::LoudnessRule{};
    // The other step needn't touch the sound: a rename alone brings the stamp along.
    plan.state.steps.push_back(FixStep{FixStepKind::Rename, RuleId::Naming, "Song.wav", "rename"});
    plan_failures_left(plan.state);
    ASSERT_EQ(plan.state.steps.size(), 2u);
    EXPECT_EQ(plan.state.steps.back(), bext);
  }
  {
    // Nothing else to fix: no stamp alone, so the plan has no steps and the run says there's nothing to fix.
    PlanFixture plan;
    plan.report.spec.loudness = delivery::LoudnessRule{};
    plan_failures_left(plan.state);
    EXPECT_TRUE(plan.state.steps.empty());
  }
}

// A delivery whose only failures are left to the user gets a plan without steps, however the spec measures loudness:
// an AIFF mix the spec keeps as AIFF can't be turned down, and there is no WAV mix to stamp.
TEST(FailuresLeft, APlanWithNothingToFixHasNoBextStep) {
  test::FixDelivery delivery;
  auto& mix = delivery.add(test::wav_facts("Song.aif"));
  mix.format = delivery::DeliveryFormat::Aiff;
  mix.format_label = "AIFF";
  // Allowing AIFF keeps a conversion step out of the plan, which would otherwise give the stamp a
  // step to follow.
  delivery.report.spec.audio.formats = {delivery::DeliveryFormat::Aiff};
  delivery.report.spec.loudness = delivery::LoudnessRule{.target_lufs = -23.0, .tolerance_lu = 1.0};
  delivery.report.results.push_back(test::failed(RuleId::Loudness, "Song.aif"));
  const auto plan = delivery.plan();
  EXPECT_TRUE(plan.steps.empty()) << test::lines(plan.steps);
  // The failure must still reach the user as a manual fix; an empty plan on its own could also
  // mean it was lost.
  EXPECT_FALSE(plan.manual.empty());
}

// A delivery folder with the files of a small check, ready to walk.
struct WalkedDelivery {
  test::TempDir dir;
  PlanFixture plan;

  // Writes each file with a single byte in it, making its parent folders first. The copy list goes
  // by names and kinds of entry, so the content doesn't matter.
  explicit WalkedDelivery(const std::vector<std::string>& files) {
    plan.report.root = dir.path();
    for (const auto& rel : files) {
      std::filesystem::create_directories((dir.path() / rel).parent_path());
      dir.write(rel, "x");
    }
  }
  // Puts a file in the report as one the check has seen. Such files are not extras; a file on disk
  // that was never passed here is one, even a stem.
  void checked(const std::string& rel) {
    delivery::FileFacts facts;
    facts.rel_path = rel;
    plan.report.files.push_back(facts);
  }
};

// Names are compared by bytes within each folder, so capitals come before "_" and "_" before small
// letters: B, Ba.txt, Thumbs.db, __MACOSX, a.txt, notes.txt. A folder's content is listed where
// the folder's name falls, so B/a/y.txt precedes B/x.txt and both precede Ba.txt. Names starting
// with a dot are dropped without a reason, while Thumbs.db and __MACOSX are copied like any other
// file.
TEST(CopyList, OtherFilesAreCopiedInByteOrderDepthFirstAndReceiptsAndHiddenOnesStayOut) {
  WalkedDelivery delivery({"Song.wav", "notes.txt", "B/x.txt", "Ba.txt", "B/a/y.txt", "a.txt", ".DS_Store",
                           ".git/config", "Thumbs.db", "__MACOSX/Song.wav", "Song.vorncheck", "Vorn check receipt.txt",
                           "Stems/Bass.wav"});
  delivery.checked("Song.wav");
  delivery.checked("Stems/Bass.wav");
  // Following this link would list the files of B a second time under Linked.
  std::filesystem::create_directory_symlink(delivery.dir.path() / "B", delivery.dir.path() / "Linked");
  const auto done = plan_copy_list(delivery.plan.state);
  ASSERT_TRUE(done) << core_error_message(done.error());

  const std::vector<std::string> extras = {"B/a/y.txt",         "B/x.txt", "Ba.txt",   "Thumbs.db",
                                           "__MACOSX/Song.wav", "a.txt",   "notes.txt"};
  EXPECT_EQ(delivery.plan.state.extras, extras);
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {"Linked", "a link: Vorn doesn't follow links, so it isn't in the copy"},
      {"Song.vorncheck", "the old check receipt (the fixed copy gets its own)"},
      {"Vorn check receipt.txt", "the old check receipt (the fixed copy gets its own)"}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
  // A copied extra claims its name in the fixed copy, so that nothing planned later can take it
  // unnoticed.
  EXPECT_TRUE(delivery.plan.state.taken_paths.contains("notes.txt"));
}

// A link is never followed, so what it points at isn't in the copy: the plan says so for each one, whatever it
// points at, rather than the copy passing without it.
TEST(CopyList, ALinkIsLeftOutWithItsReasonWhateverItPointsAt) {
  WalkedDelivery delivery({"Song_FullMix.wav", "Elsewhere/Other.wav", "Elsewhere/notes.txt", "Extras/a.txt"});
  delivery.checked("Song_FullMix.wav");
  namespace fs = std::filesystem;
  const auto& dir = delivery.dir.path();
  // The four links point at an audio file, a text file, a folder and nothing at all. Each gets the
  // same reason, so the entry itself is judged and not its target.
  fs::create_symlink(dir / "Elsewhere" / "Other.wav", dir / "Other_FullMix.wav");
  fs::create_symlink(dir / "Elsewhere" / "notes.txt", dir / "Extras" / "notes.txt");
  fs::create_directory_symlink(dir / "Extras", dir / "More");
  // The target doesn't exist. The walk must report this link like the others and not fail on it.
  fs::create_symlink(dir / "gone.wav", dir / "Dangling.wav");
  ASSERT_TRUE(plan_copy_list(delivery.plan.state));

  EXPECT_EQ(delivery.plan.state.extras,
            (std::vector<std::string>{"Elsewhere/Other.wav", "Elsewhere/notes.txt", "Extras/a.txt"}));
  const std::string reason = "a link: Vorn doesn't follow links, so it isn't in the copy";
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {"Dangling.wav", reason}, {"Extras/notes.txt", reason}, {"More", reason}, {"Other_FullMix.wav", reason}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
  // Taken paths are kept in lower case, hence this spelling. A link that is left out claims no
  // name, so a planned file may still use it.
  EXPECT_FALSE(delivery.plan.state.taken_paths.contains("other_fullmix.wav"));
}

TEST(CopyList, AFileNamedLikeAPlannedOutputIsLeftOutUnlessItIsKeptForReference) {
  WalkedDelivery delivery({"Song_Instrumental.wav", "Reference/Song.wav", "Stems/Bass.wav"});
  // Both names already belong to planned files. The comparison ignores case, so
  // Song_Instrumental.wav clashes and is left out. Reference/Song.wav clashes as well but is
  // copied, because files in the Reference folder are exempt.
  delivery.plan.state.taken_paths = {"song_instrumental.wav", "reference/song.wav"};
  ASSERT_TRUE(plan_copy_list(delivery.plan.state));
  EXPECT_EQ(delivery.plan.state.extras, (std::vector<std::string>{"Reference/Song.wav", "Stems/Bass.wav"}));
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {"Song_Instrumental.wav", "a planned file takes its name in the fixed copy"}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
}

TEST(CopyList, APipeOrASocketIsLeftOutWithItsReasonAndTheFilesBesideItAreCopied) {
  WalkedDelivery delivery({"Song.wav", "Notes.txt", "Session/Song.rpp"});
  delivery.checked("Song.wav");
  // Opening a pipe for reading waits until something opens it for writing, and nothing will here.
  // The walk has to recognise the pipe without opening it.
  const test::LonelyPipe pipe(delivery.dir / "Session" / "Control");
  test::leave_unix_socket(delivery.dir / "daw.sock");
  // A link to a socket is reported as a link: that question comes before what kind of thing it
  // leads to.
  std::filesystem::create_symlink(delivery.dir / "daw.sock", delivery.dir / "Linked.sock");
  // The time limit turns a walk stuck on the pipe into a failed test instead of a run that never
  // ends.
  const auto done =
      test::ends_within(std::chrono::seconds(10), {&pipe}, [&] { return plan_copy_list(delivery.plan.state); });
  ASSERT_TRUE(done) << core_error_message(done.error());

  EXPECT_EQ(delivery.plan.state.extras, (std::vector<std::string>{"Notes.txt", "Session/Song.rpp"}));
  const std::string reason = "a pipe, socket or device, not a file: it holds nothing to copy";
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {"Linked.sock", "a link: Vorn doesn't follow links, so it isn't in the copy"},
      {"Session/Control", reason},
      {"daw.sock", reason}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
  // Like a link, a socket that is left out doesn't claim its name.
  EXPECT_FALSE(delivery.plan.state.taken_paths.contains("daw.sock"));
}

TEST(CopyList, ANameWithABackslashOrADrivesColonIsLeftOutAsItIsWithWhy) {
  // A backslash separates folders on Windows, and a letter with a colon at the start of a path
  // names a drive there, so the first two would mean another place. They are left out under their
  // exact names, not rewritten.
  WalkedDelivery delivery({"Notes\\v2.txt", "C:info.txt", "Docs/C:x.txt", "Notes.txt"});
  ASSERT_TRUE(plan_copy_list(delivery.plan.state));
  // A colon past a name's start means nothing else anywhere: that file is copied.
  EXPECT_EQ(delivery.plan.state.extras, (std::vector<std::string>{"Docs/C:x.txt", "Notes.txt"}));
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {"C:info.txt", std::string(kNameOtherSystemsMisread)}, {"Notes\\v2.txt", std::string(kNameOtherSystemsMisread)}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
  // What the copy list keeps must also pass the plan's own path check. If the two rules drift
  // apart, the planner could produce a plan that this check then objects to.
  EXPECT_EQ(first_unsafe_plan_path(FixPlan{.extras = delivery.plan.state.extras}), std::nullopt);
}

TEST(CopyList, ANameThatIsntValidTextIsLeftOutWithWhyAndTheRestIsCopied) {
  // A Latin-1 "é" from an old system's zip: the name can't be written in the plan as it stands on disk.
  WalkedDelivery delivery({"Caf\xe9 Night.wav", "Old\xe9/inside.txt", "Notes.txt"});
  ASSERT_TRUE(plan_copy_list(delivery.plan.state));
  // The folder with the bad name is left out whole, so inside.txt isn't copied although its own
  // name is fine.
  EXPECT_EQ(delivery.plan.state.extras, (std::vector<std::string>{"Notes.txt"}));
  const std::string reason = "its name isn't valid text, so Vorn can't copy it under its own name";
  // In UTF-8 the byte e9 opens a three-byte character, and the space or slash after it can't
  // continue one. The reason's name shows U+FFFD, written ef bf bd, in its place. The folder gets
  // a single entry, not one for each file in it.
  const std::vector<std::pair<std::string, std::string>> left_out = {{"Caf\xef\xbf\xbd Night.wav", reason},
                                                                     {"Old\xef\xbf\xbd", reason}};
  EXPECT_EQ(delivery.plan.state.left_out, left_out);
  EXPECT_EQ(first_unsafe_plan_path(FixPlan{.extras = delivery.plan.state.extras}), std::nullopt);
}

// A root that can't be read is an Io error. Treating it as an empty folder would give a plan that
// silently copies no extras.
TEST(CopyList, AFolderThatIsntThereFailsThePlan) {
  PlanFixture plan;
  test::TempDir dir;
  plan.report.root = dir / "gone";
  const auto done = plan_copy_list(plan.state);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is<error::Io>());
}

}  // namespace
}  // namespace vorn::fix
