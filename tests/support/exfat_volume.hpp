#pragma once

// A small exFAT drive, as a recorder's card or a client's disk is formatted: names that differ only in case are one
// name, and a removed file still open is kept under a hidden name until it is closed (the kernel's FUSE does
// that, as NFS and every FUSE volume does). Made from an image file through a loop device and the FUSE exFAT
// driver, so it needs root and the exfatprogs and exfat-fuse packages; where it can't be made, `ready()` is false
// and `why_not()` says why, for the test to skip with.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

class ExfatVolume {
 public:
  ExfatVolume() {
    if (::geteuid() != 0) {
      why_not_ = "making a drive needs root";
      return;
    }
    const std::filesystem::path image = work_.path() / "card.img";
    mount_point_ = work_.path() / "card";
    std::filesystem::create_directories(mount_point_);
    if (!run("truncate", {"-s", "32M", image.string()}) || !run("mkfs.exfat", {"-L", "CARD", image.string()})) return;
    auto device = output("losetup", {"-f", "--show", image.string()});
    if (!device) return;
    while (!device->empty() && device->back() == '\n') device->pop_back();
    device_ = *device;
    if (!run("mount.exfat-fuse", {device_, mount_point_.string()})) return;
    mounted_ = true;
  }
  ExfatVolume(const ExfatVolume&) = delete;
  ExfatVolume& operator=(const ExfatVolume&) = delete;
  ~ExfatVolume() {
    if (mounted_ && !run("fusermount", {"-u", mount_point_.string()})) run("umount", {mount_point_.string()});
    if (!device_.empty()) run("losetup", {"-d", device_});
  }

  bool ready() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& root() const { return mount_point_; }

 private:
  std::optional<std::string> output(const std::string& tool, std::vector<std::string> args) {
    static const std::array<std::filesystem::path, 4> folders{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    const auto program = os::system_program(tool, folders);
    if (!program) {
      why_not_ = tool + " isn't installed";
      return std::nullopt;
    }
    const auto ran = os::run_capture(os::Command{*program, std::move(args), std::nullopt, {}});
    if (!ran || !ran->status.success()) {
      why_not_ = tool + " failed: " + (ran ? ran->stderr_bytes : core_error_message(ran.error()));
      return std::nullopt;
    }
    return ran->stdout_bytes;
  }
  bool run(const std::string& tool, std::vector<std::string> args) { return output(tool, std::move(args)).has_value(); }

  TempDir work_;
  std::filesystem::path mount_point_;
  std::string device_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace vorn::test
