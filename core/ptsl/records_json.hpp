/*
 * Maps the answers of the Pro Tools commands to JSON by overloads of json_form, told apart by
 * their json::For tag argument.
 */
#pragma once

// The JSON forms the Pro Tools commands answer with.

#include "core/json/json.hpp"
#include "core/ptsl/build.hpp"
#include "core/ptsl/connection.hpp"

namespace vorn::ptsl {

// These texts stand for the tiers in the JSON, so changing one changes what its readers see.
inline auto json_form(json::For<CapabilityTier>) {
  using T = CapabilityTier;
  return json::enumeration(json::named(T::TooOld, "tooOld"), json::named(T::Basic, "basic"),
                           json::named(T::Folders, "folders"), json::named(T::Full, "full"));
}

inline auto json_form(json::For<ConnectionTest>) {
  using T = ConnectionTest;
  // Keys are spelled out apart from the C++ names: `open_session` appears as "openSession", so
  // renaming a member leaves the JSON as it was.
  return json::record<T>("ConnectionTest", json::field("connected", &T::connected), json::field("version", &T::version),
                         json::field("tier", &T::tier), json::field("openSession", &T::open_session),
                         json::field("message", &T::message));
}

inline auto json_form(json::For<PtBuildResult>) {
  using T = PtBuildResult;
  return json::record<T>("PtBuildResult", json::field("sessionPath", &T::session_path),
                         json::field("tracks", &T::tracks), json::field("version", &T::version),
                         json::field("tier", &T::tier), json::field("notes", &T::notes));
}

}  // namespace vorn::ptsl
