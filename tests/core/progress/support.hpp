#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/progress/channel.hpp"

namespace vorn::test {

// The compact text of a message, or the failure it wrote instead.
template <class Message>
std::string message_text(const Message& message) {
  auto text = json::write_compact(message);
  return text ? *text : "failed: " + text.error().text();
}

// A channel that keeps every text it is handed (from any thread) and takes or refuses them all.
class RecordingChannel {
 public:
  explicit RecordingChannel(bool takes = true) : takes_(takes) {}

  progress::ProgressChannel channel() {
    return [this](std::string_view text) {
      std::lock_guard lock(mutex_);
      texts_.emplace_back(text);
      return takes_;
    };
  }

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  bool takes_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace vorn::test
