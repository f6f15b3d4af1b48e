#include "core/check/check.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/check/advice.hpp"
#include "core/check/book_package.hpp"
#include "core/check/facts.hpp"
#include "core/check/file_rules.hpp"
#include "core/check/null_tests.hpp"
#include "core/check/summary.hpp"
#include "core/check/tag_rules.hpp"
#include "core/check/version_set.hpp"
#include "core/check/versions.hpp"
#include "core/scan/folder.hpp"
#include "core/spec/spec_read.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReferenceFolder = "reference";
constexpr std::string_view kNoAudio = "There's no audio in this folder to check.";
constexpr std::string_view kNoRules = "This spec has no rules yet, so there was nothing to check.";
constexpr std::string_view kReadableExpected = "every file checked";

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The folder's files as the check takes them: what the walk lists, less the reference files, at most `max_files`,
// with a note for each thing left out, and what was left out unread.
struct Listing {
  std::vector<DeliveredFile> files;
  std::vector<std::string> notes;
  std::vector<scan::scan_event::Skipped> unlisted;  // what the walk met but couldn't list, with its reason
  std::size_t past_cap = 0;                         // files listed beyond `max_files`
};

Result<Listing> list_delivery(const fs::path& root, std::size_t max_files, const std::atomic<bool>& cancel) {
  scan::ScanOptions options;
  options.include_dot_names = false;
  options.measure_audio = false;
  // The check vouches for what it read, and its receipt for every file of the folder: a folder the program wrote
  // inside the delivery is delivered like any other, and one too deep to walk must be told as unread.
  options.walk_every_folder = true;
  Listing listing;
  // The walk sends its events from the calling thread, one after another.
  const scan::ScanSink keep_skipped = [&listing](const scan::ScanEvent& event) {
    if (const auto* skipped = std::get_if<scan::scan_event::Skipped>(&event)) listing.unlisted.push_back(*skipped);
  };
  auto walked = VORN_TRY(scan::walk_scan_folder(root, options, cancel, keep_skipped));
  if (walked.cancelled) return std::unexpected(cancelled());

  std::size_t references = 0;
  for (auto& file : walked.files) {
    if (in_reference_folder(file.rel_path)) {
      ++references;
      continue;
    }
    listing.files.push_back(DeliveredFile{std::move(file.rel_path), std::move(file.abs_path)});
  }
  if (references > 0) {
    listing.notes.push_back(fmt::format("{} file{} in the \"Reference\" folder left out: references aren't checked.",
                                        references, plural(references)));
  }
  if (walked.skipped > 0) {
    listing.notes.push_back(fmt::format("{} item{} couldn't be read and were left out.", walked.skipped,
                                        plural(static_cast<std::size_t>(walked.skipped))));
  }
  if (listing.files.size() > max_files) {
    listing.past_cap = listing.files.size() - max_files;
    listing.files.resize(max_files);
    listing.notes.push_back(fmt::format("Only the first {} files were checked.", max_files));
  }
  return listing;
}

// What the check didn't read can't pass: every item the walk couldn't list, and the files past the cap together,
// get a `readable` result that wasn't judged, so the verdict is never a full pass and a receipt never vouches
// for them.
void record_unread(const Listing& listing, std::size_t max_files, const fs::path& root, ResultRecorder& recorder) {
  for (const auto& item : listing.unlisted) {
    recorder.record_result(
        NewResult{.rule = RuleId::Readable,
                  .outcome = Outcome::NotChecked,
                  .subject = item.path.empty() ? folder_display_name(root) : item.path,
                  .expected = std::string(kReadableExpected),
                  .found = std::string(kLeftOutUnlisted),
                  .evidence = fmt::format("Vorn couldn't list this, so it wasn't checked: {}", item.reason)});
  }
  if (listing.past_cap > 0) {
    recorder.record_result(NewResult{
        .rule = RuleId::Readable,
        .outcome = Outcome::NotChecked,
        .subject = fmt::format("{} file{} past the first {}", listing.past_cap, plural(listing.past_cap), max_files),
        .expected = std::string(kReadableExpected),
        .found = std::string(kNotReadPastCap),
        .evidence = fmt::format("Only the first {} files were checked: {} more {} read.", max_files, listing.past_cap,
                                listing.past_cap == 1 ? "wasn't" : "weren't")});
  }
}

// Why a folder that gave no file to check has nothing to check. When the walk left something out unread, the
// folder's audio may well be there (in a subfolder the account can't open, behind a link, under a name that isn't
// text): saying it has none would send the user looking in the wrong place, so the first item left out is named,
// with why.
std::string nothing_to_check(const Listing& listing, const fs::path& root) {
  if (listing.unlisted.empty()) return std::string(kNoAudio);
  const auto& first = listing.unlisted.front();
  const std::string name = first.path.empty() ? folder_display_name(root) : first.path;
  const std::size_t count = listing.unlisted.size();
  const std::string left_out = count == 1 ? fmt::format("“{}” was left out", name)
                                          : fmt::format("{} items were left out, the first “{}”", count, name);
  return fmt::format("Vorn couldn't read anything in this folder to check: {}. {}", left_out, first.reason);
}

// Measures every file on the data-parallel pool. Facts come back in listing order; files that give none, and
// files the cancel flag reached first, are left out.
std::vector<FileFacts> measure_files(std::span<const DeliveredFile> files, const MeasurePlan& plan,
                                     const progress::CheckEventSink& events, const std::atomic<bool>& cancel) {
  std::vector<std::optional<FileFacts>> measured(files.size());
  std::atomic<std::uint64_t> done{0};
  const std::uint64_t total = files.size();
  lease_threads(parallel_budget()).parallel_for(0, files.size(), [&](std::size_t i) {
    if (cancel.load()) return;
    auto facts = check_file(files[i], plan, &cancel);
    // A file the Stop reached part-way through is passed over like those after it, with no progress for it.
    if (cancel.load()) return;
    measured[i] = std::move(facts);
    const std::uint64_t now = done.fetch_add(1) + 1;
    if (events && (now % kReadingEvery == 0 || now == total)) {
      events(progress::check_event::Reading{now, total});
    }
  });
  std::vector<FileFacts> facts;
  facts.reserve(files.size());
  for (auto& one : measured) {
    if (one) facts.push_back(std::move(*one));
  }
  return facts;
}

void sort_for_report(std::vector<FileFacts>& files) {
  if (files.size() < 2) return;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keys.emplace_back(unicode_lower(files[i].rel_path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileFacts> sorted;
  sorted.reserve(files.size());
  for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
  files = std::move(sorted);
}

Grouping group_files(std::span<const FileFacts> files, const DeliverySpec& spec) {
  std::vector<GroupEntry> entries;
  entries.reserve(files.size());
  for (const auto& file : files) {
    // A mix that couldn't be read has no guess to go by: it fails as unreadable, and it is no track of its own
    // (an empty name would make one, missing every version).
    if (!file.is_stem && !file.version) continue;
    entries.push_back(GroupEntry{file.rel_path, file.version.value_or(VersionGuess{}), file.is_stem});
  }
  return group_tracks(entries, spec.versions);
}

}  // namespace

bool in_reference_folder(std::string_view rel_path) {
  const auto slash = rel_path.find('/');
  if (slash == std::string_view::npos || slash != kReferenceFolder.size()) return false;
  return equals_ignoring_ascii_case(rel_path.substr(0, slash), kReferenceFolder);
}

bool report_order_less(std::string_view a, std::string_view b) { return unicode_lower(a) < unicode_lower(b); }

std::optional<NamingPattern> naming_pattern_regex_or_none(std::string_view pattern) {
  auto compiled = compile_naming_pattern(pattern);
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

std::optional<std::string> full_mix_file(const TrackVersions& track, std::span<const FileFacts> files) {
  const auto entry = std::find_if(track.found.begin(), track.found.end(),
                                  [](const FoundVersion& found) { return found.kind == VersionKind::FullMix; });
  if (entry == track.found.end() || entry->files.empty()) return std::nullopt;
  if (files.empty()) return entry->files.front();

  const auto facts_of = [&](const std::string& rel_path) -> const FileFacts* {
    const auto it =
        std::find_if(files.begin(), files.end(), [&](const FileFacts& f) { return f.rel_path == rel_path; });
    return it == files.end() ? nullptr : &*it;
  };
  const std::string* strong = nullptr;
  lexicon::Confidence strongest = lexicon::Confidence::Low;
  for (const auto& candidate : entry->files) {
    const FileFacts* facts = facts_of(candidate);
    if (facts == nullptr || !facts->version) continue;
    const auto& kinds = facts->version->kinds;
    if (kinds.size() != 1 || kinds.front() != VersionKind::FullMix) continue;
    if (strong == nullptr || facts->version->confidence >= strongest) {
      strong = &candidate;
      strongest = facts->version->confidence;
    }
  }
  if (strong != nullptr) return *strong;
  for (const auto& candidate : entry->files) {
    const FileFacts* facts = facts_of(candidate);
    if (facts == nullptr || !facts->version) continue;
    const auto& kinds = facts->version->kinds;
    const bool cutdown = std::any_of(kinds.begin(), kinds.end(), [](VersionKind kind) {
      return kind == VersionKind::Cut60 || kind == VersionKind::Cut30 || kind == VersionKind::Cut15;
    });
    if (!cutdown) return candidate;
  }
  return entry->files.front();
}

Result<DeliveryReport> run_delivery_check(const fs::path& root, const DeliverySpec& spec,
                                          const progress::CheckEventSink& events, const std::atomic<bool>& cancel,
                                          std::size_t max_files) {
  std::error_code ec;
  if (!fs::is_directory(root, ec) || ec) return std::unexpected(not_a_folder(root));
  // A folder whose entries can't be listed (no permission to read it) can't be read either: told so, not that it
  // holds no audio.
  if (fs::directory_iterator(root, ec); ec) return std::unexpected(not_a_folder(root));

  // An unknown loudness preset is only a warning: its numbers are still used.
  const std::vector<std::string> problems = spec_problems(spec);
  if (!problems.empty()) return std::unexpected(message_error(joined_problems(problems)));

  Listing listing = VORN_TRY(list_delivery(root, max_files, cancel));

  const MeasurePlan plan = measure_plan(spec);
  std::vector<FileFacts> files = measure_files(listing.files, plan, events, cancel);
  if (cancel.load()) return std::unexpected(cancelled());
  if (files.empty()) return std::unexpected(message_error(nothing_to_check(listing, root)));
  sort_for_report(files);

  Grouping grouping = group_files(files, spec);
  const std::optional<NamingPattern> pattern =
      spec.naming ? naming_pattern_regex_or_none(spec.naming->pattern) : std::nullopt;

  ResultRecorder recorder(spec.severity);
  for (const auto& file : files) evaluate_file_rules(spec, file, pattern, recorder);
  // The stages after the per-file rules, in the order the report keeps.
  for (const auto& track : grouping.tracks) check_version_set(spec, track, files, recorder);
  if (spec.audiobook) check_audiobook_package(*spec.audiobook, files, recorder);
  if (spec.metadata) check_tag_rules(*spec.metadata, root, files, grouping.tracks, recorder);
  for (const auto& stem : grouping.loose_stems) record_loose_stem(recorder, stem);
  std::vector<TrackNull> null_tests;
  if (spec.null_test) {
    null_tests = VORN_TRY(run_null_tests(NullTestStage{.root = root,
                                                       .rule = *spec.null_test,
                                                       .tracks = grouping.tracks,
                                                       .files = files,
                                                       .events = events,
                                                       .cancel = cancel},
                                         recorder));
  }
  const bool no_rules = recorder.results().empty();
  record_unread(listing, max_files, root, recorder);

  DeliveryReport report;
  report.root = root;
  report.spec = spec;
  report.results = std::move(recorder).take_results();
  report.null_tests = std::move(null_tests);
  for (auto& result : report.results) {
    if (result.outcome != Outcome::Pass) result.fix = rule_advice(result);
  }
  report.counts = count_outcomes(report.results);
  report.passed = passed_by(report.counts);
  report.notes = std::move(listing.notes);
  if (no_rules) report.notes.emplace_back(kNoRules);
  report.files = std::move(files);
  report.tracks = std::move(grouping.tracks);
  report.loose_stems = std::move(grouping.loose_stems);
  report.plain = plain_summary(report);
  return report;
}

}  // namespace vorn::delivery
