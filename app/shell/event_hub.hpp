#pragma once

// The event hub of serve mode: where the answers of calls and the progress messages of page sessions wait for the
// connection threads that write them. A call's answer settles its Pending, whose event descriptor wakes the
// connection waiting on it; a session's messages queue as event-stream frames (the oldest dropped past a bound)
// until the session's one stream takes them. SessionChannels is the channel end a call from a page session sends
// its progress messages to.

#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch/call.hpp"

namespace vorn::app {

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

// What connection threads wait on: the answers of their calls and the messages of their sessions. Task bodies
// settle answers and send messages from the pool, possibly after the server has gone, so this lives as long as
// the last of them. One lock for all of it: the traffic is one page's worth.
class Hub {
 public:
  // A call's answer as it comes; its event descriptor becomes readable then, so that the connection waiting for it
  // can wait on its client's socket at the same time.
  struct Pending {
    std::optional<Answer> answer;
    OwnedFd settled{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  };

  // `max_frames` bounds each session's waiting frames; `max_bytes` all sessions' together, since every page load
  // (a reload while a scan runs) leaves a session behind that the job goes on sending to and nobody reads.
  Hub(std::size_t max_frames, std::size_t max_bytes)
      : max_frames_(std::max<std::size_t>(max_frames, 1)), max_bytes_(max_bytes) {}

  void settle(Pending& pending, Answer answer);

  // The answer once it has come.
  std::optional<Answer> take(Pending& pending);

  void post(const std::string& session, std::string frame);

  // Makes this stream the session's reader; a stream it replaces ends. Nothing when the server is stopping.
  std::optional<std::uint64_t> open_stream(const std::string& session);

  // The frames waiting for the stream (none when only the heartbeat is due), or nothing when the stream ends.
  std::optional<std::deque<std::string>> next_frames(const std::string& session, std::uint64_t stream);

  // Frames a failed write did not deliver go back in front, for the stream the page reconnects.
  void close_stream(const std::string& session, std::uint64_t stream, std::deque<std::string> undelivered);

  void stop();

 private:
  struct Session {
    std::deque<std::string> frames;  // written to the stream in this order
    std::size_t bytes = 0;           // of `frames`
    std::uint64_t stream = 0;        // the stream reading it; 0 when none
    std::uint64_t last_use = 0;
  };

  // Drops frames, oldest first, until `session` holds at most `max_frames_` and all sessions at most `max_bytes_`:
  // first from the sessions no stream reads, the least recently used first, then from `session` itself.
  void bound(Session& session);
  void drop_front(Session& session);

  // The session, made when new. Sessions come and go with page loads, so past the bound the least recently used
  // one without a stream is forgotten.
  Session& touch(const std::string& id);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  const std::size_t max_frames_;
  const std::size_t max_bytes_;
  std::size_t bytes_ = 0;  // waiting in every session
  std::map<std::string, Session, std::less<>> sessions_;
  std::uint64_t clock_ = 0;
  std::uint64_t last_stream_ = 0;
};

// The progress channels of calls made from one page session.
class SessionChannels : public ChannelOut {
 public:
  SessionChannels(std::shared_ptr<Hub> hub, std::string session) : hub_(std::move(hub)), session_(std::move(session)) {}
  void send(std::uint32_t channel, std::string json) override;

 private:
  std::shared_ptr<Hub> hub_;
  std::string session_;
};

}  // namespace vorn::app
