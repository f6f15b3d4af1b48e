#pragma once

// The identity of a cutdown edit (its bar segments and how it ends), by which the Cutdowns screen, the delivery
// and another edit name an edit without its scores; and the two texts of a candidate that a cache key is made of.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/json/form.hpp"
#include "core/structure/structure_map_json.hpp"

namespace vorn::edits {

struct EditId {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;  // half-open [start, end) bar ranges in play order
  std::string end_kind;  // a candidate's `end_kind`; empty when the identity names no ending
  bool operator==(const EditId&) const = default;
};

namespace json_detail {
using BarSegment = std::pair<std::uint64_t, std::uint64_t>;
using SegmentCodec =
    structure::json_detail::PairCodec<BarSegment, std::uint64_t, &BarSegment::first, json::Codec<std::uint64_t>,
                                      std::uint64_t, &BarSegment::second, json::Codec<std::uint64_t>>;
using SegmentsCodec = json::SequenceCodec<SegmentCodec>;
}  // namespace json_detail

// {"segments":[[0,8],[16,24]],"endKind":"real"}; a missing `endKind` reads as empty and an empty one is left out.
inline auto json_form(json::For<EditId>) {
  return json::record<EditId>("EditId",
                              json::field("segments", &EditId::segments).with_codec<json_detail::SegmentsCodec>(),
                              json::field("endKind", &EditId::end_kind).or_default().left_out_when_empty());
}

// The identity of `candidate`: its segments and its `end_kind`.
[[nodiscard]] EditId edit_id_of(const cutdown::Candidate& candidate);

// Whether `id` names `candidate`: the same segments in the same order, and no ending named or the same one.
[[nodiscard]] bool edit_id_matches(const EditId& id, const cutdown::Candidate& candidate);

// The segments as a list of pairs followed at once by the end kind: "[(0, 8), (16, 24)]real".
[[nodiscard]] std::string candidate_identity_text(const cutdown::Candidate& candidate);

// Every field of `candidate` as compact JSON in its declared order: optional values only when present,
// `head_through` only when true, a number that isn't finite as null.
[[nodiscard]] std::string candidate_json_text(const cutdown::Candidate& candidate);

}  // namespace vorn::edits
