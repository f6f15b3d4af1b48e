/*
 * Prunes a profile's style just as saving does, so unsaved profiles match saved ones.
 */
#include "core/profiles/profile_style.hpp"

#include "core/lexicon/style.hpp"

namespace vorn::profiles {

lexicon::GroupStyle session_style(const StudioProfile& profile) { return lexicon::prune_default_style(profile.style); }

}  // namespace vorn::profiles
