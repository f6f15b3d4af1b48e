#pragma once

// The files the Cutdowns commands read and write beside a track's analysis: the user's choice history, read as the
// learnt preferences every search of edits is handed, and the audition files the screen plays, of which a few of
// the newest are kept.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/edits/preferences.hpp"

namespace vorn::app {

// The audition files kept beside a new one: older ones past this many go before it is named.
inline constexpr std::size_t kKeptAuditions = 8;

// What the user's earlier choices of edits taught, from `cutdown-choices.jsonl` in the roaming data folder; nothing
// learnt when there is no data folder or no history. Never fails.
[[nodiscard]] edits::ChoicePreferences load_cutdown_choices();

// The path of a new audition of mix `mix` in `folder`: "audition-{mix}-{ms since 1970}.wav". First deletes all but
// the `kKeptAuditions` newest entries of the folder (by modification time, then path), passing over what can't be
// listed or deleted. Creates nothing.
[[nodiscard]] std::filesystem::path audition_file_path(const std::filesystem::path& folder, std::string_view mix);

}  // namespace vorn::app
