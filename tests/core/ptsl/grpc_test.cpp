/*
 * Checks the bytes of a call against messages written out by hand. On the way out,
 * grpc_request_message packs the fields into protobuf behind a 5-byte prefix. On the way back,
 * grpc_reply_message checks the HTTP and gRPC status and strips that prefix, and read_reply_parts
 * takes status, body and error text from what is left.
 */
#include "core/ptsl/grpc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::ptsl {
namespace {

// Builds the text byte by byte, so zero bytes stay in it; a string made from a plain literal would
// end at the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The protobuf after the 5-byte gRPC prefix, which must state its length.
std::string protobuf_of(const std::string& message) {
  EXPECT_GE(message.size(), 5u);
  EXPECT_EQ(message[0], '\0');
  // The length is big-endian. Each char goes through uint8_t first, because a signed char of 0x80
  // or more would turn negative and spoil the sum.
  const std::size_t length = (static_cast<std::uint8_t>(message[1]) << 24) |
                             (static_cast<std::uint8_t>(message[2]) << 16) |
                             (static_cast<std::uint8_t>(message[3]) << 8) | static_cast<std::uint8_t>(message[4]);
  EXPECT_EQ(length, message.size() - 5);
  return message.substr(5);
}

TEST(GrpcRequestMessage, WritesOnlyTheFieldsThatAreSet) {
  struct Case {
    std::uint8_t command;
    std::int32_t version;
    std::int32_t minor;
    std::string session;
    std::string body;
    std::string expected;
  };
  // Fields that are 0 or empty are left out, but the header (0x0A) is written even with length 0.
  // Numbers go in groups of seven bits, lowest first: 2025 is 0xE9 0x0F, 105 + 15 * 128. A version
  // of -1 is widened to 64 bits and so takes ten bytes.
  const Case cases[] = {
      {0, 0, 0, "", "", bytes({0x0A, 0x00})},
      {55, 0, 0, "", "", bytes({0x0A, 0x02, 0x10, 55})},
      {200, 0, 0, "", "", bytes({0x0A, 0x03, 0x10, 0xC8, 0x01})},
      {42, 2025, 10, "ab", "", bytes({0x0A, 0x0B, 0x10, 42, 0x18, 0xE9, 0x0F, 0x22, 0x02, 'a', 'b', 0x28, 10})},
      {1, -1, 0, "", "",
       bytes({0x0A, 0x0D, 0x10, 1, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {3, 0, 0, "", "[]", bytes({0x0A, 0x02, 0x10, 3, 0x12, 0x02, '[', ']'})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protobuf_of(grpc_request_message(c.command, c.version, c.minor, c.session, c.body)), c.expected)
        << "command " << int(c.command);
  }
}

TEST(GrpcRequestMessage, CodesALongBodyLengthInSevenBitGroups) {
  const std::string body(300, 'x');
  const std::string proto = protobuf_of(grpc_request_message(55, 0, 0, "", body));
  // The first four bytes are the header with command 55. The length 300 is 44 + 2 * 128, so 0xAC
  // (44 with the continue bit) and then 0x02.
  EXPECT_EQ(proto.substr(4, 3), bytes({0x12, 0xAC, 0x02}));
  EXPECT_EQ(proto.substr(7), body);
}

TEST(ReadReplyParts, TakesStatusBodyAndErrorText) {
  const std::string header = bytes({0x0A, 0x04, 0x08, 0x07, 0x18, 0x07});
  // The last two bytes are a field the reader has no use for; it must step over them without
  // failing.
  const auto parts = read_reply_parts(header + bytes({0x12, 0x02, '{', '}', 0x1A, 0x01, 'e', 0x20, 0x05}));
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(parts->status, 7);
  EXPECT_EQ(parts->body, "{}");
  EXPECT_EQ(parts->error, "e");
  EXPECT_EQ(read_reply_parts("")->status, 0);
  // The low 32 bits of a sign-extended -1.
  EXPECT_EQ(
      read_reply_parts(bytes({0x0A, 0x0B, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}))->status,
      -1);
  // Invalid UTF-8 in the body is replaced, not refused.
  EXPECT_EQ(read_reply_parts(bytes({0x12, 0x01, 0xFF}))->body, "\xEF\xBF\xBD");
}

TEST(ReadReplyParts, NamesEachFaultOfTheMessage) {
  // The low three bits of a tag are its wire type: 0x0B gives 3 and 0x0F gives 7. A 64-bit varint
  // has at most ten bytes, and the third row has eleven. In the last row the bad tag is inside the
  // header, so faults there are reported too.
  const std::pair<std::string, std::string> cases[] = {
      {bytes({0x12, 0x05, 'a'}), "message cut short"},
      {bytes({0x08}), "message cut short"},
      {bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), "varint too long"},
      {bytes({0x0B}), "unsupported wire type 3"},
      {bytes({0x0F}), "unsupported wire type 7"},
      {bytes({0x0A, 0x01, 0x1C}), "unsupported wire type 4"},
  };
  for (const auto& [message, fault] : cases) {
    const auto parts = read_reply_parts(message);
    ASSERT_FALSE(parts) << fault;
    EXPECT_EQ(parts.error(), fault);
  }
}

TEST(GrpcReplyMessage, LooksInTheTrailersBeforeTheHeaders) {
  StreamReply reply;
  reply.headers = {{":status", "200"}, {"grpc-status", "13"}};
  reply.trailers = {{"grpc-status", "0"}};
  // The prefix states 2 bytes, so reading stops after "ok".
  reply.data = bytes({0, 0, 0, 0, 2}) + "ok" + "ignored";
  const auto message = grpc_reply_message(reply);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "ok");
}

TEST(GrpcReplyMessage, RefusesWhatIsNoReply) {
  const auto with = [](std::vector<HeaderField> headers, std::string data) {
    StreamReply reply;
    reply.headers = std::move(headers);
    reply.data = std::move(data);
    const auto message = grpc_reply_message(reply);
    return message ? std::string("ok") : ptsl_error_text(message.error());
  };
  EXPECT_EQ(with({{":status", "404"}}, ""), "the connection failed (HTTP status 404)");
  EXPECT_EQ(with({{":status", "200"}}, bytes({0, 0, 0})), "the connection failed (empty reply)");
  // The first prefix byte is the compression flag. With no :status header the check goes on to the
  // data.
  EXPECT_EQ(with({}, bytes({1, 0, 0, 0, 0})), "the connection failed (compressed reply)");
  EXPECT_EQ(with({}, bytes({0, 0, 0, 0, 9, 'a'})), "the connection failed (reply cut short)");
  // A gRPC failure is reported before the missing data is, so this isn't called an empty reply.
  EXPECT_EQ(with({{"grpc-status", "14"}, {"grpc-message", "unavailable"}}, ""), "gRPC status 14: unavailable");
  // %20 becomes a space, while %zz and the cut-off %4 are no valid escapes and stay as they are.
  EXPECT_EQ(with({{"grpc-status", "13"}, {"grpc-message", "bad%20path%zz%4"}}, ""), "gRPC status 13: bad path%zz%4");
  // A status that is no number counts as success.
  EXPECT_EQ(with({{"grpc-status", "x1"}}, bytes({0, 0, 0, 0, 0})), "ok");
}

}  // namespace
}  // namespace vorn::ptsl
