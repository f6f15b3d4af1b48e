#include "app/shell/serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/schemes.hpp"
#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kEventsPath = "/events";
// A granted local file: /file/<absolute path, percent-encoded>, as the window's vorn-file scheme names it.
constexpr std::string_view kFilePrefix = "/file/";
constexpr std::size_t kFileChunk = 256 * 1024;
constexpr std::string_view kTokenHeader = "x-vorn-token";
constexpr std::string_view kSessionHeader = "x-vorn-session";
constexpr std::string_view kTokenParameter = "token";
constexpr std::string_view kSessionParameter = "session";
// Cookies are shared by every port of a host, so the name carries the port: two runs never read each other's.
constexpr std::string_view kTokenCookiePrefix = "vorn_token_";
constexpr std::string_view kBytesType = "application/octet-stream";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

constexpr std::uint32_t kLoopbackNet = 127;  // 127.0.0.0/8
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxSessions = 64;
constexpr std::size_t kMaxSessionIdBytes = 64;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxLengthDigits = 18;  // anything longer is over every body limit anyway
// A connection that says nothing for this long is closed, so idle keep-alive connections don't hold threads.
constexpr int kIdleTimeoutMs = 120'000;
// An event stream writes a comment this often, which is how a page that went away is noticed.
constexpr auto kHeartbeat = std::chrono::seconds(15);

enum class Status : int {
  Ok = 200,
  PartialContent = 206,
  BadRequest = 400,
  Forbidden = 403,
  NotFound = 404,
  MethodNotAllowed = 405,
  ContentTooLarge = 413,
  RangeNotSatisfiable = 416,
  HeadTooLarge = 431,
  NotImplemented = 501,
  Unavailable = 503,
  VersionNotSupported = 505,
};

std::string_view reason_phrase(Status status) {
  switch (status) {
    case Status::Ok: return "OK";
    case Status::PartialContent: return "Partial Content";
    case Status::BadRequest: return "Bad Request";
    case Status::Forbidden: return "Forbidden";
    case Status::NotFound: return "Not Found";
    case Status::MethodNotAllowed: return "Method Not Allowed";
    case Status::ContentTooLarge: return "Content Too Large";
    case Status::RangeNotSatisfiable: return "Range Not Satisfiable";
    case Status::HeadTooLarge: return "Request Header Fields Too Large";
    case Status::NotImplemented: return "Not Implemented";
    case Status::Unavailable: return "Service Unavailable";
    case Status::VersionNotSupported: return "HTTP Version Not Supported";
  }
  return "Error";
}

// A file descriptor owned once.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// Compares secrets in time that doesn't depend on where they first differ.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// Session ids are made by the page; they become map keys and nothing else, so a plain alphabet is enough.
bool is_session_id(std::string_view text) {
  return !text.empty() && text.size() <= kMaxSessionIdBytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The value of `key` in a query "a=1&b=2", as it stands (tokens and session ids need no decoding).
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == key) {
      return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const auto semicolon = cookies.find(';');
    const std::string_view pair = trimmed(cookies.substr(0, semicolon));
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    if (semicolon == std::string_view::npos) break;
    cookies.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

struct Request {
  std::string method;
  std::string path;   // the target up to '?'
  std::string query;  // after '?'
  bool keep_open = true;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::size_t content_length = 0;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// Reads the request line and header fields (without the blank line that ends them).
std::expected<Request, Status> parse_head(std::string_view head) {
  Request request;
  const auto line_end = head.find(kLineEnd);
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return std::unexpected(Status::BadRequest);
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (!is_token(method) || !target.starts_with('/') || target.find_first_of(" \t\r\n") != std::string_view::npos) {
    return std::unexpected(Status::BadRequest);
  }
  if (version == "HTTP/1.0") {
    request.keep_open = false;
  } else if (version != "HTTP/1.1") {
    const bool http = version.starts_with("HTTP/") && version.size() == 8 && version[6] == '.';
    return std::unexpected(http ? Status::VersionNotSupported : Status::BadRequest);
  }
  request.method = method;
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);

  bool has_length = false;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find(kLineEnd);
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon)) ||
        field.find_first_of("\r\n") != std::string_view::npos) {
      return std::unexpected(Status::BadRequest);
    }
    std::string name = lowered(field.substr(0, colon));
    const std::string_view value = trimmed(field.substr(colon + 1));
    if (name == "content-length") {
      std::size_t length = 0;
      const auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || value.size() > kMaxLengthDigits || ec != std::errc{} ||
          stop != value.data() + value.size() || (has_length && length != request.content_length)) {
        return std::unexpected(Status::BadRequest);
      }
      has_length = true;
      request.content_length = length;
    } else if (name == "host" && request.header("host")) {
      return std::unexpected(Status::BadRequest);
    } else if (name == "transfer-encoding") {
      return std::unexpected(Status::NotImplemented);
    } else if (name == "connection" && lowered(value).find("close") != std::string::npos) {
      request.keep_open = false;
    }
    request.headers.emplace_back(std::move(name), value);
  }
  return request;
}

struct Response {
  Status status = Status::Ok;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

Response refusal(Status status) {
  Response response;
  response.status = status;
  response.body = std::string(reason_phrase(status)) + "\n";
  return response;
}

// The status line and header fields of `response` for a body of `length` bytes sent after them.
std::string head_text(const Response& response, std::uint64_t length, bool keep_open) {
  std::string text = "HTTP/1.1 " + std::to_string(static_cast<int>(response.status)) + " " +
                     std::string(reason_phrase(response.status)) + "\r\n";
  text += "Content-Type: " + response.content_type + "\r\n";
  text += "Content-Length: " + std::to_string(length) + "\r\n";
  text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += keep_open ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return text;
}

std::string response_text(const Response& response, bool keep_open) {
  return head_text(response, response.body.size(), keep_open) + response.body;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Appends what the peer sends next; false at its end, on an error or after the idle time.
bool read_more(int fd, std::string& buffer) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kIdleTimeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char chunk[kReadChunk];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

// One event-stream frame. JSON text holds line breaks only as white space between tokens (inside strings they
// are escaped), and a frame's data may not contain any, so they become spaces.
std::string event_frame(std::uint32_t channel, std::string_view json) {
  std::string frame = "data: {\"channel\":" + std::to_string(channel) + ",\"message\":";
  for (const char c : json) frame += (c == '\n' || c == '\r') ? ' ' : c;
  frame += "}\n\n";
  return frame;
}

// What connection threads wait on: the answers of their calls and the messages of their sessions. Task bodies
// settle answers and send messages from the pool, possibly after the server has gone, so this lives as long as
// the last of them. One lock for all of it: the traffic is one page's worth.
class Hub {
 public:
  struct Pending {
    std::optional<Answer> answer;
  };

  explicit Hub(std::size_t max_frames) : max_frames_(std::max<std::size_t>(max_frames, 1)) {}

  void settle(Pending& pending, Answer answer) {
    std::lock_guard lock(mutex_);
    pending.answer = std::move(answer);
    changed_.notify_all();
  }

  // The answer, or nothing when the server stops first.
  std::optional<Answer> wait(Pending& pending) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || pending.answer.has_value(); });
    return std::exchange(pending.answer, std::nullopt);
  }

  void post(const std::string& session, std::string frame) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    auto& frames = touch(session).frames;
    frames.push_back(std::move(frame));
    while (frames.size() > max_frames_) frames.pop_front();
    changed_.notify_all();
  }

  // Makes this stream the session's reader; a stream it replaces ends. Nothing when the server is stopping.
  std::optional<std::uint64_t> open_stream(const std::string& session) {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    const std::uint64_t stream = ++last_stream_;
    touch(session).stream = stream;
    changed_.notify_all();
    return stream;
  }

  // The frames waiting for the stream (none when only the heartbeat is due), or nothing when the stream ends.
  std::optional<std::deque<std::string>> next_frames(const std::string& session, std::uint64_t stream) {
    std::unique_lock lock(mutex_);
    const auto ended = [&] {
      const auto found = sessions_.find(session);
      return stopping_ || found == sessions_.end() || found->second.stream != stream;
    };
    changed_.wait_for(lock, kHeartbeat, [&] { return ended() || !sessions_.at(session).frames.empty(); });
    if (ended()) return std::nullopt;
    return std::exchange(sessions_.at(session).frames, {});
  }

  // Frames a failed write did not deliver go back in front, for the stream the page reconnects.
  void close_stream(const std::string& session, std::uint64_t stream, std::deque<std::string> undelivered) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    if (found == sessions_.end() || found->second.stream != stream) return;
    found->second.stream = 0;
    auto& frames = found->second.frames;
    frames.insert(frames.begin(), std::make_move_iterator(undelivered.begin()),
                  std::make_move_iterator(undelivered.end()));
    while (frames.size() > max_frames_) frames.pop_front();
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

 private:
  struct Session {
    std::deque<std::string> frames;  // written to the stream in this order
    std::uint64_t stream = 0;        // the stream reading it; 0 when none
    std::uint64_t last_use = 0;
  };

  // The session, made when new. Sessions come and go with page loads, so past the bound the least recently used
  // one without a stream is forgotten.
  Session& touch(const std::string& id) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
      if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
          if (it->second.stream == 0 && (oldest == sessions_.end() || it->second.last_use < oldest->second.last_use)) {
            oldest = it;
          }
        }
        if (oldest != sessions_.end()) sessions_.erase(oldest);
      }
      found = sessions_.emplace(id, Session{}).first;
    }
    found->second.last_use = ++clock_;
    return found->second;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  const std::size_t max_frames_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::uint64_t clock_ = 0;
  std::uint64_t last_stream_ = 0;
};

// The progress channels of calls made from one page session.
class SessionChannels : public ChannelOut {
 public:
  SessionChannels(std::shared_ptr<Hub> hub, std::string session) : hub_(std::move(hub)), session_(std::move(session)) {}
  void send(std::uint32_t channel, std::string json) override { hub_->post(session_, event_frame(channel, json)); }

 private:
  std::shared_ptr<Hub> hub_;
  std::string session_;
};

// The calls waiting for the dispatcher thread, in arrival order.
class CallQueue {
 public:
  bool push(Call call) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    calls_.push_back(std::move(call));
    ready_.notify_one();
    return true;
  }

  // The next call, or nothing once closed; calls still queued then are dropped unanswered.
  std::optional<Call> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !calls_.empty(); });
    if (closed_) return std::nullopt;
    Call call = std::move(calls_.front());
    calls_.pop_front();
    return call;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    calls_.clear();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool closed_ = false;
  std::deque<Call> calls_;
};

Result<std::string> random_token() {
  unsigned char bytes[kTokenBytes];
  std::size_t filled = 0;
  while (filled < kTokenBytes) {
    const ssize_t got = ::getrandom(bytes + filled, kTokenBytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          message_error("Serve mode could not make its access token: " + friendly_io_error(IoError::last())));
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0f];
  }
  return token;
}

CoreError listen_error(std::string_view host, std::uint16_t port, const IoError& io) {
  return message_error("Serve mode could not listen on " + std::string(host) + ":" + std::to_string(port) + ": " +
                       friendly_io_error(io));
}

// Which carriers of the token a kind of request may use. Commands take it only from their header, so that a
// link or a form on another site can never carry it; the event stream (EventSource sets no headers) also from
// the query; page files also from the cookie their first response set.
enum class TokenCarriers : std::uint8_t { Header, HeaderOrQuery, Any };

}  // namespace

struct ServeServer::Impl {
  struct Connection {
    int fd = -1;  // -1 once its thread has closed it
    std::thread thread;
    bool finished = false;
  };

  Impl(AppContext& a, const Dispatcher& d, ServeOptions o) : app(a), dispatcher(d), options(std::move(o)) {}

  AppContext& app;
  const Dispatcher& dispatcher;
  ServeOptions options;
  std::string token;
  std::uint16_t port = 0;
  std::vector<std::string> own_hosts;  // Host values that name this server, lower case

  OwnedFd listener;
  OwnedFd wake_read;
  OwnedFd wake_write;
  std::shared_ptr<Hub> hub;
  CallQueue calls;
  std::thread dispatcher_thread;
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  std::mutex connections_mutex;
  std::list<Connection> connections;

  std::mutex stop_mutex;
  bool started = false;
  bool stopped = false;

  std::string token_cookie() const { return std::string(kTokenCookiePrefix) + std::to_string(port); }

  Result<void> start() {
    in_addr address{};
    if (::inet_pton(AF_INET, options.host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != kLoopbackNet) {
      return std::unexpected(message_error("Serve mode listens on a loopback address (such as 127.0.0.1) only, not " +
                                           options.host + "."));
    }
    auto made = VORN_TRY(random_token());
    token = std::move(made);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
      return std::unexpected(listen_error(options.host, options.port, IoError::last()));
    }
    wake_read.reset(pipe_ends[0]);
    wake_write.reset(pipe_ends[1]);

    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return std::unexpected(listen_error(options.host, options.port, IoError::last()));
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = address;
    bound.sin_port = htons(options.port);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
      const IoError io = IoError::last();
      listener.reset();
      return std::unexpected(listen_error(options.host, options.port, io));
    }
    socklen_t length = sizeof bound;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    own_hosts = {lowered(options.host) + ":" + std::to_string(port), "localhost:" + std::to_string(port)};

    hub = std::make_shared<Hub>(options.max_queued_messages);
    dispatcher_thread = std::thread([this] { run_dispatcher(); });
    accept_thread = std::thread([this] { run_accept(); });
    started = true;
    return {};
  }

  // The serve mode's main thread: one call at a time, in arrival order.
  void run_dispatcher() {
    while (auto call = calls.pop()) dispatcher.handle(std::move(*call));
  }

  void run_accept() {
    for (;;) {
      pollfd ready[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      const int polled = ::poll(ready, 2, -1);
      if (stopping.load()) return;
      if (polled < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!(ready[0].revents & POLLIN)) continue;
      const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(connections_mutex);
      reap_finished();
      if (connections.size() >= kMaxConnections) {
        write_all(fd, response_text(refusal(Status::Unavailable), false));
        ::close(fd);
        continue;
      }
      Connection& connection = connections.emplace_back();
      connection.fd = fd;
      connection.thread = std::thread([this, &connection] { run_connection(connection); });
    }
  }

  // Under connections_mutex.
  void reap_finished() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->finished) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  void run_connection(Connection& connection) {
    serve_requests(connection.fd);
    std::lock_guard lock(connections_mutex);
    ::close(connection.fd);
    connection.fd = -1;
    connection.finished = true;
  }

  void serve_requests(int fd) {
    std::string buffer;
    while (!stopping.load()) {
      std::size_t head_end;
      while ((head_end = buffer.find(kHeadEnd)) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes) {
          write_all(fd, response_text(refusal(Status::HeadTooLarge), false));
          return;
        }
        if (!read_more(fd, buffer)) return;
      }
      if (head_end > kMaxHeadBytes) {
        write_all(fd, response_text(refusal(Status::HeadTooLarge), false));
        return;
      }
      auto request = parse_head(std::string_view(buffer).substr(0, head_end));
      buffer.erase(0, head_end + kHeadEnd.size());
      if (!request) {
        write_all(fd, response_text(refusal(request.error()), false));
        return;
      }
      if (const auto refused = admission(*request)) {
        Response response = refusal(*refused);
        if (*refused == Status::MethodNotAllowed) response.headers.emplace_back("Allow", allowed_method(*request));
        // The body, if any, is left unread, so the connection can't carry another request.
        write_all(fd, response_text(response, false));
        return;
      }
      if (request->content_length > 0) {
        const auto expect = request->header("expect");
        if (expect && same_ignoring_case(*expect, "100-continue") && !write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
          return;
        }
        while (buffer.size() < request->content_length) {
          if (!read_more(fd, buffer)) return;
        }
        request->body = buffer.substr(0, request->content_length);
        buffer.erase(0, request->content_length);
      }
      if (request->path == kEventsPath) {
        stream_events(fd, *request);
        return;
      }
      if (request->path.starts_with(kFilePrefix)) {
        if (!send_local_file(fd, *request, request->keep_open && !stopping.load())) return;
        continue;
      }
      const Response response = request->path.starts_with(kInvokePrefix) ? invoke(*request) : page(*request);
      const bool keep_open = request->keep_open && response.status != Status::Unavailable && !stopping.load();
      if (!write_all(fd, response_text(response, keep_open)) || !keep_open) return;
    }
  }

  static std::string_view allowed_method(const Request& request) {
    return request.path.starts_with(kInvokePrefix) ? "POST" : "GET";
  }

  // Why a request is refused before its body is read, or nothing when it may go on.
  std::optional<Status> admission(const Request& request) const {
    const auto host = request.header("host");
    if (!host || std::ranges::find(own_hosts, lowered(*host)) == own_hosts.end()) return Status::Forbidden;
    if (const auto origin = request.header("origin")) {
      const std::string given = lowered(*origin);
      const bool own = std::ranges::any_of(own_hosts, [&](const std::string& h) { return given == "http://" + h; });
      if (!own) return Status::Forbidden;
    }
    const bool invoke = request.path.starts_with(kInvokePrefix);
    const TokenCarriers carriers = invoke                        ? TokenCarriers::Header
                                   : request.path == kEventsPath ? TokenCarriers::HeaderOrQuery
                                                                 : TokenCarriers::Any;
    if (!carries_token(request, carriers)) return Status::Forbidden;
    if (request.method != allowed_method(request)) return Status::MethodNotAllowed;
    if (request.content_length > options.max_body_bytes) return Status::ContentTooLarge;
    return std::nullopt;
  }

  bool carries_token(const Request& request, TokenCarriers carriers) const {
    if (const auto given = request.header(kTokenHeader)) return same_secret(*given, token);
    if (carriers != TokenCarriers::Header) {
      if (const auto given = query_value(request.query, kTokenParameter)) return same_secret(*given, token);
    }
    if (carriers == TokenCarriers::Any) {
      if (const auto cookies = request.header("cookie")) {
        if (const auto given = cookie_value(*cookies, token_cookie())) return same_secret(*given, token);
      }
    }
    return false;
  }

  Response invoke(const Request& request) {
    Call call;
    call.name = request.path.substr(kInvokePrefix.size());
    call.app = &app;
    const auto type = request.header("content-type");
    if (type && lowered(*type).starts_with(kBytesType)) {
      call.args = std::vector<std::uint8_t>(request.body.begin(), request.body.end());
    } else if (request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
      auto parsed = json::parse_tree(request.body);
      if (!parsed) {
        return answer_response(
            failure_answer("The arguments of " + call.name + " are not JSON: " + parsed.error().text()));
      }
      call.args = std::move(*parsed);
    }
    if (const auto session = request.header(kSessionHeader)) {
      if (!is_session_id(*session)) return refusal(Status::BadRequest);
      call.channels = std::make_shared<SessionChannels>(hub, std::string(*session));
    }
    auto pending = std::make_shared<Hub::Pending>();
    call.resolve = Resolver([shared = hub, pending](Answer answer) { shared->settle(*pending, std::move(answer)); });
    if (!calls.push(std::move(call))) return refusal(Status::Unavailable);
    auto answer = hub->wait(*pending);
    if (!answer) return refusal(Status::Unavailable);
    return answer_response(std::move(*answer));
  }

  static Response answer_response(Answer answer) {
    Response response;
    response.content_type = "application/json";
    response.body = (answer.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + answer.json + "}";
    return response;
  }

  Response page(const Request& request) const {
    std::optional<PageResponse> file;
    if (options.pages) file = options.pages(request.path);
    if (!file) return refusal(Status::NotFound);
    Response response;
    response.content_type = std::string(file->content_type);
    response.body = std::move(file->body);
    if (!options.content_security_policy.empty()) {
      response.headers.emplace_back("Content-Security-Policy", options.content_security_policy);
    }
    // The page's address holds the token; no request it makes may pass that address on.
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Set-Cookie", token_cookie() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    return response;
  }

  // A local file the user granted, for the page's own player: at most one byte range, read and sent a chunk at a
  // time so a long recording never sits in memory. Answers false when the connection can't carry another request.
  bool send_local_file(int fd, const Request& request, bool keep_open) const {
    const auto refuse = [&](Status status) {
      return write_all(fd, response_text(refusal(status), keep_open)) && keep_open;
    };
    auto reply = open_local_file(std::string_view(request.path).substr(kFilePrefix.size() - 1), request.header("range"),
                                 app.grants);
    if (reply.status == 403) return refuse(Status::Forbidden);
    if (reply.status == 404) return refuse(Status::NotFound);
    Response head;
    head.headers = std::move(reply.headers);
    if (reply.status == 416) {
      head.status = Status::RangeNotSatisfiable;
      return write_all(fd, head_text(head, 0, keep_open)) && keep_open;
    }
    head.status = reply.status == 206 ? Status::PartialContent : Status::Ok;
    head.content_type = std::string(reply.content_type);
    const std::uint64_t length = reply.length;
    os::ReadFile& file = *reply.file;
    if (!write_all(fd, head_text(head, length, keep_open))) return false;
    // Once the head is out, a read that fails or comes up short can only end the connection: the length is promised.
    std::vector<std::byte> chunk(std::min<std::uint64_t>(kFileChunk, std::max<std::uint64_t>(length, 1)));
    for (std::uint64_t left = length; left > 0;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      const auto got = file.read_some(std::span(chunk).first(want));
      if (!got || *got == 0 || stopping.load()) return false;
      if (!write_all(fd, std::string_view(reinterpret_cast<const char*>(chunk.data()), *got))) return false;
      left -= *got;
    }
    return keep_open;
  }

  void stream_events(int fd, const Request& request) {
    const auto session_value = query_value(request.query, kSessionParameter);
    if (!session_value || !is_session_id(*session_value)) {
      write_all(fd, response_text(refusal(Status::BadRequest), false));
      return;
    }
    const std::string session(*session_value);
    const auto stream = hub->open_stream(session);
    if (!stream) return;
    std::deque<std::string> undelivered;
    if (write_all(fd,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                  "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n")) {
      while (auto frames = hub->next_frames(session, *stream)) {
        std::string text;
        for (const auto& frame : *frames) text += frame;
        if (frames->empty()) text = ": keep-alive\n\n";
        if (!write_all(fd, text)) {
          undelivered = std::move(*frames);
          break;
        }
      }
    }
    hub->close_stream(session, *stream, std::move(undelivered));
  }

  void stop() {
    std::lock_guard stop_lock(stop_mutex);
    if (!started || stopped) return;
    stopped = true;
    stopping.store(true);
    const char byte = 1;
    while (::write(wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    accept_thread.join();
    listener.reset();
    hub->stop();
    std::list<Connection> ending;
    {
      std::lock_guard lock(connections_mutex);
      for (const auto& connection : connections) {
        if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
      }
      ending.splice(ending.end(), connections);
    }
    for (auto& connection : ending) connection.thread.join();
    calls.close();
    dispatcher_thread.join();
  }
};

ServeServer::ServeServer(AppContext& app, const Dispatcher& dispatcher, ServeOptions options)
    : impl_(std::make_unique<Impl>(app, dispatcher, std::move(options))) {}

ServeServer::~ServeServer() { stop(); }

Result<void> ServeServer::start() {
  {
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->started || impl_->stopped) return std::unexpected(message_error("The server was started before."));
    if (auto ok = impl_->start(); !ok) return ok;
  }
  if (impl_->options.on_ready) impl_->options.on_ready(address());
  return {};
}

std::uint16_t ServeServer::port() const { return impl_->port; }

const std::string& ServeServer::token() const { return impl_->token; }

std::string ServeServer::origin() const { return "http://" + impl_->options.host + ":" + std::to_string(impl_->port); }

std::string ServeServer::address() const { return origin() + "/?token=" + impl_->token; }

void ServeServer::stop() { impl_->stop(); }

}  // namespace vorn::app
