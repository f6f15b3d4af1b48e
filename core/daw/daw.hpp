#pragma once

// The DAW a session is built for. The order is the program's order of DAWs.

#include <cstdint>
#include <string_view>

namespace vorn::daw {

enum class Daw : std::uint8_t {
  Reaper = 0,
  Bitwig = 1,
  StudioOne = 2,
  Cubase = 3,
  Logic = 4,
  ProTools = 5,
  Ableton = 6,
  FlStudio = 7,
  Other = 8,
};

// How reports, the audit trail and profile summaries name the DAW: "REAPER", "Logic Pro", "another DAW", …
std::string_view daw_display_name(Daw daw);

}  // namespace vorn::daw
