#pragma once

// The wire of the scripting call: one unary gRPC method, `/ptsl.PTSL/SendGrpcRequest`, over cleartext HTTP/2.
// nghttp2 frames the connection, keeps its flow control and decodes the reply's header blocks; this side writes
// the request message (a hand-made protobuf holding the command id, the connection's version and session id and
// the JSON body) and cuts the reply message out of what comes back.
//
// The peer is whatever listens on the port, so every size it sends is bounded: frames at 16,384 bytes (the HTTP/2
// default, never raised), a header list at 65,536 bytes, the reply's data at 256 MiB. A peer past any of them loses
// its connection, and the call its sentence.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ptsl/errors.hpp"
#include "core/ptsl/socket.hpp"

namespace vorn::ptsl {

constexpr std::size_t kMaxFrameBytes = 16'384;
// Counted as HTTP/2 counts a header list: name, value and 32 octets for each field.
constexpr std::size_t kMaxHeaderListBytes = 65'536;
constexpr std::size_t kMaxReplyBytes = 268'435'456;

struct HeaderField {
  std::string name;
  std::string value;

  bool operator==(const HeaderField&) const = default;
};

// What one stream brought back: its first header block, its last later block, and its data.
struct StreamReply {
  std::vector<HeaderField> headers;
  std::vector<HeaderField> trailers;
  std::string data;
};

// The request as one gRPC message (flag, 4-byte length, protobuf): the header message with the command id, the
// version, the session id and the version minor, each only when not zero or empty; then the body text when it
// isn't empty.
std::string grpc_request_message(std::uint8_t command, std::int32_t version, std::int32_t minor,
                                 std::string_view session_id, std::string_view body_text);

// The parts of a reply that the program reads. A reply without a header message has status 0.
struct ReplyParts {
  std::int32_t status = 0;
  std::string body;   // UTF-8, invalid sequences replaced
  std::string error;  // the error JSON text, likewise
};

// Splits the reply protobuf; a fault is "message cut short", "varint too long" or "unsupported wire type N".
std::expected<ReplyParts, std::string> read_reply_parts(std::string_view message);

// Checks the HTTP and gRPC status of a finished stream (trailers before headers) and cuts the one gRPC message
// out of its data.
std::expected<std::string, PtslError> grpc_reply_message(const StreamReply& reply);

// One HTTP/2 connection over a transport, used by one caller at a time for one exchange after another.
class Http2Link {
 public:
  Http2Link(Transport& transport, std::string authority);
  ~Http2Link();
  Http2Link(const Http2Link&) = delete;
  Http2Link& operator=(const Http2Link&) = delete;

  // Sends the client preface, the settings (no push, the largest stream window, the header list bound) and opens
  // the connection's receive window.
  std::expected<void, PtslError> open(Clock::time_point deadline);

  // Sends `message` (a whole gRPC message) on a new stream and waits for the stream's end. A failure that leaves
  // the connection unusable (a broken frame, a closed socket) fails every later exchange the same way. A raised
  // `stop` gives up the wait within a fraction of a second, as a time-out would.
  std::expected<StreamReply, PtslError> exchange(std::string message, Clock::time_point deadline,
                                                 const std::atomic<bool>* stop = nullptr);

  // What nghttp2's callbacks work on; only the link's own file knows it.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorn::ptsl
