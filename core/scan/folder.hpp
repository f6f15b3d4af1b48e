#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/lexicon/labels.hpp"
#include "core/scan/asset.hpp"

namespace vorn::scan {

struct ScanOptions {
  std::vector<lexicon::UserTerm> terms;
  std::uint32_t max_depth = 32;  // the root's own entries are level 1
  std::uint32_t threads = 0;     // 0: chosen from the processor count
  bool sample_mode = false;
  bool include_dot_names = false;
  bool measure_audio = true;
  // Every folder is walked, those the program wrote included, and one past `max_depth` is reported as skipped
  // rather than passed over: for a caller that must account for every file below the root (a delivery check).
  bool walk_every_folder = false;
};

struct WalkedFile {
  std::filesystem::path abs_path;
  std::string rel_path;
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> modified_unix;
  std::optional<std::uint64_t> file_id;
};

// What a scan tells the page while it runs.
namespace scan_event {
struct Stage {
  std::string stage;  // "finding", "reading", "done"
};
struct Found {
  std::uint64_t count;
};
struct Skipped {
  std::string path;
  std::string reason;
};
struct AssetReady {
  const Asset* asset;  // valid for the duration of the call
};
struct Progress {
  std::uint64_t done;
  std::uint64_t total;
};
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Stage, scan_event::Found, scan_event::Skipped, scan_event::AssetReady,
                               scan_event::Progress>;

// Receives the scan's events; called from several worker threads, so it must serialise its own sends.
using ScanSink = std::function<void(const ScanEvent&)>;

struct WalkResult {
  std::vector<WalkedFile> files;  // in scan order
  std::map<std::uint64_t, std::uint64_t> size_counts;
  std::uint64_t skipped = 0;
  bool cancelled = false;
};

struct ScanCounters {
  std::atomic<std::uint64_t> reused{0};
  std::atomic<std::uint64_t> done{0};
};

bool is_skipped_folder_name(std::string_view name);
bool is_junk_file_name(std::string_view name);

// The part of `path` below `root` as text, components joined by "/" (the whole path when not below root).
std::string relative_components(const std::filesystem::path& root, const std::filesystem::path& path);

// Lists the files below the root in scan order. Only the root itself can fail the walk. A folder the program
// wrote (a session, a stems delivery, a sample library: one holding its record) is left out when it sits inside
// a source beside other things; the root, and a folder that is all the root holds (an unpacked session zip),
// are the source itself and are always walked. With `walk_every_folder`, no such folder is left out and a folder
// past `max_depth` is sent as Skipped and counted.
Result<WalkResult> walk_scan_folder(const std::filesystem::path& root, const ScanOptions& options,
                                    const std::atomic<bool>& cancel, const ScanSink& sink);

// The id of the file at `rel_path` below its root: a digest of the path, so that a file keeps it from scan to scan
// and a file at another place has another.
std::string asset_id_of(std::string_view rel_path);

// An asset from the name and facts alone.
Asset new_asset(const WalkedFile& file);

// One file to one asset; never fails: whatever goes wrong becomes an issue on the asset. A digest of the file's
// bytes the caller has just taken is used as it is rather than read again. Once `cancel` is raised the audio's
// reading stops at the next block, and the asset, which then tells only part of the file, is the caller's to drop.
Asset scan_file(const WalkedFile& file, const ScanOptions& options, bool want_file_hash,
                std::optional<std::string> hash_taken = std::nullopt, const std::atomic<bool>* cancel = nullptr);

// The first 32 hex digits of BLAKE3 over the file's bytes; none when it can't be read.
std::optional<std::string> short_file_hash(const std::filesystem::path& path);

// The file's label: the name's, unless the sound's own guess should overrule it (an unknown name, or a
// built-in word below high confidence that a high-confidence guess of another group contradicts). A name that
// says it is a mix or master is never overruled.
lexicon::Classification label_with_terms(std::string_view file_name,
                                         const std::optional<analysis::SoundFeatures>& features,
                                         std::span<const lexicon::UserTerm> terms);

// The worker pool of a folder scan: `threads`, or the processor count less one, kept within 2 to 4.
std::size_t folder_scan_threads(const ScanOptions& options);

// The walked files of one folder scan and what the workers share while they scan them.
struct ScanWork {
  std::span<const WalkedFile> files;
  const std::unordered_map<std::string, Asset>& previous;     // an earlier scan's records by relative path
  const std::map<std::uint64_t, std::uint64_t>& size_counts;  // files of each size, as the walk counted them
  const ScanOptions& options;
  const std::atomic<bool>& cancel;
  ScanCounters& counters;
  const ScanSink& sink;
};

// Scans the walked files on the pool; one asset per file in list order, none for files that a cancel
// reached first. Assets are sent as they finish.
std::vector<std::optional<Asset>> scan_folder_worker(const ScanWork& work);

}  // namespace vorn::scan
