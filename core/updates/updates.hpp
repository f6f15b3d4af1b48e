#pragma once

// Updates of the program, in the order a caller uses them:
//
//   fetch_update_manifest / parse_update_manifest   the site's "/latest.json"
//   version_is_newer, platform_update               whether it is newer, and this platform's entry if it may be
//                                                   installed by itself
//   check_for_update                                what the page is told
//   install_update                                  download, verify_update_download, hand to the installer

#include "core/updates/install.hpp"   // IWYU pragma: export
#include "core/updates/manifest.hpp"  // IWYU pragma: export
#include "core/updates/verify.hpp"    // IWYU pragma: export
