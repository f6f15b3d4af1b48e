/*
 * Text is gathered page by page as PDF drawing operators and joined into one file at the end.
 * Headings and paragraphs reserve room, move `y_` down the page and append to the last string in
 * `pages_`; when the room runs out, the page gets its footer and a new one starts. `y_` counts
 * points down from the top edge, while PDF counts up from the bottom, so the drawing step flips
 * it. `finish` closes the last page and writes the objects, whose numbers follow from the order
 * they are written in.
 */
#include "core/formats/text_pdf.hpp"

#include <fmt/format.h>
#include <utility>

#include "core/base/text.hpp"

namespace vorn::formats {

namespace {

// Cuts WinAnsi text into lines of at most `width` characters at spaces; a word longer than a line is cut.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  // `<=` lets an empty text through once, giving one empty line. With width 5, "aa bbb c" becomes
  // "aa" and "bbb c", as "aa bbb" would take 6.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    // Needs a width of at least 1 to end. What is left of the word has 1 to `width` characters and
    // goes on as an ordinary word.
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) lines.push_back(std::exchange(line, {}));
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string win_ansi(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    // WinAnsi differs from Latin-1 between 0x80 and 0x9F, so code points there aren't copied as
    // bytes.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    switch (cp) {
      case U'→': out += "->"; break;
      case U'—': out += '\x97'; break;
      case U'–': out += '\x96'; break;
      case U'‘': out += '\x91'; break;
      case U'’': out += '\x92'; break;
      case U'“': out += '\x93'; break;
      case U'”': out += '\x94'; break;
      case U'…': out += '\x85'; break;
      case U'•': out += '\x95'; break;
      case U'€': out += '\x80'; break;
      default: out += '?';
    }
  }
  return out;
}

std::string pdf_string(std::string_view win_ansi_text) {
  std::string out = "(";
  for (const char c : win_ansi_text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// Opening a page here means `pages_.back()` exists for whatever is drawn first.
TextPdf::TextPdf(std::string footer) : footer_(std::move(footer)) { new_page(); }

void TextPdf::heading(std::string_view text, double size) {
  // The room asked for equals the two steps below, size + 6 and 4, so a heading stays above the
  // bottom margin.
  space(size + 10);
  y_ += size + 6;
  put("F2", size, kLeft, text);
  y_ += 4;
}

void TextPdf::paragraph(std::string_view text, double size, double indent) {
  // At size 9 without indent this is 499 / 5.4, cut down to 92 characters.
  const std::size_t per_line = static_cast<std::size_t>((kTextWidth - indent) / (size * 0.6));
  // Encoding comes before wrapping because it can change the character count: "→" becomes two.
  for (const auto& line : wrap(win_ansi(text), per_line)) {
    space(size + 4);
    y_ += size + 4;
    put_encoded("F1", size, kLeft + indent, line);
  }
}

void TextPdf::space(double needed) {
  // The lowest `y_` allowed is 842 - 64 = 778; reaching it exactly still fits.
  if (y_ + needed > kHeight - kBottom) new_page();
}

void TextPdf::new_page() {
  if (!pages_.empty()) end_page();
  pages_.emplace_back();
  y_ = kTop;
}

void TextPdf::end_page() {
  // The page being closed is the last in the list, so the count is its number.
  const std::string footer = fmt::format("{} · page {}", footer_, pages_.size());
  put("F1", 7.5, kLeft, footer, kHeight - 32);
}

void TextPdf::put(std::string_view font, double size, double x, std::string_view text, std::optional<double> at) {
  put_encoded(font, size, x, win_ansi(text), at);
}

void TextPdf::put_encoded(std::string_view font, double size, double x, std::string_view encoded,
                          std::optional<double> at) {
  // Without `at`, the text sits at the current `y_`: 56 from the top gives a baseline of 786.
  const double baseline = kHeight - at.value_or(y_);
  pages_.back() +=
      fmt::format("BT /{} {:.1f} Tf {:.2f} {:.2f} Td {} Tj ET\n", font, size, x, baseline, pdf_string(encoded));
}

std::string TextPdf::finish() && {
  end_page();
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  // An object's number is its place in the order of calls, and its offset is noted before its
  // first byte for the xref table.
  const auto object = [&](std::string body) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  // 1 catalog, 2 page tree, 3 and 4 fonts, then a page and its content for every page.
  const std::size_t first_page = 5;
  std::string kids;
  // Page i is object 5 + 2i and its content the one after, so two pages give "5 0 R 7 0 R ".
  for (std::size_t i = 0; i < pages_.size(); ++i) kids += fmt::format("{} 0 R ", first_page + 2 * i);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages_.size()));
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    object(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R /F2 4 0 "
                    "R >> >> /Contents {} 0 R >>",
                    kWidth, kHeight, first_page + 2 * i + 1));
    object(fmt::format("<< /Length {} >>\nstream\n{}endstream", pages_[i].size(), pages_[i]));
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // An xref entry must be exactly 20 bytes, which is why a space stands before the line break.
  for (const auto offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

}  // namespace vorn::formats
