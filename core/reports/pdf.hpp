#pragma once

// The program's own PDF writer. A document is built in memory as one content stream per page plus a list of
// embedded images; the drawing operations append content operators to the current (last) page, and `write_pdf`
// serialises the whole document as one PDF 1.4 file in a fixed object layout: A4 portrait pages, the three standard
// fonts (never embedded) for text that WinAnsi holds, and, only where a text needs it, a subset of a Unicode font
// from the system for the characters WinAnsi lacks, so a Japanese or Greek file name prints as itself.
//
// Coordinates are points measured from the top of the page: y names the top edge of a rectangle or image and the
// baseline of a text. The operations turn them into PDF space (origin bottom left) themselves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/reports/branding.hpp"

namespace vorn::reports {

inline constexpr float kPageWidth = 595;
inline constexpr float kPageHeight = 842;

// The standard font of a text run; the number is the font's resource "/F{n+1}".
enum class PdfFont : std::uint8_t { Helvetica, HelveticaBold, Courier };

// A JPEG file embedded as it is (DCTDecode).
struct PdfJpeg {
  std::string data;             // the whole file
  std::uint8_t components = 3;  // 1 grey, 3 colour
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PdfJpeg&) const = default;
};

// 8-bit samples, rows top to bottom, already compressed as zlib streams (FlateDecode).
struct PdfPixels {
  std::string colour;                // one sample a pixel when grey, else R, G, B
  std::optional<std::string> alpha;  // one opacity sample a pixel; none when the image is opaque
  bool grey = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PdfPixels&) const = default;
};

using PdfImage = std::variant<PdfJpeg, PdfPixels>;

struct PdfUnicodeText;  // the characters drawn in the Unicode font so far (pdf.cpp)

// A document under construction. `write_pdf` reads the pages, the images and the Unicode text; title, cursor and
// accent belong to the report layout.
struct PdfReport {
  std::vector<std::string> pages;  // each page's content stream; the last is the current page
  std::vector<PdfImage> images;    // image n is "/Im{n}" on every page
  std::string title;               // for the page footers
  float y = 48;                    // the layout's cursor, points from the top of the page
  Rgb accent{21, 23, 28};
  std::shared_ptr<PdfUnicodeText> unicode;  // none until a text needs a character WinAnsi lacks
};

// A filled rectangle whose top-left corner is (x, y).
void pdf_fill_rect(PdfReport& doc, float x, float y, float width, float height, Rgb colour);

// One text run on the baseline y. Characters WinAnsi holds are drawn in `font`; runs of the others in the Unicode
// font at the same size, or as "?" when the system has no font that holds them.
void pdf_text(PdfReport& doc, float x, float y, std::string_view text, PdfFont font, float size, Rgb colour);

// A horizontal rule 0.5 pt thick from (x, y) to (x + width, y).
void pdf_line(PdfReport& doc, float x, float y, float width, Rgb colour);

// Image number `index`, scaled to width × height, its top-left corner at (x, y). No such image: nothing is drawn.
void pdf_image(PdfReport& doc, std::size_t index, float x, float y, float width, float height);

// The whole file. `title` goes into the information dictionary. Consumes the document.
std::string write_pdf(PdfReport doc, std::string_view title);

// The body of a PDF literal string: "→" as "to", the text in WinAnsi, "(", ")" and "\" escaped, bytes outside
// 32..126 as three octal digits. Pure ASCII.
std::string pdf_string(std::string_view text);

// The WinAnsi (code page 1252) byte of a character, or "?" (63) for one the code page lacks, controls included.
std::uint8_t winansi_byte(char32_t c);

}  // namespace vorn::reports
