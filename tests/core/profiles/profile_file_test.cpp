/*
 * Checks how a studio profile becomes JSON text and a file on disk, and how it is read back. The
 * parsing tests feed text straight to parse_studio_profile and compare the exact sentence a user
 * would see. The file tests go through write_studio_profile and read_studio_profile in a temporary
 * folder of their own, and look at what is left there after a success or a failure. Saving has to
 * be all or nothing: either the target holds the new profile, or it stays as it was with no staged
 * file beside it.
 */
#include "core/profiles/profile_file.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/profiles/profile_json.hpp"
#include "core/spec/example_specs.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::profiles {
namespace {

namespace fs = std::filesystem;
using G = lexicon::TrackGroup;

// Turns success into the word "read", so one table can hold texts that open and texts that are
// refused.
std::string sentence_of(std::string_view bytes) {
  const auto profile = parse_studio_profile(bytes);
  return profile ? std::string("read") : core_error_message(profile.error());
}

// An empty name gives the wording for a spec that has none to quote.
std::string newer_spec(std::string_view name) {
  const std::string which = name.empty() ? "a delivery spec" : "the delivery spec \"" + std::string(name) + "\"";
  return "This profile holds " + which + " made by a newer version of Vorn. Update Vorn to open it.";
}

// Adds the closing full stop itself, so a reason is passed without one.
std::string damaged(std::string_view reason) {
  return "This studio profile is damaged or incomplete: " + std::string(reason) + ".";
}

// A profile that uses every member: build defaults, a style, two terms, a spec and a branding with a logo.
StudioProfile full_profile() {
  StudioProfile profile;
  profile.name = "House";
  profile.revision = 4;
  // The quotes here, and the line break and "é" in the notes, put escapes and a two-byte letter
  // into the JSON, so the test that cuts the text at each byte also lands inside those.
  profile.author = "Ana \"A\" Lyon";
  profile.notes = "Line one\nLigne deux: é";
  profile.naming = {false, true, "AB_"};
  profile.build = BuildDefaults{daw::Daw::Logic, 48000, audio::SampleFormat::F32, true};
  profile.style.names[G::Vocals] = "Voix";
  profile.style.colours[G::Drums] = "#1F6FEB";
  // The second term has no instrument, which covers the empty optional on the way out and back.
  profile.lexicon = {{"kik", G::Drums, "Kick"}, {"vox", G::Vocals, std::nullopt}};
  profile.specs = {delivery::example_specs().front()};
  reports::Branding branding;
  branding.name = "Studio B";
  branding.logo = reports::Logo{"image/png", "iVBORw0KGgo=", "logo.png"};
  branding.accent = "#102030";
  profile.branding = branding;
  return profile;
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before anything is compared
  // with them.
  std::ranges::sort(names);
  return names;
}

TEST(StudioProfileFile, EveryMemberRoundTripsThroughTheFile) {
  test::TempDir folder;
  const fs::path target = folder / "House.vornprofile";
  // Normalised first, so that trimming or pruning can't be the cause of a difference after
  // reading.
  const StudioProfile profile = normalise_profile(full_profile());
  ASSERT_TRUE(write_studio_profile(target, profile).has_value());
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"House.vornprofile"}) << "no staged file is left";
  const auto back = read_studio_profile(target);
  ASSERT_TRUE(back.has_value()) << core_error_message(back.error());
  // Comparing the JSON of both covers the members that aren't compared one by one below, such as
  // the author and the notes.
  EXPECT_EQ(studio_profile_json(*back).value(), studio_profile_json(profile).value());
  EXPECT_EQ(back->build, profile.build);
  EXPECT_EQ(back->style, profile.style);
  EXPECT_EQ(back->branding, profile.branding);
  // An ASSERT, because the next lines index into the list.
  ASSERT_EQ(back->lexicon.size(), 2u);
  EXPECT_EQ(back->lexicon[0].instrument, "Kick");
  EXPECT_EQ(back->lexicon[1].instrument, std::nullopt);
  EXPECT_EQ(back->specs.at(0).name, profile.specs.at(0).name);
}

// The text is compared whole, so key order, two-space indents and the missing final line break are
// all fixed. Absent build defaults and branding are written as null rather than left out, and
// empty lists and maps stay on one line.
TEST(StudioProfileFile, AnEmptyProfileIsWrittenWithEveryKeyInOrder) {
  StudioProfile profile;
  profile.name = "Bare";
  profile.style.names[G::Vocals] = "Voix";
  const std::string expected =
      "{\n"
      "  \"vornprofile\": 1,\n"
      "  \"name\": \"Bare\",\n"
      "  \"revision\": 1,\n"
      "  \"author\": \"\",\n"
      "  \"notes\": \"\",\n"
      "  \"naming\": {\n"
      "    \"numberFiles\": true,\n"
      "    \"groupFolders\": true,\n"
      "    \"namePrefix\": \"\"\n"
      "  },\n"
      "  \"build\": null,\n"
      "  \"style\": {\n"
      "    \"names\": {\n"
      "      \"vocals\": \"Voix\"\n"
      "    },\n"
      "    \"colours\": {}\n"
      "  },\n"
      "  \"lexicon\": [],\n"
      "  \"specs\": [],\n"
      "  \"branding\": null\n"
      "}";
  EXPECT_EQ(studio_profile_json(profile).value(), expected);
}

TEST(StudioProfileFile, TextsAreEscapedOnlyAsJsonRequires) {
  StudioProfile profile;
  // The space after \x01 ends the hex escape. Line break, control character, quotes and backslash
  // must come out escaped, while "ø" stays as plain UTF-8.
  profile.name = "Line\nbreak \x01 \"q\" \\ Bjørk";
  const std::string text = studio_profile_json(profile).value();
  EXPECT_NE(text.find("\"name\": \"Line\\nbreak \\u0001 \\\"q\\\" \\\\ Bjørk\""), std::string::npos) << text;
}

// Only the version and the name are required. Numbering and group folders default to on, so a
// short file doesn't read like the blank form.
TEST(StudioProfileFile, MissingKeysTakeTheirDefaults) {
  const auto profile = parse_studio_profile(R"({"vornprofile": 1, "name": "Min"})");
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->revision, 1u);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(profile->naming, (NamingRules{true, true, ""}));
  EXPECT_FALSE(profile->build.has_value());
  EXPECT_FALSE(profile->branding.has_value());
  EXPECT_TRUE(profile->style.names.empty() && profile->style.colours.empty());
  EXPECT_TRUE(profile->lexicon.empty() && profile->specs.empty());
}

TEST(StudioProfileFile, ReadingSentences) {
  const std::string not_json = "This isn't a Vorn studio profile (the file isn't valid JSON).";
  const std::string not_profile = "This isn't a Vorn studio profile.";
  const std::string newer = "This profile was made by a newer version of Vorn. Update Vorn to open it.";
  // Group keys are matched by exact case, so "Drums" is unknown although `drums` is listed.
  const std::string groups =
      "unknown variant `Drums`, expected one of `drums`, `bass`, `guitars`, `keys`, `synths`, `stringsBrass`, "
      "`backingVocals`, `leadVocal`, `vocals`, `fx`, `reference`, `unknown`";
  // The kinds of refusal are tried in turn. Text that isn't acceptable JSON comes first, including
  // a leading byte order mark and 200 nested brackets, balanced though they are. Then the version
  // decides: 0, 1.0, "1" or a number too big for 64 bits isn't a profile, and 2 is newer even when
  // other members are wrong. Only with version 1 do faults in the members count as damage. Unknown
  // keys are ignored, and a newer spec is told ahead of a bad revision.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", not_json},
      {"\xEF\xBB\xBF{\"vornprofile\":1,\"name\":\"A\"}", not_json},
      {R"({"vornprofile":1,"name":"A"} x)", not_json},
      {std::string(200, '[') + std::string(200, ']'), not_json},
      {"{\"vornprofile\":1,\"name\":\"\xFF\"}", not_json},
      // Only an object cut short is a damaged profile: blank text and other JSON cut short were never one.
      {" \r\n\t", not_json},
      {R"([{"vornprofile":1,"name":"A"})", not_json},
      {R"({"vornprofile":1,"name":"A",})", not_json},
      {"[1, \"A\"]", not_profile},
      {R"({"vornprofile":18446744073709551616,"name":"A"})", not_profile},
      {"{}", not_profile},
      {R"({"name":"A"})", not_profile},
      {R"({"vornprofile":0,"name":"A"})", not_profile},
      {R"({"vornprofile":1.0,"name":"A"})", not_profile},
      {R"({"vornprofile":"1","name":"A"})", not_profile},
      {R"({"vornprofile":-1,"name":"A"})", not_profile},
      {R"({"vornprofile":2,"name":7,"build":false})", newer},
      {R"({"vornprofile":1})", damaged("missing field `name`")},
      {R"({"vornprofile":1,"name":"A","author":null})", damaged("invalid type: null, expected a string")},
      {R"({"vornprofile":1,"name":"A","revision":-1})", damaged("invalid value: integer `-1`, expected u32")},
      {R"({"vornprofile":1,"name":"A","build":{"daw":"reaper"}})", damaged("missing field `format`")},
      {R"({"vornprofile":1,"name":"A","style":{"names":{"Drums":"Kit"}}})", damaged(groups)},
      {R"({"vornprofile":1,"name":"A","naming":5,"build":7})",
       damaged("invalid type: integer `7`, expected struct BuildDefaults")},
      {R"({"vornprofile":1,"name":"A","lexicon":[["kik"]]})",
       damaged("invalid length 1, expected struct UserTerm with 3 elements")},
      {R"({"vornprofile":1,"name":"A","naming":[true,true,"",1]})",
       damaged("invalid length 4, expected fewer elements in array")},
      {R"({"vornprofile":1,"name":"A","build":null,"branding":null,"extra":[1,{}]})", "read"},
      // A spec from a newer Vorn is told as newer before its rules are read, whether or not they would read.
      {R"({"vornprofile":1,"name":"A","specs":[{"vornspec":6,"name":"Later","rule":1}]})", newer_spec("Later")},
      {R"({"vornprofile":1,"name":"A","specs":[{"vornspec":9,"versions":["later"]}]})", newer_spec("")},
      {R"({"vornprofile":1,"name":"A","specs":[{"vornspec":6,"name":"Later"}],"revision":-1})", newer_spec("Later")},
  };
  for (const auto& [bytes, sentence] : cases) EXPECT_EQ(sentence_of(bytes), sentence) << bytes;
}

// A copy or sync that stopped part-way leaves the start of a profile: told as damaged wherever it stopped (inside a
// text, an escape, a two-byte letter, a number, true, false or null), never as some other kind of file.
TEST(StudioProfileFile, AProfileCutShortAnywhereIsToldAsDamaged) {
  const std::string cut = damaged("the file ends part-way through. Copy it again");
  const std::string text = studio_profile_json(normalise_profile(full_profile())).value();
  // Starts at 1 because empty text is told as no JSON at all. The last cut lacks only the closing
  // brace, so no cut is a complete object.
  for (std::size_t length = 1; length < text.size(); ++length) {
    // An ASSERT stops at the first wrong cut, rather than printing a failure for each of the
    // remaining lengths.
    ASSERT_EQ(sentence_of(text.substr(0, length)), cut)
        << "cut after " << length << " bytes: " << text.substr(0, length);
  }
  // The uncut text must read, which shows that the cutting alone caused the refusals.
  EXPECT_EQ(sentence_of(text), "read");
}

// `vocals`, `leadVocal` and `backingVocals` all set the one Vocals group. In byte order they run
// backingVocals, leadVocal, vocals, so "V" wins although it stands first in the text, and "L" wins
// once `vocals` is gone.
TEST(StudioProfileFile, OfSeveralVocalSpellingsTheLastInByteOrderWins) {
  const auto both = parse_studio_profile(
      R"({"vornprofile":1,"name":"A","style":{"names":{"vocals":"V","leadVocal":"L","backingVocals":"B"}}})");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->style.names.at(G::Vocals), "V");
  const auto older =
      parse_studio_profile(R"({"vornprofile":1,"name":"A","style":{"names":{"leadVocal":"L","backingVocals":"B"}}})");
  ASSERT_TRUE(older.has_value());
  EXPECT_EQ(older->style.names.at(G::Vocals), "L");
  // A key given twice is refused outright, unlike several spellings of one group. The short naming
  // array isn't the cause, as the next text shows.
  const auto twice = parse_studio_profile(R"({"vornprofile":1,"name":"A","name":"B","naming":[false]})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(core_error_message(twice.error()), "This isn't a Vorn studio profile (the file isn't valid JSON).");
  // An array may stand for the naming object, its values taken in order. Those left out at the end
  // keep their defaults, so [false] turns off numbering alone.
  const auto short_naming = parse_studio_profile(R"({"vornprofile":1,"name":"A","naming":[false]})");
  ASSERT_TRUE(short_naming.has_value());
  EXPECT_EQ(short_naming->naming, (NamingRules{false, true, ""}));
}

TEST(StudioProfileFile, TheSizeLimitIsFourMebibytesAndTheNameDoesntMatter) {
  test::TempDir folder;
  const std::string head = R"({"vornprofile":1,"name":"A"})";
  // White space after the object is allowed, so padding with spaces reaches the limit to the byte
  // without changing the profile.
  const std::string at_limit = head + std::string(kMaxProfileBytes - head.size(), ' ');
  folder.write("exact.json", at_limit);
  // One byte over the limit.
  folder.write("over", at_limit + " ");
  EXPECT_TRUE(read_studio_profile(folder / "exact.json").has_value());
  const auto over = read_studio_profile(folder / "over");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(core_error_message(over.error()), "That file is too big to be a studio profile.");
  const auto missing = read_studio_profile(folder / "none.vornprofile");
  ASSERT_FALSE(missing.has_value());
  // A file that isn't there stays an I/O error and isn't reported as a bad profile.
  EXPECT_TRUE(missing.error().is<error::Io>());
}

TEST(StudioProfileSave, NormalisingTrimsPrunesAndDropsAnEmptyBranding) {
  StudioProfile profile;
  // Whatever version the profile carries, normalising sets it back to 1.
  profile.vornprofile = 7;
  profile.name = "  House  ";
  profile.naming.name_prefix = " AB ";
  // " Drums " is only the built-in name once trimmed, and an empty name says nothing, so both
  // entries go and "Pianos" stays.
  profile.style.names = {{G::Drums, " Drums "}, {G::Bass, ""}, {G::Keys, "Pianos"}};
  // "1f6feb" gains its # and capitals, and the three-digit "#FFF" is dropped. The entry for Drums
  // is pruned too, although it is well formed.
  profile.style.colours = {{G::Drums, "#ff5a5f"}, {G::Keys, "1f6feb"}, {G::Fx, "#FFF"}};
  // With the credit switched off and nothing else set, the whole branding is dropped.
  reports::Branding credit_off;
  credit_off.credit_vorn = false;
  profile.branding = credit_off;
  const StudioProfile saved = normalise_profile(profile);
  EXPECT_EQ(saved.vornprofile, 1u);
  EXPECT_EQ(saved.name, "House");
  EXPECT_EQ(saved.naming.name_prefix, "AB");
  EXPECT_EQ(saved.style.names, (std::map<G, std::string>{{G::Keys, "Pianos"}}));
  EXPECT_EQ(saved.style.colours, (std::map<G, std::string>{{G::Keys, "#1F6FEB"}}));
  EXPECT_FALSE(saved.branding.has_value());
}

TEST(StudioProfileSave, AFailedRenameLeavesTheTargetAndNoPartial) {
  test::TempDir folder;
  // A folder where the file should go can't be replaced by a rename.
  fs::create_directories(folder / "House.vornprofile" / "inside");
  StudioProfile profile;
  profile.name = "House";
  const auto written = write_studio_profile(folder / "House.vornprofile", profile);
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(core_error_message(written.error()).find("House.vornprofile"), std::string::npos);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"House.vornprofile"}) << "no staged file is left";
  // The folder in the way must keep its contents: a failed save may not clear the target first.
  EXPECT_TRUE(fs::is_directory(folder / "House.vornprofile" / "inside"));
}

// A write cut short (a drive that fills, a file size limit) leaves no partial file holding what it managed to write.
TEST(StudioProfileSave, AWriteCutShortLeavesNoPartial) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // statement, instead of carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir folder;
  // The size limit holds for the whole process, and an unprivileged process can't raise a lowered
  // hard limit again, so this happens in a child. Going past the limit normally kills the process
  // with SIGXFSZ; with the signal ignored, the write returns an error the code can handle. Even a
  // bare profile is longer than 64 bytes. The child exits with 0 only if the save reported failure
  // and the folder is empty.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        small.rlim_cur = small.rlim_max = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
        StudioProfile profile;
        profile.name = "House";
        const auto written = write_studio_profile(folder / "House.vornprofile", profile);
        std::exit(!written.has_value() && fs::is_empty(folder.path()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The profile is written under a hidden name first; whatever stops the write is told under the name the user chose.
TEST(StudioProfileSave, AFailedWriteIsToldUnderTheChosenName) {
  test::TempDir folder;
  const fs::path target = folder / "House.vornprofile";
  StudioProfile profile;
  profile.name = "House";
  // Both failures below go through the same save, so their messages differ only by what stopped
  // it.
  const auto message_of = [&] {
    const auto written = write_studio_profile(target, profile);
    return written ? std::string("written") : core_error_message(written.error());
  };
  std::string cut_short;
  {
    // The inner block ends the limit before the next save, which has to fail because of the
    // folder's permissions and nothing else.
    const test::FileSizeLimit limit(16);  // a drive that fills part-way through
    cut_short = message_of();
  }
  // Takes away the right to write in the folder, without which no file can be created there, the
  // staged one included.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root passes over permission bits, so the save has to run without privileges or it would
  // succeed.
  const auto refused = test::answer_without_privileges(message_of);  // a folder the user may not write to
  // Given back before the ASSERT, which would otherwise leave the test with the folder still
  // read-only.
  fs::permissions(folder.path(), fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(refused.has_value());
  for (const std::string& message : {cut_short, *refused}) {
    EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    // The staged file's name must not show in the message.
    EXPECT_EQ(message.find("vorn-partial"), std::string::npos) << message;
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Opening takes a file of up to 4 MiB; a save that would write more keeps the profile saved before it.
TEST(StudioProfileSave, AProfileTooBigToOpenAgainIsNotSaved) {
  const std::string too_big =
      "This profile is too big to save (more than 4 MB): use a smaller logo or fewer naming terms, then save again.";
  StudioProfile profile = full_profile();
  profile.notes.clear();
  // The size with empty notes. Each "n" added later needs no escape and takes one byte, so notes
  // of file_bytes - base characters make a file of exactly file_bytes.
  const std::size_t base = studio_profile_json(profile).value().size();
  struct Case {
    std::size_t file_bytes;
    bool saved;
  };
  // The two sizes either side of the limit: exactly 4 MiB is saved, one byte more is refused.
  for (const Case& c : {Case{kMaxProfileBytes, true}, Case{kMaxProfileBytes + 1, false}}) {
    test::TempDir folder;
    const fs::path target = folder / "House.vornprofile";
    // Saved first in both rounds, so a refused save has something to leave in place.
    StudioProfile earlier;
    earlier.name = "Earlier";
    ASSERT_TRUE(write_studio_profile(target, earlier).has_value());
    profile.notes = std::string(c.file_bytes - base, 'n');
    const auto written = write_studio_profile(target, profile);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"House.vornprofile"}) << c.file_bytes;
    const auto opened = read_studio_profile(target);
    // Must open in both rounds, as the new profile or as the earlier one. That also proves a file
    // of exactly the limit can be read again.
    ASSERT_TRUE(opened.has_value()) << c.file_bytes << ": " << core_error_message(opened.error());
    if (c.saved) {
      EXPECT_TRUE(written.has_value()) << c.file_bytes;
      EXPECT_EQ(fs::file_size(target), c.file_bytes);
      EXPECT_EQ(opened->notes, profile.notes);
    } else {
      ASSERT_FALSE(written.has_value()) << c.file_bytes;
      EXPECT_EQ(core_error_message(written.error()), too_big);
      EXPECT_EQ(opened->name, "Earlier") << "the earlier save stays";
    }
  }
}

// The extension is added after any other ending, so "Mix v1.5" keeps its ".5". Only the profile
// extension itself isn't doubled, and its capitals become small letters. A name that is nothing
// but ".vornprofile" counts as a name without an extension, as std::filesystem treats a leading
// dot, so it gets one.
TEST(StudioProfileSave, TheFileNameGetsTheProfileExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/s/House", "/s/House.vornprofile"},
      {"/s/House.vornprofile", "/s/House.vornprofile"},
      {"/s/Studio.json", "/s/Studio.json.vornprofile"},
      {"/s/Studio.VORNPROFILE", "/s/Studio.vornprofile"},
      {"/s/.profile", "/s/.profile.vornprofile"},
      {"/s/Mix v1.5", "/s/Mix v1.5.vornprofile"},
      {"/s/a.b.c", "/s/a.b.c.vornprofile"},
      {"/s/x.vornprofile", "/s/x.vornprofile"},
      {"/s/.vornprofile", "/s/.vornprofile.vornprofile"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(with_profile_extension(given).string(), expected) << given;
}

}  // namespace
}  // namespace vorn::profiles
