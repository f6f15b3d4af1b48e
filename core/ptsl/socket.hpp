#pragma once

// The one TCP connection of a Pro Tools exchange, to this computer's loopback address only. Every read and
// write waits at most until a deadline, so a silent peer can hold no call past its time limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/ptsl/errors.hpp"

namespace vorn::ptsl {

using Clock = std::chrono::steady_clock;

// Where the bytes of a scripting connection go and come from: the socket, or bytes held in memory for the tests
// and the fuzz target.
class Transport {
 public:
  virtual ~Transport() = default;
  // Writes all of `bytes`, or fails: `Timeout` past the deadline, `Io` otherwise.
  virtual std::expected<void, PtslError> send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;
  // Reads what has arrived, at least one byte; 0 when the peer closed the connection.
  virtual std::expected<std::size_t, PtslError> receive(std::span<std::uint8_t> into, Clock::time_point deadline) = 0;
};

class LoopbackSocket final : public Transport {
 public:
  // Connects to 127.0.0.1 at `port` within `limit`. `Connect` carries the system's reason.
  static std::expected<LoopbackSocket, PtslError> connect(std::uint16_t port, std::chrono::milliseconds limit);

  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() override;

  std::expected<void, PtslError> send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
  std::expected<std::size_t, PtslError> receive(std::span<std::uint8_t> into, Clock::time_point deadline) override;

 private:
  explicit LoopbackSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vorn::ptsl
