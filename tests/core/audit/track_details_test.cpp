/*
 * Checks the audit entry made when track details are confirmed: a summary that counts values, and
 * one detail line for each field that has any. Both are built from a Confirmation, whose accepted
 * and typed fields are kept apart, so a field may stand in both. The second test calls
 * tag_value_lines directly, which turns a set of fields and a note into such lines.
 */
#include "core/audit/track_details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::audit {
namespace {

using metadata::TagField;

TEST(TrackDetailsAuditEntry, CountsValuesAndListsAcceptedFieldsBeforeTypedOnes) {
  struct Case {
    std::string name;
    Confirmation confirmation;
    std::string summary;
    std::vector<std::string> details;
  };
  // The summary counts values, not fields: two composers and one title make 3 accepted. The lines
  // follow an order of the fields and not the order they are given in, so Title comes before
  // Composers, and accepted lines come before typed ones even where a later field was accepted.
  // The way of confirming is named only for the exact text "acceptSure"; "AcceptSure" adds
  // nothing. An artist without values gives neither a count nor a line, so with two BPM values the
  // typed total is 2.
  const Case cases[] = {
      {"accepted and typed, in one step",
       {.track = "/m/Song.wav",
        .how = "acceptSure",
        .accepted = {{TagField::Composers, {"A. Ray", "B. Stone"}}, {TagField::Title, {"Night Drive"}}},
        .typed = {{TagField::Isrc, {"GBABC2500001"}}}},
       "Track details confirmed (Accept the sure ones): 3 of Vorn's suggestions accepted, 1 value of your own",
       {"Title: Night Drive (Vorn's suggestion, accepted)", "Composers: A. Ray, B. Stone (Vorn's suggestion, accepted)",
        "ISRC: GBABC2500001 (typed)"}},
      {"nothing", {}, "Track details confirmed: 0 of Vorn's suggestions accepted, 0 values of your own", {}},
      {"exactly one accepted value, how in other letters",
       {.track = "", .how = "AcceptSure", .accepted = {{TagField::Key, {"A minor"}}}, .typed = {}},
       "Track details confirmed: 1 of Vorn's suggestion accepted, 0 values of your own",
       {"Key: A minor (Vorn's suggestion, accepted)"}},
      {"a typed field without values",
       {.track = "", .how = "", .accepted = {}, .typed = {{TagField::Artist, {}}, {TagField::Bpm, {"120", "121"}}}},
       "Track details confirmed: 0 of Vorn's suggestions accepted, 2 values of your own",
       {"BPM: 120, 121 (typed)"}},
      {"a field both accepted and typed",
       {.track = "",
        .how = "",
        .accepted = {{TagField::Genre, {"Pop"}}},
        .typed = {{TagField::Genre, {"Synthpop"}}, {TagField::CatalogueNumber, {"VRN-1"}}}},
       "Track details confirmed: 1 of Vorn's suggestion accepted, 2 values of your own",
       {"Genre: Pop (Vorn's suggestion, accepted)", "Catalogue number: VRN-1 (typed)", "Genre: Synthpop (typed)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = track_details_audit_entry(c.confirmation);
    EXPECT_EQ(entry.summary, c.summary);
    EXPECT_EQ(entry.details, c.details);
  }
}

TEST(TrackDetailsAuditEntry, TagValueLinesPassOverEmptyFields) {
  // Several values of one field share a line, joined by a comma, so this gives one line and not
  // two.
  const TagValues values = {{TagField::Artist, {}}, {TagField::Composers, {"A", "B"}}};
  EXPECT_EQ(tag_value_lines(values, "Vorn's suggestion, accepted"),
            (std::vector<std::string>{"Composers: A, B (Vorn's suggestion, accepted)"}));
}

}  // namespace
}  // namespace vorn::audit
