#pragma once

// The rules judged for each delivered file on its own: that it could be read, its format, rate, depth, channels
// and name, its loudness and true peak, and the quality of its signal. They judge the facts measured earlier and
// read no audio. `evaluate_file_rules` is the one entry; the rest are the small texts and checks its rules share
// with the other evaluators.
//
// Every limit is compared allowing 1e-9 in the measured number's own unit, so a reading that equals a limit after
// a round trip through text still meets it; a value that is not a number never meets a limit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/spec/naming_pattern.hpp"
#include "core/spec/rule_id.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// Appends the results of every rule `spec` asks of `file`, in a fixed order: `readable` (only for a file that
// couldn't be read in full), `format`, `sampleRate`, `bitDepth`, `channels`, `naming`, the loudness rules, `truePeak`,
// the quality rules, then the audiobook rules. `naming` is the spec's pattern compiled once per check, none when
// the spec has no naming rule or its pattern doesn't compile. Never fails: what can't be judged is `notChecked`.
void evaluate_file_rules(const DeliverySpec& spec, const FileFacts& file, const std::optional<NamingPattern>& naming,
                         ResultRecorder& recorder);

// The format, level and quality rules that `evaluate_file_rules` gives a file, in its order; `naming`, `readable`
// and the audiobook rules aren't among them.
std::vector<RuleId> file_rules_asked(const DeliverySpec& spec, bool is_stem);

// "any" for none, "WAV", "WAV or AIFF", "WAV, AIFF or FLAC".
std::string or_list_text(std::span<const std::string> texts);

// "mono", "stereo", "6 channels".
std::string channel_count_word(std::uint32_t count);

// ", first at 1:23.4" for the first span's start; empty for no spans.
std::string first_at_text(std::span<const Span> spans);

// Copies of the spans of `kind`, in their order.
std::vector<Span> spans_of_kind(std::span<const Span> spans, SpanKind kind);

// "on target", "0.8 LU louder than the target", "2.5 LU quieter than the target".
std::string loudness_gap_text(double measured_lufs, double target_lufs);

// Whether `value` meets an upper (at most) or a lower (at least) limit, allowing 1e-9; false for a value or limit
// that is not a number.
bool meets_upper_limit(double value, double limit);
bool meets_lower_limit(double value, double limit);

// A number with `places` decimals ("-14.0"), and with its sign always written ("+0.35"). A value that rounds to
// zero is written without a minus sign: a reading of -0.004 is "0.00", not "-0.00".
std::string decimals(double value, int places);
std::string signed_decimals(double value, int places);

// How a rule came out for one file; `record_file_result` fills in the file as subject and its track.
struct FileVerdict {
  Outcome outcome = Outcome::Pass;
  std::string expected{};
  std::string found{};
  std::string evidence{};
  bool measured = true;  // false for a guess
};

// Records `verdict` of `rule` for `file`: subject the file's relative path, track that of its version guess.
void record_file_result(ResultRecorder& recorder, const FileFacts& file, RuleId rule, FileVerdict verdict);

// Whether a loudness or true-peak rule (`AppliesTo`), or the quality rules (`QualityScope`), cover a stem or a mix.
bool covers_file(AppliesTo applies_to, bool is_stem);
bool covers_file(QualityScope scope, bool is_stem);

// The found text of a rule that couldn't be judged.
inline constexpr std::string_view kCouldntMeasure = "couldn't measure";

}  // namespace vorn::delivery
