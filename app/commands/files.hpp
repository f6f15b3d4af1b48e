#pragma once

// The commands that connect the page with the desktop and the file system around it: opening a file, a folder or
// one of the program's own web pages, showing an item in its folder, saving a text the page made, the synced
// cloud folders, the default place for a new output folder and the file the program was started with.
//
//   opened_file          → the spec or receipt path from the command line, once; then null
//   open_url {url}       → null; only the product site, the maker's site and the support mail address
//   open_file {path}     → null; only granted files and folders, never a program or launcher
//   reveal {path}        → null
//   export_text {path, contents}   → null; .json, .csv or .txt, written whole through a staged file
//   path_taken {path}    → true when something is already at a full save path (its folder must exist), so the
//                          page's save dialog asks before a save replaces it; a link counts, wherever it points
//   cloud_folders        → [{name, path}]
//   default_destination {root, fromZip}  → a folder path

#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"

namespace vorn::app {

void register_file_commands(Dispatcher& dispatcher);

// One synced folder `cloud_folders` answers.
struct CloudFolder {
  std::string name;  // Dropbox, OneDrive or Google Drive
  std::filesystem::path path;

  bool operator==(const CloudFolder&) const = default;
};

inline auto json_form(json::For<CloudFolder>) {
  return json::record<CloudFolder>("CloudFolder", json::field("name", &CloudFolder::name),
                                   json::field("path", &CloudFolder::path));
}

// The places that exist as folders, in the order given, each path once (the first place's name wins).
std::vector<CloudFolder> existing_cloud_folders(const std::vector<CloudFolder>& places);

// Where the synced folders of this machine may be, in the order they are tried: ~/Dropbox (Dropbox's client),
// ~/OneDrive (the onedrive client), ~/Google Drive and ~/GoogleDrive (rclone and google-drive-ocamlfuse mounts),
// then each GNOME online-accounts mount under $XDG_RUNTIME_DIR/gvfs named "google-drive:…" or "onedrive:…",
// in listing order (its "My Drive" folder when it has one). No home gives none of the home places.
std::vector<CloudFolder> cloud_folder_places();

}  // namespace vorn::app
