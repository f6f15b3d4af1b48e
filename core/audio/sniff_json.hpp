#pragma once

// The JSON form of the container a file's content was recognised as.

#include "core/audio/sniff.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

// Every MP4-family file, M4A included, is stored as "mp4".
inline auto json_form(json::For<AudioContainer>) {
  using C = AudioContainer;
  return json::enumeration(json::named(C::Wav, "wav"), json::named(C::Rf64, "rf64"), json::named(C::Bw64, "bw64"),
                           json::named(C::Wave64, "wave64"), json::named(C::Aiff, "aiff"), json::named(C::Aifc, "aifc"),
                           json::named(C::Flac, "flac"), json::named(C::Mp3, "mp3"), json::named(C::M4a, "mp4"),
                           json::named(C::Adts, "adts"), json::named(C::Ogg, "ogg"), json::named(C::Caf, "caf"),
                           json::named(C::Midi, "midi"), json::named(C::Zip, "zip"),
                           json::named(C::Unknown, "unknown"));
}

}  // namespace vorn::audio
