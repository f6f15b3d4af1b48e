#pragma once

// FFmpeg's own command-line tools as an outside opinion on a file: what ffprobe says its first audio stream is, and
// the samples ffmpeg decodes from it. Tests compare our probe and readers against these.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vorn::test {

// Runs a program (absolute path first) and returns its standard output; nothing when it could not be started or
// did not exit with status 0. Standard error is discarded.
inline std::optional<std::string> run_and_capture(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

// The fields ffprobe reports for a file's first audio stream, as text: codec_name, sample_rate, channels,
// bits_per_sample, bits_per_raw_sample, duration_ts, and the container's tags as "TAG:name".
// Fields ffprobe does not know read "N/A".
class FfprobeStream {
 public:
  static std::optional<FfprobeStream> of(const std::filesystem::path& path) {
    const auto out = run_and_capture({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels,bits_per_sample,bits_per_raw_sample,"
                                      "duration_ts:format_tags=time_reference",
                                      "-of", "default=noprint_wrappers=1", path.string()});
    if (!out) {
      return std::nullopt;
    }
    FfprobeStream stream;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) {
        stream.fields_.emplace(line.substr(0, eq), line.substr(eq + 1));
      }
    }
    if (!stream.fields_.contains("codec_name")) {
      return std::nullopt;
    }
    return stream;
  }

  std::string text(const std::string& key) const {
    const auto it = fields_.find(key);
    return it == fields_.end() ? std::string("N/A") : it->second;
  }

  // The field as a number; nothing for "N/A", an absent field or anything else that is not a plain number.
  std::optional<std::uint64_t> number(const std::string& key) const {
    const auto value = text(key);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoull(value);
  }

 private:
  std::map<std::string, std::string> fields_;
};

// The file decoded by ffmpeg to interleaved 32-bit floats (full scale ±1.0), channels in the file's order.
inline std::optional<std::vector<float>> ffmpeg_decode_f32(const std::filesystem::path& path) {
  const auto out = run_and_capture({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-map", "0:a:0",
                                    "-c:a", "pcm_f32le", "-f", "f32le", "-"});
  if (!out || out->size() % sizeof(float) != 0) {
    return std::nullopt;
  }
  std::vector<float> samples(out->size() / sizeof(float));
  std::memcpy(samples.data(), out->data(), out->size());
  return samples;
}

}  // namespace vorn::test
