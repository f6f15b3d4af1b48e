/*
 * Maps each DAW value to the name people read; a number that matches no enumerator leaves the
 * switch and reads the same as Other.
 */
#include "core/daw/daw.hpp"

namespace vorn::daw {

std::string_view daw_display_name(Daw daw) {
  switch (daw) {
    case Daw::Reaper: return "REAPER";
    case Daw::Bitwig: return "Bitwig Studio";
    case Daw::StudioOne: return "Studio One";
    case Daw::Cubase: return "Cubase";
    case Daw::Logic: return "Logic Pro";
    case Daw::ProTools: return "Pro Tools";
    case Daw::Ableton: return "Ableton Live";
    case Daw::FlStudio: return "FL Studio";
    case Daw::Other: return "another DAW";
  }
  return "another DAW";
}

}  // namespace vorn::daw
