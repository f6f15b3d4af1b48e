#include "core/profiles/profile_style.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/daw/als.hpp"
#include "core/daw/rpp.hpp"
#include "core/profiles/profile_file.hpp"
#include "tests/support/small_session.hpp"

namespace vorn::profiles {
namespace {

// A studio that calls its drums "Kit" in blue-ish #1F6FEB and its vocals "Voix", and repeats the bass's built-in
// name and colour, which a session leaves alone.
StudioProfile kit_profile() {
  auto profile = parse_studio_profile(R"({"vornprofile": 1, "name": "House", "style": {
      "names": {"drums": "  Kit ", "vocals": "Voix", "bass": "Bass"},
      "colours": {"drums": "1f6feb", "bass": "#FF9F43"}}})");
  EXPECT_TRUE(profile.has_value());
  return profile.value_or(StudioProfile{});
}

TEST(ProfileSessionStyle, KeepsOnlyWhatDiffersFromTheBuiltInStyle) {
  const auto style = session_style(kit_profile());
  EXPECT_EQ(style.names, (std::map<lexicon::TrackGroup, std::string>{{lexicon::TrackGroup::Drums, "Kit"},
                                                                     {lexicon::TrackGroup::Vocals, "Voix"}}));
  EXPECT_EQ(style.colours, (std::map<lexicon::TrackGroup, std::string>{{lexicon::TrackGroup::Drums, "#1F6FEB"}}));
}

TEST(ProfileSessionStyle, AReaperProjectShowsTheProfilesGroupNamesAndColours) {
  auto session = test::small_session();
  session.style = session_style(kit_profile());
  const std::string text = daw::rpp_project_text(session);
  // REAPER keeps a colour as 0x01BBGGRR: #1F6FEB is 0x01EB6F1F.
  const std::string folder = "NAME \"Kit\"\n    PEAKCOL 32206623";
  EXPECT_NE(text.find(folder), std::string::npos) << text;
  EXPECT_EQ(text.find("NAME \"Drums\""), std::string::npos);
  EXPECT_NE(text.find("NAME \"Kick\"\n    PEAKCOL 32206623"), std::string::npos);
}

// The colour index of the first track named `name` in a Live set.
std::string live_colour_of(const std::string& text, const std::string& name) {
  const auto at = text.find("<EffectiveName Value=\"" + name + "\" />");
  if (at == std::string::npos) return "no such track";
  const std::string colour = "<Color Value=\"";
  const auto found = text.find(colour, at);
  if (found == std::string::npos) return "no colour";
  return text.substr(found + colour.size(), text.find('"', found + colour.size()) - found - colour.size());
}

TEST(ProfileSessionStyle, ALiveSetNamesItsGroupTrackAfterTheProfileInThePalettesNearestColour) {
  auto session = test::small_session();
  const std::string plain = daw::live_set_xml(session, "/music/Song (Vorn Audio)", "/nowhere");
  session.style = session_style(kit_profile());
  const std::string styled = daw::live_set_xml(session, "/music/Song (Vorn Audio)", "/nowhere");
  EXPECT_NE(plain.find("<EffectiveName Value=\"Drums\" />"), std::string::npos);
  EXPECT_NE(styled.find("<EffectiveName Value=\"Kit\" />"), std::string::npos);
  EXPECT_EQ(styled.find("<EffectiveName Value=\"Drums\" />"), std::string::npos);
  // Live draws from a palette: #1F6FEB lies nearest the built-in strings-and-brass blue, index 22.
  EXPECT_EQ(live_colour_of(plain, "Drums"), "14");
  EXPECT_EQ(live_colour_of(styled, "Kit"), "22");
  EXPECT_EQ(live_colour_of(styled, "Kick"), "22");
}

}  // namespace
}  // namespace vorn::profiles
