#pragma once

// Runs a piece of a test where file permissions bind. The superuser writes into any folder, so a test of what a user
// meets in a folder they may not write to runs its work in a child process that gives those rights up first.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace vorn::test {

// The account the child becomes when the tests run as root.
inline constexpr uid_t kNobody = 65534;

// What `work` answered, run in a child process without the superuser's rights; none when the child couldn't give
// them up or ended without answering.
inline std::optional<std::string> answer_without_privileges(const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(ends[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(1);
    }
    const std::string answer = work();
    for (std::size_t at = 0; at < answer.size();) {
      const ssize_t wrote = ::write(ends[1], answer.data() + at, answer.size() - at);
      if (wrote <= 0) ::_exit(1);
      at += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace vorn::test
