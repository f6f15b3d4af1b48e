#pragma once

#include <string_view>

namespace vorn {

// The program's name, as the files it writes name their maker.
inline constexpr std::string_view kProgramName = "Vorn Audio";

// The program's version ("0.1.0"): the project's version in the top CMakeLists.txt, given to this one source.
std::string_view program_version();

}  // namespace vorn
