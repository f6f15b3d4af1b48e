/*
 * Carries one gRPC call at a time over HTTP/2, with nghttp2 doing the framing and a Transport
 * moving the bytes. grpc_request_message writes the protobuf request by hand, Http2Link::exchange
 * sends it and collects the reply, grpc_reply_message checks and unwraps that reply, and
 * read_reply_parts takes the status, body and error out of it. The nghttp2 callbacks share
 * Http2Link::State with the exchange loop: they fill the reply or record a fault, which the loop
 * then returns. open comes before the first exchange, since HTTP/2 wants the client's settings
 * first. Once a link is dead, open and exchange return its fault at once.
 */
#include "core/ptsl/grpc.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <nghttp2/nghttp2.h>

#include "core/base/text.hpp"

namespace vorn::ptsl {

namespace {

// Protobuf tags of the request: the header message (field 1) and the body text (field 2) of the request; the
// command id (2), version (3), session id (4) and version minor (5) inside the header message.
constexpr std::uint8_t kTagHeader = 0x0A;
// A tag is the field number times 8 plus the wire type: 0x12 is field 2 holding bytes (2 * 8 + 2),
// 0x28 is field 5 holding a varint (5 * 8 + 0). Field numbers below 16 keep the tag in one byte,
// so it is pushed without put_varint.
constexpr std::uint8_t kTagBody = 0x12;
constexpr std::uint8_t kTagCommand = 0x10;
constexpr std::uint8_t kTagVersion = 0x18;
constexpr std::uint8_t kTagSessionId = 0x22;
constexpr std::uint8_t kTagVersionMinor = 0x28;

// Types 3 and 4, protobuf's old groups, have no constant here, and FieldReader refuses them.
constexpr int kWireVarint = 0;
constexpr int kWireFixed64 = 1;
constexpr int kWireBytes = 2;
constexpr int kWireFixed32 = 5;

// The most an HTTP/2 flow-control window may hold, 2^31 - 1.
constexpr std::int32_t kLargestWindow = 2'147'483'647;
// How long a wait that may be stopped goes without reading the stop flag.
constexpr std::chrono::milliseconds kStopSlice{100};

// Seven bits a byte, the lowest first, the high bit set while more follow: 300 becomes AC 02. Zero
// still writes one byte.
void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_bytes_field(std::string& out, std::uint8_t tag, std::string_view bytes) {
  out.push_back(static_cast<char>(tag));
  put_varint(out, bytes.size());
  out.append(bytes);
}

// An int32 as protobuf writes it: a negative value sign-extended to 64 bits.
std::uint64_t int32_varint(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

// Which member holds the value depends on `wire`: `varint` for a varint, `bytes` for the others.
// `bytes` points into the message being read and mustn't outlive it.
struct Field {
  std::uint64_t number = 0;
  int wire = 0;
  std::uint64_t varint = 0;
  std::string_view bytes;
};

// Walks a protobuf message front to back without copying it. `at_` never passes the end, which the
// size checks rely on when they subtract it.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

  // The next field, none at the end.
  std::expected<std::optional<Field>, std::string> next() {
    // An end between two fields is the proper end of the message; one inside a field is an error.
    if (at_ >= bytes_.size()) return std::nullopt;
    const auto key = varint();
    if (!key) return std::unexpected(key.error());
    Field field;
    // The low three bits are the wire type, the rest the field number: 0x1A is field 3 with type
    // 2.
    field.number = *key >> 3;
    field.wire = static_cast<int>(*key & 7);
    switch (field.wire) {
      case kWireVarint: {
        const auto value = varint();
        if (!value) return std::unexpected(value.error());
        field.varint = *value;
        return field;
      }
      case kWireFixed64:
      case kWireFixed32: {
        // The bytes are stepped over even if the caller has no use for them, since the next key
        // starts right after them.
        const std::size_t width = field.wire == kWireFixed64 ? 8 : 4;
        if (bytes_.size() - at_ < width) return std::unexpected(std::string("message cut short"));
        field.bytes = bytes_.substr(at_, width);
        at_ += width;
        return field;
      }
      case kWireBytes: {
        const auto length = varint();
        if (!length) return std::unexpected(length.error());
        // Compared by subtraction: a length may be anything up to 2^64 - 1, and adding it to `at_`
        // could wrap round and pass.
        if (*length > bytes_.size() - at_) return std::unexpected(std::string("message cut short"));
        field.bytes = bytes_.substr(at_, static_cast<std::size_t>(*length));
        at_ += static_cast<std::size_t>(*length);
        return field;
      }
      // Without knowing the field's length the reader can't find the next key, so the whole
      // message fails.
      default: return std::unexpected(fmt::format("unsupported wire type {}", field.wire));
    }
  }

 private:
  // Nine bytes give 63 bits, so the tenth can add just bit 63. A tenth byte that announces another
  // is an error, which bounds the loop on endless input.
  std::expected<std::uint64_t, std::string> varint() {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
      if (at_ >= bytes_.size()) return std::unexpected(std::string("message cut short"));
      const auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
      if (i == 9) {
        if (byte & 0x80) return std::unexpected(std::string("varint too long"));
        return value | (static_cast<std::uint64_t>(byte & 1) << 63);
      }
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) return value;
    }
    return value;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The first field of that name wins, compared case by case; HTTP/2 names are lower case on the
// wire. The pointer is good until the vector changes.
const std::string* find_header(const std::vector<HeaderField>& fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const HeaderField& f) { return f.name == name; });
  return found == fields.end() ? nullptr : &found->value;
}

// Trailers first, then the first header block.
const std::string* reply_header(const StreamReply& reply, std::string_view name) {
  if (const auto* value = find_header(reply.trailers, name)) return value;
  return find_header(reply.headers, name);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands: "a%20b" gives "a b", "100%" stays
// "100%". The result may be any bytes, so the caller passes it through utf8_lossy.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Digits alone are taken: empty text, a sign, a blank or a value above 4'294'967'295 gives none.
std::optional<std::uint32_t> decimal_u32(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Zero numbers and empty texts are left out, as proto3 does with defaults, but the header message
// is written even when empty. Command 2 with nothing else gives the header 10 02, the request 0A
// 02 10 02 and the message 00 00 00 00 04 0A 02 10 02.
std::string grpc_request_message(std::uint8_t command, std::int32_t version, std::int32_t minor,
                                 std::string_view session_id, std::string_view body_text) {
  // Built apart from the request because its length has to be written before its bytes.
  std::string header;
  if (command != 0) {
    header.push_back(static_cast<char>(kTagCommand));
    put_varint(header, command);
  }
  if (version != 0) {
    header.push_back(static_cast<char>(kTagVersion));
    put_varint(header, int32_varint(version));
  }
  if (!session_id.empty()) put_bytes_field(header, kTagSessionId, session_id);
  if (minor != 0) {
    header.push_back(static_cast<char>(kTagVersionMinor));
    put_varint(header, int32_varint(minor));
  }
  std::string request;
  put_bytes_field(request, kTagHeader, header);
  if (!body_text.empty()) put_bytes_field(request, kTagBody, body_text);

  std::string message;
  message.reserve(5 + request.size());
  const auto length = static_cast<std::uint32_t>(request.size());
  // The gRPC prefix: a zero byte for "not compressed", then the length in four bytes, the highest
  // first, so 260 is 00 00 01 04.
  message.push_back('\0');
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((length >> shift) & 0xFF));
  message += request;
  return message;
}

// Fields it doesn't know are skipped, and of a repeated field the last one counts. An empty
// message isn't an error: the parts keep their defaults.
std::expected<ReplyParts, std::string> read_reply_parts(std::string_view message) {
  ReplyParts parts;
  std::optional<std::string_view> header;
  FieldReader top(message);
  for (;;) {
    auto field = top.next();
    if (!field) return std::unexpected(field.error());
    if (!*field) break;
    const Field& f = **field;
    // A known number with another wire type is passed over like an unknown field.
    if (f.wire != kWireBytes) continue;
    if (f.number == 1) header = f.bytes;
    if (f.number == 2) parts.body = utf8_lossy(f.bytes);
    if (f.number == 3) parts.error = utf8_lossy(f.bytes);
  }
  if (header) {
    FieldReader inner(*header);
    for (;;) {
      auto field = inner.next();
      if (!field) return std::unexpected(field.error());
      if (!*field) break;
      const Field& f = **field;
      if (f.number == 3 && f.wire == kWireVarint) {
        // Protobuf sends a negative int32 as a 64-bit value, so the low 32 bits are the number: -1
        // arrives as 2^64 - 1 and comes out as -1 again.
        parts.status = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.varint & 0xFFFF'FFFFu));
      }
    }
  }
  return parts;
}

// The order matters: a call that failed may carry no data, and reading the data first would report
// "empty reply" in place of the HTTP or gRPC status that explains it.
std::expected<std::string, PtslError> grpc_reply_message(const StreamReply& reply) {
  if (const auto* status = reply_header(reply, ":status"); status && *status != "200") {
    return std::unexpected(io_fault("HTTP status " + *status));
  }
  if (const auto* status = reply_header(reply, "grpc-status")) {
    if (const auto code = decimal_u32(*status); code && *code != 0) {
      const auto* message = reply_header(reply, "grpc-message");
      // Unescaped first, since the bytes of one character may be escaped one by one; then made
      // valid UTF-8; then shortened, so that the cut counts real characters.
      return std::unexpected(
          ptsl_error::Status{*code, message ? peer_text(utf8_lossy(percent_decoded(*message))) : std::string()});
    }
  }
  const std::string& data = reply.data;
  if (data.size() < 5) return std::unexpected(io_fault("empty reply"));
  if (data[0] != '\0') return std::unexpected(io_fault("compressed reply"));
  std::uint64_t length = 0;
  // Highest byte first. The cast to an unsigned byte keeps one above 0x7F from being sign-extended
  // over the rest.
  for (int i = 1; i <= 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)]);
  // The size is at least 5 here, so the subtraction can't wrap. Bytes after the first message are
  // dropped.
  if (data.size() - 5 < length) return std::unexpected(io_fault("reply cut short"));
  return data.substr(5, static_cast<std::size_t>(length));
}

// --- The HTTP/2 connection --------------------------------------------------------------------------------------

struct Http2Link::State {
  // Borrowed, not owned: the transport must outlive the link.
  Transport& transport;
  std::string authority;
  // Owned, and null when it couldn't be created; the link is then dead from the start, so nothing
  // uses it.
  nghttp2_session* session = nullptr;

  // The exchange in progress.
  std::int32_t stream = 0;
  // Kept here because nghttp2 pulls the bytes through read_request during later flushes, after the
  // request was submitted.
  std::string request;
  std::size_t sent = 0;
  StreamReply reply;
  // Tells the first header block of the stream from the trailers.
  bool got_headers = false;
  bool in_trailers = false;
  bool closed = false;
  // The code the stream closed with; 0 is an ordinary end.
  std::uint32_t reset_code = 0;

  // Bytes of the header block being decoded, whatever its stream.
  std::size_t block_bytes = 0;
  // The first fault that ends the exchange; with `dead`, the connection too.
  std::optional<PtslError> fault;
  bool dead = false;

  State(Transport& t, std::string a) : transport(t), authority(std::move(a)) {}
  ~State() {
    if (session) nghttp2_session_del(session);
  }

  void fail(PtslError error, bool fatal) {
    // The first fault is kept because later ones tend to follow from it: a callback's "headers
    // larger than…" isn't replaced by the general error nghttp2 then returns. A later fatal one
    // still marks the link dead.
    if (!fault) fault = std::move(error);
    if (fatal) dead = true;
  }

  // Sends what nghttp2 has queued until it has no more. Its bytes are valid only until the next
  // call on the session, so each piece goes out in full before the next is asked for. read_request
  // and on_frame_send run inside this, so a fault may be recorded even when the flush succeeds.
  std::expected<void, PtslError> flush(Clock::time_point deadline) {
    for (;;) {
      const std::uint8_t* bytes = nullptr;
      const ssize_t length = nghttp2_session_mem_send(session, &bytes);
      if (length < 0) {
        fail(io_fault(nghttp2_strerror(static_cast<int>(length))), true);
        return std::unexpected(*fault);
      }
      if (length == 0) return {};
      if (auto written = transport.send({bytes, static_cast<std::size_t>(length)}, deadline); !written) {
        // Part of a frame may have gone out: nothing sent after it could be read as frames any more.
        fail(written.error(), true);
        return std::unexpected(written.error());
      }
    }
  }
};

namespace {

using State = Http2Link::State;

// The pointer given when the session was created. State lives on the heap, so its address holds
// for the life of the session.
State& state_of(void* user) { return *static_cast<State*>(user); }

int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  State& s = state_of(user);
  // Reset for blocks of other streams too, since the size limit applies to each of them.
  s.block_bytes = 0;
  // open turned push off, so a promise breaks the protocol and ends the connection.
  if (frame->hd.type == NGHTTP2_PUSH_PROMISE) {
    s.fail(io_fault("unexpected server push"), true);
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  // Stream 0 means that no exchange is running. Frames still arriving for a cancelled stream fail
  // this test and leave the new reply alone.
  if (frame->hd.stream_id == s.stream && s.stream != 0) {
    // Each later block replaces the trailers before it.
    s.in_trailers = s.got_headers;
    if (s.in_trailers) s.reply.trailers.clear();
    s.got_headers = true;
  }
  return 0;
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
              const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user) {
  State& s = state_of(user);
  // HTTP/2 counts 32 bytes more for each field, so ":status" with "200" adds 7 + 3 + 32 = 42.
  // Counted before the stream is looked at: a block for another stream must not grow without limit
  // either.
  s.block_bytes += name_length + value_length + 32;
  if (s.block_bytes > kMaxHeaderListBytes) {
    // Fatal, because the streams share one header compression state, and a block left half decoded
    // would put it out of step.
    s.fail(io_fault(fmt::format("headers larger than {} bytes", grouped_digits(kMaxHeaderListBytes))), true);
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  if (frame->hd.stream_id != s.stream || s.stream == 0) return 0;
  HeaderField field{utf8_lossy({reinterpret_cast<const char*>(name), name_length}),
                    utf8_lossy({reinterpret_cast<const char*>(value), value_length})};
  (s.in_trailers ? s.reply.trailers : s.reply.headers).push_back(std::move(field));
  return 0;
}

int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t length,
                  void* user) {
  State& s = state_of(user);
  if (stream != s.stream || s.stream == 0) return 0;
  // Checked before the append, so the stored reply never passes the limit. The fault spares the
  // connection: the exchange loop finds it and cancels just this stream.
  if (s.reply.data.size() + length > kMaxReplyBytes) {
    s.fail(io_fault("reply too large"), false);
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }
  s.reply.data.append(reinterpret_cast<const char*>(data), length);
  return 0;
}

int on_stream_close(nghttp2_session*, std::int32_t stream, std::uint32_t code, void* user) {
  State& s = state_of(user);
  if (stream == s.stream && s.stream != 0) {
    s.closed = true;
    s.reset_code = code;
  }
  return 0;
}

int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  State& s = state_of(user);
  if (frame->hd.type != NGHTTP2_GOAWAY) return 0;
  const auto& away = frame->goaway;
  // A shutdown without an error that still covers our stream lets the reply arrive: with stream 5,
  // a last stream of 5 goes on waiting and 3 is a fault.
  if (away.error_code == NGHTTP2_NO_ERROR && s.stream != 0 && away.last_stream_id >= s.stream) return 0;
  std::string debug;
  if (away.opaque_data_len > 0) {
    debug = ": " + utf8_lossy({reinterpret_cast<const char*>(away.opaque_data), away.opaque_data_len});
  }
  s.fail(io_fault(fmt::format("the server closed the connection (code {}{})", away.error_code, debug)), true);
  return 0;
}

// nghttp2 answers a peer's broken frame with a GOAWAY of its own; its code says what was wrong.
int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  State& s = state_of(user);
  if (frame->hd.type != NGHTTP2_GOAWAY) return 0;
  const auto& away = frame->goaway;
  // Nothing here submits a GOAWAY itself, so one going out means that nghttp2 found fault with
  // what the peer sent.
  switch (away.error_code) {
    case NGHTTP2_FRAME_SIZE_ERROR:
      s.fail(io_fault(fmt::format("a frame larger than {} bytes", grouped_digits(kMaxFrameBytes))), true);
      break;
    case NGHTTP2_COMPRESSION_ERROR: s.fail(io_fault("a header block that couldn't be decoded"), true); break;
    default: {
      const std::string reason =
          away.opaque_data_len > 0 ? utf8_lossy({reinterpret_cast<const char*>(away.opaque_data), away.opaque_data_len})
                                   : std::string(nghttp2_http2_strerror(away.error_code));
      s.fail(io_fault(fmt::format("the reply broke the protocol: {}", reason)), true);
    }
  }
  return 0;
}

// Called when nghttp2 has room for more of the request. The end flag goes with the last bytes and
// closes our side of the stream: of 20'000 bytes asked for in pieces of 16'384, the second call
// gives 3'616 and the flag.
ssize_t read_request(nghttp2_session*, std::int32_t, std::uint8_t* into, std::size_t length, std::uint32_t* flags,
                     nghttp2_data_source*, void* user) {
  State& s = state_of(user);
  const std::size_t take = std::min(length, s.request.size() - s.sent);
  std::copy_n(s.request.data() + s.sent, take, into);
  s.sent += take;
  if (s.sent == s.request.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(take);
}

// Points at the caller's text. Without a no-copy flag nghttp2 copies name and value when the
// request is submitted, so they need to live just until then. The casts are there because
// nghttp2_nv has no const pointers.
nghttp2_nv header(std::string_view name, std::string_view value) {
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

// Sends nothing. A constructor can't return an error, so a failure is stored as a fatal fault and
// given by the first open or exchange.
Http2Link::Http2Link(Transport& transport, std::string authority)
    : state_(std::make_unique<State>(transport, std::move(authority))) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, on_frame_send);
  if (nghttp2_session_client_new(&state_->session, callbacks, state_.get()) != 0) {
    state_->session = nullptr;
    state_->fail(io_fault("out of memory"), true);
  }
  // The session has its own copy of the callbacks, so this set is freed whether or not it was
  // created.
  nghttp2_session_callbacks_del(callbacks);
}

// Defined here because the unique_ptr needs the complete State to delete it.
Http2Link::~Http2Link() = default;

std::expected<void, PtslError> Http2Link::open(Clock::time_point deadline) {
  State& s = *state_;
  if (s.dead) return std::unexpected(*s.fault);
  // The initial window size applies to streams alone; the connection's own window, stream 0, takes
  // the separate call below. Raising just one would leave long replies held up by the other's
  // 65'535 bytes.
  const std::array<nghttp2_settings_entry, 3> settings{{
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kLargestWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kMaxHeaderListBytes)},
  }};
  if (nghttp2_submit_settings(s.session, NGHTTP2_FLAG_NONE, settings.data(), settings.size()) != 0 ||
      nghttp2_session_set_local_window_size(s.session, NGHTTP2_FLAG_NONE, 0, kLargestWindow) != 0) {
    s.fail(io_fault("couldn't set up the connection"), true);
    return std::unexpected(*s.fault);
  }
  // Writes the opening bytes and returns without waiting for the server's settings; those are read
  // during the first exchange.
  return s.flush(deadline);
}

// Sends one request and blocks until its stream closes, a fault, the deadline or a raised `stop`,
// which is reported as a Timeout. The reply is returned as received; judging its HTTP and gRPC
// status is left to grpc_reply_message.
std::expected<StreamReply, PtslError> Http2Link::exchange(std::string message, Clock::time_point deadline,
                                                          const std::atomic<bool>* stop) {
  State& s = *state_;
  if (s.dead) return std::unexpected(*s.fault);
  // A fault that spared the connection, such as a reply too large, belongs to the exchange before
  // and must not end this one.
  s.fault.reset();
  s.request = std::move(message);
  s.sent = 0;
  s.reply = {};
  s.got_headers = false;
  s.in_trailers = false;
  s.closed = false;
  s.reset_code = 0;

  // The names with a colon must come before the others in HTTP/2, and gRPC requires "te:
  // trailers", as its status comes in the trailers.
  const std::array<nghttp2_nv, 7> headers{{
      header(":method", "POST"),
      header(":scheme", "http"),
      header(":path", "/ptsl.PTSL/SendGrpcRequest"),
      header(":authority", s.authority),
      header("content-type", "application/grpc"),
      header("te", "trailers"),
      header("user-agent", "vorn-audio/0.1.0"),
  }};
  nghttp2_data_provider body{};
  body.read_callback = read_request;
  const std::int32_t stream =
      nghttp2_submit_request(s.session, nullptr, headers.data(), headers.size(), &body, nullptr);
  if (stream < 0) {
    s.fail(io_fault(nghttp2_strerror(stream)), true);
    return std::unexpected(*s.fault);
  }
  // Early enough for the callbacks: submitting only queues the request, and they run from the
  // flush and receive calls below.
  s.stream = stream;

  // A call that gives up on its stream cancels it, so that what the peer still sends for it is dropped.
  const auto give_up = [&](PtslError error) -> std::expected<StreamReply, PtslError> {
    // Waits at most 200 ms, and never past the deadline, to send the cancel. If that fails the
    // link becomes dead, but the caller still gets the error it gave up for.
    if (!s.dead && !s.closed) {
      (void)nghttp2_submit_rst_stream(s.session, NGHTTP2_FLAG_NONE, s.stream, NGHTTP2_CANCEL);
      (void)s.flush(std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
    }
    // From here the callbacks ignore what still arrives for the old stream.
    s.stream = 0;
    return std::unexpected(std::move(error));
  };

  std::array<std::uint8_t, 16'384> buffer{};
  for (;;) {
    // Sends the request on the first round, and on later ones what nghttp2 queued while reading,
    // such as window updates and acknowledgements.
    if (auto flushed = s.flush(deadline); !flushed) return give_up(s.fault.value_or(flushed.error()));
    // Looked at before `closed`, so that a stream which ended with a fault isn't returned as a
    // good reply.
    if (s.fault) return give_up(*s.fault);
    if (s.closed) break;
    // The session is over when it wants neither direction; without this the loop would wait for
    // bytes that can't complete the stream.
    if (!nghttp2_session_want_read(s.session) && !nghttp2_session_want_write(s.session)) {
      s.fail(io_fault("the server closed the connection"), true);
      return give_up(*s.fault);
    }
    // A wait that may be stopped is cut into short slices, the flag read after each.
    if (stop != nullptr && stop->load()) return give_up(ptsl_error::Timeout{});
    const auto until = stop != nullptr ? std::min(deadline, Clock::now() + kStopSlice) : deadline;
    auto got = s.transport.receive(buffer, until);
    // The end of a slice isn't a time out. In the last 100 ms `until` equals the deadline, so a
    // Timeout then falls through and ends the call.
    if (!got && until < deadline && std::holds_alternative<ptsl_error::Timeout>(got.error())) continue;
    if (!got) {
      // A time out loses no bytes, so the connection can serve another request once the stream is
      // cancelled. Any other receive error ends it.
      if (!std::holds_alternative<ptsl_error::Timeout>(got.error())) s.dead = true;
      if (s.dead && !s.fault) s.fault = got.error();
      return give_up(got.error());
    }
    // Zero bytes means that the peer closed its end.
    if (*got == 0) {
      s.fail(io_fault("failed to fill whole buffer"), true);
      return give_up(*s.fault);
    }
    // The callbacks run inside this call. None of them pauses it, so the whole buffer is consumed
    // and only a negative result needs handling.
    const ssize_t used = nghttp2_session_mem_recv(s.session, buffer.data(), *got);
    if (used < 0) {
      s.fail(io_fault(nghttp2_strerror(static_cast<int>(used))), true);
      // The GOAWAY nghttp2 queued for the fault still goes out, and may name it better.
      (void)s.flush(std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
      return give_up(*s.fault);
    }
  }
  s.stream = 0;
  // A reset concerns this stream alone, so the error is returned without marking the link dead.
  if (s.reset_code != 0) return std::unexpected(io_fault(fmt::format("the request was reset (code {})", s.reset_code)));
  return std::move(s.reply);
}

}  // namespace vorn::ptsl
