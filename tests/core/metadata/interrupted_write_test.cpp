// A write in place killed at any moment can be undone to the byte: the probe program writes tags in place and
// kills itself with SIGKILL at its N-th write point, for every N until a run finishes, and after each kill the undo
// must leave every original exactly as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/metadata/undo.hpp"
#include "core/os/digest.hpp"
#include "core/os/process.hpp"
#include "core/tags/tags.hpp"
#include "tests/support/tagged_audio.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFiles = {"a.wav", "Disc 1/b.wav", "Disc 1/c.wav"};

// The digest of every file a user sees below `root`: hidden entries (the backup folder, partials) left out.
std::map<std::string, std::string> visible_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      out[fs::relative(it->path(), root).generic_string()] = os::short_file_hash(it->path()).value_or("unreadable");
    }
  }
  return out;
}

void make_originals(const fs::path& root) {
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    test::tagged_wav(root, kFiles[i], {{TagField::Title, "Take " + std::to_string(i)}}, i + 1);
  }
}

os::ExitStatus run_probe(const fs::path& root, std::uint64_t kill_at) {
  os::Command command;
  command.program = VORN_TAG_WRITE_PROBE;
  command.args = {root.string()};
  command.args.insert(command.args.end(), kFiles.begin(), kFiles.end());
  command.extra_env = {{"VORN_KILL_AT_WRITE", std::to_string(kill_at)}};
  auto out = os::run_capture(command);
  EXPECT_TRUE(out) << core_error_message(out.error());
  return out ? out->status : os::ExitStatus{};
}

TEST(InterruptedTagWrite, AWriteKilledAtAnyPointIsUndoneToTheOriginalBytes) {
  test::TempDir pristine;
  make_originals(pristine.path());
  const auto originals = visible_files(pristine.path());
  ASSERT_EQ(originals.size(), kFiles.size());

  std::size_t kills = 0;
  bool finished = false;
  for (std::uint64_t point = 1; point <= 500 && !finished; ++point) {
    SCOPED_TRACE("killed at write point " + std::to_string(point));
    test::TempDir work;
    const fs::path root = work.path() / "Album";
    fs::copy(pristine.path(), root, fs::copy_options::recursive);

    const auto status = run_probe(root, point);
    if (status.code == 0) {
      finished = true;
    } else {
      ASSERT_EQ(status.signal, SIGKILL) << "the write failed on its own";
      ++kills;
    }
    const auto restored = restore_from_backup(root);
    if (!restored) {
      // Killed before any file was listed: nothing may have been replaced.
      EXPECT_EQ(core_error_message(restored.error()), "There's no metadata write to undo in this folder.");
    } else {
      EXPECT_TRUE(restored->skipped.empty());
    }
    EXPECT_EQ(visible_files(root), originals);
    EXPECT_FALSE(can_undo_in_place(root));
  }
  EXPECT_TRUE(finished) << "the write never finished";
  // Every file's backup, tagged partial, journal write and rename lie between the kill points.
  EXPECT_GE(kills, kFiles.size() * 4);
}

}  // namespace
}  // namespace vorn::metadata
