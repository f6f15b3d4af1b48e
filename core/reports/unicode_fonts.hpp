#pragma once

// The system's Unicode fonts as the PDF writer and the text measure use them: which font and glyph draws a
// character the standard fonts lack, how wide it is, and the cut-down font file a document embeds. The fonts are
// read once for the whole process and shared by every document, on any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/reports/pdf.hpp"

struct hb_face_t;
struct hb_font_t;

namespace vorn::reports {

// A font's box and heights in thousandths of an em, for the PDF font descriptor.
struct FontMetrics {
  int x_min = 0;
  int y_min = 0;
  int x_max = 1000;
  int y_max = 1000;
  int ascent = 800;
  int descent = -200;
  int cap_height = 700;
};

// HarfBuzz's handles, released by their own calls.
struct HbFaceRelease {
  void operator()(hb_face_t* face) const;
};
struct HbFontRelease {
  void operator()(hb_font_t* font) const;
};
using HbFace = std::unique_ptr<hb_face_t, HbFaceRelease>;
using HbFont = std::unique_ptr<hb_font_t, HbFontRelease>;

// One TrueType font file; all queries are read-only.
class UnicodeFont {
 public:
  // None when the file can't be read or holds no glyphs.
  static std::unique_ptr<UnicodeFont> load(const std::filesystem::path& path);

  // A face made immutable and a font on it.
  UnicodeFont(HbFace face, HbFont font);

  // The font's glyph for the character, from its character map.
  std::optional<std::uint32_t> glyph(char32_t c) const;

  // A glyph's advance in thousandths of an em, rounded as the PDF's widths hold it.
  std::uint32_t advance(std::uint32_t glyph) const;

  // Letters, digits and "-" only, as a PDF name may hold them.
  const std::string& postscript_name() const { return name_; }
  const FontMetrics& metrics() const { return metrics_; }

  // The font file cut down to the given glyphs, each keeping its number; the whole file when the cut fails.
  std::string subset(const std::set<std::uint32_t>& glyphs) const;

 private:
  HbFace face_;
  HbFont font_;
  unsigned upem_;
  std::string name_;
  FontMetrics metrics_;
};

struct UnicodeGlyph {
  const UnicodeFont* font = nullptr;
  std::uint32_t glyph = 0;
};

// The glyph that draws `c` in place of the standard font `font`: from the first of the system's Unicode fonts
// (the bold ones for Helvetica-Bold) that has it. None for characters WinAnsi holds, for controls and the
// replacement character, for "→" (written "to"), and for characters no font has.
std::optional<UnicodeGlyph> unicode_glyph(char32_t c, PdfFont font);

}  // namespace vorn::reports
