/*
 * Checks the branding that goes on reports: whether it is empty, its accent colour, its limits,
 * its logo and its JSON form. Many tests run a table of cases through one loop and print the
 * case's label on a failure. Raw picture bytes enter through `sniff_logo` or `load_brand_logo`,
 * are kept in a `Logo` as Base64 and leave through `logo_data_uri` or `logo_pdf_image`. The data
 * URI needs no more than a known start of the bytes, while taking in a logo needs a picture that
 * can be drawn, so both short byte strings and real pictures are used.
 */
#include "core/reports/branding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "core/json/json.hpp"
#include "core/reports/branding_json.hpp"
#include "core/reports/pdf.hpp"
#include "tests/support/logos.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::reports {
namespace {

using namespace std::string_view_literals;

// The `sv` suffix takes the length from the literal; made from a plain char pointer, the view
// would stop at the first zero byte. These are just the first bytes of a picture, enough to tell
// the type but not to draw.
constexpr std::string_view kPngBytes = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
constexpr std::string_view kJpegBytes = "\xFF\xD8\xFF\xE0\0\x10JFIF"sv;

// The sentences are compared word for word. The size limit is `kMaxLogoBytes`, which is itself
// still accepted; one byte more is refused.
constexpr std::string_view kTooBig =
    "That logo is over 2 MB. Save a smaller copy (a few hundred pixels wide is plenty) and try again.";
constexpr std::string_view kNotAPicture = "The logo has to be a PNG or JPEG image.";
constexpr std::string_view kDamaged = "The logo's data is damaged. Add it again.";
constexpr std::string_view kInterlaced = "That PNG is interlaced. Save it again without interlacing and try again.";

// `bytes` followed by zeros up to `size` bytes; a PNG reader stops at IEND and never sees them.
std::string padded_to(std::string_view bytes, std::uint64_t size) {
  std::string out(bytes);
  out.resize(size, '\0');
  return out;
}

std::string interlaced_png() {
  // The picture is complete apart from being interlaced: the last header value is 1, and the two
  // zero bytes are the filter byte and the single grey pixel of its one row. So interlacing is the
  // one thing left to refuse.
  return std::string(test::kPngSignature) + test::png_header_chunk(1, 1, 8, test::kPngGrey, 1) +
         test::png_chunk("IDAT", test::zlib_deflate(std::string(2, '\0'))) + test::png_chunk("IEND", "");
}

// `mime` is stored as given, whatever the bytes are, so a test can make a logo whose stated type
// is wrong.
Logo logo_of(std::string_view bytes, std::string mime = "image/png") {
  return Logo{std::move(mime), base64_encode(bytes), "logo.png"};
}

// The sentence of a refusal, or a note that there was none.
template <class T>
std::string sentence_of(const Result<T>& result) {
  if (result) return "(accepted)";
  // `result` depends on T, so the compiler needs the word `template` to read `as<` as a template
  // call. The pointer is null when the error is of another kind.
  const auto* message = result.error().template as<error::Message>();
  // The brackets keep an error of another kind from passing as the expected sentence, even if its
  // words were the same.
  return message != nullptr ? message->text : "(not a message: " + core_error_message(result.error()) + ")";
}

TEST(BrandingIsEmpty, OnlyBlankTextsAndNoLogoOrAccentMakeAnEmptyBranding) {
  struct Case {
    std::string_view what;
    std::function<void(Branding&)> change;
    bool empty;
  };
  // Texts count when they hold something besides white space, but the accent and the logo count as
  // soon as they are set, even to an empty string or an empty `Logo`. The credit doesn't count
  // either way.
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
  // White space is dropped at the ends only, so a blank after the hash or between digits is
  // refused. "#-1-2-3" has the right six characters, but its pairs are signed numbers, -1, -2 and
  // -3, and not hex digits. "#1F6FEB" gives the bytes 31, 111 and 235.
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
  // Sixteen bytes make 22 Base64 characters and "==". The case that drops the padding cuts at the
  // first '=', so it keeps characters 0 to 21, split after the eighth by a line feed and blanks.
  const std::string png = base64_encode(kPngBytes);
  const std::string jpeg = base64_encode(kJpegBytes);
  struct Case {
    std::string_view what;
    Logo logo;
    std::optional<std::string> uri;
  };
  // The result is built from the decoded bytes: the stored type is ignored, and line breaks and
  // missing padding don't carry over. "/9j/" decodes to FF D8 FF, which is already enough for a
  // JPEG, while a PNG needs its full signature of 8 bytes. What follows the padding is ignored,
  // but a strange character before it refuses the data.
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
      {"a PNG of 2 MiB",
       {"image/png", base64_encode(padded_to(kPngBytes, kMaxLogoBytes)), ""},
       "data:image/png;base64," + base64_encode(padded_to(kPngBytes, kMaxLogoBytes))},
      {"a PNG a byte over 2 MiB",
       {"image/png", base64_encode(padded_to(kPngBytes, kMaxLogoBytes + 1)), ""},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(logo_data_uri(c.logo), c.uri) << c.what;
}

TEST(CheckBranding, ListsEachProblemInItsPlaceAndNothingForAGoodBranding) {
  const std::string good_logo = test::png_logo(4, 3, true);
  struct Case {
    std::string_view what;
    std::function<void(Branding&)> change;
    std::vector<std::string> problems;
  };
  // The limit counts characters and not bytes: 600 two-byte characters are 1200 bytes and pass.
  // Texts are counted as stored, so blanks add to the length although `branding_is_empty`
  // disregards them. The accent is quoted as stored too, blanks included.
  const std::vector<Case> cases = {
      {"everything set and within its limits",
       [&](Branding& b) {
         b.name = std::string(600, 'n');
         b.title = std::string(600, ' ');
         b.intro = std::string(300, 'i');
         b.footer = std::string(600, 'f');
         b.contact = std::string(600, 'c');
         b.accent = "#1F6FEB";
         b.logo = logo_of(good_logo);
       },
       {}},
      {"an accent without its hash", [](Branding& b) { b.accent = "1f6feb"; }, {}},
      {"an accent with two hashes", [](Branding& b) { b.accent = "##1F6FEB"; }, {}},
      {"an accent of five digits",
       [](Branding& b) { b.accent = "#1F6FE"; },
       {"The colour \"#1F6FE\" isn't a colour like #1F6FEB."}},
      {"an empty accent", [](Branding& b) { b.accent = ""; }, {"The colour \"\" isn't a colour like #1F6FEB."}},
      {"an accent quoted as stored",
       [](Branding& b) { b.accent = " teal "; },
       {"The colour \" teal \" isn't a colour like #1F6FEB."}},
      {"a name of 601 characters",
       [](Branding& b) { b.name = std::string(601, 'n'); },
       {"The name is longer than 600 characters."}},
      {"a name of 601 blanks, counted as stored",
       [](Branding& b) { b.name = std::string(601, ' '); },
       {"The name is longer than 600 characters."}},
      {"600 two-byte characters are 600 characters",
       [](Branding& b) {
         for (int i = 0; i < 600; ++i) b.intro += "\u00e9";
       },
       {}},
      {"601 four-byte characters",
       [](Branding& b) {
         for (int i = 0; i < 601; ++i) b.title += "\U0001F3B5";
       },
       {"The title is longer than 600 characters."}},
      {"closing words of 700 characters",
       [](Branding& b) { b.footer = std::string(700, 'f'); },
       {"The closing words is longer than 600 characters."}},
      {"a contact line of 601 characters",
       [](Branding& b) { b.contact = std::string(601, 'c'); },
       {"The contact line is longer than 600 characters."}},
      {"a logo whose data isn't Base64",
       [](Branding& b) {
         // The star is outside the Base64 alphabet, so the data is called damaged before the type
         // of the picture comes into it.
         b.logo = Logo{"image/png", "iVBOR*", "a.png"};
       },
       {std::string(kDamaged)}},
      {"a GIF logo", [](Branding& b) { b.logo = logo_of("GIF89a\x01\0\x01\0"); }, {std::string(kNotAPicture)}},
      {"an interlaced PNG logo", [](Branding& b) { b.logo = logo_of(interlaced_png()); }, {std::string(kInterlaced)}},
      {"a logo over 2 MiB",
       [&](Branding& b) { b.logo = logo_of(padded_to(good_logo, kMaxLogoBytes + 1)); },
       {std::string(kTooBig)}},
      {"a JPEG logo with no size",
       [](Branding& b) { b.logo = logo_of("\xFF\xD8\xFF", "image/jpeg"); },
       {"The logo couldn't be read (no image size found). Save it again as a PNG or JPEG and try again."}},
      {"everything wrong at once, in order",
       [](Branding& b) {
         // The fields are set in a mixed order to show that the problems have an order of their
         // own: accent, name, title, intro, closing words, contact line, logo.
         b.contact = std::string(601, 'c');
         b.name = std::string(601, 'n');
         b.logo = logo_of("GIF89a");
         b.footer = std::string(601, 'f');
         b.accent = "red";
         b.intro = std::string(601, 'i');
         b.title = std::string(601, 't');
       },
       {"The colour \"red\" isn't a colour like #1F6FEB.", "The name is longer than 600 characters.",
        "The title is longer than 600 characters.", "The intro is longer than 600 characters.",
        "The closing words is longer than 600 characters.", "The contact line is longer than 600 characters.",
        std::string(kNotAPicture)}},
  };
  for (const auto& c : cases) {
    Branding branding;
    branding.name = "Studio";
    c.change(branding);
    // The copy shows that checking changes nothing, for example that " teal " isn't trimmed in
    // place.
    const Branding before = branding;
    EXPECT_EQ(check_branding(branding), c.problems) << c.what;
    EXPECT_EQ(branding, before) << c.what;
  }
}

TEST(SniffLogo, TakesAPngOrJpegThatCanBeDrawn) {
  const std::string png = test::png_logo(5, 4);
  const std::string jpeg = test::jpeg_logo(8, 8);
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string mime;  // empty when refused
    std::string sentence;
  };
  // Not const, because the JPEG case is added after it. The PNG cut short loses 20 bytes: an IEND
  // chunk is 12 bytes long, so the cut also reaches into the chunk before it.
  std::vector<Case> cases = {
      {"a PNG", png, "image/png", ""},
      {"a PNG padded to 2 MiB", padded_to(png, kMaxLogoBytes), "image/png", ""},
      {"a PNG a byte over 2 MiB", padded_to(png, kMaxLogoBytes + 1), "", std::string(kTooBig)},
      {"a GIF", "GIF89a\x01\0\x01\0\x80\0\0", "", std::string(kNotAPicture)},
      {"text", "Hello, this is a logo.", "", std::string(kNotAPicture)},
      {"seven bytes of the PNG signature", std::string(test::kPngSignature.substr(0, 7)), "",
       std::string(kNotAPicture)},
      {"nothing", "", "", std::string(kNotAPicture)},
      {"an interlaced PNG", interlaced_png(), "", std::string(kInterlaced)},
      {"a PNG cut short", png.substr(0, png.size() - 20), "",
       "The logo couldn't be read (cut short). Save it again as a PNG or JPEG and try again."},
      // Recognised as a JPEG, but a logo has to be one that can be drawn.
      {"five bytes starting FF D8 FF", "\xFF\xD8\xFF\xE0\0", "",
       "The logo couldn't be read (no image size found). Save it again as a PNG or JPEG and try again."},
  };
  // When `test::jpeg_logo` gives an empty string, the JPEG case is left out rather than failing.
  if (!jpeg.empty()) cases.push_back({"a JPEG", jpeg, "image/jpeg", ""});
  for (const auto& c : cases) {
    const auto logo = sniff_logo(c.bytes, "Studio logo.png");
    if (c.mime.empty()) {
      EXPECT_EQ(sentence_of(logo), c.sentence) << c.what;
      continue;
    }
    ASSERT_TRUE(logo.has_value()) << c.what << ": " << sentence_of(logo);
    // The parentheses around the `Logo` keep its commas from splitting the macro's arguments. The
    // data is the Base64 of the bytes as they came, so the padded PNG keeps its zeros.
    EXPECT_EQ(*logo, (Logo{c.mime, base64_encode(c.bytes), "Studio logo.png"})) << c.what;
  }
}

TEST(LoadBrandLogo, ReadsTheFileNamedAfterItsLastPart) {
  test::TempDir dir;
  const std::string png = test::png_logo(6, 2, true);
  const auto path = dir.write("House logo.png", png);
  const auto logo = load_brand_logo(path);
  ASSERT_TRUE(logo.has_value()) << sentence_of(logo);
  EXPECT_EQ(*logo, (Logo{"image/png", base64_encode(png), "House logo.png"}));

  // A name that isn't UTF-8 is shown with the unreadable byte replaced.
  const auto odd = load_brand_logo(dir.write("logo\xFF.png", png));
  ASSERT_TRUE(odd.has_value()) << sentence_of(odd);
  EXPECT_EQ(odd->file_name, "logo\uFFFD.png");

  // The contents decide, not the .png in the name.
  EXPECT_EQ(sentence_of(load_brand_logo(dir.write("notes.png", "not a picture at all"))), kNotAPicture);
  EXPECT_EQ(sentence_of(load_brand_logo(dir.write("interlaced.png", interlaced_png()))), kInterlaced);
  EXPECT_TRUE(load_brand_logo(dir.write("full.png", padded_to(png, kMaxLogoBytes))).has_value());
  EXPECT_EQ(sentence_of(load_brand_logo(dir.write("over.png", padded_to(png, kMaxLogoBytes + 1)))), kTooBig);
}

TEST(LoadBrandLogo, RefusesABigFileBeforeReadingIt) {
  // A sparse file of 3 GiB: reading it would fail on the reader's own limit with an I/O error, not this sentence.
  test::TempDir dir;
  // The file starts as a good PNG, so its size is the one thing to refuse.
  const auto path = dir.write("huge.png", test::png_logo(2, 2));
  // Shifting a 64-bit 3 gives 3,221,225,472, which wouldn't fit a 32-bit int.
  std::filesystem::resize_file(path, std::uint64_t{3} << 30);
  EXPECT_EQ(sentence_of(load_brand_logo(path)), kTooBig);
}

TEST(LoadBrandLogo, GivesTheIoErrorOfAFileThatCantBeRead) {
  test::TempDir dir;
  // One path doesn't exist and the other is a directory; both have to come back as an I/O error
  // that names the path asked for.
  for (const auto& path : {dir / "missing.png", dir.path()}) {
    const auto logo = load_brand_logo(path);
    ASSERT_FALSE(logo.has_value()) << path;
    const auto* io = logo.error().as<error::Io>();
    ASSERT_NE(io, nullptr) << path << ": " << core_error_message(logo.error());
    EXPECT_EQ(io->path, path);
  }
}

TEST(LogoPdfImage, ReadsThePictureTheDataHoldsWhateverTheMimeSays) {
  const std::string jpeg = test::jpeg_logo(16, 8);
  // Skipped when there is no JPEG to test with; the PNG part below doesn't depend on it.
  if (!jpeg.empty()) {
    const auto image = logo_pdf_image(logo_of(jpeg, "image/png"));
    ASSERT_TRUE(image.has_value()) << sentence_of(image);
    // Checked first, since `std::get` throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<PdfJpeg>(*image));
    // A JPEG is passed on with its own bytes and its size of 16 by 8, while the PNG below comes
    // out as pixels.
    EXPECT_EQ(std::get<PdfJpeg>(*image), (PdfJpeg{jpeg, 3, 16, 8}));
    EXPECT_TRUE(logo_data_uri(logo_of(jpeg, "image/png")).value().starts_with("data:image/jpeg;base64,"));
  }
  const auto png = logo_pdf_image(logo_of(test::png_logo(3, 2), "image/jpeg"));
  ASSERT_TRUE(png.has_value()) << sentence_of(png);
  ASSERT_TRUE(std::holds_alternative<PdfPixels>(*png));
  EXPECT_EQ(std::get<PdfPixels>(*png).width, 3u);
  EXPECT_EQ(std::get<PdfPixels>(*png).height, 2u);

  struct Case {
    std::string_view what;
    Logo logo;
    std::string_view sentence;
  };
  // Data that can't be decoded gets a different sentence from data that decodes to something other
  // than a PNG or JPEG.
  const std::vector<Case> cases = {
      {"data with a character outside the alphabet", {"image/png", "iVBO\x80RwKGgo=", ""}, kDamaged},
      {"a GIF", logo_of("GIF89a"), kNotAPicture},
      {"no data", logo_of(""), kNotAPicture},
      {"a picture over 2 MiB", logo_of(padded_to(test::png_logo(2, 2), kMaxLogoBytes + 1)), kTooBig},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence_of(logo_pdf_image(c.logo)), c.sentence) << c.what;
    EXPECT_FALSE(logo_data_uri(c.logo).has_value()) << c.what;
  }
}

TEST(BrandingJson, ReadsANameAloneWithEverythingElseAtItsDefault) {
  // The text reader and the tree reader are separate ways in, so both have to apply the same
  // defaults.
  for (const auto& branding : {json::read_text<Branding>(R"({"name":"Studio"})"),
                               json::read_tree<Branding>(nlohmann::json::parse(R"({"name":"Studio"})"))}) {
    ASSERT_TRUE(branding.has_value()) << branding.error().text();
    Branding expected;
    expected.name = "Studio";
    EXPECT_EQ(*branding, expected);
    // The comparison above uses the same defaults on both sides, so the credit being on by default
    // needs its own check.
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
  // The keys come in a fixed order, and an unset logo or accent is written as null rather than
  // left out.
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
  // `colour` is no key of a branding and is passed over. The logo leaves out `fileName`, which is
  // read as an empty name, and a null accent reads as none.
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

TEST(BrandingJson, RefusesNullAndWrongTypesWhereOnlyTheLogoAndAccentTakeNull) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A key that may be left out still can't be null: a branding without `title` is read, but one
  // with a null title is refused. The number 1 isn't taken for true either.
  const std::vector<Case> cases = {
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"S","title":null})", "invalid type: null, expected a string"},
      {R"({"name":"S","intro":null})", "invalid type: null, expected a string"},
      {R"({"name":"S","footer":null})", "invalid type: null, expected a string"},
      {R"({"name":"S","contact":null})", "invalid type: null, expected a string"},
      {R"({"name":"S","creditVorn":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"S","creditVorn":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"S","accent":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"S","logo":"logo.png"})", "invalid type: string \"logo.png\", expected struct Logo"},
      {R"(true)", "invalid type: boolean `true`, expected struct Branding"},
      {R"({"name":"S","logo":{"data":"AA=="}})", "missing field `mime`"},
  };
  for (const auto& c : cases) {
    const auto read = json::read_tree<Branding>(nlohmann::json::parse(c.text));
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
  const auto off = json::read_tree<Branding>(nlohmann::json::parse(R"({"name":"S","creditVorn":false})"));
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->credit_vorn);
}

TEST(BrandingJson, ReadsTheArrayFormByPosition) {
  Branding named;
  named.name = "Studio";
  Branding full;
  full.name = "Studio";
  // The array gives the logo two elements, so its file name stays empty.
  full.logo = Logo{"image/png", "AA==", ""};
  full.accent = "#1F6FEB";
  full.title = "T";
  full.intro = "I";
  full.footer = "F";
  full.contact = "C";
  full.credit_vorn = false;
  struct Case {
    std::string_view text;
    std::optional<Branding> branding;
    std::string_view message;
  };
  // The positions are name, logo, accent, title, intro, footer, contact and credit. Missing
  // elements at the end take their defaults, but the name has to be there, and a logo needs its
  // first two. Too many elements are refused in both arrays. Null is fine in places two and three
  // and refused in the fourth, the title.
  const std::vector<Case> cases = {
      {R"(["Studio"])", named, ""},
      {R"(["Studio",null,null])", named, ""},
      {R"(["Studio",["image/png","AA=="],"#1F6FEB","T","I","F","C",false])", full, ""},
      {R"([])", std::nullopt, "invalid length 0, expected struct Branding with 8 elements"},
      {R"(["S",null,null,"","","","",true,1])", std::nullopt, "invalid length 9, expected fewer elements in array"},
      {R"(["S",["image/png"]])", std::nullopt, "invalid length 1, expected struct Logo with 3 elements"},
      {R"(["S",["image/png","AA==","a.png","b"]])", std::nullopt, "invalid length 4, expected fewer elements in array"},
      {R"(["S",null,null,null])", std::nullopt, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const auto read = json::read_tree<Branding>(nlohmann::json::parse(c.text));
    if (c.branding) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
      EXPECT_EQ(*read, *c.branding) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().message, c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace vorn::reports
