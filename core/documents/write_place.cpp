/*
 * Decides whether a chosen output folder falls inside the delivery by comparing resolved paths,
 * and turns a yes into the error its caller gets.
 */
#include "core/documents/write_place.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"

namespace vorn::delivery {

namespace {

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // Resolves links in the part that exists and keeps the rest, so a folder not yet created can be
  // judged too.
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return canonical;
}

// The parts of a path without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> parts(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace

bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& root) {
  auto folder_parts = parts(resolved(folder));
  auto root_parts = parts(resolved(root));
  // Also keeps `std::equal` from reading past the end of the shorter path.
  if (root_parts.size() > folder_parts.size()) return false;
  // Whole parts are compared, so "/jobs/mix2" isn't inside "/jobs/mix", while the root itself
  // counts as inside.
  return std::equal(root_parts.begin(), root_parts.end(), folder_parts.begin());
}

Result<void> refuse_inside_delivery(const std::filesystem::path& folder, const std::filesystem::path& root) {
  if (lies_inside(folder, root)) {
    return std::unexpected(message_error("Choose a folder outside the delivery: Vorn never writes into it."));
  }
  return {};
}

}  // namespace vorn::delivery
