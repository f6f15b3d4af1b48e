#include <gtest/gtest.h>

#include "core/progress/build.hpp"
#include "core/progress/delivery.hpp"
#include "tests/core/progress/support.hpp"

namespace vorn::progress {
namespace {

TEST(ProgressChannel, HandsOverTheCompactTextAndAnswersWhetherTheChannelTookIt) {
  for (const bool takes : {true, false}) {
    test::RecordingChannel page(takes);
    EXPECT_EQ(send_progress(page.channel(), BuildEvent{build_event::Started{2}}), takes);
    EXPECT_EQ(page.texts(), std::vector<std::string>{R"({"type":"started","total":2})"});
  }
}

TEST(ProgressChannel, DropsAMessageThatCannotBeWrittenWithoutBotheringTheChannel) {
  test::RecordingChannel page;
  BatchItem item;
  item.folder = std::filesystem::path("/deliveries/\xff");
  EXPECT_FALSE(send_progress(page.channel(), BatchEvent{batch_event::Done{0, item}}));
  EXPECT_TRUE(page.texts().empty());
}

TEST(ProgressChannel, WithoutAChannelNothingIsSent) {
  EXPECT_FALSE(send_progress(ProgressChannel{}, BuildEvent{build_event::Finishing{}}));
}

TEST(CheckProgress, GoesOutAsItIsForADeliveryCheckAndWrappedForABatch) {
  test::RecordingChannel alone;
  test::RecordingChannel batch;
  const CheckEventSink direct = check_events_to(alone.channel());
  const CheckEventSink wrapped = check_events_to_batch(batch.channel());
  for (const auto& sink : {direct, wrapped}) {
    sink(check_event::Reading{4, 6});
    sink(check_event::NullTest{"Song", 0, 1});
  }
  EXPECT_EQ(alone.texts(), (std::vector<std::string>{R"({"type":"reading","done":4,"total":6})",
                                                     R"({"type":"nullTest","track":"Song","done":0,"total":1})"}));
  EXPECT_EQ(batch.texts(), (std::vector<std::string>{
                               R"({"type":"check","event":{"type":"reading","done":4,"total":6}})",
                               R"({"type":"check","event":{"type":"nullTest","track":"Song","done":0,"total":1}})"}));
}

}  // namespace
}  // namespace vorn::progress
