#pragma once

// Test hooks in `rename_no_replace`: network file systems (NFS, CephFS) and many FUSE mounts refuse a rename
// that carries flags, and some of them hard links too. No test can count on such a mount, so a test tells this
// layer to behave as if it stood on one. And no test can time another program taking a name between a writer's
// choice of it and its rename, so a test can do that itself just before the rename.

#include <filesystem>
#include <functional>

namespace vorn::os {

enum class RenameRefusal {
  None,            // the volume does what it is asked
  Flagged,         // a rename with flags fails with EINVAL
  FlaggedAndLink,  // that, and a hard link fails with EPERM
};

// From now on in this process every `rename_no_replace` meets `refusal`; None restores the normal calls.
void refuse_renames_for_tests(RenameRefusal refusal);

// From now on in this process every `rename_no_replace` first calls `hook` with its two paths, on the thread that
// renames; an empty hook restores the normal calls. The hook may itself rename.
using RenameHook = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
void before_renames_for_tests(RenameHook hook);

}  // namespace vorn::os
