#pragma once

// A named pipe nobody writes to, put where a file to read belongs: a reader that opens it the usual way waits for
// a writer for ever. Work that might do so runs under `ends_within`, which frees a stuck reader after a bounded
// wait, so a test of it fails rather than hangs the suite.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::test {

class LonelyPipe {
 public:
  explicit LonelyPipe(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "no pipe at " << path_ << ": " << std::strerror(errno);
  }

  const std::filesystem::path& path() const { return path_; }

  // Lets a reader waiting to open the pipe go on: the writing end opens only while a reader waits, and closing it
  // again leaves the reader an empty pipe.
  void release() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path path_;
};

// Runs `work` on a thread of its own and answers what it gave. When it hasn't ended within `limit`, the test fails
// and the pipes are released until the work ends, which a reader stuck on one of them then does.
template <class Work>
auto ends_within(std::chrono::milliseconds limit, const std::vector<const LonelyPipe*>& pipes, Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after " << limit.count() << " ms, stuck on a pipe";
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      for (const LonelyPipe* pipe : pipes) pipe->release();
    }
  }
  return done.get();
}

}  // namespace vorn::test
