#include "app/store/favourites.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/store/projects.hpp"
#include "app/store/store_file.hpp"
#include "core/base/blake3.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/disk.hpp"
#include "core/os/file_lock.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

// Far above any real list; a bigger file is not one of ours.
constexpr std::uint64_t kStoreLimitBytes = 64ULL * 1024 * 1024;
constexpr std::size_t kCollectionIdDigits = 12;
constexpr std::string_view kNoSounds = "A collection needs at least one sound.";

// The favourites store has a second writer besides the commands: the refresh after files were moved in place,
// which runs on a worker thread. Each read-change-write of the store holds this lock, so neither can undo the
// other's change.
std::mutex& favourites_lock() {
  static std::mutex lock;
  return lock;
}

// The window and serve mode are two programs that may change one store at once: each read-change-write also holds
// the lock file beside the store ("favourites.json.lock"), so neither replaces the store with a list that misses
// what the other just wrote.
Result<os::FileLock> store_lock(const fs::path& path) {
  if (path.has_parent_path()) VORN_TRY(os::make_folders(path.parent_path()));
  fs::path lock = path;
  lock += ".lock";
  return os::FileLock::take(lock);
}

template <class Item>
struct LoadedStore {
  std::vector<Item> items;
  bool damaged = false;  // a file is there but doesn't read as a store of ours
  // The file is there but couldn't be read just now (too many open files, a disk error): it may well be whole, so
  // nothing may replace it or set it aside.
  std::optional<CoreError> unreadable;
  // A store of a later format, from a newer version of Vorn: whole for that version, so never replaced or set aside.
  bool newer = false;
};

template <class Item>
LoadedStore<Item> load_store(const fs::path& path) {
  auto text = os::read_whole_file(path, kStoreLimitBytes);
  if (!text) {
    const auto* io = text.error().template as<error::Io>();
    if (io && io->io.kind == IoKind::NotFound) return {};
    return {{}, false, text.error()};
  }
  auto store = json::read_text<SoundStore<Item>>(*text);
  if (!store || store->version != kSoundStoreVersion) {
    LoadedStore<Item> loaded{{}, !newer_record_version(*text, kSoundStoreVersion), std::nullopt};
    loaded.newer = !loaded.damaged;
    return loaded;
  }
  return {std::move(store->items), false, std::nullopt};
}

// "Your favourites were saved by a newer version of Vorn (PATH). Update Vorn to change them."
std::optional<std::string> newer_store(const fs::path& path, std::string_view what) {
  auto text = os::read_whole_file(path, kStoreLimitBytes);
  if (!text || !newer_record_version(*text, kSoundStoreVersion)) return std::nullopt;
  return fmt::format("Your {} were saved by a newer version of Vorn ({}). Update Vorn to change them.", what,
                     path_text(path));
}

template <class Item>
Result<void> write_store(const fs::path& path, std::span<const Item> items) {
  const SoundStore<Item> store{kSoundStoreVersion, {items.begin(), items.end()}};
  auto text = json::write_indented(store);
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  *text += '\n';
  // A store its reader would refuse would lose every item at the next read: the change is refused instead, and the
  // store on disk stays as it was.
  if (text->size() > kStoreLimitBytes) {
    return std::unexpected(message_error(
        fmt::format("the list would grow past {}, more than Vorn reads back, so it was left as it was. Remove some "
                    "first.",
                    format_size(kStoreLimitBytes))));
  }
  return replace_store_file(path, *text);
}

std::string collection_id(std::int64_t now_unix, std::string_view name) {
  const auto precise = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(precise).count();
  Blake3Hasher hasher;
  hasher.update(fmt::format("{}:{}:{}", now_unix, name, nanos));
  return blake3_hex(hasher.finalize()).substr(0, kCollectionIdDigits);
}

// The first of each group of same sounds, in the given order, then at most the first 16.
std::vector<CollectionSound> distinct_sounds(std::span<const CollectionSound> sounds) {
  std::vector<CollectionSound> kept;
  for (const auto& sound : sounds) {
    if (kept.size() == kCollectionSoundsKept) break;
    const bool seen = std::ranges::any_of(kept, [&](const CollectionSound& other) {
      return same_sound(sound.abs_path, sound.audio_hash, other.abs_path, other.audio_hash);
    });
    if (!seen) kept.push_back(sound);
  }
  return kept;
}

}  // namespace

bool same_sound(std::string_view abs_path_a, const std::optional<std::string>& audio_hash_a,
                std::string_view abs_path_b, const std::optional<std::string>& audio_hash_b) {
  if (abs_path_a == abs_path_b) return true;
  return audio_hash_a && audio_hash_b && *audio_hash_a == *audio_hash_b;
}

// ---- favourites ------------------------------------------------------------------------------------------------

std::optional<std::string> newer_favourites(const fs::path& path) { return newer_store(path, "favourites"); }

std::vector<Favourite> read_favourites(const fs::path& path) { return load_store<Favourite>(path).items; }

Result<void> write_favourites(const fs::path& path, std::span<const Favourite> favourites) {
  return write_store(path, favourites);
}

Result<std::vector<Favourite>> set_favourite(const fs::path& path, const LibraryEntry& entry, bool on,
                                             std::int64_t added_unix) {
  const std::lock_guard hold(favourites_lock());
  const auto locked = VORN_TRY(store_lock(path));
  auto loaded = load_store<Favourite>(path);
  // Writing over a store that doesn't read would throw away every favourite in it without a word.
  if (loaded.unreadable) return std::unexpected(*loaded.unreadable);
  if (loaded.newer) return std::unexpected(message_error(*newer_store(path, "favourites")));
  // An empty file holds nothing to lose: what a crash leaves when the system went down before the last save reached
  // the disk. It is simply written over.
  std::error_code ec;
  if (loaded.damaged && !(fs::file_size(path, ec) == 0 && !ec)) {
    return std::unexpected(message_error(
        fmt::format("the favourites file {} can't be read, so Vorn left it as it is rather than replace it. Move it "
                    "elsewhere to start a new list, or put back a copy that reads.",
                    path_text(path))));
  }
  auto& favourites = loaded.items;
  std::erase_if(favourites, [&](const Favourite& stored) {
    return same_sound(stored.abs_path, stored.audio_hash, entry.abs_path, entry.audio_hash);
  });
  if (on) favourites.insert(favourites.begin(), Favourite{entry, added_unix});
  VORN_TRY(write_store<Favourite>(path, favourites));
  return std::move(favourites);
}

std::vector<Favourite> list_favourites(std::span<const Favourite> favourites, std::span<const LibraryEntry> index) {
  std::vector<Favourite> out;
  out.reserve(favourites.size());
  for (const Favourite& favourite : favourites) {
    Favourite copy = favourite;
    const auto fresher = std::ranges::find_if(index, [&](const LibraryEntry& entry) {
      return same_sound(entry.abs_path, entry.audio_hash, favourite.abs_path, favourite.audio_hash);
    });
    if (fresher != index.end()) {
      static_cast<LibraryEntry&>(copy) = *fresher;
    } else {
      std::error_code ec;
      copy.exists = fs::is_regular_file(fs::path(favourite.abs_path), ec);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

namespace {

// Where the file at `abs_path` went: the `to` of the first move whose `from` below `root` names it (compared name by
// name); none when it didn't move.
const std::string* moved_to(const fs::path& root, std::span<const RelativeMove> moves, const std::string& abs_path) {
  const auto move = std::ranges::find_if(
      moves, [&](const RelativeMove& candidate) { return same_path((root / candidate.first).native(), abs_path); });
  return move == moves.end() ? nullptr : &move->second;
}

std::string last_name(const std::string& rel_path) {
  const std::size_t slash = rel_path.rfind('/');
  return slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
}

}  // namespace

Result<void> remap_favourites(const fs::path& path, const fs::path& root, std::span<const RelativeMove> moves) {
  const std::lock_guard hold(favourites_lock());
  const auto locked = VORN_TRY(store_lock(path));
  auto loaded = load_store<Favourite>(path);
  bool changed = false;
  for (Favourite& favourite : loaded.items) {
    const std::string* to = moved_to(root, moves, favourite.abs_path);
    if (to == nullptr) continue;
    favourite.abs_path = (root / *to).native();
    favourite.rel_path = *to;
    favourite.file_name = last_name(*to);
    changed = true;
  }
  if (!changed) return {};
  return write_store<Favourite>(path, loaded.items);
}

// ---- collections -----------------------------------------------------------------------------------------------

std::optional<std::string> newer_collections(const fs::path& path) { return newer_store(path, "collections"); }

std::vector<Collection> read_collections(const fs::path& path) { return load_store<Collection>(path).items; }

Result<void> write_collections(const fs::path& path, std::span<const Collection> collections) {
  return write_store(path, collections);
}

Result<void> set_aside_damaged_collections(const fs::path& path) {
  const auto loaded = load_store<Collection>(path);
  if (loaded.unreadable) return std::unexpected(*loaded.unreadable);
  if (loaded.newer) return std::unexpected(message_error(*newer_store(path, "collections")));
  if (!loaded.damaged) return {};
  return set_aside_damaged_store(path, "there are too many set-aside copies of the collections file");
}

Result<void> remap_collections(const fs::path& path, const fs::path& root, std::span<const RelativeMove> moves) {
  const auto locked = VORN_TRY(store_lock(path));
  auto loaded = load_store<Collection>(path);
  if (loaded.unreadable) return std::unexpected(*loaded.unreadable);
  bool changed = false;
  for (Collection& collection : loaded.items) {
    for (CollectionSound& sound : collection.sounds) {
      const std::string* to = moved_to(root, moves, sound.abs_path);
      if (to == nullptr) continue;
      sound.abs_path = (root / *to).native();
      sound.file_name = last_name(*to);
      changed = true;
    }
  }
  if (!changed) return {};
  return write_store<Collection>(path, loaded.items);
}

Result<std::vector<Collection>> save_collection(const fs::path& path, const std::optional<std::string>& id,
                                                std::string_view name, std::span<const CollectionSound> sounds,
                                                std::int64_t now_unix) {
  const auto locked = VORN_TRY(store_lock(path));
  VORN_TRY(set_aside_damaged_collections(path));
  auto collections = read_collections(path);
  auto kept = distinct_sounds(sounds);
  if (kept.empty()) return std::unexpected(message_error(std::string(kNoSounds)));

  std::string final_name = first_characters(lexicon::trim_white_space(name), kCollectionNameLimit);
  if (final_name.empty()) final_name = fmt::format("Collection {}", collections.size() + 1);

  Collection saved;
  const auto stored = id ? std::ranges::find(collections, *id, &Collection::id) : collections.end();
  if (stored != collections.end()) {
    saved = std::move(*stored);
    collections.erase(stored);
  } else {
    saved.id = collection_id(now_unix, final_name);
    saved.created_unix = now_unix;
  }
  saved.name = std::move(final_name);
  saved.sounds = std::move(kept);
  saved.updated_unix = now_unix;
  collections.insert(collections.begin(), std::move(saved));
  std::ranges::stable_sort(collections, std::ranges::greater{}, &Collection::updated_unix);

  VORN_TRY(write_collections(path, collections));
  return collections;
}

Result<std::vector<Collection>> remove_collection(const fs::path& path, std::string_view id) {
  const auto locked = VORN_TRY(store_lock(path));
  VORN_TRY(set_aside_damaged_collections(path));
  auto collections = read_collections(path);
  std::erase_if(collections, [&](const Collection& collection) { return collection.id == id; });
  VORN_TRY(write_collections(path, collections));
  return collections;
}

}  // namespace vorn::app

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::app::LibraryEntry);
