#pragma once

// What a studio profile amounts to and what is wrong with it, on the profile exactly as the page sent it (nothing
// is normalised first, nothing is changed).

#include <string>
#include <vector>

#include "core/profiles/profile.hpp"

namespace vorn::profiles {

// The lines that describe the profile: its naming, its bounce defaults, its renamed and recoloured groups, its
// naming terms, its delivery specs and its report branding, each only when there is something to say.
std::vector<std::string> profile_summary(const StudioProfile& profile);

// The problems, in order: no name, the style's, the branding's, each spec's ("Spec "NAME": …"), blank and
// repeated naming terms, a name prefix over 12 characters. Empty when the profile is sound.
std::vector<std::string> check_profile(const StudioProfile& profile);

}  // namespace vorn::profiles
