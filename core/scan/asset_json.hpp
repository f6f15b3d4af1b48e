#pragma once

// The JSON form of one scanned file, as the scan sends it and the analysis cache keeps it: all 21 keys always
// written, an absent value as null. Include this header to read or write an Asset with json::read_text and
// json::write_compact; it brings the forms of every record an Asset holds.

#include "core/analysis/features_json.hpp"
#include "core/audio/peaks_json.hpp"
#include "core/audio/probe_json.hpp"
#include "core/audio/sniff_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/scan/asset.hpp"
#include "core/scan/issue_json.hpp"

namespace vorn::scan {

inline auto json_form(json::For<AssetKind>) {
  return json::enumeration(json::named(AssetKind::Audio, "audio"), json::named(AssetKind::Video, "video"),
                           json::named(AssetKind::Midi, "midi"), json::named(AssetKind::Archive, "archive"),
                           json::named(AssetKind::Unknown, "unknown"));
}

inline auto json_form(json::For<VideoInfo>) {
  return json::record<VideoInfo>("VideoInfo", json::field("durationSecs", &VideoInfo::duration_secs),
                                 json::field("width", &VideoInfo::width), json::field("height", &VideoInfo::height),
                                 json::field("frameRate", &VideoInfo::frame_rate),
                                 json::field("hasAudio", &VideoInfo::has_audio));
}

// The label and the issue list are required and refuse null: a file always has a label, and no problems is an
// empty list. Writing fails only for an absolute path that is not UTF-8, which the scan never produces.
inline auto json_form(json::For<Asset>) {
  using A = Asset;
  return json::record<A>(
      "Asset", json::field("id", &A::id), json::field("relPath", &A::rel_path), json::field("absPath", &A::abs_path),
      json::field("fileName", &A::file_name), json::field("extension", &A::extension),
      json::field("sizeBytes", &A::size_bytes), json::field("modifiedUnix", &A::modified_unix),
      json::field("kind", &A::kind), json::field("container", &A::container), json::field("audio", &A::audio),
      json::field("stats", &A::stats), json::field("waveform", &A::waveform), json::field("label", &A::label),
      json::field("tempoBpm", &A::tempo_bpm), json::field("key", &A::key), json::field("issues", &A::issues),
      json::field("loudness", &A::loudness), json::field("features", &A::features),
      json::field("audioHash", &A::audio_hash), json::field("fileHash", &A::file_hash),
      json::field("video", &A::video));
}

}  // namespace vorn::scan

VORN_JSON_EXTERN(write_compact, vorn::scan::Asset);
