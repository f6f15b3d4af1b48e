/*
 * Starts a program by its absolute path with posix_spawn, waits for that one process and returns
 * its exit code or signal with what it printed. Two memory files stand in for its output streams
 * and are read back only after the wait, so the program can't block on a full pipe. Descriptors,
 * signals, arguments and environment are prepared before the spawn, and a failure there returns
 * before a process exists.
 */
#include "core/os/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "core/text.hpp"

extern char** environ;

namespace vorn {

namespace {

namespace fs = std::filesystem;

// Owns the descriptor of an anonymous file in memory. The descriptor is negative when memfd_create
// failed, so the caller checks fd() before using it.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }

  // Everything written so far. The writer's offset is its own, so reading from 0 with pread leaves it alone.
  std::string contents() const {
    std::string out;
    std::array<char, 16 * 1024> buffer{};
    off_t offset = 0;
    // A turn reads at most 16 KiB, and 0 marks the end: 40,000 bytes arrive as 16,384, 16,384 and
    // 7,232.
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer.data(), static_cast<std::size_t>(n));
      offset += n;
    }
    return out;
  }

 private:
  int fd_;
};

// Pairs init with destroy for both spawn objects, so the early returns in run_until_exit release
// them too.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

Result<ProcessOutput> run_until_exit(const Command& command) {
  const fs::path& program = command.program;
  if (!program.is_absolute()) {
    return std::unexpected(internal_error("a tool must be named by its full path: " + path_text(program)));
  }
  const MemoryFile out("vorn-tool-out");
  const MemoryFile err("vorn-tool-err");
  if (out.fd() < 0 || err.fd() < 0) return std::unexpected(io_error(program, IoError::last()));

  SpawnSetup setup;
  auto* actions = setup.actions();
  int failed = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 lacks the close-on-exec flag, so it stays open in the tool.
  failed = failed || ::posix_spawn_file_actions_adddup2(actions, out.fd(), STDOUT_FILENO);
  failed = failed || ::posix_spawn_file_actions_adddup2(actions, err.fd(), STDERR_FILENO);
  if (command.working_dir) {
    failed = failed || ::posix_spawn_file_actions_addchdir_np(actions, command.working_dir->c_str());
  }
  // File actions run in the order they were added. Placed any earlier, this one would close the
  // memory files before they were copied to 1 and 2.
  failed = failed || ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  // The tool starts with every signal at its default and none blocked, whatever this process changed.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  auto* attributes = setup.attributes();
  failed = failed || ::posix_spawnattr_setsigmask(attributes, &none);
  failed = failed || ::posix_spawnattr_setsigdefault(attributes, &all);
  // The mask and the default set above take effect only with these flags.
  failed = failed || ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (failed) return std::unexpected(internal_error("couldn't prepare to start " + path_text(program)));

  std::vector<std::string> texts;
  texts.push_back(program.native());
  for (const auto& arg : command.args) {
    // The tool sees C strings, so an argument would be cut at its first NUL.
    if (arg.find('\0') != std::string::npos) {
      return std::unexpected(internal_error("an argument for " + path_text(program) + " holds a NUL byte"));
    }
    texts.push_back(arg);
  }
  for (const auto& [name, value] : command.extra_env) {
    // A name holding "=" would be split in the wrong place: "A=B" with value "C" would reach the
    // tool as A set to "B=C".
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::unexpected(internal_error("invalid environment variable name \"" + utf8_lossy(name) + "\""));
    }
  }
  // Pointers are taken only once texts is complete, because growing the vector moves its strings
  // and can leave earlier pointers dangling.
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_texts;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    // An inherited entry gives way to an extra one of the same name: with LANG=C in extra_env, an
    // inherited LANG=de_DE is dropped, so the name doesn't appear twice.
    for (const auto& extra : command.extra_env) replaced = replaced || extra.first == name;
    if (!replaced) env_texts.emplace_back(text);
  }
  for (const auto& [name, value] : command.extra_env) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno.
  if (const int code = ::posix_spawn(&pid, program.c_str(), actions, attributes, argv.data(), envp.data());
      code != 0) {
    return std::unexpected(io_error_errno(program, code));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(io_error(program, IoError::last()));
  }
  ProcessOutput result;
  if (WIFEXITED(status)) {
    result.status.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status.signal = WTERMSIG(status);
  }
  result.stdout_bytes = out.contents();
  result.stderr_bytes = err.contents();
  return result;
}

}  // namespace vorn
