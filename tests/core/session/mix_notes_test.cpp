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
