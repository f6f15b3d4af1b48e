#pragma once

// Studio profiles: a studio's house settings kept in a `.vornprofile` file. In the order a caller uses them:
//
//   read_studio_profile / parse_studio_profile   a file (or its bytes) into a StudioProfile, or one sentence
//   profile_summary, check_profile               what the profile amounts to, and what is wrong with it
//   normalise_profile, write_studio_profile      the clean-up of a save, then the file through a partial name
//   with_profile_extension                       the name a save writes
//   session_style                                the group names and colours a session build takes from it

#include "core/profiles/profile.hpp"        // IWYU pragma: export
#include "core/profiles/profile_check.hpp"  // IWYU pragma: export
#include "core/profiles/profile_file.hpp"   // IWYU pragma: export
#include "core/profiles/profile_style.hpp"  // IWYU pragma: export
