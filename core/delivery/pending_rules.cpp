#include "core/delivery/pending_rules.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/delivery/file_rules.hpp"
#include "core/delivery/version_kind.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kTheBook = "The book";

std::string not_yet(std::string_view what) {
  return fmt::format("Couldn't measure: this version of Vorn doesn't {} yet.", what);
}

void record_for_track(ResultRecorder& recorder, const TrackVersions& track, RuleId rule, std::string expected,
                      std::string_view what) {
  recorder.record_result({.rule = rule,
                          .outcome = Outcome::NotChecked,
                          .subject = track.track,
                          .track = track.track,
                          .expected = std::move(expected),
                          .found = std::string(kCouldntMeasure),
                          .evidence = not_yet(what)});
}

// The first track that lists the file, among its stems first and then its versions' files.
std::optional<std::string> track_of_file(std::string_view rel_path, std::span<const TrackVersions> tracks) {
  for (const auto& track : tracks) {
    if (std::ranges::find(track.stems, rel_path) != track.stems.end()) return track.track;
    for (const auto& found : track.found) {
      if (std::ranges::find(found.files, rel_path) != found.files.end()) return track.track;
    }
  }
  return std::nullopt;
}

}  // namespace

void record_pending_book_rules(const AudiobookRules& rules, ResultRecorder& recorder) {
  const auto record = [&](RuleId rule, std::string expected) {
    recorder.record_result({.rule = rule,
                            .outcome = Outcome::NotChecked,
                            .subject = std::string(kTheBook),
                            .expected = std::move(expected),
                            .found = std::string(kCouldntMeasure),
                            .evidence = not_yet("check audiobook packages")});
  };
  if (rules.max_book_mb) record(RuleId::FileSize, fmt::format("at most {} MB for the book", *rules.max_book_mb));
  if (rules.consistent || rules.max_rms_spread_db) record(RuleId::Consistency, "every file made alike");
  if (rules.opening_credits || rules.closing_credits) record(RuleId::Credits, "opening and closing credits");
  if (rules.retail_sample || rules.no_retail_sample) record(RuleId::RetailSample, "the retail sample asked for");
  if (rules.chapter_numbering) record(RuleId::ChapterNumbering, "chapters numbered in order");
  if (rules.naming) record(RuleId::BookNaming, "files named to the distributor's pattern");
}

void record_pending_tag_rules(const MetadataRules& rules, std::span<const FileFacts> files,
                              std::span<const TrackVersions> tracks, ResultRecorder& recorder) {
  const std::string evidence = not_yet("check tags");
  if (!rules.required.empty() || rules.valid_codes) {
    for (const auto& file : files) {
      const auto track = track_of_file(file.rel_path, tracks);
      const auto record = [&](RuleId rule, std::string_view expected) {
        recorder.record_result({.rule = rule,
                                .outcome = Outcome::NotChecked,
                                .subject = file.rel_path,
                                .track = track,
                                .expected = std::string(expected),
                                .found = std::string(kCouldntMeasure),
                                .evidence = evidence});
      };
      if (!rules.required.empty() && (rules.required_on_stems || !file.is_stem)) {
        record(RuleId::MetadataRequired, "has every required field");
      }
      if (rules.valid_codes) record(RuleId::MetadataCodes, "ISRC, ISWC and IPI well formed");
    }
  }
  if (rules.same_across_versions.empty()) return;
  for (const auto& track : tracks) {
    record_for_track(recorder, track, RuleId::MetadataConsistent, "the same tags on every version and stem",
                     "check tags");
  }
}

}  // namespace vorn::delivery
