#include "app/shell/serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/shell/event_hub.hpp"
#include "app/shell/http_request.hpp"
#include "app/shell/schemes.hpp"
#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/os/file.hpp"

namespace vorn::app {

namespace {

using http::cookie_value;
using http::is_session_id;
using http::lowered;
using http::parse_head;
using http::query_value;
using http::reason_phrase;
using http::Request;
using http::same_ignoring_case;
using http::Status;

constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kEventsPath = "/events";
// A granted local file: /file/<absolute path, percent-encoded>, as the window's vorn-file scheme names it.
constexpr std::string_view kFilePrefix = "/file/";
// Where the page's bundler puts every file the index document names (scripts, styles, fonts).
constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::size_t kFileChunk = 256 * 1024;
constexpr std::string_view kTokenHeader = "x-vorn-token";
constexpr std::string_view kSessionHeader = "x-vorn-session";
constexpr std::string_view kTokenParameter = "token";
constexpr std::string_view kSessionParameter = "session";
// Cookies are shared by every port of a host, so the name carries the port: two runs never read each other's.
constexpr std::string_view kMediaCookiePrefix = "vorn_media_";
constexpr std::string_view kBytesType = "application/octet-stream";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// The interim answer: to a client that asked before sending its body, and to one that stopped sending (see invoke).
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr std::uint32_t kLoopbackNet = 127;  // 127.0.0.0/8
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
// A connection that says nothing for this long is closed, so idle keep-alive connections don't hold threads.
constexpr int kIdleTimeoutMs = 120'000;
// What one value of a parsed argument tree is charged against the memory budget: an element's slot in its array
// (with the array's spare room) and an empty array's own block come to some sixty bytes, an object member's node
// to about a hundred.
constexpr std::size_t kArgumentValueBytes = 128;

// How long a refused body is read and dropped so that the refusal reaches its client.
constexpr auto kLingerTime = std::chrono::seconds(2);

constexpr std::string_view kBusySentence =
    "Vorn Audio is busy with other large requests. Try again once they have finished.";
constexpr std::string_view kSlowHeadSentence = "The request took too long to arrive.";
// What a call still waiting for its answer is told as the program closes.
constexpr std::string_view kClosedSentence = "Vorn Audio was closed before this finished.";

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Compares secrets in time that doesn't depend on where they first differ.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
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

// A refusal that says why. A command's is its failure answer, which the page shows as it shows any other.
Response refusal(Status status, std::string_view sentence, bool to_command) {
  Response response;
  response.status = status;
  if (to_command) {
    response.content_type = "application/json";
    response.body = "{\"ok\":false,\"error\":" + failure_answer(sentence).json + "}";
  } else {
    response.body = std::string(sentence) + "\n";
  }
  return response;
}

std::string size_text(std::size_t bytes) {
  if (bytes < (std::size_t{1} << 20)) return std::to_string(bytes) + " bytes";
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(std::size_t{1} << 20));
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

enum class ReadOutcome : std::uint8_t { Data, Ended, TimedOut };

// Appends what the peer sends next. Ended at its end, on an error or after the idle time; TimedOut once
// `deadline` has passed, however recently a byte came.
ReadOutcome read_more(int fd, std::string& buffer, Clock::time_point deadline) {
  for (;;) {
    int wait_ms = kIdleTimeoutMs;
    if (deadline != kNoDeadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ReadOutcome::TimedOut;
      wait_ms = static_cast<int>(std::min<std::int64_t>(wait_ms, left));
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return ReadOutcome::Ended;
    if (polled == 0) {
      if (Clock::now() >= deadline) return ReadOutcome::TimedOut;
      if (wait_ms == kIdleTimeoutMs) return ReadOutcome::Ended;
      continue;
    }
    char chunk[kReadChunk];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadOutcome::Ended;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return ReadOutcome::Data;
  }
}

// Ends the sending half of a connection whose request body is left unread, and reads and drops what is still
// coming (`most` bytes at most, for kLingerTime at most) before it is closed: closing it with bytes unread would
// reset it, and the client would lose the answer written just before.
void close_unread(int fd, std::size_t most) {
  ::shutdown(fd, SHUT_WR);
  const auto due = Clock::now() + kLingerTime;
  char chunk[kReadChunk];
  for (std::size_t dropped = 0; dropped < most;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) return;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    dropped += static_cast<std::size_t>(got);
  }
}

// The memory that request bodies and the arguments parsed from them may take together.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t total) : left_(total) {}

  // All of `bytes`, or nothing.
  bool take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

  // As much of `bytes` as is left.
  std::size_t take_up_to(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(bytes, left_);
    left_ -= taken;
    return taken;
  }

  void give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    left_ += bytes;
  }

 private:
  std::mutex mutex_;
  std::size_t left_;
};

// Bytes taken from a budget, given back when dropped.
class BudgetShare {
 public:
  BudgetShare() = default;
  BudgetShare(std::shared_ptr<MemoryBudget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
  BudgetShare(BudgetShare&& other) noexcept
      : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
  BudgetShare& operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::move(other.budget_);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() { release(); }

  std::size_t bytes() const { return bytes_; }

  // Gives back all but `bytes`.
  void shrink_to(std::size_t bytes) {
    if (bytes >= bytes_ || !budget_) return;
    budget_->give_back(bytes_ - bytes);
    bytes_ = bytes;
  }

  // Joins `other` into this share (both from the same budget).
  void absorb(BudgetShare other) {
    if (!budget_) budget_ = other.budget_;
    bytes_ += std::exchange(other.bytes_, 0);
  }

 private:
  void release() {
    if (budget_ && bytes_ > 0) budget_->give_back(bytes_);
    bytes_ = 0;
  }

  std::shared_ptr<MemoryBudget> budget_;
  std::size_t bytes_ = 0;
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

// What a kind of request may show to be let in. Commands take the token only from their header, so that a link or
// a form on another site can never carry it; the event stream (EventSource sets no headers) also from the query,
// as does the page's index, whose address holds it. The page's assets and granted local files also take the media
// key from the cookie the index's answer set: a key that opens nothing else, since cookies also reach other
// servers on this host.
enum class Credential : std::uint8_t { TokenHeader, Token, TokenOrMediaKey };

}  // namespace

struct ServeServer::Impl {
  struct Connection {
    int fd = -1;  // -1 once its thread has closed it
    std::thread thread;
    Clock::time_point accepted;
    bool admitted = false;  // a request on it has shown the token
    bool evicted = false;   // shut down to make room for a newer connection; no longer counted
    bool finished = false;
  };

  Impl(AppContext& a, const Dispatcher& d, ServeOptions o) : app(a), dispatcher(d), options(std::move(o)) {}

  AppContext& app;
  const Dispatcher& dispatcher;
  ServeOptions options;
  std::string token;
  std::string media_key;  // the media cookie's value: another secret than the token
  std::uint16_t port = 0;
  std::vector<std::string> own_hosts;  // Host values that name this server, lower case

  OwnedFd listener;
  // Readable once the server stops (the byte written to it is never read), which ends every wait that polls it.
  OwnedFd wake_read;
  OwnedFd wake_write;
  std::shared_ptr<Hub> hub;
  std::shared_ptr<MemoryBudget> budget;
  CallQueue calls;
  std::thread dispatcher_thread;
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  // The server's threads: its connections in the order they came, and whether the dispatcher thread has ended.
  std::mutex threads_mutex;
  std::condition_variable thread_ended;
  std::list<Connection> connections;
  std::size_t live_connections = 0;  // neither finished nor evicted
  std::size_t unadmitted_connections = 0;
  bool dispatcher_ended = false;

  std::mutex stop_mutex;
  bool started = false;
  bool stopped = false;

  std::string media_cookie() const { return std::string(kMediaCookiePrefix) + std::to_string(port); }

  Result<void> start() {
    in_addr address{};
    if (::inet_pton(AF_INET, options.host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != kLoopbackNet) {
      return std::unexpected(message_error("Serve mode listens on a loopback address (such as 127.0.0.1) only, not " +
                                           options.host + "."));
    }
    auto made = VORN_TRY(random_token());
    token = std::move(made);
    auto key = VORN_TRY(random_token());
    media_key = std::move(key);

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

    hub = std::make_shared<Hub>(options.max_queued_messages, options.max_queued_bytes);
    budget = std::make_shared<MemoryBudget>(options.max_bytes_in_flight);
    dispatcher_thread = std::thread([this] { run_dispatcher(); });
    accept_thread = std::thread([this] { run_accept(); });
    started = true;
    return {};
  }

  // The serve mode's main thread: one call at a time, in arrival order.
  void run_dispatcher() {
    while (auto call = calls.pop()) dispatcher.handle(std::move(*call));
    std::lock_guard lock(threads_mutex);
    dispatcher_ended = true;
    thread_ended.notify_all();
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
      std::lock_guard lock(threads_mutex);
      reap_finished();
      const bool full =
          live_connections >= options.max_connections || unadmitted_connections >= options.max_unadmitted_connections;
      if (full && !evict_oldest_unadmitted()) {
        write_all(fd, response_text(refusal(Status::Unavailable), false));
        ::close(fd);
        continue;
      }
      // A response goes out as its head and then its body; waiting to merge them costs each local-file answer
      // the peer's delayed acknowledgement.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Connection& connection = connections.emplace_back();
      connection.fd = fd;
      connection.accepted = Clock::now();
      ++live_connections;
      ++unadmitted_connections;
      connection.thread = std::thread([this, &connection] { run_connection(connection); });
    }
  }

  // Under threads_mutex. Makes room for a new connection by ending the oldest one that has shown no token: a page
  // sends its request head as soon as it connects, so it is never the oldest for long, while clients that hold
  // connections without a token are pushed out one by one.
  bool evict_oldest_unadmitted() {
    for (auto& connection : connections) {
      if (connection.admitted || connection.evicted || connection.finished) continue;
      ::shutdown(connection.fd, SHUT_RDWR);
      connection.evicted = true;
      --live_connections;
      --unadmitted_connections;
      return true;
    }
    return false;
  }

  // Under threads_mutex.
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
    serve_requests(connection);
    std::lock_guard lock(threads_mutex);
    ::close(connection.fd);
    connection.fd = -1;
    connection.finished = true;
    if (!connection.evicted) {
      --live_connections;
      if (!connection.admitted) --unadmitted_connections;
    }
    thread_ended.notify_all();
  }

  // Counts the connection as admitted; false when it was evicted meanwhile.
  bool admit(Connection& connection) {
    std::lock_guard lock(threads_mutex);
    if (connection.evicted) return false;
    if (!connection.admitted) {
      connection.admitted = true;
      --unadmitted_connections;
    }
    return true;
  }

  void serve_requests(Connection& connection) {
    const int fd = connection.fd;
    std::string buffer;
    // A connection not yet admitted has the deadline from when it was accepted, silence included.
    Clock::time_point head_due = connection.accepted + options.head_deadline;
    while (!stopping.load()) {
      std::size_t head_end;
      while ((head_end = buffer.find(kHeadEnd)) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes) {
          write_all(fd, response_text(refusal(Status::HeadTooLarge), false));
          return;
        }
        if (!buffer.empty() && head_due == kNoDeadline) head_due = Clock::now() + options.head_deadline;
        const ReadOutcome read = read_more(fd, buffer, head_due);
        if (read == ReadOutcome::TimedOut && !buffer.empty()) {
          write_all(fd, response_text(refusal(Status::RequestTimeout, kSlowHeadSentence, false), false));
        }
        if (read != ReadOutcome::Data) return;
      }
      head_due = kNoDeadline;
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
      const bool to_command = request->path.starts_with(kInvokePrefix);
      if (const auto refused = admission(*request)) {
        // The body, if any, is left unread, so the connection can't carry another request.
        if (*refused == Status::ContentTooLarge) {
          write_all(fd, response_text(too_large(*request), false));
          close_unread(fd, request->content_length - std::min(buffer.size(), request->content_length));
          return;
        }
        Response response = refusal(*refused);
        if (*refused == Status::MethodNotAllowed) response.headers.emplace_back("Allow", allowed_method(*request));
        write_all(fd, response_text(response, false));
        return;
      }
      if (!admit(connection)) return;
      BudgetShare share;
      if (request->content_length > 0) {
        // Taken before a byte of the body is read: a body that doesn't fit is never held.
        const std::size_t charge = 2 * request->content_length;
        if (!budget->take(charge)) {
          write_all(fd, response_text(refusal(Status::Unavailable, kBusySentence, to_command), false));
          close_unread(fd, request->content_length - std::min(buffer.size(), request->content_length));
          return;
        }
        share = BudgetShare(budget, charge);
        const auto expect = request->header("expect");
        if (expect && same_ignoring_case(*expect, "100-continue") && request->takes_interim_answers &&
            !write_all(fd, kContinue)) {
          return;
        }
        while (buffer.size() < request->content_length) {
          if (read_more(fd, buffer, kNoDeadline) != ReadOutcome::Data) return;
        }
        if (buffer.size() == request->content_length) {
          request->body = std::exchange(buffer, std::string());
        } else {
          request->body = buffer.substr(0, request->content_length);
          buffer.erase(0, request->content_length);
        }
      }
      if (request->path == kEventsPath) {
        stream_events(fd, *request);
        return;
      }
      if (request->path.starts_with(kFilePrefix)) {
        if (!send_local_file(fd, *request, request->keep_open && !stopping.load())) return;
        continue;
      }
      std::optional<Response> response;
      if (to_command) {
        response = invoke(fd, *request, std::move(share));
        if (!response) return;  // the client has gone
      } else {
        response = page(*request);
      }
      const bool keep_open = request->keep_open && response->status != Status::Unavailable && !stopping.load();
      if (!write_all(fd, response_text(*response, keep_open)) || !keep_open) return;
    }
  }

  static std::string_view allowed_method(const Request& request) {
    return request.path.starts_with(kInvokePrefix) ? "POST" : "GET";
  }

  static Credential credential_for(const Request& request) {
    if (request.path.starts_with(kInvokePrefix)) return Credential::TokenHeader;
    if (request.path.starts_with(kFilePrefix) || request.path.starts_with(kAssetsPrefix)) {
      return Credential::TokenOrMediaKey;
    }
    return Credential::Token;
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
    if (!shows(request, credential_for(request))) return Status::Forbidden;
    if (request.method != allowed_method(request)) return Status::MethodNotAllowed;
    if (request.content_length > options.max_body_bytes) return Status::ContentTooLarge;
    return std::nullopt;
  }

  bool shows(const Request& request, Credential credential) const {
    if (const auto given = request.header(kTokenHeader)) return same_secret(*given, token);
    if (credential != Credential::TokenHeader) {
      if (const auto given = query_value(request.query, kTokenParameter)) return same_secret(*given, token);
    }
    if (credential == Credential::TokenOrMediaKey) {
      if (const auto cookies = request.header("cookie")) {
        if (const auto given = cookie_value(*cookies, media_cookie())) return same_secret(*given, media_key);
      }
    }
    return false;
  }

  Response too_large(const Request& request) const {
    const bool to_command = request.path.starts_with(kInvokePrefix);
    const std::string what =
        to_command ? "The request to " + request.path.substr(kInvokePrefix.size()) : std::string("This request");
    return refusal(Status::ContentTooLarge,
                   what + " is " + size_text(request.content_length) + ", more than the " +
                       size_text(options.max_body_bytes) + " serve mode takes.",
                   to_command);
  }

  // The answer to a command, or nothing when its client went away before it came (the call goes on; its answer
  // is dropped).
  std::optional<Response> invoke(int fd, Request& request, BudgetShare share) {
    Call call;
    call.name = request.path.substr(kInvokePrefix.size());
    call.app = &app;
    const auto type = request.header("content-type");
    if (type && lowered(*type).starts_with(kBytesType)) {
      call.args = std::vector<std::uint8_t>(request.body.begin(), request.body.end());
    } else if (request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
      auto parsed = parse_arguments(call.name, request.body, share);
      if (!parsed) return std::move(parsed.error());
      call.args = std::move(*parsed);
    }
    request.body = std::string();
    if (const auto session = request.header(kSessionHeader)) {
      if (!is_session_id(*session)) return refusal(Status::BadRequest);
      call.channels = std::make_shared<SessionChannels>(hub, std::string(*session));
    }
    auto pending = std::make_shared<Hub::Pending>();
    if (pending->settled.get() < 0) return refusal(Status::Unavailable);
    // The arguments stay charged to the budget until the call answers, even when its client has gone, and no longer:
    // given back before the answer is, so that a client that has its answer finds the room free for its next call.
    auto held = std::make_shared<BudgetShare>(std::move(share));
    call.resolve = Resolver([shared = hub, pending, held](Answer answer) {
      *held = BudgetShare();
      shared->settle(*pending, std::move(answer));
    });
    held.reset();
    if (!calls.push(std::move(call))) return refusal(Status::Unavailable);
    bool client_done_sending = false;
    for (;;) {
      if (auto answer = hub->take(*pending)) return answer_response(std::move(*answer));
      // POLLHUP and POLLERR are reported whatever is asked: a reset, or the server ending the connection.
      const short watched = client_done_sending ? short{0} : short{POLLRDHUP};
      pollfd ready[3] = {{pending->settled.get(), POLLIN, 0}, {fd, watched, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(ready, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return refusal(Status::Unavailable);
      }
      if (ready[0].revents & POLLIN) continue;
      if (ready[1].revents & (POLLHUP | POLLERR)) return std::nullopt;
      if (ready[1].revents & POLLRDHUP) {
        // The client has sent all it will. It may only have closed its sending half, as HTTP allows, and still
        // wait for the answer; or it may have gone. An interim answer tells them apart: every client reads past
        // a 100, and a socket that was closed answers it with a reset, seen here as POLLHUP and POLLERR.
        // A client that can't take one (HTTP/1.0) is left waiting: one that has gone is noticed when its answer
        // can't be written.
        client_done_sending = true;
        if (request.takes_interim_answers && !write_all(fd, kContinue)) return std::nullopt;
        continue;
      }
      if (ready[2].revents & POLLIN) return refusal(Status::Unavailable, kClosedSentence, true);
    }
  }

  // A command's JSON arguments as a tree of at most options.max_argument_values values, charged to `share` at
  // kArgumentValueBytes each; or the response that refuses them.
  std::expected<nlohmann::json, Response> parse_arguments(const std::string& name, std::string_view body,
                                                          BudgetShare& share) {
    // A value takes at least two bytes of text ("0,"), so the text itself bounds the values it can hold.
    const std::size_t most = std::min(options.max_argument_values, body.size() / 2 + 1);
    BudgetShare allowance(budget, budget->take_up_to(most * kArgumentValueBytes));
    const std::size_t limit = allowance.bytes() / kArgumentValueBytes;
    auto parsed = json::parse_tree(body, limit);
    if (parsed.too_many_values) {
      if (limit < options.max_argument_values) {
        return std::unexpected(refusal(Status::Unavailable, kBusySentence, true));
      }
      return std::unexpected(refusal(Status::ContentTooLarge,
                                     "The arguments of " + name + " hold more than " +
                                         std::to_string(options.max_argument_values) +
                                         " values, more than any command takes.",
                                     true));
    }
    if (!parsed.tree) {
      return std::unexpected(
          answer_response(failure_answer("The arguments of " + name + " are not JSON: " + parsed.tree.error().text())));
    }
    allowance.shrink_to(parsed.values * kArgumentValueBytes);
    share.absorb(std::move(allowance));
    return std::move(*parsed.tree);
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
    // Only a request that showed the token is given the key; one that came with the key alone gets nothing new.
    if (shows(request, Credential::Token)) {
      for (const std::string_view scope : {kAssetsPrefix, kFilePrefix}) {
        response.headers.emplace_back("Set-Cookie", media_cookie() + "=" + media_key + "; Path=" + std::string(scope) +
                                                        "; HttpOnly; SameSite=Strict");
      }
    }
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

  bool stop() {
    std::lock_guard stop_lock(stop_mutex);
    if (!started) return true;
    if (!stopped) {
      stopped = true;
      stopping.store(true);
      const char byte = 1;
      while (::write(wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
      }
      accept_thread.join();
      listener.reset();
      hub->stop();
      {
        std::lock_guard lock(threads_mutex);
        for (const auto& connection : connections) {
          if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
        }
      }
      calls.close();
    }
    // A thread still busy after the grace is held by work that doesn't end; it stays in the list, to be joined
    // when the server goes.
    std::unique_lock lock(threads_mutex);
    const bool ended = thread_ended.wait_for(lock, options.stop_grace, [&] {
      return dispatcher_ended && std::ranges::all_of(connections, &Connection::finished);
    });
    reap_finished();
    const bool dispatcher_done = dispatcher_ended;
    lock.unlock();
    if (dispatcher_done && dispatcher_thread.joinable()) dispatcher_thread.join();
    return ended;
  }

  // After `stop`: waits for every thread, however long the work holding one takes.
  void join_all() {
    std::unique_lock lock(threads_mutex);
    thread_ended.wait(lock, [&] { return std::ranges::all_of(connections, &Connection::finished); });
    reap_finished();
    lock.unlock();
    if (dispatcher_thread.joinable()) dispatcher_thread.join();
  }
};

ServeServer::ServeServer(AppContext& app, const Dispatcher& dispatcher, ServeOptions options)
    : impl_(std::make_unique<Impl>(app, dispatcher, std::move(options))) {}

ServeServer::~ServeServer() {
  if (!impl_->stop()) impl_->join_all();
}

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

bool ServeServer::stop() { return impl_->stop(); }

}  // namespace vorn::app
