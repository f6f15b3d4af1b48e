#pragma once

// The tag rules of a delivery check: every file carries the fields the delivery spec requires (`metadataRequired`), the
// codes it carries are well formed (`metadataCodes`), and the files of one track agree on the fields the spec
// names (`metadataConsistent`). Each file's tags are read once, in parallel; the rules then only look them up.
// Nothing is ever written: the texts send the user to the Metadata screen.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/spec/spec.hpp"
#include "core/tags/tags.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// A file's tags, or the sentence saying why they couldn't be read.
using TagReadOutcome = std::expected<metadata::Tags, std::string>;

// The outcome of every delivered file's tag read, by relative path (compared byte by byte).
using TagReadResults = std::map<std::string, TagReadOutcome, std::less<>>;

// The tag step of a check: reads the tags of `files` (under `root`) and records the tag rules' results. Records
// nothing when `rules` asks none. Never fails: a file whose tags can't be read is "couldn't measure".
void check_tag_rules(const MetadataRules& rules, const std::filesystem::path& root, std::span<const FileFacts> files,
                     std::span<const TrackVersions> tracks, ResultRecorder& recorder);

// Records, file by file in list order, `metadataRequired` then `metadataCodes`, then for every track its
// `metadataConsistent` when the spec names fields to compare.
void check_file_tags(const MetadataRules& rules, std::span<const FileFacts> files,
                     std::span<const TrackVersions> tracks, const TagReadResults& reads, ResultRecorder& recorder);

// Records one track's `metadataConsistent` result.
void check_tag_consistency(std::span<const metadata::TagField> fields, const TrackVersions& track,
                           const TagReadResults& reads, ResultRecorder& recorder);

// "Title, ISRC": the fields' display names in list order.
std::string field_list_text(std::span<const metadata::TagField> fields);

// The files' names (the part after the last "/"): up to three joined by ", ", else "a.wav, b.wav and 3 more".
std::string file_list_text(std::span<const std::string> rel_paths);

}  // namespace vorn::delivery
