// Peers that break the protocol: each gets its sentence, within the time limit, and the program can connect
// again afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/ptsl/connection.hpp"
#include "tests/support/pt_stand_in.hpp"

namespace vorn::ptsl {
namespace {

using namespace std::chrono_literals;
using test::FakeProTools;
using test::Hostile;
using test::PtStandIn;

// Only these two limits are shortened to one second, so a peer that never answers costs a test
// about a second instead of the default wait.
TimeLimits short_limits() {
  TimeLimits limits;
  limits.registering = 1000ms;
  limits.working = 1000ms;
  return limits;
}

TEST(HostilePeer, EachBreakageOfTheVersionReplyHasItsSentence) {
  const std::pair<Hostile, std::string> cases[] = {
      {Hostile::OversizedFrame,
       "the connection to Pro Tools was lost (the connection failed (a frame larger than "
       "16,384 bytes))"},
      {Hostile::BrokenHpack,
       "the connection to Pro Tools was lost (the connection failed (a header block that "
       "couldn't be decoded))"},
      {Hostile::ResetStream,
       "the connection to Pro Tools was lost (the connection failed (the request was reset "
       "(code 2)))"},
      {Hostile::Silence, "Pro Tools didn't answer in time"},
      {Hostile::CloseMidFrame,
       "the connection to Pro Tools was lost (the connection failed (failed to fill whole "
       "buffer))"},
      {Hostile::HugeHeaders,
       "the connection to Pro Tools was lost (the connection failed (headers larger than "
       "65,536 bytes))"},
  };
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  // The second peer is never told to misbehave, so a failed connection to it in any round would
  // mean that the breakage before it left something behind in the client.
  FakeProTools good_fake;
  PtStandIn good(std::ref(good_fake));
  for (const auto& [how, sentence] : cases) {
    // The breakage has to be set before connecting, because the version is asked for inside
    // pt_connect itself and its failure comes back as the connection's error.
    server.misbehave_on(55, how);
    const auto started = std::chrono::steady_clock::now();
    const auto connection = pt_connect(server.address(), short_limits());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(connection) << sentence;
    EXPECT_EQ(core_error_message(connection.error()), "Pro Tools didn't say its version: " + sentence);
    // Only the silent case has to run out a one-second limit; the bound of ten seconds leaves room
    // for a slow machine and still catches a wait that doesn't end.
    EXPECT_LT(took, 10s) << sentence;
    // Still responsive: the next connection, to a peer that keeps the rules, works.
    EXPECT_TRUE(pt_connect(good.address(), short_limits())) << sentence;
  }
}

TEST(HostilePeer, ASilentRegistrationAsksTheUserToLookInProTools) {
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  // Silence on 70 leaves the version reply intact, so the error is the registration's own
  // sentence. That wording is fixed: it speaks of two minutes although the limit here is one
  // second.
  server.misbehave_on(70, Hostile::Silence);
  const auto connection = pt_connect(server.address(), short_limits());
  ASSERT_FALSE(connection);
  EXPECT_TRUE(core_error_message(connection.error())
                  .starts_with("Pro Tools didn't answer in two minutes. Look in Pro Tools for a window asking to allow "
                               "Vorn Audio"))
      << core_error_message(connection.error());
}

// The registration may wait minutes for the user to answer Pro Tools; a Stop ends that wait as a cancellation.
TEST(HostilePeer, AStopWhileTheRegistrationWaitsEndsItAsStopped) {
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  server.misbehave_on(70, Hostile::Silence);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop = true;
  });
  // Default limits are used so that the flag, raised after 300 ms, is what ends the wait and not a
  // shortened limit running out.
  const auto connection = pt_connect(server.address(), TimeLimits{}, &stop);
  // Joined before the first ASSERT, because a failing ASSERT returns from the test and destroying
  // a thread that is still joinable terminates the program.
  stopper.join();
  ASSERT_FALSE(connection);
  EXPECT_TRUE(connection.error().is<error::Cancelled>()) << core_error_message(connection.error());
}

// The connection test waits as long as a build for Pro Tools to allow the program; a Stop ends it in either wait.
TEST(HostilePeer, AStopEndsTheConnectionTestWhereverThePeerFallsSilent) {
  for (const std::uint8_t silent_on : {std::uint8_t{70}, std::uint8_t{42}}) {
    FakeProTools fake;
    PtStandIn server(std::ref(fake));
    server.misbehave_on(silent_on, Hostile::Silence);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop = true;
    });
    TimeLimits limits;
    // Twenty seconds is far above the two seconds allowed below, so a pass can't come from the
    // registration limit running out.
    limits.registering = 20s;
    const auto started = std::chrono::steady_clock::now();
    const ConnectionTest result = protools_test_connection(server.address(), limits, &stop);
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    // The cast makes the failure message print a number: a uint8_t streams as a character, so 70
    // would show as "F" and 42 as "*".
    EXPECT_LT(took, 2s) << int(silent_on);
    EXPECT_FALSE(result.connected) << int(silent_on);
    EXPECT_EQ(result.message, kPtTestStopped) << int(silent_on);
    // With 42 silent the peer has already accepted the connection, and without a stop the result
    // would be connected with no open session. A stop overrides that: the result says neither
    // connected nor which version answered.
    EXPECT_EQ(result.version, std::nullopt) << int(silent_on);
  }
}

TEST(HostilePeer, ABrokenConnectionFailsEveryLaterCallAndASilentCallDoesNot) {
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  auto connection = pt_connect(server.address(), short_limits());
  ASSERT_TRUE(connection);
  server.misbehave_on(42, Hostile::Silence);
  // One unanswered call costs only itself: the connection stays open, and the next call gets its
  // own reply.
  EXPECT_EQ((*connection)->call(42, nlohmann::json::object()).error(), "Pro Tools didn't answer in time");
  // The reply that never came doesn't stand in for a later one.
  EXPECT_TRUE((*connection)->call(13, nlohmann::json::object()));
  server.misbehave_on(13, Hostile::BrokenHpack);
  const auto broken = (*connection)->call(13, nlohmann::json::object());
  ASSERT_FALSE(broken);
  // Header compression state is shared by the whole HTTP/2 connection, so after one undecodable
  // block no later reply can be read. The call to 18, which the peer never spoiled, therefore
  // returns the very error that broke the connection.
  EXPECT_EQ((*connection)->call(18, nlohmann::json::object()).error(), broken.error());
}

TEST(HostilePeer, TheConnectionTestWaitsForTheOpenSessionNoLongerThanForTheRegistration) {
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  server.misbehave_on(42, Hostile::Silence);
  TimeLimits limits = short_limits();
  // An hour here means the test passes only if the wait for 42 is also capped by the registration
  // limit of one second. Running out of that time is no failure: the result is still connected,
  // just without a session.
  limits.working = std::chrono::hours(1);
  const auto started = std::chrono::steady_clock::now();
  const ConnectionTest result = protools_test_connection(server.address(), limits);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.open_session, std::nullopt);
}

TEST(HostilePeer, APeersLargerFrameLimitDoesNotRaiseOurs) {
  FakeProTools fake;
  PtStandIn server(std::ref(fake));
  // In HTTP/2 this setting states what its sender is willing to receive. A peer announcing
  // 1,000,000 gains no right to send frames that large, so our limit of 16,384 bytes still
  // applies.
  server.set_settings({{NGHTTP2_SETTINGS_MAX_FRAME_SIZE, 1'000'000}});
  server.misbehave_on(55, Hostile::OversizedFrame);
  const auto connection = pt_connect(server.address(), short_limits());
  ASSERT_FALSE(connection);
  EXPECT_NE(core_error_message(connection.error()).find("a frame larger than 16,384 bytes"), std::string::npos);
}

}  // namespace
}  // namespace vorn::ptsl
