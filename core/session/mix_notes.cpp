/*
 * Puts an imported mix into words, as a text of channel settings and as a list of the routes the
 * session can't hold. mix_settings_text follows the folder layout from daw::group_folders,
 * remembers which buses got a folder and lists the remaining ones afterwards. It closes with the
 * routes from mix_routes_left_out, which the planner calls as well for its notes. Both read the
 * plan's session mix and give nothing without one. The text grows in a single string, so the order
 * of the calls is the order on the page.
 */
#include "core/session/mix_notes.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <utility>

#include "core/base/text.hpp"
#include "core/daw/dawproject.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/track_number.hpp"

namespace vorn::session {

namespace {

// Sets a folder's tracks, the returns and the buses without a folder four spaces in; their
// settings then stand six spaces in.
constexpr std::string_view kMemberIndent = "    ";

// Tells the reader how much of the mix is already in the session, by session kind and by whether a
// template was filled. The wording has to agree with mix_routes_left_out, which lists the
// exceptions to it.
std::string_view session_kind_sentence(const daw::BuildPlan& plan) {
  // A filled template keeps its own buses: the tracks get their mix, the mix's buses stay in these notes only.
  const bool filled = plan.template_record.has_value();
  switch (plan.session) {
    case daw::SessionKind::Rpp:
    case daw::SessionKind::Als:
      return filled ? "Faders, pan and mutes of the tracks are already set in the session. The buses are your "
                      "template's, so the mix's own buses, plugins and sends are listed below to set by hand."
                    : "Faders, pan, mutes and buses are already set in the session. Plugins and sends are listed "
                      "below to add by hand.";
    case daw::SessionKind::DawProject:
      return filled ? "Faders, pan, mutes and plugins (with their settings) of the tracks are already set in the "
                      "session. Plugins load when the same plugin is installed on this computer. The buses are your "
                      "template's, so the mix's own buses and sends are listed below to set by hand."
                    : "Faders, pan, mutes, buses, sends and plugins (with their settings) are already set in the "
                      "session. Plugins load when the same plugin is installed on this computer.";
    // These kinds share the closing sentence, with or without a template. The switch has no
    // default, so a compiler that warns about unhandled enumerators points here when a kind is
    // added.
    case daw::SessionKind::Fcpxml:
    case daw::SessionKind::Aaf:
    case daw::SessionKind::StemsFolder: break;
  }
  return "This DAW's import takes the audio only: use the settings below to rebuild the mix.";
}

// Cuts the session file's name at its last dot, so "Song v1.2.als" gives "Song v1.2". Without a
// session file the name of the output folder stands in.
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

// The kinds whose sentence above says that something is already set. For the others the notes ask
// for the whole mix to be rebuilt by hand, so a list of single left-out routes would add nothing.
bool claims_buses(daw::SessionKind kind) {
  return kind == daw::SessionKind::Rpp || kind == daw::SessionKind::Als || kind == daw::SessionKind::DawProject;
}

// The buses a DAWproject session writes as channels of their own; a filled template writes none of the mix's.
std::set<std::string, std::less<>> dawproject_buses(const daw::BuildPlan& plan) {
  if (plan.template_record) return {};
  return daw::dawproject_written_buses(plan);
}

// A route may name an id that no bus of the mix has; it then reads "a return", so the line still
// makes sense.
std::string bus_name(const review::Mix& mix, std::string_view id) {
  const auto bus = std::ranges::find(mix.buses, id, &review::BusMix::id);
  return bus == mix.buses.end() ? std::string("a return") : bus->name;
}

}  // namespace

std::vector<std::string> mix_routes_left_out(const daw::BuildPlan& plan) {
  std::vector<std::string> routes;
  if (!plan.session_mix || !claims_buses(plan.session)) return routes;
  const review::Mix& mix = *plan.session_mix;
  // Ids of the buses that became folders in the session. A folder without a bus adds nothing here,
  // so an output to a bus can't be taken as kept because of it.
  std::set<std::string, std::less<>> folders;
  for (const auto& entry : daw::group_folders(plan)) {
    if (const auto* folder = std::get_if<daw::TrackFolder>(&entry); folder && folder->bus) folders.insert(*folder->bus);
  }
  const bool sends_written = plan.session == daw::SessionKind::DawProject;
  const auto buses = sends_written ? dawproject_buses(plan) : std::set<std::string, std::less<>>{};
  // Lists a channel's sends to buses the session doesn't write. It does nothing outside a
  // DAWproject session, which is why the empty set of buses for the other kinds isn't read as
  // "every send is lost".
  const auto unsent = [&](std::string_view channel, const review::ChannelMix& mix_channel) {
    if (!sends_written) return;
    for (const auto& send : mix_channel.sends) {
      if (!buses.contains(send.to)) routes.push_back(fmt::format("{}: Send → {}", channel, bus_name(mix, send.to)));
    }
  };
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    // The same test as in track_lines: settings without files come from the planner and hold no
    // route of the imported mix.
    if (!item.mix || item.mix->files.empty()) continue;
    const auto& output = item.mix->channel.output;
    // A track without an output has no route to lose. If "Vox" plays into a bus that has no
    // folder, its line says that it now plays into the master.
    if (output && !plan.template_record && !folders.contains(*output)) {
      routes.push_back(
          fmt::format("{}: Output → {} (it plays into the master)", track_label(plan, i), bus_name(mix, *output)));
    }
    // Tracks are checked under a filled template too. The set of written buses is empty there, so
    // each of their sends is listed.
    unsent(track_label(plan, i), item.mix->channel);
  }
  if (!plan.template_record) {
    // Every folder feeds the master, whatever bus its bus fed in the mix.
    for (const auto& bus : mix.buses) {
      if (!folders.contains(bus.id) || !bus.channel.output) continue;
      routes.push_back(fmt::format("{} (bus): Output → {} (it plays into the master)", bus.name,
                                   bus_name(mix, *bus.channel.output)));
    }
    // A second pass keeps the buses' sends after all the bus outputs. Only written buses are
    // asked: one that isn't in the session has no channel there to send from.
    for (const auto& bus : mix.buses) {
      if (buses.contains(bus.id)) unsent(fmt::format("{} (bus)", bus.name), bus.channel);
    }
    unsent("Master", mix.master);
  }
  return routes;
}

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
  // The underline is counted in code points on the finished title, not in bytes. "MIX NOTES: É"
  // has 12 code points but 13 bytes in UTF-8, and a byte count would draw the line one sign too
  // long.
  std::string text = fmt::format("{}\n{}\n\n", title, std::string(code_point_count(title), '='));
  text += fmt::format("Mix from {}.\n{}\n\n", mix.source.empty() ? std::string("the imported session") : mix.source,
                      session_kind_sentence(plan));

  // Filled during the walk through the folders and read further down, where a bus missing from it
  // is listed under its own heading. The walk has to come first.
  std::set<std::string, std::less<>> folder_buses;
  for (const auto& entry : daw::group_folders(plan)) {
    if (const auto* lone = std::get_if<daw::LoneTrack>(&entry)) {
      track_lines(plan, mix, text, lone->index, "");
      continue;
    }
    const auto& folder = std::get<daw::TrackFolder>(entry);
    if (folder.bus) folder_buses.insert(*folder.bus);
    const std::string name = unicode_upper(folder.name);
    // The end iterator stands for two cases, a folder without a bus and a bus id the mix doesn't
    // have. Both print the bare folder name, with no bus settings under it.
    const auto bus = folder.bus ? std::ranges::find(mix.buses, *folder.bus, &review::BusMix::id) : mix.buses.end();
    if (bus != mix.buses.end()) {
      // In a filled template the folder's tracks play into the template's bus, not this one.
      mix_channel_block(text, "",
                        fmt::format("{} ({})", name, plan.template_record ? "bus, not in the session" : "bus"),
                        bus->channel, mix);
    } else {
      text += fmt::format("{}\n\n", name);
    }
    for (const std::size_t member : folder.members) track_lines(plan, mix, text, member, kMemberIndent);
  }

  // Only a DAWproject session writes returns; the notes for the others never said they were set.
  const bool writes_returns = plan.session == daw::SessionKind::DawProject;
  const auto written = writes_returns ? dawproject_buses(plan) : std::set<std::string, std::less<>>{};
  bool returns = false;
  for (const auto& bus : mix.buses) {
    if (bus.role != "effect") continue;
    // The exchange returns the old flag and sets it, so the heading appears once, before the first
    // return, and not at all without returns.
    if (!std::exchange(returns, true)) text += "RETURNS\n\n";
    const bool missing = writes_returns && !written.contains(bus.id);
    mix_channel_block(text, kMemberIndent, missing ? bus.name + " (not in the session)" : bus.name, bus.channel, mix);
  }
  // A bus no track feeds directly (one fed by other buses or by sends only) gets no folder.
  bool others = false;
  for (const auto& bus : mix.buses) {
    // Effect buses were listed under the returns, and folder buses stand above their own tracks.
    if (bus.role == "effect" || folder_buses.contains(bus.id)) continue;
    if (!std::exchange(others, true)) text += "BUSES NOT IN THE SESSION\n\n";
    mix_channel_block(text, kMemberIndent, bus.name, bus.channel, mix);
  }
  mix_channel_block(text, "", "MASTER", mix.master, mix);
  if (const auto routes = mix_routes_left_out(plan); !routes.empty()) {
    text += "SET BY HAND\nThe session leaves these routes out:\n";
    for (const auto& route : routes) text += fmt::format("  {}\n", route);
    text += '\n';
  }
  text += "Prepared with Vorn Audio\n";
  return ReadMeFile{"Mix notes.txt", std::move(text)};
}

}  // namespace vorn::session
