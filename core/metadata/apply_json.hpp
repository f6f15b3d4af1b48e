/*
 * Describes, member by member, how write requests and tag write plans look as JSON. Each json_form
 * overload is picked by the type inside json::For, and the forms nest: a request uses those of its
 * items and its target, a plan those of its files and their changes. Requests go both ways, while
 * plans are only written.
 */
#pragma once

// The JSON forms of write requests as the page sends them and of the plans it is shown.

#include "core/json/json.hpp"
#include "core/metadata/apply.hpp"
#include "core/metadata/tag_checks_json.hpp"
#include "core/tags/tag_io_json.hpp"

namespace vorn::metadata {

inline auto json_form(json::For<WriteItem>) {
  using I = WriteItem;
  return json::record<I>("WriteItem", json::field("relPath", &I::rel_path), json::field("meta", &I::meta));
}

namespace write_target {
inline auto json_form(json::For<Copies>) {
  return json::struct_variant<Copies>("Target::Copies", json::field("destination", &Copies::destination));
}
inline auto json_form(json::For<InPlace>) { return json::struct_variant<InPlace>("Target::InPlace"); }
// Found through the variant's alternatives, so it lives beside them.
inline auto json_form(json::For<WriteTarget>) {
  // "kind" names the alternative and sits beside its members: {"kind": "copies", "destination":
  // ...} or {"kind": "inPlace"}. A new alternative of WriteTarget needs its own form above and its
  // own tag here.
  return json::internally_tagged<WriteTarget>("Target", "kind", json::tag<Copies>("copies"),
                                              json::tag<InPlace>("inPlace"));
}
}  // namespace write_target

inline auto json_form(json::For<WriteRequest>) {
  using R = WriteRequest;
  return json::record<R>("WriteRequest", json::field("items", &R::items), json::field("target", &R::target));
}

inline auto json_form(json::For<TagChange>) {
  using C = TagChange;
  return json::record<C>("TagChange", json::field("field", &C::field), json::field("from", &C::from),
                         json::field("to", &C::to));
}

inline auto json_form(json::For<FileTagPlan>) {
  using F = FileTagPlan;
  return json::record<F>("FileTagPlan", json::field("relPath", &F::rel_path), json::field("format", &F::format),
                         json::field("changes", &F::changes), json::field("problems", &F::problems),
                         json::field("error", &F::error));
}

inline auto json_form(json::For<TagWritePlan>) {
  using P = TagWritePlan;
  return json::record<P>("TagWritePlan", json::field("items", &P::items), json::field("outDir", &P::out_dir),
                         json::field("writes", &P::writes), json::field("unchanged", &P::unchanged),
                         json::field("errors", &P::errors));
}

}  // namespace vorn::metadata

// Each of these has its VORN_JSON_INSTANTIATE twin at the end of core/metadata/apply.cpp; add or
// remove them in pairs.
VORN_JSON_EXTERN(read_tree, vorn::metadata::WriteRequest);
VORN_JSON_EXTERN(write_compact, vorn::metadata::WriteRequest);
VORN_JSON_EXTERN(write_compact, vorn::metadata::TagWritePlan);
