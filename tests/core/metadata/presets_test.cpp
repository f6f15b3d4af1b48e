/*
 * Pins the exact text and JSON produced for the built-in embed presets, the rights line,
 * contributor lists and the every-field column layout. The template and rights-line tests check
 * the pieces that a preset's fills are built from; the preset tests then check how those fills
 * land in a set of tags. The last two tests read records from JSON in object and array form and
 * check what is refused. Expected strings are spelled out whole, so a changed separator, default
 * or key order makes a test fail.
 */
#include "core/metadata/presets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/metadata/presets_json.hpp"

namespace vorn::metadata {
namespace {

using F = TagField;

// Holds its own static copy, so the returned reference stays valid for the whole run whatever
// becomes of the list it was taken from. `at(1)` throws if there is no second preset.
const EmbedPreset& rights_and_contact() {
  static const EmbedPreset preset = embed_presets().at(1);
  return preset;
}

TEST(EmbedPresets, TheBuiltInPresetsAreStandardThenRightsAndContactInComments) {
  const auto presets = embed_presets();
  // Stops the test here on a wrong count, because the lines below index the list directly.
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, "Vorn standard");
  EXPECT_TRUE(presets[0].fills.empty());
  EXPECT_EQ(presets[1].name, "Rights and contact in Comments");
  EXPECT_EQ(presets[1].fills, (std::vector<Fill>{{F::Description, "{rights}", FillMode::AddTo},
                                                 {F::Description, "Contact: {contact}", FillMode::AddTo}}));
  // The written form is checked in fragments: the start of the list, one fill in the middle, and
  // the end of the last preset, where an absent template is written as null instead of being left
  // out.
  const auto text = json::write_compact(presets);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(
      R"([{"name":"Vorn standard","notes":"Every field in its own tag; nothing added.","fills":[],"verified":false,)"))
      << *text;
  EXPECT_NE(text->find(R"("fills":[{"field":"description","template":"{rights}","mode":"addTo"},)"), std::string::npos);
  EXPECT_NE(text->find(R"("verified":false,"fromTemplate":null})"), std::string::npos);
}

// A template gives no text at all as soon as one placeholder is unknown, blank or without a value,
// even when literal words surround it. That keeps a bare "Contact: " or "Genre: " out of a tag.
TEST(EmbedPresets, TemplatesFillTheirPlaceholdersOrGiveNothing) {
  const Tags tags{{F::Title, "Night Drive"}, {F::Genre, "   "}, {F::Isrc, "GBABC2400001"}};
  const RightsInput rights{.owner = "Vorn Records", .year = "2024", .contact = "  sync@vorn.test ", .extra = ""};
  struct Case {
    std::string template_text;
    std::optional<std::string> expected;
  };
  // In the second case the rights placeholder takes the ISRC from the tags and the year and owner
  // from the rights input, so one placeholder draws on both arguments.
  const Case cases[] = {
      {"Contact: {contact}", "Contact: sync@vorn.test"},
      {"{rights}", "ISRC GBABC2400001. \u2117 2024 Vorn Records."},
      // field names ignore ASCII case; "contact" and "rights" do not
      {"{TITLE} / {Isrc}", "Night Drive / GBABC2400001"},
      {"{Contact}", std::nullopt},
      {"About {nothing}", std::nullopt},
      {"Genre: {genre}", std::nullopt},        // blank value
      {"Album: {album}", std::nullopt},        // no value
      {"  {title}  ", "Night Drive"},          // trimmed
      {"{title} {open", "Night Drive {open"},  // no closing brace: kept as written
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_fill_template(c.template_text, tags, rights), c.expected) << c.template_text;
  }
  // The same template that gave text in the table gives nothing once the contact is empty.
  EXPECT_EQ(expand_fill_template("Contact: {contact}", tags, RightsInput{}), std::nullopt);
}

// Both fills add to Description, each on a line of its own and in the preset's order, after any
// text already there.
TEST(EmbedPresets, RightsAndContactAreAddedAfterTheDescriptionOnceOnly) {
  const RightsInput rights{.owner = "Vorn Records", .year = "", .contact = "sync@vorn.test", .extra = ""};
  const Tags bare{{F::Title, "Night Drive"}};
  const auto once = apply_embed_preset(bare, rights_and_contact(), rights);
  EXPECT_EQ(once.at(F::Description), "\u2117 Vorn Records.\nContact: sync@vorn.test");
  // Applying the preset to its own result must change nothing. Without this, each repeated run
  // would append the rights and contact lines again.
  EXPECT_EQ(apply_embed_preset(once, rights_and_contact(), rights), once);

  const Tags described{{F::Description, "Late-night synthwave."}};
  EXPECT_EQ(apply_embed_preset(described, rights_and_contact(), rights).at(F::Description),
            "Late-night synthwave.\n\u2117 Vorn Records.\nContact: sync@vorn.test");

  // Nothing to say: nothing is added, and no empty description appears.
  EXPECT_EQ(apply_embed_preset(bare, rights_and_contact(), RightsInput{}), bare);
}

TEST(EmbedPresets, AnIfEmptyFillOnlyEverWritesAFieldWithoutText) {
  const EmbedPreset preset{.name = "Genre",
                           .notes = "",
                           .fills = {{F::Genre, "{title} theme", FillMode::IfEmpty}},
                           .verified = false,
                           .from_template = std::nullopt};
  struct Case {
    std::optional<std::string> genre;
    std::string expected;
  };
  // Two spaces count as empty and are replaced by "Night theme", while "Ambient" is kept as it is.
  const Case cases[] = {{std::nullopt, "Night theme"}, {"  ", "Night theme"}, {"Ambient", "Ambient"}};
  for (const auto& c : cases) {
    Tags tags{{F::Title, "Night"}};
    // An absent genre is left out of the tags instead of being set to an empty string, so the
    // first case really covers a missing field.
    if (c.genre) tags[F::Genre] = *c.genre;
    EXPECT_EQ(apply_embed_preset(tags, preset, {}).at(F::Genre), c.expected) << c.genre.value_or("(none)");
  }
}

TEST(RightsLine, TheLineHasTheCreditsCodesOwnerAndExtraThatAreGiven) {
  struct Case {
    Tags tags;
    RightsInput rights;
    std::string expected;
  };
  // The parts come in a fixed order: writers, publishers, codes, owner line, extra text. People
  // separated by ";" in the tag are joined with ", " here. Each part ends in one full stop: "
  // Cleared for sync " is trimmed and gains one, while "All rights reserved." keeps the one it
  // has.
  const Case cases[] = {
      {{}, {}, ""},
      {{{F::Composers, "Ann Lee (PRS, IPI 00123456789) 50%; Bo Ek 50%"}},
       {},
       "Written by Ann Lee (PRS, IPI 00123456789) 50%, Bo Ek 50%."},
      {{{F::Publishers, "Vorn Music (ASCAP)"}, {F::Iswc, "T-123.456.789-0"}},
       {},
       "Published by Vorn Music (ASCAP). ISWC T-123.456.789-0."},
      {{{F::Iswc, "T1"}, {F::Isrc, "GB1"}}, {}, "ISWC T1, ISRC GB1."},
      // the year alone says nothing; an owner alone has no year
      {{}, {.owner = "", .year = "2024", .contact = "", .extra = ""}, ""},
      {{}, {.owner = " Vorn ", .year = "", .contact = "", .extra = ""}, "\u2117 Vorn."},
      {{},
       {.owner = "Vorn", .year = " 2024 ", .contact = "", .extra = "All rights reserved."},
       "\u2117 2024 Vorn. All rights reserved."},
      {{}, {.owner = "", .year = "", .contact = "", .extra = " Cleared for sync "}, "Cleared for sync."},
  };
  for (const auto& c : cases) EXPECT_EQ(rights_text(c.tags, c.rights), c.expected) << c.expected;
}

TEST(RightsLine, SharesAreRoundedToTwoDecimalsAndWrittenShortest) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // 66.666 rounds up to 66.67 and 33.333 down to 33.33, while 12.5 gets no padding zero. A line
  // break separates people just as ";" does, and an entry without a share passes through
  // unchanged.
  const Case cases[] = {
      {"Ann 50%", "Ann 50%"},
      {"Ann 33.333%", "Ann 33.33%"},
      {"Ann 12.5%", "Ann 12.5%"},
      {"Ann 66.666%", "Ann 66.67%"},
      {"Ann (IPI 42)", "Ann (IPI 42)"},
      {"Ann\nBo (GEMA)", "Ann, Bo (GEMA)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_contributors(c.value), c.expected) << c.value;
}

TEST(FieldMapping, TheEveryFieldLayoutListsTwentySixColumnsAndIgnoresNone) {
  const auto mapping = meta_field_mapping_rows();
  EXPECT_EQ(mapping.name, "Vorn (every field)");
  // The fixed index 11 and the calls to front() and back() below rely on this count.
  ASSERT_EQ(mapping.columns.size(), 26u);
  std::vector<std::string> headers;
  for (const auto& column : mapping.columns) {
    headers.push_back(column.header);
    // A column that is ignored would silently drop its data, so each target is checked, with the
    // header printed on failure.
    EXPECT_FALSE(std::holds_alternative<IgnoreColumn>(column.target)) << column.header;
  }
  EXPECT_EQ(headers.front(), "File name");
  EXPECT_EQ(headers[11], "Description");
  EXPECT_EQ(headers.back(), "Version");
  const auto text = json::write_compact(mapping);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"({"header":"Catalogue number","target":{"kind":"field","field":"catalogueNumber"}})"),
            std::string::npos);
  EXPECT_NE(text->find(R"({"header":"Parent track","target":{"kind":"parentTitle"}})"), std::string::npos);
}

// A fill may come as an array in field order or as an object with its keys in any order, and a
// field as a plain name or as an object with that name and null. A missing mode reads as IfEmpty.
TEST(PresetRecords, FillsAndRightsReadAsThePageSendsThem) {
  const auto fills = json::read_tree<std::vector<Fill>>(
      nlohmann::json::parse(R"([["genre", "x"], {"template": "y", "field": {"mood": null}, "mode": "addTo"}])"));
  ASSERT_TRUE(fills) << fills.error().text();
  EXPECT_EQ(*fills, (std::vector<Fill>{{F::Genre, "x", FillMode::IfEmpty}, {F::Mood, "y", FillMode::AddTo}}));

  struct Refused {
    std::string json;
    // A fragment the error text must contain, not the whole message.
    std::string says;
  };
  // These fail for different reasons: an array too short to hold a template, a mode in the wrong
  // letter case, and a field name carrying a value where null is expected.
  const Refused refused[] = {
      {R"([["genre"]])", "struct Fill with 3 elements"},
      {R"([{"field":"genre","template":"x","mode":"IfEmpty"}])", "`ifEmpty`"},
      {R"([{"field":{"genre":"x"},"template":"x"}])", "expected unit"},
  };
  for (const auto& r : refused) {
    const auto read = json::read_tree<std::vector<Fill>>(nlohmann::json::parse(r.json));
    ASSERT_FALSE(read) << r.json;
    EXPECT_NE(read.error().text().find(r.says), std::string::npos) << read.error().text();
  }

  // The misspelt key is skipped although its value is a number, and the keys not given become
  // empty strings.
  const auto rights = json::read_tree<RightsInput>(nlohmann::json::parse(R"({"owner":"Vorn","owenr":7})"));
  ASSERT_TRUE(rights);
  EXPECT_EQ(*rights, (RightsInput{.owner = "Vorn", .year = "", .contact = "", .extra = ""}));
  const auto pair = json::read_tree<RightsInput>(nlohmann::json::parse(R"(["Vorn","2024"])"));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->year, "2024");
  // Leaving a value out is accepted, but a number or null in place of text isn't, nor is an array
  // with five elements for four members.
  for (const auto* bad : {R"({"year":2024})", R"({"contact":null})", "null", R"(["a","b","c","d","e"])"}) {
    EXPECT_FALSE(json::read_tree<RightsInput>(nlohmann::json::parse(bad))) << bad;
  }
}

// Reads a preset and writes it back, so one table covers the defaults filled in on reading and the
// full set of keys on writing.
TEST(PresetRecords, APresetNeedsOnlyItsNameAndIsWrittenWithAllFiveKeys) {
  struct Case {
    std::string json;
    std::optional<std::string> written;  // none: refused
  };
  // Null is accepted for fromTemplate but refused for notes and verified, which may be left out
  // instead. The array form may stop after the name, yet an empty array or a sixth element is
  // refused.
  const Case cases[] = {
      {R"({"name":"P"})", R"({"name":"P","notes":"","fills":[],"verified":false,"fromTemplate":null})"},
      {R"(["P"])", R"({"name":"P","notes":"","fills":[],"verified":false,"fromTemplate":null})"},
      {R"({"name":"P","fromTemplate":null,"verified":true,"other":1})",
       R"({"name":"P","notes":"","fills":[],"verified":true,"fromTemplate":null})"},
      {R"({"name":"P","fills":[{"field":"genre","template":"{title}"}],"fromTemplate":"DISCO"})",
       R"({"name":"P","notes":"","fills":[{"field":"genre","template":"{title}","mode":"ifEmpty"}],"verified":false,)"
       R"("fromTemplate":"DISCO"})"},
      {R"({"notes":"n"})", std::nullopt},
      {R"({"name":"P","notes":null})", std::nullopt},
      {R"({"name":"P","verified":null})", std::nullopt},
      {R"({"name":"P","fills":{}})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["P","",[],false,null,1])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = json::read_tree<EmbedPreset>(nlohmann::json::parse(c.json));
    if (!c.written) {
      EXPECT_FALSE(read) << c.json;
      // A refused input has no value to write back.
      continue;
    }
    ASSERT_TRUE(read) << c.json << ": " << read.error().text();
    // A failed write becomes an empty string, which matches no expected text and so fails the
    // case.
    EXPECT_EQ(json::write_compact(*read).value_or(""), *c.written) << c.json;
  }
}

}  // namespace
}  // namespace vorn::metadata
