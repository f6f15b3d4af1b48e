/*
 * Feeds the bytes of a connection to an nghttp2 session, whose callbacks gather each stream's data
 * until the client ends it. The data is then parsed into a PtRequest and recorded, and either the
 * handler's PtAnswer goes back as headers, message and trailers, or raw bytes outside the
 * protocol's rules go straight to the socket. The wire helpers build protobuf, gRPC and HPACK
 * bytes by hand, which lets the tests send frames nghttp2 wouldn't. Test and server thread share
 * the recorded requests, misbehaviours and settings under one mutex. A connection is served to its
 * end before the next is accepted.
 */
#pragma once

// A stand-in for Pro Tools' scripting service, for the tests: an HTTP/2 server on nghttp2 listening on 127.0.0.1
// at a free port, in a thread of its own. It reads each gRPC request (command id, session id, version and JSON
// body), records it, and answers with what its handler gives. It can also misbehave on a chosen command the ways a
// hostile peer would: an oversized frame, a broken header block, a reset stream, silence, a close in the middle of a
// frame, a header list past the bound.
//
// `FakeProTools` is a handler that keeps a session's track list the way the link relies on Pro Tools to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::test {

struct PtRequest {
  // Protobuf may leave a field out when its value is zero, so command 0 can arrive without its
  // number and this default stands for it.
  std::uint8_t command = 0;
  std::string session_id;
  std::int32_t version = 0;
  std::int32_t minor = 0;
  std::string body_text;
  // An empty object when the request had no body text, so lookups with a default still work; a
  // discarded value when the text isn't valid JSON.
  nlohmann::json body = nlohmann::json::object();
};

// The body is JSON text. The status, body and error travel in the reply message, so none of them
// is sent once grpc_status is set.
struct PtAnswer {
  std::int32_t status = 3;
  std::string body;
  std::string error;
  // A gRPC failure in the trailers instead of a reply message.
  std::optional<std::pair<std::uint32_t, std::string>> grpc_status;
};

inline PtAnswer answer_json(const nlohmann::json& body) { return {3, body.dump(), {}, std::nullopt}; }

// The handler isn't called for a request that gets one of these, though the request is still
// recorded. CloseMidFrame is the one that makes the server end the connection itself.
enum class Hostile { OversizedFrame, BrokenHpack, ResetStream, Silence, CloseMidFrame, HugeHeaders };

namespace pt_wire {

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02.
inline void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Moves `at` past the number. False when the bytes run out in the middle of it or ten bytes in a
// row all say that more follow; `value` then holds only a part.
inline bool read_varint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// The request protobuf, as far as the stand-in reads it.
inline PtRequest parse_request(std::string_view message) {
  PtRequest request;
  // The first five bytes are gRPC's prefix, a compression flag and a four-byte length. They are
  // skipped unread, and a shorter message gives a request of defaults.
  if (message.size() < 5) return request;
  std::string_view proto = message.substr(5);
  std::size_t at = 0;
  while (at < proto.size()) {
    std::uint64_t key = 0, length = 0;
    // A key is the field number times eight plus the wire type, and 2 means length-delimited.
    // Another type at this level ends the reading, with what was read so far kept.
    if (!read_varint(proto, at, key) || (key & 7) != 2 || !read_varint(proto, at, length)) break;
    const std::string_view field = proto.substr(at, length);
    at += length;
    if ((key >> 3) == 2) request.body_text = std::string(field);
    // Field 1 is the request header, a message of its own that the loop below takes apart; field 2
    // was the JSON body.
    if ((key >> 3) != 1) continue;
    std::size_t in = 0;
    while (in < field.size()) {
      std::uint64_t inner = 0, value = 0;
      if (!read_varint(field, in, inner)) break;
      if ((inner & 7) == 2) {
        if (!read_varint(field, in, value)) break;
        if ((inner >> 3) == 4) request.session_id = std::string(field.substr(in, value));
        in += value;
        continue;
      }
      if (!read_varint(field, in, value)) break;
      // The id is cut to one byte, so the commands used in tests have to stay at 255 or below.
      if ((inner >> 3) == 2) request.command = static_cast<std::uint8_t>(value);
      if ((inner >> 3) == 3) request.version = static_cast<std::int32_t>(value);
      if ((inner >> 3) == 5) request.minor = static_cast<std::int32_t>(value);
    }
  }
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing on the
  // server's thread.
  if (!request.body_text.empty()) request.body = nlohmann::json::parse(request.body_text, nullptr, false);
  return request;
}

inline std::string reply_message(const PtAnswer& answer) {
  std::string header;
  // 0x18 is the key of field 3 as a varint (3 * 8 + 0). The keys further down, 0x0A, 0x12 and
  // 0x1A, are fields 1, 2 and 3 as length-delimited.
  header.push_back(0x18);
  put_varint(header, static_cast<std::uint32_t>(answer.status));
  std::string proto;
  proto.push_back(0x0A);
  put_varint(proto, header.size());
  proto += header;
  // An empty body or error is left out altogether, not sent as a field of length zero.
  if (!answer.body.empty()) {
    proto.push_back(0x12);
    put_varint(proto, answer.body.size());
    proto += answer.body;
  }
  if (!answer.error.empty()) {
    proto.push_back(0x1A);
    put_varint(proto, answer.error.size());
    proto += answer.error;
  }
  // gRPC's prefix: a zero byte for "not compressed", then the length as four bytes, highest first.
  std::string message(1, '\0');
  const auto length = static_cast<std::uint32_t>(proto.size());
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((length >> shift) & 0xFF));
  return message + proto;
}

// The nine bytes before an HTTP/2 frame's payload. The length is written as given and not checked
// against what follows, which is what lets a caller announce more than it sends.
inline std::string frame(std::uint32_t length, std::uint8_t type, std::uint8_t flags, std::int32_t stream) {
  std::string out;
  out.push_back(static_cast<char>((length >> 16) & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  out.push_back(static_cast<char>(length & 0xFF));
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(flags));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((stream >> shift) & 0xFF));
  return out;
}

// An HPACK integer with an `bits`-bit prefix whose other bits are `top`.
inline void put_hpack_integer(std::string& out, std::uint8_t top, int bits, std::uint64_t value) {
  // With 7 bits the limit is 127. The value 5 fits in the one byte; 4000 becomes 7F A1 1E, the
  // full prefix and then 3873 in groups of seven bits, lowest first.
  const std::uint64_t limit = (1u << bits) - 1;
  if (value < limit) {
    out.push_back(static_cast<char>(top | value));
    return;
  }
  out.push_back(static_cast<char>(top | limit));
  value -= limit;
  while (value >= 128) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// A header block of ":status 200" and padding fields adding up to more than 65,536 bytes, over HEADERS and
// CONTINUATION frames of 16,384 bytes at most.
inline std::string huge_header_frames(std::int32_t stream) {
  std::string block = "\x88";  // indexed: :status 200
  for (int i = 0; i < 20; ++i) {
    // A zero byte starts a literal field with a new name that isn't added to the dynamic table.
    // Each field takes 4,010 bytes here, so the block comes to 80,201 bytes and five frames.
    block.push_back('\0');
    put_hpack_integer(block, 0, 7, 5);
    block += "x-pad";
    put_hpack_integer(block, 0, 7, 4000);
    block += std::string(4000, 'p');
  }
  std::string out;
  bool first = true;
  for (std::size_t at = 0; at < block.size(); at += 16'384) {
    const std::size_t take = std::min<std::size_t>(16'384, block.size() - at);
    const bool last = at + take == block.size();
    // Type 1 is HEADERS and 9 CONTINUATION. Flag 4, END_HEADERS, goes on the last frame alone, so
    // the receiver has to hold the block open until then.
    out += frame(static_cast<std::uint32_t>(take), first ? 1 : 9, last ? 4 : 0, stream);
    out += block.substr(at, take);
    first = false;
  }
  return out;
}

}  // namespace pt_wire

// The handler runs on the server's thread, so whatever it refers to must outlive this object, and
// an exception leaving it would end the process.
class PtStandIn {
 public:
  using Handler = std::function<PtAnswer(const PtRequest&)>;

  explicit PtStandIn(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    // The address was bound with port 0, which makes the system choose one; the socket's own name
    // tells which.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener at once. The socket already listens by
    // then, so a client can connect as soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~PtStandIn() {
    // Both loops wait 50 ms at most in poll before they look at this flag again. The listener is
    // closed after the join because the thread polls it until then.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  PtStandIn(const PtStandIn&) = delete;
  PtStandIn& operator=(const PtStandIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // A copy, so a test can look through it while the server's thread goes on recording.
  std::vector<PtRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::uint8_t> commands() const {
    std::vector<std::uint8_t> ids;
    for (const auto& request : requests()) ids.push_back(request.command);
    return ids;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  // Every request of `command` from now on gets `how` instead of an answer.
  void misbehave_on(std::uint8_t command, Hostile how) {
    std::lock_guard lock(mutex_);
    // A second choice for the same command replaces the first.
    hostile_[command] = how;
  }
  // The settings the stand-in opens each connection with (none: the protocol's defaults).
  void set_settings(std::vector<nghttp2_settings_entry> settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }

 private:
  struct Stream {
    std::string data;
  };
  // nghttp2 hands a pointer to this back to the callbacks, so it must outlive the session.
  // Streams, bodies and answers stay until the connection ends, because a reply is read out after
  // respond() has returned.
  struct Connection {
    PtStandIn* server = nullptr;
    nghttp2_session* session = nullptr;
    int fd = -1;
    std::map<std::int32_t, Stream> streams;
    std::vector<std::int32_t> finished;
    std::map<std::int32_t, std::pair<std::string, std::size_t>> bodies;
    std::map<std::int32_t, PtAnswer> answers;
    bool close = false;
  };

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    // Indexing makes the entry, so a request without any data still has one.
    static_cast<Connection*>(user)->streams[frame->hd.stream_id];
    return 0;
  }
  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t length,
                     void* user) {
    static_cast<Connection*>(user)->streams[stream].data.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }
  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    // The client's end of stream can come on a DATA frame or, when there is no body, on the
    // HEADERS frame.
    if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      // Noted here and answered later: nghttp2 doesn't allow its send and receive functions to be
      // called from inside a callback, and respond() may flush.
      static_cast<Connection*>(user)->finished.push_back(frame->hd.stream_id);
    }
    return 0;
  }
  static ssize_t read_body(nghttp2_session* session, std::int32_t stream, std::uint8_t* into, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user) {
    // Called as often as the body needs: 20,000 bytes asked for in pieces of 16,384 go out as
    // 16,384 and then 3,616. `sent` refers to the stored count, which is how the place is kept
    // between calls.
    auto* c = static_cast<Connection*>(user);
    auto& [body, sent] = c->bodies[stream];
    const std::size_t take = std::min(length, body.size() - sent);
    std::copy_n(body.data() + sent, take, into);
    sent += take;
    // The data ends here but the stream doesn't, since the gRPC status has to follow in the
    // trailers. An empty body reaches this on the first call.
    if (sent == body.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      const PtAnswer& answer = c->answers[stream];
      static const std::string status_name = "grpc-status", message_name = "grpc-message";
      const std::string code = answer.grpc_status ? std::to_string(answer.grpc_status->first) : "0";
      const std::string text = answer.grpc_status ? answer.grpc_status->second : "";
      std::vector<nghttp2_nv> trailers{nv(status_name, code)};
      if (!text.empty()) trailers.push_back(nv(message_name, text));
      // nghttp2 copies names and values under these flags, so the local strings may go when the
      // callback returns.
      nghttp2_submit_trailer(session, stream, trailers.data(), trailers.size());
    }
    return static_cast<ssize_t>(take);
  }
  static nghttp2_nv nv(const std::string& name, const std::string& value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a client that has gone away an error instead of a SIGPIPE that would
      // kill the test. One send may take only a part, hence the loop.
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  static bool flush(Connection& c) {
    for (;;) {
      const std::uint8_t* bytes = nullptr;
      const ssize_t length = nghttp2_session_mem_send(c.session, &bytes);
      // Zero means nghttp2 has nothing more to send, and a negative number is an error.
      if (length <= 0) return length == 0;
      if (!send_all(c.fd, {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)})) return false;
    }
  }

  void respond(Connection& c, std::int32_t stream) {
    PtRequest request = pt_wire::parse_request(c.streams[stream].data);
    std::optional<Hostile> hostile;
    {
      // The lock is let go before the handler is called, so a handler may itself ask for the
      // recorded requests. Recording comes first, so a client that has its answer finds the
      // request in the list.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (const auto found = hostile_.find(request.command); found != hostile_.end()) hostile = found->second;
    }
    if (hostile) {
      // What nghttp2 has queued goes out first, so the raw bytes below start at a frame boundary.
      flush(c);
      switch (*hostile) {
        case Hostile::OversizedFrame:
          send_all(c.fd, pt_wire::frame(20'000, 0, 0, stream) + std::string(20'000, '\0'));
          break;
        // 0xFF is an indexed field with its 7-bit prefix full, 127, and 0x70 adds 112.
        case Hostile::BrokenHpack:
          // An indexed field past both tables (index 239).
          send_all(c.fd, pt_wire::frame(2, 1, 4, stream) + "\xFF\x70");
          break;
        // Only queued here; the connection's loop sends it with its next flush.
        case Hostile::ResetStream: nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, stream, 2); break;
        case Hostile::Silence: break;
        // The length 12 is given outright because the text holds a zero byte, where a plain C
        // string would end.
        case Hostile::CloseMidFrame:
          // A header block of 100 bytes of which 12 arrive: ":status 200" and the start of a field.
          send_all(c.fd, pt_wire::frame(100, 1, 4, stream) + std::string("\x88\x00\x05"
                                                                         "x-pad"
                                                                         "\x20"
                                                                         "abc",
                                                                         12));
          c.close = true;
          break;
        case Hostile::HugeHeaders: send_all(c.fd, pt_wire::huge_header_frames(stream)); break;
      }
      return;
    }
    const PtAnswer answer = handler_(request);
    // Stored before the response is submitted, since read_body() looks both entries up by stream
    // number.
    c.answers[stream] = answer;
    c.bodies[stream] = {answer.grpc_status ? std::string() : pt_wire::reply_message(answer), 0};
    static const std::string status = ":status", ok = "200", type = "content-type", grpc = "application/grpc";
    const std::array<nghttp2_nv, 2> headers{nv(status, ok), nv(type, grpc)};
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    nghttp2_submit_response(c.session, stream, headers.data(), headers.size(), &provider);
  }

  void serve_connection(int fd) {
    Connection c;
    c.server = this;
    c.fd = fd;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame);
    nghttp2_session_server_new(&c.session, callbacks, &c);
    nghttp2_session_callbacks_del(callbacks);
    std::vector<nghttp2_settings_entry> settings;
    {
      std::lock_guard lock(mutex_);
      // Copied once per connection, so a later change of settings reaches new connections only.
      settings = settings_;
    }
    // Queued before anything is received, because a server's first frame must be its SETTINGS.
    nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
    flush(c);
    std::array<std::uint8_t, 16'384> buffer{};
    while (!stopping_ && !c.close) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      if (nghttp2_session_mem_recv(c.session, buffer.data(), static_cast<std::size_t>(got)) < 0) break;
      // The list is swapped for an empty one, so no stream is answered twice.
      for (const auto stream : std::exchange(c.finished, {})) respond(c, stream);
      if (!flush(c)) break;
      // nghttp2 wants neither once the session is over, for example after a GOAWAY.
      if (!nghttp2_session_want_read(c.session) && !nghttp2_session_want_write(c.session)) break;
    }
    nghttp2_session_del(c.session);
    ::close(fd);
  }

  void serve() {
    while (!stopping_) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) serve_connection(fd);
    }
  }

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<PtRequest> requests_;
  std::map<std::uint8_t, Hostile> hostile_;
  std::vector<nghttp2_settings_entry> settings_;
  std::thread thread_;
};

// A Pro Tools as far as the build relies on one: it registers, tells its version and open session, keeps the
// session's tracks as they are created, imported and renamed, and answers every other command with an empty
// object. `fail` answers a command with a chosen failure instead.
class FakeProTools {
 public:
  struct Track {
    std::string id;
    std::string name;
    std::string type;
  };

  std::int32_t version = 2025;
  std::int32_t minor = 10;
  std::string open_session;
  std::string template_rate;  // the `sample_rate` of command 35; none when empty
  std::vector<std::string> palette = {"#FF0000", "#00FF00", "#0000FF"};
  // Looked at after `intercept` and before the usual answers, so a failed command leaves the
  // tracks and the session path as they were.
  std::map<std::uint8_t, PtAnswer> fail;
  // Asked first for every request; an answer it gives is sent instead of the usual one.
  std::function<std::optional<PtAnswer>(const PtRequest&)> intercept;

  PtAnswer operator()(const PtRequest& request) {
    // Held while `intercept` runs too, so that function must not call this object again.
    std::lock_guard lock(mutex_);
    if (intercept) {
      if (auto answer = intercept(request)) return *answer;
    }
    if (const auto found = fail.find(request.command); found != fail.end()) return found->second;
    const nlohmann::json& body = request.body;
    switch (request.command) {
      case 70: return answer_json({{"session_id", "stand-in-session"}});
      case 55: return answer_json({{"version", version}, {"version_minor", minor}});
      case 42: return answer_json({{"session_name", open_session}});
      case 0:
        // Location "/s" and name "Mix" give "/s/Mix/Mix.ptx", the path that command 43 reports
        // afterwards.
        session_path_ = (std::filesystem::path(body.value("session_location", "")) / body.value("session_name", "") /
                         (body.value("session_name", "") + ".ptx"))
                            .string();
        return answer_json(nlohmann::json::object());
      case 1: session_path_ = body.value("session_path", ""); return answer_json(nlohmann::json::object());
      case 43: return answer_json({{"session_path", {{"path", session_path_}}}});
      case 35:
        return template_rate.empty() ? answer_json(nlohmann::json::object())
                                     : answer_json({{"sample_rate", template_rate}});
      case 156: return answer_json({{"color_list", palette}});
      case 3: {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& track : tracks) list.push_back({{"id", track.id}, {"name", track.name}, {"type", track.type}});
        return answer_json({{"track_list", list}});
      }
      case 2: {
        // Pro Tools names an imported track after its file.
        const std::string file = body["audio_data"]["file_list"][0].get<std::string>();
        // "/in/Kick.wav" becomes a track named "Kick". Only the first file of the list is
        // imported.
        tracks.push_back({next_id(), std::filesystem::path(file).stem().string(), "TT_Audio"});
        return answer_json(nlohmann::json::object());
      }
      case 8:
        for (auto& track : tracks) {
          // An id that no track has changes nothing and still gets the empty object.
          if (track.id == body.value("track_id", "")) track.name = body.value("new_name", "");
        }
        return answer_json(nlohmann::json::object());
      case 72: {
        const std::string id = next_id();
        tracks.push_back({id, body.value("track_name", ""), body.value("track_type", "")});
        return answer_json({{"created_track_ids", {id}}, {"created_track_names", {body.value("track_name", "")}}});
      }
      case 123: {
        nlohmann::json files = nlohmann::json::array();
        // Each path gets one made-up clip id and no track is added.
        for (const auto& path : body["file_list"]) {
          files.push_back(
              {{"original_input_path", path}, {"destination_file_list", {{{"clip_id_list", {"clip-" + next_id()}}}}}});
        }
        return answer_json({{"file_list", files}});
      }
      default: return answer_json(nlohmann::json::object());
    }
  }

  std::vector<Track> tracks;

 private:
  // Tracks and clips draw on the same counter, so no number comes twice: "id-1" for a track may be
  // followed by "clip-id-2".
  std::string next_id() { return "id-" + std::to_string(++ids_); }
  // A mutex can't be copied and std::function needs something it can copy, so this object is
  // passed to the server through a reference or a lambda and must outlive it.
  std::mutex mutex_;
  std::string session_path_;
  int ids_ = 0;
};

}  // namespace vorn::test
