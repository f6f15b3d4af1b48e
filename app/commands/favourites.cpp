#include "app/commands/favourites.hpp"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/favourites.hpp"
#include "app/store/store_file.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

std::unexpected<CoreError> failed(std::string_view lead, const CoreError& cause) {
  return std::unexpected(message_error(std::string(lead) + store_failure_reason(cause)));
}

// The page's copy of the entry (its `exists` and the rest as sent) is what gets stored.
BodyResult favourite_set(Call& call) {
  auto entry = VORN_TRY(arg<LibraryEntry>(call, "entry"));
  auto on = VORN_TRY(arg<bool>(call, "on"));
  auto file = VORN_TRY(favourites_path());
  // `favourites_list` opens the stored favourites to the page, so only a sound file the page may already reach can
  // be starred; otherwise a star would open any file (or, through a folder's name, a folder) on the disk.
  if (on) {
    std::error_code ec;
    const fs::path sound(entry.abs_path);
    if (!fs::is_regular_file(sound, ec) || !call.app->grants.allowed(sound)) {
      return std::unexpected(message_error(std::string(Grants::kNotGranted)));
    }
  }
  auto favourites = set_favourite(file, entry, on, now_unix_secs());
  if (!favourites) return failed("Couldn't save your favourites: ", favourites.error());
  return json_result(*favourites);
}

// Never rewrites the store. Each favourite's file (only the file) is opened to the page, so it can play it.
BodyResult favourites_list(Call& call) {
  auto file = VORN_TRY(favourites_path());
  if (auto newer = newer_favourites(file)) return std::unexpected(message_error(std::move(*newer)));
  const auto favourites = list_favourites(read_favourites(file), {});
  for (const Favourite& favourite : favourites) {
    const fs::path sound(favourite.abs_path);
    std::error_code ec;
    if (sound.is_absolute() && fs::is_regular_file(sound, ec)) call.app->grants.allow_file(sound);
  }
  return json_result(favourites);
}

BodyResult collections_list(Call&) {
  auto file = VORN_TRY(collections_path());
  if (auto newer = newer_collections(file)) return std::unexpected(message_error(std::move(*newer)));
  return json_result(read_collections(file));
}

BodyResult collection_save(Call& call) {
  auto id = VORN_TRY(arg<std::optional<std::string>>(call, "id"));
  auto name = VORN_TRY(arg<std::string>(call, "name"));
  auto sounds = VORN_TRY(arg<std::vector<CollectionSound>>(call, "sounds"));
  auto file = VORN_TRY(collections_path());
  auto collections = save_collection(file, id, name, sounds, now_unix_secs());
  if (!collections) return failed("Couldn't save the collection: ", collections.error());
  return json_result(*collections);
}

BodyResult collection_remove(Call& call) {
  auto id = VORN_TRY(arg<std::string>(call, "id"));
  auto file = VORN_TRY(collections_path());
  auto collections = remove_collection(file, id);
  if (!collections) return failed("Couldn't change your collections: ", collections.error());
  return json_result(*collections);
}

}  // namespace

void register_favourite_commands(Dispatcher& dispatcher) {
  dispatcher.add({"favourite_set", RunsOn::TaskInOrder, favourite_set, {"entry", "on"}});
  dispatcher.add({"favourites_list", RunsOn::TaskInOrder, favourites_list, NoArgs{}});
  dispatcher.add({"collections_list", RunsOn::TaskInOrder, collections_list, NoArgs{}});
  dispatcher.add({"collection_save", RunsOn::TaskInOrder, collection_save, {optional_arg("id"), "name", "sounds"}});
  dispatcher.add({"collection_remove", RunsOn::TaskInOrder, collection_remove, {"id"}});
}

}  // namespace vorn::app
