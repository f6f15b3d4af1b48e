#pragma once

// The JSON form of a file's sample statistics and waveform outline.
//
// A level that could not be measured (not finite) is written as null. Read back, such a null is taken as "not
// measured" (NaN), so that a record the program wrote always reads back.

#include "core/audio/peaks.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

inline auto json_form(json::For<Envelope>) {
  return json::record<Envelope>("Envelope", json::field("attackFrames", &Envelope::attack_frames),
                                json::field("decayFrames", &Envelope::decay_frames),
                                json::field("tailFrames", &Envelope::tail_frames),
                                json::field("sustainDb", &Envelope::sustain_db).null_when_not_measured());
}

// Records written before the loudest RMS and the envelope were measured still read: both have defaults, also
// at the end of the array form.
inline auto json_form(json::For<AudioStats>) {
  using S = AudioStats;
  return json::record<S>(
      "AudioStats", json::field("peak", &S::peak).null_when_not_measured(), json::field("silent", &S::silent),
      json::field("floatOvers", &S::float_overs), json::field("clippedRuns", &S::clipped_runs),
      json::field("identicalChannels", &S::identical_channels), json::field("oneSided", &S::one_sided),
      json::field("framesRead", &S::frames_read), json::field("dcOffset", &S::dc_offset).null_when_not_measured(),
      json::field("leadSilenceFrames", &S::lead_silence_frames),
      json::field("trailSilenceFrames", &S::trail_silence_frames),
      json::field("loudestRms", &S::loudest_rms).null_when_not_measured().or_default(),
      json::field("envelope", &S::envelope).or_default());
}

// The two lists are read independently: nothing checks that they have the same length.
inline auto json_form(json::For<Waveform>) {
  return json::record<Waveform>("Waveform", json::field("mins", &Waveform::mins).null_when_not_measured(),
                                json::field("maxs", &Waveform::maxs).null_when_not_measured());
}

}  // namespace vorn::audio
