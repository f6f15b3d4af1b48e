#pragma once

// "Mix notes.txt": the imported session's whole mix in words, so nothing of it is lost when the target DAW takes
// the audio only. Tracks in the session's folder layout with their fader, pan, mutes, sends and plug-ins, then
// the effect returns, the buses that get no folder, the master and the routes the session leaves out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/daw/plan.hpp"
#include "core/review/mix.hpp"
#include "core/session/guide.hpp"

namespace vorn::session {

// Appends one channel's block: `indent` and the title, each line of `describe_channel_mix` two spaces deeper (or
// "(default settings)"), then an empty line.
void mix_channel_block(std::string& text, std::string_view indent, std::string_view title,
                       const review::ChannelMix& channel, const review::Mix& mix);

// The routes of the imported mix that the session leaves out, each as "<channel>: <route>" ("02 Vox: Output →
// Vox FX (it plays into the master)"), tracks first; empty when the session carries them all or has no mix. A
// track whose bus gets no folder, and every folder, plays into the master (a template places the tracks itself, so
// it is left alone there); a DAWproject session sends only to the buses it writes, and a filled template to none.
std::vector<std::string> mix_routes_left_out(const daw::BuildPlan& plan);

// None when the plan carries no session mix.
std::optional<ReadMeFile> mix_settings_text(const daw::BuildPlan& plan);

}  // namespace vorn::session
