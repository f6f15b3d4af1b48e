#pragma once

// The pieces batch checks and watch folders rest on: which subfolders of a parent are deliveries and in which
// order, whether one folder lies inside another, a delivery's name made safe for file names, and the one write of
// every file those runs produce, so that no half-written file ever stands under its final name.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

// The most characters (not bytes, so a cut never splits one) a delivery's name keeps in file names.
inline constexpr std::size_t kMaxDeliveryFileNameChars = 80;
// And the most bytes of UTF-8 they take, so that a report's ending and a staging name still fit the 255 bytes a
// file name may have when the name is written in a script of three or four bytes a character.
inline constexpr std::size_t kMaxDeliveryFileNameBytes = 160;

// The folder name that is never a delivery: where earlier versions kept their reports.
inline constexpr std::string_view kReportsFolderName = "Vorn reports";

// The delivery folders of `parent`: its subfolders, sorted by `compare_delivery_folders` (stably), passing over
// names that begin with ".", "Vorn reports" (letter case counting), links (a batch follows no link out of the
// folders it was given), and, when `leave_out` is given, every folder that is it, lies inside it or holds it. When
// there is no such subfolder but the parent holds other entries, the parent itself is the one delivery. Fails with
// `NotAFolder` for a parent that isn't a folder, or the I/O error of a listing that can't be started.
Result<std::vector<std::filesystem::path>> list_delivery_folders(
    const std::filesystem::path& parent, const std::optional<std::filesystem::path>& leave_out = std::nullopt);

// Whether `a` sorts before `b`: their display names after full Unicode lower-casing, compared byte by byte.
bool compare_delivery_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `a` is `b` or lies inside it, each resolved through the file system as far as it exists (links followed,
// what doesn't exist yet normalised as written), then compared part by part: "/Data/In" isn't inside "/Data/Inbox".
bool path_is_within(const std::filesystem::path& a, const std::filesystem::path& b);

// A delivery's name made safe for file names: `" * / : < > ? \ |` become "-", control characters spaces; white
// space, then dots, then white space trimmed from both ends; "Delivery" when nothing is left, else the first 80
// characters.
std::string delivery_file_name(std::string_view name);

// Writes `bytes` to ".{name}.vorn-partial" beside `target` (any leftover there removed first, never followed as a
// link), then renames it over `target`. A failed write names the temporary file, a failed rename the target, and
// takes the temporary file away; `target` is always either its old whole self or the new one.
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vorn::delivery
