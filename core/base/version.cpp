/*
 * Hands out the version the build defines; compilation stops without one.
 */
#include "core/base/version.hpp"

#ifndef VORN_VERSION
#error "VORN_VERSION must be defined by the build (the project's version)"
#endif

namespace vorn {

std::string_view program_version() { return VORN_VERSION; }

}  // namespace vorn
