/*
 * Carries bytes over a non-blocking TCP socket to the loopback address and gives blocking
 * behaviour with a deadline on top. Sending and receiving try the system call first and go to
 * poll() only when it would block, then try again. The object owns its descriptor, and -1 marks
 * one that has been moved from.
 */
#include "core/ptsl/socket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vorn::ptsl {

namespace {

std::string system_text(int code) { return std::strerror(code); }

// Milliseconds left until `deadline` for poll(), never negative.
int millis_until(Clock::time_point deadline) {
  // The cast drops fractions, so with 0.4 ms left this gives 0 and poll() just looks without
  // waiting.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // The cap keeps the count within an int for deadlines that lie very far ahead.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events`; `Timeout` past the deadline.
std::expected<void, PtslError> wait_for(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out afresh on each turn, so a signal that interrupts poll() doesn't
  // lengthen the wait.
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millis_until(deadline));
    // An error or hang-up on the socket also counts as ready; the caller's next system call then
    // reports it.
    if (ready > 0) return {};
    if (ready == 0) return std::unexpected(ptsl_error::Timeout{});
    if (errno != EINTR) return std::unexpected(io_fault(system_text(errno)));
  }
}

}  // namespace

std::expected<LoopbackSocket, PtslError> LoopbackSocket::connect(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ptsl_error::Connect{system_text(errno)});
  // Ownership passes to the object at once, so the early returns below close the descriptor.
  LoopbackSocket socket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally answers EINPROGRESS, which means the attempt goes on in the
  // background.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(ptsl_error::Connect{system_text(errno)});
    if (!wait_for(fd, POLLOUT, Clock::now() + limit)) return std::unexpected(ptsl_error::Connect{"timed out"});
    // Being writable only says that the attempt is over. SO_ERROR tells whether it succeeded, with
    // 0 for success.
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure != 0) return std::unexpected(ptsl_error::Connect{system_text(failure)});
  }
  const int on = 1;
  // Requests are small and answered one by one; a delayed last segment would only add latency.
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, PtslError> LoopbackSocket::send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that would by default end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // The kernel may take just part of the bytes; the rest goes out on the next turn.
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == 0) return std::unexpected(io_fault("failed to write whole buffer"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(io_fault(system_text(errno)));
    if (auto ready = wait_for(fd_, POLLOUT, deadline); !ready) return std::unexpected(ready.error());
  }
  return {};
}

std::expected<std::size_t, PtslError> LoopbackSocket::receive(std::span<std::uint8_t> into,
                                                              Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd_, into.data(), into.size(), 0);
    // Zero is passed on as the peer's orderly close and isn't an error here.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(io_fault(system_text(errno)));
    if (auto ready = wait_for(fd_, POLLIN, deadline); !ready) return std::unexpected(ready.error());
  }
}

}  // namespace vorn::ptsl
