/*
 * Checks what a delivery spec carries once it is ready to save: its id, revision, origin marks and
 * change log. Most cases build a base with `received_spec`, edit a copy, hand both to
 * `compare_specs` with a fixed date and check the result. The base stands for the spec as it was
 * opened, so revisions and log texts are measured against it and not against an earlier save. The
 * last test runs the same steps through a file, where the spec written by one save becomes the
 * base of the next.
 */
#include "core/spec/spec_save.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

// Passed in as the save date, so the dates expected in logs and origins don't depend on the clock.
constexpr std::string_view kToday = "2026-03-07";

// Checks the form alone: `regex_match` must cover the whole string, so one digit too many or an
// uppercase digit fails. The fixed id in `received_spec` has this form too, so a true result
// doesn't prove that an id is new.
bool looks_like_new_id(const std::string& id) {
  static const std::regex kNewId("spec-[0-9a-f]{16}");
  return std::regex_match(id, kNewId);
}

// A customer's spec at `revision` as it was received: an unchanged origin, an id and a loudness rule.
DeliverySpec received_spec(std::uint32_t revision) {
  DeliverySpec spec;
  spec.vornspec = 5;
  spec.name = "Broadcast";
  spec.revision = revision;
  LoudnessRule rule;
  rule.target_lufs = -23.0;
  rule.tolerance_lu = 1.0;
  spec.loudness = rule;
  // The last three values are the edit marks: not changed, no edit date, no revision it was based
  // on. They start empty so that a mark found after a save must come from that save.
  spec.origin = Origin{OriginKind::Official, "https://example.org/spec", "2026-01-10", false, "", std::nullopt};
  spec.id = "spec-00000000000000aa";
  return spec;
}

// Works on its own copy, so the base a test passes in stays as it was. The spec must have a
// loudness rule, because reaching through an empty optional is undefined.
DeliverySpec with_target(DeliverySpec spec, double target) {
  spec.loudness->target_lufs = target;
  return spec;
}

// Oldest entry first, with revisions 1 to `entries`, so a revision tells which entry survived when
// a log is cut. Zero gives an empty log.
std::vector<SpecChange> log_of(std::size_t entries) {
  std::vector<SpecChange> log;
  for (std::size_t i = 1; i <= entries; ++i) {
    log.push_back(SpecChange{static_cast<std::uint32_t>(i), "2025-01-01", {"entry " + std::to_string(i)}});
  }
  return log;
}

TEST(PrepareSpecForSave, ANewSpecGetsAnIdOnlyWhenItHasNone) {
  DeliverySpec fresh;
  fresh.name = "Mine";
  const DeliverySpec prepared = prepare_spec_for_save(nullptr, fresh, kToday);
  EXPECT_TRUE(looks_like_new_id(prepared.id)) << prepared.id;
  // With the generated id copied over, comparing whole specs shows that nothing else moved: a
  // first save raises no revision and adds no origin or log entry.
  DeliverySpec expected = fresh;
  expected.id = prepared.id;
  EXPECT_EQ(prepared, expected);

  // Prepared again, as a new spec or against itself, it keeps that id.
  EXPECT_EQ(prepare_spec_for_save(nullptr, prepared, kToday).id, prepared.id);
  EXPECT_EQ(prepare_spec_for_save(&prepared, prepared, kToday).id, prepared.id);

  // Two new specs of one name, one after the other, differ.
  EXPECT_NE(prepare_spec_for_save(nullptr, fresh, kToday).id, prepared.id);
}

TEST(NewSpecId, IdsMadeAtOnceOnManyThreadsAllDiffer) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  // Sized before the threads start, so each thread appends to a list of its own and no lock is
  // needed. Growing the outer vector from the threads would be a data race.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(new_spec_id("Same name"));
    });
  }
  // All threads must be joined before the lists are read, and a thread destroyed while still
  // joinable ends the program.
  for (auto& thread : threads) thread.join();
  std::set<std::string> ids;
  for (const auto& list : made) {
    for (const auto& id : list) {
      EXPECT_TRUE(looks_like_new_id(id)) << id;
      ids.insert(id);
    }
  }
  // The set drops duplicates, so one id made twice among the 4 × 250 = 1000 would leave 999.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(CompareSpecs, ASaveWithoutChangesComesBackAsSentApartFromWhatTheBaseFillsIn) {
  const DeliverySpec base = received_spec(3);
  EXPECT_EQ(compare_specs(base, base, kToday), base);

  // An edited copy that lost its origin, id and log takes them from the base, and nothing else moves.
  DeliverySpec base_with_log = base;
  base_with_log.changelog = log_of(2);
  DeliverySpec stripped = base_with_log;
  stripped.origin.reset();
  stripped.id.clear();
  stripped.changelog.clear();
  EXPECT_EQ(compare_specs(base_with_log, stripped, kToday), base_with_log);
}

TEST(CompareSpecs, ChangedNotesRaiseTheRevisionAndMarkTheOriginWithoutALogEntry) {
  const DeliverySpec base = received_spec(3);
  DeliverySpec edit = base;
  edit.notes = "Ask for the stems too.";
  const DeliverySpec saved = compare_specs(base, edit, kToday);
  EXPECT_EQ(saved.revision, 4u);
  // Stops the test here if the origin is missing, since the next lines reach through the optional.
  ASSERT_TRUE(saved.origin);
  EXPECT_TRUE(saved.origin->changed_by_you);
  EXPECT_EQ(saved.origin->changed_on, kToday);
  // Holds the revision the edit started from, 3, while the spec itself moves on to 4.
  EXPECT_EQ(saved.origin->based_on_revision, 3u);
  EXPECT_TRUE(saved.changelog.empty());
}

TEST(CompareSpecs, AChangedRuleAddsAnEntryAndAnOriginMarkedBeforeKeepsItsFirstEdit) {
  DeliverySpec base = received_spec(5);
  base.origin->changed_by_you = true;
  base.origin->changed_on = "2026-02-01";
  base.origin->based_on_revision = 4;
  const DeliverySpec saved = compare_specs(base, with_target(base, -24.0), kToday);
  EXPECT_EQ(saved.revision, 6u);
  // The whole origin is compared: the edit date stays 2026-02-01 and the revision it was based on
  // stays 4, although this save is dated later and starts from 5.
  EXPECT_EQ(saved.origin, base.origin);
  const std::vector<SpecChange> log = {SpecChange{6, std::string(kToday), {"Loudness, target LUFS: -23 \u2192 -24"}}};
  EXPECT_EQ(saved.changelog, log);
}

TEST(CompareSpecs, SavingTwiceAgainstOneBaseGivesOneRevisionWithTheLatestEntry) {
  const DeliverySpec base = received_spec(3);
  const DeliverySpec first = compare_specs(base, with_target(base, -24.0), "2026-03-07");
  // The page keeps the base it opened and sends the first result edited again.
  const DeliverySpec second = compare_specs(base, with_target(first, -25.0), "2026-03-08");
  EXPECT_EQ(first.revision, 4u);
  EXPECT_EQ(second.revision, 4u);
  const std::vector<SpecChange> log = {SpecChange{4, "2026-03-08", {"Loudness, target LUFS: -23 \u2192 -25"}}};
  EXPECT_EQ(second.changelog, log);
  // The origin still records the first edit.
  EXPECT_EQ(second.origin->changed_on, "2026-03-07");
}

TEST(CompareSpecs, AnEditedRevisionAboveTheBaseIsKept) {
  const DeliverySpec base = received_spec(3);
  DeliverySpec edit = with_target(base, -24.0);
  // Higher than the 3 + 1 a save would give, so it stands and isn't raised to 8. The log entry
  // takes the same number.
  edit.revision = 7;
  const DeliverySpec saved = compare_specs(base, edit, kToday);
  EXPECT_EQ(saved.revision, 7u);
  ASSERT_EQ(saved.changelog.size(), 1u);
  EXPECT_EQ(saved.changelog[0].revision, 7u);
  EXPECT_EQ(saved.origin->based_on_revision, 3u);
}

TEST(CompareSpecs, ARevisionAtTheLargestNumberStaysThereInsteadOfWrapping) {
  constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
  // Adding one to this value in unsigned arithmetic gives 0, which would make the newest spec look
  // like the oldest.
  const DeliverySpec base = received_spec(kLargest);
  // The edited copy's own revision is lower, so only the base revision decides.
  DeliverySpec edit = with_target(base, -24.0);
  edit.revision = 1;
  const DeliverySpec saved = compare_specs(base, edit, kToday);
  EXPECT_EQ(saved.revision, kLargest);
  ASSERT_EQ(saved.changelog.size(), 1u);
  EXPECT_EQ(saved.changelog[0].revision, kLargest);

  // Saved once more from there, the entry for that revision is replaced, not doubled.
  DeliverySpec edit_again = with_target(saved, -25.0);
  edit_again.revision = 1;
  const DeliverySpec again = compare_specs(base, edit_again, kToday);
  EXPECT_EQ(again.revision, kLargest);
  ASSERT_EQ(again.changelog.size(), 1u);
  EXPECT_EQ(again.changelog[0].changes, std::vector<std::string>{"Loudness, target LUFS: -23 \u2192 -25"});
}

TEST(CompareSpecs, TheLogKeepsTheNewestFiftyEntriesOnceAnEntryIsAdded) {
  DeliverySpec base = received_spec(50);
  // Revisions 1 to 50 fill the log. The entry for 51 pushes out revision 1, which leaves 2 to 51.
  base.changelog = log_of(50);
  const DeliverySpec saved = compare_specs(base, with_target(base, -24.0), kToday);
  ASSERT_EQ(saved.changelog.size(), kMaxChangeLogEntries);
  EXPECT_EQ(saved.changelog.front().revision, 2u);
  EXPECT_EQ(saved.changelog.back().revision, 51u);
  EXPECT_EQ(saved.changelog.back().date, kToday);

  // A longer log that gets no entry is left as it came.
  DeliverySpec long_log = received_spec(60);
  long_log.changelog = log_of(60);
  EXPECT_EQ(compare_specs(long_log, long_log, kToday).changelog.size(), 60u);
}

TEST(CompareSpecs, AnEmptyLogFromThePageTakesTheBaseLogBeforeTheNewEntry) {
  DeliverySpec base = received_spec(5);
  base.changelog = log_of(5);
  DeliverySpec edit = with_target(base, -24.0);
  edit.changelog.clear();
  const DeliverySpec saved = compare_specs(base, edit, kToday);
  // Must hold before the next line, which reads up to the fifth entry.
  ASSERT_EQ(saved.changelog.size(), 6u);
  EXPECT_EQ(std::vector<SpecChange>(saved.changelog.begin(), saved.changelog.begin() + 5), base.changelog);
  EXPECT_EQ(saved.changelog.back().revision, 6u);
}

TEST(CompareSpecs, ASpecWithoutIdsGetsANewOne) {
  DeliverySpec base = received_spec(1);
  // Cleared before the edit is copied from the base, so neither side has an id to keep.
  base.id.clear();
  const DeliverySpec saved = compare_specs(base, with_target(base, -24.0), kToday);
  EXPECT_TRUE(looks_like_new_id(saved.id)) << saved.id;
}

TEST(CompareSpecs, TagRulesThatRequireNothingCountAsAnEditButAddNoEntry) {
  const DeliverySpec base = received_spec(2);
  DeliverySpec edit = base;
  // An optional holding default rules isn't equal to an empty one, so the specs differ although no
  // requirement does.
  edit.metadata = MetadataRules{};
  const DeliverySpec saved = compare_specs(base, edit, kToday);
  EXPECT_EQ(saved.revision, 3u);
  EXPECT_TRUE(saved.origin->changed_by_you);
  EXPECT_TRUE(saved.changelog.empty());
}

TEST(CompareSpecs, AChangedOriginAloneRaisesTheRevisionButNeitherMarksNorLogs) {
  DeliverySpec base = received_spec(2);
  base.origin.reset();
  // The edit differs from the base in its origin alone, so this shows what gaining one does:
  // revision 2 becomes 3 and the edit mark stays off.
  const DeliverySpec given_origin = compare_specs(base, received_spec(2), kToday);
  EXPECT_EQ(given_origin.revision, 3u);
  EXPECT_FALSE(given_origin.origin->changed_by_you);
  EXPECT_TRUE(given_origin.changelog.empty());

  const DeliverySpec with_origin = received_spec(2);
  DeliverySpec rechecked = with_origin;
  rechecked.origin->checked = "2026-03-01";
  const DeliverySpec saved = compare_specs(with_origin, rechecked, kToday);
  EXPECT_EQ(saved.revision, 3u);
  EXPECT_FALSE(saved.origin->changed_by_you);
  EXPECT_EQ(saved.origin->checked, "2026-03-01");
  EXPECT_TRUE(saved.changelog.empty());
}

TEST(CompareSpecs, EditsSavedAndOpenedInTurnClimbOneRevisionEach) {
  const test::TempDir dir;
  const auto path = dir / "Broadcast.vornspec";
  const DeliverySpec received = received_spec(3);
  ASSERT_TRUE(save_spec(path, received));

  auto opened = open_spec(path);
  // The message is built only when the check fails, so `error()` isn't called on a spec that
  // opened.
  ASSERT_TRUE(opened) << core_error_message(opened.error());
  // `&*opened` points at the spec held in the result, which must outlive the call.
  ASSERT_TRUE(save_spec(path, prepare_spec_for_save(&*opened, with_target(*opened, -24.0), "2026-03-07")));

  auto reopened = open_spec(path);
  ASSERT_TRUE(reopened) << core_error_message(reopened.error());
  DeliverySpec edit = *reopened;
  edit.loudness->tolerance_lu = 2.0;
  ASSERT_TRUE(save_spec(path, prepare_spec_for_save(&*reopened, edit, "2026-03-09")));

  const auto last = open_spec(path);
  ASSERT_TRUE(last) << core_error_message(last.error());
  EXPECT_EQ(last->revision, 5u);
  EXPECT_EQ(last->id, received.id);
  EXPECT_EQ(last->origin->based_on_revision, 3u);
  EXPECT_EQ(last->origin->changed_on, "2026-03-07");
  // Two entries, because the second save was measured against the reopened revision 4. Against the
  // first base it would have replaced the entry for 4.
  const std::vector<SpecChange> log = {
      SpecChange{4, "2026-03-07", {"Loudness, target LUFS: -23 \u2192 -24"}},
      SpecChange{5, "2026-03-09", {"Loudness, tolerance LU: 1 \u2192 2"}},
  };
  EXPECT_EQ(last->changelog, log);
}

}  // namespace
}  // namespace vorn::delivery
