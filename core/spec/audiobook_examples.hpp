#pragma once

// The built-in example specs of audiobook retailers and distributors.

#include <vector>

#include "core/spec/spec.hpp"

namespace vorn::delivery {

// ACX / Audible, Apple Books (direct), Google Play Books, Kobo Writing Life, Spotify for Authors (Findaway) and
// Author's Republic, in that order: each an example spec (`new_example_spec`) with its audio and audiobook rules
// and the recommendations it makes warnings only.
std::vector<DeliverySpec> audiobook_example_specs();

}  // namespace vorn::delivery
