/*
 * Starts child processes with posix_spawn, collects what they print and reports how they ended.
 * The three run functions share `spawn`, which sets up the child's descriptors, signals, arguments
 * and environment, and `wait_for`, which reaps it. They differ in where output goes: `run_capture`
 * reads pipes while the child runs, `run_until_exit` reads memory files after it has ended, and
 * `run_wait` leaves our own streams in place. Failures come back as error results, and owning
 * types close descriptors on every return path. The rest looks up tools in fixed folders and can
 * replace this process by its installed program.
 */
#include "core/os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/os/shared_library.hpp"

extern char** environ;

namespace vorn::os {

namespace {

namespace fs = std::filesystem;

// Sole owner of a descriptor, with -1 meaning none. A move leaves -1 behind, so no descriptor is
// closed twice; a second close could hit a number the system has since given to another thread.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep -1.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Moves a descriptor to 3 or above so that the child's own 0, 1 and 2 set-up can never close or overwrite it
// (possible when this process was started with a standard stream closed).
Result<UniqueFd> above_standard_streams(UniqueFd fd, const fs::path& program) {
  if (fd.get() > STDERR_FILENO) {
    return fd;
  }
  // Takes the lowest free number from 3 up. The original closes when `fd` goes out of scope, so a
  // pipe end that came back as 0 ends up as, say, 5, and 0 is free again.
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) {
    return std::unexpected(io_error(program, IoError::last()));
  }
  return UniqueFd(moved);
}

Result<Pipe> make_pipe(const fs::path& program) {
  // Close-on-exec on both ends: a child started by another thread at the same moment must not hold them.
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(io_error(program, IoError::last()));
  }
  // Both ends get an owner before either result is checked, so a failure on one still closes the
  // other.
  auto read_end = above_standard_streams(UniqueFd(fds[0]), program);
  auto write_end = above_standard_streams(UniqueFd(fds[1]), program);
  if (!read_end) {
    return std::unexpected(std::move(read_end.error()));
  }
  if (!write_end) {
    return std::unexpected(std::move(write_end.error()));
  }
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

// Ties the init and destroy calls of the two spawn objects together, so that each early return in
// `spawn` frees them. It can't be copied, since two copies would destroy the same contents twice.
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

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Builds the whole "NAME=value" list for the child: inherited entries first, without those being
// replaced, then the extra ones. With PATH=/usr/bin inherited and an extra PATH of /opt, only
// PATH=/opt reaches the child.
Result<std::vector<std::string>> child_environment(const Command& command) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without "=" counts whole as a name, because `substr` accepts npos as its length.
    const auto name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(command.extra_env.begin(), command.extra_env.end(),
                                      [&](const auto& extra) { return extra.first == name; });
    if (!replaced) {
      env.emplace_back(text);
    }
  }
  for (const auto& [name, value] : command.extra_env) {
    // A "=" in a name would move the split between name and value, and a NUL would end the entry
    // early, so either one refuses the whole command.
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return std::unexpected(internal_error("invalid environment variable name \"" + utf8_lossy(name) + "\""));
    }
    env.push_back(name + "=" + value);
  }
  return env;
}

// The pointers lead into `texts` itself, which must outlive them and must not grow or change until
// the spawn is done. The closing null is how exec finds the end of the list.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// A file in memory for a child's output: unlike a pipe, nothing waits for its last holder to close it.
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

// Where the child's standard output and standard error go (pipes or memory files); without it they are ours.
struct OutputPipes {
  int out;
  int err;
};

// Starts the child and returns without waiting; the caller must pass the pid to `wait_for`, or the
// ended child stays a zombie. The file actions run in the child in the order they are added.
Result<pid_t> spawn(const Command& command, std::optional<OutputPipes> outputs) {
  const fs::path& program = command.program;
  SpawnSetup setup;
  auto* actions = setup.actions();
  // From here on the first failing call makes `failed` nonzero, and `||` then skips all the calls
  // after it.
  int failed = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputs) {
    // The copies on 1 and 2 lose close-on-exec and so survive into the tool. This must be added
    // before the closing of everything from 3 up, which also closes the descriptors copied from.
    failed = failed || ::posix_spawn_file_actions_adddup2(actions, outputs->out, STDOUT_FILENO);
    failed = failed || ::posix_spawn_file_actions_adddup2(actions, outputs->err, STDERR_FILENO);
  }
  if (command.working_dir) {
    failed = failed || ::posix_spawn_file_actions_addchdir_np(actions, command.working_dir->c_str());
  }
  // Descriptors opened elsewhere in the program without close-on-exec must not reach the tool either.
  failed = failed || ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);

  // A tool starts with no signal blocked and every signal at its default, whatever this process changed
  // (an ignored SIGPIPE would otherwise be inherited through exec).
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  auto* attributes = setup.attributes();
  failed = failed || ::posix_spawnattr_setsigmask(attributes, &none);
  failed = failed || ::posix_spawnattr_setsigdefault(attributes, &all);
  failed = failed || ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (failed) {
    return std::unexpected(internal_error("couldn't prepare to start " + path_text(program)));
  }

  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  // By convention the first argument is the program itself, which `command.args` leaves out.
  arg_texts.push_back(program.native());
  for (const auto& arg : command.args) {
    if (has_nul(arg)) {
      return std::unexpected(internal_error("an argument for " + path_text(program) + " holds a NUL byte"));
    }
    arg_texts.push_back(arg);
  }
  auto argv = null_terminated(arg_texts);

  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  // With no extra variables the child gets our environment as it is, without a copy.
  char* const* env = environ;
  if (!command.extra_env.empty()) {
    auto built = child_environment(command);
    if (!built) {
      return std::unexpected(std::move(built.error()));
    }
    env_texts = std::move(*built);
    // Taken only after the move into `env_texts`, which lives until the spawn call below.
    envp = null_terminated(env_texts);
    env = envp.data();
  }

  pid_t pid = -1;
  const int code = ::posix_spawn(&pid, program.c_str(), actions, attributes, argv.data(), env);
  if (code != 0) {
    // posix_spawn returns its error code rather than setting errno, so the code is passed on
    // directly.
    return std::unexpected(io_error_errno(program, code));
  }
  return pid;
}

// Fills exactly one of the two fields for an ended child: exit 3 gives code 3, while a kill by
// signal 9 gives signal 9 and no code, so `success()` is false. A wait interrupted by a signal is
// started again.
Result<ExitStatus> wait_for(pid_t pid, const fs::path& program) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(io_error(program, IoError::last()));
    }
  }
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Drains both pipes together: reading one to its end first would deadlock once the child fills the other.
std::optional<IoError> drain(UniqueFd& out, UniqueFd& err, std::string& out_bytes, std::string& err_bytes) {
  std::optional<IoError> failure;
  std::array<char, 64 * 1024> buffer{};
  struct Stream {
    UniqueFd& fd;
    std::string& bytes;
  };
  std::array<Stream, 2> streams{Stream{out, out_bytes}, Stream{err, err_bytes}};
  while (out.is_open() || err.is_open()) {
    // Rebuilt each round from the streams still open, so an index here isn't a stream's number:
    // once `out` has closed, entry 0 is `err`, and `owners` keeps track of that.
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    std::array<Stream*, 2> owners{};
    for (auto& stream : streams) {
      if (stream.fd.is_open()) {
        polled[count] = pollfd{stream.fd.get(), POLLIN, 0};
        owners[count] = &stream;
        ++count;
      }
    }
    if (::poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Noted before the resets, whose close calls may change errno. Closing both ends keeps the
      // child from blocking on a full pipe that nobody reads, which would leave the later wait
      // hanging.
      failure = IoError::last();
      out.reset();
      err.reset();
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event leads to a read, not only POLLIN: a hang-up without data is reported as POLLHUP,
      // and the read then returns 0 and closes the stream.
      if (polled[i].revents == 0) {
        continue;
      }
      Stream& stream = *owners[i];
      // One read per stream and round, at most 64 KiB, so a child that floods one stream can't
      // hold up the other.
      const ssize_t n = ::read(stream.fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        stream.bytes.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0) {
        stream.fd.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        failure = IoError::last();
        stream.fd.reset();
      }
    }
  }
  return failure;
}

}  // namespace

std::span<const fs::path> system_program_folders() {
  // Static because the returned span only points at the array.
  static const std::array<fs::path, 2> folders{fs::path("/usr/bin"), fs::path("/bin")};
  return folders;
}

std::optional<fs::path> system_program(std::string_view name) { return system_program(name, system_program_folders()); }

std::optional<fs::path> system_program(std::string_view name, std::span<const fs::path> folders) {
  // A NUL would cut the name short at the system call, naming another tool.
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  for (const auto& folder : folders) {
    auto candidate = folder / name;
    std::error_code ec;
    // `status` follows links, so a link to a regular file counts. A missing file or an error only
    // moves the search on to the next folder.
    if (fs::is_regular_file(fs::status(candidate, ec)) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<Command> system_command(std::string_view name) {
  auto program = system_program(name);
  if (!program) {
    return std::unexpected(message_error(fmt::format("The system tool {} isn't installed.", name)));
  }
  return Command{std::move(*program), {}, std::nullopt, {}};
}

Result<ProcessOutput> run_capture(const Command& command) {
  auto out = make_pipe(command.program);
  if (!out) {
    return std::unexpected(std::move(out.error()));
  }
  auto err = make_pipe(command.program);
  if (!err) {
    return std::unexpected(std::move(err.error()));
  }
  auto pid = spawn(command, OutputPipes{out->write_end.get(), err->write_end.get()});
  if (!pid) {
    return std::unexpected(std::move(pid.error()));
  }
  // Only the child may hold the write ends now, so the reads end when it does.
  out->write_end.reset();
  err->write_end.reset();

  ProcessOutput output;
  // Draining comes before waiting: a child stuck on a full pipe would never exit.
  const auto read_failure = drain(out->read_end, err->read_end, output.stdout_bytes, output.stderr_bytes);
  // Waits even when reading failed, so the child is reaped before that failure is reported.
  auto status = wait_for(*pid, command.program);
  if (!status) {
    return std::unexpected(std::move(status.error()));
  }
  if (read_failure) {
    return std::unexpected(io_error(command.program, *read_failure));
  }
  output.status = *status;
  return output;
}

Result<ProcessOutput> run_until_exit(const Command& command) {
  const fs::path& program = command.program;
  if (!program.is_absolute()) {
    return std::unexpected(internal_error("a tool must be named by its full path: " + path_text(program)));
  }
  const MemoryFile out("vorn-tool-out");
  const MemoryFile err("vorn-tool-err");
  if (out.fd() < 0 || err.fd() < 0) return std::unexpected(io_error(program, IoError::last()));
  auto pid = spawn(command, OutputPipes{out.fd(), err.fd()});
  if (!pid) return std::unexpected(std::move(pid.error()));
  auto status = wait_for(*pid, program);
  if (!status) return std::unexpected(std::move(status.error()));
  ProcessOutput result;
  result.status = *status;
  // Read once the tool has ended; what a program it left running writes afterwards isn't in the
  // answer.
  result.stdout_bytes = out.contents();
  result.stderr_bytes = err.contents();
  return result;
}

Result<ExitStatus> run_wait(const Command& command) {
  // Without outputs, descriptors 1 and 2 stay ours, as the child closes only those from 3 up.
  auto pid = spawn(command, std::nullopt);
  if (!pid) {
    return std::unexpected(std::move(pid.error()));
  }
  return wait_for(*pid, command.program);
}

CoreError start_again_as_installed(const std::vector<std::string>& args) {
  const auto executable = executable_path();
  if (!executable) return executable.error();
  std::vector<char*> argv;
  // execv takes pointers to non-const characters but doesn't write through them.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(executable->c_str(), argv.data());
  return io_error_errno(*executable, errno);
}

// Holds for the whole process and also passes through the exec in `start_again_as_installed`,
// which keeps ignored signals ignored.
void writes_to_closed_pipes_fail() { ::signal(SIGPIPE, SIG_IGN); }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void hide_path(const fs::path&) {
  // Nothing to do here: names beginning with "." are already hidden from file browsers, and every side folder
  // the program makes is given such a name. Callers still call this so the intent stays visible.
}

}  // namespace vorn::os
