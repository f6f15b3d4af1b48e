/*
 * Checks the report layout by reading back the drawing operators it wrote: a test makes a report,
 * sets its cursor doc.y where the case needs it, calls the pdf_ functions and compares parsed
 * positions with expected points. The parsers turn page content into runs and rectangles measured
 * from the top of the page, so their numbers compare directly with doc.y. The page is 842 points
 * high, the column runs from 48 to 547, content may reach down to 774 and the footer's baseline is
 * 814. Finishing a report moves it away, so those tests go on with the finished bytes.
 */
#include "core/reports/pdf_layout.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "core/reports/text_metrics.hpp"
#include "tests/support/pdf_checks.hpp"
#include "tests/support/pdf_tools.hpp"

namespace vorn::reports {
namespace {

// A text run of a page as the layout placed it: y is the baseline from the top of the page, the text WinAnsi.
struct DrawnText {
  int font = 0;
  float size = 0;
  float x = 0;
  float y = 0;
  std::string text;
};

// A filled rectangle, y its top edge from the top of the page.
struct DrawnRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Relies on the writer putting one text object on a line: "." doesn't match a newline, so the
// greedy group stops at the last ") Tj ET" of the same line. The text stays escaped as in the
// file, which is why the tests look for "\\205" (an ellipsis) and "\\267" (a middle dot). A line
// that begins in an embedded Unicode font, /U1 and so on, isn't found.
std::vector<DrawnText> texts_on(const std::string& page) {
  // Static, so that it is compiled once, and named, because the iterator keeps a pointer to the
  // expression.
  static const std::regex run(R"(BT /F(\d) ([\d.]+) Tf [\d. ]+ rg ([\d.-]+) ([\d.-]+) Td \((.*)\) Tj ET)");
  std::vector<DrawnText> texts;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), run); it != std::sregex_iterator(); ++it) {
    texts.push_back(
        {std::stoi((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), 842 - std::stof((*it)[4]), (*it)[5]});
  }
  return texts;
}

// A PDF rectangle is given by its lower edge, counted from the bottom of the page, so the top edge
// is 842 - y - height: "48.00 754.50 499.00 2.50 re" gives 842 - 754.5 - 2.5 = 85.
std::vector<DrawnRect> rects_on(const std::string& page) {
  static const std::regex fill(R"(rg ([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) re f)");
  std::vector<DrawnRect> rects;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), fill); it != std::sregex_iterator(); ++it) {
    const float height = std::stof((*it)[4]);
    rects.push_back({std::stof((*it)[1]), 842 - std::stof((*it)[2]) - height, std::stof((*it)[3]), height});
  }
  return rects;
}

// Gives the first run with exactly this text, or null. The pointer goes into the caller's vector,
// which has to outlive it and stay unchanged.
const DrawnText* text_named(const std::vector<DrawnText>& texts, std::string_view text) {
  for (const auto& drawn : texts) {
    if (drawn.text == text) return &drawn;
  }
  return nullptr;
}

// PNG stores its numbers with the highest byte first: 320 is 0x140 and becomes 00 00 01 40.
std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers the type and the data. That is why
// the two are joined before crc32 runs, and why an empty IEND still has a checksum.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return big_endian(static_cast<std::uint32_t>(data.size())) + body + big_endian(static_cast<std::uint32_t>(crc));
}

// An opaque grey PNG of the given size, as the branding holds it.
Logo png_logo(std::uint32_t width, std::uint32_t height) {
  // Eight bits a sample, colour type 0 for grey, then zeros for compression, filter and interlace.
  // The explicit length of 5 keeps the zero bytes, which would otherwise end the string after the
  // first character.
  const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x00\x00\x00\x00", 5);
  std::string rows;
  // Each row starts with its filter byte, 0 for none, so a row is width + 1 bytes long.
  for (std::uint32_t y = 0; y < height; ++y) rows += std::string(1, '\0') + std::string(width, '\x60');
  // compress takes the room available in size and leaves the bytes used there, so the buffer
  // starts at the upper bound and is trimmed afterwards. Without the resize, padding would end up
  // in the IDAT chunk.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(size);
  const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", packed) +
                           png_chunk("IEND", "");
  return Logo{"image/png", base64_encode(file), "logo.png"};
}

// The logo decoder may not be in this build; the logo's placement is checked once it is.
#define SKIP_WITHOUT_LOGO_DECODING(logo) \
  if (!logo_pdf_image(logo)) GTEST_SKIP() << "this build doesn't decode PNG logos yet"

// Sets nothing but the name; the other fields keep their defaults, among them the credit, which is
// on unless a test turns it off.
Branding named(std::string name) {
  Branding branding;
  branding.name = std::move(name);
  return branding;
}

// An accent is read as # and six hex digits, in either case and with blanks around it: 1b 7f 3b is
// 27, 127, 59. Without an accent, or with a word such as "teal", the dark text colour stands in.
// The new report already has its first page, an empty string, and the cursor is at the top margin
// of 48.
TEST(PdfLayout, StartsAReportOnOneEmptyPageWithTheBrandingsAccent) {
  struct Case {
    std::optional<std::string> accent;
    Rgb expected;
  };
  const Case cases[] = {
      {std::nullopt, kDarkText},
      {"#C62828", Rgb{198, 40, 40}},
      {" #1b7f3b ", Rgb{27, 127, 59}},
      {"teal", kDarkText},
  };
  for (const auto& c : cases) {
    Branding branding;
    branding.accent = c.accent;
    const auto doc = new_pdf_report("Q3 deliveries", branding);
    EXPECT_EQ(doc.pages, std::vector<std::string>{""});
    EXPECT_TRUE(doc.images.empty());
    EXPECT_EQ(doc.title, "Q3 deliveries");
    EXPECT_EQ(doc.y, 48);
    EXPECT_EQ(doc.accent, c.expected) << c.accent.value_or("none");
  }
}

// The title's baseline is 24 below the top margin, 48 + 24 = 72, and the cursor is left on that
// baseline. An empty subtitle adds neither a run nor any height.
TEST(PdfLayout, AnUnbrandedHeaderHasNoAccentBar) {
  auto doc = new_pdf_report("Report", Branding{});
  pdf_brand_header(doc, Branding{}, "Delivery report", "");
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Delivery report");
  EXPECT_EQ(texts[0].font, 2);
  EXPECT_EQ(texts[0].size, 22);
  EXPECT_EQ(texts[0].y, 72);
  EXPECT_TRUE(rects_on(doc.pages[0]).empty());
  EXPECT_EQ(doc.y, 72);
}

// Follows the cursor down the header: name at 48 + 14 = 62, contact 13 lower at 75, the bar's top
// 10 lower at 85, the title at 85 + 8 + 24 = 117. Subtitle and intro each add a gap, 4 and 6, and
// a line of 14.5, which is 1.45 × 10 points. Blanks around the name and the intro are dropped
// before drawing.
TEST(PdfLayout, ABrandedHeaderPutsNameContactAndAccentBarAboveTheTitle) {
  Branding branding = named("  Northside Audio ");
  branding.contact = "hello@northside.example";
  branding.accent = "#C62828";
  branding.intro = "  Thanks for the session.  ";
  auto doc = new_pdf_report("Report", branding);
  pdf_brand_header(doc, branding, "Delivery report", "Three stems, one mix");
  const auto texts = texts_on(doc.pages[0]);
  const auto* name = text_named(texts, "Northside Audio");
  const auto* contact = text_named(texts, "hello@northside.example");
  const auto* title = text_named(texts, "Delivery report");
  const auto* subtitle = text_named(texts, "Three stems, one mix");
  const auto* intro = text_named(texts, "Thanks for the session.");
  // Has to stop the test here, since the lines below dereference these pointers.
  ASSERT_TRUE(name && contact && title && subtitle && intro) << doc.pages[0];
  EXPECT_EQ(name->y, 62);
  EXPECT_EQ(name->font, 2);
  EXPECT_EQ(contact->y, 75);
  EXPECT_EQ(contact->size, 8.5f);
  const auto rects = rects_on(doc.pages[0]);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].y, 85);
  EXPECT_EQ(rects[0].width, 499);
  EXPECT_EQ(rects[0].height, 2.5f);
  // Colours are written as fractions of 255: 198 / 255 = 0.776 and 40 / 255 = 0.157.
  EXPECT_NE(doc.pages[0].find("0.776 0.157 0.157 rg 48.00 754.50 499.00 2.50 re f"), std::string::npos);
  EXPECT_EQ(title->y, 85 + 8 + 24);
  EXPECT_NEAR(subtitle->y, 117 + 4 + 14.5f, 0.01);
  EXPECT_NEAR(intro->y, 117 + 4 + 14.5f + 6 + 14.5f, 0.01);
}

// The logo box is 160 × 44. A picture of 320 × 88 is halved to fill it, its left edge is 547 - 160
// = 387 and its lower edge 842 - 48 - 44 = 750. The bar follows 10 below the box, at 48 + 44 + 10
// = 102, even though there is no name or contact.
TEST(PdfLayout, PlacesAWideLogoInItsBoxAtTheRight) {
  Branding branding;
  branding.logo = png_logo(320, 88);
  SKIP_WITHOUT_LOGO_DECODING(*branding.logo);
  auto doc = new_pdf_report("Report", branding);
  pdf_brand_header(doc, branding, "Delivery report", "");
  ASSERT_EQ(doc.images.size(), 1u);
  EXPECT_NE(doc.pages[0].find("q 160.00 0 0 44.00 387.00 750.00 cm /Im0 Do Q"), std::string::npos) << doc.pages[0];
  const auto rects = rects_on(doc.pages[0]);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].y, 102);
}

// A square of 40 grows by 1.1 until it meets the box's height of 44, and stays flush right at 547
// - 44 = 503.
TEST(PdfLayout, EnlargesASmallLogoToFitItsBox) {
  Branding branding = named("A studio whose name is far too long to stand beside a logo at twelve points");
  branding.logo = png_logo(40, 40);
  SKIP_WITHOUT_LOGO_DECODING(*branding.logo);
  auto doc = new_pdf_report("Report", branding);
  pdf_brand_header(doc, branding, "Delivery report", "");
  EXPECT_NE(doc.pages[0].find("q 44.00 0 0 44.00 503.00 750.00 cm /Im0 Do Q"), std::string::npos) << doc.pages[0];
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts[0].text.ends_with("\\205")) << "the name is cut to the column beside the logo";
  // Takes off the four characters of the escape "\\205" and measures the rest with a real
  // ellipsis. That works because the name is plain ASCII without brackets or backslashes, so one
  // drawn character is one source byte. The bound is 499 - 160 - 16 = 323: it leaves room for the
  // whole box, not just for this 44 wide logo.
  EXPECT_LE(text_width(branding.name.substr(0, texts[0].text.size() - 4) + "\u2026", PdfFont::HelveticaBold, 12), 323);
}

// The base64 is valid and the bytes inside aren't a PNG, so it is the picture that fails to
// decode. " Do Q" is the end of the operator line that paints an image.
TEST(PdfLayout, LeavesOutALogoThatDoesNotDecode) {
  Branding branding;
  branding.logo = Logo{"image/png", base64_encode("not a picture"), "logo.png"};
  auto doc = new_pdf_report("Report", branding);
  pdf_brand_header(doc, branding, "Delivery report", "");
  EXPECT_TRUE(doc.images.empty());
  EXPECT_EQ(doc.pages[0].find(" Do Q"), std::string::npos);
  // As if none had been given: no accent bar, the title right under the top.
  EXPECT_TRUE(rects_on(doc.pages[0]).empty());
  EXPECT_EQ(texts_on(doc.pages[0]).at(0).y, 72);
}

TEST(PdfLayout, BreaksAParagraphToANewPageBeforeALineWouldPassTheLimit) {
  auto doc = new_pdf_report("Q3 deliveries", Branding{});
  // One line of 8 point text is 8 × 1.45 = 11.6 high, so it would end at 775, one point past the
  // limit of 774.
  doc.y = 775 - 11.6f;
  pdf_paragraph(doc, "one more line", 8, kDarkText, 12);
  ASSERT_EQ(doc.pages.size(), 2u);
  const auto first = texts_on(doc.pages[0]);
  ASSERT_EQ(first.size(), 1u);
  // Leaving a page is what draws its footer. The new page has none until it is left or the report
  // is finished, so it holds a single run below.
  EXPECT_EQ(first[0].text, "Q3 deliveries \\267 page 1");
  EXPECT_EQ(first[0].y, 814);
  const auto second = texts_on(doc.pages[1]);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].text, "one more line");
  EXPECT_NEAR(second[0].y, 59.6, 0.005);
  EXPECT_EQ(second[0].x, 60);
  EXPECT_FLOAT_EQ(doc.y, 48 + 11.6f);
}

// Text that is empty or nothing but white space neither moves the cursor nor asks for room, so it
// can't cause a page break.
TEST(PdfLayout, ABlankParagraphDrawsNothing) {
  for (const std::string_view text : {"", " \n\t "}) {
    auto doc = new_pdf_report("Report", Branding{});
    doc.y = 700;
    pdf_paragraph(doc, text, 10, kDarkText, 0);
    EXPECT_EQ(doc.pages, std::vector<std::string>{""});
    EXPECT_EQ(doc.y, 700);
  }
}

// The indent shifts the left edge to 48 + 100 = 148 and narrows the lines to 499 - 100 = 399. The
// first baseline is a whole line height below the cursor, hence i + 1. The text has no character
// that gets escaped, so the drawn runs can be measured as they are.
TEST(PdfLayout, WrapsAParagraphToTheColumnLessTheIndent) {
  auto doc = new_pdf_report("Report", Branding{});
  const std::string text =
      "The mix was delivered at minus fourteen LUFS integrated with a true peak of minus one, "
      "and every stem sums back to the mix within a tenth of a decibel.";
  pdf_paragraph(doc, text, 10, kSecondaryText, 100);
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_GE(texts.size(), 2u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].x, 148);
    EXPECT_NEAR(texts[i].y, 48 + 14.5 * static_cast<double>(i + 1), 0.01);
    EXPECT_LE(text_width(texts[i].text, PdfFont::Helvetica, 10), 399);
  }
}

// Three new pages after the first make four. Each footer is drawn as its page is left, and
// finishing the report adds the last one.
TEST(PdfLayout, NumbersTheFooterOfEveryPage) {
  auto doc = new_pdf_report("Q3 deliveries", Branding{});
  for (int i = 0; i < 3; ++i) pdf_new_page(doc);
  EXPECT_EQ(doc.y, 48);
  const auto pdf = finish_pdf_report(std::move(doc), Branding{}, "", "Q3");
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  const auto text = vorn::test::pdf_text_of(pdf);
  for (int page = 1; page <= 4; ++page) {
    EXPECT_NE(text.find("Q3 deliveries \u00B7 page " + std::to_string(page)), std::string::npos) << page;
  }
  EXPECT_EQ(text.find("page 5"), std::string::npos);
}

// The cut applies to the whole footer line, so a title this long ends it with the ellipsis instead
// of the page number.
TEST(PdfLayout, CutsALongFooterTitleToTheColumn) {
  auto doc = new_pdf_report(std::string(200, 'W'), Branding{});
  pdf_page_footer(doc);
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].text.ends_with("\\205"));
  EXPECT_EQ(texts[0].size, 8);
}

// Reaching 774 exactly still fits: 700 + 74 stays and 700 + 74.01 breaks. A page holds 774 - 48 =
// 726 points, and asking for 727 starts a new page even from the top of an empty one, so taller
// content has to be split by whoever draws it.
TEST(PdfLayout, StartsANewPageOnlyWhenTheNeededHeightPassesTheLimit) {
  struct Case {
    float y;
    float height;
    std::size_t pages;
  };
  const Case cases[] = {{700, 74, 1}, {700, 74.01f, 2}, {774, 0, 1}, {48, 726, 1}, {48, 727, 2}};
  for (const auto& c : cases) {
    auto doc = new_pdf_report("Report", Branding{});
    doc.y = c.y;
    pdf_need(doc, c.height);
    EXPECT_EQ(doc.pages.size(), c.pages) << c.y << " + " << c.height;
    EXPECT_EQ(doc.y, c.pages == 1 ? c.y : 48);
  }
}

// Column positions count from the left margin, so "File" is at 48 + 30 = 78. The header and the
// row are 17 high each, with baselines 12 and 13 below their tops (60 and 78) and rules along
// their lower edges at 65 and 82. A row may have fewer cells than there are columns; the third
// stays blank.
TEST(PdfLayout, DrawsTableHeadersAndRowsWithRulesUnder) {
  const TableColumn columns[] = {{0, 30, "#"}, {30, 200, "File"}, {230, 60, "Peak"}};
  const TableCell cells[] = {{"1", PdfFont::Helvetica, kGreyText},
                             {"A file name that is much too long for its column of two hundred points wide",
                              PdfFont::HelveticaBold, kCritColour}};
  auto doc = new_pdf_report("Report", Branding{});
  pdf_table_header(doc, columns);
  EXPECT_EQ(doc.y, 65);
  pdf_table_row(doc, columns, cells);
  EXPECT_EQ(doc.y, 82);
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_EQ(texts.size(), 5u) << "three labels and two cells";
  EXPECT_EQ(texts[1].text, "File");
  EXPECT_EQ(texts[1].x, 78);
  EXPECT_EQ(texts[1].y, 60);
  EXPECT_EQ(texts[4].font, 2);
  EXPECT_EQ(texts[4].size, 8.5f);
  EXPECT_EQ(texts[4].y, 78);
  EXPECT_TRUE(texts[4].text.ends_with("\\205"));
  // Cell text is fitted to the column's width less 4: 200 - 4 = 196.
  EXPECT_LE(text_width(std::string(cells[1].text.substr(0, texts[4].text.size() - 4)) + "\u2026",
                       PdfFont::HelveticaBold, 8.5f),
            196);
  EXPECT_NE(doc.pages[0].find("0.776 0.157 0.157 rg 78.00 764.00 Td"), std::string::npos);
  EXPECT_NE(doc.pages[0].find("0.882 0.890 0.910 RG 0.5 w 48.00 777.00 m 547.00 777.00 l S"), std::string::npos);
  EXPECT_NE(doc.pages[0].find("0.882 0.890 0.910 RG 0.5 w 48.00 760.00 m 547.00 760.00 l S"), std::string::npos);
}

// A row from 757 ends at 757 + 17 = 774 and fits; the next one goes to a new page and leaves the
// cursor at 48 + 17 = 65. The caller has to draw the header again if it wants one there.
TEST(PdfLayout, BreaksBeforeATableRowThatWouldPassTheLimit) {
  const TableColumn columns[] = {{0, 100, "File"}};
  const TableCell cells[] = {{"mix.wav"}};
  auto doc = new_pdf_report("Report", Branding{});
  doc.y = 757;
  pdf_table_row(doc, columns, cells);
  EXPECT_EQ(doc.pages.size(), 1u);
  pdf_table_row(doc, columns, cells);
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.y, 65);
  EXPECT_EQ(texts_on(doc.pages[1]).at(0).text, "mix.wav") << "the header isn't repeated";
  // A header 17 high would end exactly at 774, yet it breaks: it asks for more room than its own
  // height.
  doc.y = 757;
  pdf_table_header(doc, columns);
  EXPECT_EQ(doc.pages.size(), 3u);
}

// The band starts 16 below the cursor and is 40 high: 100 + 16 + 40 = 156. Four boxes share the
// column at 499 / 4 = 124.75 each, with text 10 inside: 58, 182.75, 307.5, 432.25.
TEST(PdfLayout, LaysSummaryBoxesOutInOneShadedBand) {
  const SummaryBox boxes[] = {{"Files", "12"},
                              {"Passed", "10"},
                              {"Warnings", "1"},
                              {"Loudness", "a value far too wide for a quarter of the column"}};
  auto doc = new_pdf_report("Report", Branding{});
  doc.y = 100;
  pdf_summary_boxes(doc, boxes);
  EXPECT_EQ(doc.y, 156);
  const auto rects = rects_on(doc.pages[0]);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x, 48);
  EXPECT_EQ(rects[0].y, 116);
  EXPECT_EQ(rects[0].width, 499);
  EXPECT_EQ(rects[0].height, 40);
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_EQ(texts.size(), 8u);
  const float xs[] = {58, 182.75f, 307.5f, 432.25f};
  // Runs come in pairs, the label and then its value, so box i has runs 2i and 2i + 1.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(texts[2 * i].x, xs[i]);
    EXPECT_EQ(texts[2 * i].y, 131);
    EXPECT_EQ(texts[2 * i].font, 1);
    EXPECT_EQ(texts[2 * i + 1].x, xs[i]);
    EXPECT_EQ(texts[2 * i + 1].y, 146);
    EXPECT_EQ(texts[2 * i + 1].font, 2);
  }
  EXPECT_TRUE(texts[7].text.ends_with("\\205"));

  // Without boxes not even the gap is added.
  auto empty = new_pdf_report("Report", Branding{});
  pdf_summary_boxes(empty, {});
  EXPECT_EQ(empty.y, 48);
  EXPECT_EQ(empty.pages[0], "");
}

// The gap counts when room is asked for: 718 + 16 + 40 = 774 fits and half a point more doesn't.
// On the new page the band starts right at 48.
TEST(PdfLayout, BreaksBeforeASummaryBandAfterItsGap) {
  const SummaryBox boxes[] = {{"Files", "12"}};
  auto doc = new_pdf_report("Report", Branding{});
  doc.y = 718;
  pdf_summary_boxes(doc, boxes);
  EXPECT_EQ(doc.pages.size(), 1u);
  doc.y = 718.5f;
  pdf_summary_boxes(doc, boxes);
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(rects_on(doc.pages[1]).at(0).y, 48) << "the gap isn't carried to the new page";
}

// The box starts 4 below the cursor, at 52. A line takes the font size plus 4, and the box adds 6:
// 9 + 4 + 6 = 19, so it ends at 71 with the cursor there. The bar has the box's height and the
// callout's colour.
TEST(PdfLayout, DrawsACalloutAsAShadedBoxWithABar) {
  auto doc = new_pdf_report("Report", Branding{});
  pdf_callout(doc, "Two stems clip. Lower them before delivery.", kWarnColour, 9);
  const auto rects = rects_on(doc.pages[0]);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].y, 52);
  EXPECT_EQ(rects[0].width, 499);
  EXPECT_EQ(rects[0].height, 19);
  EXPECT_EQ(rects[1].width, 2.5f);
  EXPECT_EQ(rects[1].height, 19);
  EXPECT_NE(doc.pages[0].find("0.659 0.396 0.000 rg 48.00 771.00 2.50 19.00 re f"), std::string::npos);
  const auto texts = texts_on(doc.pages[0]);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].x, 58);
  EXPECT_EQ(texts[0].y, 65);
  EXPECT_EQ(doc.y, 71);
}

// 760 + 4 + 19 = 783 passes the limit. Unlike a summary band, a callout keeps its gap on the new
// page, so the box is at 52 and not at 48.
TEST(PdfLayout, MovesACalloutThatDoesNotFitToTheNextPage) {
  auto doc = new_pdf_report("Report", Branding{});
  doc.y = 760;
  pdf_callout(doc, "A note.", kCritColour, 9);
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(rects_on(doc.pages[1]).at(0).y, 52);
  EXPECT_EQ(doc.y, 71);
}

TEST(PdfLayout, ContinuesACalloutTallerThanAPageOnTheNextPages) {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "Finding " + std::to_string(i) + " of the long list of findings. ";
  // Wraps with the font, size and width the callout is expected to use, 499 - 14 = 485, so that
  // the drawn lines can be compared one for one at the end.
  const auto lines = wrap_text(text, PdfFont::Helvetica, 10, 485);
  ASSERT_GT(static_cast<float>(lines.size()) * 14 + 6, 726) << "the note must be taller than a page";
  auto doc = new_pdf_report("Report", Branding{});
  doc.y = 300;
  pdf_callout(doc, text, kWarnColour, 10);
  ASSERT_GE(doc.pages.size(), 3u) << "a fresh page first, then as many as the note needs";
  EXPECT_TRUE(rects_on(doc.pages[0]).empty());
  std::vector<std::string> drawn;
  for (std::size_t page = 1; page < doc.pages.size(); ++page) {
    const auto rects = rects_on(doc.pages[page]);
    ASSERT_EQ(rects.size(), 2u) << "one box and its bar on page " << page;
    EXPECT_EQ(rects[0].y, 52);
    EXPECT_LE(rects[0].y + rects[0].height, 774) << page;
    EXPECT_EQ(rects[1].height, rects[0].height);
    for (const auto& shown : texts_on(doc.pages[page])) {
      if (shown.y == 814) continue;  // the footer
      EXPECT_LE(shown.y, rects[0].y + rects[0].height) << page;
      drawn.push_back(shown.text);
    }
    // A page before the last must be full: another line of 14 would have passed the limit. With 51
    // lines the box is 51 × 14 + 6 = 720 high and ends at 772.
    if (page + 1 < doc.pages.size()) {
      EXPECT_GT(rects[0].y + rects[0].height + 14, 774) << "page " << page << " is full";
    }
  }
  // Shows that no line is lost, repeated or out of order where the box is split.
  EXPECT_EQ(drawn, lines);
  const auto pdf = finish_pdf_report(std::move(doc), Branding{}, "", "Findings");
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  vorn::test::keep_pdf_pictures(pdf, "long-callout");
}

// The credit needs both a name in the branding and credit_vorn left on. A default branding has the
// flag on and still gets no credit, because nothing brands the report.
TEST(PdfLayout, FinishesWithClosingWordsAndTheCreditOnlyForABrandedReport) {
  struct Case {
    Branding branding;
    bool credit;
  };
  Branding credit_only;
  Branding name_only = named("Northside Audio");
  Branding name_no_credit = named("Northside Audio");
  name_no_credit.credit_vorn = false;
  const Case cases[] = {{credit_only, false}, {name_only, true}, {name_no_credit, false}};
  for (const auto& c : cases) {
    auto doc = new_pdf_report("Report", c.branding);
    const auto pdf = finish_pdf_report(std::move(doc), c.branding, "", "Report");
    EXPECT_EQ(vorn::test::pdf_shown_text(pdf).find("Prepared with Vorn Audio.") != std::string::npos, c.credit)
        << c.branding.name;
  }
}

TEST(PdfLayout, PlacesTheClosingWordsTextAndCreditBelowTheCursor) {
  Branding branding = named("Northside Audio");
  branding.footer = "  Thanks, and see you next time.  ";
  auto doc = new_pdf_report("Q3 deliveries", branding);
  doc.y = 100;
  // The two titles differ on purpose: the report's own, "Q3 deliveries", goes into the footer and
  // the one given here into the document information.
  const auto pdf = finish_pdf_report(std::move(doc), branding, "Checked on 19 December 2026.", "Q3 title");
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  const auto shown = vorn::test::pdf_shown_text(pdf);
  EXPECT_EQ(shown,
            "Thanks, and see you next time.\nChecked on 19 December 2026.\nPrepared with Vorn Audio.\n"
            "Q3 deliveries \267 page 1\n");
  // 100 + 10, then a 9.5 pt line 13.775 high, 4 more, then 8 pt lines 11.6 high.
  const auto texts = texts_on(pdf);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NEAR(texts[0].y, 123.775, 0.01);
  EXPECT_EQ(texts[0].size, 9.5f);
  EXPECT_NEAR(texts[1].y, 139.375, 0.01);
  EXPECT_EQ(texts[1].size, 8);
  EXPECT_NEAR(texts[2].y, 150.975, 0.01);
  EXPECT_EQ(texts[3].y, 814);
  EXPECT_NE(pdf.find("/Title (Q3 title)"), std::string::npos);
}

// Needs system fonts with Greek and Japanese. The names must survive table cells, a paragraph and
// the footer, and come out of the PDF as the same characters.
TEST(PdfLayout, LaysOutFileNamesOutsideWinAnsiLikeAnyOther) {
  const std::string japanese = "\u30DF\u30C3\u30AF\u30B9\u6700\u7D42.wav";
  const std::string greek = "\u039C\u03AF\u03BE\u03B7 \u03C4\u03B5\u03BB\u03B9\u03BA\u03AE.wav";
  const std::string long_name =
      "\u9577\u3044\u540D\u524D\u306E\u30D5\u30A1\u30A4\u30EB\u3067\u3059\u306D\u672C\u5F53\u306B.wav";
  const TableColumn columns[] = {{0, 120, "File"}, {120, 60, "Peak"}};
  auto doc = new_pdf_report("\u039C\u03AF\u03BE\u03B7 report", Branding{});
  pdf_brand_header(doc, Branding{}, "Deliveries", "");
  pdf_table_header(doc, columns);
  for (const auto& name : {japanese, greek, long_name}) {
    const TableCell cells[] = {{name}, {"-1.0 dBTP"}};
    pdf_table_row(doc, columns, cells);
  }
  pdf_paragraph(doc, "Notes: " + greek + " and " + japanese + " were checked.", 10, kDarkText, 0);
  const auto pdf = finish_pdf_report(std::move(doc), Branding{}, "", "Unicode");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  const auto text = vorn::test::pdf_text_of(pdf);
  EXPECT_NE(text.find(japanese), std::string::npos) << text;
  EXPECT_NE(text.find(greek), std::string::npos) << text;
  // The column is 120 wide and cells lose 4, so the expected text is what fit_text makes of the
  // name at 116.
  EXPECT_NE(text.find(fit_text(long_name, PdfFont::Helvetica, 8.5f, 116)), std::string::npos) << text;
  EXPECT_EQ(text.find(long_name), std::string::npos) << "the long name is cut to its column";
  EXPECT_NE(text.find("\u039C\u03AF\u03BE\u03B7 report \u00B7 page 1"), std::string::npos) << text;
  vorn::test::keep_pdf_pictures(pdf, "unicode-report");
}

}  // namespace
}  // namespace vorn::reports
