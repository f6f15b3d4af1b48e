#include "app/commands/delivery_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "core/delivery/report_csv.hpp"
#include "core/delivery/report_json.hpp"
#include "core/json/json.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

class DeliveryReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    fs::create_directories(delivery() / "Mixes");
    std::ofstream(delivery() / "Mixes" / "Song A.wav") << "audio";
  }

  fs::path delivery() const { return dir_.path() / "Album"; }

  // The mixed report, as checked in the delivery folder.
  delivery::DeliveryReport report() const {
    auto r = test::mixed_report();
    r.root = delivery();
    return r;
  }

  Answer csv(const std::string& report_json) {
    return test::call_and_wait(dispatcher_, app_, "delivery_report_csv", R"({"report":)" + report_json + "}");
  }

  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(DeliveryReportCommands, TheCsvOfAReportIsAnsweredAsTextAndNothingIsWritten) {
  const auto sent = json::write_compact(report());
  ASSERT_TRUE(sent.has_value());
  const auto before = test::tree_of(dir_.path());

  const Answer answer = csv(*sent);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto text = nlohmann::json::parse(answer.json);
  ASSERT_TRUE(text.is_string());
  EXPECT_EQ(text.get<std::string>(), delivery::report_csv(report()));
  EXPECT_NE(text.get<std::string>().find("'=HYPERLINK"), std::string::npos);
  EXPECT_EQ(test::tree_of(dir_.path()), before);
  EXPECT_EQ(csv(*sent), answer);  // the same report, the same text
}

TEST_F(DeliveryReportCommands, AReportThatDoesntReadIsRefusedWithOneSentence) {
  auto tree = nlohmann::json::parse(json::write_compact(report()).value_or("null"));
  tree.erase("notes");
  EXPECT_EQ(test::sentence(csv(tree.dump())),
            "invalid args `report` for command `delivery_report_csv`: missing field `notes`");
  tree = nlohmann::json::parse(json::write_compact(report()).value_or("null"));
  tree["results"][0]["outcome"] = "skipped";
  EXPECT_EQ(test::sentence(csv(tree.dump())),
            "invalid args `report` for command `delivery_report_csv`: unknown variant `skipped`, expected one of "
            "`pass`, `fail`, `warn`, `notChecked`");
  EXPECT_EQ(test::sentence(test::call_and_wait(dispatcher_, app_, "delivery_report_csv", "{}")),
            "invalid args `report` for command `delivery_report_csv`: command delivery_report_csv missing required "
            "key report");
}

}  // namespace
}  // namespace vorn::app
