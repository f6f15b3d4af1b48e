#pragma once

// A test hook in `rename_no_replace`: network file systems (NFS, CephFS) and many FUSE mounts refuse a rename
// that carries flags, and some of them hard links too. No test can count on such a mount, so a test tells this
// layer to behave as if it stood on one.

namespace vorn::os {

enum class RenameRefusal {
  None,            // the volume does what it is asked
  Flagged,         // a rename with flags fails with EINVAL
  FlaggedAndLink,  // that, and a hard link fails with EPERM
};

// From now on in this process every `rename_no_replace` meets `refusal`; None restores the normal calls.
void refuse_renames_for_tests(RenameRefusal refusal);

}  // namespace vorn::os
