// The WAV a delivered file is rewritten as: its rate, its sample format and its container. The copy only ever
// holds WAV files the program wrote or the delivered files themselves, and a channel count is never changed.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/fix/plan_state.hpp"

namespace vorn::fix {

namespace {

using delivery::RuleId;

// A rate the report doesn't give is taken as the rate most deliveries use.
constexpr std::uint32_t kAssumedRate = 48000;

template <class T, class V>
bool holds(const std::vector<T>& list, V value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The depth a spec's list asks for that the writer can make: 24-bit whenever it's listed, else the lowest of
// 16-bit and 32-bit float.
std::optional<audio::SampleFormat> writable_depth(std::vector<std::uint16_t> depths) {
  std::stable_sort(depths.begin(), depths.end(), [](std::uint16_t a, std::uint16_t b) {
    if (a == 24 || b == 24) return a == 24 && b != 24;
    return a < b;
  });
  for (const auto depth : depths) {
    if (depth == 16) return audio::SampleFormat::I16;
    if (depth == 24) return audio::SampleFormat::I24;
    if (depth == 32) return audio::SampleFormat::F32;
  }
  return std::nullopt;
}

// The sample format a file keeps when the spec is happy with its depth: what the writer can hold it in unchanged,
// else 24-bit.
audio::SampleFormat own_depth(const delivery::FileFacts& facts) {
  if (facts.bit_depth == 32 && facts.is_float) return audio::SampleFormat::F32;
  if (facts.bit_depth == 16 && !facts.is_float) return audio::SampleFormat::I16;
  return audio::SampleFormat::I24;
}

void withdraw_gain(FilePlan& file) {
  std::erase_if(file.steps, [](const FixStep& step) { return step.kind == FixStepKind::Gain; });
  file.gain_db.reset();
  file.gain_rule.reset();
}

std::string with_wav_extension(const std::string& out) {
  const auto slash = out.rfind('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = out.rfind('.');
  const auto stem_end = dot == std::string::npos || dot < name_start ? out.size() : dot;
  return out.substr(0, stem_end) + ".wav";
}

void check_channels(PlanState& state, const FilePlan& file) {
  const auto& wanted = state.report.spec.audio.channels;
  const auto& facts = file.facts;
  if (wanted.empty() || !facts.channels || holds(wanted, *facts.channels)) return;
  add_manual_fix(state.manual, state.handled, RuleId::Channels, facts.rel_path,
                 fmt::format("{} channel(s)", *facts.channels),
                 "Mono to stereo (or back) is a mix choice: bounce it with the channels the spec asks for.");
}

void plan_conversion(PlanState& state, FilePlan& file) {
  const auto& rules = state.report.spec.audio;
  const auto& facts = file.facts;
  const auto& rel = facts.rel_path;
  const auto rate = facts.sample_rate.value_or(kAssumedRate);
  const bool rate_fails = !rules.sample_rates.empty() && !holds(rules.sample_rates, rate);
  const bool depth_fails =
      !rules.bit_depths.empty() && (!facts.bit_depth || !holds(rules.bit_depths, *facts.bit_depth));
  const bool format_fails = !rules.formats.empty() && (!facts.format || !holds(rules.formats, *facts.format));
  const bool wav_allowed = rules.formats.empty() || holds(rules.formats, delivery::DeliveryFormat::Wav);
  if (!file.gain_db && !rate_fails && !depth_fails && !format_fails) return;

  if (!wav_allowed) {
    const auto rule = format_fails  ? RuleId::Format
                      : rate_fails  ? RuleId::SampleRate
                      : depth_fails ? RuleId::BitDepth
                                    : file.gain_rule.value_or(RuleId::Format);
    std::vector<std::string_view> labels;
    for (const auto format : rules.formats) labels.push_back(delivery::display_name(format));
    add_manual_fix(state.manual, state.handled, rule, rel,
                   fmt::format("The spec asks for {}", fmt::join(labels, " or ")),
                   "Vorn writes WAV only: export this format from your DAW or encoder.");
    withdraw_gain(file);
    return;
  }

  const auto target_rate = rate_fails ? rules.sample_rates.front() : rate;
  auto target_format = own_depth(facts);
  if (depth_fails) {
    const auto writable = writable_depth(rules.bit_depths);
    if (!writable) {
      add_manual_fix(state.manual, state.handled, RuleId::BitDepth, rel,
                     "The spec asks for a bit depth Vorn can't write",
                     "Vorn writes 16-bit, 24-bit or 32-bit float: export the depth the spec asks for from your DAW.");
      withdraw_gain(file);
      return;
    }
    target_format = *writable;
  }

  std::vector<std::string> parts;
  if (rate_fails) {
    parts.push_back(fmt::format("{} → {}", khz_text(rate), khz_text(target_rate)));
    state.handled.emplace(RuleId::SampleRate, rel);
  }
  if (depth_fails) {
    const auto target_bits = sample_format_bits(target_format);
    const bool padded = facts.bit_depth && *facts.bit_depth < target_bits;
    parts.push_back(fmt::format("{} → {}{}", depth_text(facts), audio::sample_format_words(target_format),
                                padded ? " (padded: it won't sound better)" : ""));
    state.handled.emplace(RuleId::BitDepth, rel);
  }
  if (format_fails) {
    parts.push_back(fmt::format("{} → WAV", facts.format_label));
    state.handled.emplace(RuleId::Format, rel);
  }
  if (!parts.empty()) {
    const auto rule = rate_fails ? RuleId::SampleRate : depth_fails ? RuleId::BitDepth : RuleId::Format;
    file.steps.push_back(FixStep{FixStepKind::Convert, rule, {}, fmt::format("{}", fmt::join(parts, ", "))});
  }
  file.convert = Conversion{target_rate, target_format};
  file.out = with_wav_extension(file.out);
  if (file.gain_rule) {
    // A planned gain meets both level rules (it is only planned when the new true peak stays under the ceiling
    // and the new loudness within the tolerance), so neither failure is left to the user.
    state.handled.emplace(RuleId::Loudness, rel);
    state.handled.emplace(RuleId::TruePeak, rel);
  }
}

}  // namespace

std::string khz_text(std::uint32_t rate) {
  if (rate % 1000 == 0) return fmt::format("{} kHz", rate / 1000);
  return fmt::format("{:.1f} kHz", rate / 1000.0);
}

std::string depth_text(const delivery::FileFacts& facts) {
  if (!facts.bit_depth) return "unknown depth";
  return fmt::format("{}-bit{}", *facts.bit_depth, facts.is_float ? " float" : "");
}

void plan_format(PlanState& state, FilePlan& file) {
  plan_conversion(state, file);
  check_channels(state, file);
}

}  // namespace vorn::fix
