/*
 * Speaks to Pro Tools over a loopback HTTP/2 link, sending each command as a gRPC message with a
 * JSON body and giving back the reply's JSON or a sentence saying what failed. Connecting follows
 * a fixed order: dial, open the link, register, read the version. The session id and version
 * stored on the way then go with later calls. The version settles the capability tier, which the
 * connection test puts into words. Time limits become a fresh deadline for each request, and a
 * raised Stop flag ends the wait.
 */
#include "core/ptsl/connection.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/json/json.hpp"

namespace vorn::ptsl {

namespace {

constexpr std::uint8_t kRegisterConnection = 70;
constexpr std::uint8_t kReadVersion = 55;
constexpr std::uint8_t kReadSessionName = 42;
constexpr std::int32_t kTaskDone = 3;
// A reply's JSON is built as a tree; one that would hold more values than this is refused unread.
constexpr std::size_t kMaxReplyValues = 4'000'000;

// Answers both an address that isn't loopback and a failed dial.
constexpr std::string_view kUnreachable =
    "Vorn couldn't reach Pro Tools. Open Pro Tools (2023.03 or later) on this computer, wait until it has finished "
    "starting, then try again.";
constexpr std::string_view kAafHint =
    "You can bring the tracks in with the AAF instead: File \u203a Import \u203a Session Data.";

// An empty object goes out as no text at all, not as "{}". Bytes that aren't valid UTF-8 are
// replaced, since a plain dump() would throw on them.
std::string body_text(const nlohmann::json& body) {
  if (body.is_object() && body.empty()) return {};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// True for empty text as well.
bool only_white_space(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The port of "127.0.0.1:PORT"; none for any other address, which is never dialled.
std::optional<std::uint16_t> loopback_port(std::string_view address) {
  constexpr std::string_view kHost = "127.0.0.1:";
  if (!address.starts_with(kHost)) return std::nullopt;
  const std::string_view digits = address.substr(kHost.size());
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole rest of the address has to be a port from 1 to 65535: "70000" is out of range for 16
  // bits, "80x" leaves a character unread, and 0 can't be dialled.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port == 0) return std::nullopt;
  return port;
}

// Chooses the advice by phrases found in the error's text, the first match winning, so the wording
// that ptsl_call's errors carry and the phrases here have to change together. An error matching
// none is quoted as it is.
std::string registration_sentence(const std::string& e) {
  if (e.find("didn't answer in time") != std::string::npos) {
    return fmt::format(
        "Pro Tools didn't answer in two minutes. Look in Pro Tools for a window asking to allow Vorn Audio (or another "
        "message waiting for a click), answer it, and try again. Pro Tools should be signed in, finished starting and "
        "showing no session. {}",
        kAafHint);
  }
  if (e.find("(status 5)") != std::string::npos) {
    return fmt::format(
        "Pro Tools is waiting for you: answer the window open in Pro Tools (a licence, sign-in or permission "
        "question), then try again. {}",
        kAafHint);
  }
  if (e.find("(status 4)") != std::string::npos || e.find("PT_Forbidden") != std::string::npos) {
    // Pro Tools' own words are quoted only when it gave some.
    const std::string detail =
        e.find("without saying why") != std::string::npos ? std::string() : fmt::format(" Pro Tools said: {}.", e);
    return fmt::format(
        "Pro Tools refused the connection.{} Check that Pro Tools is signed in to your Avid account, has no session or "
        "dialog open, and that scripting is available in your edition (Pro Tools Intro and some trials may not allow "
        "it). {}",
        detail, kAafHint);
  }
  return fmt::format("Pro Tools didn't let Vorn connect: {}. {}", e, kAafHint);
}

// The low 32 bits of a whole number, taken as signed; 0 when missing, not whole, or 2^63 or more.
std::int32_t version_number(const nlohmann::json& reply, std::string_view key) {
  if (!reply.is_object()) return 0;
  const auto found = reply.find(key);
  if (found == reply.end()) return 0;
  std::uint64_t bits = 0;
  // Unsigned has to be asked first: is_number_integer() is true of unsigned numbers too. A number
  // written as 2025.0 is a float to the JSON library and ends at 0.
  if (found->is_number_unsigned()) {
    bits = found->get<std::uint64_t>();
    if (bits >= (std::uint64_t{1} << 63)) return 0;
  } else if (found->is_number_integer()) {
    bits = static_cast<std::uint64_t>(found->get<std::int64_t>());
  } else {
    return 0;
  }
  // For example 4294967295 has all 32 low bits set and becomes -1, and 2^32 + 2025 becomes 2025.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFF'FFFFu));
}

// The TooOld words finish "but it's ...", the others "Vorn can build ...", so a changed phrase
// must still fit its sentence in connection_capability.
std::string_view capability_words(CapabilityTier tier) {
  switch (tier) {
    case CapabilityTier::TooOld: return "too old for Vorn to drive (it needs Pro Tools 2023.03 or later)";
    case CapabilityTier::Basic:
      return "tracks named, in order and in place (2025.06 or later adds part folders, 2025.10 colours)";
    case CapabilityTier::Folders:
      return "tracks named, in order and in place, in part folders (2025.10 or later adds colours)";
    case CapabilityTier::Full: return "everything: named, ordered, placed, in part folders and coloured";
  }
  return {};
}

}  // namespace

// One request and its answer, unwrapped in layers: the HTTP/2 exchange, the gRPC message, the
// reply's parts, the task's status, then the JSON body. The first layer that fails ends the call
// with its sentence.
std::expected<nlohmann::json, std::string> ptsl_call(Http2Link& link, std::uint8_t command, const nlohmann::json& body,
                                                     std::int32_t version, std::int32_t minor,
                                                     std::string_view session_id, Clock::time_point deadline,
                                                     const std::atomic<bool>* stop) {
  auto reply =
      link.exchange(grpc_request_message(command, version, minor, session_id, body_text(body)), deadline, stop);
  if (!reply) return std::unexpected(call_sentence(reply.error()));
  auto message = grpc_reply_message(*reply);
  if (!message) return std::unexpected(call_sentence(message.error()));
  auto parts = read_reply_parts(*message);
  if (!parts) return std::unexpected(parts.error());
  // The status is judged before the body, so the body of a task that didn't finish is never
  // parsed.
  if (parts->status != kTaskDone) return std::unexpected(failed_task_sentence(parts->status, parts->error));
  // A finished task with nothing to say gives an empty object, so callers can look up keys without
  // a special case.
  if (only_white_space(parts->body)) return nlohmann::json::object();
  auto tree = json::parse_tree(parts->body, kMaxReplyValues);
  // Asked before the tree itself, so that an oversized reply gets its own sentence rather than a
  // parse error's.
  if (tree.too_many_values)
    return std::unexpected(std::string("Pro Tools sent a reply Vorn couldn't read (too large)"));
  if (!tree.tree)
    return std::unexpected(fmt::format("Pro Tools sent a reply Vorn couldn't read ({})", tree.tree.error().text()));
  return std::move(*tree.tree);
}

// The link is built from *socket_, so socket_ must stay declared ahead of link_ in the class:
// members are initialised in declaration order, whatever is written here.
PtslConnection::PtslConnection(LoopbackSocket socket, std::string authority)
    : socket_(std::make_unique<LoopbackSocket>(std::move(socket))), link_(*socket_, std::move(authority)) {}

std::expected<void, PtslError> PtslConnection::open() { return link_.open(Clock::now() + limit_); }

// The limit counts from this request, not from the connection's start, so a long build can take
// many times the limit in all. The version and session id are those stored at the time of the
// call.
std::expected<nlohmann::json, std::string> PtslConnection::call(std::uint8_t command, nlohmann::json body) {
  return ptsl_call(link_, command, body, version_, version_minor_, session_id_, Clock::now() + limit_, stop_);
}

// Minor numbers compare as whole numbers, not decimals: 2025.9 is Folders and 2025.10 is Full. A
// version that couldn't be read arrives as 0 and is Basic, not TooOld, so it isn't turned away; so
// is 2023 with minor 0.
CapabilityTier capability_tier(std::int32_t version, std::int32_t minor) {
  if ((version >= 2000 && version <= 2022) || (version == 2023 && (minor == 1 || minor == 2))) {
    return CapabilityTier::TooOld;
  }
  if (version > 2025 || (version == 2025 && minor >= 10)) return CapabilityTier::Full;
  if (version == 2025 && minor >= 6) return CapabilityTier::Folders;
  return CapabilityTier::Basic;
}

// 2023 and 3 give "2023.03"; a minor of 0 or less leaves the year alone.
std::string version_text(std::int32_t version, std::int32_t minor) {
  if (minor < 1) return fmt::format("{}", version);
  return fmt::format("{}.{:02}", version, minor);
}

// Gives a connection only once it is registered and its version is known; on an early return the
// unique_ptr drops the half-made one. Each stage has its own limit, set just before the requests
// it governs.
Result<std::unique_ptr<PtslConnection>> pt_connect(std::string_view address, const TimeLimits& limits,
                                                   const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  const auto port = loopback_port(address);
  if (!port) return std::unexpected(message_error(std::string(kUnreachable)));
  auto socket = LoopbackSocket::connect(*port, limits.connect);
  if (!socket) return std::unexpected(message_error(std::string(kUnreachable)));
  auto connection = std::make_unique<PtslConnection>(std::move(*socket), std::string(address));
  connection->set_time_limit(limits.opening);
  if (auto opened = connection->open(); !opened) {
    return std::unexpected(message_error(fmt::format("Pro Tools didn't answer: {}.", ptsl_error_text(opened.error()))));
  }
  connection->set_time_limit(limits.registering);
  // A Stop ends the wait for any answer, the registration's (Pro Tools may be asking the user to allow Vorn) and
  // each of a build's requests' (Pro Tools stuck on a dialog of its own would otherwise hold the build, and every
  // other writing job, for the half-hour limit); what Pro Tools already did stays there.
  connection->set_stop(stop);
  auto registered = connection->call(kRegisterConnection,
                                     nlohmann::json{{"application_name", "Vorn Audio"}, {"company_name", "Brenhal"}});
  // The flag is looked at before the result: a wait cut short by a Stop also comes back as an
  // error, and would otherwise be told as a refusal by Pro Tools.
  if (stopped()) return std::unexpected(cancelled());
  if (!registered) return std::unexpected(message_error(registration_sentence(registered.error())));
  if (registered->is_object()) {
    // Stored before the version is asked for, so that request already carries the id. A reply
    // without one doesn't end the connecting.
    if (const auto id = registered->find("session_id"); id != registered->end() && id->is_string()) {
      connection->set_session_id(id->get<std::string>());
    }
  }
  auto version = connection->call(kReadVersion, nlohmann::json::object());
  if (stopped()) return std::unexpected(cancelled());
  if (!version) return std::unexpected(message_error("Pro Tools didn't say its version: " + version.error()));
  connection->set_version(version_number(*version, "version"), version_number(*version, "version_minor"));
  // From here on the limit is the one for the caller's own requests.
  connection->set_time_limit(limits.working);
  return connection;
}

// A name means a session is open. None covers a failed request and an empty or missing name as
// well as no session, so callers can't tell these apart.
std::optional<std::string> open_session_name(PtslClient& client) {
  auto reply = client.call(kReadSessionName, nlohmann::json::object());
  if (!reply || !reply->is_object()) return std::nullopt;
  const auto name = reply->find("session_name");
  if (name == reply->end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return std::nullopt;
  return name->get<std::string>();
}

// Sends a single request, for the session's name; the version was stored while connecting. A Pro
// Tools that is too old still counts as connected, and its open session is filled in though the
// message leaves it out.
ConnectionTest connection_capability(PtslClient& client) {
  const auto [version, minor] = client.version();
  const CapabilityTier tier = capability_tier(version, minor);
  auto session = open_session_name(client);
  const std::string shown = version_text(version, minor);
  ConnectionTest test;
  if (tier == CapabilityTier::TooOld) {
    test.message = fmt::format("Connected to Pro Tools {}, but it's {}.", shown, capability_words(tier));
  } else {
    test.message = fmt::format("Connected to Pro Tools {}. Vorn can build {}.", shown, capability_words(tier));
    if (session) {
      test.message += fmt::format(" The session \"{}\" is open: save and close it before Vorn builds one.", *session);
    }
  }
  test.version = shown;
  test.open_session = std::move(session);
  test.connected = true;
  test.tier = tier;
  return test;
}

ConnectionTest protools_test_connection(std::string_view address, const TimeLimits& limits,
                                        const std::atomic<bool>* stop) {
  const auto stopped_test = [] {
    ConnectionTest test;
    test.message = std::string(kPtTestStopped);
    return test;
  };
  auto connection = pt_connect(address, limits, stop);
  // A Stop while connecting is told as a stopped test; other failures go into the message in their
  // own words.
  if (!connection && connection.error().is<error::Cancelled>()) return stopped_test();
  if (!connection) {
    ConnectionTest test;
    test.message = core_error_message(connection.error());
    return test;
  }
  // The test asks one more thing, and waits for it no longer than for the registration, nor past a Stop.
  (*connection)->set_time_limit(limits.registering);
  (*connection)->set_stop(stop);
  auto test = connection_capability(**connection);
  // A Stop during the last request makes it look as if no session were open, so the finished test
  // is dropped for the stopped one.
  if (stop != nullptr && stop->load()) return stopped_test();
  return test;
}

}  // namespace vorn::ptsl
