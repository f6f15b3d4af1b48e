#pragma once

// Another writer taking a name at the last moment: after a run has chosen its final folder and written everything
// for it, just before its rename. No two real runs can be timed to meet there every time, so the rename hook does it.

#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/os/rename_seam.hpp"
#include "tests/support/file_tree.hpp"

namespace vorn::test {

// While it lives, the first rename onto `taken` finds a folder put there a moment before, holding "theirs.txt", as
// another run that finished first would leave it.
class NameTakenBeforeRename {
 public:
  explicit NameTakenBeforeRename(std::filesystem::path taken) : state_(std::make_shared<State>()) {
    state_->taken = std::move(taken);
    // Tracks may be renamed on a run's workers, so the hook claims its one go atomically.
    os::before_renames_for_tests([state = state_](const std::filesystem::path&, const std::filesystem::path& to) {
      if (to != state->taken || state->done.exchange(true)) return;
      std::filesystem::create_directories(to);
      write_file(to / "theirs.txt", "another run's");
    });
  }
  NameTakenBeforeRename(const NameTakenBeforeRename&) = delete;
  NameTakenBeforeRename& operator=(const NameTakenBeforeRename&) = delete;
  ~NameTakenBeforeRename() { os::before_renames_for_tests({}); }

  bool happened() const { return state_->done.load(); }

 private:
  struct State {
    std::filesystem::path taken;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorn::test
