/*
 * Groups the sections by one-character label, scores each group and returns one section from the
 * best group as the hook. The caller enters at `choose_hook`, which ranks the groups by
 * `letter_score` and then picks within the winner by level. Groups hold indices into the section
 * records, and the energies and levels are read at those same indices, so the three must line up.
 */
#include "core/structure/hook.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

constexpr double kEnergyLift = 0.3;
constexpr double kLeadLift = 0.4;
constexpr double kNoLeadFactor = 0.9;
constexpr double kLoneSectionWeight = 0.45;
constexpr double kShortSectionBars = 4.0;
constexpr double kRepeatStep = 0.15;
constexpr std::size_t kRepeatsCounted = 4;
constexpr double kVocalRepeatsCounted = 3.0;
constexpr double kVocalFloor = 0.5;
// The section to use may be this much quieter than the letter's loudest.
constexpr double kUseWithinDb = 1.0;
// A hook section carries the lead when more of it than this does.
constexpr double kLeadShare = 0.3;

struct Letter {
  std::string label;
  std::vector<std::size_t> sections;  // in song order
};

std::vector<Letter> lettered_materials(std::span<const Section> sections) {
  std::vector<std::string> labels;
  for (const Section& s : sections) {
    if (s.label.size() == 1) labels.push_back(s.label);
  }
  std::ranges::sort(labels);  // byte order: std::string compares as unsigned bytes
  // `unique` drops only neighbouring duplicates, so the sort has to come first; it also sets which
  // letter wins a tie.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::vector<Letter> out;
  for (std::string& label : labels) {
    Letter letter{std::move(label), {}};
    for (std::size_t i = 0; i < sections.size(); ++i) {
      // Compares with `letter.label` because `label` has been moved from by now.
      if (sections[i].label == letter.label) letter.sections.push_back(i);
    }
    out.push_back(std::move(letter));
  }
  return out;
}

double letter_score(const Letter& letter, const HookInputs& inputs, bool vocal_counts) {
  const auto& records = inputs.sections.sections;
  const auto n = static_cast<double>(letter.sections.size());
  double energy = 0.0;
  double lead = 0.0;
  double length = 0.0;
  double vocal = 0.0;
  for (const std::size_t i : letter.sections) {
    energy += inputs.sections.energies[i];
    lead += records[i].lead;
    length += static_cast<double>(records[i].end - records[i].start);
    vocal += records[i].vocal_rep;
  }
  const double e = energy / n + kEnergyLift;
  // Without a lead every letter gets the same 0.9, what a mean lead of 0.5 would give, so the
  // ranking rests on the other factors.
  const double f = inputs.no_lead ? kNoLeadFactor : lead / n + kLeadLift;
  const double m = length / n;
  double score = letter.sections.size() >= 2 ? e * f : e * kLoneSectionWeight * f;
  if (!(m >= kShortSectionBars)) score *= 0.5;
  // Two sections with mean energy 0.5, mean lead 0.6 and 8 bars each score 0.8 · 1.0 · 1.3 = 1.04;
  // a lone one like them gets 0.8 · 0.45 · 1.15 = 0.414.
  score *= 1.0 + kRepeatStep * static_cast<double>(std::min(letter.sections.size(), kRepeatsCounted));
  // Runs from 0.5 at no repeats to 1.5 at a mean of three or more.
  if (vocal_counts) score *= std::min(vocal / n, kVocalRepeatsCounted) / kVocalRepeatsCounted + kVocalFloor;
  return score;
}

}  // namespace

std::optional<Hook> choose_hook(const HookInputs& inputs) {
  const auto& records = inputs.sections.sections;
  const std::vector<Letter> letters = lettered_materials(records);
  const bool vocal_counts = std::ranges::any_of(inputs.vocal_rep, [](std::uint32_t c) { return c != 0; });

  const Letter* best = nullptr;
  double best_score = -1.0;
  for (const Letter& letter : letters) {
    const double score = letter_score(letter, inputs, vocal_counts);
    if (score > best_score) {  // a NaN never wins; equal scores keep the earlier letter
      best = &letter;
      best_score = score;
    }
  }
  if (best == nullptr) return std::nullopt;

  const auto& levels = inputs.sections.levels;
  double loudest = -std::numeric_limits<double>::infinity();
  for (const std::size_t i : best->sections) {
    if (!std::isnan(levels[i])) loudest = std::max(loudest, levels[i]);
  }
  // The earliest section that qualifies wins, not the loudest: levels of -10, -8.5 and -8 dB give
  // the second. If every level is NaN, none qualifies and there is no hook.
  const auto use =
      std::ranges::find_if(best->sections, [&](std::size_t i) { return levels[i] >= loudest - kUseWithinDb; });
  if (use == best->sections.end()) return std::nullopt;

  const Section& chosen = records[*use];
  Hook hook;
  hook.label = best->label;
  hook.sections.assign(best->sections.begin(), best->sections.end());
  hook.use = *use;
  hook.start = chosen.start;
  hook.end = chosen.end;
  hook.repeats = best->sections.size();
  hook.lead = !inputs.no_lead && chosen.lead > kLeadShare;
  hook.score = round_to(best_score, 3);
  return hook;
}

}  // namespace vorn::structure
