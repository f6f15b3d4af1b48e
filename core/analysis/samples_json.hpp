/*
 * Pairs every sample class with the fixed string that stands for it in JSON.
 */
#pragma once

#include "core/analysis/samples.hpp"
#include "core/json/json.hpp"

namespace vorn::analysis {

inline auto json_form(json::For<SampleClass>) {
  using C = SampleClass;
  // The strings are camel case, so VocalChop is "vocalChop"; a new enumerator needs its pair here.
  return json::enumeration(json::named(C::Kick, "kick"), json::named(C::Snare, "snare"), json::named(C::Hat, "hat"),
                           json::named(C::Clap, "clap"), json::named(C::Bass808, "bass808"),
                           json::named(C::Perc, "perc"), json::named(C::VocalChop, "vocalChop"),
                           json::named(C::Fx, "fx"), json::named(C::Loop, "loop"), json::named(C::Other, "other"));
}

}  // namespace vorn::analysis
