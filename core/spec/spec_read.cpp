/*
 * Turns the bytes or text of a delivery spec into a checked `DeliverySpec`, or into one refusal
 * sentence. `open_spec` reads a file under a size cap and hands its text to `parse_spec`, which
 * parses JSON, looks at the format number, reads the record and then asks `spec_problems` whether
 * its values are usable. `validate_spec` does the value checks: its helpers append sentences to
 * one shared list instead of stopping at the first, so a caller sees several problems together.
 * `spec_problems` is the milder view of that list, and the one that decides whether a spec opens.
 */
#include "core/spec/spec_read.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/file.hpp"
#include "core/spec/loudness_presets.hpp"
#include "core/spec/naming_pattern.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

namespace {

using Problems = std::vector<std::string>;

constexpr std::string_view kNotJson = "This isn't a Vorn delivery spec (the file isn't valid JSON).";
constexpr std::string_view kNotASpec = "This isn't a Vorn delivery spec.";
constexpr std::string_view kNewerSpec = "This spec was made by a newer version of Vorn. Update Vorn to open it.";

// The sentences below spell these limits out as fixed text ("8 kHz to 768 kHz", "between 1 and
// 64"), so a changed limit needs its sentence changed with it.
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 768000;
constexpr std::array<std::uint16_t, 5> kBitDepths = {8, 16, 24, 32, 64};
constexpr std::uint16_t kMaxChannels = 64;
// A minute at 48 kHz.
constexpr std::uint64_t kMaxLengthVarianceFrames = 2880000;
constexpr std::uint32_t kMinMp3Kbps = 8;
constexpr std::uint32_t kMaxMp3Kbps = 320;

// Both ends included; a value that isn't a number is outside every range.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// A limit that isn't set is never outside. One that is set but isn't a number always is, because
// `within` answers false for it.
bool outside(const std::optional<double>& value, double low, double high) {
  return value && !within(*value, low, high);
}

// True for empty text as well as for text made only of Unicode spaces. `next_code_point` moves
// `at` on, which is what ends the loop.
bool is_blank(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_unicode_space(next_code_point(text, at))) return false;
  }
  return true;
}

// An empty list gives no problem, and several bad entries in one list give a single sentence.
void audio_problems(const AudioRules& audio, Problems& out) {
  if (std::any_of(audio.sample_rates.begin(), audio.sample_rates.end(),
                  [](std::uint32_t rate) { return rate < kMinSampleRate || rate > kMaxSampleRate; })) {
    out.emplace_back("A sample rate is outside 8 kHz to 768 kHz.");
  }
  if (std::any_of(audio.bit_depths.begin(), audio.bit_depths.end(), [](std::uint16_t depth) {
        return std::find(kBitDepths.begin(), kBitDepths.end(), depth) == kBitDepths.end();
      })) {
    out.emplace_back("Bit depths can be 8, 16, 24, 32 or 64.");
  }
  if (std::any_of(audio.channels.begin(), audio.channels.end(),
                  [](std::uint16_t count) { return count < 1 || count > kMaxChannels; })) {
    out.emplace_back("Channel counts must be between 1 and 64.");
  }
}

void loudness_problems(const LoudnessRule& loudness, Problems& out) {
  if (!within(loudness.target_lufs, -60, 0)) out.emplace_back("The loudness target must be between -60 and 0 LUFS.");
  if (!within(loudness.tolerance_lu, 0, 10)) out.emplace_back("The loudness tolerance must be between 0 and 10 LU.");
  if (outside(loudness.max_short_term_lufs, -60, 0)) {
    out.emplace_back("The short-term loudness maximum must be between -60 and 0 LUFS.");
  }
  if (outside(loudness.max_range_lu, 0, 40) || outside(loudness.min_range_lu, 0, 40)) {
    out.emplace_back("The loudness range must be between 0 and 40 LU.");
  }
  // Compared only when both ends are set; equal ends pass. A lowest of 12 with a highest of 8 is
  // within 0 to 40 on both counts, so only this check catches it.
  if (loudness.min_range_lu && loudness.max_range_lu && *loudness.min_range_lu > *loudness.max_range_lu) {
    out.emplace_back("The loudness range's lowest is above its highest.");
  }
  // The wording matters: `spec_problems` finds this sentence by the `kUnknownToThisVersion` text
  // inside it and drops it, so an unknown preset is reported by `validate_spec` but doesn't keep a
  // spec from opening.
  if (loudness.preset && !loudness_preset_by_id(*loudness.preset)) {
    out.push_back(fmt::format("The loudness preset \"{}\" {}. Its numbers are still used.", *loudness.preset,
                              kUnknownToThisVersion));
  }
}

void true_peak_problems(const TruePeakRule& true_peak, Problems& out) {
  if (!within(true_peak.max_dbtp, -20, 3)) out.emplace_back("The true-peak ceiling must be between -20 and +3 dBTP.");
  if (!within(true_peak.tolerance_db, 0, 3)) out.emplace_back("The true-peak tolerance must be between 0 and 3 dB.");
}

void length_and_null_problems(const DeliverySpec& spec, Problems& out) {
  if (outside(spec.max_length_variance_secs, 0, 60)) {
    out.emplace_back("The length allowance must be between 0 and 60 seconds.");
  }
  if (spec.null_test && !within(spec.null_test->max_residual_db, -150, 0)) {
    out.emplace_back("The null-test limit must be between -150 and 0 dB.");
  }
  // Exactly 2880000 frames still passes; 2880001 doesn't.
  if (spec.max_length_variance_frames && *spec.max_length_variance_frames > kMaxLengthVarianceFrames) {
    out.emplace_back("The length allowance in frames is too big (more than a minute).");
  }
}

void quality_problems(const QualityRules& quality, Problems& out) {
  if (outside(quality.max_dc_offset_pct, 0, 50)) out.emplace_back("The DC offset limit must be between 0% and 50%.");
  if (outside(quality.min_headroom_db, 0, 40)) out.emplace_back("Headroom must be between 0 and 40 dB.");
  if (outside(quality.min_correlation, -1, 1)) {
    out.emplace_back("The phase limit (correlation) must be between -1 and +1.");
  }
}

// Zero and equal ends pass. A bound that isn't a number makes these comparisons false and gets
// through, as does a positive infinity, so `audiobook_problems` tests the same ranges with
// `finite_or_none` afterwards.
void range_problems(const std::optional<SecsRange>& range, std::string_view label, Problems& out) {
  if (!range) return;
  if ((range->min && *range->min < 0) || (range->max && *range->max < 0)) {
    out.push_back(fmt::format("The {} can't be negative.", label));
  }
  if (range->min && range->max && *range->min > *range->max) {
    out.push_back(fmt::format("The {}'s shortest is above its longest.", label));
  }
}

bool finite_or_none(const std::optional<double>& value) { return !value || std::isfinite(*value); }

bool finite_or_none(const std::optional<SecsRange>& range) {
  return !range || (finite_or_none(range->min) && finite_or_none(range->max));
}

// The result carries only the error, so it converts to a `Result` of whatever type the caller
// returns.
std::unexpected<CoreError> refused(std::string_view sentence) {
  return std::unexpected(message_error(std::string(sentence)));
}

}  // namespace

// Gives the number only for an object whose `vornspec` is held as an unsigned integer. From parsed
// text, 1 qualifies, while -1, 1.0 and "1" give none. A spec written as an array of values gives
// none too, so `parse_spec` refuses that form even though the record reader would take it.
std::optional<std::uint64_t> spec_format_number(const nlohmann::json& tree) {
  if (!tree.is_object()) return std::nullopt;
  const auto found = tree.find("vornspec");
  if (found == tree.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

Result<DeliverySpec> open_spec(const std::filesystem::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  // One byte more than allowed is read, to tell a file at the limit from a longer one without trusting a size the
  // file system gave before the read.
  std::string text(kMaxSpecFileBytes + 1, '\0');
  const auto got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(text))));
  if (got > kMaxSpecFileBytes) return refused("That file is too big to be a delivery spec.");
  // Cuts off the zero bytes the buffer was filled with; left in place they would reach the JSON
  // parser as part of the text.
  text.resize(got);
  if (!json::is_utf8(text)) {
    return std::unexpected(io_error(path, IoError::custom(IoKind::Other, "the file isn't UTF-8 text.")));
  }
  return parse_spec(text);
}

Result<DeliverySpec> parse_spec(std::string_view text) {
  const auto tree = json::parse_tree(text);
  if (!tree) return refused(kNotJson);
  // The format number is judged on the bare tree, before the record is read. A newer spec may hold
  // values this reader can't take, and it should be answered with the advice to update, not called
  // damaged.
  const auto format = spec_format_number(*tree);
  if (!format || *format == 0) return refused(kNotASpec);
  if (*format > kNewestSpecFormat) return refused(kNewerSpec);
  auto spec = json::read_tree<DeliverySpec>(*tree);
  if (!spec) return refused(fmt::format("This delivery spec is damaged or incomplete: {}.", spec.error().text()));
  // Uses `spec_problems`, not `validate_spec`, so a preset this version doesn't know passes.
  // Whatever remains is joined into one refusal.
  if (const auto problems = spec_problems(*spec); !problems.empty()) return refused(joined_problems(problems));
  return std::move(*spec);
}

namespace {

// The problems of the audiobook rules alone, in the order `validate_spec` gives them.
std::vector<std::string> audiobook_problems(const AudiobookRules& rules) {
  Problems problems;
  // The four levels share one range and one sentence, so two bad levels are still reported once.
  const std::array levels = {rules.rms_min_db, rules.rms_max_db, rules.peak_max_db, rules.noise_floor_max_db};
  if (std::any_of(levels.begin(), levels.end(), [](const auto& level) { return outside(level, -120, 0); })) {
    problems.emplace_back("Audiobook levels must be between -120 and 0 dB.");
  }
  if (rules.rms_min_db && rules.rms_max_db && *rules.rms_min_db > *rules.rms_max_db) {
    problems.emplace_back("The RMS range's lowest is above its highest.");
  }
  range_problems(rules.head_room_tone, "head room tone", problems);
  range_problems(rules.tail_room_tone, "tail room tone", problems);
  range_problems(rules.retail_sample, "retail sample length", problems);
  if (outside(rules.max_pause_secs, 0, 600)) {
    problems.emplace_back("The longest pause must be between 0 and 600 seconds.");
  }
  if (rules.mp3_min_kbps && (*rules.mp3_min_kbps < kMinMp3Kbps || *rules.mp3_min_kbps > kMaxMp3Kbps)) {
    problems.emplace_back("The MP3 bit rate must be between 8 and 320 kbps.");
  }
  const std::array caps = {rules.max_file_secs, rules.max_file_mb, rules.max_book_mb};
  // Written as `!(*cap > 0)` so that a value that isn't a number fails along with zero and
  // negatives; `*cap <= 0` would let it by. Positive infinity passes here and is left to the
  // finite check below.
  if (std::any_of(caps.begin(), caps.end(), [](const auto& cap) { return cap && !(*cap > 0); })) {
    problems.emplace_back("File length and size caps must be above zero.");
  }
  if (outside(rules.max_rms_spread_db, 0, 40)) {
    problems.emplace_back("The level spread between files must be between 0 and 40 dB.");
  }
  // Every other number here has finite bounds, which an infinity or a value that isn't a number fails; these have
  // an open end. Such a value would be written as null and come back as none.
  const bool finite = finite_or_none(rules.head_room_tone) && finite_or_none(rules.tail_room_tone) &&
                      finite_or_none(rules.retail_sample) &&
                      std::all_of(caps.begin(), caps.end(), [](const auto& cap) { return finite_or_none(cap); });
  if (!finite) problems.emplace_back("Audiobook lengths and sizes must be finite numbers.");
  return problems;
}

}  // namespace

// An empty list means nothing was found. The order of the calls is the order of the sentences, and
// so of the text `joined_problems` makes from them.
std::vector<std::string> validate_spec(const DeliverySpec& spec) {
  Problems problems;
  if (is_blank(spec.name)) problems.emplace_back("Give the spec a name.");
  audio_problems(spec.audio, problems);
  if (spec.naming) {
    // Compiled only to learn whether the pattern is valid: the compiled form is dropped and the
    // error text becomes the problem.
    if (auto pattern = compile_naming_pattern(spec.naming->pattern); !pattern) problems.push_back(pattern.error());
  }
  if (spec.loudness) loudness_problems(*spec.loudness, problems);
  if (spec.true_peak) true_peak_problems(*spec.true_peak, problems);
  length_and_null_problems(spec, problems);
  if (spec.audiobook) {
    const auto book = audiobook_problems(*spec.audiobook);
    problems.insert(problems.end(), book.begin(), book.end());
  }
  if (spec.quality) quality_problems(*spec.quality, problems);
  return problems;
}

// For example, a spec whose only problem is an unknown loudness preset has one entry in
// `validate_spec` and none here. The match is on the text of the sentence, so a new problem that
// shouldn't block opening has to contain `kUnknownToThisVersion` as well.
std::vector<std::string> spec_problems(const DeliverySpec& spec) {
  auto problems = validate_spec(spec);
  std::erase_if(problems, [](const std::string& p) { return p.find(kUnknownToThisVersion) != std::string::npos; });
  return problems;
}

// One space goes between sentences and none at either end; an empty list gives empty text.
std::string joined_problems(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) {
    if (!text.empty()) text += ' ';
    text += problem;
  }
  return text;
}

}  // namespace vorn::delivery
