#pragma once

// Sending commands the way a shell does, and catching what comes back: the answer and the channel messages.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace vorn::test {

// Channel messages as they arrive, from any thread.
class RecordingChannels : public app::ChannelOut {
 public:
  void send(std::uint32_t channel, std::string json) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(channel, std::move(json));
  }
  std::vector<std::pair<std::uint32_t, std::string>> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<nlohmann::json> parsed(std::uint32_t channel) const {
    std::vector<nlohmann::json> out;
    for (const auto& [id, text] : messages()) {
      if (id == channel) out.push_back(nlohmann::json::parse(text));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> messages_;
};

// Sends one call and gives a future of its answer.
inline std::future<app::Answer> send_call(const app::Dispatcher& dispatcher, app::AppContext& app, std::string name,
                                          std::string_view args_json,
                                          std::shared_ptr<app::ChannelOut> channels = nullptr) {
  auto settled = std::make_shared<std::promise<app::Answer>>();
  auto answer = settled->get_future();
  app::Call call;
  call.name = std::move(name);
  call.args = nlohmann::json::parse(args_json);
  call.resolve = app::Resolver([settled](app::Answer a) { settled->set_value(std::move(a)); });
  call.channels = std::move(channels);
  call.app = &app;
  dispatcher.handle(std::move(call));
  return answer;
}

// Sends one call and waits for its answer (a minute at most, so a lost answer fails rather than hangs).
inline app::Answer call_and_wait(const app::Dispatcher& dispatcher, app::AppContext& app, std::string name,
                                 std::string_view args_json, std::shared_ptr<app::ChannelOut> channels = nullptr) {
  auto answer = send_call(dispatcher, app, std::move(name), args_json, std::move(channels));
  if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return {};
  }
  return answer.get();
}

// The sentence of a failure answer.
inline std::string sentence(const app::Answer& answer) {
  EXPECT_FALSE(answer.ok) << answer.json;
  const auto value = nlohmann::json::parse(answer.json);
  return value.is_string() ? value.get<std::string>() : answer.json;
}

// A channel that keeps what it is sent and may act on a message as it arrives.
class ActingChannels : public app::ChannelOut {
 public:
  std::function<void(const nlohmann::json&)> on_message;
  void send(std::uint32_t, std::string json) override {
    const auto message = nlohmann::json::parse(json);
    if (on_message) on_message(message);
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  std::vector<nlohmann::json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> messages_;
};

// Runs `act` once, as the first progress message arrives (kept first, like every other), while the job that sent it
// still runs: what a user, or a second page, does meanwhile.
class ActAtFirstMessage : public RecordingChannels {
 public:
  explicit ActAtFirstMessage(std::function<void()> act) : act_(std::move(act)) {}
  void send(std::uint32_t channel, std::string json) override {
    RecordingChannels::send(channel, std::move(json));
    if (!acted_.exchange(true)) act_();
  }

 private:
  std::function<void()> act_;
  std::atomic<bool> acted_{false};
};

// Presses Stop (`delivery_cancel`) when the first progress message arrives, as a user would; or the first whose
// "type" is `type`, when one is given.
class StopAtFirstMessage : public RecordingChannels {
 public:
  StopAtFirstMessage(const app::Dispatcher& dispatcher, app::AppContext& app, std::string type = {})
      : dispatcher_(dispatcher), app_(app), type_(std::move(type)) {}
  void send(std::uint32_t channel, std::string json) override {
    const bool wanted = type_.empty() || nlohmann::json::parse(json).value("type", "") == type_;
    RecordingChannels::send(channel, std::move(json));
    if (wanted && !stopped_.exchange(true)) {
      EXPECT_TRUE(call_and_wait(dispatcher_, app_, "delivery_cancel", "{}").ok);
    }
  }

 private:
  const app::Dispatcher& dispatcher_;
  app::AppContext& app_;
  std::string type_;
  std::atomic<bool> stopped_{false};
};

}  // namespace vorn::test
