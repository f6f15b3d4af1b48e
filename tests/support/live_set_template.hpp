#pragma once

// A user's Live 12 set as a template for the filler: small, but with the parts the filler looks at (group tracks,
// nested groups, plain tracks, return tracks, the main track's tempo, scenes).

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vorn::test {

// One child of `Tracks` at three tabs: `kind` ("AudioTrack", "GroupTrack", "ReturnTrack") with its name in
// `EffectiveName` and its `TrackGroupId` (-1 outside any group).
inline std::string live_set_track(std::string_view kind, int id, std::string_view name, int group) {
  return fmt::format(
      "\t\t\t<{0} Id=\"{1}\">\n\t\t\t\t<Name>\n\t\t\t\t\t<EffectiveName Value=\"{2}\" />\n"
      "\t\t\t\t\t<UserName Value=\"\" />\n\t\t\t\t</Name>\n\t\t\t\t<TrackGroupId Value=\"{3}\" />\n\t\t\t</{0}>\n",
      kind, id, name, group);
}

// Group tracks for drums (holding a nested group with a room mic), bass (empty) and vocals (with a lead), a
// click track, two return tracks and three scenes; the main track's tempo is 128 and its automation target has
// id 250, the greatest id of the set.
inline std::string band_live_set(std::string_view next_pointee = "300") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\" Creator=\"Ableton Live 12.0.15\">\n"
      "\t<LiveSet>\n\t\t<NextPointeeId Value=\"{}\" />\n\t\t<Tracks>\n{}{}{}{}{}{}{}{}{}\t\t</Tracks>\n"
      "\t\t<MainTrack>\n\t\t\t<DeviceChain>\n\t\t\t\t<Mixer>\n\t\t\t\t\t<Tempo>\n\t\t\t\t\t\t<LomId Value=\"0\" />\n"
      "\t\t\t\t\t\t<Manual Value=\"128\" />\n\t\t\t\t\t\t<AutomationTarget Id=\"250\" />\n\t\t\t\t\t</Tempo>\n"
      "\t\t\t\t</Mixer>\n\t\t\t</DeviceChain>\n\t\t</MainTrack>\n"
      "\t\t<Scenes>\n\t\t\t<Scene Id=\"0\" />\n\t\t\t<Scene Id=\"1\" />\n\t\t\t<Scene Id=\"2\" />\n\t\t</Scenes>\n"
      "\t</LiveSet>\n</Ableton>\n",
      next_pointee, live_set_track("GroupTrack", 10, "DRUMS", -1), live_set_track("GroupTrack", 11, "Drum Sub", 10),
      live_set_track("AudioTrack", 12, "Room Mic", 11), live_set_track("GroupTrack", 13, "Bass", -1),
      live_set_track("GroupTrack", 14, "Vocals", -1), live_set_track("AudioTrack", 15, "Lead", 14),
      live_set_track("AudioTrack", 16, "Click", -1), live_set_track("ReturnTrack", 2, "A-Reverb", -1),
      live_set_track("ReturnTrack", 3, "B-Delay", -1));
}

}  // namespace vorn::test
