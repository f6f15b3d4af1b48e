#pragma once

// The `.vornprofile` file: reading one into a `StudioProfile` (or one sentence for the user), and writing one
// after the clean-up that saving does.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/profiles/profile.hpp"

namespace vorn::profiles {

// Reads the profile file at `path`: a file that can't be examined or read is the I/O error with its path; one over
// 4 MiB is "That file is too big to be a studio profile." and isn't read; otherwise `parse_studio_profile`.
Result<StudioProfile> read_studio_profile(const std::filesystem::path& path);

// The profile the bytes of a whole file hold, or one of the sentences "This isn't a Vorn studio profile (the file
// isn't valid JSON).", "This isn't a Vorn studio profile.", "This profile was made by a newer version of Vorn.
// Update Vorn to open it.", "This profile holds the delivery spec "NAME" made by a newer version of Vorn. Update
// Vorn to open it." and "This studio profile is damaged or incomplete: REASON.", the reason for a file that stops
// part-way through being "the file ends part-way through. Copy it again".
Result<StudioProfile> parse_studio_profile(std::string_view bytes);

// What saving changes: the format number becomes 1, the style loses the entries that only repeat the built-in
// names and colours, the name and the name prefix are trimmed, and a branding that holds nothing is removed.
StudioProfile normalise_profile(StudioProfile profile);

// The file text: every key in its order, two spaces a level, no line end after the closing brace.
Result<std::string> studio_profile_json(const StudioProfile& profile);

// Writes the profile as it stands to `target` through "NAME.vornprofile.partial" beside it, forced to the disk
// and renamed over the target, so a reader sees the old file or the whole new one. Failures name the file. A
// profile whose file would be over 4 MiB, too big to open again, is refused before anything is written.
Result<void> write_studio_profile(const std::filesystem::path& target, const StudioProfile& profile);

// `path` ending in ".vornprofile" (exact case): a name that ends so in any case keeps it with its case set right,
// and every other name has it added, dots and all ("Mix v1.5" becomes "Mix v1.5.vornprofile").
std::filesystem::path with_profile_extension(const std::filesystem::path& path);

}  // namespace vorn::profiles
