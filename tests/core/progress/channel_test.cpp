#include <gtest/gtest.h>

#include "core/progress/build.hpp"
#include "core/progress/delivery.hpp"
#include "tests/core/progress/support.hpp"

namespace vorn::progress {
namespace {

TEST(ProgressChannel, HandsOverTheCompactTextWhetherOrNotTheChannelTakesIt) {
  for (const bool takes : {true, false}) {
    test::RecordingChannel page(takes);
    send_progress(page.channel(), BuildEvent{build_event::Started{2}});
    send_progress(page.channel(), BuildEvent{build_event::Finishing{}});
    EXPECT_EQ(page.texts(), (std::vector<std::string>{R"({"type":"started","total":2})", R"({"type":"finishing"})"}));
  }
}

TEST(ProgressChannel, WithoutAChannelNothingIsSent) {
  EXPECT_NO_THROW(send_progress(ProgressChannel{}, BuildEvent{build_event::Finishing{}}));
}

TEST(CheckProgress, GoesOutAsItIsForADeliveryCheck) {
  test::RecordingChannel alone;
  const CheckEventSink direct = check_events_to(alone.channel());
  direct(check_event::Reading{4, 6});
  direct(check_event::NullTest{"Song", 0, 1});
  EXPECT_EQ(alone.texts(), (std::vector<std::string>{R"({"type":"reading","done":4,"total":6})",
                                                     R"({"type":"nullTest","track":"Song","done":0,"total":1})"}));
}

}  // namespace
}  // namespace vorn::progress
