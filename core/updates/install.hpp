#pragma once

// Checking for an update and installing one. An update is the program's Debian package, named by the manifest's
// entry for this platform; it is downloaded over https from the update site's own host into the "Updates" folder
// under a fixed name, verified from the very file it was written to, and handed to the system's package installer
// as a program with arguments (never a shell). Nothing is run before the package has passed every check.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/https.hpp"
#include "core/updates/manifest.hpp"
#include "core/updates/verify.hpp"

namespace vorn::updates {

struct UpdateSettings {
  std::string site;  // "https://HOST[:PORT]", no slash at the end; the manifest is SITE/latest.json
  std::vector<PublicKey> trusted_keys;
  net::HttpsOptions https;
  // The installer and its arguments; the package's path is added as the last argument.
  std::vector<std::string> installer;
  // For an installer that may only show the package in its own window, where the user finishes the installation
  // (its ending well says nothing more): a program and arguments printing the installed version of the package.
  // Empty when the installer ending well means the package is installed.
  std::vector<std::string> installed_version;
  std::string platform_key = std::string(kPlatformKey);
  std::uint64_t max_bytes = kMaxUpdateBytes;
  // The product's website ("https://HOST", no slash at the end): the page about an update is the manifest's only
  // when it is on this site, which is the only one the program opens pages of; else this site's "/download".
  std::string page_site;
};

// What the page is told: the running version and, when the site offers a newer one, its version, notes (at most
// 300 characters; none when empty), a page to read about it, and whether it can be installed from here.
struct UpdateInfo {
  std::string current;
  std::optional<std::string> latest;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  bool can_install = false;
};

// The manifest from SITE/latest.json, or none when it can't be had (no answer, an error status, damaged text).
std::optional<Manifest> fetch_update_manifest(const UpdateSettings& settings);

// Without a newer version, `latest`, `notes` and `url` are none. Fails with the install's sentence when no manifest
// can be had (the site's host not reached, or its answer damaged): an answer saying nothing is newer would claim the
// site said so.
Result<UpdateInfo> check_for_update(const UpdateSettings& settings, std::string current_text,
                                    std::string_view running_version);

// The file a verified update is kept under in the "Updates" folder.
std::string update_file_name(std::string_view version);

// How an install that didn't fail ended: the package is installed, or it waits in the installer's window for the
// user to finish (or drop) the installation there.
enum class InstallEnd : std::uint8_t { Installed, FinishInInstaller };

// Downloads, verifies and installs the newer version; one sentence for the user when it can't. `before_install`
// runs once the package has passed every check, right before the installer starts. `watch` hears the download
// go and may stop it, which leaves nothing behind and answers a cancellation.
Result<InstallEnd> install_update(const UpdateSettings& settings, std::string_view running_version,
                                  const std::filesystem::path& updates_folder,
                                  const std::function<void()>& before_install, const net::DownloadWatch& watch = {});

}  // namespace vorn::updates
