#pragma once

// The JSON form of the conversion's request, plan and result as the Convert screen exchanges them.

#include "core/audio/convert_json.hpp"
#include "core/audio/wav_writer_json.hpp"
#include "core/convert/plan.hpp"
#include "core/convert/run.hpp"
#include "core/json/json.hpp"

namespace vorn::json {

// An asset left out of a plan, written as the pair [relative path, reason].
template <>
struct Codec<convert::SkippedAsset> {
  static void write(Writer& w, const convert::SkippedAsset& skipped) {
    w.begin_array();
    w.string(skipped.rel_path);
    w.string(skipped.reason);
    w.end_array();
  }
};

}  // namespace vorn::json

namespace vorn::convert {

// In the array form `sampleRate` and `format` must stand (null for none); only `only` may be cut off.
inline auto json_form(json::For<ConvertRequest>) {
  using R = ConvertRequest;
  return json::record<R>("ConvertRequest", json::field("destination", &R::destination),
                         json::field("sampleRate", &R::sample_rate).with_codec<audio::OptionalWrittenRateCodec>(),
                         json::field("format", &R::format), json::field("only", &R::only).or_default());
}

inline auto json_form(json::For<ConvertPlan>) {
  using P = ConvertPlan;
  return json::record<P>("ConvertPlan", json::field("folderName", &P::folder_name), json::field("outDir", &P::out_dir),
                         json::field("items", &P::items), json::field("converts", &P::converts),
                         json::field("copies", &P::copies), json::field("totalBytes", &P::total_bytes),
                         json::field("skipped", &P::skipped), json::field("spaceShort", &P::space_short));
}

inline auto json_form(json::For<ConvertSummary>) {
  using S = ConvertSummary;
  return json::record<S>("ConvertResult", json::field("outDir", &S::out_dir), json::field("files", &S::files),
                         json::field("converted", &S::converted), json::field("verified", &S::verified));
}

}  // namespace vorn::convert

VORN_JSON_EXTERN(read_tree, vorn::convert::ConvertRequest);
VORN_JSON_EXTERN(write_compact, vorn::convert::ConvertPlan);
VORN_JSON_EXTERN(write_compact, vorn::convert::ConvertSummary);
