/*
 * Writes the folder, and the zip beside it, that carry a delivery spec to the people who deliver
 * against it. write_spec_package cleans the spec's name, fills a partial folder with the three
 * files, renames it to a free package name and only then zips it. Until the rename a failure
 * removes the partial folder and returns the error; after it the package is returned whatever the
 * zip does. Names are checked as code points, then held to a byte limit. The steps share no state
 * beyond the paths and texts handed along.
 */
#include "core/stems/spec_package.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/share.hpp"
#include "core/spec/spec_sharing.hpp"
#include "core/spec/spec_text.hpp"
#include "core/spec/spec_write.hpp"
#include "core/stems/zip.hpp"

namespace vorn::stems {

namespace {

namespace fs = std::filesystem;

// Counted in code points, not bytes; spec_package_name applies the byte limit separately at its
// end.
constexpr std::size_t kMaxNameCharacters = 80;
constexpr std::u32string_view kNameInstead = U"Delivery spec";
constexpr std::string_view kSpecExtension = ".vornspec";
// Another run may take the chosen name while the folder is being written; the next free one is tried instead.
constexpr int kRenameTries = 50;

// Both slashes are in the set, so a spec's name can't turn into a path with folders of its own.
bool is_forbidden(char32_t c) { return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos; }

// Covers the control characters below the space, DEL, and the range 0x80 to 0x9F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_space_or_dot(char32_t c) { return c == U' ' || c == U'.'; }

char32_t ascii_upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices on Windows whatever follows them after a dot.
bool is_device_name(std::u32string_view name) {
  // Without a dot, find gives npos and the whole name is compared. "con.mix" is reduced to "CON"
  // and matches.
  std::u32string stem(name.substr(0, name.find(U'.')));
  for (auto& c : stem) c = ascii_upper(c);
  constexpr std::array<std::u32string_view, 4> kFixed = {U"CON", U"PRN", U"AUX", U"NUL"};
  for (const auto fixed : kFixed) {
    if (stem == fixed) return true;
  }
  // The stem must be exactly four characters, so "COM1" is a device name but "COM" and "COM10"
  // aren't.
  const bool port = stem.size() == 4 && (stem.starts_with(U"COM") || stem.starts_with(U"LPT"));
  return port && stem[3] >= U'0' && stem[3] <= U'9';
}

// A name of nothing but spaces and dots comes back empty: the second loop stops at `begin`, so the
// length can't go below zero.
std::u32string without_ends(std::u32string name) {
  std::size_t begin = 0;
  while (begin < name.size() && is_space_or_dot(name[begin])) ++begin;
  std::size_t end = name.size();
  while (end > begin && is_space_or_dot(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as taken. A status that can't be read counts as free: the numbering loop then ends, and the
// error shows up when the folder is made or renamed.
bool taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// "NAME (revision N) for senders", numbered from 2 while that folder or its zip is there.
std::string free_package_name(const fs::path& folder, std::string_view base) {
  std::string name(base);
  // A leftover zip blocks a name just as a folder does, since the new zip goes beside the folder.
  // If "X" and "X 2.zip" exist, the answer is "X 3".
  for (std::uint64_t n = 2; taken(folder / name) || taken(folder / (name + ".zip")); ++n) {
    name = fmt::format("{} {}", base, n);
  }
  return name;
}

// The error is dropped on purpose: this runs before a fresh start or while another error is being
// returned, and that one is the one to report.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

struct PackageFiles {
  std::string spec_file;  // "NAME.vornspec"
  std::string message;
};

// The three files, written into the partial folder in the order the package lists them.
Result<void> write_files(const delivery::DeliverySpec& spec, const fs::path& work, const PackageFiles& files) {
  // The first failure returns at once and leaves the files written so far; write_spec_package
  // removes the folder.
  VORN_TRY(delivery::save_spec(work / files.spec_file, spec));
  VORN_TRY(os::write_whole_file(work / kSpecReadMeName, spec_read_me_text(spec, files.spec_file)));
  VORN_TRY(os::write_whole_file(work / kSpecMessageName, files.message));
  return {};
}

// Renames the finished folder to the first free package name, trying the next while another takes it first.
Result<fs::path> put_in_place(const fs::path& work, const fs::path& folder, std::string_view base) {
  // The name is looked up afresh on each attempt, and the rename refuses to replace, so a folder
  // that appears between the two is never overwritten.
  for (int attempt = 0;; ++attempt) {
    const fs::path target = folder / free_package_name(folder, base);
    auto renamed = os::rename_no_replace(work, target);
    if (renamed) return target;
    const auto* io = renamed.error().as<error::Io>();
    const bool lost_the_name = io != nullptr && io->io.kind == IoKind::AlreadyExists;
    // Only a name lost to someone else is worth another try; any other error would come back each
    // time. The 50th loss returns its error too, which bounds the loop.
    if (!lost_the_name || attempt + 1 == kRenameTries) return std::unexpected(renamed.error());
  }
}

}  // namespace

std::string spec_package_name(std::string_view spec_name) {
  std::u32string name;
  for (std::size_t at = 0; at < spec_name.size();) {
    const char32_t c = next_code_point(spec_name, at);
    // One character replaces one, so "A/B: Mix" becomes "A-B- Mix".
    name.push_back(is_forbidden(c) ? U'-' : is_control(c) ? U' ' : c);
  }
  name = without_ends(std::move(name));
  // The cut can leave a space or dot at the new end, so the ends are trimmed a second time.
  if (name.size() > kMaxNameCharacters) name = without_ends(name.substr(0, kMaxNameCharacters));
  if (name.empty()) name = kNameInstead;
  // Comes after the trimming and the cut, which could themselves leave a device name. The "_" goes
  // before the first dot, where it changes the stem: "CON.mix" becomes "CON_.mix". With no dot,
  // min turns npos into the end: "CON_".
  if (is_device_name(name)) name.insert(std::min(name.find(U'.'), name.size()), 1, U'_');
  std::string out;
  for (const char32_t c : name) append_utf8(out, c);
  // Eighty characters of a script written in three or four bytes each would leave the package folder's and its
  // zip's names longer than a name may be.
  constexpr std::string_view kLongestEnding = " (revision 4294967295) for senders 99.zip";
  // The ending takes 41 bytes, room for the largest 32-bit revision and a two-digit number. The
  // shorter ".vornspec" fits in the same space.
  return name_within_bytes(out, kNameByteLimit - kLongestEnding.size());
}

std::string spec_read_me_text(const delivery::DeliverySpec& spec, std::string_view spec_file_name) {
  // Brings its own comma, so the brackets read "(revision 3, id abc)" with an id and "(revision
  // 3)" without one.
  const std::string id = spec.id.empty() ? std::string() : fmt::format(", id {}", spec.id);
  const std::string author = spec.author.empty() ? std::string("us") : spec.author;
  std::string text = "Read me first\n\n";
  text +=
      fmt::format("This is the delivery spec \"{}\" (revision {}{}), from {}.\n", spec.name, spec.revision, id, author);
  text +=
      "Please check your delivery against it with Vorn Audio before you send it: the message in this folder "
      "says how.\n\n";
  auto rules = delivery::spec_rules_text(spec);
  // Both kinds of rule are joined before the test for none, so a spec with only book or tag rules
  // isn't described as having no rules.
  for (auto& line : delivery::spec_book_and_tag_rules_text(spec)) rules.push_back(std::move(line));
  if (rules.empty()) {
    text += "This spec sets no rules on the files.\n";
  } else {
    text += "What the delivery has to meet:\n";
    for (const auto& rule : rules) text += fmt::format("- {}\n", rule);
  }
  if (!spec.notes.empty()) text += fmt::format("\nNotes:\n{}\n", spec.notes);
  if (spec.origin) text += fmt::format("\nWhere this spec comes from: {}\n", delivery::spec_origin_text(*spec.origin));
  text += "\nIn this folder:\n";
  text += fmt::format("- {}: the spec. Open it with Vorn Audio to check your delivery against it.\n", spec_file_name);
  text += fmt::format("- {}: this file.\n", kSpecReadMeName);
  text += fmt::format("- {}: the message to send with your delivery's receipt, step by step.\n", kSpecMessageName);
  return text;
}

Result<SpecPackage> write_spec_package(const delivery::DeliverySpec& spec, const fs::path& folder,
                                       std::string_view download_page) {
  std::error_code ec;
  // Refuses a missing path, a plain file and a link to a folder alike, before anything is written.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return std::unexpected(not_a_folder(folder));

  const std::string name = spec_package_name(spec.name);
  const std::string base = fmt::format("{} (revision {}) for senders", name, spec.revision);
  const std::string spec_file = name + std::string(kSpecExtension);
  const PackageFiles files{.spec_file = spec_file,
                           .message = delivery::share_note_text(spec, spec_file) +
                                      fmt::format("\nDon't have Vorn Audio yet? Download it from {}\n", download_page)};

  const fs::path work = os::partial_path_for(folder, free_package_name(folder, base));
  // Clears whatever stands at the partial path, because create_directory answers false for a
  // folder that is already there.
  remove_quietly(work);
  if (!fs::create_directory(work, ec) || ec) {
    // create_directory can return false with no error set when the folder exists. The code would
    // then be 0, which means success, so file_exists is given instead.
    const int code = ec ? ec.value() : static_cast<int>(std::errc::file_exists);
    return std::unexpected(io_error_errno(work, code));
  }
  if (auto written = write_files(spec, work, files); !written) {
    remove_quietly(work);
    return std::unexpected(written.error());
  }
  // The free name is chosen again here, so the final folder may carry another number than the one
  // `work` was named from.
  auto placed = put_in_place(work, folder, base);
  if (!placed) {
    remove_quietly(work);
    return std::unexpected(placed.error());
  }

  // The paths are built only after the rename, from the folder's final place; paths under `work`
  // no longer exist by now.
  SpecPackage package;
  package.folder = std::move(*placed);
  package.files = {package.folder / files.spec_file, package.folder / kSpecReadMeName,
                   package.folder / kSpecMessageName};
  package.message = files.message;
  const std::vector<fs::path> inside = {files.spec_file, fs::path(kSpecReadMeName), fs::path(kSpecMessageName)};
  // The zip call takes a stop flag, but a package can't be stopped by its caller, so this one
  // stays false.
  const std::atomic<bool> never_stopped{false};
  // The folder is in place by now: a zip that fails doesn't hide it, or the next try would make "… 2" beside it.
  auto zip = session::zip_folder(package.folder, {}, inside, never_stopped, nullptr);
  if (zip) {
    package.zip = std::move(*zip);
  } else {
    package.notes.push_back(zip_not_made_note(zip.error()));
  }
  return package;
}

}  // namespace vorn::stems
