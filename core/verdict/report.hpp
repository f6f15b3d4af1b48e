#pragma once

// The record a delivery check gives: the facts of every delivered file, the versions found per track, one result
// per rule and subject, the null tests, the counts and the verdict, notes and the summary in plain words. A
// report is a value: the check builds it whole, and the commands that work on a finished check get it back from
// the page (read through report_json.hpp, which trusts nothing but its shape).
//
// Results are added only through a `ResultRecorder`, which sets each result's severity from the spec once, when
// it is recorded; `count_outcomes` then gives the counts and `passed_by` the verdict.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/null_test.hpp"
#include "core/lexicon/labels.hpp"
#include "core/progress/delivery.hpp"
#include "core/spec/rule_id.hpp"
#include "core/spec/spec.hpp"
#include "core/spec/version_kind.hpp"
#include "core/verdict/found_version.hpp"

namespace vorn::delivery {

// How one rule came out for one subject. The codes are fixed: they order the word tables.
enum class Outcome : std::uint8_t {
  Pass = 0,
  Fail = 1,
  Warn = 2,        // meets the rule, with something to look at
  NotChecked = 3,  // couldn't be judged (not measured); never counts as a pass
};

// What a marked stretch of a file shows. The codes are fixed: they order the word tables.
enum class SpanKind : std::uint8_t {
  Clipping = 0,
  TruePeakOver = 1,
  ShortTermOver = 2,
  OutOfPhase = 3,
  DigitalSilence = 4,
  LongPause = 5,
};

// What became of one file of a received delivery, against the receipt that came with it.
enum class IntakeFileState : std::uint8_t {
  AsChecked = 0,          // same path, same SHA-256
  ChangedSinceCheck = 1,  // there, but changed since the check
  NotInReceipt = 2,       // there, but the receipt doesn't list it
  Missing = 3,            // listed, but not there
};

// What the program concluded about a received delivery.
enum class IntakeOutcome : std::uint8_t {
  Accepted = 0,      // every file as checked, and the program's own re-check passes
  CheckByHand = 1,   // a person needs to look at it
  ReplyDrafted = 2,  // a reply to the sender was drafted
  NoReceipt = 3,     // checked against the user's spec only
};

// Where in a file a problem lies, in seconds from the start of the file.
struct Span {
  SpanKind kind = SpanKind::Clipping;
  double start_secs = 0;
  double end_secs = 0;
  std::string worst{};  // the worst point in words with its unit: "full scale", "-0.4 dBTP", "correlation -0.42"

  bool operator==(const Span&) const = default;
};

// When the quality measurement records true-peak, short-term and phase spans; made once per check from the spec.
struct SpanLimits {
  bool true_peak_on = false;
  double true_peak_threshold_dbtp = 0;  // the ceiling plus its tolerance
  bool short_term_on = false;
  double short_term_limit_lufs = 0;
  bool correlation_on = false;
  double correlation_limit = 0;  // -1 to +1

  bool operator==(const SpanLimits&) const = default;
};

// The signal-quality readings of one file's audio. Levels are rounded to 0.1 dB (LUFS, LU), correlations to 0.01;
// a reading that couldn't be made is absent, never 0.
struct QualityFacts {
  std::optional<double> sample_peak_dbfs{};  // absent when every sample is zero
  bool silent = false;                       // the peak stays below 0.001 of full scale (-60 dBFS)
  bool blank = false;                        // every sample is exactly zero
  std::uint64_t clipped_runs = 0;
  std::uint64_t float_overs = 0;                   // samples of a float file above full scale: overs, not clipping
  double dc_offset_pct = 0;                        // the largest channel mean, percent of full scale
  std::optional<bool> dual_mono{};                 // two-channel files only; never true for a silent file
  std::optional<double> correlation{};             // two-channel files, whole file; absent when a channel is empty
  std::optional<double> min_window_correlation{};  // lowest among the stretches loud enough to read
  std::optional<double> short_term_max_lufs{};
  std::optional<double> momentary_max_lufs{};
  std::optional<double> loudness_range_lu{};
  std::optional<bool> looks_limited{};  // a guess from the shape of the peaks; absent when too short or quiet
  std::optional<double> plr_db{};       // true peak minus integrated loudness
  std::optional<double> first_sound_secs{};

  bool operator==(const QualityFacts&) const = default;
};

// The audiobook level readings of one file, in dB and seconds.
struct BookFacts {
  std::optional<double> rms_db{};
  std::optional<double> peak_db{};
  std::optional<double> noise_floor_db{};       // from the quietest stretch of room tone
  std::optional<double> noise_floor_at_secs{};  // where that stretch begins
  double digital_silence_secs = 0;              // total of the runs of exact zeros of 0.25 s or more
  std::optional<double> head_secs{};            // room tone before the first word; absent without speech
  std::optional<double> tail_secs{};            // room tone after the last word
  bool head_digital = false;                    // part of the head is digital silence rather than room tone
  bool tail_digital = false;
  std::optional<double> longest_pause_secs{};  // 0 without a pause; absent without speech
  std::optional<double> longest_pause_at_secs{};
  std::optional<double> speech_threshold_db{};
  std::vector<Span> spans{};  // digital silence and over-long pauses, by start, at most 100

  bool operator==(const BookFacts&) const = default;
};

// The bit rates met walking an MP3 file's frames, in kbit/s.
struct Mp3Rate {
  bool constant = false;
  std::uint32_t kbps = 0;  // the rate most frames use; of two equally common rates, the higher
  std::uint32_t min_kbps = 0;
  std::uint32_t max_kbps = 0;
  std::optional<std::string> tag{};  // "Xing" or "Info" when the first frame carries that header
  std::uint64_t frames = 0;

  bool operator==(const Mp3Rate&) const = default;
};

// Which version of which track a file's name says it is.
struct VersionGuess {
  std::vector<VersionKind> kinds{};
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::string reason{};     // "the name says instrumental"
  std::string track{};      // the track's display name
  std::string track_key{};  // groups the versions and stems of one track

  bool operator==(const VersionGuess&) const = default;
};

// What was read from and measured in one delivered file.
struct FileFacts {
  std::string rel_path{};                      // relative to the delivery, forward slashes
  std::string file_name{};                     // the file's own name
  std::optional<DeliveryFormat> format;        // absent for a container no spec rule names (CAF)
  std::string format_label{};                  // "WAV", "RF64", "AIFF-C", …
  std::optional<std::uint32_t> sample_rate{};  // Hz
  std::optional<std::uint16_t> bit_depth{};    // absent for compressed audio
  bool is_float = false;
  std::optional<std::uint16_t> channels{};
  std::optional<double> duration_secs{};
  std::optional<std::uint64_t> frames{};
  std::optional<std::uint64_t> time_reference{};  // the bext time reference, in samples
  std::optional<double> lufs{};                   // integrated loudness
  std::optional<double> true_peak_dbtp{};
  std::optional<QualityFacts> quality{};  // absent when the audio wasn't measured
  std::vector<Span> spans{};
  bool is_stem = false;
  std::optional<VersionGuess> version{};      // absent for stems and unreadable files
  std::optional<std::uint64_t> size_bytes{};  // gathered for audiobook rules only
  std::optional<BookFacts> book{};
  std::optional<Mp3Rate> mp3{};
  std::optional<std::string> error{};  // why the file couldn't be read in full

  bool operator==(const FileFacts&) const = default;
};

// One track of the delivery with the versions found for it.
struct TrackVersions {
  std::string track{};
  std::string track_key{};
  std::vector<FoundVersion> found{};   // in version-kind order
  std::vector<VersionKind> missing{};  // asked for by the spec and not found, in the spec's order
  std::vector<std::string> stems{};    // relative paths, in file order

  bool operator==(const TrackVersions&) const = default;
};

// One rule judged for one subject: a file's relative path, a track's name, "Track (cutdown folder)" or "The book".
struct RuleResult {
  RuleId rule = RuleId::Readable;
  Outcome outcome = Outcome::Pass;
  std::string subject{};
  std::optional<std::string> track{};
  std::string expected{};  // what the spec asks, in words
  std::string found{};     // what was found, in a few words
  std::string evidence{};  // sentences that explain the verdict
  bool measured = true;    // false for a guess from names, places or the shape of the peaks
  RuleSeverity severity = RuleSeverity::MustPass;
  std::string fix{};          // advice; filled after the check for every result that didn't pass
  std::vector<Span> spans{};  // where in the file, for the rules that have places

  bool operator==(const RuleResult&) const = default;
};

// The null test of one track.
struct TrackNull {
  std::string track{};
  audio::NullResult result{};

  bool operator==(const TrackNull&) const = default;
};

// The five tallies of results; one record shared with batch items and receipts.
using Counts = progress::Counts;

// One finding in plain words.
struct PlainItem {
  std::string what{};   // the rule's display name, ": " and the evidence
  std::string where{};  // times, or "the whole file" / "the whole track"
  std::string fix{};
  bool blocks = false;  // a failed must-pass rule
  std::string kind{};   // "fail", "warning" or "couldn't measure"

  bool operator==(const PlainItem&) const = default;
};

// The findings of one file or track.
struct PlainFile {
  std::string subject{};
  std::string verdict{};  // "Fails: 2 things to fix"
  std::vector<PlainItem> items{};

  bool operator==(const PlainFile&) const = default;
};

// The summary for people who don't read rule tables.
struct PlainSummary {
  std::string headline{};
  std::vector<PlainFile> files{};

  bool operator==(const PlainSummary&) const = default;
};

struct DeliveryReport {
  std::filesystem::path root{};            // the delivery folder as the caller gave it
  DeliverySpec spec{};                     // the spec checked against
  std::vector<FileFacts> files{};          // by relative path compared in lower case
  std::vector<TrackVersions> tracks{};     // in the order of the grouping
  std::vector<std::string> loose_stems{};  // relative paths of stems that belong to no track
  std::vector<RuleResult> results{};       // in the order recorded
  std::vector<TrackNull> null_tests{};     // in the order run
  Counts counts{};
  bool passed = true;                // no must-pass rule failed
  std::vector<std::string> notes{};  // what the check left out or couldn't do
  PlainSummary plain{};

  bool operator==(const DeliveryReport&) const = default;
};

// The values of a new result; its severity comes from the spec, its advice and spans are added later.
struct NewResult {
  RuleId rule = RuleId::Readable;
  Outcome outcome = Outcome::Pass;
  std::string subject{};
  std::optional<std::string> track{};
  std::string expected{};
  std::string found{};
  std::string evidence{};
  bool measured = true;
};

// Every result of one check, in the order recorded. Made once per check with the spec's severity map.
class ResultRecorder {
 public:
  explicit ResultRecorder(SeverityMap severities);

  // Appends one result with the severity the spec gives its rule (must-pass when the spec names none), empty
  // advice and no spans.
  void record_result(NewResult result);

  // Gives the spans behind the result recorded last; does nothing before the first result.
  void attach_spans(std::vector<Span> spans);

  const std::vector<RuleResult>& results() const { return results_; }
  std::vector<RuleResult> take_results() && { return std::move(results_); }

 private:
  SeverityMap severities_{};
  std::vector<RuleResult> results_{};
};

// The outcomes tallied: a fail counts in `fail` or in `fail_warning_only` by its severity.
Counts count_outcomes(std::span<const RuleResult> results);

// A delivery passes when no must-pass rule failed; warnings, warning-only failures and rules that couldn't be
// measured never fail it.
bool passed_by(const Counts& counts);

}  // namespace vorn::delivery
