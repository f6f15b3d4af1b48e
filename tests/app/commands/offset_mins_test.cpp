// Every command that dates what it writes takes the page's offset from UTC, and only one a clock can have: within
// 14 hours either side. A batch dated with a 32-bit offset of years would name its folder "Batch 6110-01-19".

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "core/fix/records_json.hpp"
#include "core/json/json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/verdict/report_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes the value with the app's own serialiser and parses the text again, so the arguments have
// the shape the commands read. The result is dereferenced unchecked, so the value must be one that
// can be written.
template <class T>
json as_json(const T& value) {
  return json::parse(*vorn::json::write_compact(value));
}

// The sentence repeats the number it was given, so 841 ends in "not 841.". The limits are 14 times
// 60 minutes. The parameter is 64 bits wide, which lets an extreme offset be printed as it was
// sent.
std::string refusal(std::int64_t offset) {
  return fmt::format("The time zone offset must be between -840 and 840 minutes (14 hours either side of UTC), not {}.",
                     offset);
}

// Keeps the deliveries and the output in separate temporary folders, so each can be checked for
// stray files.
class OffsetMinsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    test::plain_wav(deliveries_ / "A" / "Mix.wav");
    spec_.name = "Broadcast";
    spec_.revision = 1;
    report_.root = deliveries_ / "A";
    // Copied once the name and revision are set. Moved above them, this line would leave the
    // report with an unnamed spec.
    report_.spec = spec_;
  }

  Answer call(const std::string& name, const json& args) {
    return test::call_and_wait(dispatcher_, app_, name, args.dump());
  }

  // Each dated command with `offset` and otherwise sound arguments.
  std::vector<std::pair<std::string, json>> dated_calls(std::int64_t offset) const {
    const json spec = as_json(spec_);
    const json report = as_json(report_);
    const json batch_options = {
        {"spec", spec}, {"output", out_.path().string()}, {"branding", nullptr}, {"offsetMins", offset}};
    // Starts from the batch options and so carries the same offset; the watched root is all that
    // is added.
    json watch_options = batch_options;
    watch_options["root"] = deliveries_.path().string();
    // The offset sits inside "options" for batch_run and watch_tick and at the top level for the
    // other five, so both places are tried. receipt_save writes into the delivery folder instead
    // of out_, which is why the refusal test looks at both trees.
    return {
        {"batch_run",
         {{"folders", {(deliveries_ / "A").string()}}, {"options", batch_options}, {"onEvent", "__CHANNEL__:1"}}},
        {"watch_tick", {{"options", watch_options}, {"onEvent", "__CHANNEL__:2"}}},
        {"delivery_save_spec",
         {{"path", (out_ / "Broadcast.vornspec").string()},
          {"spec", spec},
          {"original", nullptr},
          {"offsetMins", offset}}},
        {"receipt_save", {{"report", report}, {"folder", (deliveries_ / "A").string()}, {"offsetMins", offset}}},
        {"delivery_export_document",
         {{"report", report}, {"path", (out_ / "Report.pdf").string()}, {"branding", nullptr}, {"offsetMins", offset}}},
        {"audit_export",
         {{"query", json::object()},
          {"path", (out_ / "Audit.csv").string()},
          {"branding", nullptr},
          {"offsetMins", offset}}},
        {"fix_run",
         {{"report", report},
          {"specPath", nullptr},
          {"options", as_json(fix::FixOptions{.destination = out_.path()})},
          {"plan", as_json(fix::FixPlan{})},
          {"offsetMins", offset},
          {"onEvent", "__CHANNEL__:3"}}},
    };
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir deliveries_;
  test::TempDir out_;
  delivery::DeliverySpec spec_;
  delivery::DeliveryReport report_;
};

TEST_F(OffsetMinsCommands, AnOffsetBeyondFourteenHoursIsRefusedWithItsSentenceAndNothingIsWritten) {
  const auto before = test::tree_digest(deliveries_.path());
  // 841 and -841 lie one minute past the limits. The other three fit in 32 bits, so a check of the
  // integer's width alone would let them through. Five offsets and seven commands make 35 refused
  // calls.
  for (const std::int64_t offset : {std::int64_t{841}, std::int64_t{-841}, std::int64_t{2'000'000'000},
                                    std::int64_t{std::numeric_limits<std::int32_t>::max()},
                                    std::int64_t{std::numeric_limits<std::int32_t>::min()}}) {
    for (const auto& [name, args] : dated_calls(offset)) {
      SCOPED_TRACE(name + " " + std::to_string(offset));
      EXPECT_EQ(test::sentence(call(name, args)), refusal(offset));
    }
  }
  // Checked after all the calls, so a single command that created its file or folder before
  // looking at the offset would fail here.
  EXPECT_EQ(test::tree_of(out_.path()), std::set<std::string>{});
  EXPECT_EQ(test::tree_digest(deliveries_.path()), before);
}

TEST_F(OffsetMinsCommands, TheOffsetsOfTheFarthestClocksAreTaken) {
  // 840 is UTC+14 and -720 is UTC-12, the ends of the clocks in use. -840 is the lower limit
  // itself, which shows that the range includes its ends.
  for (const std::int64_t offset : {std::int64_t{840}, std::int64_t{-720}, std::int64_t{-840}}) {
    SCOPED_TRACE(offset);
    for (const auto& [name, args] : dated_calls(offset)) {
      // Two of the dated commands are run here: the batch, whose folder name shows the date, and
      // the saving of a spec, which writes to the same path on each turn and must succeed each
      // time.
      if (name != "batch_run" && name != "delivery_save_spec") continue;
      const Answer answer = call(name, args);
      EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    }
  }
  // One run folder per offset, each named by a date of this century.
  std::size_t batches = 0;
  for (const auto& entry : fs::directory_iterator(out_.path())) {
    const std::string name = entry.path().filename().string();
    // Broadcast.vornspec was saved into the same folder and isn't a batch.
    if (!name.starts_with("Batch ")) continue;
    ++batches;
    EXPECT_TRUE(name.starts_with("Batch 20")) << name;
  }
  // -720 and -840 are two hours apart and mostly fall on the same date, so the count also shows
  // that no run reused another's folder.
  EXPECT_EQ(batches, 3u);
}

}  // namespace
}  // namespace vorn::app
