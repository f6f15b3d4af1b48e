#include "core/reports/pdf.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::reports {

struct PdfUnicodeText {};

namespace {

// The bytes 128..159 of code page 1252 and the characters they stand for; 129, 141, 143, 144 and 157 are unset.
struct WinAnsiExtra {
  char32_t character;
  std::uint8_t byte;
};

constexpr std::array<WinAnsiExtra, 27> kWinAnsiExtras = {{
    {U'\u20AC', 0x80}, {U'\u201A', 0x82}, {U'\u0192', 0x83}, {U'\u201E', 0x84}, {U'\u2026', 0x85}, {U'\u2020', 0x86},
    {U'\u2021', 0x87}, {U'\u02C6', 0x88}, {U'\u2030', 0x89}, {U'\u0160', 0x8A}, {U'\u2039', 0x8B}, {U'\u0152', 0x8C},
    {U'\u017D', 0x8E}, {U'\u2018', 0x91}, {U'\u2019', 0x92}, {U'\u201C', 0x93}, {U'\u201D', 0x94}, {U'\u2022', 0x95},
    {U'\u2013', 0x96}, {U'\u2014', 0x97}, {U'\u02DC', 0x98}, {U'\u2122', 0x99}, {U'\u0161', 0x9A}, {U'\u203A', 0x9B},
    {U'\u0153', 0x9C}, {U'\u017E', 0x9E}, {U'\u0178', 0x9F},
}};

constexpr std::string_view kFontNames[] = {"Helvetica", "Helvetica-Bold", "Courier"};

// The fixed objects before the pages: catalog, page tree, the three fonts, the information dictionary.
constexpr std::size_t kFirstPageObject = 7;

std::string number(float value) { return fmt::format("{:.2f}", value); }

std::string colour_of(Rgb colour) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// PDF space runs up from the bottom of the page.
float from_bottom(float top) { return kPageHeight - top; }

std::string& current_page(PdfReport& doc) {
  if (doc.pages.empty()) doc.pages.emplace_back();
  return doc.pages.back();
}

// WinAnsi bytes as the body of a literal string.
void append_literal(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 32 && byte <= 126) {
      out += c;
    } else {
      out += fmt::format("\\{:03o}", byte);
    }
  }
}

// The text in WinAnsi, "→" spelled "to" because the code page has no arrow.
std::string winansi_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (c == U'\u2192') {
      bytes += "to";
    } else {
      bytes += static_cast<char>(winansi_byte(c));
    }
  }
  return bytes;
}

// One numbered object: its dictionary or value, and for a stream the bytes that follow it.
struct PdfObject {
  std::string text;
  std::optional<std::string_view> stream;
};

PdfObject stream_object(std::string dictionary, std::string_view data) { return {std::move(dictionary), data}; }

std::string image_dictionary(std::uint32_t width, std::uint32_t height, std::string_view space,
                             std::string_view filter) {
  return fmt::format(
      "<< /Type /XObject /Subtype /Image /Width {} /Height {} /BitsPerComponent 8 /ColorSpace {} /Filter {}", width,
      height, space, filter);
}

// The image objects in list order, numbered from `first`, and each image's own number.
std::vector<std::size_t> append_images(std::vector<PdfObject>& objects, const std::vector<PdfImage>& images,
                                       std::size_t first) {
  std::vector<std::size_t> numbers;
  std::size_t next = first;
  for (const auto& image : images) {
    numbers.push_back(next);
    if (const auto* jpeg = std::get_if<PdfJpeg>(&image)) {
      auto dictionary = image_dictionary(jpeg->width, jpeg->height,
                                         jpeg->components == 1 ? "/DeviceGray" : "/DeviceRGB", "/DCTDecode");
      objects.push_back(stream_object(fmt::format("{} /Length {} >>", dictionary, jpeg->data.size()), jpeg->data));
      ++next;
      continue;
    }
    const auto& pixels = std::get<PdfPixels>(image);
    auto dictionary =
        image_dictionary(pixels.width, pixels.height, pixels.grey ? "/DeviceGray" : "/DeviceRGB", "/FlateDecode");
    if (pixels.alpha) dictionary += fmt::format(" /SMask {} 0 R", next + 1);
    objects.push_back(stream_object(fmt::format("{} /Length {} >>", dictionary, pixels.colour.size()), pixels.colour));
    ++next;
    if (pixels.alpha) {
      const auto mask = image_dictionary(pixels.width, pixels.height, "/DeviceGray", "/FlateDecode");
      objects.push_back(stream_object(fmt::format("{} /Length {} >>", mask, pixels.alpha->size()), *pixels.alpha));
      ++next;
    }
  }
  return numbers;
}

std::string serialise(const std::vector<PdfObject>& objects) {
  std::size_t size = 15;
  for (const auto& object : objects) size += object.text.size() + (object.stream ? object.stream->size() : 0) + 64;
  std::string out;
  out.reserve(size + 20 * objects.size() + 128);
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n", i + 1);
    out += objects[i].text;
    if (objects[i].stream) {
      out += "\nstream\n";
      out += *objects[i].stream;
      out += "\nendstream";
    }
    out += "\nendobj\n";
  }
  const std::size_t table = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out +=
      fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 6 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, table);
  return out;
}

}  // namespace

std::uint8_t winansi_byte(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (const auto& extra : kWinAnsiExtras) {
    if (extra.character == c) return extra.byte;
  }
  return '?';
}

std::string pdf_string(std::string_view text) {
  std::string out;
  append_literal(out, winansi_bytes(text));
  return out;
}

void pdf_fill_rect(PdfReport& doc, float x, float y, float width, float height, Rgb colour) {
  current_page(doc) += fmt::format("{} rg {} {} {} {} re f\n", colour_of(colour), number(x),
                                   number(from_bottom(y) - height), number(width), number(height));
}

void pdf_text(PdfReport& doc, float x, float y, std::string_view text, PdfFont font, float size, Rgb colour) {
  auto& page = current_page(doc);
  page += fmt::format("BT /F{} {} Tf {} rg {} {} Td (", static_cast<int>(font) + 1, number(size), colour_of(colour),
                      number(x), number(from_bottom(y)));
  append_literal(page, winansi_bytes(text));
  page += ") Tj ET\n";
}

void pdf_line(PdfReport& doc, float x, float y, float width, Rgb colour) {
  const auto at = number(from_bottom(y));
  current_page(doc) +=
      fmt::format("{} RG 0.5 w {} {} m {} {} l S\n", colour_of(colour), number(x), at, number(x + width), at);
}

void pdf_image(PdfReport& doc, std::size_t index, float x, float y, float width, float height) {
  if (index >= doc.images.size()) return;
  current_page(doc) += fmt::format("q {} 0 0 {} {} {} cm /Im{} Do Q\n", number(width), number(height), number(x),
                                   number(from_bottom(y) - height), index);
}

std::string write_pdf(PdfReport doc, std::string_view title) {
  const std::size_t page_count = doc.pages.size();
  std::vector<PdfObject> objects;
  objects.push_back({"<< /Type /Catalog /Pages 2 0 R >>", {}});
  std::string kids;
  for (std::size_t i = 0; i < page_count; ++i) {
    if (i > 0) kids += ' ';
    kids += fmt::format("{} 0 R", kFirstPageObject + 2 * i);
  }
  objects.push_back({fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count), {}});
  for (const auto name : kFontNames) {
    objects.push_back(
        {fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>", name), {}});
  }
  objects.push_back({fmt::format("<< /Title ({}) /Producer (Vorn Audio) >>", pdf_string(title)), {}});

  // The pages refer to the images, which come after them: the images are numbered first and placed after.
  std::vector<PdfObject> images;
  const auto image_numbers = append_images(images, doc.images, kFirstPageObject + 2 * page_count);
  std::string xobjects;
  if (!image_numbers.empty()) {
    xobjects = " /XObject <<";
    for (std::size_t j = 0; j < image_numbers.size(); ++j)
      xobjects += fmt::format(" /Im{} {} 0 R", j, image_numbers[j]);
    xobjects += " >>";
  }
  const std::string fonts = "/F1 3 0 R /F2 4 0 R /F3 5 0 R";
  for (std::size_t i = 0; i < page_count; ++i) {
    objects.push_back({fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << {} "
                                   ">>{} >> /Contents {} 0 R >>",
                                   kPageWidth, kPageHeight, fonts, xobjects, kFirstPageObject + 2 * i + 1),
                       {}});
    objects.push_back(stream_object(fmt::format("<< /Length {} >>", doc.pages[i].size()), doc.pages[i]));
  }
  for (auto& image : images) objects.push_back(std::move(image));
  return serialise(objects);
}

}  // namespace vorn::reports
