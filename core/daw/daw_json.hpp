#pragma once

// The JSON form of `Daw`: exact, case-sensitive names, shared by build requests, plans, build records and studio
// profiles.

#include "core/daw/daw.hpp"
#include "core/json/json.hpp"

namespace vorn::daw {

inline auto json_form(json::For<Daw>) {
  return json::enumeration(
      json::named(Daw::Reaper, "reaper"), json::named(Daw::Bitwig, "bitwig"), json::named(Daw::StudioOne, "studioOne"),
      json::named(Daw::Cubase, "cubase"), json::named(Daw::Logic, "logic"), json::named(Daw::ProTools, "proTools"),
      json::named(Daw::Ableton, "ableton"), json::named(Daw::FlStudio, "flStudio"), json::named(Daw::Other, "other"));
}

}  // namespace vorn::daw
