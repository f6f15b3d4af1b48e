#pragma once

// What the join detector heard in one rendered edit: each judged join, the very start and the very end, with the
// probability above which a moment counts as heard.

#include <optional>
#include <vector>

#include "core/json/form.hpp"

namespace vorn::edits {

// One judged moment of an edit.
struct HeardMoment {
  double at = 0;          // seconds into the edit, to 0.001
  double audibility = 0;  // the probability that it is heard as an edit, to 0.001
  bool heard = false;     // the probability was above the detector's line
  bool operator==(const HeardMoment&) const = default;
};

struct JoinReport {
  double line = 0;                   // the detector's line, to 0.0001
  std::vector<HeardMoment> joins;    // the joins it could judge, in join order
  std::optional<HeardMoment> start;  // absent when the start can't be judged
  std::optional<HeardMoment> ending;
  bool operator==(const JoinReport&) const = default;
};

// The highest audibility among the report's joins (NaN passed over), 0 without any.
[[nodiscard]] double loudest_join(const JoinReport& report);
// Whether any join of the report is heard.
[[nodiscard]] bool any_join_heard(const JoinReport& report);

inline auto json_form(json::For<HeardMoment>) {
  return json::record<HeardMoment>("HeardMoment", json::field("at", &HeardMoment::at),
                                   json::field("audibility", &HeardMoment::audibility),
                                   json::field("heard", &HeardMoment::heard));
}
inline auto json_form(json::For<JoinReport>) {
  return json::record<JoinReport>("JoinReport", json::field("line", &JoinReport::line),
                                  json::field("joins", &JoinReport::joins), json::field("start", &JoinReport::start),
                                  json::field("ending", &JoinReport::ending));
}

}  // namespace vorn::edits
