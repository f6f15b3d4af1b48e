#pragma once

#include "core/base/clock.hpp"

namespace vorn::app {

using vorn::now_unix_secs;

}  // namespace vorn::app
