#pragma once

// The JSON form of the sample format a build or conversion writes.

#include "core/audio/wav_writer.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

inline auto json_form(json::For<SampleFormat>) {
  return json::enumeration(json::named(SampleFormat::I16, "i16"), json::named(SampleFormat::I24, "i24"),
                           json::named(SampleFormat::F32, "f32"));
}

}  // namespace vorn::audio
