/*
 * Runs small tables of profiles and group styles through the summary and the checks, and compares
 * the complete list of sentences each gives back. Because whole lists are compared, an extra
 * sentence, a missing one or a changed order fails a case just as wrong wording does. Most
 * profiles start from blank() and get one change through with(), which also names them so that the
 * complaint about a missing name stays out of the result. The tests share no state, so they can
 * run in any order.
 */
#include "core/profiles/profile_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/lexicon/style.hpp"
#include "core/spec/example_specs.hpp"

namespace vorn::profiles {
namespace {

using G = lexicon::TrackGroup;
using Lines = std::vector<std::string>;

// The default profile of the page's blank form: nothing named, numbering and group folders off.
StudioProfile blank() {
  StudioProfile profile;
  // A fresh StudioProfile has numbering and group folders switched on. Without this line the
  // summaries below wouldn't begin with "Naming: unnumbered tracks".
  profile.naming = {false, false, ""};
  return profile;
}

// The name is set before the change runs, so a case can still replace "House" with a name of its
// own, as the one that checks the order of the sentences does.
StudioProfile with(const std::function<void(StudioProfile&)>& change) {
  StudioProfile profile = blank();
  profile.name = "House";
  change(profile);
  return profile;
}

TEST(ProfileSummary, LinesForEachPartOfTheProfile) {
  struct Case {
    const char* what;
    StudioProfile profile;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"blank", blank(), {"Naming: unnumbered tracks"}},
      {"naming",
       with([](auto& p) {
         // The values are numbering, group folders and prefix, in that order. The prefix is quoted
         // without its outer spaces, " AB " as "AB".
         p.naming = {true, true, " AB "};
       }),
       {"Naming: numbered tracks, a folder per group when tidying, names start \"AB\""}},
      {"logic without the flag",
       with([](auto& p) {
         // The AAF note doesn't simply follow the last value: Logic gets it with false, while
         // REAPER in the next case goes without it although the value is true.
         p.build = BuildDefaults{daw::Daw::Logic, 48000, audio::SampleFormat::I24, false};
       }),
       {"Naming: unnumbered tracks", "Bounces for Logic Pro at 48 kHz, 24-bit, with an AAF"}},
      {"reaper with the flag",
       with([](auto& p) {
         p.build = BuildDefaults{daw::Daw::Reaper, 48000, audio::SampleFormat::I24, true};
       }),
       {"Naming: unnumbered tracks", "Bounces for REAPER at 48 kHz, 24-bit"}},
      {"another DAW",
       with([](auto& p) {
         // With no rate given, the line speaks of the files' own rate instead of a number.
         p.build = BuildDefaults{daw::Daw::Other, std::nullopt, audio::SampleFormat::F32, true};
       }),
       {"Naming: unnumbered tracks", "Bounces for another DAW at the files' own rate, 32-bit float, with an AAF"}},
      {"odd rates",
       with([](auto& p) {
         // 11025 Hz is 11.025 kHz, shown with one decimal as 11.0. Whole rates such as 48000 print
         // as plain 48.
         p.build = BuildDefaults{daw::Daw::Cubase, 11025, audio::SampleFormat::I16, false};
       }),
       {"Naming: unnumbered tracks", "Bounces for Cubase at 11.0 kHz, 16-bit, with an AAF"}},
      {"rounding up",
       with([](auto& p) {
         // 47.952 kHz rounds to 48.0 and keeps its decimal, which tells it apart from an exact 48
         // kHz.
         p.build = BuildDefaults{daw::Daw::Ableton, 47952, audio::SampleFormat::I16, false};
       }),
       {"Naming: unnumbered tracks", "Bounces for Ableton Live at 48.0 kHz, 16-bit"}},
      {"44.1",
       with([](auto& p) {
         p.build = BuildDefaults{daw::Daw::Bitwig, 44100, audio::SampleFormat::I16, false};
       }),
       {"Naming: unnumbered tracks", "Bounces for Bitwig Studio at 44.1 kHz, 16-bit"}},
      {"style, terms and specs",
       with([](auto& p) {
         // The summary counts entries, so "Drums" given to Drums still counts as renamed and the
         // total is 2.
         p.style.names = {{G::Drums, "Drums"}, {G::Bass, "Low"}};
         p.style.colours = {{G::Keys, "#000000"}};
         p.lexicon = {{"kik", G::Drums, std::nullopt}};
         p.specs = {delivery::example_specs().at(0), delivery::example_specs().at(1)};
       }),
       {"Naming: unnumbered tracks", "Groups: 2 renamed, 1 recoloured", "1 naming term",
        "Delivery specs: " + delivery::example_specs().at(0).name + ", " + delivery::example_specs().at(1).name}},
      {"three terms",
       with([](auto& p) {
         p.lexicon = {{"a", G::Drums, {}}, {"b", G::Drums, {}}, {"c", G::Drums, {}}};
       }),
       {"Naming: unnumbered tracks", "3 naming terms"}},
      {"branding with an accent only",
       with([](auto& p) {
         // The optional must hold a Branding before its members can be set through the arrow. An
         // accent alone is enough for a bare "Report branding" line.
         p.branding = reports::Branding{};
         p.branding->accent = "#112233";
       }),
       {"Naming: unnumbered tracks", "Report branding"}},
      {"branding with a name and a logo",
       with([](auto& p) {
         p.branding = reports::Branding{};
         p.branding->name = " Studio B ";
         p.branding->logo = reports::Logo{"image/png", "iVBORw0KGgo=", ""};
       }),
       {"Naming: unnumbered tracks", "Report branding: Studio B, with a logo"}},
      {"branding with only the credit off",
       with([](auto& p) {
         // Switching the credit off adds no line by itself. Saving agrees: normalise_profile drops
         // a branding that holds nothing else.
         p.branding = reports::Branding{};
         p.branding->credit_vorn = false;
       }),
       {"Naming: unnumbered tracks"}},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_summary(c.profile), c.lines) << c.what;
}

// A sound profile gives an empty list. The prefix limit counts characters, not bytes, so twelve
// "é" pass although each takes two bytes in UTF-8. Outer spaces count too: twelve letters with a
// space on either side make 14 and are refused.
TEST(ProfileCheck, TheProblemSentences) {
  struct Case {
    const char* what;
    StudioProfile profile;
    Lines problems;
  };
  const std::vector<Case> cases = {
      {"blank", blank(), {"The profile needs a name."}},
      {"sound", with([](auto&) {}), {}},
      {"repeated terms",
       with([](auto& p) {
         // Terms are compared without case or outer spaces. The first of the three raises nothing,
         // and each later one is reported in its own spelling, trimmed: "kick", then "KICK".
         p.lexicon = {{"Kick", G::Drums, {}}, {" kick ", G::Drums, {}}, {"KICK", G::Drums, {}}};
       }),
       {"The naming term \"kick\" is there twice.", "The naming term \"KICK\" is there twice."}},
      {"blank term",
       with([](auto& p) {
         p.lexicon = {{"   ", G::Drums, {}}};
       }),
       {"A naming term is blank."}},
      {"prefix of 13",
       with([](auto& p) { p.naming.name_prefix = "ABCDEFGHIJKLM"; }),
       {"The name prefix is longer than 12 characters."}},
      {"prefix of 12", with([](auto& p) { p.naming.name_prefix = "ABCDEFGHIJKL"; }), {}},
      {"prefix of 12 with spaces",
       with([](auto& p) { p.naming.name_prefix = " ABCDEFGHIJKL "; }),
       {"The name prefix is longer than 12 characters."}},
      {"prefix of 12 accented letters", with([](auto& p) { p.naming.name_prefix = "éééééééééééé"; }), {}},
      {"style before terms",
       with([](auto& p) {
         // Three problems at once pin the order: name, style, terms. A name of white space counts
         // as none.
         p.name = " ";
         p.style.colours = {{G::Fx, "rgb(1,2,3)"}};
         p.lexicon = {{"", G::Drums, {}}};
       }),
       {"The profile needs a name.", "The colour for FX (\"rgb(1,2,3)\") isn't a colour like #FF5A5F.",
        "A naming term is blank."}},
      {"branding only with the credit off",
       with([](auto& p) {
         p.branding = reports::Branding{};
         p.branding->credit_vorn = false;
       }),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_profile(c.profile), c.problems) << c.what;
}

TEST(ProfileCheck, ASpecsProblemsAreNamedAfterTheSpec) {
  // A copy, so the changes below don't touch the example itself.
  auto spec = delivery::example_specs().at(0);
  spec.name = "Library";
  spec.loudness = delivery::LoudnessRule{};
  spec.loudness->target_lufs = 30;
  const auto problems = check_profile(with([&](auto& p) { p.specs = {spec}; }));
  // Without this, an empty list would pass the loop below with nothing checked.
  ASSERT_FALSE(problems.empty());
  for (const auto& problem : problems) EXPECT_TRUE(problem.starts_with("Spec \"Library\": ")) << problem;
}

// Colours need # and six hex digits; outer spaces and small letters are accepted, a space inside
// isn't. A new name is also compared with the built-in names of groups left alone, so "Drums " for
// Bass clashes with Drums. Of three alike, the second and third are each reported against the
// first, and not against each other.
TEST(GroupStyleCheck, ColoursDuplicateNamesAndFolderCharacters) {
  struct Case {
    const char* what;
    lexicon::GroupStyle style;
    Lines problems;
  };
  // With the "/" added in its case this makes 46 characters, over the limit of 40 and with a
  // forbidden character, so one name yields both sentences, length first.
  const std::string long_name(45, 'x');
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"not colours",
       {{}, {{G::Drums, "#1F6FEB80"}, {G::Bass, "#FFF"}, {G::Keys, "# 1F6FEB"}, {G::Synths, " #1f6feb "}}},
       {"The colour for Drums (\"#1F6FEB80\") isn't a colour like #FF5A5F.",
        "The colour for Bass (\"#FFF\") isn't a colour like #FF5A5F.",
        "The colour for Keys (\"# 1F6FEB\") isn't a colour like #FF5A5F."}},
      {"same name, ignoring case and trailing space",
       {{{G::Bass, "Drums "}}, {}},
       {"Drums and Bass have the same name, \"Drums\"."}},
      {"three alike name the first",
       {{{G::Drums, "Kit"}, {G::Keys, "kit"}, {G::Fx, "KIT"}}, {}},
       {"Drums and Keys have the same name, \"kit\".", "Drums and FX have the same name, \"KIT\"."}},
      {"white space only keeps the built-in name", {{{G::Bass, "   "}}, {}}, {}},
      {"long and forbidden",
       {{{G::Vocals, long_name + "/"}}, {}},
       {"The name for Vocals is longer than 40 characters.",
        "The name for Vocals can't contain / \\ : * ? \" < > |, as it's used for folders."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lexicon::check_group_style(c.style), c.problems) << c.what;
}

}  // namespace
}  // namespace vorn::profiles
