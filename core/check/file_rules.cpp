/*
 * Judges one delivered file against the spec and hands a result for each rule it judges to the
 * recorder. evaluate_file_rules sends a file with a read error and no sample rate to
 * record_unreadable; any other file passes through the judges, which compare one fact each, put
 * the answer into words and pass it to record_file_result for the subject and track. No state is
 * kept between calls, so the order of the calls is the order of the results. file_rules_asked
 * repeats the conditions of the format, level and quality judges, and the two have to change
 * together.
 */
#include "core/check/file_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/check/book_file_rules.hpp"
#include "core/check/file_rules_levels.hpp"
#include "core/check/file_rules_quality.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

// The margin every limit comparison allows, in the compared number's own unit.
constexpr double kLimitMargin = 1e-9;

// "48 kHz", "44.1 kHz".
std::string khz_text(std::uint32_t hertz) {
  // 48000 Hz gives 48 exactly and prints without decimals; 44100 Hz gives 44.1, which is 0.1 away
  // from a whole number, and prints one. One decimal can hide digits: 11025 Hz reads "11.0 kHz",
  // so judge_sample_rate's evidence gives the plain Hz figure as well.
  const double khz = static_cast<double>(hertz) / 1000.0;
  return std::abs(khz - std::round(khz)) < 1e-9 ? fmt::format("{:.0f} kHz", khz) : fmt::format("{:.1f} kHz", khz);
}

// "24-bit", "32-bit (float or integer)": only the number of bits is compared, so 32 covers both kinds.
std::string depth_text(std::uint16_t bits) {
  return bits == 32 ? std::string("32-bit (float or integer)") : fmt::format("{}-bit", bits);
}

// Puts each value into words and joins them in the spec's own order: the rates 44100 and 48000
// with khz_text become "44.1 kHz or 48 kHz".
template <typename T, typename Words>
std::string or_list_of(const std::vector<T>& values, Words words) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& value : values) texts.push_back(words(value));
  return or_list_text(texts);
}

// Expects text already cut to fixed decimals. "-0.0" holds only zeros and dots after its sign and
// loses it; "-0.05" has a 5 and "-inf" has letters, so both keep theirs.
std::string strip_negative_zero(std::string text) {
  // fmt writes a negative value that rounds to zero as "-0.0"; people read that as a value below zero.
  if (text.size() > 1 && text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

// Needs a list that isn't empty, which the caller checks: with an empty one the expected text
// would read "any" while no format could be found in it.
void judge_format(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  const auto& formats = spec.audio.formats;
  const auto expected = or_list_of(formats, [](DeliveryFormat f) { return std::string(display_name(f)); });
  // An unknown format counts as not listed and fails. The test for a value has to come first,
  // since the search dereferences it.
  const bool listed = file.format && std::ranges::find(formats, *file.format) != formats.end();
  auto evidence = listed ? fmt::format("The file is {} (read from its contents).", file.format_label)
                         : fmt::format("The file is {}; the spec asks for {}.", file.format_label, expected);
  record_file_result(recorder, file, RuleId::Format,
                     {.outcome = listed ? Outcome::Pass : Outcome::Fail,
                      .expected = expected,
                      .found = file.format_label,
                      .evidence = std::move(evidence)});
}

void judge_sample_rate(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  const auto& rates = spec.audio.sample_rates;
  auto expected = or_list_of(rates, khz_text);
  // Only a file without a read error gets here lacking a rate, because one with an error and no
  // rate has already gone to record_unreadable.
  if (!file.sample_rate) {
    record_file_result(recorder, file, RuleId::SampleRate,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = "unknown",
                        .evidence = "The file doesn't say its sample rate."});
    return;
  }
  const auto rate = *file.sample_rate;
  // The match is on whole hertz with no margin: 44099 fails a spec that lists 44100, though both
  // would read "44.1 kHz".
  const bool listed = std::ranges::find(rates, rate) != rates.end();
  auto found = khz_text(rate);
  auto evidence = fmt::format("The header says {} ({} Hz).", found, rate);
  record_file_result(recorder, file, RuleId::SampleRate,
                     {.outcome = listed ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = std::move(found),
                      .evidence = std::move(evidence)});
}

void judge_bit_depth(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  const auto& depths = spec.audio.bit_depths;
  auto expected = or_list_of(depths, depth_text);
  // A missing depth fails, where a missing rate or channel count is only NotChecked: the absence
  // is itself the answer, as a format with no fixed depth can't meet a listed one.
  if (!file.bit_depth) {
    record_file_result(
        recorder, file, RuleId::BitDepth,
        {.outcome = Outcome::Fail,
         .expected = std::move(expected),
         .found = "no fixed bit depth",
         .evidence = fmt::format("{} is a compressed format with no fixed bit depth.", file.format_label)});
    return;
  }
  const bool listed = std::ranges::find(depths, *file.bit_depth) != depths.end();
  // Float or integer changes this text alone; the comparison above looks at the number of bits, so
  // a 32-bit float file passes where 32 is listed.
  auto found = fmt::format("{}-bit{}", *file.bit_depth, file.is_float ? " float" : "");
  auto evidence = fmt::format("The file is {}.", found);
  record_file_result(recorder, file, RuleId::BitDepth,
                     {.outcome = listed ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = std::move(found),
                      .evidence = std::move(evidence)});
}

void judge_channels(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  const auto& counts = spec.audio.channels;
  auto expected = or_list_of(counts, [](std::uint16_t n) { return channel_count_word(n); });
  if (!file.channels) {
    record_file_result(recorder, file, RuleId::Channels,
                       {.outcome = Outcome::NotChecked,
                        .expected = std::move(expected),
                        .found = std::string(kCouldntMeasure),
                        .evidence = "Couldn't measure: the file doesn't say how many channels it has."});
    return;
  }
  // The count has to be one of those listed, neither more nor fewer: a stereo file fails a spec
  // that lists only mono.
  const bool listed = std::ranges::find(counts, *file.channels) != counts.end();
  auto found = channel_count_word(*file.channels);
  auto evidence = fmt::format("The file is {}.", found);
  record_file_result(recorder, file, RuleId::Channels,
                     {.outcome = listed ? Outcome::Pass : Outcome::Fail,
                      .expected = std::move(expected),
                      .found = std::move(found),
                      .evidence = std::move(evidence)});
}

void judge_naming(const DeliverySpec& spec, const FileFacts& file, const std::optional<NamingPattern>& naming,
                  ResultRecorder& recorder) {
  // Leaves without recording anything, so a spec with no usable pattern has no naming result at
  // all rather than a NotChecked one. The same goes for a stem the rule doesn't include.
  if (!spec.naming || !naming) return;
  if (file.is_stem && !spec.naming->include_stems) return;
  const auto stem = file_stem(file.file_name);
  const auto extension = file_extension(file.file_name);
  const auto& pattern = spec.naming->pattern;
  // The pattern is matched against the name without its extension, and the extension is asked
  // about separately. Keeping the two answers apart lets the evidence below say which of them was
  // wrong.
  const bool right_extension = naming->takes_extension(extension);
  const bool fits = right_extension && naming->matches(stem);
  // A pattern that writes the extension is about the whole name, so the whole name is what the user sees.
  const auto name = naming->extension().empty() ? stem : std::string_view(file.file_name);
  std::string evidence;
  // The order of these branches decides which reason is given. A pattern that no name can fit is
  // named before a wrong extension, since correcting the extension would still leave the name
  // failing.
  if (fits) {
    evidence = fmt::format("\"{}\" fits {}.", name, pattern);
  } else if (no_name_fits_naming_pattern(pattern)) {
    // Renaming the file can't mend a pattern that no name can fit: the result says it is the pattern at fault.
    evidence = fmt::format(
        "\"{}\" doesn't fit {}: the pattern puts a \"/\" in file names, which no file name can hold.", name, pattern);
  } else if (!right_extension) {
    // With a pattern ending in .wav, a name ending in .aiff gets "and the name in .aiff", and a
    // name without one gets "and the name has no extension".
    evidence = fmt::format("\"{}\" doesn't fit {}: the pattern ends in .{} and the name {}.", name, pattern,
                           naming->extension(),
                           extension.empty() ? std::string("has no extension") : fmt::format("in .{}", extension));
  } else {
    evidence = fmt::format("\"{}\" doesn't fit {}.", name, pattern);
  }
  record_file_result(recorder, file, RuleId::Naming,
                     {.outcome = fits ? Outcome::Pass : Outcome::Fail,
                      .expected = pattern,
                      .found = std::string(name),
                      .evidence = std::move(evidence)});
}

// A file that couldn't be read and whose header gave nothing to judge: every rule it would get waits for a
// readable copy, rather than failing on facts that were never measured.
void record_unreadable(const DeliverySpec& spec, const FileFacts& file, ResultRecorder& recorder) {
  // Built once and copied into each result, so it mustn't be moved from inside the loop.
  const auto evidence = fmt::format("Couldn't measure: the file couldn't be read ({}).", file.error.value_or(""));
  // The rules come from file_rules_asked, which leaves out naming, so no naming result is recorded
  // on this path. The expected text stays empty.
  for (const auto rule : file_rules_asked(spec, file.is_stem)) {
    record_file_result(recorder, file, rule,
                       {.outcome = Outcome::NotChecked, .found = std::string(kCouldntMeasure), .evidence = evidence});
  }
}

}  // namespace

void evaluate_file_rules(const DeliverySpec& spec, const FileFacts& file, const std::optional<NamingPattern>& naming,
                         ResultRecorder& recorder) {
  // Readable is recorded only as a failure; a file without an error gets no such result.
  if (file.error) {
    record_file_result(recorder, file, RuleId::Readable,
                       {.outcome = Outcome::Fail,
                        .expected = "a complete, readable file",
                        .found = "unreadable",
                        .evidence = *file.error});
  }
  // A known sample rate shows that the header gave something to judge. Such a file goes through
  // the ordinary judges in spite of its error, and each one deals with the facts it lacks.
  if (file.error && !file.sample_rate) {
    record_unreadable(spec, file, recorder);
  } else {
    // An empty list means the spec sets no condition, so the judge isn't called and the rule
    // leaves no result.
    if (!spec.audio.formats.empty()) judge_format(spec, file, recorder);
    if (!spec.audio.sample_rates.empty()) judge_sample_rate(spec, file, recorder);
    if (!spec.audio.bit_depths.empty()) judge_bit_depth(spec, file, recorder);
    if (!spec.audio.channels.empty()) judge_channels(spec, file, recorder);
    judge_naming(spec, file, naming, recorder);
    // The three calls from here on need no condition: each returns by itself when the spec has no
    // such rule or the rule doesn't cover this file.
    judge_loudness(spec, file, recorder);
    judge_true_peak(spec, file, recorder);
    judge_quality(spec, file, recorder);
  }
  // Stands outside the branch above, so an unreadable file gets its audiobook results too.
  if (spec.audiobook) check_book_file(*spec.audiobook, file, recorder);
}

// record_unreadable relies on this list. A rule judged above but left out here would vanish from
// the results of an unreadable file instead of showing as NotChecked.
std::vector<RuleId> file_rules_asked(const DeliverySpec& spec, bool is_stem) {
  std::vector<RuleId> rules;
  if (!spec.audio.formats.empty()) rules.push_back(RuleId::Format);
  if (!spec.audio.sample_rates.empty()) rules.push_back(RuleId::SampleRate);
  if (!spec.audio.bit_depths.empty()) rules.push_back(RuleId::BitDepth);
  if (!spec.audio.channels.empty()) rules.push_back(RuleId::Channels);
  // The coverage test matches the one in judge_loudness; without it an unreadable stem would be
  // given loudness rules that a readable stem is never asked.
  if (spec.loudness && covers_file(spec.loudness->applies_to, is_stem)) {
    std::ranges::copy(loudness_rules_asked(*spec.loudness), std::back_inserter(rules));
  }
  if (spec.true_peak && covers_file(spec.true_peak->applies_to, is_stem)) rules.push_back(RuleId::TruePeak);
  if (spec.quality && covers_file(spec.quality->applies_to, is_stem)) {
    std::ranges::copy(quality_rules_asked(*spec.quality), std::back_inserter(rules));
  }
  return rules;
}

std::string or_list_text(std::span<const std::string> texts) {
  // Has to come before front(), which needs at least one text.
  if (texts.empty()) return "any";
  std::string text = texts.front();
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // With three texts, the one at index 1 gets a comma and the one at index 2, being last, gets
    // "or". With two, the second is already the last, so no comma appears.
    text += i + 1 == texts.size() ? " or " : ", ";
    text += texts[i];
  }
  return text;
}

std::string channel_count_word(std::uint32_t count) {
  if (count == 1) return "mono";
  if (count == 2) return "stereo";
  return fmt::format("{} channels", count);
}

// Takes the front span as it is and doesn't look for the earliest, so the spans must already be in
// time order. The leading comma lets callers append the result straight to a sentence.
std::string first_at_text(std::span<const Span> spans) {
  return spans.empty() ? std::string() : ", first at " + clock_text(spans.front().start_secs);
}

std::vector<Span> spans_of_kind(std::span<const Span> spans, SpanKind kind) {
  std::vector<Span> chosen;
  std::ranges::copy_if(spans, std::back_inserter(chosen), [kind](const Span& span) { return span.kind == kind; });
  return chosen;
}

std::string loudness_gap_text(double measured_lufs, double target_lufs) {
  const double gap = measured_lufs - target_lufs;
  // A gap under 0.05 would print as 0.0, so it is put into words instead: -14.03 against -14 is
  // "on target". A reading of -13.2 is 0.8 louder, and -16.5 is 2.5 quieter with the sign turned.
  // This shapes only the text; the verdict is reached in judge_integrated.
  if (std::abs(gap) < 0.05) return "on target";
  if (gap > 0) return fmt::format("{} LU louder than the target", decimals(gap, 1));
  return fmt::format("{} LU quieter than the target", decimals(-gap, 1));
}

// The margin absorbs floating-point residue and no more: 0.1 + 0.2 comes to slightly over 0.3 and
// still meets a limit of 0.3, while 0.300001 doesn't.
bool meets_upper_limit(double value, double limit) { return value <= limit + kLimitMargin; }

bool meets_lower_limit(double value, double limit) { return value >= limit - kLimitMargin; }

std::string decimals(double value, int places) {
  // A NaN can carry a sign bit and would then print as "-nan", so it is answered before any
  // formatting.
  if (std::isnan(value)) return "nan";
  return strip_negative_zero(fmt::format("{:.{}f}", value, places));
}

std::string signed_decimals(double value, int places) {
  if (std::isnan(value)) return "nan";
  auto text = fmt::format("{:+.{}f}", value, places);
  // The sign is swapped here rather than removed, because this form always shows one: -0.004 at
  // two places is written "-0.00" and becomes "+0.00", while -0.35 is left alone.
  if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.front() = '+';
  return text;
}

// Takes the verdict by value so that its texts can be moved into the result. A file without a
// version guess is recorded with no track.
void record_file_result(ResultRecorder& recorder, const FileFacts& file, RuleId rule, FileVerdict verdict) {
  recorder.record_result({.rule = rule,
                          .outcome = verdict.outcome,
                          .subject = file.rel_path,
                          .track = file.version ? std::optional<std::string>(file.version->track) : std::nullopt,
                          .expected = std::move(verdict.expected),
                          .found = std::move(verdict.found),
                          .evidence = std::move(verdict.evidence),
                          .measured = verdict.measured});
}

// A value other than All covers mixes only.
bool covers_file(AppliesTo applies_to, bool is_stem) { return applies_to == AppliesTo::All || !is_stem; }

// Unlike the overload above, this scope can also pick stems alone. The last return is for a value
// outside the three cases and covers nothing.
bool covers_file(QualityScope scope, bool is_stem) {
  switch (scope) {
    case QualityScope::All: return true;
    case QualityScope::Mixes: return !is_stem;
    case QualityScope::Stems: return is_stem;
  }
  return false;
}

}  // namespace vorn::delivery
