/*
 * Checks the texts that travel with a spec when it changes hands. `given_spec_cautions` turns a
 * received spec into an origin line, rule lines and a list of cautions, and hands the spec back
 * with them; `share_note_text` writes the message that goes out with the file. The cases start
 * from `loud_spec` and vary the origin, preset, naming pattern or name, so a difference in the
 * text can be traced to one field.
 */
#include "core/spec/spec_sharing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

using Lines = std::vector<std::string>;

// These wordings are compared in full, so a change to the text shown to users has to be made here
// as well.
constexpr const char* kNoOrigin = "The spec doesn't say where it came from: ask whoever sent it if you're unsure.";
constexpr const char* kExample =
    "A Vorn example, not the destination's own requirements: check its source before relying on it.";
constexpr const char* kEdited =
    "This copy was edited after it came from its source (marked \"changed by you\" by whoever edited it).";

// The one loudness rule gives exactly one rule line, and it has no preset, so cautions come from
// the origin until a test adds something else.
DeliverySpec loud_spec(std::optional<Origin> origin) {
  DeliverySpec spec;
  spec.name = "Broadcast";
  spec.revision = 4;
  spec.loudness =
      LoudnessRule{std::nullopt, -23, 0.5, AppliesTo::Mixes, false, std::nullopt, std::nullopt, std::nullopt};
  spec.origin = std::move(origin);
  return spec;
}

TEST(GivenSpecCautions, ASpecWithoutOriginSaysSo) {
  const GivenSpec given = given_spec_cautions(loud_spec(std::nullopt));
  EXPECT_EQ(given.origin, "Not stated");
  EXPECT_EQ(given.rules, Lines{"Loudness -23.0 LUFS \u00b10.5 LU"});
  EXPECT_EQ(given.cautions, Lines{kNoOrigin});
  // The spec comes back equal to the one passed in: reading out its cautions changes nothing in
  // it.
  EXPECT_EQ(given.spec, loud_spec(std::nullopt));
}

TEST(GivenSpecCautions, CautionsFollowTheOriginInOrder) {
  // An example that was also edited gets both cautions, the one about the example first. The edit
  // caution follows the flag alone: the third case has neither date nor revision and still gets
  // it. An unedited official spec gets none.
  const struct {
    Origin origin;
    Lines cautions;
  } cases[] = {
      {{OriginKind::VornExample, "https://example.com", "", true, "2026-01-02", 1}, {kExample, kEdited}},
      {{OriginKind::VornExample, "", "", false, "", std::nullopt}, {kExample}},
      {{OriginKind::Customer, "", "", true, "", std::nullopt}, {kEdited}},
      {{OriginKind::Official, "https://example.com", "2026-01-01", false, "", std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    const GivenSpec given = given_spec_cautions(loud_spec(c.origin));
    EXPECT_EQ(given.cautions, c.cautions) << given.origin;
    EXPECT_EQ(given.spec.origin, c.origin);
  }
  // The trailing `{}` leaves the based-on revision empty. The source can be a plain name as well
  // as a link.
  const GivenSpec official = given_spec_cautions(loud_spec(Origin{OriginKind::Official, "BBC", "", false, "", {}}));
  EXPECT_EQ(official.origin, "Official \u00b7 BBC");
}

TEST(GivenSpecCautions, AnUnknownPresetIsACautionAndOtherProblemsAreNot) {
  DeliverySpec spec = loud_spec(Origin{OriginKind::Official, "", "", false, "", std::nullopt});
  spec.loudness->preset = "broadcast-2031";
  spec.audio.sample_rates = {5};  // out of range: a problem, but no caution
  const GivenSpec given = given_spec_cautions(spec);
  // Compares the whole list, so a caution for the sample rate would fail here too. The
  // neighbouring strings join into one item.
  EXPECT_EQ(given.cautions,
            Lines{"The loudness preset \"broadcast-2031\" isn't one this version of Vorn knows. Its numbers are still "
                  "used."});
  // 5 Hz is 0.005 kHz and reads as 0.0: a value out of range is still listed. The extra
  // parentheses are needed because the macro would split its arguments at the comma inside the
  // braces.
  EXPECT_EQ(given.rules, (Lines{"Sample rate: 0.0 kHz", "Loudness -23.0 LUFS \u00b10.5 LU"}));
}

TEST(GivenSpecCautions, ANamingPatternNoNameCanFitIsACaution) {
  DeliverySpec spec = loud_spec(Origin{OriginKind::Official, "", "", false, "", std::nullopt});
  // The unknown preset stays in so that the order is checked as well: its caution comes before the
  // one about naming.
  spec.loudness->preset = "broadcast-2031";
  spec.naming = NamingRule{.pattern = "{title}/{version}"};
  EXPECT_EQ(given_spec_cautions(spec).cautions,
            (Lines{"The loudness preset \"broadcast-2031\" isn't one this version of Vorn knows. Its numbers are still "
                   "used.",
                   "The naming pattern puts a \"/\" in file names, which no file name can hold: no file will fit it, "
                   "and Make it pass can't rename files to it. Ask for a corrected spec."}));
  // With the slash gone the naming caution goes too, and the preset caution stays.
  spec.naming->pattern = "{title}_{version}";
  EXPECT_EQ(given_spec_cautions(spec).cautions, Lines{"The loudness preset \"broadcast-2031\" isn't one this version "
                                                      "of Vorn knows. Its numbers are still used."});
}

TEST(ShareNoteText, NamesTheSpecAndAsksForAReceipt) {
  DeliverySpec spec = loud_spec(Origin{OriginKind::Customer, "Acme Films", "", true, "2026-03-07", 3});
  // Quotes, colon and slash appear unchanged in the note, both in the title line and in the quoted
  // file name.
  spec.name = "Trailer: \"Final\" mix/stems";
  spec.id = "spec-00112233aabbccdd";
  EXPECT_EQ(share_note_text(spec),
            "Delivery spec: Trailer: \"Final\" mix/stems (revision 4, id spec-00112233aabbccdd)\n"
            "\n"
            "Where it comes from: Supplied by the customer \u00b7 Acme Films \u00b7 changed by you (2026-03-07, from "
            "revision 3)\n"
            "\n"
            "Please check your delivery against the attached \"Trailer: \"Final\" mix/stems.vornspec\" before you "
            "send it:\n"
            "1. Open the .vornspec with Vorn Audio. Double-click it, or Check with a spec \u203a Open a spec.\n"
            "2. Choose your delivery folder and Check. Fix anything marked Fail.\n"
            "3. Save the receipt into the delivery folder and send it with the files.\n"
            "\n"
            "We'll re-check it with Vorn when it arrives: the receipt tells us if any file changed after your "
            "check.\n");
}

TEST(ShareNoteText, WithoutIdOrOriginItLeavesThoseOut) {
  const std::string note = share_note_text(loud_spec(std::nullopt));
  EXPECT_TRUE(
      note.starts_with("Delivery spec: Broadcast (revision 4)\n\nPlease check your delivery against the "
                       "attached \"Broadcast.vornspec\" before you send it:\n"))
      << note;
  EXPECT_EQ(note.find("Where it comes from"), std::string::npos);
  // A file name passed as the second argument takes the place of the one made from the spec's name
  // and ".vornspec".
  const std::string named = share_note_text(loud_spec(std::nullopt), "Broadcast v4.vornspec");
  EXPECT_NE(named.find("the attached \"Broadcast v4.vornspec\" before"), std::string::npos) << named;
}

}  // namespace
}  // namespace vorn::delivery
