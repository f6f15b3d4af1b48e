#pragma once

// A Unix socket left in a folder, as a program that listened there leaves one behind: bound, then closed, so only
// its entry on disk stays. Copying it fails ("Operation not supported" or "No such device or address").

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace vorn::test {

inline void leave_unix_socket(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    ADD_FAILURE() << "a socket path is at most " << sizeof(address.sun_path) - 1 << " bytes: " << text;
    return;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "no socket: " << std::strerror(errno);
    return;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ADD_FAILURE() << "no socket at " << text << ": " << std::strerror(errno);
  }
  ::close(fd);
}

}  // namespace vorn::test
