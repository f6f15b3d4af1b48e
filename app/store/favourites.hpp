#pragma once

// The user's favourite sounds and named collections of sounds, each kept as one pretty-printed JSON store in the
// roaming data folder ({"version": 1, "items": [...]}): `favourites.json` newest first, `collections.json` most
// recently updated first. Both are replaced whole through a `.tmp` twin, so a failed write keeps the old store.
//
// Two sounds are the same sound when their full paths are equal, or when both have an audio hash and the hashes
// are equal; favourites and collections use that one rule.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::app {

inline constexpr std::uint32_t kSoundStoreVersion = 1;
inline constexpr std::size_t kCollectionSoundsKept = 16;
inline constexpr std::size_t kCollectionNameLimit = 80;  // characters

// One sound as the library knows it; also the body of a favourite. Texts the page doesn't know are none.
struct LibraryEntry {
  std::string id;
  std::string root;
  std::optional<std::string> track_name;
  std::string rel_path;
  std::string abs_path;
  std::string file_name;
  std::string group;
  std::optional<std::string> instrument;
  std::string confidence;
  std::optional<double> tempo_bpm;
  std::optional<std::string> key;  // "<tonic> <mode>"
  std::optional<double> duration_secs;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> modified_unix;
  std::optional<std::string> audio_hash;
  bool exists = false;
  std::string look;  // the sound's short descriptor in hex; empty when not measured

  bool operator==(const LibraryEntry&) const = default;
};

struct Favourite : LibraryEntry {
  std::int64_t added_unix = 0;  // seconds since 1970, when it was starred

  bool operator==(const Favourite&) const = default;
};

enum class SoundPart : std::uint8_t { Reference, Added };

// One layer of a collection.
struct CollectionSound {
  std::string abs_path;
  std::optional<std::string> audio_hash;
  std::string file_name;
  SoundPart part = SoundPart::Added;
  bool off = false;  // the layer is switched off

  bool operator==(const CollectionSound&) const = default;
};

// A saved stack of layers played together.
struct Collection {
  std::string id;  // 12 lower-case hex digits for collections made here
  std::string name;
  std::vector<CollectionSound> sounds;
  std::int64_t created_unix = 0;
  std::int64_t updated_unix = 0;

  bool operator==(const Collection&) const = default;
};

// Both kinds of store file.
template <class Item>
struct SoundStore {
  std::uint32_t version = kSoundStoreVersion;
  std::vector<Item> items;
};

// A value where null reads as the type's empty value (no text, false); written as it is.
template <class T>
struct NullAsEmptyCodec {
  static json::Status read(json::TextReader& r, T& out) {
    std::optional<T> value;
    if (auto ok = json::Codec<std::optional<T>>::read(r, value); !ok) return ok;
    out = std::move(value).value_or(T{});
    return {};
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, T& out) {
    std::optional<T> value;
    if (auto ok = json::Codec<std::optional<T>>::read(v, source, value); !ok) return ok;
    out = std::move(value).value_or(T{});
    return {};
  }
  static void write(json::Writer& w, const T& value) { json::Codec<T>::write(w, value); }
};

// The keys of a library entry in their written order, as fields of `Owner` (the entry itself or a favourite).
// `id`, `root`, `relPath`, `absPath`, `fileName`, `group`, `confidence` and `sizeBytes` are required; the others
// may be absent or null.
template <class Owner, class... More>
auto library_entry_form(std::string_view name, More... more) {
  using E = LibraryEntry;
  const auto f = []<class M>(std::string_view key, M E::*member) { return json::field<Owner, M>(key, member); };
  return json::record<Owner>(
      name, f("id", &E::id), f("root", &E::root), f("trackName", &E::track_name), f("relPath", &E::rel_path),
      f("absPath", &E::abs_path), f("fileName", &E::file_name), f("group", &E::group), f("instrument", &E::instrument),
      f("confidence", &E::confidence), f("tempoBpm", &E::tempo_bpm), f("key", &E::key),
      f("durationSecs", &E::duration_secs), f("sampleRate", &E::sample_rate), f("channels", &E::channels),
      f("sizeBytes", &E::size_bytes), f("modifiedUnix", &E::modified_unix), f("audioHash", &E::audio_hash),
      f("exists", &E::exists).template with_codec<NullAsEmptyCodec<bool>>().or_default(),
      f("look", &E::look).template with_codec<NullAsEmptyCodec<std::string>>().or_default().left_out_when_empty(),
      std::move(more)...);
}

inline auto json_form(json::For<LibraryEntry>) { return library_entry_form<LibraryEntry>("LibraryEntry"); }

inline auto json_form(json::For<Favourite>) {
  return library_entry_form<Favourite>("Favourite", json::field("addedUnix", &Favourite::added_unix));
}

inline auto json_form(json::For<SoundPart>) {
  return json::enumeration(json::named(SoundPart::Reference, "reference"), json::named(SoundPart::Added, "added"));
}

inline auto json_form(json::For<CollectionSound>) {
  using S = CollectionSound;
  return json::record<S>("CollectionSound", json::field("absPath", &S::abs_path),
                         json::field("audioHash", &S::audio_hash), json::field("fileName", &S::file_name),
                         json::field("part", &S::part), json::field("off", &S::off).or_default());
}

inline auto json_form(json::For<Collection>) {
  using C = Collection;
  return json::record<C>("Collection", json::field("id", &C::id), json::field("name", &C::name),
                         json::field("sounds", &C::sounds), json::field("createdUnix", &C::created_unix),
                         json::field("updatedUnix", &C::updated_unix));
}

template <class Item>
auto json_form(json::For<SoundStore<Item>>) {
  using S = SoundStore<Item>;
  return json::record<S>("SoundStore", json::field("version", &S::version), json::field("items", &S::items));
}

// The same-sound rule.
bool same_sound(std::string_view abs_path_a, const std::optional<std::string>& audio_hash_a,
                std::string_view abs_path_b, const std::optional<std::string>& audio_hash_b);

// ---- favourites ------------------------------------------------------------------------------------------------

// The stored favourites in stored order; a missing, unreadable or damaged store gives an empty list.
std::vector<Favourite> read_favourites(const std::filesystem::path& path);

// The sentence for a favourites or collections store saved by a newer version of Vorn, whose lists this one can't
// read and never replaces or sets aside; none for any other store.
std::optional<std::string> newer_favourites(const std::filesystem::path& path);
std::optional<std::string> newer_collections(const std::filesystem::path& path);

// Replaces the store with `favourites`; the I/O error on failure, the old store then kept.
Result<void> write_favourites(const std::filesystem::path& path, std::span<const Favourite> favourites);

// Takes every stored favourite that is the same sound as `entry` out and, when `on`, puts `entry` first with
// `added_unix`; writes the store even when nothing changed and gives the list written. A store that is there but
// doesn't read is never replaced: the answer is then an error saying so, and the file stays for the user.
Result<std::vector<Favourite>> set_favourite(const std::filesystem::path& path, const LibraryEntry& entry, bool on,
                                             std::int64_t added_unix);

// A copy of each favourite: the entry of `index` that is the same sound replaces its entry fields (its
// `added_unix` kept); without one, `exists` tells whether a file (not a folder) is at its path now.
std::vector<Favourite> list_favourites(std::span<const Favourite> favourites, std::span<const LibraryEntry> index);

// Files of `root` moved in place: (`from`, `to`) relative paths with forward slashes.
using RelativeMove = std::pair<std::string, std::string>;

// Points each favourite whose path is `root` joined with a move's `from` (the first such move, compared name by
// name) at `to`: its path, relative path and file name. Rewrites the store only when a favourite changed.
Result<void> remap_favourites(const std::filesystem::path& path, const std::filesystem::path& root,
                              std::span<const RelativeMove> moves);

// ---- collections -----------------------------------------------------------------------------------------------

// The stored collections in stored order; a missing, unreadable or damaged store gives an empty list.
std::vector<Collection> read_collections(const std::filesystem::path& path);

Result<void> write_collections(const std::filesystem::path& path, std::span<const Collection> collections);

// Moves a store that is there but doesn't read as one to `collections.damaged.json` beside it ("damaged 2.json" and
// on when that is taken), so that its content survives the next write. A store that couldn't be read just now, or
// that can't be moved, is an error: nothing may then replace it.
Result<void> set_aside_damaged_collections(const std::filesystem::path& path);

// Points each sound of a collection whose path is `root` joined with a move's `from` (the first such move, compared
// name by name) at `to`: its path and file name. Rewrites the store only when a sound changed; a store that is there
// but doesn't read is left as it is (an error when it couldn't be read just now).
Result<void> remap_collections(const std::filesystem::path& path, const std::filesystem::path& root,
                               std::span<const RelativeMove> moves);

// Creates or updates one collection and gives the list written, newest change first. The sounds keep the first
// of each same sound and then at most 16; none left fails with "A collection needs at least one sound.". The
// name is trimmed and cut to 80 characters, or "Collection N" when blank. An `id` no stored collection has makes
// a new collection with an id of its own.
Result<std::vector<Collection>> save_collection(const std::filesystem::path& path, const std::optional<std::string>& id,
                                                std::string_view name, std::span<const CollectionSound> sounds,
                                                std::int64_t now_unix);

// Takes every collection with exactly `id` out and writes the list, even when nothing was taken out.
Result<std::vector<Collection>> remove_collection(const std::filesystem::path& path, std::string_view id);

}  // namespace vorn::app

VORN_JSON_EXTERN(read_tree, vorn::app::LibraryEntry);
