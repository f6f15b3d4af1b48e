#pragma once

// The one page layout of every report document: A4 portrait, a 48 pt left margin and a 499 pt text column, a
// cursor that runs down the page and breaks to a new page before anything would pass 774 pt, and a footer
// ("{title} · page {n}") on every page. A writer calls `new_pdf_report`, `pdf_brand_header`, any of the drawing
// operations below (or the primitives of pdf.hpp at the cursor), then `finish_pdf_report`.

#include <span>
#include <string>
#include <string_view>

#include "core/reports/branding.hpp"
#include "core/reports/pdf.hpp"

namespace vorn::reports {

inline constexpr float kLeftMargin = 48;
inline constexpr float kTextWidth = 499;
inline constexpr float kPageTop = 48;
inline constexpr float kBreakLimit = 774;
inline constexpr float kFooterBaseline = 814;

// The report palette.
inline constexpr Rgb kDarkText{21, 23, 28};
inline constexpr Rgb kGreyText{138, 143, 153};
inline constexpr Rgb kSecondaryText{85, 90, 102};
inline constexpr Rgb kShaded{244, 245, 247};
inline constexpr Rgb kRuleColour{225, 227, 232};
inline constexpr Rgb kWarnColour{168, 101, 0};
inline constexpr Rgb kCritColour{198, 40, 40};
inline constexpr Rgb kPassColour{27, 127, 59};

struct TableColumn {
  float x = 0;  // from the left margin
  float width = 0;
  std::string label;
};

struct TableCell {
  std::string text;
  PdfFont font = PdfFont::Helvetica;
  Rgb colour = kDarkText;
};

struct SummaryBox {
  std::string label;
  std::string value;
};

// One empty page, no images, the cursor at 48, the accent from the branding (ink when it has none or it doesn't
// parse).
PdfReport new_pdf_report(std::string title, const Branding& branding);

// Draws the footer of the current page, then starts a fresh one with the cursor at 48.
void pdf_new_page(PdfReport& doc);

// Starts a fresh page first when `height` more points from the cursor would pass the break limit.
void pdf_need(PdfReport& doc, float height);

void pdf_page_footer(PdfReport& doc);
void pdf_brand_header(PdfReport& doc, const Branding& branding, std::string_view title, std::string_view subtitle);
void pdf_paragraph(PdfReport& doc, std::string_view text, float size, Rgb colour, float indent);
void pdf_table_header(PdfReport& doc, std::span<const TableColumn> columns);
void pdf_table_row(PdfReport& doc, std::span<const TableColumn> columns, std::span<const TableCell> cells);
void pdf_summary_boxes(PdfReport& doc, std::span<const SummaryBox> boxes);
// A shaded note with a coloured bar on its left. One taller than the room on a page continues on the next page.
void pdf_callout(PdfReport& doc, std::string_view text, Rgb bar, float size);

// Closing words, the closing text, the credit line and the last footer; the file's bytes. `title` is the
// information dictionary's.
std::string finish_pdf_report(PdfReport doc, const Branding& branding, std::string_view closing,
                              std::string_view title);

}  // namespace vorn::reports
