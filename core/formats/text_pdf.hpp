#pragma once

// A small writer of plain-text PDF documents: A4 pages of headings and wrapped paragraphs, a footer with the page
// number on every page, the standard Courier and Helvetica-Bold fonts (never embedded) and uncompressed content
// streams. Reports and information sheets are made with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::formats {

// Text for the PDF's WinAnsi fonts: the Latin-1 characters as they are, a few common others mapped, the rest "?".
std::string win_ansi(std::string_view text);

// WinAnsi text as a PDF string literal: in parentheses, with "(", ")" and "\" escaped.
std::string pdf_string(std::string_view win_ansi_text);

// Pages of plain text lines: Courier for the body, so every character is 0.6 of the size wide and lines can be
// wrapped by count; Helvetica-Bold for headings. Texts are UTF-8.
class TextPdf {
 public:
  static constexpr double kWidth = 595;
  static constexpr double kHeight = 842;
  static constexpr double kLeft = 48;
  static constexpr double kTop = 56;
  static constexpr double kBottom = 64;
  static constexpr double kTextWidth = kWidth - 2 * kLeft;

  // `footer` goes at the foot of every page, followed by " · page N".
  explicit TextPdf(std::string footer);

  void heading(std::string_view text, double size);

  // A paragraph of body text, wrapped to the text width; `indent` points in.
  void paragraph(std::string_view text, double size = 9, double indent = 0);

  void gap(double points) { y_ += points; }

  // The whole file, from "%PDF-1.4" to "%%EOF".
  std::string finish() &&;

 private:
  void space(double needed);
  void new_page();
  void end_page();
  void put(std::string_view font, double size, double x, std::string_view text, std::optional<double> at = {});
  void put_encoded(std::string_view font, double size, double x, std::string_view encoded,
                   std::optional<double> at = {});

  std::string footer_;
  std::vector<std::string> pages_;
  double y_ = kTop;
};

}  // namespace vorn::formats
