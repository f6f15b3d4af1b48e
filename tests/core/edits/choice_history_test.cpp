#include "core/edits/choice_history.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "tests/support/store_writers.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::edits {
namespace {

namespace fs = std::filesystem;

// A record told apart from every other by its time.
ChoiceRecord choice_at(std::int64_t at_unix) {
  return ChoiceRecord{.at_unix = at_unix,
                      .length = 30.0,
                      .offered = {"intro \u2192 hook \u2192 ending", "a middle stretch \u2192 ending"},
                      .chosen = "a middle stretch \u2192 ending",
                      .rank = 1,
                      .nudged = false};
}

std::string line_of(const ChoiceRecord& record) { return *json::write_compact(record) + "\n"; }

// A store of `count` records timed 0 to count - 1, written as the program writes them.
fs::path store_of(const test::TempDir& dir, std::int64_t count) {
  std::string text;
  for (std::int64_t i = 0; i < count; ++i) text += line_of(choice_at(i));
  return dir.write(std::string(kChoiceHistoryFile), text);
}

std::vector<std::int64_t> times_in(const std::vector<ChoiceRecord>& records) {
  std::vector<std::int64_t> times;
  for (const auto& record : records) times.push_back(record.at_unix);
  return times;
}

TEST(ChoiceHistory, DescriptionTextTakesTheBarNumbersOutOfAKind) {
  struct Case {
    std::string_view kind;
    std::string_view description;
  };
  const Case cases[] = {
      {"from bar 33 \u2192 hook \u2192 bars 57-64 \u2192 ending",
       "from a later bar \u2192 hook \u2192 a middle stretch \u2192 ending"},
      {"from bar 9 \u2192 hook \u2192 bars 17-24 \u2192 ending",
       "from a later bar \u2192 hook \u2192 a middle stretch \u2192 ending"},
      {"intro \u2192 jump to hook \u2192 ending (fade) (fade)", "intro \u2192 jump to hook \u2192 ending"},
      {"intro (fade) \u2192 hook", "intro (fade) \u2192 hook"},
      {"bars 1-8", "a middle stretch"},
      {"bars1-8 \u2192 from 9", "bars1-8 \u2192 from 9"},
      {"hook first \u2192 bars 5-8 (fade)", "hook first \u2192 a middle stretch"},
      {"build into hook\u2192bars 5-8", "build into hook\u2192bars 5-8"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(description_text(c.kind), c.description) << c.kind;
}

TEST(ChoiceHistory, ARecordIsOneCompactLineWithItsKeysInOrderAndTheArrowAsItIs) {
  ChoiceRecord record = choice_at(-5);
  record.nudged = true;
  EXPECT_EQ(*json::write_compact(record),
            "{\"atUnix\":-5,\"length\":30.0,\"offered\":[\"intro \u2192 hook \u2192 ending\",\"a middle stretch \u2192 "
            "ending\"],\"chosen\":\"a middle stretch \u2192 ending\",\"rank\":1,\"nudged\":true}");
}

TEST(ChoiceHistory, ReadsEveryWholeRecordInFileOrderAndSkipsTheLinesThatAreNot) {
  const test::TempDir dir;
  const std::string whole =
      "{\"atUnix\":1,\"length\":30.5,\"offered\":[\"a\"],\"chosen\":\"a\",\"rank\":0,\"nudged\":false}";
  const std::string text =
      whole + "\n" +
      // keys in another order, an unknown key, an integer length, white space around, a CR before the LF
      " {\"nudged\":true,\"rank\":2,\"extra\":[1],\"chosen\":\"b\",\"offered\":[],\"length\":30,\"atUnix\":2}\t\r\n" +
      "\n" +                                                                         // blank
      "not json\n" +                                                                 // not JSON
      "{\"atUnix\":3,\"length\":30,\"offered\":[],\"chosen\":\"c\",\"rank\":0}\n" +  // no "nudged"
      "{\"atUnix\":4,\"atUnix\":4,\"length\":30,\"offered\":[],\"chosen\":\"c\",\"rank\":0,\"nudged\":false}\n" +
      "{\"atUnix\":5,\"length\":\"30\",\"offered\":[],\"chosen\":\"c\",\"rank\":0,\"nudged\":false}\n" +
      "{\"atUnix\":6,\"length\":30,\"offered\":[],\"chosen\":\"c\",\"rank\":-1,\"nudged\":false}\n" + whole +
      " {}\n" +                                                                                      // trailing text
      "{\"atUnix\":7,\"length\":30,\"offered\":[],\"chosen\":\"c\",\"rank\":0,\"nudged\":false\n" +  // cut short
      whole + "\n" + whole;  // the same line twice, the last without its line feed
  const auto records = read_choice_history(dir.write("choices.jsonl", text));
  ASSERT_EQ(times_in(records), (std::vector<std::int64_t>{1, 2, 1, 1}));
  EXPECT_EQ(records[0].length, 30.5);
  EXPECT_EQ(records[1],
            (ChoiceRecord{.at_unix = 2, .length = 30.0, .offered = {}, .chosen = "b", .rank = 2, .nudged = true}));
}

TEST(ChoiceHistory, AStoreThatIsMissingReadsAsEmptyAndALineThatIsntUtf8LosesOnlyItself) {
  const test::TempDir dir;
  EXPECT_TRUE(read_choice_history(dir / "none.jsonl").empty());
  const std::string good = line_of(choice_at(1));
  // A line cut off inside a character, as a crash part-way through an append leaves it, between two whole ones.
  const std::string cut = line_of(ChoiceRecord{.at_unix = 9, .length = 30, .offered = {}, .chosen = "\u00e9"});
  ASSERT_NE(cut.find("\xc3"), std::string::npos);
  const auto bad = dir.write("bad.jsonl", good + cut.substr(0, cut.find("\xc3") + 1) + "\n" + good.substr(0, 20) +
                                              "\xff" + good.substr(20) + good);
  EXPECT_EQ(times_in(read_choice_history(bad)), (std::vector<std::int64_t>{1, 1}));
  // New lines still go on the end of such a store and read back after the others.
  const ChoiceRecord added[] = {choice_at(2)};
  ASSERT_TRUE(append_choice_records(bad, added));
  EXPECT_TRUE(test::slurp(bad).ends_with(line_of(choice_at(2))));
  EXPECT_EQ(times_in(read_choice_history(bad)), (std::vector<std::int64_t>{1, 1, 2}));
}

TEST(ChoiceHistory, AppendingUpToTheCapAddsOnlyTheNewLines) {
  const test::TempDir dir;
  // A damaged line among the records stays where it is: nothing is rewritten up to the cap.
  const std::string before = test::slurp(store_of(dir, 1999)) + "{\"atUnix\":\n";
  const fs::path store = dir.write(std::string(kChoiceHistoryFile), before);
  const ChoiceRecord added[] = {choice_at(5000)};
  ASSERT_TRUE(append_choice_records(store, added));
  EXPECT_EQ(test::slurp(store), before + line_of(choice_at(5000)));
  EXPECT_EQ(read_choice_history(store).size(), kMaxChoiceRecords);
}

TEST(ChoiceHistory, AppendingPastTheCapKeepsTheNewestRecordsThroughThePartFile) {
  const test::TempDir dir;
  const fs::path store = store_of(dir, 1999);
  const ChoiceRecord added[] = {choice_at(5000), choice_at(5001), choice_at(5002)};
  ASSERT_TRUE(append_choice_records(store, added));
  const auto times = times_in(read_choice_history(store));
  ASSERT_EQ(times.size(), kMaxChoiceRecords);
  EXPECT_EQ(test::line_count(store), kMaxChoiceRecords);
  EXPECT_EQ(times.front(), 2);
  EXPECT_EQ(std::vector<std::int64_t>(times.end() - 4, times.end()),
            (std::vector<std::int64_t>{1998, 5000, 5001, 5002}));
  EXPECT_FALSE(fs::exists(dir / "cutdown-choices.part"));
}

TEST(ChoiceHistory, AppendingNothingTouchesNothing) {
  const test::TempDir dir;
  const fs::path store = dir / "Vorn" / std::string(kChoiceHistoryFile);
  ASSERT_TRUE(append_choice_records(store, {}));
  EXPECT_FALSE(fs::exists(dir / "Vorn"));
}

TEST(ChoiceHistory, AppendingCreatesTheStoreAndItsFolders) {
  const test::TempDir dir;
  const fs::path store = dir / "config" / "Vorn" / std::string(kChoiceHistoryFile);
  const ChoiceRecord added[] = {choice_at(1), choice_at(2)};
  ASSERT_TRUE(append_choice_records(store, added));
  EXPECT_EQ(read_choice_history(store), (std::vector<ChoiceRecord>{choice_at(1), choice_at(2)}));
}

TEST(ChoiceHistory, AStoreThatCantBeWrittenFailsNamingIt) {
  const test::TempDir dir;
  const fs::path store = dir / std::string(kChoiceHistoryFile);
  fs::create_directories(store / "inside");
  const ChoiceRecord added[] = {choice_at(1)};
  const auto appended = append_choice_records(store, added);
  ASSERT_FALSE(appended);
  EXPECT_NE(core_error_message(appended.error()).find(std::string(kChoiceHistoryFile)), std::string::npos)
      << core_error_message(appended.error());
}

// Two processes append a record at a time into a store close to its cap, so that both rewrite it again and again
// while the other appends: every one of their lines is there afterwards, in each writer's own order.
TEST(ChoiceHistory, TwoProcessesAppendingAtOnceLoseNothing) {
  constexpr std::int64_t kEach = 200;
  const test::TempDir dir;
  const fs::path store = store_of(dir, 1750);
  test::run_two_writers(kEach, [&](std::int64_t writer, std::int64_t i) {
    const ChoiceRecord one[] = {choice_at(writer * 10000 + i)};
    return append_choice_records(store, one).has_value();
  });
  const auto times = times_in(read_choice_history(store));
  EXPECT_EQ(times.size(), kMaxChoiceRecords);
  EXPECT_EQ(test::line_count(store), kMaxChoiceRecords);
  test::expect_each_writers_stamps(times, kEach);
}

}  // namespace
}  // namespace vorn::edits
