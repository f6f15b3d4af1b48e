/*
 * Turns a folder path into a hashed file name, and writes, reads back and thins out the JSON
 * records stored under such names. Saving goes from record to text to partial file to rename, and
 * prunes only once the new record is in place. Loading finds the file by the same name, then
 * checks the record's own folder, build and stems key. The files on disk are the only state shared
 * between calls.
 */
#include "core/cutdown/screen_memory.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/blake3.hpp"
#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/structure_cache.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::cutdown {

namespace fs = std::filesystem;

namespace memory_detail {

json::Status AnyValueCodec::read(json::TextReader& r, nlohmann::json& out) {
  // A parse error is passed on before `out` is touched, so a failed read leaves the old value
  // there.
  auto tree = r.parse_tree<nlohmann::json>();
  if (!tree) return std::unexpected(std::move(tree.error()));
  out = std::move(*tree);
  return {};
}

void AnyValueCodec::write(json::Writer& w, const nlohmann::json& value) { w.tree(value); }

}  // namespace memory_detail

namespace {

// Hex digits carry four bits each, so 32 of them keep 128 bits of the digest.
constexpr std::size_t kNameDigits = 32;

// The names of a path after one another, without the empty name a trailing separator leaves: "/a//b/" and
// "/a/b" name the same folder, "/a/B" another.
bool same_folder(const fs::path& a, const fs::path& b) {
  const auto names = [](const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& name : path) {
      if (!name.empty()) out.push_back(name);
    }
    return out;
  };
  return names(a) == names(b);
}

struct Dated {
  fs::file_time_type written;
  fs::path path;
};

}  // namespace

std::string folder_stems_key(const fs::path& folder) {
  return structure::stems_key(structure::collect_track_stems(folder).stems, structure::kCutdownStemsKeyKind);
}

fs::path cutdown_memory_path(const fs::path& screens, const fs::path& folder) {
  Blake3Hasher hasher;
  hasher.update(path_text(folder));
  return screens / (blake3_hex(hasher.finalize()).substr(0, kNameDigits) + ".json");
}

Result<void> save_cutdown_memory(const fs::path& screens, const fs::path& folder, std::string_view stems_key,
                                 const std::optional<nlohmann::json>& state) {
  const fs::path target = cutdown_memory_path(screens, folder);
  if (!state) return os::remove_entry(target);

  // The values are matched to `Kept` by position, so their order must follow the order of its
  // fields.
  const Kept kept{kKeptFormat,
                  std::string(structure::build_text()),
                  path_text(folder),
                  std::string(stems_key),
                  static_cast<std::uint64_t>(now_unix_secs()),
                  *state};
  auto text = json::write_compact(kept);
  if (!text) return std::unexpected(message_error(text.error().text()));
  // Loading reads with the same limit, so a record that passes here is not too long to be read
  // back; exactly 8,388,608 bytes still passes.
  if (text->size() > kMaxKeptBytes) {
    return std::unexpected(
        message_error("The Cutdowns screen is too large to remember: it will be found again next time."));
  }
  VORN_TRY(os::make_folders(screens));
  fs::path partial = target;
  // The added suffix becomes the extension, which keeps a leftover partial file out of the pruning
  // count.
  partial += ".vorn-partial";
  VORN_TRY(os::write_whole_file(partial, *text));
  if (auto renamed = os::rename_replacing(partial, target); !renamed) {
    ignore_failure(os::remove_entry(partial), "a partial file never shadows the memory file it was meant for");
    return renamed;
  }
  prune_cutdown_memory(screens);
  return {};
}

std::optional<RememberedScreen> load_cutdown_memory(const fs::path& screens, const fs::path& folder) {
  const auto text = os::read_whole_file(cutdown_memory_path(screens, folder), kMaxKeptBytes);
  if (!text) return std::nullopt;
  auto kept = json::read_text<Kept>(*text);
  // An older format number is let through and only a newer one refused. The folder comparison
  // catches a file whose shortened digest matches but which belongs to another folder.
  if (!kept || kept->format > kKeptFormat || !same_folder(fs::path(kept->folder), folder)) return std::nullopt;
  RememberedScreen out{std::move(kept->state), std::nullopt};
  // The build is asked first: a new build makes the state stale whatever the stems say, and costs no listing.
  if (kept->build != structure::build_text()) {
    out.stale = std::string(kStaleBuild);
  } else if (folder_stems_key(folder) != kept->stems_key) {
    out.stale = std::string(kStaleStems);
  }
  return out;
}

void prune_cutdown_memory(const fs::path& screens) {
  std::error_code ec;
  fs::directory_iterator entries(screens, ec);
  if (ec) return;
  std::vector<Dated> files;
  for (const auto& entry : entries) {
    const fs::path& path = entry.path();
    // A name that is only a dot and "json" has no extension; capitals are another extension.
    if (path.extension() != ".json") continue;
    // Errors are held per entry, so a file that can't be queried is skipped and the rest still
    // count.
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
    const auto written = entry.last_write_time(entry_ec);
    if (entry_ec) continue;
    files.push_back({written, path});
  }
  if (files.size() <= kMaxRemembered) return;
  std::ranges::sort(files, [](const Dated& a, const Dated& b) {
    // Oldest come first; the path settles equal times, so the order doesn't depend on how the
    // directory was listed.
    return a.written != b.written ? a.written < b.written : a.path < b.path;
  });
  // Adding to `i` rather than subtracting from the size avoids unsigned wraparound. With 203
  // files, indices 0, 1 and 2 are deleted and 200 files stay.
  for (std::size_t i = 0; i + kMaxRemembered < files.size(); ++i) {
    ignore_failure(os::remove_entry(files[i].path), "a file left over is deleted by a later save");
  }
}

}  // namespace vorn::cutdown
