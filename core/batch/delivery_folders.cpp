#include "core/batch/delivery_folders.hpp"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/documents/write_place.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoName = "Delivery";

bool is_control(char32_t cp) { return cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f); }

bool is_forbidden_in_file_names(char32_t cp) {
  switch (cp) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|': return true;
    default: return false;
  }
}

std::string_view trim_dots(std::string_view text) {
  const auto first = text.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('.') - first + 1);
}

// The first `count` characters of valid UTF-8 text.
// What stands at one entry of the parent, looked at without following a link.
enum class EntryRole { Passed, Candidate, Loose };

EntryRole role_of(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto type = entry.symlink_status(ec).type();
  // An entry whose facts can't be read is still something the parent holds.
  if (ec) return EntryRole::Loose;
  // A link is neither a delivery nor a loose file: a batch follows no link out of the folders it was given.
  if (type == fs::file_type::symlink) return EntryRole::Passed;
  if (type == fs::file_type::directory) return EntryRole::Candidate;
  return EntryRole::Loose;
}

bool is_left_out(const fs::path& folder, const std::optional<fs::path>& leave_out) {
  return leave_out && (path_is_within(folder, *leave_out) || path_is_within(*leave_out, folder));
}

}  // namespace

Result<std::vector<fs::path>> list_delivery_folders(const fs::path& parent, const std::optional<fs::path>& leave_out) {
  std::error_code ec;
  const auto facts = fs::status(parent, ec);
  if (ec || !fs::is_directory(facts)) return std::unexpected(not_a_folder(parent));
  fs::directory_iterator it(parent, ec);
  if (ec) return std::unexpected(io_error_errno(parent, ec.value()));

  std::vector<fs::path> folders;
  bool loose_files = false;
  // An entry the listing can't get past ends the listing; what was found until then stands.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (name.starts_with('.')) continue;
    switch (role_of(*it)) {
      case EntryRole::Passed: break;
      case EntryRole::Loose: loose_files = true; break;
      case EntryRole::Candidate:
        if (name != kReportsFolderName && !is_left_out(it->path(), leave_out)) folders.push_back(it->path());
        break;
    }
  }
  std::stable_sort(folders.begin(), folders.end(), compare_delivery_folders);
  // A folder of files without subfolders is one delivery.
  if (folders.empty() && loose_files) folders.push_back(parent);
  return folders;
}

bool compare_delivery_folders(const fs::path& a, const fs::path& b) {
  return unicode_lower(folder_display_name(a)) < unicode_lower(folder_display_name(b));
}

bool path_is_within(const fs::path& a, const fs::path& b) { return lies_inside(a, b); }

std::string delivery_file_name(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t cp = next_code_point(name, pos);
    if (is_forbidden_in_file_names(cp)) {
      safe += '-';
    } else if (is_control(cp)) {
      safe += ' ';
    } else {
      append_utf8(safe, cp);
    }
  }
  const std::string_view trimmed = trim_unicode_space(trim_dots(trim_unicode_space(safe)));
  if (trimmed.empty()) return std::string(kNoName);
  // The cut isn't trimmed again: a space or a dot it leaves last stays.
  return name_within_bytes(first_characters(trimmed, kMaxDeliveryFileNameChars), kMaxDeliveryFileNameBytes);
}

Result<void> write_atomically(const fs::path& target, std::string_view bytes) {
  // A name of this write's own: two writers of one report at once never rename each other's half-written file.
  const fs::path staged = os::own_staged_file_path(target.parent_path(), target.filename().native());
  // Anything already at that name (a process of the same id and count killed long ago) goes first, a link as
  // itself: whatever one points to stays as it is, and the file is then made new, never opened through it.
  VORN_TRY(os::remove_entry(staged));
  VORN_TRY(os::write_new_file(staged, bytes));
  if (auto renamed = os::rename_replacing(staged, target); !renamed) {
    ignore_failure(os::remove_entry(staged), "the failure that matters is the one being answered");
    return std::unexpected(std::move(renamed.error()));
  }
  return {};
}

}  // namespace vorn::delivery
