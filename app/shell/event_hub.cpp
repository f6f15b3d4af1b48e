/*
 * Passes answers and page messages from the threads that make them to the connection threads that
 * write them, under one mutex. post queues a frame and wakes the waiters; a reader calls
 * open_stream, then next_frames again and again with the number it got, and hands back what it
 * couldn't write through close_stream. A session's byte count and the total in bytes_ must change
 * together, or the limit that bound keeps would drift. touch, bound and drop_front don't lock, so
 * their callers must hold the mutex.
 */
#include "app/shell/event_hub.hpp"

#include <chrono>
#include <iterator>

namespace vorn::app {

namespace {

constexpr std::size_t kMaxSessions = 64;
// An event stream writes a comment this often, which is how a page that went away is noticed.
constexpr auto kHeartbeat = std::chrono::seconds(15);

// One event-stream frame. JSON text holds line breaks only as white space between tokens (inside strings they
// are escaped), and a frame's data may not contain any, so they become spaces.
std::string event_frame(std::uint32_t channel, std::string_view json) {
  std::string frame = "data: {\"channel\":" + std::to_string(channel) + ",\"message\":";
  for (const char c : json) frame += (c == '\n' || c == '\r') ? ' ' : c;
  frame += "}\n\n";
  return frame;
}

}  // namespace

void Hub::settle(Pending& pending, Answer answer) {
  std::lock_guard lock(mutex_);
  // The answer is stored before the descriptor becomes readable, and take needs the same lock, so
  // a connection woken by it finds the answer there.
  pending.answer = std::move(answer);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(pending.settled.get(), &one, sizeof one);
}

std::optional<Answer> Hub::take(Pending& pending) {
  std::lock_guard lock(mutex_);
  return std::exchange(pending.answer, std::nullopt);
}

void Hub::post(const std::string& session, std::string frame) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  Session& held = touch(session);
  held.bytes += frame.size();
  bytes_ += frame.size();
  held.frames.push_back(std::move(frame));
  bound(held);
  changed_.notify_all();
}

std::optional<std::uint64_t> Hub::open_stream(const std::string& session) {
  std::lock_guard lock(mutex_);
  if (stopping_) return std::nullopt;
  const std::uint64_t stream = ++last_stream_;
  // Overwriting the number is what ends the former stream: its next_frames wakes, sees a number
  // not its own and returns nothing.
  touch(session).stream = stream;
  changed_.notify_all();
  return stream;
}

std::optional<std::deque<std::string>> Hub::next_frames(const std::string& session, std::uint64_t stream) {
  std::unique_lock lock(mutex_);
  const auto ended = [&] {
    const auto found = sessions_.find(session);
    return stopping_ || found == sessions_.end() || found->second.stream != stream;
  };
  changed_.wait_for(lock, kHeartbeat, [&] { return ended() || !sessions_.at(session).frames.empty(); });
  // The wait lets go of the lock, so the session may have been taken over or the hub stopped
  // meanwhile; it is looked up afresh.
  if (ended()) return std::nullopt;
  Session& held = sessions_.at(session);
  bytes_ -= held.bytes;
  held.bytes = 0;
  return std::exchange(held.frames, {});
}

void Hub::close_stream(const std::string& session, std::uint64_t stream, std::deque<std::string> undelivered) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session);
  // A stream that was replaced must not clear the number of its successor.
  if (found == sessions_.end() || found->second.stream != stream) return;
  Session& held = found->second;
  held.stream = 0;
  for (const auto& frame : undelivered) {
    held.bytes += frame.size();
    bytes_ += frame.size();
  }
  held.frames.insert(held.frames.begin(), std::make_move_iterator(undelivered.begin()),
                     std::make_move_iterator(undelivered.end()));
  bound(held);
}

void Hub::drop_front(Session& session) {
  session.bytes -= session.frames.front().size();
  bytes_ -= session.frames.front().size();
  session.frames.pop_front();
}

void Hub::bound(Session& session) {
  while (session.frames.size() > max_frames_) drop_front(session);
  while (bytes_ > max_bytes_) {
    Session* unread = nullptr;
    for (auto& [id, other] : sessions_) {
      if (&other == &session || other.stream != 0 || other.frames.empty()) continue;
      if (unread == nullptr || other.last_use < unread->last_use) unread = &other;
    }
    Session& from = unread != nullptr ? *unread : session;
    // What is left over the limit then belongs to other sessions that have a stream, which aren't
    // trimmed here; without this return the loop would not end.
    if (from.frames.empty()) return;
    drop_front(from);
  }
}

void Hub::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

Hub::Session& Hub::touch(const std::string& id) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) {
    if (sessions_.size() >= kMaxSessions) {
      auto oldest = sessions_.end();
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.stream == 0 && (oldest == sessions_.end() || it->second.last_use < oldest->second.last_use)) {
          oldest = it;
        }
      }
      // When every session has a stream none is forgotten, and the map grows past kMaxSessions.
      if (oldest != sessions_.end()) {
        bytes_ -= oldest->second.bytes;
        sessions_.erase(oldest);
      }
    }
    found = sessions_.emplace(id, Session{}).first;
  }
  // A counter rather than the time of day, so two uses never tie.
  found->second.last_use = ++clock_;
  return found->second;
}

void SessionChannels::send(std::uint32_t channel, std::string json) {
  hub_->post(session_, event_frame(channel, json));
}

}  // namespace vorn::app
