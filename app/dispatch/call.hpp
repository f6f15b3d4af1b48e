#pragma once

// One command call from the page (or from a script through `vorn-audio invoke`), as the shell hands it to the
// dispatcher: the name, the argument payload, the one-shot answer and the way back for progress messages.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/json/args.hpp"
#include "core/json/json.hpp"
#include "core/progress/channel.hpp"

namespace vorn::app {

struct AppContext;

// What the page's promise settles with: on success the JSON text of the result ("null" when there is none); on
// failure a JSON string holding the sentence the page shows as it comes.
struct Answer {
  bool ok = false;
  std::string json;

  bool operator==(const Answer&) const = default;
};

Answer success_answer(std::string json);
Answer failure_answer(std::string_view sentence);

// Where the messages of a call's progress channels go: the window, the serve mode's event stream or invoke's
// standard error. Messages of one channel arrive in the order they were sent; `send` may be called from any
// thread.
class ChannelOut {
 public:
  virtual ~ChannelOut() = default;
  virtual void send(std::uint32_t channel, std::string json) = 0;
};

// A progress channel a command body sends its messages on.
class Channel {
 public:
  Channel(std::shared_ptr<ChannelOut> out, std::uint32_t id) : out_(std::move(out)), id_(id) {}

  std::uint32_t id() const { return id_; }

  // One message in its JSON form.
  template <class T>
  void send(const T& message) const {
    auto text = json::write_compact(message);
    if (text) send_json(std::move(*text));
  }
  void send_json(std::string json) const {
    if (out_) out_->send(id_, std::move(json));
  }
  // The channel as the core's progress sink, which hands over messages already in their JSON form.
  progress::ProgressChannel as_progress() const {
    return [channel = *this](std::string_view json) {
      channel.send_json(std::string(json));
      return true;
    };
  }

 private:
  std::shared_ptr<ChannelOut> out_;
  std::uint32_t id_;
};

// The answer channel: settles the page's promise once; later answers are dropped.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(std::function<void(Answer)> settle) : state_(std::make_shared<State>(std::move(settle))) {}

  void operator()(Answer answer) const;
  bool answered() const;

 private:
  struct State {
    explicit State(std::function<void(Answer)> s) : settle(std::move(s)) {}
    std::mutex mutex;
    bool done = false;
    std::function<void(Answer)> settle;
  };
  std::shared_ptr<State> state_;
};

// One argument a command reads: its key, and whether the body reads it as optional (a caller may leave it out).
struct ArgKey {
  // A plain key is a required argument, so that a list reads as the keys it holds.
  ArgKey(const char* required_key) : key(required_key) {}  // NOLINT(google-explicit-constructor)
  ArgKey(std::string k, bool may_be_left_out) : key(std::move(k)), optional(may_be_left_out) {}

  std::string key;
  bool optional = false;

  bool operator==(const ArgKey&) const = default;
};

// An argument the body reads as a std::optional.
inline ArgKey optional_arg(std::string key) { return ArgKey(std::move(key), true); }

// The declaration of a command that reads no argument.
struct NoArgs {};

// The arguments a command reads, as declared where it is registered. A default-made one declares nothing: the
// reads of a call that carries it are not checked (a command or call a test makes by hand).
class ArgDeclaration {
 public:
  ArgDeclaration() = default;
  ArgDeclaration(NoArgs) : keys_(std::make_shared<const std::vector<ArgKey>>()) {}  // NOLINT
  ArgDeclaration(std::initializer_list<ArgKey> keys)                                // NOLINT
      : keys_(std::make_shared<const std::vector<ArgKey>>(keys)) {}

  bool declared() const { return keys_ != nullptr; }
  // The declared keys in the order given; empty when none are declared.
  const std::vector<ArgKey>& keys() const;

 private:
  std::shared_ptr<const std::vector<ArgKey>> keys_;
};

struct Call {
  std::string name;
  json::Payload args = nlohmann::json::object();
  Resolver resolve;
  std::shared_ptr<ChannelOut> channels;  // may be empty: channel messages are then dropped
  AppContext* app = nullptr;             // the application handle; outlives every call
  ArgDeclaration declared;               // the command's arguments, set by the dispatcher
  std::optional<std::uint64_t> ticket;   // what the command's `queued` hook noted as the call came in
};

// A body reading `key` of its call as required or optional must have declared it so. A read that doesn't match
// the declaration is a fault in the program, not in the caller's arguments: it throws std::logic_error saying
// which command read which key, and the call is answered as a command that stopped with an error.
void check_declared_read(const Call& call, std::string_view key, bool optional);

// Reads the argument `key` of the call as a T (std::optional<U> for an optional one), or the whole
// "invalid args …" sentence.
template <class T>
Result<T> arg(const Call& call, std::string_view key) {
  check_declared_read(call, key, json::is_optional_v<T>);
  return json::read_arg<T>(call.name, call.args, key);
}

// Reads a progress channel argument: the text "__CHANNEL__:" and a decimal number that fits 32 bits.
Result<Channel> channel_arg(const Call& call, std::string_view key);
// The same for an optional argument: none when the caller sent none (a call from the command line).
Result<std::optional<Channel>> optional_channel_arg(const Call& call, std::string_view key);

// The answer of a body: the JSON text of its result, or the error whose sentence the page shows.
using BodyResult = Result<std::string>;

// The JSON text of a result value.
template <class T>
BodyResult json_result(const T& value) {
  auto text = json::write_compact(value);
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  return std::move(*text);
}

inline BodyResult null_result() { return std::string("null"); }

}  // namespace vorn::app
