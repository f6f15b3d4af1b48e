#include "core/fix/report_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/fix/records.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

// Whether `inside`'s components begin with all of `folder`'s and go on past them.
bool lies_below(const fs::path& folder, const fs::path& inside) {
  auto [folder_end, inside_at] = std::ranges::mismatch(folder, inside);
  return folder_end == folder.end() && inside_at != inside.end();
}

// True when `rel` names a regular file whose real place is below `root` (itself already made canonical). A name
// with a backslash or a drive's colon is a file of the delivery like any other; the planner leaves it out.
bool names_a_delivered_file(const fs::path& root, std::string_view rel) {
  if (!stays_inside(rel)) return false;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(root / fs::path(std::string(rel)), ec);
  if (ec || !lies_below(root, real)) return false;
  return fs::is_regular_file(real, ec);
}

CoreError not_in_delivery(std::string_view rel) {
  return message_error(fmt::format(
      "The check report names a file that isn't in the delivery ({}): check the delivery again, then make it pass.",
      rel));
}

}  // namespace

Result<void> check_report_paths(const delivery::DeliveryReport& report) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(report.root, ec);
  if (ec || !fs::is_directory(root, ec)) return std::unexpected(not_a_folder(report.root));

  const auto check = [&](std::string_view rel) -> Result<void> {
    if (!names_a_delivered_file(root, rel)) return std::unexpected(not_in_delivery(rel));
    return {};
  };
  for (const auto& file : report.files) VORN_TRY(check(file.rel_path));
  for (const auto& track : report.tracks) {
    for (const auto& stem : track.stems) VORN_TRY(check(stem));
    for (const auto& found : track.found) {
      for (const auto& file : found.files) VORN_TRY(check(file));
    }
  }
  for (const auto& stem : report.loose_stems) VORN_TRY(check(stem));
  return {};
}

}  // namespace vorn::fix
