// Whole-file gains for files that failed loudness or true peak, and the clip check of files that a conversion to
// integer samples, or to another rate, would clip. A gain is one number of decibels for the whole file: nothing here
// limits, compresses or clips, and nothing turns down a file that clips.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/fix/plan_state.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;
using delivery::RuleId;

// Where the new peaks must stay when a spec has no true-peak rule of its own.
constexpr double kDefaultCeilingDbtp = -1.0;
// A gain set by the true peak leaves this much room under the ceiling, so that rounding can't put it over.
constexpr double kPeakMarginDb = 0.1;
// Slack for limits compared with sums of values that are themselves rounded to a tenth.
constexpr double kSlack = 1e-9;

// A value as the texts show it to one decimal: one that rounds to zero is written as zero, never "-0.0".
double shown(double value) { return std::abs(value) < 0.05 ? 0.0 : value; }

const delivery::RuleResult* failure_of(const delivery::DeliveryReport& report, RuleId rule,
                                       const std::string& subject) {
  const auto found = std::find_if(report.results.begin(), report.results.end(), [&](const delivery::RuleResult& r) {
    return r.rule == rule && r.outcome == delivery::Outcome::Fail && r.subject == subject;
  });
  return found == report.results.end() ? nullptr : &*found;
}

std::string measured_text(double lufs, double peak) {
  return fmt::format("Measured {:.1f} LUFS, true peak {:+.1f} dBTP", shown(lufs), shown(peak));
}

double peak_ceiling(const delivery::DeliverySpec& spec) {
  double ceiling = spec.true_peak ? spec.true_peak->max_dbtp + spec.true_peak->tolerance_db : kDefaultCeilingDbtp;
  if (spec.quality && spec.quality->min_headroom_db) ceiling = std::min(ceiling, -*spec.quality->min_headroom_db);
  return ceiling;
}

// Halves go away from zero as written in decimals: -23.0 - (-20.05) is -2.9499… in binary and must still give -3.0,
// so the value is nudged away from zero by far less than any level a meter reports before it is rounded.
double rounded_to_tenth(double db) { return std::round(db * 10.0 + std::copysign(1e-7, db)) / 10.0; }

// Where a file's samples lie in its copy, after its gain and any change of rate.
struct Overs {
  std::uint64_t count = 0;  // samples over full scale, of every channel
  float peak = 0.0f;        // the highest absolute value
  // Whether they were counted after resampling: an integer master lies under full scale at its own rate, but its
  // resampled samples fall between its own, where its crests (its true peak) can lie over it.
  bool resampled = false;
};

void add_levels(std::span<const float> samples, float factor, Overs& overs) {
  for (const float s : samples) {
    const float level = std::abs(s) * factor;
    overs.count += level > 1.0f;
    overs.peak = std::max(overs.peak, level);
  }
}

// The samples as they are read, and the same through `resampler` when there is one: fed the reader's own blocks,
// as the writer feeds its resampler, so that they are the very samples the writer would quantise.
Result<std::pair<Overs, Overs>> count_overs(audio::SampleReader& reader, float factor, audio::Resampler* resampler) {
  Overs read;
  Overs resampled{.resampled = true};
  std::vector<float> block;
  std::vector<float> out;
  for (;;) {
    const auto frames = VORN_TRY(reader.read_block(block));
    if (frames == 0) break;
    add_levels(block, factor, read);
    if (resampler == nullptr) continue;
    out.clear();
    resampler->push(block, out);
    add_levels(out, factor, resampled);
  }
  if (resampler != nullptr) {
    out.clear();
    resampler->render(out, true);
    add_levels(out, factor, resampled);
  }
  return std::pair{read, resampled};
}

// The overs a delivered file would have in its copy, counted as the writer counts them before it refuses a file:
// a floating-point source's own samples after its gain first, then, when the conversion changes the rate, the
// resampled samples of any source. None for a file that can't be opened or read, and for integer samples kept at
// their rate, which can't lie over full scale. A resampled file costs one decode and one resample, with nothing
// written; a file at its own rate is decoded only when its samples are floating point.
std::optional<Overs> overs_in_copy(const fs::path& path, const Conversion& convert, std::optional<double> gain_db) {
  const auto container = audio::sniff_container(path);
  if (!container) return std::nullopt;
  auto probed = audio::probe_audio(path, *container);
  if (!probed) return std::nullopt;
  const auto& info = probed->info;
  // The rates the writer converts between.
  const std::uint32_t from = std::max<std::uint32_t>(info.sample_rate.value_or(convert.sample_rate), 1);
  const bool is_float = info.sample_format == audio::SampleFormatKind::Float;
  if (from == convert.sample_rate && !is_float) return std::nullopt;
  std::optional<audio::Resampler> resampler;
  if (from != convert.sample_rate) {
    resampler.emplace(from, convert.sample_rate, std::max<std::size_t>(probed->reader->channels(), 1));
  }
  const auto counted = count_overs(*probed->reader, gain_factor(gain_db), resampler ? &*resampler : nullptr);
  if (!counted) return std::nullopt;
  const auto& [read, resampled] = *counted;
  if (is_float && read.count > 0) return read;
  return resampler ? resampled : read;
}

}  // namespace

CopyOvers overs_in_copy_of(const std::filesystem::path& path, const Conversion& convert) {
  const auto overs = overs_in_copy(path, convert, std::nullopt);
  if (!overs) return {};
  return CopyOvers{.count = overs->count, .resampled = overs->resampled};
}

Result<std::uint64_t> count_overs_after_gain(const std::filesystem::path& path, float factor) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  auto probed = VORN_TRY(audio::probe_audio(path, container));
  const auto counted = VORN_TRY(count_overs(*probed.reader, factor, nullptr));
  return counted.first.count;
}

void plan_gain(PlanState& state, FilePlan& file) {
  const auto& facts = file.facts;
  const auto& spec = state.report.spec;
  const bool loudness_failed = failure_of(state.report, RuleId::Loudness, facts.rel_path) != nullptr;
  const bool peak_failed = failure_of(state.report, RuleId::TruePeak, facts.rel_path) != nullptr;
  if (!loudness_failed && !peak_failed) return;
  const RuleId rule = loudness_failed ? RuleId::Loudness : RuleId::TruePeak;
  const auto manual = [&](std::string what, std::string why) {
    add_manual_fix(state.manual, state.handled, rule, facts.rel_path, std::move(what), std::move(why));
  };

  if (spec.loudness && spec.loudness->dialogue_gated) {
    manual("Dialogue-gated loudness",
           "Vorn can't measure dialogue-gated loudness yet, so it won't change the level: measure it in a dialogue "
           "meter.");
    return;
  }
  if (!facts.lufs || !facts.true_peak_dbtp) {
    manual("Loudness or true peak couldn't be measured", "Vorn only changes a level it has measured.");
    return;
  }
  const double lufs = *facts.lufs;
  const double peak = *facts.true_peak_dbtp;
  const auto measured = measured_text(lufs, peak);
  // A stem is held like the mix only under a null test: turned alone, it would no longer add up with the others.
  if (!file.level_may_change && (!facts.is_stem || spec.null_test)) {
    manual(measured, facts.is_stem
                         ? "Turning this stem up or down would leave the stems no longer adding up to the mix. Change "
                           "the level in your session and bounce the mix and stems again."
                         : "Turning the mix up or down would leave its stems no longer adding up to it. Change the "
                           "master level in your session and bounce the mix and stems again.");
    return;
  }

  const double ceiling = peak_ceiling(spec);
  const bool by_loudness = spec.loudness && loudness_failed;
  const double gain =
      rounded_to_tenth(by_loudness ? spec.loudness->target_lufs - lufs : ceiling - kPeakMarginDb - peak);
  const double new_peak = peak + gain;
  const double new_lufs = lufs + gain;
  if (gain < 0 && failure_of(state.report, RuleId::Clipping, facts.rel_path) != nullptr) {
    // The flat tops stay in the file at the lower level: the copy would look mended and still be clipped.
    manual(measured, fmt::format("Turning it down {:.1f} dB would only hide its clipping, not mend it. Fix the "
                                 "clipping in your session (turn down before the export, or the plugin that clips) "
                                 "and bounce again at the level the spec asks for.",
                                 shown(-gain)));
    return;
  }
  if (new_peak > ceiling + kSlack) {
    // Without a loudness rule the gain is set by the peak and lands under the ceiling; the target is named anyway.
    const auto target = spec.loudness ? fmt::format("{:.1f} LUFS", shown(spec.loudness->target_lufs))
                                      : fmt::format("{:+.1f} dBTP", shown(ceiling - kPeakMarginDb));
    manual(measured, fmt::format("Reaching {} needs {:+.1f} dB, which would put the true peak at {:+.1f} dBTP (the "
                                 "limit is {:+.1f}). That needs a limiter or a different master, and those are "
                                 "your choices: Vorn never limits.",
                                 target, shown(gain), shown(new_peak), shown(ceiling)));
    return;
  }
  if (const auto& loudness = spec.loudness) {
    if (std::abs(new_lufs - loudness->target_lufs) > loudness->tolerance_lu + kSlack) {
      manual(fmt::format("True peak {:+.1f} dBTP", shown(peak)),
             fmt::format("Bringing the true peak under {:+.1f} dBTP takes the loudness to {:.1f} LUFS, outside "
                         "{:.1f} ±{:.1f}. That needs a limiter or a different master: your choice.",
                         shown(ceiling), shown(new_lufs), shown(loudness->target_lufs), shown(loudness->tolerance_lu)));
      return;
    }
    const auto short_term = facts.quality ? facts.quality->short_term_max_lufs : std::nullopt;
    if (loudness->max_short_term_lufs && short_term && *short_term + gain > *loudness->max_short_term_lufs + kSlack) {
      manual(fmt::format("Short-term maximum {:.1f} LUFS", shown(*short_term)),
             fmt::format("The gain would put the loudest 3 s at {:.1f} LUFS (the limit is {:.1f}). That's a mix "
                         "choice.",
                         shown(*short_term + gain), shown(*loudness->max_short_term_lufs)));
      return;
    }
  }

  file.steps.push_back(FixStep{FixStepKind::Gain,
                               rule,
                               {},
                               fmt::format("Whole file {:+.1f} dB (gain only): {:.1f} → {:.1f} LUFS, true peak "
                                           "{:+.1f} → {:+.1f} dBTP",
                                           shown(gain), shown(lufs), shown(new_lufs), shown(peak), shown(new_peak))});
  file.gain_db = gain;
  file.gain_rule = rule;
}

namespace {

// The conversion step of the copy `out`; `steps.end()` when it has none.
std::vector<FixStep>::iterator conversion_step(std::vector<FixStep>& steps, std::string_view out) {
  return std::find_if(steps.begin(), steps.end(),
                      [&](const FixStep& s) { return s.kind == FixStepKind::Convert && s.file == out; });
}

// The parts of a conversion step's words ("48 kHz → 44.1 kHz, 32-bit float → 24-bit") but the one turning it into
// `format`.
std::vector<std::string> parts_but_depth_change(std::string_view what, audio::SampleFormat format) {
  const auto depth_change = fmt::format(" → {}", audio::sample_format_words(format));
  std::vector<std::string> kept;
  for (const auto part : std::views::split(what, std::string_view(", "))) {
    const std::string_view text(part.begin(), part.end());
    // A depth part may go on past its target, as "16-bit → 24-bit (padded: it won't sound better)" does.
    if (text.find(depth_change) == std::string_view::npos) kept.emplace_back(text);
  }
  return kept;
}

// A file kept as 32-bit float isn't turned into `format`: that part of its conversion step goes, and the step with
// it when nothing else is left to change.
void drop_depth_change(std::vector<FixStep>& steps, std::string_view out, audio::SampleFormat format) {
  const auto step = conversion_step(steps, out);
  if (step == steps.end()) return;
  const std::vector<std::string> kept = parts_but_depth_change(step->what, format);
  if (kept.empty()) {
    steps.erase(step);
    return;
  }
  // The rate outranks the depth in naming a step, so what is left of one named for its depth is the format.
  if (step->rule == RuleId::BitDepth) step->rule = RuleId::Format;
  step->what = fmt::format("{}", fmt::join(kept, ", "));
}

constexpr std::string_view kWrittenAsFloat =
    "Vorn never turns a file down or clips it without asking: it is written as 32-bit float.";

// The conversion's step of a file written as 32-bit float in place of its integer depth names the depth it gets
// and `why`; false when the file has no conversion step to say it in.
bool say_float_instead(PlanState& state, const PlannedFile& planned, std::string_view why) {
  const auto step = conversion_step(state.steps, planned.out);
  if (step == state.steps.end()) return false;
  const auto& rel = std::get<source::File>(planned.source).rel;
  const auto facts = std::find_if(state.report.files.begin(), state.report.files.end(),
                                  [&](const delivery::FileFacts& f) { return f.rel_path == rel; });
  const auto from = facts == state.report.files.end() ? std::string("unknown depth") : depth_text(*facts);
  std::vector<std::string> parts = parts_but_depth_change(step->what, planned.convert->format);
  parts.push_back(fmt::format("{} → {} ({})", from, audio::sample_format_words(audio::SampleFormat::F32), why));
  step->what = fmt::format("{}", fmt::join(parts, ", "));
  return true;
}

}  // namespace

void plan_clip_checks(PlanState& state) {
  const auto& depths = state.report.spec.audio.bit_depths;
  const bool float_allowed = depths.empty() || std::find(depths.begin(), depths.end(), 32) != depths.end();
  for (auto& planned : state.files) {
    const auto* from = std::get_if<source::File>(&planned.source);
    if (from == nullptr || !planned.convert) continue;
    const auto format = planned.convert->format;
    const auto bits = sample_format_bits(format);
    if (format == audio::SampleFormat::F32) continue;
    const auto overs = overs_in_copy(path_in(state.report.root, from->rel), *planned.convert, planned.gain_db);
    if (!overs || overs->count == 0) continue;
    const auto samples = fmt::format("{} sample{}", overs->count, overs->count == 1 ? "" : "s");
    // Where the spec takes float, the copy passes with it, and the conversion's step is the place to say so.
    const bool said_in_step =
        overs->resampled && float_allowed &&
        say_float_instead(state, planned, fmt::format("{} would go over full scale as {}-bit", samples, bits));
    if (!said_in_step) drop_depth_change(state.steps, planned.out, format);
    planned.convert->format = audio::SampleFormat::F32;
    if (auto output = state.output_formats.find(planned.out); output != state.output_formats.end()) {
      output->second.format = audio::SampleFormat::F32;
    }
    if (said_in_step) continue;
    // Appended as they are, not through add_manual_fix: the failures left to the user were told before this check.
    if (!overs->resampled) {
      state.manual.push_back(ManualFix{
          RuleId::BitDepth, planned.out,
          fmt::format("{} over full scale: as {}-bit it would be clipped", samples, bits),
          "Vorn never turns a file down or clips it without asking: it is kept as 32-bit float. Lower its level in "
          "your mix (or master it), then check again."});
      continue;
    }
    // How far the highest of them goes over, rounded up to the tenth a level control shows, so that turning it
    // down by that much is enough; a level that is a tenth but for the last bits of a double stays that tenth.
    const double over_db = std::ceil(20.0 * std::log10(static_cast<double>(overs->peak)) * 10.0 - 1e-6) / 10.0;
    const auto why =
        planned.gain_db
            ? fmt::format(
                  "Resampling puts new samples between the file's own, and with its gain of {:+.1f} dB some "
                  "land over full scale: they reach {:+.1f} dBFS. {} Bring its peaks down in your master (a "
                  "limiter is your choice), then check again.",
                  shown(*planned.gain_db), over_db, kWrittenAsFloat)
            : fmt::format(
                  "Resampling puts new samples between the file's own, and on a file this close to full scale "
                  "some land over it: they reach {:+.1f} dBFS. {} Lower its level by at least {:.1f} dB in your "
                  "mix (or master it), then check again.",
                  over_db, kWrittenAsFloat, over_db);
    state.manual.push_back(ManualFix{RuleId::BitDepth, planned.out,
                                     fmt::format("{} over full scale once resampled to {}: as {}-bit it would be "
                                                 "clipped",
                                                 samples, khz_text(planned.convert->sample_rate), bits),
                                     why});
  }
}

}  // namespace vorn::fix
