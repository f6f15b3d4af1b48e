#pragma once

#include "core/lexicon/build_track.hpp"
#include "core/profiles/profile.hpp"

namespace vorn::profiles {

// The group names and colours a session built under the profile takes: its style without the entries that only
// repeat the built-in values, names trimmed and colours as "#RRGGBB", as a build request's style is planned.
lexicon::GroupStyle session_style(const StudioProfile& profile);

}  // namespace vorn::profiles
