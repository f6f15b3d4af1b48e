#pragma once

#include <expected>

#include "core/base/error.hpp"

namespace vorn {

// Every fallible core operation answers with its value or the one error type.
template <class T>
using Result = std::expected<T, CoreError>;

}  // namespace vorn
