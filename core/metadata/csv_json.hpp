/*
 * Maps the tag sheet types to JSON through json_form overloads, each picked by the json::For of
 * its type. The forms nest: a TableImport takes in columns, rows and a Template, and a Column
 * takes in its ColumnTarget. Keys are spelled out apart from the members, so renaming a member
 * leaves the JSON as it was, while changing a key changes what both sides exchange.
 */
#pragma once

// The JSON forms of tag sheets: columns with their targets, links, templates, the files of a sheet and the result
// of an import. A column target is {"kind":"field","field":"isrc"} or {"kind":"ignore"}.

#include "core/json/json.hpp"
#include "core/metadata/csv.hpp"
#include "core/tags/tag_io_json.hpp"

namespace vorn::metadata {

// FieldColumn alone carries a value, under the key "field"; the other targets are told apart by
// their kind. A new alternative of ColumnTarget needs its own entry here.
inline auto json_form(json::For<ColumnTarget>) {
  return json::adjacently_tagged<ColumnTarget>(
      "Target", "kind", "field", json::unit_variant<FileNameColumn>("fileName", "FileName"),
      json::unit_variant<PathColumn>("path", "Path"), json::value_variant("field", &FieldColumn::field),
      json::unit_variant<RelationColumn>("relation", "Relation"),
      json::unit_variant<ParentTitleColumn>("parentTitle", "ParentTitle"),
      json::unit_variant<ParentFileColumn>("parentFile", "ParentFile"),
      json::unit_variant<VersionOfColumn>("versionOf", "VersionOf"),
      json::unit_variant<IgnoreColumn>("ignore", "Ignore"));
}

inline auto json_form(json::For<Column>) {
  return json::record<Column>("Column", json::field("header", &Column::header), json::field("target", &Column::target));
}

// The four parts are plain strings, so a part without a value is an empty one; having no link at
// all is told by the optional in TableFile.
inline auto json_form(json::For<Link>) {
  return json::record<Link>("Link", json::field("relation", &Link::relation),
                            json::field("parentTitle", &Link::parent_title),
                            json::field("parentFile", &Link::parent_file), json::field("version", &Link::version));
}

// Goes both ways: written inside a TableImport, then read back as an optional of its own.
inline auto json_form(json::For<Template>) {
  return json::record<Template>("Template", json::field("headers", &Template::headers),
                                json::field("rows", &Template::rows), json::field("rowFiles", &Template::row_files));
}

inline auto json_form(json::For<TableFile>) {
  return json::record<TableFile>("TableFile", json::field("relPath", &TableFile::rel_path),
                                 json::field("meta", &TableFile::meta), json::field("link", &TableFile::link));
}

inline auto json_form(json::For<ImportedRow>) {
  using R = ImportedRow;
  return json::record<R>("ImportedRow", json::field("row", &R::row), json::field("relPath", &R::rel_path),
                         json::field("matchedBy", &R::matched_by), json::field("values", &R::values));
}

inline auto json_form(json::For<TableImport>) {
  using T = TableImport;
  // The member `sheet` has the key "template", a word that C++ reserves and no member can bear.
  return json::record<T>("TableImport", json::field("headers", &T::headers), json::field("columns", &T::columns),
                         json::field("rows", &T::rows), json::field("filesWithoutRow", &T::files_without_row),
                         json::field("notes", &T::notes), json::field("template", &T::sheet));
}

}  // namespace vorn::metadata

VORN_JSON_EXTERN(read_tree, std::vector<vorn::metadata::Column>);
VORN_JSON_EXTERN(read_tree, std::optional<vorn::metadata::Link>);
VORN_JSON_EXTERN(read_tree, std::optional<vorn::metadata::Template>);
VORN_JSON_EXTERN(read_tree, std::vector<vorn::metadata::TableFile>);
VORN_JSON_EXTERN(write_compact, std::vector<vorn::metadata::Column>);
VORN_JSON_EXTERN(write_compact, vorn::metadata::TableImport);
