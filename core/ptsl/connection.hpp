#pragma once

// A registered scripting connection to Pro Tools on this computer, the one request it carries at a time, and the
// connection test. Everything blocks the calling thread; a connection belongs to one caller.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/ptsl/grpc.hpp"
#include "core/ptsl/socket.hpp"

namespace vorn::ptsl {

// The address Pro Tools' scripting service listens on.
constexpr std::string_view kProToolsAddress = "127.0.0.1:31416";

// How a connection to Pro Tools is used: requests one at a time, each giving the reply's JSON or one sentence.
class PtslClient {
 public:
  virtual ~PtslClient() = default;
  virtual std::expected<nlohmann::json, std::string> call(std::uint8_t command, nlohmann::json body) = 0;
  // The scripting version (year, minor) read when the connection was opened.
  virtual std::pair<std::int32_t, std::int32_t> version() const = 0;
};

// How long each stage may wait: the connect and the opening bytes, registering and reading the version (Pro Tools
// may be asking the user to allow the program), and every later request of a build.
struct TimeLimits {
  std::chrono::milliseconds connect{5'000};
  std::chrono::milliseconds opening{5'000};
  std::chrono::milliseconds registering{120'000};
  std::chrono::milliseconds working{1'800'000};
};

class PtslConnection final : public PtslClient {
 public:
  PtslConnection(LoopbackSocket socket, std::string authority);

  std::expected<nlohmann::json, std::string> call(std::uint8_t command, nlohmann::json body) override;
  std::pair<std::int32_t, std::int32_t> version() const override { return {version_, version_minor_}; }

  // The wait of each later request.
  void set_time_limit(std::chrono::milliseconds limit) { limit_ = limit; }
  // A flag whose raising gives up the wait of each later request (none: every request waits its time).
  void set_stop(const std::atomic<bool>* stop) { stop_ = stop; }
  std::expected<void, PtslError> open();
  void set_session_id(std::string id) { session_id_ = std::move(id); }
  const std::string& session_id() const { return session_id_; }
  void set_version(std::int32_t version, std::int32_t minor) {
    version_ = version;
    version_minor_ = minor;
  }

 private:
  std::unique_ptr<LoopbackSocket> socket_;
  Http2Link link_;
  std::chrono::milliseconds limit_{5'000};
  const std::atomic<bool>* stop_ = nullptr;
  std::string session_id_;
  std::int32_t version_ = 0;
  std::int32_t version_minor_ = 0;
};

// One request over any transport's link: the reply's JSON when the task is done (status 3), else its sentence.
std::expected<nlohmann::json, std::string> ptsl_call(Http2Link& link, std::uint8_t command, const nlohmann::json& body,
                                                     std::int32_t version, std::int32_t minor,
                                                     std::string_view session_id, Clock::time_point deadline,
                                                     const std::atomic<bool>* stop = nullptr);

// What the program can build in the Pro Tools it talks to.
enum class CapabilityTier : std::uint8_t { TooOld, Basic, Folders, Full };

CapabilityTier capability_tier(std::int32_t version, std::int32_t minor);
// "2025.06"; the year alone when the minor is below 1.
std::string version_text(std::int32_t version, std::int32_t minor);

// Connects to `address` ("127.0.0.1:PORT"; no other host is ever dialled), registers and reads the version. The
// error is one sentence for the user, or a cancellation when `stop` was raised while it waited (the registration
// may wait minutes for the user to answer Pro Tools). The connection keeps `stop`, so that a later raise ends the
// wait for any request's answer too: it must outlive the connection.
Result<std::unique_ptr<PtslConnection>> pt_connect(std::string_view address, const TimeLimits& limits = {},
                                                   const std::atomic<bool>* stop = nullptr);

struct ConnectionTest {
  std::string message;
  std::optional<std::string> version;
  std::optional<std::string> open_session;
  bool connected = false;
  std::optional<CapabilityTier> tier;
};

// The test of an open connection: its version, tier and open session, in one paragraph.
ConnectionTest connection_capability(PtslClient& client);
// Connects, tests and closes; a failure to connect is the test's message. Never fails. Raising `stop` ends the waits
// for the registration and the test's questions (Pro Tools may be asking the user to allow the program, for minutes);
// the message then says the test was stopped.
ConnectionTest protools_test_connection(std::string_view address, const TimeLimits& limits = {},
                                        const std::atomic<bool>* stop = nullptr);

// The message of a test stopped before it could tell anything.
constexpr std::string_view kPtTestStopped = "The connection test was stopped before Pro Tools answered.";

// The name of the session open in Pro Tools; none when none is, or it can't be told.
std::optional<std::string> open_session_name(PtslClient& client);

}  // namespace vorn::ptsl
