/*
 * Lays a report out from top to bottom on top of the drawing operations of the PDF writer. What is
 * shared is the document itself: its `y` cursor says where the next block goes, and each block
 * moves it down as it draws. A report starts with `new_pdf_report`, takes its header, paragraphs,
 * tables, boxes and call-outs in reading order, and ends with `finish_pdf_report`, which turns it
 * into the file's bytes. Blocks that may meet the bottom of the page test their height against
 * `kBreakLimit` before drawing, and a page gets its footer at the moment it is left.
 */
#include "core/reports/pdf_layout.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/reports/text_metrics.hpp"

namespace vorn::reports {

namespace {

constexpr float kRightEdge = kLeftMargin + kTextWidth;

// The logo's box at the right of the header, and the text column left beside it.
constexpr float kLogoWidth = 160;
constexpr float kLogoHeight = 44;
// This width holds for any decoded logo, even one drawn much narrower than its box.
constexpr float kColumnBesideLogo = 323;

// A call-out's text starts 10 pt into its box, clear of the bar, and wraps 4 pt short of the box's right edge.
constexpr float kCalloutTextX = 58;
constexpr float kCalloutTextWidth = 485;
constexpr float kCalloutBarWidth = 2.5f;
constexpr float kCalloutPadding = 6;
constexpr float kCalloutGap = 4;

// Baselines sit at multiples of the line height, so the padding ends up below the last one, as
// room for descenders. At size 9, three lines make a box of 3 × 13 + 6 = 45 pt with baselines 13,
// 26 and 39 pt down. The bar is painted after the shading, which would cover it otherwise. The
// caller has already made sure that the box fits.
void draw_callout_box(PdfReport& doc, std::span<const std::string> lines, Rgb bar, float size) {
  const float line_height = size + 4;
  const float height = static_cast<float>(lines.size()) * line_height + kCalloutPadding;
  pdf_fill_rect(doc, kLeftMargin, doc.y, kTextWidth, height, kShaded);
  pdf_fill_rect(doc, kLeftMargin, doc.y, kCalloutBarWidth, height, bar);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    pdf_text(doc, kCalloutTextX, doc.y + static_cast<float>(i + 1) * line_height, lines[i], PdfFont::Helvetica, size,
             kDarkText);
  }
  doc.y += height;
}

// Works for both kinds of image because each has `width` and `height`; floats keep the scale's
// division from truncating.
std::pair<float, float> pixel_size(const PdfImage& image) {
  return std::visit(
      [](const auto& kind) {
        return std::pair{static_cast<float>(kind.width), static_cast<float>(kind.height)};
      },
      image);
}

}  // namespace

// The first page exists from the start, so the footer's page number, which is the page count,
// begins at 1. An accent that doesn't parse leaves the default colour in place.
PdfReport new_pdf_report(std::string title, const Branding& branding) {
  PdfReport doc;
  doc.pages.emplace_back();
  doc.title = std::move(title);
  doc.y = kPageTop;
  if (branding.accent) {
    if (const auto accent = parse_hex_colour(*branding.accent)) doc.accent = *accent;
  }
  return doc;
}

void pdf_page_footer(PdfReport& doc) {
  const auto footer = fmt::format("{} \u00B7 page {}", doc.title, doc.pages.size());
  pdf_text(doc, kLeftMargin, kFooterBaseline, fit_text(footer, PdfFont::Helvetica, 8, kTextWidth), PdfFont::Helvetica,
           8, kGreyText);
}

// The footer has to come first: it is drawn on the last page and numbered by the page count, so
// after `emplace_back` it would land on the new page.
void pdf_new_page(PdfReport& doc) {
  pdf_page_footer(doc);
  doc.pages.emplace_back();
  doc.y = kPageTop;
}

// Call this before moving the cursor for a block. It breaks at most once, so a block taller than a
// page still has to be split by its caller.
void pdf_need(PdfReport& doc, float height) {
  if (doc.y + height > kBreakLimit) pdf_new_page(doc);
}

void pdf_brand_header(PdfReport& doc, const Branding& branding, std::string_view title, std::string_view subtitle) {
  const auto name = trim_unicode_space(branding.name);
  const auto contact = trim_unicode_space(branding.contact);
  float column = kTextWidth;
  float lower = doc.y;
  bool has_logo = false;
  if (branding.logo) {
    // A logo that doesn't decode is left out; checking the branding is where it gets reported.
    if (auto image = logo_pdf_image(*branding.logo); image) {
      const auto [width, height] = pixel_size(*image);
      // The smaller ratio fits both sides and keeps the proportions: 800 × 400 pixels give
      // min(0.2, 0.11) = 0.11, drawn 88 × 44 pt. Small logos are enlarged the same way.
      const float scale = std::min(kLogoWidth / width, kLogoHeight / height);
      const float drawn_width = width * scale;
      const float drawn_height = height * scale;
      // The image must be in the list before it is drawn, since `pdf_image` ignores an index past
      // the end.
      doc.images.push_back(std::move(*image));
      pdf_image(doc, doc.images.size() - 1, kRightEdge - drawn_width, doc.y, drawn_width, drawn_height);
      column = kColumnBesideLogo;
      lower = std::max(doc.y, doc.y + drawn_height);
      has_logo = true;
    }
  }
  if (has_logo || !name.empty() || !contact.empty()) {
    float baseline = doc.y;
    if (!name.empty()) {
      baseline += 14;
      pdf_text(doc, kLeftMargin, baseline, fit_text(name, PdfFont::HelveticaBold, 12, column), PdfFont::HelveticaBold,
               12, kDarkText);
    }
    if (!contact.empty()) {
      baseline += 13;
      pdf_text(doc, kLeftMargin, baseline, fit_text(contact, PdfFont::Helvetica, 8.5f, column), PdfFont::Helvetica,
               8.5f, kSecondaryText);
    }
    // The rule clears whichever reaches lower, the logo or the text: a 44 pt logo beside a name
    // and contact ending at 27 pt puts it 54 pt below the start.
    doc.y = std::max(lower, baseline) + 10;
    pdf_fill_rect(doc, kLeftMargin, doc.y, kTextWidth, 2.5f, doc.accent);
    doc.y += 8;
  }
  doc.y += 24;
  pdf_text(doc, kLeftMargin, doc.y, fit_text(title, PdfFont::HelveticaBold, 22, kTextWidth), PdfFont::HelveticaBold, 22,
           kDarkText);
  if (!subtitle.empty()) {
    doc.y += 4;
    pdf_paragraph(doc, subtitle, 10, kSecondaryText, 0);
  }
  if (const auto intro = trim_unicode_space(branding.intro); !intro.empty()) {
    doc.y += 6;
    pdf_paragraph(doc, intro, 10, kDarkText, 0);
  }
}

// Room is checked line by line, so a paragraph can run over a page break. The cursor ends on the
// last baseline, not below it, which is why callers add their own gap before the next block.
void pdf_paragraph(PdfReport& doc, std::string_view text, float size, Rgb colour, float indent) {
  const float line_height = 1.45f * size;
  for (const auto& line : wrap_text(text, PdfFont::Helvetica, size, kTextWidth - indent)) {
    pdf_need(doc, line_height);
    doc.y += line_height;
    pdf_text(doc, kLeftMargin + indent, doc.y, line, PdfFont::Helvetica, size, colour);
  }
}

void pdf_table_header(PdfReport& doc, std::span<const TableColumn> columns) {
  pdf_need(doc, 18);
  doc.y += 12;
  for (const auto& column : columns) {
    pdf_text(doc, kLeftMargin + column.x, doc.y, column.label, PdfFont::Helvetica, 8, kGreyText);
  }
  doc.y += 5;
  pdf_line(doc, kLeftMargin, doc.y, kTextWidth, kRuleColour);
}

// The 17 pt asked for are the 13 down to the baseline plus the 4 down to the rule. Columns or
// cells without a counterpart are skipped, and a row that moves to a new page doesn't repeat the
// header.
void pdf_table_row(PdfReport& doc, std::span<const TableColumn> columns, std::span<const TableCell> cells) {
  pdf_need(doc, 17);
  doc.y += 13;
  const std::size_t count = std::min(columns.size(), cells.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& cell = cells[i];
    pdf_text(doc, kLeftMargin + columns[i].x, doc.y, fit_text(cell.text, cell.font, 8.5f, columns[i].width - 4),
             cell.font, 8.5f, cell.colour);
  }
  doc.y += 4;
  pdf_line(doc, kLeftMargin, doc.y, kTextWidth, kRuleColour);
}

void pdf_summary_boxes(PdfReport& doc, std::span<const SummaryBox> boxes) {
  // Also keeps the cell width below from dividing by zero.
  if (boxes.empty()) return;
  constexpr float kBandHeight = 40;
  // Added before the room check, so the gap disappears when the band moves to a new page.
  doc.y += 16;
  pdf_need(doc, kBandHeight);
  pdf_fill_rect(doc, kLeftMargin, doc.y, kTextWidth, kBandHeight, kShaded);
  const float cell = kTextWidth / static_cast<float>(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const float x = kLeftMargin + 10 + static_cast<float>(i) * cell;
    pdf_text(doc, x, doc.y + 15, boxes[i].label, PdfFont::Helvetica, 8, kGreyText);
    pdf_text(doc, x, doc.y + 30, fit_text(boxes[i].value, PdfFont::HelveticaBold, 10, cell - 16),
             PdfFont::HelveticaBold, 10, kDarkText);
  }
  doc.y += kBandHeight;
}

void pdf_callout(PdfReport& doc, std::string_view text, Rgb bar, float size) {
  const auto lines = wrap_text(text, PdfFont::Helvetica, size, kCalloutTextWidth);
  const float line_height = size + 4;
  const auto box_height = [&](std::size_t count) { return static_cast<float>(count) * line_height + kCalloutPadding; };
  // A note that would fit on a fresh page is kept whole this way; a longer one also starts there
  // and is then split.
  if (doc.y + box_height(lines.size()) + kCalloutGap > kBreakLimit) pdf_new_page(doc);
  // A note taller than a whole page goes on in a box of its own on the next page, rather than off the page.
  std::span<const std::string> rest(lines);
  while (true) {
    // At least one line is taken each time, so the loop always advances. If a page holds 50 lines,
    // a note of 120 becomes boxes of 50, 50 and 20.
    std::size_t count = rest.size();
    while (count > 1 && doc.y + box_height(count) + kCalloutGap > kBreakLimit) --count;
    doc.y += kCalloutGap;
    draw_callout_box(doc, rest.first(count), bar, size);
    rest = rest.subspan(count);
    if (rest.empty()) break;
    pdf_new_page(doc);
  }
}

std::string finish_pdf_report(PdfReport doc, const Branding& branding, std::string_view closing,
                              std::string_view title) {
  doc.y += 10;
  if (const auto words = trim_unicode_space(branding.footer); !words.empty()) {
    pdf_paragraph(doc, words, 9.5f, kDarkText, 0);
    doc.y += 4;
  }
  if (!closing.empty()) pdf_paragraph(doc, closing, 8, kGreyText, 0);
  if (branding.credit_vorn && !branding_is_empty(branding)) {
    pdf_paragraph(doc, "Prepared with Vorn Audio.", 8, kGreyText, 0);
  }
  // The last page is never left through `pdf_new_page`, so its footer is drawn here, after
  // everything that could still open another page.
  pdf_page_footer(doc);
  return write_pdf(std::move(doc), title);
}

}  // namespace vorn::reports
