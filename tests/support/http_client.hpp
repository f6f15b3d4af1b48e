#pragma once

// A raw HTTP/1.1 client over one loopback TCP connection, for talking to serve mode the way a page would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::test {

// Every read waits this long at most, so a reply that never comes fails the test instead of hanging it.
inline constexpr int kReadSafetySeconds = 10;
inline constexpr auto kWaitSafety = std::chrono::seconds(10);

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;               // names in lower case; of a repeated field, the last
  std::vector<std::pair<std::string, std::string>> fields;  // every field in order, names in lower case
  std::string body;

  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }

  // Every value of a field that may come more than once (Set-Cookie), in order.
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields) {
      if (key == name) values.push_back(value);
    }
    return values;
  }
};

// One TCP connection to the server, speaking raw bytes.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{kReadSafetySeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;  // the server may refuse before reading everything
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Ends the sending half, as a client may once its request is whole; the answer can still be read.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // One response framed by its Content-Length; nothing when the connection ends first.
  std::optional<HttpReply> reply() {
    auto head = read_head();
    if (!head) return std::nullopt;
    HttpReply reply = parse_head(*head);
    const std::size_t length =
        std::stoul(reply.headers.count("content-length") ? reply.headers["content-length"] : "0");
    while (buffer_.size() < length) {
      if (fill() != Read::Data) return std::nullopt;
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }

  // The head of a response whose body is a stream.
  std::optional<HttpReply> stream_head() {
    auto head = read_head();
    if (!head) return std::nullopt;
    return parse_head(*head);
  }

  // The data of the next event-stream message (comments skipped), or nothing when the stream ends.
  std::optional<std::string> event() {
    for (;;) {
      const auto end = buffer_.find("\n\n");
      if (end != std::string::npos) {
        const std::string frame = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (frame.starts_with("data: ")) return frame.substr(6);
        continue;
      }
      if (fill() != Read::Data) return std::nullopt;
    }
  }

  // True when the server closes the connection (whatever it sent before is skipped).
  bool ended() {
    for (;;) {
      switch (fill()) {
        case Read::Data: buffer_.clear(); continue;
        case Read::Closed: return true;
        case Read::TimedOut: return false;
      }
    }
  }

 private:
  enum class Read { Data, Closed, TimedOut };

  Read fill() {
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return Read::Data;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ADD_FAILURE() << "the server sent nothing for " << kReadSafetySeconds << " s";
      return Read::TimedOut;
    }
    return Read::Closed;
  }

  std::optional<std::string> read_head() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (fill() != Read::Data) return std::nullopt;
    }
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    return head;
  }

  static HttpReply parse_head(const std::string& head) {
    HttpReply reply;
    reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      reply.fields.emplace_back(name, reply.headers[name]);
      at = next;
    }
    return reply;
  }

  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string request_text(std::string_view method, std::string_view target, const Headers& headers,
                                std::string_view body = {}) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

}  // namespace vorn::test
