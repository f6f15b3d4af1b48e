#include "core/ptsl/connection.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "tests/support/pt_stand_in.hpp"

namespace vorn::ptsl {
namespace {

using test::FakeProTools;
using test::PtAnswer;
using test::PtStandIn;

// Ends each refusal sentence in the registration test, so a change of wording there has to be made
// here too.
constexpr std::string_view kAafHint =
    "You can bring the tracks in with the AAF instead: File \u203a Import \u203a Session Data.";

TEST(ConnectionTest, ReportsTheVersionTierAndOpenSession) {
  // No version means that the reply to 55 leaves the field out. An empty message means that the
  // row doesn't compare the sentence.
  struct Case {
    std::optional<std::int32_t> version;
    std::int32_t minor;
    std::string open_session;
    std::string shown;
    CapabilityTier tier;
    std::string message;
  };
  // The rows sit on both sides of the tier limits: 2023.02 is TooOld and 2023.03 Basic, 2025.06 is
  // Folders, 2025.10 and 2026.01 are Full. A minor of 0 counts as unknown: it is left out of the
  // shown version, and 2023 alone rates Basic although 2023.02 doesn't. A missing version reads as
  // 0 and rates Basic too.
  const Case cases[] = {
      {2025, 6, "", "2025.06", CapabilityTier::Folders,
       "Connected to Pro Tools 2025.06. Vorn can build tracks named, in order and in place, in part folders (2025.10 "
       "or later adds colours)."},
      {2025, 10, "Film Mix", "2025.10", CapabilityTier::Full,
       "Connected to Pro Tools 2025.10. Vorn can build everything: named, ordered, placed, in part folders and "
       "coloured. The session \"Film Mix\" is open: save and close it before Vorn builds one."},
      {2024, 12, "Song", "2024.12", CapabilityTier::Basic,
       "Connected to Pro Tools 2024.12. Vorn can build tracks named, in order and in place (2025.06 or later adds "
       "part folders, 2025.10 colours). The session \"Song\" is open: save and close it before Vorn builds one."},
      {2023, 2, "Old", "2023.02", CapabilityTier::TooOld,
       "Connected to Pro Tools 2023.02, but it's too old for Vorn to drive (it needs Pro Tools 2023.03 or later)."},
      {2023, 3, "", "2023.03", CapabilityTier::Basic, ""},
      {2023, 0, "", "2023", CapabilityTier::Basic, ""},
      {2022, 9, "", "2022.09", CapabilityTier::TooOld, ""},
      {1999, 5, "", "1999.05", CapabilityTier::Basic, ""},
      {2026, 1, "", "2026.01", CapabilityTier::Full, ""},
      {std::nullopt, 0, "", "0", CapabilityTier::Basic, ""},
  };
  for (const auto& c : cases) {
    FakeProTools fake;
    fake.minor = c.minor;
    fake.open_session = c.open_session;
    if (c.version) {
      fake.version = *c.version;
    } else {
      fake.fail[55] = test::answer_json({{"version_minor", 0}});
    }
    // A new server for each row keeps commands() down to what that one connection sent. It is
    // declared after the fake it refers to, so it is destroyed first.
    PtStandIn server(std::ref(fake));
    const ConnectionTest result = protools_test_connection(server.address());
    SCOPED_TRACE(c.shown);
    EXPECT_TRUE(result.connected) << result.message;
    EXPECT_EQ(result.version, c.shown);
    EXPECT_EQ(result.tier, c.tier);
    // No open session is reported as an empty optional, not as an empty string.
    EXPECT_EQ(result.open_session, c.open_session.empty() ? std::nullopt : std::optional(c.open_session));
    if (!c.message.empty()) {
      EXPECT_EQ(result.message, c.message);
    }
    // The exact list also rules out retries and extra commands.
    EXPECT_EQ(server.commands(), (std::vector<std::uint8_t>{70, 55, 42}));
  }
}

TEST(ConnectionTest, NothingListeningAnswersTheUnreachableSentence) {
  std::string address;
  {
    // The server ends with this block, which leaves an address that was valid a moment ago but has
    // nobody listening.
    FakeProTools fake;
    PtStandIn gone(std::ref(fake));
    address = gone.address();
  }
  const std::string unreachable =
      "Vorn couldn't reach Pro Tools. Open Pro Tools (2023.03 or later) on this computer, wait until it has finished "
      "starting, then try again.";
  // Besides the closed port, the list has another machine, a host name, an address with no port
  // and a port above 65535. They share one sentence, so the user isn't told which of these it was.
  for (const auto& tried : {address, std::string("10.0.0.1:31416"), std::string("localhost:31416"),
                            std::string("127.0.0.1:"), std::string("127.0.0.1:99999")}) {
    const ConnectionTest result = protools_test_connection(tried);
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.message, unreachable) << tried;
    EXPECT_EQ(result.version, std::nullopt);
    EXPECT_EQ(result.tier, std::nullopt);
    EXPECT_EQ(result.open_session, std::nullopt);
  }
}

TEST(PtConnect, RegistrationRefusalsHaveTheirSentences) {
  struct Case {
    PtAnswer answer;
    std::string sentence;
  };
  // Status 4 gives the refusal sentence, and so does status 7 with error type 127, which also
  // quotes what Pro Tools said. Status 5 asks the user to answer the open window. Status 7 with
  // only the message "no" gets the general sentence.
  const Case cases[] = {
      {{4, "", "", {}},
       fmt::format("Pro Tools refused the connection. Check that Pro Tools is signed in to your Avid account, has no "
                   "session or dialog open, and that scripting is available in your edition (Pro Tools Intro and some "
                   "trials may not allow it). {}",
                   kAafHint)},
      {{7, "", R"({"command_error_type":127})", {}},
       fmt::format("Pro Tools refused the connection. Pro Tools said: Pro Tools didn't allow it (the edition may not "
                   "allow scripting, or it is waiting for you to allow Vorn) (PT_Forbidden) (status 7). Check that Pro "
                   "Tools is signed in to your Avid account, has no session or dialog open, and that scripting is "
                   "available in your edition (Pro Tools Intro and some trials may not allow it). {}",
                   kAafHint)},
      {{5, "", "", {}},
       fmt::format("Pro Tools is waiting for you: answer the window open in Pro Tools (a licence, sign-in or "
                   "permission question), then try again. {}",
                   kAafHint)},
      {{7, "", R"({"command_error_message":"no"})", {}},
       fmt::format("Pro Tools didn't let Vorn connect: no (status 7). {}", kAafHint)},
  };
  for (const auto& c : cases) {
    FakeProTools fake;
    fake.fail[70] = c.answer;
    PtStandIn server(std::ref(fake));
    const auto connection = pt_connect(server.address());
    ASSERT_FALSE(connection);
    EXPECT_EQ(core_error_message(connection.error()), c.sentence);
  }
}

TEST(PtConnect, AMissingSessionIdIsNoFailureButAFailedVersionIs) {
  FakeProTools fake;
  // The id is a number where text is expected, so it reads as empty and connecting goes on.
  fake.fail[70] = test::answer_json({{"session_id", 5}});
  PtStandIn server(std::ref(fake));
  auto connection = pt_connect(server.address());
  ASSERT_TRUE(connection);
  EXPECT_EQ((*connection)->session_id(), "");
  EXPECT_EQ((*connection)->version(), std::make_pair(2025, 10));
  // The stand-in serves one connection at a time.
  connection->reset();

  // The entry for 70 is still in place, so the second attempt gets past registration again and
  // stops at the version.
  fake.fail[55] = PtAnswer{4, "", "", {}};
  const auto refused = pt_connect(server.address());
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "Pro Tools didn't say its version: Pro Tools refused it without saying why (status 4)");
}

TEST(PtConnect, VersionNumbersAreTheirLow32BitsAndZeroWhenNotWhole) {
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1; 9223372036854775808 is 2^63, whose low 32
  // bits are 0. Text and fractions give 0 even when they look like a year, and -7 keeps its sign.
  const std::pair<nlohmann::json, std::int32_t> cases[] = {
      {2025, 2025}, {"2025", 0}, {2025.5, 0}, {4294967297ull, 1}, {9223372036854775808ull, 0}, {-7, -7}};
  for (const auto& [value, expected] : cases) {
    FakeProTools fake;
    fake.fail[55] = test::answer_json({{"version", value}, {"version_minor", 3}});
    PtStandIn server(std::ref(fake));
    const auto connection = pt_connect(server.address());
    ASSERT_TRUE(connection);
    EXPECT_EQ((*connection)->version().first, expected) << value.dump();
  }
}

}  // namespace
}  // namespace vorn::ptsl
