#include "core/session/mix_notes.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

#include "core/base/text.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/track_number.hpp"

namespace vorn::session {

namespace {

constexpr std::string_view kMemberIndent = "    ";

std::string_view session_kind_sentence(daw::SessionKind kind) {
  switch (kind) {
    case daw::SessionKind::Rpp:
    case daw::SessionKind::Als:
      return "Faders, pan, mutes and buses are already set in the session. Plugins and sends are listed below to add "
             "by hand.";
    case daw::SessionKind::DawProject:
      return "Faders, pan, mutes, buses, sends and plugins (with their settings) are already set in the session. "
             "Plugins load when the same plugin is installed on this computer.";
    case daw::SessionKind::Fcpxml:
    case daw::SessionKind::Aaf:
    case daw::SessionKind::StemsFolder: break;
  }
  return "This DAW's import takes the audio only: use the settings below to rebuild the mix.";
}

std::string title_name(const daw::BuildPlan& plan) {
  if (plan.session_file) {
    const auto dot = plan.session_file->rfind('.');
    if (dot != std::string::npos) return plan.session_file->substr(0, dot);
  }
  return plan.folder_name;
}

// A track as the notes name it: its place in the session, then its name ("01 Kick", "100 Pad").
std::string track_label(const daw::BuildPlan& plan, std::size_t index) {
  return lexicon::numbered_name(plan.items[index].name, index + 1);
}

void track_lines(const daw::BuildPlan& plan, const review::Mix& mix, std::string& text, std::size_t index,
                 std::string_view indent) {
  const daw::BuildItem& item = plan.items[index];
  // An imported track was matched by its files; the planner's own settings (a reference's mute) name none.
  if (item.mix && !item.mix->files.empty()) {
    mix_channel_block(text, indent, track_label(plan, index), item.mix->channel, mix);
  } else {
    text += fmt::format("{}{}\n{}  (not in the imported mix)\n\n", indent, track_label(plan, index), indent);
  }
}

}  // namespace

void mix_channel_block(std::string& text, std::string_view indent, std::string_view title,
                       const review::ChannelMix& channel, const review::Mix& mix) {
  text += fmt::format("{}{}\n", indent, title);
  const auto lines = review::describe_channel_mix(channel, mix);
  for (const auto& line : lines) text += fmt::format("{}  {}\n", indent, line);
  if (lines.empty()) text += fmt::format("{}  (default settings)\n", indent);
  text += '\n';
}

std::optional<ReadMeFile> mix_settings_text(const daw::BuildPlan& plan) {
  if (!plan.session_mix) return std::nullopt;
  const review::Mix& mix = *plan.session_mix;

  const std::string title = fmt::format("MIX NOTES: {}", unicode_upper(title_name(plan)));
  std::string text = fmt::format("{}\n{}\n\n", title, std::string(code_point_count(title), '='));
  text += fmt::format("Mix from {}.\n{}\n\n", mix.source.empty() ? std::string("the imported session") : mix.source,
                      session_kind_sentence(plan.session));

  for (const auto& entry : daw::group_folders(plan)) {
    if (const auto* lone = std::get_if<daw::LoneTrack>(&entry)) {
      track_lines(plan, mix, text, lone->index, "");
      continue;
    }
    const auto& folder = std::get<daw::TrackFolder>(entry);
    const std::string name = unicode_upper(folder.name);
    const auto bus = folder.bus ? std::ranges::find(mix.buses, *folder.bus, &review::BusMix::id) : mix.buses.end();
    if (bus != mix.buses.end()) {
      mix_channel_block(text, "", fmt::format("{} (bus)", name), bus->channel, mix);
    } else {
      text += fmt::format("{}\n\n", name);
    }
    for (const std::size_t member : folder.members) track_lines(plan, mix, text, member, kMemberIndent);
  }

  bool returns = false;
  for (const auto& bus : mix.buses) {
    if (bus.role != "effect") continue;
    if (!std::exchange(returns, true)) text += "RETURNS\n\n";
    mix_channel_block(text, kMemberIndent, bus.name, bus.channel, mix);
  }
  mix_channel_block(text, "", "MASTER", mix.master, mix);
  text += "Prepared with Vorn Audio\n";
  return ReadMeFile{"Mix notes.txt", std::move(text)};
}

}  // namespace vorn::session
