#include "core/reports/branding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "core/json/json.hpp"
#include "core/reports/branding_json.hpp"

namespace vorn::reports {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPngBytes = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
constexpr std::string_view kJpegBytes = "\xFF\xD8\xFF\xE0\0\x10JFIF"sv;

TEST(BrandingIsEmpty, OnlyBlankTextsAndNoLogoOrAccentMakeAnEmptyBranding) {
  struct Case {
    std::string_view what;
    std::function<void(Branding&)> change;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](Branding&) {}, true},
      {"only the credit off", [](Branding& b) { b.credit_vorn = false; }, true},
      {"only the credit on", [](Branding& b) { b.credit_vorn = true; }, true},
      {"texts of white space",
       [](Branding& b) {
         b.name = " \t\n";
         b.title = "\u2003";
         b.intro = "\u00a0";
         b.footer = "  ";
         b.contact = "\u3000";
       },
       true},
      {"an accent that is empty", [](Branding& b) { b.accent = ""; }, false},
      {"an accent that isn't a colour", [](Branding& b) { b.accent = "teal"; }, false},
      {"a logo", [](Branding& b) { b.logo = Logo{}; }, false},
      {"a name", [](Branding& b) { b.name = "S"; }, false},
      {"a title", [](Branding& b) { b.title = "T"; }, false},
      {"an intro", [](Branding& b) { b.intro = "I"; }, false},
      {"closing words", [](Branding& b) { b.footer = "F"; }, false},
      {"a contact line", [](Branding& b) { b.contact = "C"; }, false},
  };
  for (const auto& c : cases) {
    Branding branding;
    c.change(branding);
    EXPECT_EQ(branding_is_empty(branding), c.empty) << c.what;
  }
}

TEST(ParseHexColour, ReadsSixHexDigitsAfterAnyLeadingHashSigns) {
  const std::vector<std::pair<std::string, std::optional<Rgb>>> cases = {
      {"#1F6FEB", Rgb{0x1F, 0x6F, 0xEB}},
      {"1f6feb", Rgb{0x1F, 0x6F, 0xEB}},
      {"##1F6FEB", Rgb{0x1F, 0x6F, 0xEB}},
      {"  #1f6fEB\n", Rgb{0x1F, 0x6F, 0xEB}},
      {"\u2003#000000\u00a0", Rgb{0, 0, 0}},
      {"#ffffff", Rgb{255, 255, 255}},
      {"#1F6FE", std::nullopt},
      {"#1F6FEB0", std::nullopt},
      {"#1F6FEG", std::nullopt},
      {"# 1F6FEB", std::nullopt},
      {"1F 6FEB", std::nullopt},
      {"+1F6FEB", std::nullopt},
      {"#-1-2-3", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(parse_hex_colour(text), colour) << text;
}

TEST(LogoDataUri, TellsTheTypeFromTheBytesAndEncodesThemAfresh) {
  const std::string png = base64_encode(kPngBytes);
  const std::string jpeg = base64_encode(kJpegBytes);
  struct Case {
    std::string_view what;
    Logo logo;
    std::optional<std::string> uri;
  };
  const std::vector<Case> cases = {
      {"a PNG", {"image/png", png, "a.png"}, "data:image/png;base64," + png},
      {"a JPEG stored as a PNG", {"image/png", jpeg, "a.png"}, "data:image/jpeg;base64," + jpeg},
      {"a PNG stored as a JPEG", {"image/jpeg", png, ""}, "data:image/png;base64," + png},
      {"the shortest JPEG start", {"image/jpeg", "/9j/", ""}, "data:image/jpeg;base64,/9j/"},
      {"data broken over lines without its padding",
       {"image/png", png.substr(0, 8) + "\n  " + png.substr(8, png.find('=') - 8), ""},
       "data:image/png;base64," + png},
      {"a character outside the alphabet", {"image/png", "*" + png, ""}, std::nullopt},
      {"anything after the padding", {"image/png", png + "*", ""}, "data:image/png;base64," + png},
      {"the URL-safe alphabet", {"image/jpeg", "_9j_", ""}, std::nullopt},
      {"a picture of another kind", {"image/png", base64_encode("GIF89a"), ""}, std::nullopt},
      {"a PNG signature cut short", {"image/png", base64_encode(kPngBytes.substr(0, 7)), ""}, std::nullopt},
      {"no data", {"image/png", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(logo_data_uri(c.logo), c.uri) << c.what;
}

TEST(BrandingJson, ReadsANameAloneWithEverythingElseAtItsDefault) {
  for (const auto& branding : {json::read_text<Branding>(R"({"name":"Studio"})"),
                               json::read_tree<Branding>(nlohmann::json::parse(R"({"name":"Studio"})"))}) {
    ASSERT_TRUE(branding.has_value()) << branding.error().text();
    Branding expected;
    expected.name = "Studio";
    EXPECT_EQ(*branding, expected);
    EXPECT_TRUE(branding->credit_vorn);
  }
  const auto none = json::read_text<Branding>("{}");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "missing field `name`");
}

TEST(BrandingJson, WritesEveryKeyWithNullForAnAbsentLogoOrAccent) {
  Branding branding;
  branding.name = "Studio";
  branding.credit_vorn = false;
  EXPECT_EQ(json::write_compact(branding).value(),
            R"({"name":"Studio","logo":null,"accent":null,"title":"","intro":"","footer":"","contact":"",)"
            R"("creditVorn":false})");

  branding.logo = Logo{"image/png", "iVBORw0KGgo=", "logo.png"};
  branding.accent = "#1f6feb";
  branding.footer = "Thanks";
  const auto text = json::write_compact(branding).value();
  EXPECT_NE(text.find(R"("logo":{"mime":"image/png","data":"iVBORw0KGgo=","fileName":"logo.png"},)"
                      R"("accent":"#1f6feb",)"),
            std::string::npos)
      << text;
  EXPECT_EQ(json::read_text<Branding>(text).value(), branding);
}

TEST(BrandingJson, IgnoresUnknownKeysAndNeedsTheLogosTypeAndData) {
  const auto read = json::read_text<Branding>(
      R"({"name":"S","logo":{"mime":"image/png","data":"AA=="},"accent":null,"colour":"red"})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  ASSERT_TRUE(read->logo.has_value());
  EXPECT_EQ(read->logo->file_name, "");
  EXPECT_FALSE(read->accent.has_value());

  const auto no_data = json::read_text<Branding>(R"({"name":"S","logo":{"mime":"image/png"}})");
  ASSERT_FALSE(no_data.has_value());
  EXPECT_EQ(no_data.error().message, "missing field `data`");
}

}  // namespace
}  // namespace vorn::reports
