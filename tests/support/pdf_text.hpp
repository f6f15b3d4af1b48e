#pragma once

// Poppler's reading of the text of a PDF in the order it was drawn, with where each word sits, and the title of its
// information dictionary: for tests of what a document says and where, whatever its streams look like inside.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pdf_tools.hpp"

namespace vorn::test {

// Every run of white space (line breaks and the form feeds between pages too) made one space, no space at the ends.
inline std::string collapsed_space(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text in the order the content streams draw it (pdftotext -raw), UTF-8, white space collapsed: a table reads
// row by row and a wrapped paragraph reads as one.
inline std::string pdf_drawn_text(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdftotext", {"-raw", "-enc", "UTF-8", path.string(), "-"});
  EXPECT_TRUE(run.ran && run.ok) << "pdftotext: " << run.err;
  return collapsed_space(run.out);
}

// The text with every page footer "{title} · page {n}" taken out, so that a paragraph split by a page break reads
// as one again.
inline std::string without_footers(std::string text, std::string_view title) {
  const std::string start = std::string(title) + " \u00b7 page ";
  for (auto at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    auto end = at + start.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end < text.size() && text[end] == ' ') ++end;
    text.erase(at, end - at);
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct PdfWord {
  std::size_t page = 0;  // from 1
  std::string text;
  double x_min = 0;  // points from the left edge
  double y_min = 0;  // points from the top edge
  double x_max = 0;
  double y_max = 0;
};

// Every word with its box (pdftotext -bbox), pages in order.
inline std::vector<PdfWord> pdf_words(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdftotext", {"-bbox", "-enc", "UTF-8", path.string(), "-"});
  EXPECT_TRUE(run.ran && run.ok) << "pdftotext: " << run.err;
  std::vector<PdfWord> words;
  std::size_t page = 0;
  const std::regex token(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), token); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m[0].str() == "<page ") {
      ++page;
      continue;
    }
    std::string text = m[5];
    for (const auto& [entity, c] : {std::pair<std::string_view, std::string_view>{"&lt;", "<"},
                                    {"&gt;", ">"},
                                    {"&quot;", "\""},
                                    {"&apos;", "'"},
                                    {"&amp;", "&"}}) {
      for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + c.size())) {
        text.replace(at, entity.size(), c);
      }
    }
    words.push_back({page, text, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

// The information dictionary's title as pdfinfo reads it.
inline std::string pdf_info_title(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdfinfo", {"-enc", "UTF-8", path.string()});
  EXPECT_TRUE(run.ran && run.ok) << "pdfinfo: " << run.err;
  const std::string key = "Title:";
  const auto at = run.out.find(key);
  if (at == std::string::npos) return {};
  auto start = run.out.find_first_not_of(' ', at + key.size());
  return run.out.substr(start, run.out.find('\n', start) - start);
}

// The number of pages as pdfinfo counts them.
inline std::size_t pdf_page_count(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdfinfo", {path.string()});
  EXPECT_TRUE(run.ran && run.ok) << "pdfinfo: " << run.err;
  std::smatch m;
  if (!std::regex_search(run.out, m, std::regex(R"(Pages:\s+(\d+))"))) return 0;
  return std::stoul(m[1]);
}

// The number of images drawn on the pages, as pdfimages lists them (a soft mask counts as an image of its own).
inline std::size_t pdf_image_count(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdfimages", {"-list", path.string()});
  EXPECT_TRUE(run.ran && run.ok) << "pdfimages: " << run.err;
  std::size_t lines = 0;
  for (const char c : run.out) lines += c == '\n' ? 1 : 0;
  return lines < 2 ? 0 : lines - 2;  // after the heading and its rule
}

struct PdfPixel {
  int red = -1;
  int green = -1;
  int blue = -1;

  bool operator==(const PdfPixel&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const PdfPixel& p) {
    return out << "rgb(" << p.red << ", " << p.green << ", " << p.blue << ")";
  }
};

// The colours pdftoppm gives the rectangle of a page (from 1) whose top-left corner is (x, y), points from the top
// left corner of the page, at 144 dots an inch (two a point), row by row; empty when they couldn't be read.
inline std::vector<PdfPixel> pdf_pixels_in(std::string_view pdf, std::size_t page, double x, double y, double width,
                                           double height) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto dots = [](double points) { return std::to_string(static_cast<int>(points * 2)); };
  const auto out = dir.path() / "pixels";
  const auto run =
      detail::run_tool("pdftoppm", {"-r", "144", "-f", std::to_string(page), "-l", std::to_string(page), "-x", dots(x),
                                    "-y", dots(y), "-W", dots(std::max(width, 0.5)), "-H", dots(std::max(height, 0.5)),
                                    "-singlefile", path.string(), out.string()});
  EXPECT_TRUE(run.ran && run.ok) << "pdftoppm: " << run.err;
  std::ifstream in(out.string() + ".ppm", std::ios::binary);
  std::string magic;
  std::size_t columns = 0;
  std::size_t rows = 0;
  int most = 0;
  in >> magic >> columns >> rows >> most;
  in.get();  // the one white-space byte before the samples
  if (magic != "P6" || most != 255) return {};
  std::vector<PdfPixel> pixels;
  for (std::size_t i = 0; i < columns * rows; ++i) {
    unsigned char rgb[3] = {};
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
    pixels.push_back({rgb[0], rgb[1], rgb[2]});
  }
  return pixels;
}

// The colour at the point (x, y) of a page; all -1 when it couldn't be read.
inline PdfPixel pdf_pixel_at(std::string_view pdf, std::size_t page, double x, double y) {
  const auto pixels = pdf_pixels_in(pdf, page, x, y, 0.5, 0.5);
  return pixels.empty() ? PdfPixel{} : pixels.front();
}

// The darkest colour in a rectangle: for text, the colour of its ink, which anti-aliasing only lightens.
inline PdfPixel pdf_darkest_in(std::string_view pdf, std::size_t page, double x, double y, double width,
                               double height) {
  PdfPixel darkest{255, 255, 255};
  for (const auto& p : pdf_pixels_in(pdf, page, x, y, width, height)) {
    if (p.red + p.green + p.blue < darkest.red + darkest.green + darkest.blue) darkest = p;
  }
  return darkest;
}

}  // namespace vorn::test
