// Whole-file gains for files that failed loudness or true peak, and the clip check of files that a conversion to
// integer samples would clip. A gain is one number of decibels for the whole file: nothing here limits,
// compresses or clips, and nothing turns down a file that clips.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/audio/probe.hpp"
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

Result<std::uint64_t> count_overs(audio::SampleReader& reader, float factor) {
  std::uint64_t overs = 0;
  std::vector<float> block;
  for (;;) {
    const auto frames = VORN_TRY(reader.read_block(block));
    if (frames == 0) return overs;
    overs += static_cast<std::uint64_t>(
        std::count_if(block.begin(), block.end(), [factor](float s) { return std::abs(s) * factor > 1.0f; }));
  }
}

// The overs a file of the delivery would have after its gain, when its samples are floating point; none for a file
// that can't be opened or read, or holds integer samples (which can't lie over full scale).
std::optional<std::uint64_t> float_overs(const fs::path& path, std::optional<double> gain_db) {
  const auto container = audio::sniff_container(path);
  if (!container) return std::nullopt;
  auto probed = audio::probe_audio(path, *container);
  if (!probed || probed->info.sample_format != audio::SampleFormatKind::Float) return std::nullopt;
  const float factor = gain_factor(gain_db);
  const auto overs = count_overs(*probed->reader, factor);
  return overs ? *overs : 0;
}

}  // namespace

Result<std::uint64_t> count_overs_after_gain(const std::filesystem::path& path, float factor) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  auto probed = VORN_TRY(audio::probe_audio(path, container));
  return count_overs(*probed.reader, factor);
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
    manual(measured,
           "Turning the mix up or down would leave its stems no longer adding up to it. Change the master level in "
           "your session and bounce the mix and stems again.");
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

// A file kept as 32-bit float isn't turned into `format`: that part of its conversion step goes, and the step with
// it when nothing else is left to change.
void drop_depth_change(std::vector<FixStep>& steps, std::string_view out, audio::SampleFormat format) {
  const auto depth_change = fmt::format(" → {}", audio::sample_format_words(format));
  for (auto step = steps.begin(); step != steps.end(); ++step) {
    if (step->kind != FixStepKind::Convert || step->file != out) continue;
    std::vector<std::string> kept;
    for (const auto part : std::views::split(std::string_view(step->what), std::string_view(", "))) {
      const std::string_view text(part.begin(), part.end());
      if (!text.ends_with(depth_change)) kept.emplace_back(text);
    }
    if (kept.empty()) {
      steps.erase(step);
      return;
    }
    // The rate outranks the depth in naming a step, so what is left of one named for its depth is the format.
    if (step->rule == RuleId::BitDepth) step->rule = RuleId::Format;
    step->what = fmt::format("{}", fmt::join(kept, ", "));
    return;
  }
}

}  // namespace

void plan_clip_checks(PlanState& state) {
  for (auto& planned : state.files) {
    const auto* from = std::get_if<source::File>(&planned.source);
    if (from == nullptr || !planned.convert) continue;
    const auto bits = sample_format_bits(planned.convert->format);
    if (planned.convert->format == audio::SampleFormat::F32) continue;
    const auto overs = float_overs(path_in(state.report.root, from->rel), planned.gain_db);
    if (!overs || *overs == 0) continue;
    drop_depth_change(state.steps, planned.out, planned.convert->format);
    planned.convert->format = audio::SampleFormat::F32;
    if (auto format = state.output_formats.find(planned.out); format != state.output_formats.end()) {
      format->second.format = audio::SampleFormat::F32;
    }
    // Appended as it is, not through add_manual_fix: the failures left to the user were told before this check.
    state.manual.push_back(ManualFix{
        RuleId::BitDepth, planned.out,
        fmt::format("{} sample{} over full scale: as {}-bit it would be clipped", *overs, *overs == 1 ? "" : "s", bits),
        "Vorn never turns a file down or clips it without asking: it is kept as 32-bit float. Lower its level in "
        "your mix (or master it), then check again."});
  }
}

}  // namespace vorn::fix
