#pragma once

// A studio's look for the reports a build writes: the one branding record of the reports area.

#include "core/reports/branding.hpp"

namespace vorn::daw {

using Logo = reports::Logo;
using Branding = reports::Branding;

}  // namespace vorn::daw
