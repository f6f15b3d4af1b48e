#include "core/reports/pdf.hpp"

#include <zlib.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/windows_1252.hpp"
#include "core/reports/text_metrics.hpp"
#include "core/reports/unicode_fonts.hpp"

namespace vorn::reports {

// The Unicode fonts a document draws with, in the order it first used them (font n is "/U{n+1}"), and for each the
// glyphs drawn, with the character each stood for first, so that a reader can give the text back.
struct PdfUnicodeText {
  struct UsedFont {
    const UnicodeFont* font = nullptr;
    std::map<std::uint32_t, char32_t> characters;
  };
  std::vector<UsedFont> fonts;

  // The resource number of the glyph's font.
  std::size_t use(const UnicodeGlyph& glyph, char32_t c) {
    std::size_t index = 0;
    while (index < fonts.size() && fonts[index].font != glyph.font) ++index;
    if (index == fonts.size()) fonts.push_back({glyph.font, {}});
    fonts[index].characters.emplace(glyph.glyph, c);
    return index + 1;
  }
};

namespace {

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

// A stretch of a text drawn in one font: the standard font (number 0) with WinAnsi bytes, or Unicode font n with
// hexadecimal glyph numbers.
struct TextRun {
  std::size_t unicode_font = 0;
  std::string body;
};

std::vector<TextRun> runs_of(PdfReport& doc, std::string_view line, PdfFont font) {
  const auto visual = visual_line(line);
  const std::string_view text = visual ? std::string_view(*visual) : line;
  std::vector<TextRun> runs;
  const auto run_in = [&](std::size_t unicode_font) -> std::string& {
    if (runs.empty() || runs.back().unicode_font != unicode_font) runs.push_back({unicode_font, {}});
    return runs.back().body;
  };
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (c == U'\u2192') {
      run_in(0) += "to";
    } else if (const auto glyph = unicode_glyph(c, font)) {
      if (!doc.unicode) doc.unicode = std::make_shared<PdfUnicodeText>();
      run_in(doc.unicode->use(*glyph, c)) += fmt::format("{:04X}", glyph->glyph);
    } else {
      run_in(0) += static_cast<char>(winansi_byte(c));
    }
  }
  if (runs.empty()) runs.push_back({});
  return runs;
}

// A text of the document's information, which readers show in their title bars and tabs: they read it as
// PDFDocEncoding or, after a byte-order mark, as UTF-16BE, never as WinAnsi, so anything beyond ASCII (a dash,
// curly quotes, an accent, a Japanese name) goes as UTF-16BE. "→" reads "to", as on the page.
std::string info_string(std::string_view text) {
  std::u32string characters;
  bool plain = true;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (c == U'\u2192') {
      characters += U"to";
      continue;
    }
    plain = plain && c >= 0x20 && c < 0x7F;
    characters += c;
  }
  if (plain) return fmt::format("({})", pdf_string(text));
  std::string hex = "<FEFF";
  for (const char32_t c : characters) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      hex += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      hex += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
  }
  return hex + ">";
}

// One numbered object: its dictionary or value, and for a stream the bytes that follow it, which are the
// document's own or, for what the writer makes, held in `made`.
struct PdfObject {
  std::string text;
  std::optional<std::string_view> stream;
  std::shared_ptr<const std::string> made;
};

PdfObject stream_object(std::string dictionary, std::string_view data) {
  return {std::move(dictionary), data, nullptr};
}

PdfObject made_stream_object(std::string_view dictionary_start, std::string data) {
  auto made = std::make_shared<const std::string>(std::move(data));
  return {fmt::format("<< {}/Length {} >>", dictionary_start, made->size()), *made, made};
}

std::string deflated(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// Six capital letters that set this cut of the font apart from other cuts of it, as a subset's name begins.
std::string subset_tag(const PdfUnicodeText::UsedFont& used) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&](std::uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  for (const char c : used.font->postscript_name()) mix(static_cast<unsigned char>(c));
  for (const auto& [glyph, character] : used.characters) mix(glyph);
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag;
}

// The widths of the drawn glyphs, runs of consecutive numbers together: "3 [600 600] 17 [1000]".
std::string glyph_widths(const PdfUnicodeText::UsedFont& used) {
  std::string widths;
  std::optional<std::uint32_t> previous;
  for (const auto& [glyph, character] : used.characters) {
    if (previous && glyph == *previous + 1) {
      widths += fmt::format(" {}", used.font->advance(glyph));
    } else {
      if (previous) widths += "] ";
      widths += fmt::format("{} [{}", glyph, used.font->advance(glyph));
    }
    previous = glyph;
  }
  if (previous) widths += "]";
  return widths;
}

std::string utf16_hex(char32_t c) {
  if (c < 0x10000) return fmt::format("{:04X}", static_cast<std::uint32_t>(c));
  const std::uint32_t rest = static_cast<std::uint32_t>(c) - 0x10000;
  return fmt::format("{:04X}{:04X}", 0xD800 + (rest >> 10), 0xDC00 + (rest & 0x3FF));
}

// The map from glyph numbers back to characters, which text extraction reads.
std::string to_unicode_map(const PdfUnicodeText::UsedFont& used) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A block of mappings holds at most 100 of them.
  constexpr std::size_t kBlock = 100;
  std::vector<std::pair<std::uint32_t, char32_t>> entries(used.characters.begin(), used.characters.end());
  for (std::size_t start = 0; start < entries.size(); start += kBlock) {
    const std::size_t count = std::min(kBlock, entries.size() - start);
    map += fmt::format("{} beginbfchar\n", count);
    for (std::size_t i = start; i < start + count; ++i) {
      map += fmt::format("<{:04X}> <{}>\n", entries[i].first, utf16_hex(entries[i].second));
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  return map;
}

// Each Unicode font as five objects from `first` on: the composite font, its glyph-numbered descendant, the
// descriptor, the embedded cut of the font file and the map back to characters.
void append_unicode_fonts(std::vector<PdfObject>& objects, const PdfUnicodeText& text, std::size_t first) {
  for (std::size_t i = 0; i < text.fonts.size(); ++i) {
    const auto& used = text.fonts[i];
    const std::size_t base = first + 5 * i;
    const auto name = subset_tag(used) + "+" + used.font->postscript_name();
    const auto& m = used.font->metrics();
    std::set<std::uint32_t> glyphs;
    for (const auto& [glyph, character] : used.characters) glyphs.insert(glyph);
    const auto file = used.font->subset(glyphs);
    objects.push_back({fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                                   "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                                   name, base + 1, base + 4),
                       {},
                       nullptr});
    objects.push_back({fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry "
                                   "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R "
                                   "/CIDToGIDMap /Identity /DW 1000 /W [{}] >>",
                                   name, base + 2, glyph_widths(used)),
                       {},
                       nullptr});
    objects.push_back(
        {fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [{} {} {} {}] "
                     "/ItalicAngle 0 /Ascent {} /Descent {} /CapHeight {} /StemV 80 /FontFile2 {} 0 R >>",
                     name, m.x_min, m.y_min, m.x_max, m.y_max, m.ascent, m.descent, m.cap_height, base + 3),
         {},
         nullptr});
    if (auto packed = deflated(file); !packed.empty()) {
      objects.push_back(
          made_stream_object(fmt::format("/Length1 {} /Filter /FlateDecode ", file.size()), std::move(packed)));
    } else {
      objects.push_back(made_stream_object(fmt::format("/Length1 {} ", file.size()), file));
    }
    objects.push_back(made_stream_object("", to_unicode_map(used)));
  }
}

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
  // The code page's quotes, dashes, euro sign and the like, which it keeps in 128..159.
  if (const auto byte = windows_1252_byte(c); byte && *byte >= 0x80) return *byte;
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
  const auto runs = runs_of(doc, text, font);
  auto& page = current_page(doc);
  const auto size_text = number(size);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    const auto font_name =
        run.unicode_font == 0 ? fmt::format("F{}", static_cast<int>(font) + 1) : fmt::format("U{}", run.unicode_font);
    // Within one text object each run starts where the one before it ended.
    if (i == 0) {
      page += fmt::format("BT /{} {} Tf {} rg {} {} Td ", font_name, size_text, colour_of(colour), number(x),
                          number(from_bottom(y)));
    } else {
      page += fmt::format(" /{} {} Tf ", font_name, size_text);
    }
    if (run.unicode_font == 0) {
      page += '(';
      append_literal(page, run.body);
      page += ") Tj";
    } else {
      page += '<' + run.body + "> Tj";
    }
  }
  page += " ET\n";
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
  objects.push_back({"<< /Type /Catalog /Pages 2 0 R >>", {}, nullptr});
  std::string kids;
  for (std::size_t i = 0; i < page_count; ++i) {
    if (i > 0) kids += ' ';
    kids += fmt::format("{} 0 R", kFirstPageObject + 2 * i);
  }
  objects.push_back({fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count), {}, nullptr});
  for (const auto name : kFontNames) {
    objects.push_back(
        {fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>", name), {}, nullptr});
  }
  objects.push_back({fmt::format("<< /Title {} /Producer (Vorn Audio) >>", info_string(title)), {}, nullptr});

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
  // The Unicode fonts follow the images, and only a document that draws with them lists them.
  const std::size_t first_unicode_font = kFirstPageObject + 2 * page_count + images.size();
  std::string fonts = "/F1 3 0 R /F2 4 0 R /F3 5 0 R";
  if (doc.unicode) {
    for (std::size_t i = 0; i < doc.unicode->fonts.size(); ++i) {
      fonts += fmt::format(" /U{} {} 0 R", i + 1, first_unicode_font + 5 * i);
    }
  }
  for (std::size_t i = 0; i < page_count; ++i) {
    objects.push_back({fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << {} "
                                   ">>{} >> /Contents {} 0 R >>",
                                   kPageWidth, kPageHeight, fonts, xobjects, kFirstPageObject + 2 * i + 1),
                       {},
                       nullptr});
    objects.push_back(stream_object(fmt::format("<< /Length {} >>", doc.pages[i].size()), doc.pages[i]));
  }
  for (auto& image : images) objects.push_back(std::move(image));
  if (doc.unicode) append_unicode_fonts(objects, *doc.unicode, first_unicode_font);
  return serialise(objects);
}

}  // namespace vorn::reports
