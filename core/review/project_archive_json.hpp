/*
 * Gives the archive review its JSON form, with one json_form overload for each type. The forms
 * nest as the records do: a review holds projects, a project its final bounce and items, and an
 * item its kind. The return types are deduced, so a body has to be seen before the overload can be
 * used.
 */
#pragma once

// The JSON form of a project-archive review, as `review_archive` answers it.

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/review/project_archive.hpp"

namespace vorn::review {

inline auto json_form(json::For<ArchiveItemKind>) {
  using K = ArchiveItemKind;
  // These strings are the values a reader of the JSON sees, so changing one changes the format
  // even when the enumerator stays as it is.
  return json::enumeration(json::named(K::OldBounce, "oldBounce"), json::named(K::DuplicateBounce, "duplicateBounce"),
                           json::named(K::OldVersion, "oldVersion"), json::named(K::Duplicate, "duplicate"),
                           json::named(K::Similar, "similar"));
}

inline auto json_form(json::For<FinalBounce>) {
  using F = FinalBounce;
  return json::record<F>("FinalBounce", json::field("assetId", &F::asset_id), json::field("relPath", &F::rel_path),
                         json::field("reason", &F::reason), json::field("confidence", &F::confidence));
}

inline auto json_form(json::For<ArchiveItem>) {
  using I = ArchiveItem;
  // `keeper` holds a relative path and not an id, so a reader matches it against `relPath`, never
  // against `assetId`.
  return json::record<I>("ArchiveItem", json::field("assetId", &I::asset_id), json::field("relPath", &I::rel_path),
                         json::field("kind", &I::kind), json::field("keeper", &I::keeper),
                         json::field("reason", &I::reason), json::field("confidence", &I::confidence),
                         json::field("suggested", &I::suggested), json::field("bytes", &I::bytes));
}

// `finalBounce` is written as null, never left out, when a project has no bounce.
inline auto json_form(json::For<ArchiveProject>) {
  using P = ArchiveProject;
  return json::record<P>("ArchiveProject", json::field("name", &P::name), json::field("folder", &P::folder),
                         json::field("files", &P::files), json::field("finalBounce", &P::final_bounce),
                         json::field("items", &P::items));
}

inline auto json_form(json::For<ArchiveReview>) {
  using R = ArchiveReview;
  return json::record<R>("ArchiveReview", json::field("projects", &R::projects),
                         json::field("suggestedBytes", &R::suggested_bytes), json::field("notes", &R::notes));
}

}  // namespace vorn::review
