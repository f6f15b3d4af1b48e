#pragma once

// The JSON form of a null test's result, as the delivery check and the null-test command answer it. Absent values
// (the residual of a silent mix, the verdict without a limit) are written as null.

#include "core/audio/null_test.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

inline auto json_form(json::For<DiffSpan>) {
  return json::record<DiffSpan>("DiffSpan", json::field("startSecs", &DiffSpan::start_secs),
                                json::field("endSecs", &DiffSpan::end_secs),
                                json::field("worstDb", &DiffSpan::worst_db));
}

inline auto json_form(json::For<NullResult>) {
  using R = NullResult;
  return json::record<R>("NullResult", json::field("mix", &R::mix), json::field("stems", &R::stems),
                         json::field("sampleRate", &R::sample_rate), json::field("lengthSecs", &R::length_secs),
                         json::field("residualDb", &R::residual_db),
                         json::field("residualRmsDbfs", &R::residual_rms_dbfs),
                         json::field("residualPeakDbfs", &R::residual_peak_dbfs), json::field("passed", &R::passed),
                         json::field("limitDb", &R::limit_db), json::field("timeline", &R::timeline),
                         json::field("mixTimeline", &R::mix_timeline), json::field("differences", &R::differences),
                         json::field("notes", &R::notes));
}

}  // namespace vorn::audio
