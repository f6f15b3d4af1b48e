/*
 * Pins the JSON form of batch events, intakes and the options for a batch and a watch, down to key
 * order and the wording of many refusals. The builders at the top make items and an intake that
 * the writing and round-trip tests share. Written text is compared whole, and reading is tested by
 * breaking one rule at a time in otherwise acceptable input.
 */
#include "core/batch/batch_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "tests/core/progress/support.hpp"

namespace vorn::delivery {
namespace {

using test::message_text;

// The five counts all differ, so two swapped fields would change the expected JSON. `error` stays
// unset, and an item writes that as `null` instead of dropping the key.
BatchItem checked_delivery() {
  BatchItem item;
  item.folder = "/deliveries/Album A";
  item.name = "Album A";
  item.outcome = BatchVerdict::Failed;
  item.verdict = "1 rule failed";
  item.counts = Counts{12, 1, 2, 3, 4};
  item.files = 9;
  item.reports = {"/reports/Album A.html", "/reports/Album A.pdf"};
  item.checked_unix = 1718000000;
  return item;
}

// Counts, files, reports and the check time keep their defaults, which shows that an item still
// writes them, as zeros and an empty list.
BatchItem delivery_that_could_not_be_checked() {
  BatchItem item;
  item.folder = "/deliveries/B";
  item.name = "B";
  item.outcome = BatchVerdict::Error;
  item.verdict = "Couldn't be checked";
  item.error = "The folder is empty.";
  return item;
}

// Sets the optional receipt, revision and reply and puts an entry in each list, so the round trip
// has real values to lose, not just absent ones.
Intake intake_with_everything() {
  Intake intake;
  intake.outcome = IntakeOutcome::ReplyDrafted;
  intake.headline = "Not accepted: Vorn's re-check doesn't pass. Reply drafted.";
  // Filled by position, with several strings side by side: reordering those members of the struct
  // would still compile but put the values in the wrong places.
  intake.receipt = ReceiptSummary{"/d/Vorn check receipt.vorncheck",
                                  "2024-05-01 14:30",
                                  "0.1.0",
                                  "Library masters",
                                  "",
                                  2,
                                  true,
                                  "Ready",
                                  "12 passed \u00b7 1 failed",
                                  12,
                                  false};
  intake.as_checked = 11;
  intake.files = {IntakeFile{"a.wav", IntakeFileState::Missing, "a.wav: missing (it was checked, but isn't here)."}};
  intake.differences = {"The sender's check passed; your re-check doesn't."};
  intake.revision = RevisionGap{"Library masters", "lib", 2, 3, {"Loudness changed."}, {}};
  intake.side_by_side = {SideBySide{"Result", "Passed: Ready", "Doesn't pass: Not ready"}};
  intake.reply = "Hi,\n";
  return intake;
}

// A check event is nested, not flattened: the outer object has the tag `check` and the inner one,
// under `event`, has a tag of its own, such as `reading`.
TEST(BatchMessages, WriteTheirTagFirstThenTheirKeysInOrder) {
  const std::pair<std::string, std::string_view> cases[] = {
      {message_text(BatchEvent{batch_event::Delivery{0, 3, "Album A"}}),
       R"({"type":"delivery","index":0,"total":3,"name":"Album A"})"},
      {message_text(BatchEvent{batch_event::Check{progress::check_event::Reading{4, 9}}}),
       R"({"type":"check","event":{"type":"reading","done":4,"total":9}})"},
      {message_text(BatchEvent{batch_event::Check{progress::check_event::NullTest{"Intro", 1, 3}}}),
       R"({"type":"check","event":{"type":"nullTest","track":"Intro","done":1,"total":3}})"},
      {message_text(BatchEvent{batch_event::Done{2, checked_delivery()}}),
       R"({"type":"done","index":2,"item":{"folder":"/deliveries/Album A","name":"Album A","outcome":"failed",)"
       R"("verdict":"1 rule failed","counts":{"pass":12,"fail":1,"warn":2,"notChecked":3,"failWarningOnly":4},)"
       R"("files":9,"error":null,"reports":["/reports/Album A.html","/reports/Album A.pdf"],)"
       R"("checkedUnix":1718000000}})"},
      {message_text(BatchEvent{batch_event::Done{0, delivery_that_could_not_be_checked()}}),
       R"({"type":"done","index":0,"item":{"folder":"/deliveries/B","name":"B","outcome":"error",)"
       R"("verdict":"Couldn't be checked","counts":{"pass":0,"fail":0,"warn":0,"notChecked":0,"failWarningOnly":0},)"
       R"("files":0,"error":"The folder is empty.","reports":[],"checkedUnix":0}})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(BatchMessages, AnItemWhoseFolderIsNotUtf8CannotBeWritten) {
  BatchItem item;
  // The byte 0xFF never occurs in valid UTF-8, so this path has no JSON string form. The failure
  // has to come back as message text instead of a broken event.
  item.folder = std::filesystem::path("/deliveries/\xff");
  EXPECT_EQ(message_text(BatchEvent{batch_event::Done{0, item}}), "failed: path contains invalid UTF-8 characters");
}

TEST(IntakeForm, LeavesOutWhatIsAbsentAndReadsBackTheSameValue) {
  // With no receipt, revision or reply set, those keys are missing altogether, while the empty
  // lists are still written as `[]`.
  Intake bare;
  bare.outcome = IntakeOutcome::NoReceipt;
  bare.headline = "No receipt came with it: checked against your spec only.";
  EXPECT_EQ(*json::write_compact(bare),
            R"({"outcome":"noReceipt","headline":"No receipt came with it: checked against your spec only.",)"
            R"("asChecked":0,"files":[],"differences":[],"sideBySide":[]})");
  // Each intake travels inside an item of a whole BatchResult, so the nesting is tested as well as
  // the intake's own form. The bare one must come back with its optional parts still absent.
  for (const Intake& intake : {bare, intake_with_everything()}) {
    BatchItem item = checked_delivery();
    item.intake = intake;
    auto text = json::write_indented(BatchResult{"/out", {item}, {}, "S", 1, 2, 3, 0, 1, 0, false});
    // Has to be an ASSERT: the text is dereferenced further down, and there is none after a
    // failure.
    ASSERT_TRUE(text) << text.error().text();
    auto back = json::read_text<BatchResult>(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->items.at(0).intake, intake);
  }
}

TEST(IntakeForm, RefusesWhatAStoredIntakeMustHave) {
  // Each text breaks one rule: a key missing from a file entry, `null` for a list, an unknown
  // outcome, a key given twice, and a number sent as a string. `reply` may be left out but not
  // repeated.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"outcome":"accepted","headline":"h","asChecked":1,"files":[{"path":"a","state":"missing"}],)"
       R"("differences":[],"sideBySide":[]})",
       "missing field `line`"},
      {R"({"outcome":"accepted","headline":"h","asChecked":1,"files":null,"differences":[],"sideBySide":[]})",
       "invalid type: null, expected a sequence"},
      {R"({"outcome":"fine","headline":"h","asChecked":1,"files":[],"differences":[],"sideBySide":[]})",
       "unknown variant `fine`, expected one of `accepted`, `checkByHand`, `replyDrafted`, `noReceipt`"},
      {R"({"outcome":"accepted","headline":"h","asChecked":1,"files":[],"differences":[],"sideBySide":[],)"
       R"("reply":"a","reply":"b"})",
       "duplicate field `reply`"},
      {R"({"outcome":"accepted","headline":"h","asChecked":1,"files":[],"differences":[],"sideBySide":[],)"
       R"("receipt":{"path":"p","checked":"c","vornVersion":"v","specName":"n","specId":"",)"
       R"("specRevision":"2","passed":true,"verdict":"v","counts":"c","files":1,"fixedByVorn":false}})",
       "invalid type: string \"2\", expected u32"},
  };
  for (const auto& [text, reason] : cases) {
    const auto read = json::read_text<Intake>(text);
    ASSERT_FALSE(read) << text;
    // Looks for the reason inside the message, so other words may stand around it. The batch
    // options test below demands the exact message.
    EXPECT_NE(read.error().message.find(reason), std::string::npos) << read.error().text();
  }
}

TEST(BatchOptionsForm, TakesTheDefaultsAndRefusesWhatThePageMustNotSend) {
  // Writing a named spec and parsing it back gives a complete spec object without listing the
  // spec's own keys here.
  const auto spec = nlohmann::json::parse(*json::write_compact(DeliverySpec{.name = "S"}));
  auto read = json::read_tree<BatchOptions>(nlohmann::json{{"spec", spec}, {"output", "/r"}});
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->formats, (ReportFormats{true, true, false}));
  EXPECT_EQ(read->reply, ReplyRequest{});
  EXPECT_FALSE(read->branding);

  // Leaving a key out is not the same as sending `null`: a missing `reply` gives the default, a
  // null one is refused. A `formats` object must be complete, so giving html and pdf alone fails
  // on `csv` instead of using its default.
  const std::pair<nlohmann::json, std::string_view> refused[] = {
      {{{"spec", spec}, {"output", "/r"}, {"reply", nullptr}}, "invalid type: null, expected struct ReplyRequest"},
      {{{"spec", spec}, {"output", "/r"}, {"formats", {{"html", true}, {"pdf", false}}}}, "missing field `csv`"},
      {{{"spec", spec}}, "missing field `output`"},
      {{{"spec", spec}, {"output", "/r"}, {"reply", {{"to", "agent"}}}},
       "unknown variant `agent`, expected `composer` or `client`"},
  };
  for (const auto& [args, reason] : refused) {
    const auto options = json::read_tree<BatchOptions>(args);
    ASSERT_FALSE(options) << args;
    EXPECT_EQ(options.error().message, reason);
  }
}

TEST(WatchOptionsForm, TakesTheWatchsDefaultsAndRefusesWhatAWatchMustNotBeGiven) {
  const auto spec = nlohmann::json::parse(*json::write_compact(DeliverySpec{.name = "S"}));
  // Holds just the keys a watch cannot do without. The later cases copy it and change one key, so
  // a refusal can be put down to that key.
  const nlohmann::json least = {{"root", "/w"}, {"output", "/r"}, {"spec", spec}};
  auto read = json::read_tree<WatchOptions>(least);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->settle_secs, 60u);
  EXPECT_FALSE(read->include_existing);
  EXPECT_EQ(read->formats, (ReportFormats{true, true, false}));
  EXPECT_EQ(read->reply, ReplyRequest{});
  // An empty object is accepted where `null` is not, so none of the reply's own keys is required.
  auto with_empty_reply = least;
  with_empty_reply["reply"] = nlohmann::json::object();
  ASSERT_TRUE(json::read_tree<WatchOptions>(with_empty_reply));

  // The settle time must be a whole number that isn't negative, which rules out both -1 and 1.5.
  // These cases check that reading fails, not the wording.
  const std::pair<std::string, nlohmann::json> refused[] = {{"settleSecs", -1},
                                                            {"settleSecs", 1.5},
                                                            {"formats", {{"html", true}, {"pdf", true}}},
                                                            {"reply", nullptr},
                                                            {"includeExisting", "yes"}};
  for (const auto& [key, value] : refused) {
    // A fresh copy for each case keeps one bad value from carrying over and hiding that the next
    // is accepted.
    auto args = least;
    args[key] = value;
    EXPECT_FALSE(json::read_tree<WatchOptions>(args)) << key << " " << value;
  }
  // Here `root` is the key left out.
  EXPECT_FALSE(json::read_tree<WatchOptions>(nlohmann::json{{"output", "/r"}, {"spec", spec}}));
}

}  // namespace
}  // namespace vorn::delivery
