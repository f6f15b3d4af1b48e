/*
 * Checks the tags of delivered files against the spec's metadata rules and hands each finding to
 * the recorder. The tags are read once per listed file, in parallel, into a map by relative path,
 * and every rule then works from that map, holding pointers into it, so it must outlive the checks
 * and stay unchanged. First come the per-file rules (required fields, well-formed codes), then one
 * comparison per track across its versions and stems. A file whose tags couldn't be read leads to
 * `NotChecked` in its own rules and is left out of the comparison, never treated as having empty
 * tags.
 */
#include "core/check/tag_rules.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/check/file_rules.hpp"
#include "core/metadata/tag_checks.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;
using metadata::TagField;
using metadata::Tags;

constexpr std::string_view kCodesExpected = "ISRC, ISWC and IPI well formed";
constexpr std::string_view kNotRead = "This file wasn't read.";
// The longest list that `file_list_text` names in full; a longer one is cut to two names and a
// count.
constexpr std::size_t kNamesTold = 3;

fs::path under_root(const fs::path& root, std::string_view rel_path) {
  // Going through `u8string` makes the path read the bytes as UTF-8. A plain `std::string` would
  // be taken in the system's narrow encoding on Windows, and names with accents could miss their
  // file.
  return root / fs::path(std::u8string(rel_path.begin(), rel_path.end()));
}

std::string_view file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

// Tag sets from the reader never hold a blank value; one that did would still be no value.
const std::string* value_in(const Tags& tags, TagField field) {
  const auto it = tags.find(field);
  // A blank value counts as missing for every rule here. The pointer returned leads to the stored
  // text, untrimmed, and is good only as long as `tags` is.
  if (it == tags.end() || metadata::trim_white_space(it->second).empty()) return nullptr;
  return &it->second;
}

bool holds_ipi(const Tags& tags, TagField field) {
  const auto* value = value_in(tags, field);
  if (value == nullptr) return false;
  const auto entries = metadata::split_list_value(*value);
  // One credit with an IPI is enough; the others may lack theirs.
  return std::ranges::any_of(entries, [](const metadata::CreditEntry& entry) { return entry.ipi.has_value(); });
}

// Keeps "nothing to check" apart from "nothing wrong": without it a file with no codes at all
// would have no problems and pass as well formed.
bool carries_codes(const Tags& tags) {
  return value_in(tags, TagField::Isrc) != nullptr || value_in(tags, TagField::Iswc) != nullptr ||
         holds_ipi(tags, TagField::Composers) || holds_ipi(tags, TagField::Publishers);
}

// The problems of `check_tags` that are about codes: ISRC and ISWC, and the IPI numbers of the credits (the
// credits' share problems are left to the people who agree the splits).
std::vector<std::string> code_problems(const Tags& tags) {
  std::vector<std::string> kept;
  for (auto& problem : metadata::check_tags(tags)) {
    // A credit problem is recognised by the text "IPI" in its message, so the wording in
    // `check_tags` decides what is kept here: rewording a message there can change this rule's
    // result.
    const bool code = problem.field == TagField::Isrc || problem.field == TagField::Iswc ||
                      ((problem.field == TagField::Composers || problem.field == TagField::Publishers) &&
                       problem.message.find("IPI") != std::string::npos);
    if (code) kept.push_back(std::move(problem.message));
  }
  return kept;
}

// The result of a per-file rule that couldn't look at the file's tags, or none when it could.
std::optional<NewResult> unread_result(const TagReadResults& reads, const std::string& rel_path) {
  // Two cases end as `NotChecked`: a path with no entry in `reads`, and an entry that holds an
  // error. When this returns none, the caller may look the path up and dereference the entry
  // without checking again.
  const auto it = reads.find(rel_path);
  if (it == reads.end()) {
    return NewResult{
        .outcome = Outcome::NotChecked, .found = std::string(kCouldntMeasure), .evidence = std::string(kNotRead)};
  }
  if (!it->second) {
    return NewResult{.outcome = Outcome::NotChecked,
                     .found = std::string(kCouldntMeasure),
                     .evidence = "Vorn couldn't read this file's tags: " + it->second.error()};
  }
  return std::nullopt;
}

NewResult required_result(const MetadataRules& rules, const Tags& tags) {
  std::vector<TagField> missing;
  // The missing fields are listed in the order the spec requires them, not in tag order.
  for (const TagField field : rules.required) {
    if (value_in(tags, field) == nullptr) missing.push_back(field);
  }
  if (missing.empty()) {
    return NewResult{.outcome = Outcome::Pass, .found = "all there", .evidence = "Every required field has a value."};
  }
  const std::string list = field_list_text(missing);
  return NewResult{.outcome = Outcome::Fail,
                   .found = "missing " + list,
                   .evidence = fmt::format("No value for {} in this file's tags. Vorn doesn't fill it in: add it in "
                                           "Metadata and write a tagged copy.",
                                           list)};
}

NewResult codes_result(const Tags& tags) {
  if (!carries_codes(tags)) {
    return NewResult{.outcome = Outcome::NotChecked,
                     .found = std::string(kCouldntMeasure),
                     .evidence = "This file has no ISRC, ISWC or IPI to check."};
  }
  const std::vector<std::string> problems = code_problems(tags);
  if (problems.empty()) {
    return NewResult{.outcome = Outcome::Pass,
                     .found = "well formed",
                     .evidence =
                         "Every code is the right shape (and ISWC check digits add up). Vorn can't tell "
                         "whether a well-formed code was registered for this work."};
  }
  // Each problem's message is a sentence of its own, so they are joined with spaces; two problems
  // give "2 not right".
  return NewResult{.outcome = Outcome::Fail,
                   .found = fmt::format("{} not right", problems.size()),
                   .evidence = fmt::format("{}", fmt::join(problems, " "))};
}

// The first track that lists the file: among its stems first, then among its versions' files.
std::optional<std::string> track_of_file(std::string_view rel_path, std::span<const TrackVersions> tracks) {
  // The order of tracks comes first: a file among the versions of the first track and the stems of
  // the second belongs to the first.
  for (const auto& track : tracks) {
    if (std::ranges::find(track.stems, rel_path) != track.stems.end()) return track.track;
    for (const auto& found : track.found) {
      if (std::ranges::find(found.files, rel_path) != found.files.end()) return track.track;
    }
  }
  return std::nullopt;
}

void check_one_file(const MetadataRules& rules, const FileFacts& file, std::span<const TrackVersions> tracks,
                    const TagReadResults& reads, ResultRecorder& recorder) {
  const std::optional<std::string> track = track_of_file(file.rel_path, tracks);
  // Fills in what both per-file rules share, so the result functions only set the outcome, the
  // finding and the evidence. `measured` is set even when the outcome is `NotChecked`.
  const auto record = [&](RuleId rule, std::string expected, NewResult result) {
    result.rule = rule;
    result.subject = file.rel_path;
    result.track = track;
    result.expected = std::move(expected);
    result.measured = true;
    recorder.record_result(std::move(result));
  };
  const std::optional<NewResult> unread = unread_result(reads, file.rel_path);
  // Null exactly when `unread` holds a result, which is why each use below tests `unread` before
  // dereferencing. The lookup can't miss, since `unread_result` has just found the same path.
  const Tags* tags = unread ? nullptr : &*reads.find(file.rel_path)->second;

  // Stems are exempt unless the spec holds them to the required fields. The codes rule below makes
  // no such exception.
  if (!rules.required.empty() && (rules.required_on_stems || !file.is_stem)) {
    record(RuleId::MetadataRequired, "has " + field_list_text(rules.required),
           unread ? *unread : required_result(rules, *tags));
  }
  if (rules.valid_codes)
    record(RuleId::MetadataCodes, std::string(kCodesExpected), unread ? *unread : codes_result(*tags));
}

// The files of one value of a field, with the value as the first of them carries it.
struct ValueGroup {
  std::string value;
  std::vector<std::string> files;
};

// A value reduced so that spellings that mean the same compare equal: credits by party whatever their order, the
// case of names, how a share is written and leading zeros of an IPI; codes by their letters and digits; any other
// field by its text without white space at either end.
std::string tag_compare_key(TagField field, std::string_view value) {
  if (field == TagField::Composers || field == TagField::Publishers) {
    std::vector<std::string> entries;
    for (const auto& entry : metadata::split_list_value(value)) {
      std::string ipi = entry.ipi ? metadata::alnum_only(*entry.ipi) : std::string();
      // Strips leading zeros: "007" becomes "7". For "000" the search finds nothing and returns
      // `npos`, which `min` brings down to 3, so the whole text goes and the key equals that of a
      // credit without an IPI.
      ipi.erase(0, std::min(ipi.find_first_not_of('0'), ipi.size()));
      // Two decimals make 50 and 50.0 both "50.00", and 33.333 equal to 33.33. A credit without a
      // share leaves its place empty, so it still differs from one with a share of 0, written
      // "0.00".
      entries.push_back(fmt::format("{}|{}|{}|{}", unicode_lower(entry.name),
                                    entry.share ? fmt::format("{:.2f}", *entry.share) : std::string(),
                                    entry.society ? unicode_upper(*entry.society) : std::string(), ipi));
    }
    // Sorting makes the order of credits irrelevant. Repeated credits are kept, so a party listed
    // twice differs from the same party listed once.
    std::ranges::sort(entries);
    return fmt::format("{}", fmt::join(entries, ";"));
  }
  if (field == TagField::Isrc || field == TagField::Iswc) return metadata::alnum_only(value);
  return std::string(metadata::trim_white_space(value));
}

// The differences of one field across the readable files of a track, in sorted file order.
void field_differences(TagField field, std::span<const std::pair<std::string, const Tags*>> readable,
                       std::vector<std::string>& differences) {
  // An ordered map keeps the evidence text the same from run to run, whatever order the values
  // were met in.
  std::map<std::string, ValueGroup> groups;  // by comparison key, byte order
  std::vector<std::string> missing;
  for (const auto& [rel_path, tags] : readable) {
    const std::string* value = value_in(*tags, field);
    if (value == nullptr) {
      missing.push_back(rel_path);
      continue;
    }
    auto [it, added] = groups.try_emplace(tag_compare_key(field, *value));
    // The group shows the spelling of its first file; later files with an equal key may write it
    // differently and are still listed under it.
    if (added) it->second.value = *value;
    it->second.files.push_back(rel_path);
  }
  // A field that no readable file has is no difference between them; only the required-fields rule
  // can object to that.
  if (groups.empty()) return;
  const std::string_view name = metadata::display_name(field);
  // One field can add two entries, one for differing values and one for files without any. With
  // values A, A, B and one blank, both are added, and the result counts 2 differences.
  if (groups.size() > 1) {
    std::vector<std::string> parts;
    for (const auto& [key, group] : groups) {
      parts.push_back(fmt::format("\"{}\" on {}", group.value, file_list_text(group.files)));
    }
    differences.push_back(fmt::format("{} differs: {}.", name, fmt::join(parts, "; ")));
  }
  if (!missing.empty()) {
    differences.push_back(fmt::format("{} is missing on {} (the other files have it).", name, file_list_text(missing)));
  }
}

// Whether the spec asks any tag rule, and so whether the check reads tags at all. Holding stems to the required
// fields asks nothing by itself.
bool asks_tag_rules(const MetadataRules& rules) {
  return !rules.required.empty() || rules.valid_codes || !rules.same_across_versions.empty();
}

// One file's tags as the check sees them.
TagReadOutcome read_tags_for_check(const fs::path& root, const FileFacts& file) {
  // The `FileFacts` error stands in for the tag error, so the tag rules report the same reason for
  // this file.
  if (file.error) return std::unexpected(*file.error);
  auto read = metadata::read_tags(under_root(root, file.rel_path));
  if (!read) return std::unexpected(core_error_message(read.error()));
  return std::move(read->tags);
}

// Reads the tags of every file on the data-parallel pool. A file whose facts already failed isn't opened again: its
// outcome is the facts' error.
TagReadResults collect_tag_checks(const fs::path& root, std::span<const FileFacts> files) {
  // Sized before the parallel loop so that each task writes only its own slot and needs no lock.
  // The shared map is filled afterwards on one thread, as inserting from several at once would be
  // a data race.
  std::vector<std::optional<TagReadOutcome>> outcomes(files.size());
  lease_threads(parallel_budget()).parallel_for(0, files.size(), [&](std::size_t i) {
    outcomes[i] = read_tags_for_check(root, files[i]);
  });
  TagReadResults reads;
  // Every slot must be filled by now, as it is dereferenced unchecked. If two entries share a
  // path, the later one's outcome replaces the earlier.
  for (std::size_t i = 0; i < files.size(); ++i) reads.insert_or_assign(files[i].rel_path, std::move(*outcomes[i]));
  return reads;
}

}  // namespace

void check_tag_rules(const MetadataRules& rules, const fs::path& root, std::span<const FileFacts> files,
                     std::span<const TrackVersions> tracks, ResultRecorder& recorder) {
  // When no tag rule is asked, no file is opened and nothing is recorded, not even a pass.
  if (!asks_tag_rules(rules)) return;
  const TagReadResults reads = collect_tag_checks(root, files);
  check_file_tags(rules, files, tracks, reads, recorder);
}

void check_file_tags(const MetadataRules& rules, std::span<const FileFacts> files,
                     std::span<const TrackVersions> tracks, const TagReadResults& reads, ResultRecorder& recorder) {
  // Works only from `reads` and never touches the disk. Results of all files are recorded before
  // those of any track, and that is the order the recorder sees.
  for (const auto& file : files) check_one_file(rules, file, tracks, reads, recorder);
  if (rules.same_across_versions.empty()) return;
  for (const auto& track : tracks) check_tag_consistency(rules.same_across_versions, track, reads, recorder);
}

void check_tag_consistency(std::span<const TagField> fields, const TrackVersions& track, const TagReadResults& reads,
                           ResultRecorder& recorder) {
  std::vector<std::string> files;
  for (const auto& found : track.found) files.insert(files.end(), found.files.begin(), found.files.end());
  files.insert(files.end(), track.stems.begin(), track.stems.end());
  std::ranges::sort(files);
  // `unique` removes only neighbouring repeats, so the sort has to come first. A file listed under
  // two versions, or as both version and stem, must count once, or a track with a single file
  // would be compared with itself and pass.
  files.erase(std::unique(files.begin(), files.end()), files.end());

  std::vector<std::pair<std::string, const Tags*>> readable;
  for (const auto& rel_path : files) {
    const auto it = reads.find(rel_path);
    // Needs both an entry and a successful read. Files that fail either test are counted in
    // `unreadable` but never reported as missing a value.
    if (it != reads.end() && it->second) readable.emplace_back(rel_path, &*it->second);
  }
  const std::size_t total = files.size();
  const std::size_t unreadable = total - readable.size();

  NewResult result{.rule = RuleId::MetadataConsistent,
                   .subject = track.track,
                   .track = track.track,
                   .expected = fmt::format("the same {} on every version and stem", field_list_text(fields)),
                   .measured = true};
  // A comparison needs two readable files. With 3 files of which 1 could be read, the evidence
  // says "Only 1 of 3"; a track with a single file is told that there is nothing to compare.
  if (readable.size() < 2) {
    result.outcome = Outcome::NotChecked;
    result.found = std::string(kCouldntMeasure);
    result.evidence = total >= 2 ? fmt::format("Only {} of {} files' tags could be read, so they can't be compared.",
                                               readable.size(), total)
                                 : fmt::format("{} has only one file, so there's nothing to compare.", track.track);
    recorder.record_result(std::move(result));
    return;
  }

  std::vector<std::string> differences;
  for (const TagField field : fields) field_differences(field, readable, differences);
  // Starts with a space because it is appended straight after the evidence's last sentence, and is
  // empty when every file was read.
  const std::string unread_note =
      unreadable > 0 ? fmt::format(" {} file(s) couldn't be read and weren't compared.", unreadable) : std::string();
  // Unreadable files don't prevent a pass: with 4 files and 1 unreadable, three that agree give
  // "same on 3 files", and the note tells of the fourth.
  if (differences.empty()) {
    result.outcome = Outcome::Pass;
    result.found = fmt::format("same on {} files", readable.size());
    result.evidence = fmt::format("Every file of {} carries the same values.{}", track.track, unread_note);
  } else {
    result.outcome = Outcome::Fail;
    result.found = fmt::format("{} difference(s)", differences.size());
    result.evidence = fmt::format("{} Vorn doesn't choose which is right: correct them in Metadata.{}",
                                  fmt::join(differences, " "), unread_note);
  }
  recorder.record_result(std::move(result));
}

std::string field_list_text(std::span<const TagField> fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const TagField field : fields) names.push_back(metadata::display_name(field));
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string file_list_text(std::span<const std::string> rel_paths) {
  // The views borrow from `rel_paths`, which outlives them here because the joined text is built
  // before returning.
  std::vector<std::string_view> names;
  names.reserve(rel_paths.size());
  for (const auto& rel_path : rel_paths) names.push_back(file_name_of(rel_path));
  if (names.size() <= kNamesTold) return fmt::format("{}", fmt::join(names, ", "));
  // At least 4 names reach this line, so the first two exist: four files give "a, b and 2 more".
  return fmt::format("{}, {} and {} more", names[0], names[1], names.size() - 2);
}

}  // namespace vorn::delivery
