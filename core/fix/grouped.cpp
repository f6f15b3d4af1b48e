#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/fix/plan_state.hpp"

namespace vorn::fix {
namespace {

// Whether every stem will be a WAV of one rate and depth in the copy: only such stems are summed.
bool stems_share_one_format(const PlanState& state, const TrackStems& stems) {
  std::set<std::pair<std::uint32_t, std::uint16_t>> distinct;
  for (const auto& [rel, out] : stems.stem_pairs) {
    const auto format = state.output_formats.find(out);
    if (format == state.output_formats.end()) return false;
    distinct.emplace(format->second.sample_rate, audio::sample_format_bits(format->second.format));
  }
  return distinct.size() == 1;
}

// The stems of the copy become inputs of the group sums only: they stay planned, under the work folder, and the
// steps that told how each would be delivered go. Stems in `staying` are delivered as they are.
void retire_separate_stems(PlanState& state, const TrackStems& stems, const std::set<std::string>& staying) {
  std::set<std::string> outs;
  for (const auto& [rel, out] : stems.stem_pairs) {
    if (!staying.contains(out)) outs.insert(out);
  }
  for (auto& planned : state.files) {
    if (outs.contains(planned.out)) planned.keep = false;
  }
  std::erase_if(state.steps, [&](const FixStep& step) { return outs.contains(step.file); });
}

struct GroupFile {
  stems::StemGroup group;
  std::vector<std::string> inputs;
  std::string out;
};

}  // namespace

void plan_grouped_stems(PlanState& state, const delivery::TrackVersions& track, const TrackStems& stems) {
  if (!state.options.grouped_stems || stems.stem_pairs.empty()) return;

  std::map<stems::StemGroup, std::vector<std::string>> groups;  // StemGroup order
  for (const auto& [rel, out] : stems.stem_pairs) {
    if (const auto group = stem_group_of(file_name_of(rel))) groups[*group].push_back(out);
  }
  if (!stems_share_one_format(state, stems)) {
    // Not a fix of any rule: the stems are delivered as they are, so nothing is marked handled.
    state.manual.push_back(ManualFix{std::nullopt, track.track, "Grouped stems not made",
                                     "The stems aren't all WAVs at one rate and depth, so Vorn won't sum them."});
    return;
  }
  // The groups go out as the full mix does, whatever the stems' own format: the writer brings each input to the
  // sum's rate.
  const auto mix = stems.full_mix_out ? state.output_formats.find(*stems.full_mix_out) : state.output_formats.end();
  const OutputFormat format =
      mix != state.output_formats.end() ? mix->second : state.output_formats.at(stems.stem_pairs.front().second);
  const auto& first_out = stems.stem_pairs.front().second;
  const auto slash = first_out.rfind('/');
  const std::optional<std::string> folder =
      slash == std::string::npos ? std::nullopt : std::optional<std::string>(first_out.substr(0, slash));

  // A group's file name may already be held, most often by a delivered stem that was named after its group. A
  // group whose one stem holds the name keeps that stem as its file; any other group whose name is held keeps its
  // separate stems, so no stem ever leaves the copy unsummed.
  std::vector<GroupFile> made;
  std::set<std::string> staying;
  for (const auto& [group, inputs] : groups) {
    const auto label = stem_group_label(group);
    const auto name = fmt::format("{}.wav", safe_file_name(track.track, fmt::format("_{}", label)));
    auto out = folder ? fmt::format("{}/{}", *folder, name) : name;
    if (inputs.size() == 1 && unicode_lower(inputs.front()) == unicode_lower(out)) {
      staying.insert(inputs.front());
      continue;
    }
    if (!state.taken_paths.insert(file_name_key(out)).second) {
      staying.insert(inputs.begin(), inputs.end());
      state.manual.push_back(ManualFix{
          std::nullopt, track.track, fmt::format("{} stem not made", label),
          fmt::format("A file in the copy is already named {}, so Vorn kept the {} stems as they are.", name, label)});
      continue;
    }
    made.push_back(GroupFile{group, inputs, std::move(out)});
  }

  retire_separate_stems(state, stems, staying);

  for (auto& [group, inputs, out] : made) {
    state.steps.push_back(
        FixStep{FixStepKind::Make, std::nullopt, out,
                fmt::format("{} stem summed from {}", stem_group_label(group), stem_count_text(inputs.size()))});
    PlannedFile planned;
    planned.out = std::move(out);
    planned.source = source::Sum{std::move(inputs), stems.full_mix_out, format.channels};
    planned.convert = Conversion{format.sample_rate, format.format};
    state.made_files.push_back(std::move(planned));
  }
}

}  // namespace vorn::fix
