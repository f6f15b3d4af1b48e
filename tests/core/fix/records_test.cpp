/*
 * Tests what is done with a fix plan around the run itself: telling it as a short record and as
 * JSON text, comparing the page's plan with a fresh one, finding paths that leave the copy, and
 * collecting manual fixes. Tests start from an empty plan or from plan_with_safe_paths and change
 * what they are about. The table tests pair a label, or the path expected back, with a function
 * that edits a copy of the plan, so one case can't affect the next.
 */
#include "core/fix/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::fix {
namespace {

using delivery::RuleId;

// Kind and rule are fixed, so steps made here differ only in their file and words, and two calls
// with the same arguments give equal steps.
FixStep step(std::string file, std::string what) {
  return FixStep{FixStepKind::Convert, RuleId::SampleRate, std::move(file), std::move(what)};
}

// A plan of every kind of source, whose paths are all plain and relative.
FixPlan plan_with_safe_paths() {
  FixPlan plan;
  plan.root = "/deliveries/Album";
  // The tests below rely on this order: files[1] is the rendered source with keep off and files[2]
  // is the sum, and std::get throws when a source is of another kind. The rendered path is
  // absolute and contains `..`, yet first_unsafe_plan_path finds nothing in this plan, because it
  // doesn't count a rendered source's path among those inside the copy.
  plan.files = {
      PlannedFile{.out = "Mixes/Song A.wav", .source = source::File{"Song A.wav"}},
      PlannedFile{.out = ".vorn/work/Drums.wav", .source = source::Rendered{"/cache/../Drums.wav"}, .keep = false},
      PlannedFile{.out = "Song A Instrumental.wav",
                  .source = source::Sum{{".vorn/work/Drums.wav", "Stems/Bass.wav"}, "Mixes/Song A.wav", 2}}};
  plan.extras = {"Artwork/cover.jpg"};
  return plan;
}

using PlanChange = std::pair<std::string, std::function<void(FixPlan&)>>;

TEST(FixRecordFromPlan, ChangesTellEachStepWithItsFileAndFoldOnlyNeighbours) {
  FixPlan plan;
  // Only neighbours that give the same line are folded: the first two of the five steps become
  // one, while the later repeats stay, which leaves four lines. A step without a file is told by
  // its words alone, with no colon before them.
  plan.steps = {step("a.wav", "Converted to 48 kHz"), step("a.wav", "Converted to 48 kHz"), step("", "Loudness"),
                step("a.wav", "Converted to 48 kHz"), step("", "Loudness")};
  EXPECT_EQ(fix_record_from_plan(plan).changes, (std::vector<std::string>{"a.wav: Converted to 48 kHz", "Loudness",
                                                                          "a.wav: Converted to 48 kHz", "Loudness"}));
  // Two steps of different files that say the same are different lines.
  plan.steps = {step("a.wav", "Renamed"), step("b.wav", "Renamed")};
  EXPECT_EQ(fix_record_from_plan(plan).changes, (std::vector<std::string>{"a.wav: Renamed", "b.wav: Renamed"}));
}

TEST(FixRecordFromPlan, TellsFixesLeftToYouAndVersionsStillToCome) {
  FixPlan plan;
  plan.manual = {ManualFix{RuleId::Stems, "Stems/Noise.wav", "A stem without a track", "Rename it."},
                 ManualFix{std::nullopt, "The spec", "Ask for a spec", "Vorn can't guess one."}};
  plan.coming = {Coming{"Song A", delivery::VersionKind::Clean, "The clean version comes later."}};
  const auto record = fix_record_from_plan(plan);
  // A line is built as subject, colon, what, full stop, why. The stop in the middle is added, so
  // `what` is written without one, while `why` brings its own. A version still to come is told by
  // its sentence alone, without its track or kind.
  EXPECT_EQ(record.left_to_you, (std::vector<std::string>{"Stems/Noise.wav: A stem without a track. Rename it.",
                                                          "The spec: Ask for a spec. Vorn can't guess one."}));
  EXPECT_EQ(record.coming, (std::vector<std::string>{"The clean version comes later."}));
  EXPECT_TRUE(record.changes.empty());
}

TEST(FixRecordFromPlan, NamesTheDeliveryFolderByItsLastComponent) {
  struct Case {
    std::string root;
    std::string from;
  };
  // Neither "/" nor an empty root has a last component. Both give an empty name and no error.
  const std::vector<Case> cases = {
      {"/deliveries/Album", "Album"}, {"/deliveries/Live (2026)", "Live (2026)"}, {"/", ""}, {"", ""}};
  for (const auto& c : cases) {
    FixPlan plan;
    plan.root = c.root;
    EXPECT_EQ(fix_record_from_plan(plan).from, c.from) << c.root;
  }
}

TEST(FixMarkerText, IsSortedIndentedByTwoAndEndsAtItsBrace) {
  FixPlan plan;
  plan.root = "/deliveries/Album";
  plan.spec_name = "Label spec";
  plan.spec_revision = 0;
  // The quotes in the second step have to come out escaped in the text, or the string would end
  // early.
  plan.steps = {step("a.wav", "Converted to 48 kHz"), step("", "Stamped \"loudness\"")};
  const auto text = make_it_pass_record_text(plan);
  ASSERT_TRUE(text.has_value()) << core_error_message(text.error());
  // The text is compared whole, spaces included. Keys are sorted by name at both levels, an empty
  // list stays on one line as [], and there is no line break after the last brace.
  EXPECT_EQ(*text,
            "{\n"
            "  \"plan\": {\n"
            "    \"changes\": [\n"
            "      \"a.wav: Converted to 48 kHz\",\n"
            "      \"Stamped \\\"loudness\\\"\"\n"
            "    ],\n"
            "    \"coming\": [],\n"
            "    \"from\": \"Album\",\n"
            "    \"leftToYou\": []\n"
            "  },\n"
            "  \"spec\": \"Label spec\",\n"
            "  \"specRevision\": 0\n"
            "}");
}

TEST(FixMarkerText, HoldsEveryListOfTheRecord) {
  FixPlan plan;
  plan.spec_name = "Label spec";
  // The largest unsigned 32-bit number, which would come out as -1 if the revision passed through
  // a signed 32-bit one. No root is set in this plan, so `from` is expected as an empty string and
  // not left out.
  plan.spec_revision = 4294967295;
  plan.manual = {ManualFix{RuleId::Stems, "Stems/Noise.wav", "A stem without a track", "Rename it."}};
  plan.coming = {Coming{"Song A", delivery::VersionKind::Clean, "Later."}};
  const auto text = make_it_pass_record_text(plan);
  ASSERT_TRUE(text.has_value()) << core_error_message(text.error());
  EXPECT_EQ(*text,
            "{\n"
            "  \"plan\": {\n"
            "    \"changes\": [],\n"
            "    \"coming\": [\n"
            "      \"Later.\"\n"
            "    ],\n"
            "    \"from\": \"\",\n"
            "    \"leftToYou\": [\n"
            "      \"Stems/Noise.wav: A stem without a track. Rename it.\"\n"
            "    ]\n"
            "  },\n"
            "  \"spec\": \"Label spec\",\n"
            "  \"specRevision\": 4294967295\n"
            "}");
}

TEST(FixPlansMatch, AGainDifferingInItsLastBitIsAChange) {
  FixPlan page = plan_with_safe_paths();
  page.files[0].convert = Conversion{};
  page.files[0].gain_db = -1.3;
  FixPlan fresh = page;
  EXPECT_TRUE(plans_match(page, fresh));
  // nextafter gives the neighbouring double towards zero, about 2e-16 away. Gains are compared
  // exactly, with no tolerance, so a plan matches after its trip to the page only if the JSON text
  // gives back the very same double.
  fresh.files[0].gain_db = std::nextafter(-1.3, 0.0);
  EXPECT_FALSE(plans_match(page, fresh));
  fresh.files[0].gain_db = std::nullopt;
  EXPECT_FALSE(plans_match(page, fresh));
}

TEST(FixPlansMatch, AnyChangeToFilesStepsOrManualFixesIsAChange) {
  // Building the plan in a lambda lets `page` be const, so the cases can change only their own
  // copies.
  const FixPlan page = [] {
    auto plan = plan_with_safe_paths();
    plan.steps = {step("a.wav", "Converted"), step("b.wav", "Converted")};
    plan.manual = {ManualFix{RuleId::Stems, "Stems/Noise.wav", "A stem without a track", "Rename it."}};
    return plan;
  }();
  // Each case changes one thing, and order counts as much as content. The two steps have the same
  // words and differ in their file, so swapping them is a real change. The case of the source's
  // kind keeps the path "Song A.wav", so that only the kind can tell the two apart.
  const std::vector<PlanChange> changes = {
      {"steps reordered", [](FixPlan& p) { std::swap(p.steps[0], p.steps[1]); }},
      {"a step's rule", [](FixPlan& p) { p.steps[0].rule = std::nullopt; }},
      {"a step dropped", [](FixPlan& p) { p.steps.pop_back(); }},
      {"files reordered", [](FixPlan& p) { std::swap(p.files[0], p.files[1]); }},
      {"a file dropped", [](FixPlan& p) { p.files.pop_back(); }},
      {"keep", [](FixPlan& p) { p.files[1].keep = true; }},
      {"a sum's channels", [](FixPlan& p) { std::get<source::Sum>(p.files[2].source).channels = 1; }},
      {"a sum's length", [](FixPlan& p) { std::get<source::Sum>(p.files[2].source).length_of = std::nullopt; }},
      {"a source's kind", [](FixPlan& p) { p.files[0].source = source::Rendered{"Song A.wav"}; }},
      {"a conversion",
       [](FixPlan& p) {
         p.files[0].convert = Conversion{44100, audio::SampleFormat::I24};
       }},
      {"empty tags instead of none", [](FixPlan& p) { p.files[0].tags = metadata::Tags{}; }},
      {"a manual fix's reason", [](FixPlan& p) { p.manual[0].why = "Rename it later."; }},
  };
  for (const auto& [what, change] : changes) {
    FixPlan fresh = page;
    change(fresh);
    EXPECT_FALSE(plans_match(page, fresh)) << what;
  }
}

TEST(FixPlansMatch, MembersOutsideFilesStepsAndManualFixesAreNotCompared) {
  const FixPlan page = plan_with_safe_paths();
  FixPlan fresh = page;
  // The nine members outside the comparison are all changed at once, so bringing any of them into
  // it makes this test fail. A caller that depends on one of them, such as the spec's revision,
  // has to compare it separately.
  fresh.root = "/elsewhere/Album";
  fresh.out_dir = "/elsewhere/Album (fixed) 2";
  fresh.folder_name = "Album (fixed) 2";
  fresh.spec_name = "Other spec";
  fresh.spec_revision = 9;
  fresh.coming = {Coming{"Song A", delivery::VersionKind::Clean, "Later."}};
  fresh.extras.push_back("notes.txt");
  fresh.left_out = {{"old.vorncheck", "the old check receipt"}};
  fresh.unchanged = 12;
  EXPECT_TRUE(plans_match(page, fresh));
}

TEST(FixPlansMatch, ARenderedPathIsComparedComponentByComponent) {
  FixPlan page = plan_with_safe_paths();
  // The doubled slash adds no component, so this path equals the one with a single slash although
  // their texts differ. A changed file name is a changed component and breaks the match.
  page.files[1].source = source::Rendered{"/cache//cutdowns/Drums.wav"};
  FixPlan fresh = page;
  fresh.files[1].source = source::Rendered{"/cache/cutdowns/Drums.wav"};
  EXPECT_TRUE(plans_match(page, fresh));
  fresh.files[1].source = source::Rendered{"/cache/cutdowns/Drums 2.wav"};
  EXPECT_FALSE(plans_match(page, fresh));
}

TEST(FixPlainRelativePath, IsAPathThatMeansTheSamePlaceInsideTheCopyEverywhere) {
  struct Case {
    std::string path;
    bool plain;
  };
  // Each part between slashes has to be a name. Empty, `.` and `..` parts are refused, which also
  // rules out a leading, doubled or trailing slash, while dots inside a name, as in `a..b`, are
  // fine. Backslashes and drive letters are refused on every platform, because Windows reads them
  // as separators and drives.
  const std::vector<Case> cases = {
      {"a/b.wav", true},
      {"Song A.wav", true},
      {".vorn/work/a.wav", true},
      {"a..b/c", true},
      {"", false},
      {"/x", false},
      {"../x", false},
      {"a/../b", false},
      {"./a", false},
      {"a/.", false},
      {"a//b", false},
      {"a/", false},
      {"a\\b", false},
      {"C:x", false},
      {"C:/x", false},
      {"z:", false},
      {std::string("a\0b", 3), false},
  };
  // The case with a NUL byte is built with its length of 3. Without the length the string would
  // end at the NUL and be just "a", which is a plain path.
  for (const auto& c : cases) EXPECT_EQ(is_plain_relative_path(c.path), c.plain) << '"' << c.path << '"';
}

TEST(FixFirstUnsafePlanPath, FindsTheFirstPathThatLeavesTheCopy) {
  EXPECT_EQ(first_unsafe_plan_path(plan_with_safe_paths()), std::nullopt);
  // The label is the path expected back, in the very spelling the plan holds. The last case spoils
  // three paths at once, an extra, the third file's `out` and one of its inputs, and `out` has to
  // be the one returned.
  const std::vector<PlanChange> cases = {
      {"../Song A.wav", [](FixPlan& p) { p.files[0].out = "../Song A.wav"; }},
      {"/etc/Song A.wav", [](FixPlan& p) { p.files[0].source = source::File{"/etc/Song A.wav"}; }},
      {"Stems/../../Bass.wav",
       [](FixPlan& p) { std::get<source::Sum>(p.files[2].source).inputs[1] = "Stems/../../Bass.wav"; }},
      {"C:/Song A.wav", [](FixPlan& p) { std::get<source::Sum>(p.files[2].source).length_of = "C:/Song A.wav"; }},
      {"Artwork\\cover.jpg", [](FixPlan& p) { p.extras.push_back("Artwork\\cover.jpg"); }},
      // Files come before extras, and a file's `out` before its source.
      {"/out.wav",
       [](FixPlan& p) {
         p.extras[0] = "../cover.jpg";
         p.files[2].out = "/out.wav";
         std::get<source::Sum>(p.files[2].source).inputs[0] = "../in.wav";
       }},
  };
  for (const auto& [unsafe, change] : cases) {
    FixPlan plan = plan_with_safe_paths();
    change(plan);
    EXPECT_EQ(first_unsafe_plan_path(plan), unsafe);
  }
}

TEST(FixManualFixes, RecordsTheAnsweredPairOnceAndAppendsEachFix) {
  std::vector<ManualFix> manual;
  Handled handled;
  add_manual_fix(manual, handled, RuleId::Naming, "a.wav", "Rename", "Vorn can't tell the track.");
  add_manual_fix(manual, handled, RuleId::Naming, "a.wav", "Rename again", "Still can't.");
  add_manual_fix(manual, handled, RuleId::Stems, "a.wav", "Group", "No group.");
  // Three calls leave two pairs. The second repeats the rule and file of the first, so it adds a
  // fix but no pair. The pair is rule and file together, so the same file is there once for each
  // rule.
  EXPECT_EQ(handled, (Handled{{RuleId::Naming, "a.wav"}, {RuleId::Stems, "a.wav"}}));
  ASSERT_EQ(manual.size(), 3u);
  EXPECT_EQ(manual[1], (ManualFix{RuleId::Naming, "a.wav", "Rename again", "Still can't."}));
}

TEST(FixPositionOfEqualRecord, CountsTheEntriesLookedAt) {
  delivery::TrackVersions a;
  a.track = "Song A";
  delivery::TrackVersions b = a;
  b.stems = {"Bass.wav"};
  // b stands in the list twice, and the search stops at the first. It has then looked at two
  // entries, so `looked` is the index of the match plus one.
  const std::vector<delivery::TrackVersions> tracks = {a, b, b};
  const auto found = position_of_equal_record(tracks, b);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.looked, 2u);
  delivery::TrackVersions c = a;
  c.track_key = "song a";
  // c differs from a only in its track_key, which is enough to make it unequal. With no match
  // `looked` is the length of the list, a number a match on the last entry would give too, so
  // callers have to ask `found` first.
  const auto missing = position_of_equal_record(tracks, c);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.looked, 3u);
}

}  // namespace
}  // namespace vorn::fix
