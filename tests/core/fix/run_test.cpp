/*
 * Exercises the run that turns a failing delivery into a fixed copy, at two depths.
 * run_make_it_pass gets the plan from the preview, plans again and refuses if the two differ;
 * make_fixed_copy carries out a plan as it stands. The copy is built in a hidden partial folder,
 * checked, given its receipt and only then put under a visible name, with messages to the event
 * sink on the way. The tests use that sink to look at the disk, raise a stop, take the name or
 * kill the process at a chosen moment.
 */
#include "core/fix/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/check/check.hpp"
#include "core/fix/writer.hpp"
#include "core/os/partial_files.hpp"
#include "core/receipts/receipt.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/fix_deliveries.hpp"
#include "tests/support/fix_plans.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using audio::SampleFormat;
using test::converted_file;
using test::copied_file;
using test::plan_over;

constexpr std::string_view kChanged = "The delivery changed since the preview: preview again, then make it pass.";
constexpr std::string_view kNothingToFix =
    "There's nothing Vorn can fix here: everything left is on the \"you need to fix this\" list.";
const std::atomic<bool> kGoOn{false};

// A destination holding the delivery "Album" with one mix at 44.1 kHz and a text file.
struct Destination {
  // dir has to come before root: members are initialised in the order they are declared, and root
  // is built from dir.
  test::TempDir dir;
  fs::path root = dir / "Album";
  delivery::DeliveryReport report;
  FixOptions options;

  Destination() {
    test::write_wav(root / "Mix.wav", 44100, 2, SampleFormat::I24, test::sine(0.5, 44100, 2, 440, 0.2));
    test::write_file(root / "notes.txt", "notes");
    report.root = root;
    report.spec.name = "Broadcast";
  }

  FixPlan plan() const {
    return plan_over(root, {converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24)}, {"notes.txt"});
  }

  // Hands page over as the plan seen in the preview; the run makes its own from the report,
  // options and cutdowns and compares the two.
  Result<FixRunResult> run(const FixPlan& page, std::optional<fs::path> rendered_folder = std::nullopt) const {
    const auto cutdowns = no_cutdowns();
    const FixRunRequest request{.report = report,
                                .options = options,
                                .cutdowns = cutdowns,
                                .page_plan = page,
                                .rendered_folder = std::move(rendered_folder),
                                .version_text = "9.9.9",
                                .checked_text = "2026-12-19 12:00"};
    return run_make_it_pass(request, {}, kGoOn);
  }

  // Goes straight to the writing, past the comparison with a fresh plan, so a plan made by hand
  // can be carried out. Tests of room and of read-only volumes pass their own free_space.
  Result<FixRunResult> make(const FixPlan& plan, const FixEventSink& events = {},
                            const std::atomic<bool>& cancel = kGoOn, FreeSpaceQuery free_space = {}) const {
    return make_fixed_copy(FixedCopyRequest{.plan = plan,
                                            .spec = report.spec,
                                            .rendered_folder = std::nullopt,
                                            .version_text = "9.9.9",
                                            .checked_text = "2026-12-19 12:00",
                                            .free_space = std::move(free_space)},
                           events, cancel);
  }
};

// Turns success into a text too, so a run that should have failed shows up as a failed comparison
// instead of a read of an error that isn't there.
std::string error_text(const Result<FixRunResult>& result) {
  return result ? std::string("(no error)") : core_error_message(result.error());
}

// With the planner standing in for the real one, the fresh plan is empty: the run's refusals come before it writes.
TEST(RunMakeItPass, RefusesAPlanTheFreshPlanDoesNotMatch) {
  Destination d;
  const auto before = test::tree_digest(d.dir.path());
  EXPECT_EQ(error_text(d.run(d.plan())), kChanged);
  EXPECT_EQ(test::tree_digest(d.dir.path()), before);
}

TEST(RunMakeItPass, RefusesAPlanWithoutSteps) {
  Destination d;
  const auto before = test::tree_digest(d.dir.path());
  EXPECT_EQ(error_text(d.run(FixPlan{})), kNothingToFix);
  EXPECT_EQ(test::tree_digest(d.dir.path()), before);
}

TEST(RunMakeItPass, RefusesUnsafePathsBeforeAnythingIsRead) {
  Destination d;
  struct Case {
    const char* name;
    std::function<void(FixPlan&)> spoil;
    std::string error;
  };
  // Never created in this test, so the answers can't depend on a render being there.
  const fs::path rendered_folder = d.dir / "renders";
  // A climb counts even in the middle: "a/../../x.wav" enters a, comes back and then leaves the
  // root. "renders2" begins with the same letters as "renders", so it is refused only if whole
  // folder names are compared.
  const std::vector<Case> cases = {
      {"an out stepping up", [](FixPlan& p) { p.files[0].out = "../Mix.wav"; },
       "Internal error: unsafe path ../Mix.wav"},
      {"an absolute out", [](FixPlan& p) { p.files[0].out = "/tmp/Mix.wav"; },
       "Internal error: unsafe path /tmp/Mix.wav"},
      {"a source stepping up", [](FixPlan& p) { p.files[0].source = source::File{"a/../../x.wav"}; },
       "Internal error: unsafe path a/../../x.wav"},
      {"an extra stepping up", [](FixPlan& p) { p.extras = {"../../etc/passwd"}; },
       "Internal error: unsafe path ../../etc/passwd"},
      {"a rendered file outside the renders folder",
       [&](FixPlan& p) { p.files[0].source = source::Rendered{rendered_folder / ".." / "Mix.wav"}; },
       "Internal error: unsafe path " + (rendered_folder / ".." / "Mix.wav").string()},
      {"a rendered file beside the renders folder",
       [&](FixPlan& p) { p.files[0].source = source::Rendered{d.dir / "renders2/Mix.wav"}; },
       "Internal error: unsafe path " + (d.dir / "renders2/Mix.wav").string()},
  };
  const auto before = test::tree_digest(d.dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = d.plan();
    c.spoil(page);
    // The same plan unspoilt gets kChanged, as the first test shows, so the path error proves that
    // the paths are looked at before the plans are compared.
    EXPECT_EQ(error_text(d.run(page, rendered_folder)), c.error);
    EXPECT_EQ(test::tree_digest(d.dir.path()), before);
  }
}

// The run plans again, so the cutdowns are made again: a stop raised meanwhile is what the run answers, however the
// plan came out.
TEST(RunMakeItPass, AStopRaisedWhileTheCutdownsAreMadeAgainEndsTheRunWithTheStop) {
  Destination d;
  const fs::path renders = d.dir / "renders";
  test::write_wav(renders / "mix-30.wav", 48000, 2, SampleFormat::I24, test::sine(0.5, 48000, 2, 440, 0.2));
  d.report.files = {test::wav_facts("Mix.wav")};
  // The track lacks its Cut30, which gives the planner a reason to ask the maker for one.
  d.report.tracks = {delivery::TrackVersions{
      .track = "Mix",
      .track_key = "mix",
      .found = {delivery::FoundVersion{.kind = delivery::VersionKind::FullMix, .files = {"Mix.wav"}}},
      .missing = {delivery::VersionKind::Cut30}}};
  // Answers with a rendered file, so the preview has a step and the run can't end early with
  // kNothingToFix.
  const CutdownMaker made{
      .make_cutdown = [&](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<PlannedFile> {
        PlannedFile file;
        file.out = "Mix 30.wav";
        file.source = source::Rendered{renders / "mix-30.wav"};
        return file;
      },
      .cutdown_refusal = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<std::string> {
        return std::nullopt;
      }};
  const auto page = plan_fixes(d.report, d.options, made);
  ASSERT_TRUE(page) << core_error_message(page.error());
  ASSERT_FALSE(page->steps.empty());

  std::atomic<bool> stop{false};
  // Raises the stop from inside the planning and gives no file. The fresh plan then lacks the
  // cutdown that page has, so kChanged would be the answer if the plans were compared before the
  // stop was looked at.
  const CutdownMaker stopped{
      .make_cutdown = [&](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<PlannedFile> {
        stop.store(true);
        return std::nullopt;
      },
      .cutdown_refusal = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<std::string> {
        return core_error_message(cancelled());
      }};
  const auto before = test::tree_digest(d.dir.path());
  const FixRunRequest request{.report = d.report,
                              .options = d.options,
                              .cutdowns = stopped,
                              .page_plan = *page,
                              .rendered_folder = renders,
                              .version_text = "9.9.9",
                              .checked_text = "2026-12-19 12:00"};
  EXPECT_EQ(error_text(run_make_it_pass(request, {}, stop)), core_error_message(cancelled()));
  EXPECT_EQ(test::tree_digest(d.dir.path()), before);
}

// The count at the start of a sentence such as "85 samples over full scale …"; 0 when it starts with none.
std::uint64_t leading_count(const std::string& text) {
  std::uint64_t count = 0;
  // Each digit shifts the count one place: "85 samples" gives 8, then 8 * 10 + 5 = 85, and the
  // space ends the loop. An empty text, or one that starts with a letter, doesn't enter it.
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    count = count * 10 + (text[i] - '0');
  return count;
}

// A loud 44.1 kHz master goes over full scale once resampled, while another mix only needs 24 bits: the preview
// says what becomes of the master, and the run makes the copy with every file the preview promised.
TEST(RunMakeItPass, AMasterThatResamplingTakesOverFullScaleIsToldInThePreviewAndTheOtherFilesAreStillFixed) {
  test::TempDir dir;
  const fs::path root = dir / "Album";
  // 24-bit samples can't hold a value over full scale, so the overs counted later come from the
  // resampling to 48 kHz and not from the file.
  test::write_wav(root / "Master44.wav", 44100, 1, SampleFormat::I24, test::tone_between_crests(44100, 0.75f));
  test::write_wav(root / "Other16.wav", 48000, 2, SampleFormat::I16, test::sine(1.0, 48000, 2, 440, 0.2));
  delivery::DeliverySpec spec{.name = "48 kHz 24-bit", .revision = 1};
  spec.audio.sample_rates = {48000};
  // Only 24 bits are allowed, so the master, which ends up as float, still breaks the depth rule
  // after the run.
  spec.audio.bit_depths = {24};
  const auto report = delivery::run_delivery_check(root, spec, {}, kGoOn);
  ASSERT_TRUE(report) << core_error_message(report.error());
  const FixOptions options;
  const auto page = plan_fixes(*report, options, no_cutdowns());
  ASSERT_TRUE(page) << core_error_message(page.error());

  const auto master = test::fixes_about(*page, "Master44.wav");
  ASSERT_EQ(master.size(), 1u) << test::lines(page->manual);
  EXPECT_EQ(master[0].rule, delivery::RuleId::BitDepth);
  EXPECT_TRUE(
      master[0].what.ends_with(" samples over full scale once resampled to 48 kHz: as 24-bit it would be "
                               "clipped"))
      << master[0].what;
  // The preview's count is the writer's own: asked for 24 bits, it refuses the master over just as many samples.
  test::TempDir written;
  const auto as_24_bit = converted_file("Master44.wav", "Master44.wav", 48000, SampleFormat::I24);
  const auto refused = fix_one_file(plan_over(root, {as_24_bit}), as_24_bit, written.path(), kGoOn);
  ASSERT_FALSE(refused);
  const auto refusal = core_error_message(refused.error());
  EXPECT_EQ(refusal, fmt::format("Master44.wav: {} samples would go over full scale as 24-bit, so it would be "
                                 "clipped. Nothing was written: lower its level first, or allow 32-bit float.",
                                 leading_count(master[0].what)));
  // leading_count gives 0 for a text without a number, so a count above 0 shows that the
  // comparison was between real numbers.
  EXPECT_GT(leading_count(master[0].what), 0u);

  const FixRunRequest request{.report = *report,
                              .options = options,
                              .cutdowns = no_cutdowns(),
                              .page_plan = *page,
                              .rendered_folder = std::nullopt,
                              .version_text = "9.9.9",
                              .checked_text = "2026-12-19 12:00"};
  const auto result = run_make_it_pass(request, {}, kGoOn);
  ASSERT_TRUE(result) << core_error_message(result.error());
  // Walks the preview's files, not the result's, so a file the run dropped without a word would be
  // noticed.
  for (const auto& file : page->files) EXPECT_TRUE(fs::is_regular_file(result->out_dir / file.out)) << file.out;
  const auto other = test::decode_wav(result->out_dir / "Other16.wav");
  EXPECT_EQ(other.info.bits_per_sample, 24);
  const auto master_copy = test::decode_wav(result->out_dir / "Master44.wav");
  EXPECT_EQ(master_copy.info.sample_rate, 48000u);
  // Float can hold samples over full scale, so the master keeps its peaks unclipped at the new
  // rate, at the price of the depth rule.
  EXPECT_EQ(master_copy.info.sample_format, audio::SampleFormatKind::Float);
  // What is left is what the preview said was left.
  ASSERT_EQ(result->still_failing.size(), 1u);
  EXPECT_EQ(result->still_failing[0].rule, delivery::RuleId::BitDepth);
  EXPECT_EQ(result->still_failing[0].subject, "Master44.wav");
}

TEST(FirstUnsafePath, AcceptsARenderedFileOnlyInsideTheRendersFolder) {
  Destination d;
  auto plan = d.plan();
  plan.files[0].source = source::Rendered{d.dir / "renders/Song/60.wav"};
  EXPECT_EQ(first_unsafe_path(plan, d.dir / "renders"), std::nullopt);
  // The trailing slash gives the folder's path an empty last part in std::filesystem; a
  // part-by-part comparison has to disregard it, or it would refuse a file that is inside.
  EXPECT_EQ(first_unsafe_path(plan, d.dir / "renders/"), std::nullopt);
  // Without a renders folder there is nothing a rendered file may lie in, so the same file is
  // refused.
  EXPECT_EQ(first_unsafe_path(plan, std::nullopt), (d.dir / "renders/Song/60.wav").string());
  plan.files[0].source = source::Rendered{"renders/Song/60.wav"};  // not a full path
  EXPECT_EQ(first_unsafe_path(plan, d.dir / "renders"), "renders/Song/60.wav");
}

TEST(MakeFixedCopy, RefusesADestinationWithoutRoomAndWritesNothing) {
  Destination d;
  const auto before = test::tree_digest(d.dir.path());
  // The volume query is replaced, so the test needs no full disk: it tells of 1000 bytes free on a
  // volume that isn't read-only, which the message gives as 1 KB.
  const auto result = d.make(d.plan(), {}, kGoOn, [](const fs::path&) { return os::VolumeFacts{1000, false}; });
  const auto text = error_text(result);
  EXPECT_TRUE(text.starts_with("There isn't room for the fixed copy: it needs about ")) << text;
  EXPECT_TRUE(text.ends_with(" and the destination has 1 KB free.")) << text;
  EXPECT_EQ(test::tree_digest(d.dir.path()), before);
}

TEST(MakeFixedCopy, RefusesAReadOnlyDestinationAsReadOnlyWhateverItsFreeSpaceAndWritesNothing) {
  Destination d;
  const auto before = test::tree_digest(d.dir.path());
  const std::string read_only = "Couldn't access " + d.dir.path().string() +
                                ": the drive is read-only (locked, or a disk that can't be written to). Choose another "
                                "place.";
  struct Case {
    const char* what;
    os::VolumeFacts volume;
  };
  // The read-only flag has to outrank the bytes: 0 free would otherwise be told as a lack of room,
  // 2^40 bytes would pass for plenty, and an unknown amount says nothing either way.
  const Case cases[] = {
      {"no bytes free, as a disc image tells", {0, true}},
      {"room to spare", {std::uint64_t{1} << 40, true}},
      {"free space it won't tell", {std::nullopt, true}},
  };
  for (const auto& c : cases) {
    const auto result = d.make(d.plan(), {}, kGoOn, [&](const fs::path&) { return c.volume; });
    EXPECT_EQ(error_text(result), read_only) << c.what;
    EXPECT_EQ(test::tree_digest(d.dir.path()), before) << c.what;
  }
}

TEST(MakeFixedCopy, RefusesAPlaceItCannotPutTheCopyAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(FixPlan&)> spoil;
    std::string error;
  };
  // A bare "Album (fixed)" has an empty parent_path, so there is no place to put the copy. The
  // folder name must be a single name: "Sub/Album (fixed)" stays below the destination and is
  // still refused.
  const std::vector<Case> cases = {
      {"an out dir without a parent", [](FixPlan& p) { p.out_dir = "Album (fixed)"; },
       "Choose where the fixed copy goes."},
      {"a folder name stepping up", [](FixPlan& p) { p.folder_name = "../Album (fixed)"; },
       "Internal error: unsafe path ../Album (fixed)"},
      {"a folder name of two folders", [](FixPlan& p) { p.folder_name = "Sub/Album (fixed)"; },
       "Internal error: unsafe path Sub/Album (fixed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Destination d;
    auto plan = d.plan();
    c.spoil(plan);
    const auto before = test::tree_digest(d.dir.path());
    EXPECT_EQ(error_text(d.make(plan)), c.error);
    EXPECT_EQ(test::tree_digest(d.dir.path()), before);
  }
}

TEST(MakeFixedCopy, ShowsNoVisibleFolderUntilTheCopyIsWholeThenNamesIt) {
  Destination d;
  const auto plan = d.plan();
  const auto visible_before = test::visible_entries(d.dir.path());
  test::KeptFixEvents kept;
  // A kill at any message must leave nothing under a visible name.
  kept.at_each = [&](const progress::FixEvent&) { EXPECT_EQ(test::visible_entries(d.dir.path()), visible_before); };
  const auto delivery_before = test::tree_digest(d.root);

  const auto result = d.make(plan, kept.sink());
  ASSERT_TRUE(result) << error_text(result);
  // The extra notes.txt brings no message of its own.
  EXPECT_EQ(kept.events.size(), 3u);  // one file, checking, receipt
  EXPECT_EQ(result->out_dir, plan.out_dir);
  // At the checking message the copy had no visible name yet, but the report comes back with the
  // final folder as its root.
  EXPECT_EQ(result->report.root, plan.out_dir);
  // Counts the mix and the extra; the receipts and the files in .vorn aren't in it.
  EXPECT_EQ(result->written, 2u);
  EXPECT_EQ(test::tree_of(plan.out_dir),
            (std::set<std::string>{".vorn/", ".vorn/Make it pass.json", ".vorn/build.json", "Mix.wav", "notes.txt",
                                   "Vorn check receipt.txt", "Vorn check receipt.vorncheck"}));
  ASSERT_TRUE(result->receipt);
  EXPECT_TRUE(fs::exists(*result->receipt));
  EXPECT_EQ(test::decode_wav(plan.out_dir / "Mix.wav").info.sample_rate, 48000u);
  // Only the delivery and the copy: no partial folder is left.
  std::vector<std::string> names;
  // Unlike visible_entries, the directory iterator also gives hidden names, which is what would
  // betray a leftover partial folder. Its order isn't specified, hence the sort.
  for (const auto& entry : fs::directory_iterator(d.dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Album", "Album (fixed)"}));
  EXPECT_EQ(test::tree_digest(d.root), delivery_before);
}

TEST(MakeFixedCopy, TakesTheNextFreeNameWhenTheOutDirAppeared) {
  Destination d;
  const auto plan = d.plan();
  fs::create_directories(plan.out_dir);
  test::write_file(plan.out_dir / "theirs.txt", "someone else's");

  const auto result = d.make(plan);
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->out_dir, d.dir / "Album (fixed) 2");
  EXPECT_EQ(result->receipt, d.dir / "Album (fixed) 2" / "Vorn check receipt.vorncheck");
  EXPECT_TRUE(fs::exists(d.dir / "Album (fixed) 2/Mix.wav"));
  EXPECT_EQ(test::tree_of(plan.out_dir), (std::set<std::string>{"theirs.txt"}));
}

TEST(MakeFixedCopy, NeverRenamesOverAFolderThatTookTheNameDuringTheCheck) {
  Destination d;
  const auto plan = d.plan();
  test::KeptFixEvents kept;
  kept.at_each = [&](const progress::FixEvent& event) {
    // Receipt is the last of the run's messages, so the name is taken after the copy has been
    // built and checked. A name found free at the start can't be relied on: the run has to notice
    // at the end that it is gone.
    if (std::holds_alternative<progress::fix_event::Receipt>(event)) fs::create_directories(plan.out_dir / "theirs");
  };

  const auto result = d.make(plan, kept.sink());
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->out_dir, d.dir / "Album (fixed) 2");
  EXPECT_EQ(result->report.root, d.dir / "Album (fixed) 2");
  // The receipt names the folder the copy got, not the one taken from under it.
  const auto receipt = delivery::read_receipt_file(d.dir / "Album (fixed) 2/Vorn check receipt.vorncheck");
  ASSERT_TRUE(receipt) << core_error_message(receipt.error());
  // The folder's name stands inside the receipt, so one written for "Album (fixed)" doesn't fit a
  // copy that ends up as "Album (fixed) 2".
  EXPECT_EQ(receipt->delivery, "Album (fixed) 2");
  EXPECT_FALSE(fs::exists(d.dir / "Album (fixed) 2/Vorn check receipt 2.vorncheck")) << "saved again in its place";
  EXPECT_EQ(test::tree_of(plan.out_dir), (std::set<std::string>{"theirs/"}));
}

// A process killed at any message of the run, as a power cut or kill -9 would stop it, leaves no folder under a
// visible name and the delivery as it was; only its hidden partial folder may stay for a later sweep.
TEST(MakeFixedCopyDeathTest, AKillAtAnyMessageLeavesNothingVisible) {
  // In this style GoogleTest starts the test program again for the child instead of only forking,
  // so the code before EXPECT_EXIT runs there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The killed child runs this test again from the start in a new process: both find the folder by the parent's id.
  const bool in_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  // If the parent has id 500, it gets "vorn-fix-kill-500" from getpid, and the child gets the same
  // 500 from getppid.
  const fs::path dir =
      fs::temp_directory_path() / ("vorn-fix-kill-" + std::to_string(in_child ? ::getppid() : ::getpid()));
  const fs::path root = dir / "Album";
  const auto plan = plan_over(root, {converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24)}, {"notes.txt"});
  delivery::DeliverySpec spec;
  spec.name = "Broadcast";
  // Only the parent sets up: a child that did it as well would wipe the partial folders that
  // earlier rounds left, and the count at the end of each round would be wrong.
  if (!in_child) {
    fs::remove_all(dir);
    test::write_wav(root / "Mix.wav", 44100, 2, SampleFormat::I24, test::sine(0.5, 44100, 2, 440, 0.2));
    test::write_file(root / "notes.txt", "notes");
  }
  const auto delivery_before = in_child ? std::map<std::string, std::string>{} : test::tree_digest(root);

  for (int kill_at = 1; kill_at <= 3; ++kill_at) {  // the file, checking and receipt messages
    SCOPED_TRACE("killed at message " + std::to_string(kill_at));
    // The block runs in the child, so seen starts at 0 in each round. If the kill didn't come,
    // exit(0) would end the child normally and the KilledBySignal check would fail. The empty
    // pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
          int seen = 0;
          const FixEventSink sink = [&](const progress::FixEvent&) {
            // SIGKILL can't be caught, so no destructor gets to tidy the partial folder away.
            if (++seen == kill_at) ::kill(::getpid(), SIGKILL);
          };
          ignore_failure(make_fixed_copy(FixedCopyRequest{.plan = plan,
                                                          .spec = spec,
                                                          .rendered_folder = std::nullopt,
                                                          .version_text = "9.9.9",
                                                          .checked_text = "now"},
                                         sink, kGoOn),
                         "the child is killed before it answers");
          std::exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(test::visible_entries(dir), std::vector<std::string>{"Album"});
    EXPECT_EQ(test::tree_digest(root), delivery_before);
    // Each killed child left its own hidden partial folder: the kill came in the middle of the road.
    int partials = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".Album (fixed).vorn-partial-")) ++partials;
    }
    // One folder is added per round, so 1, 2 and 3 are expected; fewer would mean that a later
    // child removed an earlier one's folder or was killed before it had made its own.
    EXPECT_EQ(partials, kill_at);
  }
  if (!in_child) fs::remove_all(dir);
}

TEST(MakeFixedCopy, RemovesALeftoverPartialFolderOfThisProcessFirst) {
  Destination d;
  const auto plan = d.plan();
  // The path is asked for in the same process and with the plan's own folder name, so the stale
  // file lies where this process would build its partial copy.
  const auto leftover = os::partial_path_for(d.dir.path(), plan.folder_name);
  test::write_file(leftover / "stale.wav", "from a run that was stopped");

  const auto result = d.make(plan);
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_FALSE(fs::exists(leftover));
  // Building on top of the leftover would have carried stale.wav into the finished copy.
  EXPECT_FALSE(fs::exists(plan.out_dir / "stale.wav"));
}

TEST(MakeFixedCopy, AFailureOrAStopAnywhereLeavesTheDestinationAsItWas) {
  struct Case {
    const char* name;
    bool stop_at_checking;
    bool over_full_scale;  // a second file fails its overs check after the first was written
    std::string error;
  };
  for (const auto& c :
       {Case{"a file that would clip", false, true, "Over.wav: 1 sample would go over full scale as 24-bit"},
        Case{"a stop while the copy is checked", true, false, "Stopped before finishing. Nothing was changed."}}) {
    SCOPED_TRACE(c.name);
    Destination d;
    auto plan = d.plan();
    if (c.over_full_scale) {
      // Only 1.5 of the three samples is over full scale, hence "1 sample"; the file is at 48 kHz
      // already, so resampling can't change the count.
      test::write_wav(d.root / "Over.wav", 48000, 1, SampleFormat::F32, {0.5f, 1.5f, 0.25f});
      // Added behind the mix, so the mix is already written when this file fails and there is
      // something to clean up.
      plan.files.push_back(converted_file("Over.wav", "Over.wav", 48000, SampleFormat::I24));
    }
    const auto before = test::tree_digest(d.dir.path());
    std::atomic<bool> stop{false};
    test::KeptFixEvents kept;
    kept.at_each = [&](const progress::FixEvent& event) {
      // Raised from the sink, so the run meets the stop at the check, when the files have already
      // been written.
      if (c.stop_at_checking && std::holds_alternative<progress::fix_event::Checking>(event)) stop.store(true);
    };

    const auto text = error_text(d.make(plan, kept.sink(), stop));
    EXPECT_TRUE(text.starts_with(c.error)) << text;
    EXPECT_FALSE(kept.events.empty());  // it failed after it had begun writing
    EXPECT_EQ(test::tree_digest(d.dir.path()), before);
  }
}

}  // namespace
}  // namespace vorn::fix
