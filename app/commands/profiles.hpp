#pragma once

// The studio-profile commands of the Settings screen:
//
//   profile_open {path}               → the StudioProfile the file holds, or the reader's sentence
//   profile_check {profile}           → [summary lines, problem lines]
//   profile_save {path, profile}      → null: the profile, cleaned, in PATH.vornprofile
//   profile_applied {name, revision}  → null: the audit trail records that the page applied the profile
//   brand_logo {path}                 → the Logo {mime, data, fileName}: a PNG or JPEG of at most 2 MiB that
//                                       reports can draw

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_profile_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
