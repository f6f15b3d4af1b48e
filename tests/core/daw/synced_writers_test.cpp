// Every session file is on the disk before the build renames its folder into place: a crash after the rename must
// never leave a session folder whose session file is named but empty. The OS layer counts no syncs, so this test
// watches them itself: it stands in for the C library's fsync in this test program, notes the file of every call
// and hands it on to the real one.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/daw/aaf.hpp"
#include "core/daw/als.hpp"
#include "core/daw/dawproject.hpp"
#include "core/daw/fcpxml.hpp"
#include "core/daw/rpp.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

std::mutex& synced_lock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& synced_files() {
  static std::set<std::string> files;
  return files;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length > 0) {
    const std::lock_guard hold(synced_lock());
    synced_files().insert(std::string(target, static_cast<std::size_t>(length)));
  }
  return real(fd);
}

namespace vorn::daw {
namespace {

namespace fs = std::filesystem;

bool was_synced(const fs::path& path) {
  const std::lock_guard hold(synced_lock());
  return synced_files().contains(fs::canonical(path).string());
}

TEST(SessionWriters, EverySessionFileIsSyncedToTheDiskWhenWritten) {
  test::TempDir dir;
  const fs::path folder = fs::canonical(dir.path());
  BuildPlan session = test::small_session();
  session.video.reset();
  session.midi.clear();
  fs::create_directories(folder / "Audio");
  for (const auto& item : session.items) {
    const auto align = static_cast<std::uint16_t>(3 * item.channels);
    dir.write(item.file, test::wav_file(test::riff_chunk("fmt ", test::fmt_body(1, item.channels, 48000, align, 24)) +
                                        test::riff_chunk("data", std::string(align, '\0'))));
  }
  const struct {
    std::string name;
    std::function<Result<void>(const fs::path&)> write;
  } cases[] = {
      {"Song.aaf", [&](const fs::path& path) { return write_aaf(session, folder, folder, path); }},
      {"Song.als", [&](const fs::path& path) { return write_als(session, folder, path); }},
      {"Song.rpp", [&](const fs::path& path) { return write_rpp(session, path); }},
      {"Song.fcpxml", [&](const fs::path& path) { return write_fcpxml(session, folder, path); }},
      {"Song.dawproject", [&](const fs::path& path) { return write_dawproject(session, path); }},
  };
  for (const auto& c : cases) {
    const fs::path path = folder / c.name;
    const auto written = c.write(path);
    ASSERT_TRUE(written.has_value()) << c.name;
    EXPECT_GT(fs::file_size(path), 0u) << c.name;
    EXPECT_TRUE(was_synced(path)) << c.name << " was closed without being forced to the disk";
  }
}

}  // namespace
}  // namespace vorn::daw
