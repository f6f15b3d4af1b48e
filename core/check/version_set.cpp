/*
 * Judges one track's files against the delivery spec: whether the wanted versions and stems are
 * there, whether the stems line up, and whether the versions run as long as they should.
 * `check_version_set` takes these steps in that order, each only as far as the spec asks for it,
 * and hands the findings to the recorder. The track's lists hold only relative paths, so the
 * measuring steps look each path up in an index of the checked files. Lengths have two yardsticks:
 * a cutdown is held to its nominal length, another version to the track's full mix.
 */
#include "core/check/version_set.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ranges>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/check/check.hpp"
#include "core/check/cutdown_folder.hpp"
#include "core/check/file_rules.hpp"
#include "core/spec/version_kind.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

using FactsIndex = std::unordered_map<std::string_view, const FileFacts*>;

// Keys and pointers borrow from `files`, so the index must not outlive that list.
FactsIndex index_facts(std::span<const FileFacts> files) {
  FactsIndex index;
  // The first file of a path wins, as a search through the list would find it.
  for (const auto& file : files) index.emplace(file.rel_path, &file);
  return index;
}

const FileFacts* facts_of(const FactsIndex& index, std::string_view rel_path) {
  const auto it = index.find(rel_path);
  return it == index.end() ? nullptr : it->second;
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

std::string joined(std::span<const std::string> texts) { return fmt::format("{}", fmt::join(texts, ", ")); }

// The nominal length of the first cutdown kind the file's guess names.
std::optional<double> cutdown_length(const FileFacts& file) {
  if (!file.version) return std::nullopt;
  // Kinds without a nominal length are passed over: if the kinds' lengths are none, 30 and 15, the
  // answer is 30.
  for (const auto kind : file.version->kinds) {
    if (const auto length = nominal_length_secs(kind)) return length;
  }
  return std::nullopt;
}

bool is_cutdown_kind(VersionKind kind) { return nominal_length_secs(kind).has_value(); }

void record_versions(const DeliverySpec& spec, const TrackVersions& track, ResultRecorder& recorder) {
  for (const auto kind : spec.versions) {
    const std::string name(display_name(kind));
    NewResult result{
        .rule = RuleId::Versions, .subject = track.track, .track = track.track, .expected = name, .measured = false};
    // The first entry of this kind decides. No entry fails, low confidence warns so that someone
    // listens, and any other confidence passes.
    const auto entry = std::ranges::find(track.found, kind, &FoundVersion::kind);
    if (entry == track.found.end()) {
      result.outcome = Outcome::Fail;
      result.found = "missing";
      result.evidence = fmt::format("No {} of {} in the package.", ascii_lower(name), track.track);
    } else if (entry->confidence == lexicon::Confidence::Low) {
      result.outcome = Outcome::Warn;
      result.found = joined(entry->files);
      result.evidence = fmt::format("Probably {}: {}. Vorn isn't sure from the name and length; listen to confirm.",
                                    ascii_lower(name), result.found);
    } else {
      result.outcome = Outcome::Pass;
      result.found = joined(entry->files);
      result.evidence = fmt::format("{} found: {}.", name, result.found);
    }
    recorder.record_result(std::move(result));
  }
}

void record_stems(const TrackVersions& track, ResultRecorder& recorder) {
  const std::uint64_t n = track.stems.size();
  NewResult result{
      .rule = RuleId::Stems, .subject = track.track, .track = track.track, .expected = "stems for every track"};
  if (n == 0) {
    result.outcome = Outcome::Fail;
    result.found = "none";
    result.evidence = fmt::format(
        "No stems found for {}. Stems are files in a folder named \"Stems\" (or with \"stem\" in the name).",
        track.track);
  } else {
    // Only the missing case sets an outcome; here the result keeps the one `NewResult` starts
    // with.
    result.found = fmt::format("{} stem{}", n, plural(n));
    result.evidence = fmt::format("{} stem{} found for {}.", n, plural(n), track.track);
  }
  recorder.record_result(std::move(result));
}

// Stems are compared only with stems of the same cutdown folder, since a shorter cut's stems would
// never match the full-length ones. With a single group the result is about the track as a whole,
// whatever its folder is called.
void record_stem_groups(std::uint64_t tolerance, const TrackVersions& track, std::span<const FileFacts> files,
                        ResultRecorder& recorder) {
  const std::vector<StemGroup> groups = group_stems_by_cutdown_folder(track.stems);
  if (groups.size() == 1) {
    check_stems_start_together(tolerance, {track.track, track.track}, track.stems, files, recorder);
    return;
  }
  for (const auto& group : groups) {
    // A stem alone in its folder has nothing to line up with.
    if (group.stems.size() < 2) continue;
    // The folder in the subject tells the groups' results apart: a track "Song" with groups "" and
    // "30s" gets results for "Song" and "Song (30s)".
    const std::string subject = group.folder.empty() ? track.track : fmt::format("{} ({})", track.track, group.folder);
    check_stems_start_together(tolerance, {track.track, subject}, group.stems, files, recorder);
  }
}

// How far the lengths of a track's versions may stray, as the spec sets it.
struct Allowance {
  std::optional<double> secs;
  std::optional<std::uint64_t> frames;
  std::string text;  // "within 0.5 s", "within 0.5 s and 2 frames", "within 1 frame"
};

// At least one of the two limits must be set, because the last branch reads `frames` without
// testing it. `check_version_set` sees to that before it calls `record_lengths`.
Allowance allowance_of(const DeliverySpec& spec) {
  Allowance allowance{spec.max_length_variance_secs, spec.max_length_variance_frames, {}};
  const auto& secs = allowance.secs;
  const auto& frames = allowance.frames;
  if (secs && frames) {
    allowance.text = fmt::format("within {} s and {} frames", decimals(*secs, 1), *frames);
  } else if (secs) {
    allowance.text = fmt::format("within {} s", decimals(*secs, 1));
  } else {
    allowance.text = fmt::format("within {} frame{}", *frames, plural(*frames));
  }
  return allowance;
}

// Fails past either allowance the spec sets; a frame allowance only binds when the frames are known, and a
// difference that is not a number fails a seconds allowance.
Outcome length_outcome(const Allowance& allowance, double diff_secs, std::optional<std::int64_t> diff_frames) {
  // The sign is dropped, so too short weighs the same as too long. Passing one limit doesn't
  // excuse the other: with 0.5 s and 2 frames allowed, a file 5 frames off at 48000 Hz is out by
  // only about 0.0001 s, yet fails on frames.
  if (allowance.secs && !meets_upper_limit(std::fabs(diff_secs), *allowance.secs)) return Outcome::Fail;
  if (allowance.frames && diff_frames) {
    const std::uint64_t off = static_cast<std::uint64_t>(*diff_frames < 0 ? -*diff_frames : *diff_frames);
    // A difference of exactly the allowed number of frames still passes.
    if (off > *allowance.frames) return Outcome::Fail;
  }
  return Outcome::Pass;
}

// Differences are taken between signed values so that a shorter file gives a negative number;
// unsigned, 100 - 120 would wrap round to a huge count.
std::int64_t frames_signed(std::uint64_t frames) { return static_cast<std::int64_t>(frames); }

// The full mix that a track's other versions are measured against. `file` points into the checked
// files, and `length_secs` is that file's duration, already known to be present.
struct Reference {
  const FileFacts* file;
  double length_secs;
};

// Gives nothing unless the full mix has facts, a version guess and a measured duration.
// `record_lengths` then compares no file with it and may record that the check couldn't be made.
std::optional<Reference> reference_of(const TrackVersions& track, std::span<const FileFacts> files,
                                      const FactsIndex& index) {
  const auto rel_path = full_mix_file(track, files);
  if (!rel_path) return std::nullopt;
  const FileFacts* file = facts_of(index, *rel_path);
  if (file == nullptr || !file->version || !file->duration_secs) return std::nullopt;
  // A file whose guess also names a cutdown kind is no yardstick for full-length versions, even
  // when it was picked as the full mix.
  if (std::ranges::any_of(file->version->kinds, is_cutdown_kind)) return std::nullopt;
  return Reference{file, *file->duration_secs};
}

// The caller must have checked that `duration_secs` is set. Subject and track stay empty here;
// `record_lengths` fills them in before recording.
NewResult cutdown_length_result(const Allowance& allowance, const FileFacts& file, double nominal) {
  const double d = *file.duration_secs;
  const double diff = d - nominal;
  std::optional<std::int64_t> diff_frames;
  // A rate of zero would make the nominal length 0 frames and count the whole file as excess, so
  // the frame difference stays unknown instead.
  if (file.frames && file.sample_rate && *file.sample_rate != 0) {
    // At 48000 Hz a 30 s cutdown should have 1440000 frames, so a file of 1440480 is 480 over.
    diff_frames = frames_signed(*file.frames) - std::llround(nominal * static_cast<double>(*file.sample_rate));
  }
  std::string evidence;
  if (!allowance.frames || !diff_frames) {
    evidence = fmt::format("A {} s cutdown that runs {} s ({} s).", decimals(nominal, 0), decimals(d, 2),
                           signed_decimals(diff, 2));
  } else {
    evidence = fmt::format("A {} s cutdown that runs {} s ({} s, {:+} frames).", decimals(nominal, 0), decimals(d, 3),
                           signed_decimals(diff, 3), *diff_frames);
  }
  return {.rule = RuleId::LengthVariance,
          .outcome = length_outcome(allowance, diff, diff_frames),
          .expected = fmt::format("{} s, {}", decimals(nominal, 0), allowance.text),
          .found = clock_text(d),
          .evidence = std::move(evidence)};
}

// The full mix's length in frames at `rate`: a version at another rate counts its frames at its own rate, so the
// same length in time is the same length here. Unknown rates leave the frames as they are.
std::int64_t reference_frames_at(const FileFacts& full_mix, std::optional<std::uint32_t> rate) {
  // Reads `frames` untested: the caller makes sure the full mix has them.
  const std::uint64_t frames = *full_mix.frames;
  if (!rate || !full_mix.sample_rate || *rate == 0 || *full_mix.sample_rate == 0 || *rate == *full_mix.sample_rate) {
    return frames_signed(frames);
  }
  // Goes by way of seconds: 441000 frames at 44100 Hz are 10 s, which is 480000 frames at 48000
  // Hz. Rounding to the nearest frame keeps the division's tiny error from costing a whole frame.
  const double secs = static_cast<double>(frames) / static_cast<double>(*full_mix.sample_rate);
  return std::llround(secs * static_cast<double>(*rate));
}

NewResult full_mix_length_result(const Allowance& allowance, const FileFacts& file, const Reference& reference) {
  const double d = *file.duration_secs;
  const double diff = d - reference.length_secs;
  std::optional<std::int64_t> diff_frames;
  if (file.frames && reference.file->frames) {
    // Both counts are at this file's own rate when the rates are known, so a resampled copy of the
    // full mix isn't reported as longer or shorter.
    diff_frames = frames_signed(*file.frames) - reference_frames_at(*reference.file, file.sample_rate);
  }
  std::string evidence;
  if (!allowance.frames || !diff_frames) {
    evidence = fmt::format("{} against the full mix's {}: {} s {}.", clock_text(d), clock_text(reference.length_secs),
                           decimals(std::fabs(diff), 2), diff >= 0 ? "longer" : "shorter");
  } else {
    const std::uint64_t off = static_cast<std::uint64_t>(*diff_frames < 0 ? -*diff_frames : *diff_frames);
    evidence =
        fmt::format("{} against the full mix's {}: {} frame{} {}.", clock_text(d), clock_text(reference.length_secs),
                    off, plural(off), *diff_frames >= 0 ? "longer" : "shorter");
  }
  return {.rule = RuleId::LengthVariance,
          .outcome = length_outcome(allowance, diff, diff_frames),
          .expected = fmt::format("the full mix's length ({}), {}", clock_text(reference.length_secs), allowance.text),
          .found = clock_text(d),
          .evidence = std::move(evidence)};
}

// Judges each file of the track's versions at most once, then says so if a missing full mix left
// alternates without a yardstick. Files without facts or a measured duration are passed over
// without a result.
void record_lengths(const DeliverySpec& spec, const TrackVersions& track, std::span<const FileFacts> files,
                    ResultRecorder& recorder) {
  const Allowance allowance = allowance_of(spec);
  const FactsIndex index = index_facts(files);
  const std::optional<Reference> reference = reference_of(track, files, index);

  std::set<std::string_view> visited;
  for (const auto& found : track.found) {
    for (const auto& rel_path : found.files) {
      // One file can be listed under several versions; only its first appearance is judged, so it
      // can't be recorded twice.
      if (!visited.insert(rel_path).second) continue;
      const FileFacts* file = facts_of(index, rel_path);
      if (file == nullptr || !file->duration_secs) continue;
      std::optional<NewResult> result;
      // The nominal length comes first: a 30 s cutdown of a three-minute track is meant to be far
      // shorter than the full mix. The full mix itself is not compared with itself, but a second
      // full mix file is compared with it.
      if (const auto nominal = cutdown_length(*file)) {
        result = cutdown_length_result(allowance, *file, *nominal);
      } else if (reference && file->rel_path != reference->file->rel_path) {
        result = full_mix_length_result(allowance, *file, *reference);
      }
      if (!result) continue;
      result->subject = file->rel_path;
      result->track = track.track;
      recorder.record_result(std::move(*result));
    }
  }

  // Cutdowns carry their own nominal length and don't need the full mix. Only when the track has
  // some other kind of version is one `NotChecked` result recorded, for the track rather than for
  // each file.
  if (reference) return;
  const bool alternates = std::ranges::any_of(track.found, [](const FoundVersion& found) {
    return found.kind != VersionKind::FullMix && !is_cutdown_kind(found.kind);
  });
  if (!alternates) return;
  recorder.record_result(
      {.rule = RuleId::LengthVariance,
       .outcome = Outcome::NotChecked,
       .subject = track.track,
       .track = track.track,
       .expected = fmt::format("{} of the full mix", allowance.text),
       .found = "no full mix",
       .evidence = fmt::format("Alternate versions of {} can't be compared without a full mix.", track.track)});
}

}  // namespace

void check_version_set(const DeliverySpec& spec, const TrackVersions& track, std::span<const FileFacts> files,
                       ResultRecorder& recorder) {
  record_versions(spec, track, recorder);
  if (spec.require_stems) record_stems(track, recorder);
  // It takes two stems to line up, so a track with fewer gets no result for this rule.
  if (spec.stems_start_together && track.stems.size() >= 2) {
    record_stem_groups(spec.stems_start_together->tolerance_frames, track, files, recorder);
  }
  // Either limit alone is enough to start the length check, and `allowance_of` relies on there
  // being at least one.
  if (spec.max_length_variance_secs || spec.max_length_variance_frames) record_lengths(spec, track, files, recorder);
}

// Compares the spread between the extremes, first of lengths, then of start times, with the
// tolerance, and records exactly one result for the set.
void check_stems_start_together(std::uint64_t tolerance_frames, const StemTimingSubject& about,
                                std::span<const std::string> stems, std::span<const FileFacts> files,
                                ResultRecorder& recorder) {
  const FactsIndex index = index_facts(files);
  std::vector<const FileFacts*> collected;
  for (const auto& stem : stems) {
    // Stems that aren't among the checked files drop out here and take no part in the comparison
    // or the count.
    if (const FileFacts* file = facts_of(index, stem)) collected.push_back(file);
  }

  NewResult result{.rule = RuleId::StemsTogether,
                   .subject = about.subject,
                   .track = about.track,
                   .expected = tolerance_frames == 0
                                   ? std::string("same start and length")
                                   : fmt::format("same start and length, within {} frames", tolerance_frames)};
  // A single unknown length stops the whole comparison, as that stem could be the shortest or the
  // longest. The early return also keeps an empty list away from `minmax`, which needs at least
  // one element.
  const bool unknown_length = std::ranges::any_of(collected, [](const FileFacts* file) { return !file->frames; });
  if (collected.empty() || unknown_length) {
    // With no stem among the checked files there is nothing to line up: that is no pass either.
    result.outcome = Outcome::NotChecked;
    result.found = std::string(kCouldntMeasure);
    result.evidence = "Couldn't measure: some stems couldn't be read to their end.";
    recorder.record_result(std::move(result));
    return;
  }

  const auto [shortest, longest] =
      std::ranges::minmax(collected | std::views::transform([](const FileFacts* file) { return *file->frames; }));
  // The longest is never below the shortest, so the unsigned subtraction can't wrap. A spread
  // equal to the tolerance is still accepted.
  const bool lengths_differ = longest - shortest > tolerance_frames;

  // Start times are compared only if every stem has a time stamp; if one lacks it, the lengths
  // alone decide.
  const bool stamped =
      std::ranges::all_of(collected, [](const FileFacts* file) { return file->time_reference.has_value(); });
  bool starts_differ = false;
  if (stamped) {
    const auto [first, last] = std::ranges::minmax(
        collected | std::views::transform([](const FileFacts* file) { return *file->time_reference; }));
    starts_differ = last - first > tolerance_frames;
  }

  std::vector<std::string> sentences;
  if (lengths_differ) {
    std::vector<std::string> shorter;
    for (const FileFacts* file : collected) {
      // Names only the stems that are out of tolerance: with lengths 1000, 995 and 980 and a
      // tolerance of 10, the spread is 20 and just the 980 one is listed.
      if (longest - *file->frames > tolerance_frames) shorter.push_back(file->file_name);
    }
    sentences.push_back(fmt::format("Lengths differ by up to {} frames ({} shorter than the longest).",
                                    longest - shortest, joined(shorter)));
  }
  if (starts_differ) {
    sentences.emplace_back(
        "Their start times (BWF time stamps) differ, so they won't line up when imported at their stamped "
        "positions.");
  }
  if (!lengths_differ && !starts_differ) {
    sentences.push_back(
        fmt::format("{} stems, all {} frames long{}.", collected.size(), longest, stamped ? ", same start time" : ""));
  }
  result.evidence = fmt::format("{}", fmt::join(sentences, " "));
  // When both are off, the short `found` text speaks of the lengths, while the evidence keeps both
  // sentences.
  if (lengths_differ) {
    result.outcome = Outcome::Fail;
    result.found = "lengths differ";
  } else if (starts_differ) {
    result.outcome = Outcome::Fail;
    result.found = "start times differ";
  } else {
    result.outcome = Outcome::Pass;
    result.found = "together";
  }
  recorder.record_result(std::move(result));
}

// The subject is the stem's own path and `track` is left unset, as there is no track to file it
// under. It warns rather than fails.
void record_loose_stem(ResultRecorder& recorder, std::string_view rel_path) {
  recorder.record_result(
      {.rule = RuleId::Stems,
       .outcome = Outcome::Warn,
       .subject = std::string(rel_path),
       .expected = "a stem that belongs to a track",
       .found = "no matching track",
       .evidence = "This stem's name and folder don't mention any track in the package, so it wasn't matched (or "
                   "null-tested).",
       .measured = false});
}

}  // namespace vorn::delivery
