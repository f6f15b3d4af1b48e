#pragma once

// An opener that hands nothing to the desktop: it records what it was asked to open and answers with a failure
// when one is set.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"

namespace vorn::test {

class RecordingOpener : public app::Opener {
 public:
  struct Request {
    std::string kind;  // "open", "reveal" or "url"
    std::string target;
    bool operator==(const Request&) const = default;
  };

  Result<void> open_path(const std::filesystem::path& path) override { return record("open", path.native()); }
  Result<void> reveal(const std::filesystem::path& path) override { return record("reveal", path.native()); }
  Result<void> open_url(std::string_view url) override { return record("url", std::string(url)); }

  // Every later request fails with this text.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Result<void> record(std::string kind, std::string target) {
    std::lock_guard lock(mutex_);
    requests_.push_back({std::move(kind), std::move(target)});
    if (failure_) return std::unexpected(message_error(*failure_));
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::optional<std::string> failure_;
};

}  // namespace vorn::test
