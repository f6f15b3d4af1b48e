#include "core/session/mix_notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/channel_mix.hpp"
#include "tests/support/small_session.hpp"

namespace vorn::session {
namespace {

using test::session_item;

daw::BuildItem track(std::string name, std::optional<review::ChannelMix> channel) {
  daw::BuildItem item = session_item(name, lexicon::TrackGroup::Unknown, 2, 0, 48000, "Audio/" + name + ".wav");
  if (channel) item.mix = review::TrackMix{"t-" + name, name, std::nullopt, *channel, {name + ".wav"}};
  return item;
}

// A REAPER bounce of four tracks: a kick alone, two guitars in the folder of their submix bus, and a vocal the mix
// doesn't know; two effect returns.
daw::BuildPlan bounce_with_mix() {
  daw::BuildPlan plan;
  plan.folder_name = "Song (Vorn Audio)";
  plan.daw = daw::Daw::Reaper;
  plan.session = daw::SessionKind::Rpp;
  plan.session_file = "Song.v2.rpp";
  plan.items = {track("Kick", test::channel_with([](review::ChannelMix& c) { c.volume_db = -3.0f; })),
                track("Gtr L", test::channel_with([](review::ChannelMix& c) { c.output = "b1"; })),
                track("Gtr R", test::channel_with([](review::ChannelMix& c) {
                        c.pan = -0.5f;
                        c.output = "b1";
                      })),
                track("Vox", std::nullopt)};
  review::Mix mix;
  mix.source = "Song";
  mix.buses = {
      {"b1", "Guitars", std::nullopt, "submix", test::channel_with([](review::ChannelMix& c) { c.volume_db = -2.0f; })},
      {"r1", "Plate", std::nullopt, "effect", review::ChannelMix{}},
      {"r2", "Delay", std::nullopt, "effect", test::channel_with([](review::ChannelMix& c) { c.mute = true; })}};
  plan.session_mix = mix;
  return plan;
}

TEST(MixNotes, TellTheWholeMixInTheSessionsLayout) {
  const auto notes = mix_settings_text(bounce_with_mix());
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->name, "Mix notes.txt");
  EXPECT_EQ(notes->text,
            "MIX NOTES: SONG.V2\n"
            "==================\n"
            "\n"
            "Mix from Song.\n"
            "Faders, pan, mutes and buses are already set in the session. Plugins and sends are listed below to add "
            "by hand.\n"
            "\n"
            "01 Kick\n"
            "  Fader -3.0 dB\n"
            "\n"
            "GUITARS (bus)\n"
            "  Fader -2.0 dB\n"
            "\n"
            "    02 Gtr L\n"
            "      Output → Guitars\n"
            "\n"
            "    03 Gtr R\n"
            "      Pan 50% left\n"
            "      Output → Guitars\n"
            "\n"
            "04 Vox\n"
            "  (not in the imported mix)\n"
            "\n"
            "RETURNS\n"
            "\n"
            "    Plate\n"
            "      (default settings)\n"
            "\n"
            "    Delay\n"
            "      Muted\n"
            "\n"
            "MASTER\n"
            "  (default settings)\n"
            "\n"
            "Prepared with Vorn Audio\n");
}

// A filled template keeps its own buses: the notes say the tracks' settings are set and the mix's buses are not.
TEST(MixNotes, InAFilledTemplateTheMixsBusesAreToSetByHand) {
  struct Case {
    daw::SessionKind kind;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {daw::SessionKind::Rpp,
       "Faders, pan and mutes of the tracks are already set in the session. The buses are your template's, so the "
       "mix's own buses, plugins and sends are listed below to set by hand.\n"},
      {daw::SessionKind::DawProject,
       "Faders, pan, mutes and plugins (with their settings) of the tracks are already set in the session. Plugins "
       "load when the same plugin is installed on this computer. The buses are your template's, so the mix's own "
       "buses and sends are listed below to set by hand.\n"},
  };
  for (const auto& c : cases) {
    daw::BuildPlan plan = bounce_with_mix();
    plan.session = c.kind;
    plan.template_record = daw::PlannedTemplate{"Mine", "Mine", {}};
    const std::string text = mix_settings_text(plan)->text;
    EXPECT_NE(text.find("Mix from Song.\n" + c.sentence), std::string::npos) << text;
    EXPECT_NE(text.find("\nGUITARS (bus, not in the session)\n  Fader -2.0 dB\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("already set in the session. Plugins and sends"), std::string::npos) << text;
  }
  // Without a template the folder's bus is in the session, as it says.
  EXPECT_NE(mix_settings_text(bounce_with_mix())->text.find("\nGUITARS (bus)\n"), std::string::npos);
}

TEST(MixNotes, AreLeftOutWithoutAnImportedMix) {
  daw::BuildPlan plan = bounce_with_mix();
  plan.session_mix.reset();
  EXPECT_FALSE(mix_settings_text(plan));
}

TEST(MixNotes, AReferenceTheImportedMixDoesntKnowIsToldAsNotInIt) {
  // The planner brings a reference in muted; that mute is its own, not the imported session's.
  daw::BuildPlan plan = bounce_with_mix();
  daw::BuildItem& vox = plan.items.back();
  vox.group = lexicon::TrackGroup::Reference;
  vox.mix = review::TrackMix{};
  vox.mix->name = vox.name;
  vox.mix->channel.mute = true;
  const std::string text = mix_settings_text(plan)->text;
  EXPECT_NE(text.find("04 Vox\n  (not in the imported mix)\n"), std::string::npos) << text;
}

TEST(MixNotes, TitleUnderlineAndSourceFallBackSensibly) {
  daw::BuildPlan plan = bounce_with_mix();
  plan.session = daw::SessionKind::StemsFolder;
  plan.session_file.reset();
  plan.folder_name = "Café straße";
  plan.session_mix->source.clear();
  plan.session_mix->buses.resize(1);  // no returns
  const std::string text = mix_settings_text(plan)->text;
  EXPECT_TRUE(
      text.starts_with("MIX NOTES: CAFÉ STRASSE\n=======================\n\nMix from the imported session.\n"
                       "This DAW's import takes the audio only: use the settings below to rebuild the mix.\n"))
      << text;
  EXPECT_EQ(text.find("RETURNS"), std::string::npos);
  EXPECT_TRUE(text.ends_with("MASTER\n  (default settings)\n\nPrepared with Vorn Audio\n"));

  plan.session = daw::SessionKind::DawProject;
  plan.session_file = "Session";  // no extension: the folder names it
  EXPECT_NE(mix_settings_text(plan)->text.find("MIX NOTES: CAFÉ STRASSE\n"
                                               "=======================\n\nMix from the imported session.\n"
                                               "Faders, pan, mutes, buses, sends and plugins (with their settings) are "
                                               "already set in the session."),
            std::string::npos);
}

// The bounce, routed through buses a session can't follow: the kick sends to the plate and to a submix bus no track
// feeds, and the vox feeds the delay return, which no track sends to.
daw::BuildPlan bounce_routed_past_the_session() {
  daw::BuildPlan plan = bounce_with_mix();
  plan.session_mix->buses.push_back({"pc", "Parallel Comp", std::nullopt, "submix", review::ChannelMix{}});
  plan.items[0].mix->channel.sends = {{"r1", -6.0f, false, true}, {"pc", -3.0f, false, true}};
  plan.items[3] = track("Vox", test::channel_with([](review::ChannelMix& c) { c.output = "r2"; }));
  return plan;
}

// The lines of the notes' closing list of routes to set by hand; none when there is no such list.
std::vector<std::string> routes_set_by_hand(const std::string& text) {
  constexpr std::string_view kHead = "SET BY HAND\nThe session leaves these routes out:\n";
  std::vector<std::string> routes;
  const auto head = text.find(kHead);
  if (head == std::string::npos) return routes;
  for (auto at = head + kHead.size(); text.compare(at, 2, "  ") == 0;) {
    const auto end = text.find('\n', at);
    routes.push_back(text.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return routes;
}

TEST(MixNotes, ListTheRoutesTheSessionLeavesOut) {
  const std::string send = "01 Kick: Send → Parallel Comp";
  const std::string plate = "01 Kick: Send → Plate";
  const std::string output = "04 Vox: Output → Delay (it plays into the master)";
  struct Case {
    daw::SessionKind kind;
    bool template_filled;
    std::vector<std::string> routes;
  };
  const std::vector<Case> cases = {
      // A DAWproject writes the plate as a return, since a track sends to it, but neither other bus.
      {daw::SessionKind::DawProject, false, {send, output}},
      // REAPER's notes list every send to add by hand already; only the output needs saying.
      {daw::SessionKind::Rpp, false, {output}},
      // A template places the tracks itself, and none of the mix's buses is in it.
      {daw::SessionKind::DawProject, true, {plate, send}},
      {daw::SessionKind::StemsFolder, false, {}},
  };
  for (const auto& c : cases) {
    daw::BuildPlan plan = bounce_routed_past_the_session();
    plan.session = c.kind;
    if (c.template_filled) plan.template_record = daw::PlannedTemplate{"Mine.dawproject", "Mine", {}};
    const std::string text = mix_settings_text(plan)->text;
    EXPECT_EQ(routes_set_by_hand(text), c.routes) << static_cast<int>(c.kind) << c.template_filled << "\n" << text;
    EXPECT_TRUE(text.ends_with("\n\nPrepared with Vorn Audio\n"));
  }
  EXPECT_EQ(routes_set_by_hand(mix_settings_text(bounce_with_mix())->text), std::vector<std::string>{});

  daw::BuildPlan plan = bounce_routed_past_the_session();
  plan.session = daw::SessionKind::DawProject;
  const std::string text = mix_settings_text(plan)->text;
  EXPECT_NE(
      text.find("RETURNS\n\n    Plate\n      (default settings)\n\n    Delay (not in the session)\n      Muted\n"),
      std::string::npos)
      << text;
}

TEST(MixNotes, ListEveryBusTheSessionGivesNoFolder) {
  daw::BuildPlan plan = bounce_routed_past_the_session();
  plan.session = daw::SessionKind::DawProject;
  // The guitar bus feeds a stem bus that no track feeds directly, with a compressor on it.
  review::BusMix stems{"b2", "Stem Bus", std::nullopt, "submix", review::ChannelMix{}};
  stems.channel.volume_db = -4.0f;
  stems.channel.devices = {review::DeviceMix{"Compressor", "Glue", std::nullopt, true, std::nullopt, std::nullopt, ""}};
  plan.session_mix->buses.push_back(stems);
  plan.session_mix->buses[0].channel.output = "b2";
  const std::string text = mix_settings_text(plan)->text;
  EXPECT_NE(text.find("BUSES NOT IN THE SESSION\n\n    Parallel Comp\n      (default settings)\n\n    Stem Bus\n"
                      "      Fader -4.0 dB\n      1. Glue [Compressor]\n\nMASTER\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  Guitars (bus): Output → Stem Bus (it plays into the master)\n"), std::string::npos) << text;
  // A bus with tracks of its own is its folder, told once.
  EXPECT_EQ(text.find("\n    Guitars\n"), std::string::npos) << text;
}

TEST(MixNotes, NumberTracksWithThreeDigitsFromTheHundredth) {
  daw::BuildPlan plan = bounce_with_mix();
  while (plan.items.size() < 100) plan.items.push_back(track("Pad", std::nullopt));
  const std::string text = mix_settings_text(plan)->text;
  EXPECT_NE(text.find("\n99 Pad\n"), std::string::npos);
  EXPECT_NE(text.find("\n100 Pad\n  (not in the imported mix)\n"), std::string::npos);
}

TEST(MixNotes, AChannelBlockIndentsItsLinesTwoSpacesBelowItsTitle) {
  const review::Mix mix = *bounce_with_mix().session_mix;
  const review::ChannelMix three_lines = test::channel_with([](review::ChannelMix& c) {
    c.volume_db = -3.0f;
    c.output = "b1";
    c.sends = {{"r1", -6.0f, false, true}};
  });
  ASSERT_EQ(review::describe_channel_mix(three_lines, mix).size(), 3u);
  struct Case {
    std::string indent;
    review::ChannelMix channel;
    std::string block;
  };
  const std::vector<Case> cases = {
      {"", review::ChannelMix{}, "Pad\n  (default settings)\n\n"},
      {"    ", three_lines, "    Pad\n      Fader -3.0 dB\n      Output → Guitars\n      Send → Plate at -6.0 dB\n\n"},
  };
  for (const auto& c : cases) {
    std::string text = "before\n";
    mix_channel_block(text, c.indent, "Pad", c.channel, mix);
    EXPECT_EQ(text, "before\n" + c.block) << c.indent.size();
  }
}

}  // namespace
}  // namespace vorn::session
