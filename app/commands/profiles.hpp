#pragma once

// The studio-profile commands of the Settings screen. So far the one that picks a logo for report branding:
//
//   brand_logo {path}   → the Logo {mime, data, fileName}: a PNG or JPEG of at most 2 MiB that reports can draw

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_profile_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
