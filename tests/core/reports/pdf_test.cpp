/*
 * Checks the PDF writer from single operators up to whole files. Drawing calls append operator
 * lines to a PdfReport's pages, and write_pdf takes the report over and numbers its objects in a
 * fixed order: catalogue, page tree, three standard fonts and document information as 1 to 6, then
 * a pair of page and content for each page from 7 on, then images, then five objects for each
 * embedded Unicode font. The tests compute object numbers from that order and cut the objects out
 * with object_text, so a change in numbering moves many expectations. Others let outside readers
 * open the file.
 */
#include "core/reports/pdf.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/os/process.hpp"
#include "core/reports/text_metrics.hpp"
#include "tests/support/pdf_checks.hpp"
#include "tests/support/pdf_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::reports {
namespace {

using namespace std::string_view_literals;

// Makes a zlib stream, the form /FlateDecode reads. compress replaces size, the room available,
// with the bytes used, and the buffer is trimmed to that.
std::string deflated(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

// The pages are empty strings, so each gives a content stream of length 0.
PdfReport pages_of(std::size_t count) {
  PdfReport doc;
  doc.pages.resize(count);
  return doc;
}

// A 2 × 2 picture with an opacity sample per pixel, or without.
PdfPixels pixels(bool with_alpha) {
  // Four pixels of three samples make 12 bytes before compression.
  PdfPixels image{.colour = deflated(std::string(12, '\x80')), .alpha = {}, .grey = false, .width = 2, .height = 2};
  // The sv suffix keeps all four bytes, one per pixel. As a plain literal the text would end at
  // the first zero byte.
  if (with_alpha) image.alpha = deflated("\xFF\x00\xFF\x00"sv);
  return image;
}

// A real 4 × 3 colour JPEG, made by ffmpeg, for readers that decode what they check.
std::string small_jpeg() {
  vorn::test::TempDir dir;
  const auto path = dir.path() / "picture.jpg";
  auto command = os::system_command("ffmpeg");
  if (!command) return {};
  command->args = {"-v", "error", "-f", "lavfi", "-i", "color=c=0x3366cc:s=4x3", "-frames:v", "1", path.string()};
  const auto ran = os::run_capture(*command);
  if (!ran || !ran->status.success()) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of object `number`, up to its "endobj".
std::string object_text(const std::string& pdf, std::size_t number) {
  // The newline in front keeps a search for object 7 from stopping at "17 0 obj". Object 1 is
  // found too, because the file's header ends with a newline.
  const auto head = "\n" + std::to_string(number) + " 0 obj\n";
  const auto start = pdf.find(head);
  // An empty result means that there is no such object. Tests use this to show that the numbering
  // ends where they expect.
  if (start == std::string::npos) return {};
  const auto end = pdf.find("\nendobj\n", start);
  return pdf.substr(start + head.size(), end - start - head.size());
}

// One page takes objects 7 and 8 after the six fixed ones. The cross-reference table counts 9
// entries because it begins with the free entry 0, and /Size counts the same way. The content
// stream is empty, and the newline before "endstream" isn't part of its /Length.
TEST(PdfWriter, OneEmptyPageHasEightObjectsAndAnEmptyContentStream) {
  const auto pdf = write_pdf(pages_of(1), "Empty");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"));
  EXPECT_EQ(object_text(pdf, 8), "<< /Length 0 >>\nstream\n\nendstream");
  EXPECT_EQ(object_text(pdf, 9), "");
  EXPECT_NE(pdf.find("\nxref\n0 9\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 9 /Root 1 0 R /Info 6 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
}

// Every byte of a small document, so that nothing in the layout of the file changes unseen.
TEST(PdfWriter, WritesAOnePageTextDocumentByteForByte) {
  PdfReport doc;
  // The baseline is turned round to count from the bottom of the page: 842 - 72 = 770. The text
  // shows three conversions at once: é becomes the octal escape \351, the brackets get backslashes
  // and the arrow becomes "to".
  pdf_text(doc, 48, 72, "Caf\u00E9 (1) \u2192 2", PdfFont::HelveticaBold, 12, Rgb{21, 23, 28});
  pdf_line(doc, 48, 80, 499, Rgb{225, 227, 232});
  // The table holds byte offsets, so a change in length before an object shifts the later ones.
  // Object 1 starts at 15, after 9 bytes of version line and 6 of binary comment. /Length 140 is
  // 80 bytes of text operator and 60 of line operator, each with its newline. Object 8 starts at
  // 619 and takes 191 bytes, which puts the table at 810.
  const std::string expected =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [7 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>\nendobj\n"
      "6 0 obj\n<< /Title (Menu) /Producer (Vorn Audio) >>\nendobj\n"
      "7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R "
      "/F3 5 0 R >> >> /Contents 8 0 R >>\nendobj\n"
      "8 0 obj\n<< /Length 140 >>\nstream\n"
      "BT /F2 12.00 Tf 0.082 0.090 0.110 rg 48.00 770.00 Td (Caf\\351 \\(1\\) to 2) Tj ET\n"
      "0.882 0.890 0.910 RG 0.5 w 48.00 762.00 m 547.00 762.00 l S\n"
      "\nendstream\nendobj\n"
      "xref\n0 9\n0000000000 65535 f \n"
      "0000000015 00000 n \n"
      "0000000064 00000 n \n"
      "0000000121 00000 n \n"
      "0000000218 00000 n \n"
      "0000000320 00000 n \n"
      "0000000415 00000 n \n"
      "0000000473 00000 n \n"
      "0000000619 00000 n \n"
      "trailer\n<< /Size 9 /Root 1 0 R /Info 6 0 R >>\nstartxref\n810\n%%EOF\n";
  EXPECT_EQ(write_pdf(std::move(doc), "Menu"), expected);
}

// Page i, counted from 0, is object 7 + 2i and its content the object after it. Without images the
// resources have no /XObject entry.
TEST(PdfWriter, ListsThreePagesAndNoImages) {
  const auto pdf = write_pdf(pages_of(3), "Three");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  EXPECT_EQ(object_text(pdf, 2), "<< /Type /Pages /Kids [7 0 R 9 0 R 11 0 R] /Count 3 >>");
  for (const std::size_t page : {7, 9, 11}) {
    EXPECT_TRUE(object_text(pdf, page).starts_with("<< /Type /Page /Parent 2 0 R")) << page;
    EXPECT_EQ(object_text(pdf, page).find("/XObject"), std::string::npos) << page;
  }
  EXPECT_EQ(object_text(pdf, 11),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 "
            "0 R /F2 4 0 R /F3 5 0 R >> >> /Contents 12 0 R >>");
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
}

// Two pages take 7 to 10, so images start at 11. The JPEG is 11, the picture with opacity 12 with
// its soft mask at 13, and the last picture 14. A mask uses up a number without a name of its own,
// which is why /Im2 points to 14. Both pages list all three images, whichever of them they draw.
TEST(PdfWriter, NumbersImagesAfterThePagesWithSoftMasksBesideTheirImages) {
  auto doc = pages_of(2);
  const std::string jpeg = small_jpeg();
  ASSERT_FALSE(jpeg.empty()) << "ffmpeg made no picture";
  doc.images = {PdfJpeg{.data = jpeg, .components = 3, .width = 4, .height = 3}, pixels(true), pixels(false)};
  pdf_image(doc, 1, 100, 100, 20, 20);
  const auto pdf = write_pdf(std::move(doc), "Pictures");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  for (const std::size_t page : {7, 9}) {
    EXPECT_TRUE(object_text(pdf, page).ends_with(
        "/F3 5 0 R >> /XObject << /Im0 11 0 R /Im1 12 0 R /Im2 14 0 R >> >> /Contents " + std::to_string(page + 1) +
        " 0 R >>"))
        << object_text(pdf, page);
  }
  // The JPEG's bytes go into the file unchanged, since a reader decodes them itself through
  // /DCTDecode.
  EXPECT_EQ(object_text(pdf, 11),
            "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /BitsPerComponent 8 "
            "/ColorSpace /DeviceRGB /Filter /DCTDecode /Length " +
                std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
  // Building the picture again gives the same compressed bytes, so they can be compared with what
  // was written.
  const auto image = pixels(true);
  EXPECT_EQ(object_text(pdf, 12),
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
            "/ColorSpace /DeviceRGB /Filter /FlateDecode /SMask 13 0 R /Length " +
                std::to_string(image.colour.size()) + " >>\nstream\n" + image.colour + "\nendstream");
  EXPECT_EQ(object_text(pdf, 13),
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
            "/ColorSpace /DeviceGray /Filter /FlateDecode /Length " +
                std::to_string(image.alpha->size()) + " >>\nstream\n" + *image.alpha + "\nendstream");
  EXPECT_TRUE(
      object_text(pdf, 14).starts_with("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                       "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode "
                                       "/Length "));
  EXPECT_EQ(object_text(pdf, 15), "");
  EXPECT_NE(pdf.find("/Size 15 "), std::string::npos);
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  vorn::test::keep_pdf_pictures(pdf, "pdf-images");
}

// With one page the image is object 9. A JPEG's colour space follows its component count and that
// of raw pixels the grey flag. The data "j" is no picture, which is fine here because the writer
// doesn't decode it.
TEST(PdfWriter, NamesTheColourSpaceOfEachImage) {
  struct Case {
    PdfImage image;
    std::string_view space;
  };
  auto grey = pixels(false);
  grey.grey = true;
  const Case cases[] = {
      {PdfJpeg{.data = "j", .components = 1, .width = 1, .height = 1}, "/ColorSpace /DeviceGray /Filter /DCTDecode"},
      {PdfJpeg{.data = "j", .components = 3, .width = 1, .height = 1}, "/ColorSpace /DeviceRGB /Filter /DCTDecode"},
      {grey, "/ColorSpace /DeviceGray /Filter /FlateDecode /Length"},
      {pixels(false), "/ColorSpace /DeviceRGB /Filter /FlateDecode /Length"},
  };
  for (const auto& c : cases) {
    auto doc = pages_of(1);
    doc.images = {c.image};
    EXPECT_NE(object_text(write_pdf(std::move(doc), "Space"), 9).find(c.space), std::string::npos) << c.space;
  }
}

// The arrow is replaced by "to" first. What is left is ASCII, so the title stays a literal string
// with its brackets escaped.
TEST(PdfWriter, EncodesTheTitleAsALiteralString) {
  const auto pdf = write_pdf(pages_of(1), "Stems (take 2) \u2192 final");
  EXPECT_EQ(object_text(pdf, 6), "<< /Title (Stems \\(take 2\\) to final) /Producer (Vorn Audio) >>");
}

// A title that isn't ASCII after the arrow's replacement is written in hex as UTF-16, high byte
// first, behind the mark FEFF. This holds for é too, although WinAnsi has it.
TEST(PdfWriter, GivesATitleBeyondAsciiAsUtf16SoReadersShowItAsWritten) {
  struct Case {
    std::string title;
    std::string written;
  };
  const Case cases[] = {
      {"Album \u2013 \u201CFinal\u201D", "<FEFF0041006C00620075006D002020130020201C00460069006E0061006C201D>"},
      {"Caf\u00E9 \u2192 \u6771\u4EAC", "<FEFF00430061006600E900200074006F002067714EAC>"},
      {"\U0001F3B5", "<FEFFD83CDFB5>"},
  };
  for (const auto& c : cases) {
    const auto pdf = write_pdf(pages_of(1), c.title);
    EXPECT_EQ(object_text(pdf, 6), "<< /Title " + c.written + " /Producer (Vorn Audio) >>") << c.title;
    EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  }
}

// Bytes above ASCII become octal escapes, as é does: 233 is \351. Control characters and
// characters the encoding lacks become one question mark each, not one for every UTF-8 byte.
TEST(PdfWriter, EncodesTextInWinAnsiAsPureAscii) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"caf\u00E9", "caf\\351"},
      {"a\tb", "a?b"},
      {"mix \U0001F3B5", "mix ?"},
      {"A \u2192 B", "A to B"},
      {"Q3 \u00B7 page 4", "Q3 \\267 page 4"},
      {"back\\slash (x)", "back\\\\slash \\(x\\)"},
      {"\u201Cquoted\u201D \u2014 \u20AC5 \u2026", "\\223quoted\\224 \\227 \\2005 \\205"},
      {"line\nbreak", "line?break"},
      {"\u00FF\u00A0~", "\\377\\240~"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_string(c.text), c.encoded) << c.text;
}

// From A0 to FF the byte equals the code point, and the code page's own characters, such as the
// euro sign, fill places between 128 and 159. The control codes U+0080 to U+009F themselves have
// no byte. The arrow is a question mark here because "to" doesn't fit into one byte; pdf_string
// makes that replacement.
TEST(PdfWriter, MapsCharactersToTheirCodePage1252Bytes) {
  struct Case {
    char32_t character;
    int byte;
  };
  const Case cases[] = {
      {U' ', 32},       {U'~', 126},      {U'\u007F', '?'}, {U'\u0080', '?'},     {U'\u0081', '?'}, {U'\u009F', '?'},
      {U'\u00A0', 160}, {U'\u00E9', 233}, {U'\u00FF', 255}, {U'\u20AC', 128},     {U'\u201A', 130}, {U'\u0192', 131},
      {U'\u2026', 133}, {U'\u2030', 137}, {U'\u0160', 138}, {U'\u0152', 140},     {U'\u017D', 142}, {U'\u2018', 145},
      {U'\u2022', 149}, {U'\u2013', 150}, {U'\u2014', 151}, {U'\u02DC', 152},     {U'\u2122', 153}, {U'\u0161', 154},
      {U'\u203A', 155}, {U'\u0153', 156}, {U'\u017E', 158}, {U'\u0178', 159},     {U'\t', '?'},     {U'\n', '?'},
      {U'\u0100', '?'}, {U'\u2192', '?'}, {U'\u30DF', '?'}, {U'\U0001F600', '?'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winansi_byte(c.character), c.byte) << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

// The calls take y from the top and the lines hold it from the bottom: the rectangle's lower edge
// is 842 - 48 - 40 = 754, the image's 842 - 48 - 44 = 750. A position off the page isn't clamped,
// as 842 - 842.5 = -0.50 shows.
TEST(PdfWriter, AppendsOneOperatorLineForEachDrawing) {
  PdfReport doc;
  pdf_fill_rect(doc, 48, 48, 499, 40, Rgb{255, 255, 255});
  pdf_text(doc, 58, 100.5f, "Hi", PdfFont::Courier, 8.5f, Rgb{21, 23, 28});
  pdf_line(doc, 48, 842.5f, 10, Rgb{0, 0, 0});
  doc.images.push_back(pixels(false));
  pdf_image(doc, 0, 387, 48, 160, 44);
  // There is one image, so index 1 is out of range and adds no line.
  pdf_image(doc, 1, 387, 48, 160, 44);
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(doc.pages[0],
            "1.000 1.000 1.000 rg 48.00 754.00 499.00 40.00 re f\n"
            "BT /F3 8.50 Tf 0.082 0.090 0.110 rg 58.00 741.50 Td (Hi) Tj ET\n"
            "0.000 0.000 0.000 RG 0.5 w 48.00 -0.50 m 58.00 -0.50 l S\n"
            "q 160.00 0 0 44.00 387.00 750.00 cm /Im0 Do Q\n");
}

TEST(PdfWriter, RoundsNumbersFromTheirSinglePrecisionValue) {
  PdfReport doc;
  // 2.345f lies a little above 2.345 (the double is a little below it), 2.675f a little below 2.675.
  pdf_fill_rect(doc, 2.345f, 842, 2.675f, 0, Rgb{21, 23, 28});
  EXPECT_EQ(doc.pages[0], "0.082 0.090 0.110 rg 2.35 0.00 2.67 0.00 re f\n");
}

// A drawing call on a report without pages makes the first page itself. An image index out of
// range is turned down before that, so the report stays without pages.
TEST(PdfWriter, AddsAPageWhenTheDocumentHasNone) {
  PdfReport doc;
  ASSERT_TRUE(doc.pages.empty());
  pdf_line(doc, 0, 0, 1, Rgb{});
  EXPECT_EQ(doc.pages.size(), 1u);
  PdfReport other;
  pdf_image(other, 0, 0, 0, 1, 1);
  EXPECT_TRUE(other.pages.empty()) << "an image that isn't there draws nothing";
}

// Extraction gives é and the middle dot back as characters, while the arrow comes back as the "to"
// that was really drawn.
TEST(PdfWriter, WritesDocumentsThatReadersOpenAndReadBack) {
  auto doc = pages_of(2);
  doc.images = {pixels(true)};
  pdf_text(doc, 48, 100, "Delivery (final) \u2192 client \u00B7 caf\u00E9", PdfFont::Helvetica, 12, Rgb{});
  pdf_image(doc, 0, 48, 120, 40, 40);
  const auto pdf = write_pdf(std::move(doc), "Readers");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
  EXPECT_NE(vorn::test::pdf_text_of(pdf).find("Delivery (final) to client \u00B7 caf\u00E9"), std::string::npos);
}

// The characters WinAnsi lacks come from the system's fonts: DejaVu Sans for Greek, IPA Gothic for Japanese.
constexpr std::string_view kJapaneseName = "\u30DF\u30C3\u30AF\u30B9\u6700\u7D42.wav";
constexpr std::string_view kGreekName = "\u039C\u03AF\u03BE\u03B7 \u03C4\u03B5\u03BB\u03B9\u03BA\u03AE.wav";

// Unicode fonts are named in the order of their first use: Japanese is /U1, Greek /U2 and bold
// Greek /U3. The Japanese in the bold line shares the regular font, so there is no fourth. Two
// pages and one image take the numbers up to 11, so the fonts start at 12, 17 and 22.
TEST(PdfWriter, DrawsNamesOutsideWinAnsiInAnEmbeddedUnicodeFont) {
  PdfReport doc;
  doc.pages.resize(2);
  doc.images = {pixels(false)};
  pdf_text(doc, 48, 100, kJapaneseName, PdfFont::Helvetica, 10, Rgb{});
  pdf_text(doc, 48, 120, kGreekName, PdfFont::Helvetica, 10, Rgb{});
  pdf_text(doc, 48, 140, std::string(kGreekName) + " \u2192 " + std::string(kJapaneseName), PdfFont::HelveticaBold, 12,
           Rgb{});
  const auto pdf = write_pdf(std::move(doc), "Unicode");
  EXPECT_TRUE(vorn::test::is_whole_pdf(pdf));
  ASSERT_TRUE(vorn::test::qpdf_accepts(pdf));
  const auto text = vorn::test::pdf_text_of(pdf);
  EXPECT_NE(text.find(kJapaneseName), std::string::npos) << text;
  EXPECT_NE(text.find(kGreekName), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(kGreekName) + " to " + std::string(kJapaneseName)), std::string::npos) << text;
  vorn::test::keep_pdf_pictures(pdf, "unicode-names");

  // Regular Japanese, regular Greek, bold Greek: three fonts, five objects each, after the pages and the image.
  for (const std::size_t page : {7, 9}) {
    EXPECT_NE(object_text(pdf, page).find("/F3 5 0 R /U1 12 0 R /U2 17 0 R /U3 22 0 R >> /XObject << /Im0 11 0 R"),
              std::string::npos)
        << object_text(pdf, page);
  }
  const std::string names[] = {"IPAGothic", "DejaVuSans", "DejaVuSans-Bold"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The five objects of a font are, in order, the composite font, its descendant with the
    // widths, the descriptor, the font file and the map back to Unicode.
    const std::size_t base = 12 + 5 * i;
    const auto font = object_text(pdf, base);
    EXPECT_TRUE(font.starts_with("<< /Type /Font /Subtype /Type0 /BaseFont /")) << font;
    // The "+" ends the tag that PDF puts before the name of a font cut down to some of its glyphs.
    // The tag itself isn't checked.
    EXPECT_NE(font.find("+" + names[i] + " /Encoding /Identity-H /DescendantFonts [" + std::to_string(base + 1) +
                        " 0 R] /ToUnicode " + std::to_string(base + 4) + " 0 R >>"),
              std::string::npos)
        << font;
    const auto descendant = object_text(pdf, base + 1);
    EXPECT_NE(descendant.find("/Subtype /CIDFontType2"), std::string::npos);
    EXPECT_NE(descendant.find("/CIDToGIDMap /Identity"), std::string::npos);
    EXPECT_NE(descendant.find("/W ["), std::string::npos);
    EXPECT_NE(object_text(pdf, base + 2).find("/FontFile2 " + std::to_string(base + 3) + " 0 R"), std::string::npos);
    EXPECT_TRUE(object_text(pdf, base + 3).starts_with("<< /Length1 ")) << base + 3;
    EXPECT_NE(object_text(pdf, base + 4).find("beginbfchar"), std::string::npos);
  }
  EXPECT_EQ(object_text(pdf, 27), "");
}

// Text is split into runs by font. The é stays in Helvetica because WinAnsi has it; only the Greek
// letter goes to /U1, as a glyph number of four hex digits, and ".wav" returns to /F1. One Td
// serves the whole line, so each run continues where the one before ended.
TEST(PdfWriter, SwitchesFontsWithinOneTextObject) {
  PdfReport doc;
  pdf_text(doc, 48, 100, "Caf\u00E9 \u039C.wav", PdfFont::Helvetica, 10, Rgb{});
  ASSERT_TRUE(doc.unicode);
  const std::regex run(R"(^BT /F1 10\.00 Tf 0\.000 0\.000 0\.000 rg 48\.00 742\.00 Td \(Caf\\351 \) Tj /U1 10\.00 Tf )"
                       R"(<[0-9A-F]{4}> Tj /F1 10\.00 Tf \(\.wav\) Tj ET\n$)");
  EXPECT_TRUE(std::regex_match(doc.pages[0], run)) << doc.pages[0];
  // Text without any WinAnsi character starts in /U1 directly, with no empty Helvetica run before
  // it. Two letters give eight hex digits.
  pdf_text(doc, 48, 120, "\u039C\u03AF", PdfFont::Helvetica, 10, Rgb{});
  EXPECT_TRUE(std::regex_search(doc.pages[0], std::regex(R"(\nBT /U1 10\.00 Tf [^\n]* Td <[0-9A-F]{8}> Tj ET\n$)")))
      << doc.pages[0];
}

// The note and the tab become one question mark each, drawn in Helvetica. Since no glyph came from
// a Unicode font, none is embedded.
TEST(PdfWriter, DrawsACharacterNoFontHoldsAsAQuestionMark) {
  PdfReport doc;
  pdf_text(doc, 48, 100, "mix \U0001F3B5\t.wav", PdfFont::Helvetica, 10, Rgb{});
  EXPECT_FALSE(doc.unicode) << "nothing went to a Unicode font";
  EXPECT_NE(doc.pages[0].find("Td (mix ??.wav) Tj ET\n"), std::string::npos) << doc.pages[0];
  const auto pdf = write_pdf(std::move(doc), "Music");
  EXPECT_EQ(pdf.find("/U1"), std::string::npos);
  EXPECT_EQ(pdf.find("/Type0"), std::string::npos);
}

TEST(PdfWriter, GivesTheEmbeddedGlyphsTheWidthsTheLayoutMeasures) {
  // A reader advances by the /W widths and the layout by text_width: if they differ, texts overlap or gape.
  constexpr std::string_view kWord = "\u039C\u03AF\u03BE\u03B7\u03C4\u03B5\u03BB\u03B9\u03BA\u03AE";
  PdfReport doc;
  doc.pages.resize(1);
  pdf_text(doc, 48, 100, kWord, PdfFont::Helvetica, 10, Rgb{});
  const auto pdf = write_pdf(std::move(doc), "Widths");
  // One page and no images: the font is object 9 and its descendant, which holds /W, is 10.
  const auto descendant = object_text(pdf, 10);
  std::smatch widths;
  ASSERT_TRUE(std::regex_search(descendant, widths, std::regex(R"(/W \[(.*)\] >>)"))) << descendant;
  std::map<unsigned, unsigned> width_of;
  // A group is a first glyph number and the widths of the glyphs from there on: "5 [600 610]"
  // would give glyph 5 a width of 600 and glyph 6 one of 610. The expression and the list are
  // named variables because the iterator refers to both.
  const std::regex group(R"((\d+) \[([\d ]+)\])");
  const std::string list = widths[1];
  for (auto it = std::sregex_iterator(list.begin(), list.end(), group); it != std::sregex_iterator(); ++it) {
    auto glyph = static_cast<unsigned>(std::stoul((*it)[1]));
    std::istringstream in((*it)[2]);
    for (unsigned width = 0; in >> width; ++glyph) width_of[glyph] = width;
  }
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(pdf, shown, std::regex(R"(Td <([0-9A-F]+)> Tj ET)")));
  const std::string hex = shown[1];
  ASSERT_EQ(hex.size(), 40u) << "ten glyphs";
  unsigned drawn = 0;
  // Glyph numbers are two bytes, so four hex digits are taken at a time.
  for (std::size_t at = 0; at < hex.size(); at += 4) {
    const auto glyph = static_cast<unsigned>(std::stoul(hex.substr(at, 4), nullptr, 16));
    ASSERT_TRUE(width_of.contains(glyph)) << glyph;
    drawn += width_of[glyph];
  }
  // /W counts in thousandths of the font size, so measuring at size 1000 gives the same unit and
  // the sums can be compared exactly.
  EXPECT_EQ(static_cast<float>(drawn), text_width(kWord, PdfFont::Helvetica, 1000));
  // Rules out that both sums agree merely because both are 0.
  EXPECT_GT(drawn, 0u);
}

TEST(PdfWriter, EmbedsOnlyTheGlyphsADocumentDraws) {
  PdfReport doc;
  pdf_text(doc, 48, 100, kJapaneseName, PdfFont::Helvetica, 10, Rgb{});
  const auto pdf = write_pdf(std::move(doc), "Small");
  // With one page the font's objects are 9 to 13, and the font file is the fourth of them.
  const auto file = object_text(pdf, 12);
  ASSERT_TRUE(file.starts_with("<< /Length1 ")) << file.substr(0, 80);
  // The number starts after the 12 characters of "<< /Length1 ", and stoul stops at the blank
  // behind it. It is the font's size before compression, so it can be compared with the installed
  // file.
  const auto cut_size = std::stoul(file.substr(12));
  EXPECT_LT(cut_size, std::filesystem::file_size("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf") / 20);
  EXPECT_LT(pdf.size(), 64u * 1024) << "the font file is cut and compressed";
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
}

// Fonts are looked up and cut on six threads at once, and the results must be the same bytes, with
// nothing that depends on timing or on the thread.
TEST(PdfWriter, BuildsDocumentsOnSeveralThreadsAtOnce) {
  const auto build = [] {
    PdfReport doc;
    pdf_text(doc, 48, 100, std::string(kGreekName) + " " + std::string(kJapaneseName), PdfFont::HelveticaBold, 10,
             Rgb{});
    return write_pdf(std::move(doc), "Threads");
  };
  // Sized beforehand, so each thread writes to its own element and the vector never moves them.
  std::vector<std::string> made(6);
  {
    // The block joins the threads: a jthread waits for its work when destroyed, so the documents
    // are read only once they are complete.
    std::vector<std::jthread> threads;
    for (auto& pdf : made) threads.emplace_back([&pdf, &build] { pdf = build(); });
  }
  for (const auto& pdf : made) EXPECT_EQ(pdf, made[0]);
  // Without the fonts six documents of question marks would be equal too. A second Unicode font
  // shows that both scripts were really embedded.
  EXPECT_NE(made[0].find("/U2 "), std::string::npos);
}

// Run by the next test in a child process whose environment names no Unicode font; skipped anywhere else.
TEST(PdfWriterWithoutUnicodeFonts, DrawsEveryCharacterWinAnsiLacksAsAQuestionMark) {
  const char* fonts = std::getenv("VORN_UNICODE_FONTS");
  if (fonts == nullptr || *fonts != '\0') GTEST_SKIP() << "runs where VORN_UNICODE_FONTS is set and empty";
  PdfReport doc;
  pdf_text(doc, 48, 100, kGreekName, PdfFont::Helvetica, 10, Rgb{});
  EXPECT_FALSE(doc.unicode);
  // One mark for each character: four, the blank, then six.
  EXPECT_NE(doc.pages[0].find("Td (???? ??????.wav) Tj ET\n"), std::string::npos) << doc.pages[0];
  EXPECT_EQ(text_width(kGreekName, PdfFont::Helvetica, 10), text_width("???? ??????.wav", PdfFont::Helvetica, 10));
  // The cut is measured with the marks that would be drawn but returns the original characters. At
  // 10 points a question mark is 5.56 wide and the ellipsis 10, so three marks and the ellipsis
  // take 26.68 of the 30, and a fourth mark would make it 32.24.
  EXPECT_EQ(fit_text(kJapaneseName, PdfFont::Helvetica, 10, 30), "\u30DF\u30C3\u30AF\u2026") << "measured as \"???\"";
  const auto pdf = write_pdf(std::move(doc), "No fonts");
  EXPECT_EQ(pdf.find("/Type0"), std::string::npos);
  EXPECT_TRUE(vorn::test::qpdf_accepts(pdf));
}

// Starts this same test program again with the variable set for the child alone, so the other
// tests here keep their fonts. The filter names the suite above, so the two have to be renamed
// together.
TEST(PdfWriter, FallsBackToQuestionMarksWhenTheSystemHasNoUnicodeFont) {
  const os::Command command{.program = std::filesystem::read_symlink("/proc/self/exe"),
                            .args = {"--gtest_filter=PdfWriterWithoutUnicodeFonts.*"},
                            .working_dir = std::nullopt,
                            .extra_env = {{"VORN_UNICODE_FONTS", ""}}};
  const auto ran = os::run_capture(command);
  ASSERT_TRUE(ran) << core_error_message(ran.error());
  EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes;
  // The exit status isn't enough, because a run whose test is skipped also ends in success.
  EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos)
      << "the child has to run the test, not skip it: " << ran->stdout_bytes;
}

}  // namespace
}  // namespace vorn::reports
