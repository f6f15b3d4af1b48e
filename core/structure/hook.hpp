#pragma once

// The hook: the material a cutdown must keep whole. Every lettered material of the song is scored by how loud its
// sections are, how much lead they carry, how long they are, how often it comes back and how strongly its vocal
// repeats; the best letter is the hook, and one of its sections, the first nearly as loud as its loudest, is the
// one edits are built around. "intro" and "quiet" sections never make a hook.

#include <optional>
#include <span>
#include <vector>

#include "core/structure/section_records.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

struct HookInputs {
  const SectionSummary& sections;            // the records with their unrounded levels and energies
  std::span<const std::uint32_t> vocal_rep;  // per bar
  bool no_lead = false;                      // the song has no lead group
};

// The best-scoring letter and its section to use; none when no section has a one-letter label, or when no score
// or section level of the best letter is a number.
[[nodiscard]] std::optional<Hook> choose_hook(const HookInputs& inputs);

}  // namespace vorn::structure
