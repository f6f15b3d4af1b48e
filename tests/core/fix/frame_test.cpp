/*
 * Checks what plan_fixes decides around the conversion of single files: where the copy may go,
 * what it is called, and which files are carried over, moved or left out. The tests build a
 * delivery in a temporary folder named Mixes, adjust its report and compare the plan or the error
 * that comes back. Folder tests touch the real file system because the answers depend on what
 * exists and where links lead, while the file tests work from report entries. The last two tests
 * cover the helpers track_of and no_cutdowns on their own.
 */
#include "core/fix/planner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/fix/plan_state.hpp"
#include "tests/support/fix_deliveries.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using delivery::RuleId;
using test::FixDelivery;

// Returns the Result itself instead of unwrapping it, so tests can look at a refusal. An empty
// destination asks for the default place beside the delivery.
Result<FixPlan> plan_into(const FixDelivery& delivery, std::optional<fs::path> destination) {
  FixOptions options;
  options.destination = std::move(destination);
  return plan_fixes(delivery.report, options, no_cutdowns());
}

// Turns any outcome into text, so a plan that should have been refused shows up as "a plan" in the
// failed comparison. Errors that aren't a plain Message go through core_error_message.
std::string message_of(const Result<FixPlan>& plan) {
  if (plan) return "a plan";
  const auto* message = plan.error().as<error::Message>();
  return message != nullptr ? message->text : core_error_message(plan.error());
}

TEST(PlanFixes, RefusesADestinationThatIsTheDeliveryOrLiesInIt) {
  FixDelivery delivery;
  fs::create_directories(delivery.root() / "Sub" / "Deeper");
  // The link lies outside the delivery but leads into it, so comparing the paths as written would
  // accept it; it has to be resolved first.
  fs::create_symlink(delivery.root() / "Sub", delivery.parent() / "Link into delivery");
  // Spellings of the same place: a trailing slash, a detour through "..", a link. The last entry
  // doesn't exist, and must still be refused for lying inside rather than for being no folder.
  const std::vector<fs::path> inside = {
      delivery.root(),
      delivery.root() / "",
      delivery.root() / "Sub",
      delivery.root() / "Sub" / "Deeper",
      delivery.root() / "Sub" / ".." / "Sub",
      delivery.parent() / "Link into delivery",
      delivery.root() / "Not there yet",
  };
  for (const auto& destination : inside) {
    EXPECT_EQ(message_of(plan_into(delivery, destination)),
              "Choose a folder outside the delivery: Vorn never writes into it.")
        << destination;
  }
}

TEST(PlanFixes, TakesAFolderBesideTheDeliveryAndOneWhoseNameOnlyStartsLikeIt) {
  FixDelivery delivery;
  // "Mixes 2" and "Mixesxx" begin with the delivery's own name, so a check that compared path
  // strings by prefix would refuse them. Paths must be compared by whole components.
  for (const auto* name : {"Elsewhere", "Mixes 2", "Mixesxx"}) {
    fs::create_directories(delivery.parent() / name);
    const auto plan = plan_into(delivery, delivery.parent() / name);
    ASSERT_TRUE(plan) << name << ": " << message_of(plan);
    // The chosen folder isn't filled directly: the copy gets its own folder inside it.
    EXPECT_EQ(plan->out_dir, delivery.parent() / name / "Mixes (fixed)");
  }
}

TEST(PlanFixes, FailsWhenTheDeliveryOrTheDestinationIsNoFolder) {
  FixDelivery delivery;
  test::TempDir other;
  const auto file = other.write("a file", "x");

  // This path is missing but outside the delivery, so it gets past the inside check and fails on
  // existence instead.
  const auto missing_destination = plan_into(delivery, other / "missing");
  ASSERT_FALSE(missing_destination);
  // Asserted before as() is used, since that gives a null pointer for another kind of error.
  ASSERT_TRUE(missing_destination.error().is<error::NotAFolder>());
  EXPECT_EQ(missing_destination.error().as<error::NotAFolder>()->path, other / "missing");

  // Existing isn't enough: a regular file fails in the same way as a missing path.
  const auto file_destination = plan_into(delivery, file);
  ASSERT_FALSE(file_destination);
  EXPECT_TRUE(file_destination.error().is<error::NotAFolder>());

  auto gone = delivery.report;
  // The delivery's own root is checked too, even when no destination is given.
  gone.root = other / "gone";
  const auto plan = plan_fixes(gone, {}, no_cutdowns());
  ASSERT_FALSE(plan);
  ASSERT_TRUE(plan.error().is<error::NotAFolder>());
  EXPECT_EQ(plan.error().as<error::NotAFolder>()->path, other / "gone");
}

TEST(PlanFixes, AskForADestinationForADeliveryAtTheTopOfTheFileSystem) {
  delivery::DeliveryReport report;
  // The root of the file system has no folder beside it and no name to build the copy's name from,
  // so there is no default and the user has to choose.
  report.root = fs::path("/");
  EXPECT_EQ(message_of(plan_fixes(report, {}, no_cutdowns())), "Choose where the fixed copy goes.");
}

TEST(PlanFixes, NamesTheCopyAfterTheDeliveryWithTheFirstFreeNameBesideIt) {
  FixDelivery delivery;
  auto plan = delivery.plan();
  EXPECT_EQ(plan.folder_name, "Mixes (fixed)");
  EXPECT_EQ(plan.out_dir, delivery.parent() / "Mixes (fixed)");
  EXPECT_FALSE(fs::exists(plan.out_dir)) << "planning creates nothing";

  // Taking the first name makes the next plan move on to "Mixes (fixed) 2". Since planning creates
  // nothing, two plans made in a row without this would get the same name.
  fs::create_directories(delivery.parent() / "Mixes (fixed)");
  plan = delivery.plan();
  EXPECT_EQ(plan.folder_name, "Mixes (fixed) 2");
  EXPECT_EQ(plan.out_dir, delivery.parent() / "Mixes (fixed) 2");

  auto with_slash = delivery.report;
  // A path that ends in a slash has an empty last component, so naming the copy after it without
  // care would lose "Mixes". The result must match the plan made without the slash.
  with_slash.root = delivery.root() / "";
  const auto again = plan_fixes(with_slash, {}, no_cutdowns());
  ASSERT_TRUE(again) << message_of(again);
  EXPECT_EQ(again->folder_name, "Mixes (fixed) 2");
}

TEST(PlanFixes, ADeliveryThatNeedsNothingIsCopiedAsItIs) {
  FixDelivery delivery;
  delivery.add(test::wav_facts("Song.wav"));
  delivery.add(test::wav_facts("Mixes/Song Instrumental.wav"));
  // Rules that both files already meet, so the empty plan shows that a met rule causes no step,
  // not just that there were no rules.
  delivery.report.spec.audio.sample_rates = {48000};
  delivery.report.spec.audio.bit_depths = {24};
  const auto plan = delivery.plan();
  EXPECT_TRUE(plan.steps.empty()) << test::lines(plan.steps);
  EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
  EXPECT_EQ(plan.unchanged, 2u);
  EXPECT_EQ(plan.root, delivery.root());
  EXPECT_EQ(plan.spec_name, "Label spec");
  EXPECT_EQ(plan.spec_revision, 4u);
  ASSERT_EQ(plan.files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& rel = delivery.report.files[i].rel_path;
    // Comparing with a PlannedFile that sets nothing but out and source also proves that no
    // conversion or gain was planned.
    EXPECT_EQ(plan.files[i], (PlannedFile{.out = rel, .source = source::File{rel}}));
  }
}

// A moved stem keeps its file name but not its old folder: Audio/Song A Bass.wav becomes
// Stems/Song A Bass.wav. With more than one track a folder per track is added. A folder at any
// level above the file counts as a stems folder, whatever its case, and "Stem Files" counts as
// well.
TEST(PlanFixes, MovesAStemIntoAStemsFolderUnlessItsFolderSaysStems) {
  struct Case {
    std::string rel;
    std::size_t tracks;  // Song A is the first
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Bass.wav", 1, "Stems/Bass.wav"},
      {"Audio/Song A Bass.wav", 1, "Stems/Song A Bass.wav"},
      {"Audio/Song A Bass.wav", 2, "Stems/Song A/Song A Bass.wav"},
      {"stems/Bass.wav", 2, "stems/Bass.wav"},
      {"Stem Files/Bass.wav", 1, "Stem Files/Bass.wav"},
      {"STEMS/x/Bass.wav", 1, "STEMS/x/Bass.wav"},
  };
  for (const auto& c : cases) {
    FixDelivery delivery;
    delivery.add(test::stem_facts(c.rel));
    delivery.report.tracks.push_back(delivery::TrackVersions{.track = "Song A", .stems = {c.rel}});
    // The second track lists no files; the number of tracks alone decides whether the track's
    // folder is added.
    if (c.tracks == 2) delivery.report.tracks.push_back(delivery::TrackVersions{.track = "Song B"});
    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u) << c.rel;
    EXPECT_EQ(plan.files[0].out, c.out) << c.rel;
    EXPECT_EQ(plan.files[0].source, Source{source::File{c.rel}});
    if (c.out == c.rel) {
      EXPECT_TRUE(plan.steps.empty()) << c.rel << test::lines(plan.steps);
      EXPECT_EQ(plan.unchanged, 1u);
      continue;
    }
    // Everything before the last slash, so for Stems/Song A/Song A Bass.wav the step names
    // "Stems/Song A" and not just "Stems".
    const auto folder = c.out.substr(0, c.out.rfind('/'));
    EXPECT_EQ(plan.steps,
              (std::vector<FixStep>{{FixStepKind::Layout, std::nullopt, c.out,
                                     "Moved into " + folder + " so it's read as a stem (was " + c.rel + ")"}}))
        << test::lines(plan.steps);
    // A move counts as a change even though the source is still the delivered file as it is.
    EXPECT_EQ(plan.unchanged, 0u);
  }
}

// A file the check couldn't read at all (no rate) stays out of the copy and is the user's to fix; one it read part
// of is still named among the files it couldn't read, but goes into the copy as it is, so the copy fails as the
// delivery did instead of passing without it.
TEST(PlanFixes, LeavesOutAFileTheCheckCouldNotReadAtAllAndCarriesOneItReadPartOf) {
  FixDelivery delivery;
  auto unreadable = test::wav_facts("Broken.wav");
  // The missing rate is what marks a file as not read at all. Damaged.wav below has an error too
  // but keeps its rate, so it is carried.
  unreadable.sample_rate.reset();
  unreadable.error = "the file ends inside its header";
  delivery.add(unreadable);
  auto damaged = test::wav_facts("Damaged.wav");
  damaged.error = "a block couldn't be decoded";
  delivery.add(damaged);

  const auto plan = delivery.plan();
  // This list and the planned files can overlap: Damaged.wav is in both, so the two sizes don't
  // add up to the number of delivered files.
  EXPECT_EQ(plan.left_out, (std::vector<std::pair<std::string, std::string>>{
                               {"Broken.wav", "can't be read (the file ends inside its header)"},
                               {"Damaged.wav", "can't be read (a block couldn't be decoded)"}}));
  EXPECT_EQ(plan.manual,
            (std::vector<ManualFix>{{RuleId::Readable, "Broken.wav", "The file can't be read",
                                     "Vorn can't read this file, so it can't fix it: bounce or export it again."}}));
  EXPECT_EQ(plan.files, (std::vector<PlannedFile>{{.out = "Damaged.wav", .source = source::File{"Damaged.wav"}}}))
      << test::lines(plan.files);
  EXPECT_EQ(plan.unchanged, 1u);
}

TEST(PlanFixes, NeverConvertsOrTurnsAFileTheCheckReadOnlyPartOf) {
  // A file cut short at 44.1 kHz for a 48 kHz spec: a conversion of what could be read would pass the re-check.
  struct Case {
    const char* name;
    std::vector<RuleId> failed;
  };
  const Case cases[] = {{"its rate fails too", {RuleId::Readable, RuleId::SampleRate}},
                        {"it is too loud too", {RuleId::Readable, RuleId::Loudness}},
                        {"only its reading fails", {RuleId::Readable}}};
  for (const auto& c : cases) {
    FixDelivery delivery;
    delivery.report.spec.audio.sample_rates = {48000};
    delivery.report.spec.loudness = delivery::LoudnessRule{.target_lufs = -14, .tolerance_lu = 1};
    auto cut = test::wav_facts("Song_Instrumental.wav");
    // The rate is wrong in all three cases, even where no rate failure is listed, because the
    // format pass judges by the facts. The error on the file has to stop the conversion each time.
    cut.sample_rate = 44100;
    cut.error = "the file is shorter than its header says";
    delivery.add(cut);
    for (const auto rule : c.failed) delivery.report.results.push_back(test::failed(rule, "Song_Instrumental.wav"));

    const auto plan = delivery.plan();
    EXPECT_EQ(
        plan.files,
        (std::vector<PlannedFile>{{.out = "Song_Instrumental.wav", .source = source::File{"Song_Instrumental.wav"}}}))
        << c.name << test::lines(plan.files);
    EXPECT_EQ(test::file_steps(plan), std::vector<FixStep>{}) << c.name << test::lines(plan.steps);
    EXPECT_EQ(plan.left_out,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Song_Instrumental.wav", "can't be read (the file is shorter than its header says)"}}))
        << c.name;
    // Guards the call to front() below, which needs at least one entry. Further manual fixes may
    // follow; the test requires just that the unreadable file comes first.
    ASSERT_FALSE(plan.manual.empty()) << c.name;
    EXPECT_EQ(plan.manual.front().rule, RuleId::Readable) << c.name << test::lines(plan.manual);
  }
}

// Fills a delivery with AIFF files, each failing a spec that asks for WAV: every one would be converted, were it
// planned.
void add_aiff_files_failing_wav(FixDelivery& delivery, std::initializer_list<const char*> rels) {
  for (const auto* rel : rels) {
    auto facts = test::wav_facts(rel);
    // The names end in .wav while the facts say AIFF: the format is judged by the facts, not by
    // the extension.
    facts.format = delivery::DeliveryFormat::Aiff;
    delivery.add(facts);
    delivery.report.results.push_back(test::failed(RuleId::Format, rel));
  }
  delivery.report.spec.audio.formats = {delivery::DeliveryFormat::Wav};
}

TEST(PlanFixes, LeavesOutWithWhyADeliveredFileWhoseNameOtherSystemsReadAsAFolderOrADrive) {
  FixDelivery delivery;
  // On POSIX systems a backslash and a colon are ordinary characters in a name, but Windows reads
  // them as a folder separator and a drive, so the copy would land elsewhere or fail there.
  add_aiff_files_failing_wav(delivery, {"Song\\Instrumental.wav", "C:Song.wav"});
  const auto plan = delivery.plan();
  EXPECT_TRUE(plan.files.empty()) << test::lines(plan.files);
  // The report holds a failed format result for both files, and it must not turn into a manual
  // fix: the reason in left_out is the whole answer.
  EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
  EXPECT_EQ(plan.left_out, (std::vector<std::pair<std::string, std::string>>{
                               {"Song\\Instrumental.wav", std::string(kNameOtherSystemsMisread)},
                               {"C:Song.wav", std::string(kNameOtherSystemsMisread)}}));
}

TEST(PlanFixes, NeverPlansAReportPathThatLeavesTheDelivery) {
  FixDelivery delivery;
  // Covers a leading "..", an absolute path, a path that goes down one level and up two, and a
  // drive with a slash. "C:/Outside.wav" gets the reason for leaving the delivery, unlike
  // "C:Song.wav" in the test above.
  add_aiff_files_failing_wav(delivery,
                             {"../Outside.wav", "/etc/Outside.wav", "Mixes/../../Outside.wav", "C:/Outside.wav"});
  const auto plan = delivery.plan();
  EXPECT_TRUE(plan.files.empty()) << test::lines(plan.files);
  EXPECT_TRUE(plan.steps.empty()) << test::lines(plan.steps);
  EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
  // Without the count, the loop below would pass on an empty list and prove nothing.
  ASSERT_EQ(plan.left_out.size(), 4u);
  for (const auto& [rel, reason] : plan.left_out) EXPECT_EQ(reason, "not a path inside the delivery") << rel;
  EXPECT_EQ(plan.unchanged, 0u);
}

TEST(PlanFixes, APatternThatDoesNotCompileIsLeftToTheSpecAndRenamesNothing) {
  FixDelivery delivery;
  // The second brace is never closed. The problem belongs to the spec, so the fix is filed under
  // "The spec" and reported once, and the file is still carried under its own name.
  delivery.report.spec.naming = delivery::NamingRule{.pattern = "{title}_{version"};
  delivery.add(test::wav_facts("song instrumental final.wav"));
  const auto plan = delivery.plan();
  EXPECT_EQ(plan.manual,
            (std::vector<ManualFix>{{RuleId::Naming, "The spec", "A { in the naming pattern has no closing }.",
                                     "Vorn can't rename files to a pattern it can't read: ask for a corrected spec."}}))
      << test::lines(plan.manual);
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].out, "song instrumental final.wav");
  EXPECT_TRUE(plan.steps.empty()) << test::lines(plan.steps);
}

// The order of the tracks decides, not the kind of listing: shared.wav is a version in A and a
// stem in B, and A wins; "b stem.wav" is a stem in B and a version in C, and B wins. Paths match
// with case, so A.WAV finds nothing.
TEST(TrackOf, FindsTheFirstTrackListingThePathAsAStemOrAVersion) {
  delivery::DeliveryReport report;
  report.tracks = {
      delivery::TrackVersions{.track = "A", .found = {{delivery::VersionKind::FullMix, {"a.wav", "shared.wav"}}}},
      delivery::TrackVersions{.track = "B", .stems = {"shared.wav", "b stem.wav"}},
      delivery::TrackVersions{.track = "C", .found = {{delivery::VersionKind::Clean, {"b stem.wav"}}}},
  };
  // track_of gives a null pointer when no track lists the path; it becomes "none" here so the
  // results can be compared as text.
  const auto name = [&](std::string_view rel) {
    const auto* track = track_of(report, rel);
    return track == nullptr ? std::string("none") : track->track;
  };
  EXPECT_EQ(name("a.wav"), "A");
  EXPECT_EQ(name("shared.wav"), "A");
  EXPECT_EQ(name("b stem.wav"), "B");
  EXPECT_EQ(name("A.WAV"), "none");
  EXPECT_EQ(name("other.wav"), "none");
}

// Both answers are empty, so a planner given this maker gets neither a cutdown nor an explanation
// to pass on. That lets the tests above use it without cutdown entries appearing in their plans.
TEST(NoCutdowns, MakesNothingAndGivesNoReason) {
  const auto maker = no_cutdowns();
  const delivery::TrackVersions track{.track = "Song"};
  EXPECT_FALSE(maker.make_cutdown(track, delivery::VersionKind::Cut30));
  EXPECT_FALSE(maker.cutdown_refusal(track, delivery::VersionKind::Cut30));
}

}  // namespace
}  // namespace vorn::fix
