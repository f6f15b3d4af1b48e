// Every way a scripting call can fail, as the stand-in service answers it, and the sentence the call gives.

#include <gtest/gtest.h>

#include <functional>

#include "core/ptsl/connection.hpp"
#include "tests/support/pt_stand_in.hpp"

namespace vorn::ptsl {
namespace {

using test::FakeProTools;
using test::PtAnswer;
using test::PtStandIn;

struct Connected {
  FakeProTools fake;
  // std::ref makes the server answer from this very fake, so entries a test puts into fake.fail
  // after the connection is up change the next answer.
  PtStandIn server{std::ref(fake)};
  std::unique_ptr<PtslConnection> connection;

  Connected() {
    auto made = pt_connect(server.address());
    // A constructor can't use ASSERT_TRUE, so a failed connect is only recorded here and leaves
    // connection null; a test must check pt.connection before it calls through it.
    EXPECT_TRUE(made) << (made ? "" : core_error_message(made.error()));
    if (made) connection = std::move(*made);
  }
};

TEST(PtslCallErrors, EachFailedAnswerGivesItsSentence) {
  struct Case {
    PtAnswer answer;
    std::string sentence;
  };
  const auto failed = [](std::int32_t status, std::string error) { return PtAnswer{status, "", std::move(error), {}}; };
  // Error text with a single entry: entry(999) gives {"errors":[{"command_error_type":999}]}. The
  // type is taken as json because it may be a number or a name.
  const auto entry = [](const nlohmann::json& type) {
    return nlohmann::json({{"errors", {{{"command_error_type", type}}}}}).dump();
  };
  // The sentences of several entries are joined with "; " and the status comes last. Entries
  // marked is_warning are passed over, so 106 beside a warning "w" gives only the sentence for
  // 106, and a lone warning falls back to the sentence for the status. A type of 1.5 is neither a
  // whole number nor a name and counts as absent. A filled fourth member is a gRPC failure, whose
  // sentence leaves the status out.
  const Case cases[] = {
      {failed(4, ""), "Pro Tools refused it without saying why (status 4)"},
      {PtAnswer{2, R"({"session_name":"Song"})", "", {}}, "Pro Tools hasn't finished it yet (status 2)"},
      {failed(0, ""), "Pro Tools hasn't finished it yet (status 0)"},
      {failed(5, ""),
       "Pro Tools is waiting for you to answer a window in it (a licence, sign-in or permission question) (status 5)"},
      {failed(6, "not json"), "Pro Tools did it but sent back a reply Vorn couldn't use (status 6)"},
      {failed(-2, ""), "Pro Tools couldn't do it (status -2)"},
      {failed(7, R"({"errors":[{"command_error_type":106},{"is_warning":true,"command_error_message":"w"}]})"),
       "no session is open in Pro Tools (PT_NoOpenedSession) (status 7)"},
      {failed(7, R"({"command_error_type":"CEType_PT_HostIsBusy","command_error_message":"  Busy. "})"),
       "Busy. (Pro Tools is busy: close any window waiting in it (CEType_PT_HostIsBusy)) (status 7)"},
      {failed(7, entry(999)), "error 999 (status 7)"},
      {failed(7, entry(-3)), "error -3 (status 7)"},
      {failed(7, R"({"command_error_type":1.5,"command_error_message":"odd"})"), "odd (status 7)"},
      {failed(7, R"({"command_error_type":1.5})"), "Pro Tools couldn't do it (status 7)"},
      {failed(7, entry("Something_New")), "Something_New (status 7)"},
      {failed(7, entry(105)), "PT_NoTracksFound (status 7)"},
      {failed(7, R"({"errors":[{"is_warning":true,"command_error_type":106}]})"),
       "Pro Tools couldn't do it (status 7)"},
      {failed(7, R"([{"command_error_type":106}])"), "Pro Tools couldn't do it (status 7)"},
      {failed(7, R"({"errors":[{"command_error_message":"a"},"text",{"command_error_message":"b"}]})"),
       "a; b (status 7)"},
      {failed(7, entry(0)), "Pro Tools can't write there (permissions) (OS_WritePermissions) (status 7)"},
      {failed(7, entry(6)), "not enough free disk space (OS_DiskSpace) (status 7)"},
      {failed(7, entry(10)), "Pro Tools isn't available (OS_ProToolsIsNotAvailable) (status 7)"},
      {failed(7, entry(125)), "the session is read-only (PT_ReadOnlySession) (status 7)"},
      {failed(7, entry(127)),
       "Pro Tools didn't allow it (the edition may not allow scripting, or it is waiting for you to allow Vorn) "
       "(PT_Forbidden) (status 7)"},
      {failed(7, entry(133)), "this Pro Tools version can't do this (PT_UnsupportedCommand) (status 7)"},
      {failed(7, entry(134)), "Pro Tools isn't ready yet: let it finish starting (PT_HostNotReady) (status 7)"},
      {failed(7, entry(137)), "Pro Tools took too long (PT_CommandTimeout) (status 7)"},
      {failed(7, entry("PT_HostIsBusy")),
       "Pro Tools is busy: close any window waiting in it (PT_HostIsBusy) (status 7)"},
      {failed(7, entry(401)), "Pro Tools and Vorn speak different scripting versions (SDK_VersionMismatch) (status 7)"},
      {PtAnswer{3, "", "", std::make_pair(14u, std::string("unavailable"))}, "gRPC status 14: unavailable"},
      // What the peer says is cut short before it goes into a sentence.
      {failed(7, nlohmann::json({{"command_error_message", std::string(1000, 'm')}}).dump()),
       std::string(300, 'm') + "\u2026 (status 7)"},
      {PtAnswer{3, "", "", std::make_pair(13u, std::string("bad%20path%zz"))}, "gRPC status 13: bad path%zz"},
  };
  // All cases share one connection, so the loop also shows that a refused call doesn't spoil the
  // calls after it.
  Connected pt;
  ASSERT_TRUE(pt.connection);
  for (const auto& c : cases) {
    pt.fake.fail[42] = c.answer;
    const auto reply = pt.connection->call(42, nlohmann::json::object());
    ASSERT_FALSE(reply) << c.sentence;
    EXPECT_EQ(reply.error(), c.sentence);
  }
}

TEST(PtslCallErrors, AReplyThatIsNoJsonIsNamedAndWhiteSpaceIsAnEmptyObject) {
  Connected pt;
  ASSERT_TRUE(pt.connection);
  // Status 3 counts as done, so here the failure comes from parsing the body and not from the
  // status.
  pt.fake.fail[42] = PtAnswer{3, "{not json", "", {}};
  const auto broken = pt.connection->call(42, nlohmann::json::object());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Pro Tools sent a reply Vorn couldn't read (")) << broken.error();
  pt.fake.fail[42] = PtAnswer{3, " \n\t", "", {}};
  const auto blank = pt.connection->call(42, nlohmann::json::object());
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(*blank, nlohmann::json::object());
  // A failed call leaves the connection usable.
  pt.fake.fail.clear();
  EXPECT_TRUE(pt.connection->call(13, nlohmann::json::object()));
}

// Connecting already sends two requests, 70 and then 55, so the test's own calls are requests[2]
// and requests[3]. Request 70 has no session id because its reply is what hands one out; 55 is the
// first to carry it.
TEST(PtslCall, SendsTheSessionIdVersionAndCompactBody) {
  Connected pt;
  ASSERT_TRUE(pt.connection);
  // nlohmann::json keeps object keys sorted, so new_name, given first here, is sent after
  // current_name.
  ASSERT_TRUE(pt.connection->call(8, {{"new_name", "Kick"}, {"current_name", "Audio 1"}, {"track_id", "t1"}}));
  ASSERT_TRUE(pt.connection->call(13, nlohmann::json::object()));
  const auto requests = pt.server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].command, 70);
  EXPECT_EQ(requests[0].body_text, R"({"application_name":"Vorn Audio","company_name":"Brenhal"})");
  EXPECT_EQ(requests[0].session_id, "");
  EXPECT_EQ(requests[1].command, 55);
  EXPECT_EQ(requests[1].session_id, "stand-in-session");
  // An empty object is sent as no body at all, not as {}.
  EXPECT_EQ(requests[1].body_text, "");
  EXPECT_EQ(requests[2].body_text, R"({"current_name":"Audio 1","new_name":"Kick","track_id":"t1"})");
  EXPECT_EQ(requests[2].version, 2025);
  EXPECT_EQ(requests[2].minor, 10);
  EXPECT_EQ(requests[3].body_text, "");
}

// HTTP/2 by default starts with frames of at most 16,384 bytes and a window of 65,535. Under those
// limits the 100,000-byte name has to be split and wait for window updates, and the 3,000,000-byte
// reply arrives whole only if the client keeps granting more window.
TEST(PtslCall, CarriesBodiesAndRepliesLargerThanAFrameAndTheFirstWindow) {
  Connected pt;
  ASSERT_TRUE(pt.connection);
  const std::string long_name(100'000, 'n');
  const std::string long_reply(3'000'000, 'r');
  pt.fake.fail[3] = test::answer_json({{"track_list", {{{"id", "1"}, {"name", long_reply}}}}});
  const auto reply = pt.connection->call(3, {{"name", long_name}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["track_list"][0]["name"], long_reply);
  EXPECT_EQ(pt.server.requests().back().body["name"], long_name);
}

}  // namespace
}  // namespace vorn::ptsl
