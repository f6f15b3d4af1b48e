/*
 * Runs the delivery check on folders written to a temporary directory and compares the report, or
 * the error sentence, with the expected text word for word. A typical test writes its files, calls
 * check() with a spec, then looks at the files, results, notes, counts and headline of the report.
 * Tests about progress or stopping call run_delivery_check themselves, with a KeptEvents sink and
 * a cancel flag. Where permissions must bind, the check runs inside answer_without_privileges and
 * its outcome comes back as a string. The tests at the end call full_mix_file and
 * naming_pattern_regex_or_none directly and need no folder.
 */
#include "core/check/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/verdict/verdict.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::plain_wav;
using test::TempDir;

// The name has to be there even when nothing is asked, because a spec with a blank name is refused
// before the folder is judged.
DeliverySpec spec_without_rules() { return DeliverySpec{.name = "Nothing asked"}; }

// The files plain_wav writes meet this rule, so when a test with this spec loses its full pass,
// the cause is a file that wasn't read and not a failed rule.
DeliverySpec broadcast() {
  return DeliverySpec{.name = "Broadcast", .audio = AudioRules{.sample_rates = {48000}, .bit_depths = {24}}};
}

// Gives no progress sink, a flag that stays false and the default cap on files. Tests that need
// one of these call run_delivery_check themselves.
Result<DeliveryReport> check(const fs::path& root, const DeliverySpec& spec = spec_without_rules()) {
  const std::atomic<bool> cancel{false};
  return run_delivery_check(root, spec, {}, cancel);
}

// A report where an error was due fails twice: here, and in the caller's comparison, which gets "a
// report" instead of reading an error that isn't there.
std::string error_of(const Result<DeliveryReport>& report) {
  EXPECT_FALSE(report.has_value());
  return report ? std::string("a report") : core_error_message(report.error());
}

// Keeps the report's order, so a comparison with a list of paths checks the sorting as well as the
// contents.
std::vector<std::string> paths_of(const DeliveryReport& report) {
  std::vector<std::string> paths;
  for (const auto& file : report.files) paths.push_back(file.rel_path);
  return paths;
}

// The first part of the path must be the whole word, in whatever case, and something must follow
// it. So "reference" alone is not inside the folder, and a Reference folder further down, as in
// "Stems/Reference/Bass.wav", doesn't count.
TEST(InReferenceFolder, OnlyAFirstFolderNamedReferenceInAnyCase) {
  struct Case {
    const char* path;
    bool reference;
  };
  // "References" and "Referenc" are one letter longer and one shorter than the name, so a match on
  // the beginning of the name would be caught in either direction.
  for (const auto& c : std::vector<Case>{{"Reference/Mix.wav", true},
                                         {"REFERENCE/a/b.wav", true},
                                         {"reference/x.wav", true},
                                         {"reference.wav", false},
                                         {"Stems/Reference/Bass.wav", false},
                                         {"References/Mix.wav", false},
                                         {"Referenc/Mix.wav", false},
                                         {"reference", false},
                                         {"", false}}) {
    EXPECT_EQ(in_reference_folder(c.path), c.reference) << c.path;
  }
}

// A file and a path that doesn't exist get the same sentence, with the path as it was given.
TEST(DeliveryCheckRun, AFileInsteadOfAFolderIsRefusedByItsPath) {
  const TempDir dir;
  const fs::path file = plain_wav(dir / "Mix.wav");
  EXPECT_EQ(error_of(check(file)), file.string() + " isn't a folder Vorn can open");
  EXPECT_EQ(error_of(check(dir / "missing")), (dir / "missing").string() + " isn't a folder Vorn can open");
}

// The locked folder does hold audio. Were the failed listing taken as an empty folder, the user
// would be told there is no audio in it, which is untrue.
TEST(DeliveryCheckRun, AFolderItMayNotListIsRefusedByItsPathNotTakenAsEmpty) {
  const TempDir dir;
  plain_wav(dir / "Locked" / "Mix.wav");
  fs::permissions(dir / "Locked", fs::perms::none);
  std::error_code ec;
  // Listing the folder here first shows whether permissions bind for this user. For root the
  // listing works in spite of perms::none, and there would be no refusal to test.
  fs::directory_iterator listed(dir / "Locked", ec);
  if (!ec) {
    // The rights go back before the skip because GTEST_SKIP returns from the test at once, and a
    // locked folder would stand in the way of the clean-up.
    fs::permissions(dir / "Locked", fs::perms::owner_all);
    GTEST_SKIP() << "this user may list a folder without read permission (root)";
  }
  // The answer is taken while the folder is locked and compared once the rights are back.
  const auto error = error_of(check(dir / "Locked"));
  fs::permissions(dir / "Locked", fs::perms::owner_all);
  EXPECT_EQ(error, (dir / "Locked").string() + " isn't a folder Vorn can open");
}

TEST(DeliveryCheckRun, ASpecWithProblemsIsRefusedButAnUnknownPresetIsOnlyAWarning) {
  const TempDir dir;
  plain_wav(dir / "Mix.wav");

  DeliverySpec unknown_preset = spec_without_rules();
  // The target and the tolerance are acceptable, so the unknown preset name is the one thing here
  // that could have the spec refused.
  unknown_preset.loudness = LoudnessRule{.preset = "moon-radio", .target_lufs = -23, .tolerance_lu = 1};
  EXPECT_TRUE(check(dir.path(), unknown_preset).has_value());

  DeliverySpec too_high = spec_without_rules();
  // 5 dBTP lies above the upper limit of +3, and the folder holds a good file, so the refusal can
  // come from nothing but the spec.
  too_high.true_peak = TruePeakRule{.max_dbtp = 5};
  EXPECT_EQ(error_of(check(dir.path(), too_high)), "The true-peak ceiling must be between -20 and +3 dBTP.");

  // Copied from too_high, so it has the peak problem and a blank name. Both are told in one error,
  // joined by a space, with the name first.
  DeliverySpec two = too_high;
  two.name = " ";
  EXPECT_EQ(error_of(check(dir.path(), two)),
            "Give the spec a name. The true-peak ceiling must be between -20 and +3 dBTP.");
}

// Five things that are passed over for different reasons: a system file, a hidden file with an
// audio ending, audio inside a hidden folder, a MIDI file and plain text. None is told as left
// out, so the answer is that there is no audio.
TEST(DeliveryCheckRun, AFolderWithoutAudioHasNothingToCheck) {
  const TempDir dir;
  test::write_file(dir / "Thumbs.db", "thumbs");
  test::write_file(dir / ".hidden.wav", "");
  plain_wav(dir / ".secret" / "Mix.wav");
  // The length of 14 has to be given because the text holds zero bytes; built from the literal
  // alone, the string would end after its first four letters.
  test::write_file(dir / "Song.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
  test::write_file(dir / "notes.txt", "not audio");
  EXPECT_EQ(error_of(check(dir.path())), "There's no audio in this folder to check.");
  const TempDir empty;
  EXPECT_EQ(error_of(check(empty.path())), "There's no audio in this folder to check.");
}

// Lets an account that doesn't own a folder list it and go into it, so that what a case locks is
// the one thing out of reach.
constexpr auto kOpenToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

// What the check answers as an account without the superuser's rights, for whom permissions bind: its error
// sentence, or "a report" with the report's files.
std::string check_without_privileges(const fs::path& root) {
  const auto answer = test::answer_without_privileges([&] {
    const auto report = check(root);
    if (!report) return core_error_message(report.error());
    std::string told = "a report of";
    for (const auto& file : report->files) told += " " + file.rel_path;
    return told;
  });
  // If the unprivileged run can't be had, this sentence takes the place of the answer, so the
  // caller's comparison fails and shows the reason.
  return answer.value_or("the check couldn't be run without the superuser's rights");
}

// A delivery whose audio all lies where the walk can't read it has audio all the same: the check says what it
// couldn't read and why, rather than send the user looking for audio that is there.
TEST(DeliveryCheckRun, AFolderWhoseAudioCantBeReadSaysWhatItCouldntReadNotThatItHasNoAudio) {
  // `make` fills the delivery folder it is handed and `told` is the whole sentence expected, with
  // the name of the item and the reason it was left out.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* told;
  } cases[] = {
      {"a subfolder the account can't open",
       [](const fs::path& dir) {
         plain_wav(dir / "Stems" / "Bass.wav");
         // A readable text file beside the locked folder is nothing to check, so it must not turn
         // the answer into a report or into "no audio".
         test::write_file(dir / "notes.txt", "read me");
         fs::permissions(dir / "Stems", fs::perms::none);
       },
       "Vorn couldn't read anything in this folder to check: “Stems” was left out. Vorn doesn't have permission to "
       "read this, or it is no longer there."},
      {"a link",
       [](const fs::path& dir) { fs::create_symlink(plain_wav(dir.parent_path() / "Mix.wav"), dir / "Mix.wav"); },
       "Vorn couldn't read anything in this folder to check: “Mix.wav” was left out. Shortcuts and links aren't "
       "followed, so the scan stays inside the folder you chose."},
      {"a name that isn't UTF-8", [](const fs::path& dir) { plain_wav(dir / "Caf\xe9 Mix.wav"); },
       "Vorn couldn't read anything in this folder to check: “Caf\uFFFD Mix.wav” was left out. This file's name isn't "
       "valid text, so Vorn can't list it. Rename the file, then scan again."},
      {"two folders whose names aren't UTF-8",
       [](const fs::path& dir) {
         // With two items the sentence gives the count and names the first. Both bytes are shown
         // as the same replacement character, so the text is the same whichever folder is listed
         // first.
         plain_wav(dir / "Stems" / "\xff" / "Bass.wav");
         plain_wav(dir / "Stems" / "\xfe" / "Keys.wav");
       },
       "Vorn couldn't read anything in this folder to check: 2 items were left out, the first “Stems/\uFFFD”. This "
       "folder's name isn't valid text, so Vorn can't list what is in it. Rename the folder, then scan again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The delivery lies one level down so that the link case can keep its target, Mix.wav, beside
    // the delivery and not in it. A real Mix.wav inside would be checked and there would be a
    // report.
    const TempDir outer;
    const fs::path dir = outer / "Delivery";
    fs::create_directories(dir);
    c.make(dir);
    // Both levels need opening: the account can't reach Delivery without the right to go through
    // the folder around it. Stems, locked by its case, stays locked.
    fs::permissions(outer.path(), kOpenToAll);
    fs::permissions(dir, kOpenToAll);
    const std::string told = check_without_privileges(dir);
    std::error_code ec;
    // The link and file-name cases make no Stems folder. The error code takes that failure, where
    // the overload without it would throw and end the test.
    fs::permissions(dir / "Stems", fs::perms::owner_all, ec);  // so that the folder can be removed
    EXPECT_EQ(told, c.told);
  }
}

// A fixed copy written into the delivery, a session, an older build: whatever sits in the folder is delivered, so
// the check reads it like any other file rather than vouch for it unread.
TEST(DeliveryCheckRun, FoldersTheProgramWroteInsideTheDeliveryAreCheckedLikeAnyOther) {
  const TempDir dir;
  plain_wav(dir / "Mix.wav");
  // The json files lie at the root, in a subfolder, under another file name and in a fixed copy.
  // They don't appear in the report themselves, and they don't keep the WAVs beside them out of
  // it.
  test::write_file(dir / ".vorn" / "build.json", "{}");
  plain_wav(dir / "Session" / "Bass.wav");
  test::write_file(dir / "Session" / ".vorn" / "build.json", "{}");
  plain_wav(dir / "Old" / "Keys.wav");
  test::write_file(dir / "Old" / "kelm-build.json", "{}");
  plain_wav(dir / "Song1 fixed" / "Song1.wav");
  test::write_file(dir / "Song1 fixed" / ".vorn" / "Vorn Audio metadata.json", "{}");
  auto report = check(dir.path(), broadcast());
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(paths_of(*report),
            (std::vector<std::string>{"Mix.wav", "Old/Keys.wav", "Session/Bass.wav", "Song1 fixed/Song1.wav"}));
  // The .vorn folders are passed over without being told as unread, so the report can still vouch
  // for the whole delivery.
  EXPECT_TRUE(read_every_file(*report));
}

TEST(DeliveryCheckRun, ReferenceFilesAreLeftOutWithANote) {
  const TempDir dir;
  plain_wav(dir / "Mix.wav");
  plain_wav(dir / "Reference" / "Theirs.wav");
  // Where the file system tells case apart this is a second folder. Both go into one note: one
  // file directly inside "Reference" and one deeper inside "reference" make 2.
  plain_wav(dir / "reference" / "deep" / "Older.wav");
  // Kept in the check, because Reference isn't the first folder of this path.
  plain_wav(dir / "Stems" / "Reference" / "Kept.wav");
  auto report = check(dir.path());
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(paths_of(*report), (std::vector<std::string>{"Mix.wav", "Stems/Reference/Kept.wav"}));
  // front() on an empty list is undefined, so the test has to stop here if there are no notes.
  ASSERT_FALSE(report->notes.empty());
  EXPECT_EQ(report->notes.front(), "2 files in the \"Reference\" folder left out: references aren't checked.");

  // With one of the two folders gone a single file is left out, which brings the singular wording.
  fs::remove_all(dir / "reference");
  report = check(dir.path());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->notes.front(), "1 file in the \"Reference\" folder left out: references aren't checked.");
}

// A link isn't followed even when its target lies in the same folder: Mix.wav is reported once,
// under its own name, and the link adds one to the count.
TEST(DeliveryCheckRun, LinksAreCountedAsItemsThatCouldNotBeRead) {
  const TempDir dir;
  const fs::path mix = plain_wav(dir / "Mix.wav");
  fs::create_symlink(mix, dir / "Link 1.wav");
  auto report = check(dir.path());
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(paths_of(*report), std::vector<std::string>{"Mix.wav"});
  EXPECT_EQ(report->notes.front(), "1 item couldn't be read and were left out.");

  fs::create_symlink(mix, dir / "Link 2.wav");
  // A link to a folder that doesn't exist counts like the others, so the two file links and this
  // one make 3 items.
  fs::create_directory_symlink(dir / "nowhere", dir / "Link 3");
  report = check(dir.path());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->notes.front(), "3 items couldn't be read and were left out.");
}

// Names are compared in lower case and digits as plain characters, not as numbers: "mix 10.wav"
// comes before "Mix 2.wav" because '1' sorts before '2'. When one name is the beginning of the
// other, the shorter comes first.
TEST(DeliveryCheckRun, FilesAreReportedInLowerCaseOrderCharacterByCharacter) {
  const TempDir dir;
  for (const char* name : {"B.wav", "mix 10.wav", "a.wav", "Mix 2.wav"}) plain_wav(dir / name);
  auto report = check(dir.path());
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(paths_of(*report), (std::vector<std::string>{"a.wav", "B.wav", "mix 10.wav", "Mix 2.wav"}));
  EXPECT_TRUE(report_order_less("a.wav", "B.wav"));
  EXPECT_FALSE(report_order_less("Mix 2.wav", "mix 10.wav"));
  EXPECT_TRUE(report_order_less("mix", "Mix 2"));
}

TEST(DeliveryCheckRun, ASpecWithoutRulesPassesWithTheNoRulesNoteLast) {
  const TempDir dir;
  plain_wav(dir / "Mix.wav");
  plain_wav(dir / "Reference" / "Theirs.wav");
  auto report = check(dir.path());
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_TRUE(report->results.empty());
  EXPECT_TRUE(report->passed);
  // No results means nothing to count, and with no failure among them the delivery passes.
  EXPECT_EQ(report->counts, Counts{});
  // The order matters: notes about what was left out come first and the one about the missing
  // rules closes the list.
  EXPECT_EQ(report->notes,
            (std::vector<std::string>{"1 file in the \"Reference\" folder left out: references aren't checked.",
                                      "This spec has no rules yet, so there was nothing to check."}));
  EXPECT_EQ(report->root, dir.path());
  EXPECT_EQ(report->spec, spec_without_rules());
  // Nothing asked needs the audio: the header's length is taken and nothing is measured.
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_FALSE(report->files[0].quality.has_value());
  EXPECT_FALSE(report->files[0].lufs.has_value());
  // One second at 48 kHz, known here without a measurement.
  EXPECT_EQ(report->files[0].frames, 48000u);
}

TEST(DeliveryCheckRun, ReadingProgressComesEveryFourthFileAndAtTheLast) {
  const TempDir dir;
  for (int i = 0; i < 10; ++i) plain_wav(dir / ("Mix " + std::to_string(i) + ".wav"));
  test::KeptEvents kept;
  // Stays false for the whole run, so the events show the plain rhythm of ten files: after 4,
  // after 8 and at the last, 10.
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(dir.path(), spec_without_rules(), kept.sink(), cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());
  std::vector<std::uint64_t> done;
  for (const auto& event : kept.events) {
    // get_if gives null for another kind of event, so a spec that measures nothing must send
    // Reading events alone. The assertion also guards the two reads below.
    const auto* reading = std::get_if<progress::check_event::Reading>(&event);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->total, 10u);
    done.push_back(reading->done);
  }
  // Files are read on several threads, so the events may not arrive in rising order. The test is
  // about which counts are told, not when.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::uint64_t>{4, 8, 10}));
}

TEST(DeliveryCheckRun, AFileThatIsNotAudioStillCountsInTheProgress) {
  const TempDir dir;
  for (int i = 0; i < 2; ++i) plain_wav(dir / ("Mix " + std::to_string(i) + ".wav"));
  test::write_file(dir / "notes.txt", "not audio");
  test::KeptEvents kept;
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(dir.path(), spec_without_rules(), kept.sink(), cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());
  EXPECT_EQ(report->files.size(), 2u);
  // Three files don't reach the fourth, so the single event is the one at the last file. It says 3
  // of 3 although the report holds 2, because notes.txt had to be looked at as well.
  ASSERT_EQ(kept.events.size(), 1u);
  EXPECT_EQ(std::get<progress::check_event::Reading>(kept.events[0]).done, 3u);
  EXPECT_EQ(std::get<progress::check_event::Reading>(kept.events[0]).total, 3u);
}

TEST(DeliveryCheckRun, CancellingDuringTheFilesGivesNoReport) {
  const TempDir dir;
  // Twelve files leave eight to go when the first event comes, after the fourth, so the stop falls
  // in the middle of the work.
  for (int i = 0; i < 12; ++i) plain_wav(dir / ("Mix " + std::to_string(i) + ".wav"));
  test::KeptEvents kept;
  std::atomic<bool> cancel{false};
  // The sink sets this flag when the first event arrives. It is the same flag the check reads,
  // which is how the run gets stopped from within.
  kept.cancel_at_first = &cancel;
  // The digests before and after back up the sentence that nothing was changed.
  const auto before = test::tree_digest(dir.path());
  EXPECT_EQ(error_of(run_delivery_check(dir.path(), spec_without_rules(), kept.sink(), cancel)),
            "Stopped before finishing. Nothing was changed.");
  // Shows that reading had begun, so this run was stopped among the files and not at the listing.
  EXPECT_FALSE(kept.events.empty());
  EXPECT_EQ(test::tree_digest(dir.path()), before);

  // A flag already set stops the listing itself.
  EXPECT_EQ(error_of(run_delivery_check(dir.path(), spec_without_rules(), {}, cancel)),
            "Stopped before finishing. Nothing was changed.");
}

TEST(DeliveryCheckRun, AStopWhileALongFileIsMeasuredEndsItsReadingThere) {
  const TempDir dir;
  // 60 s at 8000 Hz is 480000 frames against 4000 in a short file, so it takes about 120 times as
  // much measuring.
  test::write_wav(dir / "Long Mix.wav", 8000, 1, audio::SampleFormat::I16, test::sine(60.0, 8000, 1, 440, 0.1));
  for (int i = 0; i < 4; ++i) {
    test::write_wav(dir / ("Short " + std::to_string(i) + ".wav"), 8000, 1, audio::SampleFormat::I16,
                    test::sine(0.5, 8000, 1, 440, 0.1));
  }
  // Loudness and true peak need the samples themselves. Without such a rule the header would be
  // enough, and the long file would be done as fast as the others.
  const DeliverySpec measuring{.name = "Loud enough",
                               .loudness = LoudnessRule{.target_lufs = -23, .tolerance_lu = 1},
                               .true_peak = TruePeakRule{.max_dbtp = -1}};
  // The first progress, after four files, raises the Stop. The long file takes far longer than the short ones, so
  // those four are the short ones; with two threads or more taking the files in listing order, the long one has
  // begun by then wherever the listing puts it, and the Stop finds it part-way.
  test::KeptEvents kept;
  std::atomic<bool> cancel{false};
  kept.cancel_at_first = &cancel;
  const auto stopped = run_delivery_check(dir.path(), measuring, kept.sink(), cancel);
  EXPECT_EQ(error_of(stopped), "Stopped before finishing. Nothing was changed.");
  std::vector<std::uint64_t> done;
  for (const auto& event : kept.events) done.push_back(std::get<progress::check_event::Reading>(event).done);
  // The long file, cut short, is never told as read.
  EXPECT_EQ(done, std::vector<std::uint64_t>{4});
}

TEST(DeliveryCheckRun, AtMostFiveThousandFilesAreCheckedTheFirstOfTheListing) {
  const TempDir dir;
  // One frame is enough for a readable file and keeps writing 5003 of them quick.
  const std::vector<float> one_frame{0.25f};
  for (int i = 0; i < 5003; ++i) {
    char name[32];
    // Four digits with leading zeros make the order of the names the order of the numbers, so the
    // first 5000 are f0000 to f4999 and the three left over are f5000 to f5002.
    std::snprintf(name, sizeof name, "f%04d.wav", i);
    test::write_wav(dir / name, 8000, 1, audio::SampleFormat::I16, one_frame);
  }
  auto report = check(dir.path());
  ASSERT_TRUE(report) << core_error_message(report.error());
  ASSERT_EQ(report->files.size(), 5000u);
  EXPECT_EQ(report->files.front().rel_path, "f0000.wav");
  EXPECT_EQ(report->files.back().rel_path, "f4999.wav");
  EXPECT_EQ(report->notes.front(), "Only the first 5000 files were checked.");
  // The three past the cap weren't read, so nothing vouches for them: the verdict isn't a pass.
  EXPECT_FALSE(read_every_file(*report));
  // The three files share one result, so the count is 1 and not 3.
  EXPECT_EQ(report->counts.not_checked, 1u);
  EXPECT_FALSE(report->plain.headline.starts_with("Ready to send")) << report->plain.headline;
}

// A spec every plain WAV meets: 48 kHz, 24-bit.
// The one `readable` result a report holds that wasn't judged, or none.
std::optional<RuleResult> unread_result(const DeliveryReport& report) {
  std::optional<RuleResult> found;
  for (const auto& result : report.results) {
    if (result.rule != RuleId::Readable || result.outcome != Outcome::NotChecked) continue;
    // The loop goes on after a match in order to notice a second one, which fails the test. What
    // couldn't be read is expected to be told in a single result here.
    EXPECT_FALSE(found.has_value()) << "a second unread result for " << result.subject;
    found = result;
  }
  return found;
}

TEST(DeliveryCheckRun, FilesPastTheCapAreNotCheckedAndKeepTheVerdictFromPassing) {
  const TempDir dir;
  for (int i = 0; i < 5; ++i) plain_wav(dir / ("Mix " + std::to_string(i) + ".wav"));
  const std::atomic<bool> cancel{false};
  // The folder holds 5 files. Caps of 5 and 6 leave nothing out, 4 leaves one and 2 leaves three,
  // which covers the edge and both the singular and the plural wording.
  const struct {
    std::size_t cap;
    const char* subject;  // of the unread result, none when every file was read
    const char* evidence;
  } cases[] = {
      {5, nullptr, nullptr},
      {6, nullptr, nullptr},
      {4, "1 file past the first 4", "Only the first 4 files were checked: 1 more wasn't read."},
      {2, "3 files past the first 2", "Only the first 2 files were checked: 3 more weren't read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.cap));
    // The last argument replaces the default cap, so a handful of files is enough to go past it.
    const auto report = run_delivery_check(dir.path(), broadcast(), {}, cancel, c.cap);
    ASSERT_TRUE(report) << core_error_message(report.error());
    EXPECT_EQ(report->files.size(), std::min<std::size_t>(c.cap, 5));
    // This holds for the capped runs too: unread files go into not_checked, not into the failures.
    // Code that wants to know of a full pass must ask read_every_file as well.
    EXPECT_TRUE(report->passed);  // nothing failed
    const auto unread = unread_result(*report);
    if (c.subject == nullptr) {
      EXPECT_FALSE(unread.has_value());
      EXPECT_TRUE(read_every_file(*report));
      EXPECT_EQ(report->plain.headline, "Ready to send: every rule passed.");
      continue;
    }
    ASSERT_TRUE(unread.has_value());
    EXPECT_EQ(unread->subject, c.subject);
    EXPECT_EQ(unread->evidence, c.evidence);
    EXPECT_EQ(unread->found, kNotReadPastCap);
    EXPECT_EQ(unread->fix,
              "Split the delivery into smaller folders and check each one: the files past the limit of one check "
              "haven't been checked.");
    EXPECT_FALSE(read_every_file(*report));
    EXPECT_EQ(report->counts.not_checked, 1u);
    EXPECT_EQ(report->plain.headline,
              "Nothing failed, but 1 rule couldn't be measured, so this isn't a full pass: check it by hand.");
    // This spec has a rule, so no note about missing rules comes after this one.
    EXPECT_EQ(report->notes.back(), "Only the first " + std::to_string(c.cap) + " files were checked.");
  }
}

// 32 folders "d" one in another: the walk lists the files of the 31st and goes no deeper.
fs::path deep_folder() {
  fs::path folder;
  for (int i = 0; i < 32; ++i) folder /= "d";
  return folder;
}
// The path of deep_folder() written out with slashes. The walk lists what is in its parent but
// doesn't go into this folder, so this is the path it reports as left out.
constexpr const char* kDeepestWalked = "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d";

TEST(DeliveryCheckRun, WhatTheWalkCantListKeepsTheVerdictFromPassingEvenWithoutRules) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* subject;
    const char* reason;
  } cases[] = {
      {"a failing file whose name isn't UTF-8",
       [](const fs::path& dir) {
         // At 44.1 kHz and 16 bits this file would fail the broadcast spec. As it can't be listed
         // it isn't judged at all: the outcome is NotChecked, not Fail.
         test::write_wav(dir / "Caf\xe9 Mix.wav", 44100, 2, audio::SampleFormat::I16,
                         test::sine(0.5, 44100, 2, 440, 0.1));
       },
       "Caf\uFFFD Mix.wav", "This file's name isn't valid text"},
      {"a folder whose name isn't UTF-8", [](const fs::path& dir) { plain_wav(dir / "Stems \xff" / "Bass.wav"); },
       "Stems \uFFFD", "This folder's name isn't valid text"},
      {"a link", [](const fs::path& dir) { fs::create_symlink(dir / "Mix.wav", dir / "Link.wav"); }, "Link.wav",
       "Shortcuts and links aren't followed"},
      {"a folder deeper than the walk goes", [](const fs::path& dir) { plain_wav(dir / deep_folder() / "Bass.wav"); },
       kDeepestWalked, "This folder lies too many folders deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    // One readable file beside the item makes the check give a report; with the item alone it
    // would give an error.
    plain_wav(dir / "Mix.wav");
    c.make(dir.path());
    // The spec without rules is the harder case: with nothing to fail, the unread result alone
    // keeps the headline from "Ready to send".
    for (const auto& spec : {broadcast(), spec_without_rules()}) {
      const auto report = check(dir.path(), spec);
      ASSERT_TRUE(report) << core_error_message(report.error());
      EXPECT_EQ(paths_of(*report), std::vector<std::string>{"Mix.wav"});
      const auto unread = unread_result(*report);
      ASSERT_TRUE(unread.has_value());
      EXPECT_EQ(unread->subject, c.subject);
      EXPECT_EQ(unread->found, kLeftOutUnlisted);
      // Only the beginning is compared, up to the reason; the sentence goes on with what the user
      // can do.
      EXPECT_TRUE(
          unread->evidence.starts_with(std::string("Vorn couldn't list this, so it wasn't checked: ") + c.reason))
          << unread->evidence;
      EXPECT_FALSE(read_every_file(*report));
      EXPECT_EQ(report->counts.not_checked, 1u);
      EXPECT_FALSE(report->plain.headline.starts_with("Ready to send")) << report->plain.headline;
      // The item appears among the plain summary's files although it isn't in report->files. The
      // size is asserted first because the next line takes the first entry.
      ASSERT_EQ(report->plain.files.size(), 1u);
      EXPECT_EQ(report->plain.files[0].subject, c.subject);
      EXPECT_EQ(report->notes.front(), "1 item couldn't be read and were left out.");
    }
  }
}

TEST(DeliveryCheckRun, AnEmptyOrNonAudioFileNamedAsAudioFailsAsUnreadable) {
  const TempDir dir;
  plain_wav(dir / "Song_Full Mix.wav");
  test::write_file(dir / "Stems" / "Song_Vocals.wav", "");
  // The name claims audio, so text in it is a failure, whereas the same words in a .txt file would
  // be passed over.
  test::write_file(dir / "Song_Instrumental.wav", "these are words, not samples");
  auto with_versions = broadcast();
  // Asks for the version whose file is the unreadable Song_Instrumental.wav, so the version rules
  // meet a file without usable audio.
  with_versions.versions = {VersionKind::FullMix, VersionKind::Instrumental};
  for (const auto& spec : {broadcast(), spec_without_rules(), with_versions}) {
    const auto report = check(dir.path(), spec);
    ASSERT_TRUE(report) << core_error_message(report.error());
    // Unreadable files keep their place in the report's list instead of dropping out of it.
    EXPECT_EQ(paths_of(*report),
              (std::vector<std::string>{"Song_Full Mix.wav", "Song_Instrumental.wav", "Stems/Song_Vocals.wav"}));
    std::vector<std::string> unreadable;
    for (const auto& result : report->results) {
      if (result.rule == RuleId::Readable && result.outcome == Outcome::Fail) {
        unreadable.push_back(result.subject);
        EXPECT_EQ(result.found, "unreadable");
        EXPECT_EQ(result.expected, "a complete, readable file");
      }
    }
    EXPECT_EQ(unreadable, (std::vector<std::string>{"Song_Instrumental.wav", "Stems/Song_Vocals.wav"}));
    // A mix that couldn't be read is no track of its own, nameless and missing every version.
    for (const auto& result : report->results) {
      EXPECT_FALSE(result.subject.empty()) << result.evidence;
    }
    // At least two, one for each unreadable file; the spec that asks for versions may add failures
    // of its own.
    EXPECT_GE(report->counts.fail, 2u);
    EXPECT_FALSE(report->plain.headline.starts_with("Ready to send")) << report->plain.headline;
  }
}

// A file that can't be opened may be audio under any name: it can't be passed over as not audio, or the delivery
// would pass without it ever being read. One that is read and holds no audio is still passed over.
TEST(DeliveryCheckRun, AFileThatCantBeOpenedFailsAsUnreadableWhateverItsName) {
  // Three names that could mislead a check by ending: none, one that isn't audio, and an audio
  // ending in capitals.
  for (const char* locked : {"Stems/Bass", "Stems/Bass.wav.part", "Stems/Bass.WAV"}) {
    SCOPED_TRACE(locked);
    const TempDir dir;
    plain_wav(dir / "Mix.wav");
    plain_wav(dir / locked);
    // Can be opened and holds no audio, so it must be missing from the answer, although like
    // "Stems/Bass" it has no ending.
    test::write_file(dir / "Stems" / "notes", "read me");
    fs::permissions(dir.path(), kOpenToAll);
    fs::permissions(dir / "Stems", kOpenToAll);
    // The folders were opened just before, so the file can be found and listed, and opening it is
    // the step that fails.
    fs::permissions(dir / locked, fs::perms::none);
    const auto answer = test::answer_without_privileges([&] {
      const auto report = check(dir.path(), broadcast());
      if (!report) return core_error_message(report.error());
      // Both are needed for "passed": report->passed alone would stay true if the file had merely
      // been left unread.
      std::string told = report->passed && read_every_file(*report) ? "passed:" : "didn't pass:";
      for (const auto& file : report->files) told += " " + file.rel_path;
      for (const auto& result : report->results) {
        if (result.rule == RuleId::Readable) told += "; " + result.subject + " " + result.found;
      }
      return told;
    });
    ASSERT_TRUE(answer) << "the check couldn't be run without the superuser's rights";
    // Mix.wav was read and gets no Readable result, so the locked file is the one named after the
    // semicolon.
    EXPECT_EQ(*answer, "didn't pass: Mix.wav " + std::string(locked) + "; " + locked + " unreadable");
  }
}

// A receipt fingerprints every file of the folder; the check must have read each of them or said it didn't.
TEST(DeliveryCheckRun, EveryFileTheFingerprintTakesIsCheckedOrToldAsUnread) {
  const TempDir dir;
  plain_wav(dir / "Mix.wav");
  plain_wav(dir / "Album" / "Song1 fixed" / "Song1.wav");
  test::write_file(dir / "Album" / "Song1 fixed" / ".vorn" / "build.json", "{}");
  // Neither list may hold this file: the comparison below would fail if one side took hidden
  // folders and the other didn't.
  plain_wav(dir / ".hidden" / "Take.wav");
  // The parent of deep_folder() is 31 folders down, the last level whose files are read. The next
  // file lies one level deeper and must be told as unread instead.
  plain_wav(dir.path() / deep_folder().parent_path() / "Keys.wav");
  plain_wav(dir.path() / deep_folder() / "Bass.wav");
  const std::atomic<bool> cancel{false};
  const auto report = check(dir.path(), broadcast());
  ASSERT_TRUE(report) << core_error_message(report.error());
  const auto fingerprinted = list_fingerprint_files(dir.path(), cancel);
  ASSERT_TRUE(fingerprinted) << core_error_message(fingerprinted.error());

  std::vector<std::string> unread;
  for (const auto& result : report->results) {
    if (result.rule == RuleId::Readable && result.outcome == Outcome::NotChecked) unread.push_back(result.subject);
  }
  EXPECT_EQ(unread, std::vector<std::string>{kDeepestWalked});
  std::vector<std::string> fingerprinted_outside_unread;
  for (const auto& file : *fingerprinted) {
    // The slash keeps the match to what lies inside the folder; without it a neighbour whose name
    // begins the same way would be taken as covered.
    const bool in_unread =
        std::ranges::any_of(unread, [&](const std::string& folder) { return file.path.starts_with(folder + "/"); });
    if (!in_unread) fingerprinted_outside_unread.push_back(file.path);
  }
  auto checked = paths_of(*report);
  // The report sorts by lower case (Album, d, Mix) and plain string order puts capitals first
  // (Album, Mix, d). Sorting brings the paths into the order the fingerprint's list is expected to
  // have.
  std::ranges::sort(checked);
  EXPECT_EQ(checked, fingerprinted_outside_unread);
  // The fixed count makes sure the two lists don't agree merely because both are short: Mix.wav,
  // Song1.wav in the album and Keys.wav.
  EXPECT_EQ(checked.size(), 3u);
  EXPECT_FALSE(read_every_file(*report));
}

// Files guessed as the versions named, with the confidence given.
std::vector<FileFacts> guessed(std::vector<std::pair<std::string, VersionGuess>> files) {
  // Sets the path and the version guess and leaves the other facts at their defaults, so the
  // choice below can rest on nothing else.
  std::vector<FileFacts> facts;
  for (auto& [path, guess] : files) {
    FileFacts file;
    file.rel_path = path;
    file.version = guess;
    facts.push_back(std::move(file));
  }
  return facts;
}

// Each guess names the same "Song" and "song" as the tracks below, so the cases differ just in
// kinds and confidence.
VersionGuess guess(std::vector<VersionKind> kinds, lexicon::Confidence confidence) {
  return VersionGuess{std::move(kinds), confidence, "", "Song", "song"};
}

TEST(FullMixFile, TheSurestFullMixAloneWinsTheLaterOnATie) {
  using C = lexicon::Confidence;
  using K = VersionKind;
  // The candidates and their order come from this list; the facts passed beside it say how sure
  // each guess is. With no facts at all the first candidate, a.wav, is taken.
  const TrackVersions track{"Song", "song", {FoundVersion{K::FullMix, {"a.wav", "b.wav", "c.wav"}, C::High}}, {}, {}};
  struct Case {
    const char* what;
    std::vector<FileFacts> files;
    std::optional<std::string> expected;
  };
  // A file guessed as a full mix and nothing else goes first, by confidence. Failing that, the
  // first without a cutdown: in the fourth case a.wav carries Cut30 and is passed over, b.wav is
  // taken, and c.wav, no cutdown either, comes too late.
  const std::vector<Case> cases = {
      {"higher confidence later",
       guessed({{"a.wav", guess({K::FullMix}, C::Medium)}, {"b.wav", guess({K::FullMix}, C::High)}}), "b.wav"},
      {"higher confidence earlier",
       guessed({{"a.wav", guess({K::FullMix}, C::High)}, {"b.wav", guess({K::FullMix}, C::Medium)}}), "a.wav"},
      {"equal confidence", guessed({{"a.wav", guess({K::FullMix}, C::High)}, {"b.wav", guess({K::FullMix}, C::High)}}),
       "b.wav"},
      {"no full mix alone: the first not a cutdown",
       guessed({{"a.wav", guess({K::FullMix, K::Cut30}, C::High)},
                {"b.wav", guess({K::FullMix, K::Clean}, C::High)},
                {"c.wav", guess({}, C::Low)}}),
       "b.wav"},
      {"every one a cutdown: the first",
       guessed({{"a.wav", guess({K::Cut60}, C::High)},
                {"b.wav", guess({K::Cut15}, C::High)},
                {"c.wav", guess({K::FullMix, K::Cut30}, C::High)}}),
       "a.wav"},
      {"no facts to look at", {}, "a.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(full_mix_file(track, c.files), c.expected) << c.what;

  const TrackVersions no_mix{"Song", "song", {FoundVersion{K::Instrumental, {"i.wav"}, C::High}}, {}, {}};
  EXPECT_EQ(full_mix_file(no_mix, guessed({{"i.wav", guess({K::Instrumental}, C::High)}})), std::nullopt);
  // The version is there but lists no files, so there is no first one to fall back on and the
  // answer is none.
  const TrackVersions empty_mix{"Song", "song", {FoundVersion{K::FullMix, {}, C::High}}, {}, {}};
  EXPECT_EQ(full_mix_file(empty_mix, {}), std::nullopt);
}

// An unclosed brace and an empty pattern both come back as no value, so a caller has one case to
// handle for a pattern it can't use.
TEST(NamingPatternOrNone, APatternThatDoesNotCompileIsNone) {
  EXPECT_TRUE(naming_pattern_regex_or_none("{title}_{version}").has_value());
  EXPECT_FALSE(naming_pattern_regex_or_none("{title").has_value());
  EXPECT_FALSE(naming_pattern_regex_or_none("").has_value());
}

}  // namespace
}  // namespace vorn::delivery
