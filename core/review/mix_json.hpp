#pragma once

// The JSON form of the session mix records: every key written in declared order, an absent value as null;
// unknown keys skipped when reading, a key given twice or a required key missing or null refuses the document,
// and each record may also be given as an array of all its values in declared order.

#include "core/json/json.hpp"
#include "core/review/mix.hpp"

namespace vorn::review {

inline auto json_form(json::For<SendMix>) {
  using S = SendMix;
  return json::record<S>("SendMix", json::field("to", &S::to), json::field("levelDb", &S::level_db),
                         json::field("pre", &S::pre), json::field("enabled", &S::enabled));
}

inline auto json_form(json::For<DeviceMix>) {
  using D = DeviceMix;
  return json::record<D>("DeviceMix", json::field("kind", &D::kind), json::field("name", &D::name),
                         json::field("vendor", &D::vendor), json::field("enabled", &D::enabled),
                         json::field("state", &D::state), json::field("settings", &D::settings),
                         json::field("raw", &D::raw));
}

inline auto json_form(json::For<ChannelMix>) {
  using C = ChannelMix;
  return json::record<C>("ChannelMix", json::field("volumeDb", &C::volume_db), json::field("pan", &C::pan),
                         json::field("mute", &C::mute), json::field("solo", &C::solo),
                         json::field("output", &C::output), json::field("sends", &C::sends),
                         json::field("devices", &C::devices), json::field("automated", &C::automated));
}

inline auto json_form(json::For<TrackMix>) {
  using T = TrackMix;
  return json::record<T>("TrackMix", json::field("id", &T::id), json::field("name", &T::name),
                         json::field("color", &T::color), json::field("channel", &T::channel),
                         json::field("files", &T::files));
}

inline auto json_form(json::For<BusMix>) {
  using B = BusMix;
  return json::record<B>("BusMix", json::field("id", &B::id), json::field("name", &B::name),
                         json::field("color", &B::color), json::field("role", &B::role),
                         json::field("channel", &B::channel));
}

inline auto json_form(json::For<Mix>) {
  using M = Mix;
  return json::record<M>("Mix", json::field("source", &M::source), json::field("tempo", &M::tempo),
                         json::field("tracks", &M::tracks), json::field("buses", &M::buses),
                         json::field("master", &M::master));
}

}  // namespace vorn::review

VORN_JSON_EXTERN(read_text, vorn::review::Mix);
