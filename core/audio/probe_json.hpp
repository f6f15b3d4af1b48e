#pragma once

// The JSON form of a file's probed audio facts: every key always written, an absent fact as null.

#include "core/audio/probe.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

inline auto json_form(json::For<SampleFormatKind>) {
  return json::enumeration(json::named(SampleFormatKind::Int, "int"), json::named(SampleFormatKind::Float, "float"),
                           json::named(SampleFormatKind::Compressed, "compressed"));
}

inline auto json_form(json::For<AudioInfo>) {
  return json::record<AudioInfo>(
      "AudioInfo", json::field("codec", &AudioInfo::codec), json::field("sampleRate", &AudioInfo::sample_rate),
      json::field("channels", &AudioInfo::channels), json::field("bitsPerSample", &AudioInfo::bits_per_sample),
      json::field("sampleFormat", &AudioInfo::sample_format), json::field("frames", &AudioInfo::frames),
      json::field("durationSecs", &AudioInfo::duration_secs), json::field("timeReference", &AudioInfo::time_reference));
}

}  // namespace vorn::audio
